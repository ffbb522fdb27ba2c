// The trace (header, millisecond difference, rotation, level switch), the
// second log, the timing log and the small developer aids.
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"
#include "special_files.h"
#include "support/test_support.h"

#include "platform/clock.h"
#include "platform/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace trace_test {

namespace fs = std::filesystem;

namespace {

using namespace ivtest;

class Trace : public ::testing::Test {
protected:
    void TearDown() override
    {
        IVREL_Debug_Close();
        IVREL_Debug_SetMaxLines(32768);
        IVREL_Log_Close();
        SetDebugLevel(0);
        SysDestroyEnv();
        plat::set_sleep_hook(nullptr);
    }

    // The clock the trace reads: a day of May 2026.
    void set_time(int day, int hour, int minute, int second, int ms)
    {
        clock_.set({2026, 5, day, hour, minute, second, ms, 4});
    }

    FixedClock clock_{{2026, 5, 14, 10, 0, 0, 0, 4}};
    SavedEnv saved_{"IVREL_ROOT"};
    TempDir dir_{"trace"};
};

// The first trace line of a process has the difference 0: the test runs in a
// process of its own.
TEST_F(Trace, HeaderAndMillisecondsSinceThePreviousLine)
{
    if (ran_in_own_process())
        return;
    const fs::path file = dir_ / "trace.txt";
    IVREL_Debug_Open(file.c_str());
    set_time(14, 23, 59, 58, 0);
    IVREL_Debug("first\n", 0);
    set_time(14, 23, 59, 59, 500);
    IVREL_Debug("%s %d\n", 0, "second", 2);
    set_time(14, 23, 59, 59, 750);
    IVREL_Debug("third\n", 0);
    set_time(15, 0, 0, 0, 100);  // after midnight: the date is not considered
    IVREL_Debug("fourth\n", 0);

    const std::vector<std::string> lines = read_lines(file);
    ASSERT_EQ(lines.size(), 4u);
    const std::regex header(R"(^(\d\d) (\d\d:\d\d:\d\d) diff: (-?\d+)\tThread ([0-9a-f]+)\t(.*)$)");
    struct Expected {
        const char *day, *time, *diff, *text;
    };
    const Expected expected[] = {{"14", "23:59:58", "0", "first"},
                                 {"14", "23:59:59", "1500", "second 2"},
                                 {"14", "23:59:59", "250", "third"},
                                 {"15", "00:00:00", "-86399650", "fourth"}};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, header)) << lines[i];
        EXPECT_EQ(m[1], expected[i].day);
        EXPECT_EQ(m[2], expected[i].time);
        EXPECT_EQ(m[3], expected[i].diff) << lines[i];
        EXPECT_EQ(m[5], expected[i].text);
        EXPECT_EQ(std::stoul(m[4], nullptr, 16), static_cast<unsigned long>(gettid()));
    }
}

TEST_F(Trace, RotatesAfterTheLineLimitIntoTheBackup)
{
    const fs::path file = dir_ / "trace.txt";
    const fs::path backup = dir_ / "trace.txt.bak";
    write_file(backup, "older backup\n");
    IVREL_Debug_SetMaxLines(3);
    IVREL_Debug_Open(file.c_str());
    auto write = [](int from, int to) {
        for (int i = from; i <= to; ++i)
            IVREL_Debug("line %d\n", 0, i);
    };
    auto ends = [](const std::vector<std::string> &lines, const char *first, const char *last) {
        return !lines.empty() && lines.front().ends_with(first) && lines.back().ends_with(last);
    };
    // The first file keeps 4 lines; the fifth rotates and replaces the older backup.
    write(1, 5);
    EXPECT_EQ(read_lines(backup).size(), 4u);
    EXPECT_TRUE(ends(read_lines(backup), "\tline 1", "\tline 4"));
    EXPECT_EQ(read_lines(file).size(), 1u);
    // The line that rotates is not counted: the new file takes 5 lines.
    write(6, 10);
    EXPECT_EQ(read_lines(backup).size(), 5u);
    EXPECT_TRUE(ends(read_lines(backup), "\tline 5", "\tline 9"));
    EXPECT_EQ(read_lines(file).size(), 1u);
    EXPECT_TRUE(ends(read_lines(file), "\tline 10", "\tline 10"));
}

