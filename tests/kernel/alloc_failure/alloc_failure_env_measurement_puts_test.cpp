// Running out of memory while an environment writes a measurement's
// submatrices and local columns through its driver, with access keys in
// force: each put either reaches the store and leaves its marks (out of the
// owner after a delete), or fails with a report; a walk over the
// measurements answers false when any of its puts failed; everything a step
// got is given back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "model/services/asamc.h"
#include "instances/inst_elem.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "support/measurement_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace alloc_failure_env_measurement_puts_test {

namespace {

using namespace ivtest::alloc_walk;

constexpr int32_t kDelete = 0x1;
constexpr int32_t kUpdate = 0x8;
constexpr int32_t kKeycode = 7;

// Each load of a measurement without submatrices gives it "a" and "b", each
// with a column "x" of two values; every put is accepted and counted.
struct Store {
    static inline int puts = 0;

    static ivbool get_object(Environment *, void *object) { return ivtest::fill_measurement(object, true); }
    static ivbool put_object(Environment *, void *, int32_t)
    {
        ++puts;
        return TRUE;
    }
};

const DriverTable kStoreTable = {"measurement store", {},      nullptr, nullptr, Store::get_object,
                                 Store::put_object,   nullptr, nullptr};

class EnvMeasurementPutsAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("E", service_);
        driver_ = DRV_Create(&kStoreTable);
        ASSERT_TRUE(ENV_SetDriver(environment_, driver_));
        measurements_ = element("Measurement", 3);
        for (const auto &[name, base] : {std::pair{"Submatrix", 38}, std::pair{"Column", 39}})
            element(name, base);
        // The rights test runs: the key holds UPDATE and DELETE, which the
        // measurement element's list grants it.
        AccessKeyList *keys = AccessKeyListCreate(1);
        const AccessKey key{kKeycode, 2 | 8};
        AccessKeyListAddElement(keys, &key);
        ASSERT_TRUE(ENV_SetAccessKeyList(environment_, keys));
        granting_ = ACL_Create();
        ACL_AppendEntry(granting_, AccessControlListEntryCreate(0, 0, 0, kKeycode));
        ASSERT_TRUE(AE_SetAccessControlList(measurements_, granting_));
    }
    void TearDown() override
    {
        ENV_SetAccessKeyList(environment_, nullptr);
        AE_SetAccessControlList(measurements_, nullptr);
        releaseRef(granting_);
        for (ApplElem *e : elements_)
            AE_SetDriver(e, nullptr);
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            releaseRef(*it);
        releaseRef(driver_);
        releaseRef(environment_);
        releaseRef(service_);
        ivtest::drop_loaded_columns(root_);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
    }

    ApplElem *element(const char *name, int32_t baseId)
    {
        ApplElem *e = ivtest::add_named_element(root_, environment_, driver_, name, baseId, made_);
        elements_.push_back(e);
        return e;
    }

    // A pooled measurement instance (the caller's reference).
    InstElem *measurement(int64_t id, const char *name)
    {
        InstElem *made = IE_Create(measurements_);
        for (int32_t i = 0; i < AE_GetApplAttrCount(measurements_); ++i) {
            ApplAttr *a = AE_GetApplAttrByPos(measurements_, i);
            InstAttr *value = IA_Create(nullptr, a);
            releaseRef(a);
            IE_AddAttribute(made, value, TRUE);
            releaseRef(value);
        }
        IE_SetId(made, T_LONGLONG{static_cast<uint32_t>(id), 0});
        IE_SetName(made, name);
        AE_AddInstElem(measurements_, made, TRUE);
        return made;
    }

    // The instance lets go of its submatrices, leaves its pool and is given
    // back; so do the submatrices put aside.
    void let_go(InstElem *instance, std::vector<SubMat *> &aside)
    {
        if (Collection *subMats = instance->subMats) {
            AttachObject(subMats);
            for (int32_t i = COL_GetCount(subMats) - 1; i >= 0; --i) {
                aside.push_back(static_cast<SubMat *>(COL_MoveAbsolute(subMats, i)));
                COL_DeleteObject(subMats);
            }
            instance->subMats = nullptr;
            DetachObject(subMats);
            releaseRef(subMats);
        }
        for (SubMat *submatrix : aside) {
            SM_SetInstElem(submatrix, nullptr);
            releaseRef(submatrix);
        }
        AE_RemoveInstElem(measurements_, instance);
        releaseRef(instance);
    }

    static bool holds(InstElem *instance, SubMat *submatrix)
    {
        const bool in = IE_GetSubMatPos(instance, submatrix) >= 0;
        ERR_Reset();
        return in;
    }

    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    Driver *driver_ = nullptr;
    ApplElem *measurements_ = nullptr;
    AccessControlList *granting_ = nullptr;

private:
    std::vector<void *> made_;
    std::vector<ApplElem *> elements_;
};

TEST_F(EnvMeasurementPutsAllocationFailure, WalkSubmatrixAndColumnPuts)
{
    walk([&](int64_t n) {
        Store::puts = 0;
        InstElem *run = measurement(5, "run");
        InstElem *other = measurement(6, "other");

        if (with_failure_at(n, [&] { return ENV_PutSubMats(environment_, measurements_, kUpdate); })) {
            // Every measurement holds all its stored submatrices, each
            // written: a load that failed on the way left no part of them
            // to be taken for the whole.
            ERR_Reset();
            EXPECT_EQ(IE_GetSubMatCount(run), 2);
            EXPECT_EQ(IE_GetSubMatCount(other), 2);
            EXPECT_EQ(Store::puts, 4);
        } else {
            SCOPED_TRACE("ENV_PutSubMats");
            expect_reported();
        }

        // The submatrices of "run" (loaded by the walk, else here).
        std::vector<SubMat *> aside;
        SubMat *a = IE_GetSubMat(run, 0);
        SubMat *b = IE_GetSubMat(run, 1);
        ERR_Reset();
        if (a) {
            aside.push_back(a);
            if (with_failure_at(n, [&] { return ENV_PutSubMat(environment_, a, kDelete); })) {
                EXPECT_FALSE(holds(run, a)) << "a deleted submatrix leaves its measurement";
            } else {
                SCOPED_TRACE("ENV_PutSubMat");
                expect_reported();
            }
        }
        LocalColumn *x = b ? SM_GetColumnByName(b, "x", 0, TRUE) : nullptr;
        if (x) {
            if (with_failure_at(n, [&] { return ENV_PutLocalColumn(environment_, x, kDelete); })) {
                EXPECT_EQ(SM_GetCount(b), 0) << "a deleted column leaves its submatrix";
            } else {
                SCOPED_TRACE("ENV_PutLocalColumn");
                expect_reported();
            }
        }
        releaseRef(x);
        releaseRef(b);
        let_go(run, aside);
        std::vector<SubMat *> none;
        let_go(other, none);
        DetachObjects(nullptr);
    });
}

}  // namespace

}  // namespace alloc_failure_env_measurement_puts_test
