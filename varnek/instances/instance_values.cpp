// InstanceElement: reading the values of an instance's attributes, by name,
// by base attribute name, converted into a unit, and by name patterns.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/instance_values.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "internal/ts_exchange.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_base_elements.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_units.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_string_list.h"
#include "ivrel_user_group.h"
#include "varnek_name_value.h"
#include "varnek_ts_union.h"
#include "varnek_ts_value.h"
#include "objects/held.h"

namespace {

using varnek::InstanceElements;
using varnek::traced;

inline constexpr uint32_t kRead = 1;

using ivrel::Held;

// What the four readers share: the instance's element attached with its
// neighbours and the AoUnit element, the session and its user group.
class ReadFrame {
public:
    // Each early return leaves ready_ false, so callers must ask ready() before they use the
    // instance. What was acquired up to that point stays in the fields for the destructor. With
    // goOnWithoutElement an instance that has no application element still gets its session and
    // group, but nothing is attached for it.
    ReadFrame(InstanceElement *instance, bool goOnWithoutElement) noexcept
    {
        kernel_ = instance->instance ? IE_GetApplElem(instance->instance) : nullptr;
        if (!kernel_ && !goOnWithoutElement)
            return;
        if (kernel_) {
            environment_ = AE_GetEnvironment(kernel_);
            // Both adds must succeed before attach(), which hands the whole collection over in one
            // call.
            if (!attach_.add(kernel_, true) || !attach_.add_units(environment_))
                return;
            attach_.attach();
        }
        session_ = varnek::instance_session(instance);
        if (!session_ || !varnek::rights_group(session_, group_))
            return;
        // Without a user group neither check runs. With one, the element (when there is one) and
        // the instance must both grant READ.
        if (group_ && ((kernel_ && !UG_CheckApplElem(group_, kernel_, kRead)) ||
                       !UG_CheckInstElem(group_, instance->instance, kRead)))
            return;
        ready_ = true;
    }
    // The fields start out null, so a frame given up halfway releases just what it obtained. The
    // session and the user group go before the environment and the element.
    ~ReadFrame()
    {
        if (group_)
            UG_Delete(group_);
        if (session_)
            AoSession_Delete(session_);
        if (environment_)
            releaseRef(environment_);
        if (kernel_)
            releaseRef(kernel_);
    }
    // A copy would release the same references a second time.
    ReadFrame(const ReadFrame &) = delete;
    ReadFrame &operator=(const ReadFrame &) = delete;

