#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/env.h"
#include "platform/names.h"

namespace environment_test {

namespace {

using namespace ivtest;

const char kMachineKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// SysGetEnv's result as an optional text (the copy is freed).
std::optional<std::string> lookup(const char *name, const char *fallback = nullptr)
{
    return take(SysGetEnv(name, fallback));
}

// Every test starts with an empty override table, registry files of its own
// in a fresh folder and none of the variables it uses set.
class Environment : public ::testing::Test {
protected:
    static constexpr const char *kVariables[] = {"IVT_A", "IVT_B", "IVT_C", "IVT_REG"};

    void SetUp() override
    {
        plat::env_set("IVREL_REGISTRY_USER", (dir_ / "user").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine").c_str());
        plat::env_set("IVREL_EVENTLOG_FILE", (dir_ / "events.log").c_str());
        for (const char *v : kVariables)
            plat::env_set(v, nullptr);
        SysDestroyEnv();
        ERR_Reset();
    }

    void TearDown() override
    {
        SysDestroyEnv();
        for (const char *v : kVariables)
            plat::env_set(v, nullptr);
        plat::set_user_name_override(nullptr);
        plat::set_host_name_override(nullptr);
    }

    void write_registry(const char *file, const std::string &content) { write_file(dir_ / file, content); }

    SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE", "IVREL_EVENTLOG_FILE"};
    TempDir dir_{"ivrel_env"};
};

TEST_F(Environment, FoundValueIsRecordedAndLaterChangesAreNotSeen)
{
    plat::env_set("IVT_A", "first");
    EXPECT_EQ(lookup("IVT_A"), "first");
    plat::env_set("IVT_A", "second");
    EXPECT_EQ(lookup("IVT_A"), "first");
    // The lookup without the table sees the process environment.
    EXPECT_EQ(take(SysGetEnvInt("IVT_A", nullptr)), "second");

    // Without the table the lookup goes back to the process environment.
    SysDestroyEnv();
    EXPECT_EQ(lookup("IVT_A"), "second");
}

TEST_F(Environment, SetEnvReplacesTheValueInTableAndProcess)
{
    SysSetEnv("IVT_A", "1");
    SysSetEnv("IVT_A", "2");
    EXPECT_EQ(lookup("IVT_A"), "2");
    EXPECT_EQ(env_value("IVT_A"), "2");

    // The process environment keeps what was set after the table is gone.
    SysDestroyEnv();
    EXPECT_EQ(env_value("IVT_A"), "2");

    // Names are compared exactly.
    SysSetEnv("IVT_B", "upper");
    EXPECT_EQ(lookup("ivt_b"), std::nullopt);
}

TEST_F(Environment, ResultEqualToTheDefaultIsNotRecorded)
{
    // Set nowhere: the default, and nothing enters the table or the process.
    EXPECT_EQ(lookup("IVT_A", "WIN32"), "WIN32");
    EXPECT_EQ(env_value("IVT_A"), std::nullopt);
    EXPECT_EQ(lookup("IVT_A"), std::nullopt);

    // Set to the default: returned, not recorded, so a change is seen.
    plat::env_set("IVT_B", "WIN32");
    EXPECT_EQ(lookup("IVT_B", "WIN32"), "WIN32");
    plat::env_set("IVT_B", "LINUX");
    EXPECT_EQ(lookup("IVT_B", "WIN32"), "LINUX");

    // An empty value counts as set.
    plat::env_set("IVT_C", "");
    EXPECT_EQ(lookup("IVT_C", "WIN32"), "");
}

TEST_F(Environment, RegistryEnvironmentsAreConsultedInOrder)
{
    const std::string longValue(300, 'v');
    write_registry("user",
                   "; the user's environment\n"
                   "[Environment]\n"
                   "IVT_A=from user\n"
                   "ivt_c=%SystemRoot%\\bin;%PATH%\n"
                   "IVT_LONG=" +
                       longValue + "\n");
    write_registry("machine", std::string("[") + kMachineKey + "]\nIVT_A=from machine\nIVT_B=only machine\n");

    struct Case {
        const char *name;
        const char *expected;
    } cases[] = {
        {"IVT_A", "from user"},                 // the user's key wins
        {"IVT_B", "only machine"},              // the user's key lacks it
        {"IVT_C", "%SystemRoot%\\bin;%PATH%"},  // value names ignore case; nothing is expanded
        {"IVT_LONG", longValue.c_str()},        // longer than one registry read: found, whole
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lookup(c.name, "default"), c.expected);
        // A value found in the registry is recorded in the process environment.
        EXPECT_EQ(env_value(c.name), c.expected);
    }

