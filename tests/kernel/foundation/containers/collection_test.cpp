#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/growable_array_work.h"
#include "objects/kind.h"
#include "foundation/text/name_lookup.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "platform/thread.h"
#include "new_count.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace collection_test {

namespace {

using namespace ivtest;

// A kernel-like object whose operations count what the collection does to it.
struct Probe {
    ObjectHeader header;
    char label;
    int copies = 0;  // times its copy operation ran
    int prints = 0;
    bool destroyed = false;
    Probe *copyOf = nullptr;
};

std::vector<Probe *> g_copies;    // copies made by the copy operation; freed by the fixture
Collection *g_watched = nullptr;  // collection whose count a destroyed probe records
int32_t g_countAtDestruction = -1;
std::atomic<int> g_destructions{0};  // probes whose last reference went

ivbool probe_delete(void *object)
{
    Probe *p = static_cast<Probe *>(object);
    if (--p->header.refCount == 0) {
        p->destroyed = true;
        if (g_watched)
            g_countAtDestruction = COL_GetCount(g_watched);
        // Counted last: a test that waits for the count on another thread
        // may reset the rest as soon as it sees it.
        ++g_destructions;
    }
    return TRUE;
}
ivbool probe_increase(void *object)
{
    ++static_cast<Probe *>(object)->header.refCount;
    return TRUE;
}
ivbool probe_print(void *object)
{
    ++static_cast<Probe *>(object)->prints;
    return TRUE;
}
void *probe_copy(void *object)
{
    Probe *p = static_cast<Probe *>(object);
    ++p->copies;
    Probe *c = new Probe{{OBJ_VARIABLE, probe_copy, probe_delete, probe_print, probe_increase, 1}, p->label};
    c->copyOf = p;
    g_copies.push_back(c);
    return c;
}

class CollectionTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        for (int i = 0; i < 8; ++i)
            probes_[i] = Probe{{OBJ_VARIABLE, probe_copy, probe_delete, probe_print, probe_increase, 1},
                               static_cast<char>('A' + i)};
    }
    void TearDown() override
    {
        for (Probe *c : g_copies)
            delete c;
        g_copies.clear();
        g_watched = nullptr;
        g_countAtDestruction = -1;
    }

    Probe *probe(char label) { return &probes_[label - 'A']; }

    Collection *with(const char *labels, const char *name = "test")
    {
        Collection *col = COL_Create(name);
        for (const char *l = labels; *l; ++l)
            EXPECT_TRUE(COL_AppendObject(col, probe(*l), TRUE));
        return col;
    }

    // The labels of the members in order; '-' for an empty slot.
    static std::string labels(Collection *col)
    {
        ObjectList *list = COL_GetObjectList(col, 0, 0);
        std::string s;
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
            s += list->objects[i] ? static_cast<Probe *>(list->objects[i])->label : '-';
        ObjectListDelete(list);
        return s;
    }

    // Makes the slot at index empty (the member's reference is given back).
    static void empty_slot(Collection *col, int32_t index)
    {
        releaseRef(COL_MoveAbsolute(col, index));
        ASSERT_TRUE(COL_ModifyObject(col, nullptr, TRUE));
    }

    Probe probes_[8];
};

TEST_F(CollectionTest, DeleteGivesBackEveryMemberOnceWhenTheLastReferenceGoes)
{
    Collection *col = with("AB");
    EXPECT_EQ(probe('A')->header.refCount, 2);
    ASSERT_TRUE(COL_IncreaseRef(col));
    EXPECT_TRUE(COL_Delete(col));
    EXPECT_EQ(COL_GetCount(col), 2);  // still alive, members untouched
    EXPECT_EQ(probe('A')->header.refCount, 2);
    EXPECT_TRUE(releaseRef(col));
    EXPECT_EQ(probe('A')->header.refCount, 1);
    EXPECT_EQ(probe('B')->header.refCount, 1);
}

// A collection made in a part block with room for its first members works
// as one made alone: it grows past that room (each step of the table
// adds members after the previous), renames itself away from the shared
// name, and gives back every member once; the block goes with its last part.
TEST_F(CollectionTest, CollectionMadeInABlockGrowsRenamesAndGivesBackItsMembers)
{
    struct Step {
        const char *added;     // appended after the block's members
        const char *rename;    // COL_SetName afterwards, or none
        const char *expected;  // members in order
    };
    const Step steps[] = {
        {"", nullptr, "AB"},
        {"C", nullptr, "ABC"},
        {"CDEFG", "renamed", "ABCDEFG"},
        {"", "renamed", "AB"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.expected);
        void *members[] = {probe('A'), probe('B')};
        for (void *member : members)
            increaseRef(member);  // the references the collection takes over
        const size_t bytes = ivrel::collection_block_size(2);
        ivrel::PartBlock *block = ivrel::make_part_block(bytes, 1);
        ASSERT_NE(block, nullptr);
        Collection *col = ivrel::collection_made_in(block, 0, "shared", members, 2);
        ASSERT_NE(col, nullptr);
        EXPECT_STREQ(COL_GetName(col, TRUE), "shared");
        for (const char *l = step.added; *l; ++l)
            EXPECT_TRUE(COL_AppendObject(col, probe(*l), TRUE));
        if (step.rename) {
            EXPECT_TRUE(COL_SetName(col, step.rename));
            EXPECT_STREQ(COL_GetName(col, TRUE), step.rename);
        }
        EXPECT_EQ(labels(col), step.expected);
        EXPECT_EQ(probe('A')->header.refCount, 2);
        EXPECT_TRUE(releaseRef(col));
        for (const char *l = step.expected; *l; ++l)
            EXPECT_EQ(probe(*l)->header.refCount, 1) << *l;
    }
}

