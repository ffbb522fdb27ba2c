// A thread that holds many objects: attaching and detaching one costs the
// same whatever the number held and whatever the order of the detaches, so
// that the work of many grows with their number only (counted as the slots
// that the thread's list of objects walks, never as time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/containers/collection_removals.h"
#include "ivrel_access_control.h"
#include "ivrel_collection.h"
#include "ivrel_object_list.h"
#include "support/thread_test_support.h"

namespace ownership_scale_test {

namespace {

using threadtest::record_of;

int32_t attached_count(uint32_t thread) { return COL_GetCount(record_of(thread).attached); }

class OwnershipScale : public ::testing::Test {
protected:
    void SetUp() override { ThreadDetach(); }
    void TearDown() override
    {
        ThreadDetach();
        for (void *object : objects_)
            releaseRef(object);
    }

    // n objects, collections and access-control lists in turn, free.
    void make(int32_t n)
    {
        objects_.reserve(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            objects_.push_back(i % 2 ? static_cast<void *>(ACL_Create()) : static_cast<void *>(COL_Create("many")));
        ThreadDetach();
        ASSERT_EQ(attached_count(self), 0);
    }

    const uint32_t self = plat::thread_id();
    threadtest::MultiThreaded multi;
    std::vector<void *> objects_;
};

// Every object attached, then detached in random order; then the same with
// attaches and detaches mixed.  Each owner field ends free, and the thread
// holds nothing more.
TEST_F(OwnershipScale, DetachesInAnyOrderCostTheirNumber)
{
    constexpr int32_t kObjects = 30000;
    make(kObjects);
    std::vector<void *> order(objects_);
    std::shuffle(order.begin(), order.end(), std::mt19937(27));

    const uint64_t before = ivrel::collection_slot_walks();
    for (void *object : objects_)
        AttachObject(object);
    EXPECT_EQ(attached_count(self), kObjects);
    for (void *object : order)
        DetachObject(object);
    EXPECT_EQ(attached_count(self), 0);
    // Half attached again, then for each detach of one of them another
    // attached, in random order.
    for (int32_t i = 0; i < kObjects / 2; ++i)
        AttachObject(order[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < kObjects / 2; ++i) {
        DetachObject(order[static_cast<size_t>(i)]);
        AttachObject(order[static_cast<size_t>(kObjects / 2 + i)]);
        EXPECT_EQ(ivrel::owner_of(order[static_cast<size_t>(i)]), 0u);
    }
    EXPECT_EQ(attached_count(self), kObjects / 2);
    ObjectList *list = ObjectListCreate(kObjects / 2);
    for (int32_t i = 0; i < kObjects / 2; ++i)
        ObjectListSet(list, order[static_cast<size_t>(kObjects - 1 - i)], i);
    DetachObjectList(list);
    ObjectListDelete(list);
    const uint64_t walked = ivrel::collection_slot_walks() - before;

    EXPECT_EQ(attached_count(self), 0);
    for (void *object : objects_)
        EXPECT_EQ(ivrel::owner_of(object), 0u);
    // About 3 walks a removal at most; a renumbering of every slot each
    // thousand removals would walk some 10^6 slots here.
    EXPECT_LE(walked, uint64_t{8} * kObjects);
}

// Giving up everything at once (ThreadDetach) goes through the kinds in
// their order; the walks stay a few per object.
TEST_F(OwnershipScale, GivingUpEverythingCostsTheNumberHeld)
{
    constexpr int32_t kObjects = 30000;
    make(kObjects);
    for (void *object : objects_)
        AttachObject(object);
    const uint64_t before = ivrel::collection_slot_walks();
    ThreadDetach();
    const uint64_t walked = ivrel::collection_slot_walks() - before;
    EXPECT_EQ(attached_count(self), 0);
    for (void *object : objects_)
        EXPECT_EQ(ivrel::owner_of(object), 0u);
    EXPECT_LE(walked, uint64_t{12} * kObjects);
}

}  // namespace

}  // namespace ownership_scale_test
