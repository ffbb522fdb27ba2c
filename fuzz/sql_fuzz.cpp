// SQL text routines (ivrel_sql.h).
//
// Properties:
// - CvtSQLValueString doubles every apostrophe and nothing else;
// - SQL_AppendDBTName over a run of names gives the plain names (letters,
//   digits, '_') in first-come order, each once, joined by ", ", and leaves
//   the list alone for any other name;
// - SQL_GetAggregate knows exactly the six names, ignoring ASCII case, and
//   SQL_GetAggregateString gives their templates ("%s" for other codes);
// - the timestamp readers take their fields at the fixed places (absent
//   month and day 1; SQL: a zero year 1970, zero month or day 1), and a
//   record whose fields fit the text widths comes back unchanged from its
//   ODS text and (with year, month and day not 0) its SQL text;
// - SQL_TimeStr2ODS reads "D.M.Y h:m:s.f" part by part.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_sql.h"
#include "ivrel_string.h"
#include "reference_numbers.h"

namespace {

// Builds the expected text byte by byte, so it's becomes it''s and a text without apostrophes must
// come back as it is. The routine gets text.c_str() while the loop walks the whole string, so the
// two agree only if text holds no NUL byte.
void check_quoting(const std::string &text)
{
    const std::string quoted = fuzz::take(CvtSQLValueString(text.c_str()));
    std::string want;
    for (char c : text) {
        want += c;
        if (c == '\'')
            want += c;
    }
    FUZZ_CHECK(quoted == want, fuzz::show(text) + " -> " + fuzz::show(quoted));
}

// ASCII ranges are spelled out so that the answer does not depend on the locale. An empty name is
// not plain, so the model expects it to leave the list alone.
bool is_plain(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Feeds the pieces of text one by one to SQL_AppendDBTName and, after each call, compares the
// whole list with one rebuilt from a model. Checking each step shows which name broke the list.
void check_table_names(const std::string &text)
{
    std::vector<std::string> names;
    size_t at = 0;
    // Empty pieces are kept: "A,,B" gives "A", "" and "B", and a trailing separator gives a last
    // empty name. The test is <= so that this last piece is still taken; after the final piece, at
    // is size + 1 and the loop ends. At most 64 names are used, as every step rebuilds the whole
    // expected list.
    while (at <= text.size() && names.size() < 64) {
        size_t end = text.find_first_of(" ,\n", at);
        if (end == std::string::npos)
            end = text.size();
        names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // The list must be a heap string: each call may hand back another pointer, which replaces this
    // one, and the last is freed below.
    char *list = strclone("");
    int32_t capacity = 0;
    std::vector<std::string> model;
    for (const std::string &name : names) {
        list = SQL_AppendDBTName(list, name.c_str(), &capacity);
        FUZZ_CHECK(list != nullptr, fuzz::show(name));
        // Only an exact, case-sensitive match counts as known. After "AB", the name "A" is still
        // new, although the list text already contains it.
        bool known = false;
        for (const std::string &m : model)
            known |= m == name;
        if (is_plain(name) && !known)
            model.push_back(name);
        std::string want;
        for (size_t i = 0; i < model.size(); ++i)
            want += (i ? ", " : "") + model[i];
        FUZZ_CHECK(want == list,
                   "after " + fuzz::show(name) + ": " + fuzz::show(list) + ", expected " + fuzz::show(want));
        // The capacity must leave room for the terminating NUL. Zero is accepted because it is the
        // starting value, before anything has been appended.
        FUZZ_CHECK(capacity > static_cast<int32_t>(std::strlen(list)) || capacity == 0, fuzz::show(list));
    }
    // A null list must stay null, even for a name that would otherwise be appended.
    FUZZ_CHECK(SQL_AppendDBTName(nullptr, "A", &capacity) == nullptr, "");
    std::free(list);
}

// Codes run from 1 to 6 in the order of names; 0 stands for an unknown name, so templates has one
// more entry, "%s", in front.
void check_aggregates(const std::string &name)
{
    static const char *const names[] = {"COUNT", "DISTINCT COUNT", "MIN", "MAX", "AVG", "STDDEV"};
    static const char *const templates[] = {"%s",      "COUNT(%s)", "DISTINCT COUNT(%s)", "MIN(%s)",
                                            "MAX(%s)", "AVG(%s)",   "STDDEV(%s)"};
    int32_t want = 0;
    for (int32_t code = 1; code <= 6; ++code) {
        const std::string n = names[code - 1];
        bool same = n.size() == name.size();
        for (size_t i = 0; same && i < n.size(); ++i) {
            const char c = name[i];
            // Folds only a to z by hand, leaving other bytes as they are; "Min" matches MIN and
            // gives code 3.
            same = (c >= 'a' && c <= 'z' ? c - 32 : c) == n[i];
        }
        if (same)
            want = code;
    }
    FUZZ_CHECK(SQL_GetAggregate(name.c_str()) == want, fuzz::show(name));
    // The range goes past both ends, so that negative codes and codes above 6 are seen to fall
    // back to "%s".
    for (int32_t code = -2; code <= 8; ++code)
        FUZZ_CHECK(std::strcmp(SQL_GetAggregateString(code), templates[code >= 0 && code <= 6 ? code : 0]) == 0,
                   std::to_string(code));
}

// A field at a fixed place: the characters from start on (at most width) as
// a number, or absent when the text ends before start.
struct Field {
    bool present;
    int32_t value;
};

// A text that ends inside the field gives a shorter number: "20241" read at 4 with width 2 is
// present with value 1. An absent field has value 0, which callers use directly where 0 is the
// default.
Field field_at(const std::string &text, size_t start, size_t width)
{
    if (text.size() <= start)
        return {false, 0};
    return {true, fuzz::reference_atoi32(text.substr(start, width))};
}

std::string show(const SqlTimestamp &t)
{
    char text[128];
    std::snprintf(text, sizeof text, "{%d, %u, %u, %u, %u, %u, %u}", t.year, t.month, t.day, t.hour, t.minute, t.second,
                  t.fraction);
    return text;
}

bool same(const SqlTimestamp &a, const SqlTimestamp &b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.fraction == b.fraction;
}

// Narrows the numbers to the record's field types. Out-of-range values wrap: -1 as a month becomes
// 65535.
SqlTimestamp record_of(int32_t year, int32_t month, int32_t day, Field hour, Field minute, Field second, Field fraction)
{
    return SqlTimestamp{static_cast<int16_t>(year),           static_cast<uint16_t>(month),
                        static_cast<uint16_t>(day),           static_cast<uint16_t>(hour.value),
                        static_cast<uint16_t>(minute.value),  static_cast<uint16_t>(second.value),
                        static_cast<uint32_t>(fraction.value)};
}

void check_readers(const std::string &text)
{
    SqlTimestamp *ods = SQL_ODS2Timestamp(text.c_str());
    FUZZ_CHECK(ods != nullptr, fuzz::show(text));
    // Here absent and zero differ: "2024" gives month 1 and day 1, while "20240000" keeps both at
    // 0.
    const Field month = field_at(text, 4, 2), day = field_at(text, 6, 2);
    const SqlTimestamp wantOds =
        record_of(field_at(text, 0, 4).value, month.present ? month.value : 1, day.present ? day.value : 1,
                  field_at(text, 8, 2), field_at(text, 10, 2), field_at(text, 12, 2), field_at(text, 14, 19));
    FUZZ_CHECK(same(*ods, wantOds), "ODS " + fuzz::show(text) + ": " + show(*ods) + ", expected " + show(wantOds));
    std::free(ods);

    SqlTimestamp *sql = SQL_SQL2Timestamp(text.c_str());
    FUZZ_CHECK(sql != nullptr, fuzz::show(text));
    // The places skip one separator character between fields without looking at it. Absent and
    // zero fields both arrive as 0 and get the same default, so an empty text gives 1970, month 1,
    // day 1.
    const int32_t y = field_at(text, 0, 4).value, m = field_at(text, 5, 2).value, d = field_at(text, 8, 2).value;
    const SqlTimestamp wantSql = record_of(y ? y : 1970, m ? m : 1, d ? d : 1, field_at(text, 11, 2),
                                           field_at(text, 14, 2), field_at(text, 17, 2), field_at(text, 20, 19));
    FUZZ_CHECK(same(*sql, wantSql), "SQL " + fuzz::show(text) + ": " + show(*sql) + ", expected " + show(wantSql));
    std::free(sql);
}

void check_writers(const SqlTimestamp &t)
{
    const std::string ods = fuzz::take(SQL_Timestamp2ODS(&t));
    const std::string sql = fuzz::take(SQL_Timestamp2SQL(&t));
    FUZZ_CHECK(!ods.empty() && ods.size() < 96 && !sql.empty() && sql.size() < 96, show(t));
    // The limits are text widths, not calendar rules, so month 99 still has to survive the round
    // trip. Only the year is signed and needs a lower bound.
    const bool fits = t.year >= 0 && t.year <= 9999 && t.month <= 99 && t.day <= 99 && t.hour <= 99 && t.minute <= 99 &&
                      t.second <= 99 && t.fraction <= 999;
    if (!fits)
        return;
    // 4 digits of year, five fields of 2 and 3 of fraction make 17. The reader finds fields by
    // position, so any other length would shift them.
    FUZZ_CHECK(ods.size() == 17, show(t) + " -> " + fuzz::show(ods));
    SqlTimestamp *back = SQL_ODS2Timestamp(ods.c_str());
    FUZZ_CHECK(back && same(*back, t), show(t) + " -> " + fuzz::show(ods) + " -> " + show(*back));
    std::free(back);
    // The SQL reader replaces these zeros with 1970 or 1, so such a record cannot come back
    // unchanged.
    if (t.year == 0 || t.month == 0 || t.day == 0)
        return;
    back = SQL_SQL2Timestamp(sql.c_str());
    FUZZ_CHECK(back && same(*back, t), show(t) + " -> " + fuzz::show(sql) + " -> " + show(*back));
    std::free(back);
}

// "D.M.Y h:m:s.f": each part up to its separator (or the end); a part that
// is not there is 0.
void check_time_string(const std::string &text)
{
    const std::string got = fuzz::take(SQL_TimeStr2ODS(text.c_str()));
    if (text.find('.') == std::string::npos) {
        FUZZ_CHECK(got == text, fuzz::show(text));
        return;
    }
    size_t cursor = 0;
    // Each call moves the shared cursor past its separator. If the separator is missing, the part
    // takes the rest of the text and all later parts are 0. "1.2.24 3:4" gives day 1, month 2,
    // year 24, hour 3, minute 4 and second 0, hence "20240201030400000".
    auto part = [&](char separator) {
        if (cursor >= text.size())
            return 0;
        size_t end = text.find(separator, cursor);
        if (end == std::string::npos)
            end = text.size();
        const int32_t value = fuzz::reference_atoi32(text.substr(cursor, end - cursor));
        cursor = end + 1;
        return value;
    };
    // The parts must be read in the order of the text. Declarators in one declaration are
    // initialised left to right, so day is taken before month.
    const int32_t day = part('.'), month = part('.');
    // A missing year is 0 and so becomes 2000; 70 becomes 1970, and 100 or more stands as written.
    int32_t year = part(' ');
    const int32_t hour = part(':'), minute = part(':'), second = part('.');
    const int32_t fraction = cursor < text.size() ? fuzz::reference_atoi32(text.substr(cursor)) : 0;
    // Two-digit years: below 70 in this century, from 70 on in the last one.
    if (year < 70)
        year += 2000;
    else if (year < 100)
        year += 1900;
    char want[128];
    // The precisions are minimum digit counts: larger numbers are written in full, so the result
    // can exceed 17 characters. Seven 32-bit numbers need at most 77, which fits the buffer.
    std::snprintf(want, sizeof want, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d%3.3d", year, month, day, hour, minute, second,
                  fraction);
    FUZZ_CHECK(got == want, fuzz::show(text) + " -> " + fuzz::show(got) + ", expected " + fuzz::show(want));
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
    const uint32_t a = input.option32(), b = input.option32(), c = input.option32(), d = input.option32();
    // Each of a, b and c fills two 16-bit fields, low half first: a = 0x000207E8 gives year 2024
    // and month 2. The year can be negative here.
    const SqlTimestamp record{static_cast<int16_t>(a),
                              static_cast<uint16_t>(a >> 16),
                              static_cast<uint16_t>(b),
                              static_cast<uint16_t>(b >> 16),
                              static_cast<uint16_t>(c),
                              static_cast<uint16_t>(c >> 16),
                              d};
    // The same record cut to the widths of the texts.
    const SqlTimestamp fitting{static_cast<int16_t>((a & 0x7FFF) % 10000),
                               static_cast<uint16_t>((a >> 16) % 100),
                               static_cast<uint16_t>(b % 100),
                               static_cast<uint16_t>((b >> 16) % 100),
                               static_cast<uint16_t>(c % 100),
                               static_cast<uint16_t>((c >> 16) % 100),
                               d % 1000};
    const std::string text = input.text();

    check_quoting(text);
    check_table_names(text);
    check_aggregates(text);
    check_readers(text);
    // The raw record often exceeds the text widths and then only tests that the output is bounded
    // and not empty. The fitting one always reaches the ODS round trip, as its mask and remainders
    // keep every field in range.
    check_writers(record);
    check_writers(fitting);
    check_time_string(text);
    return 0;
}
