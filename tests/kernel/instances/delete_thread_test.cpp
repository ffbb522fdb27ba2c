// The delete thread and the program's threads: it never waits for what a
// program thread holds.  An instance whose destruction needs an element that
// a program thread keeps attached is set aside and destroyed once the
// element is free; threads that make and release instances of one element in
// rounds, detaching between rounds, never make the delete thread wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

#include "instance_fixture.h"
#include "internal/appl_elem.h"
#include "ivrel_env.h"
#include "ivrel_instance_pool.h"
#include "support/thread_test_support.h"

namespace delete_thread_test {

namespace {

using namespace ivtest;
using threadtest::eventually;

// The count, read as the kernel's threads change it (atomically).
int32_t references(void *object)
{
    auto &count = static_cast<ObjectHeader *>(object)->refCount;
    return std::atomic_ref<std::remove_reference_t<decltype(count)>>(count).load();
}

// The waits of the delete thread for an object (its sleeps in an attach);
// every sleep still sleeps.
std::atomic<int> g_deleteThreadWaits{0};

void counting_sleep(uint32_t ms)
{
    if (plat::thread_id() == GetDeleteThreadId())
        ++g_deleteThreadWaits;
    usleep(ms * 1000);
}

class DeleteThreadOwnership : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        g_deleteThreadWaits = 0;
        SetMultithreaded(TRUE);
        ThreadStart();
    }
    void TearDown() override
    {
        ThreadDetach();
        EXPECT_TRUE(eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
        SetMultithreaded(FALSE);
        ivrel::stop_delete_thread();
        ivrel::drop_delete_queue();
        ThreadDetach();
        InstanceModel::TearDown();
    }
};

TEST_F(DeleteThreadOwnership, InstanceWhoseElementAThreadHoldsIsSetAsideUntilItIsFree)
{
    threadtest::SleepHook hook(counting_sleep);
    // The delete thread waits in its first cycle until everything is queued.
    threadtest::Probe holder, after;
    threadtest::Gate gate;
    holder.holdOnDestroy = &gate;
    ASSERT_TRUE(releaseRefThread(&holder));
    ASSERT_TRUE(eventually([&] { return holder.inDestroy.load(); }));

    InstElem *instance = make(1, "held");
    ThreadDetach();                                     // the instance's collections are free
    AttachObject(element_);                             // the element is kept by this thread
    const int32_t elementHolds = references(element_);  // the instance's among them
    ASSERT_TRUE(releaseRefThread(&after));              // queued before the instance: destroyed after it
    releaseRef(instance);                               // handed to the delete thread
    gate.open();

    // The objects queued behind the instance are destroyed while the
    // element stays with this thread; the instance waits aside.
    EXPECT_TRUE(eventually([&] { return after.destroyed.load() == 1; })) << "the delete thread waits";
    EXPECT_EQ(references(element_), elementHolds);
    EXPECT_EQ(AE_GetUsedByThread(element_), plat::thread_id());

    DetachObject(element_);
    EXPECT_TRUE(eventually([&] { return references(element_) == elementHolds - 2; }))
        << "the instance is destroyed once its element is free";
    EXPECT_TRUE(eventually([&] { return after.destroyed.load() == 1; }));  // before the probes go
    EXPECT_EQ(g_deleteThreadWaits.load(), 0);
}

// The pattern of a measurement service: threads make instances of one
// element and give them back, round after round, holding the element for the
// round and detaching between rounds, while the delete thread destroys what
// they gave back in its cycles meanwhile.
TEST_F(DeleteThreadOwnership, ThreadsMakingAndReleasingInRoundsNeverMakeTheDeleteThreadWait)
{
    threadtest::SleepHook hook(counting_sleep);
    threadtest::Probe starter;  // starts the delete thread
    ASSERT_TRUE(releaseRefThread(&starter));
    ASSERT_TRUE(eventually([&] { return starter.destroyed.load() == 1; }));
    Environment *environment = ENV_Create("store", nullptr);
    element_->environment = environment;
    AE_SetVirtual(element_, TRUE);  // next ids without a driver
    DetachObject(element_);
    const int32_t elementHolds = references(element_);

    constexpr int kThreads = 4;
    constexpr int kRounds = 12;
    constexpr int kEach = 40;
    std::atomic<int> failures{0};
    auto rounds = [&] {
        ThreadStart();
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kEach; ++i) {
                InstElem *instance = AE_NewInstElem(element_, "round");
                if (!instance || !AE_RemoveInstElem(element_, instance))
                    ++failures;
                releaseRef(instance);
            }
            usleep(40000);  // the rest of the round's work, the element still held
            ThreadDetach();
        }
        ThreadEnd();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(rounds);
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0) << last_report();
    EXPECT_TRUE(eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    EXPECT_TRUE(eventually([&] { return references(element_) == elementHolds; })) << "every instance made is destroyed";
    EXPECT_EQ(g_deleteThreadWaits.load(), 0);

    AE_SetVirtual(element_, FALSE);
    element_->environment = nullptr;
    releaseRef(environment);
}

}  // namespace

}  // namespace delete_thread_test
