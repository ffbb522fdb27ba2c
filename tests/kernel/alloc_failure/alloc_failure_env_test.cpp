// Running out of memory in environments, one allocation at a time: creating
// one of a service with a base model, copying a furnished one, storing the
// open mode and removing an enumeration definition.  A call either does all
// it should or fails with a report; everything a step got is given back, so
// that the sanitizer build's leak check sees no leak.
#include "allocation_walk.h"

#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace alloc_failure_env_test {

namespace {

using namespace ivtest::alloc_walk;

// A service whose root holds the base element 1, and an environment of it
// with two elements, one of base id 1, and one enumeration definition.
class EnvAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        base_ = BE_Create("AoEnvironment");
        BE_SetId(base_, 1);
        ASSERT_TRUE(AC_AddBaseElem(root_, base_));
        service_ = SRV_Create("svc", nullptr);
        ASSERT_TRUE(SRV_SetAsamC(service_, root_));
        source_ = ENV_Create("Provisional", service_);
        ApplElem *plant = AE_Create("Plant", base_);
        ApplElem *test = AE_Create("Test", nullptr);
        ENV_AddApplElem(source_, plant);
        ENV_AddApplElem(source_, test);
        releaseRef(plant);
        releaseRef(test);
        EnumDef *colors = ED_Create("colors");
        ED_AddItemValue(colors, "red", 1);
        ENV_AddEnumDef(source_, colors);
        releaseRef(colors);
        ENV_SetOpenMode(source_, "write", TRUE);
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(source_);
        releaseRef(service_);
        releaseRef(base_);
        releaseRef(root_);
    }

    AsamC *root_ = nullptr;
    BaseElem *base_ = nullptr;
    Service *service_ = nullptr;
    Environment *source_ = nullptr;
};

TEST_F(EnvAllocationFailure, CreateAndCopy)
{
    walk([&](int64_t n) {
        Environment *made = with_failure_at(n, [&] { return ENV_Create("made", service_); });
        if (made) {
            EXPECT_STREQ(ENV_GetName(made, TRUE), "made");
            BaseElem *base = ENV_GetBaseElem(made);
            EXPECT_EQ(base, base_);
            releaseRef(base);
        } else {
            expect_reported();
        }
        releaseRef(made);

        // A copy whose pool or list could not be made goes on without it
        // (reported); its root and open state are always there.
        Environment *copy = with_failure_at(n, [&] { return ENV_Copy(source_); });
        if (!copy) {
            expect_reported();
            return;
        }
        EXPECT_STREQ(ENV_GetName(copy, TRUE), "Plant");
        EXPECT_TRUE(ENV_IsWriteable(copy));
        Collection *pool = ENV_GetPool(copy);
        if (!pool || COL_GetCount(pool) != 2)
            expect_reported();
        releaseRef(pool);
        Environment *source = with_failure_at(n, [&] { return ENV_GetSource(copy); });
        EXPECT_EQ(source, source_) << "nothing to allocate";
        releaseRef(source);
        EXPECT_TRUE(ENV_Delete(copy));
    });
}

TEST_F(EnvAllocationFailure, OpenModeAndEnumerationRemoval)
{
    walk([&](int64_t n) {
        const ivbool stored = with_failure_at(n, [&] { return ENV_SetOpenMode(source_, "read", TRUE); });
        if (stored) {
            EXPECT_FALSE(ENV_IsWriteable(source_));
        } else {
            expect_reported();
            EXPECT_TRUE(ENV_IsWriteable(source_));  // the old mode stays
        }
        ENV_SetOpenMode(source_, "write", TRUE);

        EnumDef *sizes = ED_Create("sizes");
        ENV_AddEnumDef(source_, sizes);
        const ivbool removed = with_failure_at(n, [&] { return ENV_RemoveEnumDef(source_, "sizes"); });
        if (!removed)
            expect_reported();
        EXPECT_EQ(reinterpret_cast<ObjectHeader *>(sizes)->refCount, removed ? 1 : 2);
        ENV_RemoveEnumDef(source_, "sizes");
        releaseRef(sizes);
    });
}

}  // namespace

}  // namespace alloc_failure_env_test
