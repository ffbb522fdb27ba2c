// Values of instance attributes in units: values written and read in
// another unit, and the checked setter that judges rights, dates and
// uniqueness before it stores.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "model/application/unit_instances.h"
#include "objects/whole_number.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_units.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_value_compare.h"
#include "ivrel_value_conversion.h"

namespace {

constexpr const char *kMissing = "InstAttr";

const char *shown(const char *text) { return text ? text : ""; }

bool is_zero(T_LONGLONG id) { return id.low == 0 && id.high == 0; }
bool same_id(T_LONGLONG a, T_LONGLONG b) { return a.low == b.low && a.high == b.high; }

// How a conversion went.
enum class Conversion {
    None,       // nothing to convert: same unit, no unit, no owner element
    Converted,  // factor and offset applied
    Refused,    // the environment refused the pair of units (reported)
};

// Factor and offset from one unit into another, through the owner's
// environment.  `apply` is false when they change nothing.
Conversion conversion_between(InstAttr *attribute, T_LONGLONG from, T_LONGLONG to, CalibrationFactors &factors,
                              bool &apply) noexcept
{
    apply = false;
    Environment *environment = ivrel::attribute_environment(attribute);
    if (!environment)
        return Conversion::None;
    double factor = 1.0;
    double offset = 0.0;
    const ivbool found = ENV_GetUnitConvert(environment, from, to, &factor, &offset);
    releaseRef(environment);
    if (!found)
        return Conversion::Refused;
    // What the environment answers is used only when it can be applied.
    if (!std::isfinite(factor) || !std::isfinite(offset))
        return Conversion::Refused;
    factors = CalibrationFactors{factor, offset};
    apply = factor != 1.0 || offset != 0.0;
    return Conversion::Converted;
}

// Converts `count` values of the type in place.
void convert_values(DataType type, void *values, int32_t count, const CalibrationFactors &factors) noexcept
{
    if (!values)
        return;
    const DataType element = type >= DS_STRING ? DataTypeSequenceToDataType(type) : type;
    for (int32_t i = 0; i < count; ++i) {
        switch (element) {
        case DT_SHORT: Calibrate_Int2(static_cast<int16_t *>(values) + i, &factors); break;
        case DT_LONG: Calibrate_Int4(static_cast<int32_t *>(values) + i, &factors); break;
        case DT_FLOAT: Calibrate_Real4(static_cast<float *>(values) + i, &factors); break;
        case DT_DOUBLE: Calibrate_Real8(static_cast<double *>(values) + i, &factors); break;
        default: return;
        }
    }
}

// Whether a value given in one unit is brought into the attribute's unit on
// a write: the types that convert, and the other integer types (kept whole).
bool converts_on_write(DataType type) noexcept
{
    switch (type) {
    case DT_BYTE:
    case DT_LONGLONG:
    case DS_BYTE:
    case DS_LONGLONG: return true;
    default: return ivrel::is_convertible(type);
    }
}

// The name of the unit of that id, for a report, or the id's number when
// the unit cannot be named.
std::string unit_shown(InstAttr *attribute, T_LONGLONG id)
{
    std::unique_ptr<char, decltype(&std::free)> name(nullptr, &std::free);
    if (Environment *environment = ivrel::attribute_environment(attribute)) {
        name.reset(ivrel::unit_name_of(environment, id));
        releaseRef(environment);
    }
    std::string shown = name ? name.get() : "";
    if (shown.empty())
        shown = "with id " + std::to_string((static_cast<uint64_t>(id.high) << 32) | id.low);
    return shown;
}

// The integer element `i` of the values, widened.
long double integer_at(DataType element, const void *values, int32_t i) noexcept
{
    const auto *bytes = static_cast<const unsigned char *>(values);
    switch (element) {
    case DT_BYTE: return bytes[i];
    case DT_SHORT: {
        int16_t v;
        std::memcpy(&v, bytes + sizeof v * static_cast<size_t>(i), sizeof v);
        return v;
    }
    case DT_LONG: {
        int32_t v;
        std::memcpy(&v, bytes + sizeof v * static_cast<size_t>(i), sizeof v);
        return v;
    }
    default: {
        T_LONGLONG v;
        std::memcpy(&v, bytes + sizeof v * static_cast<size_t>(i), sizeof v);
        return static_cast<long double>(static_cast<int64_t>((static_cast<uint64_t>(v.high) << 32) | v.low));
    }
    }
}

void put_integer(DataType element, void *values, int32_t i, int64_t value) noexcept
{
    auto *bytes = static_cast<unsigned char *>(values);
    switch (element) {
    case DT_BYTE: bytes[i] = static_cast<uint8_t>(value); break;
    case DT_SHORT: {
        const auto v = static_cast<int16_t>(value);
        std::memcpy(bytes + sizeof v * static_cast<size_t>(i), &v, sizeof v);
        break;
    }
    case DT_LONG: {
        const auto v = static_cast<int32_t>(value);
        std::memcpy(bytes + sizeof v * static_cast<size_t>(i), &v, sizeof v);
        break;
    }
    default: {
        const auto bits = static_cast<uint64_t>(value);
        const T_LONGLONG v{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
        std::memcpy(bytes + sizeof v * static_cast<size_t>(i), &v, sizeof v);
        break;
    }
    }
}

// Converts `count` values of the type in place; the integer types only
// when every value becomes a whole number within the type's range, else
// nothing changes and the first value that does not is reported
// (AO_BAD_PARAMETER) naming the attribute `named`, the value and both
// units.  Floating values are rounded as usual.
bool convert_values_whole(InstAttr *named, DataType type, void *values, int32_t count,
                          const CalibrationFactors &factors, T_LONGLONG from, T_LONGLONG to) noexcept
{
    if (!values)
        return true;
    const DataType element = type >= DS_STRING ? DataTypeSequenceToDataType(type) : type;
    if (element != DT_BYTE && element != DT_SHORT && element != DT_LONG && element != DT_LONGLONG) {
        convert_values(type, values, count, factors);
        return true;
    }
    long double low = 0;
    long double high = 0;
    ivrel::integer_range(element, low, high);
    for (int32_t i = 0; i < count; ++i) {
        const long double given = integer_at(element, values, i);
        const long double result =
            given * static_cast<long double>(factors.factor) + static_cast<long double>(factors.offset);
        int64_t whole = 0;
        if (ivrel::whole_in_range(result, low, high, whole))
            continue;
        try {
            char text[800];
            std::snprintf(text, sizeof text,
                          "Value %.0Lf in unit %s of attribute %s is %.17Lg in unit %s, not a whole number within "
                          "the range of %s",
                          given, unit_shown(named, from).c_str(), shown(ivrel::attribute_name(named)), result,
                          unit_shown(named, to).c_str(), shown(DataTypeToName(element)));
            IVREL_REPORT(AO_BAD_PARAMETER, text);
        } catch (...) {
            IVREL_REPORT(AO_NO_MEMORY, "IA_SetValueInUnit");
        }
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const long double result = integer_at(element, values, i) * static_cast<long double>(factors.factor) +
                                   static_cast<long double>(factors.offset);
        int64_t whole = 0;
        ivrel::whole_in_range(result, low, high, whole);
        put_integer(element, values, i, whole);
    }
    return true;
}

// The values of the attribute's cell or buffer that a conversion works on,
// and how many there are.
void *convertible_values(InstAttr *attribute, int32_t &count) noexcept
{
    if (attribute->dataType >= DS_STRING) {
        // In place: never past the values the buffer holds.
        count = ivrel::held_values(attribute);
        return attribute->value.buffer;
    }
    count = 1;
    return attribute->value.bytes;
}

// The unit the attribute's values are kept in when a value in `given`
// arrives: its own (found as IA_GetUnitId finds it), else the given one.
T_LONGLONG unit_for_write(InstAttr *attribute, T_LONGLONG given) noexcept
{
    const T_LONGLONG own = ivrel::find_unit_id(attribute);
    return is_zero(own) ? given : own;
}

// How the values of a write in a unit went.
enum class Written {
    Kept,      // converted, or nothing to convert
    Refused,   // the environment refused the pair of units (reported): unconverted
    NotWhole,  // an integer value would not stay whole and in range (reported): unchanged
};

// Converts the values `values` holds from `given` into `target`, through
// the environment of `attribute`'s owner (`values` may be a scratch record
// of it).
Written convert_stored(InstAttr *attribute, InstAttr *values, T_LONGLONG given, T_LONGLONG target) noexcept
{
    if (is_zero(target) || same_id(target, given))
        return Written::Kept;
    CalibrationFactors factors{};
    bool apply = false;
    const Conversion conversion = conversion_between(attribute, given, target, factors, apply);
    if (conversion == Conversion::Refused)
        return Written::Refused;
    if (apply) {
        int32_t count = 0;
        void *cells = convertible_values(values, count);
        if (!convert_values_whole(attribute, values->dataType, cells, count, factors, given, target))
            return Written::NotWhole;
    }
    return Written::Kept;
}

}  // namespace

// ---- values in units ----------------------------------------------------------------------------

extern "C" IVREL_API ivbool IA_SetValueInUnit(InstAttr *attribute, const void *value, T_LONGLONG unit) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    if (ivrel::bound_column(attribute)) {
        // The column takes the value and, for its values or parameters,
        // the unit.
        if (!ivrel::bound_set_value_in_unit(attribute, value, unit)) {
            IVREL_EVENT();
            return FALSE;
        }
        attribute->valueFlags = ivrel::kValueDefined;
        attribute->flags |= ivrel::kIaLoaded;
        return TRUE;
    }
    // The value as it will be kept, in a scratch copy converted into the
    // attribute's unit: a value that would not stay whole leaves the
    // attribute as it was.  Units the environment cannot convert between
    // store the value as given and fail.
    Written written = Written::Kept;
    T_LONGLONG keptUnit = attribute->unitId;
    bool stored = false;
    if (converts_on_write(attribute->dataType)) {
        keptUnit = unit_for_write(attribute, unit);
        InstAttr scratch{};
        scratch.dataType = attribute->dataType;
        scratch.count = attribute->count;
        if (!ivrel::store_attribute_value(&scratch, value)) {
            IVREL_EVENT();
            return FALSE;
        }
        written = convert_stored(attribute, &scratch, unit, keptUnit);
        if (written != Written::NotWhole)
            stored = IA_SetValue(attribute, written == Written::Kept && value ? ivrel::value_pointer(&scratch) : value);
        ivrel::release_attribute_value(&scratch);
    } else {
        stored = IA_SetValue(attribute, value);
    }
    if (!stored) {
        IVREL_EVENT();
        return FALSE;
    }
    attribute->unitId = keptUnit;
    if (written != Written::Kept) {
        IVREL_EVENT();
        return FALSE;
    }
    attribute->flags |= ivrel::kIaLoaded;
    return TRUE;
}

