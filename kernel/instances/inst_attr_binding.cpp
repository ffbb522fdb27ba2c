// Instance attributes bound to a local column, values set from objects, and
// single values loaded through the storage driver.
//
// The instance of a local column stands for the column's values, flags,
// global flag and generation parameters; its attributes of those base names
// hold the column itself, and every read and write of their values is
// carried out on the column.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kMissing = "Instance attribute";

// Bits of the element's driver-selection word read here.
constexpr uint32_t kDriverLoadsNtoMTargets = 32;
constexpr uint32_t kDriverLoadsLargeValues = 128;

constexpr uint16_t kUndefinedGlobalFlag = 0xFFFF;

const char *shown(const char *text) { return text ? text : ""; }

// The binding a column gets on an attribute of that application attribute:
// one of the four binding flags, or 0.
uint32_t binding_for(ApplAttr *applAttr) noexcept
{
    if (ivrel::has_base_name(applAttr, "values"))
        return ivrel::kIaBoundValues;
    if (ivrel::has_base_name(applAttr, "flags"))
        return ivrel::kIaBoundFlags;
    if (ivrel::has_base_name(applAttr, "global_flag"))
        return ivrel::kIaBoundGlobalFlag;
    if (ivrel::has_base_name(applAttr, "generation_parameters"))
        return ivrel::kIaBoundParameters;
    return 0;
}

uint32_t binding_of(const InstAttr *attribute) noexcept { return attribute->flags & ivrel::kIaBound; }

// A new short stream of `count` flags copied from `values` (zeroed without
// them); none after AO_NO_MEMORY, and for a count below 1 (then no flags).
ShortStream *flag_stream(int32_t count, const void *values, bool &failed) noexcept
{
    failed = false;
    if (count < 1)
        return nullptr;
    ShortStream *stream = ShortStreamCreate(count);
    if (!stream) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_SetValue");
        failed = true;
        return nullptr;
    }
    if (values)
        std::memcpy(stream->stream, values, sizeof(int16_t) * static_cast<size_t>(count));
    return stream;
}

// The column's flags replaced by `count` flags from `values`.
bool set_column_flags(LocalColumn *column, int32_t count, const void *values) noexcept
{
    bool failed = false;
    ShortStream *stream = flag_stream(count, values, failed);
    if (failed)
        return false;
    const bool set = LC_SetFlags(column, stream) != FALSE;
    ShortStreamDelete(stream);
    return set;
}

// A heap copy of `size` bytes; none for a size below 1 or without source,
// and after AO_NO_MEMORY.
void *copy_of(const void *source, int32_t size, const char *where) noexcept
{
    if (!source || size < 1)
        return nullptr;
    void *copy = std::malloc(static_cast<size_t>(size));
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, where);
        return nullptr;
    }
    std::memcpy(copy, source, static_cast<size_t>(size));
    return copy;
}

// A new value struct; none after AO_NO_MEMORY.
ValueStruct *new_struct(DataType type, int32_t count, void *values) noexcept
{
    auto *result = static_cast<ValueStruct *>(std::calloc(1, sizeof(ValueStruct)));
    if (!result) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_GetValueStruct");
        return nullptr;
    }
    result->dataType = type;
    result->count = count;
    result->values = values;
    return result;
}

}  // namespace

// ---- bound value operations -----------------------------------------------------------------

void *ivrel::bound_value(InstAttr *attribute) noexcept
{
    LocalColumn *column = bound_column(attribute);
    switch (binding_of(attribute)) {
    case kIaBoundValues: return LC_GetRawValue(column);
    case kIaBoundFlags: {
        ShortStream *flags = LC_GetFlags(column);
        return flags ? flags->stream : nullptr;
    }
    case kIaBoundGlobalFlag: return LC_GetGlobalFlagPtr(column);
    case kIaBoundParameters: {
        void *parameters = LC_GetParaValue(column);
        if (!parameters)
            attribute->valueFlags = 0;
        return parameters;
    }
    default: return nullptr;
    }
}

