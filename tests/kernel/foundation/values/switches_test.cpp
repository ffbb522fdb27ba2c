// The date-format check and the instance-cache switch.
#include "ivrel_value_compare.h"
#include "ivrel_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace switches_test {

namespace {

using namespace ivtest;

// Checks two switches that keep their setting between calls: the one that makes CheckDateFormat
// strict, and the instance-cache flag. Either would leak into later tests in the same process, so
// the fixture turns the date check off after each test and the cache test ends by clearing its
// flag.
class DateCheck : public ::testing::Test {
protected:
    void TearDown() override { activateCheckDateFormat(0); }
};

TEST_F(DateCheck, OffAcceptsEverythingWithoutReport)
{
    activateCheckDateFormat(0);
    ERR_Reset();
    // The cast gives the list its element type; a bare nullptr beside string literals would not
    // deduce one.
    for (const char *date : {static_cast<const char *>(nullptr), "", "123", "2004-05", "abc"})
        EXPECT_TRUE(CheckDateFormat(date)) << (date ? date : "<null>");
    EXPECT_FALSE(ERR_isOccured());
}

TEST_F(DateCheck, OnRefusesAllButDigitTextsOfFourOrMore)
{
    struct Case {
        const char *date;
        bool accepted;
        const char *parameter;  // of the AO_BAD_PARAMETER report
    };
    // Length is judged before content: "12a" breaks both rules and is reported for its length. The
    // 18-digit row shows that more than 14 digits are still accepted.
    const Case cases[] = {
        {nullptr, false, "No value for Date"},
        {"", false, "Invalid length for date value <>"},
        {"123", false, "Invalid length for date value <123>"},
        {"12a", false, "Invalid length for date value <12a>"},
        {"2004 05", false, "date value <2004 05>"},
        {"2004-05-06", false, "date value <2004-05-06>"},
        {"20040506x", false, "date value <20040506x>"},
        {"2004", true, nullptr},
        {"20040506123059", true, nullptr},
        {"200405061230591234", true, nullptr},
    };
    // Any nonzero flag switches the check on.
    activateCheckDateFormat(0x10000);
    for (const Case &c : cases) {
        const std::string label = c.date ? c.date : "<null>";
        // Without this, the report of a refused row would still stand when an accepted row is
        // checked.
        ERR_Reset();
        EXPECT_EQ(CheckDateFormat(c.date) != 0, c.accepted) << label;
        if (c.accepted) {
            EXPECT_FALSE(ERR_isOccured()) << label;
        } else {
            EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER) << label;
            EXPECT_EQ(last_parameter(), c.parameter) << label;
        }
    }
}

TEST_F(DateCheck, LongDateKeepsItsTextInTheReport)
{
    activateCheckDateFormat(1);
    // 301 characters with the only wrong one at the end: the scan must reach it, and the report
    // must hold the text uncut.
    const std::string date = std::string(300, '1') + "x";
    ERR_Reset();
    EXPECT_FALSE(CheckDateFormat(date.c_str()));
    EXPECT_EQ(last_parameter(), "date value <" + date + ">");
}

TEST(InstanceCache, OffAtStartThenAsLastSet)
{
    // Relies on nothing earlier in the process having switched the cache on.
    EXPECT_EQ(GetInstanceCache(), 0);
    EXPECT_EQ(SetInstanceCache(1), 1);
    EXPECT_EQ(GetInstanceCache(), 1);
    EXPECT_EQ(SetInstanceCache(0), 0);
    EXPECT_EQ(GetInstanceCache(), 0);
    // Any nonzero flag is "on", also one whose low byte is 0.
    EXPECT_EQ(SetInstanceCache(0x100), 1);
    EXPECT_EQ(GetInstanceCache(), 1);
    SetInstanceCache(0);
}

}  // namespace

}  // namespace switches_test
