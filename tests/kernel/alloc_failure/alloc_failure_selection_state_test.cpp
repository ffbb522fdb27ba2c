// Running out of memory while an element's selection state is set, read,
// saved and restored (select item records, reference instances with their
// relation names), and while instances are loaded and next ids searched
// through a driver: each call either does its work or fails with a report,
// the state stays whole, and everything a step got is given back (the
// sanitizer build's leak check sees no leak).
#include "allocation_walk.h"
#include "store_double_walk.h"

#include "model/application/appl_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "kernel/instances/store_double.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

#include <cstdlib>
#include <cstring>

namespace alloc_failure_selection_state_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

class SelectionStateAllocationFailure : public ivtest::StoreDoubleWalk {
protected:
    // Gives the element a reference attribute to the target.
    static void refer(ApplElem *from, const char *attrName, const char *relName, ApplElem *to)
    {
        ApplAttr *a = AA_Create(attrName, nullptr);
        AA_SetDataType(a, DT_LONGLONG);
        AE_AddAttribute(from, a, TRUE);
        ApplRef *reference = AR_Create(relName, AE_GetName(to, TRUE));
        AR_SetTargetApplElem(reference, to);
        AA_SetReference(a, reference);
        releaseRef(reference);
        releaseRef(a);
    }
};

// Select items as records, a reference instance with a relation name, and a
// saved state that comes back.
TEST_F(SelectionStateAllocationFailure, StateSetReadSavedAndRestored)
{
    walk([&](int64_t n) {
        ApplElem *e = element("Test");
        ApplElem *plant = element("Plant");
        refer(e, "plant", "test_to_plant", plant);
        InstElem *owner = AE_CreateInstElem(plant);
        ASSERT_NE(owner, nullptr);
        IE_SetId(owner, T_LONGLONG{3, 0});
        int64_t number = 7;
        Generic *value = GEN_Create(DT_LONGLONG, &number, nullptr);
        ElemSelectItem wanted{const_cast<char *>("Value"), 0, 4, value};

        const ivbool set = with_failure_at(n, [&] { return AE_SetSelectItem(e, &wanted); });
        if (!set) {
            expect_reported();
            EXPECT_EQ(AE_GetSelectAttrName(e, TRUE), nullptr) << "nothing half set";
        }
        ElemSelectItem *copy = with_failure_at(n, [&] { return AE_GetSelectItem(e, FALSE); });
        if (copy) {
            EXPECT_EQ(copy->attrName != nullptr, set != FALSE);
            std::free(copy->attrName);
            releaseRef(copy->value);
            std::free(copy);
        } else {
            expect_reported();
        }

        const ivbool related = with_failure_at(n, [&] { return AE_SelectInstElemByRefWithRelName(e, owner, "Plant"); });
        if (related) {
            EXPECT_EQ(e->selectByRefInstance, owner);
            EXPECT_STREQ(AE_GetSelectRelName(e, TRUE), "plant");
        } else {
            expect_reported();
        }

        const bool anything = set || e->selectByRefInstance;
        SavedSelect *saved = with_failure_at(n, [&] { return AE_SaveSelect(e); });
        if (anything && !saved)
            expect_reported();
        AE_ResetSelectInstElem(e);
        AE_SelectInstElemByRef(e, nullptr);
        if (saved) {
            const bool hadRelation = saved->relationName != nullptr;
            InstElem *savedReference = saved->reference;
            if (with_failure_at(n, [&] { return AE_RestoreSelect(e, saved); })) {
                EXPECT_EQ(AE_GetSelectAttrName(e, TRUE) != nullptr, set != FALSE);
                EXPECT_EQ(e->selectByRefInstance, savedReference);
                if (hadRelation) {
                    EXPECT_STREQ(AE_GetSelectRelName(e, TRUE), "plant");
                }
            } else {
                expect_reported();
            }
        }

        AE_SelectInstElemByRef(e, nullptr);
        AE_ResetSelectInstElem(e);
        releaseRef(value);
        releaseRef(owner);
        releaseRef(plant);
        releaseRef(e);
    });
}