ValueStruct *ivrel::bound_value_struct(InstAttr *attribute) noexcept
{
    LocalColumn *column = bound_column(attribute);
    switch (binding_of(attribute)) {
    case kIaBoundValues: {
        ValueStruct *values = LC_GetRawValueStruct(column);
        if (values) {
            values->dataType = DataTypeToDataTypeSequence(values->dataType);
            attribute->dataType = values->dataType;
        }
        return values;
    }
    case kIaBoundFlags: {
        ShortStream *flags = LC_GetFlags(column);
        return new_struct(DS_SHORT, flags ? flags->count : 0, flags ? flags->stream : nullptr);
    }
    case kIaBoundGlobalFlag: {
        uint16_t *flag = LC_GetGlobalFlagPtr(column);
        return new_struct(DT_SHORT, flag ? 1 : 0, flag);
    }
    case kIaBoundParameters: {
        ValueStruct *parameters = LC_GetParaValueStruct(column);
        if (!parameters) {
            attribute->valueFlags = 0;
            return nullptr;
        }
        if (attribute->dataType == 0)
            attribute->dataType = DataTypeToDataTypeSequence(parameters->dataType);
        parameters->dataType = attribute->dataType;
        return parameters;
    }
    default: return nullptr;
    }
}

char *ivrel::bound_value_string(InstAttr *attribute) noexcept
{
    LocalColumn *column = bound_column(attribute);
    const char *text = nullptr;
    char number[16];
    switch (binding_of(attribute)) {
    case kIaBoundValues: text = LC_StrPrintValue(column); break;
    case kIaBoundFlags: text = LC_StrPrintFlag(column); break;
    case kIaBoundGlobalFlag: {
        const uint16_t flag = LC_GetGlobalFlag(column);
        if (flag == kUndefinedGlobalFlag) {
            text = "UNDEFINED";
        } else {
            std::snprintf(number, sizeof number, "%d", static_cast<int>(static_cast<int16_t>(flag)));
            text = number;
        }
        break;
    }
    case kIaBoundParameters: text = LC_StrPrintPara(column); break;
    default: break;
    }
    if (!text) {
        IVREL_EVENT();
        return nullptr;
    }
    char *copy = strclone(text);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, "IA_GetValueString");
    return copy;
}

void *ivrel::bound_value_copy(InstAttr *attribute) noexcept
{
    LocalColumn *column = bound_column(attribute);
    constexpr const char *where = "IA_GetValueInUnit";
    switch (binding_of(attribute)) {
    case kIaBoundValues: {
        const int32_t type = LC_GetDataType(column);
        const int32_t count = LC_GetRawCount(column);
        const void *values = LC_GetRawValue(column);
        // Texts lie packed in the raw values: their size is the sequence's.
        const int32_t size =
            (type == DT_STRING || type == DT_DATE) ? LC_GetRawSize(column) : GEN_TypeToSize(type, nullptr) * count;
        return copy_of(values, size, where);
    }
    case kIaBoundFlags: {
        ShortStream *flags = LC_GetFlags(column);
        return flags ? copy_of(flags->stream, static_cast<int32_t>(sizeof(int16_t)) * flags->count, where) : nullptr;
    }
    case kIaBoundGlobalFlag: {
        const uint16_t flag = LC_GetGlobalFlag(column);
        if (flag == kUndefinedGlobalFlag)
            return nullptr;
        return copy_of(&flag, static_cast<int32_t>(sizeof flag), where);
    }
    case kIaBoundParameters: {
        const int32_t count = LC_GetParaCount(column);
        const DataType type = LC_GetParaDataType(column);
        return copy_of(LC_GetParaValue(column), GEN_TypeToSize(type, nullptr) * count, where);
    }
    default: return nullptr;
    }
}

