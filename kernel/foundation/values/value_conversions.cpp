// Texts to values and value arrays, the scalar readers of value pointers, and
// the calibration routines.  A number is read only when it is the whole text
// (white space around it aside): the digits as the C run-time's strtol and
// strtod read them, always in the C locale.  A text that is no number of the
// type, or a number outside the type's range, is refused with a report
// naming it: an integer is never cut or held to its type.
#include "ivrel_value_conversion.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <locale.h>

namespace {

// The C locale, made once; (locale_t)0 only when it could not be made.
locale_t c_locale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether only white space follows.
bool only_space(const char *p)
{
    while (is_space(*p))
        ++p;
    return *p == '\0';
}

// How a text read as a number of a type went.
enum class Parsed {
    Value,       // a number of the type
    NoNumber,    // no number of the type's form
    OutOfRange,  // a number, outside the type's range
};

// A decimal number of strtol's form that is the whole text (white space
// around it aside), within [low, high].
Parsed parse_integer(const char *text, locale_t locale, long low, long high, int32_t &out)
{
    char *end = nullptr;
    errno = 0;
    const long value = strtol_l(text, &end, 10, locale);
    if (end == text || !only_space(end))
        return Parsed::NoNumber;
    if (errno == ERANGE || value < low || value > high)
        return Parsed::OutOfRange;
    out = static_cast<int32_t>(value);
    return Parsed::Value;
}

Parsed parse_int32(const char *text, locale_t locale, int32_t &out)
{
    return parse_integer(text, locale, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), out);
}

Parsed parse_int16(const char *text, locale_t locale, int16_t &out)
{
    int32_t value = 0;
    const Parsed parsed =
        parse_integer(text, locale, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), value);
    out = static_cast<int16_t>(value);
    return parsed;
}

// A byte: 0 to 255.
Parsed parse_uint8(const char *text, locale_t locale, uint8_t &out)
{
    int32_t value = 0;
    const Parsed parsed = parse_integer(text, locale, 0, std::numeric_limits<uint8_t>::max(), value);
    out = static_cast<uint8_t>(value);
    return parsed;
}

// A real number of strtod's form starting the text; end behind it.  False
// when none starts it.
bool parse_real_at(const char *text, locale_t locale, double &out, const char *&end)
{
    char *stop = nullptr;
    out = strtod_l(text, &stop, locale);
    end = stop;
    return stop != text;
}