extern "C" IVREL_API void *IA_GetValueInUnit(InstAttr *attribute, T_LONGLONG unit) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    ivrel::load_before_read(attribute);
    if (ivrel::bound_column(attribute)) {
        // A copy of the column's part as the column holds it.
        void *copy = ivrel::bound_value_copy(attribute);
        if (!copy)
            IVREL_EVENT();
        return copy;
    }
    const DataType type = attribute->dataType;
    CalibrationFactors factors{};
    bool apply = false;
    if (ivrel::is_convertible(type)) {
        attribute->unitId = ivrel::find_unit_id(attribute);
        // A refused pair of units gives the values unconverted.
        if (!is_zero(attribute->unitId) && !same_id(attribute->unitId, unit))
            conversion_between(attribute, attribute->unitId, unit, factors, apply);
    }
    // A single-value type holds one value whatever count was set.
    const bool single = type < DS_STRING || type == DT_ENUM;
    const int32_t count = single ? 1 : ivrel::held_values(attribute);
    const void *source = IA_GetValue(attribute);
    int32_t size = 0;
    if (single && (type == DT_STRING || type == DT_DATE)) {
        size = source ? static_cast<int32_t>(std::strlen(static_cast<const char *>(source)) + 1) : 0;
    } else if (single) {
        size = GEN_TypeToSize(type, nullptr);
    } else if (source) {
        const DataType element =
            type == DS_ENUM ? DT_LONG : (type >= DS_STRING ? DataTypeSequenceToDataType(type) : type);
        switch (type) {
        case DS_STRING:
        case DS_DATE: size = StringSequenceCountToSize(static_cast<const char *>(source), count); break;
        case DT_EXTERNALREFERENCE:
        case DS_EXTERNALREFERENCE:
            size = StringSequenceCountToSize(static_cast<const char *>(source), 3 * count);
            break;
        case DS_BYTESTR: size = ByteStreamSeqCountToSize(source, count); break;
        default: size = count > 0 ? GEN_TypeToSize(element, nullptr) * count : 0; break;
        }
    }
    void *copy = nullptr;
    if (size >= 1 && source) {
        copy = std::malloc(static_cast<size_t>(size));
        if (!copy) {
            IVREL_REPORT(AO_NO_MEMORY, "IA_GetValueInUnit");
            return nullptr;
        }
        std::memcpy(copy, source, static_cast<size_t>(size));
    }
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (apply)
        convert_values(type, copy, type >= DS_STRING ? count : 1, factors);
    return copy;
}