// Loads through a driver, the next id searched in the store and the
// listing that only loads.
TEST_F(SelectionStateAllocationFailure, LoadsAndNextIdsThroughADriver)
{
    walk([&](int64_t n) {
        StoreDouble::reset();
        StoreDouble::rows = {{1, "a", 0, false}, {4, "d", 0, false}, {2, "b", 0, false}};
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver, nullptr);
        Environment *environment = ENV_Create("store", nullptr);
        ApplElem *e = element("Test");
        AE_SetDriver(e, driver);
        e->environment = environment;  // the element's view of its environment only

        const ivbool loaded = with_failure_at(n, [&] { return AE_LoadInstances(e, FALSE); });
        if (!loaded)
            expect_reported();
        EXPECT_EQ(e->flags & (ivrel::kAeInstancesLoaded | ivrel::kAePoolHeldByLoader | ivrel::kAePoolWasEmpty), 0u);
        const T_LONGLONG next = with_failure_at(n, [&] { return AE_LoadNextId(e); });
        if (next.low == 0) {
            expect_reported();
        } else {
            EXPECT_EQ(next.low, 5u) << "never below a stored id";
        }
        ObjectList *listed = with_failure_at(n, [&] { return AE_ListInstances(e); });
        EXPECT_EQ(listed, nullptr);

        e->environment = nullptr;
        AE_SetDriver(e, nullptr);
        releaseRef(e);
        releaseRef(environment);
        releaseRef(driver);
        releaseRef(root);
    });
}

