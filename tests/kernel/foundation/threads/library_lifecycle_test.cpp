// Start-up and shut-down of the kernel library: the loading thread, threads
// that the library starts under each run mode, threads that end, the
// version table, Clean_Ivrel and the library's unloading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "support/thread_test_support.h"
#include "ivrel_collection.h"
#include "ivrel_convert_file.h"
#include "ivrel_environment.h"
#include "ivrel_files.h"
#include "ivrel_local_column.h"
#include "platform/env.h"
#include "platform/threads.h"

namespace library_lifecycle_test {

// Code of other libraries that runs at the process's exit (their static
// destructors, their unloading) may still call the kernel after the kernel's
// own static destructors have run.  This stands in for it: armed by a test,
// it runs after every static destructor of the program, uses the state the
// kernel keeps for the whole process, and writes what it found to the second
// log, which the test reads from another process.
namespace late_caller {

std::atomic<bool> armed{false};
DirHandle *listing = nullptr;

__attribute__((destructor)) void after_static_destructors()
{
    if (!armed.load())
        return;
    char *value = SysGetEnv("IVTEST_LATE_VALUE", nullptr);
    const bool envKept = value && std::strcmp(value, "kept") == 0;
    std::free(value);
    const bool listed = DirRead(listing) != nullptr;
    DirClose(listing);
    int32_t two = 2;
    const void *unit = ConvertIvrelToServer(IVREL_FIXTURES "/convert/server.cvt", "UNITS", &two, 0);
    const bool converted = unit && std::strcmp(static_cast<const char *>(unit), "s") == 0;
    ConvertIvrelToServerFree();
    ERR_Put(AO_EVENT, __FILE__, "late", __LINE__, nullptr);
    IVREL_Log("late: environment %d listing %d convert %d host %d\n", 0, envKept, listed, converted,
              *SysGetHostName() != '\0');
    IVREL_Log_Close();
}

}  // namespace late_caller

namespace {

using ivtest::TraceCapture;
using threadtest::eventually;
using threadtest::Gate;
using threadtest::Probe;
using threadtest::record_of;
using threadtest::registered_threads;

TEST(LibraryLifecycle, LoadingRegistersOnlyTheLoadingThread)
{
    EXPECT_EQ(registered_threads(), 1);
    EXPECT_TRUE(ThreadAlive(plat::thread_id()));
    EXPECT_EQ(ivrel::loading_thread(), plat::thread_id());
    for (IvrelLock *lock : {RegistryLock, AttachLock, TraceLock, KeycodeLock, RefCountLock, DeleteLock})
        EXPECT_NE(lock, nullptr);
    EXPECT_FALSE(isMultithreaded());
}

TEST(LibraryLifecycle, VersionListNamesTheKernel)
{
    EXPECT_STREQ(versionList[0].module, "ivrel");
    EXPECT_STREQ(versionList[0].version, GetIvrelVersion());
    EXPECT_EQ(versionList[1].module, nullptr);
}

struct Seen {
    Gate done;
    std::atomic<bool> registered{false};
};

// Starts a thread of the library and tells whether it was registered.
bool start_and_see()
{
    Seen seen;
    BeginThread(
        [](void *raw) {
            auto *s = static_cast<Seen *>(raw);
            s->registered.store(ThreadAlive(plat::thread_id()));
            s->done.open();
        },
        &seen);
    seen.done.wait();
    return seen.registered.load();
}

TEST(LibraryLifecycle, NewThreadsFollowTheRunMode)
{
    TraceCapture trace;
    SetDebugLevel(1);
    for (int32_t mode : {RUN_MODE_UNSET, RUN_MODE_SINGLE}) {
        SCOPED_TRACE(mode);
        ivrel::set_run_mode(mode);
        EXPECT_FALSE(start_and_see());
        EXPECT_FALSE(isMultithreaded());
    }
    EXPECT_EQ(trace.count("Info:\tStay in single-threaded mode.\n"), 2);

    ivrel::set_run_mode(RUN_MODE_MULTI);
    EXPECT_TRUE(start_and_see());
    EXPECT_TRUE(isMultithreaded());
    EXPECT_TRUE(start_and_see());
    EXPECT_EQ(trace.count("Info:\tSwitched to multi-threaded mode.\n"), 1);
    EXPECT_TRUE(eventually([] { return registered_threads() == 1; }));

    SetDebugLevel(0);
    SetMultithreaded(FALSE);
    ivrel::set_run_mode(RUN_MODE_UNSET);
}

TEST(LibraryLifecycle, EndingThreadGivesUpItsObjects)
{
    threadtest::MultiThreaded multi;
    Collection *shared = COL_Create("shared");
    DetachObject(shared);
    LocalColumn *column = nullptr;
    uint32_t worker = 0;
    std::thread([&] {
        worker = plat::thread_id();
        AttachObject(shared);
        column = LC_Create("made there", 0, 0, nullptr);
        ASSERT_EQ(ivrel::owner_of(shared), worker);
        ASSERT_EQ(ivrel::owner_of(column), worker);
    }).join();
    EXPECT_FALSE(ThreadAlive(worker));
    EXPECT_EQ(ivrel::owner_of(shared), 0u);
    EXPECT_EQ(ivrel::owner_of(column), 0u);
    releaseRef(shared);
    releaseRef(column);
}

// The six locks of the kernel and the error facility's lock are gone.
void expect_no_locks()
{
    for (IvrelLock *lock : {RegistryLock, AttachLock, TraceLock, KeycodeLock, RefCountLock, DeleteLock, ErrorLock})
        EXPECT_EQ(lock, nullptr);
}

// Runs a take-down of the kernel on another thread while the delete thread
// is inside a cycle; true when the take-down was still waiting 100 ms later.
// The gate then lets the cycle end, and the take-down with it.
bool waits_for_delete_thread(void (*takeDown)(), Gate &gate)
{
    std::atomic<bool> done{false};
    std::thread runner([&] {
        takeDown();
        done.store(true);
    });
    usleep(100000);
    const bool waited = !done.load();
    gate.open();
    runner.join();
    return waited;
}

// Brings the kernel back to its state after loading.
void reload()
{
    ivrel::process_attach();
    if (!ErrorLock)
        ErrorLock = CriticalSectionInitialize();
}

// Keeps the delete thread inside a cycle until the gate opens.
void occupy_delete_thread(Probe &busy, Gate &gate)
{
    busy.holdOnDestroy = &gate;
    SetMultithreaded(TRUE);
    ASSERT_TRUE(releaseRefThread(&busy));
    ASSERT_TRUE(eventually([&] { return busy.inDestroy.load(); }));
}

TEST(LibraryLifecycle, CleanIvrelWaitsForTheDeleteThreadAndTakesTheKernelDown)
{
    Probe busy, queued;
    Gate gate;
    occupy_delete_thread(busy, gate);
    ASSERT_TRUE(releaseRefThread(&queued));
    ASSERT_EQ(queued.count(), 2);  // the queue's and the one handed over

    EXPECT_TRUE(waits_for_delete_thread(Clean_Ivrel, gate));

    EXPECT_EQ(busy.destroyed.load(), 1);
    EXPECT_EQ(queued.count(), 1);  // the queue gave its reference back
    EXPECT_FALSE(isMultithreaded());
    EXPECT_EQ(GetDeleteThreadId(), 0u);
    EXPECT_EQ(ivrel::delete_queue(), nullptr);
    EXPECT_EQ(registered_threads(), 0);
    expect_no_locks();

    Clean_Ivrel();  // a second take-down finds everything gone
    EXPECT_EQ(registered_threads(), 0);
    reload();
    EXPECT_EQ(registered_threads(), 1);
}

TEST(LibraryLifecycle, UnloadingWaitsForTheDeleteThreadAndThenIgnoresEndingThreads)
{
    Probe busy;
    Gate gate;
    occupy_delete_thread(busy, gate);
    Gate leave;
    const int32_t before = registered_threads();
    std::thread late([&] {
        ThreadStart();
        leave.wait();
    });
    ASSERT_TRUE(eventually([&] { return registered_threads() == before + 1; }));

    EXPECT_TRUE(waits_for_delete_thread(ivrel::process_detach, gate));
    EXPECT_EQ(busy.destroyed.load(), 1);
    EXPECT_FALSE(isMultithreaded());
    EXPECT_EQ(GetDeleteThreadId(), 0u);
    expect_no_locks();

    // A thread that ends after the unloading finds no library to leave.
    leave.open();
    late.join();
    EXPECT_EQ(registered_threads(), 2);

    ThreadClean();
    ivrel::drop_delete_queue();
    reload();
    EXPECT_EQ(registered_threads(), 1);
}

// What the unloading thread held, as a destructor on the delete thread
// would need it.
struct Needed {
    Collection *held = nullptr;
    std::atomic<bool> attached{false};
};

Gate *g_startGate = nullptr;

// The delete thread may start so late that the unloading has begun (its
// first deferred release came right before the exit): it does not switch the
// kernel back to multi-threaded mode, in which no attach waits for an owner.
// A cycle whose destruction needs an object the unloading thread holds ends,
// and the unloading with it; what that thread held stays with it.
TEST(LibraryLifecycle, UnloadingEndsWhenALateDeleteThreadNeedsWhatTheUnloadingThreadHeld)
{
    ivrel::set_run_mode(RUN_MODE_MULTI);
    SetMultithreaded(TRUE);
    Needed needed;
    needed.held = COL_Create("held");
    DetachObject(needed.held);
    Probe probe;
    probe.context = &needed;
    probe.onDestroy = [](Probe *self) {
        auto *n = static_cast<Needed *>(self->context);
        AttachObject(n->held);
        n->attached.store(true);
    };
    Gate start;
    g_startGate = &start;
    plat::set_thread_start_hold([] { g_startGate->wait(); });

    std::atomic<uint32_t> unloader{0};
    std::atomic<bool> unloaded{false};
    std::thread runner([&] {
        unloader.store(plat::thread_id());
        AttachObject(needed.held);
        // The first deferred release starts the delete thread, which waits
        // at the gate before its start step.
        releaseRefThread(&probe);
        plat::set_thread_start_hold(nullptr);
        ivrel::process_detach();
        unloaded.store(true);
    });
    // The unloading has begun: the start step comes after it.
    ASSERT_TRUE(eventually([] { return !isMultithreaded(); }));
    start.open();
    const bool ended = eventually([&] { return unloaded.load(); });
    EXPECT_TRUE(ended) << "the unloading waits for the delete thread, which waits for thread " << unloader.load();
    if (!ended)
        ivrel::set_owner(needed.held, 0);  // lets both go on
    runner.join();

    EXPECT_EQ(probe.destroyed.load(), 1);
    EXPECT_TRUE(needed.attached.load());
    EXPECT_FALSE(isMultithreaded());
    EXPECT_EQ(ivrel::owner_of(needed.held), unloader.load()) << "nothing is given up at the end of the process";
    EXPECT_EQ(GetDeleteThreadId(), 0u);

    ThreadClean();
    ivrel::drop_delete_queue();
    reload();
    SetMultithreaded(FALSE);
    ivrel::set_run_mode(RUN_MODE_UNSET);
    releaseRef(needed.held);
}

TEST(LibraryLifecycle, ExitCodeAfterTheStaticDestructorsStillFindsTheKernelState)
{
    ivtest::TempDir dir{"late"};
    const std::string log = (dir / "late.log").string();
    ivtest::SavedEnv saved{"IVTEST_LATE_DIR"};
    if (plat::env_get("IVTEST_LATE_DIR").empty())
        plat::env_set("IVTEST_LATE_DIR", dir.c_str());
    if (ivtest::ran_in_own_process()) {
        EXPECT_NE(ivtest::read_file(log).find("late: environment 1 listing 1 convert 1 host 1\n"), std::string::npos)
            << ivtest::read_file(log);
        return;
    }
    // In the process of its own: the state is set up, and used at the exit.
    const std::string shared = plat::env_get("IVTEST_LATE_DIR");
    SysSetEnv("IVTEST_LATE_VALUE", "kept");
    late_caller::listing = DirOpen(shared.c_str());
    ASSERT_NE(late_caller::listing, nullptr);
    int32_t one = 1;
    ASSERT_STREQ(
        static_cast<const char *>(ConvertIvrelToServer(IVREL_FIXTURES "/convert/server.cvt", "UNITS", &one, 0)), "m");
    IVREL_Log_Open((shared + "/late.log").c_str());
    late_caller::armed = true;
}

}  // namespace

}  // namespace library_lifecycle_test
