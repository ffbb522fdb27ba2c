// Ownership of application elements, collections, local columns and
// access-control lists between threads: attaching, waiting, the wait reports,
// detaching, and breaking waiting cycles.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "support/thread_test_support.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_submatrix.h"

namespace object_ownership_test {

namespace {

using ivtest::TraceCapture;
using threadtest::Gate;
using threadtest::Probe;
using threadtest::record_of;

// One object of each of the four kinds.
struct Kind {
    const char *name;
    std::function<void *()> make;
};

const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all = {
        {"Collection", [] { return static_cast<void *>(COL_Create("col")); }},
        {"ApplElem", [] { return static_cast<void *>(AE_Create("elem", nullptr)); }},
        {"LocalColumn", [] { return static_cast<void *>(LC_Create("column", 0, 0, nullptr)); }},
        {"AccessControlList", [] { return static_cast<void *>(ACL_Create()); }},
    };
    return all;
}

uint32_t owner(void *object) { return ivrel::owner_of(object); }

int32_t attached_count(uint32_t thread) { return COL_GetCount(record_of(thread).attached); }

bool attached_to(uint32_t thread, void *object)
{
    ivrel::RegistrySection section;
    const ivrel::ThreadRecord *rec = ivrel::find_record(thread);
    return rec && COL_ObjectIn(rec->attached, object);
}

// A registered thread that runs the jobs it is given, one at a time.
class Helper {
public:
    Helper()
        : thread_([this] {
              ThreadStart();
              id_.store(plat::thread_id());
              for (;;) {
                  std::function<void()> job;
                  {
                      std::unique_lock<std::mutex> lock(mutex_);
                      signal_.wait(lock, [this] { return stop_ || job_; });
                      if (!job_)
                          return;
                      job = std::move(job_);
                      job_ = nullptr;
                  }
                  signal_.notify_all();  // the slot is free for the next job
                  job();
                  {
                      std::lock_guard<std::mutex> lock(mutex_);
                      finished_++;
                  }
                  signal_.notify_all();
              }
          })
    {
        threadtest::eventually([this] { return id_.load() != 0; });
    }
    ~Helper()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        signal_.notify_all();
        thread_.join();
    }
    // Runs the job on the helper and waits for it.
    // A job started before and still running, or not yet taken, is one of
    // the jobs waited for: the count of jobs given decides, not of those
    // finished so far.
    void run(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        signal_.wait(lock, [&] { return !job_; });
        job_ = std::move(job);
        const int target = ++given_;
        signal_.notify_all();
        signal_.wait(lock, [&] { return finished_ >= target; });
    }
    // Hands the job to the helper without waiting (once a job handed over
    // before was taken).
    void start(std::function<void()> job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        signal_.wait(lock, [&] { return !job_; });
        job_ = std::move(job);
        ++given_;
        signal_.notify_all();
    }
    uint32_t id() const { return id_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    std::function<void()> job_;
    int given_ = 0;
    int finished_ = 0;
    bool stop_ = false;
    std::atomic<uint32_t> id_{0};
    std::thread thread_;
};

// Sleeps of waiting attaches: counted, and a test routine runs at each.
std::atomic<int> g_sleeps{0};
std::function<void(int)> g_onSleep;

void counting_sleep(uint32_t)
{
    const int n = ++g_sleeps;
    if (g_onSleep)
        g_onSleep(n);
}

class Ownership : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sleeps = 0;
        g_onSleep = nullptr;
    }
    void TearDown() override
    {
        ThreadDetach();
        g_onSleep = nullptr;
    }
    const uint32_t self = plat::thread_id();
    threadtest::MultiThreaded multi;
    threadtest::SleepHook hook{counting_sleep};
};