// Lines of the trace that end with the given texts, in order.
bool lines_end_with(const std::vector<std::string> &lines, const std::vector<std::string> &ends)
{
    if (lines.size() != ends.size())
        return false;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].ends_with(ends[i]))
            return false;
    return true;
}

std::vector<std::string> numbered(const char *prefix, int from, int to)
{
    std::vector<std::string> texts;
    for (int i = from; i <= to; ++i)
        texts.push_back(prefix + std::to_string(i));
    return texts;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Only a regular file is moved to ".bak": a FIFO under the trace's name
// takes every line, and stays a FIFO with nothing beside it.
TEST_F(Trace, FifoIsWrittenToWithoutRotation)
{
    HeldFifo fifo(dir_ / "trace.fifo");
    IVREL_Debug_SetMaxLines(3);
    IVREL_Debug_Open(fifo.path().c_str());
    for (int i = 1; i <= 10; ++i)
        IVREL_Debug("line %d\n", 0, i);
    IVREL_Debug_Close();

    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo.path())));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"trace.fifo"}));
    EXPECT_TRUE(lines_end_with(split_lines(fifo.drain()), numbered("\tline ", 1, 10)));
}

// A symbolic link under the trace's name is written through, never moved:
// the link stays, its file takes every line after what it held.
TEST_F(Trace, LinkIsWrittenThroughWithoutRotation)
{
    const fs::path target = dir_ / "target.txt";
    const fs::path link = dir_ / "trace.txt";
    write_file(target, "kept\n");
    fs::create_symlink(target, link);
    IVREL_Debug_SetMaxLines(3);
    IVREL_Debug_Open(link.c_str());
    for (int i = 1; i <= 10; ++i)
        IVREL_Debug("line %d\n", 0, i);
    IVREL_Debug_Close();

    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"target.txt", "trace.txt"}));
    std::vector<std::string> ends = numbered("\tline ", 1, 10);
    ends.insert(ends.begin(), "kept");
    EXPECT_TRUE(lines_end_with(read_lines(target), ends));
}

// A regular trace file is rotated only while it is the file the trace has
// open, and only over a backup name that is free or a regular file: a file
// put under the trace's name by someone else, or a link named like the
// backup, stays as it is, and the lines go on into the open file.
TEST_F(Trace, RotatesOnlyItsOwnFileOverARegularBackup)
{
    const fs::path file = dir_ / "trace.txt";
    const fs::path backup = dir_ / "trace.txt.bak";
    const fs::path moved = dir_ / "moved.txt";
    const fs::path precious = dir_ / "precious.txt";
    write_file(precious, "precious\n");
    IVREL_Debug_SetMaxLines(3);

    for (bool replacedName : {true, false}) {
        SCOPED_TRACE(replacedName ? "another file under the trace's name" : "a link named like the backup");
        IVREL_Debug_Open(file.c_str());
        IVREL_Debug("line 1\n", 0);
        fs::path written = file;
        if (replacedName) {
            fs::rename(file, moved);
            write_file(file, "someone else's\n");
            written = moved;
        } else {
            fs::create_symlink(precious, backup);
        }
        for (int i = 2; i <= 10; ++i)
            IVREL_Debug("line %d\n", 0, i);
        IVREL_Debug_Close();

        EXPECT_TRUE(lines_end_with(read_lines(written), numbered("\tline ", 1, 10)));
        EXPECT_EQ(read_file(precious), "precious\n");
        if (replacedName) {
            EXPECT_EQ(read_file(file), "someone else's\n");
            EXPECT_FALSE(fs::exists(fs::symlink_status(backup)));
        } else {
            EXPECT_TRUE(fs::is_symlink(backup));
        }
        for (const fs::path &p : {file, backup, moved})
            fs::remove(p);
    }
}

TEST_F(Trace, LimitZeroNeverRotates)
{
    const fs::path file = dir_ / "trace.txt";
    IVREL_Debug_SetMaxLines(0);
    IVREL_Debug_Open(file.c_str());
    for (int i = 0; i < 40; ++i)
        IVREL_Debug("x\n", 0);
    EXPECT_EQ(read_lines(file).size(), 40u);
    EXPECT_FALSE(fs::exists(dir_ / "trace.txt.bak"));
}

