// Instance elements: the checks of their routines, their element, and the
// hand-off of their destruction to the delete thread.
#include <gtest/gtest.h>

#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace inst_elem_test {

namespace {

using namespace ivtest;

using InstElemTest = KernelTest;

TEST_F(InstElemTest, RoutinesCheckTheirInstance)
{
    ApplElem *element = AE_Create("Element", nullptr);
    const FailingCall calls[] = {
        failing_call(
            "element missing", [] { return IE_GetApplElem(nullptr); }, static_cast<ApplElem *>(nullptr), AO_NO_OBJECT,
            "Instance element"),
        failing_call(
            "id with AE", [&] { return IE_GetId(reinterpret_cast<InstElem *>(element)).low; }, 0u, AO_WRONG_OBJECT,
            "expected: IE, input: 1001"),
        failing_call(
            "delete with AE", [&] { return IE_Delete(reinterpret_cast<InstElem *>(element)); }, FALSE, AO_WRONG_OBJECT,
            "expected: IE, input: 1001"),
        failing_call(
            "increase missing", [] { return IE_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT, "Instance element"),
    };
    expect_failing_calls(calls);
    releaseRef(element);
}

// An instance holds a reference to its element and gives it back when it is
// destroyed.
TEST_F(InstElemTest, InstanceHoldsItsElementUntilItIsDestroyed)
{
    TraceCapture trace;
    ApplElem *element = AE_Create("Measurement", nullptr);
    InstElem *instance = IE_Create(element);
    releaseRef(element);
    ApplElem *got = IE_GetApplElem(instance);
    EXPECT_EQ(got, element);
    releaseRef(got);
    DebugLevel level(15);
    releaseRef(instance);
    EXPECT_EQ(trace.count("AE_Delete deleting application element Measurement"), 1);
}

// An instance whose last reference goes on another thread than the running
// delete thread hands its destruction over, in multi-threaded mode only.
TEST_F(InstElemTest, InstancesDeferTheirDestructionOnlyInMultiThreadedMode)
{
    threadtest::Probe holder;
    threadtest::Gate gate;
    holder.holdOnDestroy = &gate;
    SetMultithreaded(TRUE);
    ASSERT_TRUE(releaseRefThread(&holder));  // the delete thread waits in its first cycle
    ASSERT_TRUE(threadtest::eventually([&] { return holder.inDestroy.load(); }));

    releaseRef(IE_Create(nullptr));
    EXPECT_EQ(GetNumberOfObjectsToDelete(), 1);
    SetMultithreaded(FALSE);         // the delete thread still runs
    releaseRef(IE_Create(nullptr));  // destroyed here and now
    EXPECT_EQ(GetNumberOfObjectsToDelete(), 1);

    SetMultithreaded(TRUE);  // the queue is shared again
    gate.open();
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
}

}  // namespace

}  // namespace inst_elem_test
