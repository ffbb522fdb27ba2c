// Loading instances through a storage driver: next ids against the whole
// store, single objects in a load mode, and the pool after a driver that
// fails its Nth get.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "model/application/appl_elem.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "store_double.h"
#include "support/test_support.h"

namespace instance_loading_test {

namespace {

using namespace ivtest;

class InstanceLoadingTest : public InstanceModel {
protected:
    void SetUp() override
    {
        InstanceModel::SetUp();
        StoreDouble::reset();
        attribute(element_, "Owner", nullptr, DT_LONGLONG);
        root_ = AC_Create(nullptr);  // keeps the list of loaded drivers
        driver_ = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver_, nullptr);
        AE_SetDriver(element_, driver_);
        environment_ = ENV_Create("store", nullptr);
        element_->environment = environment_;  // the element's view of its environment only
        plant_ = element("Plant");
        owners_[0] = make(10, "north", plant_);
        owners_[1] = make(20, "south", plant_);
    }
    void TearDown() override
    {
        StoreDouble::reset();
        AE_SelectInstElemByRef(element_, nullptr);
        AE_SetUserGroupObject(element_, nullptr);
        AE_ResetSelectInstElem(element_);
        for (InstElem *owner : owners_)
            releaseRef(owner);
        element_->environment = nullptr;
        releaseRef(environment_);
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        releaseRef(root_);
        InstanceModel::TearDown();
    }

    int32_t pool_count() { return element_->pool ? COL_GetCount(element_->pool) : 0; }

