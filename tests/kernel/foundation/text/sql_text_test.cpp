/*
 * Checks the helpers that build SQL text: a comma-separated list of table names, aggregate
 * templates, literals with doubled apostrophes, and timestamps. SqlTimestamp links the date tests,
 * as ODS and SQL texts are read into it and written from it, and fields() flattens it into one
 * string for comparison. Results are heap blocks, held by Text or Record so that they are freed
 * even when an assertion leaves the test early. Where an error code is checked, ERR_Reset comes
 * first, so that the code belongs to the call under test.
 */
#include "ivrel_error.h"
#include "ivrel_sql.h"
#include "ivrel_string.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

namespace sql_text_test {

namespace {

using namespace ivtest;

// The converters' results are released with free, so unique_ptr's default delete would not match
// them.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;
using Record = std::unique_ptr<SqlTimestamp, FreeDeleter>;

// Fields of a record as "Y-M-D h:m:s.f" for compact comparisons.
std::string fields(const SqlTimestamp *t)
{
    if (!t)
        return "<null>";
    return std::to_string(t->year) + "-" + std::to_string(t->month) + "-" + std::to_string(t->day) + " " +
           std::to_string(t->hour) + ":" + std::to_string(t->minute) + ":" + std::to_string(t->second) + "." +
           std::to_string(t->fraction);
}

// A text and what becomes of it.
struct TextCase {
    const char *text;
    const char *expected;
};

// Reads each case's text into a record and compares the record's fields.
void expect_records(SqlTimestamp *(*read)(const char *), std::initializer_list<TextCase> cases)
{
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        Record record(read(c.text));
        EXPECT_EQ(fields(record.get()), c.expected);
    }
}

TEST(SqlTableNames, AppendsEachWholeItemOnce)
{
    struct Case {
        const char *list;
        const char *name;
        const char *expected;
    };
    const Case cases[] = {
        {"", "A", "A"},
        {"A", "B", "A, B"},
        {"A, B", "A", "A, B"},       // at the start
        {"A, B", "B", "A, B"},       // after a space, at the end
        {"AB, C", "A", "AB, C, A"},  // only part of the item AB
        {"AB, C", "B", "AB, C, B"},  // not after a space
        {"A, BC", "B", "A, BC, B"},  // not followed by ',' or the end
        {"T_1, X", "T_1", "T_1, X"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " + " + c.name);
        int32_t capacity = 0;
        // strclone gives the call a heap block that it may grow and replace; a literal could not
        // be freed. Capacity 0 marks a block whose room is not known.
        Text list(SQL_AppendDBTName(strclone(c.list), c.name, &capacity));
        ASSERT_TRUE(list);
        EXPECT_STREQ(list.get(), c.expected);
    }

    // Grown through strappend with the caller's capacity.
    int32_t capacity = 0;
    // The list pointer is taken anew after each call because growing may move the text and free
    // the old block.
    char *list = strclone("");
    for (const char *name : {"A", "B", "A", "LONG_TABLE_NAME_1", "LONG_TABLE_NAME_2", "B"})
        list = SQL_AppendDBTName(list, name, &capacity);
    Text grown(list);
    EXPECT_STREQ(grown.get(), "A, B, LONG_TABLE_NAME_1, LONG_TABLE_NAME_2");
    EXPECT_GT(capacity, static_cast<int32_t>(std::string(grown.get()).size()));
}

TEST(SqlTableNames, RefusesNamesThatAreNotPlain)
{
    for (const char *name : {"", "A B", "T;DROP TABLE X", "A,B", "S.T", "x'y", "ab-c"}) {
        SCOPED_TRACE(name);
        ERR_Reset();
        int32_t capacity = 0;
        char *list = strclone("A");
        char *result = SQL_AppendDBTName(list, name, &capacity);
        Text owner(result);
        EXPECT_EQ(result, list);
        EXPECT_STREQ(result, "A");
        EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
        EXPECT_EQ(last_parameter(), "SQL_AppendDBTName");
    }

    int32_t capacity = 0;
    EXPECT_EQ(SQL_AppendDBTName(nullptr, "A", &capacity), nullptr);
    Text list(strclone("A"));
    // The list is lent with get() and not released: the call hands back the same pointer, and the
    // unique_ptr goes on owning it.
    EXPECT_EQ(SQL_AppendDBTName(list.get(), nullptr, &capacity), list.get());
}

TEST(SqlAggregates, NamesCodesAndTemplates)
{
    struct Case {
        const char *name;
        int32_t code;
        const char *sql;
    };
    // Names match in any letter case. An unknown name such as SUM, or none, gives code 0, whose
    // template %s leaves the argument bare, as do the codes -1, 7 and 9 below.
    const Case cases[] = {
        {"COUNT", 1, "COUNT(%s)"}, {"distinct count", 2, "DISTINCT COUNT(%s)"},
        {"Min", 3, "MIN(%s)"},     {"max", 4, "MAX(%s)"},
        {"avg", 5, "AVG(%s)"},     {"StdDev", 6, "STDDEV(%s)"},
        {"SUM", 0, "%s"},          {nullptr, 0, "%s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "<none>");
        EXPECT_EQ(SQL_GetAggregate(c.name), c.code);
        EXPECT_STREQ(SQL_GetAggregateString(c.code), c.sql);
    }
    for (int32_t code : {-1, 7, 9})
        EXPECT_STREQ(SQL_GetAggregateString(code), "%s");
}

TEST(SqlTimestamps, ReadOdsDates)
{
    // Fields are cut at fixed places, YYYYMMDDhhmmss and then the fraction. An absent month or day
    // becomes 1 and other absent fields 0, so 200402 is the first of February. The fraction takes
    // all remaining digits as one number, and the 23 of them in the last text end at the largest
    // signed 32-bit value, 2147483647.
    expect_records(SQL_ODS2Timestamp, {
                                          {"2004", "2004-1-1 0:0:0.0"},
                                          {"200402", "2004-2-1 0:0:0.0"},
                                          {"20040131123045123", "2004-1-31 12:30:45.123"},
                                          {"00000000", "0-0-0 0:0:0.0"},  // present fields read as 0 stay 0
                                          {"", "0-1-1 0:0:0.0"},
                                          {"2004013112304512345678901234567890123", "2004-1-31 12:30:45.2147483647"},
                                      });
}

TEST(SqlTimestamps, ReadSqlTimestampTexts)
{
    // Here a year, month or day of 0 is replaced by 1970, 1 and 1, unlike in the ODS reader, where
    // zeros stay. The fraction is read as a plain number, so a trailing 7 means 7 and not 700.
    expect_records(SQL_SQL2Timestamp,
                   {
                       {"2004-01-31 12:30:45.123", "2004-1-31 12:30:45.123"},
                       {"0000-00-00 00:00:00", "1970-1-1 0:0:0.0"},
                       {"2004/02/03T04x05y06z7", "2004-2-3 4:5:6.7"},  // separators are not looked at
                       {"1999", "1999-1-1 0:0:0.0"},
                       {"", "1970-1-1 0:0:0.0"},
                   });
}

TEST(SqlTimestamps, WriteOdsAndSqlTexts)
{
    // A fraction of 12 is written as 012 and reads back as 12; the padding keeps ODS fields at
    // their fixed places.
    const SqlTimestamp t{2004, 1, 31, 9, 5, 7, 12};
    Text ods(SQL_Timestamp2ODS(&t));
    Text sql(SQL_Timestamp2SQL(&t));
    EXPECT_STREQ(ods.get(), "20040131090507012");
    EXPECT_STREQ(sql.get(), "2004-01-31 09:05:07.012");

    // Round trips through both text forms.
    Record fromOds(SQL_ODS2Timestamp(ods.get()));
    Record fromSql(SQL_SQL2Timestamp(sql.get()));
    EXPECT_EQ(fields(fromOds.get()), fields(&t));
    EXPECT_EQ(fields(fromSql.get()), fields(&t));

    // Extreme fields are written whole, never beyond the text.
    const SqlTimestamp wide{-32768, 65535, 65535, 65535, 65535, 65535, 4294967295u};
    // Widths are minimums, so this text takes 47 characters where an ordinary one takes 23, and
    // the output buffer must allow for that.
    Text wideSql(SQL_Timestamp2SQL(&wide));
    EXPECT_STREQ(wideSql.get(), "-32768-65535-65535 65535:65535:65535.4294967295");
}

TEST(SqlTimestamps, DottedDatesBecomeOdsDates)
{
    // Years below 70 get 2000 added and those from 70 to 99 get 1900. In the first case 31.1.04
    // yields 20040131, and the fraction 5 is padded to 005.
    const TextCase cases[] = {
        {"31.1.04 12:30:15.5", "20040131123015005"},
        {"31.01.2004", "20040131000000000"},
        {"1.2.69", "20690201000000000"},
        {"1.2.70", "19700201000000000"},  // two-digit years from 70 on are in the last century
        {"1.2.99", "19990201000000000"},
        {"1.2.100", "01000201000000000"},  // three digits stay as read
        {"1.2.1999 23:59", "19990201235900000"},
        {"5.6", "20000605000000000"},  // no year: 0, taken as 2000
        {"20040131", "20040131"},      // no '.': a copy
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text);
        Text ods(SQL_TimeStr2ODS(c.text));
        ASSERT_TRUE(ods);
        EXPECT_STREQ(ods.get(), c.expected);
    }
}

TEST(SqlTimestamps, MissingArgumentsAreReportedByName)
{
    struct Case {
        const char *routine;
        // Lambdas without captures convert to this plain function pointer, which lets routines
        // with different argument types share one table.
        bool (*call)();
    };
    const Case cases[] = {
        {"SQL_ODS2Timestamp", [] { return SQL_ODS2Timestamp(nullptr) == nullptr; }},
        {"SQL_SQL2Timestamp", [] { return SQL_SQL2Timestamp(nullptr) == nullptr; }},
        {"SQL_Timestamp2ODS", [] { return SQL_Timestamp2ODS(nullptr) == nullptr; }},
        {"SQL_Timestamp2SQL", [] { return SQL_Timestamp2SQL(nullptr) == nullptr; }},
        {"SQL_TimeStr2ODS", [] { return SQL_TimeStr2ODS(nullptr) == nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        ERR_Reset();
        EXPECT_TRUE(c.call());
        EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
        EXPECT_EQ(last_parameter(), c.routine);
    }
}

TEST(SqlLiterals, ApostrophesAreDoubled)
{
    const TextCase cases[] = {
        {"O'Neil", "O''Neil"}, {"plain", "plain"}, {"''", "''''"}, {"x' OR '1'='1", "x'' OR ''1''=''1"}, {"", ""},
        {nullptr, ""},
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<none>");
        Text quoted(CvtSQLValueString(c.text));
        ASSERT_TRUE(quoted);
        EXPECT_STREQ(quoted.get(), c.expected);
        // Even an unchanged text comes back as a new block, which Text can free without touching
        // the argument.
        EXPECT_NE(quoted.get(), c.text);
    }
}

}  // namespace

}  // namespace sql_text_test
