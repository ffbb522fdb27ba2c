// Comparison of values under the selection condition codes, against Generics
// and Sequences, and the sort comparators.
#include "foundation/values/value_match.h"
#include "ivrel_value_compare.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace value_compare_test {

namespace {

using namespace ivtest;

T_LONGLONG words(int64_t value)
{
    const auto u = static_cast<uint64_t>(value);
    return {static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)};
}

// A value on the heap with exactly its own size, so that reading more than
// the value is caught by the address sanitizer.
template <typename T>
struct Exact : ExactBlock {
    explicit Exact(T value) : ExactBlock(&value, sizeof value), p(as<T>()) {}
    T *p;
};

bool cmp(int32_t type, const void *value, SelCondition condition, int32_t operandType, const void *operand)
{
    const ivbool result = CompareValue(type, value, condition, operandType, operand);
    EXPECT_TRUE(result == 0 || result == 1);
    return result != 0;
}

// ---- condition codes -----------------------------------------------------------

TEST(ConditionCaseblind, MapsCaseBlindCodesAndMarksThem)
{
    struct Case {
        SelCondition code, plain;
    };
    const Case caseBlind[] = {{10, 1}, {22, 1}, {23, 2}, {24, 3}, {25, 4},
                              {26, 5}, {27, 6}, {28, 8}, {29, 9}, {30, 13}};
    for (const Case &c : caseBlind) {
        uint8_t flag = 0;
        EXPECT_EQ(ConditionCaseblind(c.code, &flag), c.plain) << c.code;
        EXPECT_EQ(flag, 1) << c.code;
        EXPECT_EQ(ConditionCaseblind(c.code, nullptr), c.plain) << c.code;
    }
    for (SelCondition code : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 31}) {
        uint8_t flag = 7;
        EXPECT_EQ(ConditionCaseblind(code, &flag), code);
        EXPECT_EQ(flag, 7) << code;
    }
}

// ---- texts and dates ---------------------------------------------------------------

// A text value, a condition and a text operand, all of one data type.
struct TextCase {
    const char *value;
    SelCondition condition;
    const char *operand;
    bool expected;
};

template <size_t N>
void check_text_cases(int32_t type, const TextCase (&cases)[N])
{
    for (const TextCase &c : cases)
        EXPECT_EQ(cmp(type, c.value, c.condition, type, c.operand), c.expected)
            << c.value << " " << c.condition << " " << c.operand;
}

TEST(CompareValue, Texts)
{
    const TextCase cases[] = {
        {"ABC", SELCOND_EQ, "ABC", true},
        {"ABC", SELCOND_EQ, "abc", false},
        {"ABC", SELCOND_EQ, "ABCD", false},
        {"ABC", SELCOND_CI_EQ, "abc", true},
        {"ABC", SELCOND_CASEBLIND_EQ, "abc", true},
        {"ABC", SELCOND_CI_EQ, "abd", false},
        {"ABC", SELCOND_INSET, "ABC", true},
        {"ABC", SELCOND_INSET, "abc", false},
        {"ABC", SELCOND_CI_INSET, "abc", true},
        {"ABC", SELCOND_NEQ, "abc", true},
        {"ABC", SELCOND_NEQ, "ABC", false},
        {"ABC", SELCOND_CI_NEQ, "abc", false},
        {"ABC", SELCOND_LIKE, "A*", true},
        {"ABC", SELCOND_LIKE, "a*", false},
        {"ABC", SELCOND_LIKE, "A?C", true},
        {"ABC", SELCOND_CI_LIKE, "a*", true},
        {"ABC", SELCOND_CI_LIKE, "b*", false},
        {"ABC", SELCOND_NOTLIKE, "a*", true},
        {"ABC", SELCOND_NOTLIKE, "A*", false},
        // Order conditions compare the bytes, taken as unsigned; the
        // case-blind ones the upper-cased texts.
        {"b", SELCOND_GT, "a", true},
        {"b", SELCOND_LT, "a", false},
        {"a", SELCOND_GTE, "b", false},
        {"ab", SELCOND_LT, "abc", true},
        {"abc", SELCOND_LTE, "abc", true},
        {"abc", SELCOND_GTE, "abc", true},
        {"\xC3\xA4", SELCOND_GT, "z", true},
        {"Z", SELCOND_LT, "a", true},
        {"Z", SELCOND_CI_LT, "a", false},
        {"b", SELCOND_CI_LTE, "A", false},
        {"a", SELCOND_CI_GT, "B", false},
        {"B", SELCOND_CI_GTE, "b", true},
        // NOTINSET is the negation of INSET.
        {"ABC", SELCOND_NOTINSET, "ABC", false},
        {"ABC", SELCOND_NOTINSET, "abc", true},
        {"ABC", SELCOND_CI_NOTINSET, "abc", false},
        // The null tests ask whether there is a value.
        {"ABC", SELCOND_IS_NULL, "x", false},
        {"ABC", SELCOND_IS_NOT_NULL, "x", true},
    };
    check_text_cases(DT_STRING, cases);
}

TEST(CompareValue, MissingValueOrOperandHolds)
{
    const int32_t five = 5;
    for (SelCondition condition : {SELCOND_EQ, SELCOND_NEQ, SELCOND_LT}) {
        EXPECT_TRUE(cmp(DT_LONG, nullptr, condition, DT_LONG, &five));
        EXPECT_TRUE(cmp(DT_LONG, &five, condition, DT_LONG, nullptr));
        EXPECT_TRUE(cmp(DT_STRING, "a", condition, DT_STRING, nullptr));
    }
}

// ---- numbers ---------------------------------------------------------------------

// Each row: a smaller and a larger value of one type, stored as the type's
// value cell; the six order conditions must follow the type's own order
// (signed or unsigned, all 64 bits).
struct NumberRow {
    const char *name;
    int32_t type;
    std::vector<unsigned char> small, large;
};

