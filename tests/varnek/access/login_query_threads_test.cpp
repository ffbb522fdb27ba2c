// Threads that each log in with a session of their own and query, at once,
// in the kernel's multi-threaded mode (each case runs in a process of its
// own: the mode stays on).  Under the thread sanitizer these show the
// logins' shared elements and error records used without a race; every
// run checks that each thread gets its own answer.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "access_fixture.h"
#include "ivrel_error.h"

namespace login_query_threads_test {

namespace {

using namespace accesstest;

constexpr int kThreads = 8;

// Starts the threads together and waits for their end.
template <typename Work>
void run_together(int threads, Work work)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            work(t);
        });
    for (std::thread &thread : running)
        thread.join();
}

class LoginQueryThreads : public AccessStore {};

// Eight sessions of one factory log in (the logins load the users' groups
// into the one environment and give its elements up again) and ask for the
// tests above a size, with a condition, so that the element's selection is
// evaluated; each round every thread sees the staff's three tests.
TEST_F(LoginQueryThreads, SessionsOfTheirOwnLogInAndQueryAtOnce)
{
    AoService *service = AoService_Create(("INIFILE=" + store_.catalog("", true).string()).c_str());
    ASSERT_NE(service, nullptr);
    services_.push_back(service);
    AoFactory *factory = AoService_NewFactory(service, "Store", nullptr);
    ASSERT_NE(factory, nullptr);
    factories_.push_back(factory);

    constexpr int kRounds = 6;
    std::atomic<int> answered{0};
    std::vector<std::string> wrong(kThreads);
    run_together(kThreads, [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            AoSession *session = AoFactory_NewSession(factory, "USER=alice,PASSWORD=wonderland");
            if (!session) {
                wrong[t] = "no session: " + last_report().parameter;
                return;
            }
            ApplElemAccess *access = AoSession_GetApplElemAccess(session);
            Query query;
            query.select(5, "name").where(5, "size", SEL_GT, 15).order(5, "name", true);
            std::vector<ResultColumn> columns =
                access ? columns_of(ApplElemAccess_GetInstances(access, query.get(), 0)) : std::vector<ResultColumn>{};
            const ResultColumn *names = column(columns, "name");
            // Tests 2 and 3 of the staff's three; 4 and 5 are the admins'.
            if (!names || names->values != std::vector<std::string>{"beta", "gamma"})
                wrong[t] = "round " + std::to_string(round) + ": " +
                           (names ? std::to_string(names->values.size()) + " names" : "no names") + " " +
                           last_report().parameter;
            else
                answered.fetch_add(1);
            if (access)
                ApplElemAccess_Delete(access);
            AoSession_Close(session);
            AoSession_Delete(session);
        }
    });
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[t], "") << "thread " << t;
    EXPECT_EQ(answered.load(), kThreads * kRounds);
}

// Services made at once start the error facility each, with the library's
// program name, while the others report and read the name.
TEST_F(LoginQueryThreads, ServicesStartAtOnce)
{
    const std::string options = "INIFILE=" + store_.catalog("", true).string();
    const std::string before = ERR_GetProgName();
    std::atomic<int> made{0};
    run_together(kThreads, [&](int) {
        for (int round = 0; round < 4; ++round) {
            AoService *service = AoService_Create(options.c_str());
            if (service)
                made.fetch_add(1);
            if (std::string(ERR_GetProgName()).empty())
                made.fetch_sub(1000);
            AoService_Delete(service);
        }
    });
    EXPECT_EQ(made.load(), kThreads * 4);
    EXPECT_STREQ(ERR_GetProgName(), "Varnek") << "before: " << before;
}

}  // namespace

}  // namespace login_query_threads_test
