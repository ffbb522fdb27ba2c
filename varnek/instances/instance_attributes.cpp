// InstanceElement: the attribute names of an instance by kind, and the
// instance attributes of its own (named values no application attribute
// describes) added, removed and renamed inside the session's transaction.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/ts_exchange.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "ivrel_string.h"
#include "varnek_application_element.h"
#include "varnek_name_value.h"
#include "varnek_transaction.h"
#include "objects/held.h"

namespace {

using varnek::InstanceElements;

inline constexpr uint32_t kUpdate = 2;

// Attribute kinds of a listing.
inline constexpr int32_t kApplicationAttributes = 0;
inline constexpr int32_t kInstanceAttributes = 1;
inline constexpr int32_t kAllAttributes = 2;

using ivrel::Held;

struct SessionRef {
    AoSession *session = nullptr;
    ~SessionRef()
    {
        if (session)
            AoSession_Delete(session);
    }
};

// The attribute is an instance attribute proper (no application attribute).
bool instance_attribute(InstAttr *attribute) noexcept
{
    Held<ApplAttr> applied(IA_GetApplAttr(attribute));
    return applied.object == nullptr;
}

// The attribute is a reference attribute (an application attribute with a
// reference).
bool reference_attribute(InstAttr *attribute) noexcept
{
    Held<ApplAttr> applied(IA_GetApplAttr(attribute));
    if (!applied.object)
        return false;
    Held<ApplRef> reference(AA_GetReference(applied.object));
    return reference.object != nullptr;
}

// Whether an attribute of that kind is listed.
bool listed_kind(InstAttr *attribute, int32_t kind) noexcept
{
    if (instance_attribute(attribute))
        return kind == kInstanceAttributes || kind == kAllAttributes;
    if (reference_attribute(attribute))
        return false;
    return kind == kApplicationAttributes || kind == kAllAttributes;
}

// A new string list of copies of the texts (count 0 for none); none with
// AO_NO_MEMORY.
StringList *string_list(const std::vector<const char *> &texts) noexcept
{
    const auto count = static_cast<int32_t>(texts.size());
    StringList *names = StringListCreate(count > 0 ? count : 1);
    if (names) {
        names->count = count;
        for (int32_t i = 0; i < count; ++i) {
            const char *text = texts[static_cast<size_t>(i)];
            if (!(names->stream[i] = strclone(text ? text : ""))) {
                StringListDelete(names);
                names = nullptr;
                break;
            }
        }
    }
    if (!names)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return names;
}

void report_text(uint32_t code, const char *format, const char *text) noexcept
{
    char message[600];
    std::snprintf(message, sizeof message, format, text ? text : "");
    VARNEK_REPORT(code, message);
}

// The change frame of the three changes: the session, UPDATE on the
// element and the instance under a user group, an open transaction; then
// the instance attributes the store keeps for the instance are loaded, so
// that the lookups by name see them.  True with the session.
bool begin_change(InstanceElement *instance, SessionRef &session) noexcept
{
    if (!varnek::begin_instance_change(instance, false, kUpdate, session.session))
        return false;
    if (!instance->instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return false;
    }
    return IE_LoadInstAttr(instance->instance) != FALSE;
}

// The attribute of that name, any case, among all of the instance's; none
// with the report of the format (the name its parameter).
InstAttr *attribute_named(InstElem *instance, const char *name, uint32_t code, const char *format) noexcept
{
    InstAttr *found = IE_GetInstAttrByName(instance, name, 1);
    if (!found)
        report_text(code, format, name);
    return found;
}

// The instance attribute of that name, for a removal or a rename: missing
// reports AO_NOT_FOUND, an attribute of the element AO_NO_INSTANCE_ATTRIBUTE.
InstAttr *own_attribute(InstElem *instance, const char *name) noexcept
{
    Held<InstAttr> found(attribute_named(instance, name, AO_NOT_FOUND, "Attribute witn name: %s\n"));
    if (!found.object)
        return nullptr;
    if (!instance_attribute(found.object)) {
        VARNEK_REPORT(AO_NO_INSTANCE_ATTRIBUTE, name);
        return nullptr;
    }
    return found.release();
}

// The unit instance's id of that exact name for a new attribute; 0 for no
// name.  False after AO_NOT_FOUND ("Unit %s") when a name is given and no
// unit has it.
bool unit_named(InstanceElement *instance, const char *unit, T_LONGLONG &id) noexcept
{
    id = T_LONGLONG{0, 0};
    if (!unit || !unit[0])
        return true;
    Held<ApplElem> element(IE_GetApplElem(instance->instance));
    Held<Environment> environment(element.object ? AE_GetEnvironment(element.object) : nullptr);
    Held<ApplElem> units(environment.object ? ENV_GetAoUnitApplElem(environment.object) : nullptr);
    Held<InstElem> found(units.object ? AE_GetInstElemByName(units.object, unit, 0) : nullptr);
    if (!found.object) {
        report_text(AO_NOT_FOUND, "Unit %s", unit);
        return false;
    }
    id = IE_GetId(found.object);
    return true;
}

bool add_attribute(InstanceElement *instance, NameValueUnit *record) noexcept
{
    if (getObjType(record) != OBJ_NAMEVALUEUNIT) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: NameValueUnit, input: %d", static_cast<int>(getObjType(record)));
        VARNEK_REPORT(AO_WRONG_STRUCTURE, text);
        return false;
    }
    if (!record->value || !record->value->u) {
        VARNEK_REPORT(AO_NO_OBJECT, "value of NameValueUnit");
        return false;
    }
    // A nameless attribute could be neither found nor stored.
    if (!record->name || !record->name[0]) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No name of NameValueUnit");
        return false;
    }
    SessionRef session;
    if (!begin_change(instance, session))
        return false;
    InstElem *kernel = instance->instance;
    const char *name = record->name;
    {
        Held<InstAttr> present(IE_GetInstAttrByName(kernel, name, 1));
        if (present.object) {
            report_text(AO_NOT_UNIQUE, "InstanceAttribute with name %s", name);
            return false;
        }
    }
    T_LONGLONG unit{0, 0};
    if (!unit_named(instance, record->unit, unit))
        return false;
    TS_Union *u = record->value->u;
    ValueStruct *values = TS_Union_GetValueStruct(u);
    if (!values)
        return false;
    struct FreeStruct {
        ValueStruct *values;
        ~FreeStruct() { std::free(values); }
    } freeValues{values};
    Held<InstAttr> attribute(IA_Create(name, nullptr));
    if (!attribute.object || !IA_SetDataType(attribute.object, static_cast<DataType>(u->dataType)))
        return false;
    if (values->values && !(IA_SetValueStruct(attribute.object, values) && IA_SetModified(attribute.object, TRUE)))
        return false;
    if (!IE_AddAttribute(kernel, attribute.object, TRUE))
        return false;
    const T_LONGLONG own = IA_GetUnitId(attribute.object);
    bool done = (unit.low == 0 && unit.high == 0) || (unit.low == own.low && unit.high == own.high) ||
                IA_SetUnitId(attribute.object, unit);
    done = done && AoSession_LogTransaction(session.session, attribute.object, nullptr, TRANSACTION_CREATED);
    if (!done)
        IE_RemoveAttribute(kernel, attribute.object);
    return done;
}

