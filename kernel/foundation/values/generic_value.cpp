// Generic values: creation, copies, reference counting, values by pointer,
// by text and by value struct, sizes, unit conversion and comparison.
// Printing is in generic_print.cpp.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/values/format_check.h"
#include "foundation/values/generic_record.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_value_conversion.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"

namespace ivrel {

namespace {
// The unit conversion of the environment kind; none while that kind is not
// built.
ivbool environment_unit_convert(struct Environment *environment, T_LONGLONG from, T_LONGLONG to, double *factor,
                                double *offset)
{
    const KindOps *environments = kind_ops(OBJ_ENVIRONMENT);
    // Either the kind or its conversion entry may be absent. Both cases count as "no conversion",
    // and convert_to_unit then leaves values and unit as they were.
    if (!environments || !environments->unit_convert)
        return FALSE;
    return environments->unit_convert(environment, from, to, factor, offset);
}
}  // namespace

// convert_to_unit calls through this pointer without a null test, so whatever replaces it must be
// a real function. It is a plain variable with no synchronization: change it while no other thread
// converts.
UnitConvertFunction unit_convert = environment_unit_convert;

}  // namespace ivrel

namespace {

using ivrel::GenericCell;

// Three empty packed texts: the value of an external reference without one.
char kEmptyExternalReference[3] = {'\0', '\0', '\0'};

// For these types the cell holds a pointer to the text, and value_pointer hands out that pointer
// instead of the cell's address. The setters use the same test to recognise a Generic's own text
// coming back.
bool is_text_type(DataType type) { return type == DT_STRING || type == DT_DATE; }

// Bytes of the value of a type held directly in the cell; 0 for the others.
size_t fixed_size(DataType type)
{
    // Two callers read the 0 differently: copy_into copies no bytes, while GEN_TypeToSize reports
    // the type. A new type stored directly in the cell needs a case here, or its value is silently
    // not copied.
    switch (type) {
    case DT_SHORT: return sizeof(int16_t);
    case DT_FLOAT: return sizeof(float);
    case DT_BOOLEAN:
    case DT_BYTE: return sizeof(uint8_t);
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return sizeof(int32_t);
    case DT_DOUBLE: return sizeof(double);
    case DT_LONGLONG: return sizeof(T_LONGLONG);
    case DT_COMPLEX: return sizeof(IvrelComplex);
    case DT_DCOMPLEX: return sizeof(IvrelDComplex);
    default: return 0;
    }
}

// Types whose value GEN_SetValue and GEN_SetValueStruct store.
bool settable_type(DataType type)
{
    // DT_ID, DT_ENUM and DT_EXTERNALREFERENCE are left out on purpose of the switch:
    // creatable_type adds them, so such a value can be given at creation but not replaced by the
    // setters.
    switch (type) {
    case DT_STRING:
    case DT_DATE:
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX:
    case DT_DCOMPLEX:
    case DT_BYTESTR:
    case DT_BLOB: return true;
    default: return false;
    }
}

// Types whose value GEN_Create stores.
bool creatable_type(DataType type)
{
    return settable_type(type) || type == DT_ID || type == DT_ENUM || type == DT_EXTERNALREFERENCE;
}

// The caller passes its own file and line, so the report points to the place that met the type and
// not to this helper.
void report_type_code(DataType type, const char *source, int line)
{
    char text[40];
    std::snprintf(text, sizeof text, "Datatype %d", static_cast<int>(type));
    ivrel::report(AO_NOT_IMPLEMENTED, source, line, text);
}

void report_type_name(DataType type, const char *source, int line)
{
    char name[16];
    char text[64];
    std::snprintf(text, sizeof text, "Datatype %s", ivrel::type_name(type, name));
    ivrel::report(AO_NOT_IMPLEMENTED, source, line, text);
}

// A copy of count bytes; none for no bytes.  False after AO_NO_MEMORY.
bool copy_bytes(const unsigned char *source, int32_t count, unsigned char *&copy)
{
    // Cleared before anything can fail, so free_cell finds either null or a complete copy. A null
    // source or a count of 0 or below, say -1, succeeds with no copy.
    copy = nullptr;
    if (!source || count <= 0)
        return true;
    copy = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(count)));
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    std::memcpy(copy, source, static_cast<size_t>(count));
    return true;
}

