#include "internal/object_check.h"
#include "support/thread_test_support.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ivtest;

using ObjectHeaderTest = KernelTest;

TEST_F(ObjectHeaderTest, TypeNamesOfKernelAndApiKinds)
{
    struct Case {
        uint32_t code;
        const char *name;  // nullptr: no name, reported
    };
    const Case cases[] = {
        {1000, "ApplAttr"},        {1001, "ApplElem"},      {1008, "Collection"},
        {1015, "InstRef"},         {1024, "AccessControlList"}, {1026, "UserGroup"},
        {2000, "BaseStructure"},   {2017, "NameValueIterator"}, {2019, "NameValueUnitIterator"},
        {2023, "EnumerationDefinition"}, {2018, nullptr},   {2024, nullptr},
        {10004, nullptr},          {999, nullptr},           {1027, nullptr},
        {2025, nullptr},
    };
    for (const Case &c : cases) {
        ObjectHeader header{c.code, nullptr, nullptr, nullptr, nullptr, 1};
        ERR_Reset();
        const char *name = getObjTypeName(&header);
        EXPECT_EQ(getObjType(&header), c.code);
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.code;
            EXPECT_FALSE(ERR_isOccured()) << c.code;
        } else {
            EXPECT_EQ(name, nullptr) << c.code;
            EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED) << c.code;
            EXPECT_EQ(last_report().parameter, "Unsupported object type " + std::to_string(c.code));
        }
    }
}

TEST_F(ObjectHeaderTest, MissingObjectsAndEmptySlots)
{
    EXPECT_EQ(getObjType(nullptr), 0u);
    EXPECT_EQ(getObjTypeName(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "Expect VoidObj");

    ERR_Reset();
    EXPECT_TRUE(releaseRef(nullptr));
    increaseRef(nullptr);
    ObjectHeader bare{OBJ_DRIVER, nullptr, nullptr, nullptr, nullptr, 1};
    EXPECT_TRUE(releaseRef(&bare));
    increaseRef(&bare);
    EXPECT_EQ(bare.refCount, 1);
    EXPECT_FALSE(ERR_isOccured());
}

// A kind whose members hold references back to it: it is destroyed when only
// its members still refer to it.  Destroying it releases the members, which
// give their references to the owner back while it is being destroyed.
struct Owner;
struct Member {
    ObjectHeader header;
    Owner *owner;
};
struct Owner {
    ObjectHeader header;
    uint32_t flags;
    std::vector<Member *> members;
    int *destructions;
};

constexpr uint32_t kDestroying = 0x1;

ivbool owner_delete(void *object)
{
    Owner *o = static_cast<Owner *>(object);
    if (o->flags & kDestroying)
        return TRUE;
    auto members = [o] { return static_cast<int32_t>(o->members.size()); };
    if (!ivrel::drop_reference(o->header.refCount, o->flags, kDestroying, members))
        return TRUE;
    ++*o->destructions;
    for (Member *m : o->members) {
        releaseRef(m->owner);  // arrives while being destroyed: no effect
        delete m;
    }
    delete o;
    return TRUE;
}
ivbool owner_increase(void *object)
{
    ivrel::add_reference(static_cast<Owner *>(object)->header.refCount);
    return TRUE;
}

Owner *make_owner(int members, int *destructions)
{
    Owner *o = new Owner{{OBJ_ENVIRONMENT, nullptr, owner_delete, nullptr, owner_increase, 1}, 0, {}, destructions};
    for (int i = 0; i < members; ++i) {
        increaseRef(o);
        o->members.push_back(new Member{{OBJ_VARIABLE, nullptr, nullptr, nullptr, nullptr, 1}, o});
    }
    return o;
}

TEST_F(ObjectHeaderTest, BackReferencesSetTheThresholdOfDestruction)
{
    int destructions = 0;
    Owner *o = make_owner(2, &destructions);
    increaseRef(o);
    EXPECT_EQ(o->header.refCount, 4);
    EXPECT_TRUE(releaseRef(o));
    EXPECT_EQ(destructions, 0);
    EXPECT_EQ(o->header.refCount, 3);
    EXPECT_TRUE(releaseRef(o));  // only the two members are left
    EXPECT_EQ(destructions, 1);
}

TEST_F(ObjectHeaderTest, ConcurrentCountingDestroysExactlyOnce)
{
    int destructions = 0;
    Owner *o = make_owner(0, &destructions);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([o] {
            for (int i = 0; i < 5000; ++i) {
                increaseRef(o);
                releaseRef(o);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(o->header.refCount, 1);
    EXPECT_EQ(destructions, 0);
    releaseRef(o);
    EXPECT_EQ(destructions, 1);
}

// An instance whose last reference goes on another thread than the running
// delete thread hands its destruction over, in multi-threaded mode only.
TEST_F(ObjectHeaderTest, InstancesDeferTheirDestructionOnlyInMultiThreadedMode)
{
    threadtest::Probe holder;
    threadtest::Gate gate;
    holder.holdOnDestroy = &gate;
    SetMultithreaded(TRUE);
    ASSERT_TRUE(releaseRefThread(&holder));  // the delete thread waits in its first cycle
    ASSERT_TRUE(threadtest::eventually([&] { return holder.inDestroy.load(); }));

    releaseRef(IE_Create(nullptr));
    EXPECT_EQ(GetNumberOfObjectsToDelete(), 1);
    SetMultithreaded(FALSE);  // the delete thread still runs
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

// Typed functions report a missing object with the kind's name and another
// kind with the type code found, then answer their failure value.
TEST_F(ObjectHeaderTest, TypedFunctionsCheckTheirObject)
{
    ApplElem *element = AE_Create("Element", nullptr);
    Collection *col = COL_Create("c");
    struct Case {
        const char *what;
        bool failed;
        Reported expected;
        Reported got;
    };
    auto run = [](const char *what, auto call, auto failure, uint32_t code, const char *parameter) {
        ERR_Reset();
        const bool failed = call() == failure;
        return Case{what, failed, {code, parameter}, last_report()};
    };
    const Case cases[] = {
        run("COL with AE", [&] { return COL_GetName(reinterpret_cast<Collection *>(element), 1); },
            static_cast<char *>(nullptr), AO_WRONG_OBJECT, "expected: COL, input: 1001"),
        run("COL missing", [] { return COL_Delete(nullptr); }, FALSE, AO_NO_OBJECT, "Collection"),
        run("AE with COL", [&] { return AE_GetId(reinterpret_cast<ApplElem *>(col)); }, 0, AO_WRONG_OBJECT,
            "expected: AE, input: 1008"),
        run("AE compare with COL", [&] { return AE_CompareName(reinterpret_cast<ApplElem *>(col), "x", 0); },
            -999, AO_WRONG_OBJECT, "Expected: AE, input: 1008"),
        run("AE missing", [] { return AE_GetName(nullptr, 1); }, static_cast<char *>(nullptr), AO_NO_OBJECT,
            "Application element"),
        run("IE missing", [] { return IE_GetApplElem(nullptr); }, static_cast<ApplElem *>(nullptr), AO_NO_OBJECT,
            "Instance element"),
        run("IE with AE", [&] { return IE_GetId(reinterpret_cast<InstElem *>(element)).low; }, 0u,
            AO_WRONG_OBJECT, "expected: IE, input: 1001"),
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(c.failed) << c.what;
        EXPECT_EQ(c.got.code, c.expected.code) << c.what;
        EXPECT_EQ(c.got.parameter, c.expected.parameter) << c.what;
    }
    releaseRef(col);
    releaseRef(element);
}

}  // namespace
