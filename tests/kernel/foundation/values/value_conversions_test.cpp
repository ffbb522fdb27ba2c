/*
 * Checks the conversions from text to typed memory, the readers that take one value from behind a
 * pointer, and the calibration of numbers in place. The text cases are tables: a row is converted,
 * the memory of the result is compared byte for byte with what the row expects, and the result is
 * given back by the call that fits its form. Error cases depend on state kept by the error module,
 * so ERR_Reset has to come before the call under test, and ERR_GetLast and last_parameter after
 * it. SCOPED_TRACE names the failing row, so a new row needs no message of its own.
 */
#include "ivrel_value_conversion.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_stream.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace value_conversions_test {

namespace {

using namespace ivtest;

// The values of one type, back to back.
template <typename T>
Bytes seq(std::initializer_list<T> values)
{
    Bytes out;
    for (const T &value : values) {
        // T alone decides the width of an element: seq<int16_t>({32767, -1}) yields four bytes,
        // the same numbers as int32_t eight. A row must therefore name the type that the
        // conversion stores.
        Bytes one = raw(value);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

// The low half comes first, so 4294967296, which is 2 to the power 32, is words(0, 1), and -1 has
// all bits set in both halves.
T_LONGLONG words(uint32_t low, uint32_t high) { return T_LONGLONG{low, high}; }

TEST(ValueConversions, TextToFixedSizeValues)
{
    struct Case {
        const char *text;
        int32_t type;
        // The size of this also sets how many bytes are read from the result, so a wrong type here
        // would compare too little or read past the value.
        Bytes expected;
    };
    // Only DT_LONGLONG takes the 0x form. "0XfFfFfFfFf" has nine hex digits, or 36 bits: eight
    // digits fill the low word and the ninth leaves 0xF in the high word. A leading zero alone
    // does not mean octal, so "010" is ten. A complex text with one number gets an imaginary part
    // of 0.
    const Case cases[] = {
        {"  42 \n", DT_SHORT, raw<int16_t>(42)},  // white space around the number
        {"-7", DT_SHORT, raw<int16_t>(-7)},
        {"32767", DT_SHORT, raw<int16_t>(32767)},  // the ends of each range
        {"-32768", DT_SHORT, raw<int16_t>(-32768)},
        {"+2147483647", DT_LONG, raw<int32_t>(2147483647)},
        {"-2147483648", DT_LONG, raw<int32_t>(std::numeric_limits<int32_t>::min())},
        {"255", DT_BYTE, raw<uint8_t>(255)},
        {"0", DT_BYTE, raw<uint8_t>(0)},
        {"9223372036854775807", DT_LONGLONG, raw(words(0xFFFFFFFFu, 0x7FFFFFFFu))},
        {"-9223372036854775808", DT_LONGLONG, raw(words(0, 0x80000000u))},
        {"0x00000000000000000001", DT_LONGLONG, raw(words(1, 0))},  // leading zeros are no bits
        {"70000", DT_BOOLEAN, raw<uint8_t>(1)},                     // beyond a byte: still true
        {"TRUE", DT_BOOLEAN, raw<uint8_t>(1)},                      // as a boolean value prints
        {" false ", DT_BOOLEAN, raw<uint8_t>(0)},
        {"1", DT_BOOLEAN, raw<uint8_t>(1)},
        {"1.5e3", DT_FLOAT, raw<float>(1500.0f)},
        {"0.1", DT_FLOAT, raw<float>(0.1f)},
        {"\t-2.25 ", DT_DOUBLE, raw<double>(-2.25)},
        {"0x10", DT_LONGLONG, raw(words(16, 0))},
        {" 0x10 ", DT_LONGLONG, raw(words(16, 0))},
        {"0XfFfFfFfFf", DT_LONGLONG, raw(words(0xFFFFFFFFu, 0xF))},
        {"010", DT_LONGLONG, raw(words(10, 0))},
        {"-1", DT_LONGLONG, raw(words(0xFFFFFFFFu, 0xFFFFFFFFu))},
        {"4294967296", DT_LONGLONG, raw(words(0, 1))},
        {"1.5 j2", DT_COMPLEX, seq<float>({1.5f, 2.0f})},
        {"3", DT_COMPLEX, seq<float>({3.0f, 0.0f})},
        {"1 -4", DT_COMPLEX, seq<float>({1.0f, -4.0f})},
        {"0.5j0.25", DT_DCOMPLEX, seq<double>({0.5, 0.25})},
        {"1.5,2", DT_COMPLEX, seq<float>({1.5f, 2.0f})},  // as a complex value prints
        {"1.5, j2 ", DT_DCOMPLEX, seq<double>({1.5, 2.0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" as " << DataTypeToName(c.type));
        void *value = ConvertStringToValue(c.text, c.type);
        // Ends the test before bytes_of would read through a null pointer.
        ASSERT_NE(value, nullptr);
        // The comparison is exact for floating point too: "0.1" as DT_FLOAT has to give the very
        // bits of 0.1f, with no tolerance.
        EXPECT_EQ(bytes_of(value, c.expected.size()), c.expected);
        std::free(value);
    }
}

// A number must be the whole text: a text that is no value of the type is
// refused with a report that names it, never read as far as it goes.
TEST(ValueConversions, TextsThatAreNoValueOfTheTypeAreRefused)
{
    struct Case {
        const char *text;
        int32_t type;
    };
    // Whether a text fits depends on the type: "0x10" is refused as DT_LONG though DT_LONGLONG
    // reads it, and "1,5" is refused as DT_DOUBLE though a comma may part the two halves of a
    // complex value. "300 1" is reported as no value, not as out of range, because the text as a
    // whole is not one number.
    const Case cases[] = {
        {"fast", DT_DOUBLE},   {"2.5 m", DT_DOUBLE},  {"x1", DT_DOUBLE},    {"", DT_DOUBLE},
        {"1,5", DT_DOUBLE},    {"  42xyz", DT_SHORT}, {"1.5", DT_SHORT},    {"abc", DT_LONG},
        {"0x10", DT_LONG},     {" ", DT_LONG},        {"1e3", DT_LONG},     {"300 1", DT_BYTE},
        {"yes", DT_BOOLEAN},   {"true1", DT_BOOLEAN}, {"-", DT_LONGLONG},   {"12abc", DT_LONGLONG},
        {"0x", DT_LONGLONG},   {"0x1g", DT_LONGLONG}, {"- 1", DT_LONGLONG}, {"fast", DT_FLOAT},
        {"1.5 j", DT_COMPLEX}, {"1 2 3", DT_COMPLEX}, {"j2", DT_DCOMPLEX},  {"1.5x2", DT_DCOMPLEX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" as " << DataTypeToName(c.type));
        // Drops the report of the row before. Otherwise a call that reported nothing could pass on
        // the code left by its predecessor.
        ERR_Reset();
        void *value = ConvertStringToValue(c.text, c.type);
        EXPECT_EQ(value, nullptr);
        // Does nothing on the expected null pointer; it only matters when the check above has
        // failed and a block did come back.
        std::free(value);
        EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
        // The text is quoted as given, white space included, so the row with one blank expects "<
        // >".
        EXPECT_EQ(last_parameter(), std::string("<") + c.text + "> is no value of data type " + DataTypeToName(c.type));
    }
    // A long text is named by its start.
    const std::string longText(1000, 'x');
    ERR_Reset();
    EXPECT_EQ(ConvertStringToValue(longText.c_str(), DT_LONG), nullptr);
    // Of the 1000 characters the first 200 are kept, and the three dots mark the cut.
    EXPECT_EQ(last_parameter(), "<" + longText.substr(0, 200) + "...> is no value of data type DT_LONG");

    // A list is refused at its first word that is no value, named alone.
    struct SeqCase {
        const char *text;
        int32_t type;
        const char *word;
    };
    // A comma directly after a word only separates, but one inside a word belongs to it, so "1,5"
    // is refused whole, and a comma standing alone counts as a word itself. Words that were
    // already read do not save the list: "4 7.5" gives no array, though 4 is a valid byte.
    const SeqCase lists[] = {
        {"1 x 2", DS_LONG, "x"},         {"1.5 fast", DS_DOUBLE, "fast"},    {"1,5", DS_DOUBLE, "1,5"},
        {"TRUE yes", DS_BOOLEAN, "yes"}, {"0x10 0xzz", DS_LONGLONG, "0xzz"}, {"1 , 2", DS_SHORT, ","},
        {"1 2 3x", DS_COMPLEX, "3x"},    {"4 7.5", DS_BYTE, "7.5"},
    };
    for (const SeqCase &c : lists) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" as " << DataTypeToName(c.type));
        ERR_Reset();
        // Starts at a value no call should leave, so the 0 expected below proves that the failing
        // call wrote the count.
        int32_t count = -1;
        void *array = ConvertStringToValueSeq(c.text, c.type, &count);
        EXPECT_EQ(array, nullptr);
        std::free(array);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
        EXPECT_EQ(last_parameter(), std::string("<") + c.word + "> is no value of data type " + DataTypeToName(c.type));
    }
}

TEST(ValueConversions, TextsAreCopied)
{
    const char text[] = "20240101 text";
    // A date gets no check of its form: the text with " text" behind the digits is taken over
    // whole, just like a string.
    for (int32_t type : {DT_STRING, DT_DATE}) {
        char *value = static_cast<char *>(ConvertStringToValue(text, type));
        ASSERT_NE(value, nullptr);
        // The result has to be a block of its own, because the caller frees it while the input
        // here is a local array.
        EXPECT_NE(value, text);
        EXPECT_STREQ(value, text);
        std::free(value);
    }
    EXPECT_EQ(ConvertStringToValue(nullptr, DT_LONG), nullptr);
}

TEST(ValueConversions, ByteStringsFromHexPairs)
{
    struct Case {
        const char *text;
        Bytes expected;
    };
    // Two hex digits of either case make one byte: "0a0B" gives 0x0A and 0x0B, that is 10 and 11.
    // A lone "7" has no partner, so nothing is left, and it ends like the empty text.
    const Case cases[] = {
        {"0a0B", {10, 11}},  {"abc", {0xAB}},  // the odd character is dropped
        {"fF00", {0xFF, 0}}, {"", {}},        {"7", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto *value = static_cast<ByteStream *>(ConvertStringToValue(c.text, DT_BYTESTR));
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(value->length, static_cast<int32_t>(c.expected.size()));
        // Without bytes there is still a ByteStream, with length 0 and a null stream; callers must
        // look at the length before they read.
        if (c.expected.empty())
            EXPECT_EQ(value->stream, nullptr);
        else
            EXPECT_EQ(bytes_of(value->stream, c.expected.size()), c.expected);
        // The bytes hang on a second pointer inside the struct, so a plain std::free of the struct
        // would not reach them.
        ByteStreamDelete(value);
    }
}

TEST(ValueConversions, BlobsFromTheirTextForm)
{
    struct Case {
        const char *text;
        const char *header;  // nullptr: none
        Bytes values;
    };
    // The closing quote is followed by two characters, a comma and a blank, and then by hex pairs
    // as in a byte string. With "\"ab\"x" only one character follows, so the header is kept and
    // the values stay empty. An empty header and no header are different results: the first is a
    // pointer to "", the second a null pointer.
    const Case cases[] = {
        {"\"abc\", 0A0B", "abc", {10, 11}},
        {"abc\", 0102", "abc", {1, 2}},    // the leading quote is optional
        {"\"a\"b\", ff", "a\"b", {0xFF}},  // the header runs to the last quote
        {"\"\", 01", "", {1}},
        {"\"ab\"x", "ab", {}},         // fewer than two characters after the quote
        {"\"abc, 0A0B", nullptr, {}},  // no closing quote
        {"plain", nullptr, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        auto *blob = static_cast<BlobRecord *>(ConvertStringToValue(c.text, DT_BLOB));
        ASSERT_NE(blob, nullptr);
        if (c.header) {
            ASSERT_NE(blob->header, nullptr);
            EXPECT_STREQ(blob->header, c.header);
            // The length leaves out the terminating zero, so "abc" counts 3.
            EXPECT_EQ(blob->headerLength, static_cast<int32_t>(std::strlen(c.header)));
        } else {
            EXPECT_EQ(blob->header, nullptr);
            EXPECT_EQ(blob->headerLength, 0);
        }
        ASSERT_EQ(blob->valueLength, static_cast<int32_t>(c.values.size()));
        // The values pointer of a blob without values is left unchecked, and nothing is read
        // through it.
        if (!c.values.empty()) {
            EXPECT_EQ(bytes_of(blob->values, c.values.size()), c.values);
        }
        // The function takes a list and its count; a single blob is passed as a list of one.
        BlobListDelete(blob, 1);
    }
}

TEST(ValueConversions, TypesWithoutRuleAreRefusedAsWarning)
{
    // The text "1" would be a fine number, so the refusal comes from the type alone. DS_LONG is
    // among them because a list type is not served by the function for single values.
    for (int32_t type : {DT_ENUM, DT_ID, DT_UNKNOWN, DT_EXTERNALREFERENCE, DS_LONG}) {
        ERR_Reset();
        EXPECT_EQ(ConvertStringToValue("1", type), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
        EXPECT_TRUE(ERR_isWarning(ERR_GetLast()));
        EXPECT_EQ(last_parameter(), std::string("Datatype ") + DataTypeToName(type));
    }
    int32_t count = -1;
    // The reverse case: DT_LONG is a single type and is refused by the list function. That does
    // not hold for every DT_ type, since DT_LONGLONG is accepted there as a list of 64-bit
    // numbers.
    for (int32_t type : {DS_BYTESTR, DS_ID, DS_ENUM, DT_LONG}) {
        ERR_Reset();
        EXPECT_EQ(ConvertStringToValueSeq("1 2", type, &count), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
        EXPECT_EQ(last_parameter(), std::string("Datatype ") + DataTypeToName(type));
    }
    ERR_Reset();
    // A code with no type name behind it is reported by its number.
    EXPECT_EQ(ConvertStringToValue("1", 99), nullptr);
    EXPECT_EQ(last_parameter(), "Datatype 99");
}

// A number outside its type's range is refused with a report that names
// it and the type, never cut or held to the range: a single value, and a
// list at its first word outside.
TEST(ValueConversions, NumbersOutsideTheirTypesRangeAreRefused)
{
    struct Case {
        const char *text;
        int32_t type;
        const char *word;  // the word named
    };
    // The rows sit just past the limits where they can: 32768 is one above the largest 16-bit
    // number, "0x10000000000000001" needs 65 bits, and 18446744073709551616 is 2 to the power 64.
    // In "255 256" the first word still fits a byte, so the report names the second; in "70000 -1"
    // it already names the first.
    const Case cases[] = {
        {"70000", DT_SHORT, "70000"},
        {"32768", DT_SHORT, "32768"},
        {"-32769", DT_SHORT, "-32769"},
        {"99999999999", DT_SHORT, "99999999999"},
        {"300", DT_BYTE, "300"},
        {"-1", DT_BYTE, "-1"},
        {"2147483648", DT_LONG, "2147483648"},
        {"-99999999999", DT_LONG, "-99999999999"},
        {"9223372036854775808", DT_LONGLONG, "9223372036854775808"},
        {"-9223372036854775809", DT_LONGLONG, "-9223372036854775809"},
        {"99999999999999999999999", DT_LONGLONG, "99999999999999999999999"},
        {"0x10000000000000001", DT_LONGLONG, "0x10000000000000001"},
        {"70000 -1", DS_SHORT, "70000"},
        {"255 256", DS_BYTE, "256"},
        {"1 -1", DS_BYTE, "-1"},
        {"1 2147483648", DS_LONG, "2147483648"},
        {"1 18446744073709551616", DS_LONGLONG, "18446744073709551616"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" as " << DataTypeToName(c.type));
        ERR_Reset();
        int32_t count = -1;
        // The type picks the function: this relies on the list types of the table being numbered
        // from DS_STRING upwards and the single types below it.
        void *value = c.type >= DS_STRING ? ConvertStringToValueSeq(c.text, c.type, &count)
                                          : ConvertStringToValue(c.text, c.type);
        EXPECT_EQ(value, nullptr);
        std::free(value);
        EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
        EXPECT_EQ(last_parameter(),
                  std::string("<") + c.word + "> lies outside the range of data type " + DataTypeToName(c.type));
    }
}

TEST(ValueConversions, TextToValueArrays)
{
    struct Case {
        const char *text;
        int32_t type;
        int32_t count;
        Bytes expected;
    };
    // For complex types the count is of pairs, not of numbers: "1 2 3" gives one DS_DCOMPLEX value
    // of 1 and 2, and the leftover 3 is dropped without an error. In a boolean list any number but
    // 0 is stored as 1, so 7 becomes 1.
    const Case cases[] = {
        {"1  2", DS_LONG, 2, seq<int32_t>({1, 2})},
        {" \t-5\n", DS_LONG, 1, raw<int32_t>(-5)},
        {"", DS_LONG, 0, {}},
        {"32767 -1", DS_SHORT, 2, seq<int16_t>({32767, -1})},
        {"0 255", DS_BYTE, 2, seq<uint8_t>({0, 255})},
        {"TRUE false 1 0 7", DS_BOOLEAN, 5, seq<uint8_t>({1, 0, 1, 0, 1})},
        {"TRUE, FALSE", DS_BOOLEAN, 2, seq<uint8_t>({1, 0})},  // as a boolean list prints
        {"1, 2,\n3", DS_LONG, 3, seq<int32_t>({1, 2, 3})},     // as a number list prints
        {"0.5 1e1", DS_FLOAT, 2, seq<float>({0.5f, 10.0f})},
        {"0.1 -3", DS_DOUBLE, 2, seq<double>({0.1, -3.0})},
        {"0x10 0x20", DS_LONGLONG, 2, seq<T_LONGLONG>({words(16, 0), words(32, 0)})},
        {"0x10 7", DT_LONGLONG, 2, seq<T_LONGLONG>({words(16, 0), words(7, 0)})},  // each element from its own token
        {"1 2 3", DS_DCOMPLEX, 1, seq<double>({1.0, 2.0})},
        {"1 2 3 4", DS_COMPLEX, 2, seq<float>({1.0f, 2.0f, 3.0f, 4.0f})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" as " << DataTypeToName(c.type));
        int32_t count = -1;
        void *array = ConvertStringToValueSeq(c.text, c.type, &count);
        // Holds for the empty text as well: no elements still means a block that is not null, with
        // a count of 0. Null is kept for failure.
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(bytes_of(array, c.expected.size()), c.expected);
        std::free(array);
    }
}

TEST(ValueConversions, TextToWordSequences)
{
    struct Case {
        const char *text;
        int32_t count;
        // Words are packed one behind the other, each with its own zero byte. The explicit lengths
        // in the table are needed because a string built from the bare literal would end at the
        // first zero and hold just "ab".
        std::string packed;
    };
    // A text without words still yields one zero byte, so the result can be read as an empty
    // string.
    const Case cases[] = {
        {"  ab\tc \r\n d ", 3, std::string("ab\0c\0d\0", 7)},
        {"one", 1, std::string("one\0", 4)},
        {"", 0, std::string("\0", 1)},
        {" \t ", 0, std::string("\0", 1)},
    };
    for (int32_t type : {DS_STRING, DS_DATE}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text);
            int32_t count = -1;
            char *packed = static_cast<char *>(ConvertStringToValueSeq(c.text, type, &count));
            ASSERT_NE(packed, nullptr);
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(std::string(packed, c.packed.size()), c.packed);
            std::free(packed);
        }
    }
    int32_t count = 0;
    // Each round leaves out one argument: first the text is null and the count given, then the
    // text is "1" and the count null.
    for (const char *text : {static_cast<const char *>(nullptr), "1"}) {
        ERR_Reset();
        EXPECT_EQ(ConvertStringToValueSeq(text, DS_LONG, text ? nullptr : &count), nullptr);
        EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
        EXPECT_EQ(last_parameter(), "ConvertStringToValueSeq");
    }
}

// Numbers are read in the C locale, whatever locale the process has chosen.
TEST(ValueConversions, NumbersIgnoreTheProcessLocale)
{
    const char *chosen = nullptr;
    // The name of a locale differs between systems, so several spellings are tried. setlocale
    // returns null and changes nothing for a name it does not know, and the first that works stays
    // in force.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // All conversions run while the comma locale is active, and the results are checked only after
    // it is set back. A failing ASSERT leaves the function at once, and before the reset it would
    // carry the locale into later tests.
    void *value = ConvertStringToValue("2.5", DT_DOUBLE);
    void *comma = ConvertStringToValue("1,5", DT_DOUBLE);
    int32_t count = 0;
    void *array = ConvertStringToValueSeq("0.25 1.5", DS_DOUBLE, &count);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*static_cast<double *>(value), 2.5);
    EXPECT_EQ(comma, nullptr);  // a decimal comma is no number here
    ASSERT_EQ(count, 2);
    EXPECT_EQ(static_cast<double *>(array)[0], 0.25);
    EXPECT_EQ(static_cast<double *>(array)[1], 1.5);
    std::free(value);
    std::free(comma);
    std::free(array);
}

TEST(ValueConversions, ScalarReaders)
{
    const uint8_t byte = 200;
    const int16_t shortValue = -300;
    const int32_t longValue = -70000;
    const float floatValue = 1.25f;
    const double doubleValue = -0.5;
    // The stored byte is handed out as it is, 200 and not 1; only the conversion from text reduces
    // a boolean to 0 or 1.
    EXPECT_EQ(ConvertValueToBoolean(&byte), 200);
    EXPECT_EQ(ConvertValueToByte(&byte), 200);
    EXPECT_EQ(ConvertValueToShort(&shortValue), -300);
    EXPECT_EQ(ConvertValueToLong(&longValue), -70000);
    EXPECT_EQ(ConvertValueToFloat(&floatValue), 1.25f);
    EXPECT_EQ(ConvertValueToDouble(&doubleValue), -0.5);
    char text[] = "a text";
    // Compares addresses, not characters: the reader returns the pointer it was given, so there is
    // nothing to free.
    EXPECT_EQ(ConvertValueToString(text), text);
    EXPECT_EQ(ConvertValueToDate(text), text);

    struct Reader {
        const char *name;
        // One signature for all readers: every result type here fits into a double without loss,
        // and lambdas without captures convert to a plain function pointer.
        double (*read)();
    };
    const Reader readers[] = {
        {"ConvertValueToBoolean", [] { return double(ConvertValueToBoolean(nullptr)); }},
        {"ConvertValueToByte", [] { return double(ConvertValueToByte(nullptr)); }},
        {"ConvertValueToShort", [] { return double(ConvertValueToShort(nullptr)); }},
        {"ConvertValueToLong", [] { return double(ConvertValueToLong(nullptr)); }},
        {"ConvertValueToFloat", [] { return double(ConvertValueToFloat(nullptr)); }},
        {"ConvertValueToDouble", [] { return ConvertValueToDouble(nullptr); }},
    };
    for (const Reader &reader : readers) {
        ERR_Reset();
        // A null pointer reads as 0, which is also a valid value, so only the error code tells the
        // two apart.
        EXPECT_EQ(reader.read(), 0.0) << reader.name;
        EXPECT_EQ(ERR_GetLast(), AO_NO_VALUE) << reader.name;
        EXPECT_EQ(last_parameter(), reader.name);
    }
}

TEST(ValueConversions, CalibrationInPlace)
{
    struct Case {
        double input;
        CalibrationFactors factors;
        double int2, int4, real4, real8;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each result is input * factor + offset: 3 * 2 - 0.5 is 5.5, which the integer forms cut to
    // 5. 30000 * 2 is 60000, too large for 16 bits but not for 32, so only int2 is held. A factor
    // that is not a number gives 0 in the integers and stays NaN in the floating point forms.
    const Case cases[] = {
        {10, {0.55, 0}, 5, 5, 5.5, 10 * 0.55},
        {-10, {0.55, 0}, -5, -5, -5.5, -10 * 0.55},  // toward zero
        {3, {2, -0.5}, 5, 5, 5.5, 5.5},
        {30000, {2, 0}, 32767, 60000, 60000, 60000},  // held to the 16-bit range
        {-30000, {2, 0}, -32768, -60000, -60000, -60000},
        {1, {nan, 0}, 0, 0, nan, nan},
    };
    // NaN is unequal even to itself, so a plain == would fail the last row.
    auto same = [](double expected, double actual) {
        return std::isnan(expected) ? std::isnan(actual) : expected == actual;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " * " << c.factors.factor << " + " << c.factors.offset);
        // Calibration overwrites its operand, so each width starts from its own copy of the input.
        int16_t int2 = static_cast<int16_t>(c.input);
        int32_t int4 = static_cast<int32_t>(c.input);
        float real4 = static_cast<float>(c.input);
        double real8 = c.input;
        EXPECT_TRUE(Calibrate_Int2(&int2, &c.factors));
        EXPECT_TRUE(Calibrate_Int4(&int4, &c.factors));
        EXPECT_TRUE(Calibrate_Real4(&real4, &c.factors));
        EXPECT_TRUE(Calibrate_Real8(&real8, &c.factors));
        EXPECT_EQ(int2, c.int2);
        EXPECT_EQ(int4, c.int4);
        // The expected value is narrowed to float first, as the operand has only that precision.
        EXPECT_TRUE(same(static_cast<float>(c.real4), real4)) << real4;
        EXPECT_TRUE(same(c.real8, real8)) << real8;
    }
    int32_t big = 2000000000;
    const CalibrationFactors twice{2, 0};
    // 2000000000 * 2 is 4000000000, above the largest 32-bit number 2147483647, so the result is
    // held there and does not wrap.
    EXPECT_TRUE(Calibrate_Int4(&big, &twice));
    EXPECT_EQ(big, std::numeric_limits<int32_t>::max());

    ERR_Reset();
    EXPECT_FALSE(Calibrate_Int2(nullptr, &twice));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_parameter(), "Calibrate_Int2");
    double value = 1;
    // Without factors the call returns false and leaves the value as it was.
    EXPECT_FALSE(Calibrate_Real8(&value, nullptr));
    EXPECT_EQ(value, 1);
}

}  // namespace

}  // namespace value_conversions_test