    bool ready() const noexcept { return ready_; }
    ApplElem *element() const noexcept { return kernel_; }
    Environment *environment() const noexcept { return environment_; }
    UserGroup *group() const noexcept { return group_; }

private:
    // Declared first and therefore destroyed last: the detaching happens after the destructor body
    // has released the other fields.
    varnek::AttachSet attach_;
    ApplElem *kernel_ = nullptr;
    Environment *environment_ = nullptr;
    AoSession *session_ = nullptr;
    UserGroup *group_ = nullptr;
    bool ready_ = false;
};

// The comparison ignores case, and an attribute without a base name matches nothing.
bool base_named(ApplAttr *attribute, const char *name) noexcept
{
    const char *base = attribute ? AA_GetBaseAttrName(attribute, TRUE) : nullptr;
    return base && strcasecmp(base, name) == 0;
}

// Quiet silences the reports that readable makes itself. GetValueSeq uses it, because an
// unreadable attribute there is passed over and does not fail the call.
enum class Refusal { Quiet, NameRequested, NameOwn };

// The access rule of an attribute that has an application attribute:
// the password of a user is never read without a user group; with one the
// attribute needs READ; a reference attribute is no value.  True when the
// value may be read; otherwise reported (unless quiet) and false.
bool readable(ReadFrame &frame, InstAttr *attribute, const char *shownName, Refusal refusal) noexcept
{
    // An attribute without an application attribute has no rights or reference to test, so it is
    // readable at once.
    Held<ApplAttr> applAttr(IA_GetApplAttr(attribute));
    if (!applAttr.object)
        return true;
    // The password rule applies only to an attribute with base name "password" on an element of
    // base type AoUser. With a user group this branch is skipped and the READ right alone decides.
    if (!frame.group()) {
        if (frame.element() && AE_GetBeId(frame.element()) == BE_ID_AoUser && base_named(applAttr.object, "password")) {
            if (refusal != Refusal::Quiet)
                VARNEK_REPORT(AO_ACCESS_DENIED, "Access to the base attribute password");
            return false;
        }
    } else if (!UG_CheckApplAttr(frame.group(), applAttr.object, kRead)) {
        return false;
    }
    // Checked after the rights, so a caller who lacks READ is not told that the attribute is a
    // relation.
    Held<ApplRef> reference(AA_GetReference(applAttr.object));
    if (reference.object) {
        if (refusal != Refusal::Quiet) {
            char text[600];
            std::snprintf(text, sizeof text, "Attribute with name %s. Attribute is relation",
                          shownName ? shownName : "");
            VARNEK_REPORT(AO_NOT_FOUND, text);
        }
        return false;
    }
    return true;
}

// The name of the AoUnit instance of that id: a new text, "" for id 0;
// none when the unit cannot be found (`found` false) or memory runs out.
char *unit_name(Environment *environment, T_LONGLONG unit, bool &found) noexcept
{
    // Null has two meanings, told apart by `found`: still true means the copy failed for lack of
    // memory, false means there is no such unit. Callers drop the record in the first case and may
    // go on in the second. A text returned is freed with std::free.
    found = true;
    if (unit.low == 0 && unit.high == 0)
        return varnek::copy_text("");
    Held<ApplElem> units(environment ? ENV_GetAoUnitApplElem(environment) : nullptr);
    Held<InstElem> instance(units.object ? AE_GetInstElemById(units.object, unit) : nullptr);
    const char *name = instance.object ? IE_GetName(instance.object) : nullptr;
    if (!name) {
        found = false;
        return nullptr;
    }
    return varnek::copy_text(name);
}

// The new record's value from the attribute: a union of the attribute's
// value (copied), or of its data type without values when it has none and
// `emptyUnion`; with `idRule` a DT_LONG of base "id" goes out as
// DT_LONGLONG.  The flag from the attribute.  False after a report.
bool fill_value(TS_Value *value, InstAttr *attribute, bool emptyUnion, bool idRule, bool &hadValue) noexcept
{
    // Callers need hadValue because true is also returned for an attribute without a value. When
    // no empty union is wanted, that return leaves the record's union and flag untouched.
    hadValue = false;
    ValueStruct *values = IA_GetValueStruct(attribute);
    if (!values && !emptyUnion)
        return true;
    TS_Union *u = TS_Union_Create();
    if (!u) {
        std::free(values);
        return false;
    }
    bool made;
    if (values) {
        hadValue = true;
        made = TS_Union_SetValue(u, values->dataType, values->count, values->values);
        // The union already holds the 32-bit value here and is overwritten with the wide one. An
        // id of 7 becomes low 7, high 0, and the union's type changes from DT_LONG to DT_LONGLONG.
        if (made && idRule && values->dataType == DT_LONG && values->values) {
            Held<ApplAttr> applAttr(IA_GetApplAttr(attribute));
            if (base_named(applAttr.object, "id")) {
                T_LONGLONG wide{static_cast<uint32_t>(*static_cast<const int32_t *>(values->values)), 0};
                made = TS_Union_SetLongLong(u, &wide);
            }
        }
    } else {
        made = TS_Union_SetValue(u, IA_GetDataType(attribute), 0, nullptr);
    }
    // The old union is deleted only once the new one is complete, so on failure the record keeps
    // the union it had and the new one is discarded.
    if (made) {
        TS_Union_Delete(value->u);
        value->u = u;
    } else {
        TS_Union_Delete(u);
    }
    // A value that could not be read is no value: an empty union never
    // carries the attribute's flags, which would pass it off as one.
    value->flag = values ? static_cast<int16_t>(IA_GetFlag(attribute)) : 0;
    std::free(values);
    return made;
}

// A new record {name, value, unit} or none after a report.
NameValueUnit *new_record(const char *name) noexcept
{
    NameValueUnit *record = NameValueUnit_Create();
    TS_Value *value = record ? TS_Value_Create() : nullptr;
    // Relies on short-circuit order: a missing record leaves `value` null too, and the cleanup
    // below then deletes whichever of the two exists.
    if (!value || !NameValueUnit_SetName(record, name) || !NameValueUnit_SetValue(record, value)) {
        if (value)
            TS_Value_Delete(value);
        if (record)
            NameValueUnit_Delete(record);
        return nullptr;
    }
    // The record has its value set by now, so the local one is given up. Callers reach the value
    // through record->value.
    TS_Value_Delete(value);
    return record;
}

// GetValue's and GetValueInUnit's record for target unit 0.
NameValueUnit *plain_record(ReadFrame &frame, InstAttr *attribute, const char *name, bool emptyUnion) noexcept
{
    NameValueUnit *record = new_record(name);
    if (!record)
        return nullptr;
    // A value that cannot be read leaves the record without union when no
    // union of the type is asked for (the thread's report stays).
    const bool noError = ERR_GetLast() == AO_UNKNOWN_ERROR;
    bool hadValue = false;
    if (!fill_value(record->value, attribute, emptyUnion || noError, true, hadValue)) {
        NameValueUnit_Delete(record);
        return nullptr;
    }
    // Without a union there is no value for a unit to belong to, so the record goes out with its
    // unit unset.
    if (!record->value->u)
        return record;
    bool found = true;
    char *unit = unit_name(frame.environment(), IA_GetUnitId(attribute), found);
    // Only running out of memory fails the call. A unit that cannot be found leaves the unit
    // unset, and the value is still returned.
    if (found && !unit) {
        NameValueUnit_Delete(record);
        return nullptr;
    }
    if (unit) {
        const bool set = NameValueUnit_SetUnit(record, unit);
        std::free(unit);
        if (!set) {
            NameValueUnit_Delete(record);
            return nullptr;
        }
    }
    return record;
}

// The caller owns the attribute returned. A name too long for the buffer is cut in the report, not
// in the lookup.
InstAttr *attribute_named(InstanceElement *instance, const char *name) noexcept
{
    InstAttr *attribute = IE_GetInstAttrByName(instance->instance, name, 0);
    if (!attribute) {
        char text[600];
        std::snprintf(text, sizeof text, "Attribute %s", name);
        VARNEK_REPORT(AO_NOT_FOUND, text);
    }
    return attribute;
}

}  // namespace

