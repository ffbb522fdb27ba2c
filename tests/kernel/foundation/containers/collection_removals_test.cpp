// Collections whose removals by object leave holes (a thread's list of the
// objects it owns): they answer every operation as a plain collection that
// took the same objects out one by one, and removals in any order cost their
// number, whatever the size.
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_removals.h"
#include "ivrel_collection.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace collection_removals_test {

namespace {

using namespace ivtest;

// A kernel-like object that counts its references.
struct Counted {
    ObjectHeader header;
};

ivbool counted_delete(void *object)
{
    auto *c = static_cast<Counted *>(object);
    if (--c->header.refCount == 0)
        delete c;
    return TRUE;
}

ivbool counted_increase(void *object)
{
    ++static_cast<Counted *>(object)->header.refCount;
    return TRUE;
}

Counted *make_counted() { return new Counted{{OBJ_VARIABLE, nullptr, counted_delete, nullptr, counted_increase, 1}}; }

std::vector<void *> members_of(Collection *col)
{
    ObjectList *list = COL_GetObjectList(col, 0, 0);
    std::vector<void *> members;
    for (int32_t i = 0; list && i < list->count; ++i)
        members.push_back(list->objects[i]);
    ObjectListDelete(list);
    return members;
}

class CollectionRemovals : public KernelTest {
protected:
    void TearDown() override
    {
        COL_Delete(plain_);
        COL_Delete(holes_);
        for (Counted *object : objects_)
            counted_delete(object);
        KernelTest::TearDown();
    }

    // n objects appended to both collections; one in ten twice.
    void fill(int32_t n)
    {
        plain_ = COL_Create("plain");
        holes_ = COL_Create("holes");
        ivrel::collection_leaves_holes(holes_);
        // Room in large steps: growing by the default block of slots would
        // copy the slots once per block.
        COL_SetBlocksize(plain_, 1 << 16);
        COL_SetBlocksize(holes_, 1 << 16);
        for (int32_t i = 0; i < n; ++i) {
            objects_.push_back(make_counted());
            for (int times = i % 10 == 3 ? 2 : 1; times > 0; --times) {
                ASSERT_TRUE(COL_AppendObject(plain_, objects_.back(), TRUE));
                ASSERT_TRUE(COL_AppendObject(holes_, objects_.back(), TRUE));
            }
        }
    }

