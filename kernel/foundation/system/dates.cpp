// Dates and times: the current date and time as texts, ODS date texts
// extended, checked and converted, and local time with European
// daylight-saving dates.
#include "ivrel_dates.h"
#include "ivrel_error.h"
#include "objects/report.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/env.h"

namespace {

// The text routines hand out buffers of the calling thread, so that two
// threads asking at once never mix their texts.
thread_local char t_date[20];
thread_local char t_day[20];
thread_local char t_time[20];
thread_local char t_format_date[128];
thread_local struct tm t_local;

using ivrel::report;

void report_wrong_date(const char *source, int line, const char *format, const char *date)
{
    char message[256];
    std::snprintf(message, sizeof message, format, date);
    report(AO_WRONG_DATE, source, line, message);
}

char *heap_text(const char *text, const char *source, int line)
{
    size_t size = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (!copy) {
        report(AO_NO_MEMORY, source, line, nullptr);
        return nullptr;
    }
    std::memcpy(copy, text, size);
    return copy;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)  // month 1..12
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Day of the year counted from 0.
int day_of_year(const plat::LocalTime &now)
{
    int day = now.day - 1;
    for (int month = 1; month < now.month; ++month)
        day += days_in_month(now.year, month);
    return day;
}

// The number of the characters [from, to) of text, read with atoi.
int field(const char *text, size_t from, size_t to)
{
    char digits[8] = {};
    std::memcpy(digits, text + from, to - from);
    return std::atoi(digits);
}

// One hour forward, across the end of March or April.
void add_hour(struct tm &t)
{
    if (++t.tm_hour <= 23)
        return;
    t.tm_hour = 0;
    if (++t.tm_mday > days_in_month(t.tm_year + 1900, t.tm_mon + 1)) {
        t.tm_mday = 1;
        ++t.tm_mon;
    }
}

// One hour back, across the start of October.
void take_hour_back(struct tm &t)
{
    if (--t.tm_hour >= 0)
        return;
    t.tm_hour = 23;
    if (--t.tm_mday < 1) {
        --t.tm_mon;
        t.tm_mday = days_in_month(t.tm_year + 1900, t.tm_mon + 1);
    }
}

// European daylight-saving dates (start on the last Sunday of March; up to
// 1995 end on the last Sunday of September) for C libraries that do not know
// them.  Each rule acts only where the C library's daylight flag disagrees,
// so a time the library already gave right stays the true local time.  The
// day of the week and of the year are left as they are.
void apply_european_summer_time(struct tm &t)
{
    const int year = t.tm_year + 1900;
    const bool sunday = t.tm_wday == 0;
    if (year >= 1971 && year <= 1995 && t.tm_isdst > 0) {
        if (t.tm_mon == 8 && t.tm_mday >= t.tm_wday + 24 && (!sunday || t.tm_hour >= 3)) {
            t.tm_isdst = 0;
            take_hour_back(t);
        } else if (t.tm_mon == 9) {
            t.tm_isdst = 0;
            take_hour_back(t);
        }
    }
    if (t.tm_isdst == 0) {
        if ((t.tm_mon == 2 && t.tm_mday >= t.tm_wday + 25 && (!sunday || t.tm_hour >= 2)) || t.tm_mon == 3) {
            t.tm_isdst = 1;
            add_hour(t);
        }
    }
}

// Prints the local time into a buffer of the calling thread; an empty text
// when the local time cannot be had.
template <size_t N, typename Print>
const char *print_now(char (&buffer)[N], Print print)
{
    plat::LocalTime now{};
    if (plat::local_time(&now))
        print(buffer, N, now);
    else
        buffer[0] = '\0';
    return buffer;
}

}  // namespace

extern "C" IVREL_API char *GetCurrentDate(void) noexcept
{
    plat::LocalTime now{};
    if (!plat::local_time(&now))
        return nullptr;
    int year = now.year - 1900;
    year += year < 70 ? 2000 : 1900;
    char digits[80];
    std::snprintf(digits, sizeof digits, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", year, now.month, now.day, now.hour,
                  now.minute, now.second);
    const size_t size = std::strlen(digits) + 1;
    char *text = static_cast<char *>(std::malloc(size));  // no report: the caller sees no date
    if (text)
        std::memcpy(text, digits, size);
    return text;
}