template <typename T>
std::vector<unsigned char> cell(T value)
{
    std::vector<unsigned char> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST(CompareValue, NumbersFollowTheirTypesOrder)
{
    const NumberRow rows[] = {
        {"short signed", DT_SHORT, cell<int16_t>(-2), cell<int16_t>(3)},
        {"byte unsigned", DT_BYTE, cell<uint8_t>(100), cell<uint8_t>(200)},
        {"long signed", DT_LONG, cell<int32_t>(-70000), cell<int32_t>(5)},
        {"float", DT_FLOAT, cell<float>(-1.5f), cell<float>(2.25f)},
        {"double close", DT_DOUBLE, cell<double>(0.1), cell<double>(0.10000000000000002)},
        {"longlong signed", DT_LONGLONG, cell(words(-1)), cell(words(1))},
        {"longlong high word", DT_LONGLONG, cell(words(0xFFFFFFFFll)), cell(words(0x100000000ll))},
        {"ds_longlong", DS_LONGLONG, cell(words(-5000000000ll)), cell(words(7))},
        {"enum by its number", DT_ENUM, cell<int32_t>(-3), cell<int32_t>(4)},
        {"boolean as 0 and 1", DT_BOOLEAN, cell<uint8_t>(0), cell<uint8_t>(1)},
    };
    struct Expect {
        SelCondition condition;
        bool smallLarge, largeSmall, same;
    };
    const Expect expects[] = {
        {SELCOND_EQ, false, false, true},
        {SELCOND_INSET, false, false, true},
        {SELCOND_NEQ, true, true, false},
        {SELCOND_LT, true, false, false},
        {SELCOND_GT, false, true, false},
        {SELCOND_LTE, true, false, true},
        {SELCOND_GTE, false, true, true},
        {SELCOND_CI_LT, true, false, false},
        {SELCOND_CI_EQ, false, false, true},
        {SELCOND_NOTINSET, true, true, false},
        {SELCOND_CI_NOTINSET, true, true, false},
        // The null tests ask whether there is a value.
        {SELCOND_IS_NULL, false, false, false},
        {SELCOND_IS_NOT_NULL, true, true, true},
        // Conditions numbers have no rule for hold.
        {SELCOND_LIKE, true, true, true},
        {SELCOND_NOTLIKE, true, true, true},
    };
    for (const NumberRow &row : rows)
        for (const Expect &e : expects) {
            const void *s = row.small.data();
            const void *l = row.large.data();
            EXPECT_EQ(cmp(row.type, s, e.condition, row.type, l), e.smallLarge) << row.name << " " << e.condition;
            EXPECT_EQ(cmp(row.type, l, e.condition, row.type, s), e.largeSmall) << row.name << " " << e.condition;
            EXPECT_EQ(cmp(row.type, s, e.condition, row.type, s), e.same) << row.name << " " << e.condition;
        }
}

TEST(CompareValue, TextOperandIsConvertedToTheValuesType)
{
    const int32_t five = 5;
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_EQ, DT_STRING, "5"));
    EXPECT_FALSE(cmp(DT_LONG, &five, SELCOND_EQ, DT_STRING, "6"));
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_LT, DT_STRING, "6"));
    const double d = 2.5;
    EXPECT_TRUE(cmp(DT_DOUBLE, &d, SELCOND_EQ, DT_STRING, "2.5"));
    const T_LONGLONG sixteen = words(16);
    EXPECT_TRUE(cmp(DT_LONGLONG, &sixteen, SELCOND_EQ, DT_STRING, "0x10"));
    // A 64-bit sequence reads a text as a number of its elements, an
    // enumeration as its item's number.
    const T_LONGLONG seven = words(7);
    ERR_Reset();
    EXPECT_FALSE(cmp(DS_LONGLONG, &seven, SELCOND_EQ, DT_STRING, "8"));
    EXPECT_TRUE(cmp(DS_LONGLONG, &seven, SELCOND_EQ, DT_STRING, "7"));
    const int32_t item = 2;
    EXPECT_TRUE(cmp(DT_ENUM, &item, SELCOND_EQ, DT_STRING, "2"));
    EXPECT_FALSE(cmp(DT_ENUM, &item, SELCOND_EQ, DT_STRING, "1"));
    EXPECT_FALSE(ERR_isOccured());
}

TEST(CompareValue, IntegerOperandsOfTheOtherWidth)
{
    const int32_t minusOne = -1;
    const T_LONGLONG minusOne64 = words(-1);
    // A 32-bit operand of a 64-bit value keeps its sign.
    EXPECT_TRUE(cmp(DT_LONGLONG, &minusOne64, SELCOND_EQ, DT_LONG, &minusOne));
    const T_LONGLONG big = words(-2);
    EXPECT_TRUE(cmp(DT_LONGLONG, &big, SELCOND_LT, DT_LONG, &minusOne));
    // A 64-bit operand of a 32-bit value counts by its low word.
    const int32_t five = 5;
    const T_LONGLONG fivePlusHigh = words(0x100000005ll);
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_EQ, DT_LONGLONG, &fivePlusHigh));
    const T_LONGLONG lowAllOnes = words(0xFFFFFFFFll);
    EXPECT_TRUE(cmp(DT_LONG, &minusOne, SELCOND_EQ, DT_LONGLONG, &lowAllOnes));
}

// Operands of another numeric type are read by their own type and brought to
// the value's type, never read beyond their own size.
TEST(CompareValue, NumberOperandsOfOtherTypesAreConverted)
{
    Exact<int16_t> shortFive(5);
    Exact<uint8_t> boolOne(1);
    Exact<double> fivePointSeven(5.7);
    Exact<double> huge(1e20);
    Exact<double> nan(std::nan(""));
    Exact<float> quarter(0.25f);
    const double fiveD = 5.0;
    const double quarterD = 0.25;
    const int32_t five = 5;
    const uint8_t one = 1;

    EXPECT_TRUE(cmp(DT_DOUBLE, &fiveD, SELCOND_EQ, DT_SHORT, shortFive.p));
    EXPECT_TRUE(cmp(DT_DOUBLE, &quarterD, SELCOND_EQ, DT_FLOAT, quarter.p));
    EXPECT_TRUE(cmp(DT_BYTE, &one, SELCOND_EQ, DT_BOOLEAN, boolOne.p));
    // A real operand of an integer value is cut toward zero, as a text
    // operand "5.7" would be.
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_EQ, DT_DOUBLE, fivePointSeven.p));
    // ... and held to the integer's range.
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_LT, DT_DOUBLE, huge.p));
    EXPECT_FALSE(cmp(DT_LONG, &five, SELCOND_GTE, DT_DOUBLE, huge.p));
    // NaN has no integer value: the condition cannot be judged and holds.
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_EQ, DT_DOUBLE, nan.p));
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_NEQ, DT_DOUBLE, nan.p));
    // Operands that are neither numbers nor texts, and texts against numbers
    // the other way round, cannot be compared: the condition holds.
    Exact<int32_t> longFive(5);
    EXPECT_TRUE(cmp(DT_STRING, "x", SELCOND_EQ, DT_LONG, longFive.p));
    EXPECT_TRUE(cmp(DT_DATE, "20040101", SELCOND_EQ, DT_LONG, longFive.p));
    const IvrelComplex complex{6.0f, 0.0f};
    EXPECT_TRUE(cmp(DT_LONG, &five, SELCOND_EQ, DT_COMPLEX, &complex));
}

