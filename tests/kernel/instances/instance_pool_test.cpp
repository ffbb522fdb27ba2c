// An element's instance pool: adding with the duplicate rules, removal,
// lookups by id, name and position, new instances and virtual ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_removals.h"
#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/instance_id.h"
#include "instances/instance_pool_work.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection_state.h"
#include "ivrel_value_compare.h"
#include "platform/thread.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace instance_pool_test {

namespace {

using namespace ivtest;

int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

class InstancePoolTest : public InstanceModel {
protected:
    // A stored instance of the element with that id and name, pooled; the
    // pool holds it, the test's reference is given back.
    InstElem *pooled(int64_t id, const char *name = nullptr)
    {
        InstElem *instance = make(id, name);
        EXPECT_TRUE(AE_AddInstElem(element_, instance, TRUE)) << last_report();
        releaseRef(instance);
        return instance;
    }

    int32_t pool_count() { return element_->pool ? COL_GetCount(element_->pool) : 0; }

    // The ids of the pooled instances by position (AE_GetInstElem).
    std::vector<int64_t> ids_by_position()
    {
        element_->flags |= ivrel::kAeLoaded;
        std::vector<int64_t> ids;
        for (int32_t i = 0;; ++i) {
            InstElem *instance = AE_GetInstElem(element_, i);
            if (!instance)
                break;
            ids.push_back(id_of(instance));
            releaseRef(instance);
        }
        return ids;
    }

    InstElem *by_id(int64_t id) { return AE_GetAvailableInstElemById(element_, make_id(id)); }

