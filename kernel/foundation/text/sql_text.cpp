// SQL text routines for storage drivers on relational databases: table-name
// lists, aggregates, timestamps and quoting for string literals.  Every text
// and record returned is malloc'ed for the caller.
#include "ivrel_error.h"
#include "ivrel_sql.h"
#include "ivrel_string.h"
#include "objects/report.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using ivrel::report;

constexpr size_t kTextRoom = 96;       // room of a formatted timestamp text (any field values)
constexpr size_t kFractionLimit = 19;  // characters of the fraction field that are read

// A wrong argument is reported under the routine's name, as source and as
// parameter.
void report_wrong_arguments(const char *routine, int line) { report(AO_WRONG_ARGUMENTS, routine, line, routine); }

bool is_plain_name(const char *name)
{
    if (!*name)
        return false;
    for (const char *p = name; *p; ++p) {
        const char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain)
            return false;
    }
    return true;
}

// True when name stands in list as a whole item: at the start or after a
// space, and followed by ',' or the end.
bool has_item(std::string_view list, std::string_view name)
{
    for (size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
        const size_t end = at + name.size();
        const bool starts = at == 0 || list[at - 1] == ' ';
        const bool ends = end == list.size() || list[end] == ',';
        if (starts && ends)
            return true;
    }
    return false;
}

// The number a text reads as, like strtol (blanks, a sign, decimal digits)
// but with out-of-range values held to the 32-bit range.  Read in place, so
// that the timestamp routines allocate nothing but their result.
int32_t read_number(std::string_view field) noexcept
{
    size_t at = 0;
    while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-'))
        negative = field[at++] == '-';
    constexpr int64_t kBeyond = int64_t{INT32_MAX} + 2;  // past either end of the range
    int64_t value = 0;
    for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at)
        if (value < kBeyond)
            value = value * 10 + (field[at] - '0');
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A fixed-place field of a text: the characters from start on (at most
// width), or none when the text ends before start.
struct Field {
    bool present;
    int32_t value;
};

Field field_at(std::string_view text, size_t start, size_t width) noexcept
{
    if (text.size() <= start)
        return {false, 0};
    return {true, read_number(text.substr(start, width))};
}

// Places of the fields of an ODS date and of an SQL timestamp text.
struct Layout {
    size_t year, month, day, hour, minute, second, fraction;
};
constexpr Layout kOdsLayout{0, 4, 6, 8, 10, 12, 14};
constexpr Layout kSqlLayout{0, 5, 8, 11, 14, 17, 20};

// The fields of a timestamp text; absent fields are 0 and flagged absent.
struct Fields {
    Field year, month, day, hour, minute, second, fraction;
};

Fields read_fields(std::string_view text, const Layout &at) noexcept
{
    return Fields{field_at(text, at.year, 4),
                  field_at(text, at.month, 2),
                  field_at(text, at.day, 2),
                  field_at(text, at.hour, 2),
                  field_at(text, at.minute, 2),
                  field_at(text, at.second, 2),
                  field_at(text, at.fraction, kFractionLimit)};
}

SqlTimestamp *new_timestamp(const char *source, int line, int32_t year, int32_t month, int32_t day,
                            const Fields &fields)
{
    SqlTimestamp *record = static_cast<SqlTimestamp *>(std::malloc(sizeof(SqlTimestamp)));
    if (!record) {
        report(AO_NO_MEMORY, source, line);
        return nullptr;
    }
    record->year = static_cast<int16_t>(year);
    record->month = static_cast<uint16_t>(month);
    record->day = static_cast<uint16_t>(day);
    record->hour = static_cast<uint16_t>(fields.hour.value);
    record->minute = static_cast<uint16_t>(fields.minute.value);
    record->second = static_cast<uint16_t>(fields.second.value);
    record->fraction = static_cast<uint32_t>(fields.fraction.value);
    return record;
}

constexpr char kOdsFormat[] = "%4.4d%2.2u%2.2u%2.2u%2.2u%2.2u%3.3u";
constexpr char kSqlFormat[] = "%4.4d-%2.2u-%2.2u %2.2u:%2.2u:%2.2u.%3.3u";

// A new text of the record's fields in the given layout; routine names the
// caller in the report of a missing record, source in that of no memory.
char *write_timestamp(const char *routine, const char *source, const char *format, const SqlTimestamp *t)
{
    if (!t) {
        report_wrong_arguments(routine, __LINE__);
        return nullptr;
    }
    char *text = static_cast<char *>(std::malloc(kTextRoom));
    if (!text) {
        report(AO_NO_MEMORY, source, __LINE__);
        return nullptr;
    }
    std::snprintf(text, kTextRoom, format, static_cast<int>(t->year), static_cast<unsigned>(t->month),
                  static_cast<unsigned>(t->day), static_cast<unsigned>(t->hour), static_cast<unsigned>(t->minute),
                  static_cast<unsigned>(t->second), static_cast<unsigned>(t->fraction));
    return text;
}

// The part of a "D.M.Y h:m:s.f" text from the cursor up to the separator
// (or the end); the cursor moves behind the separator.  0 when the cursor
// stands at the end.
int32_t next_part(std::string_view text, size_t &cursor, char separator) noexcept
{
    if (cursor >= text.size())
        return 0;
    size_t end = text.find(separator, cursor);
    if (end == std::string_view::npos)
        end = text.size();
    const int32_t value = read_number(text.substr(cursor, end - cursor));
    cursor = end + 1;
    return value;
}

struct Aggregate {
    const char *name;
    const char *sql;
};
constexpr Aggregate kAggregates[] = {
    {nullptr, "%s"},          {"COUNT", "COUNT(%s)"}, {"DISTINCT COUNT", "DISTINCT COUNT(%s)"},
    {"MIN", "MIN(%s)"},       {"MAX", "MAX(%s)"},     {"AVG", "AVG(%s)"},
    {"STDDEV", "STDDEV(%s)"},
};
constexpr int32_t kAggregateCount = static_cast<int32_t>(sizeof kAggregates / sizeof kAggregates[0]);

}  // namespace

