// ApplicationStructure: the changes a client makes to the application model
// — new elements, relations and enumerations, and their removal — each made
// at once on the environment's kernel objects and on the structure's
// wrappers and entered in the session's transaction log.  A change that
// fails half-way is undone before it reports, so that the model, the
// wrappers and the log always agree.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "internal/application_attribute.h"
#include "internal/application_element.h"
#include "internal/base_structure.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "internal/structure_queries.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_application_element.h"
#include "varnek_base_attribute.h"
#include "varnek_base_element.h"
#include "varnek_enumeration_definition.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

namespace {

using varnek::ApplicationStructures;
using varnek::traced;

inline constexpr size_t kEnumerationNameLimit = 30;
inline constexpr float kSessionAttributeBelow = 4.09f;

AoSession *session_of(ApplicationStructure *structure) noexcept
{
    return std::atomic_ref<AoSession *>(structure->session).load(std::memory_order_acquire);
}

// The session of the structure when it may change the model now: no user
// group, an open transaction.  None after a report.
AoSession *changing_session(ApplicationStructure *structure, const char *what) noexcept
{
    AoSession *session = session_of(structure);
    if (!session) {
        VARNEK_REPORT(AO_NO_OBJECT, "AoSession");
        return nullptr;
    }
    if (!varnek::model_change_allowed(session, what) || !AoSession_CheckTransaction(session))
        return nullptr;
    return session;
}

// Checks the name of an enumeration; `creating` adds the length limit.
bool enumeration_name_valid(const char *name, bool creating) noexcept
{
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "The name of the enumeration definition is not available (null)");
        return false;
    }
    if (!*name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "The name of the enumeration definition must not empty");
        return false;
    }
    const size_t length = std::strlen(name);
    if (creating && length > kEnumerationNameLimit) {
        // The name is cut in the text only, never in the model.
        char text[600];
        std::snprintf(text, sizeof text, "The name of the enumeration definition is to long, <%.500s> max length %d",
                      name, static_cast<int>(kEnumerationNameLimit));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    return true;
}

void trace_name(const char *name) noexcept
{
    if (traced(5))
        IVREL_Debug("name: %s\n", 0, name ? name : "(null)");
}

// 1 plus the highest id among the environment's elements, at least 1; 0
// after a report when the elements cannot be listed.
int32_t next_element_id(Environment *env) noexcept
{
    ObjectList *elements = ENV_ListApplElems(env);
    if (!elements) {
        if (ERR_GetLast() == AO_NO_APPLELEMS)
            return 1;
        return 0;
    }
    int32_t highest = 0;
    for (int32_t i = 0; i < elements->count; ++i)
        if (auto *element = static_cast<ApplElem *>(elements->objects[i]))
            highest = std::max(highest, AE_GetId(element));
    ObjectListDelete(elements);
    if (highest == INT32_MAX) {
        VARNEK_REPORT(AO_OUT_OF_RANGE, "Application element id");
        return 0;
    }
    return highest + 1;
}

// The "Session" attribute of a top-level element in a model of a version
// before it knew sessions: a DT_LONG reference to the environment element.
// True when none is due or it was added; false after a report.
bool add_session_attribute(AoSession *session, Environment *env, ApplElem *kernel, BaseElement *base) noexcept
{
    if (AoSession_GetOdsVersion(session) >= kSessionAttributeBelow || !BaseElement_IsTopLevel(base))
        return true;
    ApplElem *root = ENV_GetApplElem(env);
    if (!root)
        return true;
    const char *rootName = AE_GetName(root, TRUE);
    ApplAttr *attribute = AA_Create("Session", nullptr);
    ApplRef *reference = AR_Create("Session", rootName);
    const bool ok = attribute && reference && AA_SetDataType(attribute, DT_LONG) &&
                    AA_SetReference(attribute, reference) && AE_AddAttribute(kernel, attribute, TRUE);
    if (!attribute || !reference)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    releaseRef(reference);
    releaseRef(attribute);
    releaseRef(root);
    return ok;
}