    // A new element of that name with an "id" and a double attribute and
    // stored instances of ids 1 to `count` (value: the id), pooled and all
    // loaded; the element is the caller's.
    ApplElem *element_of_stored(const char *name, int64_t count)
    {
        ApplElem *e = AE_Create(name, nullptr);
        attribute(e, "Id", "id", DT_LONGLONG);
        attribute(e, "Value", nullptr, DT_DOUBLE);
        for (int64_t id = 1; id <= count; ++id) {
            const double value = static_cast<double>(id);
            const void *values[] = {nullptr, &value};
            InstElem *instance = AE_CreateStoredInstElem(e, make_id(id), values, 2);
            EXPECT_NE(instance, nullptr) << last_report();
            if (!instance)
                continue;
            EXPECT_TRUE(AE_AddInstElem(e, instance, TRUE)) << last_report();
            releaseRef(instance);
        }
        AE_SetAllLoaded(e, TRUE);
        return e;
    }
};

TEST_F(InstancePoolTest, PoolIsHandedOutWithAReference)
{
    ApplElem *element = AE_Create("Measurement", nullptr);
    EXPECT_EQ(AE_GetPool(element), nullptr);
    EXPECT_FALSE(ERR_isOccured()) << last_report();

    ivrel::set_list(element, element->pool, COL_Create("Measurement"));
    DetachObject(element->pool);
    const int32_t before = references(element->pool);
    Collection *pool = AE_GetPool(element);
    EXPECT_EQ(pool, element->pool);
    EXPECT_EQ(references(pool), before + 1);
    releaseRef(pool);

    const FailingCall calls[] = {
        failing_call(
            "missing", [] { return AE_GetPool(nullptr); }, static_cast<Collection *>(nullptr), AO_NO_OBJECT,
            "Application element"),
        failing_call(
            "collection", [&] { return AE_GetPool(reinterpret_cast<ApplElem *>(pool)); },
            static_cast<Collection *>(nullptr), AO_WRONG_OBJECT, "expected: AE, input: 1008"),
        failing_call(
            "add to a collection", [&] { return AE_AddInstElem(reinterpret_cast<ApplElem *>(pool), nullptr, TRUE); },
            FALSE, AO_WRONG_OBJECT, "expected: AE, input: 1008"),
        failing_call(
            "add nothing", [&] { return AE_AddInstElem(element, nullptr, TRUE); }, FALSE, AO_NO_OBJECT,
            "Instance element"),
        failing_call(
            "lookup in a collection",
            [&] {
                return AE_GetInstElemById(reinterpret_cast<ApplElem *>(pool), T_LONGLONG{1, 0});
            },
            static_cast<InstElem *>(nullptr), AO_WRONG_OBJECT, "Expected: AE, input: 1008"),
        failing_call(
            "name lookup without name", [&] { return AE_GetInstElemByName(element, nullptr, 0); },
            static_cast<InstElem *>(nullptr), AO_INVALID_REQUEST, "No ieName for AE_GetInstElemByName"),
        failing_call(
            "new instance without name", [&] { return AE_NewInstElem(element, nullptr); },
            static_cast<InstElem *>(nullptr), AO_BAD_PARAMETER,
            "No name given for new instance of element Measurement"),
    };
    expect_failing_calls(calls);
    releaseRef(element);
}

TEST_F(InstancePoolTest, StoredInstancesArePooledOnceInIdOrder)
{
    // Out of order, and beyond 2^32: whole ids order the pool.
    const int64_t high = int64_t{1} << 32;
    for (int64_t id : {int64_t{40}, high + 5, int64_t{5}, int64_t{7}, high + 1, int64_t{1}})
        pooled(id, "x");
    InstElem *five = by_id(5);
    ASSERT_NE(five, nullptr);

    // The same object again, and another object with a pooled id: no change.
    EXPECT_TRUE(AE_AddInstElem(element_, five, TRUE));
    InstElem *twin = make(5, "twin");
    EXPECT_TRUE(AE_AddInstElem(element_, twin, TRUE));
    EXPECT_EQ(pool_count(), 6);
    InstElem *found = by_id(5);
    EXPECT_EQ(found, five);

    // Small pools are searched slot by slot: they keep the order of the adds.
    EXPECT_EQ(ids_by_position(), (std::vector<int64_t>{40, high + 5, 5, 7, high + 1, 1}));
    // Ids that differ only in their high word are different instances.
    InstElem *low = by_id(1);
    InstElem *upper = by_id(high + 1);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(low, upper);
    EXPECT_EQ(by_id(2), nullptr);
    EXPECT_TRUE(AE_CheckInstElemById(element_, make_id(high + 5)));
    EXPECT_FALSE(AE_CheckInstElemById(element_, make_id(5 - high)));
    EXPECT_TRUE(AE_InstElemInPool(element_, twin));

    releaseRef(upper);
    releaseRef(low);
    releaseRef(found);
    releaseRef(twin);
    releaseRef(five);
}

// Lookups by id find every pooled instance and nothing else, whatever the
// order and spread of the ids: close ids coming up or down, with gaps,
// beyond 2^32, shuffled, and ids far from the others among them; looked up
// as they come, after a third of them were taken out, and after those came
// back; and ids changed one by one below, above and far from the others.
TEST_F(InstancePoolTest, LookupsByIdHoldForEveryOrderAndSpreadOfIds)
{
    const int64_t high = int64_t{1} << 32;
    const int64_t far = int64_t{1} << 40;
    const auto range = [](int64_t from, int64_t count, int64_t step) {
        std::vector<int64_t> ids;
        for (int64_t i = 0; i < count; ++i)
            ids.push_back(from + i * step);
        return ids;
    };
    const auto joined = [](std::vector<int64_t> first, const std::vector<int64_t> &second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    std::vector<int64_t> shuffled = range(1000000, 200, 1);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    const struct {
        const char *name;
        std::vector<int64_t> ids;
    } cases[] = {
        {"coming up", range(1, 200, 1)},
        {"coming down", range(200, 200, -1)},
        {"every third", range(3, 200, 3)},
        {"beyond 2^32, coming down", range(high + 200, 200, -1)},
        {"shuffled", shuffled},
        // Last: the aids then stay as far ids leave them.
        {"far ones among close ones", joined(joined(range(1, 150, 1), range(far, 20, 7)), range(151, 50, 1))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int64_t> present(c.ids.begin(), c.ids.end());
        std::vector<InstElem *> made;
        for (const int64_t id : c.ids) {
            made.push_back(make(id, nullptr));
            ASSERT_TRUE(AE_AddInstElem(element_, made.back(), TRUE)) << last_report();
            // Looked up as it comes: the search aids follow each add.
            InstElem *found = by_id(id);
            EXPECT_EQ(found, made.back()) << id;
            releaseRef(found);
        }
        const auto check = [&](const char *when) {
            SCOPED_TRACE(when);
            for (size_t i = 0; i < c.ids.size(); ++i) {
                InstElem *found = by_id(c.ids[i]);
                EXPECT_EQ(found, present.count(c.ids[i]) != 0 ? made[i] : nullptr) << c.ids[i];
                releaseRef(found);
                for (const int64_t other : {c.ids[i] - 1, c.ids[i] + 1, c.ids[i] + far / 2}) {
                    if (present.count(other) != 0)
                        continue;
                    InstElem *none = by_id(other);
                    EXPECT_EQ(none, nullptr) << other;
                    releaseRef(none);
                }
            }
        };
        check("all pooled");
        for (size_t i = 0; i < made.size(); i += 3) {
            ASSERT_TRUE(AE_RemoveInstElem(element_, made[i]));
            present.erase(c.ids[i]);
        }
        check("every third taken out");
        for (size_t i = 0; i < made.size(); i += 3) {
            ASSERT_TRUE(AE_AddInstElem(element_, made[i], TRUE)) << last_report();
            present.insert(c.ids[i]);
        }
        check("those back");
        for (InstElem *instance : made) {
            EXPECT_TRUE(AE_RemoveInstElem(element_, instance));
            releaseRef(instance);
        }
        EXPECT_EQ(pool_count(), 0);
    }

    // Ids changed one by one while the aids follow (a pool of its own):
    // each moves below the lowest id, then beyond the highest, then far
    // from all.
    ApplElem *moves = element("Moves");
    const auto moves_by_id = [&](int64_t id) { return AE_GetAvailableInstElemById(moves, make_id(id)); };
    std::vector<InstElem *> moved;
    for (int64_t id = 1000; id < 1100; ++id) {
        moved.push_back(make(id, nullptr, moves));
        ASSERT_TRUE(AE_AddInstElem(moves, moved.back(), TRUE)) << last_report();
        releaseRef(moves_by_id(id));
    }
    const uint64_t indexed = ivrel::pool_members_indexed();
    for (const int64_t shift : {int64_t{-100}, int64_t{300}, far}) {
        SCOPED_TRACE(shift);
        for (size_t i = 0; i < moved.size(); ++i) {
            const int64_t from = id_of(moved[i]);
            const int64_t to = shift < 0 ? 999 - static_cast<int64_t>(i) : from + shift;
            ASSERT_TRUE(IE_SetId(moved[i], make_id(to))) << last_report();
            InstElem *found = moves_by_id(to);
            EXPECT_EQ(found, moved[i]) << to;
            releaseRef(found);
            InstElem *gone = moves_by_id(from);
            EXPECT_EQ(gone, nullptr) << from;
            releaseRef(gone);
        }
        for (InstElem *instance : moved) {
            InstElem *found = moves_by_id(id_of(instance));
            EXPECT_EQ(found, instance) << id_of(instance);
            releaseRef(found);
        }
    }
    // Each move re-keys its instance alone: the aids are never built anew.
    EXPECT_LE(ivrel::pool_members_indexed() - indexed, 3 * moved.size());
    for (InstElem *instance : moved) {
        EXPECT_TRUE(AE_RemoveInstElem(moves, instance));
        releaseRef(instance);
    }
}

TEST_F(InstancePoolTest, ManyOutOfOrderAddsKeepTheOrderAndFindEveryId)
{
    // Beyond the size where the collection's own search sorts.
    std::vector<int64_t> ids(300);
    std::iota(ids.begin(), ids.end(), 1);
    std::mt19937 random(7);
    std::shuffle(ids.begin(), ids.end(), random);
    for (int64_t id : ids)
        pooled(id);
    for (int64_t id : ids) {
        InstElem *instance = by_id(id);
        ASSERT_NE(instance, nullptr) << id;
        EXPECT_EQ(id_of(instance), id);
        releaseRef(instance);
    }
    std::vector<int64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids_by_position(), sorted);
}

// Taking instances out of a large pool leaves every other one found by its
// id and none of those taken out, whatever the pattern of the ids (runs,
// wide steps, ids beyond 32 bits) and the order of the removals.
TEST_F(InstancePoolTest, RemovalsFromALargePoolLeaveEveryOtherIdFound)
{
    struct Pattern {
        const char *what;
        int64_t first;
        int64_t step;
        int removedEvery;  // every n-th instance in the order of adding is taken out
    };
    const Pattern patterns[] = {
        {"a run", 1, 1, 3},
        {"wide steps", 1024, 1024, 2},
        {"beyond 32 bits", int64_t{5} << 32, (int64_t{1} << 32) + 1, 4},
    };
    for (const Pattern &pattern : patterns) {
        SCOPED_TRACE(pattern.what);
        std::vector<InstElem *> instances;
        for (int i = 0; i < 600; ++i)
            instances.push_back(pooled(pattern.first + i * pattern.step));
        // Id 0 names no instance, also while the search aids hold many.
        InstElem *none = by_id(0);
        EXPECT_EQ(none, nullptr);
        releaseRef(none);
        std::vector<bool> removed(instances.size());
        for (size_t i = instances.size(); i-- > 0;) {
            if (i % static_cast<size_t>(pattern.removedEvery) != 0)
                continue;
            increaseRef(instances[i]);
            ASSERT_TRUE(AE_RemoveInstElem(element_, instances[i]));
            removed[i] = true;
        }
        for (size_t i = 0; i < instances.size(); ++i) {
            InstElem *found = by_id(pattern.first + static_cast<int64_t>(i) * pattern.step);
            EXPECT_EQ(found, removed[i] ? nullptr : instances[i]) << i;
            releaseRef(found);
        }
        for (size_t i = 0; i < instances.size(); ++i) {
            if (removed[i])
                releaseRef(instances[i]);
            else
                ASSERT_TRUE(AE_RemoveInstElem(element_, instances[i]));
        }
        EXPECT_EQ(pool_count(), 0);
    }
}

// Instances taken out last-added first (as an undo takes its additions
// back) leave through the last slot: the pool's search by object, which
// numbers every slot for its aids, is not made; the rest stay in order.
// A removal from the middle still finds its instance.
TEST_F(InstancePoolTest, TakingBackTheLastAddedWalksNoSlots)
{
    std::vector<InstElem *> instances;
    for (int64_t i = 1; i <= 600; ++i)
        instances.push_back(pooled(i));
    const uint64_t before = ivrel::collection_slot_walks();
    for (size_t i = instances.size(); i-- > 300;) {
        increaseRef(instances[i]);
        ASSERT_TRUE(AE_RemoveInstElem(element_, instances[i])) << last_report();
        EXPECT_EQ(instances[i]->flags & ivrel::kIeInPool, 0u) << i;
        releaseRef(instances[i]);
    }
    EXPECT_EQ(ivrel::collection_slot_walks() - before, 0u);
    std::vector<int64_t> expected(300);
    std::iota(expected.begin(), expected.end(), int64_t{1});
    EXPECT_EQ(ids_by_position(), expected);
    ASSERT_TRUE(AE_RemoveInstElem(element_, instances[100])) << last_report();
    expected.erase(expected.begin() + 100);
    EXPECT_EQ(ids_by_position(), expected);
    InstElem *gone = by_id(101);
    EXPECT_EQ(gone, nullptr);
    releaseRef(gone);
}

// An instance pooled before it had an id, whose id attribute is given a
// value later, is taken out by its removal, whether or not its id has been
// read in between (the read makes the instance take the id without a word
// to the pool).
TEST_F(InstancePoolTest, AnInstancePooledWithoutIdThatLearnsItLaterIsRemoved)
{
    for (const bool idRead : {false, true}) {
        SCOPED_TRACE(idRead ? "id read" : "id not read");
        InstElem *kept = pooled(5);
        InstElem *late = make(0, "late");
        ASSERT_TRUE(AE_AddInstElem(element_, late, TRUE)) << last_report();
        releaseRef(by_id(5));  // the search aids now hold both
        InstAttr *idAttribute = IE_GetInstAttrByPos(late, 0);
        const int64_t id = 77;
        EXPECT_TRUE(IA_SetValue(idAttribute, &id));
        releaseRef(idAttribute);
        if (idRead) {
            EXPECT_EQ(id_of(late), 77);
        }
        EXPECT_TRUE(AE_RemoveInstElem(element_, late));
        EXPECT_FALSE(COL_ObjectIn(element_->pool, late));
        EXPECT_EQ(pool_count(), 1);
        releaseRef(late);
        EXPECT_TRUE(AE_RemoveInstElem(element_, kept));
        EXPECT_EQ(pool_count(), 0);
    }
}

// An id changed after a search has sorted the pool stands where the sort
// put it: the change alone does not move it (the next search sorts again).
TEST_F(InstancePoolTest, AnIdChangeAfterASortedSearchDoesNotMoveTheInstance)
{
    std::vector<InstElem *> instances;
    for (int64_t id = 40; id >= 1; --id)
        instances.push_back(pooled(id));
    InstElem *twenty = instances[20];
    ASSERT_EQ(id_of(twenty), 20);
    ASSERT_TRUE(IE_SetId(twenty, make_id(100)));
    std::vector<int64_t> expected;
    for (int64_t id = 2; id <= 40; ++id)
        expected.push_back(id == 20 ? 100 : id);
    expected.push_back(1);  // appended after the last search's sort
    EXPECT_EQ(ids_by_position(), expected);
    InstElem *found = by_id(100);
    EXPECT_EQ(found, twenty);
    releaseRef(found);
}

// The refusal of a login guards the readers of its pools, not the kernel's
// own work on them: an id changed through an environment whose login was
// refused moves the instance in the search aids and leaves no refusal
// behind, while the readers still refuse.
TEST_F(InstancePoolTest, IdChangesInThePoolOfARefusedLoginKeepTheAidsInStep)
{
    Environment *environment = ENV_Create("store", nullptr);
    element_->environment = environment;
    InstElem *twenty = nullptr;
    for (int64_t id = 1; id <= 40; ++id) {
        InstElem *instance = pooled(id);
        if (id == 20)
            twenty = instance;
    }
    InstElem *found = by_id(20);  // the search aids are built
    ASSERT_EQ(found, twenty);
    releaseRef(found);

    ivrel::env_set_flag(environment, ivrel::kEnvLoginRefused);
    ERR_Reset();
    EXPECT_EQ(AE_GetPool(element_), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    EXPECT_EQ(by_id(20), nullptr);
    ERR_Reset();
    EXPECT_TRUE(IE_SetId(twenty, make_id(100)));
    EXPECT_NE(ERR_GetLast(), AO_ACCESS_DENIED) << last_report();
    EXPECT_EQ(by_id(100), nullptr) << "still refused to readers";
    ivrel::env_clear_flag(environment, ivrel::kEnvLoginRefused);

    found = by_id(100);
    EXPECT_EQ(found, twenty);
    releaseRef(found);
    EXPECT_EQ(by_id(20), nullptr);
    EXPECT_EQ(pool_count(), 40);

    element_->environment = nullptr;
    releaseRef(environment);
}

TEST_F(InstancePoolTest, AddsInAnyOrderIndexEachInstanceOnce)
{
    // The duplicate test of every add runs on the search aids, which take
    // each instance once: no pass over the pool per add.
    constexpr int64_t n = 2000;
    std::vector<int64_t> ids(n);
    std::iota(ids.begin(), ids.end(), 1);
    std::mt19937 random(11);
    std::shuffle(ids.begin(), ids.end(), random);
    const uint64_t before = ivrel::pool_members_indexed();
    pooled(ids.front());
    const uint64_t changes = ivrel::collection_changes(element_->pool);
    for (size_t i = 1; i < ids.size(); ++i)
        pooled(ids[i]);
    // Nor is the pool sorted again after each add that came out of order:
    // its slots saw appends only.
    EXPECT_EQ(ivrel::collection_changes(element_->pool), changes);
    for (int64_t i = 0; i < n; ++i) {
        InstElem *fresh = make(0, "new");
        EXPECT_TRUE(AE_AddInstElem(element_, fresh, TRUE));
        EXPECT_TRUE(AE_AddInstElem(element_, fresh, TRUE));  // the same new instance: kept once
        releaseRef(fresh);
    }
    EXPECT_EQ(pool_count(), 2 * n);
    EXPECT_LE(ivrel::pool_members_indexed() - before, static_cast<uint64_t>(2 * n + 64));
}

// Instances pooled without id stand apart in the search aids, a few or
// many of them: each is pooled once however often it is added, a removal
// takes out that very instance (added again, it is pooled again), and ids
// given to them later find them.
TEST_F(InstancePoolTest, InstancesPooledWithoutIdStandApartAtAnyCount)
{
    for (const int count : {3, 8, 9, 40}) {
        SCOPED_TRACE(count);
        std::vector<InstElem *> fresh;
        for (int i = 0; i < count; ++i) {
            fresh.push_back(make(0, "new"));
            ASSERT_TRUE(AE_AddInstElem(element_, fresh.back(), TRUE)) << last_report();
        }
        for (InstElem *instance : fresh)
            ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
        EXPECT_EQ(pool_count(), count);
        for (int i = 1; i < count; i += 2)
            ASSERT_TRUE(AE_RemoveInstElem(element_, fresh[static_cast<size_t>(i)])) << last_report();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(COL_ObjectIn(element_->pool, fresh[static_cast<size_t>(i)]) != 0, i % 2 == 0) << i;
        }
        EXPECT_EQ(pool_count(), (count + 1) / 2);
        for (int i = 1; i < count; i += 2)
            ASSERT_TRUE(AE_AddInstElem(element_, fresh[static_cast<size_t>(i)], TRUE));
        EXPECT_EQ(pool_count(), count);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(IE_SetId(fresh[static_cast<size_t>(i)], make_id(1000 + i)));
        for (int i = 0; i < count; ++i) {
            InstElem *found = by_id(1000 + i);
            EXPECT_EQ(found, fresh[static_cast<size_t>(i)]) << i;
            releaseRef(found);
        }
        for (InstElem *instance : fresh) {
            EXPECT_TRUE(AE_RemoveInstElem(element_, instance));
            releaseRef(instance);
        }
        EXPECT_EQ(pool_count(), 0);
    }
}

// New instances are indexed with their ids: the first one, which makes the
// pool, is pooled first and moves to its id when numbered, the later ones
// are numbered first and pooled with their ids (at most two instances
// indexed per new instance), no pass over the pool per instance.  Lookups
// by id in between, ids shared by two pooled instances and ids given back
// to none of them find what a pool searched slot by slot finds.
TEST_F(InstancePoolTest, NewInstancesAreIndexedOnceEachWithTheirIds)
{
    Environment *environment = ENV_Create("store", nullptr);
    element_->environment = environment;
    AE_SetVirtual(element_, TRUE);  // next ids without a driver
    constexpr int64_t n = 3000;
    std::vector<InstElem *> made;
    const uint64_t before = ivrel::pool_members_indexed();
    for (int64_t i = 0; i < n; ++i) {
        InstElem *instance = AE_NewInstElem(element_, "new");
        ASSERT_NE(instance, nullptr) << last_report();
        ASSERT_NE(id_of(instance), 0);
        made.push_back(instance);
        if (i % 500 == 250) {
            InstElem *found = by_id(id_of(made[static_cast<size_t>(i / 2)]));
            EXPECT_EQ(found, made[static_cast<size_t>(i / 2)]) << i;
            releaseRef(found);
        }
    }
    EXPECT_LE(ivrel::pool_members_indexed() - before, static_cast<uint64_t>(2 * n + 64));
    std::vector<int64_t> ids;
    for (InstElem *instance : made)
        ids.push_back(id_of(instance));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "ids given twice";
    for (size_t i = 0; i < made.size(); i += 97) {
        InstElem *found = by_id(ids[i]);
        EXPECT_EQ(found, made[i]) << ids[i];
        releaseRef(found);
    }

    // The last one takes the id of the first: the first in the pool's order
    // is found; given an id of its own again, each is found by its own.
    InstElem *first = made.front(), *last = made.back();
    ASSERT_TRUE(IE_SetId(last, make_id(ids.front())));
    InstElem *found = by_id(ids.front());
    EXPECT_EQ(found, first);
    releaseRef(found);
    EXPECT_EQ(by_id(ids.back()), nullptr);
    ASSERT_TRUE(IE_SetId(last, make_id(ids.back() + 1)));
    found = by_id(ids.back() + 1);
    EXPECT_EQ(found, last);
    releaseRef(found);
    found = by_id(ids.front());
    EXPECT_EQ(found, first);
    releaseRef(found);
    ASSERT_TRUE(IE_SetId(first, make_id(0)));
    EXPECT_EQ(by_id(ids.front()), nullptr);
    EXPECT_EQ(ids_by_position().size(), static_cast<size_t>(n));

    for (InstElem *instance : made)
        releaseRef(instance);
    AE_SetVirtual(element_, FALSE);
    element_->environment = nullptr;
    releaseRef(environment);
}

// A new instance is numbered after the pool's add while the element has no
// pool yet, and before it once the pool is made: either way it ends pooled
// with its id (indexed once when numbered first), the pool marked re-keyed
// as a numbering in the pool marks it (no longer sorted), and found by id;
// one that cannot be numbered (no driver, no counter) ends pooled without
// id after the same report.
TEST_F(InstancePoolTest, NewInstancesNumberedBeforeOrAfterTheAddEndAlike)
{
    Environment *environment = ENV_Create("store", nullptr);
    for (const bool numbering : {true, false}) {
        SCOPED_TRACE(numbering ? "numbered" : "no numbering");
        ApplElem *e = element(numbering ? "Numbered" : "Unnumbered");
        e->environment = environment;
        e->envRefPosition = -1;  // looked for: no reference to the environment
        e->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        if (numbering)
            AE_SetVirtual(e, TRUE);  // next ids without a driver
        std::vector<InstElem *> made;
        uint32_t firstReport = 0;
        for (int i = 0; i < 4; ++i) {
            if (i == 2) {
                // A search that sorts the pool: the next new instance finds
                // it sorted.
                collection_sort_first(e->pool, COL_GetCount(e->pool));
                ASSERT_TRUE(ivrel::collection_sorted(e->pool));
                // A lookup builds the search aids over the sorted pool.
                releaseRef(AE_GetAvailableInstElemById(e, make_id(id_of(made.front()))));
            }
            const uint64_t indexedBefore = ivrel::pool_members_indexed();
            ERR_Reset();
            InstElem *instance = AE_NewInstElem(e, "new");
            ASSERT_NE(instance, nullptr);
            const uint32_t report = ERR_GetLast();
            made.push_back(instance);
            EXPECT_TRUE(AE_InstElemInPool(e, instance)) << i;
            EXPECT_EQ(id_of(instance) != 0, numbering) << i;
            if (i == 0)
                firstReport = report;
            EXPECT_EQ(report, firstReport) << i;
            if (numbering && i > 0) {
                EXPECT_FALSE(ivrel::collection_sorted(e->pool)) << i;
                EXPECT_EQ(ivrel::pool_members_indexed() - indexedBefore, 1u) << i;
            }
        }
        EXPECT_EQ(COL_GetCount(e->pool), 4);
        for (size_t i = 0; numbering && i < made.size(); ++i) {
            InstElem *found = AE_GetAvailableInstElemById(e, make_id(id_of(made[i])));
            EXPECT_EQ(found, made[i]) << i;
            releaseRef(found);
            if (i > 0) {
                EXPECT_EQ(id_of(made[i]), id_of(made[i - 1]) + 1);
            }
        }
        for (InstElem *instance : made)
            releaseRef(instance);
        AE_SetVirtual(e, FALSE);
        e->environment = nullptr;
    }
    ERR_Reset();
    releaseRef(environment);
}

// A new instance's id attribute is looked up by base name once at most
// while the instance has none (pooled and numbered, it is read once, when
// the id is set): with its name's lookup, two lookups per instance.  The
// id read is the one the id attribute holds: an id given to it directly is
// read, and once the element has no id attribute, none is read.
TEST_F(InstancePoolTest, NewInstancesLookUpTheirIdAttributeOnce)
{
    Environment *environment = ENV_Create("store", nullptr);
    element_->environment = environment;
    AE_SetVirtual(element_, TRUE);  // next ids without a driver
    constexpr int64_t n = 300;
    std::vector<InstElem *> made;
    const uint64_t before = ivrel::base_name_lookups();
    for (int64_t i = 0; i < n; ++i) {
        InstElem *instance = AE_NewInstElem(element_, "new");
        ASSERT_NE(instance, nullptr) << last_report();
        made.push_back(instance);
    }
    EXPECT_LE(ivrel::base_name_lookups() - before, static_cast<uint64_t>(2 * n + 8));
    ASSERT_NE(id_of(made.front()), 0);
    for (size_t i = 1; i < made.size(); ++i)
        EXPECT_EQ(id_of(made[i]), id_of(made.front()) + static_cast<int64_t>(i));
    // Each id went into its instance's id attribute, as a value defined.
    for (InstElem *instance : made) {
        InstAttr *idAttribute = IE_GetInstAttrByPos(instance, 0);
        ASSERT_NE(idAttribute, nullptr);
        EXPECT_EQ(IA_GetFlag(idAttribute), ivrel::kValueDefined);
        const T_LONGLONG *held = static_cast<const T_LONGLONG *>(IA_GetValue(idAttribute));
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(LongLongToAO_Id(held->low, held->high), id_of(instance));
        releaseRef(idAttribute);
    }

    InstElem *plain = make(0, nullptr);
    EXPECT_EQ(id_of(plain), 0);
    set_value(plain, 0, 42);
    EXPECT_EQ(id_of(plain), 42);
    // An element of its own: the one whose id attribute goes.
    ApplElem *second = element("Second");
    InstElem *other = make(0, nullptr, second);
    EXPECT_EQ(id_of(other), 0);
    set_value(other, 0, 43);
    ApplAttr *idAttribute = AE_GetApplAttrByPos(second, 0);
    ASSERT_TRUE(AE_RemoveAttribute(second, idAttribute));
    ERR_Reset();
    EXPECT_EQ(id_of(other), 0);
    EXPECT_EQ(ERR_GetLast(), static_cast<uint32_t>(AO_NO_ID)) << last_report();

    releaseRef(idAttribute);
    releaseRef(other);
    releaseRef(plain);
    for (InstElem *instance : made)
        releaseRef(instance);
    AE_SetVirtual(element_, FALSE);
    element_->environment = nullptr;
    releaseRef(environment);
}

// In multi-threaded mode a new instance's id attribute is read and written
// while the instance is numbered, before any pool holds it.  Two threads
// making new instances of one element at once: every instance ends pooled
// with an id of its own, which its id attribute holds as a value defined and
// by which the pool finds it; the id attribute keeps only its collection's
// reference, and no attribute collection is left with a thread.
TEST_F(InstancePoolTest, NewInstancesOfTwoThreadsGetIdsTheirAttributesHold)
{
    SetMultithreaded(TRUE);
    ThreadStart();
    Environment *environment = ENV_Create("store", nullptr);
    element_->environment = environment;
    AE_SetVirtual(element_, TRUE);  // next ids without a driver
    constexpr int kEach = 300;
    std::vector<InstElem *> made[2];
    // Each side ends its thread, which gives up what it holds.
    auto make_new = [&](int side) {
        ThreadStart();
        for (int i = 0; i < kEach; ++i)
            made[side].push_back(AE_NewInstElem(element_, "new"));
        ThreadEnd();
    };
    DetachObject(element_);
    std::thread first(make_new, 0), second(make_new, 1);
    first.join();
    second.join();

    std::set<int64_t> ids;
    for (const std::vector<InstElem *> &side : made) {
        ASSERT_EQ(side.size(), static_cast<size_t>(kEach));
        for (InstElem *instance : side) {
            ASSERT_NE(instance, nullptr);
            const int64_t id = id_of(instance);
            EXPECT_NE(id, 0);
            ids.insert(id);
            InstAttr *idAttribute = IE_GetInstAttrByPos(instance, 0);
            ASSERT_NE(idAttribute, nullptr);
            EXPECT_EQ(references(idAttribute), 2) << "the collection's and this read's";
            EXPECT_EQ(IA_GetFlag(idAttribute), ivrel::kValueDefined);
            const auto *held = static_cast<const T_LONGLONG *>(IA_GetValue(idAttribute));
            ASSERT_NE(held, nullptr);
            EXPECT_EQ(LongLongToAO_Id(held->low, held->high), id);
            releaseRef(idAttribute);
            EXPECT_EQ(COL_GetUsedByThread(ivrel::attributes_as_made(instance)), 0u);
            InstElem *found = by_id(id);
            EXPECT_EQ(found, instance) << id;
            releaseRef(found);
        }
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(2 * kEach)) << "ids given twice";
    EXPECT_EQ(COL_GetCount(element_->pool), 2 * kEach);

    for (const std::vector<InstElem *> &side : made)
        for (InstElem *instance : side)
            releaseRef(instance);
    AE_SetVirtual(element_, FALSE);
    element_->environment = nullptr;
    releaseRef(environment);
    DetachObject(element_);
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
}

TEST_F(InstancePoolTest, ChangesOfThePoolFromOutsideAreFollowed)
{
    for (int64_t id = 1; id <= 50; ++id)
        pooled(id);
    // Taken out by the collection itself, and an id changed (which tells the
    // pool its keys changed).
    InstElem *ten = by_id(10);
    ASSERT_TRUE(COL_RemoveObject(element_->pool, ten));
    InstElem *twenty = by_id(20);
    IE_SetId(twenty, make_id(2000));
    EXPECT_EQ(by_id(10), nullptr);
    EXPECT_EQ(by_id(20), nullptr);
    InstElem *moved = by_id(2000);
    EXPECT_EQ(moved, twenty);
    EXPECT_TRUE(AE_AddInstElem(element_, ten, TRUE));
    InstElem *back = by_id(10);
    EXPECT_EQ(back, ten);
    releaseRef(back);
    releaseRef(moved);
    releaseRef(twenty);
    releaseRef(ten);
}

// Ids given to instances outside the pool (made and given their ids one by
// one before each is pooled, as a driver's load does) leave the pool and its
// search aids alone: each add indexes one instance, no pass over the pool.
// A pooled instance whose id changes re-keys the pool; once taken out, its
// id is no key of the pool any more, and pooled again it is found by the id
// it has then.
TEST_F(InstancePoolTest, IdsOfInstancesOutsideThePoolLeaveItAlone)
{
    constexpr int64_t n = 1000;
    pooled(1);
    const uint64_t before = ivrel::pool_members_indexed();
    const uint64_t changes = ivrel::collection_changes(element_->pool);
    for (int64_t id = 2; id <= n; ++id) {
        InstElem *instance = make(0, "row");
        ASSERT_TRUE(IE_SetId(instance, make_id(id)));
        ASSERT_TRUE(AE_AddInstElem(element_, instance, TRUE));
        releaseRef(instance);
    }
    EXPECT_EQ(ivrel::collection_changes(element_->pool), changes) << "the pool was told its keys changed";
    EXPECT_LE(ivrel::pool_members_indexed() - before, static_cast<uint64_t>(n + 8));

    // Pooled, its id changed, taken out, changed again, pooled again.
    InstElem *moving = by_id(500);
    ASSERT_NE(moving, nullptr);
    ASSERT_TRUE(IE_SetId(moving, make_id(5000)));
    EXPECT_EQ(by_id(500), nullptr);
    InstElem *found = by_id(5000);
    EXPECT_EQ(found, moving);
    releaseRef(found);
    ASSERT_TRUE(AE_RemoveInstElem(element_, moving));
    EXPECT_EQ(by_id(5000), nullptr);
    const uint64_t outside = ivrel::collection_changes(element_->pool);
    ASSERT_TRUE(IE_SetId(moving, make_id(6000)));
    EXPECT_EQ(ivrel::collection_changes(element_->pool), outside);
    EXPECT_EQ(by_id(6000), nullptr) << "not pooled";
    EXPECT_EQ(pool_count(), n - 1);
    ASSERT_TRUE(AE_AddInstElem(element_, moving, TRUE));
    found = by_id(6000);
    EXPECT_EQ(found, moving);
    releaseRef(found);
    ASSERT_TRUE(IE_SetId(moving, make_id(7000)));
    EXPECT_EQ(by_id(6000), nullptr);
    found = by_id(7000);
    EXPECT_EQ(found, moving);
    releaseRef(found);
    for (int64_t id : {int64_t{1}, int64_t{499}, int64_t{501}, n}) {
        found = by_id(id);
        EXPECT_NE(found, nullptr) << id;
        releaseRef(found);
    }
    releaseRef(moving);
}

// A reload keeps the new instances in the pool: their ids still re-key it;
// the stored ones it dropped no longer do.
TEST_F(InstancePoolTest, AReloadKeepsTheMarksOfWhatItKeeps)
{
    element_->flags |= ivrel::kAeLoadable;
    InstElem *stored = make(3, "stored");
    ASSERT_TRUE(IE_SetStored(stored, TRUE));
    ASSERT_TRUE(AE_AddInstElem(element_, stored, TRUE));
    InstElem *fresh = make(4, "fresh");
    ASSERT_TRUE(IE_SetNew(fresh, TRUE));
    ASSERT_TRUE(AE_AddInstElem(element_, fresh, TRUE));
    ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
    ASSERT_EQ(pool_count(), 1);
    const uint64_t changes = ivrel::collection_changes(element_->pool);
    ASSERT_TRUE(IE_SetId(stored, make_id(30)));
    EXPECT_EQ(ivrel::collection_changes(element_->pool), changes) << "a dropped instance re-keyed the pool";
    ASSERT_TRUE(IE_SetId(fresh, make_id(40)));
    InstElem *found = by_id(40);
    EXPECT_EQ(found, fresh);
    releaseRef(found);
    releaseRef(fresh);
    releaseRef(stored);
}

TEST_F(InstancePoolTest, InstancesWaitingForDeleteAreRefusedAndDropped)
{
    InstElem *dying = make(3, "dying");
    dying->flags |= ivrel::kIeWaitingForDelete;
    ERR_Reset();
    EXPECT_FALSE(AE_AddInstElem(element_, dying, TRUE));
    EXPECT_EQ(last_report(), (Reported{AO_IMPLEMENTATION_PROBLEM,
                                       "Add of instance element which is waiting for delete, AE = Test, IE-Id = 3"}));
    EXPECT_EQ(pool_count(), 0);
    dying->flags &= ~ivrel::kIeWaitingForDelete;

    // Pooled while alive, then waiting: a stored add of its id goes on, the
    // lookups drop it.
    EXPECT_TRUE(AE_AddInstElem(element_, dying, TRUE));
    dying->flags |= ivrel::kIeWaitingForDelete;
    EXPECT_FALSE(AE_InstElemInPool(element_, dying));
    EXPECT_EQ(pool_count(), 1);
    InstElem *heir = make(3, "heir");
    EXPECT_TRUE(AE_AddInstElem(element_, heir, TRUE));
    EXPECT_EQ(pool_count(), 2);
    InstElem *found = by_id(3);
    EXPECT_EQ(found, heir);
    EXPECT_EQ(pool_count(), 1);
    EXPECT_TRUE(AE_CheckInstElemById(element_, make_id(3)));
    releaseRef(found);
    releaseRef(heir);
    dying->flags &= ~ivrel::kIeWaitingForDelete;
    releaseRef(dying);
}

// A load's instances added in one call end as the single driver adds leave
// them: the same pool order, flags, references and element marks; a twin
// of a pooled id is left out; the first refused instance stops the call
// with its report, those before it pooled, the rest untouched.
TEST_F(InstancePoolTest, DriverAddsOfManyInstancesAreTheSingleAddsInOrder)
{
    struct Case {
        const char *name;
        std::vector<int64_t> ids;  // 0: a twin of the first id; -1: an instance waiting for delete
        bool result;
        std::vector<uint8_t> added;
        std::vector<int64_t> pooled;
    };
    const Case cases[] = {
        {"ids in any order", {30, 10, 20}, true, {1, 1, 1}, {30, 10, 20}},
        {"a twin left out", {10, 0, 20}, true, {1, 0, 1}, {10, 20}},
        {"stopped by a dying one", {10, -1, 20}, false, {1, 0, 0}, {10}},
        {"none", {}, true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        element_ = element(c.name);
        element_->flags |= ivrel::kAeLinked;
        std::vector<InstElem *> instances;
        for (const int64_t id : c.ids) {
            InstElem *instance = make(id > 0 ? id : id == 0 ? c.ids[0] : 99, "x");
            if (id < 0)
                instance->flags |= ivrel::kIeWaitingForDelete;
            instances.push_back(instance);
        }
        std::vector<int32_t> before;
        for (InstElem *instance : instances)
            before.push_back(references(instance));
        std::vector<uint8_t> added(instances.size(), 7);
        ERR_Reset();
        EXPECT_EQ(AE_AddInstElemsReq(element_, instances.data(), static_cast<int32_t>(instances.size()),
                                     added.data()) != FALSE,
                  c.result);
        if (!c.result)
            EXPECT_EQ(last_report(),
                      (Reported{AO_IMPLEMENTATION_PROBLEM, std::string("Add of instance element which is waiting for "
                                                                       "delete, AE = ") +
                                                               c.name + ", IE-Id = 99"}));
        else
            EXPECT_FALSE(ERR_isOccured()) << last_report();
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(ids_by_position(), c.pooled);
        for (size_t i = 0; i < instances.size(); ++i) {
            EXPECT_EQ(references(instances[i]), before[i] + c.added[i]) << i;
            EXPECT_EQ((instances[i]->flags & ivrel::kIeInPool) != 0, c.added[i] != 0) << i;
        }
        // An add clears the linked mark of the element.
        EXPECT_EQ((element_->flags & ivrel::kAeLinked) != 0, c.pooled.empty());
        element_->flags &= ~ivrel::kAeLinked;
        for (InstElem *instance : instances) {
            instance->flags &= ~ivrel::kIeWaitingForDelete;
            releaseRef(instance);
        }
    }
}

// While a load fills a pool that was empty, the driver's add of many
// instances takes the plain ones together: the pool, its order and sorted
// mark, the lookups by id, the flags, references and reports end as the
// single adds leave them, with ids read or not, in order or not, twins in
// the call, an instance pooled before and ones the single adds treat apart.
TEST_F(InstancePoolTest, DriverAddsIntoAnEmptiedPoolAreTheSingleAddsInOrder)
{
    constexpr int64_t kDying = -1, kOtherElement = -2, kPooledOne = -3;
    std::vector<int64_t> descending(40);
    std::iota(descending.rbegin(), descending.rend(), 100);
    struct Case {
        const char *name;
        std::vector<int64_t> ids;     // or kDying, kOtherElement, kPooledOne
        bool idsRead;                 // the instances know their ids before the add
        std::vector<int64_t> before;  // pooled first, one by one
        int unreadAt = -1;            // the instance there keeps its id unread
    };
    const Case cases[] = {
        {"ascending, ids read", {10, 20, 30, 40}, true, {}},
        {"ascending, ids not read", {10, 20, 30, 40}, false, {}},
        {"one id not read between", {10, 20, 30, 40}, true, {}, 1},
        {"out of order", {30, 10, 20, 40}, true, {}},
        {"many descending", descending, true, {}},
        {"twins", {10, 10, 20}, true, {}},
        {"after a pooled id", {20, 30}, true, {10}},
        {"below a pooled id", {5, 30}, true, {10}},
        {"the pooled instance again", {20, kPooledOne, 30}, true, {10}},
        {"stopped by a dying one", {10, kDying, 20}, true, {}},
        {"one of another element", {10, kOtherElement, 20}, true, {}},
    };
    struct Outcome {
        bool result = false;
        Reported report;
        std::vector<uint8_t> added;
        std::vector<int64_t> pooled;
        bool sorted = false;
        std::vector<int32_t> referencesAdded;
        std::vector<bool> inPool;
        std::vector<std::optional<size_t>> foundById;  // which instance a lookup of each id gives
        bool linked = false;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool together) {
            element_ = element(c.name);
            ApplElem *other = element("Other");
            std::vector<InstElem *> first;
            for (const int64_t id : c.before) {
                first.push_back(make(id, "before"));
                EXPECT_TRUE(AE_AddInstElemReq(element_, first.back(), TRUE, nullptr)) << last_report();
            }
            element_->flags |= ivrel::kAePoolWasEmpty | ivrel::kAeLinked;
            std::vector<InstElem *> instances;
            for (const int64_t id : c.ids) {
                InstElem *instance = id == kPooledOne
                                         ? first.front()
                                         : make(id > 0 ? id : 99, "x", id == kOtherElement ? other : nullptr);
                if (id == kPooledOne)
                    increaseRef(instance);
                if (id == kDying)
                    instance->flags |= ivrel::kIeWaitingForDelete;
                if (c.idsRead && static_cast<int>(instances.size()) != c.unreadAt)
                    IE_GetId(instance);
                instances.push_back(instance);
            }
            Outcome out;
            std::vector<int32_t> references0;
            for (InstElem *instance : instances)
                references0.push_back(references(instance));
            out.added.assign(instances.size(), 7);
            ERR_Reset();
            const auto count = static_cast<int32_t>(instances.size());
            if (together) {
                out.result = AE_AddInstElemsReq(element_, instances.data(), count, out.added.data()) != FALSE;
            } else {
                std::fill(out.added.begin(), out.added.end(), 0);
                out.result = true;
                for (int32_t i = 0; out.result && i < count; ++i)
                    out.result = AE_AddInstElemReq(element_, instances[i], TRUE, &out.added[i]) != FALSE;
            }
            if (ERR_isOccured())
                out.report = last_report();
            out.linked = (element_->flags & ivrel::kAeLinked) != 0;
            out.sorted = ivrel::collection_sorted(element_->pool);
            for (size_t i = 0; i < instances.size(); ++i) {
                out.referencesAdded.push_back(references(instances[i]) - references0[i]);
                out.inPool.push_back((instances[i]->flags & ivrel::kIeInPool) != 0);
                InstElem *found = by_id(c.ids[i] > 0 ? c.ids[i] : 99);
                const auto at = std::find(instances.begin(), instances.end(), found);
                out.foundById.push_back(found && at != instances.end()
                                            ? std::optional<size_t>(static_cast<size_t>(at - instances.begin()))
                                            : std::nullopt);
                releaseRef(found);
            }
            out.pooled = ids_by_position();
            for (InstElem *instance : instances) {
                instance->flags &= ~ivrel::kIeWaitingForDelete;
                releaseRef(instance);
            }
            for (InstElem *instance : first)
                releaseRef(instance);
            return out;
        };
        const Outcome together = run(true);
        const Outcome single = run(false);
        EXPECT_EQ(together.result, single.result);
        EXPECT_EQ(together.report, single.report);
        EXPECT_EQ(together.added, single.added);
        EXPECT_EQ(together.pooled, single.pooled);
        EXPECT_EQ(together.sorted, single.sorted);
        EXPECT_EQ(together.referencesAdded, single.referencesAdded);
        EXPECT_EQ(together.inPool, single.inPool);
        EXPECT_EQ(together.foundById, single.foundById);
        EXPECT_EQ(together.linked, single.linked);
    }
}

// The driver's adds of many instances into the pool a load emptied leave
// the id lookups' index alone: the first lookup by id builds it, each member
// once, and later lookups use it as built.
TEST_F(InstancePoolTest, DriverAddsIntoAnEmptiedPoolIndexAtTheFirstLookup)
{
    constexpr int64_t n = 300;
    // The pool as a reload leaves it: there, and empty.
    InstElem *gone = make(n + 1, "gone");
    ASSERT_TRUE(AE_AddInstElem(element_, gone, TRUE));
    ASSERT_TRUE(AE_RemoveInstElem(element_, gone));
    releaseRef(gone);
    element_->flags |= ivrel::kAePoolWasEmpty;
    std::vector<InstElem *> instances;
    for (int64_t id = 1; id <= n; ++id) {
        instances.push_back(make(id, "x"));
        IE_GetId(instances.back());
    }
    const uint64_t before = ivrel::pool_members_indexed();
    for (size_t from = 0; from < instances.size(); from += 128) {
        const auto count = static_cast<int32_t>(std::min<size_t>(128, instances.size() - from));
        ASSERT_TRUE(AE_AddInstElemsReq(element_, instances.data() + from, count, nullptr)) << last_report();
    }
    EXPECT_EQ(ivrel::pool_members_indexed(), before);
    for (const int64_t id : {n / 2, int64_t{1}, n, n / 2}) {
        InstElem *found = by_id(id);
        EXPECT_EQ(found, instances[static_cast<size_t>(id - 1)]) << id;
        releaseRef(found);
    }
    EXPECT_EQ(ivrel::pool_members_indexed() - before, static_cast<uint64_t>(n));
    for (InstElem *instance : instances)
        releaseRef(instance);
}

TEST_F(InstancePoolTest, DriverAddsOfManyInstancesCheckTheirArguments)
{
    InstElem *instance = make(1, "one");
    Collection *notAnInstance = COL_Create("x");
    InstElem *withWrong[] = {instance, reinterpret_cast<InstElem *>(notAnInstance)};
    uint8_t added[2] = {7, 7};
    expect_failing_calls({
        failing_call(
            "negative count", [&] { return AE_AddInstElemsReq(element_, withWrong, -1, nullptr); }, FALSE,
            AO_WRONG_ARGUMENTS, "AE_AddInstElemsReq"),
        failing_call(
            "instances missing", [&] { return AE_AddInstElemsReq(element_, nullptr, 2, nullptr); }, FALSE,
            AO_WRONG_ARGUMENTS, "AE_AddInstElemsReq"),
        failing_call(
            "no element", [&] { return AE_AddInstElemsReq(nullptr, withWrong, 1, nullptr); }, FALSE, AO_NO_OBJECT,
            "Application element"),
    });
    EXPECT_EQ(pool_count(), 0);
    // A wrong member stops the call there: the one before it is pooled.
    EXPECT_FALSE(AE_AddInstElemsReq(element_, withWrong, 2, added));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(added[0], 1);
    EXPECT_EQ(added[1], 0);
    EXPECT_EQ(pool_count(), 1);
    releaseRef(notAnInstance);
    releaseRef(instance);
}

TEST_F(InstancePoolTest, RemovalClearsAllLoadedOnlyForAPooledInstance)
{
    InstElem *kept = pooled(1);
    InstElem *stranger = make(2, "stranger");
    InstElem *fresh = make(0, "fresh");
    EXPECT_TRUE(AE_AddInstElem(element_, fresh, TRUE));
    element_->flags |= ivrel::kAeAllLoaded;

    EXPECT_TRUE(AE_RemoveInstElem(element_, stranger));
    EXPECT_TRUE(element_->flags & ivrel::kAeAllLoaded);
    EXPECT_EQ(pool_count(), 2);

    for (InstElem *instance : {kept, fresh}) {
        element_->flags |= ivrel::kAeAllLoaded;
        const int32_t before = pool_count();
        EXPECT_TRUE(AE_RemoveInstElem(element_, instance));
        EXPECT_FALSE(element_->flags & ivrel::kAeAllLoaded);
        EXPECT_EQ(pool_count(), before - 1);
    }
    EXPECT_EQ(by_id(1), nullptr);
    releaseRef(fresh);
    releaseRef(stranger);
}

TEST_F(InstancePoolTest, TheEnvironmentElementTakesOneInstance)
{
    BaseElem *root = BE_Create("AoEnvironment");
    BE_SetId(root, 1);
    ApplElem *environment = AE_Create("Env", root);
    InstElem *first = IE_Create(environment);
    InstElem *second = IE_Create(environment);
    IE_SetId(first, make_id(1));
    IE_SetId(second, make_id(2));
    EXPECT_TRUE(AE_AddInstElem(environment, first, TRUE));
    EXPECT_TRUE(AE_AddInstElem(environment, first, TRUE));
    ERR_Reset();
    EXPECT_FALSE(AE_AddInstElem(environment, second, TRUE));
    EXPECT_EQ(last_report(), (Reported{AO_ONLY_ONE_ENV, "Env"}));
    EXPECT_EQ(COL_GetCount(environment->pool), 1);
    releaseRef(second);
    releaseRef(first);
    releaseRef(environment);
    releaseRef(root);
}

TEST_F(InstancePoolTest, DriverAddsLeaveOutWhatTheKeysMayNotRead)
{
    Environment *environment = ENV_Create("store", nullptr);
    AccessKeyList *keys = AccessKeyListCreate(2);
    const AccessKey reader{7, 1}, writer{8, 2};
    AccessKeyListAddElement(keys, &reader);
    AccessKeyListAddElement(keys, &writer);
    ASSERT_TRUE(ENV_SetAccessKeyList(environment, keys));
    element_->environment = environment;  // the element's view of its environment only
    AE_SetSecurityLevel(element_, 2);

    struct Case {
        const char *what;
        int32_t keycode;  // of the instance's list; 0: no list
        uint8_t added;
    } cases[] = {
        {"no list", 0, 0},
        {"unknown key", 9, 0},
        {"update only", 8, 0},
        {"read", 7, 1},
    };
    int64_t id = 100;
    for (const Case &c : cases) {
        InstElem *instance = make(++id, c.what);
        if (c.keycode) {
            AccessControlList *list = ACL_Create();
            auto *entry = static_cast<AccessControlListEntry *>(std::calloc(1, sizeof(AccessControlListEntry)));
            entry->keycode = c.keycode;
            ACL_AppendEntry(list, entry);
            DetachObject(list);
            ivrel::instance_more(instance, "test")->acl = list;
        }
        const int32_t before = pool_count();
        uint8_t added = 2;
        EXPECT_TRUE(AE_AddInstElemReq(element_, instance, TRUE, &added)) << c.what;
        EXPECT_EQ(added, c.added) << c.what;
        EXPECT_EQ(pool_count(), before + (c.added ? 1 : 0)) << c.what;
        // Pooled already: added 0, no change.
        if (c.added) {
            EXPECT_TRUE(AE_AddInstElemReq(element_, instance, TRUE, &added));
            EXPECT_EQ(added, 0);
        }
        // The list was read by the add; the test gives it back itself.
        if (InstElemMore *more = ivrel::more_if_made(instance)) {
            releaseRef(more->acl);
            more->acl = nullptr;
        }
        releaseRef(instance);
    }
    element_->environment = nullptr;
    releaseRef(environment);
}

TEST_F(InstancePoolTest, LookupsByIdLoadOnlyWhatThePoolMisses)
{
    pooled(1);
    // All loaded: a miss asks no driver.
    element_->flags |= ivrel::kAeAllLoaded;
    ERR_Reset();
    EXPECT_EQ(AE_GetInstElemById(element_, make_id(2)), nullptr);
    EXPECT_FALSE(ERR_isOccured()) << last_report();

    // Not all loaded, no driver: the load is reported and the lookup goes
    // on; the selection state is as before.
    element_->flags &= ~ivrel::kAeAllLoaded;
    ASSERT_TRUE(AE_SelectInstElemByName(element_, "x*"));
    ERR_Reset();
    EXPECT_EQ(AE_GetInstElemById(element_, make_id(2)), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_STREQ(element_->selectItem.attrName, "Name");
    InstElem *one = AE_GetInstElemById(element_, make_id(1));
    EXPECT_NE(one, nullptr);
    releaseRef(one);
    AE_ResetSelectInstElem(element_);
}

TEST_F(InstancePoolTest, UncachedLookupEmptiesALargePoolOfStoredInstances)
{
    const ivbool cache = GetInstanceCache();
    SetInstanceCache(FALSE);
    for (int64_t id = 1; id <= 501; ++id)
        pooled(id);
    InstElem *fresh = make(0, "fresh");
    IE_SetNew(fresh, TRUE);
    EXPECT_TRUE(AE_AddInstElem(element_, fresh, TRUE));
    EXPECT_EQ(AE_GetInstElemById(element_, make_id(9999)), nullptr);
    EXPECT_EQ(pool_count(), 1);
    EXPECT_TRUE(AE_InstElemInPool(element_, fresh) || COL_ObjectIn(element_->pool, fresh));
    releaseRef(fresh);
    SetInstanceCache(cache);
}

TEST_F(InstancePoolTest, NamesAreMatchedByMode)
{
    element_->flags |= ivrel::kAeAllLoaded;
    pooled(3, "Gamma");
    pooled(1, "alpha");
    pooled(2, "Alpha");
    struct Case {
        const char *name;
        int32_t mode;
        int64_t id;  // 0: none
    } cases[] = {
        // The first match in the pool's order (here: the order of the adds).
        {"Alpha", 0, 2}, {"ALPHA", 0, 0}, {"ALPHA", 1, 1}, {"?amma", 2, 3}, {"*pha", 2, 1}, {"*a", 0, 0},
    };
    for (const Case &c : cases) {
        InstElem *found = AE_GetInstElemByName(element_, c.name, c.mode);
        EXPECT_EQ(found ? id_of(found) : 0, c.id) << c.name << " mode " << c.mode;
        releaseRef(found);
    }
}

// Lookups by exact and case-blind name answer as the walk of the pool does
// (the first match in the pool's order) through every kind of change, and
// while nothing changes they read each name once, not once per lookup.
TEST_F(InstancePoolTest, NameLookupsFollowEveryChangeAndReadEachNameOnce)
{
    element_->flags |= ivrel::kAeAllLoaded;
    constexpr int32_t n = 300;
    char name[32];
    for (int32_t i = 1; i <= n; ++i) {
        std::snprintf(name, sizeof name, "N%03d", i);
        pooled(i, name);
    }
    pooled(n + 1, "n001");      // same name as 1 but for case
    pooled(n + 2, "N002");      // a second N002, behind 2
    pooled(n + 3, "\xC4rger");  // folded with 0xE4
    auto found = [&](const char *key, int32_t mode) {
        InstElem *hit = AE_GetInstElemByName(element_, key, mode);
        const int64_t id = hit ? id_of(hit) : 0;
        releaseRef(hit);
        return id;
    };
    const uint64_t before = ivrel::pool_names_indexed();
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t i = 1; i <= n; ++i) {
            std::snprintf(name, sizeof name, "N%03d", i);
            ASSERT_EQ(found(name, 0), i);
            name[0] = 'n';
            ASSERT_EQ(found(name, 0), i == 1 ? n + 1 : 0);
            ASSERT_EQ(found(name, 1), i);
        }
    }
    EXPECT_EQ(found("\xE4RGER", 1), n + 3);
    EXPECT_EQ(found("\xE4rger", 0), 0);
    EXPECT_EQ(found("N*", 0), 0);
    EXPECT_EQ(found("N00?", 2), 1);
    EXPECT_LE(ivrel::pool_names_indexed() - before, uint64_t{2 * (n + 3)}) << "one building per case rule";
    EXPECT_FALSE(ERR_isOccured()) << last_report();

    // A rename, a removal, a new instance and an attribute taken out each
    // show at the next lookup.
    InstElem *seven = AE_GetAvailableInstElemById(element_, make_id(7));
    ASSERT_TRUE(IE_SetName(seven, "Renamed"));
    EXPECT_EQ(found("Renamed", 0), 7);
    EXPECT_EQ(found("RENAMED", 1), 7);
    EXPECT_EQ(found("N007", 0), 0);
    InstElem *two = AE_GetAvailableInstElemById(element_, make_id(2));
    ASSERT_TRUE(AE_RemoveInstElem(element_, two));
    EXPECT_EQ(found("N002", 0), n + 2);
    releaseRef(two);
    pooled(n + 4, "Late");
    EXPECT_EQ(found("late", 1), n + 4);
    InstAttr *attribute = IE_GetInstAttrByPos(seven, 1);
    ASSERT_TRUE(IE_RemoveAttribute(seven, attribute));
    releaseRef(attribute);
    EXPECT_EQ(found("Renamed", 0), 0);
    releaseRef(seven);
    ERR_Reset();
}

TEST_F(InstancePoolTest, NewInstancesAreNamedMarkedNewAndPooled)
{
    InstElem *instance = AE_NewInstElem(element_, "fresh");
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(IE_GetName(instance), "fresh");
    EXPECT_TRUE(IE_IsNew(instance));
    EXPECT_TRUE(COL_ObjectIn(element_->pool, instance));
    releaseRef(instance);

    InstElem *made = AE_CreateInstElem(element_);
    ASSERT_NE(made, nullptr);
    InstAttr *name = IE_GetInstAttrByPos(made, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(IA_GetDataType(name), DT_STRING);
    releaseRef(name);
    releaseRef(made);
}

// A new instance is named as IE_SetName names an instance made by
// AE_CreateInstElem: the same attribute takes the name (the first of base
// "name", wherever it stands), a name its attribute cannot hold fails with
// the same report and leaves the instance out of the pool, and an element
// without such an attribute gets no name; with the element's cached
// positions valid or not yet made.
TEST_F(InstancePoolTest, NewInstancesAreNamedAsTheNameSetterNamesThem)
{
    struct Case {
        const char *what;
        std::vector<const char *> bases;  // of the attributes after Id; nullptr: none
        const char *name;
        bool positionsFirst;  // the cached positions made before the first new instance
        bool removeAfter;     // ... and the attribute after Id removed then
    };
    const Case cases[] = {
        {"name second", {"name"}, "fresh", false, false},
        {"name second, positions made", {"name"}, "fresh", true, false},
        {"name after a plain attribute and before a second", {nullptr, "name", "name"}, "fresh", true, false},
        {"name moved by a removal after the positions were made", {nullptr, "name", "name"}, "fresh", true, true},
        {"name too long for its attribute", {nullptr, "name"}, "a name longer than eight", true, false},
        {"no name attribute", {nullptr}, "fresh", true, false},
    };
    Environment *environment = ENV_Create("store", nullptr);
    int serial = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string elementName = "Named" + std::to_string(serial++);
        ApplElem *e = AE_Create(elementName.c_str(), nullptr);
        attribute(e, "Id", "id", DT_LONGLONG);
        int32_t column = 0;
        for (const char *base : c.bases) {
            const std::string name = "A" + std::to_string(column++);
            ApplAttr *a = attribute(e, name.c_str(), base, DT_STRING);
            AA_SetLength(a, 8);
        }
        e->environment = environment;
        e->envRefPosition = -1;  // looked for: no reference to the environment
        AE_SetVirtual(e, TRUE);  // next ids without a driver
        if (c.positionsFirst) {
            ASSERT_TRUE(AE_UpdateAttrPos(e));
        }
        if (c.removeAfter) {
            ApplAttr *removed = AE_GetApplAttrByPos(e, 1);
            ASSERT_TRUE(AE_RemoveAttribute(e, removed));
            releaseRef(removed);
        }
        for (int round = 0; round < 2; ++round) {
            // The new instance first: the setter's lookup makes the cached
            // positions.
            ERR_Reset();
            InstElem *fresh = AE_NewInstElem(e, c.name);
            ASSERT_NE(fresh, nullptr);
            const uint32_t newReport = ERR_GetLast();
            InstElem *stepwise = AE_CreateInstElem(e);
            ASSERT_NE(stepwise, nullptr);
            ERR_Reset();
            const bool named = IE_SetName(stepwise, c.name) != FALSE;
            EXPECT_EQ(newReport, ERR_GetLast()) << round;
            EXPECT_EQ(AE_InstElemInPool(e, fresh) != FALSE, named) << round;
            EXPECT_EQ(id_of(fresh) != 0, named) << round;
            const int32_t count = AE_GetApplAttrCount(e);
            for (int32_t i = 1; i < count; ++i) {
                InstAttr *got = IE_GetInstAttrByPos(fresh, i);
                InstAttr *wanted = IE_GetInstAttrByPos(stepwise, i);
                ASSERT_NE(got, nullptr);
                ASSERT_NE(wanted, nullptr);
                EXPECT_EQ(IA_GetFlag(got), IA_GetFlag(wanted)) << round << " at " << i;
                const auto *text = static_cast<const char *>(IA_GetValue(got));
                const auto *wantedText = static_cast<const char *>(IA_GetValue(wanted));
                EXPECT_STREQ(text ? text : "<none>", wantedText ? wantedText : "<none>") << round << " at " << i;
                releaseRef(got);
                releaseRef(wanted);
            }
            AE_RemoveInstElem(e, fresh);
            releaseRef(fresh);
            releaseRef(stepwise);
        }
        AE_SetVirtual(e, FALSE);
        e->environment = nullptr;
        releaseRef(e);
    }
    ERR_Reset();
    releaseRef(environment);
}

// A new instance's name lies in the instance's own block: read as any
// text, copied into a text of the copy's own, and replaced or given back
// like one (the sanitizer presets catch a free of the block's text).
TEST_F(InstancePoolTest, ANewInstancesNameLiesInItsBlockUntilReplaced)
{
    Environment *environment = ENV_Create("store", nullptr);
    ApplElem *e = AE_Create("NamedInBlock", nullptr);
    attribute(e, "Id", "id", DT_LONGLONG);
    attribute(e, "Name", "name", DT_STRING);
    e->environment = environment;
    e->envRefPosition = -1;
    AE_SetVirtual(e, TRUE);
    ASSERT_TRUE(AE_UpdateAttrPos(e));
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "given back as it is");
        InstElem *fresh = AE_NewInstElem(e, "fresh");
        ASSERT_NE(fresh, nullptr);
        InstAttr *name = IE_GetInstAttrByPos(fresh, 1);
        ASSERT_NE(name, nullptr);
        EXPECT_NE(name->flags & ivrel::kIaTextInBlock, 0u);
        EXPECT_STREQ(static_cast<const char *>(IA_GetValue(name)), "fresh");
        EXPECT_STREQ(IE_GetName(fresh), "fresh");
        InstAttr *copy = IA_Copy(name);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->flags & ivrel::kIaTextInBlock, 0u);
        EXPECT_NE(IA_GetValue(copy), IA_GetValue(name));
        EXPECT_STREQ(static_cast<const char *>(IA_GetValue(copy)), "fresh");
        if (replaced) {
            ASSERT_TRUE(IA_SetValue(name, "other"));
            EXPECT_EQ(name->flags & ivrel::kIaTextInBlock, 0u);
            EXPECT_STREQ(IE_GetName(fresh), "other");
            ASSERT_TRUE(IA_SetValue(name, "third"));
            EXPECT_STREQ(static_cast<const char *>(IA_GetValue(name)), "third");
        }
        releaseRef(copy);
        releaseRef(name);
        AE_RemoveInstElem(e, fresh);
        releaseRef(fresh);
    }
    AE_SetVirtual(e, FALSE);
    e->environment = nullptr;
    releaseRef(e);
    releaseRef(environment);
}