    // The process environment comes before the registry.
    plat::env_set("IVT_REG", "process");
    write_registry("user", "[Environment]\nIVT_REG=user\n");
    EXPECT_EQ(lookup("IVT_REG"), "process");
    plat::env_set("IVT_LONG", nullptr);
}

TEST_F(Environment, MachineEnvironmentIsReadWithoutAUserRegistry)
{
    write_registry("machine", std::string("[") + kMachineKey + "]\nIVT_REG=machine\n");
    EXPECT_EQ(take(SysGetEnvInt("IVT_REG", nullptr)), "machine");
    // SysGetEnvInt does not record what it finds.
    EXPECT_EQ(env_value("IVT_REG"), std::nullopt);
}

TEST_F(Environment, MissingNameIsReported)
{
    EXPECT_EQ(SysGetEnv(nullptr, "x"), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    ERR_Reset();
    SysSetEnv(nullptr, "x");
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
}

// A value recorded in the table alone is what the kernel sees; the process
// environment keeps its own value, or stays without the variable.
TEST_F(Environment, OverrideReachesTheTableOnly)
{
    plat::env_set("IVT_B", "process");
    EXPECT_TRUE(SysSetEnvOverride("IVT_A", "table"));
    EXPECT_TRUE(SysSetEnvOverride("IVT_B", "table"));
    EXPECT_TRUE(SysSetEnvOverride("IVT_C", nullptr));
    EXPECT_EQ(lookup("IVT_A"), "table");
    EXPECT_EQ(lookup("IVT_B"), "table");
    EXPECT_EQ(lookup("IVT_C", "default"), "");
    EXPECT_EQ(env_value("IVT_A"), std::nullopt);
    EXPECT_EQ(env_value("IVT_B"), "process");
    EXPECT_EQ(env_value("IVT_C"), std::nullopt);
    EXPECT_FALSE(ERR_isOccured());
    // A later SysSetEnv writes both, as ever.
    SysSetEnv("IVT_A", "both");
    EXPECT_EQ(env_value("IVT_A"), "both");
}

TEST_F(Environment, OverrideRefusesNamesTheEnvironmentCannotHold)
{
    const struct {
        const char *name;
        const char *parameter;
    } cases[] = {
        {"", "Variable name \"\" refused: empty"},
        {"IVT_A=B", "Variable name \"IVT_A=B\" refused: holds \"=\""},
        {"=", "Variable name \"=\" refused: holds \"=\""},
        {"IVT\nA", "Variable name \"IVT\\x0aA\" refused: holds a control character"},
        {"IVT\x7f", "Variable name \"IVT\\x7f\" refused: holds a control character"},
        {"\x01\\", "Variable name \"\\x01\\x5c\" refused: holds a control character"},
    };
    for (const auto &c : cases) {
        ERR_Reset();
        EXPECT_FALSE(SysSetEnvOverride(c.name, "secret-value")) << c.parameter;
        EXPECT_EQ(ERR_GetLast(), AO_UNKNOWN_KEYWORD_VALUE) << c.parameter;
        EXPECT_TRUE(ERR_isWarning(ERR_GetLast()));
        EXPECT_EQ(last_parameter(), c.parameter);
        EXPECT_EQ(lookup(c.name), std::nullopt) << c.parameter;
    }
    // A long name is cut in the report.
    ERR_Reset();
    const std::string longName = std::string(100, 'N') + "=";
    EXPECT_FALSE(SysSetEnvOverride(longName.c_str(), "x"));
    EXPECT_EQ(last_parameter(), "Variable name \"" + std::string(64, 'N') + "...\" refused: holds \"=\"");
    ERR_Reset();
    EXPECT_FALSE(SysSetEnvOverride(nullptr, "x"));
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
}

TEST_F(Environment, ConcurrentSetAndGetKeepEveryValue)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            const std::string name = "IVT_THREAD_" + std::to_string(t);
            for (int i = 0; i < 200; ++i) {
                SysSetEnv(name.c_str(), std::to_string(i).c_str());
                EXPECT_EQ(lookup(name.c_str()), std::to_string(i));
            }
        });
    }
    for (auto &t : threads)
        t.join();
    for (int t = 0; t < 4; ++t) {
        const std::string name = "IVT_THREAD_" + std::to_string(t);
        EXPECT_EQ(lookup(name.c_str()), "199");
        plat::env_set(name.c_str(), nullptr);
    }
}

// A value set while a lookup of the same name is under way must survive the
// lookup.  The user registry is a FIFO, so the lookup waits inside it until
// the test has set the variable.
TEST_F(Environment, SetDuringALookupIsNotUndone)
{
    const std::string fifo = (dir_ / "user").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::optional<std::string> found;
    std::thread reader([&found] { found = lookup("IVT_A"); });

    const int fd = ::open(fifo.c_str(), O_WRONLY);  // returns once the lookup reads the registry
    ASSERT_GE(fd, 0);
    SysSetEnv("IVT_A", "set meanwhile");
    const std::string content = "[Environment]\nIVT_A=from registry\n";
    EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    reader.join();

    EXPECT_EQ(found, "set meanwhile");
    ::unlink(fifo.c_str());
    EXPECT_EQ(lookup("IVT_A"), "set meanwhile");
    EXPECT_EQ(env_value("IVT_A"), "set meanwhile");
}

TEST_F(Environment, UserAndHostNames)
{
    // The real names are never empty.
    EXPECT_STRNE(SysGetUserName(), "");
    EXPECT_STRNE(SysGetHostName(), "");

    struct Case {
        const char *platform;  // what the platform says
        const char *user;      // SysGetUserName
        const char *host;      // SysGetHostName
    } cases[] = {
        {"alice", "alice", "alice"},
        {"", "nobody", "nohost"},
        {"bob", "bob", "bob"},
        // Too long for the user-name buffer: it keeps its previous content.
        {"a-user-name-of-forty-characters-or-so-x", "bob", "a-user-name-of-forty-characters-or-so-x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.platform);
        plat::set_user_name_override(c.platform);
        plat::set_host_name_override(c.platform);
        const char *user = SysGetUserName();
        EXPECT_STREQ(user, c.user);
        EXPECT_STREQ(SysGetHostName(), c.host);
        EXPECT_EQ(SysGetUserName(), user);  // one process-wide buffer
    }
}

}  // namespace

}  // namespace environment_test
