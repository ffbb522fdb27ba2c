#include "ivrel_dates.h"
#include "ivrel_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/env.h"

namespace dates_test {

namespace {

using namespace ivtest;

bool no_clock(plat::LocalTime *) { return false; }

// Every test runs in a time zone of its choice; the zone and the clock are
// restored afterwards.
class Dates : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_zone("CET-1CEST,M3.5.0,M10.5.0/3");
        ERR_Reset();
    }

    void TearDown() override
    {
        saved_zone_.restore();
        plat::env_tzset();
    }

    static void set_zone(const char *zone)
    {
        plat::env_set("TZ", zone);
        plat::env_tzset();
    }

    SavedEnv saved_zone_{"TZ"};
    FixedClock clock_{{2004, 1, 31, 12, 30, 15, 250, 6}};  // Saturday, 31 January 2004, 12:30:15.250
};

TEST_F(Dates, CurrentDateTexts)
{
    EXPECT_EQ(take(GetCurrentDate()), "20040131123015");
    EXPECT_STREQ(getDate(), "31-01-04");
    EXPECT_STREQ(getDay(), "31");
    EXPECT_STREQ(getTime(), "12:30:15");
    EXPECT_EQ(getMillisecOfDay(), ((12 * 60 + 30) * 60 + 15) * 1000 + 250);

    clock_.set({2010, 7, 4, 3, 5, 9, 7, 0});
    EXPECT_EQ(take(GetCurrentDate()), "20100704030509");
    EXPECT_STREQ(getDate(), "04-07-10");
    EXPECT_STREQ(getTime(), "03:05:09");

    // Without a local time: no date, and empty buffers.
    plat::set_local_time_hook(no_clock);
    EXPECT_EQ(GetCurrentDate(), nullptr);
    EXPECT_STREQ(getDate(), "");
    EXPECT_STREQ(getDay(), "");
    EXPECT_STREQ(getTime(), "");
    EXPECT_STREQ(getFormatDate("DD"), "");
}

