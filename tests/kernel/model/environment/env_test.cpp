// Environments: the root of a new one, the root an added element of base
// id 1 becomes, the enumeration list, the open mode, the user value, the
// copy, the print and the teardown of the pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace env_test {

namespace {

using namespace ivtest;

int32_t count_of(const void *object) { return static_cast<const ObjectHeader *>(object)->refCount; }

// The element's environment, without keeping a reference.
Environment *environment_of(ApplElem *element)
{
    Environment *environment = AE_GetEnvironment(element);
    releaseRef(environment);
    return environment;
}

std::string name_of(ApplElem *element) { return take(AE_GetName(element, FALSE)).value_or("<none>"); }

// A service whose root holds the base elements 1 (environment) and 2, and
// an environment of it named "Provisional".
class EnvTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root = AC_Create(nullptr);
        ASSERT_NE(root, nullptr);
        for (int32_t id : {1, 2}) {
            BaseElem *base = BE_Create(id == 1 ? "AoEnvironment" : "AoTest");
            BE_SetId(base, id);
            ASSERT_TRUE(AC_AddBaseElem(root, base));
            bases.push_back(base);
        }
        service = SRV_Create("svc", nullptr);
        ASSERT_TRUE(SRV_SetAsamC(service, root));
        environment = ENV_Create("Provisional", service);
        ASSERT_NE(environment, nullptr);
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(environment);
        releaseRef(service);
        for (BaseElem *base : bases)
            releaseRef(base);
        releaseRef(root);
    }

    // A new element of the base id added to the environment; the caller
    // keeps its reference.
    ApplElem *element(const char *name, int32_t baseId)
    {
        ApplElem *element = AE_Create(name, bases[baseId - 1]);
        EXPECT_TRUE(ENV_AddApplElem(environment, element));
        return element;
    }

    AsamC *root = nullptr;
    std::vector<BaseElem *> bases;
    Service *service = nullptr;
    Environment *environment = nullptr;
};

