// Two threads, each with its own environment: the kernel calls the driver's
// put and get entries without the driver's lock, and each environment's
// store gets exactly its own thread's changes; a connection's lock is held
// by one thread at a time and taken again by its holder.
#include <algorithm>
#include <thread>
#include <vector>

#include "driver_model_test.h"
#include "driver_test_support.h"
#include "store_connection.h"

namespace driver_threads_test {

namespace {

using namespace sqdrvtest;

TEST(SqliteDriverThreads, TwoThreadsPutIntoTwoEnvironmentsAtOnce)
{
    TempDir dir;
    const fs::path stores[2] = {dir / "one.sqlite", dir / "two.sqlite"};
    for (const fs::path &store : stores)
        make_store(store, kTestModel);
    write_catalog(dir / "catalog.ini", {{"One", stores[0].string(), ""}, {"Two", stores[1].string(), ""}});
    // The in-process table, whose entries the threads call directly.
    const DriverTable *table = odsqlite_driver_table();
    Session one(dir / "catalog.ini", "One", table);
    Session two(dir / "catalog.ini", "Two", table);
    ASSERT_TRUE(one.connect_and_open("w"));
    ASSERT_TRUE(two.connect_and_open("w"));
    Environment *environments[2] = {one.environment(), two.environment()};
    BaseElem *any = SRV_GetBaseElemById(one.service(), 0);

    constexpr int kRounds = 40;
    bool ok[2] = {true, true};
    auto work = [&](int which) {
        for (int i = 0; i < kRounds; ++i) {
            const std::string suffix = std::to_string(which) + "_" + std::to_string(i);
            EnumDef *enumeration = ED_Create(("e" + suffix).c_str());
            ED_AddItem(enumeration, "item");
            ApplElem *element = AE_Create(("element" + suffix).c_str(), any);
            ok[which] = ok[which] && table->putObject(environments[which], enumeration, 2) &&
                        table->putObject(environments[which], element, 2) &&
                        table->getObject(environments[which], element);
            // Every other element is deleted again.
            if (i % 2)
                ok[which] = ok[which] && table->putObject(environments[which], element, 1);
            releaseRef(element);
            releaseRef(enumeration);
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    releaseRef(any);

    EXPECT_TRUE(ok[0]);
    EXPECT_TRUE(ok[1]);
    for (int which = 0; which < 2; ++which) {
        const std::string own = std::to_string(which) + "\\_%";
        const std::string other = std::to_string(1 - which) + "\\_%";
        EXPECT_EQ(
            store_rows(stores[which], "SELECT count(*) FROM SVCENUM WHERE ENUMNAME LIKE 'e" + own + "' ESCAPE '\\'"),
            std::vector<std::string>{std::to_string(kRounds)});
        EXPECT_EQ(
            store_rows(stores[which], "SELECT count(*) FROM SVCENT WHERE ANAME LIKE 'element" + own + "' ESCAPE '\\'"),
            std::vector<std::string>{std::to_string(kRounds / 2)});
        EXPECT_EQ(store_rows(stores[which],
                             "SELECT count(*) FROM SVCENT WHERE ANAME LIKE 'element" + other + "' ESCAPE '\\'"),
                  std::vector<std::string>{"0"});
    }
}

// Threads take one connection's lock, each time twice (as a put that loads
// through the driver on its own thread does), and change what it guards:
// no change is lost, and every take is given back.
TEST(SqliteDriverThreads, ConnectionLockKeepsOutOtherThreadsAndLetsItsHolderIn)
{
    odsqlite::driver::ConnectionLock lock;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    int64_t guarded = 0;
    int inside = 0;
    int most_inside = 0;
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::lock_guard outer(lock);
            most_inside = std::max(most_inside, ++inside);
            {
                std::lock_guard inner(lock);
                ++guarded;
            }
            ++guarded;
            --inside;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(guarded, int64_t{2} * kThreads * kRounds);
    EXPECT_EQ(most_inside, 1);
    // Given back whole: another thread takes it at once.
    std::thread after([&] {
        std::lock_guard again(lock);
        ++guarded;
    });
    after.join();
    EXPECT_EQ(guarded, int64_t{2} * kThreads * kRounds + 1);
}

}  // namespace

}  // namespace driver_threads_test