extern "C" {

IVREL_API char *SQL_AppendDBTName(char *list, const char *name, int32_t *capacity) noexcept
{
    if (!list || !name)
        return list;
    if (!capacity || !is_plain_name(name)) {
        report_wrong_arguments("SQL_AppendDBTName", __LINE__);
        return list;
    }
    if (has_item(list, name))
        return list;
    try {
        const std::string item = (*list ? std::string(", ") : std::string()) + name;
        return strappend(list, item.c_str(), capacity);
    } catch (...) {
        report(AO_NO_MEMORY, "sql_appenddbtname", __LINE__);
        return list;
    }
}

IVREL_API int32_t SQL_GetAggregate(const char *name) noexcept
{
    if (!name)
        return SQL_AGGR_NONE;
    for (int32_t code = 1; code < kAggregateCount; ++code)
        if (strcasecompare(name, kAggregates[code].name) == 0)
            return code;
    return SQL_AGGR_NONE;
}

IVREL_API const char *SQL_GetAggregateString(int32_t code) noexcept
{
    if (code < 0 || code >= kAggregateCount)
        code = SQL_AGGR_NONE;
    return kAggregates[code].sql;
}

IVREL_API SqlTimestamp *SQL_ODS2Timestamp(const char *text) noexcept
{
    if (!text) {
        report_wrong_arguments("SQL_ODS2Timestamp", __LINE__);
        return nullptr;
    }
    const Fields fields = read_fields(text, kOdsLayout);
    const int32_t month = fields.month.present ? fields.month.value : 1;
    const int32_t day = fields.day.present ? fields.day.value : 1;
    return new_timestamp("sql_ods2timestamp", __LINE__, fields.year.value, month, day, fields);
}

IVREL_API SqlTimestamp *SQL_SQL2Timestamp(const char *text) noexcept
{
    if (!text) {
        report_wrong_arguments("SQL_SQL2Timestamp", __LINE__);
        return nullptr;
    }
    const Fields fields = read_fields(text, kSqlLayout);
    const int32_t year = fields.year.value != 0 ? fields.year.value : 1970;
    const int32_t month = fields.month.value != 0 ? fields.month.value : 1;
    const int32_t day = fields.day.value != 0 ? fields.day.value : 1;
    return new_timestamp("sql_sql2timestamp", __LINE__, year, month, day, fields);
}

IVREL_API char *SQL_Timestamp2ODS(const SqlTimestamp *timestamp) noexcept
{
    return write_timestamp("SQL_Timestamp2ODS", "sql_timestamp2ods", kOdsFormat, timestamp);
}

IVREL_API char *SQL_Timestamp2SQL(const SqlTimestamp *timestamp) noexcept
{
    return write_timestamp("SQL_Timestamp2SQL", "sql_timestamp2sql", kSqlFormat, timestamp);
}

IVREL_API char *SQL_TimeStr2ODS(const char *text) noexcept
{
    if (!text) {
        report_wrong_arguments("SQL_TimeStr2ODS", __LINE__);
        return nullptr;
    }
    if (!std::strchr(text, '.')) {
        char *copy = strclone(text);
        if (!copy)
            report(AO_NO_MEMORY, "sql_timestr2ods", __LINE__);
        return copy;
    }
    const std::string_view view(text);
    size_t cursor = 0;
    const int32_t day = next_part(view, cursor, '.');
    const int32_t month = next_part(view, cursor, '.');
    int32_t year = next_part(view, cursor, ' ');
    const int32_t hour = next_part(view, cursor, ':');
    const int32_t minute = next_part(view, cursor, ':');
    const int32_t second = next_part(view, cursor, '.');
    const int32_t fraction = next_part(view, cursor, '\0');
    // Two-digit years: below 70 in this century, from 70 on in the last one
    // (a year 0070 is never meant).
    if (year < 70)
        year += 2000;
    else if (year < 100)
        year += 1900;
    char *result = static_cast<char *>(std::malloc(kTextRoom));
    if (!result) {
        report(AO_NO_MEMORY, "sql_timestr2ods", __LINE__);
        return nullptr;
    }
    std::snprintf(result, kTextRoom, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d%3.3d", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute),
                  static_cast<int>(second), static_cast<int>(fraction));
    return result;
}

IVREL_API char *CvtSQLValueString(const char *text) noexcept
{
    if (!text)
        text = "";
    size_t quotes = 0;
    for (const char *p = text; *p; ++p)
        quotes += *p == '\'';
    const size_t length = std::strlen(text);
    char *result = static_cast<char *>(std::malloc(length + quotes + 1));
    if (!result) {
        report(AO_NO_MEMORY, "cvtsqlvaluestring", __LINE__);
        return nullptr;
    }
    char *out = result;
    for (const char *p = text; *p; ++p) {
        *out++ = *p;
        if (*p == '\'')
            *out++ = '\'';
    }
    *out = '\0';
    return result;
}

}  // extern "C"
