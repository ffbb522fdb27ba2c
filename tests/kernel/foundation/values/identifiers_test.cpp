/*
 * Checks 64-bit identifiers in their two forms, a signed AO_Id and a T_LONGLONG record of two
 * unsigned 32-bit words, and the ways between them. Values go from words to numbers, to decimal
 * text and back, and from hexadecimal text to words, with the edges of the range and unreadable
 * input among the cases. The data type used for Ids is a setting that outlives a single call, so
 * the test that changes it must put it back.
 */
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace identifiers_test {

namespace {

using namespace ivtest;

TEST(Identifiers, RecordWordsAndConversions)
{
    // The arguments run high, low, while the record's fields and LongLongToAO_Id run low, high;
    // mixing them up swaps the words without any error.
    T_LONGLONG *record = T_LONGLONGCreate(1, 2);  // high word first
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->low, 2u);
    EXPECT_EQ(record->high, 1u);

    T_LONGLONG copy{0, 0};
    T_LONGLONGCopy(&copy, record);
    EXPECT_EQ(copy.low, 2u);
    EXPECT_EQ(copy.high, 1u);
    T_LONGLONGCopy(&copy, nullptr);  // nothing happens
    T_LONGLONGCopy(nullptr, record);
    EXPECT_EQ(copy.low, 2u);
    std::free(record);

    // An AO_Id in memory is a T_LONGLONG.
    AO_Id id = LongLongToAO_Id(5, 0xFFFFFFFFu);
    static_assert(sizeof(AO_Id) == sizeof(T_LONGLONG));
    T_LONGLONG words;
    std::memcpy(&words, &id, sizeof words);
    EXPECT_EQ(words.low, 5u);
    EXPECT_EQ(words.high, 0xFFFFFFFFu);

    EXPECT_EQ(LongLongToAO_Id(0xFFFFFFFFu, 0xFFFFFFFFu), -1);
    EXPECT_EQ(LongLongToAO_Id(0, 1), INT64_C(4294967296));
    // The argument is unsigned, so its top bit is not taken for a sign.
    EXPECT_EQ(Int4ToAO_Id(4294967295u), INT64_C(4294967295));  // zero-extended, not -1
    // Narrowing keeps the low word alone: 0x100000005 loses its high 1 and leaves 5.
    EXPECT_EQ(AO_IdToInt4(INT64_C(0x100000005)), 5);
    EXPECT_EQ(AO_IdToInt4(-1), -1);
    EXPECT_EQ(AO_IdToLongLong(INT64_MIN), INT64_MIN);
}

TEST(Identifiers, DecimalTexts)
{
    struct IdCase {
        AO_Id id;
        const char *text;
    };
    const IdCase ids[] = {
        {0, "0"}, {-1, "-1"}, {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"}};
    for (const IdCase &c : ids) {
        EXPECT_EQ(take(AO_IdToString(c.id)), c.text);
        EXPECT_EQ(StringToAO_Id(c.text), c.id) << c.text;
    }

    struct WordsCase {
        uint32_t low, high;
        const char *text;
    };
    // The words are joined and then read as signed: a high word of 1 adds 4294967296, and all bits
    // set give -1.
    const WordsCase words[] = {
        {4294967295u, 0, "4294967295"}, {4294967295u, 4294967295u, "-1"}, {0, 1, "4294967296"}, {0, 0, "0"}};
    for (const WordsCase &c : words)
        EXPECT_EQ(take(LongLongToString(c.low, c.high)), c.text);

    struct ParseCase {
        const char *text;
        AO_Id id;
    };
    // Leading white space and one sign are accepted, and reading stops at the first character that
    // is not a digit. In "- 5" that is the blank after the sign, so the result is 0, the same as
    // for no number at all.
    const ParseCase parses[] = {{" \t\n-42abc", -42}, {"+7", 7},  {"abc", 0}, {"", 0},
                                {nullptr, 0},         {"- 5", 0}, {"007", 7}};
    for (const ParseCase &c : parses) {
        EXPECT_EQ(StringToAO_Id(c.text), c.id) << (c.text ? c.text : "<null>");
        // Starts with 99 in both words, so a result of 0 has to be written and not just left over.
        T_LONGLONG r{99, 99};
        asciiToLongLong(c.text, &r);
        EXPECT_EQ(LongLongToAO_Id(r.low, r.high), c.id);
    }
    T_LONGLONG r{0, 0};
    // -2 fills the high word with ones, so a negative number needs both words to be read back
    // correctly.
    asciiToLongLong("-2", &r);
    EXPECT_EQ(r.low, 0xFFFFFFFEu);
    EXPECT_EQ(r.high, 0xFFFFFFFFu);
    asciiToLongLong("5", nullptr);  // no record: nothing to do
}

TEST(Identifiers, HexadecimalTexts)
{
    struct Case {
        const char *text;
        uint32_t low, high;
    };
    // The last eight digits form the low word and those before them the high word: 0x123456789
    // splits into 1 and 23456789.
    const Case cases[] = {
        {"0x", 0, 0},
        {"", 0, 0},
        {"0X00ff", 255, 0},
        {"xX0aBc", 0xABC, 0},
        {"0x123456789", 0x23456789u, 1},
        {"0xFFFFFFFFFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"10123456789abcdef", 0x89abcdefu, 0x01234567u},  // 17 digits: the last 16 count
        {"100", 0x100, 0},                                // zeros after the first digit count
    };
    for (const Case &c : cases) {
        T_LONGLONG r{99, 99};
        // The return value is the low word alone; the high word can be had from the record.
        EXPECT_EQ(HexToLongLong(c.text, &r), c.low) << c.text;
        EXPECT_EQ(r.low, c.low) << c.text;
        EXPECT_EQ(r.high, c.high) << c.text;
    }

    T_LONGLONG untouched{7, 7};
    ERR_Reset();
    HexToLongLong(nullptr, &untouched);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_parameter(), "HexToLongLOng");
    // On a null text the record keeps its old content, so the caller must check the error before
    // using it.
    EXPECT_EQ(untouched.low, 7u);
    ERR_Reset();
    HexToLongLong("ff", nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
}

TEST(Identifiers, IdDataTypeSetting)
{
    EXPECT_EQ(GetIdDataType(), DT_LONG);
    EXPECT_EQ(GetIdDataTypeSize(), 4);

    EXPECT_TRUE(SetIdDataType(DT_LONGLONG));
    EXPECT_EQ(GetIdDataType(), DT_LONGLONG);
    EXPECT_EQ(GetIdDataTypeSize(), 8);

    ERR_Reset();
    // A refused type is just a warning, and type and size both stay at the earlier setting.
    EXPECT_FALSE(SetIdDataType(DT_FLOAT));
    EXPECT_EQ(ERR_GetLast(), AO_INVALID_DATATYPE);
    EXPECT_TRUE(ERR_isWarning(ERR_GetLast()));
    EXPECT_EQ(last_parameter(), "Datatype of Id = DT_FLOAT");
    EXPECT_EQ(GetIdDataType(), DT_LONGLONG);  // unchanged
    EXPECT_EQ(GetIdDataTypeSize(), 8);

    // Restores the setting the test began with, which other tests in the same process may depend
    // on.
    EXPECT_TRUE(SetIdDataType(DT_LONG));
    EXPECT_EQ(GetIdDataType(), DT_LONG);
    EXPECT_EQ(GetIdDataTypeSize(), 4);
}

TEST(Identifiers, PrintTracesBothWords)
{
    T_LONGLONG r{5, 0xFFFFFFFFu};
    const std::string out = stderr_of([&] {
        T_LONGLONGPrint(&r);
        T_LONGLONGPrint(nullptr);
    });
    // The words are printed as signed numbers, so a high word with all bits set appears as -1.
    EXPECT_NE(out.find("T_LONGLONG.high = -1 T_LONGLONG.low = 5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("T_LONGLONG = NULL\n"), std::string::npos) << out;
}

}  // namespace

}  // namespace identifiers_test
