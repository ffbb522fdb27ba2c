/*
 * Checks the error facility from the single record up to its tables and threads. Reports go in
 * through ERR_Put and come back as last code and parameter; each thread has a record of its own,
 * which persists between tests on the same thread until it is reset or dropped. The table tests
 * walk the rows directly and compare them with what lookup by number and the composed event
 * messages give. The thread tests follow a record from its first use to the return of its slot,
 * and depend on joining a thread before its results are read.
 */
#include "ivrel_error.h"
#include "support/test_support.h"

#include "foundation/errors/error_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace error_facility_test {

namespace {

using namespace ivtest;

TEST(ErrorRecord, ReportSetsLastCodeAndParameter)
{
    ERR_Reset();
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_EQ(last_parameter(), "");

    ERR_Put(AO_NO_OBJECT, "file.cpp", "1", 10, "COL");
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    EXPECT_EQ(last_parameter(), "COL");

    // With no parameter given, the record holds a single blank and not the "COL" of the report
    // before it.
    ERR_Put(AO_WRONG_OBJECT, "file.cpp", "1", 11, nullptr);
    EXPECT_EQ(last_parameter(), " ");

    // AO_EVENT marks the record but keeps the last code and parameter.
    ERR_Put(AO_EVENT, "file.cpp", "1", 12, "ignored");
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_OBJECT);
    EXPECT_EQ(last_parameter(), " ");

    ERR_Reset();
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_EQ(last_parameter(), "");
}

// A report without a code of its own after a reset finds nothing of the
// reports before the reset.
TEST(ErrorRecord, EventAfterResetBringsBackNoParameter)
{
    // The first report must carry a text: only then would a parameter that survived the reset show
    // up after the event.
    ERR_Put(AO_NO_OBJECT, "file.cpp", "1", 20, "before the reset");
    ERR_Reset();
    ERR_Put(AO_EVENT, "file.cpp", "1", 21, nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_EQ(last_parameter(), "");
    // Even an event with a text of its own leaves the parameter empty, since events do not store
    // one.
    ERR_Put(AO_EVENT, "file.cpp", "1", 22, "an event's own text");
    EXPECT_EQ(last_parameter(), "");
}

TEST(ErrorRecord, LongParameterIsCut)
{
    // The record keeps at most 499 characters of a parameter, so 301 of these 800 are dropped.
    std::string longText(800, 'x');
    ERR_Put(AO_BAD_PARAMETER, "f", "1", 1, longText.c_str());
    EXPECT_EQ(last_parameter(), std::string(499, 'x'));
}

TEST(ErrorRecord, CleanThreadForgetsEveryRecord)
{
    // The report comes first so that there is something to forget; afterwards the thread reads the
    // same values as after a reset.
    ERR_Put(AO_NO_OBJECT, "f", "1", 1, "before");
    ERR_CleanThread();
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);
    EXPECT_EQ(last_parameter(), "");
}

TEST(ErrorCodes, SeverityTests)
{
    struct Case {
        uint32_t code;
        bool error, warning, information;
    };
    const Case cases[] = {
        {AO_NO_OBJECT, true, false, false},
        {AO_NOT_FOUND, false, true, false},
        {AO_EVENT, false, false, true},
        {0x00000001u, false, false, true},  // success counts as information
    };
    // The severity calls return integers, so each result is compared with 0 before it is matched
    // against a bool.
    for (const Case &c : cases) {
        EXPECT_EQ(ERR_isError(c.code) != 0, c.error) << std::hex << c.code;
        EXPECT_EQ(ERR_isWarning(c.code) != 0, c.warning) << std::hex << c.code;
        EXPECT_EQ(ERR_isInformation(c.code) != 0, c.information) << std::hex << c.code;
    }
}