int32_t ivrel::bound_length(InstAttr *attribute) noexcept
{
    LocalColumn *column = bound_column(attribute);
    switch (binding_of(attribute)) {
    case kIaBoundValues: attribute->count = LC_GetRawCount(column); break;
    case kIaBoundParameters: attribute->count = LC_GetParaCount(column); break;
    default: break;
    }
    return attribute->count;
}

uint16_t ivrel::bound_flags(InstAttr *attribute) noexcept
{
    LocalColumn *column = bound_column(attribute);
    switch (binding_of(attribute)) {
    case kIaBoundGlobalFlag:
        if (LC_GetGlobalFlag(column) == kUndefinedGlobalFlag)
            attribute->valueFlags = 0;
        break;
    case kIaBoundFlags:
        // The per-value flags are the value: defined while the points
        // differ.
        attribute->valueFlags = LC_GetGlobalFlag(column) == kUndefinedGlobalFlag ? kValueDefined : 0;
        break;
    default: break;
    }
    return attribute->valueFlags;
}

bool ivrel::bound_set_value(InstAttr *attribute, const void *value) noexcept
{
    LocalColumn *column = bound_column(attribute);
    switch (binding_of(attribute)) {
    case kIaBoundValues: return LC_SetValue(column, attribute->count, value) != FALSE;
    case kIaBoundFlags: return set_column_flags(column, attribute->count, value);
    case kIaBoundGlobalFlag: {
        uint16_t flag = 0;
        if (value)
            std::memcpy(&flag, value, sizeof flag);
        return LC_SetGlobalFlag(column, flag) != FALSE;
    }
    case kIaBoundParameters:
        return LC_SetParaValue(column, attribute->count, static_cast<const double *>(value)) != FALSE;
    default: return false;
    }
}

bool ivrel::bound_set_value_struct(InstAttr *attribute, const ValueStruct *value) noexcept
{
    LocalColumn *column = bound_column(attribute);
    ValueStruct given = *value;
    switch (binding_of(attribute)) {
    case kIaBoundValues:
        given.dataType = DataTypeSequenceToDataType(given.dataType);
        return LC_SetValueStruct(column, &given) != FALSE;
    case kIaBoundFlags:
        if (given.dataType != DS_SHORT) {
            IVREL_REPORT(AO_WRONG_DATATYPE, "Flags of the column");
            return false;
        }
        return set_column_flags(column, given.count, given.values);
    case kIaBoundGlobalFlag: {
        if (given.dataType != DT_SHORT) {
            IVREL_REPORT(AO_WRONG_DATATYPE, "Global Flag of the column");
            return false;
        }
        uint16_t flag = 0;
        if (given.values)
            std::memcpy(&flag, given.values, sizeof flag);
        return LC_SetGlobalFlag(column, flag) != FALSE;
    }
    case kIaBoundParameters:
        given.dataType = DataTypeSequenceToDataType(given.dataType);
        return LC_SetParaValueStruct(column, &given) != FALSE;
    default: return false;
    }
}

bool ivrel::bound_set_value_in_unit(InstAttr *attribute, const void *value, T_LONGLONG unit) noexcept
{
    if (!bound_set_value(attribute, value))
        return false;
    const uint32_t binding = binding_of(attribute);
    if (binding == kIaBoundValues || binding == kIaBoundParameters)
        return LC_SetUnitId(bound_column(attribute), unit.low, unit.high, 0) != FALSE;
    return true;
}

// ---- loading one value ------------------------------------------------------------------------

void ivrel::load_before_read(InstAttr *attribute) noexcept
{
    // A free attribute (no owner) has nowhere to load from: its value is
    // what was set.
    if ((attribute->flags & (kIaLoaded | kIaLoading)) || !attribute->owner)
        return;
    if (!IA_LoadObject(attribute))
        IVREL_EVENT();
}

