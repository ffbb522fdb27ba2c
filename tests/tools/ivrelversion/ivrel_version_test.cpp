/*
 * Checks the text and the return value that RunIvrelVersion produces for shared libraries, first
 * by calling it in-process and at the end by running the built program. The in-process tests hand
 * library paths to report(), which collects the output in memory, and compare it with text put
 * together from kHead, kernel_version_line() and loaded_path(). The expected kernel version is
 * read from the library's file name, so a new version needs no edit here. Files that the loader
 * refuses are checked in pieces, because part of that text comes from the loader.
 */
#include "ivrel_version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/dynlib.h"
#include "platform/version_info.h"
#include "support/test_support.h"
#include "tools/tool_run.h"

namespace ivrel_version_test {

namespace {

using namespace ivtest;
namespace fs = std::filesystem;

// What the routine writes for its arguments.
std::string report(std::initializer_list<const char *> libraries, int *status = nullptr)
{
    // Laid out as main() receives it: the program name first and a null pointer last. The null is
    // not counted, so one library gives an argc of 2.
    std::vector<const char *> argv{"ivrelversion"};
    argv.insert(argv.end(), libraries.begin(), libraries.end());
    argv.push_back(nullptr);
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    const int result = ivrel_version::RunIvrelVersion(static_cast<int>(argv.size() - 1), argv.data(), out);
    // The stream must be closed before text and size are read, since open_memstream brings them up
    // to date only on a flush or close. The buffer belongs to the caller and is freed once it is
    // copied.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    if (status)
        *status = result;
    return s;
}

// The path the loader reports for a library.
std::string loaded_path(const char *library)
{
    void *handle = plat::library_load(library);
    EXPECT_NE(handle, nullptr) << library;
    return plat::library_path(handle);
}

// Starts the report of each library, not the whole output: two libraries give it twice.
const std::string kHead = "\nSystem is running in 64 bit mode.\n";

// The kernel's line: the version its file was built as (libivrel.so.<version>,
// the version its SONAME, pkg-config file and CMake package carry).
std::string kernel_version_line()
{
    const std::string prefix = "libivrel.so.";
    const std::string file = fs::path(IVREL_SHARED_LIBRARY).filename().string();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(file.rfind(prefix, 0), 0u) << file;
    EXPECT_GT(file.size(), prefix.size()) << file;
    // The min keeps substr from throwing when the name is shorter than the prefix; the version is
    // then empty. A file named libivrel.so.1.2 would give "ivrel with version 1.2".
    return "\tivrel with version " + file.substr(std::min(file.size(), prefix.size())) + "\n";
}

TEST(IvrelVersion, KernelLibrary)
{
    int status = 0;
    EXPECT_EQ(report({IVREL_SHARED_LIBRARY}, &status), kHead + "Load shared library '" IVREL_SHARED_LIBRARY "'\n" +
                                                           kernel_version_line() + "\tName of file <" +
                                                           loaded_path(IVREL_SHARED_LIBRARY) +
                                                           ">\n"
                                                           "\tThe internal name is <ivrel>\n");
    // A successful report also returns 1, the same value as the usage text.
    EXPECT_EQ(status, 1);
}

TEST(IvrelVersion, LibraryWithoutTableOfItsOwn)
{
    // The library needs the kernel library, whose table is not its own.
    EXPECT_EQ(report({UNVERSIONED_FIXTURE}), kHead +
                                                 "Load shared library '" UNVERSIONED_FIXTURE
                                                 "'\n"
                                                 "\tNo version available\n"
                                                 "\tName of file <" +
                                                 loaded_path(UNVERSIONED_FIXTURE) +
                                                 ">\n"
                                                 "\tThe internal name is <unversioned>\n");
}

TEST(IvrelVersion, LibraryWithoutInternalNameAndAFollowingOneWithIt)
{
    // A missing internal name gives an error line but does not stop the run: the next library
    // still gets its full report.
    EXPECT_EQ(report({VERSIONED_FIXTURE, IVREL_SHARED_LIBRARY}),
              kHead +
                  "Load shared library '" VERSIONED_FIXTURE
                  "'\n"
                  "\tfixture with version 1.0\n"
                  "\tsecond with version 2.1b\n"
                  "\tName of file <" +
                  loaded_path(VERSIONED_FIXTURE) +
                  ">\n"
                  "Error: The file has no .ivrel_version section\n" +
                  kHead + "Load shared library '" IVREL_SHARED_LIBRARY "'\n" + kernel_version_line() +
                  "\tName of file <" + loaded_path(IVREL_SHARED_LIBRARY) +
                  ">\n"
                  "\tThe internal name is <ivrel>\n");
}

TEST(IvrelVersion, LibraryThatCannotBeLoaded)
{
    TempDir dir{"ivrel_version"};
    const std::string missing = (dir / "missing.so").string();
    // This file exists but holds 14 bytes, less than an ELF header, so the loader's complaint
    // differs from that for a missing file.
    const std::string text = (dir / "text.so").string();
    write_file(text, "not a library\n");
    struct Case {
        std::string library;
        const char *error_part;  // a part of the loader's text
    };
    const Case cases[] = {
        {missing, "cannot open shared object file"},
        {text, "too short"},
        // Without extension the loader looks for the name with ".so".
        {(dir / "missing").string(), "missing.so: cannot open shared object file"},
    };
    for (const Case &c : cases) {
        const std::string out = report({c.library.c_str()});
        const std::string head =
            kHead + "Load shared library '" + c.library + "'\nCan not load library '" + c.library + "' Errorcode ";
        EXPECT_EQ(out.substr(0, head.size()), head) << out;
        const size_t no_version = out.find("\n\tNo version available\nError: ");
        // Must stop the test on failure, because the position found here is where the next search
        // starts.
        ASSERT_NE(no_version, std::string::npos) << out;
        EXPECT_NE(out.find(c.error_part, no_version), std::string::npos) << out;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_EQ(out.find("Name of file"), std::string::npos) << out;
    }
}

TEST(IvrelVersion, WithoutArgumentsTheUsageIsShown)
{
    int status = 0;
    EXPECT_EQ(report({}, &status), "use: ivrelversion filename\n");
    EXPECT_EQ(status, 1);
}

TEST(IvrelVersionProgram, ReportsEachLibraryAndEndsWithOne)
{
    TempDir dir{"ivrel_version_program"};
    ProgramRun run = run_program(TOOL_PROGRAM, {IVREL_SHARED_LIBRARY, (dir / "missing.so").string()}, dir);
    EXPECT_EQ(run.status, 1);
    // Standard error stays empty although the second library cannot be loaded: its error is part
    // of the report on standard output.
    EXPECT_EQ(run.err, "");
    const std::string first = kHead + "Load shared library '" IVREL_SHARED_LIBRARY "'\n" + kernel_version_line() +
                              "\tName of file <" IVREL_SHARED_LIBRARY
                              ">\n"
                              "\tThe internal name is <ivrel>\n";
    // Only the start is compared, as the report on the missing library follows it.
    EXPECT_EQ(run.out.substr(0, first.size()), first);
    EXPECT_NE(run.out.find("Can not load library '" + (dir / "missing.so").string() + "'", first.size()),
              std::string::npos)
        << run.out;

    ProgramRun usage = run_program(TOOL_PROGRAM, {}, dir);
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, "use: ivrelversion filename\n");

    // The program carries its own internal name.
    std::string name;
    std::string error;
    EXPECT_TRUE(plat::InternalNameOfFile(TOOL_PROGRAM, &name, &error)) << error;
    EXPECT_EQ(name, "ivrelversion");
}

}  // namespace

}  // namespace ivrel_version_test
