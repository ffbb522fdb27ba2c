// The process environment, behind one lock of the layer (glibc's getenv and
// setenv are not safe against each other).
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace plat {

// The variable's value; empty when unset.  `found` tells whether it is set.
std::string env_get(const char *name, bool *found = nullptr);
// Sets (value non-null) or removes (value null) a variable.
bool env_set(const char *name, const char *value) noexcept;
// A copy of the whole environment ("NAME=value" entries), taken under the
// lock, for a program the process starts.
std::vector<std::string> env_snapshot();
// Re-reads the time zone from TZ (tzset) under the same lock.
void env_tzset() noexcept;
// mktime, which re-reads TZ from the environment on every call, under the
// same lock.
std::time_t env_mktime(std::tm *parts) noexcept;

}  // namespace plat