// Value lists filled by the driver and built by the kernel, and a
// selection with a group and a sort order evaluated over the pool.
TEST_F(SelectionStateAllocationFailure, ValueListsAndEvaluatedSelections)
{
    walk([&](int64_t n) {
        StoreDouble::reset();
        StoreDouble::rows = {{1, "a", 0, false}, {4, "d", 0, false}, {2, "b", 0, false}};
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver, nullptr);
        ApplElem *e = element("Test");
        AE_SetDriver(e, driver);
        for (uint32_t word : {0x100u, 0x4u, 0x0u}) {
            StoreDouble::valueLists = word == 0x100;
            AE_SetDriverSelection(e, word);
            AE_SetSelection(e, nullptr);
            if (!with_failure_at(n, [&] { return AE_LoadAttrValueList(e); }))
                expect_reported();
            EXPECT_EQ(e->flags & (ivrel::kAeInstancesLoaded | ivrel::kAePoolHeldByLoader), 0u);
        }
        AE_SetSelection(e, nullptr);

        Selection *query = SEL_Create("query");
        ASSERT_NE(query, nullptr);
        int64_t one = 1, four = 4;
        Generic *low = GEN_Create(DT_LONGLONG, &one, nullptr);
        Generic *high = GEN_Create(DT_LONGLONG, &four, nullptr);
        SEL_AppendItem(query, nullptr, SELCOND_OPEN, nullptr);
        SEL_AppendItem(query, "Id", SELCOND_EQ, low);
        SEL_AppendItem(query, nullptr, SELCOND_OR, nullptr);
        SEL_AppendItem(query, "Id", SELCOND_EQ, high);
        SEL_AppendItem(query, nullptr, SELCOND_CLOSE, nullptr);
        ApplAttr *id = AE_GetApplAttrByPos(e, 0);
        const SelectOrder descending{id, 0};
        SEL_AppendSortOrder(query, &descending);
        SEL_AppendSelectedAttr(query, id);
        releaseRef(id);
        // The loads above may have failed part way: the pool is made whole
        // first, so that the evaluation alone decides what it finds.
        AE_ResetSelectInstElem(e);
        e->flags &= ~ivrel::kAeLoaded;
        ASSERT_TRUE(AE_LoadInstances(e, FALSE));
        ASSERT_EQ(COL_GetCount(e->pool), 3);
        ObjectList *found = with_failure_at(n, [&] { return SEL_Execute(query, e, TRUE); });
        // Whole or nothing: a failed step never passes for a smaller result.
        if (found) {
            ASSERT_EQ(ObjectListGetCount(found), 2);
            EXPECT_EQ(IE_GetId(static_cast<InstElem *>(found->objects[0])).low, 4u);
            EXPECT_EQ(IE_GetId(static_cast<InstElem *>(found->objects[1])).low, 1u);
        } else {
            expect_reported();
        }
        ObjectListDelete(found);
        AE_SetSelection(e, nullptr);
        AE_ResetSelectInstElem(e);

        // A condition joined to a group: a group that cannot be made is a
        // failure, never walked as if it had no brackets ((1 AND 1) OR 4).
        Selection *grouped = SEL_Create("grouped");
        ASSERT_NE(grouped, nullptr);
        SEL_AppendItem(grouped, "Id", SELCOND_EQ, low);
        SEL_AppendItem(grouped, nullptr, SELCOND_AND, nullptr);
        SEL_AppendItem(grouped, nullptr, SELCOND_OPEN, nullptr);
        SEL_AppendItem(grouped, "Id", SELCOND_EQ, low);
        SEL_AppendItem(grouped, nullptr, SELCOND_OR, nullptr);
        SEL_AppendItem(grouped, "Id", SELCOND_EQ, high);
        SEL_AppendItem(grouped, nullptr, SELCOND_CLOSE, nullptr);
        found = with_failure_at(n, [&] { return SEL_Execute(grouped, e, FALSE); });
        if (found) {
            ASSERT_EQ(ObjectListGetCount(found), 1);
            EXPECT_EQ(IE_GetId(static_cast<InstElem *>(found->objects[0])).low, 1u);
        } else {
            expect_reported();
        }
        ObjectListDelete(found);
        AE_SetSelection(e, nullptr);
        AE_ResetSelectInstElem(e);
        releaseRef(grouped);

        // A sub-query: the ids that the instances of another element refer
        // to.  A sub-selection that cannot be made is a failure (the element
        // keeps no selection), never an empty answer.
        ApplElem *plant = element("Plant");
        refer(plant, "test", "plant_to_test", e);
        for (const int64_t target : {4, 1}) {
            InstElem *owner = AE_CreateInstElem(plant);
            ASSERT_NE(owner, nullptr);
            IE_SetId(owner, T_LONGLONG{static_cast<uint32_t>(target) * 10, 0});
            InstAttr *test = IE_GetInstAttrByPos(owner, 4);
            ASSERT_NE(test, nullptr);
            ASSERT_TRUE(IA_SetValue(test, &target));
            releaseRef(test);
            ASSERT_TRUE(AE_AddInstElem(plant, owner, TRUE));
            releaseRef(owner);
        }
        plant->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        Selection *subQuery = SEL_Create("subQuery");
        ASSERT_NE(subQuery, nullptr);
        SEL_AppendItem(subQuery, "Id", SELCOND_INSET, plant);
        found = with_failure_at(n, [&] { return SEL_Execute(subQuery, e, FALSE); });
        if (found) {
            ASSERT_EQ(ObjectListGetCount(found), 2);
            EXPECT_EQ(IE_GetId(static_cast<InstElem *>(found->objects[0])).low, 1u);
            EXPECT_EQ(IE_GetId(static_cast<InstElem *>(found->objects[1])).low, 4u);
        } else {
            expect_reported();
            EXPECT_EQ(e->selection, nullptr) << "a failure, not an empty answer " << ivtest::last_report();
        }
        ObjectListDelete(found);
        AE_SetSelection(e, nullptr);
        AE_ResetSelectInstElem(e);
        AE_SetSelection(plant, nullptr);
        AE_ResetSelectInstElem(plant);
        releaseRef(subQuery);
        releaseRef(plant);

        // NOT before a condition against a large set, then sorted by name.
        std::vector<int64_t> many;
        for (int64_t i = 100; i < 140; ++i)
            many.push_back(i);
        many.push_back(2);
        Sequence *set = SEQ_Create(DT_LONGLONG, static_cast<int32_t>(many.size()), many.data(), nullptr, 0);
        Selection *negated = SEL_Create("negated");
        ASSERT_TRUE(set && negated);
        SEL_AppendItem(negated, nullptr, SELCOND_NOT, nullptr);
        SEL_AppendItem(negated, "Id", SELCOND_NOTINSET, set);
        ApplAttr *name = AE_GetApplAttrByPos(e, 1);
        const SelectOrder byName{name, 1};
        SEL_AppendSortOrder(negated, &byName);
        releaseRef(name);
        found = with_failure_at(n, [&] { return SEL_Execute(negated, e, FALSE); });
        if (found) {
            ASSERT_EQ(ObjectListGetCount(found), 1);
            EXPECT_EQ(IE_GetId(static_cast<InstElem *>(found->objects[0])).low, 2u);
        } else {
            expect_reported();
        }
        ObjectListDelete(found);
        AE_SetSelection(e, nullptr);
        AE_ResetSelectInstElem(e);
        releaseRef(negated);
        releaseRef(set);
        releaseRef(high);
        releaseRef(low);
        releaseRef(query);

        AE_SetDriver(e, nullptr);
        releaseRef(e);
        releaseRef(driver);
        releaseRef(root);
    });
}

}  // namespace

}  // namespace alloc_failure_selection_state_test