// A copy of a text; none for none.  False after AO_NO_MEMORY.
bool copy_text(const char *source, char *&copy)
{
    // Success with a null copy means there was no text, so callers must test the result and not
    // the pointer.
    copy = nullptr;
    return !source || (copy = strclone(source)) != nullptr;
}

// How a blob given by pointer is taken: GEN_Create keeps the header length
// it is given; the setters take the length of the header text.
enum class BlobRule { KeepHeaderLength, MeasureHeader };

// The type must be the one the cell was filled under, because it selects which union members are
// freed as pointers. Change a Generic's dataType only after this call.
void free_cell(GenericCell &cell, DataType type)
{
    switch (type) {
    case DT_STRING:
    case DT_DATE: std::free(cell.text); break;
    case DT_BYTESTR: std::free(cell.bytes.stream); break;
    case DT_BLOB:
        std::free(cell.blob.header);
        std::free(cell.blob.values);
        break;
    case DT_EXTERNALREFERENCE: std::free(cell.packedTexts); break;
    default: break;
    }
    // Zeroing makes the cell an empty value for whatever type comes next and drops the freed
    // pointers, so freeing the cell again does no harm.
    std::memset(&cell, 0, sizeof cell);
}

// Copies the value at the pointer into a zeroed cell by the type (none: the
// empty value).  False after AO_NO_MEMORY, with nothing left in the cell.
bool copy_into(GenericCell &cell, DataType type, const void *value, BlobRule rule)
{
    // The cell must come in zeroed, since branches that find no value leave their members
    // untouched. The source is only read, and the buffers made here belong to the cell.
    bool ok = true;
    switch (type) {
    case DT_STRING:
    case DT_DATE: ok = (cell.text = strclone(static_cast<const char *>(value))) != nullptr; break;
    case DT_BYTESTR:
        if (value) {
            ByteStream source;
            // Copying the record out as bytes means the given pointer needs no particular
            // alignment.
            std::memcpy(&source, value, sizeof source);
            cell.bytes.length = source.length;
            ok = copy_bytes(source.stream, source.length, cell.bytes.stream);
        }
        break;
    case DT_BLOB:
        if (value) {
            BlobRecord source;
            std::memcpy(&source, value, sizeof source);
            // With a header "abc" and a given headerLength of 2, KeepHeaderLength stores 2, while
            // MeasureHeader stores 3, the text length without its terminator. A given length of 0
            // makes KeepHeaderLength skip the header text altogether.
            if (rule == BlobRule::KeepHeaderLength) {
                cell.blob.headerLength = source.headerLength;
                ok = source.headerLength == 0 || copy_text(source.header, cell.blob.header);
                cell.blob.valueLength = source.valueLength;
                ok = ok && copy_bytes(source.values, source.valueLength, cell.blob.values);
            } else {
                ok = copy_text(source.header, cell.blob.header);
                cell.blob.headerLength = cell.blob.header ? static_cast<int32_t>(std::strlen(cell.blob.header)) : 0;
                // Without value bytes the length stays at the cell's zero, whereas
                // KeepHeaderLength stores the given valueLength even then.
                if (ok && source.values) {
                    cell.blob.valueLength = source.valueLength;
                    ok = copy_bytes(source.values, source.valueLength, cell.blob.values);
                }
            }
        }
        break;
    case DT_EXTERNALREFERENCE: {
        // The size is 0 for a null value. No buffer is made then, and value_pointer answers with
        // the shared empty texts.
        const int32_t size = GEN_TypeToSize(DT_EXTERNALREFERENCE, value);
        if (size > 0) {
            cell.packedTexts = static_cast<char *>(std::malloc(static_cast<size_t>(size)));
            if (cell.packedTexts)
                std::memcpy(cell.packedTexts, value, static_cast<size_t>(size));
            else
                IVREL_REPORT(AO_NO_MEMORY, nullptr);
            ok = cell.packedTexts != nullptr;
        }
        break;
    }
    default:
        // Union members all start at the same address, so one byte copy to raw serves every
        // directly held type.
        if (value)
            std::memcpy(cell.raw, value, fixed_size(type));
        break;
    }
    // A blob can fail halfway, with its header copied and its value bytes not. free_cell releases
    // the part that succeeded.
    if (!ok)
        free_cell(cell, type);
    return ok;
}

