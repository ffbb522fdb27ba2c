// The environment's put operations: the driver's put entry receives the
// object and the mode unchanged; after an accepted insert or delete the
// element pool or the enumeration list follows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/application/appl_elem.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_access_keys.h"
#include "ivrel_driver.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "platform/thread.h"
#include "support/test_support.h"
#include "support/thread_test_support.h"

namespace env_put_test {

namespace {

using namespace ivtest;

// What the put entry saw, and what it answers.
struct Put {
    int count = 0;
    Environment *environment = nullptr;
    void *object = nullptr;
    int32_t mode = 0;
    bool answer = true;
};
Put put;

const DriverTable kPutTable = {
    "putter",
    {},
    nullptr,
    nullptr,
    nullptr,
    [](Environment *environment, void *object, int32_t mode) -> ivbool {
        ++put.count;
        put.environment = environment;
        put.object = object;
        put.mode = mode;
        return put.answer;
    },
    nullptr,
    nullptr,
};

constexpr int32_t kDelete = 0x1;
constexpr int32_t kInsert = 0x2;
constexpr int32_t kUpdate = 0x8;

// An environment bound to a driver with a recording put entry, and a
// second one without a driver.
class EnvPutTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        put = Put{};
        root = AC_Create(nullptr);
        ASSERT_NE(root, nullptr);
        service = SRV_Create("svc", root);
        environment = ENV_Create("env", service);
        unbound = ENV_Create("unbound", service);
        driver = DRV_Create(&kPutTable);
        ASSERT_NE(driver, nullptr);
        ASSERT_TRUE(ENV_SetDriver(environment, driver));
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(environment);
        releaseRef(unbound);
        releaseRef(driver);
        releaseRef(service);
        releaseRef(root);
    }

    bool pooled(ApplElem *element)
    {
        Collection *pool = ENV_GetPool(environment);
        const bool in = pool && COL_ObjectIn(pool, element);
        DetachObject(pool);
        releaseRef(pool);
        return in;
    }

    int32_t enum_count() { return ENV_GetEnumDefCount(environment); }

    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
    Environment *unbound = nullptr;
    Driver *driver = nullptr;
};

// An insert pools an element not yet pooled and gives it the driver; the
// mode reaches the driver unchanged.  An insert of a pooled element reports
// no duplicate; a delete takes it out; an update changes nothing.
TEST_F(EnvPutTest, ApplElemInsertDeleteAndUpdate)
{
    ApplElem *element = AE_Create("Test", nullptr);
    EXPECT_TRUE(ENV_PutApplElem(environment, element, kInsert | 0x200));
    EXPECT_EQ(put.environment, environment);
    EXPECT_EQ(put.object, element);
    EXPECT_EQ(put.mode, kInsert | 0x200);
    EXPECT_TRUE(pooled(element));
    Environment *own = AE_GetEnvironment(element);
    EXPECT_EQ(own, environment);
    releaseRef(own);
    EXPECT_EQ(element->driver, driver);

    EXPECT_TRUE(ENV_PutApplElem(environment, element, kInsert));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_TRUE(ENV_PutApplElem(environment, element, kUpdate));
    EXPECT_TRUE(pooled(element));
    EXPECT_TRUE(ENV_PutApplElem(environment, element, kDelete));
    EXPECT_FALSE(pooled(element));
    EXPECT_EQ(put.count, 4);
    releaseRef(element);
}

// While access keys are in force the structure stays: neither puts reach
// the driver; without them they do again.
TEST_F(EnvPutTest, AccessKeysInForceRefuseStructureChanges)
{
    ApplElem *element = AE_Create("Test", nullptr);
    EnumDef *definition = ED_Create("colours");
    ASSERT_TRUE(ENV_SetAccessKeyList(environment, AccessKeyListCreate(1)));
    EXPECT_FALSE(ENV_PutApplElem(environment, element, kInsert));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    EXPECT_EQ(last_parameter(), "Modify of application structure");
    ERR_Reset();
    EXPECT_FALSE(ENV_PutEnumDef(environment, definition, kInsert));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    EXPECT_EQ(put.count, 0);
    EXPECT_FALSE(pooled(element));

    ASSERT_TRUE(ENV_SetAccessKeyList(environment, nullptr));
    EXPECT_TRUE(ENV_PutApplElem(environment, element, kInsert));
    EXPECT_TRUE(ENV_PutEnumDef(environment, definition, kInsert));
    EXPECT_EQ(put.count, 2);
    releaseRef(definition);
    releaseRef(element);
}

// A refused put changes nothing and adds AO_EVENT.
TEST_F(EnvPutTest, RefusedPutsChangeNothing)
{
    put.answer = false;
    ApplElem *element = AE_Create("Test", nullptr);
    EXPECT_FALSE(ENV_PutApplElem(environment, element, kInsert));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_FALSE(pooled(element));
    EXPECT_EQ(element->driver, nullptr);

    EnumDef *colors = ED_Create("colors");
    ERR_Reset();
    EXPECT_FALSE(ENV_PutEnumDef(environment, colors, kInsert));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(enum_count(), 0);

    int rights = 0;
    ERR_Reset();
    EXPECT_FALSE(ENV_PutSecurityLevel(environment, &rights, 64));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(put.count, 3);
    releaseRef(colors);
    releaseRef(element);
}

