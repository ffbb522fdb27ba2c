// Comparison of one value with an operand under a selection condition, the
// same against a Generic or each element of a Sequence, and the plain sort
// comparators that drivers hand to qsort.
//
// Numbers (DT_ID as its 32-bit id number, DT_ENUM as its number, DT_BOOLEAN
// as 0 or 1), texts and dates answer the equality, set and order conditions
// (a pattern on a number or a date holds); complex values answer
// the equality conditions (EQ, NEQ, INSET, NOTINSET) by both parts and no
// other.  A condition a data type has no rule for (an order condition or a
// pattern on complex values, any condition on byte strings, blobs, external
// references or sequences but DS_LONGLONG) never holds, with a trace line:
// the kernel filters selections with these results, and a condition it
// cannot judge must not admit every value.  The null tests ask only whether
// there is a value.
#include "ivrel_value_compare.h"
#include "foundation/threads/thread_internal.h"
#include "objects/report_watch.h"
#include "foundation/values/value_match.h"
#include "ivrel_error.h"
#include "ivrel_value_conversion.h"
#include "ivrel_datatypes.h"
#include "ivrel_dates.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>

namespace {

bool is_text_type(int32_t type) { return type == DT_STRING || type == DT_DATE; }

template <typename T>
T load(const void *pointer)
{
    T value;
    std::memcpy(&value, pointer, sizeof value);
    return value;
}

// A {low, high} word pair as one signed 64-bit number.
int64_t load_int64(const void *pointer)
{
    const auto words = load<T_LONGLONG>(pointer);
    return static_cast<int64_t>((static_cast<uint64_t>(words.high) << 32) | words.low);
}

// ---- operands of another data type -------------------------------------------

// A number read by its own data type.
struct Number {
    bool real;
    int64_t integer;
    double floating;
};

bool read_number(int32_t type, const void *pointer, Number &out)
{
    switch (type) {
    case DT_SHORT: out = {false, load<int16_t>(pointer), 0.0}; return true;
    case DT_BYTE:
    case DT_BOOLEAN: out = {false, load<uint8_t>(pointer), 0.0}; return true;
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: out = {false, load<int32_t>(pointer), 0.0}; return true;
    case DT_LONGLONG:
    case DS_LONGLONG: out = {false, load_int64(pointer), 0.0}; return true;
    case DT_FLOAT: out = {true, 0, load<float>(pointer)}; return true;
    case DT_DOUBLE: out = {true, 0, load<double>(pointer)}; return true;
    default: return false;
    }
}

// An integer as the value's integer type: its low bits, as the 64-bit operand
// of a 32-bit value is taken by its low word.  A real is cut toward zero and
// held to the type's range; NaN has no integer and gives false.
template <typename T>
bool to_integer(const Number &number, T &out)
{
    if (!number.real) {
        out = static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<uint64_t>(number.integer)));
        return true;
    }
    const double d = number.floating;
    if (std::isnan(d))
        return false;
    if (d <= static_cast<double>(std::numeric_limits<T>::min()))
        out = std::numeric_limits<T>::min();
    else if (d >= static_cast<double>(std::numeric_limits<T>::max()))
        out = std::numeric_limits<T>::max();
    else
        out = static_cast<T>(d);
    return true;
}

// Holds an operand brought to the value's layout.
union OperandCell {
    int16_t i2;
    uint8_t u1;
    int32_t i4;
    int64_t i8;
    float r4;
    double r8;
};

// Brings a numeric operand to the numeric value type.  False when the operand
// is no number or has no value of that type.
bool convert_number(int32_t valueType, int32_t operandType, const void *operand, OperandCell &cell)
{
    Number number{};
    if (!read_number(operandType, operand, number))
        return false;
    switch (valueType) {
    case DT_SHORT: return to_integer(number, cell.i2);
    case DT_BYTE: return to_integer(number, cell.u1);
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return to_integer(number, cell.i4);
    case DT_BOOLEAN: {
        // Any value other than 0 is true.
        cell.u1 = number.real ? (number.floating != 0.0 ? 1 : 0) : (number.integer != 0 ? 1 : 0);
        return true;
    }
    case DT_LONGLONG:
    case DS_LONGLONG: return to_integer(number, cell.i8);
    case DT_FLOAT:
        cell.r4 = number.real ? static_cast<float>(number.floating) : static_cast<float>(number.integer);
        return true;
    case DT_DOUBLE: cell.r8 = number.real ? number.floating : static_cast<double>(number.integer); return true;
    default: return false;
    }
}