extern "C" IVREL_API const char *getDate(void) noexcept
{
    return print_now(t_date, [](char *out, size_t size, const plat::LocalTime &now) {
        std::snprintf(out, size, "%2.2d-%2.2d-%2.2d", now.day, now.month, now.year % 100);
    });
}

extern "C" IVREL_API const char *getDay(void) noexcept
{
    return print_now(
        t_day, [](char *out, size_t size, const plat::LocalTime &now) { std::snprintf(out, size, "%2.2d", now.day); });
}

extern "C" IVREL_API const char *getTime(void) noexcept
{
    plat::env_tzset();
    return print_now(t_time, [](char *out, size_t size, const plat::LocalTime &now) {
        std::snprintf(out, size, "%2.2d:%2.2d:%2.2d", now.hour, now.minute, now.second);
    });
}

extern "C" IVREL_API const char *getFormatDate(const char *format) noexcept
{
    char *out = t_format_date;
    out[0] = '\0';
    plat::LocalTime now{};
    if (!plat::local_time(&now))
        return out;
    if (!format)
        format = "YYYYMMDD";

    size_t length = 0;
    for (const char *p = format; *p;) {
        const char c = *p;
        size_t run = 0;
        while (p[run] == c)
            ++run;
        p += run;

        char piece[65];
        switch (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) {
        case 'D': std::snprintf(piece, sizeof piece, "%2.2d", now.day); break;
        case 'H': std::snprintf(piece, sizeof piece, "%2.2d", now.hour); break;
        case 'I': std::snprintf(piece, sizeof piece, "%2.2d", now.minute); break;
        case 'M': std::snprintf(piece, sizeof piece, "%2.2d", now.month); break;
        case 'S': std::snprintf(piece, sizeof piece, "%2.2d", now.second); break;
        case 'W': std::snprintf(piece, sizeof piece, "%2.2d", day_of_year(now) / 7 + 1); break;
        case 'Y':
            if (run == 2)
                std::snprintf(piece, sizeof piece, "%2.2d", now.year % 100);
            else
                std::snprintf(piece, sizeof piece, "%4.4d", now.year);
            break;
        default: {
            size_t n = run < 64 ? run : 64;
            std::memset(piece, c, n);
            piece[n] = '\0';
        }
        }
        // A piece that would make the text reach 128 characters is left out.
        size_t n = std::strlen(piece);
        if (length + n < sizeof t_format_date) {
            std::memcpy(out + length, piece, n + 1);
            length += n;
        }
    }
    return out;
}

