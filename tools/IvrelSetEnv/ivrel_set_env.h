// IvrelSetEnv: records the system's root directory in the current user's
// environment (registry key "Environment" of the user's registry file):
// adds the directory of the system's programs to "Path" and sets
// "IVREL_ROOT" to the root.
#pragma once

#include <string>
#include <string_view>

namespace ivrel_set_env {

inline constexpr const char *kEnvironmentKey = "Environment";
inline constexpr const char *kPathValue = "Path";
inline constexpr const char *kRootValue = "IVREL_ROOT";

// The line that refuses a root ("Error in ivrel_root, ...\n"), or nullptr
// when the root is accepted: a drive letter, a colon and a backslash
// ("D:\ivrel"), or a native absolute path ("/opt/ivrel").
const char *CheckRoot(std::string_view root);

// The entry the root adds to "Path": "<root>\bin\win32" for a drive root,
// "<root>/bin" for a native one (no doubled separator after a root that
// ends with one).
std::string PathEntry(std::string_view root);

// The new "Path" for a present value: the present value, the list separator
// (';' for a drive root, ':' for a native one) unless the value is empty or
// ends with it, and the entry.
std::string NewPath(std::string_view present, std::string_view root);

// The whole program: argv[1] is the root.  Prints what it does on standard
// output.  Exit status: 0 when both values are set or were set already, 1
// when a registry step failed, 2 for a missing or refused root (nothing is
// changed then).
int RunIvrelSetEnv(int argc, const char *const *argv);

}  // namespace ivrel_set_env