bool is_number_type(int32_t type)
{
    switch (type) {
    case DT_SHORT:
    case DT_BYTE:
    case DT_LONG:
    case DT_FLOAT:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DS_LONGLONG:
    case DT_ID:
    case DT_ENUM:
    case DT_BOOLEAN: return true;
    default: return false;
    }
}

bool is_complex_type(int32_t type) { return type == DT_COMPLEX || type == DT_DCOMPLEX; }

// Whether the data type has a rule for the condition (without its
// case-blind form).  The null tests are answered for every type.
bool has_rule(int32_t type, SelCondition plain)
{
    if (plain == SELCOND_IS_NULL || plain == SELCOND_IS_NOT_NULL)
        return true;
    if (is_complex_type(type))
        return plain == SELCOND_EQ || plain == SELCOND_NEQ || plain == SELCOND_INSET || plain == SELCOND_NOTINSET;
    return is_text_type(type) || is_number_type(type);
}

// The data type a text operand is read as: an id is read as its number.
// An enumeration is read as its item's number, a sequence compared element
// by element as a number of its element's type.
int32_t text_target(int32_t type)
{
    switch (type) {
    case DT_ID:
    case DT_ENUM:
    case DS_LONG: return DT_LONG;
    case DS_LONGLONG: return DT_LONGLONG;
    default: return type;
    }
}

// Frees a value made by ConvertStringToValue, with what it points to.
void free_converted(int32_t type, void *value)
{
    if (type == DT_BYTESTR) {
        std::free(static_cast<ByteStream *>(value)->stream);
    } else if (type == DT_BLOB) {
        auto *blob = static_cast<BlobRecord *>(value);
        std::free(blob->header);
        std::free(blob->values);
    }
    std::free(value);
}

// Owns a converted operand for the length of one comparison.
class ConvertedOperand {
public:
    ConvertedOperand(int32_t type, void *value) noexcept : type_(type), value_(value) {}
    ~ConvertedOperand()
    {
        if (value_)
            free_converted(type_, value_);
    }
    ConvertedOperand(const ConvertedOperand &) = delete;
    ConvertedOperand &operator=(const ConvertedOperand &) = delete;

private:
    int32_t type_;
    void *value_;
};

// ---- evaluation by data type --------------------------------------------------

// The six order conditions on two numbers of one type; any other holds.
template <typename T>
bool compare_ordered(T value, T operand, SelCondition condition)
{
    switch (condition) {
    case SELCOND_EQ:
    case SELCOND_INSET: return value == operand;
    case SELCOND_NEQ:
    case SELCOND_NOTINSET: return value != operand;
    case SELCOND_LT: return value < operand;
    case SELCOND_GT: return value > operand;
    case SELCOND_LTE: return value <= operand;
    case SELCOND_GTE: return value >= operand;
    default: return true;
    }
}

// Owns a text copy made for one comparison.
struct TextCopy {
    char *text = nullptr;
    TextCopy() = default;
    TextCopy(const TextCopy &) = delete;
    TextCopy &operator=(const TextCopy &) = delete;
    ~TextCopy() { std::free(text); }
};

bool compare_texts(const char *value, const char *operand, SelCondition condition, bool caseBlind)
{
    TextCopy upperValue, upperOperand;
    if (caseBlind) {
        upperValue.text = strupcase(value);
        upperOperand.text = strupcase(operand);
        if (!upperValue.text || !upperOperand.text)
            return false;
        value = upperValue.text;
        operand = upperOperand.text;
    }
    switch (condition) {
    case SELCOND_EQ:
    case SELCOND_INSET: return std::strcmp(value, operand) == 0;
    case SELCOND_NEQ:
    case SELCOND_NOTINSET: return std::strcmp(value, operand) != 0;
    // strcmp orders by the bytes taken as unsigned.
    case SELCOND_LT: return std::strcmp(value, operand) < 0;
    case SELCOND_GT: return std::strcmp(value, operand) > 0;
    case SELCOND_LTE: return std::strcmp(value, operand) <= 0;
    case SELCOND_GTE: return std::strcmp(value, operand) >= 0;
    case SELCOND_LIKE: return strmatch(value, operand, 0) == 0;
    case SELCOND_NOTLIKE: return strmatch(value, operand, 0) != 0;
    default: return true;
    }
}