extern "C" IVREL_API int32_t getMillisecOfDay(void) noexcept
{
    plat::LocalTime now{};
    if (!plat::local_time(&now))
        return 0;
    return ((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.millisecond;
}

extern "C" IVREL_API struct tm *tz_localtime(const time_t *timer) noexcept
{
    static std::once_flag zone_read;
    std::call_once(zone_read, plat::env_tzset);
    if (!timer || !plat::local_time_of(*timer, &t_local))
        return nullptr;
    apply_european_summer_time(t_local);
    return &t_local;
}

extern "C" IVREL_API char *ExtendODSDate(const char *date) noexcept
{
    if (!date) {
        report(AO_WRONG_ARGUMENTS, "extendodsdate", __LINE__, "ExtendODSDate");
        return nullptr;
    }
    char copy[15] = {};
    std::strncpy(copy, date, 14);
    const size_t length = std::strlen(copy);
    static const char *const padding[] = {"0101000000", "01000000", "000000", "0000", "00", ""};
    if (length % 2 == 1 || length < 4) {
        // Shorter than 14 characters here, so the message always fits.
        char message[64];
        std::snprintf(message, sizeof message, "date <%s> with length of date <%zu>", date, length);
        report(AO_WRONG_DATE, "extendodsdate", __LINE__, message);
        return heap_text(copy, "extendodsdate", __LINE__);
    }
    std::strcat(copy, padding[(length - 4) / 2]);
    return heap_text(copy, "extendodsdate", __LINE__);
}

extern "C" IVREL_API int32_t ConvertDateString2UnixTime(const char *date) noexcept
{
    const char *source = "convertdatestring2unixtime";
    if (!date) {
        report(AO_WRONG_ARGUMENTS, source, __LINE__, "ConvertDateString2UnixTime");
        return -1;
    }
    const size_t length = std::strlen(date);
    if (length < 4) {
        report_wrong_date(source, __LINE__, "Length to small, year not specified. Date = %s", date);
        return -1;
    }
    struct Field {
        size_t end;
        int fallback, low, high;
        const char *message;
    };
    static const Field fields[] = {
        {4, 0, 1970, 2038, "Year out of range (1970 - 2038). Date = %s"},
        {6, 1, 1, 12, "Month out of range (1 - 12). Date = %s"},
        {8, 1, 1, 31, "Day out of range (1 - 31). Date = %s"},
        {10, 0, 0, 23, "Hour out of range (0 - 23). Date = %s"},
        {12, 0, 0, 59, "Minut out of range (0 - 59). Date = %s"},
        {14, 0, 0, 59, "Second out of range (0 - 59). Date = %s"},
    };
    int values[6];
    for (int i = 0; i < 6; ++i) {
        const Field &f = fields[i];
        values[i] = length >= f.end ? field(date, f.end - (i == 0 ? 4 : 2), f.end) : f.fallback;
        if (i == 0 && values[0] == 0)
            return -1;  // not a year at all: no report
        if (values[i] < f.low || values[i] > f.high) {
            report_wrong_date(source, __LINE__, f.message, date);
            return -1;
        }
    }
    struct tm parts {};
    parts.tm_year = values[0] - 1900;
    parts.tm_mon = values[1] - 1;
    parts.tm_mday = values[2];
    parts.tm_hour = values[3];
    parts.tm_min = values[4];
    parts.tm_sec = values[5];
    parts.tm_isdst = 0;                               // local standard time
    const time_t seconds = plat::env_mktime(&parts);  // reads TZ: under the environment's lock
    // Seconds beyond the 32-bit range (past January 2038) cannot be given.
    if (seconds == static_cast<time_t>(-1) || seconds > INT32_MAX || seconds < INT32_MIN)
        return -1;
    return static_cast<int32_t>(seconds);
}

extern "C" IVREL_API char *ConvertGermanDate2AsamDate(const char *date) noexcept
{
    const char *source = "convertgermandate2asamdate";
    if (!date) {
        report(AO_WRONG_ARGUMENTS, source, __LINE__, "ConvertGermanDate2AsamDate");
        return nullptr;
    }
    const size_t length = std::strlen(date);
    if (length < 8) {
        report_wrong_date(source, __LINE__, "Length to small. Date %s", date);
        return nullptr;
    }
    int year = field(date, 0, 2);
    year += year < 70 ? 2000 : 1900;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%4.4d%.2s%.2s", year, date + 3, date + 6);
    if (length >= 11)
        n += std::snprintf(text + n, sizeof text - n, "%.2s", date + 9);
    if (length >= 14)
        n += std::snprintf(text + n, sizeof text - n, "%.2s", date + 12);
    if (length >= 17)
        std::snprintf(text + n, sizeof text - n, "%.2s", date + 15);
    return heap_text(text, source, __LINE__);
}

extern "C" IVREL_API char *StripOracleDateFormat(const char *, char *date) noexcept
{
    const char *source = "striporacledateformat";
    if (!date) {
        report(AO_WRONG_ARGUMENTS, source, __LINE__, "StripOracleDateFormat");
        return nullptr;
    }
    const size_t length = std::strlen(date);
    const char *format = nullptr;
    switch (length) {
    case 4: format = "YYYY"; break;
    case 6: format = "YYYYMM"; break;
    case 8: format = "YYYYMMDD"; break;
    case 10: format = "YYYYMMDDHH24"; break;
    case 12: format = "YYYYMMDDHH24MI"; break;
    default:
        if (length >= 14) {
            date[14] = '\0';
            format = "YYYYMMDDHH24MISS";
        }
    }
    if (!format) {
        report_wrong_date(source, __LINE__, "Wrong format. Date %s", date);
        return nullptr;
    }
    return heap_text(format, source, __LINE__);
}