// A collection made in a part block from a list of members (absent ones
// passed over) is in the state the same members appended one by one leave:
// members in order, count, the member at the cursor, and whether the slots
// are known to be sorted; an append afterwards lands after the last.
TEST_F(CollectionTest, CollectionMadeInABlockIsInTheStateOfItsAppends)
{
    const char *cases[] = {"", "A", "AB", "A-B", "--A", "AB--", "CBA", "-"};
    for (const char *given : cases) {
        SCOPED_TRACE(given);
        std::vector<void *> members;
        std::string present;
        for (const char *l = given; *l; ++l) {
            members.push_back(*l == '-' ? nullptr : probe(*l));
            if (*l != '-') {
                increaseRef(probe(*l));  // the reference the collection takes over
                present += *l;
            }
        }
        const auto count = static_cast<int32_t>(members.size());
        ivrel::PartBlock *block = ivrel::make_part_block(ivrel::collection_block_size(count), 1);
        ASSERT_NE(block, nullptr);
        Collection *made = ivrel::collection_made_in(block, 0, "shared", members.data(), count);
        Collection *appended = with(present.c_str());
        EXPECT_EQ(labels(made), present);
        EXPECT_EQ(COL_GetCount(made), COL_GetCount(appended));
        EXPECT_EQ(ivrel::collection_sorted(made), ivrel::collection_sorted(appended));
        void *atCursor = COL_GetObject(made, TRUE);
        void *peerAtCursor = COL_GetObject(appended, TRUE);
        EXPECT_EQ(atCursor, peerAtCursor);
        releaseRef(atCursor);
        releaseRef(peerAtCursor);
        EXPECT_TRUE(COL_AppendObject(made, probe('H'), TRUE));
        EXPECT_TRUE(COL_AppendObject(appended, probe('H'), TRUE));
        EXPECT_EQ(labels(made), present + "H");
        EXPECT_EQ(ivrel::collection_sorted(made), ivrel::collection_sorted(appended));
        EXPECT_TRUE(releaseRef(made));
        COL_Delete(appended);
        for (const Probe &p : probes_)
            EXPECT_EQ(p.header.refCount, 1) << p.label;
    }
}

// The changes that move, free or reuse slots, made to a collection whose
// slots are still its block's: an insert at a full front, removals at the
// front followed by appends (the free front slots taken back in place), an
// emptying and refill, a sort before the move.  Each leaves the members in
// order and gives every one back once; a slot of the block freed or written
// after the move shows up as a crash or a sanitizer report.
TEST_F(CollectionTest, CollectionMadeInABlockMovesAndReusesItsSlots)
{
    struct Case {
        const char *name;
        void (*change)(Collection *col, Probe *probes);
        const char *expected;
    };
    const Case cases[] = {
        {"insert at the front",
         [](Collection *col, Probe *p) {
             releaseRef(COL_MoveToTop(col));
             EXPECT_TRUE(COL_InsertObject(col, &p['D' - 'A'], TRUE));
         },
         "DABC"},
        {"front removed, then appended",
         [](Collection *col, Probe *p) {
             releaseRef(COL_MoveToTop(col));
             EXPECT_TRUE(COL_DeleteObject(col));
             for (char l : {'D', 'E', 'F'})
                 EXPECT_TRUE(COL_AppendObject(col, &p[l - 'A'], TRUE));
         },
         "BCDEF"},
        {"emptied and refilled",
         [](Collection *col, Probe *p) {
             EXPECT_TRUE(COL_DeleteAllObjects(col));
             for (char l : {'E', 'D', 'G', 'F'})
                 EXPECT_TRUE(COL_AppendObject(col, &p[l - 'A'], TRUE));
         },
         "EDGF"},
        {"sorted, then appended",
         [](Collection *col, Probe *p) {
             EXPECT_TRUE(COL_Sort(col, [](void *a, void *b) noexcept -> int32_t {
                 return static_cast<Probe *>(b)->label - static_cast<Probe *>(a)->label;
             }));
             EXPECT_TRUE(COL_AppendObject(col, &p['D' - 'A'], TRUE));
         },
         "CBAD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *members[] = {probe('A'), probe('B'), probe('C')};
        for (void *member : members)
            increaseRef(member);  // the references the collection takes over
        ivrel::PartBlock *block = ivrel::make_part_block(ivrel::collection_block_size(3), 1);
        ASSERT_NE(block, nullptr);
        Collection *col = ivrel::collection_made_in(block, 0, "shared", members, 3);
        c.change(col, probes_);
        EXPECT_EQ(labels(col), c.expected);
        EXPECT_TRUE(releaseRef(col));
        for (const Probe &p : probes_)
            EXPECT_EQ(p.header.refCount, 1) << p.label;
    }
}

TEST_F(CollectionTest, ByReferenceStoresTheObjectAndByCopyAFreshCopy)
{
    Collection *col = COL_Create("c");
    ASSERT_TRUE(COL_AppendObject(col, probe('A'), TRUE));
    ASSERT_TRUE(COL_AppendObject(col, probe('B'), FALSE));
    EXPECT_EQ(probe('A')->header.refCount, 2);
    EXPECT_EQ(probe('B')->header.refCount, 1);
    EXPECT_EQ(probe('B')->copies, 1);

    Probe *stored = static_cast<Probe *>(COL_MoveToBottom(col));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->copyOf, probe('B'));
    EXPECT_EQ(stored->header.refCount, 2);  // the collection's and ours
    releaseRef(stored);

    // COL_GetObject by copy hands out another copy of the element at the cursor.
    Probe *copy = static_cast<Probe *>(COL_GetObject(col, FALSE));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->copyOf, stored);
    releaseRef(copy);

    // A missing object adds nothing and succeeds.
    EXPECT_TRUE(COL_AppendObject(col, nullptr, TRUE));
    EXPECT_TRUE(COL_InsertObject(col, nullptr, FALSE));
    EXPECT_EQ(COL_GetCount(col), 2);
    COL_Delete(col);
    EXPECT_TRUE(stored->destroyed);
}

TEST_F(CollectionTest, AddingByCopyWithoutCopyOperationIsRefused)
{
    Probe plain{{OBJ_VARIABLE, nullptr, probe_delete, nullptr, probe_increase, 1}, 'p'};
    Collection *col = COL_Create("c");
    EXPECT_FALSE(COL_AppendObject(col, &plain, FALSE));
    EXPECT_EQ(last_report().code, AO_NO_COPY_FUNCTION);
    EXPECT_EQ(COL_GetCount(col), 0);
    EXPECT_EQ(plain.header.refCount, 1);
    COL_Delete(col);
}

TEST_F(CollectionTest, AddObjectAddsOnlyNewMembersAndLeavesTheCursorOnTheHit)
{
    Collection *col = with("AB");
    EXPECT_TRUE(COL_AddObject(col, probe('A'), TRUE));
    EXPECT_EQ(labels(col), "AB");
    EXPECT_EQ(probe('A')->header.refCount, 2);
    Probe *current = static_cast<Probe *>(COL_GetObject(col, TRUE));
    EXPECT_EQ(current, probe('A'));
    releaseRef(current);

    EXPECT_TRUE(COL_AddObject(col, probe('C'), TRUE));
    EXPECT_EQ(labels(col), "ABC");
    EXPECT_EQ(probe('C')->header.refCount, 2);
    current = static_cast<Probe *>(COL_GetObject(col, TRUE));
    EXPECT_EQ(current, probe('C'));
    releaseRef(current);
    COL_Delete(col);
}

