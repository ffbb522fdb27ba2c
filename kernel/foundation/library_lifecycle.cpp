// Start-up and shut-down of the kernel library.  Loading the library creates
// its process-wide locks and registers the loading thread; a thread that the
// library starts runs the thread-attach step, which also switches the kernel
// to multi-threaded mode; a registered thread that ends leaves the registry;
// unloading (or Clean_Ivrel) takes everything down again.
#include "foundation/internal/thread_internal.h"
#include "ivrel_err.h"
#include "ivrel_lock.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/thread.h"
#include "platform/threads.h"

// Frees the cached convert-file tables; bound when that code is linked in.
extern "C" void ConvertIvrelToServerFree(void) __attribute__((weak));

extern "C" IVREL_API const IvrelVersion versionList[] = {
    {"ivrel", "3.5k"},
    {nullptr, nullptr},
};

namespace {

IvrelLock **const kProcessLocks[] = {&RegistryLock, &AttachLock,   &TraceLock,
                                     &KeycodeLock,  &RefCountLock, &DeleteLock};

void delete_process_locks()
{
    for (IvrelLock **lock : kProcessLocks) {
        IvrelLock *old = *lock;
        *lock = nullptr;
        CriticalSectionDelete(old);
    }
}

// Thread detach: a registered thread that ends gives up its objects.
void thread_detach() { ThreadEnd(); }

__attribute__((constructor)) void process_attach()
{
    for (IvrelLock **lock : kProcessLocks) *lock = CriticalSectionInitialize();
    plat::thread_end_notice_install(thread_detach);
    ThreadStart();
    ivrel::set_loading_thread(plat::thread_id());
}

__attribute__((destructor)) void process_detach()
{
    ivrel::set_multithreaded(false);
    // The delete thread may be inside a cycle: it ends before the locks go.
    ivrel::stop_delete_thread();
    delete_process_locks();
    IVREL_Debug_Close();
    ERR_CleanThread();
}

}  // namespace

namespace ivrel {

void thread_attach_step() noexcept
{
    if (isMultithreaded()) {
        ThreadStart();
        return;
    }
    if (run_mode() != RUN_MODE_MULTI) {
        if (GetDebugLevel() > 0) IVREL_Debug("Info:\tStay in single-threaded mode.\n", 0);
        return;
    }
    if (plat::thread_id() == loading_thread()) return;
    if (GetDebugLevel() > 0) IVREL_Debug("Info:\tSwitched to multi-threaded mode.\n", 0);
    set_multithreaded(true);
    ThreadStart();
}

}  // namespace ivrel

extern "C" IVREL_API void Clean_Ivrel(void)
{
    ivrel::set_multithreaded(false);
    ivrel::stop_delete_thread();
    ivrel::drop_delete_queue();
    ERR_Close();
    if (ConvertIvrelToServerFree) ConvertIvrelToServerFree();
    ThreadClean();
    delete_process_locks();
    IVREL_Debug_Close();
    ERR_CleanThread();
}