// A made instance holds one attribute per application attribute, each
// owned by it, and its attribute collection belongs to no thread once made
// and once given its id (the first id read from its id attribute, the
// second over a known one), in either thread mode.
TEST_F(InstancePoolTest, MadeInstancesLeaveTheirAttributesToNoThread)
{
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "multi-threaded" : "single-threaded");
        InstElem *made = nullptr;
        // Made and given back in single-threaded mode: a teardown in
        // multi-threaded mode would start the delete thread.
        InstElem *byOne = make(0, nullptr);
        {
            std::optional<threadtest::MultiThreaded> mode;
            if (multi)
                mode.emplace();
            made = AE_CreateInstElem(element_);
            ASSERT_NE(made, nullptr) << last_report();
            const int32_t count = AE_GetApplAttrCount(element_);
            ASSERT_EQ(COL_GetCount(ivrel::instance_attributes(made)), count);
            EXPECT_EQ(COL_GetUsedByThread(ivrel::instance_attributes(made)), 0u);
            for (int32_t i = 0; i < count; ++i) {
                InstAttr *attribute = IE_GetInstAttrByPos(made, i);
                ApplAttr *applAttr = AE_GetApplAttrByPos(element_, i);
                ASSERT_NE(attribute, nullptr);
                InstElem *owner = IA_GetInstElem(attribute);
                EXPECT_EQ(owner, made) << i;
                releaseRef(owner);
                EXPECT_EQ(IA_GetDataType(attribute), AA_GetDataType(applAttr)) << i;
                releaseRef(applAttr);
                releaseRef(attribute);
            }
            // The same references as an instance given its attributes one
            // by one.
            EXPECT_EQ(references(made), references(byOne));
            for (const int64_t id : {42, 43}) {
                EXPECT_TRUE(IE_SetId(made, make_id(id))) << last_report();
                EXPECT_EQ(id_of(made), id);
                EXPECT_EQ(COL_GetUsedByThread(ivrel::instance_attributes(made)), 0u) << id;
            }
            EXPECT_FALSE(ERR_isOccured()) << last_report();
            // Given up while the mode lasts: outside it a detach does nothing.
            ThreadDetach();
        }
        releaseRef(made);
        releaseRef(byOne);
    }
}

