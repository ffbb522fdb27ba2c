/*
 * Sleeps and reads wall-clock and monotonic time through POSIX calls, unless an installed hook
 * takes over. The hooks are process-wide atomics, so one thread may swap them while others use
 * them, and a null hook selects the system call. local_time_of converts a given time and consults
 * no hook.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace plat {

namespace {
std::atomic<SleepHook> g_sleep_hook{nullptr};
std::atomic<LocalTimeHook> g_time_hook{nullptr};
std::atomic<SteadyHook> g_steady_hook{nullptr};
}  // namespace

void sleep_ms(uint32_t ms) noexcept
{
    // Loaded once into a local, so a concurrent reset to null cannot fall between the test and the
    // call.
    if (SleepHook hook = g_sleep_hook.load()) {
        hook(ms);
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a full second
    // or more.
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the remaining time in req, so the loop sleeps only the rest.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

bool local_time(LocalTime *out) noexcept
{
    if (!out)
        return false;
    if (LocalTimeHook hook = g_time_hook.load())
        return hook(out);
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return false;
    tm parts{};
    if (!localtime_r(&ts.tv_sec, &parts))
        return false;
    out->year = parts.tm_year + 1900;
    out->month = parts.tm_mon + 1;
    out->day = parts.tm_mday;
    out->hour = parts.tm_hour;
    out->minute = parts.tm_min;
    out->second = parts.tm_sec;
    out->millisecond = static_cast<int>(ts.tv_nsec / 1000000L);
    out->weekday = parts.tm_wday;
    return true;
}

bool local_time_of(std::time_t seconds, std::tm *out) noexcept { return out && localtime_r(&seconds, out) != nullptr; }

int64_t steady_ms() noexcept
{
    if (SteadyHook hook = g_steady_hook.load())
        return hook();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000L;
}

void set_sleep_hook(SleepHook hook) noexcept { g_sleep_hook.store(hook); }
bool sleep_hooked() noexcept { return g_sleep_hook.load() != nullptr; }
void set_local_time_hook(LocalTimeHook hook) noexcept { g_time_hook.store(hook); }
void set_steady_hook(SteadyHook hook) noexcept { g_steady_hook.store(hook); }

}  // namespace plat
