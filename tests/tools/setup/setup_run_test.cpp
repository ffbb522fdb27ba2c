/*
 * Tests the setup logic from the option text to the started installer: which Java is found, which
 * command runs, what is reported and when the splash ends. The Setup fixture gives each test its
 * own program directory and registry files, and init() runs InitInstance and collects the output
 * and the started process. SplashClock replaces time through process-wide hooks, so it has to
 * exist before a splash is run in-process. The SetupProgram tests at the end run the built program
 * instead, which these hooks do not reach.
 */
#include "setup_app.h"
#include "splash_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/test_support.h"
#include "tools/tool_run.h"

namespace setup_run_test {

namespace {

using namespace ivtest;
using setup::SetupApp;
using setup::SplashDialog;
namespace fs = std::filesystem;

// The splash's clock for the scope: time moves only when the splash sleeps,
// each sleep also waits a little real time for the processes it started,
// and at close_at (simulated milliseconds) the window is closed, so that a
// splash that never ends on its own still returns.
class SplashClock {
public:
    explicit SplashClock(int64_t close_at = 3'600'000)
    {
        // The hooks are plain functions without an object, so the state is static and has to be
        // reset for each new clock. For the same reason two clocks must not be alive at once: they
        // would share the time, and the first one destroyed would take out the hooks of both.
        now_ = 0;
        sleeps_ = 0;
        close_at_ = close_at;
        plat::set_steady_hook(&SplashClock::now);
        plat::set_sleep_hook(&SplashClock::sleep);
    }
    ~SplashClock()
    {
        plat::set_steady_hook(nullptr);
        plat::set_sleep_hook(nullptr);
    }
    SplashClock(const SplashClock &) = delete;
    SplashClock &operator=(const SplashClock &) = delete;