    std::vector<Counted *> objects_;
    Collection *plain_ = nullptr;
    Collection *holes_ = nullptr;
};

// Removals, appends and reads mixed at random: members, order, count, the
// cursor that each removal leaves and the references held stay those of
// the plain collection.
TEST_F(CollectionRemovals, AnswerAsAPlainCollection)
{
    fill(300);
    std::mt19937 random(27);
    for (int step = 0; step < 3000; ++step) {
        Counted *object = objects_[random() % objects_.size()];
        const unsigned what = random() % 10;
        if (what < 6) {
            EXPECT_EQ(COL_RemoveObject(holes_, object), COL_RemoveObject(plain_, object)) << step;
        } else if (what < 8) {
            EXPECT_TRUE(COL_AppendObject(plain_, object, TRUE));
            EXPECT_TRUE(COL_AppendObject(holes_, object, TRUE));
        } else if (what == 8) {
            EXPECT_EQ(COL_ObjectIn(holes_, object), COL_ObjectIn(plain_, object)) << step;
        }
        ASSERT_EQ(COL_GetCount(holes_), COL_GetCount(plain_)) << step;
        if (step % 50 == 0 || what == 9) {
            EXPECT_EQ(ivrel::collection_cursor(holes_), ivrel::collection_cursor(plain_)) << step;
            EXPECT_EQ(members_of(holes_), members_of(plain_)) << step;
            void *atPlain = COL_GetObject(plain_, TRUE);
            void *atHoles = COL_GetObject(holes_, TRUE);
            EXPECT_EQ(atHoles, atPlain) << step;
            releaseRef(atPlain);
            releaseRef(atHoles);
        }
    }
    EXPECT_EQ(members_of(holes_), members_of(plain_));
    // Each object is held once by the test and once per slot of each collection.
    const std::vector<void *> members = members_of(plain_);
    for (Counted *object : objects_)
        EXPECT_EQ(object->header.refCount, 1 + 2 * std::count(members.begin(), members.end(), object));
}

// The thread registry's removal (collection_remove_object, a collection
// never attached) answers as COL_RemoveObject on a plain collection: the
// last member taken off the end, any other member, a stranger, and a
// removal after holes were left.
TEST_F(CollectionRemovals, TheRegistryRemovalAnswersAsAPlainCollection)
{
    fill(40);
    ASSERT_TRUE(COL_SetAttachFlag(holes_));
    Counted *stranger = make_counted();
    std::mt19937 random(5);
    for (int step = 0; step < 400; ++step) {
        const std::vector<void *> members = members_of(plain_);
        const unsigned what = random() % 8;
        void *object = nullptr;
        if (what < 4 && !members.empty())
            object = members.back();  // the last, taken off the end
        else if (what < 6 && !members.empty())
            object = members[random() % members.size()];
        else if (what == 6)
            object = stranger;
        if (object) {
            EXPECT_EQ(ivrel::collection_remove_object(holes_, object), COL_RemoveObject(plain_, object) != FALSE)
                << step;
        } else {
            // Appended by the registry's append or by COL_AppendObject in turn.
            Counted *added = objects_[random() % objects_.size()];
            ASSERT_TRUE(COL_AppendObject(plain_, added, TRUE));
            if (step % 2 == 0)
                ASSERT_TRUE(ivrel::collection_append_member(holes_, added));
            else
                ASSERT_TRUE(COL_AppendObject(holes_, added, TRUE));
        }
        ASSERT_EQ(COL_GetCount(holes_), COL_GetCount(plain_)) << step;
        // Read every few steps only: a read closes the holes left meanwhile.
        if (step % 5 == 4) {
            ASSERT_EQ(ivrel::collection_cursor(holes_), ivrel::collection_cursor(plain_)) << step;
            ASSERT_EQ(members_of(holes_), members_of(plain_)) << step;
        }
    }
    const std::vector<void *> members = members_of(plain_);
    for (Counted *object : objects_)
        EXPECT_EQ(object->header.refCount, 1 + 2 * std::count(members.begin(), members.end(), object));
    EXPECT_EQ(stranger->header.refCount, 1);
    counted_delete(stranger);
}

// The thread registry's append (collection_append_member) answers as
// COL_AppendObject by reference: on slots with room and on full ones, on an
// empty collection and after removals, the members, their order, the
// cursor, the count and the references held are the same.
TEST_F(CollectionRemovals, TheRegistryAppendAnswersAsAPlainCollection)
{
    struct Case {
        int32_t blockSize;  // 1: the slots are full at every append
        int32_t first;      // members before the appends
        int32_t removed;    // of them taken off the end first
    };
    const Case cases[] = {{1, 0, 0}, {1, 5, 2}, {4, 0, 0}, {4, 7, 7}, {64, 3, 1}, {64, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.blockSize * 10000 + c.first * 100 + c.removed);
        Collection *plain = COL_Create("plain");
        Collection *registry = COL_Create("registry");
        ASSERT_TRUE(COL_SetAttachFlag(plain));
        ASSERT_TRUE(COL_SetAttachFlag(registry));
        ivrel::collection_leaves_holes(registry);
        COL_SetBlocksize(plain, c.blockSize);
        COL_SetBlocksize(registry, c.blockSize);
        std::vector<Counted *> made;
        for (int32_t i = 0; i < c.first + 6; ++i)
            made.push_back(make_counted());
        for (int32_t i = 0; i < c.first; ++i) {
            ASSERT_TRUE(COL_AppendObject(plain, made[i], TRUE));
            ASSERT_TRUE(COL_AppendObject(registry, made[i], TRUE));
        }
        for (int32_t i = c.first - 1; i >= c.first - c.removed; --i) {
            ASSERT_TRUE(COL_RemoveObject(plain, made[i]));
            ASSERT_TRUE(ivrel::collection_remove_object(registry, made[i]));
        }
        for (int32_t i = c.first; i < c.first + 6; ++i) {
            ASSERT_TRUE(COL_AppendObject(plain, made[i], TRUE));
            ASSERT_TRUE(ivrel::collection_append_member(registry, made[i]));
            ASSERT_EQ(COL_GetCount(registry), COL_GetCount(plain));
            ASSERT_EQ(ivrel::collection_cursor(registry), ivrel::collection_cursor(plain));
        }
        EXPECT_EQ(members_of(registry), members_of(plain));
        const std::vector<void *> members = members_of(plain);
        for (Counted *object : made)
            EXPECT_EQ(object->header.refCount, 1 + 2 * std::count(members.begin(), members.end(), object));
        COL_Delete(plain);
        COL_Delete(registry);
        for (Counted *object : made)
            EXPECT_EQ(object->header.refCount, 1);
        for (Counted *object : made)
            counted_delete(object);
    }
}

// Every member taken out in random order: the slots never exceed twice the
// members left, and the walks over the slots (closing holes, numbering the
// slots for the search aids) stay a small multiple of the removals.  The
// removals from the middle of a plain collection renumber its search aids
// every thousand removals, a walk of every slot each time.
TEST_F(CollectionRemovals, RemovalsInAnyOrderCostTheirNumber)
{
    constexpr int32_t kMembers = 200000;
    fill(kMembers);
    std::vector<Counted *> order;
    for (size_t i = 0; i < objects_.size(); ++i)
        for (int times = i % 10 == 3 ? 2 : 1; times > 0; --times)
            order.push_back(objects_[i]);
    std::shuffle(order.begin(), order.end(), std::mt19937(24));

    const uint64_t before = ivrel::collection_slot_walks();
    int32_t left = COL_GetCount(holes_);
    int32_t mostSlots = 0;
    for (Counted *object : order) {
        ASSERT_TRUE(COL_RemoveObject(holes_, object));
        --left;
        mostSlots = std::max(mostSlots, ivrel::collection_slots(holes_) - 2 * left);
    }
    const uint64_t walked = ivrel::collection_slot_walks() - before;
    EXPECT_LE(mostSlots, 2);
    EXPECT_LE(walked, uint64_t{5} * order.size());
    EXPECT_EQ(left, 0);
    EXPECT_EQ(COL_GetCount(holes_), 0);
    EXPECT_TRUE(members_of(holes_).empty());
    for (size_t i = 0; i < objects_.size(); ++i)
        ASSERT_EQ(objects_[i]->header.refCount, 1 + (i % 10 == 3 ? 2 : 1)) << "the test's and the plain collection's";
}

// A collection emptied by removals gives up the aid that finds a member's
// slot: filling it again enters nothing there until a search by object
// needs it, which then finds every member and answers as before.
class CollectionRefill : public KernelTest {};

TEST_F(CollectionRefill, AnEmptiedCollectionFilledAgainIndexesOnlyWhenSearched)
{
    constexpr int32_t kMembers = 1000;
    Collection *col = COL_Create("refill");
    std::vector<Counted *> objects;
    for (int32_t i = 0; i < kMembers; ++i) {
        objects.push_back(make_counted());
        ASSERT_TRUE(COL_AppendObject(col, objects.back(), TRUE));
    }
    // A search by object builds the aid; the removals keep it in step.
    EXPECT_TRUE(COL_ObjectIn(col, objects.back()));
    for (Counted *object : objects)
        ASSERT_TRUE(COL_RemoveObject(col, object));
    ASSERT_EQ(COL_GetCount(col), 0);

    const uint64_t before = ivrel::collection_members_entered();
    for (auto object = objects.rbegin(); object != objects.rend(); ++object)
        ASSERT_TRUE(COL_AppendObject(col, *object, TRUE));
    EXPECT_EQ(ivrel::collection_members_entered() - before, 0u);

    // The first search builds it over the slots once; later ones use it.
    for (int32_t i = 0; i < kMembers; ++i) {
        ASSERT_TRUE(COL_ObjectIn(col, objects[static_cast<size_t>(i)]));
        ASSERT_EQ(ivrel::collection_cursor(col), kMembers - 1 - i);
    }
    EXPECT_EQ(ivrel::collection_members_entered() - before, static_cast<uint64_t>(kMembers));
    Counted *stranger = make_counted();
    EXPECT_FALSE(COL_ObjectIn(col, stranger));
    counted_delete(stranger);
    for (size_t i = 0; i < objects.size(); i += 2)
        ASSERT_TRUE(COL_RemoveObject(col, objects[i]));
    EXPECT_EQ(COL_GetCount(col), kMembers / 2);
    EXPECT_EQ(members_of(col).front(), objects.back());
    COL_Delete(col);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(objects[i]->header.refCount, 1) << i;
    for (Counted *object : objects)
        counted_delete(object);
}

}  // namespace

}  // namespace collection_removals_test