TEST(CompareValue, Dates)
{
    const TextCase cases[] = {
        {"20040101", SELCOND_LT, "20040102", true},
        {"20040101", SELCOND_GT, "20040102", false},
        {"2004", SELCOND_EQ, "20040101000000", true},
        {"20040101120000", SELCOND_GTE, "200401011159", true},
        {"20040101", SELCOND_NEQ, "20040101", false},
        // The short form with a two-digit year and separators, on either side.
        {"04/01/02", SELCOND_EQ, "20040102", true},
        {"20040102103000", SELCOND_EQ, "04/01/02 10:30:00", true},
        {"99/12/31", SELCOND_LT, "00/01/01", true},
        // Conditions dates have no rule for hold.
        {"20040101", SELCOND_LIKE, "1999*", true},
        {"20040101", SELCOND_NOTINSET, "20040101", false},
        {"20040101", SELCOND_NOTINSET, "20040102", true},
        // Dates are compared as 32-bit seconds; one that cannot be read is -1,
        // so all unreadable dates are equal and before every readable one.
        {"20400101", SELCOND_EQ, "20500101", true},
        {"garbage", SELCOND_LT, "19700102", true},
    };
    check_text_cases(DT_DATE, cases);
    // A text operand of a date value is taken as a date.
    EXPECT_TRUE(cmp(DT_DATE, "20040102", SELCOND_EQ, DT_STRING, "04/01/02"));
}

// ---- types without a rule ----------------------------------------------------------

class TraceFile : public ::testing::Test {
protected:
    std::string trace() const { return capture_.text(); }
    TraceCapture capture_;
};

// A condition a type has no rule for never holds, whichever way the values
// fall (NEQ and NOTINSET included), and is traced; the null tests still ask
// whether there is a value.
TEST_F(TraceFile, ConditionsWithoutARuleAreTracedAndNeverHold)
{
    const IvrelComplex one{1.0f, 0.0f}, two{2.0f, 0.0f};
    unsigned char bytes[] = {1, 2};
    const ByteStream a{2, bytes}, b{1, bytes};
    const int32_t x = 1, y = 2;
    const int32_t sequenceValues[] = {1, 2};
    struct Case {
        const char *what;
        int32_t type;
        const void *value, *operand;
        std::vector<SelCondition> conditions;
        const char *traced;
    };
    const Case cases[] = {
        {"complex order",
         DT_COMPLEX,
         &one,
         &two,
         {SELCOND_LT, SELCOND_GT, SELCOND_LTE, SELCOND_GTE, SELCOND_CI_LT, SELCOND_LIKE, SELCOND_NOTLIKE},
         "CompareValue: Data type <DT_COMPLEX> is not supported.\n"},
        {"complex order, same value", DT_COMPLEX, &one, &one, {SELCOND_LTE, SELCOND_GTE}, nullptr},
        {"byte strings",
         DT_BYTESTR,
         &a,
         &b,
         {SELCOND_EQ, SELCOND_NEQ, SELCOND_INSET, SELCOND_NOTINSET, SELCOND_LT, SELCOND_LIKE},
         "CompareValue: Data type <DT_BYTESTR> is not supported.\n"},
        {"a long sequence",
         DS_LONG,
         sequenceValues,
         sequenceValues,
         {SELCOND_EQ, SELCOND_NEQ, SELCOND_NOTINSET},
         "CompareValue: Data type <DS_LONG> is not supported.\n"},
        {"an unknown type",
         99,
         &x,
         &y,
         {SELCOND_EQ, SELCOND_NEQ, SELCOND_NOTINSET},
         "CompareValue: Data type <99> is not supported.\n"},
    };
    for (const Case &c : cases) {
        for (SelCondition condition : c.conditions)
            EXPECT_FALSE(cmp(c.type, c.value, condition, c.type, c.operand)) << c.what << " " << condition;
        EXPECT_FALSE(cmp(c.type, c.value, SELCOND_IS_NULL, c.type, c.operand)) << c.what;
        EXPECT_TRUE(cmp(c.type, c.value, SELCOND_IS_NOT_NULL, c.type, c.operand)) << c.what;
        EXPECT_TRUE(cmp(c.type, nullptr, SELCOND_IS_NULL, c.type, c.operand)) << c.what;
        if (c.traced) {
            EXPECT_NE(trace().find(c.traced), std::string::npos) << c.what << "\n" << trace();
        }
    }
}

// At level 0 without a trace file a comparison without a rule writes
// nothing: the program's standard error is not the trace.
TEST(CompareValue, AComparisonWithoutARuleWritesNothingWithoutATrace)
{
    const int32_t x = 1, y = 2;
    const IvrelComplex one{1.0f, 0.0f}, two{2.0f, 0.0f};
    const std::string written = ivtest::stderr_of([&] {
        EXPECT_FALSE(cmp(99, &x, SELCOND_EQ, 99, &y));
        EXPECT_FALSE(cmp(DT_COMPLEX, &one, SELCOND_LT, DT_COMPLEX, &two));
    });
    EXPECT_EQ(written, "");
}

// ---- ids and complex values ----------------------------------------------------------

