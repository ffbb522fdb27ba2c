// Date texts (ivrel_dates.h).
//
// Properties:
// - ExtendODSDate keeps the first 14 characters and pads a date of 4 to 12
//   (even) characters with the table's fields to 14; other lengths come back
//   unpadded;
// - ConvertDateString2UnixTime gives the same seconds for a date and its
//   extended form (the padding is exactly the missing fields' defaults), and
//   for a 14-digit date it gives, the local standard time of those seconds
//   is the date again;
// - ConvertGermanDate2AsamDate builds its result from the fields at their
//   fixed places;
// - StripOracleDateFormat answers by the length and cuts long dates in place;
// - getFormatDate of any format stays below 128 characters and writes
//   characters that are not field letters as they stand;
// - tz_localtime of any time changes only hour, day, month and the daylight
//   flag of localtime, by at most an hour.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "fuzz_support.h"
#include "ivrel_dates.h"

namespace {

void check_extend(const std::string &date)
{
    char *extended = ExtendODSDate(date.c_str());
    FUZZ_CHECK(extended != nullptr, fuzz::show(date));
    const std::string e = extended;
    std::free(extended);
    const std::string head = date.substr(0, 14);
    const size_t n = head.size();
    static const char *const padding[] = {"0101000000", "01000000", "000000", "0000", "00", ""};
    const std::string want = (n >= 4 && n % 2 == 0) ? head + padding[(n - 4) / 2] : head;
    FUZZ_CHECK(e == want, fuzz::show(date) + " -> " + fuzz::show(e) + "; expected " + fuzz::show(want));

    if (n >= 4) {
        const int32_t seconds = ConvertDateString2UnixTime(date.c_str());
        const int32_t extendedSeconds = ConvertDateString2UnixTime(e.c_str());
        FUZZ_CHECK(seconds == extendedSeconds, fuzz::show(date) + ": " + std::to_string(seconds) + " vs " +
                                                   fuzz::show(e) + ": " + std::to_string(extendedSeconds));
    }
}

bool all_digits(const std::string &text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

// A valid 14-digit date comes back from its seconds as local standard time.
void check_unix_time(const std::string &date)
{
    const int32_t seconds = ConvertDateString2UnixTime(date.c_str());
    if (seconds == -1 || date.size() != 14 || !all_digits(date))
        return;
    std::tm parts{};
    parts.tm_year = std::atoi(date.substr(0, 4).c_str()) - 1900;
    parts.tm_mon = std::atoi(date.substr(4, 2).c_str()) - 1;
    parts.tm_mday = std::atoi(date.substr(6, 2).c_str());
    // Days beyond the month's end roll over in mktime as they do here: the
    // comparison is with what mktime makes of the same fields.
    parts.tm_hour = std::atoi(date.substr(8, 2).c_str());
    parts.tm_min = std::atoi(date.substr(10, 2).c_str());
    parts.tm_sec = std::atoi(date.substr(12, 2).c_str());
    parts.tm_isdst = 0;
    const time_t want = std::mktime(&parts);
    FUZZ_CHECK(want == static_cast<time_t>(seconds), fuzz::show(date) + ": " + std::to_string(seconds) + " vs " +
                                                         std::to_string(static_cast<long long>(want)));
}

void check_german(const std::string &date)
{
    char *asam = ConvertGermanDate2AsamDate(date.c_str());
    if (date.size() < 8) {
        FUZZ_CHECK(asam == nullptr, fuzz::show(date));
        return;
    }
    FUZZ_CHECK(asam != nullptr, fuzz::show(date));
    const std::string a = asam;
    std::free(asam);
    int year = std::atoi(date.substr(0, 2).c_str());
    year += year < 70 ? 2000 : 1900;
    char head[16];
    std::snprintf(head, sizeof head, "%4.4d", year);
    // The fields are texts of two characters (a NUL inside one ends it).
    auto field = [&](size_t at) { return std::string(date.substr(at, 2).c_str()); };
    std::string want = std::string(head) + field(3) + field(6);
    if (date.size() >= 11)
        want += field(9);
    if (date.size() >= 14)
        want += field(12);
    if (date.size() >= 17)
        want += field(15);
    FUZZ_CHECK(a == want, fuzz::show(date) + " -> " + fuzz::show(a) + "; expected " + fuzz::show(want));
}

void check_oracle(const std::string &date)
{
    std::string buffer = date;
    char *format = StripOracleDateFormat("not read", buffer.data());
    const size_t n = date.size();
    const char *want = nullptr;
    switch (n) {
    case 4: want = "YYYY"; break;
    case 6: want = "YYYYMM"; break;
    case 8: want = "YYYYMMDD"; break;
    case 10: want = "YYYYMMDDHH24"; break;
    case 12: want = "YYYYMMDDHH24MI"; break;
    default:
        if (n >= 14)
            want = "YYYYMMDDHH24MISS";
    }
    FUZZ_CHECK((format == nullptr) == (want == nullptr), fuzz::show(date));
    if (format)
        FUZZ_CHECK(std::strcmp(format, want) == 0, fuzz::show(date) + " -> " + fuzz::show(format));
    FUZZ_CHECK(std::string(buffer.c_str()) == date.substr(0, 14),
               fuzz::show(date) + " cut to " + fuzz::show(buffer.c_str()));
    std::free(format);
}

void check_format_date(const std::string &format)
{
    const char *text = getFormatDate(format.c_str());
    FUZZ_CHECK(text != nullptr && std::strlen(text) < 128, fuzz::show(format));
    // A format without field letters is written as it stands (as far as it
    // fits: runs of at most 64, the text below 128).
    bool letters = false;
    for (char c : format)
        letters |= std::strchr("DHIMSWYdhimswy", c) != nullptr && c != '\0';
    if (!letters && format.size() < 64)
        FUZZ_CHECK(format == text, fuzz::show(format) + " -> " + fuzz::show(text));
}

void check_localtime(time_t when)
{
    std::tm plain{};
    if (!localtime_r(&when, &plain))
        return;
    std::tm *corrected = tz_localtime(&when);
    FUZZ_CHECK(corrected != nullptr, std::to_string(static_cast<long long>(when)));
    const std::tm c = *corrected;
    const std::string detail = std::to_string(static_cast<long long>(when));
    FUZZ_CHECK(c.tm_year == plain.tm_year && c.tm_min == plain.tm_min && c.tm_sec == plain.tm_sec &&
                   c.tm_wday == plain.tm_wday && c.tm_yday == plain.tm_yday,
               detail);
    FUZZ_CHECK(
        c.tm_hour >= 0 && c.tm_hour <= 23 && c.tm_mday >= 1 && c.tm_mday <= 31 && c.tm_mon >= 0 && c.tm_mon <= 11,
        detail);
    // At most one hour apart (across a day or month boundary the hour of
    // day still differs by one, modulo 24).
    const int hours = ((c.tm_hour - plain.tm_hour) % 24 + 24) % 24;
    FUZZ_CHECK(hours == 0 || hours == 1 || hours == 23, detail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    // Central European time, whose daylight-saving rules the corrections are
    // about; the tests of the date routines run in the same zone.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const uint32_t low = input.option32();
    const uint32_t high = input.option32() & 0x7;  // times up to the year 2500 or so
    const std::string date = input.text();
    const std::string format = input.text();

    check_extend(date);
    check_unix_time(date);
    check_german(date);
    check_oracle(date);
    check_format_date(format);
    check_localtime(static_cast<time_t>(static_cast<int64_t>(high) << 32 | low) - (int64_t{1} << 33));
    return 0;
}