// The provisional root is of the service's base element 1 and stays out of
// the pool; without a service the root has no base element.
TEST_F(EnvTest, ProvisionalRootIsOfBaseElementOneOutsideThePool)
{
    BaseElem *base = ENV_GetBaseElem(environment);
    EXPECT_EQ(base, bases[0]);
    releaseRef(base);
    EXPECT_EQ(take(ENV_GetName(environment, FALSE)), "Provisional");
    EXPECT_EQ(ENV_GetPool(environment), nullptr);
    ApplElem *provisional = ENV_GetApplElem(environment);
    EXPECT_EQ(environment_of(provisional), nullptr);
    releaseRef(provisional);

    Environment *alone = ENV_Create(nullptr, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(ENV_GetBaseElem(alone), nullptr);
    EXPECT_TRUE(ENV_Delete(alone));
}

// An added element of base id 1 becomes the root and names the
// environment; a later one replaces it; adding one twice changes nothing.
TEST_F(EnvTest, AddedElementOfBaseIdOneBecomesTheRoot)
{
    ApplElem *test = element("Test", 2);
    EXPECT_EQ(take(ENV_GetName(environment, FALSE)), "Provisional");
    ApplElem *plant = element("Plant", 1);
    EXPECT_EQ(take(ENV_GetName(environment, FALSE)), "Plant");
    ApplElem *site = element("Site", 1);
    ApplElem *current = ENV_GetApplElem(environment);
    EXPECT_EQ(current, site);
    releaseRef(current);

    EXPECT_TRUE(ENV_AddApplElem(environment, plant));
    EXPECT_EQ(last_report(), (Reported{AO_DUPLICATE_NAME, "Application element with name Plant"}));
    Collection *pool = ENV_GetPool(environment);
    EXPECT_EQ(COL_GetCount(pool), 3);
    releaseRef(pool);
    current = ENV_GetApplElem(environment);
    EXPECT_EQ(current, site);  // a duplicate is no new root
    releaseRef(current);
    for (ApplElem *e : {test, plant, site})
        releaseRef(e);
}

// The delete of the last outside reference empties the pool: each element
// leaves the environment and keeps only its caller's reference.
TEST_F(EnvTest, DeleteGivesThePooledElementsBack)
{
    ApplElem *plant = element("Plant", 1);
    ApplElem *test = element("Test", 2);
    EXPECT_TRUE(ENV_Delete(environment));
    environment = nullptr;
    for (ApplElem *e : {plant, test}) {
        EXPECT_EQ(environment_of(e), nullptr);
        EXPECT_EQ(count_of(e), 1);
        releaseRef(e);
    }
}

// Removal by exact name takes the first of that name out and gives its
// reference back; a miss and a missing list report.
TEST_F(EnvTest, RemoveEnumDefByExactName)
{
    EXPECT_FALSE(ENV_RemoveEnumDef(environment, "colors"));
    EXPECT_EQ(last_report().code, AO_NO_MEMORY);

    EnumDef *colors = ED_Create("colors");
    EnumDef *sizes = ED_Create("sizes");
    ASSERT_TRUE(ENV_AddEnumDef(environment, colors));
    ASSERT_TRUE(ENV_AddEnumDef(environment, sizes));
    EXPECT_EQ(count_of(colors), 2);

    for (const char *miss : {"Colors", "color", static_cast<const char *>(nullptr)}) {
        ERR_Reset();
        EXPECT_FALSE(ENV_RemoveEnumDef(environment, miss));
        EXPECT_EQ(last_report(),
                  (Reported{AO_NOT_FOUND, "EnumDef with name " + std::string(miss ? miss : "") + " to remove."}));
    }
    EXPECT_TRUE(ENV_RemoveEnumDef(environment, "colors"));
    EXPECT_EQ(count_of(colors), 1);
    EXPECT_EQ(count_of(sizes), 2);
    EXPECT_TRUE(ENV_AddEnumDef(environment, colors));  // no longer a duplicate
    releaseRef(colors);
    releaseRef(sizes);
}

// The open mode makes the environment writeable only with a lower-case
// "w" first; opening sets the DriverSelection word to 1 only while it is 0.
TEST_F(EnvTest, OpenModeWriteabilityAndDriverSelection)
{
    struct Case {
        const char *mode;
        bool writeable;
    };
    for (const Case &c : {Case{"w", true}, Case{"write", true}, Case{"W", false}, Case{"rw", false}, Case{"", false},
                          Case{nullptr, false}}) {
        EXPECT_TRUE(ENV_SetOpenMode(environment, c.mode, TRUE));
        EXPECT_EQ(ENV_IsWriteable(environment), c.writeable) << (c.mode ? c.mode : "<none>");
        EXPECT_TRUE(ENV_IsOpen(environment));
    }
    EXPECT_EQ(ENV_GetDriverSelection(environment), 1u);

    EXPECT_TRUE(ENV_SetOpenMode(environment, "w", FALSE));
    EXPECT_FALSE(ENV_IsOpen(environment));
    EXPECT_TRUE(ENV_SetDriverSelection(environment, 0x14));
    EXPECT_TRUE(ENV_SetOpenMode(environment, "w", 3));  // the low bit counts
    EXPECT_TRUE(ENV_IsOpen(environment));
    EXPECT_EQ(ENV_GetDriverSelection(environment), 0x14u);

    EXPECT_EQ(ENV_GetUserValue(environment), 0u);
    EXPECT_TRUE(ENV_SetUserValue(environment, 0xdeadbeefu));
    EXPECT_EQ(ENV_GetUserValue(environment), 0xdeadbeefu);
}

TEST_F(EnvTest, BadEnvironmentsAreRefused)
{
    const uint32_t wrongType = static_cast<const ObjectHeader *>(static_cast<void *>(service))->ObjType;
    const std::string wrongE = "Expected: ENV, input: " + std::to_string(wrongType);
    const std::string wrong = "expected: ENV, input: " + std::to_string(wrongType);
    auto *other = reinterpret_cast<Environment *>(service);
    expect_failing_calls({
        failing_call(
            "copy", [] { return ENV_Copy(nullptr); }, nullptr, AO_NO_OBJECT, "Environment"),
        failing_call(
            "copy other", [&] { return ENV_Copy(other); }, nullptr, AO_WRONG_OBJECT, wrong.c_str()),
        failing_call(
            "user value", [&] { return ENV_GetUserValue(other); }, 0u, AO_WRONG_OBJECT, wrong.c_str()),
        failing_call(
            "set user value", [&] { return ENV_SetUserValue(other, 1); }, FALSE, AO_WRONG_OBJECT, wrong.c_str()),
        failing_call(
            "remove enum", [&] { return ENV_RemoveEnumDef(other, "x"); }, FALSE, AO_WRONG_OBJECT, wrongE.c_str()),
        failing_call(
            "print other", [&] { return ENV_Print(other); }, FALSE, AO_WRONG_OBJECT, wrong.c_str()),
    });
}

// The print traces the pool's elements and the access keys; without a pool
// it is true, and a bad argument is traced before it is reported.
TEST_F(EnvTest, PrintTracesThePool)
{
    TraceCapture trace;
    EXPECT_TRUE(ENV_Print(environment));
    ApplElem *plant = element("Plant", 1);
    EXPECT_TRUE(ENV_Print(environment));
    EXPECT_GE(trace.count("Plant"), 1);
    EXPECT_EQ(trace.count("There is no access key list.\n"), 2);  // no keys in force
    EXPECT_FALSE(ENV_Print(nullptr));
    EXPECT_EQ(trace.count("ENV_Print: No ENV Object.\n"), 1);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_FALSE(ENV_Print(reinterpret_cast<Environment *>(service)));
    EXPECT_EQ(trace.count("ENV_Print: Wrong Object Type.\n"), 1);
    releaseRef(plant);
}

// The copy holds copies of the root and every other pooled element in pool
// order, each in the copy with the copy's driver, a copy of the enumeration
// list, and the open state, mode, DriverSelection word and user value.
TEST_F(EnvTest, CopyHoldsCopiesOfTheModel)
{
    ApplElem *test = element("Test", 2);
    ApplElem *plant = element("Plant", 1);
    ApplElem *sub = element("Sub", 2);
    EnumDef *colors = ED_Create("colors");
    ASSERT_TRUE(ENV_AddEnumDef(environment, colors));
    ENV_SetDriverSelection(environment, 0x104);
    ENV_SetOpenMode(environment, "write", TRUE);
    ENV_SetUserValue(environment, 7);

    Environment *copy = ENV_Copy(environment);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(take(ENV_GetName(copy, FALSE)), "Plant");
    ApplElem *copiedRoot = ENV_GetApplElem(copy);
    EXPECT_NE(copiedRoot, plant);
    releaseRef(copiedRoot);
    EXPECT_TRUE(ENV_IsOpen(copy));
    EXPECT_TRUE(ENV_IsWriteable(copy));
    EXPECT_EQ(ENV_GetDriverSelection(copy), 0x104u);
    EXPECT_EQ(ENV_GetUserValue(copy), 7u);
    Environment *source = ENV_GetSource(copy);
    EXPECT_EQ(source, environment) << "the copy knows what it was copied from";
    releaseRef(source);
    EXPECT_EQ(ENV_GetSource(environment), nullptr);

    Collection *pool = ENV_GetPool(copy);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(take(COL_GetName(pool, FALSE)), "aePool from Copy");
    std::vector<std::string> names;
    AttachObject(pool);
    for (int32_t i = 0; i < COL_GetCount(pool); ++i) {
        auto *e = static_cast<ApplElem *>(COL_MoveAbsolute(pool, i));
        names.push_back(name_of(e));
        EXPECT_EQ(environment_of(e), copy);
        EXPECT_TRUE(e != test && e != plant && e != sub);
        releaseRef(e);
    }
    DetachObject(pool);
    releaseRef(pool);
    EXPECT_EQ(names, (std::vector<std::string>{"Plant", "Test", "Sub"}));

    EnumDef *copiedColors = ENV_GetEnumDef(copy, "colors");
    ASSERT_NE(copiedColors, nullptr);
    EXPECT_NE(copiedColors, colors);
    releaseRef(copiedColors);

    // The copy outlives its source, and the source's elements stay its own.
    EXPECT_TRUE(ENV_Delete(copy));
    EXPECT_EQ(environment_of(test), environment);
    for (ApplElem *e : {test, plant, sub})
        releaseRef(e);
    releaseRef(colors);
}

// A source without a pool gives a copy without one, of a copied root.
TEST_F(EnvTest, CopyWithoutPoolCopiesTheRootOnly)
{
    Environment *copy = ENV_Copy(environment);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ENV_GetPool(copy), nullptr);
    EXPECT_EQ(take(ENV_GetName(copy, FALSE)), "Provisional");
    EXPECT_FALSE(ENV_IsOpen(copy));
    EXPECT_TRUE(ENV_Delete(copy));
}

}  // namespace

}  // namespace env_test