// One attribute of the new element per obligatory base attribute, named
// like it and derived from it (its data type and flags), each logged as
// created.  The attribute is made whole before it joins the element, so
// that the element's cached positions of its base attributes are built
// with it.  Every one must be made: a model missing one would fail the
// structure's check.
bool add_obligatory_attributes(AoSession *session, ApplElem *kernel, BaseElement *base) noexcept
{
    ObjectList *attributes = BaseElement_GetAttributes_I(base, "*");
    if (!attributes)
        return ERR_GetLast() == AO_NO_BASEATTR || ERR_GetLast() == AO_NOT_FOUND;
    bool ok = true;
    for (int32_t i = 0; ok && i < attributes->count; ++i) {
        auto *baseAttribute = static_cast<BaseAttribute *>(attributes->objects[i]);
        if (!baseAttribute) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            ok = false;
            break;
        }
        if (!BaseAttribute_IsObligatory_I(baseAttribute))
            continue;
        BaseAttr *kernelBase = BaseAttribute_GetAoBaseAttr(baseAttribute);
        const char *name = kernelBase ? BA_GetName(kernelBase, TRUE) : nullptr;
        ApplAttr *attribute = name ? AA_Create(name, kernelBase) : nullptr;
        bool added = false;
        ok = attribute && AA_SetDataType(attribute, BaseAttribute_GetDataType_I(baseAttribute)) &&
             (added = AE_AddAttribute(kernel, attribute, TRUE)) &&
             AoSession_LogTransaction(session, attribute, nullptr, TRANSACTION_CREATED);
        if (!ok && added)
            AE_RemoveAttribute(kernel, attribute);  // not logged: not kept
        releaseRef(attribute);
        releaseRef(kernelBase);
    }
    ObjectListDelete(attributes);
    return ok;
}

// Takes the changes logged since `mark` back after a failure, keeping the
// failure's report as the last real one.
void undo_since(AoSession *session, int32_t mark) noexcept
{
    if (!varnek::undo_log_since(session, mark))
        VARNEK_EVENT();
}

ApplicationElement *create_element(ApplicationStructure *structure, BaseElement *base) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    AoSession *session = changing_session(structure, "create element");
    if (!session)
        return nullptr;
    if (!base) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No baseElem defined at ApplicationStructure_CreateElement");
        return nullptr;
    }
    VARNEK_CHECK(varnek::BaseElements, base, nullptr);
    BaseElem *kernelBase = BaseElement_GetAoBaseElem(base);
    if (!kernelBase)
        return nullptr;
    Environment *env = structure->env;
    const int32_t id = next_element_id(env);
    ApplElem *kernel = id > 0 ? AE_Create(nullptr, kernelBase) : nullptr;
    releaseRef(kernelBase);
    if (!kernel)
        return nullptr;
    // No store holds its instances before the commit: its listings list
    // what is pooled, without asking the store (the commit marks it
    // loadable).
    AE_SetLoadable(kernel, FALSE);
    const int32_t mark = varnek::log_mark(session);
    ApplicationElement *element = nullptr;
    bool added = false;
    bool ok = AE_SetId(kernel, id) && (added = ENV_AddApplElem(env, kernel));
    if (ok && !(element = ApplicationStructure_AddElement(structure, kernel)))
        ok = false;
    if (ok && !AoSession_LogTransaction(session, kernel, nullptr, TRANSACTION_CREATED))
        ok = false;
    if (!ok) {
        // Nothing logged yet: the element leaves the model and the structure.
        if (element)
            varnek::remove_element_object(structure, element);
        if (added)
            ENV_RemoveApplElem(env, kernel);
        element = nullptr;
    } else if (!add_session_attribute(session, env, kernel, base) ||
               !add_obligatory_attributes(session, kernel, base)) {
        undo_since(session, mark);
        element = nullptr;
    }
    if (element)
        ApplicationElement_IncreaseRef(element);  // the caller's
    DetachObject(kernel);
    releaseRef(kernel);
    if (structure->elements)
        DetachObject(structure->elements);
    return element;
}

