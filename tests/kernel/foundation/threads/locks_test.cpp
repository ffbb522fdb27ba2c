// The lock wrappers (a missing lock, re-entry, exclusion) and the lifetime of
// the kernel's process-wide locks.
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace locks_test {

namespace {

using namespace ivtest;

// A thread that enters the lock, marks that it got in and leaves.
std::thread enter_and_leave(IvrelLock *lock, std::atomic<bool> &entered)
{
    return std::thread([lock, &entered] {
        CriticalSectionEnter(lock);
        entered = true;
        CriticalSectionLeave(lock);
    });
}

TEST(Locks, MissingLockIsIgnored)
{
    CriticalSectionEnter(nullptr);
    CriticalSectionEnter(nullptr);
    CriticalSectionLeave(nullptr);
    CriticalSectionDelete(nullptr);
}

TEST(Locks, HolderLeavesAsOftenAsItEnteredBeforeOthersGetIn)
{
    IvrelLock *lock = CriticalSectionInitialize();
    ASSERT_NE(lock, nullptr);
    CriticalSectionEnter(lock);
    CriticalSectionEnter(lock);  // re-entry by the holder does not block

    std::atomic<bool> entered{false};
    std::thread other = enter_and_leave(lock, entered);
    CriticalSectionLeave(lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "entered after one of two leaves";
    CriticalSectionLeave(lock);
    other.join();
    EXPECT_TRUE(entered);
    CriticalSectionDelete(lock);
}

TEST(Locks, LeaveByAThreadThatDoesNotHoldTheLockChangesNothing)
{
    IvrelLock *lock = CriticalSectionInitialize();
    ASSERT_NE(lock, nullptr);
    CriticalSectionEnter(lock);
    std::thread([&] { CriticalSectionLeave(lock); }).join();

    std::atomic<bool> entered{false};
    std::thread other = enter_and_leave(lock, entered);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "entered while the holder still holds it";
    CriticalSectionLeave(lock);
    other.join();
    EXPECT_TRUE(entered);
    CriticalSectionDelete(lock);
}

TEST(Locks, ExcludeOtherThreads)
{
    IvrelLock *lock = CriticalSectionInitialize();
    ASSERT_NE(lock, nullptr);
    int counter = 0;  // unguarded apart from the lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CriticalSectionEnter(lock);
                const int seen = counter;
                counter = seen + 1;
                CriticalSectionLeave(lock);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    CriticalSectionDelete(lock);
}

TEST(Locks, ProcessLocksLiveFromLoadingErrorAndLogLocksFromFirstUse)
{
    IvrelLock *const loaded[] = {RegistryLock, AttachLock, TraceLock, KeycodeLock, RefCountLock, DeleteLock};
    for (IvrelLock *lock : loaded)
        EXPECT_NE(lock, nullptr);
    EXPECT_EQ(std::set<IvrelLock *>(std::begin(loaded), std::end(loaded)).size(), 6u);

    // ErrorLock: from ERR_Init to ERR_Close (or ERR_CleanThread).
    SavedEnv saved{"ERR_DEVICE", "ERR_PATH"};
    TempDir dir{"locks"};
    SysSetEnv("ERR_DEVICE", "FILE");
    SysSetEnv("ERR_PATH", dir.c_str());
    for (bool viaCleanThread : {false, true}) {
        ERR_Init("locks.dll", "1", 0, nullptr);
        EXPECT_NE(ErrorLock, nullptr);
        if (viaCleanThread) {
            ERR_CleanThread();
            EXPECT_EQ(ErrorLock, nullptr);
        }
        ERR_Close();
        EXPECT_EQ(ErrorLock, nullptr);
    }
    SysDestroyEnv();

    // LogLock: from the second log's first use to IVREL_Log_Close; a line
    // without an open second log creates nothing.
    IVREL_Log_Close();
    ASSERT_EQ(LogLock, nullptr);
    IVREL_Log("nothing open\n", 0);
    EXPECT_EQ(LogLock, nullptr);
    IVREL_Log_Open(nullptr);
    EXPECT_NE(LogLock, nullptr);
    IVREL_Log_Close();
    EXPECT_EQ(LogLock, nullptr);
}

// ERR_Init puts ErrorLock in place and ERR_Close takes it away while other
// threads report: every report is made under one lock at a time, none enters
// a lock that is gone or writes to a record that is gone, and a thread finds
// its own last report or, when ERR_Close forgot the records meanwhile, none;
// never another thread's.
TEST(Locks, ReportsGoOnWhileErrorLockComesAndGoes)
{
    SavedEnv saved{"ERR_DEVICE", "ERR_PATH"};
    TempDir dir{"locks-cycle"};
    SysSetEnv("ERR_DEVICE", "FILE");
    SysSetEnv("ERR_PATH", dir.c_str());
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> reporters;
    const uint32_t codes[] = {AO_FILE_OPEN, AO_UNABLE_OPEN_FILE, AO_NO_MEMORY, AO_WRONG_ARGUMENTS};
    for (uint32_t code : codes)
        reporters.emplace_back([&, code] {
            while (!stop.load()) {
                ERR_Put(code, __FILE__, "cycle", __LINE__, "p");
                const uint32_t last = ERR_GetLast();
                if (last != code && last != ERR_NO_LAST_CODE)
                    mismatches++;
            }
            ERR_ThreadEnd();
        });
    for (int cycle = 0; cycle < 200; ++cycle) {
        ERR_Init("locks.dll", "1", 0, nullptr);
        EXPECT_NE(ErrorLock, nullptr);
        if (cycle % 2)
            ERR_CleanThread();
        ERR_Close();
    }
    stop = true;
    for (std::thread &t : reporters)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(ErrorLock, nullptr);
    SysDestroyEnv();
}

}  // namespace

}  // namespace locks_test
