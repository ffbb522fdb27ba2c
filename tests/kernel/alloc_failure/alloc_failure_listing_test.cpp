// Running out of memory while an element's instances are listed through a
// reference instance (both directions) and a user group's READ right, while
// everything pooled is listed, while an alternative unit is searched and
// while a driver's result columns are folded: each call gives its whole,
// right result or fails with a report, never a part that looks whole, and
// the caller's selection state stays as it was.
#include "allocation_walk.h"
#include "store_double_walk.h"

#include "model/application/appl_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_units.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_compress.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "kernel/instances/store_double.h"
#include "support/test_support.h"
#include "support/unit_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace alloc_failure_listing_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

std::set<uint32_t> ids_of(ObjectList *list)
{
    std::set<uint32_t> ids;
    for (int32_t i = 0; i < ObjectListGetCount(list); ++i)
        ids.insert(IE_GetId(static_cast<InstElem *>(list->objects[i])).low);
    return ids;
}

class ListingAllocationFailure : public ivtest::StoreDoubleWalk {
protected:
    // Gives the attribute at the position a reference to the target.
    static ApplRef *refer(ApplElem *from, int32_t position, const char *relation, ApplElem *to)
    {
        ApplAttr *a = AE_GetApplAttrByPos(from, position);
        ApplRef *reference = AR_Create(relation, AE_GetName(to, TRUE));
        AR_SetTargetApplElem(reference, to);
        AA_SetReference(a, reference);
        releaseRef(a);
        return reference;
    }
    static InstElem *instance_of(ApplElem *element, int64_t id)
    {
        InstElem *instance = AE_CreateInstElem(element);
        IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(id), 0});
        return instance;
    }
};

// The listing through a reference instance forward (the tests' owner) and
// backward (the plant's list of tests), and through the READ right.
TEST_F(ListingAllocationFailure, ListingByReferenceAndReadRight)
{
    ASSERT_TRUE(KeycodeBegin());
    const int32_t read = KeycodeGet(9401, 0, 1);
    UserGroup *group = UG_Create(0);
    ASSERT_TRUE(UG_Add(group, 9401, 0));
    walk([&](int64_t n) {
        StoreDouble::reset();
        StoreDouble::rows = {{1, "a", 10, false}, {2, "b", 20, false}, {3, "c", 10, false}};
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver, nullptr);
        Environment *environment = ENV_Create("store", nullptr);
        ApplElem *e = element("Test");
        ApplElem *plant = element("Plant");
        AE_SetDriver(e, driver);
        e->environment = environment;  // the element's view of its environment only
        ApplRef *owned = refer(e, 3, "owned_by", plant);
        ApplElem *lot = element("Lot");
        ApplRef *tests = refer(lot, 3, "lot_tests", e);
        ASSERT_TRUE(AE_LoadInstances(e, FALSE));
        ASSERT_EQ(COL_GetCount(e->pool), 3);
        InstElem *north = instance_of(plant, 10);
        InstElem *west = instance_of(lot, 30);
        InstAttr *held = IE_GetInstAttrByPos(west, 3);
        const int64_t heldId = 3;
        IA_SetValue(held, &heldId);
        releaseRef(held);

        ASSERT_TRUE(AE_SelectInstElemByRef(e, north));
        ObjectList *listed = with_failure_at(n, [&] { return AE_ListInstElems(e); });
        if (listed)
            EXPECT_EQ(ids_of(listed), (std::set<uint32_t>{1, 3}));
        else
            expect_reported();
        ObjectListDelete(listed);
        EXPECT_EQ(e->selectByRefInstance, north);

        // Backward: only the lot's reference relates the lots and the tests.
        ASSERT_TRUE(AE_SelectInstElemByRef(e, west));
        listed = with_failure_at(n, [&] { return AE_ListInstElems(e); });
        if (listed)
            EXPECT_EQ(ids_of(listed), (std::set<uint32_t>{3}));
        else
            expect_reported();
        ObjectListDelete(listed);
        EXPECT_EQ(e->selectByRefInstance, west);
        AE_SelectInstElemByRef(e, nullptr);

        // The READ right: only the instance whose list grants it.
        InstElem *readable = AE_GetAvailableInstElemById(e, T_LONGLONG{2, 0});
        AccessControlList *acl = ACL_Create();
        auto *entry = static_cast<AccessControlListEntry *>(std::calloc(1, sizeof(AccessControlListEntry)));
        entry->keycode = read;
        ACL_AppendEntry(acl, entry);
        DetachObject(acl);
        IE_SetAccessControlList(readable, acl);
        releaseRef(acl);
        releaseRef(readable);
        AE_SetSecurityLevel(e, 2);
        AE_SetUserGroupObject(e, group);
        listed = with_failure_at(n, [&] { return AE_ListInstElems(e); });
        if (listed)
            EXPECT_EQ(ids_of(listed), (std::set<uint32_t>{2}));
        else
            expect_reported();
        ObjectListDelete(listed);

        // Everything pooled, the state kept.
        listed = with_failure_at(n, [&] { return AE_ListAllInstElems(e); });
        if (listed)
            EXPECT_EQ(ids_of(listed), (std::set<uint32_t>{1, 2, 3}));
        else
            expect_reported();
        ObjectListDelete(listed);
        EXPECT_EQ(e->userGroup, group);

        AE_SetUserGroupObject(e, nullptr);
        AE_SetSecurityLevel(e, 0);
        releaseRef(west);
        releaseRef(north);
        releaseRef(tests);
        releaseRef(owned);
        e->environment = nullptr;
        AE_SetDriver(e, nullptr);
        releaseRef(lot);
        releaseRef(plant);
        releaseRef(e);
        releaseRef(environment);
        releaseRef(driver);
        releaseRef(root);
    });
    UG_Delete(group);
    KeycodeDelete();
}