ApplicationRelation *create_relation(ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    AoSession *session = changing_session(structure, "create relation");
    if (!session)
        return nullptr;
    if (!structure->relations && !(structure->relations = COL_Create("Upper appl. relations")))
        return nullptr;
    ApplicationRelation *first = ApplicationRelation_Create(nullptr);
    ApplicationRelation *second = first ? ApplicationRelation_Create(nullptr) : nullptr;
    bool firstKept = false;
    bool secondKept = false;
    bool ok = second && (firstKept = varnek::keep_relation(structure, first)) &&
              (secondKept = varnek::keep_relation(structure, second)) && ApplicationRelation_SetInverse(first, second);
    // The log holds the new kernel reference: the relation is written with
    // the element its attribute joins, and undone by taking that attribute
    // out again.
    ok = ok && AoSession_LogTransaction(session, first->reference, nullptr, TRANSACTION_CREATED);
    if (!ok) {
        if (secondKept)
            ApplicationStructure_RemoveRelationObject(structure, second);
        if (firstKept)
            ApplicationStructure_RemoveRelationObject(structure, first);
    }
    if (second)
        ApplicationRelation_Delete(second);
    if (!ok && first) {
        ApplicationRelation_Delete(first);
        first = nullptr;
    }
    DetachObject(structure->relations);
    return first;
}

EnumerationDefinition *create_enumeration(ApplicationStructure *structure, const char *name) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (!enumeration_name_valid(name, true))
        return nullptr;
    AoSession *session = changing_session(structure, "create element");
    if (!session)
        return nullptr;
    Environment *env = structure->env;
    EnumDef *kernel = ED_Create(name);
    if (!kernel)
        return nullptr;
    AttachObject(env);
    // One above the highest index of all the environment's enumerations.
    int32_t highest = 0;
    for (int32_t i = 0, count = ENV_GetEnumDefCount(env); i < count; ++i)
        if (EnumDef *listed = ENV_GetEnumDefByNumber(env, i)) {
            highest = std::max(highest, ED_GetIndex(listed));
            releaseRef(listed);
        }
    bool added = false;
    bool kept = false;
    const bool ok = ED_SetIndex(kernel, highest + 1) && (added = ENV_AddEnumDef(env, kernel)) &&
                    (kept = ApplicationStructure_AddEnumerationDefinition(structure, kernel)) &&
                    AoSession_LogTransaction(session, kernel, nullptr, TRANSACTION_CREATED);
    EnumerationDefinition *result = kept ? varnek::enumeration_of(structure, kernel) : nullptr;
    if (!ok) {
        // Nothing logged: the enumeration leaves the structure and the model.
        if (result) {
            varnek::remove_enumeration(structure, result);
            EnumerationDefinition_Delete(result);
            result = nullptr;
        }
        if (added)
            ENV_RemoveEnumDef(env, name);
    }
    DetachObject(env);
    DetachObject(kernel);
    releaseRef(kernel);
    if (structure->enumerations)
        DetachObject(structure->enumerations);
    return result;
}