// The value pointer of a Generic (see ivrel_generic.h).
void *value_pointer(Generic *generic)
{
    // The result points into the Generic and stays its property. It goes stale when the value or
    // type is replaced or the Generic is freed. Only a text type can give null here, namely while
    // its text is absent.
    if (is_text_type(generic->dataType))
        return generic->cell.text;
    // The empty buffer is shared by every Generic without a reference, so callers must neither
    // write to it nor free it.
    if (generic->dataType == DT_EXTERNALREFERENCE)
        return generic->cell.packedTexts ? generic->cell.packedTexts : kEmptyExternalReference;
    return &generic->cell;
}

// A copy of a format text; none without a report when memory runs out.
char *copy_format(const char *format)
{
    const size_t size = std::strlen(format) + 1;
    auto *copy = static_cast<char *>(std::malloc(size));
    if (copy)
        std::memcpy(copy, format, size);
    return copy;
}

// Ties the Generic to the shared object machinery: ivrel::Kind takes the record type, the public
// operations and the teardown from here.
struct GenericKind {
    using Record = Generic;
    using Operations = ivrel::Operations<GEN_Copy, GEN_Delete, GEN_Print, GEN_IncreaseRef, GEN_StrPrint>;
    // Part of every kind's traits; no check in this file reads the two names.
    static constexpr uint32_t type = OBJ_GENERIC;
    [[maybe_unused]] static constexpr const char *shortWord = "GEN";
    [[maybe_unused]] static constexpr const char *missing = "Generic";

    // Releases what the record owns, not the record itself. The cell is freed by the current
    // dataType, so the two must agree at all times. Absent members are null, which free accepts,
    // so a half-built Generic can be torn down too.
    static void teardown(Generic *generic) noexcept
    {
        free_cell(generic->cell, generic->dataType);
        std::free(generic->format);
        std::free(generic->printText);
    }
};
using Generics = ivrel::Kind<GenericKind>;

// Releases a result of ConvertStringToValue. Byte strings and blobs are a record with further
// blocks behind it, and those go first because the record holds the only pointers to them. For the
// other types the single block is all there is.
void free_converted(void *value, DataType type)
{
    if (!value)
        return;
    if (type == DT_BYTESTR) {
        std::free(static_cast<ByteStream *>(value)->stream);
    } else if (type == DT_BLOB) {
        std::free(static_cast<BlobRecord *>(value)->header);
        std::free(static_cast<BlobRecord *>(value)->values);
    }
    std::free(value);
}

// Both words count: low 1, high 0 is a different unit from low 1, high 1.
bool same_unit(const T_LONGLONG &a, const T_LONGLONG &b) { return a.low == b.low && a.high == b.high; }

// Numbers have no order here: 1 when they differ; a NaN differs from nothing.
template <typename Real>
bool reals_differ(Real a, Real b)
{
    // A bare a != b would call NaN and 1.0 different; here they give false. 0.0 and -0.0 also
    // count as equal.
    return !std::isnan(a) && !std::isnan(b) && a != b;
}

// strcmp and memcmp promise only the sign of their result, so it is reduced to -1, 0 or 1.
int32_t sign_of(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// An absent text compares as an empty one, so null against "" gives 0.
int32_t compare_texts(const char *a, const char *b) { return sign_of(std::strcmp(a ? a : "", b ? b : "")); }

// Bytes of equal count in order as unsigned bytes.
int32_t compare_bytes(const unsigned char *a, const unsigned char *b, int32_t count)
{
    // The order matters: no bytes are equal whatever the pointers, and two absent buffers are
    // equal whatever the count. Only then does one missing buffer mean "different", before memcmp
    // could be given a null. With count 2, bytes 01 80 against 01 7F give 1.
    if (count <= 0 || a == b)
        return 0;
    if (!a || !b)
        return 1;
    return sign_of(std::memcmp(a, b, static_cast<size_t>(count)));
}

}  // namespace

#define CHECK_GENERIC(generic, failure) IVREL_CHECK_OBJ(generic, OBJ_GENERIC, "Generic", "GEN", failure)
// The same object check as CHECK_GENERIC with another report text; GEN_GetDataType and the
// comparisons use it.
#define CHECK_GENERIC_CAPITAL(generic, failure)                                                                        \
    IVREL_CHECK_OBJ_FMT(generic, OBJ_GENERIC, "Generic", "Expected: GEN, input: %d", failure)