// ---- the checked setter ----------------------------------------------------------------------

namespace {

// The rights the write needs: UPDATE on the attribute once the owner is
// stored, and on the instance a reference names INSERT (father relation) or
// UPDATE.
bool write_allowed(InstAttr *attribute, const void *value, uint16_t flags, UserGroup *group) noexcept
{
    ApplAttr *applAttr = attribute->applAttr;
    if (!group)
        return true;
    const bool stored = attribute->owner && !IE_IsNew(attribute->owner);
    if (!applAttr) {
        // An attribute of the instance alone has no rights of its own: the
        // instance's decide.
        return !stored || UG_CheckInstElem(group, attribute->owner, ACL_RIGHT_UPDATE) != FALSE;
    }
    if (stored && !UG_CheckApplAttr(group, applAttr, ACL_RIGHT_UPDATE))
        return false;
    if (flags != ivrel::kValueDefined || !value)
        return true;
    ApplRef *reference = AA_GetReference(applAttr);
    if (!reference)
        return true;
    T_LONGLONG id{};
    if (AA_GetDataType(applAttr) == DT_LONG)
        std::memcpy(&id.low, value, sizeof id.low);
    else
        std::memcpy(&id, value, sizeof id);
    bool allowed = true;
    if (!is_zero(id)) {
        if (ApplElem *targets = AR_GetTargetApplElem(reference)) {
            if (InstElem *target = AE_GetInstElemById(targets, id)) {
                if (!IE_IsNew(target)) {
                    const uint32_t rights = AR_GetRelationship(reference) == 0 ? ACL_RIGHT_INSERT : ACL_RIGHT_UPDATE;
                    allowed = UG_CheckInstElem(group, target, rights) != FALSE;
                }
                releaseRef(target);
            }
            releaseRef(targets);
        }
    }
    releaseRef(reference);
    return allowed;
}

// Whether a pooled instance other than the owner holds the value in the
// attribute at that position.
bool held_by_another(ApplElem *element, InstElem *owner, int32_t position, DataType type, const void *value) noexcept
{
    Collection *pool = ivrel::element_pool(element);
    if (!pool)
        return false;
    bool found = false;
    {
        ivrel::HeldCollection held(pool);
        const int32_t count = COL_GetCount(pool);
        for (int32_t i = 0; i < count && !found; ++i) {
            auto *instance = static_cast<InstElem *>(COL_MoveAbsolute(pool, i));
            if (instance && instance != owner && !IE_IsWaitingForDelete(instance)) {
                InstAttr *held = IE_GetInstAttrByPos(instance, position);
                found = held && held->valueFlags != 0 && held->dataType == type &&
                        CompareValue(type, ivrel::value_pointer(held), SELCOND_EQ, type, value) != FALSE;
                releaseRef(held);
            }
            releaseRef(instance);
        }
    }
    releaseRef(pool);
    return found;
}

// True when no instance of the owner's element other than the owner holds
// the value in the unique attribute.  The instances that hold it are
// loaded through the element's select item (the driver filters), then the
// pool decides.  The element's selection state is left as found, and so is
// its loaded mark: the next listing does not go to the driver again because
// of this check.
bool value_is_unique(InstAttr *attribute, const void *value) noexcept
{
    ApplAttr *applAttr = attribute->applAttr;
    if (!applAttr || !AA_IsUnique(applAttr) || !attribute->owner)
        return true;
    ApplElem *element = IE_GetApplElem(attribute->owner);
    if (!element)
        return true;
    const char *name = AA_GetName(applAttr, TRUE);
    const int32_t position = AE_GetApplAttrPosByName(element, name, 0);
    Generic *wanted = GEN_Create(attribute->dataType, value, nullptr);
    if (!wanted || position < 0) {
        releaseRef(wanted);
        releaseRef(element);
        IVREL_EVENT();
        return false;
    }
    const bool wasLoaded = (element->flags & ivrel::kAeLoaded) != 0;
    SavedSelect *saved = AE_SaveSelect(element);
    AE_ResetSelectInstElem(element);
    AE_SelectInstElem(element, name, SELCOND_EQ, wanted);
    ObjectListDelete(AE_ListInstElems(element));
    AE_RestoreSelect(element, saved);
    if (wasLoaded)
        element->flags |= ivrel::kAeLoaded;
    releaseRef(wanted);
    const bool unique = !held_by_another(element, attribute->owner, position, attribute->dataType, value);
    if (!unique) {
        char text[512];
        std::snprintf(text, sizeof text, "%s of element %s", shown(ivrel::attribute_name(attribute)),
                      shown(AE_GetName(element, TRUE)));
        IVREL_REPORT(AO_DUPLICATE_VALUE, text);
    }
    releaseRef(element);
    return unique;
}

}  // namespace