bool parse_double(const char *text, locale_t locale, double &out)
{
    const char *end = nullptr;
    return parse_real_at(text, locale, out, end) && only_space(end);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A 64-bit number that is the whole text: "0x" or "0X" and hexadecimal
// digits (HexToLongLong), else a signed decimal within the 64-bit range.
Parsed parse_longlong(const char *text, T_LONGLONG *record)
{
    const char *p = text;
    while (is_space(*p))
        ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char *digits = p + 2;
        const char *q = digits;
        while (is_hex_digit(*q))
            ++q;
        if (q == digits || !only_space(q))
            return Parsed::NoNumber;
        // HexToLongLong reads every character as a digit: only the digits
        // are handed to it; more than 64 bits are no 64-bit number.
        while (q - digits > 16 && *digits == '0')
            ++digits;
        const size_t length = static_cast<size_t>(q - digits);
        if (length > 16)
            return Parsed::OutOfRange;
        char buffer[17];
        std::memcpy(buffer, digits, length);
        buffer[length] = '\0';
        HexToLongLong(buffer, record);
        return Parsed::Value;
    }
    const char *q = p;
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-')
        ++q;
    const char *digits = q;
    uint64_t magnitude = 0;
    bool beyond = false;
    for (; *q >= '0' && *q <= '9'; ++q) {
        const auto digit = static_cast<uint64_t>(*q - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            beyond = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (q == digits || !only_space(q))
        return Parsed::NoNumber;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (beyond || magnitude > limit)
        return Parsed::OutOfRange;
    const uint64_t bits = negative ? uint64_t{0} - magnitude : magnitude;
    *record = T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
    return Parsed::Value;
}

bool same_word(const char *text, const char *word)
{
    for (; *word; ++text, ++word)
        if ((*text >= 'A' && *text <= 'Z' ? *text - 'A' + 'a' : *text) != *word)
            return false;
    return true;
}

// A boolean: "true" or "false" in any case, or a decimal number cut to 8
// bits, as the whole text.
bool parse_boolean(const char *text, locale_t locale, uint8_t &out)
{
    const char *p = text;
    while (is_space(*p))
        ++p;
    if (same_word(p, "true") && only_space(p + 4)) {
        out = 1;
        return true;
    }
    if (same_word(p, "false") && only_space(p + 5)) {
        out = 0;
        return true;
    }
    // A number beyond a byte keeps its truth (never cut to a byte of 0).
    int32_t number = 0;
    if (parse_int32(text, locale, number) != Parsed::Value)
        return false;
    out = number >= 0 && number <= std::numeric_limits<uint8_t>::max() ? static_cast<uint8_t>(number) : 1;
    return true;
}

// A complex number as the whole text: the real part, then optionally the
// imaginary part behind white space, a comma or a 'j' (in the forms
// "1.5 2", "1.5 j2", "1.5j2" and "1.5,2"); no imaginary part gives 0.
bool parse_complex(const char *text, locale_t locale, double &real, double &imaginary)
{
    const char *p = nullptr;
    if (!parse_real_at(text, locale, real, p))
        return false;
    imaginary = 0.0;
    const char *after = p;
    while (is_space(*p))
        ++p;
    if (*p == '\0')
        return true;
    if (*p == ',') {
        ++p;
        while (is_space(*p))
            ++p;
    }
    if (*p == 'j')
        ++p;
    if (p == after)
        return false;  // the real part runs straight into something else
    return parse_real_at(p, locale, imaginary, p) && only_space(p);
}

int hex_digit(unsigned char c)
{
    int upper = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    return upper < ':' ? upper - '0' : upper - 55;
}

}  // namespace

// Internal: not exported.
// New buffer of strlen(text) / 2 bytes, each from two hexadecimal characters
// (unchecked; a trailing odd character is ignored).  NULL for a missing text
// or fewer than one byte, and (reported) when memory runs out.
unsigned char *ConvertHexStringToBytes(const char *text)
{
    if (!text)
        return nullptr;
    size_t count = std::strlen(text) / 2;
    if (count < 1)
        return nullptr;
    auto *bytes = static_cast<unsigned char *>(std::malloc(count));
    if (!bytes) {
        IVREL_REPORT(AO_NO_MEMORY, "ConvertHexStringToBytes");
        return nullptr;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<unsigned>(16 * hex_digit(in[2 * i]) + hex_digit(in[2 * i + 1])));
    return bytes;
}

namespace {

// Byte count of the hexadecimal text, as a record length.
int32_t hex_length(const char *text)
{
    size_t count = std::strlen(text) / 2;
    return count > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ? -1 : static_cast<int32_t>(count);
}

void report_not_implemented(int32_t dataType)
{
    char parameter[64];
    const char *name = DataTypeToName(dataType);
    if (name)
        std::snprintf(parameter, sizeof parameter, "Datatype %s", name);
    else
        std::snprintf(parameter, sizeof parameter, "Datatype %d", dataType);
    IVREL_REPORT(AO_NOT_IMPLEMENTED, parameter);
}

void *new_cell(size_t size)
{
    void *cell = std::calloc(1, size);
    if (!cell)
        IVREL_REPORT(AO_NO_MEMORY, "ConvertStringToValue");
    return cell;
}

template <typename T>
void *new_value(const T &value)
{
    void *cell = new_cell(sizeof(T));
    if (cell)
        std::memcpy(cell, &value, sizeof(T));
    return cell;
}

void *bytes_value(const char *text)
{
    int32_t length = hex_length(text);
    auto *record = static_cast<ByteStream *>(length < 0 ? nullptr : new_cell(sizeof(ByteStream)));
    if (!record)
        return nullptr;
    if (length > 0) {
        record->stream = ConvertHexStringToBytes(text);
        if (!record->stream) {
            std::free(record);
            return nullptr;
        }
        record->length = length;
    }
    return record;
}

// Text form of a blob: an optional leading quote, the header up to the last
// quote, two further characters (", "), then the value bytes in hexadecimal.
void *blob_value(const char *text)
{
    auto *blob = static_cast<BlobRecord *>(new_cell(sizeof(BlobRecord)));
    if (!blob)
        return nullptr;
    const char *start = text[0] == '"' ? text + 1 : text;
    const char *closing = std::strrchr(text, '"');
    if (!closing || closing < start)
        return blob;  // no closing quote: neither header nor values
    size_t headerLength = static_cast<size_t>(closing - start);
    const char *hex = closing + 1;
    int32_t valueLength = std::strlen(hex) >= 2 ? hex_length(hex + 2) : 0;
    if (headerLength > static_cast<size_t>(std::numeric_limits<int32_t>::max()) || valueLength < 0) {
        std::free(blob);
        IVREL_REPORT(AO_NO_MEMORY, "ConvertStringToValue");
        return nullptr;
    }
    blob->header = static_cast<char *>(std::malloc(headerLength + 1));
    if (blob->header) {
        std::memcpy(blob->header, start, headerLength);
        blob->header[headerLength] = '\0';
        blob->headerLength = static_cast<int32_t>(headerLength);
    }
    if (valueLength > 0) {
        blob->values = ConvertHexStringToBytes(hex + 2);
        blob->valueLength = blob->values ? valueLength : 0;
    }
    if (!blob->header || (valueLength > 0 && !blob->values)) {
        if (!blob->header)
            IVREL_REPORT(AO_NO_MEMORY, "ConvertStringToValue");
        std::free(blob->header);
        std::free(blob->values);
        std::free(blob);
        return nullptr;
    }
    return blob;
}

// The words of the text as a packed string sequence.
char *word_sequence(const char *text, int32_t *countOut)
{
    auto *sequence = static_cast<char *>(std::malloc(std::strlen(text) + 1));
    if (!sequence) {
        IVREL_REPORT(AO_NO_MEMORY, "ConvertStringToValueSeq");
        return nullptr;
    }
    char *out = sequence;
    int32_t count = 0;
    for (const char *p = text; *p;) {
        if (is_space(*p)) {
            ++p;
            continue;
        }
        while (*p && !is_space(*p))
            *out++ = *p++;
        *out++ = '\0';
        ++count;
    }
    if (count == 0)
        *out = '\0';
    *countOut = count;
    return sequence;
}

// Byte size of one array element of a sequence type; 0 when there is no rule.
size_t element_size(int32_t sequenceType)
{
    switch (sequenceType) {
    case DS_SHORT: return sizeof(int16_t);
    case DS_FLOAT:
    case DS_COMPLEX: return sizeof(float);
    case DS_BOOLEAN:
    case DS_BYTE: return sizeof(uint8_t);
    case DS_LONG: return sizeof(int32_t);
    case DS_DOUBLE:
    case DS_DCOMPLEX: return sizeof(double);
    case DS_LONGLONG:
    case DT_LONGLONG: return sizeof(T_LONGLONG);
    default: return 0;
    }
}

// Stores the value of one token as element index of the array; a token may
// end in one comma (the separator of the system's own value lists).
Parsed store_token(void *array, int32_t index, char *token, int32_t sequenceType, locale_t locale)
{
    const size_t length = std::strlen(token);
    if (length > 1 && token[length - 1] == ',')
        token[length - 1] = '\0';
    int32_t integer = 0;
    double real = 0.0;
    uint8_t byte = 0;
    switch (sequenceType) {
    case DS_SHORT: {
        int16_t value = 0;
        const Parsed parsed = parse_int16(token, locale, value);
        static_cast<int16_t *>(array)[index] = value;
        return parsed;
    }
    case DS_FLOAT:
    case DS_COMPLEX:
        if (!parse_double(token, locale, real))
            return Parsed::NoNumber;
        static_cast<float *>(array)[index] = static_cast<float>(real);
        return Parsed::Value;
    case DS_BOOLEAN:
        if (!parse_boolean(token, locale, byte))
            return Parsed::NoNumber;
        static_cast<uint8_t *>(array)[index] = byte != 0 ? 1 : 0;
        return Parsed::Value;
    case DS_BYTE: {
        const Parsed parsed = parse_uint8(token, locale, byte);
        static_cast<uint8_t *>(array)[index] = byte;
        return parsed;
    }
    case DS_LONG: {
        const Parsed parsed = parse_int32(token, locale, integer);
        static_cast<int32_t *>(array)[index] = integer;
        return parsed;
    }
    case DS_DOUBLE:
    case DS_DCOMPLEX:
        if (!parse_double(token, locale, real))
            return Parsed::NoNumber;
        static_cast<double *>(array)[index] = real;
        return Parsed::Value;
    default: return parse_longlong(token, &static_cast<T_LONGLONG *>(array)[index]);
    }
}

// Reports a text that is no value of the data type (AO_BAD_PARAMETER),
// naming the text (its start, when long) and the type.
void report_no_value(const char *text, int32_t dataType)
{
    char parameter[400];
    const char *name = DataTypeToName(dataType);
    const size_t length = std::strlen(text);
    std::snprintf(parameter, sizeof parameter, "<%.200s%s> is no value of data type %s", text,
                  length > 200 ? "..." : "", name ? name : "unknown");
    IVREL_REPORT(AO_BAD_PARAMETER, parameter);
}

// Reports a number that lies outside the range of the data type
// (AO_BAD_PARAMETER), naming the text (its start, when long) and the type.
void report_out_of_range(const char *text, int32_t dataType)
{
    char parameter[400];
    const char *name = DataTypeToName(dataType);
    const size_t length = std::strlen(text);
    std::snprintf(parameter, sizeof parameter, "<%.200s%s> lies outside the range of data type %s", text,
                  length > 200 ? "..." : "", name ? name : "unknown");
    IVREL_REPORT(AO_BAD_PARAMETER, parameter);
}

void report_parsed(Parsed parsed, const char *text, int32_t dataType)
{
    if (parsed == Parsed::OutOfRange)
        report_out_of_range(text, dataType);
    else
        report_no_value(text, dataType);
}

template <typename T>
void *parsed_value(Parsed parsed, const T &value, const char *text, int32_t dataType)
{
    if (parsed != Parsed::Value) {
        report_parsed(parsed, text, dataType);
        return nullptr;
    }
    return new_value(value);
}

Parsed as_parsed(bool parsed) { return parsed ? Parsed::Value : Parsed::NoNumber; }

template <typename T>
T truncated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

template <typename T>
T read_value(const void *value, const char *routine)
{
    if (!value) {
        IVREL_REPORT(AO_NO_VALUE, routine);
        return T{};
    }
    T result;
    std::memcpy(&result, value, sizeof result);
    return result;
}

// value := value * factor + offset in double precision; integers truncated
// toward zero and held to their range (NaN gives 0), floats rounded.
template <typename T>
ivbool calibrate(T *value, const CalibrationFactors *factors, const char *routine)
{
    if (!value || !factors) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, routine);
        return FALSE;
    }
    const double result = *value * factors->factor + factors->offset;
    if constexpr (std::is_integral_v<T>)
        *value = truncated<T>(result);
    else
        *value = static_cast<T>(result);
    return TRUE;
}

}  // namespace