bool remove_attribute(InstanceElement *instance, const char *name) noexcept
{
    SessionRef session;
    if (!begin_change(instance, session))
        return false;
    InstElem *kernel = instance->instance;
    Held<InstAttr> attribute(own_attribute(kernel, name));
    if (!attribute.object)
        return false;
    if (!IE_RemoveAttribute(kernel, attribute.object))
        return false;
    if (!AoSession_LogTransaction(session.session, nullptr, attribute.object, TRANSACTION_REMOVED)) {
        IE_AddAttribute(kernel, attribute.object, TRUE);
        return false;
    }
    return true;
}

bool rename_attribute(InstanceElement *instance, const char *oldName, const char *newName) noexcept
{
    // A nameless attribute could be neither found nor stored.
    if (!newName[0]) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No new name of the instance attribute");
        return false;
    }
    SessionRef session;
    if (!begin_change(instance, session))
        return false;
    Held<InstAttr> attribute(own_attribute(instance->instance, oldName));
    if (!attribute.object)
        return false;
    // Two attributes of one name could not both be stored: the store keeps
    // one per name.  A new spelling of the attribute's own name is no clash.
    {
        Held<InstAttr> taken(IE_GetInstAttrByName(instance->instance, newName, 1));
        if (taken.object && taken.object != attribute.object) {
            report_text(AO_NOT_UNIQUE, "InstanceAttribute with name %s", newName);
            return false;
        }
    }
    Held<InstAttr> saved(IA_Copy(attribute.object));
    if (!saved.object)
        return false;
    char *previous = IA_GetName(attribute.object, FALSE);
    if (!IA_SetName(attribute.object, newName)) {
        std::free(previous);
        return false;
    }
    if (!AoSession_LogTransaction(session.session, attribute.object, saved.object, TRANSACTION_MODIFIED)) {
        if (previous)
            IA_SetName(attribute.object, previous);
        std::free(previous);
        return false;
    }
    std::free(previous);
    return true;
}

}  // namespace

