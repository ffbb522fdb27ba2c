// The root-directory tool's checks of a root and its new search path
// (tools/IvrelSetEnv): a root is accepted exactly when it is native
// absolute or begins with a letter, a colon and a backslash; the new path is
// the present value, one list separator where needed, and the root's entry.
#include <string>

#include "fuzz_support.h"
#include "ivrel_set_env.h"

namespace {

#define CHECK(condition, detail)                                                                                       \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                                      \
    } while (0)

bool letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const std::string root = input.text();
    const std::string present = input.text();

    const bool native = !root.empty() && root[0] == '/';
    const bool drive =
        root.size() >= 3 && letter(static_cast<unsigned char>(root[0])) && root[1] == ':' && root[2] == '\\';
    CHECK((ivrel_set_env::CheckRoot(root) == nullptr) == (native || drive), fuzz::show(root));
    if (!native && !drive)
        return 0;

    const std::string entry = ivrel_set_env::PathEntry(root);
    const char directory_separator = native ? '/' : '\\';
    const std::string expected = root +
                                 (root.back() == directory_separator ? "" : std::string(1, directory_separator)) +
                                 (native ? "bin" : "bin\\win32");
    CHECK(entry == expected, fuzz::show(root) + " gives " + fuzz::show(entry));

    const std::string path = ivrel_set_env::NewPath(present, root);
    const char separator = native ? ':' : ';';
    const bool joined = !present.empty() && present.back() != separator;
    CHECK(path == present + (joined ? std::string(1, separator) : std::string()) + entry,
          fuzz::show(present) + " + " + fuzz::show(root) + " = " + fuzz::show(path));
    return 0;
}
