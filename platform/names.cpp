/*
 * Tells the effective user's name and the computer's name, from a text set by a test or else from
 * the system. Both queries ask take_override first and turn to the platform only when no text is
 * set. The texts share one mutex, held while a text is copied in or out but not while the system
 * is asked.
 */
#include "platform/names.h"
#include "platform/never_destroyed.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

struct Overrides {
    std::mutex mutex;
    std::optional<std::string> user;
    std::optional<std::string> host;
};

Overrides &overrides() noexcept
{
    static NeverDestroyed<Overrides> o;  // used from library destructors
    return o.get();
}

bool take_override(const std::optional<std::string> Overrides::*which, std::string *out)
{
    Overrides &o = overrides();
    std::lock_guard<std::mutex> guard(o.mutex);
    if (!(o.*which))
        return false;
    *out = *(o.*which);
    return true;
}

void put_override(std::optional<std::string> Overrides::*which, const char *name)
{
    Overrides &o = overrides();
    std::lock_guard<std::mutex> guard(o.mutex);
    if (name)
        o.*which = name;
    else
        (o.*which).reset();
}

}  // namespace

bool user_name(std::string *out)
{
    if (!out)
        return false;
    if (take_override(&Overrides::user, out))
        return true;
    // sysconf gives -1 when the system names no limit; 16384 bytes then serve as a start.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    for (;;) {
        int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach 1048576, where
        // a further ERANGE counts as failure.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user id gives rc 0 with found null, so both are tested.
        if (rc != 0 || !found || !found->pw_name)
            return false;
        *out = found->pw_name;
        return true;
    }
}

bool host_name(std::string *out)
{
    if (!out)
        return false;
    if (take_override(&Overrides::host, out))
        return true;
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    *out = buffer;
    return true;
}

void set_user_name_override(const char *name) { put_override(&Overrides::user, name); }
void set_host_name_override(const char *name) { put_override(&Overrides::host, name); }

}  // namespace plat