// The alternative unit of a name, found by a selection on the unit element
// whose state stays the caller's.
TEST_F(ListingAllocationFailure, AlternativeUnits)
{
    ivtest::UnitModel model;
    const T_LONGLONG mm = model.add(1, "mm", 0.001, 0.0, 100);
    model.add(2, "m", 1.0, 0.0, 100);
    model.add(3, "m", 1.0, 0.0, 200);
    walk([&](int64_t n) {
        const T_LONGLONG id = with_failure_at(n, [&] { return ENV_GetAltUnitId(model.environment, mm, "m"); });
        if (id.low != 2)
            expect_reported();
        EXPECT_EQ(model.units->selection, nullptr);
        EXPECT_EQ(model.units->selectItem.attrName, nullptr);
    });
}

// A driver's result with a sequence-valued column folded: whole, or left
// as it was.
TEST_F(ListingAllocationFailure, FoldingResultColumns)
{
    walk([&](int64_t n) {
        Selection *selection = SEL_Create("driver");
        const int32_t values[] = {10, 11, 12, 0, 20};
        const int64_t ids[] = {7, 7, 7, 0, 9};
        const int32_t ordinals[] = {0, 1, 1, 0, 0};
        const double weights[] = {1.5, 1.5, 1.5, 0.0, 2.5};
        struct Column {
            const char *name;
            int32_t type;
            DataType valueType;
            const void *values;
        };
        for (const Column &c :
             {Column{"Weight", DT_DOUBLE, DT_DOUBLE, weights}, Column{"Values", DS_LONG, DT_LONG, values},
              Column{"id", DT_LONGLONG, DT_LONGLONG, ids}, Column{"ordinal", DT_LONG, DT_LONG, ordinals}}) {
            Sequence *sequence = SEQ_Create(c.valueType, 5, c.values, nullptr, 10);
            ShortStream *flags = ShortStreamCreate(5);
            for (int32_t i = 0; i < 5; ++i)
                ShortStreamSetElement(flags, i, 15);
            ASSERT_TRUE(SEL_AppendSelectedAttrValue(selection, 0, 0, sequence, c.name, c.type, flags));
            releaseRef(sequence);
        }
        if (with_failure_at(n, [&] { return SEL_CompressAttrValues(selection); })) {
            ASSERT_EQ(SEL_GetSelectAttrValueCount(selection), 2);
            EXPECT_EQ(SEQ_GetCount(SEL_GetSelectAttrValue(selection, 0)->values), 3);
            EXPECT_EQ(SEQ_GetCount(SEL_GetSelectAttrValue(selection, 1)->values), 3);
            EXPECT_EQ(LongStreamGetCount(SEQ_GetIndexList(SEL_GetSelectAttrValue(selection, 1)->values)), 4);
        } else {
            expect_reported();
            ASSERT_EQ(SEL_GetSelectAttrValueCount(selection), 4);
            EXPECT_EQ(SEQ_GetCount(SEL_GetSelectAttrValue(selection, 1)->values), 5);
        }
        releaseRef(selection);
    });
}

}  // namespace

}  // namespace alloc_failure_listing_test
