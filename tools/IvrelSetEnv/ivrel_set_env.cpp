/*
 * Records a root directory in the user's registry environment. RunIvrelSetEnv has the root checked
 * by CheckRoot, then runs two steps, first for the Path value and then for the root value. Both
 * follow the same course: read the present value, stop with success if the root is already there,
 * otherwise write a new value. The form of the root, native with a leading '/' or a drive root,
 * also selects the separators and the directory that go into Path. The steps print their own
 * messages and return just success or failure, which becomes the exit status.
 */
#include "ivrel_set_env.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/registry.h"

namespace ivrel_set_env {

namespace {

bool is_native(std::string_view root) { return !root.empty() && root.front() == '/'; }

// A letter in the Latin-1 character set (as the original's character test
// for the active code page).
bool is_letter(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    // The upper range leaves out 0xD7 and 0xF7, the multiplication and division signs, which sit
    // among the accented letters.
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

enum class Read { Value, Empty, OpenFailed, ReadFailed };

// Opens the key and reads one of its values: Empty when the key or the
// value does not exist; the error number in *code on a failure.
Read read_value(const char *name, std::string *value, int *code)
{
    value->clear();
    const std::string file = plat::registry_file(plat::Hive::User);
    plat::FileInfo info;
    // A registry file that does not exist yet is no failure: the lookup below still runs, so a
    // first use can end as Empty. Any other error of the file check is reported as a failed open.
    if (!plat::file_info(file.c_str(), &info) && errno != ENOENT) {
        *code = errno;
        return Read::OpenFailed;
    }
    switch (plat::registry_get(plat::Hive::User, kEnvironmentKey, name, value)) {
    case plat::RegStatus::Found: return Read::Value;
    case plat::RegStatus::NoValue:
    case plat::RegStatus::NoKey: value->clear(); return Read::Empty;
    case plat::RegStatus::Error: break;
    }
    *code = errno;
    return Read::ReadFailed;
}

// Reads a value for one of the two steps, with the step's lines; false on a
// failure (already printed).
bool read_step(const char *name, std::string *present)
{
    std::printf("Search for %s in %s\n", name, kEnvironmentKey);
    int code = 0;
    switch (read_value(name, present, &code)) {
    case Read::OpenFailed: std::printf("Unable to open key. ret %d\n", code); return false;
    case Read::ReadFailed: std::printf("Unable to read key. ret %d\n", code); return false;
    case Read::Value: std::printf("Key read successfull\n"); return true;
    case Read::Empty: return true;
    }
    // No enumerator leads here; the return covers the path after the switch that the language
    // still allows.
    return false;
}

bool write_value(const char *name, const std::string &value)
{
    if (plat::registry_set(plat::Hive::User, kEnvironmentKey, name, value.c_str()))
        return true;
    std::printf("Unable to set environment variable %s\n", name);
    return false;
}

bool update_path(std::string_view root)
{
    std::string present;
    // A failed read has to end the step. Going on would build the new Path from a value that was
    // not read and could overwrite the user's existing entries.
    if (!read_step(kPathValue, &present))
        return false;
    if (present.find(root) != std::string::npos) {
        std::printf("Path already set.\n");
        return true;
    }
    const std::string path = NewPath(present, root);
    std::printf("New path: %s\n", path.c_str());
    return write_value(kPathValue, path);
}

bool update_root(std::string_view root)
{
    std::string present;
    if (!read_step(kRootValue, &present))
        return false;
    if (present == root) {
        std::printf("IVREL_ROOT already set\n");
        return true;
    }
    // The view carries no promise of a terminating zero, so a string is made for the calls that
    // need c_str().
    const std::string value(root);
    std::printf("New IVREL_ROOT: %s\n", value.c_str());
    return write_value(kRootValue, value);
}

}  // namespace

const char *CheckRoot(std::string_view root)
{
    if (is_native(root))
        return nullptr;
    // The tests run from left to right and each checks the length first, so "D" fails at the colon
    // and "D:" at the backslash without reading past the end.
    if (root.empty() || !is_letter(static_cast<unsigned char>(root[0])))
        return "Error in ivrel_root, drive character.\n";
    if (root.size() < 2 || root[1] != ':')
        return "Error in ivrel_root, drive termination.\n";
    if (root.size() < 3 || root[2] != '\\')
        return "Error in ivrel_root, no root backslace.\n";
    return nullptr;
}

std::string PathEntry(std::string_view root)
{
    const bool native = is_native(root);
    const char separator = native ? '/' : '\\';
    std::string entry(root);
    // "D:\ivrel" gives "D:\ivrel\bin\win32", and "D:\" gives "D:\bin\win32" because its last
    // character already is the separator.
    if (entry.empty() || entry.back() != separator)
        entry += separator;
    entry += native ? "bin" : "bin\\win32";
    return entry;
}

std::string NewPath(std::string_view present, std::string_view root)
{
    const char list_separator = is_native(root) ? ':' : ';';
    std::string path(present);
    // With "C:\tools" present and the root "D:\ivrel" the result is "C:\tools;D:\ivrel\bin\win32".
    // An empty value gets no separator, so the list does not start with an empty entry.
    if (!path.empty() && path.back() != list_separator)
        path += list_separator;
    path += PathEntry(root);
    return path;
}

int RunIvrelSetEnv(int argc, const char *const *argv)
{
    if (argc < 2 || !argv[1]) {
        std::printf("Use : %s ivrel_root\n\nWhere ivrel_root is the ivrel root directory.\n",
                    argc > 0 && argv[0] ? argv[0] : "IvrelSetEnv");
        return 2;
    }
    const std::string_view root = argv[1];
    if (const char *refusal = CheckRoot(root)) {
        std::fputs(refusal, stdout);
        return 2;
    }
    bool ok = update_path(root);
    // update_root stands before ok in the expression so that it runs even when the Path step
    // failed; the other way round, && would skip it.
    ok = update_root(root) && ok;
    std::fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace ivrel_set_env
