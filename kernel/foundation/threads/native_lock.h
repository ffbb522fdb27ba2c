// The platform's lock behind a kernel lock, entered directly: for the
// kernel's own hot paths (the thread registry, object ownership and the
// collections' brief takes), which enter and leave it exactly as
// CriticalSectionEnter and CriticalSectionLeave do, without the call
// through the exported routines.  Only the kernel library itself uses it;
// the nesting order of the locks is the one in objects/lock_guard.h.
#pragma once

#include "ivrel_lock.h"

#include "platform/lock.h"

namespace ivrel {

// The platform's lock of a kernel lock (nullptr for none).
inline plat::Lock *native_lock(IvrelLock *lock) noexcept { return reinterpret_cast<plat::Lock *>(lock); }

// LockGuard on the platform's lock: entered for the scope, left however the
// scope ends; a missing lock is a no-op.
class NativeLockGuard {
public:
    explicit NativeLockGuard(IvrelLock *lock) noexcept : lock_(native_lock(lock)) { plat::lock_enter(lock_); }
    ~NativeLockGuard() { plat::lock_leave(lock_); }
    NativeLockGuard(const NativeLockGuard &) = delete;
    NativeLockGuard &operator=(const NativeLockGuard &) = delete;

private:
    plat::Lock *lock_;
};

}  // namespace ivrel