// Seconds since 1970 of a date text; a text with a '/' is first read in the
// short form "YY/MM/DD hh:mm:ss".  -1 for a date that cannot be read.
int32_t date_seconds(const char *date)
{
    if (!std::strchr(date, '/'))
        return ConvertDateString2UnixTime(date);
    TextCopy converted;
    converted.text = ConvertGermanDate2AsamDate(date);
    return converted.text ? ConvertDateString2UnixTime(converted.text) : -1;
}

bool compare_numbers(int32_t type, const void *value, const void *operand, SelCondition condition)
{
    switch (type) {
    case DT_SHORT: return compare_ordered(load<int16_t>(value), load<int16_t>(operand), condition);
    case DT_BYTE: return compare_ordered(load<uint8_t>(value), load<uint8_t>(operand), condition);
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return compare_ordered(load<int32_t>(value), load<int32_t>(operand), condition);
    case DT_BOOLEAN:
        return compare_ordered(load<uint8_t>(value) != 0 ? 1 : 0, load<uint8_t>(operand) != 0 ? 1 : 0, condition);
    case DT_FLOAT: return compare_ordered(load<float>(value), load<float>(operand), condition);
    case DT_DOUBLE: return compare_ordered(load<double>(value), load<double>(operand), condition);
    default: return compare_ordered(load_int64(value), load_int64(operand), condition);
    }
}

void trace_not_supported(int32_t type)
{
    if (!ivrel::trace_wanted())
        return;
    const char *name = DataTypeToName(type);
    char number[16];
    if (!name) {
        std::snprintf(number, sizeof number, "%d", static_cast<int>(type));
        name = number;
    }
    IVREL_Debug("CompareValue: Data type <%s> is not supported.\n", 0, name);
}

// The two parts of a complex value, or of a number as a complex value with
// no imaginary part; false for any other type.
bool read_complex(int32_t type, const void *pointer, double &real, double &imaginary)
{
    if (type == DT_COMPLEX) {
        const auto c = load<IvrelComplex>(pointer);
        real = c.real;
        imaginary = c.imaginary;
        return true;
    }
    if (type == DT_DCOMPLEX) {
        const auto c = load<IvrelDComplex>(pointer);
        real = c.real;
        imaginary = c.imaginary;
        return true;
    }
    Number number{};
    if (!read_number(type, pointer, number))
        return false;
    real = number.real ? number.floating : static_cast<double>(number.integer);
    imaginary = 0.0;
    return true;
}

// Equality of a complex value with an operand, part by part in the value's
// precision (has_rule admits no other condition).  An operand without a
// complex value holds, as an operand of a number that cannot be brought to
// the value's type does.
bool compare_complex(int32_t type, const void *value, SelCondition plain, int32_t operandType, const void *operand)
{
    double real, imaginary, operandReal, operandImaginary;
    read_complex(type, value, real, imaginary);
    if (!read_complex(operandType, operand, operandReal, operandImaginary))
        return true;
    if (type == DT_COMPLEX) {
        operandReal = static_cast<float>(operandReal);
        operandImaginary = static_cast<float>(operandImaginary);
    }
    const bool equal = real == operandReal && imaginary == operandImaginary;
    return plain == SELCOND_EQ || plain == SELCOND_INSET ? equal : !equal;
}