// Null is copied as an empty text, so a null result always means that memory ran out, which is
// reported here. The caller frees the copy with std::free.
char *varnek::copy_text(const char *text) noexcept
{
    char *copy = strdup(text ? text : "");
    if (!copy)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return copy;
}

extern "C" {

VARNEK_API NameValueUnit *InstanceElement_GetValue(InstanceElement *instance, const char *name) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetValue", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    if (traced(5))
        IVREL_Debug("aaName: %s\n", 0, name ? name : "NULL");
    NameValueUnit *result = nullptr;
    if (!name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No aaName defined at InstanceElement_GetValue");
    } else {
        ReadFrame frame(instance, false);
        if (frame.ready()) {
            // Declared after the frame and so destroyed before it, while the instance's element is
            // still attached.
            Held<InstAttr> attribute(attribute_named(instance, name));
            if (attribute.object && readable(frame, attribute.object, name, Refusal::NameRequested))
                result = plain_record(frame, attribute.object, name, false);
        }
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("InstanceElement_GetValue", varnek::print_as<NameValueUnit_Print>, result);
    return result;
}

VARNEK_API NameValueUnit *InstanceElement_GetValueByBaseName(InstanceElement *instance, const char *baseName) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetValueByBaseName", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    if (traced(5))
        IVREL_Debug("baName: %s\n", 0, baseName ? baseName : "NULL");
    NameValueUnit *result = nullptr;
    if (!baseName) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No baName defined at InstanceElement_GetValueByBaseName");
    } else {
        ReadFrame frame(instance, false);
        Held<InstAttr> attribute;
        // The lookup runs only on a ready frame. A refused frame therefore leaves the attribute
        // null without adding a "not found" report.
        if (frame.ready() && !(attribute.object = IE_GetAttrByBaseAttrName(instance->instance, baseName, 1))) {
            char text[600];
            std::snprintf(text, sizeof text, "Base attribute %s", baseName);
            VARNEK_REPORT(AO_NOT_FOUND, text);
        }
        // The record carries the attribute's own name, not the base name that was asked for.
        const char *own = attribute.object ? IA_GetName(attribute.object, TRUE) : nullptr;
        if (attribute.object && readable(frame, attribute.object, own, Refusal::NameOwn) &&
            (result = new_record(own))) {
            bool hadValue = false;
            // With idRule false a DT_LONG id keeps its type here, unlike in GetValue. With
            // emptyUnion false a missing value leaves the record without a new union.
            bool built = fill_value(result->value, attribute.object, false, false, hadValue);
            if (built && !hadValue)
                result->value->flag = 0;
            // Without a value the unit id is 0, for which unit_name returns "", so the record gets
            // an empty unit and not the attribute's.
            const T_LONGLONG unit = hadValue ? IA_GetUnitId(attribute.object) : T_LONGLONG{0, 0};
            bool found = true;
            char *text = built ? unit_name(frame.environment(), unit, found) : nullptr;
            // An unknown unit is noted as an event and replaced by an empty text, so the value is
            // not lost. After this, a null `text` means that fill_value or a copy failed, and the
            // record is dropped.
            if (built && !found) {
                VARNEK_EVENT();
                text = varnek::copy_text("");
            }
            if (!text || !NameValueUnit_SetUnit(result, text)) {
                NameValueUnit_Delete(result);
                result = nullptr;
            }
            std::free(text);
        }
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("InstanceElement_GetValueByBaseName", varnek::print_as<NameValueUnit_Print>, result);
    return result;
}

