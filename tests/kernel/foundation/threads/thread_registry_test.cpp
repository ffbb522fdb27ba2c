// The thread registry: records, growth, per-thread words, waiting for other
// threads, the registry print, run mode and thread utilities.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "support/kind_test_support.h"
#include "support/thread_test_support.h"
#include "ivrel_collection.h"
#include "platform/threads.h"

namespace thread_registry_test {

namespace {

using ivtest::TraceCapture;
using threadtest::Gate;
using threadtest::Probe;
using threadtest::record_of;
using threadtest::registered_threads;
using threadtest::registry_capacity;

// A thread that registers itself and stays until released; it leaves the
// registry by ending, through the library's thread-end notice.
class Worker {
public:
    // Returns only after the new thread has registered and stored its id, so a test can count the
    // thread or use id() at once. Inside the thread ThreadStart must come before ready_ opens, or
    // the constructor could return ahead of the registration.
    Worker()
        : thread_([this] {
              ThreadStart();
              id_.store(plat::thread_id());
              ready_.open();
              leave_.wait();
          })
    {
        ready_.wait();
    }
    ~Worker() { finish(); }
    // May run twice, once from a test and again from the destructor: after the first join the
    // thread is no longer joinable, so the second call joins nothing. The gate has to open before
    // the join, because the thread stays in leave_.wait() until then.
    void finish()
    {
        leave_.open();
        if (thread_.joinable())
            thread_.join();
    }
    uint32_t id() const { return id_.load(); }

private:
    Gate ready_;
    Gate leave_;
    std::atomic<uint32_t> id_{0};
    // Declared last because members are built in this order: the thread starts running during
    // construction and uses both gates and id_ straight away.
    std::thread thread_;
};

TEST(ThreadRegistry, TableGrowsBy32AndIsFreedWithTheLastThread)
{
    ASSERT_EQ(registered_threads(), 1);
    ASSERT_EQ(registry_capacity(), 32);
    {
        std::vector<std::unique_ptr<Worker>> workers;
        // The calling thread holds one record already, so 31 workers fill the 32 places exactly
        // and the table has not yet had to grow.
        for (int i = 0; i < 31; ++i)
            workers.push_back(std::make_unique<Worker>());
        EXPECT_EQ(registered_threads(), 32);
        EXPECT_EQ(registry_capacity(), 32);
        workers.push_back(std::make_unique<Worker>());  // the 33rd thread
        EXPECT_EQ(registered_threads(), 33);
        EXPECT_EQ(registry_capacity(), 64);
        ThreadStart();  // a second start of a registered thread changes nothing
        EXPECT_EQ(registered_threads(), 33);
    }
    // Every worker left the registry when it ended.
    EXPECT_EQ(registered_threads(), 1);
    // The table keeps its grown size while a thread is registered; 33 threads raised it to 64 and
    // the fall back to one does not shrink it.
    EXPECT_EQ(registry_capacity(), 64);

    ThreadEnd();
    EXPECT_EQ(registered_threads(), 0);
    EXPECT_EQ(registry_capacity(), 0);
    {
        // The block ends the section before ThreadStart uses the registry again.
        ivrel::RegistrySection section;
        EXPECT_EQ(ivrel::g_registry.table, nullptr);
    }
    // Registers the calling thread again, with a new table of 32, which is the state that later
    // tests count on.
    ThreadStart();
    EXPECT_EQ(registered_threads(), 1);
    EXPECT_EQ(registry_capacity(), 32);
}

TEST(ThreadRegistry, WordsOfRegisteredAndUnregisteredThreads)
{
    const uint32_t self = plat::thread_id();
    const uint32_t stranger = 0x7ffffff0u;
    int token = 0;

    EXPECT_TRUE(ThreadAlive(self));
    EXPECT_FALSE(ThreadAlive(stranger));
    // ThreadAlive takes 0 as an id that nobody has, while the exception and state calls below read
    // 0 as the calling thread.
    EXPECT_FALSE(ThreadAlive(0));
    EXPECT_EQ(ThreadGetState(stranger), 0);
    EXPECT_EQ(ThreadGetException(stranger), nullptr);
    EXPECT_FALSE(ThreadSetException(stranger, &token));

    EXPECT_TRUE(ThreadSetException(0, &token));
    EXPECT_EQ(ThreadGetException(self), &token);
    EXPECT_EQ(ThreadGetException(0), &token);
    ThreadSetSessionId(42);
    EXPECT_EQ(ThreadGetSessionId(), 42);

    // Another registered thread keeps its own words; a foreign thread may
    // store its exception.
    Worker worker;
    // The exception just stored for the calling thread must not show up in the worker's record.
    EXPECT_EQ(ThreadGetException(worker.id()), nullptr);
    EXPECT_TRUE(ThreadSetException(worker.id(), &token));
    EXPECT_EQ(ThreadGetException(worker.id()), &token);
    EXPECT_EQ(record_of(worker.id()).sessionId, 0);

    // A thread that never registered reads 0.
    int32_t unregisteredSession = -1;
    std::thread([&] { unregisteredSession = ThreadGetSessionId(); }).join();
    EXPECT_EQ(unregisteredSession, 0);

    // Ending the registration empties the record.
    ThreadEnd();
    ThreadStart();
    EXPECT_EQ(ThreadGetException(0), nullptr);
    EXPECT_EQ(ThreadGetSessionId(), 0);
}

// What ThreadAlive answers from inside a thread's ThreadEnd, asked where the
// ending thread gives up the root element of an environment it holds: the
// ending thread, another registered thread and one that never registered.
struct AliveInEnd {
    uint32_t ids[3] = {0, 0, 0};
    // -1 marks a question that was never asked, so a callback that did not run cannot pass for an
    // answer of 0 or 1.
    int answers[3] = {-1, -1, -1};
};
// Global because the callback below is a lambda without captures and has no other way to reach the
// ids and answers.
AliveInEnd g_aliveInEnd;

// While a thread ends it still counts as alive; whether another thread is,
// its registration tells, as at any other time.
TEST(ThreadRegistry, AThreadInsideThreadEndLeavesTheAnswerForOthersAsItIs)
{
    struct {
        ObjectHeader header{OBJ_ENVIRONMENT, nullptr, nullptr, nullptr, nullptr, 1};
    } environment;
    kindtest::ScopedKind environments(ivrel::KindOps{
        .type = OBJ_ENVIRONMENT,
        .root_element = [](void *) noexcept -> void * {
            // Runs on the ending thread while its ThreadEnd is under way, so the three answers are
            // taken in the middle of the end and checked after it.
            for (int i = 0; i < 3; ++i)
                g_aliveInEnd.answers[i] = ThreadAlive(g_aliveInEnd.ids[i]) ? 1 : 0;
            return nullptr;
        },
    });
    Worker other;
    // Fills the ids in the order ending thread, registered thread, unregistered thread, and sets
    // the answers back to -1.
    g_aliveInEnd = AliveInEnd{{plat::thread_id(), other.id(), 0x7ffffff0u}};
    ASSERT_TRUE(ThreadAppendObject(plat::thread_id(), &environment));
    ThreadEnd();
    ThreadStart();
    ERR_Reset();  // the environment had no element to give up
    EXPECT_EQ(g_aliveInEnd.answers[0], 1) << "the ending thread";
    EXPECT_EQ(g_aliveInEnd.answers[1], 1) << "another registered thread";
    EXPECT_EQ(g_aliveInEnd.answers[2], 0) << "a thread that never registered";
    // The count is 1 after the end, so the thread keeps no reference to an object that lives on
    // this test's stack.
    EXPECT_EQ(environment.header.refCount, 1);
}

TEST(ThreadRegistry, StatesAboveFourAreTracedAndStored)
{
    // Without a trace file at level 0 the line goes nowhere.
    EXPECT_EQ(ivtest::stderr_of([] { ThreadSetState(6); }), "");
    // A state above four is stored as given, although it is reported as unknown.
    EXPECT_EQ(ThreadGetState(0), 6);
    TraceCapture trace;
    ThreadSetState(5);
    EXPECT_EQ(ThreadGetState(0), 5);
    EXPECT_EQ(trace.count("Unknown threadstate found 5\n"), 1);
    ThreadSetState(0);
    EXPECT_EQ(ThreadGetState(plat::thread_id()), 0);
}

TEST(ThreadRegistry, StateZeroEndsTheWaitAndGivesBackTheWaitedForObjects)
{
    Probe probe;
    ThreadSetWaitFor(1234);
    ASSERT_TRUE(ThreadAppendWaitingObject(plat::thread_id(), &probe));
    ThreadSetState(THREAD_STATE_WAITING);
    // One reference is the probe's own and the second belongs to the thread's list of waited-for
    // objects.
    EXPECT_EQ(probe.count(), 2);
    ivrel::ThreadRecord rec = record_of(plat::thread_id());
    EXPECT_EQ(rec.waitingFor, 1234u);
    EXPECT_EQ(COL_GetCount(rec.waitedFor), 1);

    ThreadSetState(THREAD_STATE_RUNNING);
    // The record is a copy, so it has to be fetched again to see what the change of state did.
    rec = record_of(plat::thread_id());
    EXPECT_EQ(rec.waitingFor, 0u);
    EXPECT_EQ(rec.waitedFor, nullptr);
    EXPECT_EQ(probe.count(), 1);
}

// The sleep hooks below capture nothing, so the counter and the worker to release are reached
// through globals.
std::atomic<int> g_sleeps{0};
Worker *g_leaving = nullptr;

TEST(ThreadRegistry, WaitReadyReturnsWhenTheOtherThreadsHaveLeft)
{
    TraceCapture trace;
    Worker worker;
    g_leaving = &worker;
    g_sleeps = 0;
    threadtest::SleepHook hook([](uint32_t ms) {
        EXPECT_EQ(ms, 50u);
        // finish() also joins, so the worker has left the registry before the third sleep returns.
        // The next check finds the caller alone and the wait ends after exactly three sleeps.
        if (++g_sleeps == 3)
            g_leaving->finish();
    });
    ThreadWaitReady(60000);
    EXPECT_EQ(g_sleeps.load(), 3);
    // The registry is printed at a time-out, and this wait ended before its limit of 60000 ms.
    EXPECT_EQ(trace.count("The number of threads are"), 0);
}

TEST(ThreadRegistry, WaitReadyPrintsTheRegistryOnceAtItsTimeOut)
{
    Worker worker;
    TraceCapture trace;
    g_sleeps = 0;
    // The worker is never released during the waits, so the time-out alone can end them; the hook
    // counts sleeps without spending time.
    threadtest::SleepHook hook([](uint32_t) { ++g_sleeps; });
    ThreadWaitReady(0);
    // With a limit of 0 the first check already times out, so the registry is printed without a
    // sleep.
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(trace.count("The number of threads are"), 1);

    ThreadWaitReady(120);  // 0, 50, 100 ms waited: the third check times out
    EXPECT_EQ(g_sleeps.load(), 3);
    // The trace still holds the line of the first call, so a total of 2 means that the second call
    // printed once.
    EXPECT_EQ(trace.count("The number of threads are"), 2);
}

TEST(ThreadRegistry, DebugPrintListsEveryRecord)
{
    Worker worker;
    TraceCapture trace;
    ThreadDebug();
    const std::string text = trace.text();
    char line[160];
    std::snprintf(line, sizeof line, "The current thread is %x.\n", plat::thread_id());
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The maximum of 32 holds because the test that grows the table to 64 ends by freeing it and
    // registering anew.
    EXPECT_NE(text.find("The number of threads are 2 the maximum threads are 32\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Cache hits "), std::string::npos) << text;
    // The calling thread registered first and has index 0, the worker took the next free record,
    // index 1.
    std::snprintf(line, sizeof line, "Index: 0 Thread %x, number of objects 0 in state 0 waiting for thread <0>\n",
                  plat::thread_id());
    EXPECT_NE(text.find(line), std::string::npos) << text;
    std::snprintf(line, sizeof line, "Index: 1 Thread %x, number of objects 0 in state 0 waiting for thread <0>\n",
                  worker.id());
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST(ThreadRegistry, RunModeFollowsTheSingleThreadedSwitch)
{
    EXPECT_EQ(SetRunSinglthreaded(TRUE), RUN_MODE_SINGLE);
    EXPECT_EQ(ivrel::run_mode(), RUN_MODE_SINGLE);
    EXPECT_EQ(SetRunSinglthreaded(FALSE), RUN_MODE_MULTI);
    EXPECT_EQ(ivrel::run_mode(), RUN_MODE_MULTI);
    EXPECT_FALSE(isMultithreaded());  // the flag changes only when a thread starts
    // The run mode is global to the process, so it is put back to unset for the tests that follow.
    ivrel::set_run_mode(RUN_MODE_UNSET);

    SetMultithreaded(TRUE);
    EXPECT_TRUE(isMultithreaded());
    SetMultithreaded(FALSE);
    EXPECT_FALSE(isMultithreaded());
}

// Passed by raw pointer to the begun thread while it lives on the test's stack, so the test must
// wait for done before it returns.
struct Started {
    Gate done;
    std::atomic<uint32_t> thread{0};
    std::atomic<bool> pastEnd{false};
};

TEST(ThreadRegistry, BeginThreadRunsTheRoutineOnANewThread)
{
    Started started;
    const uintptr_t handle = BeginThread(
        [](void *raw) {
            auto *s = static_cast<Started *>(raw);
            // The id is stored before the gate opens, so the test reads the final value after its
            // wait.
            s->thread.store(plat::thread_id());
            s->done.open();
        },
        &started);
    EXPECT_NE(handle, 0u);
    started.done.wait();
    EXPECT_NE(started.thread.load(), plat::thread_id());
}

TEST(ThreadRegistry, BeginThreadThatCannotStartReportsAndDoesNotRunTheRoutine)
{
    Started started;
    plat::set_thread_start_failure(EAGAIN);
    const uintptr_t handle = BeginThread([](void *raw) { static_cast<Started *>(raw)->done.open(); }, &started);
    // Cleared right after the one call, so that no later thread start fails by it, whatever the
    // expectations below find.
    plat::set_thread_start_failure(0);
    EXPECT_EQ(handle, 0u);
    const auto [code, parameter] = ivtest::last_report();
    EXPECT_EQ(code, AO_ERROR_THREAD_CREATE);
    EXPECT_EQ(parameter, "Error Number " + std::to_string(EAGAIN));
    // The gate would be open if the routine had run, on the new thread or on the caller's.
    EXPECT_FALSE(started.done.is_open());
}

TEST(ThreadRegistry, EndThreadEndsTheCallingThreadAndItsRegistration)
{
    threadtest::MultiThreaded multi;
    Started started;
    BeginThread(
        [](void *raw) {
            auto *s = static_cast<Started *>(raw);
            s->thread.store(plat::thread_id());
            // Opened before EndThread because nothing after that call is meant to run.
            s->done.open();
            EndThread();
            s->pastEnd.store(true);
        },
        &started);
    started.done.wait();
    const uint32_t id = started.thread.load();
    // Polled, since the gate opens while the thread is still registered and its end follows a
    // moment later.
    EXPECT_TRUE(threadtest::eventually([&] { return !ThreadAlive(id); }));
    EXPECT_FALSE(started.pastEnd.load());
    EXPECT_EQ(registered_threads(), 1);
}

}  // namespace

}  // namespace thread_registry_test
