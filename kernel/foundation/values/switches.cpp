// Two process-wide switches, set when a service is used and read wherever
// dates are set or instances looked up: the date-format check and the
// instance cache.  Each is one atomic value; the last writer wins.
#include "ivrel_value_compare.h"
#include "ivrel_error.h"
#include "objects/report.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

std::atomic<int16_t> g_checkDateFormat{0};
std::atomic<uint8_t> g_instanceCache{0};

// Reports AO_BAD_PARAMETER with "<prefix><date>>" (the date in angle brackets).
void report_bad_date(const char *prefix, const char *date, int32_t line) noexcept
{
    try {
        std::string parameter(prefix);
        parameter.append(date).push_back('>');
        ivrel::report(AO_BAD_PARAMETER, __FILE__, line, parameter.c_str());
    } catch (const std::exception &) {
        // No memory for the whole text: as much of the date as fits.
        char parameter[512];
        std::snprintf(parameter, sizeof parameter, "%s%.400s>", prefix, date);
        ivrel::report(AO_BAD_PARAMETER, __FILE__, line, parameter);
    }
}

bool all_digits(const char *text)
{
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

}  // namespace

extern "C" {

IVREL_API void activateCheckDateFormat(ivbool flag) noexcept { g_checkDateFormat.store(flag ? 1 : 0); }

IVREL_API ivbool CheckDateFormat(const char *date) noexcept
{
    if (g_checkDateFormat.load() == 0)
        return TRUE;
    if (!date) {
        IVREL_REPORT(AO_BAD_PARAMETER, "No value for Date");
        return FALSE;
    }
    if (std::strlen(date) < 4) {
        report_bad_date("Invalid length for date value <", date, __LINE__);
        return FALSE;
    }
    if (!all_digits(date)) {
        report_bad_date("date value <", date, __LINE__);
        return FALSE;
    }
    return TRUE;
}

IVREL_API ivbool SetInstanceCache(ivbool flag) noexcept
{
    const uint8_t value = flag ? 1 : 0;
    g_instanceCache.store(value);
    return value;
}

IVREL_API ivbool GetInstanceCache(void) noexcept { return g_instanceCache.load(); }

}  // extern "C"