    // The ids of the pooled instances, each once, and whether one came twice.
    std::set<int64_t> pooled_ids(bool *twice = nullptr)
    {
        std::set<int64_t> ids;
        const int32_t count = pool_count();
        for (int32_t i = 0; i < count; ++i) {
            auto *instance = static_cast<InstElem *>(COL_MoveAbsolute(element_->pool, i));
            const bool fresh = ids.insert(id_of(instance)).second;
            if (twice && !fresh)
                *twice = true;
            releaseRef(instance);
        }
        return ids;
    }

    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *plant_ = nullptr;
    InstElem *owners_[2] = {};
};

// The next id lies above every stored instance, whatever part of them the
// caller's selection state leaves visible; the state comes back unchanged.
TEST_F(InstanceLoadingTest, NextIdLiesAboveEveryStoredInstance)
{
    struct Case {
        const char *state;
        bool byReference, group, selectItem;
    };
    const Case cases[] = {
        {"nothing set", false, false, false},
        {"a reference instance that sees ids 1 and 2", true, false, false},
        {"a user group that cannot read id 5", false, true, false},
        {"all of them and a select item", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        StoreDouble::rows = {
            {1, "a", 10, false}, {2, "b", 10, false}, {3, "c", 20, false}, {4, "d", 20, false}, {5, "e", 20, true}};
        element_->nextInstanceId = T_LONGLONG{0, 0};
        ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
        UserGroup *group = c.group ? UG_Create(1) : nullptr;
        if (c.byReference) {
            ASSERT_TRUE(AE_SelectInstElemByRef(element_, owners_[0]));
        }
        if (c.group) {
            ASSERT_TRUE(AE_SetUserGroupObject(element_, group));
        }
        if (c.selectItem) {
            ASSERT_TRUE(AE_SelectInstElemByName(element_, "a"));
        }

        const T_LONGLONG next = AE_LoadNextId(element_);
        EXPECT_EQ(next.low, 6u) << last_report();
        EXPECT_EQ(next.high, 0u);

        EXPECT_EQ(element_->selectByRefInstance, c.byReference ? owners_[0] : nullptr);
        EXPECT_EQ(element_->userGroup, group);
        if (c.selectItem) {
            EXPECT_STREQ(AE_GetSelectAttrName(element_, TRUE), "Name");
            EXPECT_EQ(AE_GetSelectCondition(element_), 13);
        } else {
            EXPECT_EQ(AE_GetSelectAttrName(element_, TRUE), nullptr);
        }
        AE_SelectInstElemByRef(element_, nullptr);
        AE_SetUserGroupObject(element_, nullptr);
        AE_ResetSelectInstElem(element_);
        releaseRef(group);
    }

    // Later ids count on, and follow an id stored meanwhile by another
    // writer; with the instance cache off too.
    const ivbool cache = GetInstanceCache();
    for (ivbool cached : {TRUE, FALSE}) {
        SetInstanceCache(cached);
        const uint32_t before = element_->nextInstanceId.low;
        EXPECT_EQ(AE_LoadNextId(element_).low, before + 1);
        StoreDouble::rows.push_back({before + 10, "later", 0, false});
        EXPECT_EQ(AE_LoadNextId(element_).low, before + 11) << "cached " << int(cached);
    }
    SetInstanceCache(cache);
}

// A search of the store that breaks off gives no id: one below a stored id
// could overwrite that instance.
TEST_F(InstanceLoadingTest, NextIdIsNotGuessedWhenTheStoreCannotBeSearched)
{
    StoreDouble::rows = {{1, "a", 0, false}, {7, "b", 0, false}};
    struct Case {
        int failAt;  // the get that fails
        uint32_t next;
    };
    const Case cases[] = {
        {1, 8},  // the first load fails: the search of the ids above the counter finds them all
        {2, 0},  // the search fails: no id
        {3, 8},  // the search takes two gets: nothing fails
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failAt);
        element_->nextInstanceId = T_LONGLONG{0, 0};
        ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
        StoreDouble::gets = 0;
        StoreDouble::failGetAt = c.failAt;
        ERR_Reset();
        const T_LONGLONG next = AE_LoadNextId(element_);
        EXPECT_EQ(next.low, c.next);
        EXPECT_EQ(next.high, 0u);
        EXPECT_EQ(ERR_isOccured() != FALSE, c.failAt < 3);
    }
}

// An element load that fails half-way is reported, leaves the element
// unloaded with the load bits cleared, and the next load completes the pool
// without doubles.
TEST_F(InstanceLoadingTest, AFailedGetLeavesThePoolConsistent)
{
    StoreDouble::rows = {{4, "d", 0, false}, {2, "b", 0, false}, {3, "c", 0, false}, {1, "a", 0, false}};
    StoreDouble::failGetAt = 1;
    ERR_Reset();
    EXPECT_FALSE(AE_LoadInstances(element_, FALSE));
    EXPECT_TRUE(ERR_isOccured());
    const uint32_t loadBits = ivrel::kAeLoaded | ivrel::kAeAllLoaded | ivrel::kAeInstancesLoaded |
                              ivrel::kAePoolHeldByLoader | ivrel::kAePoolWasEmpty;
    EXPECT_EQ(element_->flags & loadBits, 0u);
    EXPECT_EQ(pool_count(), 2);

    EXPECT_TRUE(AE_LoadInstances(element_, FALSE)) << last_report();
    EXPECT_EQ(StoreDouble::gets, 2);
    bool twice = false;
    EXPECT_EQ(pooled_ids(&twice), (std::set<int64_t>{1, 2, 3, 4}));
    EXPECT_FALSE(twice);
    EXPECT_TRUE(element_->flags & ivrel::kAeAllLoaded);
    EXPECT_TRUE(AE_LoadInstances(element_, FALSE));
    EXPECT_EQ(StoreDouble::gets, 2) << "loaded: the driver is not asked again";

    // A lookup whose load fails finds nothing and keeps the caller's state.
    ASSERT_TRUE(AE_SelectInstElemByRef(element_, owners_[1]));
    element_->flags &= ~ivrel::kAeAllLoaded;
    StoreDouble::rows.push_back({9, "i", 0, false});
    StoreDouble::failGetAt = StoreDouble::gets + 1;
    EXPECT_EQ(AE_GetInstElemById(element_, make_id(9)), nullptr);
    EXPECT_EQ(element_->selectByRefInstance, owners_[1]);
    InstElem *found = AE_GetInstElemById(element_, make_id(9));
    ASSERT_NE(found, nullptr) << last_report();
    EXPECT_EQ(id_of(found), 9);
    releaseRef(found);
}

// Single objects go to the driver in their load mode, which is reset after
// the call, also when the driver fails.
TEST_F(InstanceLoadingTest, SingleObjectsAreLoadedInTheirMode)
{
    AE_SetDriverSelection(element_, 0x800);  // the driver assigns next ids
    for (int failAt : {0, 1}) {
        SCOPED_TRACE(failAt);
        StoreDouble::gets = 0;
        StoreDouble::modesSeen.clear();
        StoreDouble::failGetAt = failAt;
        InstElem *fresh = AE_CreateInstElem(element_);
        ASSERT_NE(fresh, nullptr);
        ERR_Reset();
        EXPECT_EQ(IE_LoadNextId(fresh) != FALSE, failAt == 0);
        EXPECT_EQ(StoreDouble::modesSeen, std::vector<InstElemLoadMode>{IE_LOAD_NEXT_ID});
        EXPECT_EQ(IE_GetLoadMode(fresh), IE_LOAD_ALL);
        if (failAt) {
            EXPECT_EQ(id_of(fresh), 0);
            EXPECT_TRUE(ERR_isOccured());
        } else {
            EXPECT_EQ(id_of(fresh), 1000);
        }
        releaseRef(fresh);
    }

    // No driver: nothing to ask.
    ApplElem *alone = element("Alone");
    ERR_Reset();
    EXPECT_FALSE(AE_LoadObject(alone, owners_[0]));
    EXPECT_EQ(ERR_GetLast(), AO_NO_DRIVER);
    EXPECT_FALSE(AE_LoadInstances(alone, FALSE));
    EXPECT_TRUE(ERR_isOccured());
}

TEST_F(InstanceLoadingTest, ListInstancesLoadsAndListsNothing)
{
    element_->flags |= ivrel::kAeLinked;  // an empty store adds nothing, so nothing needs linking
    ERR_Reset();
    EXPECT_EQ(AE_ListInstances(element_), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    EXPECT_EQ(StoreDouble::gets, 1);

    AE_ReLoadInstances(element_, FALSE);
    StoreDouble::failGetAt = 2;
    ERR_Reset();
    EXPECT_EQ(AE_ListInstances(element_), nullptr);
    EXPECT_TRUE(ERR_isOccured());
}

// The ids held by a result column.
std::vector<int64_t> column_ids(Selection *selection, int32_t index)
{
    std::vector<int64_t> ids;
    SelectAttrValue *column = SEL_GetSelectAttrValue(selection, index);
    if (!column)
        return ids;
    const int32_t count = SEQ_GetCount(column->values);
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(*static_cast<int64_t *>(SEQ_GetElement(column->values, i)));
    return ids;
}

// The ids of a list, in its order; the list is deleted.
std::vector<int64_t> ids_of(ObjectList *list)
{
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i) {
        const T_LONGLONG id = IE_GetId(static_cast<InstElem *>(list->objects[i]));
        ids.push_back(LongLongToAO_Id(id.low, id.high));
    }
    ObjectListDelete(list);
    return ids;
}

// A listing whose load of a stored element fails gives no list (the double
// pooled half the rows before it failed): what is pooled is not passed off
// as every instance; the next listing gives them all.  An element no store
// holds yet (not loadable, as a new element of a model change before its
// commit) lists what is pooled without asking the driver.
TEST_F(InstanceLoadingTest, ListingsFailWithTheLoadOfAStoredElement)
{
    StoreDouble::rows = {{1, "a", 0, false}, {2, "b", 0, false}, {3, "c", 0, false}, {4, "d", 0, false}};
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "AE_ListAllInstElems" : "AE_ListInstElems");
        const auto list = [&] { return all ? AE_ListAllInstElems(element_) : AE_ListInstElems(element_); };
        ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
        StoreDouble::failGetAt = StoreDouble::gets + 1;
        ERR_Reset();
        ObjectList *partial = list();
        EXPECT_EQ(ids_of(partial).size(), 0u) << "a part listed as the whole";
        EXPECT_TRUE(ERR_isOccured());
        EXPECT_GT(pool_count(), 0) << "the double pooled some rows";
        std::vector<int64_t> ids = ids_of(list());
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4})) << last_report();
    }

    ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
    AE_SetLoadable(element_, FALSE);
    InstElem *fresh = AE_CreateInstElem(element_);
    ASSERT_TRUE(fresh && IE_SetId(fresh, make_id(7)) && AE_AddInstElem(element_, fresh, TRUE));
    releaseRef(fresh);
    const int gets = StoreDouble::gets;
    StoreDouble::failGetAt = gets + 1;
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "AE_ListAllInstElems" : "AE_ListInstElems");
        ERR_Reset();
        EXPECT_EQ(ids_of(all ? AE_ListAllInstElems(element_) : AE_ListInstElems(element_)), std::vector<int64_t>{7});
        EXPECT_FALSE(ERR_isOccured()) << last_report();
    }
    EXPECT_EQ(StoreDouble::gets, gets);
    AE_SetLoadable(element_, TRUE);
}

