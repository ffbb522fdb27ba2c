// The platform's file routines: appending, copying, looking at files and the
// working directory.
#include "platform/clock.h"
#include "platform/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace ivtest;
namespace fs = std::filesystem;

unsigned mode_of(const fs::path &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(PlatformFiles, AppendCreatesPrivateFilesAndKeepsOrEmptiesOldLines)
{
    TempDir dir{"plat-append"};
    const fs::path log = dir / "a.log";
    for (const char *line : {"one\n", "two\n"}) {
        FILE *f = plat::file_open_append(log.c_str());
        ASSERT_NE(f, nullptr);
        std::fputs(line, f);
        std::fclose(f);
    }
    EXPECT_EQ(read_file(log), "one\ntwo\n");
    EXPECT_EQ(mode_of(log), 0600u);

    FILE *f = plat::file_open_append(log.c_str(), true);
    ASSERT_NE(f, nullptr);
    std::fputs("three\n", f);
    std::fclose(f);
    EXPECT_EQ(read_file(log), "three\n");

    errno = 0;
    EXPECT_EQ(plat::file_open_append((dir / "no" / "x.log").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformFiles, CopyTellsWhichSideFailed)
{
    TempDir dir{"plat-copy"};
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += static_cast<char>(i * 13);  // several blocks, every byte value
    write_file(dir / "src", content);
    fs::create_symlink(dir / "src", dir / "link");

    struct Case {
        fs::path source, target;
        plat::CopyStatus status;
        int error;  // 0: not looked at
    };
    std::vector<Case> cases = {
        {dir / "src", dir / "dst", plat::CopyStatus::Copied, 0},
        {dir / "missing", dir / "t1", plat::CopyStatus::SourceNotOpened, ENOENT},
        {dir / "src", dir / "no" / "t2", plat::CopyStatus::TargetNotOpened, ENOENT},
        {dir / "src", dir / "link", plat::CopyStatus::TargetNotOpened, 0},  // the source itself
        {dir / "src", dir / "." / "src", plat::CopyStatus::TargetNotOpened, 0},
        {dir, dir / "t3", plat::CopyStatus::Incomplete, EISDIR},
    };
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
    EXPECT_EQ(read_file(dir / "src"), content);
    EXPECT_FALSE(fs::exists(dir / "t1"));

    // An existing target is emptied first and keeps its mode.
    write_file(dir / "old", std::string(50000, 'o'));
    fs::permissions(dir / "old", fs::perms(0604));
    write_file(dir / "short", "abc");
    EXPECT_EQ(plat::file_copy((dir / "short").c_str(), (dir / "old").c_str(), 0600), plat::CopyStatus::Copied);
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
    EXPECT_EQ(fs::path(plat::current_directory()), fs::canonical(dir));
    EXPECT_FALSE(plat::change_directory((dir / "none").c_str()));
    EXPECT_EQ(fs::path(plat::current_directory()), fs::canonical(dir));
    ASSERT_TRUE(plat::change_directory(before.c_str()));
}

TEST(PlatformClock, LocalTimeOfASecondFollowsTheTimeZone)
{
    SavedEnv saved{"TZ"};
    plat::env_set("TZ", "UTC");
    plat::env_tzset();
    std::tm parts{};
    ASSERT_TRUE(plat::local_time_of(86400 * 365 + 3661, &parts));  // 1971-01-01 01:01:01
    EXPECT_EQ(parts.tm_year, 71);
    EXPECT_EQ(parts.tm_yday, 0);
    EXPECT_EQ(parts.tm_hour, 1);
    EXPECT_EQ(parts.tm_min, 1);
    EXPECT_EQ(parts.tm_sec, 1);
    plat::env_set("TZ", "CET-1");
    plat::env_tzset();
    ASSERT_TRUE(plat::local_time_of(86400 * 365 + 3661, &parts));
    EXPECT_EQ(parts.tm_hour, 2);
    EXPECT_FALSE(plat::local_time_of(0, nullptr));
}

}  // namespace
