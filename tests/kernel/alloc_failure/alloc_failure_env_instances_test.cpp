// Running out of memory while an environment writes instances through its
// driver, with access keys in force: each put either reaches the store and
// leaves its marks (stored, or out of the pool after a delete), or fails
// with a report and leaves the instance as it was; everything a step got is
// given back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"
#include "store_double_walk.h"

#include "model/application/appl_elem.h"
#include "instances/inst_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_inst_attr.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "kernel/instances/store_double.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace alloc_failure_env_instances_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::StoreDouble;

constexpr int32_t kDelete = 0x1;
constexpr int32_t kInsert = 0x2;
constexpr int32_t kUpdate = 0x8;
constexpr int32_t kKeycode = 7;

class EnvInstancesAllocationFailure : public ivtest::StoreDoubleWalk {
protected:
    // A list of one entry of the keycode (the caller's reference).
    static AccessControlList *list_of(int32_t keycode)
    {
        AccessControlList *list = ACL_Create();
        ACL_AppendEntry(list, AccessControlListEntryCreate(0, 0, 0, keycode));
        return list;
    }

    static int64_t id_of(InstElem *instance)
    {
        const T_LONGLONG id = IE_GetId(instance);
        return LongLongToAO_Id(id.low, id.high);
    }
};

TEST_F(EnvInstancesAllocationFailure, PutsUnderAccessKeys)
{
    walk([&](int64_t n) {
        StoreDouble::reset();
        StoreDouble::rows = {{1, "a", 0, false}, {2, "b", 0, false}, {3, "c", 0, false}};
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver, nullptr);
        Environment *environment = ENV_Create("store", nullptr);
        ASSERT_NE(environment, nullptr);
        ENV_SetDriver(environment, driver);
        AccessKeyList *keys = AccessKeyListCreate(1);
        const AccessKey key{kKeycode, 2 | 8};
        AccessKeyListAddElement(keys, &key);
        ENV_SetAccessKeyList(environment, keys);
        ApplElem *e = element("Test");
        AE_SetDriver(e, driver);
        e->environment = environment;  // the element's view of its environment only
        AccessControlList *granting = list_of(kKeycode);
        AE_SetAccessControlList(e, granting);
        ASSERT_TRUE(AE_LoadInstances(e, FALSE)) << ivtest::last_report();
        InstElem *first = AE_GetInstElem(e, 0);
        ASSERT_NE(first, nullptr);
        IE_SetAccessControlList(first, granting);
        IE_SetModified(first, TRUE);

        if (with_failure_at(n, [&] { return ENV_PutInstElem(environment, first, kUpdate); })) {
            EXPECT_TRUE(IE_IsStored(first));
            EXPECT_EQ(StoreDouble::stored.size(), 1u);
        } else {
            SCOPED_TRACE("ENV_PutInstElem");
            expect_reported();
            EXPECT_TRUE(IE_IsModified(first)) << "a failed put leaves the marks";
        }

        // A delete walk: whatever the store accepted left the pool, the rest
        // stayed.
        StoreDouble::stored.clear();
        if (!with_failure_at(n, [&] { return ENV_PutInstElems(environment, e, kDelete); })) {
            SCOPED_TRACE("ENV_PutInstElems");
            expect_reported();
        }
        std::set<int64_t> deleted;
        for (const auto &[id, mode] : StoreDouble::stored)
            deleted.insert(id);
        for (int32_t i = 0; e->pool && i < COL_GetCount(e->pool); ++i) {
            auto *instance = static_cast<InstElem *>(COL_MoveAbsolute(e->pool, i));
            EXPECT_EQ(deleted.count(id_of(instance)), 0u) << "a deleted instance stays pooled";
            releaseRef(instance);
        }
        const int32_t left = e->pool ? COL_GetCount(e->pool) : 0;
        EXPECT_EQ(static_cast<size_t>(left) + deleted.size(), 3u);

        releaseRef(first);
        releaseRef(granting);
        AE_SetAccessControlList(e, nullptr);
        e->environment = nullptr;
        AE_SetDriver(e, nullptr);
        releaseRef(e);
        releaseRef(environment);
        releaseRef(driver);
        releaseRef(root);
    });
}