// The value lists of an element without a selection come from a selection
// of all its attributes that carries its select item; by the driver's word
// the driver fills them, or they are built from a listing or from the
// kernel's evaluation.
TEST_F(InstanceLoadingTest, ValueListsComeFromTheDriverOrTheKernel)
{
    struct Case {
        uint32_t word;
        int32_t columns;
        std::vector<int64_t> ids;  // of the first column
    };
    const Case cases[] = {
        {0x80, 1, {1, 2, 3}},   // the driver fills the lists (every row)
        {0x100, 1, {1, 2, 3}},  //
        {0x4, 4, {1, 2, 3}},    // the driver evaluates the selection in a load: the double ignores conditions
        {0x0, 4, {2, 3}},       // the kernel evaluates the condition taken from the select item
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        StoreDouble::rows = {{1, "a", 0, false}, {2, "b", 0, false}, {3, "c", 0, false}};
        StoreDouble::valueLists = (c.word & 0x180) != 0;
        StoreDouble::gets = 0;
        AE_SetSelection(element_, nullptr);
        ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
        AE_SetDriverSelection(element_, c.word);
        int64_t above = 1;
        Generic *value = GEN_Create(DT_LONGLONG, &above, nullptr);
        ASSERT_TRUE(AE_SelectInstElem(element_, "Id", 4, value));
        releaseRef(value);

        ERR_Reset();
        ASSERT_TRUE(AE_LoadAttrValueList(element_)) << last_report();
        if (c.word) {
            EXPECT_EQ(AE_GetSelectAttrName(element_, TRUE), nullptr) << "the select item went into the selection";
        }
        auto *selection = static_cast<Selection *>(AE_GetSelection(element_));
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(SEL_GetCount(selection), 1);
        EXPECT_EQ(SEL_GetSelectAttrCount(selection), 4);
        EXPECT_EQ(SEL_GetSelectAttrValueCount(selection), c.columns);
        EXPECT_EQ(column_ids(selection, 0), c.ids);
        if (c.columns == 4) {
            SelectAttrValue *names = SEL_GetSelectAttrValue(selection, 1);
            ASSERT_NE(names, nullptr);
            EXPECT_STREQ(names->name, "Name");
            ASSERT_NE(names->flags, nullptr);
            EXPECT_EQ(ShortStreamGetElement(names->flags, 0), 15);
        }
        EXPECT_EQ(element_->flags & (ivrel::kAeInstancesLoaded | ivrel::kAePoolHeldByLoader), 0u);
        releaseRef(selection);

        // A failing driver is reported.
        StoreDouble::failGetAt = StoreDouble::gets + 1;
        ERR_Reset();
        if (c.word & 0x180) {
            EXPECT_FALSE(AE_LoadAttrValueList(element_));
            EXPECT_TRUE(ERR_isOccured());
        }
        StoreDouble::failGetAt = 0;
    }
    AE_SetSelection(element_, nullptr);
}