// An id compares as its 32-bit number, with operands of other number types
// brought to it and a text operand read as a number.
TEST(CompareValue, IdsCompareAsTheirNumber)
{
    const int32_t seven = 7, eight = 8, minusOne = -1;
    const T_LONGLONG wideSeven = words(7), wideMinusOne = words(-1);
    const double sevenHalf = 7.5;
    struct Case {
        const int32_t *value;
        SelCondition condition;
        int32_t operandType;
        const void *operand;
        bool expected;
    };
    const Case cases[] = {
        {&seven, SELCOND_EQ, DT_ID, &seven, true},           {&seven, SELCOND_EQ, DT_ID, &eight, false},
        {&seven, SELCOND_NEQ, DT_ID, &eight, true},          {&seven, SELCOND_LT, DT_ID, &eight, true},
        {&eight, SELCOND_LT, DT_ID, &seven, false},          {&minusOne, SELCOND_LT, DT_ID, &seven, true},  // signed
        {&seven, SELCOND_GTE, DT_ID, &seven, true},          {&seven, SELCOND_NOTINSET, DT_ID, &seven, false},
        {&seven, SELCOND_NOTINSET, DT_ID, &eight, true},     {&seven, SELCOND_EQ, DT_LONG, &seven, true},
        {&seven, SELCOND_EQ, DT_LONGLONG, &wideSeven, true}, {&minusOne, SELCOND_EQ, DT_LONGLONG, &wideMinusOne, true},
        {&seven, SELCOND_EQ, DT_DOUBLE, &sevenHalf, true},  // cut toward zero
        {&eight, SELCOND_GT, DT_DOUBLE, &sevenHalf, true},   {&seven, SELCOND_EQ, DT_STRING, "7", true},
        {&seven, SELCOND_EQ, DT_STRING, "8", false},         {&seven, SELCOND_GT, DT_STRING, "6", true},
        {&seven, SELCOND_IS_NULL, DT_ID, &seven, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cmp(DT_ID, c.value, c.condition, c.operandType, c.operand), c.expected)
            << *c.value << " " << c.condition << " operand type " << c.operandType;
}

// Complex values are equal when both parts are, in the value's precision;
// NEQ, INSET and NOTINSET follow; order conditions and patterns never hold.
TEST(CompareValue, ComplexValuesCompareByBothParts)
{
    const IvrelComplex c12{1.0f, 2.0f}, c13{1.0f, 3.0f}, c32{3.0f, 2.0f}, tenth{0.1f, 0.0f}, nan{std::nanf(""), 0.0f};
    const IvrelDComplex d12{1.0, 2.0}, dTenth{0.1, 0.0}, d13{1.0, 3.0};
    const int32_t one = 1;
    const double oneD = 1.0;
    struct Case {
        const char *what;
        int32_t type;
        const void *value;
        SelCondition condition;
        int32_t operandType;
        const void *operand;
        bool expected;
    };
    const Case cases[] = {
        {"equal", DT_COMPLEX, &c12, SELCOND_EQ, DT_COMPLEX, &c12, true},
        {"imaginary differs", DT_COMPLEX, &c12, SELCOND_EQ, DT_COMPLEX, &c13, false},
        {"real differs", DT_COMPLEX, &c12, SELCOND_EQ, DT_COMPLEX, &c32, false},
        {"NEQ imaginary", DT_COMPLEX, &c12, SELCOND_NEQ, DT_COMPLEX, &c13, true},
        {"NEQ equal", DT_COMPLEX, &c12, SELCOND_NEQ, DT_COMPLEX, &c12, false},
        {"INSET", DT_COMPLEX, &c12, SELCOND_INSET, DT_COMPLEX, &c12, true},
        {"NOTINSET", DT_COMPLEX, &c12, SELCOND_NOTINSET, DT_COMPLEX, &c32, true},
        {"NOTINSET equal", DT_COMPLEX, &c12, SELCOND_NOTINSET, DT_COMPLEX, &c12, false},
        {"case-blind EQ", DT_COMPLEX, &c12, SELCOND_CI_EQ, DT_COMPLEX, &c12, true},
        {"NaN equals nothing", DT_COMPLEX, &nan, SELCOND_EQ, DT_COMPLEX, &nan, false},
        {"NaN differs", DT_COMPLEX, &nan, SELCOND_NEQ, DT_COMPLEX, &nan, true},
        {"double operand in single precision", DT_COMPLEX, &tenth, SELCOND_EQ, DT_DCOMPLEX, &dTenth, true},
        {"single operand of a double", DT_DCOMPLEX, &dTenth, SELCOND_EQ, DT_COMPLEX, &tenth, false},
        {"double EQ", DT_DCOMPLEX, &d12, SELCOND_EQ, DT_DCOMPLEX, &d12, true},
        {"double imaginary differs", DT_DCOMPLEX, &d12, SELCOND_EQ, DT_DCOMPLEX, &d13, false},
        {"double with single operand", DT_DCOMPLEX, &d12, SELCOND_EQ, DT_COMPLEX, &c12, true},
        {"text operand", DT_COMPLEX, &c12, SELCOND_EQ, DT_STRING, "1 2", true},
        {"text operand differs", DT_COMPLEX, &c12, SELCOND_EQ, DT_STRING, "1 3", false},
        {"text operand of a double", DT_DCOMPLEX, &d12, SELCOND_EQ, DT_STRING, "1j2", true},
        {"a number has no imaginary part", DT_COMPLEX, &c12, SELCOND_EQ, DT_LONG, &one, false},
        {"a number as the real part", DT_DCOMPLEX, &d13, SELCOND_NEQ, DT_DOUBLE, &oneD, true},
        {"a real number", DT_COMPLEX, &tenth, SELCOND_EQ, DT_DOUBLE, &dTenth.real, true},
        {"order", DT_COMPLEX, &c12, SELCOND_LT, DT_COMPLEX, &c32, false},
        {"order the other way", DT_COMPLEX, &c32, SELCOND_GT, DT_COMPLEX, &c12, false},
        {"order of equal values", DT_DCOMPLEX, &d12, SELCOND_GTE, DT_DCOMPLEX, &d12, false},
        {"pattern", DT_COMPLEX, &c12, SELCOND_NOTLIKE, DT_STRING, "x", false},
        {"is not null", DT_COMPLEX, &c12, SELCOND_IS_NOT_NULL, DT_COMPLEX, &c12, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cmp(c.type, c.value, c.condition, c.operandType, c.operand), c.expected) << c.what;
}

// ---- against objects -----------------------------------------------------------------

TEST(CompareValueWithObject, MissingValueOrObject)
{
    const int32_t five = 5;
    Generic *g = GEN_Create(DT_LONG, &five, nullptr);
    ASSERT_NE(g, nullptr);
    struct Case {
        const void *value;
        void *object;
        SelCondition condition;
        bool expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, SELCOND_IS_NULL, true},   {nullptr, nullptr, SELCOND_IS_NOT_NULL, false},
        {nullptr, g, SELCOND_IS_NULL, true},         {nullptr, g, SELCOND_EQ, false},
        {&five, nullptr, SELCOND_IS_NOT_NULL, true}, {&five, nullptr, SELCOND_IS_NULL, false},
        {&five, nullptr, SELCOND_EQ, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareValueWithObject(c.value, DT_LONG, c.condition, c.object) != 0, c.expected)
            << (c.value ? "value " : "no value ") << (c.object ? "object " : "no object ") << c.condition;
    GEN_Delete(g);
}

TEST(CompareValueWithObject, Generic)
{
    const int32_t five = 5, six = 6;
    Generic *g = GEN_Create(DT_LONG, &five, nullptr);
    Generic *text = GEN_Create(DT_STRING, "5", nullptr);
    ASSERT_TRUE(g && text);
    EXPECT_TRUE(CompareValueWithObject(&five, DT_LONG, SELCOND_EQ, g));
    EXPECT_FALSE(CompareValueWithObject(&six, DT_LONG, SELCOND_EQ, g));
    EXPECT_TRUE(CompareValueWithObject(&six, DT_LONG, SELCOND_GT, g));
    EXPECT_TRUE(CompareValueWithObject(&five, DT_LONG, SELCOND_EQ, text));
    EXPECT_FALSE(CompareValueWithObject(&six, DT_LONG, SELCOND_EQ, text));
    GEN_Delete(g);
    GEN_Delete(text);
}

TEST(CompareValueWithObject, SequenceHoldsAtTheFirstElementThatSatisfies)
{
    const int32_t values[] = {1, 2, 3};
    Sequence *s = SEQ_Create(DT_LONG, 3, values, nullptr, 0);
    Sequence *empty = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 0);
    ASSERT_TRUE(s && empty);
    const int32_t two = 2, four = 4, zero = 0;
    EXPECT_TRUE(CompareValueWithObject(&two, DT_LONG, SELCOND_INSET, s));
    EXPECT_FALSE(CompareValueWithObject(&four, DT_LONG, SELCOND_INSET, s));
    EXPECT_TRUE(CompareValueWithObject(&two, DT_LONG, SELCOND_GT, s));
    EXPECT_FALSE(CompareValueWithObject(&zero, DT_LONG, SELCOND_GTE, s));
    // NOTINSET holds when no element is equal.
    EXPECT_FALSE(CompareValueWithObject(&two, DT_LONG, SELCOND_NOTINSET, s));
    EXPECT_TRUE(CompareValueWithObject(&four, DT_LONG, SELCOND_NOTINSET, s));
    // No elements: nothing satisfies, but nothing is in the empty set.
    EXPECT_TRUE(CompareValueWithObject(&two, DT_LONG, SELCOND_NOTINSET, empty));
    EXPECT_FALSE(CompareValueWithObject(&two, DT_LONG, SELCOND_EQ, empty));
    SEQ_Delete(s);
    SEQ_Delete(empty);

    const char packed[] = "a\0b";
    Sequence *texts = SEQ_Create(DT_STRING, 2, packed, nullptr, 0);
    ASSERT_NE(texts, nullptr);
    EXPECT_TRUE(CompareValueWithObject("B", DT_STRING, SELCOND_CI_INSET, texts));
    EXPECT_FALSE(CompareValueWithObject("B", DT_STRING, SELCOND_INSET, texts));
    SEQ_Delete(texts);
}

TEST_F(TraceFile, ByteStringElementsOfASequenceAreReleased)
{
    // The element records made for the comparison must not leak (checked by
    // the leak sanitizer); byte strings have no rule: no condition holds.
    unsigned char bytes[] = {1, 2, 3};
    ByteStream list[] = {{1, bytes}, {2, bytes + 1}};
    int32_t size = 0;
    unsigned char *packed = ByteStreamList2ByteStreamSeq(list, 2, &size);
    ASSERT_NE(packed, nullptr);
    Sequence *s = SEQ_Create(DT_BYTESTR, 2, packed, nullptr, 0);
    std::free(packed);
    ASSERT_NE(s, nullptr);
    const ByteStream value{1, bytes};
    for (SelCondition condition : {SELCOND_EQ, SELCOND_INSET, SELCOND_NOTINSET, SELCOND_NEQ})
        EXPECT_FALSE(CompareValueWithObject(&value, DT_BYTESTR, condition, s)) << condition;
    EXPECT_TRUE(CompareValueWithObject(&value, DT_BYTESTR, SELCOND_IS_NOT_NULL, s));
    SEQ_Delete(s);
}

TEST(CompareValueWithObject, OtherObjectsHold)
{
    ObjectHeader other{};
    other.ObjType = OBJ_COLLECTION;
    const int32_t five = 5;
    EXPECT_TRUE(CompareValueWithObject(&five, DT_LONG, SELCOND_EQ, &other));
    // The null tests look at the value alone.
    EXPECT_FALSE(CompareValueWithObject(&five, DT_LONG, SELCOND_IS_NULL, &other));
    EXPECT_TRUE(CompareValueWithObject(&five, DT_LONG, SELCOND_IS_NOT_NULL, &other));
}

// ---- sort comparators -------------------------------------------------------------------

using Comparator = int32_t (*)(const void *, const void *);

TEST(SortComparators, MissingValuesSortLast)
{
    const double any = 1.0;  // 8 bytes: readable by every comparator
    for (Comparator f : {CompareByte, CompareInt2, CompareInt4, CompareInt8, CompareReal4, CompareReal8}) {
        EXPECT_EQ(f(nullptr, nullptr), 0);
        EXPECT_EQ(f(nullptr, &any), 1);
        EXPECT_EQ(f(&any, nullptr), -1);
    }
}

TEST(SortComparators, Differences)
{
    const uint8_t b200 = 200, b100 = 100;
    EXPECT_EQ(CompareByte(&b200, &b100), 100);
    EXPECT_EQ(CompareByte(&b100, &b200), -100);

    const int16_t sMin = -32768, sMax = 32767;
    EXPECT_EQ(CompareInt2(&sMin, &sMax), -65535);

    const int32_t iMin = std::numeric_limits<int32_t>::min(), one = 1, seven = 7;
    EXPECT_EQ(CompareInt4(&seven, &one), 6);
    EXPECT_EQ(CompareInt4(&iMin, &one), std::numeric_limits<int32_t>::max());  // wraps

    struct Int8Case {
        int64_t a, b;
        int32_t expected;
    };
    const Int8Case int8Cases[] = {
        {0x100000000ll, 0xFFFFFFFFll, 1},                        // the high words decide
        {0x300000000ll, 0x100000005ll, 2},                       // their difference
        {5, 9, -4},                                              // equal high words: the low words
        {0x80000000ll, 0, std::numeric_limits<int32_t>::min()},  // low words as a signed result
        {-1, 0, -1},
    };
    for (const Int8Case &c : int8Cases) {
        const T_LONGLONG a = words(c.a), b = words(c.b);
        EXPECT_EQ(CompareInt8(&a, &b), c.expected) << c.a << " " << c.b;
    }

    struct RealCase {
        double a, b;
        int32_t expected;
    };
    const RealCase realCases[] = {
        {2.5, 2.0, 0},  // less than 1 apart: equal
        {2.0, 2.9, 0},          {2.0, 3.5, -1},
        {10.75, -1.5, 12},      {1e10, 0.0, static_cast<int32_t>(1410065408)},  // low 32 bits of 10000000000
        {std::nan(""), 1.0, 0}, {1e300, -1e300, 0},                             // no 64-bit difference
    };
    for (const RealCase &c : realCases)
        EXPECT_EQ(CompareReal8(&c.a, &c.b), c.expected) << c.a << " " << c.b;
    const float f25 = 2.5f, f2 = 2.0f, f35 = 3.5f, fNeg = -1.5f, f1075 = 10.75f;
    EXPECT_EQ(CompareReal4(&f25, &f2), 0);
    EXPECT_EQ(CompareReal4(&f2, &f35), -1);
    EXPECT_EQ(CompareReal4(&f1075, &fNeg), 12);

    // The comparators order an array as qsort expects.
    std::vector<int16_t> shorts = {5, -3, 32767, -32768, 0};
    std::qsort(shorts.data(), shorts.size(), sizeof(int16_t), CompareInt2);
    EXPECT_EQ(shorts, (std::vector<int16_t>{-32768, -3, 0, 5, 32767}));
}

}  // namespace

