// The structure's lookup workers in the kernel's multi-threaded mode (each
// case runs in a process of its own): an operation that holds its elements
// for its whole run and looks elements up on the way still holds them
// afterwards.
#include <optional>

#include "internal/application_element.h"
#include "internal/frame.h"
#include "internal/structure_queries.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_thread.h"
#include "queries_fixture.h"
#include "varnek_application_element.h"

namespace structure_queries_threads_test {

namespace {

using namespace sessiontest;
using namespace queriestest;

TEST(StructureQueriesThreads, WorkersLeaveTheElementsTheCallerHolds)
{
    StoreFixture store{kQueriesModel, kQueriesInstances};
    AoFactory *factory = store.factory(store.catalog("", true));
    ASSERT_NE(factory, nullptr);
    AoSession *session = AoFactory_NewSession(factory, kRoot);
    ASSERT_NE(session, nullptr);
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
    ASSERT_NE(structure, nullptr);
    ASSERT_TRUE(isMultithreaded());
    ApplElem *test = ENV_GetApplElemByName(session->env, "Test");
    ASSERT_NE(test, nullptr);
    // An exported operation of the library that holds the element while it
    // looks elements up.
    std::optional<varnek::ApiCall> operation(std::in_place);
    AttachObject(test);
    const uint32_t self = AE_GetUsedByThread(test);
    ASSERT_NE(self, 0u);

    T_LONGLONG id{5, 0};
    ApplicationElement *byId = ApplicationStructure_GetElementById_I(structure, &id);
    EXPECT_EQ(AE_GetUsedByThread(test), self) << "by id";
    ApplicationElement *byName = ApplicationStructure_GetElementByName_I(structure, "Test");
    EXPECT_EQ(AE_GetUsedByThread(test), self) << "by name";
    ObjectList *byBase = ApplicationStructure_GetElementsByBaseType_I(structure, "AoTest");
    EXPECT_EQ(AE_GetUsedByThread(test), self) << "by base type";
    EXPECT_TRUE(byId && byId == byName && ObjectListGetCount(byBase) == 1);

    ObjectListDelete(byBase);
    for (ApplicationElement *element : {byId, byName}) {
        if (element)
            ApplicationElement_Delete(element);
    }
    operation.reset();
    EXPECT_EQ(AE_GetUsedByThread(test), 0u) << "given up at the end of the operation";
    releaseRef(test);
    ApplicationStructure_Delete(structure);
    end_session(session);
    AoFactory_Delete(factory);
}

}  // namespace

}  // namespace structure_queries_threads_test
