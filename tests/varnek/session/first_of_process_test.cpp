// What the first factory and the first session of a process decide for the
// whole process (each case runs in a process of its own): the trace file of
// ODS_LOGFILE, and whether sessions copy their environment.
#include "ivrel_stream.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "session_fixture.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"

namespace first_of_process_test {

namespace {

using namespace sessiontest;

TEST(FirstOfProcess, TheFirstFactoryOpensTheTraceFileOfItsService)
{
    StoreFixture store;
    const fs::path trace = store.dir / "ods.log";
    const fs::path other = store.dir / "other.log";
    // Both catalogs name a trace file, so the order of these two calls decides which one is used.
    AoFactory *first = store.factory(store.catalog("ODS_LOGFILE = " + trace.string() + "\n"));
    AoFactory *second = store.factory(store.catalog("ODS_LOGFILE = " + other.string() + "\n"));
    ASSERT_TRUE(first && second);
    const int32_t level = GetDebugLevel();
    // Raised once both factories exist. The call goes to the second factory on purpose: its line
    // has to land in the file of the first.
    SetDebugLevel(3);
    free(AoFactory_GetName(second));
    // The level is put back and the file closed before it is read, so the text is complete on
    // disk.
    SetDebugLevel(level);
    IVREL_Debug_Close();
    EXPECT_NE(file_bytes(trace).find("AoFactory_GetName()"), std::string::npos);
    // The second file is not even created, so its name was not tried and then given up.
    EXPECT_FALSE(fs::exists(other));
    AoFactory_Delete(second);
    AoFactory_Delete(first);
}

TEST(FirstOfProcess, OnlyTheFirstSessionsServiceDecidesOnSeparateEnvironments)
{
    StoreFixture store;
    AoFactory *plain = store.factory(store.catalog(""));
    AoFactory *separate = store.factory(store.catalog("CREATE_SEPARATE_ENV = yes\n"));
    ASSERT_TRUE(plain && separate);
    // This session comes from the factory without CREATE_SEPARATE_ENV and settles the question for
    // the process. The yes in the other catalog then has no effect.
    AoSession *first = AoFactory_NewSession(plain, "USER=alice,PASSWORD=wonderland");
    AoSession *second = AoFactory_NewSession(separate, "USER=alice,PASSWORD=wonderland");
    ASSERT_TRUE(first && second);
    // Exact ids can be expected here because the process has opened no session before; elsewhere
    // just their distance is checked.
    EXPECT_EQ(AoSession_GetSessionId(first), 1);
    EXPECT_EQ(AoSession_GetSessionId(second), 2);
    // SRV_GetEnvironment hands out a reference, which is given back after the comparison. The
    // second session works directly on this environment, not on a copy.
    Environment *own = SRV_GetEnvironment(separate->service);
    EXPECT_EQ(second->env, own);
    ENV_Delete(own);
    end_session(second);
    end_session(first);
    AoFactory_Delete(separate);
    AoFactory_Delete(plain);
}

TEST(FirstOfProcess, AFirstSessionOfSeparateEnvironmentsWorksOnACopy)
{
    StoreFixture store;
    // YES and yes both turn the copying on.
    AoFactory *separate = store.factory(store.catalog("CREATE_SEPARATE_ENV = YES\n"));
    ASSERT_NE(separate, nullptr);
    AoSession *first = AoFactory_NewSession(separate, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(first, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    AoSession *second = AoFactory_NewSession(separate, "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(second, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    Environment *own = SRV_GetEnvironment(separate->service);
    // Three different environments: the service's own and one copy for each session. Comparing the
    // sessions with the service alone would miss two sessions sharing one copy.
    EXPECT_NE(first->env, own);
    EXPECT_NE(second->env, own);
    EXPECT_NE(first->env, second->env);
    EXPECT_STREQ(first->user, "alice");
    // A copy does not loosen the login; the password is still checked.
    EXPECT_EQ(AoFactory_NewSession(separate, "USER=bob,PASSWORD=wrong"), nullptr);
    ENV_Delete(own);
    end_session(second);
    end_session(first);
    AoFactory_Delete(separate);
}

// The group ids of a session's user, in order; none: empty.
std::vector<int32_t> group_ids(AoSession *session)
{
    // A session without a group object and a group without ids both give an empty vector. The ids
    // are copied out before the stream and the group are given back.
    UserGroup *group = AoSession_GetUserGroup(session);
    LongStream *ids = group ? UG_GetUserGroups(group) : nullptr;
    std::vector<int32_t> out;
    for (int32_t i = 0; ids && i < ids->count; ++i)
        out.push_back(ids->stream[i]);
    LongStreamDelete(ids);
    if (group)
        UG_Delete(group);
    return out;
}

// With security on, sessions of separate environments find the store's
// users as on the shared one: their logins load each user's groups, a
// superuser has none, and they read the store's instances.
TEST(FirstOfProcess, SeparateEnvironmentsLogInTheStoresUsers)
{
    StoreFixture store;
    AoFactory *separate = store.factory(store.catalog("CREATE_SEPARATE_ENV = yes\n"));
    ASSERT_NE(separate, nullptr);
    // The first session of the process comes from this factory, so its setting is the one that
    // counts.
    AoSession *alice = AoFactory_NewSession(separate, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(alice, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    AoSession *root = AoFactory_NewSession(separate, "USER=root,PASSWORD=toor");
    ASSERT_NE(root, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    Environment *own = SRV_GetEnvironment(separate->service);
    EXPECT_NE(alice->env, own);
    ENV_Delete(own);
    // The id has to come through the login made on the copy, so a copy that lost the store's user
    // data would show here.
    EXPECT_EQ(group_ids(alice), std::vector<int32_t>{10}) << last_report().parameter;
    ApplicationStructure *structure = AoSession_GetApplicationStructure(alice);
    ASSERT_NE(structure, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    ApplicationElement *test = ApplicationStructure_GetElementByName(structure, "Test");
    ASSERT_NE(test, nullptr) << last_report().parameter;
    // Goes from structure to element to instance on alice's copy, which shows that stored rows can
    // be read there and not just the model.
    InstanceElement *first = ApplicationElement_GetInstanceByName(test, "first");
    EXPECT_NE(first, nullptr) << last_report().parameter;
    if (first)
        InstanceElement_Delete(first);
    ApplicationElement_Delete(test);
    ApplicationStructure_Delete(structure);
    EXPECT_EQ(group_ids(root), std::vector<int32_t>{});
    // An empty group list must not keep the superuser from the model, so the structure is asked
    // for here as well.
    ApplicationStructure *rootStructure = AoSession_GetApplicationStructure(root);
    EXPECT_NE(rootStructure, nullptr) << last_report().parameter;
    if (rootStructure)
        ApplicationStructure_Delete(rootStructure);
    end_session(root);
    end_session(alice);
    AoFactory_Delete(separate);
}

}  // namespace

}  // namespace first_of_process_test
