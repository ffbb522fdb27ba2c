// Two sessions of one environment load their security at the same time,
// from two threads, in each run mode of the kernel (each case runs in a
// process of its own: the multi-threaded mode stays on).  The login leaves
// the user's group in the shared environment and each session then takes
// it: every round each session must end with its own user's group.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ivrel_stream.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "session_fixture.h"
#include "varnek_service.h"

namespace session_security_threads_test {

namespace {

using namespace sessiontest;

std::vector<int32_t> group_ids(UserGroup *group)
{
    LongStream *ids = group ? UG_GetUserGroups(group) : nullptr;
    std::vector<int32_t> out;
    for (int32_t i = 0; ids && i < ids->count; ++i)
        out.push_back(ids->stream[i]);
    LongStreamDelete(ids);
    return out;
}

// Forgets what the session loaded, so that its next request logs in again.
void forget_security(AoSession *session)
{
    if (session->group)
        UG_Delete(session->group);
    session->group = nullptr;
    session->flags &= ~kSessionLoggedIn;
}

void load_on_two_threads(bool multiThreaded)
{
    StoreFixture store;
    const std::string options = "INIFILE=" + store.catalog("", multiThreaded).string();
    AoService *service = AoService_Create(options.c_str());
    AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
    ASSERT_NE(factory, nullptr);
    AoSession *sessions[2] = {AoFactory_NewSession(factory, "USER=bob,PASSWORD=hunter2"),
                              AoFactory_NewSession(factory, "USER=root,PASSWORD=toor")};
    ASSERT_TRUE(sessions[0] && sessions[1]);
    ASSERT_EQ(sessions[0]->env, sessions[1]->env);
    EXPECT_EQ(isMultithreaded() != FALSE, multiThreaded);
    const std::vector<int32_t> expected[2] = {{10}, {}};  // staff; a superuser has no group

    constexpr int kRounds = 150;
    int wrong[2] = {0, 0};
    std::string first[2];
    for (int round = 0; round < kRounds; ++round) {
        forget_security(sessions[0]);
        forget_security(sessions[1]);
        std::atomic<int> ready{0};
        UserGroup *groups[2] = {nullptr, nullptr};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < 2)
                    std::this_thread::yield();
                groups[t] = AoSession_GetUserGroup(sessions[t]);
            });
        for (std::thread &thread : threads)
            thread.join();
        for (int t = 0; t < 2; ++t) {
            const std::vector<int32_t> ids = group_ids(groups[t]);
            if (ids != expected[t] && wrong[t]++ == 0)
                first[t] = "round " + std::to_string(round) + ": " + std::to_string(ids.size()) + " ids";
            if (groups[t])
                UG_Delete(groups[t]);
        }
    }
    EXPECT_EQ(wrong[0], 0) << "bob, first " << first[0];
    EXPECT_EQ(wrong[1], 0) << "root, first " << first[1];
    end_session(sessions[0]);
    end_session(sessions[1]);
    AoFactory_Delete(factory);
    AoService_Delete(service);
}

TEST(SessionSecurityThreads, EachSessionGetsItsOwnGroupSingleThreaded) { load_on_two_threads(false); }

TEST(SessionSecurityThreads, EachSessionGetsItsOwnGroupMultiThreaded) { load_on_two_threads(true); }

}  // namespace

}  // namespace session_security_threads_test
