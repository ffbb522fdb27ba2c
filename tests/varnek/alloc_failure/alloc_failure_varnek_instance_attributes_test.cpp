// Running out of memory while the API library lists an instance's
// attributes, adds, renames and removes an instance attribute, renames the
// instance, changes its rights and initial rights, reads them and copies
// it, one allocation at a time: each call does its work or fails with a
// report, a failed change leaves the log as it was, and everything a step
// got is given back (the sanitizer build's leak check sees no leak).
#include "kernel/alloc_failure/allocation_walk.h"

#include "model/application/appl_elem.h"
#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_collection.h"
#include "ivrel_value_compare.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_name_value.h"
#include "varnek_transaction.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <tuple>

namespace alloc_failure_varnek_instance_attributes_test {

namespace {

using namespace ivtest::alloc_walk;

// The fixture holds one element with three attributes and one stored, pooled instance, and has no
// driver. All rounds of the walk share that instance: each changes it through the API inside a
// transaction and aborts, so that the next round finds it as it was. A round fails allocation n
// twice, first in the chain of changes and then in a copy of the instance. Both parts are checked
// against the transaction's log, and the pool is counted after the abort.
class VarnekInstanceAttributesAllocation : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The cache setting outlives the test, so the old value is kept for TearDown to put back.
        cached_ = GetInstanceCache();
        SetInstanceCache(TRUE);
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        environment_ = ENV_Create("Env", nullptr);
        ASSERT_NE(environment_, nullptr);
        element_ = AE_Create("Test", nullptr);
        // Count has no base attribute. The cast gives its null the same type as the other two
        // entries, without which the list would not compile.
        for (auto [name, base, type] : {std::tuple{"Id", ids_, DT_LONGLONG}, std::tuple{"Name", names_, DT_STRING},
                                        std::tuple{"Count", static_cast<BaseAttr *>(nullptr), DT_LONG}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(element_, a, TRUE);
            releaseRef(a);
        }
        ASSERT_TRUE(ENV_AddApplElem(environment_, element_));
        // Marked as loaded, the element and its instances are not asked of a driver, which this
        // environment lacks.
        element_->flags |= ivrel::kAeAllLoaded | ivrel::kAeLoaded;
        InstElem *stored = AE_CreateInstElem(element_);
        ASSERT_NE(stored, nullptr);
        IE_SetId(stored, T_LONGLONG{5, 0});
        IE_SetName(stored, "stored");
        IE_SetStored(stored, TRUE);
        // Initial rights of its own: without a driver none could be loaded.
        IE_SetInitialRights(stored, InitialRightSequenceCreate(16));
        // From here the pool holds exactly one instance, the number each round checks for at its
        // end.
        ASSERT_TRUE(AE_AddInstElem(element_, stored, TRUE));
        stored_ = stored;
        DetachObject(element_);
        DetachObject(environment_);
    }
    // Gives back the instance first, then its element, the environment and the base attributes the
    // element's attributes were made with.
    void TearDown() override
    {
        releaseRef(stored_);
        releaseRef(element_);
        ENV_Delete(environment_);
        releaseRef(names_);
        releaseRef(ids_);
        SetInstanceCache(cached_);
    }

    ivbool cached_ = FALSE;
    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *element_ = nullptr;
    // Holds the reference from creating the instance, apart from the pool's, so it stays valid
    // through every round.
    InstElem *stored_ = nullptr;
};

TEST_F(VarnekInstanceAttributesAllocation, ChangeListRenameRightsAndCopy)
{
    walk([&](int64_t n) {
        // The session lives on the stack. Its count of 1000 keeps releases by the calls from
        // reaching 0, which would delete an object that was never allocated.
        AoSession session{};
        session.header.ObjType = OBJ_API_AOSESSION;
        session.header.refCount = 1000;
        session.flags = kSessionLoggedIn;
        ApplicationStructure *structure = ApplicationStructure_Create(environment_);
        ASSERT_NE(structure, nullptr);
        // Set directly, without taking a reference, and therefore cleared the same way before the
        // structure is deleted.
        structure->session = &session;
        ApplicationElement *element = ApplicationStructure_GetElementByIvrelApplElem(structure, element_);
        ASSERT_NE(element, nullptr);
        InstanceElement *instance = ApplicationElement_GetInstanceByIvrelInstElem(element, stored_);
        ASSERT_NE(instance, nullptr);
        // Started before any allocation is made to fail, so the log exists in every round and can
        // be read below without a null check.
        ASSERT_TRUE(AoSession_StartTransaction_I(&session));
        const int32_t seven = 7;
        NameValueUnit *extra = NameValueUnit_Create();
        NameValueUnit_SetName(extra, "extra");
        TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &seven, 15);
        NameValueUnit_SetValue(extra, value);
        TS_Value_Delete(value);
        StringList *listed = nullptr;
        ACLSequence *rights = nullptr;
        InstanceElement *copy = nullptr;
        // The steps build on each other: "extra" must be there to be renamed, and the removal has
        // to use the new name "more". The results of the two reading calls are kept outside for
        // the clean-up.
        const bool done = with_failure_at(n, [&] {
            return InstanceElement_AddInstanceAttribute(instance, extra) &&
                   (listed = InstanceElement_ListAttributes(instance, "*", 2)) &&
                   InstanceElement_RenameInstanceAttribute(instance, "extra", "more") &&
                   InstanceElement_SetName(instance, "renamed") &&
                   InstanceElement_SetRights(instance, instance, 3, 0) &&
                   InstanceElement_SetInitialRights(instance, instance, 5, 0, 1) &&
                   (rights = InstanceElement_GetRights(instance)) &&
                   InstanceElement_RemoveInstanceAttribute(instance, "more");
        });
        if (!done) {
            expect_reported();
        } else {
            // Id, Name and Count plus the added "extra" make 4.
            EXPECT_EQ(listed->count, 4);
            EXPECT_EQ(rights->count, 1);
            // One entry for each change: attribute added, attribute renamed, instance renamed,
            // rights, initial rights, attribute removed. The two reading calls log nothing.
            EXPECT_EQ(session.log->count, 6);
        }
        // Without a driver a copy gets no id: it fails, reported, and
        // leaves neither a log entry nor an instance in the pool.
        const int32_t logged = session.log->count;
        // Without this, a report from the chain above would satisfy the check on the copy.
        ERR_Reset();
        copy = with_failure_at(n, [&] { return InstanceElement_ShallowCopy(instance, "copy", "1"); });
        if (!copy) {
            EXPECT_TRUE(ERR_isOccured());
            EXPECT_EQ(session.log->count, logged);
        } else {
            InstanceElement_Delete(copy);
        }
        StringListDelete(listed);
        ACLSequenceDelete(rights);
        NameValueUnit_Delete(extra);
        // Undoes whatever the chain managed, such as the name "renamed", on the instance the next
        // round uses. It runs while the objects for the instance and its element still exist.
        AoSession_AbortTransaction(&session);
        Collection *pool = AE_GetPool(element_);
        EXPECT_EQ(pool ? COL_GetCount(pool) : 0, 1) << "no copy left in the pool";
        if (pool)
            releaseRef(pool);
        InstanceElement_Delete(instance);
        ApplicationElement_Delete(element);
        // The structure must not reach for the stack session while it is being deleted.
        structure->session = nullptr;
        ApplicationStructure_Delete(structure);
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_instance_attributes_test
