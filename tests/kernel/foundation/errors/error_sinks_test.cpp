// The sinks of the error facility: the log file with its line format, backup
// and rotation, the event log, run suppression as seen in the log, and the
// echo into the trace.
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "objects/report.h"
#include "ivrel_trace.h"
#include "special_files.h"
#include "support/test_support.h"

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace error_sinks_test {

namespace fs = std::filesystem;

namespace {

using namespace ivtest;

// A source name padded to its column of 32 characters.
std::string column(const std::string &name) { return name + std::string(32 - name.size(), ' '); }

// One event of the log file: event number and parameter.
struct Event {
    int number;
    std::string parameter;
    bool operator==(const Event &o) const { return number == o.number && parameter == o.parameter; }
};

std::ostream &operator<<(std::ostream &os, const Event &e) { return os << e.number << " \"" << e.parameter << '"'; }

std::vector<Event> events_of(const std::vector<std::string> &lines)
{
    static const std::regex pattern(R"re(^[EWI],"[^"]*","[^"]*",(\d{5}),.*, "(.*)"$)re");
    std::vector<Event> events;
    for (const std::string &line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, pattern))
            events.push_back({std::stoi(m[1]), m[2]});
        else
            events.push_back({-1, line});
    }
    return events;
}

class ErrorSinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A run of one code that an earlier test of the program reported
        // (from threads that wrote a closed trace, say) would be summarised
        // in this test's log by its first report of another code.
        ERR_Close();
        plat::set_host_name_override("testhost");
        plat::set_user_name_override("tester");
        SysSetEnv("ERR_PATH", dir_.c_str());
        SysSetEnv("ERR_DEVICE", "FILE");
        SetDebugLevel(0);
        ERR_SetLogErrors(0);
        ERR_SetMaxLines(100000);
    }

    void TearDown() override
    {
        ERR_Close();
        IVREL_Debug_Close();
        SetDebugLevel(0);
        ERR_SetLogErrors(0);
        ERR_SetMaxLines(100000);
        SysDestroyEnv();
        plat::set_host_name_override(nullptr);
        plat::set_user_name_override(nullptr);
    }

    fs::path log() const { return dir_ / "asam_err.log"; }
    fs::path backup() const { return dir_ / "asam_err.bak"; }

    // The log lines after the start event.
    std::vector<Event> events_after_start()
    {
        std::vector<Event> e = events_of(read_lines(log()));
        if (!e.empty() && e.front().number == 1000)
            e.erase(e.begin());
        return e;
    }

    FixedClock clock_{{2026, 3, 7, 8, 9, 10, 500, 6}};
    SavedEnv saved_{"ERR_PATH", "ERR_DEVICE", "IVREL_EVENTLOG_FILE", "IVREL_ROOT"};
    TempDir dir_{"errsinks"};
};

TEST_F(ErrorSinks, LogLineFormat)
{
    char arg0[] = "reader";
    char arg1[] = "-x";
    char arg2[] = "DB_PASSWORD=geheim";
    char *args[] = {arg0, arg1, arg2};
    ERR_Init("reader", "1.2", 3, args);
    ERR_Put(AO_NOT_FOUND, "C:\\src\\module.cpp", "$Revision: 1.4 $", 77, "element");
    ERR_Put(AO_NO_OBJECT, "/work/kernel/collection.cpp", "2.0", 5, nullptr);
    ERR_PutParams(AO_FILE_OPEN, "dir]name.c", "r", "L9", "f.txt");
    ERR_Put(AO_NO_OBJECT, nullptr, "r", 1, "x");

    const std::vector<std::string> lines = read_lines(log());
    ASSERT_EQ(lines.size(), 5u);
    const std::string head = "\"2026-03-07 08:09:10\",\"reader          \",";
    const std::string names = ",\"testhost    \",\"tester      \",\"V1.2 \", ";
    const std::regex start(
        R"re(^I,"2026-03-07 08:09:10","reader          ",01000,"testhost    ","tester      ","V1\.2 ", "error_sinks\.cpp {17} \$Revision: 1\.0 \$ \d+", "reader -x DB_PASSWORD=\*\*\*\*"$)re");
    EXPECT_TRUE(std::regex_match(lines[0], start)) << lines[0];
    EXPECT_EQ(lines[1],
              "W," + head + "00042" + names + "\"" + column("module.cpp") + " $Revision: 1.4 $ 77\", \"element\"");
    EXPECT_EQ(lines[2], "E," + head + "03000" + names + "\"" + column("collection.cpp") + " 2.0 5\", \"\"");
    EXPECT_EQ(lines[3], "I," + head + "00905" + names + "\"" + column("name.c") + " r L9\", \"f.txt\"");
    EXPECT_EQ(lines[4], "E," + head + "03000" + names + "\"" + column("No program") + " r 1\", \"x\"");
}