TEST(OwnershipSingleThreaded, EveryOperationLeavesTheOwnersAlone)
{
    ASSERT_FALSE(isMultithreaded());
    const uint32_t self = plat::thread_id();
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        void *object = kind.make();
        const uint32_t before = owner(object);
        ObjectList *list = ObjectListCreate(1);
        ObjectListSet(list, object, 0);
        AttachObject(object);
        AttachObjectList(list);
        EXPECT_EQ(owner(object), before);
        DetachObject(object);
        DetachObjectList(list);
        ThreadDetach();
        EXPECT_EQ(owner(object), before);
        EXPECT_EQ(attached_count(self), 0);
        ObjectListDelete(list);
        releaseRef(object);
    }
}

TEST_F(Ownership, AttachTakesFreeOwnAndOrphanedObjectsAtOnce)
{
    struct Case {
        const char *name;
        uint32_t ownerBefore;
        int added;
    };
    const Case cases[] = {{"free", 0, 1}, {"own", self, 0}, {"orphaned", 0x7ffffff0u, 1}};
    for (const Kind &kind : kinds()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + " " + c.name);
            void *object = kind.make();
            DetachObject(object);
            ivrel::set_owner(object, c.ownerBefore);
            const int32_t before = attached_count(self);
            AttachObject(object);
            EXPECT_EQ(owner(object), self);
            EXPECT_EQ(attached_count(self) - before, c.added);
            ivrel::set_owner(object, 0);
            ThreadRemoveObject(self, object);
            releaseRef(object);
        }
    }
    EXPECT_EQ(g_sleeps.load(), 0);
}

TEST_F(Ownership, AttachOfAnOwnedObjectClearsTheWaitsOfARunningThread)
{
    // Waits recorded by the thread itself and by another thread for it.
    Helper other;
    Collection *mine = COL_Create("mine");
    Collection *wanted = COL_Create("wanted");
    AttachObject(mine);
    ASSERT_EQ(owner(mine), self);
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "recorded by another thread" : "recorded by the thread");
        if (foreign) {
            other.run([&] { ThreadAppendWaitingObject(self, wanted); });
        } else {
            ThreadSetWaitFor(other.id());
            ThreadAppendWaitingObject(self, wanted);
        }
        ASSERT_NE(record_of(self).waitedFor, nullptr);
        AttachObject(mine);
        EXPECT_EQ(record_of(self).waitingFor, 0u);
        EXPECT_EQ(record_of(self).waitedFor, nullptr);
        EXPECT_EQ(owner(mine), self);
    }
    releaseRef(mine);
    releaseRef(wanted);
}

// An object attached while no thread at all is registered (the registry
// goes with its last thread) is recorded for its owner: detaching everything
// gives it up, and no other thread would wait for it for good.
TEST_F(Ownership, AttachWithNoThreadRegisteredIsGivenUpByThreadDetach)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        void *object = kind.make();
        DetachObject(object);
        ThreadEnd();
        ASSERT_FALSE(ThreadAlive(self));
        AttachObject(object);
        EXPECT_EQ(owner(object), self);
        EXPECT_TRUE(ThreadAlive(self));
        EXPECT_EQ(attached_count(self), 1);
        ThreadDetach();
        EXPECT_EQ(owner(object), 0u);
        releaseRef(object);
    }
}

// An object whose last reference the thread's record holds is destroyed as
// the thread ends; what its teardown attaches is given up and given back as
// well, and the thread is not registered afterwards.
TEST_F(Ownership, ThreadEndGivesUpWhatTheTeardownOfItsObjectsAttaches)
{
    Collection *late = COL_Create("attached by a teardown");
    DetachObject(late);
    Probe probe;
    probe.context = late;
    probe.onDestroy = [](Probe *destroyed) { AttachObject(destroyed->context); };
    Collection *held = COL_Create("held by the record alone");
    ASSERT_TRUE(COL_AppendObject(held, &probe, TRUE));
    releaseRef(&probe);
    ASSERT_EQ(probe.count(), 1);
    AttachObject(held);
    ASSERT_TRUE(attached_to(self, held));
    releaseRef(held);
    ThreadEnd();
    EXPECT_EQ(probe.destroyed.load(), 1);
    EXPECT_FALSE(ThreadAlive(self));
    EXPECT_EQ(owner(late), 0u);
    EXPECT_EQ(static_cast<ObjectHeader *>(static_cast<void *>(late))->refCount, 1);
    releaseRef(late);
}