TEST(ErrorCodes, MessageLookupByNumber)
{
    struct Case {
        uint32_t code;
        const char *name;
    };
    const Case cases[] = {
        {AO_NO_OBJECT, "AO_NO_OBJECT"},         {0x40000bb8u, "AO_NO_OBJECT"},  // the severity bits are ignored
        {0u | 0xc0000000u, "AO_UNKNOWN_ERROR"}, {EXTERNAL_ERROR, "EXTERNAL_WARNING"},
        {EXTERNAL_INFO, "EXTERNAL_WARNING"},    {0xc0000bc4u, nullptr},  // no row for 3012
    };
    for (const Case &c : cases) {
        const char *name = ERR_GetMessage(c.code, 0);
        // A number without a row must give null for the name and for the description alike.
        if (!c.name) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(ERR_GetMessage(c.code, 1), nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
    }
    // The second argument selects the full description instead of the name. It comes back
    // unfilled, with the character 4 still standing where a parameter belongs.
    EXPECT_STREQ(ERR_GetMessage(AO_NO_OBJECT, 1),
                 "AO_NO_OBJECT\t\tNo object defined.  NULL-pointer as input parameter.\tExpected object type:\x04");
}

TEST(ErrorCodes, CodeZeroMeansLastCodeOfCaller)
{
    ERR_Reset();
    EXPECT_STREQ(ERR_GetMessage(0, 0), "AO_UNKNOWN_ERROR");
    ERR_Put(AO_NO_ARRAY, "f", "1", 1, "x");
    EXPECT_STREQ(ERR_GetMessage(0, 0), "AO_NO_ARRAY");
}

}  // namespace

namespace {

TEST(ErrorTable, RowsAreWellFormed)
{
    int count = 0;
    const ivrel::ErrorRow *rows = ivrel::error_rows(&count);
    // The row count is fixed here, so adding or removing a row means changing this number too.
    ASSERT_EQ(count, 350);
    std::set<std::string> names;
    std::set<uint32_t> codes;
    for (int i = 0; i < count; ++i) {
        const ivrel::ErrorRow &row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second) << "name twice";
        EXPECT_TRUE(codes.insert(row.code).second) << "code twice";
        // Only the two top bits (severity) and the low 16 bits (number) may be set: 0xc0000bb8 &
        // 0x3fff0000 is 0.
        EXPECT_EQ(row.code & 0x3fff0000u, 0u);
        const std::string description = row.description;
        const std::string head = std::string(row.name) + "\t\t";
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It has to stop the test on failure, because the cut below relies on the
        // head being there.
        ASSERT_EQ(description.rfind(head, 0), 0u);
        const std::string explanation = description.substr(head.size());
        EXPECT_GT(explanation.size(), 5u) << "every row explains its code";
        const size_t marks = std::count(explanation.begin(), explanation.end(), ivrel::kParameterMark);
        EXPECT_LE(marks, 1u);
        // A missing tab fails as well: find then returns npos, which is larger than the position
        // of the mark.
        if (marks == 1) {
            const size_t tab = explanation.find('\t');
            EXPECT_LT(tab, explanation.find(ivrel::kParameterMark)) << "a tab leads to the label";
        }
    }
    // The plotting component's codes fill 21000 to 21401.
    int plotting = 0;
    // The severity bits are masked off first, so that a row counts by its number whatever its
    // severity.
    for (int i = 0; i < count; ++i)
        if ((rows[i].code & 0xffffu) >= 21000 && (rows[i].code & 0xffffu) <= 21401)
            ++plotting;
    EXPECT_EQ(plotting, 20);
    // Both ends of the range must have a row: 0x5208 is 21000 and 0x5399 is 21401, looked up here
    // without severity bits.
    EXPECT_NE(ERR_GetMessage(0x5208u, 0), nullptr);
    EXPECT_NE(ERR_GetMessage(0x5399u, 0), nullptr);
}

