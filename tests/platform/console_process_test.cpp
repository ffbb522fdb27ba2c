/*
 * Runs the platform layer's console, process and file routines against the real system. The
 * process tests write a small shell script into a temporary folder, start it through the command
 * processor, wait for it, and judge by its exit status or by the file it wrote. A successful start
 * fills in a pid, which the wait then uses up. The last two tests put other kinds of file under a
 * name and check both the result and errno.
 */
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace console_process_test {

namespace {

using namespace ivtest;
namespace fs = std::filesystem;

TEST(PlatformConsole, MessageBoxOnStandardErrorWindowOnStandardOutput)
{
    // The captures are nested, so one run of the four calls fills both strings and shows that
    // neither stream gets the other's text.
    std::string out;
    const std::string err = stderr_of([&] {
        out = stdout_of([] {
            plat::message_box("System Error", "Could not start <x>\nSorry there is something wrong.");
            plat::window_text("Installer");
            plat::message_box(nullptr, nullptr);
            plat::window_text(nullptr);
        });
    });
    // A box is its title line and its text line. Null counts as empty, so the second box adds the
    // last two newlines here.
    EXPECT_EQ(err, "System Error\nCould not start <x>\nSorry there is something wrong.\n\n\n");
    EXPECT_EQ(out, "Installer\n\n");
}

// A script that writes its arguments, one a line, into a file.
fs::path recorder(const fs::path &dir)
{
    const fs::path script = dir / "record.sh";
    // printf repeats its format until the arguments run out, which gives one line each, and the
    // quoted "$@" keeps blanks and empty arguments whole. The output path stands in single quotes,
    // so the folder's name must not contain one.
    write_file(script, "printf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\n");
    return script;
}

TEST(PlatformProcess, ArgumentsReachTheProgramUnchanged)
{
    TempDir dir{"ivrel_process"};
    const fs::path script = recorder(dir);
    // Each of these would be split, expanded, dropped or taken for an option if a shell parsed the
    // command line again.
    const std::vector<std::string> arguments = {
        "two words", "a;b", "$(touch pwned)", "`id`", "'single' \"double\"", "*", "", "-c",
    };
    // The first element is the program's own name and the second is the script, so the shell hands
    // the rest to the script as $1, $2 and so on.
    std::vector<std::string> argv{plat::kCommandProcessor, script.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t pid = 0;
    ASSERT_EQ(plat::process_start(plat::kCommandProcessor, argv, &pid), 0);
    EXPECT_EQ(plat::process_wait(pid), 0);
    std::string expected;
    for (const std::string &a : arguments)
        expected += a + "\n";
    EXPECT_EQ(read_file(dir / "args"), expected);
    // The name is relative, so an executed substitution would leave the file in the working
    // directory and not in the temporary folder.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(PlatformProcess, OnlyStandardDescriptorsAreInherited)
{
    TempDir dir{"ivrel_process_fds"};
    // A descriptor that would be inherited without the layer's care.
    const int open_fd = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0600);
    // Numbers 0 to 2 are the ones the child should get, so the check only means something for a
    // higher one.
    ASSERT_GE(open_fd, 3);
    const fs::path script = dir / "fds.sh";
    // /proc/self inside a built-in test is the shell itself.
    write_file(script, "test -e /proc/self/fd/" + std::to_string(open_fd) +
                           " && exit 7\n"
                           "test -e /proc/self/fd/2 || exit 8\n"
                           "exit 0\n");
    pid_t pid = 0;
    ASSERT_EQ(plat::process_start(plat::kCommandProcessor, {"sh", script.string()}, &pid), 0);
    // The status names the failure: 7 means the held descriptor reached the child, 8 that standard
    // error did not.
    EXPECT_EQ(plat::process_wait(pid), 0);
    ::close(open_fd);
}

TEST(PlatformProcess, TheProgramGetsTheProcessEnvironment)
{
    TempDir dir{"ivrel_process_env"};
    SavedEnv saved{"IVREL_PROCESS_TEST"};
    plat::env_set("IVREL_PROCESS_TEST", "a value; $(x)");
    const fs::path script = dir / "env.sh";
    // The format has no newline, so the file holds the value's exact bytes for the comparison
    // below.
    write_file(script, "printf '%s' \"$IVREL_PROCESS_TEST\" > '" + (dir / "value").string() + "'\n");
    pid_t pid = 0;
    ASSERT_EQ(plat::process_start(plat::kCommandProcessor, {"sh", script.string()}, &pid), 0);
    EXPECT_EQ(plat::process_wait(pid), 0);
    EXPECT_EQ(read_file(dir / "value"), "a value; $(x)");
}

TEST(PlatformProcess, FailuresToStart)
{
    TempDir dir{"ivrel_process_fail"};
    const fs::path plain = dir / "plain";
    // The script itself is valid, so the missing execute permission is the only reason for EACCES.
    write_file(plain, "#!/bin/sh\nexit 0\n");
    ::chmod(plain.c_str(), 0600);
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {(dir / "missing").string(), ENOENT},
        {plain.string(), EACCES},
        {"", EINVAL},
        // Not searched along PATH.
        {"sh", ENOENT},
    };
    for (const Case &c : cases) {
        pid_t pid = 0;
        // The error number is the return value itself, and a failed start must leave the caller's
        // pid untouched.
        EXPECT_EQ(plat::process_start(c.path, {c.path}, &pid), c.error) << c.path;
        EXPECT_EQ(pid, 0) << c.path;
    }
}

TEST(PlatformProcess, WaitGivesTheExitStatusOrTheSignal)
{
    pid_t pid = 0;
    ASSERT_EQ(plat::process_start(plat::kCommandProcessor, {"sh", "-c", "exit 3"}, &pid), 0);
    EXPECT_EQ(plat::process_wait(pid), 3);
    ASSERT_EQ(plat::process_start(plat::kCommandProcessor, {"sh", "-c", "kill -9 $$"}, &pid), 0);
    // The shell kills itself with signal 9, which is reported as 128 + 9 = 137, as shells do.
    EXPECT_EQ(plat::process_wait(pid), 128 + 9);
    // The previous wait has already collected this child, so there is nothing left to wait for.
    EXPECT_EQ(plat::process_wait(pid), -1);
}

TEST(PlatformProcess, ProgramPath)
{
    const std::string path = plat::program_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // The test depends on the name its program is built under; a renamed target needs a new name
    // here.
    EXPECT_EQ(fs::path(path).filename(), "platform_test");
}

TEST(PlatformFiles, RemoveRegularLeavesOtherKindsAlone)
{
    TempDir dir{"ivrel_remove_regular"};
    const fs::path target = dir / "target";
    write_file(target, "x");
    struct Case {
        const char *what;
        void (*make)(const fs::path &path, const fs::path &target);
        bool removed;
        int error;
    };
    const Case cases[] = {
        {"regular file", [](const fs::path &p, const fs::path &) { write_file(p, "y"); }, true, 0},
        {"nothing", [](const fs::path &, const fs::path &) {}, false, ENOENT},
        {"symbolic link", [](const fs::path &p, const fs::path &t) { fs::create_symlink(t, p); }, false, EPERM},
        {"folder", [](const fs::path &p, const fs::path &) { fs::create_directory(p); }, false, EISDIR},
        {"fifo", [](const fs::path &p, const fs::path &) { mkfifo(p.c_str(), 0600); }, false, EPERM},
    };
    // All cases use the same name, so each must clear it before the next one makes its own kind of
    // file there.
    for (const Case &c : cases) {
        const fs::path path = dir / "path";
        c.make(path, target);
        errno = 0;
        EXPECT_EQ(plat::file_remove_regular(path.c_str()), c.removed) << c.what;
        if (!c.removed) {
            EXPECT_EQ(errno, c.error) << c.what;
        }
        // The name may already be free, and the error code overload does not throw. For a link it
        // removes the link, not what it points to.
        std::error_code ec;
        fs::remove(path, ec);
    }
    EXPECT_EQ(read_file(target), "x");
    EXPECT_FALSE(plat::file_remove_regular(nullptr));
}

TEST(PlatformFiles, ReadableFilesAreNoFolders)
{
    TempDir dir{"ivrel_readable"};
    write_file(dir / "file", "x");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(plat::file_readable((dir / "file").c_str()));
    // A FIFO without a writer does not hold the caller up.
    EXPECT_TRUE(plat::file_readable((dir / "fifo").c_str()));
    errno = 0;
    // A plain open for reading succeeds on a folder, so it would not be enough to tell a folder
    // from a file.
    EXPECT_FALSE(plat::file_readable(dir.c_str()));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_FALSE(plat::file_readable((dir / "missing").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(plat::file_readable(nullptr));
}

}  // namespace

}  // namespace console_process_test