TEST_F(CollectionTest, MembershipScansStopAtTheFirstEmptySlot)
{
    Collection *col = with("AHB");
    empty_slot(col, 1);
    EXPECT_EQ(probe('H')->header.refCount, 1);
    EXPECT_EQ(labels(col), "A-B");
    EXPECT_TRUE(COL_ObjectIn(col, probe('A')));
    EXPECT_FALSE(COL_ObjectIn(col, probe('B')));
    EXPECT_TRUE(COL_AddObject(col, probe('B'), TRUE));  // B behind the gap is not seen
    EXPECT_EQ(labels(col), "A-BB");

    ObjectList *list = ObjectListCreate(3);
    ObjectListSet(list, probe('B'), 0);
    ObjectListSet(list, probe('C'), 2);  // entry 1 stays empty and is skipped
    EXPECT_TRUE(COL_AddObjectList(col, list, TRUE));
    EXPECT_EQ(labels(col), "A-BBBC");
    EXPECT_TRUE(COL_AppendObjectList(col, list, TRUE));
    EXPECT_EQ(labels(col), "A-BBBCBC");
    ObjectListDelete(list);
    EXPECT_EQ(probe('B')->header.refCount, 5);
    COL_Delete(col);
    EXPECT_EQ(probe('B')->header.refCount, 1);
    EXPECT_EQ(probe('C')->header.refCount, 1);
}

TEST_F(CollectionTest, RemovalWalksBackwardsAndDropsEmptySlotsOnTheWay)
{
    struct Case {
        const char *members;
        int emptyAt;  // -1: none
        bool all;
        char removed;
        bool result;
        const char *after;
    };
    const Case cases[] = {
        {"ABA", -1, false, 'A', true, "AB"},   // the later occurrence only
        {"AHBA", 1, false, 'A', true, "A-B"},  // stops before reaching the gap
        {"AHB", 1, false, 'C', false, "AB"},   // no occurrence, gap dropped
        {"AHBAA", 1, true, 'A', true, "B"},    // every occurrence and every gap
        {"B", -1, true, 'A', false, "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.members);
        Collection *col = with(c.members);
        if (c.emptyAt >= 0)
            empty_slot(col, c.emptyAt);
        const ivbool result =
            c.all ? COL_RemoveAllObjects(col, probe(c.removed)) : COL_RemoveObject(col, probe(c.removed));
        EXPECT_EQ(result != 0, c.result);
        EXPECT_EQ(labels(col), c.after);
        COL_Delete(col);
        for (Probe &p : probes_)
            EXPECT_EQ(p.header.refCount, 1) << p.label;
    }
    Collection *col = with("A");
    EXPECT_FALSE(COL_RemoveObject(col, nullptr));
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "anyObj");
    COL_Delete(col);
}

TEST_F(CollectionTest, InsertObjectListReversesTheListAtTheCursor)
{
    ObjectList *list = ObjectListCreate(3);
    for (int i = 0; i < 3; ++i)
        ObjectListSet(list, probe(static_cast<char>('A' + i)), i);
    Collection *col = COL_Create("c");
    EXPECT_TRUE(COL_InsertObjectList(col, list));
    EXPECT_EQ(labels(col), "CBA");
    EXPECT_EQ(probe('A')->header.refCount, 3);  // ours, the list's, the collection's

    Collection *second = with("DE");
    releaseRef(COL_MoveAbsolute(second, 1));
    EXPECT_TRUE(COL_InsertObjectList(second, list));
    EXPECT_EQ(labels(second), "DCBAE");
    EXPECT_FALSE(COL_InsertObjectList(second, nullptr));
    ObjectListDelete(list);
    COL_Delete(col);
    COL_Delete(second);
    EXPECT_EQ(probe('A')->header.refCount, 1);
}

TEST_F(CollectionTest, ModifyReplacesTheElementAtTheCursor)
{
    Collection *col = with("AB");
    releaseRef(COL_MoveToTop(col));
    EXPECT_TRUE(COL_ModifyObject(col, probe('C'), TRUE));
    EXPECT_EQ(labels(col), "CB");
    EXPECT_EQ(probe('A')->header.refCount, 1);
    EXPECT_EQ(probe('C')->header.refCount, 2);
    COL_Delete(col);

    Collection *empty = COL_Create("empty");
    EXPECT_FALSE(COL_ModifyObject(empty, probe('A'), TRUE));
    EXPECT_EQ(last_report().code, AO_ARRAY_ERROR);
    EXPECT_EQ(last_report().parameter, "empty");
    EXPECT_EQ(probe('A')->header.refCount, 1);
    COL_Delete(empty);
}

TEST_F(CollectionTest, DeleteAllDestroysMembersOnlyAfterTheCollectionIsEmpty)
{
    Collection *col = with("AB");
    releaseRef(probe('A'));  // the collection holds the last references
    releaseRef(probe('B'));
    g_watched = col;
    EXPECT_TRUE(COL_DeleteAllObjects(col));
    EXPECT_TRUE(probe('A')->destroyed);
    EXPECT_TRUE(probe('B')->destroyed);
    EXPECT_EQ(g_countAtDestruction, 0);
    EXPECT_EQ(COL_GetCount(col), 0);
    EXPECT_TRUE(COL_DeleteAllObjects(col));
    g_watched = nullptr;
    COL_Delete(col);
}

// Emptying a large collection (an instance pool, say) takes linear time: the
// slots it moves stay a few per member.
TEST_F(CollectionTest, DeleteAllOfALargeCollectionIsQuick)
{
    const int32_t n = heavy_size(400000, 40000);
    Collection *col = COL_Create("pool");
    COL_SetBlocksize(col, n);
    for (int32_t i = 0; i < n; ++i)
        ASSERT_TRUE(COL_AppendObject(col, probe(i % 2 ? 'A' : 'B'), TRUE));
    const uint64_t movedBefore = ivrel::arr_slots_moved();
    const uint64_t newsBefore = news_so_far();
    EXPECT_TRUE(COL_DeleteAllObjects(col));
    EXPECT_LE(ivrel::arr_slots_moved() - movedBefore, 2 * uint64_t(n));
    EXPECT_LE(news_so_far() - newsBefore, 4 * uint64_t(n));
    EXPECT_EQ(COL_GetCount(col), 0);
    EXPECT_EQ(probe('A')->header.refCount, 1);
    EXPECT_EQ(probe('B')->header.refCount, 1);
    EXPECT_TRUE(COL_AppendObject(col, probe('C'), TRUE));  // still usable
    EXPECT_EQ(labels(col), "C");
    COL_Delete(col);
}