bool compare_value(int32_t type, const void *value, SelCondition condition, int32_t operandType, const void *operand)
{
    // The null tests ask whether there is a value, whatever the operand.
    if (condition == SELCOND_IS_NULL)
        return !value;
    if (condition == SELCOND_IS_NOT_NULL)
        return value != nullptr;
    // A condition the type has no rule for never holds.
    if (!has_rule(type, ConditionCaseblind(condition, nullptr))) {
        if (value)
            trace_not_supported(type);
        return false;
    }
    if (!value || !operand)
        return true;

    void *converted = nullptr;
    OperandCell cell{};
    if (operandType != type) {
        if (operandType == DT_STRING) {
            converted = ConvertStringToValue(static_cast<const char *>(operand), text_target(type));
            if (!converted)
                return true;
            operand = converted;
            operandType = type;
        } else if (is_complex_type(type)) {
            // Compared part by part below.
        } else if (is_number_type(type)) {
            // A number of another type is brought to the value's type (a
            // 64-bit operand of a 32-bit value by its low word, a 32-bit
            // operand of a 64-bit value with its sign); an operand that is no
            // number cannot be compared with one.
            if (!convert_number(type, operandType, operand, cell))
                return true;
            operand = &cell;
        } else if (is_text_type(type) && !is_text_type(operandType)) {
            return true;  // no text to compare with
        }
    }
    ConvertedOperand owner(text_target(type), converted);

    uint8_t caseBlind = 0;
    condition = ConditionCaseblind(condition, &caseBlind);

    switch (type) {
    case DT_STRING:
        return compare_texts(static_cast<const char *>(value), static_cast<const char *>(operand), condition,
                             caseBlind != 0);
    case DT_DATE:
        return compare_ordered(date_seconds(static_cast<const char *>(value)),
                               date_seconds(static_cast<const char *>(operand)), condition);
    case DT_COMPLEX:
    case DT_DCOMPLEX: return compare_complex(type, value, condition, operandType, operand);
    default: return compare_numbers(type, value, operand, condition);
    }
}

bool compare_with_sequence(const void *value, int32_t type, SelCondition condition, Sequence *sequence)
{
    // A condition the type has no rule for never holds, NOTINSET included.
    if (!has_rule(type, ConditionCaseblind(condition, nullptr))) {
        trace_not_supported(type);
        return false;
    }
    // Not in the set: no element is equal.
    if (condition == SELCOND_NOTINSET || condition == SELCOND_CI_NOTINSET)
        return !compare_with_sequence(value, type, condition == SELCOND_NOTINSET ? SELCOND_INSET : SELCOND_CI_INSET,
                                      sequence);
    const int32_t count = SEQ_GetCount(sequence);
    const int32_t elementType = SEQ_GetDataType(sequence);
    for (int32_t i = 0; i < count; ++i) {
        void *element = SEQ_GetElement(sequence, i);
        const bool holds = compare_value(type, value, condition, elementType, element);
        // Byte-string and blob elements are records made for this call.
        if (elementType == DT_BYTESTR || elementType == DT_BLOB)
            std::free(element);
        if (holds)
            return true;
    }
    return false;
}

// The difference of two reals as a 32-bit result: cut toward zero to 64 bits,
// low word kept.  A difference without a 64-bit value (NaN, beyond the range)
// gives the integer-indefinite value, whose low word is 0.
int32_t real_difference(double a, double b)
{
    const double difference = a - b;
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (std::isnan(difference) || difference >= limit || difference < -limit)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(difference))));
}

// The wrapping 32-bit difference a - b.
int32_t wrapping_difference(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Sort order of missing values: a missing a after a present b, equal when
// both are missing.  False when both are present.
bool order_missing(const void *a, const void *b, int32_t &result)
{
    if (a && b)
        return false;
    result = !a ? (b ? 1 : 0) : -1;
    return true;
}

}  // namespace

