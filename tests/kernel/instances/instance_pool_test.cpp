// An element's instance pool: handed out itself with a reference, nothing
// while the element has none.
#include <gtest/gtest.h>

#include <cstdint>

#include "internal/appl_elem.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "support/test_support.h"

namespace {

using namespace ivtest;

int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

using InstancePoolTest = KernelTest;

TEST_F(InstancePoolTest, PoolIsHandedOutWithAReference)
{
    ApplElem *element = AE_Create("Measurement", nullptr);
    EXPECT_EQ(AE_GetPool(element), nullptr);
    EXPECT_FALSE(ERR_isOccured()) << last_report();

    element->pool = COL_Create("Measurement");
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
    };
    expect_failing_calls(calls);
    releaseRef(element);
}

}  // namespace
