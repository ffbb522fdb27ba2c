// The deferred release: the queue "objectsToDelete", the delete thread, its
// quota per cycle and its yielding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/thread_test_support.h"
#include "ivrel_collection.h"
#include "platform/threads.h"

namespace deferred_release_test {

namespace {

using ivtest::TraceCapture;
using threadtest::eventually;
using threadtest::Gate;
using threadtest::Probe;

// The text of the first trace line holding the needle, without the header.
std::string first_line_with(const std::string &text, const char *needle)
{
    const size_t at = text.find(needle);
    if (at == std::string::npos)
        return "";
    const size_t begin = text.rfind('\t', at) + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

class DeferredRelease : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetMultithreaded(FALSE);
        ivrel::stop_delete_thread();
        ivrel::drop_delete_queue();
        ivrel::set_delete_queue_bound(0);
        SetDebugLevel(0);
        ThreadDetach();
    }

    // Starts the delete thread and keeps it inside its first cycle, in the
    // destruction of a probe, until release() is called.
    void hold_delete_thread()
    {
        holder.holdOnDestroy = &holderGate;
        ASSERT_TRUE(releaseRefThread(&holder));
        ASSERT_TRUE(eventually([&] { return holder.inDestroy.load(); }));
    }
    void release() { holderGate.open(); }