// ---- a condition prepared for many values -------------------------------------------

// A set large enough to be hashed answers exactly as the walk over its
// elements: for numbers of every width (the elements brought to the value's
// type), texts plain and case-blind, and an element that cannot be judged.
TEST(ValueMatch, LargeSetsAnswerAsTheWalk)
{
    std::vector<int32_t> longs;
    for (int32_t i = 0; i < 40; ++i)
        longs.push_back(i * 3 - 20);
    Sequence *longSet = SEQ_Create(DT_LONG, static_cast<int32_t>(longs.size()), longs.data(), nullptr, 0);
    std::vector<double> doubles;
    for (int i = 0; i < 20; ++i)
        doubles.push_back(i * 0.5 - 2.0);
    doubles.push_back(-0.0);
    Sequence *doubleSet = SEQ_Create(DT_DOUBLE, static_cast<int32_t>(doubles.size()), doubles.data(), nullptr, 0);
    const char packed[] = "alpha\0Beta\0gamma\0delta\0eps\0zeta\0eta\0theta\0iota";
    Sequence *textSet = SEQ_Create(DT_STRING, 9, packed, nullptr, 0);
    const char mixed[] = "1\0002\0003\0004\0x\0006\0007\0008";  // "x" is no number
    Sequence *textNumbers = SEQ_Create(DT_STRING, 8, mixed, nullptr, 0);
    ASSERT_TRUE(longSet && doubleSet && textSet && textNumbers);

    struct Case {
        const char *what;
        int32_t type;
        std::vector<unsigned char> value;  // empty: no value
        const char *text;                  // for DT_STRING
        Sequence *set;
        bool hashed;
    };
    const Case cases[] = {
        {"long in", DT_LONG, cell<int32_t>(-20), nullptr, longSet, true},
        {"long out", DT_LONG, cell<int32_t>(-19), nullptr, longSet, true},
        {"short from longs", DT_SHORT, cell<int16_t>(97), nullptr, longSet, true},
        {"id in longs", DT_ID, cell<int32_t>(97), nullptr, longSet, true},
        {"id out of longs", DT_ID, cell<int32_t>(98), nullptr, longSet, true},
        {"id against texts", DT_ID, cell<int32_t>(3), nullptr, textNumbers, true},
        {"longlong from longs", DT_LONGLONG, cell(words(4)), nullptr, longSet, true},
        {"longlong beyond 32 bits", DT_LONGLONG, cell(words(0x100000004ll)), nullptr, longSet, true},
        {"double from longs", DT_DOUBLE, cell<double>(-17.0), nullptr, longSet, true},
        {"double cut toward zero is no member", DT_DOUBLE, cell<double>(-17.5), nullptr, longSet, true},
        {"long from doubles", DT_LONG, cell<int32_t>(1), nullptr, doubleSet, true},
        {"double in", DT_DOUBLE, cell<double>(2.5), nullptr, doubleSet, true},
        {"double zero of either sign", DT_DOUBLE, cell<double>(0.0), nullptr, doubleSet, true},
        {"float in", DT_FLOAT, cell<float>(-1.5f), nullptr, doubleSet, true},
        {"no value", DT_LONG, {}, nullptr, longSet, true},
        {"text in", DT_STRING, {}, "gamma", textSet, true},
        {"text of other case", DT_STRING, {}, "GAMMA", textSet, true},
        {"text out", DT_STRING, {}, "omega", textSet, true},
        {"number against texts", DT_LONG, cell<int32_t>(5), nullptr, textNumbers, true},
    };
    for (const Case &c : cases)
        for (SelCondition condition : {SELCOND_INSET, SELCOND_NOTINSET, SELCOND_CI_INSET, SELCOND_CI_NOTINSET}) {
            const void *value =
                c.type == DT_STRING ? static_cast<const void *>(c.text) : (c.value.empty() ? nullptr : c.value.data());
            const ivrel::ValueMatch match(c.type, condition, c.set);
            EXPECT_EQ(match.hashed(), c.hashed) << c.what;
            EXPECT_EQ(match.holds(value, c.type), CompareValueWithObject(value, c.type, condition, c.set) != FALSE)
                << c.what << " " << condition;
        }
    // Which way the cases fall, so that the table does not only agree on
    // one answer.
    const int32_t in = 7, out = 8;
    const ivrel::ValueMatch inSet(DT_LONG, SELCOND_INSET, longSet), notInSet(DT_LONG, SELCOND_NOTINSET, longSet);
    EXPECT_TRUE(inSet.holds(&in, DT_LONG));
    EXPECT_FALSE(inSet.holds(&out, DT_LONG));
    EXPECT_FALSE(notInSet.holds(&in, DT_LONG));
    EXPECT_TRUE(notInSet.holds(&out, DT_LONG));
    // An element that cannot be judged holds for every value, as in the walk.
    EXPECT_TRUE(ivrel::ValueMatch(DT_LONG, SELCOND_INSET, textNumbers).holds(&out, DT_LONG));
    // Small sets and other conditions are walked.
    EXPECT_FALSE(ivrel::ValueMatch(DT_LONG, SELCOND_EQ, longSet).hashed());
    for (Sequence *s : {longSet, doubleSet, textSet, textNumbers})
        SEQ_Delete(s);
}