TEST_F(Ownership, AttachWaitsWhileAnotherLiveThreadOwnsTheObject)
{
    Helper other;
    Collection *col = COL_Create("shared");
    DetachObject(col);
    other.run([&] { AttachObject(col); });
    ASSERT_EQ(owner(col), other.id());

    g_onSleep = [&](int n) {
        EXPECT_EQ(ThreadGetState(0), THREAD_STATE_WAITING);
        EXPECT_EQ(record_of(self).waitingFor, other.id());
        EXPECT_EQ(owner(col), other.id());
        if (n == 3)
            other.run([&] { DetachObject(col); });
    };
    AttachObject(col);
    EXPECT_EQ(g_sleeps.load(), 3);
    EXPECT_EQ(owner(col), self);
    EXPECT_TRUE(attached_to(self, col));
    EXPECT_EQ(ThreadGetState(0), THREAD_STATE_RUNNING);
    EXPECT_EQ(record_of(self).waitingFor, 0u);
    releaseRef(col);
}

// A waiting attach is woken when the owner lets the object go, whichever
// way it does, instead of sleeping out its step (no sleep hook here: the
// real wait runs).
TEST(OwnershipWake, WaitingAttachIsWokenWhenTheOwnerLetsGo)
{
    threadtest::MultiThreaded multi;
    struct Case {
        const char *name;
        std::function<void(Collection *)> letGo;  // runs on the owner
    };
    const Case cases[] = {
        {"DetachObject", [](Collection *col) { DetachObject(col); }},
        {"ThreadDetach", [](Collection *) { ThreadDetach(); }},
        {"DetachObjectList",
         [](Collection *col) {
             ObjectList *list = ObjectListCreate(1);
             ObjectListSet(list, col, 0);
             DetachObjectList(list);
             ObjectListDelete(list);
         }},
        {"ThreadEnd", [](Collection *) { ThreadEnd(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Helper owner_, waiter;
        Collection *col = COL_Create("shared");
        DetachObject(col);
        owner_.run([&] { AttachObject(col); });
        ASSERT_EQ(owner(col), owner_.id());
        const uint64_t wakes = ivrel::attach_wakes();
        Gate attached;
        waiter.start([&] {
            AttachObject(col);
            attached.open();
        });
        ASSERT_TRUE(threadtest::eventually([&] { return ThreadGetState(waiter.id()) == THREAD_STATE_WAITING; }));
        owner_.run([&] { c.letGo(col); });
        attached.wait();
        EXPECT_EQ(owner(col), waiter.id());
        EXPECT_GE(ivrel::attach_wakes(), wakes + 1) << "the waiter slept out its step";
        waiter.run([&] { DetachObject(col); });
        releaseRef(col);
    }
}

TEST_F(Ownership, LongWaitsAreReportedAtDoublingLimits)
{
    TraceCapture trace;
    Helper other;
    Collection *col = COL_Create("busy");
    DetachObject(col);
    other.run([&] { AttachObject(col); });

    int waitedForAtFirstReport = -1;
    g_onSleep = [&](int n) {
        if (n == 1502)
            waitedForAtFirstReport = COL_GetCount(record_of(self).waitedFor);
        if (n == 6005)
            other.run([&] { DetachObject(col); });
    };
    AttachObject(col);
    EXPECT_EQ(owner(col), self);
    EXPECT_EQ(waitedForAtFirstReport, 1);

    char line[128];
    for (int periods : {1501, 3001, 6001}) {
        std::snprintf(line, sizeof line, "The thread <%x> is waiting %d sleep periods.\n", self, periods);
        EXPECT_EQ(trace.count(line), 1) << periods;
    }
    EXPECT_EQ(trace.count("sleep periods."), 3);
    std::snprintf(line, sizeof line, "Thread <%x> waiting for collection busy used by thread <%x>.\n", self,
                  other.id());
    EXPECT_EQ(trace.count(line), 3);  // one reporting pass after each report
    EXPECT_EQ(trace.count("The number of threads are"), 3);
    // The wait is over: the waited-for objects are given back.
    EXPECT_EQ(record_of(self).waitedFor, nullptr);
    releaseRef(col);
}

TEST_F(Ownership, WaitingCycleIsBrokenWithoutTwoThreadsHoldingOneObject)
{
    TraceCapture trace;
    Helper first;
    Helper second;
    Collection *x = COL_Create("x");
    Collection *y = COL_Create("y");
    DetachObject(x);
    DetachObject(y);
    first.run([&] { AttachObject(x); });
    second.run([&] { AttachObject(y); });
    const uint64_t broken = ivrel::waiting_cycles_broken();

    // Each thread wants the other's object; when its attach returns it must
    // own both, and it lets both go before the other can go on.
    struct Outcome {
        bool ownedBoth = false;
        ivtest::Reported report;
        Gate done;
    };
    Outcome a, b;
    auto want = [&](Collection *wanted, Outcome &out) {
        return [&, wanted] {
            AttachObject(wanted);
            const uint32_t me = plat::thread_id();
            out.ownedBoth = owner(x) == me && owner(y) == me;
            out.report = ivtest::last_report();
            DetachObject(x);
            DetachObject(y);
            out.done.open();
        };
    };
    first.start(want(y, a));
    second.start(want(x, b));
    a.done.wait();
    b.done.wait();
    EXPECT_TRUE(a.ownedBoth);
    EXPECT_TRUE(b.ownedBoth);

    char names[2][96];
    std::snprintf(names[0], sizeof names[0], "thread <%x> is waiting for objects used by thread <%x>", first.id(),
                  second.id());
    std::snprintf(names[1], sizeof names[1], "thread <%x> is waiting for objects used by thread <%x>", second.id(),
                  first.id());
    auto deadlock = [&](const ivtest::Reported &r) {
        return r.code == AO_DEADLOCK_DETECT && (r.parameter == names[0] || r.parameter == names[1]);
    };
    EXPECT_TRUE(deadlock(a.report) || deadlock(b.report)) << a.report << " / " << b.report;
    EXPECT_EQ(ivrel::waiting_cycles_broken(), broken + 1);
    const std::string text = trace.text();
    EXPECT_NE(text.find("Deadlock found, thread <"), std::string::npos);
    EXPECT_NE(text.find("List of waiting threads in the deadloclList:\n"), std::string::npos);
    EXPECT_NE(text.find("   Collection x ("), std::string::npos);
    EXPECT_NE(text.find("Deadlock solving: detach collection <"), std::string::npos);
    releaseRef(x);
    releaseRef(y);
}

// Two threads that each hold one object and want the other's: the cycle is
// found and broken at the first sleeps of the wait, not after the wait's
// report limit, and without a trace file nothing of it reaches the
// program's standard error.
TEST_F(Ownership, WaitingCycleIsBrokenWithinTheFirstSleepsAndSilently)
{
    Helper first;
    Helper second;
    Collection *x = COL_Create("x");
    Collection *y = COL_Create("y");
    DetachObject(x);
    DetachObject(y);
    first.run([&] { AttachObject(x); });
    second.run([&] { AttachObject(y); });
    Gate a, b;
    // A sleep takes a millisecond: a thread that waits for the other's
    // last steps sleeps a few times only.
    g_onSleep = [](int) { usleep(1000); };
    testing::internal::CaptureStderr();
    first.start([&] {
        AttachObject(y);
        ThreadDetach();
        a.open();
    });
    second.start([&] {
        AttachObject(x);
        ThreadDetach();
        b.open();
    });
    a.wait();
    b.wait();
    const std::string errors = testing::internal::GetCapturedStderr();
    // Both sleep until one of them searches (before the wait's report
    // limit of 1500 sleeps); then one waits for the other's last steps.
    EXPECT_LE(g_sleeps.load(), 40);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(owner(x), 0u);
    EXPECT_EQ(owner(y), 0u);
    releaseRef(x);
    releaseRef(y);
}

TEST_F(Ownership, ParkedThreadsGiveUpTheirObjectsUnlessAThreadIsInStateFour)
{
    TraceCapture trace;
    Helper parked;
    Helper other;
    Collection *x = COL_Create("parkedX");
    DetachObject(x);
    parked.run([&] {
        AttachObject(x);
        ThreadSetState(3);
    });

    other.run([] { ThreadSetState(4); });
    ThreadDetectDeadlock();
    EXPECT_EQ(owner(x), parked.id());

    other.run([] { ThreadSetState(0); });
    ThreadDetectDeadlock();
    EXPECT_EQ(owner(x), 0u);
    EXPECT_EQ(attached_count(parked.id()), 0);
    char line[128];
    std::snprintf(line, sizeof line, "Deadlock solving: detach collection <parkedX> from thread <%x>\n", parked.id());
    EXPECT_EQ(trace.count(line), 1);

    // At its next attach the parked thread obtains its object again.
    Collection *z = COL_Create("z");
    DetachObject(z);
    parked.run([&] {
        ThreadSetState(0);
        AttachObject(z);
    });
    EXPECT_EQ(owner(x), parked.id());
    EXPECT_EQ(owner(z), parked.id());
    parked.run([] { ThreadDetach(); });
    releaseRef(x);
    releaseRef(z);
}

TEST_F(Ownership, AnObjectTakenFromAThreadAndGivenUpByItIsNotObtainedAgain)
{
    Helper parked;
    Helper other;
    Collection *x = COL_Create("takenX");
    DetachObject(x);
    parked.run([&] {
        AttachObject(x);
        ThreadSetState(3);
    });
    ThreadDetectDeadlock();
    ASSERT_EQ(owner(x), 0u);
    other.run([&] { AttachObject(x); });

    // Running again, the thread gives up what was taken from it and now
    // belongs to another thread: its next attach does not wait for it.
    g_onSleep = [&](int) { other.run([&] { DetachObject(x); }); };
    Collection *z = COL_Create("z");
    DetachObject(z);
    parked.run([&] {
        ThreadSetState(0);
        DetachObject(x);
        AttachObject(z);
    });
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(owner(z), parked.id());
    EXPECT_NE(owner(x), parked.id());
    parked.run([] { ThreadDetach(); });
    other.run([] { ThreadDetach(); });
    releaseRef(x);
    releaseRef(z);
}

TEST_F(Ownership, AttachListHoldsNoneOfItsObjectsWhileItWaits)
{
    Helper other;
    Collection *held = COL_Create("held");  // owned by this thread before the call
    Collection *blocked = COL_Create("blocked");
    DetachObject(blocked);
    other.run([&] { AttachObject(blocked); });

    ObjectList *list = ObjectListCreate(2);
    ObjectListSet(list, held, 0);
    ObjectListSet(list, blocked, 1);
    g_onSleep = [&](int n) {
        EXPECT_EQ(owner(held), 0u);
        EXPECT_FALSE(attached_to(self, held));
        if (n == 2)
            other.run([&] { DetachObject(blocked); });
    };
    AttachObjectList(list);
    EXPECT_EQ(g_sleeps.load(), 2);
    for (Collection *col : {held, blocked}) {
        EXPECT_EQ(owner(col), self);
        EXPECT_TRUE(attached_to(self, col));
    }
    ObjectListDelete(list);
    releaseRef(held);
    releaseRef(blocked);
}

TEST_F(Ownership, AttachListTakesOtherKindsOutOfTheList)
{
    Probe probe;
    SubMat *submatrix = SM_Create(1, 0, nullptr);
    Collection *col = COL_Create("member");
    DetachObject(col);
    ObjectList *list = ObjectListCreate(3);
    ObjectListSet(list, &probe, 0);
    ObjectListSet(list, col, 1);
    ObjectListSet(list, submatrix, 2);
    ASSERT_EQ(probe.count(), 2);

    AttachObjectList(list);
    EXPECT_EQ(list->objects[0], nullptr);
    EXPECT_EQ(list->objects[1], col);
    EXPECT_EQ(list->objects[2], nullptr);
    EXPECT_EQ(probe.count(), 1);
    EXPECT_EQ(owner(col), self);
    ObjectListDelete(list);
    releaseRef(col);
    releaseRef(submatrix);
}

TEST_F(Ownership, DetachGivesUpOnlyTheCallersObjects)
{
    Helper other;
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        void *mine = kind.make();
        void *theirs = kind.make();
        DetachObject(theirs);
        other.run([&] { AttachObject(theirs); });
        AttachObject(mine);

        DetachObject(theirs);
        EXPECT_EQ(owner(theirs), other.id());
        EXPECT_TRUE(attached_to(other.id(), theirs));
        DetachObject(mine);
        EXPECT_EQ(owner(mine), 0u);
        EXPECT_FALSE(attached_to(self, mine));

        other.run([&] { DetachObject(theirs); });
        releaseRef(mine);
        releaseRef(theirs);
    }
}

TEST_F(Ownership, ThreadDetachFreesEverythingTheThreadHolds)
{
    std::vector<void *> objects;
    for (const Kind &kind : kinds())
        objects.push_back(kind.make());  // attached at creation
    ASSERT_EQ(attached_count(self), 4);
    ThreadDetach();
    EXPECT_EQ(attached_count(self), 0);
    for (void *object : objects) {
        EXPECT_EQ(owner(object), 0u) << getObjTypeName(object);
        releaseRef(object);
    }
}

// A thread found holding nothing skips its next look only while nothing
// has been appended to its collection since: by its own attach, or by
// another thread.
TEST_F(Ownership, ThreadDetachAfterHoldingNothingSeesLaterAttachments)
{
    ThreadDetach();
    ASSERT_EQ(attached_count(self), 0);
    ThreadDetach();  // holds nothing: nothing to look at
    void *own = COL_Create("own");
    ASSERT_EQ(attached_count(self), 1);
    ThreadDetach();
    EXPECT_EQ(attached_count(self), 0);
    EXPECT_EQ(owner(own), 0u);

    Helper helper;
    void *given = COL_Create("given");
    // Handed to this thread by another (as the breaking of a waiting cycle
    // hands objects back).
    ThreadDetach();
    ASSERT_EQ(owner(given), 0u);
    ThreadDetach();  // holds nothing again
    helper.run([&] {
        ivrel::set_owner(given, self);
        ThreadAppendObject(self, given);
    });
    ASSERT_EQ(attached_count(self), 1);
    ThreadDetach();
    EXPECT_EQ(attached_count(self), 0);
    EXPECT_EQ(owner(given), 0u);
    releaseRef(own);
    releaseRef(given);
}

// The members of a thread's attached collection, in order.
std::vector<void *> attached_members(uint32_t thread)
{
    ivrel::RegistrySection section;
    const ivrel::ThreadRecord *rec = ivrel::find_record(thread);
    ObjectList *list = rec && rec->attached ? COL_GetObjectList(rec->attached, 0, 0) : nullptr;
    std::vector<void *> members;
    for (int32_t i = 0; list && i < list->count; ++i)
        members.push_back(list->objects[i]);
    ObjectListDelete(list);
    return members;
}

TEST_F(Ownership, GivingUpManyObjectsKeepsTheRestInOrderAndTakesLinearTime)
{
    // Collections and access-control lists attached in turn; one more
    // collection of the list belongs to another thread.  A walk of the
    // attached collection for every object given up took over ten seconds
    // at fifteen thousand pairs: at the full size it would take minutes.
    const int kPairs = ivtest::heavy_size(60000, 15000);
    Helper other;
    Collection *theirs = COL_Create("theirs");
    DetachObject(theirs);
    other.run([&] { AttachObject(theirs); });
    ObjectList *collections = ObjectListCreate(kPairs + 1);
    std::vector<void *> lists;
    for (int i = 0; i < kPairs; ++i) {
        Collection *col = COL_Create("many");
        AttachObject(col);
        ObjectListSet(collections, col, i);
        releaseRef(col);
        lists.push_back(ACL_Create());
    }
    ObjectListSet(collections, theirs, kPairs);

    DetachObjectList(collections);
    const std::vector<void *> rest = attached_members(self);
    ThreadDetach();

    EXPECT_EQ(rest, lists);
    for (int i = 0; i < kPairs; ++i)
        ASSERT_EQ(owner(collections->objects[i]), 0u) << i;
    for (void *list : lists)
        ASSERT_EQ(owner(list), 0u);
    EXPECT_EQ(attached_count(self), 0);
    EXPECT_EQ(owner(theirs), other.id());
    EXPECT_TRUE(attached_to(other.id(), theirs));

    other.run([&] { DetachObject(theirs); });
    ObjectListDelete(collections);
    releaseRef(theirs);
    for (void *list : lists)
        releaseRef(list);
}

TEST_F(Ownership, AttachObjectsAndDetachObjectsWorkOnTheMembers)
{
    Collection *col = COL_Create("group");
    LocalColumn *column = LC_Create("member", 0, 0, nullptr);
    AccessControlList *acl = ACL_Create();
    COL_AppendObject(col, column, 1);
    COL_AppendObject(col, acl, 1);
    COL_AppendObject(col, column, 1);  // a repeated member is attached once
    ThreadDetach();

    AttachObjects(col);
    EXPECT_EQ(owner(col), 0u);
    EXPECT_EQ(owner(column), self);
    EXPECT_EQ(owner(acl), self);
    EXPECT_EQ(attached_count(self), 2);

    DetachObjects(col);
    EXPECT_EQ(owner(col), 0u);
    EXPECT_EQ(owner(column), 0u);
    EXPECT_EQ(owner(acl), 0u);
    EXPECT_EQ(attached_count(self), 0);
    releaseRef(col);
    releaseRef(column);
    releaseRef(acl);
}

TEST_F(Ownership, AttachObjectsAndDetachObjectsCheckTheirCollection)
{
    LocalColumn *column = LC_Create("notACollection", 0, 0, nullptr);
    struct Case {
        void *argument;
        uint32_t code;
        const char *parameter;
    };
    const Case cases[] = {{nullptr, AO_NO_OBJECT, "Collection"},
                          {column, AO_WRONG_OBJECT, "expected: COL, input: 1016"}};
    for (auto operation : {AttachObjects, DetachObjects}) {
        for (const Case &c : cases) {
            ERR_Reset();
            operation(static_cast<Collection *>(c.argument));
            const auto [code, parameter] = ivtest::last_report();
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(parameter, c.parameter);
        }
    }
    EXPECT_EQ(owner(column), self);
    releaseRef(column);
}

TEST_F(Ownership, AppendingForAThreadWithoutRecord)
{
    Probe probe;
    ivbool forSelf = FALSE, forStranger = TRUE, waitingForSelf = TRUE;
    bool registered = false;
    std::thread([&] {
        const uint32_t me = plat::thread_id();
        waitingForSelf = ThreadAppendWaitingObject(me, &probe);  // no record: nothing
        forStranger = ThreadAppendObject(0x7ffffff0u, &probe);   // registers the caller, still no record
        registered = ThreadAlive(me);
        forSelf = ThreadAppendObject(me, &probe);
    }).join();
    EXPECT_FALSE(waitingForSelf);
    EXPECT_FALSE(forStranger);
    EXPECT_TRUE(registered);
    EXPECT_TRUE(forSelf);
    // The thread left the registry when it ended and gave the reference back.
    EXPECT_EQ(probe.count(), 1);
}

}  // namespace

}  // namespace object_ownership_test
