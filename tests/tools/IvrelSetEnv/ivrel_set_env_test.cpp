/*
 * Checks the tool that enters a root directory into the user's environment settings: its program
 * folder is appended to Path and the root itself is stored as IVREL_ROOT. The fixture points the
 * registry at files in a temporary folder, runs the tool's routine within the test process and
 * compares the captured output, the status and the stored values. The environment variables naming
 * those files must be set before the registry is used. Status 0 stands for success, 1 for a
 * registry failure and 2 for a missing or refused root. The last test starts the built program
 * itself and checks the same path from the command line to the file.
 */
#include "ivrel_set_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/test_support.h"
#include "tools/tool_run.h"

namespace ivrel_set_env_test {

namespace {

using namespace ivtest;
namespace fs = std::filesystem;

// Each test has its own user and machine registry files.
class SetEnv : public ::testing::Test {
protected:
    // The "user" folder does not exist yet at this point, so the first value stored also has to
    // create the folder of its file.
    void SetUp() override
    {
        plat::env_set("IVREL_REGISTRY_USER", user_.c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine").c_str());
    }

    // Runs the program's routine with the root; its output.
    std::string run(const char *root, int expected_status)
    {
        // Without a root the count is 1 and the null in the second place ends the list. An empty
        // root still counts as an argument and reaches the root check.
        const char *argv[] = {"IvrelSetEnv", root, nullptr};
        int status = -1;
        std::string out = stdout_of([&] { status = ivrel_set_env::RunIvrelSetEnv(root ? 2 : 1, argv); });
        EXPECT_EQ(status, expected_status) << out;
        return out;
    }

    // Reads a value back through the platform's registry functions. A value that is not found
    // fails the test under its name and yields an empty text.
    std::string value(const char *name)
    {
        std::string text;
        EXPECT_EQ(plat::registry_get(plat::Hive::User, "Environment", name, &text), plat::RegStatus::Found) << name;
        return text;
    }

    // Declared first, so the variables are saved before SetUp changes them and this member is
    // destroyed last, after the folder. The path below is built from dir_ and must stay behind it.
    SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    TempDir dir_{"ivrel_setenv"};
    fs::path user_ = dir_ / "user" / "registry";
};

TEST_F(SetEnv, FirstRunSetsBothValuesAndASecondFindsThemSet)
{
    EXPECT_EQ(run("D:\\ivrel", 0),
              "Search for Path in Environment\n"
              "New path: D:\\ivrel\\bin\\win32\n"
              "Search for IVREL_ROOT in Environment\n"
              "New IVREL_ROOT: D:\\ivrel\n");
    EXPECT_EQ(value("Path"), "D:\\ivrel\\bin\\win32");
    EXPECT_EQ(value("IVREL_ROOT"), "D:\\ivrel");
    // The whole file is kept as text, so the second run is shown to leave every byte as it was,
    // not just the two values.
    const std::string file = read_file(user_);

    EXPECT_EQ(run("D:\\ivrel", 0),
              "Search for Path in Environment\n"
              "Key read successfull\n"
              "Path already set.\n"
              "Search for IVREL_ROOT in Environment\n"
              "Key read successfull\n"
              "IVREL_ROOT already set\n");
    EXPECT_EQ(read_file(user_), file);
}

TEST_F(SetEnv, NewPathFromThePresentValue)
{
    struct Case {
        const char *present;  // nullptr: no Path value yet
        const char *root;
        const char *path;  // the value afterwards
        bool already_set;
    };
    // A drive root gets "\bin\win32" and the separator ";", a root with slashes gets "/bin" and
    // ":". A separator at the end of the root or of the present list is not doubled: "/usr/bin:"
    // with "/opt/ivrel/" gives "/usr/bin:/opt/ivrel/bin". An empty Path gets no separator in
    // front.
    const Case cases[] = {
        {nullptr, "D:\\ivrel", "D:\\ivrel\\bin\\win32", false},
        {"", "D:\\ivrel", "D:\\ivrel\\bin\\win32", false},
        {"", "D:\\ivrel\\", "D:\\ivrel\\bin\\win32", false},
        {"C:\\tools", "D:\\ivrel", "C:\\tools;D:\\ivrel\\bin\\win32", false},
        {"C:\\tools;", "D:\\ivrel", "C:\\tools;D:\\ivrel\\bin\\win32", false},
        {"C:\\tools;D:\\ivrel\\bin\\win32", "D:\\ivrel", "C:\\tools;D:\\ivrel\\bin\\win32", true},
        // Contained anywhere, also as part of a longer directory name.
        {"C:\\tools;D:\\ivrel2\\bin", "D:\\ivrel", "C:\\tools;D:\\ivrel2\\bin", true},
        {nullptr, "/opt/ivrel", "/opt/ivrel/bin", false},
        {"/usr/bin", "/opt/ivrel/", "/usr/bin:/opt/ivrel/bin", false},
        {"/usr/bin:", "/opt/ivrel", "/usr/bin:/opt/ivrel/bin", false},
        {"/usr/bin:/opt/ivrel/bin", "/opt/ivrel", "/usr/bin:/opt/ivrel/bin", true},
    };
    for (const Case &c : cases) {
        // Every case starts without a registry file. This also removes the IVREL_ROOT of the case
        // before, which would otherwise print a "Key read" line of its own and spoil the last
        // check of the loop.
        fs::remove(user_);
        if (c.present) {
            ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Environment", "Path", c.present));
        }
        const std::string out = run(c.root, 0);
        EXPECT_EQ(value("Path"), c.path) << c.root << " on " << (c.present ? c.present : "<none>");
        // The line break belongs to the text searched for, so a path with something more at its
        // end does not match.
        const std::string line = c.already_set ? "Path already set.\n" : std::string("New path: ") + c.path + "\n";
        EXPECT_NE(out.find(line), std::string::npos) << out;
        // An empty Path is still a value that was read, so the line is expected for "" and missing
        // only for nullptr.
        EXPECT_EQ(out.find("Key read successfull") != std::string::npos, c.present != nullptr) << out;
    }
}

TEST_F(SetEnv, RootIsSetUnlessItIsTheSameDirectory)
{
    struct Case {
        const char *present;
        const char *line;
        const char *after;
    };
    // Here the whole value is compared, unlike for Path: "D:\ivrel2" contains "D:\ivrel" and is
    // replaced all the same.
    const Case cases[] = {
        {"D:\\ivrel", "IVREL_ROOT already set\n", "D:\\ivrel"},
        {"D:\\ivrel2", "New IVREL_ROOT: D:\\ivrel\n", "D:\\ivrel"},
        {"C:\\old", "New IVREL_ROOT: D:\\ivrel\n", "D:\\ivrel"},
    };
    for (const Case &c : cases) {
        // The file is kept between the cases, so from the second one on Path already holds the
        // entry. Only the output and value of IVREL_ROOT are looked at.
        ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Environment", "IVREL_ROOT", c.present));
        const std::string out = run("D:\\ivrel", 0);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(value("IVREL_ROOT"), c.after);
    }
}

TEST_F(SetEnv, OtherValuesAndKeysStay)
{
    fs::create_directories(user_.parent_path());
    // Two traps for the lookup: another key has a Path too, and the Path of the right key is
    // stored in lower case. The entry must be found regardless of case, but only within its own
    // key.
    write_file(user_, "[Software\\Other]\nPath=C:\\elsewhere\n\n[Environment]\nTEMP=C:\\temp\npath=C:\\tools\n");
    run("D:\\ivrel", 0);
    std::string text;
    EXPECT_EQ(plat::registry_get(plat::Hive::User, "Software\\Other", "Path", &text), plat::RegStatus::Found);
    EXPECT_EQ(text, "C:\\elsewhere");
    EXPECT_EQ(value("TEMP"), "C:\\temp");
    EXPECT_EQ(value("Path"), "C:\\tools;D:\\ivrel\\bin\\win32");
    // The value keeps the name it is stored under.
    EXPECT_NE(read_file(user_).find("path=C:\\tools;D:\\ivrel\\bin\\win32\n"), std::string::npos);
}

TEST_F(SetEnv, RefusedRootsChangeNothing)
{
    struct Case {
        const char *root;
        const char *line;
    };
    // The characters are checked from left to right and the first bad one decides the message.
    // "1:\x" fails at the letter, "D" has a letter but no colon, and "D:" has both but no
    // backslash. A slash after the colon does not count as a backslash.
    const Case cases[] = {
        {"D:ivrel", "Error in ivrel_root, no root backslace.\n"},
        {"D:", "Error in ivrel_root, no root backslace.\n"},
        {"D:/ivrel", "Error in ivrel_root, no root backslace.\n"},
        {"1:\\x", "Error in ivrel_root, drive character.\n"},
        {"", "Error in ivrel_root, drive character.\n"},
        {"\\ivrel", "Error in ivrel_root, drive character.\n"},
        {"D;\\ivrel", "Error in ivrel_root, drive termination.\n"},
        {"D", "Error in ivrel_root, drive termination.\n"},
        {"ivrel", "Error in ivrel_root, drive termination.\n"},
    };
    for (const Case &c : cases) {
        // The output is compared as a whole, so a refused root must not even print the first
        // "Search for" line.
        EXPECT_EQ(run(c.root, 2), c.line) << c.root;
        EXPECT_STREQ(ivrel_set_env::CheckRoot(c.root), c.line) << c.root;
    }
    EXPECT_FALSE(fs::exists(user_));
    // Letters of Latin-1 count as drive letters.
    EXPECT_EQ(ivrel_set_env::CheckRoot("\xC4:\\x"), nullptr);
}

TEST_F(SetEnv, WithoutRootTheUsageIsShown)
{
    // The name in the usage text is the first argument that run() passes, not a fixed one.
    EXPECT_EQ(run(nullptr, 2), "Use : IvrelSetEnv ivrel_root\n\nWhere ivrel_root is the ivrel root directory.\n");
    EXPECT_FALSE(fs::exists(user_));
}

TEST_F(SetEnv, RootWithALineBreakAddsNoLine)
{
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Environment", "Path", "/usr/bin"));
    const std::string before = read_file(user_);
    // The registry file holds one value per line. Written as it stands, this root would end the
    // Path line early and start another that reads as an IVREL_ROOT value. Both values must be
    // refused and the file must stay as it was.
    const std::string out = run("/opt/x\nIVREL_ROOT=/evil", 1);
    EXPECT_NE(out.find("Unable to set environment variable Path\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unable to set environment variable IVREL_ROOT\n"), std::string::npos) << out;
    EXPECT_EQ(read_file(user_), before);
}

TEST_F(SetEnv, RegistryFailuresAreReportedAndTheNextStepRuns)
{
    // The registry file is a folder: it cannot be read.
    fs::create_directories(user_);
    // The second search is expected although the first failed, and the status is still 1 at the
    // end. The error number is put in from its constant, as its value depends on the platform.
    EXPECT_EQ(run("D:\\ivrel", 1),
              "Search for Path in Environment\n"
              "Unable to read key. ret " +
                  std::to_string(EISDIR) +
                  "\n"
                  "Search for IVREL_ROOT in Environment\n"
                  "Unable to read key. ret " +
                  std::to_string(EISDIR) + "\n");
    // Removes the empty folder but leaves its parent, in which the next step puts its plain file.
    fs::remove(user_);

    // The registry file lies below a file: the key cannot be opened.
    write_file(user_.parent_path() / "plain", "x");
    // The path now leads through a plain file as if it were a folder, which gives ENOTDIR on
    // opening instead of EISDIR on reading.
    plat::env_set("IVREL_REGISTRY_USER", (user_.parent_path() / "plain" / "registry").c_str());
    EXPECT_EQ(run("D:\\ivrel", 1),
              "Search for Path in Environment\n"
              "Unable to open key. ret " +
                  std::to_string(ENOTDIR) +
                  "\n"
                  "Search for IVREL_ROOT in Environment\n"
                  "Unable to open key. ret " +
                  std::to_string(ENOTDIR) + "\n");
}

TEST_F(SetEnv, EachValueIsDecidedOnItsOwn)
{
    // Path holds the entry already, IVREL_ROOT names another directory.
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Environment", "IVREL_ROOT", "/other"));
    ASSERT_TRUE(plat::registry_set(plat::Hive::User, "Environment", "Path", "/usr/bin:/opt/ivrel/bin"));
    // A single run has to leave one value alone and replace the other, so finding Path complete
    // must not end the work early.
    const std::string out = run("/opt/ivrel", 0);
    EXPECT_NE(out.find("Path already set.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("New IVREL_ROOT: /opt/ivrel\n"), std::string::npos) << out;
    EXPECT_EQ(value("IVREL_ROOT"), "/opt/ivrel");
}

TEST(SetEnvProgram, RunsAgainstTheUsersRegistryFile)
{
    // This test does not use the fixture, so it saves the variables and makes its folder itself,
    // in the same order.
    SavedEnv saved{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    TempDir dir{"ivrel_setenv_program"};
    const fs::path user = dir / "registry";
    plat::env_set("IVREL_REGISTRY_USER", user.c_str());
    plat::env_set("IVREL_REGISTRY_MACHINE", (dir / "machine").c_str());
    write_file(user, "[Environment]\nPath=/usr/bin\n");

    ProgramRun first = run_program(TOOL_PROGRAM, {"/opt/ivrel"}, dir);
    EXPECT_EQ(first.status, 0) << first.err;
    // "Key read successfull" comes only once, as the file holds a Path but no IVREL_ROOT.
    EXPECT_EQ(first.out,
              "Search for Path in Environment\n"
              "Key read successfull\n"
              "New path: /usr/bin:/opt/ivrel/bin\n"
              "Search for IVREL_ROOT in Environment\n"
              "New IVREL_ROOT: /opt/ivrel\n");
    // Path is changed in its place and the new value follows it in the same section, without a
    // second header.
    EXPECT_EQ(read_file(user), "[Environment]\nPath=/usr/bin:/opt/ivrel/bin\nIVREL_ROOT=/opt/ivrel\n");

    ProgramRun usage = run_program(TOOL_PROGRAM, {}, dir);
    EXPECT_EQ(usage.status, 2);
    // Started as a program, the tool shows the path it was called by in the usage text.
    EXPECT_EQ(usage.out,
              std::string("Use : ") + TOOL_PROGRAM + " ivrel_root\n\nWhere ivrel_root is the ivrel root directory.\n");

    ProgramRun refused = run_program(TOOL_PROGRAM, {"D:ivrel"}, dir);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "Error in ivrel_root, no root backslace.\n");
}

}  // namespace

}  // namespace ivrel_set_env_test