TEST(ErrorTable, DescriptionsGivenVerbatim)
{
    struct Case {
        uint32_t code;
        const char *description;
    };
    const Case cases[] = {
        {AO_NOT_FOUND, "AO_NOT_FOUND\t\tThe requested object was not found.\tThe object searched for was:  <\x04>"},
        {AO_NO_MEMORY, "AO_NO_MEMORY\t\tThere is no more memory available."},
        {AO_REPORT_ALL_EVENT, "AO_REPORT_ALL_EVENT\t\tFinished the automatic suppression of event reporting.\t\x04"},
        {AO_WRONG_ARGUMENTS,
         "AO_WRONG_ARGUMENTS\t\tAt least one of the function arguments is not valid. Using these "
         "arguments will cause an invalid memory access. Please check the calling function.\tName "
         "of the called function: \x04"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(ERR_GetMessage(c.code, 1), c.description);
}

TEST(ErrorTable, EventMessagesComposedFromTheTable)
{
    // The order is fixed by position: file, file version, line, parameter, program, program
    // version. The parameter comes fourth here, yet its text stands ahead of the file details in
    // the message.
    const char *inserts[6] = {"src/col.cpp", "1.0", "12", "COL", "reader", "2.1"};
    const std::string trailer =
        "\n\nFile:\t\tsrc/col.cpp\nVersion of file:\t1.0\nLine in file:\t12\nProgram:\t\treader\nVersion of "
        "program:\t2.1\n";
    struct Case {
        uint32_t code;
        std::string text;
    };
    // A code without a template gets a generic text with the code in hex. That happens to
    // 0x40000bb8 too, although ERR_GetMessage finds a name for it by its number alone.
    const Case cases[] = {
        {AO_NO_OBJECT,
         "AO_NO_OBJECT\n\nNo object defined.  NULL-pointer as input parameter.\n\nExpected object type:\tCOL" +
             trailer},
        {AO_NO_MEMORY, "AO_NO_MEMORY\n\nThere is no more memory available." + trailer},
        {AO_NOT_FOUND,
         "AO_NOT_FOUND\n\nThe requested object was not found.\n\nThe object searched for was:  <COL>" + trailer},
        // The message table is keyed by the full code: each of the three
        // external codes has its own message.
        {EXTERNAL_ERROR, "EXTERNAL_ERROR\n\nAn error reported by an external program.\n\nError message: COL" + trailer},
        {0xc0000bc4u, "Event 0xc0000bc4\n\nParameter:\tCOL" + trailer},
        {0x40000bb8u, "Event 0x40000bb8\n\nParameter:\tCOL" + trailer},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ivrel::format_event_message(ivrel::event_message_template(c.code), inserts), c.text)
            << std::hex << c.code;
}

TEST(ErrorRecord, EveryThreadHasItsOwnRecordAndSlotsAreReused)
{
    constexpr int kThreads = 40;  // more than one growth step of the table
    std::atomic<int> arrived{0};
    std::atomic<int> mismatches{0};
    // Sized before the threads start, so each thread writes its own element without a lock and the
    // vector never reallocates under them.
    std::vector<ThreadErrorRecord *> seen(kThreads);
    auto body = [&](int i) {
        const std::string mine = "thread " + std::to_string(i);
        ERR_Put(AO_NOT_FOUND, "f", "1", i, mine.c_str());
        seen[i] = ERR_GetThreadError();
        arrived++;
        // Without this wait an early thread could end and hand its record to a later one, and
        // fewer than 40 different addresses would be seen. It also puts every report ahead of the
        // first check, so a record shared by two threads would show the wrong text.
        while (arrived < kThreads)
            std::this_thread::yield();  // all records in use at once
        if (last_parameter() != mine || ERR_GetLast() != AO_NOT_FOUND)
            mismatches++;
        // Gives the record back explicitly; the later thread below depends on finding such a freed
        // one.
        ERR_ThreadEnd();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(body, i);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The addresses are only compared, not followed, as the records have been given back by now. A
    // set of 40 means no two threads shared one.
    EXPECT_EQ(std::set<ThreadErrorRecord *>(seen.begin(), seen.end()).size(), static_cast<size_t>(kThreads));

    // A thread that starts later takes a freed record, fresh.
    ThreadErrorRecord *reused = nullptr;
    uint32_t lastCode = 0;
    // Runs after all joins, when the 40 records are free. Its own join makes the two captured
    // results readable here.
    std::thread([&] {
        reused = ERR_GetThreadError();
        lastCode = ERR_GetLast();
    }).join();
    // The address must be one of the 40, so the table did not grow, and the last code must not be
    // the AO_NOT_FOUND left by the former owner.
    EXPECT_NE(std::find(seen.begin(), seen.end(), reused), seen.end());
    EXPECT_EQ(lastCode, ERR_NO_LAST_CODE);
    // The forty reports of one code are a run that the next other report
    // would summarise in the log: ended here with the records.
    ERR_Close();
}

// A thread that reported and ended without ever joining the thread registry
// gives its slot back, so the table does not grow with every such thread and a
// later thread with the same id does not inherit its error.
TEST(ErrorRecord, EndingThreadGivesItsSlotBack)
{
    ThreadErrorRecord *record = nullptr;
    // The worker deliberately makes no call to end its use of the facility, so the slot can only
    // come back through the end of the thread itself.
    std::thread worker([&] {
        ERR_Put(AO_NO_OBJECT, "f", "1", 1, "worker");
        record = ERR_GetThreadError();
    });
    worker.join();
    ASSERT_NE(record, nullptr);
    // Read through the pointer after the thread is gone: the slot stays in the table, and a thread
    // id of 0 marks it as free.
    EXPECT_EQ(record->threadId, 0u);
}

}  // namespace

}  // namespace error_facility_test
