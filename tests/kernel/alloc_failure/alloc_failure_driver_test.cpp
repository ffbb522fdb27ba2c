// Running out of memory in drivers, one allocation at a time: making a
// driver from a table, giving one to the root, loading one from a library,
// and the environment's puts that pool what the driver inserted.  A call
// either does all it should or fails with a report; everything a step got
// is given back, so that the sanitizer build's leak check sees no leak.
#include "allocation_walk.h"

#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace alloc_failure_driver_test {

namespace {

using namespace ivtest::alloc_walk;

const DriverTable kTable = {
    "walker", {},      nullptr, nullptr, nullptr, [](Environment *, void *, int32_t) -> ivbool { return TRUE; },
    nullptr,  nullptr,
};
const DriverTable kOtherTable = {"other", {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int32_t loaded_count()
{
    Collection *list = AC_GetLoadedDrivers(0);
    const int32_t count = COL_GetCount(list);
    releaseRef(list);
    return count;
}

class DriverAllocationFailure : public ivtest::KernelTest {};

// Each round has a root of its own, and so a new list of loaded drivers.
TEST_F(DriverAllocationFailure, CreateSetAndLoad)
{
    walk([&](int64_t n) {
        AsamC *root = AC_Create(nullptr);
        ASSERT_NE(root, nullptr);

        Driver *driver = with_failure_at(n, [&] { return DRV_Create(&kTable); });
        if (driver)
            EXPECT_EQ(DRV_CompareName(driver, "walker"), 0);
        else
            expect_reported();
        EXPECT_EQ(loaded_count(), driver ? 1 : 0);
        releaseRef(driver);

        const ivbool set = with_failure_at(n, [&] { return AC_SetDriver(root, &kOtherTable); });
        if (!set)
            expect_reported();

        Driver *loaded = with_failure_at(n, [&] { return DRV_Load("testdriver", TESTDRIVER_DIR); });
        if (loaded)
            EXPECT_EQ(DRV_CompareName(loaded, "testdriver"), 0);
        else
            expect_reported();
        releaseRef(loaded);

        releaseRef(root);
    });
}

TEST_F(DriverAllocationFailure, PutsThatInsert)
{
    AsamC *root = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    Service *service = SRV_Create("svc", root);
    Driver *driver = DRV_Create(&kTable);
    ASSERT_NE(driver, nullptr);
    walk([&](int64_t n) {
        Environment *environment = ENV_Create("env", service);
        ASSERT_NE(environment, nullptr);
        ASSERT_TRUE(ENV_SetDriver(environment, driver));

        ApplElem *element = AE_Create("Test", nullptr);
        const ivbool elementPut = with_failure_at(n, [&] { return ENV_PutApplElem(environment, element, 2); });
        if (elementPut) {
            ApplElem *found = ENV_GetApplElemByName(environment, "Test");
            EXPECT_EQ(found, element);
            releaseRef(found);
        } else {
            expect_reported();
        }

        EnumDef *colors = ED_Create("colors");
        const ivbool enumPut = with_failure_at(n, [&] { return ENV_PutEnumDef(environment, colors, 2); });
        if (enumPut)
            EXPECT_EQ(ENV_GetEnumDefCount(environment), 1);
        else
            expect_reported();

        releaseRef(colors);
        releaseRef(element);
        releaseRef(environment);
    });
    releaseRef(driver);
    releaseRef(service);
    releaseRef(root);
}

}  // namespace

}  // namespace alloc_failure_driver_test
