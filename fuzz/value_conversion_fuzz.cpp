// Texts to values (ivrel_value_conversion.h).
//
// Properties: ConvertStringToValue of every data type gives the value the
// conversion rules give when the text is one value of the type as a whole
// (white space around it aside: a decimal integer within the type's range,
// strtod's real number in the C locale, "0x" numbers of at most 64 bits in
// hexadecimal, "true" and "false" or a 32-bit number for booleans, the two
// parts of complex numbers), and nothing when it is not; hexadecimal byte pairs and the blob
// text form are read unchecked; the types without a rule are refused.
// ConvertStringToValueSeq gives the values of the white-space separated
// tokens (each may end in one comma), each as ConvertStringToValue gives it
// (booleans as 1 or 0), the words of a string sequence packed, and the
// count, or nothing when one token is no value.  A Generic set from the text
// (GEN_SetValueString) holds the value ConvertStringToValue gives, and
// refuses the text when it gives none.  The calibration routines give
// value * factor + offset, integers truncated and held to their range.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_stream.h"
#include "ivrel_value_conversion.h"
#include "reference_numbers.h"

namespace {

// Copying with memcpy puts no alignment demand on the source, so this also serves for elements in
// the middle of a packed array. The caller must make sure that sizeof(T) bytes are readable there;
// null is not checked.
template <typename T>
T read(const void *value)
{
    T result;
    std::memcpy(&result, value, sizeof result);
    return result;
}

// Compares by bytes, so 0.0 and -0.0 differ, where == would call them equal. Two NaNs match
// whatever their payload. For integer types the second half can never be true, as no integer
// converts to NaN.
template <typename T>
bool same_bits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 ||
           (std::isnan(static_cast<double>(a)) && std::isnan(static_cast<double>(b)));
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Needs NUL-terminated text. Empty text passes, which is what lets a number end exactly at the end
// of its string.
bool only_white(const char *p)
{
    while (is_white(*p))
        ++p;
    return *p == '\0';
}

// strtol's decimal number as the whole text, within [low, high].
std::optional<int32_t> whole_int(const char *text, long low, long high)
{
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise refuse a
    // good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text means that no digit was read. The ERANGE test matters where long has 32 bits: an
    // overflowing text is clamped to LONG_MAX, which would pass the range test as INT32_MAX. " 12
    // " gives 12, while "12 x" stops at " x" and is refused.
    if (end == text || !only_white(end) || errno == ERANGE || value < low || value > high)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<int32_t> whole_int32(const char *text) { return whole_int(text, INT32_MIN, INT32_MAX); }

// The integer of the element type as the whole text, within its range.
std::optional<int32_t> whole_of_type(const char *text, int32_t type)
{
    switch (type) {
    case DT_SHORT: return whole_int(text, INT16_MIN, INT16_MAX);
    case DT_BYTE: return whole_int(text, 0, UINT8_MAX);
    default: return whole_int32(text);
    }
}

// strtod's real number as the whole text.
std::optional<double> whole_double(const char *text)
{
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // ERANGE is not consulted here, unlike in whole_int: "1e999" counts as a number and gives
    // infinity.
    if (end == text || !only_white(end))
        return std::nullopt;
    return value;
}

bool same_word(const char *text, const char *word)
{
    // A prefix test: word must be in lower case, and what follows it in text is left to the
    // caller. A shorter text is not read past its end, because its NUL differs from the next
    // letter of word.
    for (; *word; ++text, ++word)
        if (std::tolower(static_cast<unsigned char>(*text)) != *word)
            return false;
    return true;
}

std::optional<uint8_t> whole_boolean(const char *text)
{
    const char *p = text;
    while (is_white(*p))
        ++p;
    // p + 4 is within the text only because same_word has just matched four characters. "TRUE "
    // gives 1; "truer" fails here and then fails as a number too.
    if (same_word(p, "true") && only_white(p + 4))
        return 1;
    if (same_word(p, "false") && only_white(p + 5))
        return 0;
    const std::optional<int32_t> number = whole_int32(text);
    if (!number)
        return std::nullopt;
    // A number outside one byte becomes 1 instead of being cut to its low byte: 200 stays 200, -1
    // and 256 give 1, although the low byte of 256 is 0.
    return *number >= 0 && *number <= UINT8_MAX ? static_cast<uint8_t>(*number) : 1;
}

// "0x" and at most 16 hexadecimal digits (leading zeros aside), or a signed
// decimal within 64 bits, as the whole text.
std::optional<uint64_t> whole_longlong(const char *text)
{
    const char *p = text;
    while (is_white(*p))
        ++p;
    // A sign before the prefix does not enter this branch: "-0x1" goes to the decimal scan, which
    // stops at the 'x' and refuses it.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char *q = p + 2;
        while (std::isxdigit(static_cast<unsigned char>(*q)))
            ++q;
        if (q == p + 2 || !only_white(q))
            return std::nullopt;
        const char *digits = p + 2;
        // Zeros are dropped only while more than 16 digits remain, so sixteen zeros and a 1 leave
        // 16 digits and pass, while seventeen digits starting with 1 are refused.
        while (q - digits > 16 && *digits == '0')
            ++digits;
        if (q - digits > 16)
            return std::nullopt;
        return fuzz::reference_hex64(std::string(p + 2, q));
    }
    // The digits are scanned by hand first, which proves that the whole text is one number;
    // strtoll below then needs no end pointer and only its overflow is left to test.
    const char *q = p + (*p == '+' || *p == '-' ? 1 : 0);
    const char *digits = q;
    while (*q >= '0' && *q <= '9')
        ++q;
    if (q == digits || !only_white(q))
        return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(p, nullptr, 10);
    if (errno == ERANGE)
        return std::nullopt;
    // A negative value wraps to its two's complement bits: "-1" becomes 64 one bits, which
    // check_value compares as two halves of 0xFFFFFFFF. Decimals above the signed 64-bit maximum
    // have already been refused, though the same bits can be written in hexadecimal.
    return static_cast<uint64_t>(value);
}

// Characters that are no hex digits are not refused but still give a number, since the byte pairs
// are read unchecked. 55 is 'A' - 10, so 'A' gives 10, 'g' is raised to 'G' and gives 16, and a
// space gives 32 - 48 = -16.
int hex_digit(unsigned char c)
{
    const int upper = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    return upper < ':' ? upper - '0' : upper - 55;
}

std::string bytes_of_hex(const std::string &hex)
{
    std::string bytes;
    // Takes two characters at a time and drops an odd last one: "1A2" gives the single byte 0x1A.
    // The mask keeps the low eight bits of whatever hex_digit returned: "4G" is 16 * 4 + 16 =
    // 0x50, and " 1" is -256 + 1, which leaves 0x01.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(static_cast<unsigned>(16 * hex_digit(hex[i]) + hex_digit(hex[i + 1])) & 0xFF);
    return bytes;
}

// The real part, then optionally white space, a comma, a 'j' and the
// imaginary part, as the whole text.
bool complex_of(const char *text, double &real, double &imaginary)
{
    char *end = nullptr;
    real = std::strtod(text, &end);
    imaginary = 0.0;
    if (end == text)
        return false;
    // Remembers where the real part ended, to tell later whether anything separated it from the
    // imaginary part.
    const char *after = end;
    const char *p = end;
    while (is_white(*p))
        ++p;
    if (*p == '\0')
        return true;
    if (*p == ',') {
        ++p;
        while (is_white(*p))
            ++p;
    }
    if (*p == 'j')
        ++p;
    // Without white space, comma or 'j' after the real part there is no second number: "1-2" is
    // refused, while "1 -2" gives 1 and -2.
    if (p == after)
        return false;
    imaginary = std::strtod(p, &end);
    // A separator with no number behind it fails here, as in "1,", because strtod then leaves end
    // at p.
    return end != p && only_white(end);
}

// Works out the expected header and bytes from the text. The header runs from after an optional
// opening quote to the last quote, so it may contain quotes itself; the two characters after that
// quote are skipped whatever they are, and the rest is read as hex pairs. With the text "ab", 1F
// including its quotes, start is 1, closing is 3, the header is ab and the value is the byte 0x1F.
void check_blob(const std::string &text, const BlobRecord *blob)
{
    const std::string detail = fuzz::show(text);
    const size_t start = !text.empty() && text[0] == '"' ? 1 : 0;
    const size_t closing = text.rfind('"');
    // A text that is just one quote has start 1 and closing 0, so it counts as having no header.
    // That differs from two quotes, which give an empty but non-null header.
    if (closing == std::string::npos || closing < start) {
        FUZZ_CHECK(blob->headerLength == 0 && !blob->header && blob->valueLength == 0 && !blob->values, detail);
        return;
    }
    const std::string header = text.substr(start, closing - start);
    const std::string afterQuote = text.substr(closing + 1);
    const std::string values = afterQuote.size() >= 2 ? bytes_of_hex(afterQuote.substr(2)) : std::string();
    FUZZ_CHECK(blob->header && header == blob->header && blob->headerLength == static_cast<int32_t>(header.size()),
               detail);
    FUZZ_CHECK(blob->valueLength == static_cast<int32_t>(values.size()), detail);
    if (!values.empty())
        FUZZ_CHECK(blob->values && std::memcmp(blob->values, values.data(), values.size()) == 0, detail);
}

// Converts the text once and compares the result with the reference functions above. The result
// belongs to this function: the streams and headers inside it are freed in their cases, the block
// itself at the end, where a null is harmless to free.
void check_value(const std::string &text, int32_t type)
{
    void *value = ConvertStringToValue(text.c_str(), type);
    const std::string detail = fuzz::show(text) + " as type " + std::to_string(type);
    const char *t = text.c_str();
    switch (type) {
    case DT_STRING:
    case DT_DATE: FUZZ_CHECK(value && std::strcmp(t, static_cast<char *>(value)) == 0, detail); break;
    case DT_SHORT: {
        const std::optional<int32_t> number = whole_of_type(t, DT_SHORT);
        // The shape of most cases here: if the reference finds a number, there must be a value and
        // it must match; if not, the result must be null.
        FUZZ_CHECK(number ? value && read<int16_t>(value) == static_cast<int16_t>(*number) : !value, detail);
        break;
    }
    case DT_BYTE: {
        const std::optional<int32_t> number = whole_of_type(t, DT_BYTE);
        FUZZ_CHECK(number ? value && read<uint8_t>(value) == static_cast<uint8_t>(*number) : !value, detail);
        break;
    }
    case DT_BOOLEAN: {
        const std::optional<uint8_t> number = whole_boolean(t);
        FUZZ_CHECK(number ? value && read<uint8_t>(value) == *number : !value, detail);
        break;
    }
    case DT_LONG: {
        const std::optional<int32_t> number = whole_int32(t);
        FUZZ_CHECK(number ? value && read<int32_t>(value) == *number : !value, detail);
        break;
    }
    case DT_FLOAT: {
        const std::optional<double> number = whole_double(t);
        // The expected float is strtod's double narrowed, not the result of strtof, which can
        // round differently in rare cases.
        FUZZ_CHECK(number ? value && same_bits(read<float>(value), static_cast<float>(*number)) : !value, detail);
        break;
    }
    case DT_DOUBLE: {
        const std::optional<double> number = whole_double(t);
        FUZZ_CHECK(number ? value && same_bits(read<double>(value), *number) : !value, detail);
        break;
    }
    case DT_LONGLONG: {
        const std::optional<uint64_t> want = whole_longlong(t);
        FUZZ_CHECK(want ? value != nullptr : !value, detail);
        if (want) {
            const T_LONGLONG got = read<T_LONGLONG>(value);
            // The 64 bits are compared as two halves: "0x100000002" must give low 2 and high 1.
            FUZZ_CHECK(got.low == static_cast<uint32_t>(*want) && got.high == static_cast<uint32_t>(*want >> 32),
                       detail);
        }
        break;
    }
    case DT_BYTESTR: {
        // The lines below dereference value, so they rely on a failed check not coming back.
        FUZZ_CHECK(value != nullptr, detail);
        auto *bytes = static_cast<ByteStream *>(value);
        const std::string want = bytes_of_hex(text);
        FUZZ_CHECK(bytes->length == static_cast<int32_t>(want.size()), detail);
        if (!want.empty())
            FUZZ_CHECK(bytes->stream && std::memcmp(bytes->stream, want.data(), want.size()) == 0, detail);
        std::free(bytes->stream);
        break;
    }
    case DT_BLOB: {
        FUZZ_CHECK(value != nullptr, detail);
        auto *blob = static_cast<BlobRecord *>(value);
        check_blob(text, blob);
        std::free(blob->header);
        std::free(blob->values);
        break;
    }
    case DT_COMPLEX:
    case DT_DCOMPLEX: {
        double real, imaginary;
        const bool whole = complex_of(t, real, imaginary);
        FUZZ_CHECK(whole ? value != nullptr : !value, detail);
        if (!whole)
            break;
        if (type == DT_COMPLEX) {
            const IvrelComplex got = read<IvrelComplex>(value);
            FUZZ_CHECK(same_bits(got.real, static_cast<float>(real)) &&
                           same_bits(got.imaginary, static_cast<float>(imaginary)),
                       detail);
        } else {
            const IvrelDComplex got = read<IvrelDComplex>(value);
            FUZZ_CHECK(same_bits(got.real, real) && same_bits(got.imaginary, imaginary), detail);
        }
        break;
    }
    // Reached through the type taken from the input, which can be a code that no case above names.
    default: FUZZ_CHECK(value == nullptr, detail); break;
    }
    std::free(value);
}

// The Generic's value after GEN_SetValueString is the converted text.
void check_generic(const std::string &text, int32_t type)
{
    Generic *g = GEN_Create(type, nullptr, nullptr);
    FUZZ_CHECK(g != nullptr, std::to_string(type));
    const std::string detail = fuzz::show(text) + " into a Generic of type " + std::to_string(type);
    // The reference is the converter itself, which check_value has already tested on the same text
    // and type. want is owned here and must be freed on the path that uses it; got is not freed
    // here, and is read before GEN_Delete.
    void *want = ConvertStringToValue(text.c_str(), type);
    FUZZ_CHECK(GEN_SetValueString(g, text.c_str()) == (want ? 1 : 0), detail);
    if (!want) {
        GEN_Delete(g);
        return;
    }
    const void *got = GEN_GetValue(g);
    FUZZ_CHECK(got != nullptr, detail);
    switch (type) {
    case DT_STRING:
    case DT_DATE:
        FUZZ_CHECK(std::strcmp(static_cast<const char *>(got), static_cast<char *>(want)) == 0, detail);
        break;
    case DT_BYTESTR: {
        auto *a = static_cast<const ByteStream *>(got);
        auto *b = static_cast<ByteStream *>(want);
        // The length is tested first so that memcmp is not called on the stream of an empty value.
        FUZZ_CHECK(a->length == b->length && (!b->length || std::memcmp(a->stream, b->stream, b->length) == 0), detail);
        std::free(b->stream);
        break;
    }
    case DT_BLOB: {
        auto *a = static_cast<const BlobRecord *>(got);
        auto *b = static_cast<BlobRecord *>(want);
        // Either both headers exist and are equal, or both are null; an empty header and a missing
        // one do not match.
        FUZZ_CHECK(a->header && b->header ? std::strcmp(a->header, b->header) == 0 : !a->header == !b->header, detail);
        FUZZ_CHECK(a->valueLength == b->valueLength &&
                       (!b->valueLength || std::memcmp(a->values, b->values, b->valueLength) == 0),
                   detail);
        std::free(b->header);
        std::free(b->values);
        break;
    }
    default: {
        // The sizes cover just the types that the entry point passes in; 8 stands for DT_DOUBLE
        // and DT_LONGLONG. A new type needs its size here, or the comparison reads too little or
        // too much.
        const size_t size = type == DT_SHORT                        ? 2
                            : type == DT_BOOLEAN || type == DT_BYTE ? 1
                            : type == DT_LONG || type == DT_FLOAT   ? 4
                                                                    : 8;
        FUZZ_CHECK(std::memcmp(got, want, size) == 0, detail);
    }
    }
    std::free(want);
    GEN_Delete(g);
}

// Only white space separates, so "1,2 3" gives the tokens "1,2" and "3". Empty tokens are never
// stored, and the push after the loop catches a last word with no white space behind it.
std::vector<std::string> tokens_of(const std::string &text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        if (is_white(c)) {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

// The single-value type whose conversion a sequence type's tokens follow.
int32_t element_type(int32_t sequenceType)
{
    // Complex sequences map to a single real type because each token is one part of a number.
    // Strings, dates and booleans are handled by check_sequence before it asks here.
    switch (sequenceType) {
    case DS_SHORT: return DT_SHORT;
    case DS_FLOAT:
    case DS_COMPLEX: return DT_FLOAT;
    case DS_BYTE: return DT_BYTE;
    case DS_LONG: return DT_LONG;
    case DS_DOUBLE:
    case DS_DCOMPLEX: return DT_DOUBLE;
    case DS_LONGLONG:
    case DT_LONGLONG: return DT_LONGLONG;
    default: return DT_UNKNOWN;
    }
}

// The step between neighbouring elements of the returned array, so it must agree with the layout
// the converter writes.
size_t size_of(int32_t type)
{
    switch (type) {
    case DT_SHORT: return 2;
    case DT_FLOAT:
    case DT_LONG: return 4;
    case DT_BYTE:
    case DT_BOOLEAN: return 1;
    default: return 8;
    }
}

void check_sequence(const std::string &text, int32_t sequenceType)
{
    // Starts at a value no result can have, so that a count left unwritten shows up in the checks
    // for 0 below.
    int32_t count = -1;
    void *array = ConvertStringToValueSeq(text.c_str(), sequenceType, &count);
    const std::string detail = fuzz::show(text) + " as sequence type " + std::to_string(sequenceType);
    const std::vector<std::string> tokens = tokens_of(text);
    if (sequenceType == DS_STRING || sequenceType == DS_DATE) {
        FUZZ_CHECK(array != nullptr && count == static_cast<int32_t>(tokens.size()), detail);
        const char *p = static_cast<const char *>(array);
        for (const std::string &token : tokens) {
            FUZZ_CHECK(token == p, detail);
            // Words lie one after another, each with its NUL: for "ab c" the second word starts at
            // offset 3.
            p += token.size() + 1;
        }
        // Even without words the array exists and starts with a NUL.
        if (tokens.empty())
            FUZZ_CHECK(*p == '\0', detail);
        std::free(array);
        return;
    }
    const int32_t type = sequenceType == DS_BOOLEAN ? DT_BOOLEAN : element_type(sequenceType);
    if (type == DT_UNKNOWN) {
        FUZZ_CHECK(array == nullptr, detail);
        return;
    }
    // Each token may end in one comma; one that is no value refuses all.
    std::vector<std::string> values;
    bool whole = true;
    for (std::string token : tokens) {
        // A lone comma stays a token and is refused as no value. Only one comma is removed, so
        // "1,," becomes "1," and is refused as well.
        if (token.size() > 1 && token.back() == ',')
            token.pop_back();
        const char *v = token.c_str();
        if (type == DT_BOOLEAN)
            whole = whole && whole_boolean(v).has_value();
        else if (type == DT_LONGLONG)
            whole = whole && whole_longlong(v).has_value();
        else if (type == DT_FLOAT || type == DT_DOUBLE)
            whole = whole && whole_double(v).has_value();
        else
            whole = whole && whole_of_type(v, type).has_value();
        values.push_back(token);
    }
    // Text without tokens leaves whole true, so it must give a non-null array with count 0, unlike
    // a refused text, which gives null.
    if (!whole) {
        FUZZ_CHECK(array == nullptr && count == 0, detail);
        return;
    }
    FUZZ_CHECK(array != nullptr, detail);
    const bool pairs = sequenceType == DS_COMPLEX || sequenceType == DS_DCOMPLEX;
    // For complex types count is the number of pairs: three tokens give 1. The loop below still
    // compares all three parts, so the array must hold the unpaired one too.
    FUZZ_CHECK(count == static_cast<int32_t>(pairs ? values.size() / 2 : values.size()), detail);
    const size_t size = size_of(type);
    for (size_t i = 0; i < values.size(); ++i) {
        const unsigned char *got = static_cast<const unsigned char *>(array) + i * size;
        if (type == DT_BOOLEAN) {
            // A sequence stores only 1 or 0, where the single conversion keeps the number: "7" is
            // 7 in check_value but 1 here.
            FUZZ_CHECK(*got == (*whole_boolean(values[i].c_str()) != 0 ? 1 : 0),
                       detail + " token " + fuzz::show(values[i]));
            continue;
        }
        void *want = ConvertStringToValue(values[i].c_str(), type);
        FUZZ_CHECK(want != nullptr, detail);
        // NaNs are matched apart from the byte comparison, since their payloads may differ.
        const bool nan = (type == DT_FLOAT && std::isnan(read<float>(want)) && std::isnan(read<float>(got))) ||
                         (type == DT_DOUBLE && std::isnan(read<double>(want)) && std::isnan(read<double>(got)));
        FUZZ_CHECK(nan || std::memcmp(got, want, size) == 0, detail + " token " + fuzz::show(values[i]));
        std::free(want);
    }
    std::free(array);
}

template <typename T>
T reference_calibrated(T value, const CalibrationFactors &factors)
{
    const double result = value * factors.factor + factors.offset;
    if constexpr (std::is_integral_v<T>) {
        // NaN must be caught first: it fails both comparisons below and would reach the cast,
        // where converting it to an integer is undefined.
        if (std::isnan(result))
            return 0;
        // The limits are tested before the cast because an out-of-range conversion is undefined
        // too. For a 16-bit value, 30000 * 2 + 0 = 60000 gives 32767, and a result of -1.5 is cut
        // to -1.
        if (result >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        if (result <= static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return static_cast<T>(std::trunc(result));
    } else {
        return static_cast<T>(result);
    }
}

template <typename T, typename Calibrate>
void check_calibrate(Calibrate calibrate, T value, const CalibrationFactors &factors)
{
    T changed = value;
    // The routine changes its argument in place, so it works on a copy and value stays available
    // for the reference.
    FUZZ_CHECK(calibrate(&changed, &factors) == 1, "");
    const T want = reference_calibrated(value, factors);
    FUZZ_CHECK(same_bits(changed, want),
               std::to_string(value) + " * " + std::to_string(factors.factor) + " + " + std::to_string(factors.offset));
    // A null value or null factors must be reported with 0.
    FUZZ_CHECK(calibrate(nullptr, &factors) == 0 && calibrate(&changed, nullptr) == 0, "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    // The casts make the codes signed, from -128 to 127, so negative and unknown types are tried
    // as well. The order of these reads decides what each part of an input means; changing it
    // gives saved inputs another meaning.
    const int32_t type = static_cast<int8_t>(input.option());
    const int32_t sequenceType = static_cast<int8_t>(input.option());
    // Separate declarations fix the order of the reads; as arguments of one call they could be
    // evaluated in either order.
    const uint32_t factorLow = input.option32(), factorHigh = input.option32();
    const uint32_t offsetLow = input.option32(), offsetHigh = input.option32();
    const CalibrationFactors factors{fuzz::double_of(factorHigh, factorLow), fuzz::double_of(offsetHigh, offsetLow)};
    const std::string text = input.text();

    // Each input is tried against every supported type, whatever type it names itself; the call
    // after the loop adds the code from the input.
    for (int32_t t : {DT_STRING, DT_SHORT, DT_FLOAT, DT_BOOLEAN, DT_BYTE, DT_LONG, DT_DOUBLE, DT_LONGLONG, DT_DATE,
                      DT_BYTESTR, DT_BLOB, DT_COMPLEX, DT_DCOMPLEX})
        check_value(text, t);
    check_value(text, type);
    // The complex types are left out; check_generic has no size for a value of two doubles.
    for (int32_t t : {DT_STRING, DT_SHORT, DT_FLOAT, DT_BOOLEAN, DT_BYTE, DT_LONG, DT_DOUBLE, DT_LONGLONG, DT_DATE,
                      DT_BYTESTR, DT_BLOB})
        check_generic(text, t);
    // DT_LONGLONG stands beside DS_LONGLONG because element_type accepts both as a sequence of
    // 64-bit integers.
    for (int32_t t : {DS_STRING, DS_SHORT, DS_FLOAT, DS_BOOLEAN, DS_BYTE, DS_LONG, DS_DOUBLE, DS_LONGLONG, DS_COMPLEX,
                      DS_DCOMPLEX, DS_DATE, DT_LONGLONG})
        check_sequence(text, t);
    check_sequence(text, sequenceType);

    // Calibration of the text's numbers with the factors of the input.
    const double number = std::strtod(text.c_str(), nullptr);
    const int32_t integer = fuzz::reference_atoi32(text);
    // The cast keeps the low 16 bits, so 70000 is calibrated as 4464.
    check_calibrate(Calibrate_Int2, static_cast<int16_t>(integer), factors);
    check_calibrate(Calibrate_Int4, integer, factors);
    check_calibrate(Calibrate_Real4, static_cast<float>(number), factors);
    check_calibrate(Calibrate_Real8, number, factors);
    return 0;
}
