// InstanceElement: relating two instances along an application relation and
// unrelating them again.  The relation is the value of the reference
// attribute of one of them (the holder) and, when the relation has an
// inverse the other instance keeps, of that inverse attribute; both changes
// go into the session's transaction with their saved copies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "internal/values.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_application_relation.h"
#include "varnek_transaction.h"
#include "objects/held.h"

namespace {

using varnek::ApplicationRelations;
using varnek::InstanceElements;
using varnek::traced;

inline constexpr uint32_t kUpdate = 2;
inline constexpr uint32_t kInsert = 4;
inline constexpr int32_t kFather = 0;
inline constexpr int32_t kLocalColumn = 39;
inline constexpr int32_t kExternalComponent = 40;

using ivrel::Held;

struct HeldSession {
    AoSession *session = nullptr;
    ~HeldSession()
    {
        if (session)
            AoSession_Delete(session);
    }
};

struct HeldElement {
    ApplicationElement *element = nullptr;
    ~HeldElement()
    {
        if (element)
            ApplicationElement_Delete(element);
    }
};

bool is_single(int32_t type) noexcept { return type == DT_LONG || type == DT_LONGLONG; }
bool is_sequence(int32_t type) noexcept { return type == DS_LONG || type == DS_LONGLONG; }
bool is_wide(int32_t type) noexcept { return type == DT_LONGLONG || type == DS_LONGLONG; }

uint64_t whole(T_LONGLONG id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The ids a reference attribute holds, read by its own data type (32-bit ids
// as unsigned words); none while its value is undefined.  False after
// AO_NO_MEMORY.
bool read_ids(InstAttr *attribute, std::vector<uint64_t> &ids) noexcept
{
    ids.clear();
    const int32_t type = IA_GetDataType(attribute);
    if (!(is_single(type) || is_sequence(type)) || !IA_GetFlag(attribute))
        return true;
    ValueStruct *values = IA_GetValueStruct(attribute);
    if (!values)
        return false;
    bool made = true;
    try {
        for (int32_t i = 0; values->values && i < values->count; ++i) {
            if (is_wide(type))
                ids.push_back(whole(static_cast<const T_LONGLONG *>(values->values)[i]));
            else
                ids.push_back(static_cast<uint32_t>(static_cast<const int32_t *>(values->values)[i]));
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        made = false;
    }
    std::free(values);
    return made;
}

// Stores the ids as the attribute's value of its type (a single reference
// takes the first).  False after a report.
bool write_ids(InstAttr *attribute, int32_t type, const std::vector<uint64_t> &ids) noexcept
{
    try {
        std::vector<int32_t> narrow;
        std::vector<T_LONGLONG> broad;
        for (uint64_t id : ids) {
            if (is_wide(type))
                broad.push_back(T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)});
            else
                narrow.push_back(static_cast<int32_t>(static_cast<uint32_t>(id)));
        }
        void *data = is_wide(type) ? static_cast<void *>(broad.data()) : static_cast<void *>(narrow.data());
        const int32_t count = is_single(type) ? 1 : static_cast<int32_t>(ids.size());
        ValueStruct values{type, count, data};
        return IA_SetValueStruct(attribute, &values) != FALSE;
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
}

// Whether two ids are the same for an attribute of the type: a 32-bit
// reference compares the low words.
bool same_id(int32_t type, uint64_t stored, uint64_t id) noexcept
{
    return is_wide(type) ? stored == id : static_cast<uint32_t>(stored) == static_cast<uint32_t>(id);
}

// The instance's attribute named exactly `name`, with a reference; none
// without a report when it has none.
InstAttr *attribute_named(InstElem *instance, const char *name) noexcept
{
    if (!instance || !name)
        return nullptr;
    ObjectList *attributes = IE_ListAttributes(instance);
    InstAttr *found = nullptr;
    for (int32_t i = 0; attributes && !found && i < attributes->count; ++i) {
        auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
        const char *own = attribute ? IA_GetName(attribute, TRUE) : nullptr;
        if (own && std::strcmp(own, name) == 0) {
            found = attribute;
            increaseRef(found);
        }
    }
    ObjectListDelete(attributes);
    return found;
}

const char *text_or(const char *text, const char *none) noexcept { return text ? text : none; }

// The value flag 15 on a local column's attributes of base "values" and
// "flags", when one of the two instances is of an AoLocalColumn element and
// the other of an AoExternalComponent element.
void mark_local_column(InstanceElement *first, InstanceElement *second) noexcept
{
    const int32_t a = InstanceElement_GetBeId(first);
    const int32_t b = InstanceElement_GetBeId(second);
    InstanceElement *column = nullptr;
    if (a == kLocalColumn && b == kExternalComponent)
        column = first;
    else if (b == kLocalColumn && a == kExternalComponent)
        column = second;
    if (!column || !column->instance)
        return;
    for (const char *base : {"values", "flags"}) {
        const uint32_t pending = ERR_GetLast();
        Held<InstAttr> attribute(IE_GetAttrByBaseAttrName(column->instance, base, 1));
        if (attribute.object)
            IA_SetFlag(attribute.object, 15);
        else if (pending != ERR_GetLast())
            ERR_Reset();  // an element without that attribute has nothing to mark
    }
}

// One side of a change: the attribute, its saved copy and the instance's
// modified mark, to be put back when a later step fails.
struct Side {
    InstanceElement *instance = nullptr;
    InstAttr *attribute = nullptr;  // with a reference, or none
    InstAttr *copy = nullptr;       // with a reference, or none
    int32_t type = 0;
    bool modified = false;
    bool changed = false;

    ~Side()
    {
        if (copy)
            releaseRef(copy);
        if (attribute)
            releaseRef(attribute);
    }
    // Takes the saved copy; false after a report.
    bool save() noexcept
    {
        modified = IE_IsModified(instance->instance) != FALSE;
        copy = IA_Copy(attribute);
        return copy != nullptr;
    }
    // Puts the copy back in the attribute's place.
    void restore() noexcept
    {
        if (changed && copy) {
            IE_InsertAttribute(instance->instance, copy, TRUE);
            IE_SetModified(instance->instance, modified ? TRUE : FALSE);
        }
    }
};

// The checks of the three arguments, each reported as its kind's check
// reports it; for two wrong ones the later counts.
bool arguments_fit(InstanceElement *first, ApplicationRelation *relation, InstanceElement *second,
                   const char *missingFirst, const char *missingSecond, const char *missingRelation) noexcept
{
    if (!second) {
        VARNEK_REPORT(AO_NO_OBJECT, missingSecond);
        return false;
    }
    if (!first) {
        VARNEK_REPORT(AO_NO_OBJECT, missingFirst);
        return false;
    }
    if (!relation) {
        VARNEK_REPORT(AO_NO_OBJECT, missingRelation);
        return false;
    }
    const void *wrong = nullptr;
    const char *expected = nullptr;
    if (getObjType(first) != OBJ_API_INSTANCEELEMENT)
        wrong = first, expected = "InstanceElement";
    if (getObjType(relation) != OBJ_API_APPLICATIONRELATION)
        wrong = relation, expected = "ApplicationRelation";
    if (getObjType(second) != OBJ_API_INSTANCEELEMENT)
        wrong = second, expected = "InstanceElement";
    if (!wrong)
        return true;
    char text[96];
    std::snprintf(text, sizeof text, "expected: %s, input: %d", expected, static_cast<int>(getObjType(wrong)));
    VARNEK_REPORT(AO_WRONG_OBJECT, text);
    return false;
}

ApplElem *kernel_element(InstanceElement *instance) noexcept
{
    return instance->element ? instance->element->element : nullptr;
}

// The reference a change of the relation works on: the relation's own, or
// its inverse when the own attribute is virtual and an inverse exists
// (`inverse` then true), with its attribute; false after a report.
bool reference_of(ApplicationRelation *relation, Held<ApplRef> &reference, Held<ApplAttr> &attribute, bool &inverse,
                  const char *operation) noexcept
{
    inverse = false;
    reference.reset(ApplicationRelation_GetAoApplRef(relation));
    attribute.reset(reference.object ? AR_GetApplAttr(reference.object) : nullptr);
    if (attribute.object && AA_IsVirtual(attribute.object)) {
        Held<ApplRef> other(AR_GetInvReference(reference.object));
        if (other.object) {
            if (traced(14))
                IVREL_Debug("%s, use the inverse reference.\n", 0, operation);
            inverse = true;
            reference.reset(other.object);
            other.object = nullptr;
            attribute.reset(AR_GetApplAttr(reference.object));
        }
    } else if (traced(14)) {
        IVREL_Debug("%s, use the reference.\n", 0, operation);
    }
    if (!attribute.object) {
        char *name = reference.object ? AR_GetName(reference.object, FALSE) : nullptr;
        char text[600];
        std::snprintf(text, sizeof text, "Reference attribute of relation %s", text_or(name, ""));
        std::free(name);
        VARNEK_REPORT(AO_NOT_FOUND, text);
        return false;
    }
    return true;
}

// The data-type check of a side: false after AO_INVALID_DATATYPE.
bool type_fits(Side &side, ApplAttr *applAttr, bool holder) noexcept
{
    int32_t type = IA_GetDataType(side.attribute);
    if (type == DT_UNKNOWN && applAttr)
        type = AA_GetDataType(applAttr);
    side.type = type;
    if (is_single(type) || is_sequence(type))
        return true;
    char text[600];
    if (holder)
        std::snprintf(text, sizeof text, "Datatype %s of reference attribute %s", varnek::type_name(type),
                      text_or(IA_GetName(side.attribute, TRUE), ""));
    else
        std::snprintf(text, sizeof text, "Id/Reference datatype %s", varnek::type_name(type));
    VARNEK_REPORT(AO_INVALID_DATATYPE, text);
    return false;
}

// Adds the other instance's id to the side's attribute: a single reference
// takes it as its target, a sequence appends it.  False after a report.
bool add_id(Side &side, InstanceElement *other, int32_t relationship, bool manyToMany) noexcept
{
    InstAttr *attribute = side.attribute;
    InstElem *partner = other->instance;
    const uint64_t id = varnek::instance_id(other);
    if (IA_GetDataType(attribute) == DT_UNKNOWN && !IA_SetDataType(attribute, static_cast<DataType>(side.type)))
        return false;
    std::vector<uint64_t> ids;
    if (is_sequence(side.type) && !read_ids(attribute, ids))
        return false;
    try {
        ids.push_back(id);
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    side.changed = true;
    if (!write_ids(attribute, side.type, ids))
        return false;
    // A single reference keeps its partner as target; a sequence finds its
    // targets again from the ids it holds (a single target set there would
    // make the value that one id).
    if (is_single(side.type) && !IA_SetTarget(attribute, partner))
        return false;
    return IE_SetRelation(side.instance->instance, partner, relationship, manyToMany ? TRUE : FALSE) &&
           IA_SetModified(attribute, TRUE);
}

// Takes the id out of the attribute: a single reference is cleared (value
// 0, no value) only when it holds that id; a sequence keeps the ids that
// differ.  False after a report.
bool remove_id(Side &side, uint64_t id) noexcept
{
    InstAttr *attribute = side.attribute;
    const int32_t type = IA_GetDataType(attribute);
    if (!(is_single(type) || is_sequence(type))) {
        char text[600];
        std::snprintf(text, sizeof text, "Datatype %s of reference attribute %s", varnek::type_name(type),
                      text_or(IA_GetName(attribute, TRUE), ""));
        VARNEK_REPORT(AO_INVALID_DATATYPE, text);
        return false;
    }
    std::vector<uint64_t> ids;
    if (!read_ids(attribute, ids))
        return false;
    side.changed = true;
    if (is_single(type) && ids.size() == 1) {
        if (same_id(type, ids[0], id)) {
            const T_LONGLONG zero{0, 0};
            if (!IA_SetValue(attribute, &zero) || !IA_SetFlag(attribute, 0))
                return false;
        }
    } else if (!ids.empty()) {
        // A sequence keeps the ids that differ; without any it is an empty
        // sequence, a value the store writes (no pair left), where an
        // undefined value would keep the stored pairs.
        std::vector<uint64_t> kept;
        try {
            for (uint64_t stored : ids) {
                if (!same_id(type, stored, id))
                    kept.push_back(stored);
            }
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        if (kept.size() != ids.size() && !write_ids(attribute, type, kept))
            return false;
    }
    return IA_SetModified(attribute, TRUE) != FALSE;
}

// The names of the relation and its inverse for the trace lines (copies,
// freed by the record).
struct RelationNames {
    char *name = nullptr;
    char *inverse = nullptr;
    explicit RelationNames(ApplicationRelation *relation) noexcept
    {
        name = ApplicationRelation_GetRelationName_I(relation);
        inverse = ApplicationRelation_GetInverseRelationName_I(relation);
    }
    ~RelationNames()
    {
        std::free(name);
        std::free(inverse);
    }
};

bool create_relation(InstanceElement *first, ApplicationRelation *relation, InstanceElement *second,
                     bool &made) noexcept
{
    made = false;
    InstanceElement_MarkSessionId(first);
    ApplicationStructure *structure = first->element ? first->element->structure : nullptr;
    if (!structure || !second->element || second->element->structure != structure) {
        VARNEK_REPORT(AO_NOT_IN_SAME_STRUCTURE, nullptr);
        return false;
    }
    varnek::AttachSet attach;
    if (!attach.add(kernel_element(first), true) || !attach.add(kernel_element(second), true))
        return false;
    attach.attach();
    for (bool source : {true, false}) {
        HeldElement end;
        end.element = source ? ApplicationRelation_GetElem1_I(relation) : ApplicationRelation_GetElem2_I(relation);
        if (!end.element)
            return false;
        if (end.element != first->element && end.element != second->element) {
            char *got = ApplicationElement_GetName_I(end.element);
            char text[800];
            std::snprintf(text, sizeof text, "Expect for Elem%d %s or %s got %s", source ? 1 : 2,
                          text_or(first->elementName, ""), text_or(second->elementName, ""), text_or(got, ""));
            std::free(got);
            VARNEK_REPORT(AO_WRONG_APPLELEM, text);
            return false;
        }
    }
    if (traced(14)) {
        RelationNames names(relation);
        const uint64_t a = varnek::instance_id(first);
        const uint64_t b = varnek::instance_id(second);
        char *aText = LongLongToString(static_cast<uint32_t>(a), static_cast<uint32_t>(a >> 32));
        char *bText = LongLongToString(static_cast<uint32_t>(b), static_cast<uint32_t>(b >> 32));
        IVREL_Debug("InstanceElement_CreateRelation: %s %s rel: %s inv %s To %s %s\n", 0,
                    text_or(first->elementName, ""), text_or(aText, ""), text_or(names.name, ""),
                    text_or(names.inverse, ""), text_or(second->elementName, ""), text_or(bText, ""));
        std::free(aText);
        std::free(bText);
    }
    HeldSession session;
    if (!(session.session = varnek::instance_session(first))) {
        VARNEK_REPORT(AO_NO_OBJECT, "Session of the instance element");
        return false;
    }
    if (!AoSession_CheckTransaction(session.session))
        return false;
    InstanceElement_Rebind(first);
    InstanceElement_Rebind(second);
    if (!first->instance || !second->instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return false;
    }

    Held<ApplRef> reference;
    Held<ApplAttr> applAttr;
    bool inverseInUse = false;
    if (!reference_of(relation, reference, applAttr, inverseInUse, "InstanceElement_CreateRelation"))
        return false;
    Held<ApplElem> owner(AA_GetApplElem(applAttr.object));
    InstanceElement *holder = second;
    InstanceElement *target = first;
    if (owner.object && owner.object == kernel_element(first)) {
        holder = first, target = second;
        if (kernel_element(second) == kernel_element(first) && inverseInUse)
            holder = second, target = first;
    }
    const char *name = AA_GetName(applAttr.object, TRUE);
    const int32_t relationship = AR_GetRelationship(reference.object);
    const bool manyToMany = AR_isNtoMReference(reference.object) != FALSE;

    Side held;
    held.instance = holder;
    if (!(held.attribute = attribute_named(holder->instance, name))) {
        char text[800];
        std::snprintf(text, sizeof text, "Attribute with name %s at instance element %s of application element %s",
                      text_or(name, ""), text_or(holder->name, ""), text_or(holder->elementName, ""));
        VARNEK_REPORT(AO_NOT_FOUND, text);
        return false;
    }
    // Every check runs before anything changes: the rights of both sides,
    // the data types of both attributes.
    if (!varnek::instance_rights(session.session, owner.object, nullptr, holder->instance, kUpdate) ||
        !varnek::instance_rights(session.session, nullptr, nullptr, target->instance,
                                 relationship == kFather ? kInsert : kUpdate))
        return false;
    if (!IE_LoadAllAttrs(holder->instance) || !IE_LoadAllAttrs(target->instance))
        return false;
    if (!type_fits(held, applAttr.object, true))
        return false;
    Side back;
    back.instance = target;
    Held<ApplRef> inverse(AR_GetInvReference(reference.object));
    Held<ApplAttr> inverseAttr(inverse.object ? AR_GetApplAttr(inverse.object) : nullptr);
    const char *inverseName = inverseAttr.object ? AA_GetName(inverseAttr.object, TRUE) : nullptr;
    if (inverseName && (back.attribute = attribute_named(target->instance, inverseName)) &&
        !type_fits(back, inverseAttr.object, false))
        return false;

    if (!held.save() || (back.attribute && !back.save()))
        return false;
    bool done = add_id(held, target, relationship, manyToMany);
    if (done && back.attribute)
        done = add_id(back, holder, relationship, manyToMany);
    if (!done) {
        back.restore();
        held.restore();
        return false;
    }
    // A failed second entry leaves the first one logged with the copy the
    // attribute is given back: an abort or commit of it changes nothing.
    if (!AoSession_LogTransaction(session.session, held.attribute, held.copy, TRANSACTION_MODIFIED)) {
        back.restore();
        held.restore();
        return false;
    }
    if (back.attribute && !AoSession_LogTransaction(session.session, back.attribute, back.copy, TRANSACTION_MODIFIED)) {
        back.restore();
        held.restore();
        return false;
    }
    IE_SetModified(holder->instance, TRUE);
    if (back.attribute)
        IE_SetModified(target->instance, TRUE);
    made = true;
    return true;
}

bool remove_relation(InstanceElement *first, ApplicationRelation *relation, InstanceElement *second) noexcept
{
    if (traced(10)) {
        InstanceElement_MarkSessionId(first);
        RelationNames names(relation);
        IVREL_Log("InstanceElement_RemoveRelation: %s %ld rel: %s inv %s To %s %ld\n", 0,
                  text_or(first->elementName, ""), static_cast<long>(varnek::instance_id(first)),
                  text_or(names.name, ""), text_or(names.inverse, ""), text_or(second->elementName, ""),
                  static_cast<long>(varnek::instance_id(second)));
    }
    HeldSession session;
    if (!(session.session = varnek::instance_session(first))) {
        VARNEK_REPORT(AO_NO_OBJECT, "Session of the instance element");
        return false;
    }
    if (!varnek::instance_rights(session.session, nullptr, nullptr, first->instance, kUpdate) ||
        !varnek::instance_rights(session.session, nullptr, nullptr, second->instance, kUpdate) ||
        !AoSession_CheckTransaction(session.session))
        return false;
    varnek::AttachSet attach;
    if (!attach.add(kernel_element(first)) || !attach.add(kernel_element(second)))
        return false;
    attach.attach();
    if (!first->instance || !second->instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return false;
    }
    Held<ApplRef> reference(ApplicationRelation_GetAoApplRef(relation));
    Held<ApplAttr> applAttr(reference.object ? AR_GetApplAttr(reference.object) : nullptr);
    Held<ApplElem> owner(applAttr.object ? AA_GetApplElem(applAttr.object) : nullptr);
    InstanceElement *holder = nullptr;
    InstanceElement *target = nullptr;
    if (owner.object && owner.object == kernel_element(first))
        holder = first, target = second;
    else if (owner.object && owner.object == kernel_element(second))
        holder = second, target = first;
    if (!holder) {
        char *name = ApplicationRelation_GetRelationName_I(relation);
        char text[800];
        std::snprintf(text, sizeof text, "Relation %s between %s and %s", text_or(name, ""),
                      text_or(first->elementName, ""), text_or(second->elementName, ""));
        std::free(name);
        VARNEK_REPORT(AO_INVALID_RELATION, text);
        return false;
    }
    const char *name = AA_GetName(applAttr.object, TRUE);
    Side held;
    held.instance = holder;
    if (!(held.attribute = attribute_named(holder->instance, name))) {
        char text[800];
        std::snprintf(text, sizeof text, "Attribute with name %s at instance element %s of application element %s",
                      text_or(name, ""), text_or(holder->name, ""), text_or(holder->elementName, ""));
        VARNEK_REPORT(AO_NOT_FOUND, text);
        return false;
    }
    Side back;
    back.instance = target;
    Held<ApplRef> inverse(AR_GetInvReference(reference.object));
    Held<ApplAttr> inverseAttr(inverse.object ? AR_GetApplAttr(inverse.object) : nullptr);
    const char *inverseName = inverseAttr.object ? AA_GetName(inverseAttr.object, TRUE) : nullptr;
    if (inverseName)
        back.attribute = attribute_named(target->instance, inverseName);
    if (!IE_LoadAllAttrs(holder->instance) || (back.attribute && !IE_LoadAllAttrs(target->instance)))
        return false;
    if (!held.save() || (back.attribute && !back.save()))
        return false;
    bool done = remove_id(held, varnek::instance_id(target));
    if (done && back.attribute)
        done = remove_id(back, varnek::instance_id(holder));
    if (!done) {
        back.restore();
        held.restore();
        return false;
    }
    if (!AoSession_LogTransaction(session.session, held.attribute, held.copy, TRANSACTION_MODIFIED)) {
        back.restore();
        held.restore();
        return false;
    }
    if (back.attribute && !AoSession_LogTransaction(session.session, back.attribute, back.copy, TRANSACTION_MODIFIED)) {
        back.restore();
        held.restore();
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

VARNEK_API ivbool InstanceElement_CreateRelation(InstanceElement *instance, ApplicationRelation *relation,
                                                 InstanceElement *other) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_CreateRelation", varnek::print_as<InstanceElement_Print>, instance);
    if (!arguments_fit(instance, relation, other, "InstanceElement", "InstanceElement", "ApplicationRelation")) {
        VARNEK_EVENT();
        return FALSE;
    }
    bool made = false;
    const bool done = create_relation(instance, relation, other, made);
    if (made)
        mark_local_column(instance, other);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_CreateRelation", done);
    return done ? TRUE : FALSE;
}

VARNEK_API ivbool InstanceElement_RemoveRelation(InstanceElement *instance, ApplicationRelation *relation,
                                                 InstanceElement *other) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_RemoveRelation", varnek::print_as<InstanceElement_Print>, instance);
    if (!arguments_fit(instance, relation, other, "InstanceElement", "Target instanceElement", "applicationrelation")) {
        VARNEK_EVENT();
        return FALSE;
    }
    const bool done = remove_relation(instance, relation, other);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_RemoveRelation", done);
    return done ? TRUE : FALSE;
}

}  // extern "C"