extern "C" {

IVREL_API SelCondition ConditionCaseblind(SelCondition condition, uint8_t *caseBlind) noexcept
{
    SelCondition plain;
    switch (condition) {
    case SELCOND_CASEBLIND_EQ:
    case SELCOND_CI_EQ: plain = SELCOND_EQ; break;
    case SELCOND_CI_NEQ: plain = SELCOND_NEQ; break;
    case SELCOND_CI_LT: plain = SELCOND_LT; break;
    case SELCOND_CI_GT: plain = SELCOND_GT; break;
    case SELCOND_CI_LTE: plain = SELCOND_LTE; break;
    case SELCOND_CI_GTE: plain = SELCOND_GTE; break;
    case SELCOND_CI_INSET: plain = SELCOND_INSET; break;
    case SELCOND_CI_NOTINSET: plain = SELCOND_NOTINSET; break;
    case SELCOND_CI_LIKE: plain = SELCOND_LIKE; break;
    default: return condition;
    }
    if (caseBlind)
        *caseBlind = 1;
    return plain;
}

IVREL_API ivbool CompareValue(int32_t dataType, const void *value, SelCondition condition, int32_t operandType,
                              const void *operand) noexcept
{
    return compare_value(dataType, value, condition, operandType, operand) ? TRUE : FALSE;
}

IVREL_API ivbool CompareValueWithObject(const void *value, int32_t dataType, SelCondition condition,
                                        void *object) noexcept
{
    if (condition == SELCOND_IS_NULL)
        return value ? FALSE : TRUE;
    if (condition == SELCOND_IS_NOT_NULL)
        return value ? TRUE : FALSE;
    if (!value || !object)
        return FALSE;
    switch (getObjType(object)) {
    case OBJ_GENERIC: {
        auto *generic = static_cast<Generic *>(object);
        return compare_value(dataType, value, condition, GEN_GetDataType(generic), GEN_GetValue(generic));
    }
    case OBJ_SEQUENCE: return compare_with_sequence(value, dataType, condition, static_cast<Sequence *>(object));
    default: return TRUE;
    }
}

IVREL_API int32_t CompareByte(const void *a, const void *b) noexcept
{
    int32_t result;
    if (order_missing(a, b, result))
        return result;
    return static_cast<int32_t>(load<uint8_t>(a)) - static_cast<int32_t>(load<uint8_t>(b));
}

IVREL_API int32_t CompareInt2(const void *a, const void *b) noexcept
{
    int32_t result;
    if (order_missing(a, b, result))
        return result;
    return static_cast<int32_t>(load<int16_t>(a)) - static_cast<int32_t>(load<int16_t>(b));
}

IVREL_API int32_t CompareInt4(const void *a, const void *b) noexcept
{
    int32_t result;
    if (order_missing(a, b, result))
        return result;
    return wrapping_difference(load<uint32_t>(a), load<uint32_t>(b));
}

IVREL_API int32_t CompareInt8(const void *a, const void *b) noexcept
{
    int32_t result;
    if (order_missing(a, b, result))
        return result;
    const auto first = load<T_LONGLONG>(a);
    const auto second = load<T_LONGLONG>(b);
    if (first.high != second.high)
        return wrapping_difference(first.high, second.high);
    return wrapping_difference(first.low, second.low);
}

IVREL_API int32_t CompareReal4(const void *a, const void *b) noexcept
{
    int32_t result;
    if (order_missing(a, b, result))
        return result;
    return real_difference(load<float>(a), load<float>(b));
}

IVREL_API int32_t CompareReal8(const void *a, const void *b) noexcept
{
    int32_t result;
    if (order_missing(a, b, result))
        return result;
    return real_difference(load<double>(a), load<double>(b));
}

}  // extern "C"

// ---- a condition prepared for many values ------------------------------------