// A condition on a number against a Generic brings the operand to the
// value's type once: every value answers as the comparison of each value
// does, for operands of the same type, of another width, as text, without a
// value and without a value of the value's type, under every order
// condition and its case-blind form.
TEST(ValueMatch, GenericOperandsAnswerAsTheComparison)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int32_t seven = 7;
    const double sevenHalf = 7.5;
    const T_LONGLONG big = words(0x100000007ll);  // low word 7
    const uint8_t yes = 1;
    const IvrelComplex complexSeven{7.0f, 0.0f};
    const IvrelDComplex complexSevenHalf{7.5, 0.0};
    struct Operand {
        const char *what;
        Generic *generic;
        bool prepared;  // brought to the value's type once
    };
    const Operand operands[] = {
        {"long 7", GEN_Create(DT_LONG, &seven, nullptr), true},
        {"double 7.5", GEN_Create(DT_DOUBLE, &sevenHalf, nullptr), true},
        {"longlong beyond 32 bits", GEN_Create(DT_LONGLONG, &big, nullptr), true},
        {"double NaN", GEN_Create(DT_DOUBLE, &nan, nullptr), true},
        {"boolean", GEN_Create(DT_BOOLEAN, &yes, nullptr), true},
        {"text number", GEN_Create(DT_STRING, "7", nullptr), true},
        {"date text", GEN_Create(DT_DATE, "20260101000000", nullptr), true},
        {"no value", GEN_Create(DT_LONG, nullptr, nullptr), true},
        {"complex 7", GEN_Create(DT_COMPLEX, &complexSeven, nullptr), true},
        {"dcomplex 7.5", GEN_Create(DT_DCOMPLEX, &complexSevenHalf, nullptr), true},
    };
    struct Value {
        const char *what;
        int32_t type;
        std::vector<unsigned char> bytes;  // empty: no value
    };
    unsigned char seven8[] = {7};
    const Value values[] = {
        {"id below", DT_ID, cell<int32_t>(6)},
        {"id equal", DT_ID, cell<int32_t>(7)},
        {"id none", DT_ID, {}},
        {"complex equal", DT_COMPLEX, cell(IvrelComplex{7.0f, 0.0f})},
        {"complex with an imaginary part", DT_COMPLEX, cell(IvrelComplex{7.0f, 1.0f})},
        {"dcomplex equal", DT_DCOMPLEX, cell(IvrelDComplex{7.5, 0.0})},
        {"dcomplex none", DT_DCOMPLEX, {}},
        {"byte string", DT_BYTESTR, cell(ByteStream{1, seven8})},
        {"long sequence", DS_LONG, cell<int32_t>(7)},
        {"long below", DT_LONG, cell<int32_t>(6)},
        {"long equal", DT_LONG, cell<int32_t>(7)},
        {"long above", DT_LONG, cell<int32_t>(8)},
        {"long none", DT_LONG, {}},
        {"short", DT_SHORT, cell<int16_t>(7)},
        {"byte", DT_BYTE, cell<uint8_t>(200)},
        {"boolean", DT_BOOLEAN, cell<uint8_t>(2)},
        {"enum", DT_ENUM, cell<int32_t>(7)},
        {"longlong low word", DT_LONGLONG, cell(words(7))},
        {"longlong equal", DT_LONGLONG, cell(words(0x100000007ll))},
        {"float", DT_FLOAT, cell<float>(7.25f)},
        {"double below", DT_DOUBLE, cell<double>(7.25)},
        {"double equal", DT_DOUBLE, cell<double>(7.5)},
        {"double NaN", DT_DOUBLE, cell<double>(nan)},
    };
    const SelCondition conditions[] = {SELCOND_EQ,          SELCOND_NEQ,     SELCOND_LT,         SELCOND_GT,
                                       SELCOND_LTE,         SELCOND_GTE,     SELCOND_CI_EQ,      SELCOND_CI_LT,
                                       SELCOND_CI_GTE,      SELCOND_LIKE,    SELCOND_INSET,      SELCOND_NOTINSET,
                                       SELCOND_CI_NOTINSET, SELCOND_IS_NULL, SELCOND_IS_NOT_NULL};
    int passing = 0, failing = 0;
    for (const Operand &operand : operands) {
        ASSERT_NE(operand.generic, nullptr) << operand.what;
        for (const Value &value : values)
            for (SelCondition condition : conditions) {
                const ivrel::ValueMatch match(value.type, condition, operand.generic);
                // An enumeration reads a text as its item's number.  Only
                // numbers are prepared, and no condition is prepared for the
                // null tests.
                const bool unread = false;
                const bool number = value.type != DT_COMPLEX && value.type != DT_DCOMPLEX && value.type != DT_BYTESTR &&
                                    value.type != DS_LONG;
                const bool nullTest = condition == SELCOND_IS_NULL || condition == SELCOND_IS_NOT_NULL;
                EXPECT_EQ(match.prepared(), operand.prepared && !unread && number && !nullTest)
                    << operand.what << " " << value.what << " " << condition;
                const void *pointer = value.bytes.empty() ? nullptr : value.bytes.data();
                const bool expected = CompareValueWithObject(pointer, value.type, condition, operand.generic) != FALSE;
                EXPECT_EQ(match.holds(pointer, value.type), expected)
                    << operand.what << " " << value.what << " " << condition;
                // Judged with others at once: each as on its own.
                const void *batch[] = {pointer, nullptr, pointer};
                bool each[3] = {!expected, true, !expected};
                match.holds_each(batch, value.type, 3, each);
                EXPECT_EQ(each[0], expected) << operand.what << " " << value.what << " " << condition;
                EXPECT_EQ(each[1], match.holds(nullptr, value.type))
                    << operand.what << " " << value.what << " " << condition;
                EXPECT_EQ(each[2], expected) << operand.what << " " << value.what << " " << condition;
                (expected ? passing : failing)++;
            }
    }
    // Both answers occur, so that the table does not agree on one only.
    EXPECT_GT(passing, 100);
    EXPECT_GT(failing, 100);
    // A value of another type than the prepared one, and the null tests, go
    // the comparison's own way.
    const int16_t small = 7;
    const ivrel::ValueMatch longMatch(DT_LONG, SELCOND_EQ, operands[0].generic);
    EXPECT_TRUE(longMatch.holds(&small, DT_SHORT));
    EXPECT_FALSE(ivrel::ValueMatch(DT_LONG, SELCOND_IS_NULL, operands[0].generic).prepared());
    EXPECT_TRUE(ivrel::ValueMatch(DT_LONG, SELCOND_IS_NULL, operands[0].generic).holds(nullptr, DT_LONG));
    // Texts and dates are compared value by value.
    EXPECT_FALSE(ivrel::ValueMatch(DT_STRING, SELCOND_EQ, operands[5].generic).prepared());
    // A text that is no number is left to the comparison of each value.
    Generic *word = GEN_Create(DT_STRING, "seven", nullptr);
    const ivrel::ValueMatch unreadable(DT_LONG, SELCOND_EQ, word);
    const int32_t zero = 0;
    EXPECT_EQ(unreadable.holds(&zero, DT_LONG), CompareValueWithObject(&zero, DT_LONG, SELCOND_EQ, word) != FALSE);
    releaseRef(word);
    for (const Operand &operand : operands)
        releaseRef(operand.generic);
}