extern "C" IVREL_API void *ConvertStringToValue(const char *text, int32_t dataType) noexcept
{
    if (!text)
        return nullptr;
    locale_t locale = c_locale();
    if (!locale) {
        IVREL_REPORT(AO_NO_MEMORY, "ConvertStringToValue");
        return nullptr;
    }
    switch (dataType) {
    case DT_STRING:
    case DT_DATE: {
        char *copy = strclone(text);
        if (!copy)
            IVREL_REPORT(AO_NO_MEMORY, "ConvertStringToValue");
        return copy;
    }
    case DT_SHORT: {
        int16_t number = 0;
        const Parsed parsed = parse_int16(text, locale, number);
        return parsed_value(parsed, number, text, dataType);
    }
    case DT_FLOAT: {
        double number = 0.0;
        const Parsed parsed = as_parsed(parse_double(text, locale, number));
        return parsed_value(parsed, static_cast<float>(number), text, dataType);
    }
    case DT_BOOLEAN: {
        uint8_t value = 0;
        const Parsed parsed = as_parsed(parse_boolean(text, locale, value));
        return parsed_value(parsed, value, text, dataType);
    }
    case DT_BYTE: {
        uint8_t number = 0;
        const Parsed parsed = parse_uint8(text, locale, number);
        return parsed_value(parsed, number, text, dataType);
    }
    case DT_LONG: {
        int32_t number = 0;
        const Parsed parsed = parse_int32(text, locale, number);
        return parsed_value(parsed, number, text, dataType);
    }
    case DT_DOUBLE: {
        double number = 0.0;
        const Parsed parsed = as_parsed(parse_double(text, locale, number));
        return parsed_value(parsed, number, text, dataType);
    }
    case DT_LONGLONG: {
        T_LONGLONG number{};
        const Parsed parsed = parse_longlong(text, &number);
        return parsed_value(parsed, number, text, dataType);
    }
    case DT_BYTESTR: return bytes_value(text);
    case DT_BLOB: return blob_value(text);
    case DT_COMPLEX: {
        double real = 0.0, imaginary = 0.0;
        const Parsed parsed = as_parsed(parse_complex(text, locale, real, imaginary));
        return parsed_value(parsed, IvrelComplex{static_cast<float>(real), static_cast<float>(imaginary)}, text,
                            dataType);
    }
    case DT_DCOMPLEX: {
        double real = 0.0, imaginary = 0.0;
        const Parsed parsed = as_parsed(parse_complex(text, locale, real, imaginary));
        return parsed_value(parsed, IvrelDComplex{real, imaginary}, text, dataType);
    }
    default: report_not_implemented(dataType); return nullptr;
    }
}

