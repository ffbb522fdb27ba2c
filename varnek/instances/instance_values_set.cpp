// InstanceElement: setting the values of an instance's attributes, one
// record or a stream of them, inside a transaction (logged) or outside one
// (the instance written at once).  A record that cannot be set leaves its
// attribute as it was; outside a transaction a failure leaves the instance
// in memory as it was before the call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/instance_values.h"
#include "objects/password_match.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "internal/ts_exchange.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_elements.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "varnek_name_value.h"
#include "varnek_transaction.h"
#include "varnek_ts_union.h"
#include "varnek_ts_value.h"
#include "objects/held.h"

namespace {

using varnek::InstanceElements;
using varnek::traced;

inline constexpr uint32_t kUpdate = 2;
inline constexpr int32_t kSubmatrix = 38;
inline constexpr int32_t kLocalColumn = 39;

using ivrel::Held;

bool base_named(ApplAttr *attribute, const char *name) noexcept
{
    const char *base = attribute ? AA_GetBaseAttrName(attribute, TRUE) : nullptr;
    return base && strcasecmp(base, name) == 0;
}

// An attribute as it was before a record changed it: the saved copy, the
// instance's modified mark and, for an attribute without application
// attribute (restored in place), its type, count and unit.
struct Saved {
    InstAttr *attribute;  // with a reference
    InstAttr *copy;       // with a reference
    bool instanceModified;
};

// Puts the saved copy back.  An attribute of the element takes the copy's
// place (as the abort puts it back); an instance attribute proper, which
// has no place of its own among the element's, gets the copy's value, type,
// count, flags and unit in place.
void restore(InstElem *instance, const Saved &saved) noexcept
{
    Held<ApplAttr> applAttr(IA_GetApplAttr(saved.attribute));
    if (applAttr.object) {
        IE_InsertAttribute(instance, saved.copy, TRUE);
    } else {
        IA_SetDataType(saved.attribute, IA_GetDataType(saved.copy));
        IA_SetLength(saved.attribute, IA_GetLength(saved.copy));
        IA_SetValue(saved.attribute, IA_GetValue(saved.copy));
        IA_SetFlag(saved.attribute, IA_GetFlag(saved.copy));
        IA_SetUnit(saved.attribute, IA_GetUnit(saved.copy));
        IA_SetModified(saved.attribute, IA_IsModified(saved.copy));
    }
    IE_SetModified(instance, saved.instanceModified ? TRUE : FALSE);
}

void drop(Saved &saved) noexcept
{
    releaseRef(saved.attribute);
    releaseRef(saved.copy);
    saved.attribute = saved.copy = nullptr;
}

// The call's state: the instance, its element and environment, the session
// and whether a transaction is open, the copies to restore outside one.
struct Change {
    InstanceElement *instance = nullptr;
    ApplElem *element = nullptr;         // with a reference
    Environment *environment = nullptr;  // with a reference
    AoSession *session = nullptr;        // with a reference
    bool transaction = false;
    bool sequence = false;    // InstanceElement_SetValueSeq
    std::vector<Saved> kept;  // outside a transaction: restored when the call fails

