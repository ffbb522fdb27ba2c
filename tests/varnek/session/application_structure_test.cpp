// The application structure's own life: its environment, the binding to a
// session, and its tear-down at the count of the wrappers it keeps, each of
// which holds a reference back on it.
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_trace.h"
#include "session_fixture.h"

namespace application_structure_test {

namespace {

using namespace sessiontest;

int32_t references(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

class ApplicationStructureTest : public testing::Test {
protected:
    void SetUp() override
    {
        environment = ENV_Create("Env", nullptr);
        ASSERT_NE(environment, nullptr);
        // One element: a structure over an environment without any would
        // make its environment element in the store.
        ApplElem *element = AE_Create("Test", nullptr);
        ASSERT_TRUE(element && ENV_AddApplElem(environment, element));
        releaseRef(element);
        base = references(environment);
    }
    void TearDown() override { ENV_Delete(environment); }

    Environment *environment = nullptr;
    int32_t base = 0;  // the environment's references before a structure takes one
};

TEST_F(ApplicationStructureTest, HoldsItsEnvironmentUntilItIsTornDown)
{
    ApplicationStructure *structure = ApplicationStructure_Create(environment);
    ASSERT_NE(structure, nullptr);
    EXPECT_EQ(references(environment), base + 1);
    EXPECT_TRUE(structure->elements && structure->relations);
    EXPECT_EQ(structure->enumerations, nullptr);
    EXPECT_TRUE(ApplicationStructure_Print(structure));
    ApplicationStructure *copy = ApplicationStructure_Copy(structure);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(references(environment), base + 2);
    EXPECT_EQ(copy->elements, nullptr);
    EXPECT_TRUE(ApplicationStructure_Delete(copy));
    EXPECT_TRUE(ApplicationStructure_IncreaseRef(structure));
    EXPECT_TRUE(ApplicationStructure_Delete(structure));
    EXPECT_EQ(references(environment), base + 1);
    EXPECT_TRUE(ApplicationStructure_Delete(structure));
    EXPECT_EQ(references(environment), base);
}

TEST_F(ApplicationStructureTest, IsTornDownWhenOnlyItsWrappersReferToIt)
{
    ApplicationStructure *structure = ApplicationStructure_Create(environment);
    ASSERT_NE(structure, nullptr);
    // Two cached wrappers, each with its reference back on the structure.
    for (int i = 0; i < 2; ++i) {
        Collection *wrapper = COL_Create("wrapper");
        ASSERT_TRUE(COL_AppendObject(structure->elements, wrapper, TRUE));
        COL_Delete(wrapper);
        ApplicationStructure_IncreaseRef(structure);
    }
    ApplicationStructure_IncreaseRef(structure);  // a second outside reference
    EXPECT_TRUE(ApplicationStructure_Delete(structure));
    EXPECT_EQ(references(environment), base + 1);  // 5 references left, 3 of them the wrappers'
    EXPECT_TRUE(ApplicationStructure_Delete(structure));
    EXPECT_EQ(references(environment), base);  // the last outside reference went: torn down
}

TEST_F(ApplicationStructureTest, HoldsTheSessionItIsBoundTo)
{
    ApplicationStructure *structure = ApplicationStructure_Create(environment);
    ASSERT_NE(structure, nullptr);
    // A bare session record: no service, environment or structure of its own.
    AoSession *session = varnek::AoSessions::create();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(ApplicationStructure_SetSession(structure, session));
    EXPECT_TRUE(ApplicationStructure_SetSession(structure, session));
    EXPECT_EQ(references(session), 2);
    EXPECT_TRUE(ApplicationStructure_SetSession(structure, nullptr));
    EXPECT_EQ(references(session), 1);
    EXPECT_TRUE(ApplicationStructure_SetSession(structure, session));
    ApplicationStructure_Delete(structure);  // gives the session back
    EXPECT_EQ(references(session), 1);
    AoSession_Delete(session);
}

TEST_F(ApplicationStructureTest, RefusesObjectsOfOtherKinds)
{
    ApplicationStructure *structure = ApplicationStructure_Create(environment);
    ASSERT_NE(structure, nullptr);
    EXPECT_FALSE(ApplicationStructure_SetSession(structure, reinterpret_cast<AoSession *>(environment)));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: AoSession, input: " + std::to_string(OBJ_ENVIRONMENT));
    EXPECT_EQ(structure->session, nullptr);
    EXPECT_FALSE(ApplicationStructure_Delete(reinterpret_cast<ApplicationStructure *>(environment)));
    EXPECT_EQ(last_report().parameter, "expected: ApplicationStructure, input: " + std::to_string(OBJ_ENVIRONMENT));
    ApplicationStructure_Delete(structure);
}

TEST(ApplicationStructurePrint, ReportsAMissingObjectOnlyAboveLevel20)
{
    const int32_t level = GetDebugLevel();
    ERR_Reset();
    SetDebugLevel(20);
    EXPECT_FALSE(ApplicationStructure_Print(nullptr));
    EXPECT_FALSE(ERR_isOccured());
    SetDebugLevel(21);
    EXPECT_FALSE(ApplicationStructure_Print(nullptr));
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    SetDebugLevel(level);
}

}  // namespace

}  // namespace application_structure_test