TEST_F(Trace, OpenAppendsToAnExistingFileAndReports)
{
    const fs::path file = dir_ / "trace.txt";
    write_file(file, "earlier\n");
    chmod(file.c_str(), 0600);
    ERR_Reset();
    IVREL_Debug_Open(file.c_str());
    EXPECT_EQ(ERR_GetLast(), AO_FILE_OPEN);
    EXPECT_EQ(last_parameter(), file.string());
    IVREL_Debug("now\n", 0);
    const std::vector<std::string> lines = read_lines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");

    const fs::path fresh = dir_ / "fresh.txt";
    IVREL_Debug_Open(fresh.c_str());
    EXPECT_EQ(permissions_of(fresh), 0600);
}

// A named trace file that cannot be opened was reported when it was named;
// its lines are lost meanwhile, and nothing goes to the program's standard
// streams.
TEST_F(Trace, UnopenableFileLosesLinesQuietlyAndRetries)
{
    const fs::path missing = dir_ / "later" / "trace.txt";
    ERR_Reset();
    IVREL_Debug_Open(missing.c_str());
    EXPECT_EQ(ERR_GetLast(), AO_UNABLE_OPEN_FILE);
    EXPECT_EQ(last_parameter(), missing.string());

    std::string out;
    const std::string err = stderr_of([&] { out = stdout_of([] { IVREL_Debug("lost\n", 0); }); });
    EXPECT_EQ(out, "") << "standard output belongs to the program";
    EXPECT_EQ(err, "");

    fs::create_directory(dir_ / "later");  // the path is kept: the next line tries again
    IVREL_Debug("found\n", 0);
    const std::vector<std::string> lines = read_lines(missing);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("\tfound"));
}

// Without a trace file the lines go to standard error, never to standard
// output, which belongs to the program.
TEST_F(Trace, OpenWithoutUrlAndCloseGoBackToStandardError)
{
    const fs::path file = dir_ / "trace.txt";
    for (bool viaClose : {false, true}) {
        IVREL_Debug_Open(file.c_str());
        IVREL_Debug("in file\n", 0);
        if (viaClose)
            IVREL_Debug_Close();
        else
            IVREL_Debug_Open(nullptr);
        std::string out;
        const std::string err = stderr_of([&] { out = stdout_of([] { IVREL_Debug("on stderr\n", 0); }); });
        EXPECT_NE(err.find("\ton stderr\n"), std::string::npos) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(read_file(file).find("on stderr"), std::string::npos);
    }
}

TEST_F(Trace, LevelSwitchLine)
{
    const fs::path file = dir_ / "trace.txt";
    IVREL_Debug_Open(file.c_str());
    struct Case {
        int from, to;
        bool line;
    };
    const Case cases[] = {{0, 1, false}, {1, 0, false}, {0, 2, true}, {2, 0, true},
                          {2, 2, false}, {5, 5, false}, {1, 3, true}, {3, 1, true}};
    for (const Case &c : cases) {
        SetDebugLevel(c.from);
        const size_t before = read_lines(file).size();
        SetDebugLevel(c.to);
        EXPECT_EQ(GetDebugLevel(), c.to);
        const std::vector<std::string> lines = read_lines(file);
        ASSERT_EQ(lines.size() - before, c.line ? 1u : 0u) << c.from << " -> " << c.to;
        if (c.line) {
            EXPECT_TRUE(lines.back().ends_with("\tInfo:\tSwitched to debuglevel " + std::to_string(c.to) + "."))
                << lines.back();
        }
    }
}

