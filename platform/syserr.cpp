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
    return text ? std::string(text) : std::string();
}

int last_error() noexcept { return errno; }

}  // namespace plat
