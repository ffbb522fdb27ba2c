// Environment variables: the override table, the process environment and the
// user's and the machine's registry environment; the user and host names.
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "objects/report.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/names.h"
#include "platform/never_destroyed.h"
#include "platform/registry.h"

namespace {

// Registry keys of the environment, below the user's and the machine's hive.
const char kUserEnvironmentKey[] = "Environment";
const char kMachineEnvironmentKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The override table: name and value of every variable the kernel recorded,
// in the order they were first set.  Names are compared exactly.
struct OverrideTable {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> entries;
};

// Never destroyed: reached from library destructors.
OverrideTable &table() noexcept
{
    static plat::NeverDestroyed<OverrideTable> t;
    return t.get();
}

// The value recorded for name, if any.  Nothing is reported under the lock.
bool find_override(const char *name, std::string *value)
{
    OverrideTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    for (const auto &entry : t.entries) {
        if (entry.first == name) {
            *value = entry.second;
            return true;
        }
    }
    return false;
}

// Records name=value in the table and, unless table_only, the process
// environment under the table's lock, so that both always end with the same
// value.  With keep_recorded, an entry that already exists wins: a value a
// lookup found elsewhere never replaces one that another thread set
// meanwhile, and *value receives the recorded one.
void record_override(const char *name, std::string *value, bool keep_recorded, bool table_only = false)
{
    OverrideTable &t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto entry = t.entries.begin();
    while (entry != t.entries.end() && entry->first != name)
        ++entry;
    if (entry == t.entries.end()) {
        t.entries.emplace_back(name, *value);
    } else if (keep_recorded) {
        *value = entry->second;
        return;
    } else {
        entry->second = *value;
    }
    if (!table_only)
        plat::env_set(name, value->c_str());
}

// Why a name cannot be a variable of the table alone, or none: an empty
// name, one that holds "=" or a control character.
const char *refused_name(const char *name)
{
    if (!*name)
        return "empty";
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c) {
        if (*c == '=')
            return "holds \"=\"";
        if (*c < 0x20 || *c == 0x7f)
            return "holds a control character";
    }
    return nullptr;
}

// The name as a report may show it: control characters and the backslash
// as escapes, cut after 64 characters.
std::string shown_name(const char *name)
{
    std::string shown;
    size_t count = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(name); *c; ++c, ++count) {
        if (count == 64) {
            shown += "...";
            break;
        }
        if (*c < 0x20 || *c == 0x7f || *c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", *c);
            shown += escape;
        } else {
            shown += static_cast<char>(*c);
        }
    }
    return shown;
}

// One registry lookup: true when the value was found in the key.
bool registry_lookup(plat::Hive hive, const char *key, const char *name, std::string *value)
{
    if (!*name)
        return false;  // the unnamed default value of a key is no variable
    return plat::registry_get(hive, key, name, value) == plat::RegStatus::Found;
}

using ivrel::report;

// A process-wide name buffer handed to callers who neither free nor keep it.
// It is rewritten only when its content changes, so readers of an unchanged
// name never race with a writer.
template <size_t N>
struct NameBuffer {
    std::mutex mutex;
    char text[N] = {};

    const char *update(const std::string &name)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (name != text)
            std::snprintf(text, N, "%s", name.c_str());
        return text;
    }
    const char *keep_or(const char *fallback)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!text[0])
            std::snprintf(text, N, "%s", fallback);
        return text;
    }
};

// The logon name holds at most 31 characters; the computer's name is kept
// whole (a Linux host name may be longer than a Windows computer name).
NameBuffer<32> &user_buffer() noexcept
{
    static plat::NeverDestroyed<NameBuffer<32>> b;
    return b.get();
}

NameBuffer<HOST_NAME_MAX + 1> &host_buffer() noexcept
{
    static plat::NeverDestroyed<NameBuffer<HOST_NAME_MAX + 1>> b;
    return b.get();
}

}  // namespace