ArrKeyCompareFunc name_compare()
{
    return reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&COL_CompareName));
}

// Large collections answer membership and name searches from an index kept
// beside the slots.  A model of the walks the operations describe checks
// the slots, the cursor and every answer through a long random mix of
// changes, with duplicates, empty slots, members of another kind and
// renamed members.
TEST_F(CollectionTest, SearchesOfLargeCollectionsAnswerAsTheirWalks)
{
    constexpr int kObjects = 90;
    std::vector<Collection *> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.push_back(COL_Create(("Name" + std::to_string(i % 60)).c_str()));
    void *other = probe('A');  // another kind: its name compare reports

    std::vector<void *> model;  // the slots
    int32_t cursor = 0;
    auto name_of = [](void *element) -> std::string {
        return element && getObjType(element) == OBJ_COLLECTION ? COL_GetName(static_cast<Collection *>(element), TRUE)
                                                                : std::string();
    };
    auto take_out = [&](int32_t at) {
        model.erase(model.begin() + at);
        if (cursor == static_cast<int32_t>(model.size()) && !model.empty())
            --cursor;
    };
    auto scan = [&](void *object) {  // the membership walk
        int32_t i = 0;
        for (; i < static_cast<int32_t>(model.size()) && model[i]; ++i)
            if (model[i] == object) {
                cursor = i;
                return true;
            }
        if (!model.empty())
            cursor = i < static_cast<int32_t>(model.size()) ? i : static_cast<int32_t>(model.size()) - 1;
        return false;
    };

    Collection *col = COL_Create("large");
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto any_object = [&]() -> void * { return pick(40) == 0 ? other : objects[pick(kObjects)]; };
    for (int step = 0; step < 6000; ++step) {
        const int32_t size = static_cast<int32_t>(model.size());
        // Grow while small, so that most steps work on a collection above
        // the index threshold.
        const int op = size < 40 ? pick(3) : pick(14);
        void *object = any_object();
        SCOPED_TRACE("step " + std::to_string(step) + " op " + std::to_string(op));
        switch (op) {
        case 0:  // add unless a member
            ASSERT_TRUE(COL_AddObject(col, object, TRUE));
            if (!scan(object)) {
                model.push_back(object);
                cursor = size;
            }
            break;
        case 1:  // append
            ASSERT_TRUE(COL_AppendObject(col, object, TRUE));
            model.push_back(object);
            cursor = size;
            break;
        case 2:  // insert at the cursor
            ASSERT_TRUE(COL_InsertObject(col, object, TRUE));
            cursor = std::clamp(cursor, 0, size);
            model.insert(model.begin() + cursor, object);
            break;
        case 3:
        case 4: {  // remove the last occurrence, oldest members first more often
            if (op == 4 && size > 0 && model.front())
                object = model.front();
            bool removed = false;
            for (int32_t i = size - 1; i >= 0 && !removed; --i) {
                cursor = i;
                if (!model[i]) {
                    take_out(i);
                } else if (model[i] == object) {
                    take_out(i);
                    removed = true;
                }
            }
            ASSERT_EQ(COL_RemoveObject(col, object), removed);
            break;
        }
        case 5:  // membership
            ASSERT_EQ(COL_ObjectIn(col, object), scan(object));
            break;
        case 6:  // an empty slot now and then
            if (size > 0 && pick(4) == 0) {
                releaseRef(COL_MoveAbsolute(col, cursor));
                ASSERT_TRUE(COL_ModifyObject(col, nullptr, TRUE));
                model[cursor] = nullptr;
            }
            break;
        case 7:  // delete at the cursor
            ASSERT_TRUE(COL_DeleteObject(col));
            if (size > 0)
                take_out(cursor);
            break;
        case 8:  // delete the first or the last slot
            if (size > 0) {
                cursor = pick(2) ? size - 1 : 0;
                releaseRef(COL_MoveAbsolute(col, cursor));
                ASSERT_TRUE(COL_DeleteObject(col));
                take_out(cursor);
            }
            break;
        case 9:  // move the cursor
            if (size > 0) {
                cursor = pick(size);
                releaseRef(COL_MoveAbsolute(col, cursor));
            }
            break;
        case 10: {  // rename a member
            Collection *renamed = objects[pick(kObjects)];
            ASSERT_TRUE(COL_SetName(renamed, ("Name" + std::to_string(pick(70))).c_str()));
            break;
        }
        default: {  // find by name, exact or ignoring case
            const int32_t mode = pick(2);
            std::string key = "Name" + std::to_string(pick(70));
            if (mode == STRCMP_IGNORE_CASE)
                key[0] = 'n';
            void *expected = nullptr;
            for (int32_t i = 0; i < size && !expected; ++i) {
                const std::string name = name_of(model[i]);
                if (!name.empty() && (mode ? strcasecompare(name.c_str(), key.c_str()) == 0 : name == key)) {
                    expected = model[i];
                    cursor = i;
                }
            }
            void *found = COL_FindObjects(col, key.data(), name_compare(),
                                          reinterpret_cast<void *>(static_cast<intptr_t>(mode)), 1);
            ASSERT_EQ(found, expected) << key;
            releaseRef(found);
            break;
        }
        }
        ObjectList *list = COL_GetObjectList(col, 0, 0);
        ASSERT_EQ(std::vector<void *>(list->objects, list->objects + list->count), model);
        ObjectListDelete(list);
        if (!model.empty()) {
            void *current = COL_GetObject(col, TRUE);
            ASSERT_EQ(current, model[cursor]);
            releaseRef(current);
        }
    }
    COL_Delete(col);

    // Between two searches without any change of the slots, a member takes
    // the name searched for: the next search finds it.
    Collection *named = COL_Create("named");
    for (int i = 0; i < 60; ++i)
        COL_AppendObject(named, objects[i], TRUE);
    auto find = [&](const char *name) {
        void *found = COL_FindObjects(named, const_cast<char *>(name), name_compare(), nullptr, 1);
        releaseRef(found);
        return found;
    };
    COL_SetName(objects[50], "Target");
    EXPECT_EQ(find("Target"), objects[50]);
    EXPECT_EQ(find("Missing"), nullptr);
    COL_SetName(objects[10], "Target");
    COL_SetName(objects[20], "Missing");
    EXPECT_EQ(find("Target"), objects[10]);
    EXPECT_EQ(find("Missing"), objects[20]);
    COL_Delete(named);

    for (Collection *object : objects)
        EXPECT_TRUE(COL_Delete(object));
    EXPECT_EQ(probe('A')->header.refCount, 1);
}