// An insert whose father's list refuses the keys: at every failure point
// the put stays refused.  A father that cannot be looked up (memory running
// out on the way) is no "instance without father", which would pass.
TEST_F(EnvInstancesAllocationFailure, InsertRefusedByTheFatherStaysRefused)
{
    walk([&](int64_t n) {
        StoreDouble::reset();
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver, nullptr);
        Environment *environment = ENV_Create("store", nullptr);
        ASSERT_NE(environment, nullptr);
        ENV_SetDriver(environment, driver);
        AccessKeyList *keys = AccessKeyListCreate(1);
        const AccessKey key{kKeycode, 2 | 8};
        AccessKeyListAddElement(keys, &key);
        ENV_SetAccessKeyList(environment, keys);

        ApplElem *parents = element("Parent");
        parents->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
        ApplElem *e = element("Test");
        ApplAttr *toParent = AA_Create("parent", nullptr);
        AA_SetDataType(toParent, DT_LONGLONG);
        AE_AddAttribute(e, toParent, TRUE);
        ApplRef *reference = AR_Create("parent_rel", "Parent");
        AR_SetTargetApplElem(reference, parents);
        AR_SetRelationship(reference, 0);
        AA_SetReference(toParent, reference);
        AE_SetDriver(e, driver);
        e->environment = environment;  // the element's view of its environment only

        InstElem *father = AE_CreateInstElem(parents);
        ASSERT_NE(father, nullptr);
        IE_SetId(father, T_LONGLONG{40, 0});
        ASSERT_TRUE(AE_AddInstElem(parents, father, TRUE));
        AccessControlList *refusing = list_of(kKeycode + 2);
        IE_SetAccessControlList(father, refusing);
        InstElem *child = AE_CreateInstElem(e);
        ASSERT_NE(child, nullptr);
        IE_SetId(child, T_LONGLONG{5, 0});
        const int64_t fatherId = 40;
        InstAttr *parentValue = IE_GetInstAttrByName(child, "parent", 0);
        ASSERT_NE(parentValue, nullptr);
        IA_SetLength(parentValue, 1);
        IA_SetValue(parentValue, &fatherId);
        releaseRef(parentValue);

        EXPECT_FALSE(with_failure_at(n, [&] { return ENV_PutInstElem(environment, child, kInsert); }));
        EXPECT_TRUE(ERR_isOccured()) << "refused without a report";
        EXPECT_TRUE(StoreDouble::stored.empty()) << "the put reached the store";

        releaseRef(child);
        IE_SetAccessControlList(father, nullptr);
        releaseRef(refusing);
        releaseRef(father);
        e->environment = nullptr;
        AE_SetDriver(e, nullptr);
        releaseRef(reference);
        releaseRef(toParent);
        releaseRef(e);
        releaseRef(parents);
        releaseRef(environment);
        releaseRef(driver);
        releaseRef(root);
    });
}

// In multi-threaded mode, where holding an instance's attributes notes them
// for the thread: short of memory a view of the values is still whole, a
// put either leaves its stored mark or fails with a report, and the
// attributes are free again after each call.
TEST_F(EnvInstancesAllocationFailure, ViewsAndPutsInMultiThreadedMode)
{
    walk([&](int64_t n) {
        StoreDouble::reset();
        AsamC *root = AC_Create(nullptr);
        Driver *driver = DRV_Create(StoreDouble::table());
        ASSERT_NE(driver, nullptr);
        Environment *environment = ENV_Create("store", nullptr);
        ASSERT_NE(environment, nullptr);
        ENV_SetDriver(environment, driver);
        ApplElem *e = element("Test");
        AE_SetDriver(e, driver);
        e->environment = environment;  // the element's view of its environment only
        InstElem *instance = AE_CreateInstElem(e);
        ASSERT_NE(instance, nullptr);
        IE_SetId(instance, T_LONGLONG{9, 0});
        IE_SetName(instance, "nine");
        Collection *attributes = ivrel::instance_attributes(instance);
        ASSERT_NE(attributes, nullptr);
        DetachObject(attributes);

        SetMultithreaded(TRUE);
        const int32_t positions[] = {1, 2, 9};
        InstAttrValueView views[3] = {};
        EXPECT_TRUE(with_failure_at(n, [&] { return IE_ViewAttrValues(instance, positions, 3, views); }));
        EXPECT_STREQ(static_cast<const char *>(views[0].value), "nine");
        EXPECT_NE(views[1].attribute, nullptr);
        EXPECT_EQ(views[1].value, nullptr) << "an undefined value";
        EXPECT_EQ(views[2].attribute, nullptr);
        EXPECT_EQ(COL_GetUsedByThread(attributes), 0u) << "the view's hold ended";

        const bool wasNew = IE_IsNew(instance);
        const bool wasStored = IE_IsStored(instance);
        if (with_failure_at(n, [&] { return ENV_PutInstElem(environment, instance, kInsert); })) {
            EXPECT_TRUE(IE_IsStored(instance));
            EXPECT_EQ(StoreDouble::stored.size(), 1u);
        } else {
            SCOPED_TRACE("ENV_PutInstElem");
            expect_reported();
            EXPECT_EQ(IE_IsNew(instance), wasNew) << "a failed put leaves the marks";
            EXPECT_EQ(IE_IsStored(instance), wasStored) << "a failed put leaves the marks";
        }
        EXPECT_EQ(COL_GetUsedByThread(attributes), 0u) << "the put's hold ended";
        ThreadDetach();
        SetMultithreaded(FALSE);

        releaseRef(instance);
        e->environment = nullptr;
        AE_SetDriver(e, nullptr);
        releaseRef(e);
        releaseRef(environment);
        releaseRef(driver);
        releaseRef(root);
    });
}

}  // namespace

}  // namespace alloc_failure_env_instances_test
