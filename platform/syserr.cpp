#include "platform/syserr.h"

#include <cerrno>
#include <cstring>

namespace plat {

namespace {
// strerror_r has two signatures; these overloads accept either.
[[maybe_unused]] const char *pick(int rc, const char *buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] const char *pick(const char *res, const char *) { return res; }
}  // namespace

std::string error_text(int error_number)
{
    char buf[512] = {0};
    const char *text = pick(strerror_r(error_number, buf, sizeof buf), buf);
    // The C library answers numbers it does not know with a made-up
    // "Unknown error N": the system has no text for them.
    if (!text || std::strncmp(text, "Unknown error", 13) == 0)
        return std::string();
    return std::string(text);
}

int last_error() noexcept { return errno; }

}  // namespace plat