// The kernel evaluates conditions left to right without precedence; a
// group in parentheses first; the first sort order orders the result.
TEST_F(InstanceLoadingTest, SelectionsAreEvaluatedLeftToRight)
{
    StoreDouble::rows = {{1, "a", 0, false}, {2, "b", 0, false}, {3, "c", 0, false},
                         {4, "d", 0, false}, {5, "e", 0, false}, {6, "f", 0, false}};
    ASSERT_TRUE(AE_LoadInstances(element_, FALSE));
    struct Item {
        int32_t condition;
        int64_t id;  // compared with Id; unused for operators
    };
    const int32_t EQ = 1, LT = 3, GT = 4, AND = 18, OR = 19, OPEN = 20, CLOSE = 21;
    struct Case {
        const char *what;
        std::vector<Item> items;
        std::vector<int64_t> ids;
    };
    const Case cases[] = {
        {"one condition", {{EQ, 2}}, {2}},
        {"or", {{EQ, 2}, {OR, 0}, {EQ, 5}}, {2, 5}},
        {"and", {{GT, 1}, {AND, 0}, {LT, 4}}, {2, 3}},
        {"no operator: the last wins", {{EQ, 2}, {EQ, 5}}, {5}},
        {"no precedence", {{EQ, 1}, {OR, 0}, {EQ, 2}, {AND, 0}, {GT, 1}}, {2}},
        {"a group first", {{EQ, 6}, {OR, 0}, {OPEN, 0}, {EQ, 1}, {OR, 0}, {EQ, 2}, {CLOSE, 0}, {AND, 0}, {LT, 2}}, {1}},
        {"a group, then a condition", {{OPEN, 0}, {EQ, 1}, {OR, 0}, {EQ, 2}, {CLOSE, 0}, {OR, 0}, {EQ, 6}}, {1, 2, 6}},
        {"an open group takes the rest", {{EQ, 5}, {OR, 0}, {OPEN, 0}, {EQ, 1}, {OR, 0}, {EQ, 3}}, {5, 1, 3}},
        {"nothing and something", {{EQ, 9}, {AND, 0}, {EQ, 1}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Selection *selection = SEL_Create("query");
        for (const Item &item : c.items) {
            Generic *operand = nullptr;
            if (item.condition < AND)
                operand = GEN_Create(DT_LONGLONG, &item.id, nullptr);
            ASSERT_TRUE(SEL_AppendItem(selection, item.condition < AND ? "Id" : nullptr, item.condition, operand));
            releaseRef(operand);
        }
        ERR_Reset();
        std::vector<int64_t> ids = ids_of(SEL_Execute(selection, element_, FALSE));
        EXPECT_EQ(ids, c.ids);
        void *attached = AE_GetSelection(element_);
        EXPECT_EQ(attached, selection) << "set on the element again";
        releaseRef(attached);
        AE_SetSelection(element_, nullptr);
        AE_ResetSelectInstElem(element_);
        releaseRef(selection);
    }

    // Sorted by the first sort order, and listed through the element.
    Selection *selection = SEL_Create("sorted");
    int64_t two = 2;
    Generic *operand = GEN_Create(DT_LONGLONG, &two, nullptr);
    ASSERT_TRUE(SEL_AppendItem(selection, "Id", GT, operand));
    releaseRef(operand);
    ApplAttr *id = AE_GetApplAttrByPos(element_, 0);
    const SelectOrder descending{id, 0};
    ASSERT_TRUE(SEL_AppendSortOrder(selection, &descending));
    releaseRef(id);
    ASSERT_TRUE(AE_SetSelection(element_, selection));
    EXPECT_EQ(ids_of(AE_ListInstElems(element_)), (std::vector<int64_t>{6, 5, 4, 3}));
    EXPECT_EQ(StoreDouble::gets, 1) << "evaluated over the pool";
    AE_SetSelection(element_, nullptr);
    AE_ResetSelectInstElem(element_);
    releaseRef(selection);
}

// A put the driver refuses is reported and changes nothing in the kernel:
// the environment holds exactly the elements whose insert was accepted and
// whose delete was not.
TEST_F(InstanceLoadingTest, ARefusedPutChangesNothing)
{
    Environment *store = ENV_Create("puts", nullptr);
    ASSERT_TRUE(ENV_SetDriver(store, driver_));
    for (int failAt = 1; failAt <= 4; ++failAt) {
        SCOPED_TRACE(failAt);
        StoreDouble::puts = 0;
        StoreDouble::failPutAt = failAt;
        ApplElem *first = AE_Create("First", nullptr);
        ApplElem *second = AE_Create("Second", nullptr);
        struct Step {
            ApplElem *element;
            int32_t mode;
        };
        const Step steps[] = {{first, 2}, {second, 2}, {first, 1}};
        bool accepted[3] = {};
        for (int i = 0; i < 3; ++i) {
            ERR_Reset();
            accepted[i] = ENV_PutApplElem(store, steps[i].element, steps[i].mode) != FALSE;
            EXPECT_EQ(accepted[i], i + 1 != failAt);
            if (!accepted[i]) {
                EXPECT_TRUE(ERR_isOccured()) << "refused put " << i;
            }
        }
        ObjectList *held = ENV_ListApplElems(store);
        EXPECT_EQ(held && ObjectListIn(held, first), accepted[0] && !accepted[2]);
        EXPECT_EQ(held && ObjectListIn(held, second), accepted[1]);
        ObjectListDelete(held);
        ENV_RemoveApplElem(store, first);
        ENV_RemoveApplElem(store, second);
        releaseRef(second);
        releaseRef(first);
    }
    StoreDouble::failPutAt = 0;
    ENV_SetDriver(store, nullptr);
    releaseRef(store);
}

// What a load leaves in the element's bits: all loaded only after an
// unfiltered load, or after a filtered one when the driver leaves the
// filtering to the kernel (word bit 0x1); a new reference instance asks no
// driver; checking ids always keeps the adds' duplicate test.
TEST_F(InstanceLoadingTest, LoadBitsFollowTheSelectionStateAndTheDriverWord)
{
    StoreDouble::rows = {{1, "a", 10, false}, {2, "b", 20, false}};
    struct Case {
        const char *what;
        uint32_t word;
        bool selectItem, newReference, checkIdsAlways;
        int gets;
        bool allLoaded, poolWasEmptyDuringLoad;
    };
    const Case cases[] = {
        {"unfiltered", 0, false, false, false, 1, true, true},
        {"filtered", 0, true, false, false, 1, false, true},
        {"filtered, the kernel filters: left as it was", 0x1, true, false, false, 1, true, true},
        {"new reference instance", 0, false, true, false, 0, false, false},
        {"ids checked always", 0, false, false, true, 1, true, false},
    };
    InstElem *fresh = make(0, "fresh", plant_);
    IE_SetNew(fresh, TRUE);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
        AE_SetDriverSelection(element_, c.word);
        if (c.checkIdsAlways)
            element_->flags |= ivrel::kAeCheckIdAlways;
        if (c.selectItem) {
            ASSERT_TRUE(AE_SelectInstElemById(element_, make_id(2)));
        }
        if (c.newReference) {
            ASSERT_TRUE(AE_SelectInstElemByRef(element_, fresh));
        }
        element_->flags &= ~ivrel::kAeLoaded;
        StoreDouble::gets = 0;
        uint32_t seen = 0;
        // The driver marks every load all loaded; the kernel's end of the
        // load decides what stays.
        StoreDouble::onGet = [&seen](ApplElem *e) {
            seen = e->flags;
            AE_SetAllLoaded(e, TRUE);
        };
        ASSERT_TRUE(AE_LoadInstances(element_, FALSE)) << last_report();
        StoreDouble::onGet = nullptr;
        EXPECT_EQ(StoreDouble::gets, c.gets);
        EXPECT_TRUE(element_->flags & ivrel::kAeLoaded);
        EXPECT_EQ((element_->flags & ivrel::kAeAllLoaded) != 0, c.allLoaded);
        if (c.gets) {
            EXPECT_EQ((seen & ivrel::kAePoolWasEmpty) != 0, c.poolWasEmptyDuringLoad);
            EXPECT_TRUE(seen & ivrel::kAeInstancesLoaded);
            EXPECT_FALSE(element_->flags & ivrel::kAePoolWasEmpty);
        }
        EXPECT_EQ(element_->flags & (ivrel::kAeInstancesLoaded | ivrel::kAePoolHeldByLoader), 0u);
        element_->flags &= ~ivrel::kAeCheckIdAlways;
        AE_SelectInstElemByRef(element_, nullptr);
        AE_ResetSelectInstElem(element_);
    }

    // A reload keeps the unstored reference instance's fellow new instances
    // and the reference instance itself, and drops the stored ones.
    InstElem *mine = make(0, "mine");
    IE_SetNew(mine, TRUE);
    ASSERT_TRUE(AE_AddInstElem(element_, mine, TRUE));
    ASSERT_TRUE(AE_LoadInstances(element_, FALSE));
    EXPECT_EQ(pooled_ids(), (std::set<int64_t>{0, 1, 2}));
    ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
    EXPECT_EQ(pool_count(), 1);
    EXPECT_TRUE(AE_InstElemInPool(element_, mine));
    releaseRef(mine);
    releaseRef(fresh);
}

// Positions follow the order in which the instances joined the pool, not
// their ids: after a reload the new instance the pool kept comes before
// those the load gives, and a lookup by name finds the first in that order.
TEST_F(InstanceLoadingTest, PositionsFollowTheOrderInWhichInstancesJoinedThePool)
{
    StoreDouble::rows = {{1, "a", 10, false}, {2, "same", 20, false}, {3, "c", 20, false}};
    InstElem *kept = make(4, "same");
    ASSERT_TRUE(IE_SetNew(kept, TRUE));
    ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
    ASSERT_TRUE(AE_AddInstElem(element_, kept, TRUE));
    ASSERT_TRUE(AE_ReLoadInstances(element_, FALSE));
    ASSERT_TRUE(AE_InstElemInPool(element_, kept));

    std::vector<uint32_t> ids;
    for (int32_t position = 0;; ++position) {
        InstElem *instance = AE_GetInstElem(element_, position);
        if (!instance)
            break;
        ids.push_back(IE_GetId(instance).low);
        releaseRef(instance);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 1, 2, 3})) << last_report();
    InstElem *first = AE_GetInstElemByName(element_, "same", 0);
    EXPECT_EQ(first, kept);
    releaseRef(first);
    releaseRef(kept);
}

