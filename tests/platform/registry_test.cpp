/*
 * Checks a registry kept in text files, one for each hive, with bracketed keys and name=value
 * lines. The fixture points both hives into a temporary folder through environment variables, so a
 * test either writes the user file by hand and reads it through the interface, or sets values and
 * compares the file's text. Further tests cover refused names, file kinds that must not be
 * replaced, and several threads writing one hive at once.
 */
#include "platform/registry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

#include "platform/env.h"

namespace registry_test {

namespace {

using namespace ivtest;
namespace fs = std::filesystem;

// Each test has both hives in a folder of its own; the registry variables
// are restored afterwards.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folders above the file are not made here, so a test can see that the first write
        // makes them and that a refused one leaves no file.
        user_ = dir_ / "home" / "cfg" / "registry";
        plat::env_set("IVREL_REGISTRY_USER", user_.c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine").c_str());
    }

    void write_user(const std::string &content)
    {
        fs::create_directories(user_.parent_path());
        write_file(user_, content);
    }

    std::string read_user() { return read_file(user_); }

    // Checks the status against the expected one and gives the value only when found, so an empty
    // value stays distinct from a missing one.
    std::optional<std::string> get(const char *key, const char *name, plat::RegStatus want = plat::RegStatus::Found)
    {
        std::string value;
        plat::RegStatus status = plat::registry_get(plat::Hive::User, key, name, &value);
        EXPECT_EQ(status, want) << key << " / " << name;
        return status == plat::RegStatus::Found ? std::optional<std::string>(value) : std::nullopt;
    }

    // Members are built in this order, before SetUp changes the variables, and destroyed in
    // reverse, so the folder goes before the variables come back.
    SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    TempDir dir_{"ivrel_registry"};
    fs::path user_;
};

TEST_F(Registry, FilesComeFromTheVariables)
{
    EXPECT_EQ(plat::registry_file(plat::Hive::User), user_.string());
    EXPECT_EQ(plat::registry_file(plat::Hive::Machine), (dir_ / "machine").string());
    // A null value takes the variable away, and the machine hive falls back to its fixed path.
    plat::env_set("IVREL_REGISTRY_MACHINE", nullptr);
    EXPECT_EQ(plat::registry_file(plat::Hive::Machine), "/etc/ivrel/registry");
}

TEST_F(Registry, Reading)
{
    get("Environment", "A", plat::RegStatus::NoKey);  // no file yet
    // The text holds the awkward forms: a value before any section, blanks around a name, a CR at
    // the line's end, a second equals sign, a commented value, an empty value, and a key whose
    // section comes twice.
    write_user(
        "# comment\n"
        "A=outside any section\n"
        "[Environment]\n"
        "  Path = C:\\bin;%PATH%\r\n"
        "EQ=a=b\n"
        "; IGNORED=x\n"
        "EMPTY=\n"
        "\n"
        "[SOFTWARE\\JavaSoft\\Java Runtime Environment]\n"
        "CurrentVersion=1.4\n"
        "[environment]\n"
        "LATER=second section of the same key\n");
    // Blanks are trimmed from the name but not from the value, so Path keeps the blank after its
    // equals sign, and %PATH% stays unexpanded. EQ=a=b splits at the first equals sign. NoValue
    // means that the key exists without that name, NoKey that no section has the key.
    struct Case {
        const char *key, *name;
        std::optional<std::string> value;
        plat::RegStatus status;
    } cases[] = {
        {"Environment", "PATH", " C:\\bin;%PATH%", plat::RegStatus::Found},  // names ignore case; CR dropped
        {"ENVIRONMENT", "eq", "a=b", plat::RegStatus::Found},
        {"Environment", "EMPTY", "", plat::RegStatus::Found},
        {"Environment", "LATER", "second section of the same key", plat::RegStatus::Found},
        {"Environment", "IGNORED", std::nullopt, plat::RegStatus::NoValue},
        {"Environment", "A", std::nullopt, plat::RegStatus::NoValue},
        {"Environment", "CurrentVersion", std::nullopt, plat::RegStatus::NoValue},
        {"SOFTWARE\\JavaSoft\\Java Runtime Environment", "CurrentVersion", "1.4", plat::RegStatus::Found},
        {"Missing", "A", std::nullopt, plat::RegStatus::NoKey},
    };
    for (const Case &c : cases)
        EXPECT_EQ(get(c.key, c.name, c.status), c.value) << c.key << " / " << c.name;

    std::vector<std::pair<std::string, std::string>> values;
    ASSERT_EQ(plat::registry_values(plat::Hive::User, "Environment", &values), plat::RegStatus::Found);
    // Path, EQ, EMPTY and LATER: both sections of the key count, in file order and with the names
    // as stored.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].first, "Path");
    EXPECT_EQ(values[3].second, "second section of the same key");
}

TEST_F(Registry, WritingKeepsTheRestOfTheFile)
{
    // The first write makes the folders and the file, readable by the user only.
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Environment", "IVREL_ROOT", "/opt/ivrel"));
    EXPECT_EQ(permissions_of(user_), 0600);
    EXPECT_EQ(read_user(), "[Environment]\nIVREL_ROOT=/opt/ivrel\n");

    write_user("; kept\n[Environment]\nPath=a\nOther=1\n\n[Other Key]\nX=1\n");
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "environment", "PATH", "b"));  // keeps the stored name
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Environment", "NEW", "n"));   // after the key's last value
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Third", "T", "3"));           // a new key at the end
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Other Key", "X", nullptr));   // deleted
    // Deleting a value that does not exist succeeds and changes nothing.
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Other Key", "absent", nullptr));
    // NEW goes in before the blank line that ends its section. Other Key keeps its header though
    // its only value is gone, and a blank line is put before the new section.
    EXPECT_EQ(read_user(), "; kept\n[Environment]\nPath=b\nOther=1\nNEW=n\n\n[Other Key]\n\n[Third]\nT=3\n");

    // No temporary file is left behind.
    int files = 0;
    for (const auto &entry : fs::directory_iterator(user_.parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "registry" || name == "registry.lock") << name;
        ++files;
    }
    // The registry and its lock file; the lock file stays after the writing.
    EXPECT_EQ(files, 2);
}

