// Process-wide locks: thin wrappers over the platform's re-entrant locks that
// accept a missing lock.
#include "ivrel_error.h"
#include "ivrel_lock.h"

#include "objects/lock_guard.h"
#include "foundation/threads/native_lock.h"

#include "platform/lock.h"

// Defines the process-wide lock pointers and the exported routines that work on them. A kernel
// lock is the platform's lock under another pointer type, so only casts lie between the two.
// process_attach fills six of the pointers, and delete_process_locks nulls each before deleting
// its lock.
IvrelLock *RegistryLock = nullptr;
IvrelLock *AttachLock = nullptr;
IvrelLock *TraceLock = nullptr;
IvrelLock *KeycodeLock = nullptr;
IvrelLock *RefCountLock = nullptr;
IvrelLock *DeleteLock = nullptr;
// Not in kProcessLocks: process_attach creates neither this lock nor LogLock.
IvrelLock *ErrorLock = nullptr;
IvrelLock *LogLock = nullptr;

namespace {
plat::Lock *native(IvrelLock *lock) { return ivrel::native_lock(lock); }
}  // namespace

extern "C" IVREL_API IvrelLock *CriticalSectionInitialize(void) noexcept
{
    plat::Lock *lock = plat::lock_create();
    if (!lock) {
        IVREL_REPORT(AO_NO_MEMORY, "CriticalSectionInitialize");
        return nullptr;
    }
    return reinterpret_cast<IvrelLock *>(lock);
}

extern "C" IVREL_API void CriticalSectionEnter(IvrelLock *lock) noexcept { plat::lock_enter(native(lock)); }

extern "C" IVREL_API void CriticalSectionLeave(IvrelLock *lock) noexcept { plat::lock_leave(native(lock)); }

extern "C" IVREL_API void CriticalSectionDelete(IvrelLock *lock) noexcept { plat::lock_destroy(native(lock)); }

// A failure shows only as the null result, so the caller must check it.
IvrelLock *ivrel::lock_create_unreported() noexcept { return reinterpret_cast<IvrelLock *>(plat::lock_create()); }