TEST_F(Trace, SecondLogWritesOnlyWhileOpen)
{
    const fs::path file = dir_ / "session.log";
    IVREL_Log("before open %d\n", 0, 1);
    EXPECT_FALSE(fs::exists(file));
    ERR_Reset();
    IVREL_Log_Open(file.c_str());
    EXPECT_EQ(ERR_GetLast(), AO_FILE_OPEN);
    set_time(3, 4, 5, 6, 0);
    IVREL_Log("session %s\n", 0, "opened");
    IVREL_Log_Close();
    IVREL_Log("after close\n", 0);

    const std::vector<std::string> lines = read_lines(file);
    ASSERT_EQ(lines.size(), 1u);
    const std::regex line(R"(^\d\d \d\d:\d\d:\d\d\tThread ([0-9a-f]+)\tsession opened$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(std::stoul(m[1], nullptr, 16), static_cast<unsigned long>(gettid()));

    ERR_Reset();
    IVREL_Log_Open((dir_ / "no" / "session.log").c_str());
    EXPECT_EQ(ERR_GetLast(), AO_UNABLE_OPEN_FILE);
}

// Sessions write to the second log while a service closes and reopens it:
// no writer may enter a lock that is being deleted, and every line that is
// written is whole.
TEST_F(Trace, SecondLogSurvivesClosingWhileOthersWrite)
{
    const fs::path file = dir_ / "session.log";
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&stop, w] {
            while (!stop)
                IVREL_Log("writer %d\n", 0, w);
        });
    for (int i = 0; i < 300; ++i) {
        IVREL_Log_Open(file.c_str());
        IVREL_Log_Close();
    }
    stop = true;
    for (std::thread &t : writers)
        t.join();
    const std::regex line(R"(^\d\d \d\d:\d\d:\d\d\tThread [0-9a-f]+\twriter \d$)");
    for (const std::string &l : read_lines(file))
        EXPECT_TRUE(std::regex_match(l, line)) << l;
}

// The first timing call of a process starts the log: the test runs in a
// process of its own.
TEST_F(Trace, TimingLog)
{
    if (ran_in_own_process())
        return;
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    set_time(14, 10, 0, 0, 0);
    LogTime("ignored", 1, 2);
    set_time(14, 10, 0, 0, 250);
    LogTime("step", 3, 4);
    set_time(14, 10, 0, 1, 0);
    LogTime("next", -1, 0);
    fs::current_path(before);
    EXPECT_EQ(read_file(dir_ / "time.log"),
              "Start messung\n250\tstep, count 1 = 3, Count2 = 4\n750\tnext, count 1 = -1, Count2 = 0\n");
}

TEST_F(Trace, ChangeToTestDirectory)
{
    struct Case {
        const char *rootFolder;  // below the temp dir
        const char *program;
        const char *expected;  // below the root
    };
    const Case cases[] = {
        {"r", "C:\\prog\\reader.exe", "test/reader"},
        {"r", "reader.exe", "test/reader"},
        {"a.b", "/usr/bin/reader", "test/reader"},  // the cut never reaches into the root
        {"r", "./tools/conv.v2.bin", "test/conv.v2"},
    };
    const fs::path before = fs::current_path();
    for (const Case &c : cases) {
        const fs::path root = dir_ / c.rootFolder;
        fs::create_directories(root / c.expected);
        SysSetEnv("IVREL_ROOT", root.c_str());
        std::string out;
        // The new directory is traced from debug level 1; below, and on
        // the program's standard streams, nothing is written.
        for (const int32_t level : {0, 1}) {
            DebugLevel debug(level);
            TraceCapture trace;
            std::string out;
            const std::string err = stderr_of([&] { out = stdout_of([&] { changeToTestDirectory(c.program); }); });
            EXPECT_EQ(fs::current_path(), root / c.expected) << c.program;
            EXPECT_EQ(err, "");
            EXPECT_EQ(out, "");
            EXPECT_EQ(trace.calls(),
                      level == 0 ? std::vector<std::string>{}
                                 : std::vector<std::string>{"Directory '" + (root / c.expected).string() + "'\n"})
                << c.program;
            fs::current_path(before);
        }
    }
}

std::atomic<uint32_t> g_slept{0};
void record_sleep(uint32_t ms) { g_slept += ms; }

TEST_F(Trace, SleepPidAndStatistics)
{
    plat::set_sleep_hook(record_sleep);
    struct Case {
        int32_t seconds;
        uint32_t ms;
    };
    for (const Case &c : {Case{2, 2000}, Case{0, 0}, Case{-5, 0}}) {
        g_slept = 0;
        systemsleep(c.seconds);
        EXPECT_EQ(g_slept.load(), c.ms) << c.seconds;
    }
    EXPECT_EQ(getPid(), static_cast<int32_t>(getpid()));
    StatisticClose();
}

}  // namespace

}  // namespace trace_test