TEST_F(Registry, BadNamesAndValuesAreRefused)
{
    // Each of these would read back differently from what was written: an equals sign moves the
    // split, a newline starts another line, outer blanks are trimmed, and a leading bracket or #
    // turns the value into a section or a comment. A null name is refused as well and does not
    // stand for the whole key.
    struct Case {
        const char *key, *name, *value;
    } cases[] = {
        {"Environment", "", "x"},     {"Environment", "A=B", "x"},
        {"Environment", "A\nB", "x"}, {"Environment", "A", "x\ny"},
        {"Environment", " A", "x"},   {"Environment", "[A]", "x"},
        {"Environment", "#A", "x"},   {"", "A", "x"},
        {"Env\nironment", "A", "x"},  {"Environment", nullptr, "x"},
        {" Environment", "A", "x"},   {"Environment\t", "A", "x"},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_FALSE(plat::registry_set(plat::Hive::User, c.key, c.name, c.value)) << (c.name ? c.name : "(none)");
        EXPECT_EQ(errno, EINVAL);
    }
    // The names are checked before anything is written, so not even an empty file appears.
    EXPECT_FALSE(fs::exists(user_));
}

// The registry file is replaced only when it is a regular file: a FIFO, a
// folder or a symbolic link under its name is refused and left as it is, and
// nothing is made beside it.
TEST_F(Registry, OnlyARegularFileIsReplaced)
{
    const fs::path folder = user_.parent_path();
    const fs::path target = dir_ / "target";
    write_file(target, "[Environment]\nA=1\n");
    struct Case {
        const char *what;
        // The makers return nothing because ASSERT_EQ needs a void function; a failure there
        // leaves only the lambda.
        void (*make)(const fs::path &file, const fs::path &target);
        fs::file_type type;
    } cases[] = {
        {"FIFO", [](const fs::path &file, const fs::path &) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
         fs::file_type::fifo},
        {"folder", [](const fs::path &file, const fs::path &) { fs::create_directory(file); },
         fs::file_type::directory},
        {"link", [](const fs::path &file, const fs::path &to) { fs::create_symlink(to, file); },
         fs::file_type::symlink},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round ends by removing the folder, so it has to be made again for the next kind.
        fs::create_directories(folder);
        c.make(user_, target);
        errno = 0;
        EXPECT_FALSE(plat::registry_set(plat::Hive::User, "Environment", "A", "2"));
        EXPECT_EQ(errno, ENOTSUP);
        // symlink_status looks at the link itself; status would follow it and report the regular
        // target.
        EXPECT_EQ(fs::symlink_status(user_).type(), c.type);
        // The single entry is the refused object, so neither a lock file nor a temporary file was
        // made.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        EXPECT_EQ(read_file(target), "[Environment]\nA=1\n");
        // This removes the link but not its target, which lies outside the folder and is needed in
        // the next round.
        fs::remove_all(folder);
    }
}

TEST_F(Registry, ConcurrentWritersLoseNothing)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop changes t while the threads run.
        writers.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                const std::string name = "V" + std::to_string(t) + "_" + std::to_string(i);
                // A set keeps the other lines by rewriting the file with them, so two writers that
                // started from the same old text would lose one of the values.
                EXPECT_TRUE(plat::registry_set(plat::Hive::Machine, "Environment", name.c_str(), "x"));
            }
        });
    }
    for (auto &w : writers)
        w.join();
    std::vector<std::pair<std::string, std::string>> values;
    ASSERT_EQ(plat::registry_values(plat::Hive::Machine, "Environment", &values), plat::RegStatus::Found);
    // Four threads with 25 distinct names each, V0_0 to V3_24, make 100; a lost update would show
    // as a smaller count.
    EXPECT_EQ(values.size(), 100u);
}

}  // namespace

}  // namespace registry_test