// Only lack of memory gives null. A type that cannot be stored or a format that does not fit is
// reported, and the caller still gets a Generic, without that value or format. Value and format
// are copied, so the caller keeps its own.
extern "C" IVREL_API Generic *GEN_Create(DataType dataType, const void *value, const char *format) noexcept
{
    Generic *generic = Generics::create();
    if (!generic) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    generic->dataType = dataType;
    if (value) {
        if (!creatable_type(dataType)) {
            report_type_code(dataType, __FILE__, __LINE__);
        } else if (!copy_into(generic->cell, dataType, value, BlobRule::KeepHeaderLength)) {
            // An external reference's copy has reported already.
            if (dataType != DT_EXTERNALREFERENCE)
                IVREL_REPORT(AO_NO_MEMORY, nullptr);
            // No caller has seen the record yet, so it is destroyed outright instead of being
            // released through its reference count.
            Generics::destroy(generic);
            return nullptr;
        }
    }
    if (format) {
        if (!ivrel::format_fits_type(format, dataType)) {
            ivrel::report_bad_format(format, dataType, __FILE__, __LINE__);
        } else if (!(generic->format = copy_format(format))) {
            IVREL_REPORT(AO_NO_MEMORY, nullptr);
            Generics::destroy(generic);
            return nullptr;
        }
    }
    return generic;
}

extern "C" IVREL_API Generic *GEN_Copy(Generic *generic) noexcept
{
    CHECK_GENERIC(generic, nullptr);
    // Goes through GEN_Create, so the copy has buffers of its own. The blob rule used there
    // carries a headerLength over unchanged, and an absent text arrives as null and stays absent.
    return GEN_Create(generic->dataType, value_pointer(generic), generic->format);
}

extern "C" IVREL_API ivbool GEN_Delete(Generic *generic) noexcept
{
    // A failed check answers TRUE here, unlike in GEN_IncreaseRef and the setters.
    CHECK_GENERIC(generic, TRUE);
    return Generics::release(generic);
}

extern "C" IVREL_API ivbool GEN_IncreaseRef(Generic *generic) noexcept
{
    CHECK_GENERIC(generic, FALSE);
    Generics::increase(generic);
    return TRUE;
}

extern "C" IVREL_API DataType GEN_GetDataType(Generic *generic) noexcept
{
    CHECK_GENERIC_CAPITAL(generic, 0);
    return generic->dataType;
}

extern "C" IVREL_API const char *GEN_GetDataTypeName(Generic *generic) noexcept
{
    CHECK_GENERIC(generic, nullptr);
    return DataTypeToName(generic->dataType);
}

extern "C" IVREL_API ivbool GEN_SetDataType(Generic *generic, DataType dataType) noexcept
{
    CHECK_GENERIC(generic, FALSE);
    // Naming the current type again is not a reset: value and format both survive.
    if (generic->dataType == dataType)
        return TRUE;
    // The cell must be freed under the old type, so dataType changes last. The format goes too,
    // because it was checked against the old type only.
    free_cell(generic->cell, generic->dataType);
    std::free(generic->format);
    generic->format = nullptr;
    generic->dataType = dataType;
    return TRUE;
}

extern "C" IVREL_API ivbool GEN_SetDataTypeByName(Generic *generic, const char *name) noexcept
{
    CHECK_GENERIC(generic, FALSE);
    if (!name)
        return FALSE;
    return GEN_SetDataType(generic, NameToDataType(name));
}

extern "C" IVREL_API const char *GEN_GetFormat(Generic *generic) noexcept
{
    if (!generic) {
        IVREL_REPORT(AO_NO_OBJECT, "Generic");
        return nullptr;
    }
    // The text remains the Generic's own and is valid until the format or type changes or the
    // Generic is freed.
    return generic->format;
}