// Making an instance reads the element's attribute list without taking it,
// and leaves it as it found it: free, or the thread's when the thread held
// it before; inside a whole-model pass the list is kept (with a reference)
// until the pass ends, as every model list a step there reads.
TEST_F(InstancePoolTest, MakingAnInstanceLeavesTheElementsAttributeListAsFound)
{
    Collection *list = element_->attributes;
    ASSERT_NE(list, nullptr);
    const uint32_t self = plat::thread_id();
    struct Case {
        bool multi;
        bool heldBefore;
        bool inPass;
    };
    for (const Case c :
         {Case{false, false, false}, Case{true, false, false}, Case{true, true, false}, Case{true, false, true}}) {
        SCOPED_TRACE(std::string(c.multi ? "multi" : "single") + (c.heldBefore ? ", held before" : "") +
                     (c.inPass ? ", in a pass" : ""));
        InstElem *made = nullptr;
        {
            std::optional<threadtest::MultiThreaded> mode;
            if (c.multi)
                mode.emplace();
            if (c.heldBefore)
                AttachObject(list);
            const int32_t before = references(list);
            {
                std::optional<ivrel::ModelPass> pass;
                if (c.inPass)
                    pass.emplace();
                made = AE_CreateInstElem(element_);
                ASSERT_NE(made, nullptr) << last_report();
                EXPECT_EQ(COL_GetUsedByThread(list), c.multi && c.heldBefore ? self : 0u);
                EXPECT_EQ(references(list), before + (c.inPass ? 1 : 0));
            }
            EXPECT_EQ(references(list), before);
            EXPECT_EQ(COL_GetUsedByThread(list), c.multi && c.heldBefore ? self : 0u);
            EXPECT_FALSE(ERR_isOccured()) << last_report();
            if (c.heldBefore)
                DetachObject(list);
            ThreadDetach();
        }
        releaseRef(made);
    }
}