    static int64_t now() { return now_; }
    static int sleeps() { return sleeps_; }
    // True when the time limit was reached, which tells a splash that had to be closed from one
    // that ended on its own.
    static bool closed() { return now_ >= close_at_; }

private:
    static void sleep(uint32_t ms)
    {
        // Time advances before the limit is checked, so the very sleep that reaches close_at also
        // closes the splash.
        now_ += ms;
        ++sleeps_;
        usleep(2000);
        if (now_ >= close_at_)
            SplashDialog::Close();
    }
    static inline int64_t now_ = 0;
    static inline int sleeps_ = 0;
    static inline int64_t close_at_ = 0;
};

// A folder that stands for the program directory, with its own registry
// files.
class Setup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables point into the test's own folder, so the registry calls below neither see
        // nor change the user's real entries. The files need not exist yet.
        plat::env_set("IVREL_REGISTRY_USER", (dir_ / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine-registry").c_str());
    }

    // Writes the two entries that LookUpJava follows: CurrentVersion under the key, then JavaHome
    // under the key extended by that version. For "17" the home lies under key\17. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    void install_java(const char *key, const std::string &version, const fs::path &home)
    {
        ASSERT_TRUE(plat::registry_set(plat::Hive::Machine, key, "CurrentVersion", version.c_str()));
        ASSERT_TRUE(plat::registry_set(plat::Hive::Machine, (std::string(key) + "\\" + version).c_str(), "JavaHome",
                                       home.c_str()));
    }

    // A program that records its arguments, one a line, in record and then
    // creates the poll file (when one is given).
    void write_recorder(const fs::path &program, const fs::path &record, const fs::path &poll = {})
    {
        // printf repeats its format for each argument, so two empty arguments leave two newlines,
        // while no argument at all still leaves one. The poll file is created after the record, so
        // a splash that ended on the poll file implies a written record. The paths stand in single
        // quotes and must not contain one themselves.
        std::string body = "printf '%s\\n' \"$@\" > '" + record.string() + "'\n";
        if (!poll.empty())
            body += ": > '" + poll.string() + "'\n";
        write_script(program, body);
    }

    SetupApp app()
    {
        SetupApp a;
        // A new SetupApp starts with the directory of the running test program. Replacing it makes
        // relative names in the options, and install/setup.sh, resolve inside the temporary
        // folder.
        a.program_directory = dir_.string();
        return a;
    }

    // Runs the whole program's logic; its output on standard output and
    // standard error.
    struct Output {
        std::string out;
        std::string err;
        pid_t started = 0;
    };
    Output init(const std::string &options)
    {
        Output output;
        SetupApp a = app();
        // The captures are nested so that a single run fills both strings. The process id is read
        // after the run; 0 means that nothing was started.
        output.err = stderr_of([&] { output.out = stdout_of([&] { a.InitInstance(options); }); });
        output.started = a.started;
        return output;
    }

    // saved_ is constructed before SetUp changes the two variables, so it has to stay a member
    // rather than move into a later step. Members are destroyed in reverse order, dir_ first.
    SavedEnv saved_{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    TempDir dir_{"ivrel_setup"};
};

TEST_F(Setup, JavaLookup)
{
    const char *jre = setup::kJavaRuntimeKey;
    const char *jdk = setup::kJavaDevelopmentKitKey;
    struct Case {
        const char *what;
        std::vector<std::vector<std::string>> values;  // key, name, value
        const char *version;
        const char *home;
    };
    // Version and home are found separately, so a version without a home is kept. The home is read
    // only below the current version: with 1.5 current and a home stored under 1.4 it stays empty.
    // A runtime key that exists hides the development kit, even when it holds no version.
    const Case cases[] = {
        {"nothing installed", {}, "", ""},
        {"runtime",
         {{jre, "CurrentVersion", "1.4.2"}, {std::string(jre) + "\\1.4.2", "JavaHome", "/opt/j 1"}},
         "1.4.2",
         "/opt/j 1"},
        {"development kit only",
         {{jdk, "CurrentVersion", "17"}, {std::string(jdk) + "\\17", "JavaHome", "/opt/jdk"}},
         "17",
         "/opt/jdk"},
        {"runtime key first, though without a version",
         {{jre, "Other", "x"}, {jdk, "CurrentVersion", "17"}, {std::string(jdk) + "\\17", "JavaHome", "/opt/jdk"}},
         "",
         ""},
        {"no home", {{jre, "CurrentVersion", "1.5"}}, "1.5", ""},
        {"home of another version",
         {{jre, "CurrentVersion", "1.5"}, {std::string(jre) + "\\1.4", "JavaHome", "/x"}},
         "1.5",
         ""},
    };
    for (const Case &c : cases) {
        // Entries of the previous case would otherwise still be found. Removing a file that is not
        // there is no error, which matters in the first round.
        fs::remove(dir_ / "machine-registry");
        for (const auto &v : c.values)
            ASSERT_TRUE(plat::registry_set(plat::Hive::Machine, v[0].c_str(), v[1].c_str(), v[2].c_str()));
        SetupApp a = app();
        a.LookUpJava();
        EXPECT_EQ(a.current_java_version, c.version) << c.what;
        EXPECT_EQ(a.java_home, c.home) << c.what;
    }
}

TEST_F(Setup, WithoutOptionsTheInstallScriptRuns)
{
    write_recorder(dir_ / "install" / "setup.sh", dir_ / "ran");
    Output output = init("");
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    ASSERT_NE(output.started, 0);
    // InitInstance does not wait for the installer, so the test has to wait before it looks at
    // files the script writes.
    EXPECT_EQ(plat::process_wait(output.started), 0);
    // The command processor got the script as its own argument.
    EXPECT_TRUE(fs::exists(dir_ / "ran"));
    // A single newline is what the recorder leaves when the script is called without arguments.
    EXPECT_EQ(read_file(dir_ / "ran"), "\n");
}

TEST_F(Setup, WithoutOptionsAMissingScriptIsReported)
{
    // Also when the options name neither a start-up file nor an archive.
    for (const char *options : {"", "-title Only a title"}) {
        Output output = init(options);
        EXPECT_EQ(output.out, "");
        EXPECT_EQ(output.err, "Installation Startup\nThe startup file \n\n" + (dir_ / "install/setup.sh").string() +
                                  "\n\nis not available.\nSorry, but there is something wrong.\n");
        EXPECT_EQ(output.started, 0);
    }
}

TEST_F(Setup, RequiredJavaVersion)
{
    write_script(dir_ / "noop.sh", "exit 0\n");
    struct Case {
        const char *required;
        const char *current;  // nullptr: no Java installed
        bool accepted;
    };
    // Versions compare number by number: 17 satisfies 9 and 1.10 satisfies 1.9, though both would
    // lose as text. An equal version is enough, and without a requirement no Java is needed.
    const Case cases[] = {
        {"1.4", "1.3.1", false}, {"1.4", "1.4.2", true}, {"1.4", nullptr, false}, {"", nullptr, true},
        {"9", "17", true},       {"1.9", "1.10", true},  {"17", "9", false},      {"1.4", "1.4", true},
    };
    for (const Case &c : cases) {
        fs::remove(dir_ / "machine-registry");
        if (c.current)
            install_java(setup::kJavaRuntimeKey, c.current, dir_ / "java");
        SplashClock clock;
        // A time-out of 0 ends the splash at its first tick, before noop.sh would be started. An
        // accepted version therefore shows only as the title on standard output.
        std::string options = "-title Kit -startup noop.sh -timeout 0";
        if (*c.required)
            options += std::string(" -requiredjavaversion ") + c.required;
        Output output = init(options);
        const std::string what = std::string(c.required) + " against " + (c.current ? c.current : "<none>");
        if (c.accepted) {
            EXPECT_EQ(output.out, "Kit\n") << what;
            EXPECT_EQ(output.err, "") << what;
        } else {
            // A refused version ends the run before the splash, so not even the title appears.
            EXPECT_EQ(output.out, "") << what;
            EXPECT_EQ(output.err, std::string("Java Installation\n"
                                              "It is required to install a (higher) Version of the Java Virtual "
                                              "Machine (JVM).\nYou can find the required version at ") +
                                      setup::kJavaDownloadSite +
                                      " or on CD locate in the kits directory.\n\n Please install Java " + c.required +
                                      " first\n")
                << what;
        }
    }
}

TEST_F(Setup, ArchiveReachesJavaUnchanged)
{
    const fs::path home = dir_ / "java home";
    const fs::path poll = dir_ / "up";
    write_recorder(home / "bin" / "java", dir_ / "args", poll);
    install_java(setup::kJavaRuntimeKey, "17", home);
    // The name holds a blank, a semicolon, both forms of command substitution and both quotes. Had
    // a shell interpreted it, the argument would be altered or a file "pwned" would appear in the
    // working directory. It must not contain a blank followed by a hyphen, because the option
    // parser would end the value there.
    const std::string archive = (dir_ / "my kit; $(touch pwned) `id` 'q\".jar").string();
    write_file(archive, "PK");

    SplashClock clock;
    Output output = init("-title Kit -jar " + archive + " -pollfile " + poll.string() + " -requiredjavaversion 1.8");
    EXPECT_EQ(output.out, "Kit\n");
    EXPECT_EQ(output.err, "");
    // The time-out is left at -1, so here it is the poll file written by the recorder that ends
    // the splash. Without it the clock would run on to its limit.
    EXPECT_FALSE(SplashClock::closed()) << "the splash did not end when the installer came up";
    ASSERT_NE(output.started, 0);
    EXPECT_EQ(plat::process_wait(output.started), 0);
    // Exactly two arguments arrive, and the archive is one of them in spite of its blanks.
    EXPECT_EQ(read_file(dir_ / "args"), "-jar\n" + archive + "\n");
    EXPECT_FALSE(fs::exists(poll));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(Setup, StartupFileGetsJavaVersionAndHome)
{
    // This folder is never created: the home is only passed on as text, so its odd characters test
    // the argument and not the file system.
    const fs::path home = dir_ / "j d$(touch pwned)";
    const fs::path poll = dir_ / "up";
    write_recorder(dir_ / "start up.sh", dir_ / "args", poll);
    install_java(setup::kJavaDevelopmentKitKey, "1.8.0 b;1", home);

    SplashClock clock;
    Output output = init("-startup start up.sh -pollfile " + poll.string());
    EXPECT_EQ(output.out, "Installer\n");
    EXPECT_EQ(output.err, "");
    EXPECT_FALSE(SplashClock::closed());
    ASSERT_NE(output.started, 0);
    EXPECT_EQ(plat::process_wait(output.started), 0);
    // The start-up file receives the version as its first argument and the home as its second,
    // each in one piece although both contain blanks. They come from the development kit key, as
    // no runtime is registered.
    EXPECT_EQ(read_file(dir_ / "args"), "1.8.0 b;1\n" + home.string() + "\n");
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(Setup, MissingArchiveFallsBackToTheStartupFile)
{
    const fs::path poll = dir_ / "up";
    write_recorder(dir_ / "start.sh", dir_ / "args", poll);
    const std::string archive = (dir_ / "missing.jar").string();
    SplashClock clock;
    Output output = init("-jar missing.jar -startup start.sh -pollfile " + poll.string());
    EXPECT_EQ(output.err, "Installation Startup\nThe jarFile file \n\n" + archive +
                              "\n\nis not available.\nSorry, but there is something wrong.\n");
    ASSERT_NE(output.started, 0);
    EXPECT_EQ(plat::process_wait(output.started), 0);
    // Without Java both values are empty but are still passed, which gives two empty lines. Had
    // they been dropped, the recorder would have left only one.
    EXPECT_EQ(read_file(dir_ / "args"), "\n\n");
}

TEST_F(Setup, FailuresOfTheSecondTimer)
{
    const std::string archive = (dir_ / "missing.jar").string();
    const std::string startup = (dir_ / "missing.sh").string();
    const std::string kit = (dir_ / "kit.jar").string();
    write_file(kit, "PK");
    // The home is registered but has no bin/java, so an archive that exists passes its check and
    // the failure comes from starting the command.
    install_java(setup::kJavaRuntimeKey, "17", dir_ / "nojava");
    const std::string not_available = "\nSorry, but there is something wrong.\n";
    struct Case {
        std::string options;
        std::string err;
    };
    // A missing archive is reported twice: once when the file is checked, and again because no
    // start-up file is left to fall back on. A missing start-up file alone gives one message, in
    // which the name of the archive is empty.
    const Case cases[] = {
        {"-jar missing.jar", "Installation Startup\nThe jarFile file \n\n" + archive + "\n\nis not available." +
                                 not_available + "Installation\nThe jarfile file \n\n" + archive +
                                 "\nor the setup \n\n\nis not available." + not_available},
        {"-startup missing.sh", "Installation Startup\nThe startup file \n\n" + startup +
                                    "\n\nor the jarfile \nis not available." + not_available},
        {"-jar " + kit, "System Error\nCould not start <" + (dir_ / "nojava").string() + "/bin/java -jar " + kit +
                            ">\nSorry there is something wrong.\n"},
        // A folder is no archive.
        {"-jar " + dir_.string(), "Installation Startup\nThe jarFile file \n\n" + dir_.string() +
                                      "\n\nis not available." + not_available + "Installation\nThe jarfile file \n\n" +
                                      dir_.string() + "\nor the setup \n\n\nis not available." + not_available},
    };
    for (const Case &c : cases) {
        SplashClock clock;
        Output output = init(c.options);
        EXPECT_EQ(output.out, "Installer\n") << c.options;
        EXPECT_EQ(output.err, c.err) << c.options;
        EXPECT_EQ(output.started, 0) << c.options;
        // The failure ended the splash at the second timer's tick.
        EXPECT_EQ(SplashClock::now(), 1000) << c.options;
    }
}

// A splash with a start-up file that does nothing.
SplashDialog quiet_splash(const fs::path &dir)
{
    // The dialog is used without the option parser, so the start-up file needs its full path. With
    // an empty poll file name, the splash is left to end by its time-out or by Close.
    write_script(dir / "noop.sh", "exit 0\n");
    SplashDialog splash;
    splash.title = "Kit";
    splash.startup_file = (dir / "noop.sh").string();
    splash.poll_file.clear();
    return splash;
}

TEST_F(Setup, TimeOutEndsTheSplashAfterTheInstallerStarted)
{
    SplashDialog splash = quiet_splash(dir_);
    splash.timeout_ms = 3000;
    SplashClock clock;
    EXPECT_EQ(stdout_of([&] { splash.DoModal(); }), "Kit\n");
    // The installer starts at the 1000 ms tick, so a time-out of 3000 leaves room for it. The time
    // is exact because the simulated clock starts at 0 and moves only by the splash's own sleeps.
    EXPECT_EQ(SplashClock::now(), 3000);
    ASSERT_NE(splash.started, 0);
    EXPECT_EQ(plat::process_wait(splash.started), 0);
}

TEST_F(Setup, TimeOutBelowASecondEndsBeforeTheInstallerStarts)
{
    // Both values lie below the 1000 ms at which the installer would start. With 0 no simulated
    // time passes at all.
    for (int32_t timeout : {0, 500}) {
        SplashDialog splash = quiet_splash(dir_);
        splash.timeout_ms = timeout;
        SplashClock clock;
        stdout_of([&] { splash.DoModal(); });
        EXPECT_EQ(SplashClock::now(), timeout);
        EXPECT_EQ(splash.started, 0) << timeout;
    }
}

TEST_F(Setup, WithoutTimeOutAndPollFileTheSplashStaysUntilClosed)
{
    SplashDialog splash = quiet_splash(dir_);
    splash.timeout_ms = -1;
    SplashClock clock(600'000);
    stdout_of([&] { splash.DoModal(); });
    EXPECT_TRUE(SplashClock::closed());
    // 600,000 ms in at least 600 sleeps means an average of at most 1000 ms each, so the splash
    // must keep ticking rather than sleep through. At 2 ms of real time per sleep the test takes
    // at least 1.2 seconds.
    EXPECT_GE(SplashClock::sleeps(), 600);
    ASSERT_NE(splash.started, 0);
    EXPECT_EQ(plat::process_wait(splash.started), 0);
}

TEST_F(Setup, PollFileEndsTheSplashOnlyAsARegularFile)
{
    const fs::path target = dir_ / "target";
    write_file(target, "x");
    struct Case {
        const char *what;
        void (*make)(const fs::path &poll, const fs::path &target);
        bool ends;
    };
    // The cases create the poll path in different forms, and OnTimer1 is called directly, so
    // neither a clock nor a running splash is needed. A link does not count even when it leads to
    // a regular file.
    const Case cases[] = {
        {"regular file", [](const fs::path &p, const fs::path &) { write_file(p, ""); }, true},
        {"nothing", [](const fs::path &, const fs::path &) {}, false},
        {"symbolic link", [](const fs::path &p, const fs::path &t) { fs::create_symlink(t, p); }, false},
        {"dangling link", [](const fs::path &p, const fs::path &t) { fs::create_symlink(t.string() + "x", p); }, false},
        {"folder", [](const fs::path &p, const fs::path &) { fs::create_directory(p); }, false},
        {"fifo", [](const fs::path &p, const fs::path &) { mkfifo(p.c_str(), 0600); }, false},
    };
    for (const Case &c : cases) {
        const fs::path poll = dir_ / "poll";
        c.make(poll, target);
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link counts as existing. For the
        // regular file the check after the tick expects false (true and not true), for the folder
        // true, and for "nothing" false.
        const bool existed = fs::exists(fs::symlink_status(poll, ec));
        SplashDialog splash;
        splash.poll_file = poll.string();
        EXPECT_EQ(splash.OnTimer1() == SplashDialog::Tick::End, c.ends) << c.what;
        // Only what ends the poll is removed.
        EXPECT_EQ(fs::exists(fs::symlink_status(poll, ec)), existed && !c.ends) << c.what;
        // The file behind the link must survive, as later cases use it too.
        EXPECT_TRUE(fs::exists(target)) << c.what;
        // All cases share one path, and creating a link or folder fails where something already
        // exists. The error code overload does not throw.
        fs::remove(poll, ec);
    }
    // Without a poll file name nothing ends the poll; a time-out of 0 or
    // more ends at the first tick.
    SplashDialog splash;
    splash.poll_file.clear();
    EXPECT_EQ(splash.OnTimer1(), SplashDialog::Tick::Stay);
    splash.timeout_ms = 0;
    EXPECT_EQ(splash.OnTimer1(), SplashDialog::Tick::End);
}

TEST(SetupProgram, RunsTheInstallerAndEndsWithZero)
{
    // This test has no fixture, so it saves the variables itself before changing them. The values
    // set below are for the program as well, which finds its registry through them.
    SavedEnv saved{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"};
    TempDir dir{"ivrel_setup_program"};
    plat::env_set("IVREL_REGISTRY_USER", (dir / "user").c_str());
    plat::env_set("IVREL_REGISTRY_MACHINE", (dir / "machine").c_str());
    const fs::path home = dir / "java";
    const fs::path poll = dir / "up";
    write_script(home / "bin" / "java",
                 "printf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\n: > '" + poll.string() + "'\n");
    ASSERT_TRUE(plat::registry_set(plat::Hive::Machine, setup::kJavaRuntimeKey, "CurrentVersion", "17"));
    ASSERT_TRUE(plat::registry_set(plat::Hive::Machine, (std::string(setup::kJavaRuntimeKey) + "\\17").c_str(),
                                   "JavaHome", home.c_str()));
    const std::string archive = (dir / "kit; $(touch pwned).jar").string();
    write_file(archive, "PK");

    // The arguments are joined by blanks before they are parsed.
    ProgramRun run = run_program(
        TOOL_PROGRAM,
        {"-title", "My", "Kit", "-jar", archive, "-pollfile", poll.string(), "-requiredjavaversion", "1.10"}, dir);
    EXPECT_EQ(run.status, 0);
    // "My" and "Kit" were separate arguments, so the title shows that they were joined before
    // parsing.
    EXPECT_EQ(run.out, "My Kit\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(dir / "args"), "-jar\n" + archive + "\n");
    EXPECT_FALSE(fs::exists(poll));

    ProgramRun old = run_program(TOOL_PROGRAM, {"-jar", archive, "-requiredjavaversion", "21"}, dir);
    // A refused Java version also ends with 0; only the text on standard error tells the two
    // outcomes apart.
    EXPECT_EQ(old.status, 0);
    EXPECT_EQ(old.out, "");
    EXPECT_NE(old.err.find("Java Installation\n"), std::string::npos) << old.err;
    EXPECT_NE(old.err.find("Please install Java 21 first\n"), std::string::npos) << old.err;
}

TEST(SetupProgram, WithoutOptionsRunsTheScriptBesideTheProgram)
{
    TempDir dir{"ivrel_setup_copy"};
    const fs::path program = dir / "setup";
    // The program looks for install/setup.sh beside its own executable, so a copy is run from the
    // temporary folder, where the test decides whether the script exists.
    fs::copy_file(TOOL_PROGRAM, program);
    fs::permissions(program, fs::perms::owner_all);

    ProgramRun missing = run_program(program.string(), {}, dir);
    EXPECT_EQ(missing.status, 0);
    EXPECT_EQ(missing.err, "Installation Startup\nThe startup file \n\n" + (dir / "install/setup.sh").string() +
                               "\n\nis not available.\nSorry, but there is something wrong.\n");

    // The script leaves its mark; setup does not wait for it.
    write_script(dir / "install" / "setup.sh", ": > '" + (dir / "ran").string() + "'\n");
    ProgramRun ran = run_program(program.string(), {}, dir);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.err, "");
    // The script may still be running when setup has ended. The loop checks every 5 ms and gives
    // up after 2000 rounds, about 10 seconds, but stops as soon as the mark is there.
    for (int i = 0; i < 2000 && !fs::exists(dir / "ran"); ++i)
        usleep(5000);
    EXPECT_TRUE(fs::exists(dir / "ran"));
}

}  // namespace

}  // namespace setup_run_test