extern "C" IVREL_API ivbool GEN_SetFormat(Generic *generic, const char *format) noexcept
{
    if (!generic) {
        IVREL_REPORT(AO_NO_OBJECT, "Generic");
        return FALSE;
    }
    // The copy is made before the old format is freed, so a refused format or lack of memory
    // leaves the old one in place, and the Generic's own format may be passed in. A null format
    // removes the current one.
    char *copy = nullptr;
    if (format) {
        if (!ivrel::format_fits_type(format, generic->dataType)) {
            ivrel::report_bad_format(format, generic->dataType, __FILE__, __LINE__);
            return FALSE;
        }
        if (!(copy = copy_format(format)))
            return FALSE;
    }
    std::free(generic->format);
    generic->format = copy;
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG GEN_GetUnitId(Generic *generic) noexcept
{
    // The parentheses keep the comma inside the braces from splitting the macro argument.
    CHECK_GENERIC(generic, (T_LONGLONG{0, 0}));
    return generic->unitId;
}

extern "C" IVREL_API ivbool GEN_SetUnitId(Generic *generic, uint32_t low, uint32_t high) noexcept
{
    CHECK_GENERIC(generic, FALSE);
    // Only the label changes; the value is not converted. GEN_GetValueInUnit is the call that
    // converts.
    generic->unitId = {low, high};
    return TRUE;
}

extern "C" IVREL_API void *GEN_GetValue(Generic *generic) noexcept
{
    if (!generic) {
        IVREL_REPORT(AO_NO_OBJECT, "Generic");
        return nullptr;
    }
    return value_pointer(generic);
}

namespace ivrel {

namespace {

// T must be the real element type, since it sets the step from one value to the next. A count of 0
// or less touches nothing.
template <typename T, typename Calibrate>
void calibrate_all(void *values, int32_t count, const CalibrationFactors &factors, Calibrate calibrate)
{
    T *element = static_cast<T *>(values);
    for (int32_t i = 0; i < count; ++i)
        calibrate(element + i, &factors);
}

}  // namespace

void convert_to_unit(DataType type, T_LONGLONG &unit, T_LONGLONG target, struct Environment *environment, void *values,
                     int32_t count) noexcept
{
    const bool convertible = type == DT_SHORT || type == DT_FLOAT || type == DT_LONG || type == DT_DOUBLE;
    // A unit with both words zero stands for "no unit".
    const bool hasUnit = unit.low != 0 || unit.high != 0;
    if (!convertible || !hasUnit || !environment || same_unit(unit, target))
        return;
    CalibrationFactors factors{1.0, 0.0};
    if (!unit_convert(environment, unit, target, &factors.factor, &factors.offset))
        return;
    // A conversion of factor 1 and offset 0 leaves the unit as it was too, so the unit does not
    // always equal the target after a call.
    if (factors.factor == 1.0 && factors.offset == 0.0)
        return;
    switch (type) {
    case DT_SHORT: calibrate_all<int16_t>(values, count, factors, Calibrate_Int2); break;
    case DT_FLOAT: calibrate_all<float>(values, count, factors, Calibrate_Real4); break;
    case DT_LONG: calibrate_all<int32_t>(values, count, factors, Calibrate_Int4); break;
    // The convertible test above lets only four types through, so the default is DT_DOUBLE.
    // Another convertible type needs its own case here.
    default: calibrate_all<double>(values, count, factors, Calibrate_Real8); break;
    }
    // Set only after the values were converted. A second call with the same target then stops at
    // same_unit and does not apply the factor twice.
    unit = target;
}

}  // namespace ivrel

extern "C" IVREL_API void *GEN_GetValueInUnit(Generic *generic, uint32_t unitLow, uint32_t unitHigh,
                                              struct Environment *environment) noexcept
{
    // This is more than a getter: value and unit change in the Generic itself, for everyone
    // holding a reference. When no conversion applies, the value comes back in its present unit,
    // which GEN_GetUnitId tells.
    CHECK_GENERIC(generic, nullptr);
    // Every value the conversion serves sits at the start of the cell.
    ivrel::convert_to_unit(generic->dataType, generic->unitId, T_LONGLONG{unitLow, unitHigh}, environment,
                           &generic->cell, 1);
    return value_pointer(generic);
}

extern "C" IVREL_API ivbool GEN_SetValue(Generic *generic, const void *value) noexcept
{
    CHECK_GENERIC(generic, FALSE);
    const DataType type = generic->dataType;
    // A type that cannot be set is reported, the old value stays and the result is still TRUE.
    // FALSE comes from a failed object check or from lack of memory.
    if (!settable_type(type)) {
        report_type_code(type, __FILE__, __LINE__);
        return TRUE;
    }
    // The Generic already holds this very text, so there is nothing to copy. Null given while the
    // text is absent matches as well.
    if (is_text_type(type) && value == generic->cell.text) {
        IVREL_REPORT(AO_IS_SAME_POINTER, nullptr);
        return TRUE;
    }
    // The new value is copied before the old one is freed: the value given
    // may be the Generic's own (its value pointer).
    GenericCell fresh{};
    if (!copy_into(fresh, type, value, BlobRule::MeasureHeader))
        return FALSE;
    free_cell(generic->cell, type);
    // The plain assignment hands the new buffers over to the Generic, so fresh must not be freed
    // afterwards.
    generic->cell = fresh;
    return TRUE;
}

extern "C" IVREL_API ivbool GEN_SetValueString(Generic *generic, const char *text) noexcept
{
    IVREL_CHECK_OBJ(generic, OBJ_GENERIC, "Generic object", "GEN", FALSE);
    const DataType type = generic->dataType;
    void *converted = ConvertStringToValue(text, type);
    // GEN_SetValue makes its own copy, so the converted value is released below whether or not it
    // was stored.
    const bool ok = converted && GEN_SetValue(generic, converted);
    free_converted(converted, type);
    if (!ok)
        IVREL_EVENT();
    return ok ? TRUE : FALSE;
}

extern "C" IVREL_API ValueStruct *GEN_GetValueStruct(Generic *generic) noexcept
{
    CHECK_GENERIC(generic, nullptr);
    // The caller frees the struct alone. Its values pointer leads into the Generic and goes stale
    // with the Generic's value.
    auto *valueStruct = static_cast<ValueStruct *>(std::malloc(sizeof(ValueStruct)));
    if (!valueStruct) {
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    *valueStruct = {generic->dataType, 1, value_pointer(generic)};
    return valueStruct;
}

extern "C" IVREL_API ivbool GEN_SetValueStruct(Generic *generic, const ValueStruct *valueStruct) noexcept
{
    CHECK_GENERIC(generic, FALSE);
    // A Generic holds exactly one value, so a struct with any other count is refused and the
    // Generic stays as it was.
    if (!valueStruct || valueStruct->count != 1) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "GEN_SetValueStruct");
        return FALSE;
    }
    const DataType type = valueStruct->dataType;
    const void *value = valueStruct->values;
    // When the struct carries the Generic's own text, only the type label may change: a DT_STRING
    // given back as DT_DATE keeps its buffer and becomes a date.
    if (is_text_type(type) && is_text_type(generic->dataType) && value && value == generic->cell.text) {
        IVREL_REPORT(AO_IS_SAME_POINTER, nullptr);
        generic->dataType = type;
        return TRUE;
    }
    // Copied before the old value goes: the struct may point into it.
    const bool settable = settable_type(type);
    GenericCell fresh{};
    // A type that cannot be set skips the copy, so fresh stays zeroed. The Generic then takes the
    // new type with an empty value and the type is reported, whereas GEN_SetValue keeps the old
    // value in that case.
    if (settable && !copy_into(fresh, type, value, BlobRule::MeasureHeader))
        return FALSE;
    free_cell(generic->cell, generic->dataType);
    generic->cell = fresh;
    generic->dataType = type;
    if (!settable)
        report_type_name(type, __FILE__, __LINE__);
    return TRUE;
}