// The line of a report is written as its decimal number: signs, zero and
// the extremes of the range.
TEST_F(ErrorSinks, LineNumbersInDecimal)
{
    ERR_Init("reader", "1.2", 0, nullptr);
    const struct {
        int32_t line;
        const char *text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {1200, "1200"},
                 {-1, "-1"},
                 {-305, "-305"},
                 {INT32_MAX, "2147483647"},
                 {INT32_MIN, "-2147483648"}};
    for (const auto &c : cases)
        ERR_Put(AO_NOT_FOUND, "f.c", "r", c.line, "x");
    const std::vector<std::string> lines = read_lines(log());
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string ending = " r " + std::string(cases[i].text) + "\", \"x\"";
        EXPECT_TRUE(lines[i + 1].ends_with(ending)) << lines[i + 1];
    }
}

TEST_F(ErrorSinks, LongNamesAreCutToTheirColumns)
{
    plat::set_host_name_override("averyveryverylonghostname");
    ERR_Init(std::string(80, 'p').c_str(), "123456789012345678901234", 0, nullptr);
    EXPECT_EQ(std::string(ERR_GetProgName()), std::string(59, 'p'));
    EXPECT_EQ(std::string(ERR_GetProgVersion()), "1234567890123456789");
    const std::vector<std::string> lines = read_lines(log());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(",\"pppppppppppppppp\",01000,\"averyveryver\",\"tester      \",\"V1234567890123456789 \""),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(", \"\"")) << "no start strings, no parameter: " << lines[0];
}

TEST_F(ErrorSinks, StartCopiesTheOldLogToTheBackupAndEmptiesIt)
{
    write_file(log(), "old line 1\nold line 2\n");
    ERR_Init("prog", "1", 0, nullptr);
    EXPECT_EQ(read_file(backup()), "old line 1\nold line 2\n");
    const std::vector<std::string> lines = read_lines(log());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(events_of(lines)[0].number, 1000);
    EXPECT_EQ(permissions_of(backup()), 0600);
}

TEST_F(ErrorSinks, NewLogIsPrivate)
{
    ERR_Init("prog", "1", 0, nullptr);
    EXPECT_EQ(permissions_of(log()), 0600);
}

TEST_F(ErrorSinks, OldLinesStayWhenTheBackupCannotBeWritten)
{
    write_file(log(), "precious\n");
    fs::create_directory(backup());  // a folder in the way: the copy fails
    ERR_Init("prog", "1", 0, nullptr);
    const std::vector<std::string> lines = read_lines(log());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "precious");
    EXPECT_EQ(events_of(lines)[1].number, 1000);
}

TEST_F(ErrorSinks, BackupNameUsesTheFileExtensionOnly)
{
    const fs::path folder = dir_ / "run.logs";
    fs::create_directory(folder);
    SysSetEnv("ERR_PATH", folder.c_str());
    write_file(folder / "asam_err.log", "before\n");
    ERR_Init("prog", "1", 0, nullptr);
    EXPECT_EQ(read_file(folder / "asam_err.bak"), "before\n");
    ERR_SetMaxLines(1);
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "a");
    ERR_Put(AO_NO_OBJECT, "f", "1", 2, "b");  // rotates: start event and "a" move to the backup
    EXPECT_EQ(events_of(read_lines(folder / "asam_err.bak")).size(), 2u);
    EXPECT_EQ(events_of(read_lines(folder / "asam_err.log")), (std::vector<Event>{{3000, "b"}}));
}

TEST_F(ErrorSinks, SecondInitOnTheSameFileKeepsThePreviousRunsBackup)
{
    write_file(log(), "previous run\n");
    ERR_Init("prog", "1", 0, nullptr);
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "first");
    ERR_Init("prog", "2", 0, nullptr);
    EXPECT_EQ(read_file(backup()), "previous run\n");
    const std::vector<Event> events = events_of(read_lines(log()));
    EXPECT_EQ(events, (std::vector<Event>{{1000, ""}, {42, "first"}, {1000, ""}}));
}