// An insert lists a definition not yet listed; one of a listed name is
// refused after the driver's put; a delete removes the definition of that
// name.
TEST_F(EnvPutTest, EnumDefInsertAndDelete)
{
    EnumDef *colors = ED_Create("colors");
    EXPECT_TRUE(ENV_PutEnumDef(environment, colors, kInsert));
    EXPECT_EQ(put.object, colors);
    EXPECT_EQ(enum_count(), 1);
    EXPECT_TRUE(ENV_PutEnumDef(environment, colors, kInsert));
    EXPECT_EQ(enum_count(), 1);

    EnumDef *namesake = ED_Create("colors");
    ERR_Reset();
    EXPECT_FALSE(ENV_PutEnumDef(environment, namesake, kInsert));
    EXPECT_EQ(last_report(), (Reported{AO_DUPLICATE_NAME, "Enumeration definition with name colors"}));
    EXPECT_EQ(put.count, 3);

    EXPECT_TRUE(ENV_PutEnumDef(environment, namesake, kDelete));
    EXPECT_EQ(enum_count(), 0);
    EXPECT_TRUE(ENV_PutEnumDef(environment, colors, kUpdate));
    EXPECT_EQ(put.mode, kUpdate);
    releaseRef(namesake);
    releaseRef(colors);
}

// The security puts hand the object and the mode to the driver and answer
// its result.
TEST_F(EnvPutTest, SecurityPutsPassThrough)
{
    using PutRoutine = ivbool (*)(Environment *, void *, int32_t) noexcept;
    const PutRoutine routines[] = {ENV_PutAccessControlList, ENV_PutInitialRights, ENV_PutInitialRightRef,
                                   ENV_PutSecurityLevel};
    int object = 0;
    int32_t mode = 16;
    for (PutRoutine routine : routines) {
        EXPECT_TRUE(routine(environment, &object, mode | 0x200));
        EXPECT_EQ(put.object, &object);
        EXPECT_EQ(put.mode, mode | 0x200);
        mode *= 2;
    }
    EXPECT_EQ(put.count, 4);
    EXPECT_FALSE(ERR_isOccured());
}

// Without a driver, without an object or with a wrong environment nothing
// reaches a driver.
TEST_F(EnvPutTest, ArgumentChecks)
{
    ApplElem *element = AE_Create("Test", nullptr);
    EnumDef *colors = ED_Create("colors");
    int object = 0;
    auto *notEnvironment = reinterpret_cast<Environment *>(root);
    expect_failing_calls({
        failing_call(
            "element without driver", [&] { return ENV_PutApplElem(unbound, element, kInsert); }, FALSE, AO_NO_DRIVER,
            "ENV_PutApplElem"),
        failing_call(
            "definition without driver", [&] { return ENV_PutEnumDef(unbound, colors, kInsert); }, FALSE, AO_NO_DRIVER,
            "ENV_PutEnumDef"),
        failing_call(
            "rights without driver", [&] { return ENV_PutInitialRights(unbound, &object, 32); }, FALSE, AO_NO_DRIVER,
            "ENV_PutInitialRights"),
        failing_call(
            "no element", [&] { return ENV_PutApplElem(environment, nullptr, kInsert); }, FALSE, AO_NO_OBJECT,
            "Application element"),
        failing_call(
            "no definition", [&] { return ENV_PutEnumDef(environment, nullptr, kInsert); }, FALSE, AO_NO_OBJECT,
            "Enumeration Definition"),
        failing_call(
            "no object", [&] { return ENV_PutAccessControlList(environment, nullptr, 16); }, FALSE, AO_NO_OBJECT,
            "AnyObj"),
        failing_call(
            "wrong environment", [&] { return ENV_PutSecurityLevel(notEnvironment, &object, 64); }, FALSE,
            AO_WRONG_OBJECT, "Expected: ENV, input: 1003"),
        failing_call(
            "no environment", [&] { return ENV_PutApplElem(nullptr, element, kInsert); }, FALSE, AO_NO_OBJECT,
            "Environment"),
    });
    EXPECT_EQ(put.count, 0);
    releaseRef(colors);
    releaseRef(element);
}

// Setting the driver reaches every pooled element, also past a member that
// refuses it (an object of another kind put into the pool directly); the
// call then answers false.  The pool stays held by a caller that held it,
// and free for one that did not.
TEST_F(EnvPutTest, TheDriverReachesEveryPooledElementAndTheCallersHoldStays)
{
    threadtest::MultiThreaded multi;
    const uint32_t self = plat::thread_id();
    std::vector<ApplElem *> elements;
    for (const char *name : {"A", "B", "C"}) {
        ApplElem *element = AE_Create(name, nullptr);
        ASSERT_TRUE(ENV_AddApplElem(environment, element));
        elements.push_back(element);
    }
    Driver *other = DRV_Create(&kPutTable);
    ASSERT_NE(other, nullptr);
    Collection *pool = ENV_GetPool(environment);
    ASSERT_NE(pool, nullptr);
    AttachObject(pool);
    releaseRef(COL_MoveAbsolute(pool, 1));
    ASSERT_TRUE(COL_ModifyObject(pool, other, TRUE));

    ERR_Reset();
    EXPECT_FALSE(ENV_SetDriver(environment, other));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(elements[0]->driver, other);
    EXPECT_EQ(elements[2]->driver, other);
    EXPECT_EQ(COL_GetUsedByThread(pool), self);

    releaseRef(COL_MoveAbsolute(pool, 1));
    ASSERT_TRUE(COL_ModifyObject(pool, elements[1], TRUE));
    EXPECT_TRUE(ENV_SetDriver(environment, driver));
    for (ApplElem *element : elements)
        EXPECT_EQ(element->driver, driver);
    EXPECT_EQ(COL_GetUsedByThread(pool), self);

    DetachObject(pool);
    EXPECT_TRUE(ENV_SetDriver(environment, driver));
    EXPECT_EQ(COL_GetUsedByThread(pool), 0u);

    releaseRef(pool);
    releaseRef(other);
    for (ApplElem *element : elements)
        releaseRef(element);
    ThreadDetach();
}

}  // namespace

}  // namespace env_put_test
