/*
 * Puts reads, changes and snapshots of the process environment behind one mutex, since setenv may
 * invalidate a pointer that getenv returned. The time zone calls take the same lock because they
 * read TZ from the environment.
 */
#include "platform/env.h"
#include "platform/never_destroyed.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

namespace plat {

namespace {
// Reached by exit-time code too (getenv of a library's unloading).
std::mutex &env_mutex() noexcept
{
    static NeverDestroyed<std::mutex> lock;
    return lock.get();
}
}  // namespace

std::string env_get(const char *name, bool *found)
{
    // Cleared first, so that found separates an unset variable from one set to an empty string.
    if (found)
        *found = false;
    if (!name)
        return {};
    std::lock_guard<std::mutex> guard(env_mutex());
    const char *v = std::getenv(name);
    if (!v)
        return {};
    if (found)
        *found = true;
    // The string is built before the guard unlocks, so no caller holds a pointer into the
    // environment.
    return v;
}

std::vector<std::string> env_snapshot()
{
    std::vector<std::string> entries;
    std::lock_guard<std::mutex> guard(env_mutex());
    for (char **entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

bool env_set(const char *name, const char *value) noexcept
{
    if (!name || !*name)
        return false;
    std::lock_guard<std::mutex> guard(env_mutex());
    // A null value removes the variable.
    return (value ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

void env_tzset() noexcept
{
    std::lock_guard<std::mutex> guard(env_mutex());
    ::tzset();
}

std::time_t env_mktime(std::tm *parts) noexcept
{
    std::lock_guard<std::mutex> guard(env_mutex());
    return std::mktime(parts);
}

}  // namespace plat
