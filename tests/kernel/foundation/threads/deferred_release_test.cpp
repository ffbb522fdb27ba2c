// The deferred release: the queue "objectsToDelete", the delete thread, its
// quota per cycle and its yielding, and the kinds that hand their own
// destruction to it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include "support/thread_test_support.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_local_column.h"
#include "ivrel_submatrix.h"
#include "platform/threads.h"

namespace {

using threadtest::eventually;
using threadtest::Gate;
using threadtest::Probe;
using ivtest::TraceCapture;

// The text of the first trace line holding the needle, without the header.
std::string first_line_with(const std::string &text, const char *needle)
{
    const size_t at = text.find(needle);
    if (at == std::string::npos) return "";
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
        for (int i = 0; i < c.queued; ++i) releaseRefThread(&probes[i]);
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
    for (int i = 0; i < 1001; ++i) releaseRefThread(&probes[i]);
    release();

    ASSERT_TRUE(eventually([&] { return trace.count("objects deleted") == 1; }));
    EXPECT_EQ(trace.count("deleteThread: 1002 objects to delete\n"), 1);
    EXPECT_EQ(trace.count("deleteThread: 1012 objects deleted\n"), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(members[i].destroyed.load(), 1) << i;
}

TEST_F(DeferredRelease, ColumnsAndSubmatricesHandTheirDestructionToTheDeleteThread)
{
    struct Case {
        const char *name;
        std::function<void *()> make;
        const char *deletingLine;
        int deferred;  // objects handed to the delete thread, itself included
    };
    const Case cases[] = {
        {"LocalColumn",
         [] {
             const int32_t values[3] = {1, 2, 3};
             return static_cast<void *>(LC_Create("col", DT_LONG, 3, values));
         },
         "LC_Delete, deleting lcObj (%p).\n", 1},
        // A submatrix hands on its column collection as well.
        {"SubMat", [] { return static_cast<void *>(SM_Create(7, 0, "block")); }, "SM_Delete, smObj (%p) deleting.\n",
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        TraceCapture trace;
        threadtest::MultiThreaded multi;
        Probe holderOfCase;
        Gate gate;
        holderOfCase.holdOnDestroy = &gate;
        ASSERT_TRUE(releaseRefThread(&holderOfCase));
        ASSERT_TRUE(eventually([&] { return holderOfCase.inDestroy.load(); }));
        const uint32_t deleter = GetDeleteThreadId();

        void *object = c.make();
        DetachObject(object);
        SetDebugLevel(14);
        releaseRef(object);  // the last reference: queued, not destroyed here
        EXPECT_EQ(GetNumberOfObjectsToDelete(), 1);
        char line[96];
        std::snprintf(line, sizeof line, c.deletingLine, object);
        EXPECT_EQ(trace.count(line), 0);

        gate.open();
        ASSERT_TRUE(eventually([&] { return trace.count(line) == 1; }));
        char thread[32];
        std::snprintf(thread, sizeof thread, "\tThread %x\t", deleter);
        EXPECT_EQ(trace.count(std::string(thread) + line), 1);
        EXPECT_TRUE(eventually([&] {
            return trace.count("to delete\n") == c.deferred && GetNumberOfObjectsToDelete() == 0;
        }));
        SetDebugLevel(0);
        TearDown();
    }
}

TEST(SubmatrixCheck, MissingSubmatrixIsReportedAsSuch)
{
    for (auto operation : {SM_Delete, SM_IncreaseRef}) {
        ERR_Reset();
        EXPECT_FALSE(operation(nullptr));
        EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_NO_OBJECT, "SubMat"}));
    }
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

std::atomic<int> g_queueWaits{0};
Gate *g_keeperGate = nullptr;

TEST_F(DeferredRelease, DestroyedColumnIsLookedForInTheQueueOnlyWhenQueued)
{
    TraceCapture trace;
    threadtest::MultiThreaded multi;
    Probe first, waiting;
    ASSERT_TRUE(releaseRefThread(&first));
    ASSERT_TRUE(eventually([&] { return first.destroyed.load() == 1; }));
    ivrel::stop_delete_thread();  // the queue stays; columns die where they are released
    releaseRefThread(&waiting);
    Collection *queue = ivrel::delete_queue();
    EXPECT_EQ(COL_GetCount(queue), 1);

    // Another live thread holds the queue.
    Gate held, leave;
    std::thread keeper([&] {
        ThreadStart();
        AttachObject(queue);
        held.open();
        leave.wait();
        DetachObject(queue);
    });
    held.wait();
    g_queueWaits = 0;
    g_keeperGate = &leave;
    SetDebugLevel(13);
    {
        threadtest::SleepHook hook([](uint32_t) {
            ++g_queueWaits;
            g_keeperGate->open();
        });
        LocalColumn *column = LC_Create("unqueued", DT_LONG, 0, nullptr);
        DetachObject(column);
        releaseRef(column);
        char line[96];
        std::snprintf(line, sizeof line, "LC_Delete, deleting lcObj (%p).\n", static_cast<void *>(column));
        EXPECT_EQ(trace.count(line), 1);
        EXPECT_EQ(g_queueWaits.load(), 0);  // it did not wait for the queue
    }
    leave.open();
    keeper.join();

    // A queued column destroyed by one release too many leaves the queue.
    LocalColumn *queued = LC_Create("queued", DT_LONG, 0, nullptr);
    DetachObject(queued);
    increaseRef(queued);
    releaseRefThread(queued);
    EXPECT_EQ(COL_GetCount(queue), 2);
    for (int i = 0; i < 3; ++i) releaseRef(queued);
    EXPECT_EQ(COL_GetCount(queue), 1);
    TearDown();  // the queue goes before the probe it holds
}

Gate *g_yieldGate = nullptr;

TEST_F(DeferredRelease, LongWaiterMakesTheDeleteThreadYield)
{
    TraceCapture trace;
    SetDebugLevel(3);
    threadtest::MultiThreaded multi;
    hold_delete_thread();

    // The first object of the next cycle takes a collection and keeps it
    // until the delete thread is asked to yield.
    Collection *wanted = COL_Create("wanted");
    DetachObject(wanted);
    std::unique_ptr<Probe[]> probes(new Probe[1500]);
    for (int i = 0; i < 1500; ++i) releaseRefThread(&probes[i]);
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
        if (ivrel::g_deleteYield.load()) g_yieldGate->open();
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
