// Texts to values and value arrays, the scalar readers of value pointers, and
// the calibration routines.  Numbers are read as the C run-time's atoi, atol
// and atof read them (leading white space, as far as the text fits, 0 when
// nothing does), always in the C locale and held to 32 bits as the 32-bit
// run-time held them.
#include "ivrel_value_conversion.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"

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

// atoi / atol of a 32-bit run-time: the number, held to 32 bits.
int32_t parse_int32(const char *text, locale_t locale)
{
    long value = strtol_l(text, nullptr, 10, locale);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

double parse_double(const char *text, locale_t locale) { return strtod_l(text, nullptr, locale); }

// The 32-bit number cut to its low 16 or 8 bits, as a cast of the original.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value))); }
uint8_t low8(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value)); }

void parse_longlong(const char *text, T_LONGLONG *record)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        HexToLongLong(text, record);
    else
        asciiToLongLong(text, record);
}

// Real part from the start of the text; imaginary part after the first 'j',
// else after the first space, else 0.
void parse_complex(const char *text, locale_t locale, double &real, double &imaginary)
{
    real = parse_double(text, locale);
    const char *rest = std::strchr(text, 'j');
    if (!rest)
        rest = std::strchr(text, ' ');
    imaginary = rest ? parse_double(rest + 1, locale) : 0.0;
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

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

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
        if (is_white(*p)) {
            ++p;
            continue;
        }
        while (*p && !is_white(*p))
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

// Stores the value of one token as element index of the array.
void store_token(void *array, int32_t index, const char *token, int32_t sequenceType, locale_t locale)
{
    switch (sequenceType) {
    case DS_SHORT: static_cast<int16_t *>(array)[index] = low16(parse_int32(token, locale)); break;
    case DS_FLOAT:
    case DS_COMPLEX: static_cast<float *>(array)[index] = static_cast<float>(parse_double(token, locale)); break;
    case DS_BOOLEAN: static_cast<uint8_t *>(array)[index] = strcasecompare(token, "true") == 0 ? 1 : 0; break;
    case DS_BYTE: static_cast<uint8_t *>(array)[index] = low8(parse_int32(token, locale)); break;
    case DS_LONG: static_cast<int32_t *>(array)[index] = parse_int32(token, locale); break;
    case DS_DOUBLE:
    case DS_DCOMPLEX: static_cast<double *>(array)[index] = parse_double(token, locale); break;
    default: parse_longlong(token, &static_cast<T_LONGLONG *>(array)[index]); break;
    }
}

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
    case DT_SHORT: return new_value(low16(parse_int32(text, locale)));
    case DT_FLOAT: return new_value(static_cast<float>(parse_double(text, locale)));
    case DT_BOOLEAN:
    case DT_BYTE: return new_value(low8(parse_int32(text, locale)));
    case DT_LONG: return new_value(parse_int32(text, locale));
    case DT_DOUBLE: return new_value(parse_double(text, locale));
    case DT_LONGLONG: {
        T_LONGLONG number{};
        parse_longlong(text, &number);
        return new_value(number);
    }
    case DT_BYTESTR: return bytes_value(text);
    case DT_BLOB: return blob_value(text);
    case DT_COMPLEX: {
        double real, imaginary;
        parse_complex(text, locale, real, imaginary);
        return new_value(IvrelComplex{static_cast<float>(real), static_cast<float>(imaginary)});
    }
    case DT_DCOMPLEX: {
        double real, imaginary;
        parse_complex(text, locale, real, imaginary);
        return new_value(IvrelDComplex{real, imaginary});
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
        room += is_white(*p);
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
        if (end || is_white(*p)) {
            *p = '\0';
            if (*token)
                store_token(array, values++, token, sequenceType, locale);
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