// COL_CompareName registered a second time, as a kind's own name compare,
// counting its calls and the names the search aids read.
uint64_t g_nameCompares = 0;
uint64_t g_nameReads = 0;
int32_t counting_name_compare(void *object, void *key, void *mode)
{
    ++g_nameCompares;
    return COL_CompareName(static_cast<Collection *>(object), static_cast<const char *>(key),
                           static_cast<int32_t>(reinterpret_cast<intptr_t>(mode)));
}
const char *counting_name_of(void *object)
{
    ++g_nameReads;
    return COL_GetName(static_cast<Collection *>(object), TRUE);
}
const ivrel::NameCompareRegistration kCountingNames{{&counting_name_compare, OBJ_COLLECTION, &counting_name_of}};

// The work of a stretch of collection operations: slots moved, operator new
// calls (index tables), name compares and name reads.
struct Work {
    uint64_t moved = ivrel::arr_slots_moved();
    uint64_t news = news_so_far();
    uint64_t compares = g_nameCompares;
    uint64_t reads = g_nameReads;

    void expect_at_most(uint64_t slots, uint64_t allocations, uint64_t nameCompares, uint64_t nameReads,
                        const char *what) const
    {
        EXPECT_LE(ivrel::arr_slots_moved() - moved, slots) << what;
        EXPECT_LE(news_so_far() - news, allocations) << what;
        EXPECT_LE(g_nameCompares - compares, nameCompares) << what;
        EXPECT_LE(g_nameReads - reads, nameReads) << what;
    }
};

// At a hundred thousand members, adding every object, finding each by name
// and removing them oldest first each take about linear time: a few slots
// moved and allocations per member, one name compare per search (the index
// answers it) and each name read about once.
TEST_F(CollectionTest, LargeMembershipAndNameSearchesAreQuick)
{
    const int32_t n = heavy_size(100000, 10000);
    const uint64_t un = uint64_t(n);
    std::vector<Collection *> objects;
    for (int32_t i = 0; i < n; ++i)
        objects.push_back(COL_Create(("member" + std::to_string(i)).c_str()));
    Collection *col = COL_Create("large");
    Work adding;
    for (Collection *object : objects)
        ASSERT_TRUE(COL_AddObject(col, object, TRUE));
    ASSERT_TRUE(COL_AddObject(col, objects[n / 2], TRUE));  // a member already
    ASSERT_EQ(COL_GetCount(col), n);
    adding.expect_at_most(2 * un, 8 * un, 0, 0, "adding");
    Work searching;
    uint64_t searches = 0;
    for (int32_t i = 0; i < n; i += 7) {
        std::string name = "member" + std::to_string(i);
        void *found = COL_FindObjects(col, name.data(), &counting_name_compare, nullptr, 1);
        ASSERT_EQ(found, objects[i]);
        releaseRef(found);
        ++searches;
    }
    searching.expect_at_most(0, 8 * un, 2 * searches, 2 * un, "searching");
    Work removing;
    for (Collection *object : objects)
        ASSERT_TRUE(COL_RemoveObject(col, object));
    removing.expect_at_most(2 * un, 8 * un, 0, 0, "removing");
    EXPECT_EQ(COL_GetCount(col), 0);
    COL_Delete(col);
    for (Collection *object : objects)
        COL_Delete(object);
}

// A run appended at once to a large collection whose searches keep aids
// (built before the run) ends as the appends one by one: the slots, the
// cursor on the last, a reference more on each, and the member and name
// searches finding the new members in their slots.  A missing collection
// takes nothing.
TEST_F(CollectionTest, RunAppendedAtOnceIsFoundAsTheAppendsOneByOne)
{
    constexpr int32_t n = 40, more = 12;  // above the size from which collections keep aids
    std::vector<Collection *> objects;
    for (int32_t i = 0; i < n + more; ++i)
        objects.push_back(COL_Create(("member" + std::to_string(i % 45)).c_str()));
    Collection *together = COL_Create("together");
    Collection *single = COL_Create("single");
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(COL_AppendObject(together, objects[i], TRUE));
        ASSERT_TRUE(COL_AppendObject(single, objects[i], TRUE));
    }
    for (Collection *col : {together, single}) {
        ASSERT_TRUE(COL_ObjectIn(col, objects[0]));  // builds the member aid
        std::string key = "member3";
        releaseRef(COL_FindObjects(col, key.data(), name_compare(), nullptr, 1));  // and the name aid
    }
    std::vector<int32_t> references;
    for (Collection *object : objects)
        references.push_back(static_cast<ObjectHeader *>(static_cast<void *>(object))->refCount);
    ASSERT_TRUE(
        ivrel::collection_append_run(together, reinterpret_cast<void *const *>(objects.data() + n), more, nullptr));
    for (int32_t i = n; i < n + more; ++i)
        ASSERT_TRUE(COL_AppendObject(single, objects[i], TRUE));
    for (int32_t i = n; i < n + more; ++i)
        EXPECT_EQ(static_cast<ObjectHeader *>(static_cast<void *>(objects[i]))->refCount, references[i] + 2) << i;
    EXPECT_EQ(ivrel::collection_cursor(together), ivrel::collection_cursor(single));
    ObjectList *a = COL_GetObjectList(together, 0, 0), *b = COL_GetObjectList(single, 0, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::vector<void *>(a->objects, a->objects + a->count),
              std::vector<void *>(b->objects, b->objects + b->count));
    ObjectListDelete(a);
    ObjectListDelete(b);
    for (int32_t i = n; i < n + more; ++i) {
        for (Collection *col : {together, single}) {
            ASSERT_TRUE(COL_ObjectIn(col, objects[i])) << i;
            EXPECT_EQ(ivrel::collection_cursor(col), i) << i;
            std::string key = COL_GetName(objects[i], TRUE);
            void *found = COL_FindObjects(col, key.data(), name_compare(), nullptr, 1);
            EXPECT_EQ(found, objects[i % 45]) << key;  // the first member of the name
            EXPECT_EQ(ivrel::collection_cursor(col), i % 45) << key;
            releaseRef(found);
        }
    }
    EXPECT_FALSE(ivrel::collection_append_run(nullptr, reinterpret_cast<void *const *>(objects.data()), 1, nullptr));
    EXPECT_TRUE(ivrel::collection_append_run(nullptr, nullptr, 0, nullptr));
    COL_Delete(together);
    COL_Delete(single);
    for (Collection *object : objects)
        COL_Delete(object);
}