// Instances of stored rows made one after another share their memory
// (many rows to one allocation) yet each lives as long as its references:
// given back in an order unlike the making, every one left keeps its values,
// attributes made of its row or not, on the thread that made it and on
// another (the sanitizer presets catch a read of memory already freed).
TEST_F(InstancePoolTest, StoredRowsMadeTogetherLiveAsLongAsTheirOwnReferences)
{
    constexpr int64_t kMade = 2000;  // rows of several shared allocations
    const int32_t before = references(element_);
    std::vector<InstElem *> made;
    for (int64_t id = 1; id <= kMade; ++id) {
        const std::string name = "row " + std::to_string(id) + std::string(static_cast<size_t>(id % 50), '+');
        const double value = static_cast<double>(id) / 2;
        const void *values[] = {nullptr, name.c_str(), &value};
        InstElem *instance = AE_CreateStoredInstElem(element_, make_id(id), values, 3);
        ASSERT_NE(instance, nullptr) << last_report();
        made.push_back(instance);
    }
    auto check = [&](int64_t id) {
        InstElem *instance = made[static_cast<size_t>(id - 1)];
        const std::string name = "row " + std::to_string(id) + std::string(static_cast<size_t>(id % 50), '+');
        EXPECT_EQ(id_of(instance), id);
        EXPECT_STREQ(static_cast<const char *>(IE_GetAttrValueByPos(instance, 1)), name.c_str()) << id;
        EXPECT_EQ(*static_cast<const double *>(IE_GetAttrValueByPos(instance, 2)), static_cast<double>(id) / 2) << id;
    };
    // Every third given back; of the rest, every other gets its attributes.
    for (int64_t id = 3; id <= kMade; id += 3)
        releaseRef(std::exchange(made[static_cast<size_t>(id - 1)], nullptr));
    for (int64_t id = 1; id <= kMade; id += 2) {
        if (InstElem *instance = made[static_cast<size_t>(id - 1)]) {
            EXPECT_NE(ivrel::instance_attributes(instance), nullptr) << id;
        }
    }
    for (int64_t id = 1; id <= kMade; ++id)
        if (made[static_cast<size_t>(id - 1)])
            check(id);
    // The rest given back from the end on another thread, half of them.
    std::thread other([&] {
        for (int64_t id = kMade; id > kMade / 2; --id)
            releaseRef(std::exchange(made[static_cast<size_t>(id - 1)], nullptr));
    });
    other.join();
    for (int64_t id = 1; id <= kMade / 2; ++id)
        if (made[static_cast<size_t>(id - 1)])
            check(id);
    for (InstElem *instance : made)
        releaseRef(instance);
    EXPECT_EQ(references(element_), before);
    EXPECT_FALSE(ERR_isOccured()) << last_report();
}