    ~Change()
    {
        for (Saved &saved : kept)
            drop(saved);
        if (session)
            AoSession_Delete(session);
        if (environment)
            releaseRef(environment);
        if (element)
            releaseRef(element);
    }
};

// The unit instance's id of that exact name: 0 for no name; false after a
// report when the name is given and no unit has it.
bool unit_of(Change &change, const char *unit, T_LONGLONG &id) noexcept
{
    id = T_LONGLONG{0, 0};
    if (!unit || !unit[0])
        return true;
    Held<ApplElem> units(change.environment ? ENV_GetAoUnitApplElem(change.environment) : nullptr);
    Held<InstElem> found(units.object ? AE_GetInstElemByName(units.object, unit, 0) : nullptr);
    if (!found.object) {
        char text[600];
        std::snprintf(text, sizeof text, "Unit %s", unit);
        VARNEK_REPORT(AO_NOT_FOUND, text);
        return false;
    }
    id = IE_GetId(found.object);
    return true;
}

bool same_id(const T_LONGLONG &a, const T_LONGLONG &b) noexcept { return a.low == b.low && a.high == b.high; }

// Stores the record's value (and unit) into the attribute.
bool store(Change &change, InstAttr *attribute, const ValueStruct *values, const char *unit) noexcept
{
    T_LONGLONG given{0, 0};
    if (!unit_of(change, unit, given))
        return false;
    if (!values)
        return true;
    const T_LONGLONG own = IA_GetUnitId(attribute);
    if (change.sequence) {
        // Stored as given; a named unit relabels the value.
        if (!IA_SetValueStruct(attribute, values) || !IA_SetModified(attribute, TRUE))
            return false;
        return (given.low == 0 && given.high == 0) || same_id(given, own) || IA_SetUnitId(attribute, given);
    }
    if ((given.low == 0 && given.high == 0) || same_id(given, own)) {
        if (!IA_SetValueStruct(attribute, values))
            return false;
        // A value without unit for an attribute whose model gives it none
        // has none, as the store keeps it: a unit taken from an earlier
        // value goes.
        if ((given.low || given.high) || !(own.low || own.high))
            return true;
        Held<ApplAttr> applAttr(IA_GetApplAttr(attribute));
        const T_LONGLONG modelUnit = applAttr.object ? AA_GetUnitId(applAttr.object) : T_LONGLONG{1, 0};
        return modelUnit.low || modelUnit.high || IA_SetUnitId(attribute, T_LONGLONG{0, 0});
    }
    // Given in another unit: converted into the attribute's.
    if (own.low == 0 && own.high == 0 && !IA_SetUnitId(attribute, given))
        return false;
    // Only numbers convert (an integer only into a whole number within its
    // type's range); any other value is stored as given.
    switch (values->dataType) {
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DS_SHORT:
    case DS_FLOAT:
    case DS_BYTE:
    case DS_LONG:
    case DS_DOUBLE:
    case DS_LONGLONG: break;
    default: return IA_SetValueStruct(attribute, values) != FALSE;
    }
    return IA_SetLength(attribute, values->count) && IA_SetDataType(attribute, values->dataType) &&
           IA_SetValueInUnit(attribute, values->values, given);
}

// The id of a stored instance does not change (only its own id, defined,
// passes); a new instance takes no id that another instance of the element
// has.  False after a report naming the attribute.
bool id_allowed(Change &change, InstElem *instance, ApplAttr *applAttr, const ValueStruct *values,
                int32_t flag) noexcept
{
    const bool given = values && values->values && values->count == 1 &&
                       (values->dataType == DT_LONG || values->dataType == DT_LONGLONG);
    T_LONGLONG next{0, 0};
    if (given && values->dataType == DT_LONG)
        next.low = static_cast<uint32_t>(*static_cast<const int32_t *>(values->values));
    else if (given)
        next = *static_cast<const T_LONGLONG *>(values->values);
    const char *name = AA_GetName(applAttr, TRUE);
    if (!IE_IsNew(instance)) {
        if (given && flag == 15 && same_id(next, IE_GetId(instance)))
            return true;
        char text[600];
        std::snprintf(text, sizeof text, "Attribute %s: the id of a stored instance does not change", name ? name : "");
        VARNEK_REPORT(AO_BAD_OPERATION, text);
        return false;
    }
    if (!given || (next.low == 0 && next.high == 0))
        return true;
    return !varnek::value_taken(change.element, instance, name, static_cast<DataType>(values->dataType),
                                values->values);
}

// One record: checks, the saved copy, the value, the flag, the log entry.
// False after a report; the attribute is then as it was.
bool set_record(Change &change, NameValueUnit *record) noexcept
{
    InstElem *instance = change.instance->instance;
    const char *name = record->name;
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No name of NameValueUnit");
        return false;
    }
    TS_Value *value = record->value;
    if (!value) {
        VARNEK_REPORT(AO_NO_OBJECT, "value of NameValueUnit");
        return false;
    }
    Held<InstAttr> attribute(IE_GetInstAttrByName(instance, name, 1));
    if (!attribute.object)
        return false;
    Held<ApplAttr> applAttr(IA_GetApplAttr(attribute.object));
    TS_Union *u = value->u;
    if (applAttr.object) {
        Held<ApplRef> reference(AA_GetReference(applAttr.object));
        if (reference.object) {
            char text[600];
            std::snprintf(text, sizeof text, "Attribute with name %s. Attribute is relation", name);
            VARNEK_REPORT(AO_BAD_PARAMETER, text);
            return false;
        }
        // A 64-bit id for a 32-bit id attribute is given as its low word.
        if (!change.sequence && u && u->dataType == DT_LONGLONG && AA_GetDataType(applAttr.object) == DT_LONG &&
            base_named(applAttr.object, "id")) {
            const T_LONGLONG id = u->value.longlongVal;
            if (id.high != 0) {
                char text[600];
                std::snprintf(text, sizeof text, "Id %llu of attribute %s beyond 32 bits",
                              (static_cast<unsigned long long>(id.high) << 32) | id.low, name);
                VARNEK_REPORT(AO_BAD_PARAMETER, text);
                return false;
            }
            if (!TS_Union_SetLong(u, static_cast<int32_t>(id.low)))
                return false;
        }
    }
    if (u && !varnek::value_type_fits(attribute.object, u->dataType))
        return false;
    ValueStruct *values = u ? TS_Union_GetValueStruct(u) : nullptr;
    if (u && !values)
        return false;
    struct FreeStruct {
        ValueStruct *values;
        ~FreeStruct() { std::free(values); }
    } freeValues{values};
    if (applAttr.object && base_named(applAttr.object, "id") &&
        !id_allowed(change, instance, applAttr.object, values, value->flag))
        return false;
    // A password is kept as the password change keeps it.
    ivrel::PasswordDigest password(nullptr);
    ValueStruct passwordValues{};
    if (values && values->dataType == DT_STRING && values->values && varnek::password_attribute(attribute.object)) {
        Service *service = change.session->service;
        if (!(password.text = varnek::stored_password(service, static_cast<const char *>(values->values))))
            return false;
        passwordValues = ValueStruct{DT_STRING, 1, password.text};
        values = &passwordValues;
    }
    if (applAttr.object) {
        const bool defined = value->flag == 15 && u;
        auto date_ok = [&]() {
            return !(defined && IA_GetDataType(attribute.object) == DT_DATE) ||
                   CheckDateFormat(static_cast<const char *>(values->values));
        };
        auto unique_ok = [&]() {
            return !AA_IsUnique(applAttr.object) || !values ||
                   !varnek::value_taken(change.element, instance, AA_GetName(applAttr.object, TRUE),
                                        static_cast<DataType>(values->dataType), values->values);
        };
        if (change.sequence ? !(date_ok() && unique_ok()) : !(unique_ok() && date_ok()))
            return false;
    }
    if (!IE_LoadAllAttrs(instance))
        return false;
    Saved saved{attribute.object, IA_Copy(attribute.object), IE_IsModified(instance) != FALSE};
    if (!saved.copy)
        return false;
    increaseRef(saved.attribute);
    bool done = store(change, attribute.object, values, record->unit) &&
                IA_SetFlag(attribute.object, static_cast<uint16_t>(value->flag)) &&
                IA_SetModified(attribute.object, TRUE);
    if (done && change.transaction) {
        done = AoSession_LogTransaction(change.session, attribute.object, saved.copy, TRANSACTION_MODIFIED) &&
               IE_SetModified(instance, TRUE);
        if (!done)
            restore(instance, saved);
        drop(saved);
        return done;
    }
    if (done && change.sequence)
        IE_SetModified(instance, TRUE);
    if (!done) {
        restore(instance, saved);
        drop(saved);
        return false;
    }
    try {
        change.kept.push_back(saved);
    } catch (...) {
        restore(instance, saved);
        drop(saved);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return true;
}

// Writes the instance at once (put mode 8): a virtual submatrix or local
// column through its own object.
bool write_through(Change &change) noexcept
{
    InstElem *instance = change.instance->instance;
    if (!AE_IsVirtual(change.element))
        return ENV_PutInstElem(change.environment, instance, 8);
    const int32_t base = AE_GetBeId(change.element);
    if (base == kSubmatrix) {
        Held<SubMat> submatrix(IE_GetSubMatFromInstElem(instance));
        return submatrix.object && ENV_PutSubMat(change.environment, submatrix.object, 8);
    }
    if (base == kLocalColumn) {
        Held<LocalColumn> column(IE_GetLocalColumnFromInstElem(instance));
        return column.object && ENV_PutLocalColumn(change.environment, column.object, 8);
    }
    return ENV_PutInstElem(change.environment, instance, 8);
}

// The records as a list, checked: a missing stream or record.
bool records_of(NameValueUnit *one, NameValueUnitStream *many, std::vector<NameValueUnit *> &records) noexcept
{
    try {
        if (one) {
            if (getObjType(one) != OBJ_NAMEVALUEUNIT) {
                char text[64];
                std::snprintf(text, sizeof text, "expected: NameValueUnit, input: %d",
                              static_cast<int>(getObjType(one)));
                VARNEK_REPORT(AO_WRONG_STRUCTURE, text);
                return false;
            }
            records.push_back(one);
            return true;
        }
        for (int32_t i = 0; many && many->stream && i < many->count; ++i) {
            auto *record = static_cast<NameValueUnit *>(many->stream[i]);
            if (!record)
                continue;  // a missing entry is passed
            if (getObjType(record) != OBJ_NAMEVALUEUNIT) {
                char text[64];
                std::snprintf(text, sizeof text, "expected: NameValueUnit, input: %d",
                              static_cast<int>(getObjType(record)));
                VARNEK_REPORT(AO_WRONG_STRUCTURE, text);
                return false;
            }
            records.push_back(record);
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return true;
}

// The write frame of both setters.
bool set_values(InstanceElement *instance, const std::vector<NameValueUnit *> &records, bool sequence) noexcept
{
    Change change;
    change.instance = instance;
    change.sequence = sequence;
    InstElem *kernelInstance = instance->instance;
    if (!kernelInstance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return false;
    }
    change.element = IE_GetApplElem(kernelInstance);
    if (!change.element) {
        VARNEK_REPORT(AO_NO_APPLELEM, "Application element of the instance");
        return false;
    }
    change.environment = AE_GetEnvironment(change.element);
    varnek::AttachSet attach;
    bool attached = attach.add(change.element, IE_GetBeId(kernelInstance) != kLocalColumn);
    if (attached && IE_GetBeId(kernelInstance) != kLocalColumn)
        attached = attach.add_units(change.environment);
    if (!attached)
        return false;
    attach.attach();
    InstanceElement_Rebind(instance);
    kernelInstance = instance->instance;
    if (!(change.session = varnek::instance_session(instance)))
        return false;
    // Under a user group: UPDATE on the element, on every attribute named
    // (which must be one of the element's) and on the instance.
    UserGroup *group = nullptr;
    if (!varnek::rights_group(change.session, group))
        return false;
    bool granted = true;
    if (group) {
        granted = UG_CheckApplElem(group, change.element, kUpdate);
        for (size_t i = 0; granted && i < records.size(); ++i) {
            Held<ApplAttr> applAttr(records[i]->name ? AE_GetApplAttrByName(change.element, records[i]->name, 0)
                                                     : nullptr);
            granted = applAttr.object && UG_CheckApplAttr(group, applAttr.object, kUpdate);
        }
        granted = granted && UG_CheckInstElem(group, kernelInstance, kUpdate);
        UG_Delete(group);
    }
    if (!granted)
        return false;
    change.transaction = change.session->log != nullptr;
    bool done = true;
    for (size_t i = 0; done && i < records.size(); ++i)
        done = set_record(change, records[i]);
    if (change.transaction)
        return done;
    // Outside a transaction: the instance is written at once, and nothing of
    // a failed call stays in memory.
    if (done) {
        AoSession_CheckTransaction(change.session);
        done = write_through(change);
    }
    if (!done) {
        for (size_t i = change.kept.size(); i-- > 0;)
            restore(kernelInstance, change.kept[i]);
    }
    return done;
}

}  // namespace

bool varnek::value_type_fits(InstAttr *attribute, int32_t type) noexcept
{
    const DataType own = IA_GetDataType(attribute);
    if (own == DT_UNKNOWN || own == type)
        return true;
    Held<ApplAttr> applAttr(IA_GetApplAttr(attribute));
    if (base_named(applAttr.object, "id") && (own == DT_LONG || own == DT_LONGLONG) &&
        (type == DT_LONG || type == DT_LONGLONG))
        return true;
    char text[600];
    const char *name = IA_GetName(attribute, TRUE);
    std::snprintf(text, sizeof text, "Datatype of value for attribute %s, attribute datatype = %s value datatype = %s",
                  name ? name : "", DataTypeToName(own), DataTypeToName(static_cast<DataType>(type)));
    VARNEK_REPORT(AOP_DT_MISMATCH, text);
    return false;
}

bool varnek::value_taken(ApplElem *element, InstElem *instance, const char *attrName, DataType type,
                         const void *value) noexcept
{
    Generic *wanted = GEN_Create(type, value, nullptr);
    if (!wanted || !attrName) {
        if (wanted)
            releaseRef(wanted);
        VARNEK_EVENT();
        return true;
    }
    // The whole element is searched, not what a user group on it may read.
    SavedSelect *saved = AE_SaveSelect(element);
    const bool cleared = saved || ERR_GetLast() != AO_NO_MEMORY;
    ObjectList *listed = nullptr;
    bool searched = false;
    if (cleared && AE_ResetSelectInstElem(element) && AE_SetSelection(element, nullptr) &&
        AE_SelectInstElemByRef(element, nullptr) && AE_SetUserGroupObject(element, nullptr) &&
        AE_SelectInstElem(element, attrName, SELCOND_EQ, wanted)) {
        // Only this listing's own outcome decides: a report pending from
        // before would make an empty listing look failed.
        ERR_Reset();
        listed = AE_ListInstElems(element);
        searched = listed || ERR_GetLast() == AO_NO_INSTELEM || !ERR_isError(ERR_GetLast());
    }
    releaseRef(wanted);
    AE_RestoreSelect(element, saved);
    bool taken = false;
    const T_LONGLONG own = instance ? IE_GetId(instance) : T_LONGLONG{0, 0};
    for (int32_t i = 0; listed && !taken && i < listed->count; ++i) {
        auto *other = static_cast<InstElem *>(listed->objects[i]);
        if (other && other != instance && !(own.low | own.high ? same_id(IE_GetId(other), own) : false))
            taken = true;
    }
    ObjectListDelete(listed);
    if (!searched) {
        VARNEK_EVENT();
        return true;
    }
    if (taken) {
        char text[600];
        std::snprintf(text, sizeof text, "%s of element %s", attrName, AE_GetName(element, TRUE));
        VARNEK_REPORT(AO_DUPLICATE_VALUE, text);
    }
    return taken;
}

bool varnek::password_attribute(InstAttr *attribute) noexcept
{
    Held<ApplAttr> applAttr(IA_GetApplAttr(attribute));
    if (!base_named(applAttr.object, "password"))
        return false;
    Held<ApplElem> element(AA_GetApplElem(applAttr.object));
    return element.object && AE_GetBeId(element.object) == BE_ID_AoUser;
}

extern "C" {

VARNEK_API ivbool InstanceElement_SetValue(InstanceElement *instance, NameValueUnit *value) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_SetValue", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    bool done = false;
    if (!value) {
        VARNEK_REPORT(AO_NO_OBJECT, "InstanceElement");
    } else {
        // The value is traced by name only: it may be a password.
        if (traced(5))
            IVREL_Debug("nvu: %s\n", 0, getObjType(value) == OBJ_NAMEVALUEUNIT && value->name ? value->name : "");
        std::vector<NameValueUnit *> records;
        if (records_of(value, nullptr, records)) {
            if (!value->value)
                VARNEK_REPORT(AO_NO_OBJECT, "value of NameValueUnit");
            else
                done = set_values(instance, records, false);
        }
    }
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_SetValue", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

VARNEK_API ivbool InstanceElement_SetValueSeq(InstanceElement *instance, NameValueUnitStream *values) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_SetValueSeq", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    bool done = false;
    if (!values) {
        VARNEK_REPORT(AO_NO_OBJECT, "InstanceElement");
    } else {
        std::vector<NameValueUnit *> records;
        if (records_of(nullptr, values, records))
            done = set_values(instance, records, true);
    }
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_SetValueSeq", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

}  // extern "C"