// Members taken from the middle and then from the end of an indexed
// collection, and a member appended after them: the index finds the new
// member in its slot, and taking it out takes out that member.
TEST_F(CollectionTest, MemberAppendedAfterRemovalsAtTheEndIsFoundInItsSlot)
{
    constexpr int32_t n = 40;  // above the size from which collections keep an index
    std::vector<Collection *> objects;
    for (int32_t i = 0; i < n; ++i)
        objects.push_back(COL_Create(("member" + std::to_string(i)).c_str()));
    Collection *appended = COL_Create("appended");
    Collection *col = COL_Create("indexed");
    for (Collection *object : objects)
        ASSERT_TRUE(COL_AppendObject(col, object, TRUE));
    ASSERT_TRUE(COL_RemoveObject(col, objects[n - 3]));  // from the middle
    for (int32_t i : {n - 1, n - 2, n - 4})              // from the end, past its slot
        ASSERT_TRUE(COL_RemoveObject(col, objects[i]));
    ASSERT_TRUE(COL_AppendObject(col, appended, TRUE));
    releaseRef(COL_MoveToTop(col));  // the cursor away from it
    ASSERT_TRUE(COL_ObjectIn(col, appended));
    void *current = COL_GetObject(col, TRUE);  // the cursor is on it
    EXPECT_EQ(current, appended);
    releaseRef(current);
    releaseRef(COL_MoveToTop(col));
    ASSERT_TRUE(COL_RemoveObject(col, appended));
    EXPECT_FALSE(COL_ObjectIn(col, appended));
    ObjectList *left = COL_GetObjectList(col, 0, 0);
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(left->count, n - 4);
    for (int32_t i = 0; i < n - 4; ++i)
        EXPECT_EQ(left->objects[i], objects[i]) << i;
    ObjectListDelete(left);
    COL_Delete(col);
    COL_Delete(appended);
    for (Collection *object : objects)
        COL_Delete(object);
}

// A change of a name of one kind keeps the name indexes of the other kinds:
// a search after it reads no names again; a change of the kind's own names,
// or one announced without a kind, makes the next search read them afresh.
TEST_F(CollectionTest, NameIndexesOutliveChangesOfOtherKindsNames)
{
    constexpr int32_t n = 2000;
    std::vector<Collection *> objects;
    for (int32_t i = 0; i < n; ++i)
        objects.push_back(COL_Create(("member" + std::to_string(i)).c_str()));
    Collection *col = COL_Create("named");
    for (Collection *object : objects)
        ASSERT_TRUE(COL_AppendObject(col, object, TRUE));
    const auto find = [&](int32_t i) {
        std::string name = "member" + std::to_string(i);
        void *found = COL_FindObjects(col, name.data(), &counting_name_compare, nullptr, 1);
        EXPECT_EQ(found, objects[i]);
        releaseRef(found);
    };
    find(1);  // the index is made
    struct Case {
        const char *what;
        void (*announce)();
        bool readAgain;
    };
    const Case cases[] = {
        {"an attribute's name", [] { ivrel::names_changed(OBJ_APPLATTR); }, false},
        {"an element's name", [] { ivrel::names_changed(OBJ_APPLELEM); }, false},
        {"a collection's name", [] { ivrel::names_changed(OBJ_COLLECTION); }, true},
        {"some name", [] { ivrel::names_changed(); }, true},
    };
    for (const Case &c : cases) {
        c.announce();
        const uint64_t reads = g_nameReads;
        find(n - 1);
        if (c.readAgain)
            EXPECT_GE(g_nameReads - reads, uint64_t(n)) << c.what;
        else
            EXPECT_LE(g_nameReads - reads, 2u) << c.what;
    }
    COL_Delete(col);
    for (Collection *object : objects)
        COL_Delete(object);
}

// Taking members out of the middle one by one (as a thread gives up the
// objects it took, in the order it took them, while later ones stay) keeps
// the index: the searches between the removals each cost one name compare,
// and the aids are not made afresh for each removal (which would allocate
// a table of every member each time).
TEST_F(CollectionTest, RemovalsFromTheMiddleOfALargeCollectionAreQuick)
{
    const int32_t n = heavy_size(40000, 8000);
    const uint64_t un = uint64_t(n);
    const int32_t every = n / 10;
    std::vector<Collection *> objects;
    for (int32_t i = 0; i < n; ++i)
        objects.push_back(COL_Create(("member" + std::to_string(i)).c_str()));
    Collection *col = COL_Create("large");
    for (Collection *object : objects)
        ASSERT_TRUE(COL_AppendObject(col, object, TRUE));
    Work removing;
    uint64_t searches = 0;
    // The first half from its end, every one in the middle of the slots.
    for (int32_t i = n / 2 - 1; i >= 0; --i) {
        ASSERT_TRUE(COL_RemoveObject(col, objects[i]));
        if (i % every == 0) {
            ASSERT_FALSE(COL_ObjectIn(col, objects[i]));
            ASSERT_TRUE(COL_ObjectIn(col, objects[n - 1 - i]));
            void *current = COL_GetObject(col, TRUE);  // the cursor is on it
            EXPECT_EQ(current, objects[n - 1 - i]);
            releaseRef(current);
            const std::string name = "member" + std::to_string(n / 2 + i);
            void *found = COL_FindObjects(col, const_cast<char *>(name.c_str()), &counting_name_compare, nullptr, 1);
            ASSERT_EQ(found, objects[n / 2 + i]);
            releaseRef(found);
            ++searches;
        }
    }
    ASSERT_EQ(COL_GetCount(col), n / 2);
    for (int32_t i = n - 2; i >= n / 2; i -= 2)  // every other one of the rest
        ASSERT_TRUE(COL_RemoveObject(col, objects[i]));
    ASSERT_EQ(COL_GetCount(col), n / 4);
    ObjectList *list = COL_GetObjectList(col, 0, 0);
    ASSERT_EQ(list->count, n / 4);
    for (int32_t i = 0; i < n / 4; ++i)
        ASSERT_EQ(list->objects[i], objects[n / 2 + 2 * i + 1]);
    ObjectListDelete(list);
    // Slots taken from the middle move the shorter side: at most a quarter
    // of the count each.  The index may be renumbered now and then, never
    // once per removal (that would be n / 2 tables of up to n members).
    removing.expect_at_most(un * un / 4, 64 * un, 2 * searches, 2 * un * searches, "removing");
    COL_Delete(col);
    for (Collection *object : objects)
        COL_Delete(object);
}

int32_t compare_collection_names(void *a, void *b)
{
    return strcmp(COL_GetName(static_cast<Collection *>(a), TRUE), COL_GetName(static_cast<Collection *>(b), TRUE));
}