extern "C" IVREL_API void *ConvertStringToValueSeq(const char *text, int32_t sequenceType, int32_t *countOut) noexcept
{
    if (!text || !countOut) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ConvertStringToValueSeq");
        return nullptr;
    }
    if (sequenceType == DS_STRING || sequenceType == DS_DATE)
        return word_sequence(text, countOut);
    size_t size = element_size(sequenceType);
    if (size == 0) {
        report_not_implemented(sequenceType);
        return nullptr;
    }
    locale_t locale = c_locale();
    char *work = strclone(text);
    size_t room = 1;
    for (const char *p = text; *p; ++p)
        room += is_space(*p);
    void *array = work && locale ? std::malloc(room * size) : nullptr;
    if (!array) {
        std::free(work);
        IVREL_REPORT(AO_NO_MEMORY, "ConvertStringToValueSeq");
        return nullptr;
    }
    // Every white-space character ends a token; runs leave empty tokens,
    // which are skipped.
    int32_t values = 0;
    char *token = work;
    for (char *p = work;; ++p) {
        bool end = *p == '\0';
        if (end || is_space(*p)) {
            *p = '\0';
            const Parsed parsed = *token ? store_token(array, values++, token, sequenceType, locale) : Parsed::Value;
            if (parsed != Parsed::Value) {
                report_parsed(parsed, token, sequenceType);
                std::free(work);
                std::free(array);
                *countOut = 0;
                return nullptr;
            }
            if (end)
                break;
            token = p + 1;
        }
    }
    std::free(work);
    bool pairs = sequenceType == DS_COMPLEX || sequenceType == DS_DCOMPLEX;
    *countOut = pairs ? values / 2 : values;
    return array;
}

