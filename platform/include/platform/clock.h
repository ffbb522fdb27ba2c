// Sleeping and local time, replaceable by tests so that waits of minutes run
// in milliseconds.
#pragma once

#include <cstdint>
#include <ctime>

namespace plat {

// Local time of day with milliseconds (the original's SYSTEMTIME).
struct LocalTime {
    int year;         // e.g. 2026
    int month;        // 1..12
    int day;          // 1..31
    int hour;         // 0..23
    int minute;       // 0..59
    int second;       // 0..60
    int millisecond;  // 0..999
    int weekday;      // 0 = Sunday
};

// Suspends the calling thread for the given milliseconds.
void sleep_ms(uint32_t ms) noexcept;

// Reads the local time; false when it is not available.
bool local_time(LocalTime *out) noexcept;

// Breaks a time in seconds since 1970 down into the local time of the
// process's time zone (localtime_r); false when it cannot.
bool local_time_of(std::time_t seconds, std::tm *out) noexcept;

// Milliseconds of a steady clock (for measuring waits).
int64_t steady_ms() noexcept;

// Test hooks.  A null hook restores the real service.
using SleepHook = void (*)(uint32_t ms);
using LocalTimeHook = bool (*)(LocalTime *out);
using SteadyHook = int64_t (*)();
void set_sleep_hook(SleepHook hook) noexcept;
// True while a sleep hook is set: a wait that could end early sleeps
// through sleep_ms then, so that the test sees every step of it.
bool sleep_hooked() noexcept;
void set_local_time_hook(LocalTimeHook hook) noexcept;
void set_steady_hook(SteadyHook hook) noexcept;

}  // namespace plat
