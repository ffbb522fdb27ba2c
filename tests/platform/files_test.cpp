// The platform's file routines: appending, copying, looking at files and the
// working directory.
#include "platform/clock.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace files_test {

namespace {

using namespace ivtest;
namespace fs = std::filesystem;

// Gives the permission bits alone, without the file type, and 0 when the file cannot be looked at.
unsigned mode_of(const fs::path &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(PlatformFiles, AppendCreatesPrivateFilesAndKeepsOrEmptiesOldLines)
{
    TempDir dir{"plat-append"};
    const fs::path log = dir / "a.log";
    // The file is opened and closed once for each line, so the second round shows that reopening
    // keeps what is there.
    for (const char *line : {"one\n", "two\n"}) {
        FILE *f = plat::file_open_append(log.c_str());
        ASSERT_NE(f, nullptr);
        std::fputs(line, f);
        std::fclose(f);
    }
    EXPECT_EQ(read_file(log), "one\ntwo\n");
    // A plain fopen would usually create the file readable by others; here only the owner gets
    // access.
    EXPECT_EQ(mode_of(log), 0600u);

    // With true as second argument the old lines go at the opening, so only the new one is left.
    FILE *f = plat::file_open_append(log.c_str(), true);
    ASSERT_NE(f, nullptr);
    std::fputs("three\n", f);
    std::fclose(f);
    EXPECT_EQ(read_file(log), "three\n");

    errno = 0;
    // The file is created when missing, but the folder above it is not.
    EXPECT_EQ(plat::file_open_append((dir / "no" / "x.log").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformFiles, AppendToAFifoNeverWaitsForAReader)
{
    TempDir dir{"plat-fifo"};
    const fs::path fifo = dir / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // Nobody reads: the open fails at once instead of holding the process.
    errno = 0;
    // ENXIO is what a non-blocking open for writing gives on a FIFO that has no reader.
    EXPECT_EQ(plat::file_open_append(fifo.c_str()), nullptr);
    EXPECT_EQ(errno, ENXIO);

    // With a reader the file opens, and its writes wait as usual.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // Opening the reading end without blocking succeeds though no writer exists yet, so one thread
    // can hold both ends.
    ASSERT_GE(reader, 0);
    FILE *f = plat::file_open_append(fifo.c_str());
    ASSERT_NE(f, nullptr);
    // The flag may serve the opening only. Left on the stream, it would make writes to a full pipe
    // fail instead of wait.
    EXPECT_EQ(::fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
    std::fputs("line\n", f);
    std::fclose(f);
    char buffer[16] = {};
    // fclose has flushed the five bytes into the pipe, so this read finds them at once. The zeroed
    // buffer ends the string for the next check.
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "line\n");
    ::close(reader);
}

TEST(PlatformFiles, CopyTellsWhichSideFailed)
{
    TempDir dir{"plat-copy"};
    std::string content;
    // 13 is odd, so i * 13 runs through all 256 byte values in every 256 steps. Zero bytes are
    // among them, which a copy by C strings would cut off.
    for (int i = 0; i < 20000; ++i)
        content += static_cast<char>(i * 13);  // several blocks, every byte value
    write_file(dir / "src", content);
    fs::create_symlink(dir / "src", dir / "link");

    struct Case {
        fs::path source, target;
        plat::CopyStatus status;
        int error;  // 0: not looked at
    };
    // The status tells the failing side, and errno the reason. The two cases that reach the source
    // under another name must be refused before the target is emptied, or the copy would destroy
    // its own source. A folder can be opened for reading and fails only at the first read, hence
    // Incomplete and not SourceNotOpened.
    std::vector<Case> cases = {
        {dir / "src", dir / "dst", plat::CopyStatus::Copied, 0},
        {dir / "missing", dir / "t1", plat::CopyStatus::SourceNotOpened, ENOENT},
        {dir / "src", dir / "no" / "t2", plat::CopyStatus::TargetNotOpened, ENOENT},
        {dir / "src", dir / "link", plat::CopyStatus::TargetNotOpened, 0},  // the source itself
        {dir / "src", dir / "." / "src", plat::CopyStatus::TargetNotOpened, 0},
        {dir, dir / "t3", plat::CopyStatus::Incomplete, EISDIR},
    };
    // Writes to /dev/full fail with ENOSPC, which stands for a full disk. Systems without the
    // device skip the case.
    if (fs::exists("/dev/full"))
        cases.push_back({dir / "src", "/dev/full", plat::CopyStatus::Incomplete, ENOSPC});
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(plat::file_copy(c.source.c_str(), c.target.c_str(), 0640), c.status)
            << c.source << " -> " << c.target;
        if (c.error) {
            EXPECT_EQ(errno, c.error) << c.source << " -> " << c.target;
        }
    }
    EXPECT_EQ(read_file(dir / "dst"), content);
    // The source is still whole after the two attempts to copy it onto itself.
    EXPECT_EQ(read_file(dir / "src"), content);
    // A source that cannot be opened leaves no empty target behind.
    EXPECT_FALSE(fs::exists(dir / "t1"));

    // An existing target is emptied first and keeps its mode.
    write_file(dir / "old", std::string(50000, 'o'));
    // 0604 differs from the 0600 passed to the copy below, so the last check shows that the
    // argument does not change an existing file's mode.
    fs::permissions(dir / "old", fs::perms(0604));
    write_file(dir / "short", "abc");
    EXPECT_EQ(plat::file_copy((dir / "short").c_str(), (dir / "old").c_str(), 0600), plat::CopyStatus::Copied);
    // Any of the 50000 old bytes left after the first three would show up here.
    EXPECT_EQ(read_file(dir / "old"), "abc");
    EXPECT_EQ(mode_of(dir / "old"), 0604u);
}

TEST(PlatformFiles, InfoRenameRemoveAndWorkingDirectory)
{
    TempDir dir{"plat-info"};
    write_file(dir / "f", "12345");
    plat::FileInfo info;
    ASSERT_TRUE(plat::file_info((dir / "f").c_str(), &info));
    EXPECT_FALSE(info.directory);
    EXPECT_EQ(info.size, 5u);
    ASSERT_TRUE(plat::file_info(dir.c_str(), &info));
    EXPECT_TRUE(info.directory);
    errno = 0;
    EXPECT_FALSE(plat::file_info((dir / "none").c_str(), &info));
    EXPECT_EQ(errno, ENOENT);

    EXPECT_TRUE(plat::file_rename((dir / "f").c_str(), (dir / "g").c_str()));
    EXPECT_FALSE(fs::exists(dir / "f"));
    EXPECT_TRUE(plat::file_remove((dir / "g").c_str()));
    EXPECT_FALSE(fs::exists(dir / "g"));
    EXPECT_FALSE(plat::file_remove((dir / "g").c_str()));

    const std::string before = plat::current_directory();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(plat::change_directory(dir.c_str()));
    // The system reports the working directory with symbolic links resolved, so the temporary path
    // is resolved too before comparing.
    EXPECT_EQ(fs::path(plat::current_directory()), fs::canonical(dir));
    EXPECT_FALSE(plat::change_directory((dir / "none").c_str()));
    EXPECT_EQ(fs::path(plat::current_directory()), fs::canonical(dir));
    // The working directory belongs to the whole process; later tests in this program would
    // otherwise start in a removed folder.
    ASSERT_TRUE(plat::change_directory(before.c_str()));
}

// What may be rotated or replaced by name: only a regular file (a link is
// not followed), for a rotation only the one the stream has open, into a
// backup name that is free or a regular file.
TEST(PlatformFiles, OnlyARegularFileIsRotatedOrReplaced)
{
    TempDir dir{"plat-rotate"};
    const fs::path regular = dir / "regular", fifo = dir / "fifo", link = dir / "link", folder = dir / "folder",
                   unixSocket = dir / "socket", missing = dir / "missing";
    write_file(regular, "x");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(regular, link);
    fs::create_directory(folder);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A socket path must fit the fixed array with its closing zero, so the length has to be
    // strictly smaller before strcpy.
    ASSERT_LT(unixSocket.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, unixSocket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    struct Case {
        // Only a reference is kept, so the paths above must outlive the cases.
        const fs::path &path;
        bool regular, replaceable;
    };
    // The two questions differ only for the missing name: it is no regular file, but there is
    // nothing in the way of a replacement.
    for (const Case &c : {Case{regular, true, true}, Case{missing, false, true}, Case{fifo, false, false},
                          Case{link, false, false}, Case{folder, false, false}, Case{unixSocket, false, false}}) {
        EXPECT_EQ(plat::file_is_regular(c.path.c_str()), c.regular) << c.path;
        EXPECT_EQ(plat::file_is_replaceable(c.path.c_str()), c.replaceable) << c.path;
    }
    // The parent is a regular file, so the lookup fails for another reason than a missing name and
    // does not count as free.
    EXPECT_FALSE(plat::file_is_replaceable((regular / "below").c_str()));  // cannot be looked at

    FILE *stream = plat::file_open_append(regular.c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(plat::file_may_rotate(regular.c_str(), stream, missing.c_str()));
    write_file(dir / "old", "older backup");
    EXPECT_TRUE(plat::file_may_rotate(regular.c_str(), stream, (dir / "old").c_str()));
    for (const fs::path &backup : {fifo, link, folder, unixSocket})
        EXPECT_FALSE(plat::file_may_rotate(regular.c_str(), stream, backup.c_str())) << backup;
    // Through the link the same file is open, but the name is a link.
    EXPECT_FALSE(plat::file_may_rotate(link.c_str(), stream, missing.c_str()));
    // Another file under the name is not the one open.
    fs::rename(regular, dir / "moved");
    // The stream stays with the renamed file, so the name now leads to a different file although
    // both are regular. Rotating by name would move the wrong one.
    write_file(regular, "y");
    EXPECT_FALSE(plat::file_may_rotate(regular.c_str(), stream, missing.c_str()));
    EXPECT_FALSE(plat::file_may_rotate(regular.c_str(), nullptr, missing.c_str()));
    std::fclose(stream);
    ::close(listener);
}

TEST(PlatformClock, LocalTimeOfASecondFollowsTheTimeZone)
{
    SavedEnv saved{"TZ"};
    plat::env_set("TZ", "UTC");
    plat::env_tzset();
    std::tm parts{};
    // 365 days are 31536000 seconds, and 3661 is one hour, one minute and one second.
    ASSERT_TRUE(plat::local_time_of(86400 * 365 + 3661, &parts));  // 1971-01-01 01:01:01
    EXPECT_EQ(parts.tm_year, 71);
    EXPECT_EQ(parts.tm_yday, 0);
    EXPECT_EQ(parts.tm_hour, 1);
    EXPECT_EQ(parts.tm_min, 1);
    EXPECT_EQ(parts.tm_sec, 1);
    // In the POSIX form the offset is what is added to local time to reach UTC, so -1 lies one
    // hour east and 01:01:01 becomes 02:01:01.
    plat::env_set("TZ", "CET-1");
    plat::env_tzset();
    ASSERT_TRUE(plat::local_time_of(86400 * 365 + 3661, &parts));
    EXPECT_EQ(parts.tm_hour, 2);
    EXPECT_FALSE(plat::local_time_of(0, nullptr));
}

}  // namespace

}  // namespace files_test