TEST_F(ErrorSinks, RotatesAfterTheLineLimit)
{
    ERR_Init("prog", "1", 0, nullptr);  // line 1
    ERR_SetMaxLines(2);
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "a");  // line 2
    ERR_Put(AO_NO_OBJECT, "f", "1", 1, "b");  // line 3
    write_file(backup(), "stale\n");
    ERR_Put(AO_NO_ARRAY, "f", "1", 1, "c");  // the fourth line starts a new file
    EXPECT_EQ(events_of(read_lines(backup())), (std::vector<Event>{{1000, ""}, {42, "a"}, {3000, "b"}}));
    EXPECT_EQ(events_of(read_lines(log())), (std::vector<Event>{{3003, "c"}}));
}

// Ten events with alternating codes (none is suppressed).
void put_ten_events()
{
    for (int i = 0; i < 10; ++i)
        ERR_Put(i % 2 ? AO_NOT_FOUND : AO_NO_OBJECT, "f", "1", i, "x");
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Only a regular log is copied, emptied or rotated.  A FIFO under the log's
// name is not read at the start (that would wait for a writer): it takes
// every line, stays a FIFO, and no backup appears beside it.
TEST_F(ErrorSinks, FifoLogIsWrittenToWithoutBackupOrRotation)
{
    HeldFifo fifo(log());
    ERR_Init("prog", "1", 0, nullptr);
    ERR_SetMaxLines(3);
    put_ten_events();
    ERR_Close();

    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(log())));
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"asam_err.log"}));
    const std::vector<Event> events = events_of(split_lines(fifo.drain()));
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(events.front().number, 1000);
    EXPECT_EQ(events.back().number, 1001);
}

// A symbolic link under the log's name is written through: its file is
// neither copied nor emptied at the start nor rotated, and the link stays.
TEST_F(ErrorSinks, LinkedLogIsWrittenThroughWithoutBackupOrRotation)
{
    const fs::path target = dir_ / "target.txt";
    write_file(target, "kept\n");
    fs::create_symlink(target, log());
    ERR_Init("prog", "1", 0, nullptr);
    ERR_SetMaxLines(3);
    put_ten_events();
    ERR_Close();

    ASSERT_TRUE(fs::is_symlink(log()));
    EXPECT_EQ(fs::read_symlink(log()), target);
    EXPECT_EQ(names_in(dir_), (std::set<std::string>{"asam_err.log", "target.txt"}));
    const std::vector<Event> events = events_of(read_lines(target));
    ASSERT_EQ(events.size(), 13u);
    EXPECT_EQ(events.front(), (Event{-1, "kept"}));
    EXPECT_EQ(events[1].number, 1000);
}

// A backup name held by anything but a regular file is never written or
// replaced: the old lines stay in the log, which is then not rotated, and
// the file behind a link named like the backup is untouched.
TEST_F(ErrorSinks, BackupNameHeldByALinkIsLeftAlone)
{
    const fs::path precious = dir_ / "precious.txt";
    write_file(precious, "precious\n");
    fs::create_symlink(precious, backup());
    write_file(log(), "old line\n");
    ERR_Init("prog", "1", 0, nullptr);
    ERR_SetMaxLines(3);
    put_ten_events();
    ERR_Close();

    EXPECT_EQ(read_file(precious), "precious\n");
    ASSERT_TRUE(fs::is_symlink(backup()));
    EXPECT_EQ(fs::read_symlink(backup()), precious);
    const std::vector<Event> events = events_of(read_lines(log()));
    ASSERT_EQ(events.size(), 13u);
    EXPECT_EQ(events.front(), (Event{-1, "old line"}));
}

// The log is rotated only while the file under its name is the one it has
// open: a log moved away by someone else keeps every line, and the file now
// under its name is not moved to the backup.
TEST_F(ErrorSinks, RotatesOnlyTheFileItHasOpen)
{
    ERR_Init("prog", "1", 0, nullptr);
    ERR_SetMaxLines(3);
    const fs::path moved = dir_ / "moved.log";
    fs::rename(log(), moved);
    write_file(log(), "someone else's\n");
    put_ten_events();
    ERR_Close();

    EXPECT_EQ(read_file(log()), "someone else's\n");
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_EQ(events_of(read_lines(moved)).size(), 12u);
}