extern "C" {

VARNEK_API StringList *InstanceElement_ListAttributes(InstanceElement *instance, const char *pattern,
                                                      int32_t kind) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_ListAttributes", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    InstElem *kernel = instance->instance;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        VARNEK_EVENT();
        return nullptr;
    }
    if (kind == kInstanceAttributes || kind == kAllAttributes) {
        if (instance->element)
            ApplicationElement_Attach(instance->element);
        // A listing without the stored instance attributes would be wrong.
        if (!IE_LoadInstAttr(kernel)) {
            VARNEK_EVENT();
            return nullptr;
        }
    }
    ERR_Reset();
    ObjectList *attributes = IE_ListAttributes(kernel);
    if (!attributes && ERR_isError(ERR_GetLast())) {
        VARNEK_EVENT();
        return nullptr;
    }
    std::vector<const char *> names;
    bool made = true;
    try {
        for (int32_t i = 0; pattern && attributes && i < attributes->count; ++i) {
            auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
            if (attribute && IA_CompareName(attribute, pattern, 2) == 0 && listed_kind(attribute, kind))
                names.push_back(IA_GetName(attribute, TRUE));
        }
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        made = false;
    }
    StringList *result = made ? string_list(names) : nullptr;
    ObjectListDelete(attributes);
    if (!result) {
        VARNEK_EVENT();
        return nullptr;
    }
    if (result->count == 0)
        report_text(AO_NOT_FOUND, "Attribute %s", pattern);
    if (varnek::traced(4)) {
        IVREL_Debug("Return InstanceElement_ListAttributes():\n", 0);
        for (int32_t i = 0; i < result->count; ++i)
            IVREL_Debug("%s\n", 0, result->stream[i]);
    }
    return result;
}

VARNEK_API ivbool InstanceElement_AddInstanceAttribute(InstanceElement *instance, NameValueUnit *value) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_AddInstanceAttribute", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    bool done = false;
    if (!value)
        VARNEK_REPORT(AO_NO_OBJECT, "InstanceElement");
    else
        done = add_attribute(instance, value);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_AddInstanceAttribute", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

VARNEK_API ivbool InstanceElement_RemoveInstanceAttribute(InstanceElement *instance, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_RemoveInstanceAttribute", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    bool done = false;
    if (!name)
        VARNEK_REPORT(AO_NO_OBJECT, "InstanceElement");
    else
        done = remove_attribute(instance, name);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_RemoveInstanceAttribute", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

VARNEK_API ivbool InstanceElement_RenameInstanceAttribute(InstanceElement *instance, const char *oldName,
                                                          const char *newName) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_RenameInstanceAttribute", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    bool done = false;
    if (!oldName || !newName)
        VARNEK_REPORT(AO_NO_OBJECT, "InstanceElement");
    else
        done = rename_attribute(instance, oldName, newName);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("InstanceElement_RenameInstanceAttribute", done ? 1 : 0);
    return done ? TRUE : FALSE;
}

}  // extern "C"
