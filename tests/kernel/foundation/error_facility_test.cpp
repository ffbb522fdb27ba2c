/*
 * Puts reports into the error facility through its C calls and reads them back as last code and
 * last parameter, then checks how codes are graded by severity and turned into texts. What one
 * report leaves behind outlives the test that made it, so tests that expect an empty state begin
 * with a reset.
 */
#include "ivrel_err.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string last_parameter()
{
    // The caller owns the returned buffer, so the text is copied before the free. A null pointer
    // becomes a visible text, because building a std::string from null is undefined.
    char *p = ERR_GetLastParameter();
    std::string s = p ? p : "<null>";
    std::free(p);
    return s;
}

TEST(ErrorRecord, ReportSetsLastCodeAndParameter)
{
    ERR_Reset();
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_EQ(last_parameter(), "");

    ERR_Put(AO_NO_OBJECT, "file.cpp", "1", 10, "COL");
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    EXPECT_EQ(last_parameter(), "COL");

    // A null parameter is kept as one blank, which tells it apart from the empty text after a
    // reset.
    ERR_Put(AO_WRONG_OBJECT, "file.cpp", "1", 11, nullptr);
    EXPECT_EQ(last_parameter(), " ");

    // AO_EVENT marks the record but keeps the last code and parameter.
    ERR_Put(AO_EVENT, "file.cpp", "1", 12, "ignored");
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT);
    EXPECT_EQ(last_parameter(), " ");

    ERR_Reset();
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_EQ(last_parameter(), "");
}

TEST(ErrorRecord, LongParameterIsCut)
{
    std::string longText(800, 'x');
    ERR_Put(AO_BAD_PARAMETER, "f", "1", 1, longText.c_str());
    EXPECT_EQ(last_parameter(), std::string(499, 'x'));
}

TEST(ErrorCodes, SeverityTests)
{
    struct Case { uint32_t code; bool error, warning, information; };
    const Case cases[] = {
        {AO_NO_OBJECT, true, false, false},
        {AO_NOT_FOUND, false, true, false},
        {AO_EVENT, false, false, true},
        {0x00000001u, false, false, true},  // success counts as information
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ERR_isError(c.code) != 0, c.error) << std::hex << c.code;
        EXPECT_EQ(ERR_isWarning(c.code) != 0, c.warning) << std::hex << c.code;
        EXPECT_EQ(ERR_isInformation(c.code) != 0, c.information) << std::hex << c.code;
    }
}

TEST(ErrorCodes, MessageLookupByNumber)
{
    struct Case { uint32_t code; const char *name; };
    // The low 16 bits hold the number: 0x40000bb8 and 0xc0000bb8 both end in 0xbb8, which is 3000,
    // so they find the same row.
    const Case cases[] = {
        {AO_NO_OBJECT, "AO_NO_OBJECT"},
        {0x40000bb8u, "AO_NO_OBJECT"},  // the severity bits are ignored
        {0u | 0xc0000000u, "AO_UNKNOWN_ERROR"},
        {EXTERNAL_ERROR, "EXTERNAL_WARNING"},
        {EXTERNAL_INFO, "EXTERNAL_WARNING"},
        {0xc0000bc4u, nullptr},  // no row for 3012
    };
    for (const Case &c : cases) {
        const char *name = ERR_GetMessage(c.code, 0);
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(ERR_GetMessage(c.code, 1), nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
    }
    EXPECT_STREQ(ERR_GetMessage(AO_NO_OBJECT, 1),
                 "AO_NO_OBJECT\t\tNo object defined.  NULL-pointer as input parameter.\tExpected object type:\x04");
}

TEST(ErrorCodes, CodeZeroMeansLastCodeOfCaller)
{
    // After the reset there is no code to look up, and the answer is the name for an unknown
    // error; once a report is put, the same call names that report's code.
    ERR_Reset();
    EXPECT_STREQ(ERR_GetMessage(0, 0), "AO_UNKNOWN_ERROR");
    ERR_Put(AO_NO_ARRAY, "f", "1", 1, "x");
    EXPECT_STREQ(ERR_GetMessage(0, 0), "AO_NO_ARRAY");
}

}  // namespace