extern "C" IVREL_API int32_t GEN_GetSize(Generic *generic) noexcept
{
    // A null Generic gives 0 without a report.
    return generic ? GEN_TypeToSize(generic->dataType, value_pointer(generic)) : 0;
}

extern "C" IVREL_API int32_t GEN_TypeToSize(DataType dataType, const void *value) noexcept
{
    switch (dataType) {
    case DT_UNKNOWN: return 0;
    case DT_STRING:
    case DT_DATE: {
        if (!value)
            return 0;
        // The terminator counts, so "abc" gives 4. Lengths beyond the result type are capped at
        // INT32_MAX.
        const size_t length = std::strlen(static_cast<const char *>(value)) + 1;
        return length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    }
    // For byte strings and blobs this is the size of the record, not of the bytes it points to.
    case DT_BYTESTR: return static_cast<int32_t>(sizeof(ByteStream));
    case DT_BLOB: return static_cast<int32_t>(sizeof(BlobRecord));
    case DT_EXTERNALREFERENCE: return value ? StringSequenceCountToSize(static_cast<const char *>(value), 3) : 0;
    // Leaves the switch for the report below, although fixed_size knows this type; without this
    // case the default would return 4. DT_UNKNOWN, in contrast, gives 0 without a report.
    case DT_ID: break;
    default:
        if (const size_t size = fixed_size(dataType))
            return static_cast<int32_t>(size);
        break;
    }
    report_type_name(dataType, __FILE__, __LINE__);
    return 0;
}