    const uint32_t self = plat::thread_id();
    Probe holder;
    Gate holderGate;
};

TEST_F(DeferredRelease, SingleThreadedReleaseHappensAtOnce)
{
    ASSERT_FALSE(isMultithreaded());
    Probe probe;
    EXPECT_TRUE(releaseRefThread(nullptr));
    EXPECT_TRUE(releaseRefThread(&probe));
    EXPECT_EQ(probe.destroyed.load(), 1);
    EXPECT_EQ(probe.destroyer.load(), self);
    EXPECT_EQ(ivrel::delete_queue(), nullptr);
    EXPECT_EQ(GetDeleteThreadId(), 0u);
}

TEST_F(DeferredRelease, FirstReleaseStartsOneDeleteThreadThatDestroysTheObjects)
{
    threadtest::MultiThreaded multi;
    Probe first, second, twice;
    ASSERT_TRUE(releaseRefThread(&first));
    Collection *queue = ivrel::delete_queue();
    ASSERT_NE(queue, nullptr);
    EXPECT_STREQ(COL_GetName(queue, 1), "objectsToDelete");
    ASSERT_TRUE(eventually([&] { return first.destroyed.load() == 1; }));
    const uint32_t deleter = GetDeleteThreadId();
    EXPECT_NE(deleter, 0u);
    EXPECT_NE(deleter, self);
    EXPECT_EQ(first.destroyer.load(), deleter);

    // Later releases only queue; an object given up twice dies with the second.
    Probe::add(&twice);
    ASSERT_TRUE(releaseRefThread(&second));
    ASSERT_TRUE(releaseRefThread(&twice));
    ASSERT_TRUE(releaseRefThread(&twice));
    ASSERT_TRUE(eventually([&] { return second.destroyed.load() == 1 && twice.destroyed.load() == 1; }));
    EXPECT_EQ(ivrel::delete_queue(), queue);
    EXPECT_EQ(GetDeleteThreadId(), deleter);
    EXPECT_EQ(second.destroyer.load(), deleter);
    EXPECT_EQ(twice.destroyer.load(), deleter);
    EXPECT_TRUE(eventually([&] { return GetNumberOfObjectsToDelete() == 0; }));
    EXPECT_EQ(twice.destroyed.load(), 1);
}

TEST_F(DeferredRelease, EachCycleWorksOffItsQuota)
{
    struct Case {
        int queued;
        int quota;  // 0: the cycle is not announced
    };
    for (const Case c : {Case{5000, 2500}, Case{2000, 2000}, Case{1001, 1001}, Case{1000, 0}}) {
        SCOPED_TRACE(c.queued);
        TearDown();
        Probe holderOfCase;
        Gate gate;
        holderOfCase.holdOnDestroy = &gate;
        TraceCapture trace;
        SetDebugLevel(3);
        threadtest::MultiThreaded multi;
        ASSERT_TRUE(releaseRefThread(&holderOfCase));
        ASSERT_TRUE(eventually([&] { return holderOfCase.inDestroy.load(); }));
        std::unique_ptr<Probe[]> probes(new Probe[c.queued]);
        for (int i = 0; i < c.queued; ++i)
            releaseRefThread(&probes[i]);
        EXPECT_EQ(GetNumberOfObjectsToDelete(), c.queued);
        gate.open();

        if (c.quota) {
            // The first announced cycle (later cycles work off the rest).
            ASSERT_TRUE(eventually([&] { return trace.count("objects deleted") >= 1; }));
            EXPECT_EQ(first_line_with(trace.text(), "objects to delete"),
                      "deleteThread: " + std::to_string(c.quota) + " objects to delete");
            EXPECT_EQ(first_line_with(trace.text(), "objects deleted"),
                      "deleteThread: " + std::to_string(c.quota) + " objects deleted");
        } else {
            ASSERT_TRUE(eventually([&] { return probes[0].destroyed.load() == 1; }));
            EXPECT_EQ(trace.count("objects to delete"), 0);
            EXPECT_EQ(trace.count("objects deleted"), 0);
        }
        EXPECT_EQ(trace.count("Info:\tStarting deleteThread.\n"), 1);
        TearDown();  // the rest stays queued; the probes outlive the thread
    }
}

TEST_F(DeferredRelease, QueuedCollectionCountsItsMembers)
{
    TraceCapture trace;
    SetDebugLevel(3);
    threadtest::MultiThreaded multi;
    hold_delete_thread();
    std::unique_ptr<Probe[]> members(new Probe[10]);
    Collection *group = COL_Create("group");
    for (int i = 0; i < 10; ++i) {
        COL_AppendObject(group, &members[i], 1);
        Probe::release(&members[i]);  // the collection holds the only reference
    }
    DetachObject(group);
    releaseRefThread(group);  // destroyed last: queued first
    std::unique_ptr<Probe[]> probes(new Probe[1001]);
    for (int i = 0; i < 1001; ++i)
        releaseRefThread(&probes[i]);
    release();

    ASSERT_TRUE(eventually([&] { return trace.count("objects deleted") == 1; }));
    EXPECT_EQ(trace.count("deleteThread: 1002 objects to delete\n"), 1);
    EXPECT_EQ(trace.count("deleteThread: 1012 objects deleted\n"), 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(members[i].destroyed.load(), 1) << i;
}

// A backlog is worked off batch after batch, without the cycle's pause in
// between: here every batch ends after one collection (its members count
// toward the quota), so with a pause after each the 150 collections would
// take over 20 seconds and a program that releases steadily would outpace
// the thread.
TEST_F(DeferredRelease, BacklogIsWorkedOffWithoutPausesBetweenBatches)
{
    constexpr int kGroups = 150;
    constexpr int kMembers = kGroups + 1;
    threadtest::MultiThreaded multi;
    hold_delete_thread();
    std::unique_ptr<Probe[]> members(new Probe[kGroups * kMembers]);
    for (int g = 0; g < kGroups; ++g) {
        Collection *group = COL_Create("group");
        ASSERT_NE(group, nullptr);
        for (int m = 0; m < kMembers; ++m) {
            Probe *member = &members[g * kMembers + m];
            ASSERT_TRUE(COL_AppendObject(group, member, 1));
            Probe::release(member);  // the collection holds the only reference
        }
        DetachObject(group);
        releaseRefThread(group);
    }
    release();
    EXPECT_TRUE(eventually([&] { return GetNumberOfObjectsToDelete() == 0; }))
        << GetNumberOfObjectsToDelete() << " still queued";
    EXPECT_TRUE(eventually([&] { return members[0].destroyed.load() == 1; }));
    // The last group leaves the queue before its members are destroyed.
    auto destroyed = [&] {
        int count = 0;
        for (int i = 0; i < kGroups * kMembers; ++i)
            count += members[i].destroyed.load();
        return count;
    };
    EXPECT_TRUE(eventually([&] { return destroyed() == kGroups * kMembers; }));
    EXPECT_EQ(destroyed(), kGroups * kMembers);
}

// Releases that find many entries queued wake the delete thread from its
// pause (here made a minute long): what a busy program hands over is not
// kept waiting, with all that it holds, until the pause ends.
TEST_F(DeferredRelease, ManyQueuedEntriesEndThePause)
{
    threadtest::MultiThreaded multi;
    Probe first;
    ASSERT_TRUE(releaseRefThread(&first));
    ASSERT_TRUE(eventually([&] { return first.destroyed.load() == 1; }));
    // The long pause from here on: a single release before it would wait
    // out a pause that began before it was queued.
    struct PauseBack {
        int32_t before = ivrel::set_delete_pause_ms(60000);
        ~PauseBack() { ivrel::set_delete_pause_ms(before); }
    } pause;
    constexpr int kQueued = 64;
    std::unique_ptr<Probe[]> probes(new Probe[kQueued]);
    for (int i = 0; i < kQueued; ++i)
        releaseRefThread(&probes[i]);
    EXPECT_TRUE(eventually([&] { return probes[0].destroyed.load() == 1; }))
        << GetNumberOfObjectsToDelete() << " still queued";
    TearDown();
}

TEST_F(DeferredRelease, WithoutADeleteThreadTheReleaseHappensAtOnce)
{
    threadtest::MultiThreaded multi;
    Probe probe, later;
    plat::set_thread_start_failure(EAGAIN);
    EXPECT_TRUE(releaseRefThread(&probe));
    plat::set_thread_start_failure(0);
    EXPECT_EQ(probe.destroyed.load(), 1);
    EXPECT_EQ(probe.destroyer.load(), self);
    const auto [code, parameter] = ivtest::last_report();
    EXPECT_EQ(code, AO_ERROR_THREAD_CREATE);
    EXPECT_EQ(parameter, "Error Number " + std::to_string(EAGAIN));
    EXPECT_EQ(ivrel::delete_queue(), nullptr);

    // A later release tries again.
    EXPECT_TRUE(releaseRefThread(&later));
    EXPECT_TRUE(eventually([&] { return later.destroyed.load() == 1; }));
    EXPECT_NE(later.destroyer.load(), self);
}

// The queue is bounded: a thread that releases while it is full waits as
// long as the delete thread works it off, and goes on when the delete thread
// stands still (here: held in a destruction), so that it never hangs.
TEST_F(DeferredRelease, FullQueueHoldsTheReleasingThreadWhileTheDeleteThreadWorksItOff)
{
    constexpr int kBound = 100;
    threadtest::MultiThreaded multi;
    ivrel::set_delete_queue_bound(kBound);
    hold_delete_thread();
    std::unique_ptr<Probe[]> standing(new Probe[kBound + 20]);
    for (int i = 0; i < kBound + 20; ++i)
        releaseRefThread(&standing[i]);
    EXPECT_EQ(GetNumberOfObjectsToDelete(), kBound + 20);
    release();
    EXPECT_TRUE(eventually([&] {
        for (int i = 0; i < kBound + 20; ++i)
            if (standing[i].destroyed.load() != 1)
                return false;
        return true;
    }));

    // Each destruction takes a while: the releasing thread is far faster.
    constexpr int kReleased = 400;
    std::unique_ptr<Probe[]> slow(new Probe[kReleased]);
    for (int i = 0; i < kReleased; ++i)
        slow[i].onDestroy = [](Probe *) { usleep(200); };
    int most = 0;
    for (int i = 0; i < kReleased; ++i) {
        releaseRefThread(&slow[i]);
        most = std::max(most, GetNumberOfObjectsToDelete());
    }
    EXPECT_LE(most, kBound + 1);
    EXPECT_TRUE(eventually([&] {
        for (int i = 0; i < kReleased; ++i)
            if (slow[i].destroyed.load() != 1)
                return false;
        return true;
    }));
    TearDown();  // whatever is still queued is given back while the probes live
}

// A child made by fork has no delete thread: it finds none of the parent's,
// nor its queue, so that its first deferred release would start its own (not
// done here: starting threads in a child of a program with threads is what
// the thread sanitizer forbids); out of multi-threaded mode it releases at
// once.  Forked while the parent's delete thread works off objects.
TEST_F(DeferredRelease, ForkedChildFindsNoDeleteThreadOfItsParent)
{
    threadtest::MultiThreaded multi;
    std::unique_ptr<Probe[]> probes(new Probe[2000]);
    for (int i = 0; i < 2000; ++i)
        releaseRefThread(&probes[i]);
    ASSERT_TRUE(eventually([] { return GetDeleteThreadId() != 0; }));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (GetDeleteThreadId() != 0)
            _exit(1);  // whatever more it did could wait for that thread
        int status = 0;
        if (ivrel::delete_queue() != nullptr || GetNumberOfObjectsToDelete() != 0)
            status |= 2;
        SetMultithreaded(FALSE);
        Probe probe;
        releaseRefThread(&probe);
        if (probe.destroyed.load() != 1)
            status |= 4;
        _exit(status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a delete thread, 2: a queue, 4: not released at once";
    EXPECT_TRUE(eventually([&] {
        for (int i = 0; i < 2000; ++i)
            if (probes[i].destroyed.load() != 1)
                return false;
        return true;
    }));
    TearDown();  // whatever is still queued is given back while the probes live
}

Gate *g_yieldGate = nullptr;

// The probes still queued at the end outlive the queue, and the collection
// the delete thread took stays with a thread record: the test runs in a
// process of its own.
TEST_F(DeferredRelease, LongWaiterMakesTheDeleteThreadYield)
{
    if (ivtest::ran_in_own_process())
        return;
    TraceCapture trace;
    SetDebugLevel(3);
    threadtest::MultiThreaded multi;
    hold_delete_thread();

    // The first object of the next cycle takes a collection and keeps it
    // until the delete thread is asked to yield.
    Collection *wanted = COL_Create("wanted");
    DetachObject(wanted);
    std::unique_ptr<Probe[]> probes(new Probe[1500]);
    for (int i = 0; i < 1500; ++i)
        releaseRefThread(&probes[i]);
    struct Taker : Probe {
        Collection *target = nullptr;
    } taker;
    taker.target = wanted;
    Gate yieldGate;
    g_yieldGate = &yieldGate;
    taker.header.deleteObj = [](void *raw) -> ivbool {
        auto *t = static_cast<Taker *>(raw);
        CriticalSectionEnter(RefCountLock);
        const bool last = --t->header.refCount == 0;
        CriticalSectionLeave(RefCountLock);
        if (last) {
            AttachObject(t->target);
            t->inDestroy.store(true);
            g_yieldGate->wait();
            t->destroyed.fetch_add(1);
        }
        return TRUE;
    };
    releaseRefThread(&taker);
    release();
    ASSERT_TRUE(eventually([&] { return taker.inDestroy.load(); }));
    ASSERT_EQ(ivrel::owner_of(wanted), GetDeleteThreadId());

    threadtest::SleepHook hook([](uint32_t) {
        if (ivrel::g_deleteYield.load())
            g_yieldGate->open();
    });
    AttachObject(wanted);
    EXPECT_EQ(ivrel::owner_of(wanted), self);
    EXPECT_FALSE(ivrel::g_deleteYield.load());
    ASSERT_TRUE(eventually([&] { return trace.count("objects deleted") >= 1; }));
    EXPECT_EQ(first_line_with(trace.text(), "objects to delete"), "deleteThread: 1501 objects to delete");
    EXPECT_EQ(first_line_with(trace.text(), "objects deleted"), "deleteThread: 1 objects deleted");
    releaseRef(wanted);
    TearDown();  // the probes still queued outlive the queue
}

}  // namespace

}  // namespace deferred_release_test