// The attributes of a made instance are objects of their own: one handed
// out outlives its instance, one removed lives on while held, one replaced
// by IE_AddAttribute is given back alone; each keeps its value and name to
// the end (the sanitizer presets catch a read of a record already freed).
TEST_F(InstancePoolTest, AttributesOfAMadeInstanceLiveAsLongAsTheirReferences)
{
    struct Case {
        const char *name;
        bool removeFirst;    // IE_RemoveAttribute of the held attribute
        bool instanceFirst;  // the instance given back before the attribute
    };
    const Case cases[] = {
        {"held past the instance", false, true},
        {"removed, then held past the instance", true, true},
        {"removed and given back first", true, false},
        {"given back before the instance", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = references(element_);
        const double value = 2.5;
        const void *values[] = {nullptr, "kept", &value};
        InstElem *made = AE_CreateStoredInstElem(element_, make_id(7), values, 3);
        ASSERT_NE(made, nullptr) << last_report();
        InstAttr *name = IE_GetInstAttrByPos(made, 1);
        InstAttr *number = IE_GetInstAttrByPos(made, 2);
        ASSERT_TRUE(name && number);
        if (c.removeFirst) {
            EXPECT_TRUE(IE_RemoveAttribute(made, name)) << last_report();
            EXPECT_EQ(COL_GetCount(ivrel::instance_attributes(made)), 2);
        }
        if (c.instanceFirst)
            releaseRef(made);
        EXPECT_STREQ(static_cast<const char *>(IA_GetValue(name)), "kept");
        EXPECT_STREQ(IA_GetName(name, TRUE), "Name");
        EXPECT_EQ(*static_cast<const double *>(IA_GetValue(number)), 2.5);
        releaseRef(name);
        EXPECT_EQ(*static_cast<const double *>(IA_GetValue(number)), 2.5);
        releaseRef(number);
        if (!c.instanceFirst) {
            EXPECT_EQ(id_of(made), 7);
            releaseRef(made);
        }
        EXPECT_EQ(references(element_), before);
        EXPECT_FALSE(ERR_isOccured()) << last_report();
    }
}

// The attribute collection of a made instance lies in the instance's block
// but lives as long as its references: held past the instance it stays
// usable, also grown past the slots it was made with (before or after the
// instance went), and each attribute is given back once.
TEST_F(InstancePoolTest, AttributeCollectionOfAMadeInstanceOutlivesItWhenHeld)
{
    struct Case {
        const char *name;
        int growBefore;  // attributes added to the instance while it lives
        int growAfter;   // attributes appended to the held collection after
    };
    const Case cases[] = {
        {"as made", 0, 0},
        {"grown while the instance lives", 2, 0},
        {"grown after the instance went", 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t before = references(element_);
        const double value = 4.5;
        const void *values[] = {nullptr, "kept", &value};
        InstElem *made = AE_CreateStoredInstElem(element_, make_id(9), values, 3);
        ASSERT_NE(made, nullptr) << last_report();
        Collection *attributes = ivrel::instance_attributes(made);
        ASSERT_TRUE(COL_IncreaseRef(attributes));
        std::vector<InstAttr *> extras;
        for (int i = 0; i < c.growBefore + c.growAfter; ++i)
            extras.push_back(IA_Create("extra", nullptr));
        for (int i = 0; i < c.growBefore; ++i)
            EXPECT_TRUE(IE_AddAttribute(made, extras[i], TRUE)) << last_report();
        EXPECT_EQ(COL_GetCount(attributes), 3 + c.growBefore);
        releaseRef(made);  // its teardown empties the collection
        EXPECT_EQ(COL_GetCount(attributes), 0);
        for (int i = c.growBefore; i < c.growBefore + c.growAfter; ++i)
            EXPECT_TRUE(COL_AppendObject(attributes, extras[i], TRUE));
        EXPECT_EQ(COL_GetCount(attributes), c.growAfter);
        EXPECT_STREQ(COL_GetName(attributes, TRUE), "ieAttrObj");
        EXPECT_TRUE(releaseRef(attributes));
        for (InstAttr *extra : extras) {
            EXPECT_EQ(references(extra), 1);
            releaseRef(extra);
        }
        EXPECT_EQ(references(element_), before);
        EXPECT_FALSE(ERR_isOccured()) << last_report();
    }
}

// An instance made in one block goes to the delete thread while another
// thread still reads and then gives back one of its attributes: the two
// parts end on two threads, the block with the last of them.
TEST_F(InstancePoolTest, MadeInstanceAndItsAttributeEndOnTwoThreads)
{
    const int32_t before = references(element_);
    SetMultithreaded(TRUE);
    ASSERT_TRUE(releaseRefThread(IE_Create(nullptr)));  // starts the delete thread
    for (int round = 0; round < 50; ++round) {
        const double value = round;
        const void *values[] = {nullptr, "held", &value};
        InstElem *made = AE_CreateStoredInstElem(element_, make_id(round + 1), values, 3);
        ASSERT_NE(made, nullptr) << last_report();
        InstAttr *name = IE_GetInstAttrByPos(made, 1);
        InstAttr *number = IE_GetInstAttrByPos(made, 2);
        ASSERT_TRUE(name && number);
        bool read = false;
        std::thread reader([&] {
            read = std::string(static_cast<const char *>(IA_GetValue(name))) == "held" &&
                   *static_cast<const double *>(IA_GetValue(number)) == value;
            releaseRef(name);
            releaseRef(number);
        });
        releaseRef(made);  // handed to the delete thread
        reader.join();
        EXPECT_TRUE(read) << round;
    }
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
    EXPECT_EQ(references(element_), before);
}

// An instance torn down on the thread that gives up its last reference (in
// multi-threaded mode while no delete thread runs) gives its element back
// afterwards, unless that thread held the element before; left to the
// thread, the element would keep a running delete thread waiting for good.
TEST_F(InstancePoolTest, TeardownOnTheReleasingThreadGivesTheElementBack)
{
    for (const bool heldBefore : {false, true}) {
        SCOPED_TRACE(heldBefore ? "held before" : "free before");
        const int32_t before = references(element_);
        threadtest::MultiThreaded mode;
        ASSERT_EQ(GetDeleteThreadId(), 0u);
        if (heldBefore)
            AttachObject(element_);
        const uint32_t owner = AE_GetUsedByThread(element_);
        ASSERT_EQ(owner != 0, heldBefore);
        const double value = 1.5;
        const void *values[] = {nullptr, "torn down here", &value};
        InstElem *made = AE_CreateStoredInstElem(element_, make_id(3), values, 3);
        ASSERT_NE(made, nullptr) << last_report();
        releaseRef(IE_GetInstAttrByPos(made, 1));
        releaseRef(made);  // destroyed here and now
        EXPECT_EQ(GetNumberOfObjectsToDelete(), 0);
        EXPECT_EQ(AE_GetUsedByThread(element_), owner);
        DetachObject(element_);
        ThreadDetach();
        EXPECT_EQ(AE_GetUsedByThread(element_), 0u);
        EXPECT_EQ(references(element_), before);
    }
}

// A driver's instance made from one row in one step is the instance the
// single steps make (AE_CreateInstElem, IE_SetId, IA_SetValue by position,
// IE_SetStored): id, values, value flags, loaded and changed marks, the
// references the instance holds, and an attribute collection that belongs
// to no thread; in either thread mode and for either id type.
TEST_F(InstancePoolTest, StoredInstancesFromRowsEqualTheStepByStepOnes)
{
    struct Case {
        const char *what;
        DataType idType;
        int64_t id;
        bool withId, withName, withValue;
        int64_t otherId;  // the id attribute's value when not the id (0: the id)
    };
    const Case cases[] = {
        {"every value", DT_LONGLONG, 7, true, true, true, 0},
        {"a large id", DT_LONGLONG, (int64_t{3} << 32) | 5, true, true, true, 0},
        {"no value but the id", DT_LONGLONG, 8, false, false, false, 0},
        {"a value left out in the middle", DT_LONGLONG, 9, true, false, true, 0},
        {"a 32-bit id", DT_LONG, 10, true, true, false, 0},
        {"no id", DT_LONGLONG, 0, false, true, true, 0},
        {"an id value other than the id", DT_LONGLONG, 11, true, true, true, 12},
        {"a 32-bit id value other than the id", DT_LONG, 13, true, false, false, 14},
        {"an id value without id", DT_LONGLONG, 0, true, true, false, 15},
    };
    for (const bool multi : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (multi ? ", multi-threaded" : ", single-threaded"));
            ApplElem *e = c.idType == DT_LONGLONG ? element_ : element("Narrow", c.idType);
            const int64_t longId = c.otherId ? c.otherId : c.id;
            const int32_t shortId = static_cast<int32_t>(longId);
            const char *name = "row name";
            const double value = 2.5;
            const void *values[] = {c.withId ? (c.idType == DT_LONG ? static_cast<const void *>(&shortId)
                                                                    : static_cast<const void *>(&longId))
                                             : nullptr,
                                    c.withName ? name : nullptr, c.withValue ? &value : nullptr};
            InstElem *stepped = nullptr;
            InstElem *made = nullptr;
            {
                std::optional<threadtest::MultiThreaded> mode;
                if (multi)
                    mode.emplace();
                ERR_Reset();
                stepped = AE_CreateInstElem(e);
                ASSERT_NE(stepped, nullptr) << last_report();
                EXPECT_TRUE(IE_SetId(stepped, make_id(c.id)));
                for (int32_t i = 0; i < 3; ++i) {
                    if (!values[i])
                        continue;
                    InstAttr *attribute = IE_GetInstAttrByPos(stepped, i);
                    EXPECT_TRUE(IA_SetValue(attribute, values[i])) << i;
                    releaseRef(attribute);
                }
                EXPECT_TRUE(IE_SetStored(stepped, TRUE));
                EXPECT_FALSE(ERR_isOccured()) << last_report();
                made = AE_CreateStoredInstElem(e, make_id(c.id), values, 3);
                ASSERT_NE(made, nullptr) << last_report();
                EXPECT_FALSE(ERR_isOccured()) << last_report();
                EXPECT_EQ(COL_GetUsedByThread(ivrel::instance_attributes(made)), 0u);
                EXPECT_EQ(made->id.low, stepped->id.low);
                EXPECT_EQ(made->id.high, stepped->id.high);
                EXPECT_EQ(made->flags, stepped->flags);
                EXPECT_EQ(references(made), references(stepped));
                ASSERT_EQ(COL_GetCount(ivrel::instance_attributes(made)),
                          COL_GetCount(ivrel::instance_attributes(stepped)));
                for (int32_t i = 0; i < COL_GetCount(ivrel::instance_attributes(made)); ++i) {
                    InstAttr *a = IE_GetInstAttrByPos(made, i);
                    InstAttr *b = IE_GetInstAttrByPos(stepped, i);
                    ASSERT_TRUE(a && b) << i;
                    EXPECT_EQ(a->flags, b->flags) << i;
                    EXPECT_EQ(a->valueFlags, b->valueFlags) << i;
                    EXPECT_EQ(a->owner, made) << i;
                    EXPECT_EQ(IA_Compare(a, b), 0) << i;
                    EXPECT_EQ(references(a), references(b)) << i;
                    releaseRef(a);
                    releaseRef(b);
                }
                EXPECT_EQ(IE_GetId(made).low, IE_GetId(stepped).low);
                // Given up while the mode lasts: outside it a detach does
                // nothing.
                ThreadDetach();
            }
            // Given back in single-threaded mode: a teardown in
            // multi-threaded mode would start the delete thread.
            releaseRef(made);
            releaseRef(stepped);
        }
    }
}

// A row that cannot be made leaves nothing behind and says why: wrong
// arguments, a text longer than its attribute allows, no element.
TEST_F(InstancePoolTest, StoredInstancesFromRowsRefuseWhatTheStepsRefuse)
{
    ApplAttr *named = AE_GetApplAttrByPos(element_, 1);
    ASSERT_TRUE(AA_SetLength(named, 4));
    releaseRef(named);
    const double value = 1.0;
    const void *tooLong[] = {nullptr, "longer", &value};
    const void *fits[] = {nullptr, "four", &value};
    const void *four[] = {nullptr, nullptr, nullptr, &value};
    const int32_t before = references(element_);
    expect_failing_calls({
        failing_call(
            "negative count", [&] { return AE_CreateStoredInstElem(element_, make_id(1), fits, -1); }, nullptr,
            AO_WRONG_ARGUMENTS, "AE_CreateStoredInstElem"),
        failing_call(
            "values missing", [&] { return AE_CreateStoredInstElem(element_, make_id(1), nullptr, 2); }, nullptr,
            AO_WRONG_ARGUMENTS, "AE_CreateStoredInstElem"),
        failing_call(
            "more values than attributes", [&] { return AE_CreateStoredInstElem(element_, make_id(1), four, 4); },
            nullptr, AO_WRONG_ARGUMENTS, "AE_CreateStoredInstElem"),
        failing_call(
            "text too long", [&] { return AE_CreateStoredInstElem(element_, make_id(1), tooLong, 3); }, nullptr,
            AO_INVALID_LENGTH,
            "Length of attribute value <longer> (length=6) for attribute Name at element Test is to big for 4\n"),
        failing_call(
            "no element", [&] { return AE_CreateStoredInstElem(nullptr, make_id(1), fits, 3); }, nullptr, AO_NO_OBJECT,
            "Application element"),
    });
    // Every instance made on the way was given back.
    EXPECT_EQ(references(element_), before);
    InstElem *made = AE_CreateStoredInstElem(element_, make_id(1), fits, 3);
    ASSERT_NE(made, nullptr) << last_report();
    EXPECT_STREQ(IE_GetName(made), "four");
    EXPECT_EQ(references(element_), before + 1);
    releaseRef(made);
    EXPECT_EQ(references(element_), before);
}

