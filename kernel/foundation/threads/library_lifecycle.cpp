// Start-up and shut-down of the kernel library.  Loading the library creates
// its process-wide locks and registers the loading thread; a thread that the
// library starts runs the thread-attach step, which also switches the kernel
// to multi-threaded mode; a registered thread that ends leaves the registry;
// unloading (or Clean_Ivrel) takes everything down again.
#include <mutex>
#include <shared_mutex>

#include "internal/build_version.h"
#include "internal/thread_internal.h"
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

// Thread detach: a registered thread that ends gives up its objects.
void thread_detach()
{
    std::shared_lock<std::shared_mutex> notice(notifications());
    if (!g_unloaded)
        ThreadEnd();
}

__attribute__((constructor)) void on_load() { ivrel::process_attach(); }

__attribute__((destructor)) void on_unload() { ivrel::process_detach(); }

}  // namespace

namespace ivrel {

void process_attach() noexcept
{
    {
        std::unique_lock<std::shared_mutex> loading(notifications());
        g_unloaded = false;
    }
    for (IvrelLock **lock : kProcessLocks)
        *lock = CriticalSectionInitialize();
    plat::thread_end_notice_install(thread_detach);
    ThreadStart();
    set_loading_thread(plat::thread_id());
}

void process_detach() noexcept
{
    set_multithreaded(false);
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
    if (g_unloaded)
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
    ivrel::set_multithreaded(false);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ERR_Close();
    ConvertIvrelToServerFree();
    ThreadClean();
    delete_process_locks();
    IVREL_Debug_Close();
    ERR_CleanThread();
}