extern "C" IVREL_API char *SysGetEnvInt(const char *name, const char *defaultValue) noexcept
{
    if (!name) {
        report(AO_WRONG_ARGUMENTS, "sysgetenvint", __LINE__, "SysGetEnvInt");
        return nullptr;
    }
    try {
        bool found = false;
        std::string value = plat::env_get(name, &found);
        // A missing or unreadable user environment does not hide the
        // machine's environment.
        if (!found)
            found = registry_lookup(plat::Hive::User, kUserEnvironmentKey, name, &value);
        if (!found)
            found = registry_lookup(plat::Hive::Machine, kMachineEnvironmentKey, name, &value);
        if (found)
            return strclone(value.c_str());
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysgetenvint", __LINE__, name);
        return nullptr;
    }
    return defaultValue ? strclone(defaultValue) : nullptr;
}

extern "C" IVREL_API char *SysGetEnv(const char *name, const char *defaultValue) noexcept
{
    if (!name) {
        report(AO_WRONG_ARGUMENTS, "sysgetenv", __LINE__, "SysGetEnv");
        return nullptr;
    }
    try {
        std::string recorded;
        if (find_override(name, &recorded)) {
            if (char *copy = strclone(recorded.c_str()))
                return copy;
        }
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysgetenv", __LINE__, name);
    }
    char *text = SysGetEnvInt(name, defaultValue);
    if (!text)
        return nullptr;
    // A result equal to the default is not recorded: a variable set nowhere
    // never enters the table or the process environment.
    if (defaultValue && std::strcmp(text, defaultValue) == 0)
        return text;
    try {
        std::string value = text;
        record_override(name, &value, true);
        if (value != text) {
            // Another thread set the variable while it was looked up: its
            // value is the one recorded.
            std::free(text);
            return strclone(value.c_str());
        }
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "sysgetenv", __LINE__, name);
    }
    return text;
}

extern "C" IVREL_API void SysSetEnv(const char *name, const char *value) noexcept
{
    if (!name) {
        report(AO_WRONG_ARGUMENTS, "syssetenv", __LINE__, "SysSetEnv");
        return;
    }
    try {
        std::string text = value ? value : "";
        record_override(name, &text, false);
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "syssetenv", __LINE__, name);
    }
}

extern "C" IVREL_API ivbool SysSetEnvOverride(const char *name, const char *value) noexcept
{
    if (!name) {
        report(AO_WRONG_ARGUMENTS, "syssetenvoverride", __LINE__, "SysSetEnvOverride");
        return FALSE;
    }
    try {
        if (const char *why = refused_name(name)) {
            const std::string parameter = "Variable name \"" + shown_name(name) + "\" refused: " + why;
            report(AO_UNKNOWN_KEYWORD_VALUE, "syssetenvoverride", __LINE__, parameter.c_str());
            return FALSE;
        }
        std::string text = value ? value : "";
        record_override(name, &text, false, true);
        return TRUE;
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "syssetenvoverride", __LINE__, "SysSetEnvOverride");
        return FALSE;
    }
}

extern "C" IVREL_API void SysDestroyEnv(void) noexcept
{
    OverrideTable &t = table();
    std::vector<std::pair<std::string, std::string>> old;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        old.swap(t.entries);
    }
}

extern "C" IVREL_API const char *SysGetUserName(void) noexcept
{
    try {
        std::string name;
        // A name the buffer cannot hold counts as a failed query: the buffer
        // keeps its previous content.
        if (plat::user_name(&name) && name.size() < 32)
            return user_buffer().update(name.empty() ? "nobody" : name);
    } catch (const std::bad_alloc &) {
    }
    return user_buffer().keep_or("nobody");
}

extern "C" IVREL_API const char *SysGetHostName(void) noexcept
{
    try {
        std::string name;
        if (plat::host_name(&name))
            return host_buffer().update(name.empty() ? "nohost" : name);
    } catch (const std::bad_alloc &) {
    }
    return host_buffer().keep_or("nohost");
}