VARNEK_API NameValueUnit *InstanceElement_GetValueInUnit(InstanceElement *instance, NameUnit *attr) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetValueInUnit", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    NameValueUnit *result = nullptr;
    if (!attr) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "attr=NULL");
    } else if (getObjType(attr) != OBJ_NAMEUNIT) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: NameUnit, input: %d", static_cast<int>(getObjType(attr)));
        VARNEK_REPORT(AO_WRONG_STRUCTURE, text);
    } else if (!attr->name) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No name defined at InstanceElement_GetValueInUnit");
    } else {
        if (traced(5))
            NameUnit_Print(attr);
        ReadFrame frame(instance, false);
        Held<InstAttr> attribute;
        if (frame.ready())
            attribute.object = attribute_named(instance, attr->name);
        if (attribute.object && readable(frame, attribute.object, attr->name, Refusal::NameRequested)) {
            // The wanted unit counts only when it has the attribute's
            // physical dimension.
            T_LONGLONG target{0, 0};
            char *targetName = nullptr;
            Held<ApplAttr> applAttr(IA_GetApplAttr(attribute.object));
            if (applAttr.object && attr->unit && attr->unit[0]) {
                target = ENV_GetAltUnitId(frame.environment(), AA_GetUnitId(applAttr.object), attr->unit);
                // Both halves all ones is -1 as a 64-bit number, the lookup's answer for no
                // fitting unit. It is turned into 0, so the value comes back unconverted and the
                // call does not fail.
                if (target.low == 0xffffffffu && target.high == 0xffffffffu)
                    target = T_LONGLONG{0, 0};
                bool found = true;
                if (target.low || target.high)
                    targetName = unit_name(frame.environment(), target, found);
            }
            if (!target.low && !target.high) {
                // Unconverted, with an empty unit name.
                if ((result = plain_record(frame, attribute.object, attr->name, true)) &&
                    !NameValueUnit_SetUnit(result, "")) {
                    NameValueUnit_Delete(result);
                    result = nullptr;
                }
            } else if ((result = new_record(attr->name))) {
                if (!NameValueUnit_SetUnit(result, targetName ? targetName : "")) {
                    NameValueUnit_Delete(result);
                    result = nullptr;
                } else {
                    result->value->flag = static_cast<int16_t>(IA_GetFlag(attribute.object));
                    // The stored value supplies the count and the conversion supplies the data.
                    // They are separate allocations, so both are freed below.
                    ValueStruct *held = IA_GetValueStruct(attribute.object);
                    void *converted = held ? IA_GetValueInUnit(attribute.object, target) : nullptr;
                    TS_Union *u = converted ? TS_Union_Create() : nullptr;
                    if (u && TS_Union_SetValue(u, IA_GetDataType(attribute.object), held->count, converted)) {
                        result->value->u = u;
                    } else if (u) {
                        TS_Union_Delete(u);
                    }
                    std::free(converted);
                    std::free(held);
                }
            }
            std::free(targetName);
        }
    }
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("InstanceElement_GetValueInUnit", varnek::print_as<NameValueUnit_Print>, result);
    return result;
}

