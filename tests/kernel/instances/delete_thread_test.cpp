// The delete thread and the program's threads: it never waits for what a
// program thread holds.  An instance whose destruction needs an element that
// a program thread keeps attached is set aside and destroyed once the
// element is free; threads that make and release instances of one element in
// rounds, detaching between rounds, never make the delete thread wait.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <functional>
#include <thread>
#include <type_traits>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "instances/inst_elem.h"
#include "ivrel_env.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_collection.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_submatrix.h"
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
        for (void *object : kept_)
            releaseRef(object);
        InstanceModel::TearDown();
    }

public:
    InstElem *make_instance(int64_t id, const char *name) { return make(id, name); }
    // Given back at the end of the test.
    void keep(void *object) { kept_.push_back(object); }
    // A new element with one attribute, the caller's reference.
    static ApplElem *element_with_attribute(const char *name)
    {
        ApplElem *made = AE_Create(name, nullptr);
        ApplAttr *attribute = AA_Create("Value", nullptr);
        EXPECT_TRUE(AE_AddAttribute(made, attribute, TRUE));
        releaseRef(attribute);
        return made;
    }

private:
    std::vector<void *> kept_;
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

// A destruction on the delete thread that would change an object a program
// thread holds: the object destroyed, the one held, and whether the
// destruction has been done (read once the held object is free again).
struct HeldDuringDestruction {
    void *destroyed = nullptr;  // released by the test, handed to the delete thread
    void *held = nullptr;       // attached by the test's thread while the delete thread cycles
    std::function<bool()> done;
};

struct DestructionCase {
    const char *name;
    HeldDuringDestruction (*make)(DeleteThreadOwnership &test);
};

// The destructions of every kind that reach an object another thread
// holds: through an instance attribute's target, a submatrix's column, and
// an element whose last reference the delete
// thread gives back (when it gives up what it holds after a step) or a
// queued collection gives back.
const DestructionCase kHeldCases[] = {
    {"attribute target's back-references",
     [](DeleteThreadOwnership &test) {
         InstElem *owner = test.make_instance(1, "owner");
         InstElem *target = test.make_instance(2, "target");
         InstAttr *attribute = IE_GetInstAttrByPos(owner, 0);
         EXPECT_TRUE(IA_SetTarget(attribute, target));
         releaseRef(attribute);
         test.keep(target);
         Collection *back = target->references;
         const int32_t targetHolds = references(target);
         return HeldDuringDestruction{owner, back,
                                      [target, targetHolds] { return references(target) == targetHolds - 1; }};
     }},
    {"submatrix column",
     [](DeleteThreadOwnership &test) {
         SubMat *submatrix = SM_Create(1, 0, "sm");
         LocalColumn *column = LC_Create("time", DT_DOUBLE, 0, nullptr);
         EXPECT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));
         test.keep(column);
         return HeldDuringDestruction{submatrix, column, [column] { return references(column) == 1; }};
     }},
    {"element of a destroyed instance",
     [](DeleteThreadOwnership &test) {
         ApplElem *element = test.element_with_attribute("Passing");
         InstElem *instance = IE_Create(element);
         Collection *attributes = element->attributes;
         increaseRef(attributes);
         test.keep(attributes);
         releaseRef(element);  // the instance holds the last reference
         return HeldDuringDestruction{instance, attributes, [attributes] { return references(attributes) == 1; }};
     }},
    {"element of a queued collection",
     [](DeleteThreadOwnership &test) {
         ApplElem *element = test.element_with_attribute("Listed");
         Collection *list = COL_Create("list");
         EXPECT_TRUE(COL_AppendObject(list, element, TRUE));
         Collection *attributes = element->attributes;
         increaseRef(attributes);
         test.keep(attributes);
         releaseRef(element);  // the list holds the last reference
         return HeldDuringDestruction{list, attributes, [attributes] { return references(attributes) == 1; }};
     }},
};

class DeleteThreadHeldObjects : public DeleteThreadOwnership, public ::testing::WithParamInterface<DestructionCase> {};

// The delete thread sets the destruction aside and goes on with its queue
// while the test's thread holds the object; once it is free the destruction
// is done.  The delete thread never slept in an attach.
TEST_P(DeleteThreadHeldObjects, DestructionWaitsAsideUntilTheObjectIsFree)
{
    threadtest::Probe holder, after;
    threadtest::Gate gate;
    holder.holdOnDestroy = &gate;
    ASSERT_TRUE(releaseRefThread(&holder));  // the delete thread waits in its first cycle
    ASSERT_TRUE(eventually([&] { return holder.inDestroy.load(); }));
    const uint64_t waitsBefore = ivrel::delete_thread_waits();

    HeldDuringDestruction world = GetParam().make(*this);
    ThreadDetach();  // everything made is free
    AttachObject(world.held);
    ASSERT_TRUE(releaseRefThread(&after));  // queued first: destroyed after the object
    releaseRefThread(world.destroyed);
    gate.open();

    EXPECT_TRUE(eventually([&] { return after.destroyed.load() == 1; })) << "the delete thread waits";
    EXPECT_FALSE(world.done()) << "changed while held";
    DetachObject(world.held);
    EXPECT_TRUE(eventually(world.done)) << "destroyed once free";
    EXPECT_EQ(ivrel::delete_thread_waits(), waitsBefore);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeleteThreadHeldObjects, ::testing::ValuesIn(kHeldCases),
                         [](const ::testing::TestParamInfo<DestructionCase> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

}  // namespace

}  // namespace delete_thread_test
