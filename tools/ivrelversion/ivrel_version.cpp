/*
 * Prints a report for each library named on the command line. RunIvrelVersion hands the arguments
 * one by one to ReportLibrary, which loads the library, walks its version table and then uses the
 * path of the loaded file to look up the internal name. A failed load or an unknown path ends that
 * library's report, while a missing table does not.
 */
#include "ivrel_version.h"

#include <cerrno>
#include <string>

#include "platform/dynlib.h"
#include "platform/version_info.h"

namespace ivrel_version {

void ReportLibrary(const char *library, FILE *out)
{
    std::fprintf(out, "\nSystem is running in %d bit mode.\n", static_cast<int>(sizeof(void *) * 8));
    std::fprintf(out, "Load shared library '%s'\n", library);
    std::string load_error;
    // Cleared first, so that a load which fails without setting errno does not report an older
    // error.
    errno = 0;
    void *handle = plat::library_load(library, &load_error);
    // Saved at once, because the prints that follow may change errno.
    const int load_errno = errno;
    if (!handle) {
        std::fprintf(out, "Can not load library '%s' Errorcode %ld\n", library, static_cast<long>(load_errno));
        std::fprintf(out, "\tNo version available\n");
        std::fprintf(out, "Error: %s\n", load_error.c_str());
        return;
    }
    // Only the library's own table counts, not one of a library it needs.
    const auto *list = static_cast<const VersionPair *>(plat::library_own_symbol(handle, "versionList"));
    if (!list) {
        std::fprintf(out, "\tNo version available\n");
    } else {
        // A null module name ends the table. A null version is replaced, since passing null for %s
        // is undefined.
        for (; list->module; ++list)
            std::fprintf(out, "\t%s with version %s\n", list->module, list->version ? list->version : "(null)");
    }
    const std::string path = plat::library_path(handle);
    if (path.empty()) {
        std::fprintf(out, "Error: %s\n", "The file the library was loaded from is not known");
        return;
    }
    std::fprintf(out, "\tName of file <%s>\n", path.c_str());
    std::string name;
    std::string error;
    if (plat::InternalNameOfFile(path, &name, &error))
        std::fprintf(out, "\tThe internal name is <%s>\n", name.c_str());
    else
        std::fprintf(out, "Error: %s\n", error.c_str());
    // The library stays loaded: the platform layer never unloads one.
}

int RunIvrelVersion(int argc, const char *const *argv, FILE *out)
{
    if (argc < 2) {
        std::fprintf(out, "use: ivrelversion filename\n");
        std::fflush(out);
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        ReportLibrary(argv[i], out);
        // Flushed after each report, so that finished ones are already out if loading a later
        // library ends the process.
        std::fflush(out);
    }
    return 1;
}

}  // namespace ivrel_version