// Whether another element of the model still refers to the element (a
// reference attribute with it as target): false with AO_HAS_REFERENCES,
// and after a report when the model cannot be read.
bool element_unreferenced(Environment *env, ApplElem *kernel) noexcept
{
    ObjectList *elements = ENV_ListApplElems(env);
    if (!elements)
        return false;
    bool free = true;
    for (int32_t i = 0; free && i < elements->count; ++i) {
        auto *other = static_cast<ApplElem *>(elements->objects[i]);
        if (!other || other == kernel)
            continue;
        ObjectList *attributes = AE_ListAttributes(other);
        for (int32_t j = 0; free && attributes && j < attributes->count; ++j) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[j]);
            ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
            if (!reference)
                continue;
            ApplElem *target = AR_GetTargetApplElem(reference);
            if (target == kernel) {
                const char *name = AE_GetName(kernel, TRUE);
                const char *holder = AE_GetName(other, TRUE);
                const char *relation = AR_GetName(reference, TRUE);
                char text[600];
                std::snprintf(text, sizeof text, "Application element %.180s is referenced by %.180s at element %.180s",
                              name ? name : "", relation ? relation : "", holder ? holder : "");
                VARNEK_REPORT(AO_HAS_REFERENCES, text);
                free = false;
            }
            releaseRef(target);
            releaseRef(reference);
        }
        ObjectListDelete(attributes);
    }
    ObjectListDelete(elements);
    return free;
}

// Whether the element has no instance: false with AO_HAS_INSTANCES, and
// after a report when that cannot be told.
bool element_without_instances(ApplElem *kernel) noexcept
{
    bool has = false;
    if (!varnek::element_has_instances(kernel, has))
        return false;
    if (has) {
        const char *name = AE_GetName(kernel, TRUE);
        char text[600];
        std::snprintf(text, sizeof text, "Application element %.500s", name ? name : "");
        VARNEK_REPORT(AO_HAS_INSTANCES, text);
    }
    return !has;
}

// Whether no attribute of the model takes its values from the enumeration:
// false with AO_HAS_REFERENCES, and after a report when the model cannot be
// read.
bool enumeration_unused(Environment *env, const char *name) noexcept
{
    ObjectList *elements = ENV_ListApplElems(env);
    if (!elements)
        return ERR_GetLast() == AO_NO_APPLELEMS;
    bool free = true;
    for (int32_t i = 0; free && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        ObjectList *attributes = element ? AE_ListAttributes(element) : nullptr;
        for (int32_t j = 0; free && attributes && j < attributes->count; ++j) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[j]);
            if (!attribute || AA_GetDataType(attribute) != DT_ENUM)
                continue;
            const char *used = AA_GetEnumDefName(attribute, TRUE);
            if (used && std::strcmp(used, name) == 0) {
                const char *attributeName = AA_GetName(attribute, TRUE);
                const char *elementName = AE_GetName(element, TRUE);
                char text[600];
                std::snprintf(text, sizeof text,
                              "Enumeration definition %.180s is used by attribute %.180s at element %.180s", name,
                              attributeName ? attributeName : "", elementName ? elementName : "");
                VARNEK_REPORT(AO_HAS_REFERENCES, text);
                free = false;
            }
        }
        ObjectListDelete(attributes);
    }
    ObjectListDelete(elements);
    return free;
}

bool remove_element(ApplicationStructure *structure, ApplicationElement *element) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, false);
    AoSession *session = changing_session(structure, "remove element");
    if (!session)
        return false;
    if (!element) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No applElem defined at ApplicationStructure_RemoveElement");
        return false;
    }
    VARNEK_CHECK(varnek::ApplicationElements, element, false);
    ApplElem *kernel = ApplicationElement_GetAoApplElem(element);
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return false;
    }
    bool ok = false;
    ApplicationElement *kept = varnek::element_of(structure, kernel);
    if (!kept) {
        const char *name = AE_GetName(kernel, TRUE);
        char text[600];
        std::snprintf(text, sizeof text, "Application element with name %.500s", name ? name : "");
        VARNEK_REPORT(AO_NOT_FOUND, text);
    } else if (!element_unreferenced(structure->env, kernel) || !element_without_instances(kernel)) {
        // Still in use: nothing changes.
    } else if (ENV_RemoveApplElem(structure->env, kernel)) {
        if (AoSession_LogTransaction(session, nullptr, kernel, TRANSACTION_REMOVED)) {
            ApplicationStructure_RemoveElementObject(structure, element);
            ok = true;
        } else {
            ENV_AddApplElem(structure->env, kernel);  // not logged: not removed
        }
    }
    if (kept)
        ApplicationElement_Delete(kept);
    DetachObject(kernel);
    releaseRef(kernel);
    return ok;
}

