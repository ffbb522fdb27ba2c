// Submatrices and local columns: the checks of their routines and the
// hand-off of their destruction to the delete thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "support/thread_test_support.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_local_column.h"
#include "ivrel_submatrix.h"

namespace columns_test {

namespace {

using ivtest::TraceCapture;
using threadtest::eventually;
using threadtest::Gate;
using threadtest::Probe;

// The kernel with the delete thread and its queue taken down after each case.
class DeferredRelease : public ::testing::Test {
protected:
    // Several cases call this themselves between objects or before the end, and the framework
    // calls it once more afterwards, so it must work when the delete thread and its queue are
    // already gone.
    void TearDown() override
    {
        SetMultithreaded(FALSE);
        ivrel::stop_delete_thread();
        ivrel::drop_delete_queue();
        SetDebugLevel(0);
        ThreadDetach();
    }
};

TEST_F(DeferredRelease, ColumnsAndSubmatricesHandTheirDestructionToTheDeleteThread)
{
    // One row per object kind. deletingLine is a format whose %p is filled with the object's
    // address, so the trace search matches that one object and no other.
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
        // Each row starts without a delete thread or queue, so the counts below begin at zero and
        // the probe is the first thing handed over.
        TearDown();
        TraceCapture trace;
        threadtest::MultiThreaded multi;
        Probe holderOfCase;
        Gate gate;
        // The delete thread is parked inside the probe's destruction until the gate opens. While
        // it is stuck there it can take nothing else from the queue, which makes the "queued but
        // not yet destroyed" state observable without a race.
        holderOfCase.holdOnDestroy = &gate;
        ASSERT_TRUE(releaseRefThread(&holderOfCase));
        ASSERT_TRUE(eventually([&] { return holderOfCase.inDestroy.load(); }));
        const uint32_t deleter = GetDeleteThreadId();

        void *object = c.make();
        DetachObject(object);
        // Tracing starts only after the probe was handed over, so the probe does not add to the
        // "to delete" lines counted at the end of the row.
        SetDebugLevel(14);
        releaseRef(object);  // the last reference: queued, not destroyed here
        EXPECT_EQ(GetNumberOfObjectsToDelete(), 1);
        char line[96];
        std::snprintf(line, sizeof line, c.deletingLine, object);
        EXPECT_EQ(trace.count(line), 0);

        gate.open();
        ASSERT_TRUE(eventually([&] { return trace.count(line) == 1; }));
        // The thread id in front of the line shows which thread did the destroying: the delete
        // thread's id was taken earlier, while it was blocked in the probe.
        char thread[32];
        std::snprintf(thread, sizeof thread, "\tThread %x\t", deleter);
        EXPECT_EQ(trace.count(std::string(thread) + line), 1);
        EXPECT_TRUE(
            eventually([&] { return trace.count("to delete\n") == c.deferred && GetNumberOfObjectsToDelete() == 0; }));
        SetDebugLevel(0);
        TearDown();
    }
}

TEST(SubmatrixCheck, MissingSubmatrixIsReportedAsSuch)
{
    // Both routines share one signature, so they run through the same two checks; the error is
    // reset first so that a report left by the first cannot pass for the second's.
    for (auto operation : {SM_Delete, SM_IncreaseRef}) {
        ERR_Reset();
        EXPECT_FALSE(operation(nullptr));
        EXPECT_EQ(ivtest::last_report(), (ivtest::Reported{AO_NO_OBJECT, "SubMat"}));
    }
}

// The sleep hook below captures nothing, so its counter and the gate it opens live at namespace
// scope. The pointer refers to a gate on the test's stack and is set before the hook is installed.
std::atomic<int> g_queueWaits{0};
Gate *g_keeperGate = nullptr;

TEST_F(DeferredRelease, DestroyedColumnIsLookedForInTheQueueOnlyWhenQueued)
{
    TraceCapture trace;
    threadtest::MultiThreaded multi;
    // Both probes are on the stack. The second stays in the queue, so the queue has to be dropped
    // before the body returns and not merely by the fixture afterwards.
    Probe first, waiting;
    ASSERT_TRUE(releaseRefThread(&first));
    ASSERT_TRUE(eventually([&] { return first.destroyed.load() == 1; }));
    ivrel::stop_delete_thread();  // the queue stays; columns die where they are released
    releaseRefThread(&waiting);
    Collection *queue = ivrel::delete_queue();
    EXPECT_EQ(COL_GetCount(queue), 1);

    // Another live thread holds the queue.
    Gate held, leave;
    // The keeper attaches the queue from a thread of its own and holds it until told to leave, so
    // anyone needing the queue meanwhile would have to wait.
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
        // Were the deletion to sleep waiting for the queue, the hook would count it and free the
        // keeper, so the case would fail on the count instead of hanging.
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
    for (int i = 0; i < 3; ++i)
        releaseRef(queued);
    EXPECT_EQ(COL_GetCount(queue), 1);
    TearDown();  // the queue goes before the probe it holds
}

TEST(LocalColumnCheck, RoutinesCheckTheirColumn)
{
    SubMat *submatrix = SM_Create(1, 0, nullptr);
    // The cast hands over a live object of another kind. The routines must recognise it by its
    // object type before touching any column field.
    auto *wrong = reinterpret_cast<LocalColumn *>(submatrix);
    struct Case {
        const char *what;
        ivbool (*call)(LocalColumn *);
        LocalColumn *argument;
        ivtest::Reported expected;
    };
    const Case cases[] = {
        {"delete missing", LC_Delete, nullptr, {AO_NO_OBJECT, "LocalColumn"}},
        {"increase missing", LC_IncreaseRef, nullptr, {AO_NO_OBJECT, "Local column"}},
        {"delete with SM", LC_Delete, wrong, {AO_WRONG_OBJECT, "expected: LC, input: 1019"}},
        {"increase with SM", LC_IncreaseRef, wrong, {AO_WRONG_OBJECT, "expected: LC, input: 1019"}},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_FALSE(c.call(c.argument)) << c.what;
        EXPECT_EQ(ivtest::last_report(), c.expected) << c.what;
    }
    releaseRef(submatrix);
}

}  // namespace

}  // namespace columns_test