// A condition a type has no rule for holds for no value, against a Generic
// and a Sequence alike, and is traced once by the match rather than once
// per value; complex sets answer as the walk over their elements.
TEST(ValueMatch, ConditionsWithoutARuleHoldForNoValueAndAreTracedOnce)
{
    const IvrelComplex elements[] = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 0.0f},  {6.0f, 0.0f}, {7.0f, 0.0f},
                                     {8.0f, 0.0f}, {9.0f, 0.0f}, {10.0f, 0.0f}, {11.0f, 0.0f}};
    Sequence *complexSet = SEQ_Create(DT_COMPLEX, 9, elements, nullptr, 0);
    Generic *complexOne = GEN_Create(DT_COMPLEX, &elements[0], nullptr);
    const int32_t longs[] = {1, 2};
    Sequence *longSet = SEQ_Create(DT_LONG, 2, longs, nullptr, 0);
    ASSERT_TRUE(complexSet && complexOne && longSet);
    const IvrelComplex values[] = {{1.0f, 2.0f}, {1.0f, 0.0f}, {5.0f, 0.0f}, {3.0f, 4.0f}, {4.0f, 3.0f}};
    struct Case {
        int32_t type;
        SelCondition condition;
        void *object;
        bool none;  // no value satisfies it
    };
    const Case cases[] = {
        {DT_COMPLEX, SELCOND_LT, complexOne, true},       {DT_COMPLEX, SELCOND_GTE, complexSet, true},
        {DT_COMPLEX, SELCOND_CI_GT, complexOne, true},    {DT_COMPLEX, SELCOND_LIKE, complexOne, true},
        {DT_COMPLEX, SELCOND_INSET, complexSet, false},   {DT_COMPLEX, SELCOND_NOTINSET, complexSet, false},
        {DT_COMPLEX, SELCOND_EQ, complexOne, false},      {DT_COMPLEX, SELCOND_NEQ, complexOne, false},
        {DT_COMPLEX, SELCOND_CI_INSET, longSet, false},   {DT_BYTESTR, SELCOND_NOTINSET, longSet, true},
        {DS_COMPLEX, SELCOND_NOTINSET, complexSet, true}, {DT_EXTERNALREFERENCE, SELCOND_NEQ, complexOne, true},
    };
    int passing = 0;
    for (const Case &c : cases) {
        TraceCapture capture;
        const ivrel::ValueMatch match(c.type, c.condition, c.object);
        EXPECT_EQ(match.holdsForNone(), c.none) << c.type << " " << c.condition;
        for (const IvrelComplex &value : values) {
            const bool holds = match.holds(&value, c.type);
            EXPECT_EQ(holds, CompareValueWithObject(&value, c.type, c.condition, c.object) != FALSE)
                << c.type << " " << c.condition << " " << value.real << "," << value.imaginary;
            if (c.none) {
                EXPECT_FALSE(holds);
            }
            passing += holds ? 1 : 0;
        }
        EXPECT_FALSE(match.holds(nullptr, c.type));
        if (c.none) {
            // The match traced once; the comparisons beside it once each.
            const std::string text = capture.text();
            size_t count = 0;
            for (size_t at = text.find("is not supported."); at != std::string::npos;
                 at = text.find("is not supported.", at + 1))
                ++count;
            EXPECT_EQ(count, 1 + std::size(values)) << text;
        }
    }
    EXPECT_GT(passing, 5);
    SEQ_Delete(complexSet);
    SEQ_Delete(longSet);
    releaseRef(complexOne);
}

}  // namespace value_compare_test