// The reference leaves its element with the attribute that carries it; the
// log keeps that attribute (and through it the reference), which an abort
// puts back.  A reference in no element (a relation never joined to its
// elements) changes nothing.  False after a report, nothing changed.
bool take_out_reference(AoSession *session, ApplRef *reference) noexcept
{
    ApplAttr *attribute = AR_GetApplAttr(reference);
    ApplElem *holder = attribute ? AA_GetApplElem(attribute) : nullptr;
    bool ok = true;
    if (holder && AE_GetAttrPosOfApplAttr(holder, attribute) >= 0) {
        AttachObject(holder);
        ok = AE_RemoveAttribute(holder, attribute);
        if (ok && !AoSession_LogTransaction(session, nullptr, attribute, TRANSACTION_REMOVED)) {
            AE_AddAttribute(holder, attribute, TRUE);  // not logged: not removed
            ok = false;
        }
        DetachObject(holder);
    }
    releaseRef(holder);
    releaseRef(attribute);
    return ok;
}

// The kernel reference of the relation's other direction, with a reference:
// the linked inverse object's own (a pair made in a session), else, for an
// object without one, the kernel's inverse reference (the reverse side of a
// stored relation, which the structure keeps an object of its own for).
// None for a relation whose other direction reads the same reference.
ApplRef *other_direction(ApplicationRelation *relation, ApplRef *reference) noexcept
{
    ApplicationRelation *partner = std::atomic_ref<ApplicationRelation *>(relation->inverse).load();
    ApplRef *other = nullptr;
    if (partner) {
        other = partner->reference;
        if (other == reference)
            return nullptr;
        if (other)
            AR_IncreaseRef(other);
        return other;
    }
    other = AR_GetInvReference(reference);
    if (other == reference) {
        AR_Delete(other);
        return nullptr;
    }
    return other;
}

// Takes every relation object over the reference out of the structure.
bool drop_relation_objects(ApplicationStructure *structure, ApplRef *reference) noexcept
{
    ObjectList *objects = varnek::relations_of(structure, reference);
    for (int32_t i = 0; objects && i < objects->count; ++i)
        if (auto *object = static_cast<ApplicationRelation *>(objects->objects[i]))
            ApplicationStructure_RemoveRelationObject(structure, object);
    const bool ok = objects != nullptr;
    ObjectListDelete(objects);
    return ok;
}

// The relation leaves the model in both directions: its reference and the
// reference of its other direction leave their elements, and every relation
// object over either leaves the structure, so that neither direction is
// found from either end.
bool remove_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, false);
    AoSession *session = changing_session(structure, "remove relation");
    if (!session)
        return false;
    if (!relation) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No applRel defined at ApplicationStructure_RemoveRelation");
        return false;
    }
    VARNEK_CHECK(varnek::ApplicationRelations, relation, false);
    ApplRef *reference = ApplicationRelation_GetAoApplRef(relation);
    if (!reference) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application reference");
        return false;
    }
    ApplRef *other = other_direction(relation, reference);
    const int32_t mark = varnek::log_mark(session);
    bool ok = take_out_reference(session, reference);
    if (ok && other && !take_out_reference(session, other)) {
        undo_since(session, mark);
        ok = false;
    }
    if (ok)
        ok = drop_relation_objects(structure, reference);
    if (ok && other)
        ok = drop_relation_objects(structure, other);
    if (other)
        AR_Delete(other);
    AR_Delete(reference);
    return ok;
}