// Names that rise and then fall split badly at the middle pivot of the sort.
TEST_F(CollectionTest, SortOfRisingThenFallingNames)
{
    constexpr int n = 200;
    std::vector<Collection *> objects;
    for (int i = 0; i < n; ++i) {
        const int rank = i < n / 2 ? 2 * i : 2 * (n - i) - 1;
        char name[16];
        snprintf(name, sizeof name, "name%03d", rank);
        objects.push_back(COL_Create(name));
    }
    Collection *col = COL_Create("sorted");
    for (Collection *object : objects)
        COL_AppendObject(col, object, TRUE);
    ASSERT_TRUE(COL_Sort(col, &compare_collection_names));
    ObjectList *list = COL_GetObjectList(col, 0, 0);
    ASSERT_EQ(list->count, n);
    for (int i = 0; i < n; ++i) {
        char name[16];
        snprintf(name, sizeof name, "name%03d", i);
        EXPECT_STREQ(COL_GetName(static_cast<Collection *>(list->objects[i]), TRUE), name);
    }
    ObjectListDelete(list);
    COL_Delete(col);
    for (Collection *object : objects)
        COL_Delete(object);
}

TEST_F(CollectionTest, GetObjectListFollowsTheLoopIndexRules)
{
    struct Case {
        int32_t first, last;
        const char *expected;
    };
    const Case cases[] = {
        {0, 0, "ABCD"}, {1, 2, "BC"}, {2, 1, "CD"}, {-1, 1, "AB"}, {9, 9, "ABCD"}, {3, 3, "D"},
    };
    Collection *col = with("ABCD");
    for (const Case &c : cases) {
        ObjectList *list = COL_GetObjectList(col, c.first, c.last);
        std::string got;
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
            got += static_cast<Probe *>(list->objects[i])->label;
        EXPECT_EQ(got, c.expected) << c.first << ".." << c.last;
        ObjectListDelete(list);
    }
    EXPECT_EQ(probe('A')->header.refCount, 2);
    COL_Delete(col);

    Collection *empty = COL_Create("e");
    ObjectList *none = COL_GetObjectList(empty, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(ObjectListGetCount(none), 0);
    ObjectListDelete(none);
    COL_Delete(empty);
}

int32_t label_is(void *element, void *key, void *)
{
    return static_cast<Probe *>(element)->label == *static_cast<char *>(key) ? 0 : 1;
}

TEST_F(CollectionTest, FindObjectsByMode)
{
    // Five members labelled 'A' (one object appended five times) among seven.
    Collection *col = with("BAAACAA");
    char key = 'A';
    struct Case {
        int32_t mode;
        int32_t found;
    };
    for (const Case &c : {Case{0, 5}, Case{-3, 5}, Case{2, 2}, Case{7, 5}}) {
        Collection *found = static_cast<Collection *>(COL_FindObjects(col, &key, label_is, nullptr, c.mode));
        ASSERT_NE(found, nullptr) << c.mode;
        EXPECT_EQ(COL_GetCount(found), c.found) << c.mode;
        EXPECT_EQ(std::string(COL_GetName(found, TRUE)), "findObject");
        COL_Delete(found);
    }
    void *first = COL_FindObjects(col, &key, label_is, nullptr, 1);
    EXPECT_EQ(first, probe('A'));
    EXPECT_EQ(probe('A')->header.refCount, 7);  // ours, five slots, the hit's
    releaseRef(first);

    Collection *all = static_cast<Collection *>(COL_FindObjects(col, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(COL_GetCount(all), 7);
    COL_Delete(all);

    // An empty slot matches nothing and does not end the search.
    Collection *gapped = with("BHCA");
    empty_slot(gapped, 1);
    Collection *rest = static_cast<Collection *>(COL_FindObjects(gapped, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(labels(rest), "BCA");
    COL_Delete(rest);
    Collection *two = static_cast<Collection *>(COL_FindObjects(gapped, nullptr, nullptr, nullptr, 2));
    EXPECT_EQ(labels(two), "BC");
    COL_Delete(two);
    COL_Delete(gapped);

    char none = 'Z';
    ERR_Reset();
    EXPECT_EQ(COL_FindObjects(col, &none, label_is, nullptr, 0), nullptr);
    EXPECT_EQ(COL_FindObjects(col, &none, label_is, nullptr, 1), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    COL_Delete(col);

    Collection *empty = COL_Create("nothing");
    EXPECT_EQ(COL_FindObjects(empty, &key, label_is, nullptr, 0), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_VALUES_ARRAY);
    EXPECT_EQ(last_report().parameter, "nothing");
    COL_Delete(empty);
    EXPECT_EQ(probe('A')->header.refCount, 1);
}

TEST_F(CollectionTest, CopyDuplicatesNameAndEveryMemberButNotTheFormat)
{
    Collection *col = with("AB", "original");
    ASSERT_TRUE(COL_SetNameFormat(col, "Format %s\n"));
    Collection *copy = COL_Copy(col);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(COL_GetName(copy, TRUE), "original");
    EXPECT_EQ(labels(copy), "AB");
    EXPECT_EQ(probe('A')->copies, 1);
    EXPECT_EQ(probe('A')->header.refCount, 2);  // the copy holds the copies
    Probe *member = static_cast<Probe *>(COL_MoveToTop(copy));
    EXPECT_EQ(member->copyOf, probe('A'));
    releaseRef(member);

    // A copy made through the header is the same operation.
    Collection *viaHeader = static_cast<Collection *>(reinterpret_cast<ObjectHeader *>(col)->copy(col));
    EXPECT_EQ(COL_GetCount(viaHeader), 2);
    COL_Delete(viaHeader);
    COL_Delete(copy);
    COL_Delete(col);
}

TEST_F(CollectionTest, NamesAndTheirComparison)
{
    Collection *col = COL_Create(nullptr);
    EXPECT_EQ(COL_GetName(col, TRUE), nullptr);
    EXPECT_EQ(COL_CompareName(col, "*", 0), 0);
    EXPECT_EQ(COL_CompareName(col, nullptr, 0), 0);
    ERR_Reset();
    EXPECT_EQ(COL_CompareName(col, "x", 0), -999);
    EXPECT_EQ(last_report().code, AO_NO_NAME);
    EXPECT_EQ(last_report().parameter, "Collection");

    EXPECT_TRUE(COL_SetName(col, "Measured"));
    char *copy = COL_GetName(col, FALSE);
    EXPECT_STREQ(copy, "Measured");
    EXPECT_NE(copy, COL_GetName(col, TRUE));
    free(copy);
    EXPECT_EQ(COL_CompareName(col, "Measured", 0), 0);
    EXPECT_NE(COL_CompareName(col, "measured", 0), 0);
    EXPECT_EQ(COL_CompareName(col, "measured", 1), 0);
    EXPECT_EQ(COL_CompareName(col, "Mea*", 2), 0);

    EXPECT_FALSE(COL_SetName(col, nullptr));
    EXPECT_EQ(COL_GetName(col, TRUE), nullptr);
    COL_Delete(col);
}

TEST_F(CollectionTest, WrongOrMissingCollectionsAreReported)
{
    ApplElem *element = AE_Create("elem", nullptr);
    EXPECT_FALSE(COL_AppendObject(reinterpret_cast<Collection *>(element), probe('A'), TRUE));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: COL, input: 1001");
    EXPECT_EQ(COL_CompareName(reinterpret_cast<Collection *>(element), "x", 0), -999);
    EXPECT_EQ(last_report().parameter, "Expected: COL, input: 1001");
    EXPECT_EQ(probe('A')->header.refCount, 1);
    releaseRef(element);

    EXPECT_EQ(COL_MoveToTop(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "Collection");
    ERR_Reset();
    EXPECT_EQ(COL_GetCount(nullptr), 0);
    EXPECT_FALSE(ERR_isOccured());
}

TEST_F(CollectionTest, InstanceInRecognisesTheSameInstanceInAnotherCopy)
{
    ApplElem *meas = AE_Create("Measurement", nullptr);
    ApplElem *measCopy = AE_Create("Measurement", nullptr);
    ApplElem *other = AE_Create("Unit", nullptr);
    auto instance = [](ApplElem *element, uint32_t low, uint32_t high) {
        InstElem *ie = IE_Create(element);
        IE_SetId(ie, T_LONGLONG{low, high});
        return ie;
    };
    InstElem *member = instance(meas, 7, 1);
    Collection *col = COL_Create("pool");
    COL_AppendObject(col, member, TRUE);

    struct Case {
        const char *what;
        InstElem *probe;
        bool expected;
    };
    InstElem *sameElement = instance(meas, 7, 1);
    InstElem *sameName = instance(measCopy, 7, 1);
    InstElem *otherHigh = instance(meas, 7, 2);
    InstElem *otherElement = instance(other, 7, 1);
    const Case cases[] = {
        {"the member itself", member, true},
        {"same id, same element", sameElement, true},
        {"same id, element of the same name", sameName, true},
        {"other high word", otherHigh, false},
        {"same id, other element", otherElement, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(COL_InstanceIn(col, c.probe) != 0, c.expected) << c.what;
        EXPECT_EQ(COL_ObjectIn(col, c.probe) != 0, c.probe == member) << c.what;
    }
    for (InstElem *ie : {sameElement, sameName, otherHigh, otherElement, member})
        releaseRef(ie);
    COL_Delete(col);
    for (ApplElem *e : {meas, measCopy, other})
        releaseRef(e);
}

TEST_F(CollectionTest, PrintTracesTheNameAndPrintsEveryMember)
{
    TraceCapture capture;

    Collection *empty = COL_Create("nobody");
    EXPECT_FALSE(COL_Print(empty));
    Collection *col = with("AB", "members");
    EXPECT_TRUE(COL_Print(col));
    ASSERT_TRUE(COL_SetNameFormat(col, "Formatted <%s>\n"));
    EXPECT_TRUE(COL_Print(col));
    ASSERT_TRUE(COL_SetNameFormat(col, "Unsafe %s %n\n"));  // not a format of one text
    EXPECT_TRUE(COL_Print(col));
    ASSERT_TRUE(COL_SetNameFormat(col, "Fixed heading 100%%\n"));  // no text conversion: printed as it stands
    EXPECT_TRUE(COL_Print(col));
    EXPECT_FALSE(COL_Print(nullptr));

    const std::string trace = capture.text();
    const char *expected[] = {
        "COL: nobody",  "COL_Print: Empty Value List.", "COL: members",         "Formatted <members>",
        "COL: members", "Fixed heading 100%\n",         "COL_Print: No Object."};
    size_t at = 0;
    for (const char *line : expected) {
        at = trace.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << "\n" << trace;
    }
    EXPECT_EQ(trace.find("Unsafe"), std::string::npos);
    EXPECT_EQ(probe('A')->prints, 4);
    COL_Delete(col);
    COL_Delete(empty);
}

// In multi-threaded mode a collection is taken by the calling thread before
// use, unless it is exempt or the caller owns it already.
// The thread routine deletes the collection and ends its thread without taking
// the process down with it.
TEST_F(CollectionTest, DeleteThreadRoutineDeletesTheCollectionAndEndsItsThread)
{
    Collection *col = with("A");
    releaseRef(probe('A'));  // the collection holds the only reference now
    const int before = g_destructions.load();
    ASSERT_NE(BeginThread(COL_DeleteThread, col), 0u);
    for (int i = 0; i < 500 && g_destructions.load() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_destructions.load(), before + 1);
}

TEST_F(CollectionTest, AttachRuleInMultiThreadedMode)
{
    const ivbool wasMulti = isMultithreaded();
    SetMultithreaded(TRUE);
    ThreadStart();
    const uint32_t me = plat::thread_id();
    const uint32_t gone = 0x7ffffff0;  // a thread that is not registered

    Collection *owned = COL_Create("attached");
    EXPECT_EQ(COL_GetUsedByThread(owned), me);
    Collection *col = COL_Create("plain");
    EXPECT_EQ(COL_GetUsedByThread(col), me);

    COL_SetUsedByThread(col, gone);
    EXPECT_EQ(COL_GetCount(col), 0);  // does not attach
    EXPECT_EQ(COL_GetUsedByThread(col), gone);
    EXPECT_TRUE(COL_AppendObject(col, probe('A'), TRUE));
    EXPECT_EQ(COL_GetUsedByThread(col), me);

    COL_SetAttachFlag(owned);
    COL_SetUsedByThread(owned, gone);
    EXPECT_TRUE(COL_AppendObject(owned, probe('A'), TRUE));
    EXPECT_EQ(COL_GetUsedByThread(owned), gone);

    ThreadDetach();
    EXPECT_EQ(COL_GetUsedByThread(col), 0u);
    COL_Delete(col);
    COL_Delete(owned);
    ThreadEnd();  // gives up what the thread's lists still hold
    SetMultithreaded(wasMulti);
    EXPECT_EQ(probe('A')->header.refCount, 1);
}

}  // namespace

}  // namespace collection_test