TEST_F(ErrorSinks, LimitZeroNeverRotates)
{
    ERR_Init("prog", "1", 0, nullptr);
    ERR_SetMaxLines(0);
    for (int i = 0; i < 30; ++i)
        ERR_Put(i % 2 ? AO_NOT_FOUND : AO_NO_OBJECT, "f", "1", i, "x");
    EXPECT_EQ(read_lines(log()).size(), 31u);
    EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(ErrorSinks, FallsBackToTheCurrentDirectory)
{
    const fs::path work = dir_ / "work";
    fs::create_directory(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    SysSetEnv("ERR_PATH", (dir_ / "missing" / "folder").c_str());
    ERR_Init("prog", "1", 0, nullptr);
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "here");
    fs::current_path(before);
    EXPECT_EQ(events_of(read_lines(work / "asam_err.log")), (std::vector<Event>{{1000, ""}, {42, "here"}}));
}

TEST_F(ErrorSinks, LibraryProgramNameHasNoStartOrCloseEvent)
{
    ERR_Init("ivrelerr.dll", "1", 0, nullptr);
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "x");
    ERR_Close();
    EXPECT_EQ(events_of(read_lines(log())), (std::vector<Event>{{42, "x"}}));
}

TEST_F(ErrorSinks, CloseReportsTheEndAndDropsTheRecords)
{
    ERR_Init("prog", "1", 0, nullptr);
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "x");
    ERR_Close();
    EXPECT_EQ(events_after_start(), (std::vector<Event>{{42, "x"}, {1001, ""}}));
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);         // a fresh record
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "after close");  // no sink: only the record
    EXPECT_EQ(read_lines(log()).size(), 3u);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
}

// Runs of one code as they reach the log.
struct Step {
    bool params;  // ERR_PutParams instead of ERR_Put
    uint32_t code;
    std::string parameter;
};

std::vector<Step> run(uint32_t code, int from, int to, bool params = false)
{
    std::vector<Step> steps;
    for (int i = from; i <= to; ++i)
        steps.push_back({params, code, "p" + std::to_string(i)});
    return steps;
}

std::vector<Event> written(int number, int from, int to)
{
    std::vector<Event> events;
    for (int i = from; i <= to; ++i)
        events.push_back({number, "p" + std::to_string(i)});
    return events;
}