bool remove_enumeration(ApplicationStructure *structure, const char *name) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, false);
    if (!enumeration_name_valid(name, false))
        return false;
    AoSession *session = changing_session(structure, "create element");
    if (!session)
        return false;
    EnumerationDefinition *wrapper = ApplicationStructure_GetEnumerationDefinition_I(structure, name);
    EnumDef *kernel = wrapper ? EnumerationDefinition_GetAoEnumDef(wrapper) : nullptr;
    bool ok = false;
    if (kernel) {
        AttachObject(structure->env);
        if (enumeration_unused(structure->env, ED_GetName(kernel, TRUE)) &&
            ENV_RemoveEnumDef(structure->env, ED_GetName(kernel, TRUE))) {
            if (AoSession_LogTransaction(session, nullptr, kernel, TRANSACTION_REMOVED)) {
                varnek::remove_enumeration(structure, wrapper);
                ok = true;
            } else {
                ENV_AddEnumDef(structure->env, kernel);  // not logged: not removed
            }
        }
        DetachObject(structure->env);
        releaseRef(kernel);
    }
    if (wrapper)
        EnumerationDefinition_Delete(wrapper);
    if (structure->enumerations)
        DetachObject(structure->enumerations);
    return ok;
}

// Whether an element of the model holds the reference (through its
// attribute).
bool reference_in_model(ApplRef *reference) noexcept
{
    ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
    ApplElem *holder = attribute ? AA_GetApplElem(attribute) : nullptr;
    const bool held = holder && AE_GetAttrPosOfApplAttr(holder, attribute) >= 0;
    releaseRef(holder);
    releaseRef(attribute);
    return held;
}

// Keeps a pair of relation objects for each reference of the element that
// the structure has no object of.
void keep_missing_relations(ApplicationStructure *structure, ApplicationElement *element) noexcept
{
    ObjectList *relations = ApplicationElement_CreateAllRelations(element);
    for (int32_t i = 0; relations && i < relations->count; ++i) {
        auto *relation = static_cast<ApplicationRelation *>(relations->objects[i]);
        ObjectList *kept = relation ? varnek::relations_of(structure, relation->reference) : nullptr;
        const bool missing = kept && kept->count == 0;
        ObjectListDelete(kept);
        if (!missing || !varnek::keep_relation(structure, relation))
            continue;
        ApplicationRelation *inverse = nullptr;
        if (varnek::create_inverse(relation, inverse) && inverse) {
            varnek::keep_relation(structure, inverse);
            ApplicationRelation_Delete(inverse);
        }
    }
    ObjectListDelete(relations);
}

}  // namespace

// ---- workers shared with the element's changes and the abort ---------------------

bool varnek::model_change_allowed(AoSession *session, const char *what) noexcept
{
    UserGroup *group = nullptr;
    if (!varnek::rights_group(session, group))
        return false;
    if (!group)
        return true;
    UG_Delete(group);
    char text[128];
    std::snprintf(text, sizeof text, "Modify the application structure, %s", what);
    VARNEK_REPORT(AO_ACCESS_DENIED, text);
    return false;
}

void varnek::remove_element_object(ApplicationStructure *structure, ApplicationElement *element) noexcept
{
    index_remove_element(structure, element);
    ApplicationElement_IncreaseRef(element);
    if (structure->elements)
        COL_RemoveObject(structure->elements, element);
    ApplicationElement_SetStructure(element, nullptr);
    ApplicationElement_Delete(element);
}

bool varnek::keep_relation(ApplicationStructure *structure, ApplicationRelation *relation) noexcept
{
    if (!COL_AppendObject(structure->relations, relation, TRUE))
        return false;
    if (!index_add_relation(structure, relation)) {
        COL_RemoveObject(structure->relations, relation);
        return false;
    }
    if (!ApplicationRelation_SetStructure(relation, structure)) {
        index_remove_relation(structure, relation);
        COL_RemoveObject(structure->relations, relation);
        return false;
    }
    return true;
}