// An instance a driver makes of a stored row keeps the row's values until
// its attributes are first asked for: until then it holds no attribute
// objects and none hold it, while its id and stored state answer at once;
// the first use of any kind makes them all, as the single steps would have.
TEST_F(InstancePoolTest, StoredRowInstancesMakeTheirAttributesOnFirstUse)
{
    struct Case {
        const char *what;
        std::function<bool(InstElem *)> firstUse;  // true when it saw the row's values
    };
    auto text_at = [](InstElem *instance, int32_t position) {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        const std::string text = attribute ? static_cast<const char *>(IA_GetValue(attribute)) : "";
        releaseRef(attribute);
        return text;
    };
    const Case cases[] = {
        {"attribute by position", [&](InstElem *i) { return text_at(i, 1) == "row"; }},
        {"attribute by name",
         [](InstElem *i) {
             InstAttr *a = IE_GetInstAttrByName(i, "Value", 0);
             const bool seen = a && *static_cast<const double *>(IA_GetValue(a)) == 2.5;
             releaseRef(a);
             return seen;
         }},
        {"list",
         [](InstElem *i) {
             ObjectList *list = IE_ListAttributes(i);
             const bool seen = ObjectListGetCount(list) == 3;
             ObjectListDelete(list);
             return seen;
         }},
        {"copy",
         [&](InstElem *i) {
             InstElem *copy = IE_Copy(i);
             const bool seen = copy && text_at(copy, 1) == "row";
             releaseRef(copy);
             return seen;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double value = 2.5;
        const void *values[] = {nullptr, "row", &value};
        InstElem *made = AE_CreateStoredInstElem(element_, make_id(21), values, 3);
        ASSERT_NE(made, nullptr) << last_report();
        EXPECT_TRUE(ivrel::attributes_deferred(made));
        EXPECT_EQ(references(made), 1);
        EXPECT_EQ(id_of(made), 21);
        EXPECT_TRUE(IE_IsStored(made));
        EXPECT_TRUE(ivrel::attributes_deferred(made));
        EXPECT_TRUE(c.firstUse(made));
        EXPECT_FALSE(ivrel::attributes_deferred(made));
        EXPECT_EQ(references(made), 1 + 3) << "each attribute holds its instance";
        EXPECT_EQ(text_at(made, 1), "row");
        EXPECT_FALSE(ERR_isOccured()) << last_report();
        releaseRef(made);
    }
}

// Readers that need a value only answer from the stored row: the same
// values, types and flags the attributes made of it give, without making
// them.  A value the row does not hold is asked of the attributes (whose
// reader would ask the driver first).
TEST_F(InstancePoolTest, ValuesOfStoredRowsAreReadWithoutMakingAttributes)
{
    const double value = 2.5;
    const void *full[] = {nullptr, "row", &value};
    const void *nameless[] = {nullptr, nullptr, &value};
    InstElem *row = AE_CreateStoredInstElem(element_, make_id(21), full, 3);
    InstElem *other = AE_CreateStoredInstElem(element_, make_id(22), full, 3);
    ASSERT_NE(row, nullptr) << last_report();
    ASSERT_NE(other, nullptr) << last_report();
    const uint64_t madeBefore = ivrel::deferred_attributes_made();
    EXPECT_STREQ(IE_GetName(row), "row");
    EXPECT_EQ(IE_CompareName(row, "ROW", 1), 0);
    EXPECT_STREQ(static_cast<const char *>(IE_GetAttrValueByBaseAttrName(row, "name", 1)), "row");
    EXPECT_STREQ(static_cast<const char *>(IE_GetAttrValueByPos(row, 1)), "row");
    EXPECT_EQ(*static_cast<const double *>(IE_GetAttrValueByPos(row, 2)), 2.5);
    EXPECT_EQ(*static_cast<const int64_t *>(IE_GetAttrValueByPos(row, 0)), 21);
    EXPECT_EQ(IE_CompareId(row, other), -1);
    const int32_t positions[] = {0, 1, 2, 3, -1};
    InstAttrValueView fromRow[5];
    ASSERT_TRUE(IE_ViewAttrValues(row, positions, 5, fromRow));
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    EXPECT_EQ(ivrel::deferred_attributes_made(), madeBefore);
    EXPECT_TRUE(ivrel::attributes_deferred(row));
    EXPECT_EQ(references(row), 1) << "no attribute holds it";

    // The views of the made attributes are the row's, the attribute apart.
    InstAttrValueView made[5];
    ASSERT_NE(ivrel::instance_attributes(other), nullptr);
    ASSERT_TRUE(IE_ViewAttrValues(other, positions, 5, made));
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(positions[i]);
        EXPECT_EQ(fromRow[i].attribute, nullptr);
        EXPECT_EQ(made[i].attribute != nullptr, i < 3);
        EXPECT_EQ(fromRow[i].dataType, made[i].dataType);
        EXPECT_EQ(fromRow[i].flag, made[i].flag);
        EXPECT_EQ(fromRow[i].value != nullptr, made[i].value != nullptr);
    }
    EXPECT_STREQ(static_cast<const char *>(fromRow[1].value), static_cast<const char *>(made[1].value));
    EXPECT_EQ(*static_cast<const double *>(fromRow[2].value), *static_cast<const double *>(made[2].value));

    // A value the row does not hold: the attributes answer.
    InstElem *unnamed = AE_CreateStoredInstElem(element_, make_id(23), nameless, 3);
    ASSERT_NE(unnamed, nullptr) << last_report();
    EXPECT_EQ(IE_GetName(unnamed), nullptr);
    EXPECT_FALSE(ivrel::attributes_deferred(unnamed));
    releaseRef(unnamed);
    releaseRef(other);
    releaseRef(row);
}

// The attributes made later are those of the element when the row was
// made: a changed data type or an attribute added meanwhile shows in the
// instances made after the change only.  Instances never used give back
// every reference they took.
TEST_F(InstancePoolTest, StoredRowInstancesKeepTheModelOfTheirCreation)
{
    ApplAttr *valueAttr = AE_GetApplAttrByPos(element_, 2);
    const int32_t elementBefore = references(element_);
    const double value = 2.5;
    const void *values[] = {nullptr, "before", &value};
    InstElem *early = AE_CreateStoredInstElem(element_, make_id(1), values, 3);
    InstElem *unused = AE_CreateStoredInstElem(element_, make_id(2), values, 3);
    ASSERT_TRUE(early && unused) << last_report();
    ASSERT_TRUE(AA_SetDataType(valueAttr, DT_LONG));
    attribute(element_, "Added", nullptr, DT_SHORT);
    const int32_t number = 9;
    const void *later[] = {nullptr, "after", &number};
    InstElem *late = AE_CreateStoredInstElem(element_, make_id(3), later, 3);
    ASSERT_NE(late, nullptr) << last_report();
    EXPECT_TRUE(ivrel::attributes_deferred(early) && ivrel::attributes_deferred(late));

    ASSERT_EQ(COL_GetCount(ivrel::instance_attributes(early)), 3);
    InstAttr *earlyValue = IE_GetInstAttrByPos(early, 2);
    EXPECT_EQ(IA_GetDataType(earlyValue), DT_DOUBLE);
    EXPECT_EQ(*static_cast<const double *>(IA_GetValue(earlyValue)), 2.5);
    releaseRef(earlyValue);
    ASSERT_EQ(COL_GetCount(ivrel::instance_attributes(late)), 4);
    InstAttr *lateValue = IE_GetInstAttrByPos(late, 2);
    EXPECT_EQ(IA_GetDataType(lateValue), DT_LONG);
    EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(lateValue)), 9);
    releaseRef(lateValue);
    InstAttr *added = IE_GetInstAttrByPos(late, 3);
    EXPECT_EQ(IA_GetFlag(added), 0) << "no value given";
    releaseRef(added);

    releaseRef(early);
    releaseRef(unused);
    releaseRef(late);
    EXPECT_EQ(references(element_), elementBefore + 1) << "only the added attribute holds it more";
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    releaseRef(valueAttr);
}

// In multi-threaded mode a read of a pooled instance by position holds the
// pool only while it reads: the pool is free after each read and nothing is
// added to the thread's attached objects; a pool that another thread holds
// is waited for until that thread gives it up.
TEST_F(InstancePoolTest, ReadsByPositionHoldThePoolOnlyWhileTheyRead)
{
    SetMultithreaded(TRUE);
    ThreadStart();
    ApplElem *e = element_of_stored("Read", 5);
    ASSERT_FALSE(::testing::Test::HasFailure());
    Collection *pool = AE_GetPool(e);  // the element stays with this thread
    ASSERT_NE(pool, nullptr);
    const uint64_t appends = ivrel::attach_appends();
    for (int32_t i = 0; i < 5; ++i) {
        InstElem *instance = AE_GetInstElem(e, i);
        ASSERT_NE(instance, nullptr) << i;
        EXPECT_EQ(id_of(instance), i + 1);
        EXPECT_EQ(COL_GetUsedByThread(pool), 0u) << "the pool given back after read " << i;
        releaseRef(instance);
    }
    EXPECT_EQ(ivrel::attach_appends(), appends) << "no object recorded for the reads";

    std::atomic<bool> holding{false}, givenUp{false};
    std::thread other([&] {
        ThreadStart();
        AttachObject(pool);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        givenUp = true;
        DetachObject(pool);
        ThreadEnd();
    });
    while (!holding)
        std::this_thread::yield();
    InstElem *instance = AE_GetInstElem(e, 2);
    EXPECT_TRUE(givenUp) << "read while another thread held the pool";
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(id_of(instance), 3);
    releaseRef(instance);
    other.join();
    EXPECT_EQ(COL_GetUsedByThread(pool), 0u);
    releaseRef(pool);
    AE_SetAllLoaded(e, FALSE);
    DetachObject(e);
    releaseRef(e);
    // A release in multi-threaded mode started the delete thread: it ends
    // with the test, which the next one expects.
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
}

// A pool that owes its sort (unsorted, searched by id) is sorted by the
// first read by position, which takes the pool the attaching way, as the
// sort's comparisons may wait for the instances' attributes; the reads after
// it hold the pool briefly again.  The order read is the ids'.
TEST_F(InstancePoolTest, AReadThatSortsThePoolAttachesIt)
{
    SetMultithreaded(TRUE);
    ThreadStart();
    ApplElem *e = AE_Create("Sorted", nullptr);
    attribute(e, "Id", "id", DT_LONGLONG);
    // Half of them pooled and searched (the index made), the other half
    // added behind them, the pool searched again.
    constexpr int64_t kCount = 80;  // above the size the search sorts at
    AE_SetAllLoaded(e, TRUE);
    for (int64_t id = kCount; id >= 1; --id) {
        InstElem *instance = AE_CreateStoredInstElem(e, make_id(id), nullptr, 0);
        ASSERT_NE(instance, nullptr) << last_report();
        EXPECT_TRUE(AE_AddInstElem(e, instance, TRUE)) << last_report();
        releaseRef(instance);
        if (id == kCount / 2 || id == 1) {
            InstElem *found = AE_GetInstElemById(e, make_id(kCount - 3));
            ASSERT_NE(found, nullptr) << last_report();
            releaseRef(found);
        }
    }
    uint64_t appends = ivrel::attach_appends();
    InstElem *first = AE_GetInstElem(e, 0);
    ASSERT_NE(first, nullptr) << last_report();
    EXPECT_EQ(id_of(first), 1) << "sorted by id";
    releaseRef(first);
    EXPECT_GT(ivrel::attach_appends(), appends) << "the sorting read attaches the pool";
    Collection *pool = AE_GetPool(e);  // (which would pay an owed sort)
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(COL_GetUsedByThread(pool), 0u);
    appends = ivrel::attach_appends();
    for (int32_t i = 1; i < 5; ++i) {
        InstElem *instance = AE_GetInstElem(e, i);
        ASSERT_NE(instance, nullptr) << i;
        EXPECT_EQ(id_of(instance), i + 1);
        releaseRef(instance);
    }
    EXPECT_EQ(ivrel::attach_appends(), appends) << "the reads after the sort hold the pool briefly";
    releaseRef(pool);
    AE_SetAllLoaded(e, FALSE);
    DetachObject(e);
    releaseRef(e);
    // A release in multi-threaded mode started the delete thread: it ends
    // with the test, which the next one expects.
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
}

// A read of one member of a collection that no thread owns (an instance of
// a pool by position, an attribute of an instance by position) leaves the
// collection free, with the member's reference and the cursor on it, and
// has on the reading thread what an attach and give-up would have had: a
// running thread's waits (its own or recorded by another thread) are
// cleared, those of a thread in another state kept, a thread without record
// is registered, and a thread that objects were taken from to break a
// waiting cycle obtains them again.
TEST_F(InstancePoolTest, MemberReadsActOnTheReadingThreadAsAnAttach)
{
    ivtest::TraceCapture trace;  // the lines of the cycle broken
    SetMultithreaded(TRUE);
    ThreadStart();
    const uint32_t self = plat::thread_id();
    ApplElem *e = element_of_stored("Members", 3);
    ASSERT_FALSE(::testing::Test::HasFailure());
    Collection *pool = AE_GetPool(e);
    InstElem *third = AE_GetInstElem(e, 2);
    InstAttr *valueAttr = IE_GetInstAttrByPos(third, 1);
    ASSERT_TRUE(pool && third && valueAttr) << last_report();
    Collection *attributes = ivrel::instance_attributes(third);
    DetachObject(attributes);

    struct Read {
        const char *name;
        Collection *collection;
        int32_t position;
        void *member;
        std::function<void *()> read;
    };
    const Read reads[] = {
        {"pool", pool, 2, third, [&] { return static_cast<void *>(AE_GetInstElem(e, 2)); }},
        {"attributes", attributes, 1, valueAttr, [&] { return static_cast<void *>(IE_GetInstAttrByPos(third, 1)); }},
    };
    Collection *wanted = COL_Create("wanted");
    Collection *taken = COL_Create("taken");
    DetachObject(wanted);
    DetachObject(taken);
    constexpr uint32_t kOther = 0x7777;
    const auto waits = [&] { return threadtest::record_of(self).waitingFor; };
    struct Case {
        const char *name;
        bool attaches;  // the member is taken the attaching way
        std::function<void()> before;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"running", false, [] {}, [] {}},
        {"running with waits of its own", false,
         [&] {
             ThreadSetWaitFor(kOther);
             ThreadAppendWaitingObject(self, wanted);
         },
         [&] {
             EXPECT_EQ(waits(), 0u);
             EXPECT_EQ(threadtest::record_of(self).waitedFor, nullptr);
         }},
        {"running with a wait recorded by another thread", false,
         [&] { std::thread([&] { ThreadAppendWaitingObject(self, wanted); }).join(); },
         [&] { EXPECT_EQ(threadtest::record_of(self).waitedFor, nullptr); }},
        {"in state 1 with a wait", false,
         [&] {
             ThreadSetState(1);
             ThreadSetWaitFor(kOther);
         },
         [&] {
             EXPECT_EQ(waits(), kOther);
             ThreadSetState(THREAD_STATE_RUNNING);
         }},
        {"without record", true,
         [&] {
             ThreadEnd();
             ASSERT_FALSE(ThreadAlive(self));
         },
         [&] { EXPECT_TRUE(ThreadAlive(self)); }},
        // Last: the count of objects ever taken stays.
        {"with an object taken from it", true,
         [&] {
             AttachObject(taken);
             ThreadSetState(3);
             std::thread([] { ThreadDetectDeadlock(); }).join();
             ASSERT_EQ(ivrel::owner_of(taken), 0u);
             ThreadSetState(THREAD_STATE_RUNNING);
         },
         [&] {
             EXPECT_EQ(ivrel::owner_of(taken), self);
             DetachObject(taken);
         }},
    };
    for (const Case &c : cases) {
        for (const Read &r : reads) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.name);
            c.before();
            const int32_t before = references(r.member);
            const uint64_t appends = ivrel::attach_appends();
            void *member = r.read();
            EXPECT_EQ(member, r.member);
            EXPECT_EQ(references(r.member), before + 1);
            EXPECT_EQ(ivrel::collection_cursor(r.collection), r.position);
            EXPECT_EQ(COL_GetUsedByThread(r.collection), 0u);
            EXPECT_EQ(ivrel::attach_appends() > appends, c.attaches);
            c.check();
            releaseRef(member);
        }
    }
    releaseRef(wanted);
    releaseRef(taken);
    releaseRef(valueAttr);
    releaseRef(third);
    releaseRef(pool);
    AE_SetAllLoaded(e, FALSE);
    DetachObject(e);
    releaseRef(e);
    // A release in multi-threaded mode started the delete thread: it ends
    // with the test, which the next one expects.
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
}

// Pooled instances whose attributes were never made outlive their element's
// teardown (their pool goes to the delete thread after it) and give back
// what they hold; in multi-threaded mode two threads asking for the
// attributes of one such instance at once get the same attributes, made
// once.
TEST_F(InstancePoolTest, StoredRowInstancesOnTwoThreadsAndPastTheirElement)
{
    SetMultithreaded(TRUE);
    ASSERT_TRUE(releaseRefThread(IE_Create(nullptr)));  // starts the delete thread
    for (int round = 0; round < 20; ++round) {
        ApplElem *e = AE_Create("Passing", nullptr);
        attribute(e, "Id", "id", DT_LONGLONG);
        attribute(e, "Name", "name", DT_STRING);
        attribute(e, "Value", nullptr, DT_DOUBLE);
        const double value = round;
        const void *values[] = {nullptr, "shared", &value};
        std::vector<InstElem *> made;
        for (int64_t id = 1; id <= 3; ++id) {
            made.push_back(AE_CreateStoredInstElem(e, make_id(id), values, 3));
            ASSERT_NE(made.back(), nullptr) << last_report();
            EXPECT_TRUE(AE_AddInstElem(e, made.back(), TRUE)) << last_report();
        }
        InstAttr *seen[2] = {};
        std::thread first([&] { seen[0] = IE_GetInstAttrByPos(made[0], 1); });
        std::thread second([&] { seen[1] = IE_GetInstAttrByPos(made[0], 1); });
        first.join();
        second.join();
        EXPECT_NE(seen[0], nullptr);
        EXPECT_EQ(seen[0], seen[1]) << round;
        EXPECT_EQ(references(made[0]), 1 + 1 + 3) << "the test's, the pool's, the attributes'";
        releaseRef(seen[0]);
        releaseRef(seen[1]);
        for (InstElem *instance : made)
            releaseRef(instance);
        // The element goes with its pool now: its instances after it.
        DetachObject(e);
        releaseRef(e);
    }
    EXPECT_TRUE(threadtest::eventually([] { return GetNumberOfObjectsToDelete() == 0; }));
    SetMultithreaded(FALSE);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ThreadDetach();
}