template <typename T>
std::vector<T> join(std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(ErrorSinks, RunsOfOneCodeAreSuppressedAndSummarised)
{
    const Event suppressX{1002, "Event 3000"};
    const Event y{42, "y"};
    const Step stepY{false, AO_NOT_FOUND, "y"};
    struct Case {
        const char *name;
        int debugLevel;
        std::vector<Step> steps;
        std::vector<Event> expected;
    };
    const Case cases[] = {
        {"twelve, then another code", 0, join<Step>({run(AO_NO_OBJECT, 1, 12), {stepY}}),
         join<Event>({written(3000, 1, 10), {suppressX, {1003, "Event 3000 occured 12 times"}, {3000, "p12"}, y}})},
        {"twelve at debug level 10", 10, join<Step>({run(AO_NO_OBJECT, 1, 12), {stepY}}),
         join<Event>({written(3000, 1, 12), {y}})},
        {"exactly ten", 0, join<Step>({run(AO_NO_OBJECT, 1, 10), {stepY}}),
         join<Event>({written(3000, 1, 10), {suppressX, y}})},
        {"trace events do not count under ERR_Put", 0,
         join<Step>({run(AO_NO_OBJECT, 1, 9),
                     {{false, AO_EVENT, "e1"}},
                     run(AO_NO_OBJECT, 10, 10),
                     {{false, AO_EVENT, "e2"}},
                     run(AO_NO_OBJECT, 11, 11),
                     {stepY}}),
         join<Event>({written(3000, 1, 9),
                      {{1500, "e1"}},
                      written(3000, 10, 10),
                      {suppressX, {1003, "Event 3000 occured 11 times"}, {3000, "p11"}, y}})},
        {"trace events count under ERR_PutParams", 0,
         join<Step>(
             {run(AO_NO_OBJECT, 1, 9, true), {{true, AO_EVENT, "e1"}}, run(AO_NO_OBJECT, 10, 10, true), {stepY}}),
         join<Event>({written(3000, 1, 9),
                      {{1500, "e1"}, {1002, "Event 1500"}},
                      {{1003, "Event 3000 occured 11 times"}, {3000, "p10"}, y}})},
        {"ERR_PutParams suppresses at debug level 10", 10, join<Step>({run(AO_NO_OBJECT, 1, 11, true), {stepY}}),
         join<Event>({written(3000, 1, 10), {suppressX, {1003, "Event 3000 occured 11 times"}, {3000, "p11"}, y}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetDebugLevel(c.debugLevel);
        ERR_Init("prog", "1", 0, nullptr);
        for (const Step &s : c.steps) {
            if (s.params)
                ERR_PutParams(s.code, "f", "1", "9", s.parameter.c_str());
            else
                ERR_Put(s.code, "f", "1", 9, s.parameter.c_str());
        }
        EXPECT_EQ(events_after_start(), c.expected);
        ERR_Close();
        SetDebugLevel(0);
    }
}

TEST_F(ErrorSinks, SuppressedReportsStillUpdateTheRecord)
{
    ERR_Init("prog", "1", 0, nullptr);
    for (int i = 1; i <= 12; ++i)
        ERR_Put(AO_NO_OBJECT, "f", "1", i, ("p" + std::to_string(i)).c_str());
    EXPECT_EQ(last_parameter(), "p12");
}

TEST_F(ErrorSinks, EchoIntoTheTraceFollowsTheLogEventsLevel)
{
    const fs::path trace = dir_ / "trace.txt";
    IVREL_Debug_Open(trace.c_str());
    ERR_Init("prog", "1", 0, nullptr);
    struct Case {
        int level;
        uint32_t code;
        bool echoed;
    };
    const Case cases[] = {
        {0, AO_NO_OBJECT, false}, {1, AO_NOT_FOUND, false}, {1, AO_NO_OBJECT, true},
        {2, AO_NOT_FOUND, true},  {2, AO_FILE_OPEN, false}, {3, AO_FILE_OPEN, true},
    };
    for (const Case &c : cases) {
        ERR_SetLogErrors(c.level);
        const std::string before = read_file(trace);
        ERR_Put(c.code, "f", "1", 1, "p");
        const bool echoed = read_file(trace).size() > before.size();
        EXPECT_EQ(echoed, c.echoed) << "level " << c.level << " code " << std::hex << c.code;
    }

    ERR_SetLogErrors(2);
    size_t mark = read_file(trace).size();
    ERR_Put(AO_NOT_FOUND, "dir/x.cpp", "$Revision: 1.3 $", 7, "obj");
    ERR_Put(AO_NO_ARRAY, "x.cpp", "1", 8, nullptr);
    std::string echo = read_file(trace).substr(mark);
    EXPECT_NE(echo.find("\tMessage: W, AO_NOT_FOUND (00042), file: " + column("x.cpp") +
                        " rev: $Revision: 1.3 $ line: 7 parameter: obj\n"),
              std::string::npos)
        << echo;
    EXPECT_NE(echo.find("\tMessage: E, AO_NO_ARRAY (03003), file: " + column("x.cpp") + " rev: 1 line: 8\n"),
              std::string::npos)
        << echo;

    SetDebugLevel(6);  // effective level above 5: the description follows
    mark = read_file(trace).size();
    ERR_Put(AO_NO_MEMORY, "x.cpp", "1", 9, nullptr);
    echo = read_file(trace).substr(mark);
    EXPECT_NE(echo.find("line: 9\nErrormessage: AO_NO_MEMORY\t\tThere is no more memory available.\n"),
              std::string::npos)
        << echo;
}

class EventLogSink : public ErrorSinks {
protected:
    void SetUp() override
    {
        ErrorSinks::SetUp();
        SysSetEnv("ERR_DEVICE", "EVENTLOG");
        events_ = dir_ / "events.txt";
        plat::env_set("IVREL_EVENTLOG_FILE", events_.c_str());
    }
    fs::path events_;
};

TEST_F(EventLogSink, StartEventCarriesTheComposedMessage)
{
    char arg0[] = "reader";
    char *args[] = {arg0};
    ERR_Init("reader", "2.1", 1, args);
    const std::vector<std::string> lines = read_lines(events_);
    ASSERT_EQ(lines.size(), 1u);
    const std::regex expected(
        R"(^Ivrel Information 0x400003e8 AO_CONNECT_EVENTLOG \|  \| This event is a normal event and no action has to be taken\. \|  \| The program is started with the following command:\treader \|  \| File:\t\t.*error_sinks\.cpp \| Version of file:\t1\.0 \| Line in file:\t\d+ \| Program:\t\treader \| Version of program:\t2\.1 \| $)");
    EXPECT_TRUE(std::regex_match(lines[0], expected)) << lines[0];
    EXPECT_FALSE(fs::exists(log())) << "the event log alone receives the events";
}

TEST_F(EventLogSink, SeverityAndLevelDecideWhatIsSent)
{
    ERR_Init("prog", "1", 0, nullptr);
    struct Case {
        int level;
        uint32_t code;
        bool sent;
    };
    const Case cases[] = {
        {0, AO_NO_OBJECT, true}, {0, AO_NOT_FOUND, false}, {1, AO_NOT_FOUND, false},
        {2, AO_NOT_FOUND, true}, {3, AO_FILE_OPEN, false}, {4, AO_FILE_OPEN, true},
        {0, 0x00000bb8u, false}, {4, 0x00000bb8u, true},   {0, AO_CLOSE_EVENTLOG, true},
    };
    for (const Case &c : cases) {
        ERR_SetLogErrors(c.level);
        const size_t before = read_lines(events_).size();
        ERR_Put(c.code, "f", "1", 1, "p");
        EXPECT_EQ(read_lines(events_).size() - before, c.sent ? 1u : 0u)
            << "level " << c.level << " code " << std::hex << c.code;
    }
    // The debug level counts as well: the larger of the two decides.
    ERR_SetLogErrors(0);
    SetDebugLevel(2);
    const size_t before = read_lines(events_).size();
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "q");
    EXPECT_EQ(read_lines(events_).size() - before, 1u);
}

TEST_F(EventLogSink, FailedRegistrationFallsBackToTheLogFile)
{
    plat::env_set("IVREL_EVENTLOG_FILE", (dir_ / "no" / "such" / "dir").c_str());
    ERR_Init("prog", "1", 0, nullptr);
    ERR_Put(AO_NOT_FOUND, "f", "1", 1, "x");
    EXPECT_EQ(events_after_start(), (std::vector<Event>{{42, "x"}}));
}

// A report of the library names its source file from the source root, not
// by the path of the tree that built it.
TEST_F(EventLogSink, ReportsNameTheirSourceFileFromTheSourceRoot)
{
    ERR_Init("prog", "1", 0, nullptr);
    EXPECT_EQ(SRV_GetName(nullptr, TRUE), nullptr);
    const std::vector<std::string> sent = read_lines(events_);
    ASSERT_FALSE(sent.empty());
    const std::regex named(R"(.*0xc0000bb8 AO_NO_OBJECT .* \| File:\t\tkernel/model/services/service\.cpp \| .*)");
    EXPECT_TRUE(std::regex_match(sent.back(), named)) << sent.back();
}

TEST_F(EventLogSink, LaterSwitchToTheFileFeedsBoth)
{
    ERR_Init("prog", "1", 0, nullptr);
    SysSetEnv("ERR_DEVICE", "file");
    ERR_Init("prog", "1", 0, nullptr);
    ERR_Put(AO_NO_OBJECT, "f", "1", 1, "both");
    EXPECT_EQ(events_after_start(), (std::vector<Event>{{3000, "both"}}));
    const std::vector<std::string> sent = read_lines(events_);
    ASSERT_FALSE(sent.empty());
    EXPECT_NE(sent.back().find("0xc0000bb8 AO_NO_OBJECT"), std::string::npos) << sent.back();
}

TEST_F(EventLogSink, RevisionNumberSentToTheEventLog)
{
    ERR_Init("prog", "1", 0, nullptr);
    struct Case {
        const char *revision;
        std::string sent;
    };
    const Case cases[] = {
        {"$Revision: 1.7 $", "1.7"},
        {"$Revision:  1 . 12 $", "1.12"},  // blanks inside are dropped
        {"   2.0", "2.0"},                 // any other text: without leading blanks
        {"", ""},
        {"$Revision: 1.2", "1.2"},  // no closing '$'
        {"0123456789012345678901234567890123456789", "0123456789012345678901234567890"},
    };
    for (const Case &c : cases) {
        ERR_Put(AO_NO_OBJECT, "f", c.revision, 1, "p");
        const std::vector<std::string> sent = read_lines(events_);
        ASSERT_FALSE(sent.empty());
        EXPECT_NE(sent.back().find(" | Version of file:\t" + c.sent + " | Line in file:"), std::string::npos)
            << c.revision << ": " << sent.back();
        ERR_Put(AO_NOT_FOUND, "f", "1", 1, "break the run");
    }
}

// The event log's refusal is told in the trace from debug level 1, never on
// the program's standard error.
TEST_F(EventLogSink, FailedReportIsTracedAndTheLogStillWritten)
{
    ERR_Init("prog", "1", 0, nullptr);
    TraceCapture trace;
    SysSetEnv("ERR_DEVICE", "FILE");
    ERR_Init("prog", "1", 0, nullptr);  // event log and log file
    fs::remove(events_);
    fs::create_directory(events_);  // the event log can no longer be written
    for (const int32_t level : {0, 1}) {
        DebugLevel debug(level);
        const std::string err = stderr_of([] { ERR_Put(AO_NO_OBJECT, "f", "1", 1, "still logged"); });
        EXPECT_EQ(err, "") << "level " << level;
        EXPECT_EQ(trace.count("System Error: Is a directory\n"), level) << "level " << level;
        ERR_Put(AO_NOT_FOUND, "f", "1", 2, "break the run");
    }
    EXPECT_EQ(events_after_start(),
              (std::vector<Event>{
                  {3000, "still logged"}, {42, "break the run"}, {3000, "still logged"}, {42, "break the run"}}));
}

// A report through ERR_Put, ERR_PutParams, or the kernel's report of a
// lasting source with a parameter of known length.
enum class Way { Put, PutParams, Lasting };

struct Report {
    Way way;
    uint32_t code;
    const char *source;
    int32_t line;
    std::optional<std::string> parameter;  // none: nullptr
};

std::vector<Report> reports(Way way, uint32_t code, const char *source, int from, int to)
{
    std::vector<Report> out;
    for (int i = from; i <= to; ++i)
        out.push_back({way, code, source, 100 + i, "p" + std::to_string(i)});
    return out;
}

// What a series of reports leaves: the lines sent to the event log and
// written to the log file (the close of the facility among them), and the
// caller's record after each report.
struct Outcome {
    std::vector<std::string> sent, logged, records;
    bool operator==(const Outcome &) const = default;
};

// Runs the reports with the event log and the log file in `dir`; with
// `asPut`, each report of a lasting source as its ERR_Put.
Outcome replay(const std::vector<Report> &series, bool asPut, const fs::path &dir)
{
    fs::create_directories(dir);
    SysSetEnv("ERR_PATH", dir.c_str());
    plat::env_set("IVREL_EVENTLOG_FILE", (dir / "events.txt").c_str());
    SysSetEnv("ERR_DEVICE", "EVENTLOG");
    ERR_Init("prog", "1", 0, nullptr);
    SysSetEnv("ERR_DEVICE", "FILE");
    ERR_Init("prog", "1", 0, nullptr);  // the event log and the log file
    SetDebugLevel(4);                   // every event to the event log
    Outcome out;
    for (const Report &r : series) {
        const char *parameter = r.parameter ? r.parameter->c_str() : nullptr;
        if (r.way == Way::PutParams)
            ERR_PutParams(r.code, r.source, ivrel::kRevision, std::to_string(r.line).c_str(), parameter);
        else if (r.way == Way::Lasting && !asPut)
            ivrel::report_lasting(r.code, r.source, r.line, parameter, r.parameter->size());
        else
            ERR_Put(r.code, r.source, ivrel::kRevision, r.line, parameter);
        out.records.push_back(std::to_string(ERR_GetLast()) + " " + last_parameter());
    }
    ERR_Close();
    SetDebugLevel(0);
    out.sent = read_lines(dir / "events.txt");
    out.logged = read_lines(dir / "asam_err.log");
    return out;
}

// The lines that follow the summaries of runs: each the run's last report.
std::vector<std::string> summarised(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].find(" occured ") != std::string::npos)
            out.push_back(lines[i + 1]);
    return out;
}

// The part of the event log's line that holds a report's kept texts.
std::string kept_texts(const std::string &parameterEnd, const std::string &source, int32_t line)
{
    return parameterEnd + " |  | File:\t\t" + source + " | Version of file:\t1.0 | Line in file:\t" +
           std::to_string(line) + " | ";
}

// The kernel's report of a lasting source keeps the repeat state as ERR_Put
// does: the same lines in the same order, runs suppressed and summarised
// with the last report's source, line and parameter, the same record.
TEST_F(ErrorSinks, ReportsOfLastingSourcesActAsTheirPut)
{
    static const char *const a = "kernel/model/a.cpp";
    static const char *const b = "kernel/model/b.cpp";
    static const std::string aCopy = a;  // the same text at another address
    static const std::string longSource = std::string(150, 'd') + "/long.cpp";
    static const std::string longText(800, 'x');
    const Way put = Way::Put;
    const Way lasting = Way::Lasting;
    const Report other{lasting, AO_NOT_FOUND, b, 7, "y"};
    struct Case {
        const char *name;
        std::vector<Report> series;
        std::vector<std::string> kept;  // the last report of each summarised run
    };
    const Case cases[] = {
        {"a run, then another code",
         join<Report>({reports(lasting, AO_NO_OBJECT, a, 1, 12), {other}}),
         {kept_texts("\tp12", a, 112)}},
        {"exactly ten", join<Report>({reports(lasting, AO_NO_OBJECT, a, 1, 10), {other}}), {}},
        {"given and lasting sources alternate",
         join<Report>({reports(lasting, AO_NO_OBJECT, a, 1, 4),
                       reports(put, AO_NO_OBJECT, b, 5, 5),
                       reports(lasting, AO_NO_OBJECT, a, 6, 11),
                       reports(put, AO_NO_OBJECT, b, 12, 12),
                       reports(lasting, AO_NO_OBJECT, a, 13, 13),
                       {other}}),
         {kept_texts("\tp13", a, 113)}},
        {"a run ending in a given source",
         join<Report>({reports(lasting, AO_NO_OBJECT, a, 1, 11), reports(put, AO_NO_OBJECT, b, 12, 12), {other}}),
         {kept_texts("\tp12", b, 112)}},
        {"the same text given, then lasting",
         join<Report>({reports(put, AO_NO_OBJECT, aCopy.c_str(), 1, 11),
                       reports(lasting, AO_NO_OBJECT, a, 12, 12),
                       reports(put, AO_NO_OBJECT, aCopy.c_str(), 13, 13),
                       {other}}),
         {kept_texts("\tp13", a, 113)}},
        {"two lasting sources in turn",
         join<Report>({reports(lasting, AO_NO_OBJECT, a, 1, 6), reports(lasting, AO_NO_OBJECT, b, 7, 12), {other}}),
         {kept_texts("\tp12", b, 112)}},
        {"runs of two codes, each summarised",
         join<Report>({reports(lasting, AO_NO_OBJECT, a, 1, 12), reports(lasting, AO_NOT_FOUND, b, 13, 25),
                       reports(put, AO_NO_OBJECT, a, 26, 26)}),
         {kept_texts("\tp12", a, 112), kept_texts("<p25>", b, 125)}},
        {"events inside a run",
         join<Report>({{{lasting, AO_EVENT, a, 1, "e1"}},
                       reports(lasting, AO_NO_OBJECT, a, 2, 9),
                       {{Way::PutParams, AO_EVENT, b, 10, "e2"}, {lasting, AO_EVENT, b, 11, "e3"}},
                       reports(lasting, AO_NO_OBJECT, a, 12, 14),
                       {{put, AO_EVENT, a, 15, std::nullopt}, other}}),
         {kept_texts("\tp14", a, 114)}},
        {"no parameter, then lasting ones",
         join<Report>({{{put, AO_NO_OBJECT, a, 1, std::nullopt}},
                       reports(lasting, AO_NO_OBJECT, a, 2, 11),
                       {{put, AO_NO_OBJECT, a, 12, std::nullopt}, other}}),
         {kept_texts("\t ", a, 12)}},
        {"a line as text between two of the same number",
         join<Report>({std::vector<Report>(11, {lasting, AO_NO_OBJECT, a, 5, "p"}),
                       {{Way::PutParams, AO_NO_OBJECT, a, 6, "q"}, {lasting, AO_NO_OBJECT, a, 5, "r"}, other}}),
         {kept_texts("\tr", a, 5)}},
        {"long source and parameter, cut",
         join<Report>({std::vector<Report>(12, {lasting, AO_NO_OBJECT, longSource.c_str(), -5, longText}),
                       {{lasting, AO_NOT_FOUND, longSource.c_str(), INT32_MIN, longText}}}),
         {kept_texts("\t" + longText.substr(0, 499), longSource.substr(0, 127), -5)}},
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome expected = replay(c.series, true, dir_ / std::to_string(run++));
        const Outcome got = replay(c.series, false, dir_ / std::to_string(run++));
        const std::vector<std::string> lastOfRuns = summarised(got.sent);
        ASSERT_EQ(lastOfRuns.size(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_NE(lastOfRuns[i].find(c.kept[i]), std::string::npos) << lastOfRuns[i] << "\n" << c.kept[i];
        EXPECT_EQ(got.sent, expected.sent);
        EXPECT_EQ(got.logged, expected.logged);
        EXPECT_EQ(got.records, expected.records);
    }
}

TEST(Win32ErrorMessage, GivesTheSystemText)
{
    char *text = Win32ErrorMessage(ENOENT);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "No such file or directory");
    std::free(text);
    // A number the system has no text for gives no text.
    EXPECT_EQ(Win32ErrorMessage(987654), nullptr);
}

}  // namespace

}  // namespace error_sinks_test