void varnek::follow_model(ApplicationStructure *structure, bool closed) noexcept
{
    if (!structure || !structure->env)
        return;
    // Elements: a wrapper whose kernel element left the environment leaves
    // the structure; an element of the environment without a wrapper gets
    // one.
    if (structure->elements) {
        std::unordered_set<const void *> inModel;
        ObjectList *elements = ENV_ListApplElems(structure->env);
        ObjectList *wrappers = COL_GetObjectList(structure->elements, 0, -1);
        bool listed = wrappers != nullptr;
        try {
            for (int32_t i = 0; elements && i < elements->count; ++i)
                inModel.insert(elements->objects[i]);
        } catch (...) {
            listed = false;
        }
        std::unordered_set<const void *> wrapped;
        for (int32_t i = 0; listed && i < wrappers->count; ++i) {
            auto *wrapper = static_cast<ApplicationElement *>(wrappers->objects[i]);
            if (!wrapper)
                continue;
            if (!inModel.count(wrapper->element)) {
                remove_element_object(structure, wrapper);
                continue;
            }
            try {
                wrapped.insert(wrapper->element);
            } catch (...) {
                listed = false;
            }
        }
        for (int32_t i = 0; listed && elements && i < elements->count; ++i)
            if (auto *kernel = static_cast<ApplElem *>(elements->objects[i]); kernel && !wrapped.count(kernel))
                ApplicationStructure_AddElement(structure, kernel);
        ObjectListDelete(wrappers);
        ObjectListDelete(elements);
        DetachObject(structure->elements);
    }
    // Relations made in the transaction that no element holds.
    if (closed && structure->relations) {
        ObjectList *wrappers = COL_GetObjectList(structure->relations, 0, -1);
        for (int32_t i = 0; wrappers && i < wrappers->count; ++i) {
            auto *wrapper = static_cast<ApplicationRelation *>(wrappers->objects[i]);
            if (wrapper && !reference_in_model(wrapper->reference))
                ApplicationStructure_RemoveRelationObject(structure, wrapper);
        }
        ObjectListDelete(wrappers);
        DetachObject(structure->relations);
    }
    // References of the model without objects (a removal undone) get their
    // pair again.
    if (closed && structure->elements && structure->relations) {
        ObjectList *wrappers = COL_GetObjectList(structure->elements, 0, -1);
        for (int32_t i = 0; wrappers && i < wrappers->count; ++i)
            if (auto *element = static_cast<ApplicationElement *>(wrappers->objects[i]))
                keep_missing_relations(structure, element);
        ObjectListDelete(wrappers);
        DetachObject(structure->elements);
        DetachObject(structure->relations);
    }
    // Enumerations likewise.
    if (structure->enumerations) {
        std::unordered_set<const void *> inModel;
        std::unordered_set<const void *> wrapped;
        ObjectList *enumerations = ENV_ListEnumDefs(structure->env);
        ObjectList *wrappers = COL_GetObjectList(structure->enumerations, 0, -1);
        bool listed = enumerations && wrappers;
        try {
            for (int32_t i = 0; listed && i < enumerations->count; ++i)
                inModel.insert(enumerations->objects[i]);
            for (int32_t i = 0; listed && i < wrappers->count; ++i) {
                auto *wrapper = static_cast<EnumerationDefinition *>(wrappers->objects[i]);
                if (!wrapper)
                    continue;
                if (!inModel.count(wrapper->enumeration))
                    remove_enumeration(structure, wrapper);
                else
                    wrapped.insert(wrapper->enumeration);
            }
        } catch (...) {
            listed = false;
        }
        for (int32_t i = 0; listed && i < enumerations->count; ++i)
            if (auto *kernel = static_cast<EnumDef *>(enumerations->objects[i]); kernel && !wrapped.count(kernel))
                ApplicationStructure_AddEnumerationDefinition(structure, kernel);
        ObjectListDelete(wrappers);
        ObjectListDelete(enumerations);
        DetachObject(structure->enumerations);
    }
}