extern "C" IVREL_API int32_t GEN_TypeToSizeFromStruct(const ValueStruct *valueStruct) noexcept
{
    if (!valueStruct) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "GEN_TypeToSizeFromStruct");
        return 0;
    }
    // The struct's count plays no part: the result is the size of one value, even for a struct of
    // several.
    return GEN_TypeToSize(valueStruct->dataType, valueStruct->values);
}

extern "C" IVREL_API int32_t GEN_Compare(Generic *first, Generic *second) noexcept
{
    CHECK_GENERIC_CAPITAL(first, -999);
    CHECK_GENERIC_CAPITAL(second, -999);
    // Generics of different types are told apart by their type codes alone, without looking at the
    // values. Units and formats are not compared at all, so 1 in one unit equals 1 in another.
    if (first->dataType != second->dataType)
        return first->dataType - second->dataType;
    const GenericCell &a = first->cell;
    const GenericCell &b = second->cell;
    switch (first->dataType) {
    // Only texts and bytes of equal length give an order of -1, 0 or 1. Numbers give 0 or 1, so
    // their result cannot be used for sorting.
    case DT_STRING:
    case DT_DATE: return compare_texts(a.text, b.text);
    case DT_SHORT: return a.shortValue != b.shortValue;
    case DT_FLOAT: return reals_differ(a.floatValue, b.floatValue);
    case DT_BOOLEAN:
    case DT_BYTE: return a.byteValue != b.byteValue;
    case DT_LONG: return a.longValue != b.longValue;
    case DT_DOUBLE: return reals_differ(a.doubleValue, b.doubleValue);
    case DT_LONGLONG: return !same_unit(a.longlongValue, b.longlongValue);
    case DT_COMPLEX:
        return reals_differ(a.complexValue.real, b.complexValue.real) ||
               reals_differ(a.complexValue.imaginary, b.complexValue.imaginary);
    case DT_DCOMPLEX:
        return reals_differ(a.dcomplexValue.real, b.dcomplexValue.real) ||
               reals_differ(a.dcomplexValue.imaginary, b.dcomplexValue.imaginary);
    case DT_BYTESTR:
        if (a.bytes.length != b.bytes.length)
            return 1;
        return compare_bytes(a.bytes.stream, b.bytes.stream, a.bytes.length);
    case DT_BLOB: {
        // Cheap length tests come first, and the value lengths must match before compare_bytes
        // reads both buffers with one count.
        if (a.blob.headerLength != b.blob.headerLength)
            return 1;
        if (const int32_t headers = compare_texts(a.blob.header, b.blob.header))
            return headers;
        if (a.blob.valueLength != b.blob.valueLength)
            return 1;
        return compare_bytes(a.blob.values, b.blob.values, a.blob.valueLength);
    }
    default: report_type_name(first->dataType, __FILE__, __LINE__); return 0;
    }
}

extern "C" IVREL_API int32_t GEN_CompareString(Generic *generic, const char *text, int32_t mode) noexcept
{
    CHECK_GENERIC_CAPITAL(generic, -999);
    // While the text is absent, a null text or the pattern "*" matches with 0, and any other text
    // is reported and gives -999. This holds for dates too, as it comes before the DT_STRING test.
    if (is_text_type(generic->dataType) && !generic->cell.text) {
        if (!text || std::strcmp(text, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_VALUE, nullptr);
        return -999;
    }
    if (!text || generic->dataType != DT_STRING)
        return -999;
    // The text cannot be null here, since an absent one was dealt with above.
    return StringCompare(generic->cell.text, text, mode);
}