VARNEK_API ObjectList *InstanceElement_GetValueSeq(InstanceElement *instance, StringList *names) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetValueSeq", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    ObjectList *result = nullptr;
    if (!names || names->count < 1 || !names->stream) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No attribute names");
    } else {
        // This reader accepts an instance without an application element, which is why the "not
        // found" report below has a form without the element's name.
        ReadFrame frame(instance, true);
        ObjectList *attributes = nullptr;
        if (frame.ready() && IE_LoadAllAttrs(instance->instance))
            attributes = IE_ListAttributes(instance->instance);
        // The attributes that match a pattern and may be read, in order.
        int32_t selected = 0;
        // Compacts the list in place. `selected` never passes `i`, so no unread slot is
        // overwritten. With A and C chosen from A, B, C, the slots end as A, C, null and
        // `selected` is 2.
        for (int32_t i = 0; attributes && i < attributes->count; ++i) {
            auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
            // The slot is emptied first because the attribute is then either stored at `selected`
            // or released. A pointer left behind would be released again with the list.
            attributes->objects[i] = nullptr;
            bool match = false;
            // Stops at the first matching pattern, so an attribute that fits several appears once.
            // Null patterns are skipped. The result follows the order of the attributes, not of
            // the patterns.
            for (int32_t n = 0; attribute && !match && n < names->count; ++n)
                match = names->stream[n] && IA_CompareName(attribute, names->stream[n], 2) == 0;
            if (match && readable(frame, attribute, nullptr, Refusal::Quiet))
                attributes->objects[selected++] = attribute;
            else if (attribute)
                releaseRef(attribute);
        }
        // Finding nothing is an error, not an empty list. The report quotes only the first
        // pattern, whatever their number.
        if (frame.ready() && attributes && selected == 0) {
            char text[800];
            const char *first = names->stream[0] ? names->stream[0] : "";
            const char *instanceName = IE_GetName(instance->instance);
            if (frame.element())
                std::snprintf(text, sizeof text, "attributes %s at instance %s of element %s", first,
                              instanceName ? instanceName : "", AE_GetName(frame.element(), TRUE));
            else
                std::snprintf(text, sizeof text, "attributes %s at instance %s", first,
                              instanceName ? instanceName : "");
            VARNEK_REPORT(AO_NOT_FOUND, text);
        } else if (frame.ready() && !attributes) {
            VARNEK_REPORT(AO_NOT_FOUND, "attributes of the instance");
        } else if (attributes) {
            result = ObjectListCreate(selected);
            bool built = result != nullptr;
            if (!built)
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            for (int32_t i = 0; built && i < selected; ++i) {
                auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
                NameValueUnit *record = new_record(IA_GetName(attribute, TRUE));
                bool hadValue = false;
                // An attribute without a value still gets a record, with an empty union of its
                // data type and flag 0, so the result has one entry for each selected attribute.
                built = record && fill_value(record->value, attribute, true, true, hadValue) &&
                        NameValueUnit_SetUnit(record, IA_GetUnit(attribute));
                // Stored even when filling it failed, so that deleting the result list also
                // disposes of the unfinished record.
                if (record)
                    result->objects[i] = record;
            }
            if (!built) {
                ObjectListDelete(result);
                result = nullptr;
            }
        }
        // Runs on success and failure alike. Only the selected attributes are still in the list,
        // as the other slots were emptied above.
        ObjectListDelete(attributes);
    }
    if (!result)
        VARNEK_EVENT();
    if (traced(4))
        IVREL_Debug("Return InstanceElement_GetValueSeq(): %d\n", 0, result ? static_cast<int>(result->count) : -1);
    return result;
}

}  // extern "C"