namespace ivrel {

struct ValueMatch::Set {
    bool negated = false;     // NOTINSET
    bool caseBlind = false;   // texts upper-cased
    bool matchesAll = false;  // an element that cannot be judged holds for every value
    std::unordered_set<int64_t> integers;
    std::unordered_set<double> reals;
    std::unordered_set<std::string> texts;
};

namespace {

// Below this many elements a plain walk is as fast as a lookup.
constexpr int32_t kHashedFrom = 8;

bool is_integer_type(int32_t type)
{
    return type == DT_SHORT || type == DT_BYTE || type == DT_LONG || type == DT_LONGLONG || type == DS_LONGLONG ||
           type == DT_ID || type == DT_ENUM || type == DT_BOOLEAN;
}

int64_t integer_of(int32_t type, const void *value)
{
    switch (type) {
    case DT_SHORT: return load<int16_t>(value);
    case DT_BYTE: return load<uint8_t>(value);
    case DT_BOOLEAN: return load<uint8_t>(value) != 0 ? 1 : 0;
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return load<int32_t>(value);
    default: return load_int64(value);
    }
}

double real_of(int32_t type, const void *value)
{
    return type == DT_FLOAT ? static_cast<double>(load<float>(value)) : load<double>(value);
}

std::string upper(const char *text)
{
    std::string result(text);
    for (char &c : result)  // as strupcase maps
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// Puts one element of the set in, brought to the value's type as
// compare_value brings an operand; false when it cannot be judged.
bool add_element(ValueMatch::Set &set, int32_t type, int32_t elementType, const void *element)
{
    if (!element)
        return false;
    if (type == DT_STRING) {
        if (!is_text_type(elementType))
            return false;
        const char *text = static_cast<const char *>(element);
        set.texts.insert(set.caseBlind ? upper(text) : std::string(text));
        return true;
    }
    void *converted = nullptr;
    OperandCell cell{};
    const void *operand = element;
    if (elementType != type) {
        if (elementType == DT_STRING) {
            converted = ConvertStringToValue(static_cast<const char *>(element), text_target(type));
            if (!converted)
                return false;
            operand = converted;
        } else {
            if (!convert_number(type, elementType, element, cell))
                return false;
            operand = &cell;
        }
    }
    ConvertedOperand owner(text_target(type), converted);
    if (is_integer_type(type))
        set.integers.insert(integer_of(type, operand));
    else
        set.reals.insert(real_of(type, operand));  // NaN never equals a value
    return true;
}

// The size of one value of a number type as it lies in memory.
size_t number_size(int32_t type)
{
    switch (type) {
    case DT_BYTE:
    case DT_BOOLEAN: return 1;
    case DT_SHORT: return 2;
    case DT_LONG:
    case DT_ID:
    case DT_ENUM:
    case DT_FLOAT: return 4;
    default: return 8;
    }
}

}  // namespace

namespace {

// Whether a condition on values of the data type reads a text operand as a
// number of the type (see check_operand_text).
bool reads_text_as_number(int32_t dataType, SelCondition condition, void *object)
{
    if (!object || condition == SELCOND_IS_NULL || condition == SELCOND_IS_NOT_NULL)
        return false;
    switch (text_target(dataType)) {
    case DT_SHORT:
    case DT_BYTE:
    case DT_BOOLEAN:
    case DT_LONG:
    case DT_FLOAT:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX:
    case DT_DCOMPLEX: break;
    default: return false;
    }
    // A condition the type has no rule for holds for no value, whatever the
    // operand.
    return has_rule(dataType, ConditionCaseblind(condition, nullptr));
}

}  // namespace

bool operand_has_text(int32_t dataType, SelCondition condition, void *object) noexcept
{
    if (!reads_text_as_number(dataType, condition, object))
        return false;
    const uint32_t kind = getObjType(object);
    if (kind == OBJ_GENERIC)
        return GEN_GetDataType(static_cast<Generic *>(object)) == DT_STRING;
    if (kind == OBJ_SEQUENCE)
        return SEQ_GetDataType(static_cast<Sequence *>(object)) == DT_STRING;
    return false;
}

OperandText check_operand_text(int32_t dataType, SelCondition condition, void *object, const char *&unreadable) noexcept
{
    unreadable = nullptr;
    if (!reads_text_as_number(dataType, condition, object))
        return OperandText::Readable;
    const int32_t target = text_target(dataType);
    // One text: readable, unreadable, or unknown for want of memory.
    auto check = [&](const char *text) {
        if (!text)
            return OperandText::Readable;
        ReportWatch watch;
        void *converted = ConvertStringToValue(text, target);
        if (converted) {
            free_converted(target, converted);
            return OperandText::Readable;
        }
        if (watch.reported() && ERR_GetLast() == AO_NO_MEMORY)
            return OperandText::NoMemory;
        unreadable = text;
        return OperandText::Unreadable;
    };
    const uint32_t kind = getObjType(object);
    if (kind == OBJ_GENERIC) {
        auto *generic = static_cast<Generic *>(object);
        if (GEN_GetDataType(generic) != DT_STRING)
            return OperandText::Readable;
        return check(static_cast<const char *>(GEN_GetValue(generic)));
    }
    if (kind == OBJ_SEQUENCE) {
        auto *sequence = static_cast<Sequence *>(object);
        if (SEQ_GetDataType(sequence) != DT_STRING)
            return OperandText::Readable;
        const int32_t count = SEQ_GetCount(sequence);
        for (int32_t i = 0; i < count; ++i) {
            const OperandText result = check(static_cast<const char *>(SEQ_GetElement(sequence, i)));
            if (result != OperandText::Readable)
                return result;
        }
    }
    return OperandText::Readable;
}

void ValueMatch::prepare_scalar() noexcept
{
    if (condition_ == SELCOND_IS_NULL || condition_ == SELCOND_IS_NOT_NULL || !object_)
        return;
    const uint32_t kind = getObjType(object_);
    if (kind != OBJ_GENERIC && kind != OBJ_SEQUENCE)
        return;
    plain_ = ConditionCaseblind(condition_, nullptr);
    // A condition the type has no rule for holds for no value against a
    // Generic or a Sequence; it is traced once, not for every value.
    if (!has_rule(type_, plain_)) {
        scalar_ = Scalar::NoneHold;
        return;
    }
    if (!is_number_type(type_) || kind != OBJ_GENERIC)
        return;
    auto *generic = static_cast<Generic *>(object_);
    const int32_t operandType = GEN_GetDataType(generic);
    const void *operand = GEN_GetValue(generic);
    // As compare_value goes: an operand without a value, or a number of
    // another type without a value of this one, lets every value pass.
    if (!operand) {
        scalar_ = Scalar::AllHold;
        return;
    }
    if (operandType == type_) {
        std::memcpy(operand_, operand, number_size(type_));
    } else if (operandType == DT_STRING) {
        // A text that cannot be read is left to the comparison of each
        // value, which reports it as it always has.
        void *converted = ConvertStringToValue(static_cast<const char *>(operand), text_target(type_));
        if (!converted)
            return;
        std::memcpy(operand_, converted, number_size(type_));
        free_converted(type_, converted);
    } else {
        OperandCell cell{};
        if (!convert_number(type_, operandType, operand, cell)) {
            scalar_ = Scalar::AllHold;
            return;
        }
        std::memcpy(operand_, &cell, number_size(type_));
    }
    scalar_ = Scalar::Value;
}

namespace {

// Values against a prepared operand of their type under one order
// condition, as compare_numbers judges each (a missing value holds not).
template <typename T, typename Read>
void judge_run(const void *const *values, int32_t count, T operand, SelCondition condition, Read read, bool *results)
{
    switch (condition) {
    case SELCOND_EQ:
    case SELCOND_INSET:
        for (int32_t k = 0; k < count; ++k)
            results[k] = values[k] && read(values[k]) == operand;
        return;
    case SELCOND_NEQ:
    case SELCOND_NOTINSET:
        for (int32_t k = 0; k < count; ++k)
            results[k] = values[k] && read(values[k]) != operand;
        return;
    case SELCOND_LT:
        for (int32_t k = 0; k < count; ++k)
            results[k] = values[k] && read(values[k]) < operand;
        return;
    case SELCOND_GT:
        for (int32_t k = 0; k < count; ++k)
            results[k] = values[k] && read(values[k]) > operand;
        return;
    case SELCOND_LTE:
        for (int32_t k = 0; k < count; ++k)
            results[k] = values[k] && read(values[k]) <= operand;
        return;
    case SELCOND_GTE:
        for (int32_t k = 0; k < count; ++k)
            results[k] = values[k] && read(values[k]) >= operand;
        return;
    default:
        for (int32_t k = 0; k < count; ++k)
            results[k] = values[k] != nullptr;
        return;
    }
}

// compare_numbers over many values; false for a type judged one by one.
bool judge_numbers(int32_t type, const void *const *values, int32_t count, const void *operand, SelCondition condition,
                   bool *results)
{
    switch (type) {
    case DT_SHORT:
        judge_run(
            values, count, load<int16_t>(operand), condition, [](const void *p) { return load<int16_t>(p); }, results);
        return true;
    case DT_LONG:
    case DT_ID:
    case DT_ENUM:
        judge_run(
            values, count, load<int32_t>(operand), condition, [](const void *p) { return load<int32_t>(p); }, results);
        return true;
    case DT_FLOAT:
        judge_run(
            values, count, load<float>(operand), condition, [](const void *p) { return load<float>(p); }, results);
        return true;
    case DT_DOUBLE:
        judge_run(
            values, count, load<double>(operand), condition, [](const void *p) { return load<double>(p); }, results);
        return true;
    case DT_LONGLONG:
    case DS_LONGLONG:
        judge_run(
            values, count, load_int64(operand), condition, [](const void *p) { return load_int64(p); }, results);
        return true;
    default: return false;
    }
}

}  // namespace

ValueMatch::ValueMatch(int32_t dataType, SelCondition condition, void *object) noexcept
    : type_(dataType), condition_(condition), object_(object)
{
    prepare_scalar();
    const bool inSet = condition == SELCOND_INSET || condition == SELCOND_CI_INSET;
    const bool notInSet = condition == SELCOND_NOTINSET || condition == SELCOND_CI_NOTINSET;
    if (!object || (!inSet && !notInSet) || getObjType(object) != OBJ_SEQUENCE)
        return;
    if (dataType != DT_STRING && !(is_number_type(dataType)))
        return;
    auto *sequence = static_cast<Sequence *>(object);
    const int32_t count = SEQ_GetCount(sequence);
    const int32_t elementType = SEQ_GetDataType(sequence);
    if (count < kHashedFrom || elementType == DT_BYTESTR || elementType == DT_BLOB)
        return;
    try {
        auto set = std::make_unique<Set>();
        set->negated = notInSet;
        set->caseBlind = dataType == DT_STRING && (condition == SELCOND_CI_INSET || condition == SELCOND_CI_NOTINSET);
        for (int32_t i = 0; i < count && !set->matchesAll; ++i)
            if (!add_element(*set, dataType, elementType, SEQ_GetElement(sequence, i)))
                set->matchesAll = true;
        set_ = std::move(set);
    } catch (...) {
        // Without memory for the set every value is compared one by one.
        set_.reset();
    }
}

ValueMatch::~ValueMatch() = default;

void ValueMatch::holds_each(const void *const *values, int32_t dataType, int32_t count, bool *results) const noexcept
{
    if (scalar_ == Scalar::Value && dataType == type_ && judge_numbers(type_, values, count, operand_, plain_, results))
        return;
    for (int32_t k = 0; k < count; ++k)
        results[k] = holds(values[k], dataType);
}

bool ValueMatch::holds(const void *value, int32_t dataType) const noexcept
{
    if (scalar_ == Scalar::NoneHold && dataType == type_) {
        if (value && !traced_) {
            traced_ = true;
            trace_not_supported(type_);
        }
        return false;
    }
    if (scalar_ != Scalar::None && dataType == type_) {
        if (!value)
            return false;
        return scalar_ == Scalar::AllHold || compare_numbers(type_, value, operand_, plain_);
    }
    if (!set_ || dataType != type_ || !value)
        return CompareValueWithObject(value, dataType, condition_, object_) != FALSE;
    bool found = set_->matchesAll;
    if (!found) {
        try {
            if (type_ == DT_STRING) {
                const char *text = static_cast<const char *>(value);
                found = set_->texts.count(set_->caseBlind ? upper(text) : std::string(text)) > 0;
            } else if (is_integer_type(type_)) {
                found = set_->integers.count(integer_of(type_, value)) > 0;
            } else {
                found = set_->reals.count(real_of(type_, value)) > 0;
            }
        } catch (...) {
            return CompareValueWithObject(value, dataType, condition_, object_) != FALSE;
        }
    }
    return set_->negated ? !found : found;
}

int32_t element_type_of(int32_t dataType) noexcept
{
    return dataType == DS_LONG ? DT_LONG : dataType == DS_LONGLONG ? DT_LONGLONG : 0;
}

bool holds_by_elements(const ValueMatch &match, int32_t elementType, const void *values, int32_t count) noexcept
{
    const SelCondition plain = ConditionCaseblind(match.condition(), nullptr);
    const bool every = plain == SELCOND_NEQ || plain == SELCOND_NOTINSET || plain == SELCOND_NOTLIKE;
    if (!values || count < 1)
        return every || match.holds(nullptr, elementType);
    const size_t size = elementType == DT_LONG ? sizeof(int32_t) : sizeof(T_LONGLONG);
    const auto *bytes = static_cast<const unsigned char *>(values);
    for (int32_t i = 0; i < count; ++i) {
        const bool held = match.holds(bytes + static_cast<size_t>(i) * size, elementType);
        if (held != every)
            return held;
    }
    return every;
}

}  // namespace ivrel