extern "C" IVREL_API uint8_t ConvertValueToBoolean(const void *value) noexcept
{
    return read_value<uint8_t>(value, "ConvertValueToBoolean");
}

extern "C" IVREL_API uint8_t ConvertValueToByte(const void *value) noexcept
{
    return read_value<uint8_t>(value, "ConvertValueToByte");
}

extern "C" IVREL_API int16_t ConvertValueToShort(const void *value) noexcept
{
    return read_value<int16_t>(value, "ConvertValueToShort");
}

extern "C" IVREL_API int32_t ConvertValueToLong(const void *value) noexcept
{
    return read_value<int32_t>(value, "ConvertValueToLong");
}

extern "C" IVREL_API float ConvertValueToFloat(const void *value) noexcept
{
    return read_value<float>(value, "ConvertValueToFloat");
}

extern "C" IVREL_API double ConvertValueToDouble(const void *value) noexcept
{
    return read_value<double>(value, "ConvertValueToDouble");
}

extern "C" IVREL_API char *ConvertValueToString(void *value) noexcept { return static_cast<char *>(value); }

extern "C" IVREL_API char *ConvertValueToDate(void *value) noexcept { return static_cast<char *>(value); }

extern "C" IVREL_API ivbool Calibrate_Int2(int16_t *value, const CalibrationFactors *factors) noexcept
{
    return calibrate(value, factors, "Calibrate_Int2");
}

extern "C" IVREL_API ivbool Calibrate_Int4(int32_t *value, const CalibrationFactors *factors) noexcept
{
    return calibrate(value, factors, "Calibrate_Int4");
}

extern "C" IVREL_API ivbool Calibrate_Real4(float *value, const CalibrationFactors *factors) noexcept
{
    return calibrate(value, factors, "Calibrate_Real4");
}

extern "C" IVREL_API ivbool Calibrate_Real8(double *value, const CalibrationFactors *factors) noexcept
{
    return calibrate(value, factors, "Calibrate_Real8");
}