namespace {

// The owner loaded by its element's driver in the load mode, the mode put
// back to 0 afterwards whatever the load gave.  A new instance, and one
// whose load is under way, are not asked for again (the driver filling it
// may read the attribute).
bool load_owner(InstElem *owner, InstElemLoadMode mode) noexcept
{
    // A call made while the driver fills the owner keeps its load mode.
    if (owner->flags & (ivrel::kIeNew | ivrel::kIeObjectLoading))
        return true;
    if (!IE_SetLoadMode(owner, mode)) {
        IVREL_EVENT();
        return false;
    }
    const bool loaded = IE_LoadObject(owner) != FALSE;
    IE_SetLoadMode(owner, IE_LOAD_ALL);
    return loaded;
}

// The ids of the instances the owner refers to through a DS_LONG or
// DS_LONGLONG reference attribute, read by one selection of their id
// attribute in the target element.
bool load_reference_ids(InstAttr *attribute, ApplRef *reference) noexcept
{
    attribute->count = 0;
    ApplElem *targets = AR_GetTargetApplElem(reference);
    ApplAttr *idAttr = targets ? AE_GetApplAttrByBaseAttrName(targets, "id", 1) : nullptr;
    if (!idAttr) {
        releaseRef(targets);
        return false;
    }
    bool loaded = true;
    SavedSelect *saved = AE_SaveSelect(targets);
    Selection *selection = SEL_Create("ia_loadobject");
    if (!selection || !SEL_AppendSelectedAttr(selection, idAttr) || !AE_SetSelection(targets, selection)) {
        loaded = false;
    } else if (!AE_SelectInstElemByRefWithRelName(targets, attribute->owner, ivrel::attribute_name(attribute)) ||
               !AE_LoadAttrValueList(targets)) {
        loaded = false;
    } else {
        ObjectList *lists = SEL_ListAttrValues(selection);
        auto *first = ObjectListGetCount(lists) > 0 ? static_cast<Variable *>(lists->objects[0]) : nullptr;
        const char *name = first ? VAR_GetName(first, TRUE) : nullptr;
        if (name && AA_CompareName(idAttr, name, 0) == 0) {
            // With a reference for the caller.
            auto *ids = static_cast<Sequence *>(VAR_GetValue(first, TRUE));
            const int32_t count = ids ? SEQ_GetCount(ids) : 0;
            const DataType idType = ids ? SEQ_GetDataType(ids) : 0;
            const void *held = ids ? SEQ_GetValue(ids) : nullptr;
            const bool wide = attribute->dataType == DS_LONGLONG;
            const size_t width = wide ? sizeof(T_LONGLONG) : sizeof(int32_t);
            void *buffer = nullptr;
            if (count > 0 && held) {
                buffer = std::calloc(static_cast<size_t>(count), width);
                if (!buffer) {
                    IVREL_REPORT(AO_NO_MEMORY, "IA_LoadObject");
                    loaded = false;
                }
            }
            if (loaded) {
                for (int32_t i = 0; buffer && i < count; ++i) {
                    T_LONGLONG id{};
                    if (idType == DT_LONGLONG)
                        std::memcpy(&id, static_cast<const T_LONGLONG *>(held) + i, sizeof id);
                    else
                        id.low = static_cast<const uint32_t *>(held)[i];
                    if (wide)
                        static_cast<T_LONGLONG *>(buffer)[i] = id;
                    else
                        static_cast<uint32_t *>(buffer)[i] = id.low;
                }
                ivrel::release_attribute_value(attribute);
                attribute->value.buffer = buffer;
                attribute->count = count;
                attribute->held = buffer ? count : 0;
                attribute->valueFlags = ivrel::kValueDefined;
            }
            releaseRef(ids);  // the getter's reference
        }
        ObjectListDelete(lists);
    }
    AE_SetSelection(targets, nullptr);
    SEL_Delete(selection);
    AE_RestoreSelect(targets, saved);
    releaseRef(idAttr);
    releaseRef(targets);
    return loaded;
}

// A reference attribute's value completed from what is known locally, or
// its N:M targets loaded by the driver.
bool load_reference(InstAttr *attribute, ApplRef *reference, uint32_t driverWord) noexcept
{
    if (AR_isNtoMReference(reference)) {
        if (driverWord & kDriverLoadsNtoMTargets)
            return load_owner(attribute->owner, IE_LOAD_NM_TARGETS);
        attribute->flags |= ivrel::kIaLoaded;
        return true;
    }
    bool loaded = true;
    auto *target = attribute->target && getObjType(attribute->target) == OBJ_INSTELEM
                       ? static_cast<InstElem *>(attribute->target)
                       : nullptr;
    switch (attribute->dataType) {
    case DT_LONG:
        // Stored in place: a setter would drop the target it comes from.
        if (attribute->valueFlags == 0 && target) {
            attribute->value.longValue = static_cast<int32_t>(IE_GetIdLow(target));
            attribute->valueFlags = ivrel::kValueDefined;
        }
        break;
    case DT_LONGLONG:
        if (attribute->valueFlags == 0 && target) {
            attribute->value.longlong = IE_GetId(target);
            attribute->valueFlags = ivrel::kValueDefined;
        }
        break;
    case DS_LONG:
    case DS_LONGLONG: loaded = load_reference_ids(attribute, reference); break;
    default: break;
    }
    if (loaded)
        attribute->flags |= ivrel::kIaLoaded;
    return loaded;
}

}  // namespace