TEST_F(Dates, FormatDate)
{
    const std::string dashes70(70, '-');
    const std::string filler(63, 'x');
    struct Case {
        std::string format;
        std::string expected;
    } cases[] = {
        {"DD.MM.YYYY", "31.01.2004"},
        {"YYMMDD-HHII", "040131-1230"},
        {"W", "05"},
        {"hh:mm", "12:01"},  // a run of 'm' is the month
        {"D/ss/yyy/Y", "31/15/2004/2004"},
        {"YYYYYYYY", "2004"},  // the run length matters for 'Y' only, and only "YY" is short
        {"", ""},
        {dashes70, std::string(64, '-')},
        // A piece that does not fit into 127 characters is left out; later ones still come.
        {filler + "Y" + std::string(63, 'z') + "D", filler + "2004" + "31"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(getFormatDate(c.format.c_str()), c.expected);
    }
    EXPECT_STREQ(getFormatDate(nullptr), "20040131");

    clock_.set({2004, 12, 31, 0, 0, 0, 0, 5});  // leap year: day 365 counted from 0
    EXPECT_STREQ(getFormatDate("W"), "53");
}

TEST_F(Dates, ExtendOdsDate)
{
    struct Case {
        const char *date;
        const char *extended;
        bool reported;
    } cases[] = {
        {"2004", "20040101000000", false},
        {"200401", "20040101000000", false},
        {"20040131", "20040131000000", false},
        {"2004013112", "20040131120000", false},
        {"200401311230", "20040131123000", false},
        {"20040131123045", "20040131123045", false},
        {"20040131123045999", "20040131123045", false},  // cut to 14 without a report
        {"200401311", "200401311", true},
        {"20", "20", true},
        {"", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        ERR_Reset();
        EXPECT_EQ(take(ExtendODSDate(c.date)), c.extended);
        EXPECT_EQ(ERR_isOccured() != 0, c.reported);
        if (c.reported) {
            EXPECT_EQ(ERR_GetLast(), AO_WRONG_DATE);
        }
    }
    ERR_Reset();
    std::free(ExtendODSDate("200401311"));
    EXPECT_EQ(last_parameter(), "date <200401311> with length of date <9>");
}

TEST_F(Dates, DateStringToUnixTime)
{
    // Local standard time: CET is one hour ahead of UTC, in winter and summer.
    const int32_t newYear = 1072915200 - 3600;  // 2004-01-01 00:00 CET
    EXPECT_EQ(ConvertDateString2UnixTime("2004"), newYear);
    EXPECT_EQ(ConvertDateString2UnixTime("20040101"), newYear);
    EXPECT_EQ(ConvertDateString2UnixTime("20040101000000"), newYear);
    EXPECT_EQ(ConvertDateString2UnixTime("20040701123045"), 1088685045 - 3600);  // 2004-07-01 12:30:45 CET
    EXPECT_EQ(ConvertDateString2UnixTime("203801190414"), INT32_MAX - 7);        // 2038-01-19 03:14:00 UTC
    EXPECT_EQ(ConvertDateString2UnixTime("20380119041408"), -1);                 // one second beyond 32 bits

    struct Case {
        const char *date;
        const char *message;  // nullptr: no report
    } failures[] = {
        {"abc", "Length to small, year not specified. Date = abc"},
        {"abcd", nullptr},
        {"2039", "Year out of range (1970 - 2038). Date = 2039"},
        {"1969", "Year out of range (1970 - 2038). Date = 1969"},
        {"20041301", "Month out of range (1 - 12). Date = 20041301"},
        {"20040132", "Day out of range (1 - 31). Date = 20040132"},
        {"2004013124", "Hour out of range (0 - 23). Date = 2004013124"},
        {"200401312360", "Minut out of range (0 - 59). Date = 200401312360"},
        {"20040131235960", "Second out of range (0 - 59). Date = 20040131235960"},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.date);
        ERR_Reset();
        EXPECT_EQ(ConvertDateString2UnixTime(c.date), -1);
        if (c.message) {
            EXPECT_EQ(ERR_GetLast(), AO_WRONG_DATE);
            EXPECT_EQ(last_parameter(), c.message);
        } else {
            EXPECT_FALSE(ERR_isOccured());
        }
    }
}

TEST_F(Dates, GermanDateToAsamDate)
{
    struct Case {
        const char *date;
        std::optional<std::string> asam;
    } cases[] = {
        {"04/01/31 12:30:15", "20040131123015"},
        {"99.12.24", "19991224"},
        {"69.12.24", "20691224"},
        {"70.01.02 13", "1970010213"},
        {"04/01/31 12:30", "200401311230"},
        {"04/01/31 12:3", "2004013112"},
        {"04/01/3", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        ERR_Reset();
        EXPECT_EQ(take(ConvertGermanDate2AsamDate(c.date)), c.asam);
        EXPECT_EQ(ERR_isOccured() != 0, !c.asam);
    }
    EXPECT_EQ(last_parameter(), "Length to small. Date 04/01/3");
}

TEST_F(Dates, OracleDateFormat)
{
    struct Case {
        const char *date;
        std::optional<std::string> format;
    } cases[] = {
        {"2004", "YYYY"},
        {"200401", "YYYYMM"},
        {"20040131", "YYYYMMDD"},
        {"2004013112", "YYYYMMDDHH24"},
        {"200401311230", "YYYYMMDDHH24MI"},
        {"20040131123045", "YYYYMMDDHH24MISS"},
        {"200401311", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        ERR_Reset();
        char date[32];
        std::strcpy(date, c.date);
        EXPECT_EQ(take(StripOracleDateFormat("ignored", date)), c.format);
        EXPECT_EQ(ERR_isOccured() != 0, !c.format);
    }
    EXPECT_EQ(last_parameter(), "Wrong format. Date ");

    char longDate[] = "20040131123045999";
    EXPECT_EQ(take(StripOracleDateFormat(nullptr, longDate)), "YYYYMMDDHH24MISS");
    EXPECT_STREQ(longDate, "20040131123045");  // cut in place
}

time_t utc(int year, int month, int day, int hour, int minute)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return timegm(&t);
}

TEST_F(Dates, LocalTimeWithEuropeanSummerTime)
{
    // "CET-1": a zone that knows no summer time, so the routine supplies it;
    // the other two know it (ending in October or in September), so the
    // routine must not add or take a second hour.
    const char *noDst = "CET-1";
    const char *euOctober = "CET-1CEST,M3.5.0,M10.5.0/3";
    const char *euSeptember = "CET-1CEST,M3.5.0,M9.5.0/3";
    struct Case {
        const char *zone;
        time_t when;
        int year, month, day, hour, isdst;
    } cases[] = {
        // Last Sunday of March 2003 (the 30th): from 02:00 on it is summer time.
        {noDst, utc(2003, 3, 30, 0, 30), 2003, 3, 30, 1, 0},
        {noDst, utc(2003, 3, 30, 1, 30), 2003, 3, 30, 3, 1},
        {noDst, utc(2003, 3, 25, 10, 0), 2003, 3, 25, 11, 0},
        {noDst, utc(2003, 3, 31, 22, 30), 2003, 4, 1, 0, 1},      // across the end of March
        {noDst, utc(2003, 4, 30, 22, 30), 2003, 5, 1, 0, 1},      // across the end of April
        {euOctober, utc(2003, 3, 30, 1, 30), 2003, 3, 30, 3, 1},  // already summer time: no second hour
        {euOctober, utc(2003, 4, 15, 10, 0), 2003, 4, 15, 12, 1},
        // 1990: summer time ended on the last Sunday of September (the 30th).
        {euOctober, utc(1990, 9, 30, 12, 0), 1990, 9, 30, 13, 0},
        {euOctober, utc(1990, 9, 30, 22, 30), 1990, 9, 30, 23, 0},   // October taken back across the month
        {euSeptember, utc(1990, 9, 30, 12, 0), 1990, 9, 30, 13, 0},  // already winter time: no hour taken
        {euSeptember, utc(1990, 9, 20, 12, 0), 1990, 9, 20, 14, 1},
        // From 1996 on summer time ends in October: no September rule.
        {euOctober, utc(1996, 9, 30, 12, 0), 1996, 9, 30, 14, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(static_cast<long long>(c.when)));
        set_zone(c.zone);
        struct tm plain {};
        ASSERT_NE(localtime_r(&c.when, &plain), nullptr);
        struct tm *t = tz_localtime(&c.when);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->tm_year + 1900, c.year);
        EXPECT_EQ(t->tm_mon + 1, c.month);
        EXPECT_EQ(t->tm_mday, c.day);
        EXPECT_EQ(t->tm_hour, c.hour);
        EXPECT_EQ(t->tm_min, plain.tm_min);
        EXPECT_EQ(t->tm_isdst, c.isdst);
        // The day of the week and of the year stay as the C library gave them.
        EXPECT_EQ(t->tm_wday, plain.tm_wday);
        EXPECT_EQ(t->tm_yday, plain.tm_yday);
    }
    EXPECT_EQ(tz_localtime(nullptr), nullptr);
}

}  // namespace

}  // namespace dates_test