extern "C" IVREL_API ivbool IA_SetValueInUnitCheckFlag(InstAttr *attribute, const void *value, T_LONGLONG unit,
                                                       uint16_t flags, UserGroup *group) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    if (!write_allowed(attribute, value, flags, group)) {
        IVREL_EVENT();
        return FALSE;
    }
    if (ivrel::bound_column(attribute)) {
        // The column takes the value as IA_SetValueInUnit gives it; a
        // column's values know no uniqueness or date form.
        if (!ivrel::bound_set_value_in_unit(attribute, value, unit)) {
            IVREL_EVENT();
            return FALSE;
        }
        IA_SetFlag(attribute, flags);
        attribute->flags |= ivrel::kIaLoaded;
        return TRUE;
    }
    // The value as it will be kept, in a scratch copy: converted into the
    // attribute's unit when it is defined and given in a unit.
    InstAttr scratch{};
    scratch.dataType = attribute->dataType;
    scratch.count = attribute->count;
    if (!ivrel::store_attribute_value(&scratch, value)) {
        IVREL_EVENT();
        return FALSE;
    }
    T_LONGLONG keptUnit = attribute->unitId;
    bool passed = true;
    if (flags == ivrel::kValueDefined && converts_on_write(attribute->dataType) && !is_zero(unit)) {
        keptUnit = unit_for_write(attribute, unit);
        // A refused pair of units keeps the value as given, as
        // IA_SetValueInUnit does; a value that would not stay whole is
        // refused.
        passed = convert_stored(attribute, &scratch, unit, keptUnit) != Written::NotWhole;
    }
    const void *kept = ivrel::value_pointer(&scratch);
    passed = passed && value_is_unique(attribute, kept);
    if (passed && flags == ivrel::kValueDefined && attribute->applAttr &&
        AA_GetDataType(attribute->applAttr) == DT_DATE && !CheckDateFormat(static_cast<const char *>(kept)))
        passed = false;
    // Only a value that passed is stored.
    if (passed && !IA_SetValue(attribute, kept))
        passed = false;
    ivrel::release_attribute_value(&scratch);
    if (!passed) {
        IVREL_EVENT();
        return FALSE;
    }
    IA_SetFlag(attribute, flags);
    attribute->unitId = keptUnit;
    attribute->flags |= ivrel::kIaLoaded;
    return TRUE;
}

extern "C" IVREL_API ivbool IA_SetValueInUnitCheck(InstAttr *attribute, const void *value, T_LONGLONG unit) noexcept
{
    const ivbool result = IA_SetValueInUnitCheckFlag(attribute, value, unit, ivrel::kValueDefined, nullptr);
    if (!result)
        IVREL_EVENT();
    return result;
}