extern "C" IVREL_API ivbool IA_LoadObject(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    if (attribute->flags & (ivrel::kIaLoaded | ivrel::kIaLoading))
        return TRUE;
    attribute->flags |= ivrel::kIaLoading;
    // The attribute holds its owner while the driver fills it.
    InstElem *owner = attribute->owner;
    // The owner holds its element.
    ApplElem *element = owner ? owner->element : nullptr;
    bool loaded = false;
    if (element) {
        const uint32_t driverWord = AE_GetDriverSelection(element);
        ApplRef *reference = attribute->applAttr ? AA_GetReference(attribute->applAttr) : nullptr;
        if (!attribute->applAttr) {
            attribute->flags |= ivrel::kIaLoaded;
            loaded = true;
        } else if (reference) {
            loaded = load_reference(attribute, reference, driverWord);
        } else if ((driverWord & kDriverLoadsLargeValues) && attribute->dataType >= DT_COMPLEX) {
            loaded = load_owner(owner, IE_LOAD_LARGE_VALUE);
        } else {
            // The value came with the instance.
            attribute->flags |= ivrel::kIaLoaded;
            loaded = true;
        }
        releaseRef(reference);
    }
    attribute->flags &= ~ivrel::kIaLoading;
    if (!loaded) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// ---- binding and setting from objects -------------------------------------------------------

extern "C" IVREL_API LocalColumn *IA_GetLocalColumn(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    LocalColumn *column = ivrel::bound_column(attribute);
    increaseRef(column);
    return column;
}

namespace {

// The owner's id follows a value set on its "id" attribute.
ivbool id_follow_up(InstAttr *attribute) noexcept
{
    InstElem *owner = attribute->owner;
    if (!owner || attribute->dataType != DT_LONG || !ivrel::has_base_name(attribute->applAttr, "id"))
        return TRUE;
    if (AA_GetDataType(attribute->applAttr) == DT_LONG)
        return IE_SetIdLow(owner, static_cast<uint32_t>(attribute->value.longValue));
    T_LONGLONG id{};
    std::memcpy(&id, attribute->value.bytes, sizeof id);
    return IE_SetId(owner, id);
}

// One value of a Generic or the values of a Sequence: the type must be the
// application attribute's (when that is not 0).  `stored` tells whether a
// value was written.
ivbool set_from_values(InstAttr *attribute, DataType type, int32_t count, const void *values) noexcept
{
    const DataType expected = attribute->applAttr ? AA_GetDataType(attribute->applAttr) : 0;
    if (expected != 0 && type != expected) {
        char text[512];
        std::snprintf(text, sizeof text, "Datatype of value for attribute %s", shown(ivrel::attribute_name(attribute)));
        IVREL_REPORT(AOP_DT_MISMATCH, text);
        return FALSE;
    }
    if (!values)
        return TRUE;
    if (!IA_SetDataType(attribute, type) || !IA_SetLength(attribute, count))
        return FALSE;
    return IA_SetValue(attribute, values);
}

// The column bound to the attribute as `binding` says; the old column or
// value goes first.
void bind(InstAttr *attribute, LocalColumn *column, uint32_t binding) noexcept
{
    if (attribute->flags & ivrel::kIaBound) {
        LocalColumn *old = attribute->value.column;
        attribute->value = InstAttrValue{};
        attribute->flags &= ~ivrel::kIaBound;
        releaseRef(old);
    } else {
        ivrel::release_attribute_value(attribute);
    }
    increaseRef(column);
    attribute->value.column = column;
    attribute->flags |= binding;
    // An instance not stored yet has no stored value to load for it: the
    // column's is the value.  A later read must not ask the store for it,
    // also while the instance is being written (marked stored once its
    // column is, before its own row is).
    if (attribute->owner && (attribute->owner->flags & ivrel::kIeNew))
        attribute->flags |= ivrel::kIaLoaded;
    switch (binding) {
    case ivrel::kIaBoundValues:
        attribute->unitId = LC_GetUnitId(column);
        attribute->valueFlags = ivrel::kValueDefined;
        break;
    case ivrel::kIaBoundFlags: {
        const int32_t representation = LC_GetSequenceRepresentation(column);
        // Computed values have no flags of their own.
        attribute->valueFlags = representation >= 1 && representation <= 3 ? 0 : ivrel::kValueDefined;
        break;
    }
    case ivrel::kIaBoundGlobalFlag: attribute->valueFlags = ivrel::kValueDefined; break;
    case ivrel::kIaBoundParameters: {
        // Only the raw representations keep parameters of their own.
        switch (LC_GetSequenceRepresentation(column)) {
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11: attribute->valueFlags = ivrel::kValueDefined; break;
        default: attribute->valueFlags = 0; break;
        }
        break;
    }
    default: break;
    }
}

}  // namespace

extern "C" IVREL_API ivbool IA_SetValueObject(InstAttr *attribute, void *object) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    ivbool result = FALSE;
    if (attribute->target) {
        result = IA_SetTarget(attribute, nullptr);
        if (attribute->owner)
            IE_SetLinked(attribute->owner, FALSE);
    }
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Generic or Sequence");
        return result;
    }
    switch (getObjType(object)) {
    case OBJ_GENERIC: {
        auto *generic = static_cast<Generic *>(object);
        result = set_from_values(attribute, GEN_GetDataType(generic), 1, GEN_GetValue(generic));
        break;
    }
    case OBJ_SEQUENCE: {
        auto *sequence = static_cast<Sequence *>(object);
        result = set_from_values(attribute, DataTypeToDataTypeSequence(SEQ_GetDataType(sequence)),
                                 SEQ_GetCount(sequence), SEQ_GetValue(sequence));
        break;
    }
    case OBJ_LOCALCOLUMN: {
        // An attribute that stands for no part of a column keeps its value.
        const uint32_t binding = binding_for(attribute->applAttr);
        if (!binding)
            return result;
        bind(attribute, static_cast<LocalColumn *>(object), binding);
        return TRUE;
    }
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "expected: GEN, SEQ or LC, input: %d", static_cast<int>(getObjType(object)));
        IVREL_REPORT(AO_WRONG_OBJECT, text);
        return result;
    }
    }
    if (result)
        result = id_follow_up(attribute);
    return result;
}