void ApplicationStructure_RemoveElementObject(ApplicationStructure *structure, ApplicationElement *element) noexcept
{
    if (!ApplicationStructures::check(structure, __FILE__, __LINE__) || !element)
        return;
    AoSession *session = session_of(structure);
    if (!session || !AoSession_CheckTransaction(session))
        return;
    ApplElem *kernel = element->element;
    ApplicationElement *kept = kernel ? varnek::element_of(structure, kernel) : nullptr;
    if (!kept)
        return;
    AttachObject(structure->env);
    varnek::remove_element_object(structure, kept);
    ApplicationElement_Delete(kept);
    DetachObject(structure->env);
    if (structure->elements)
        DetachObject(structure->elements);
}

extern "C" {

VARNEK_API ApplicationElement *ApplicationStructure_CreateElement(ApplicationStructure *structure,
                                                                  BaseElement *baseElem) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_CreateElement", varnek::print_as<ApplicationStructure_Print>, structure);
    if (traced(5))
        BaseElement_Print(baseElem);
    ApplicationElement *element = create_element(structure, baseElem);
    if (!element)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationStructure_CreateElement", varnek::print_as<ApplicationElement_Print>,
                                element);
    return element;
}

VARNEK_API ApplicationRelation *ApplicationStructure_CreateRelation(ApplicationStructure *structure) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_CreateRelation", varnek::print_as<ApplicationStructure_Print>, structure);
    ApplicationRelation *relation = create_relation(structure);
    if (!relation)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationStructure_CreateRelation", varnek::print_as<ApplicationRelation_Print>,
                                relation);
    return relation;
}

VARNEK_API EnumerationDefinition *ApplicationStructure_CreateEnumerationDefinition(ApplicationStructure *structure,
                                                                                   const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_CreateEnumerationDefinition",
                        varnek::print_as<ApplicationStructure_Print>, structure);
    trace_name(name);
    EnumerationDefinition *enumeration = create_enumeration(structure, name);
    if (!enumeration)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationStructure_CreateEnumerationDefinition",
                                varnek::print_as<EnumerationDefinition_Print>, enumeration);
    return enumeration;
}

VARNEK_API ivbool ApplicationStructure_RemoveElement(ApplicationStructure *structure,
                                                     ApplicationElement *applElem) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_RemoveElement", varnek::print_as<ApplicationStructure_Print>, structure);
    if (traced(5))
        ApplicationElement_Print(applElem);
    const ivbool removed = remove_element(structure, applElem) ? TRUE : FALSE;
    if (!removed)
        VARNEK_EVENT();
    varnek::trace_return("ApplicationStructure_RemoveElement", removed);
    return removed;
}

VARNEK_API ivbool ApplicationStructure_RemoveRelation(ApplicationStructure *structure,
                                                      ApplicationRelation *applRel) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_RemoveRelation", varnek::print_as<ApplicationStructure_Print>, structure);
    if (traced(5))
        ApplicationRelation_Print(applRel);
    const ivbool removed = remove_relation(structure, applRel) ? TRUE : FALSE;
    if (!removed)
        VARNEK_EVENT();
    varnek::trace_return("ApplicationStructure_RemoveRelation", removed);
    return removed;
}

VARNEK_API ivbool ApplicationStructure_RemoveEnumerationDefinition(ApplicationStructure *structure,
                                                                   const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_RemoveEnumerationDefinition",
                        varnek::print_as<ApplicationStructure_Print>, structure);
    trace_name(name);
    const ivbool removed = remove_enumeration(structure, name) ? TRUE : FALSE;
    if (!removed)
        VARNEK_EVENT();
    varnek::trace_return("ApplicationStructure_RemoveEnumerationDefinition", removed);
    return removed;
}

}  // extern "C"