TEST_F(InstancePoolTest, VirtualIdsStandForKeyAndName)
{
    const T_LONGLONG key{5, 0}, keyAbove{5, 1};
    const T_LONGLONG a = AE_GetVirtualIeId(element_, key, "a");
    const T_LONGLONG b = AE_GetVirtualIeId(element_, key, "b");
    const T_LONGLONG c = AE_GetVirtualIeId(element_, keyAbove, "a");
    const T_LONGLONG again = AE_GetVirtualIeId(element_, key, "a");
    EXPECT_EQ(a.low, 1u);
    EXPECT_EQ(b.low, 2u);
    EXPECT_EQ(c.low, 3u);
    EXPECT_EQ(again.low, a.low);
    EXPECT_EQ(again.high, a.high);

    VirtualIeKeyInfo *row = AE_GetKeyInfoForVirtualIeId(element_, c);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->keyId.high, 1u);
    EXPECT_STREQ(row->name, "a");
    EXPECT_EQ(AE_GetKeyInfoForVirtualIeId(element_, T_LONGLONG{3, 1}), nullptr);
    EXPECT_EQ(AE_GetKeyInfoForVirtualIeId(element_, T_LONGLONG{9, 0}), nullptr);

    // The counter is shared with the next ids.
    element_->flags |= ivrel::kAeVirtual;
    element_->nextInstanceId = c;
    const T_LONGLONG d = AE_GetVirtualIeId(element_, key, "d");
    EXPECT_EQ(d.low, 4u);
    element_->flags &= ~ivrel::kAeVirtual;
}

TEST_F(InstancePoolTest, SavedSelectionStateComesBack)
{
    EXPECT_EQ(AE_SaveSelect(element_), nullptr);
    ASSERT_TRUE(AE_SelectInstElemById(element_, make_id(42)));
    element_->flags |= ivrel::kAeLoaded;
    SavedSelect *saved = AE_SaveSelect(element_);
    ASSERT_NE(saved, nullptr);
    AE_ResetSelectInstElem(element_);
    EXPECT_EQ(element_->selectItem.attrName, nullptr);
    EXPECT_FALSE(element_->flags & ivrel::kAeLoaded);
    EXPECT_TRUE(AE_RestoreSelect(element_, saved));
    EXPECT_STREQ(AE_GetSelectAttrName(element_, TRUE), "Id");
    EXPECT_EQ(AE_GetSelectCondition(element_), 1);
    void *value = AE_GetSelectValueObj(element_);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*static_cast<int64_t *>(GEN_GetValue(static_cast<Generic *>(value))), 42);
    releaseRef(value);
    EXPECT_EQ(AE_GetSelectRef(element_), nullptr);
    EXPECT_EQ(AE_GetSelection(element_), nullptr);
    EXPECT_TRUE(AE_IsSelected(element_));
    EXPECT_TRUE(AE_RestoreSelect(element_, nullptr));
    EXPECT_EQ(element_->selectItem.attrName, nullptr);
}

// A driver double: each element load pools the instances of `stored` with
// the driver's add and notes what the element's flags were during the call.
struct LoadingDriver {
    static inline std::vector<InstElem *> stored;
    static inline int calls = 0;
    static inline uint32_t flagsSeen = 0;
    static ivbool get_object(Environment *, void *object)
    {
        ++calls;
        ApplElem *element = static_cast<ApplElem *>(object);
        flagsSeen = element->flags;
        for (InstElem *instance : stored) {
            uint8_t added = 0;
            if (!AE_AddInstElemReq(element, instance, TRUE, &added))
                return FALSE;
        }
        return TRUE;
    }
};

TEST_F(InstancePoolTest, DriverLoadsFillThePoolOncePerSelectionState)
{
    static const DriverTable table{"double", {},      nullptr, nullptr, &LoadingDriver::get_object,
                                   nullptr,  nullptr, nullptr};
    AsamC *root = AC_Create(nullptr);  // keeps the list of loaded drivers
    Driver *driver = DRV_Create(&table);
    ASSERT_NE(driver, nullptr);
    AE_SetDriver(element_, driver);
    InstElem *a = make(2, "a");
    InstElem *b = make(1, "b");
    LoadingDriver::stored = {a, b, a};
    LoadingDriver::calls = 0;

    InstElem *first = AE_GetInstElem(element_, 0);
    ASSERT_NE(first, nullptr) << last_report();
    EXPECT_EQ(LoadingDriver::calls, 1);
    // During the load the loader held the pool, which was empty: the adds
    // skipped their duplicate test.
    EXPECT_TRUE(LoadingDriver::flagsSeen & ivrel::kAePoolHeldByLoader);
    EXPECT_TRUE(LoadingDriver::flagsSeen & ivrel::kAePoolWasEmpty);
    EXPECT_FALSE(element_->flags & (ivrel::kAePoolHeldByLoader | ivrel::kAePoolWasEmpty));
    EXPECT_EQ(pool_count(), 3);
    EXPECT_TRUE(element_->flags & ivrel::kAeLoaded);
    EXPECT_TRUE(element_->flags & ivrel::kAeAllLoaded);
    InstElem *again = AE_GetInstElem(element_, 1);
    EXPECT_EQ(LoadingDriver::calls, 1);

    // A reload keeps only what is not stored.
    InstElem *fresh = make(0, "fresh");
    IE_SetNew(fresh, TRUE);
    EXPECT_TRUE(AE_AddInstElem(element_, fresh, TRUE));
    EXPECT_TRUE(AE_ReLoadInstances(element_, FALSE));
    EXPECT_EQ(pool_count(), 1);
    EXPECT_FALSE(element_->flags & (ivrel::kAeLoaded | ivrel::kAeAllLoaded));
    EXPECT_TRUE(AE_InstElemInPool(element_, fresh));

    // A load with a select item is not all loaded.
    LoadingDriver::stored = {b};
    ASSERT_TRUE(AE_SelectInstElemById(element_, make_id(1)));
    EXPECT_TRUE(AE_LoadInstances(element_, FALSE));
    EXPECT_EQ(LoadingDriver::calls, 2);
    EXPECT_FALSE(element_->flags & ivrel::kAeAllLoaded);
    AE_ResetSelectInstElem(element_);

    LoadingDriver::stored.clear();
    releaseRef(fresh);
    releaseRef(again);
    releaseRef(first);
    releaseRef(b);
    releaseRef(a);
    AE_SetDriver(element_, nullptr);
    releaseRef(driver);
    releaseRef(root);
}

// Whether a listing would have the driver load: in each state of the
// element the answer, and whether the listing then did call the driver.
TEST_F(InstancePoolTest, ListingLoadsSaysWhetherTheDriverIsAsked)
{
    static const DriverTable table{"double", {},      nullptr, nullptr, &LoadingDriver::get_object,
                                   nullptr,  nullptr, nullptr};
    AsamC *root = AC_Create(nullptr);
    Driver *driver = DRV_Create(&table);
    ASSERT_NE(driver, nullptr);
    InstElem *a = make(2, "a");
    LoadingDriver::stored = {a};
    struct Case {
        const char *what;
        std::function<void()> state;
        bool loads;
    };
    const Case cases[] = {
        {"no driver", [&] { AE_SetDriver(element_, nullptr); }, false},
        {"a driver, nothing loaded", [&] { AE_SetDriver(element_, driver); }, true},
        {"all loaded", [] {}, false},
        {"reloaded", [&] { AE_ReLoadInstances(element_, FALSE); }, true},
        {"not loadable",
         [&] {
             AE_ReLoadInstances(element_, FALSE);
             AE_SetLoadable(element_, FALSE);
         },
         false},
        {"loadable again", [&] { AE_SetLoadable(element_, TRUE); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.state();
        EXPECT_EQ(AE_ListingLoads(element_) != 0, c.loads);
        const int calls = LoadingDriver::calls;
        ObjectListDelete(AE_ListInstElems(element_));
        EXPECT_EQ(LoadingDriver::calls - calls, c.loads ? 1 : 0);
    }
    ERR_Reset();
    EXPECT_FALSE(AE_ListingLoads(nullptr));
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    AE_ReLoadInstances(element_, FALSE);
    LoadingDriver::stored.clear();
    releaseRef(a);
    AE_SetDriver(element_, nullptr);
    releaseRef(driver);
    releaseRef(root);
}

// A driver that loads its rows as a storage driver does: an instance made
// of each stored row (id, name, value), pooled.
struct RowDriver {
    static inline int32_t rows = 0;
    static ivbool get_object(Environment *, void *object)
    {
        auto *element = static_cast<ApplElem *>(object);
        char name[32];
        for (int32_t i = 1; i <= rows; ++i) {
            std::snprintf(name, sizeof name, "row%04d", i);
            const double value = i * 0.5;
            const void *values[] = {nullptr, name, &value};
            InstElem *instance = AE_CreateStoredInstElem(element, T_LONGLONG{static_cast<uint32_t>(i), 0}, values, 3);
            uint8_t added = 0;
            const bool pooled = instance && AE_AddInstElemReq(element, instance, TRUE, &added);
            releaseRef(instance);
            if (!pooled)
                return FALSE;
        }
        return TRUE;
    }
};

// Every value of a loaded pool read once, by position, by base name, as
// views, through the name and id lookups: not one attribute object made.
TEST_F(InstancePoolTest, ReadingEveryValueOfALoadedPoolMakesNoAttribute)
{
    static const DriverTable table{"rows", {}, nullptr, nullptr, &RowDriver::get_object, nullptr, nullptr, nullptr};
    AsamC *root = AC_Create(nullptr);
    Driver *driver = DRV_Create(&table);
    ASSERT_NE(driver, nullptr);
    AE_SetDriver(element_, driver);
    RowDriver::rows = 500;
    ERR_Reset();  // the root's report of its missing catalog
    const uint64_t before = ivrel::deferred_attributes_made();
    const uint64_t moresBefore = ivrel::instance_mores_made();
    ASSERT_TRUE(AE_LoadInstances(element_, FALSE)) << last_report();
    ASSERT_EQ(pool_count(), 500);
    char name[32];
    const int32_t positions[] = {0, 1, 2};
    for (int32_t i = 0; i < 500; ++i) {
        InstElem *instance = AE_GetInstElem(element_, i);
        ASSERT_NE(instance, nullptr) << last_report();
        const int64_t id = id_of(instance);
        std::snprintf(name, sizeof name, "row%04d", static_cast<int>(id));
        EXPECT_EQ(*static_cast<const int64_t *>(IE_GetAttrValueByPos(instance, 0)), id);
        EXPECT_STREQ(static_cast<const char *>(IE_GetAttrValueByPos(instance, 1)), name);
        EXPECT_EQ(*static_cast<const double *>(IE_GetAttrValueByPos(instance, 2)), id * 0.5);
        EXPECT_STREQ(IE_GetName(instance), name);
        InstAttrValueView views[3];
        EXPECT_TRUE(IE_ViewAttrValues(instance, positions, 3, views));
        EXPECT_EQ(*static_cast<const double *>(views[2].value), id * 0.5);
        releaseRef(instance);
    }
    for (int32_t i = 1; i <= 500; ++i) {
        std::snprintf(name, sizeof name, "ROW%04d", i);
        InstElem *found = AE_GetInstElemByName(element_, name, 1);
        EXPECT_EQ(found ? id_of(found) : 0, i);
        releaseRef(found);
    }
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    EXPECT_EQ(ivrel::deferred_attributes_made(), before);
    EXPECT_EQ(ivrel::instance_mores_made(), moresBefore) << "nor a side record of an instance";
    AE_ReLoadInstances(element_, FALSE);
    AE_SetDriver(element_, nullptr);
    releaseRef(driver);
    releaseRef(root);
}

TEST_F(InstancePoolTest, NextIdsOfAVirtualElementFollowEachOther)
{
    Environment *environment = ENV_Create("store", nullptr);
    element_->environment = environment;
    AE_SetVirtual(element_, TRUE);
    const T_LONGLONG first = AE_LoadNextId(element_);
    const T_LONGLONG second = AE_LoadNextId(element_);
    EXPECT_EQ(second.low, first.low + 1) << last_report();
    const T_LONGLONG virtualId = AE_GetVirtualIeId(element_, T_LONGLONG{1, 0}, "x");
    EXPECT_EQ(virtualId.low, second.low + 1);
    AE_SetVirtual(element_, FALSE);
    element_->environment = nullptr;
    releaseRef(environment);
}

// A new instance of an element with a reference attribute to the
// environment element refers to the environment's instance, once it has an
// id.
TEST_F(InstancePoolTest, ANewInstanceRefersToTheEnvironmentInstance)
{
    BaseElem *environmentBase = BE_Create("AoEnvironment");
    BE_SetId(environmentBase, 1);
    ApplElem *root = element("Store");
    ASSERT_TRUE(AE_SetBaseElem(root, environmentBase));
    Environment *environment = ENV_Create("store", nullptr);
    ASSERT_TRUE(ENV_AddApplElem(environment, root));
    ApplElem *listedRoot = ENV_GetApplElem(environment);
    ASSERT_EQ(listedRoot, root);
    releaseRef(listedRoot);
    InstElem *store = make(42, "the store", root);
    ASSERT_TRUE(AE_AddInstElem(root, store, TRUE));
    root->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;

    ApplElem *e = element("Kept");
    ApplAttr *toStore = attribute(e, "store", nullptr, DT_LONGLONG);
    ApplRef *reference = AR_Create("store_rel", "Store");
    AR_SetTargetApplElem(reference, root);
    ASSERT_TRUE(AA_SetReference(toStore, reference));
    e->environment = environment;  // the element's view of its environment only
    AE_SetVirtual(e, TRUE);        // next ids without a driver

    InstElem *fresh = AE_NewInstElem(e, "fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(id_of(fresh), 0) << last_report();
    EXPECT_EQ(e->envRefPosition, 3);
    InstAttr *value = IE_GetInstAttrByPos(fresh, 3);
    ASSERT_NE(value, nullptr);
    const auto *id = static_cast<const int64_t *>(IA_GetValue(value));
    ASSERT_NE(id, nullptr) << "the reference to the store is set";
    EXPECT_EQ(*id, 42);
    releaseRef(value);

    // An element without such a reference looks once and keeps -1.
    ApplElem *plain = element("Plain");
    plain->environment = environment;
    AE_SetVirtual(plain, TRUE);
    InstElem *other = AE_NewInstElem(plain, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(plain->envRefPosition, -1);

    releaseRef(other);
    AE_SetVirtual(plain, FALSE);
    plain->environment = nullptr;
    releaseRef(fresh);
    AE_SetVirtual(e, FALSE);
    e->environment = nullptr;
    releaseRef(reference);
    releaseRef(store);
    releaseRef(environment);
    releaseRef(environmentBase);
}

}  // namespace

}  // namespace instance_pool_test