// A condition whose operand is another element is a sub-query: the id of
// this element in the set of the values of the other element's reference
// to it.
TEST_F(InstanceLoadingTest, AnElementOperandIsASubQuery)
{
    StoreDouble::rows = {{1, "a", 0, false}, {2, "b", 0, false}, {3, "c", 0, false}};
    ASSERT_TRUE(AE_LoadInstances(element_, FALSE));
    ApplAttr *toTest = attribute(plant_, "test", nullptr, DT_LONGLONG);
    ApplRef *reference = AR_Create("plant_to_test", "Test");
    AR_SetTargetApplElem(reference, element_);
    ASSERT_TRUE(AA_SetReference(toTest, reference));
    releaseRef(reference);
    for (InstElem *owner : owners_)
        releaseRef(owner);
    owners_[0] = make(10, "north", plant_);
    owners_[1] = make(20, "south", plant_);
    set_value(owners_[0], 3, 3);
    set_value(owners_[1], 3, 1);
    for (InstElem *owner : owners_)
        ASSERT_TRUE(AE_AddInstElem(plant_, owner, TRUE));
    plant_->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;

    Selection *selection = SEL_Create("query");
    ASSERT_TRUE(SEL_AppendItem(selection, "Id", SELCOND_INSET, plant_));
    EXPECT_EQ(ids_of(SEL_Execute(selection, element_, FALSE)), (std::vector<int64_t>{1, 3})) << last_report();
    // The value element keeps the sub-selection made for it.
    auto *kept = static_cast<Selection *>(AE_GetSelection(plant_));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(SEL_GetSelectAttrCount(kept), 1);
    releaseRef(kept);

    AE_SetSelection(plant_, nullptr);
    AE_ResetSelectInstElem(plant_);
    AE_SetSelection(element_, nullptr);
    AE_ResetSelectInstElem(element_);
    releaseRef(selection);
}

}  // namespace

}  // namespace instance_loading_test
