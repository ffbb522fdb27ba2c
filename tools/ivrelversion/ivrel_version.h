// ivrelversion: reports, for each library named on its command line, the
// module versions of its table `versionList`, the file it was loaded from
// and its internal name (platform/version_info.h).
#pragma once

#include <cstdio>

namespace ivrel_version {

// One pair of a library's table `versionList`, which ends with a pair whose
// module name is null.
struct VersionPair {
    const char *module;
    const char *version;
};

// The report of one library, on out: its load, its version pairs, its file
// and its internal name, with an "Error: " line for the step that failed.
void ReportLibrary(const char *library, FILE *out);

// The whole program: a report per argument, or the usage line without one.
// The exit status is 1.
int RunIvrelVersion(int argc, const char *const *argv, FILE *out);

}  // namespace ivrel_version
