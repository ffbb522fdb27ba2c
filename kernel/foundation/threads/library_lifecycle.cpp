// Start-up and shut-down of the kernel library.  Loading the library creates
// its process-wide locks and registers the loading thread; a thread that the
// library starts runs the thread-attach step, which also switches the kernel
// to multi-threaded mode; a registered thread that ends leaves the registry;
// unloading (or Clean_Ivrel) takes everything down again.
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "internal/build_version.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_convert_file.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/never_destroyed.h"
#include "platform/thread.h"
#include "platform/threads.h"

extern "C" IVREL_API const IvrelVersion versionList[] = {
    {"ivrel", IVREL_BUILD_VERSION},
    {nullptr, nullptr},
};

namespace {

IvrelLock **const kProcessLocks[] = {&RegistryLock, &AttachLock, &TraceLock, &KeycodeLock, &RefCountLock, &DeleteLock};

void delete_process_locks()
{
    for (IvrelLock **lock : kProcessLocks) {
        IvrelLock *old = *lock;
        *lock = nullptr;
        CriticalSectionDelete(old);
    }
}

// The notifications of the library do not overlap with its unloading (the
// threads of the process may still end while it exits): thread attach and
// detach hold this shared, unloading exclusively.  Never destroyed, so that
// it outlives the static destructors that run before the unloading.
std::shared_mutex &notifications() noexcept
{
    static plat::NeverDestroyed<std::shared_mutex> lock;
    return lock.get();
}
bool g_unloaded = false;  // guarded by notifications()
// A take-down (the unloading or Clean_Ivrel) has begun: threads that start
// from then on neither register nor switch the kernel to multi-threaded
// mode.  Set before the take-down waits for anything; read by a thread's
// start step under notifications().
std::atomic<bool> g_takingDown{false};

// Thread detach: a registered thread that ends gives up its objects.
void thread_detach()
{
    std::shared_lock<std::shared_mutex> notice(notifications());
    if (!g_unloaded)
        ThreadEnd();
}

__attribute__((constructor)) void on_load() { ivrel::process_attach(); }

__attribute__((destructor)) void on_unload() { ivrel::process_detach(); }

// The start of a take-down, before it stops the delete thread.  That
// thread may start so late (its first deferred release came right before the
// exit) that its start step runs only now: it finds the take-down begun and
// leaves the kernel single-threaded.  Out of multi-threaded mode no attach
// waits for an owner, so no destruction the delete thread still runs waits
// for the calling thread, which gives nothing up while it waits for that
// thread.  What the calling thread holds stays with it (objects still
// referenced at the end of the process may stay unfreed): giving it up
// here released the thread's last hold on elements of a model whose
// teardown had already freed some of them.
void begin_take_down()
{
    g_takingDown.store(true);
    ivrel::set_multithreaded(false);
    // A start step that began before the mark may have switched the mode on
    // again: once it is done (the lock can be had), none can.
    {
        std::unique_lock<std::shared_mutex> barrier(notifications());
    }
    ivrel::set_multithreaded(false);
}

}  // namespace

namespace ivrel {

void process_attach() noexcept
{
    {
        std::unique_lock<std::shared_mutex> loading(notifications());
        g_unloaded = false;
        g_takingDown.store(false);
    }
    for (IvrelLock **lock : kProcessLocks)
        *lock = CriticalSectionInitialize();
    plat::thread_end_notice_install(thread_detach);
    ThreadStart();
    set_loading_thread(plat::thread_id());
}

void process_detach() noexcept
{
    begin_take_down();
    // The delete thread may be inside a cycle: it ends before the locks go.
    stop_delete_thread();
    std::unique_lock<std::shared_mutex> unloading(notifications());
    g_unloaded = true;
    // Threads that end after the unloading must not call into the library,
    // whose code may be gone by then.
    plat::thread_end_notice_remove();
    delete_process_locks();
    IVREL_Debug_Close();
    ERR_CleanThread();
}

void thread_attach_step() noexcept
{
    std::shared_lock<std::shared_mutex> notice(notifications());
    if (g_unloaded || g_takingDown.load())
        return;
    if (isMultithreaded()) {
        ThreadStart();
        return;
    }
    if (run_mode() != RUN_MODE_MULTI) {
        if (GetDebugLevel() > 0)
            IVREL_Debug("Info:\tStay in single-threaded mode.\n", 0);
        return;
    }
    if (plat::thread_id() == loading_thread())
        return;
    if (GetDebugLevel() > 0)
        IVREL_Debug("Info:\tSwitched to multi-threaded mode.\n", 0);
    set_multithreaded(true);
    ThreadStart();
}

}  // namespace ivrel

extern "C" IVREL_API void Clean_Ivrel(void) noexcept
{
    begin_take_down();
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ERR_Close();
    ConvertIvrelToServerFree();
    ThreadClean();
    delete_process_locks();
    IVREL_Debug_Close();
    ERR_CleanThread();
}
