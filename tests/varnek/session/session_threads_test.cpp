// Sessions opened from several threads, in the kernel's multi-threaded
// mode (each case runs in a process of its own): openings on one kernel
// service keep their users apart, and a thread's exported call gives up what
// the kernel left attached to it, so that the client's other threads go on.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "session_fixture.h"

namespace session_threads_test {

namespace {

using namespace sessiontest;

TEST(SessionThreads, OpeningsOnOneServiceKeepTheirUsersApart)
{
    StoreFixture store;
    // Two factories of one kernel service, as two requests for one name
    // give them.
    AoService *entry = StoreFixture::service(store.catalog("", true));
    ASSERT_NE(entry, nullptr);
    AoFactory *factories[2] = {AoService_NewFactory(entry, "Store", nullptr),
                               AoService_NewFactory(entry, "Store", nullptr)};
    AoService_Delete(entry);
    ASSERT_TRUE(factories[0] && factories[1]);
    const char *users[2] = {"alice", "bob"};
    const char *auths[2] = {"USER=alice,PASSWORD=wonderland", "USER=bob,PASSWORD=hunter2"};
    constexpr int kRounds = 40;
    std::vector<std::string> wrong[2];
    int opened[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                AoSession *session = AoFactory_NewSession(factories[t], auths[t]);
                if (!session)
                    continue;
                ++opened[t];
                if (!session->user || std::string(session->user) != users[t])
                    wrong[t].push_back(session->user ? session->user : "(none)");
                end_session(session);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(opened[t], kRounds) << users[t];
        EXPECT_TRUE(wrong[t].empty()) << users[t] << "'s requests opened sessions of " << wrong[t].size()
                                      << " other users, first " << (wrong[t].empty() ? "" : wrong[t][0]);
    }
    AoFactory_Delete(factories[0]);
    AoFactory_Delete(factories[1]);
}

TEST(SessionThreads, TwoThreadsTakeTurnsOnOneSessionWithoutWaiting)
{
    StoreFixture store;
    AoFactory *factory = store.factory(store.catalog("", true));
    ASSERT_NE(factory, nullptr);
    std::mutex mutex;
    std::condition_variable turn;
    int next = 0;  // the thread whose turn it is
    AoSession *session = nullptr;
    uint32_t heldAfterCall[2] = {0, 0};
    int calls[2] = {0, 0};
    constexpr int kTurns = 4;

    bool stuck = false;  // a call left the user element attached: the other thread would wait for good
    auto run = [&](int self) {
        for (int round = 0; round < kTurns; ++round) {
            std::unique_lock<std::mutex> lock(mutex);
            turn.wait(lock, [&] { return next == self; });
            if (!stuck) {
                // Each turn logs in again (the login attaches the user
                // elements to the calling thread) and reads through the
                // shared session.
                AoSession *more = AoFactory_NewSession(factory, "USER=alice,PASSWORD=wonderland");
                if (more) {
                    ++calls[self];
                    if (!session)
                        session = more;
                    else
                        end_session(more);
                }
                if (session) {
                    free(AoSession_GetName(session));
                    ApplElem *users = ENV_GetApplElemByName(session->env, "User");
                    const uint32_t owner = users ? AE_GetUsedByThread(users) : 0;
                    heldAfterCall[self] |= owner;
                    stuck = owner != 0;
                    if (users)
                        releaseRef(users);
                }
            }
            next = 1 - self;
            turn.notify_all();
        }
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(calls[0], kTurns);
    EXPECT_EQ(calls[1], kTurns);
    EXPECT_EQ(heldAfterCall[0], 0u) << "the user element stayed attached after the call";
    EXPECT_EQ(heldAfterCall[1], 0u) << "the user element stayed attached after the call";
    end_session(session);
    AoFactory_Delete(factory);
}

}  // namespace

}  // namespace session_threads_test
