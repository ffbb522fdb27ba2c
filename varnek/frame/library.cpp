// Loading and unloading of the API library, and the clean-up of a host that
// unloads the libraries itself.  Loading makes the library lock; unloading
// (or Clean_Varnek) flushes the trace, ends the calling thread's kernel
// registration and deletes the lock.
#include "internal/frame.h"
#include "internal/session_security.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "varnek_service.h"

namespace {

// What unloading and Clean_Varnek share.
void take_down() noexcept
{
    IVREL_Debug_Flush();
    ThreadEnd();
    varnek::drop_library_lock();
}

__attribute__((constructor)) void on_load() { varnek::library_lock(); }

__attribute__((destructor)) void on_unload() { take_down(); }

}  // namespace

extern "C" VARNEK_API ivbool Clean_Varnek(void) noexcept
{
    take_down();
    varnek::drop_spare_group();
    Clean_Ivrel();
    return TRUE;
}
