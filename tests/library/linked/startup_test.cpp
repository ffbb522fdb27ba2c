// Start-up and shut-down of libivrel.so as a program linked to it sees them:
// the library's constructor has run before main, its notice of ending threads
// reaches the library, and its destructor at exit waits for the delete thread.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "ivrel_lock.h"
#include "ivrel_thread.h"
#include "library/library_probe.h"

namespace startup_test {

namespace {

using librarytest::eventually;
using librarytest::Probe;

uint32_t own_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

TEST(LibraryStartup, LoadingRegistersTheLoadingThreadAndCreatesTheLocks)
{
    int marker = 0;
    EXPECT_TRUE(ThreadSetException(0, &marker)) << "the loading thread is not registered";
    EXPECT_EQ(ThreadGetException(0), &marker);
    EXPECT_TRUE(ThreadAlive(own_thread_id()));
    for (IvrelLock *lock : {RegistryLock, AttachLock, TraceLock, KeycodeLock, RefCountLock, DeleteLock})
        EXPECT_NE(lock, nullptr);
    EXPECT_FALSE(isMultithreaded());
    EXPECT_EQ(GetDeleteThreadId(), 0u);
}

TEST(LibraryStartup, HostThreadLeavesTheRegistryWhenItEnds)
{
    uint32_t id = 0;
    bool registered = false;
    std::thread host([&] {
        ThreadStart();
        id = own_thread_id();
        registered = ThreadAlive(id);
    });
    host.join();
    EXPECT_TRUE(registered);
    EXPECT_FALSE(ThreadAlive(id));
}

// At exit the library's destructor stops the delete thread and waits for
// the cycle it is in, before the process (and the object) goes.
TEST(LibraryShutdown, ExitWaitsForTheDeleteThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetMultithreaded(TRUE);
            static Probe probe;
            probe.delay = std::chrono::milliseconds(200);
            probe.onDestroyed = [] { std::fprintf(stderr, "destroyed\n"); };
            releaseRefThread(&probe);
            if (!eventually([] { return probe.inDestroy.load(); }))
                std::_Exit(3);
            std::atexit([] { std::fprintf(stderr, "exit begins\n"); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "exit begins.*destroyed");
}

}  // namespace

}  // namespace startup_test
