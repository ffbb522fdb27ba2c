// The one guard of the kernel's locks: it enters a lock for its scope and
// leaves it however the scope ends (at its end, by return, or by an
// exception).  A missing lock (nullptr) is a no-op, as for the lock routines
// themselves.  The order in which the kernel's locks nest is documented in
// ivrel_lock.h; private mutexes of single files are guarded with the
// standard library's guards and appear in that order too.
#pragma once

#include "ivrel_lock.h"

namespace ivrel {

// Tag: the guard takes over a lock that the calling thread has entered.
struct AdoptLock {
    explicit AdoptLock() = default;
};
inline constexpr AdoptLock adopt_lock{};

class LockGuard {
public:
    explicit LockGuard(IvrelLock *lock) noexcept : lock_(lock) { CriticalSectionEnter(lock_); }
    LockGuard(IvrelLock *lock, AdoptLock) noexcept : lock_(lock) {}
    ~LockGuard() { CriticalSectionLeave(lock_); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    IvrelLock *lock_;
};

// A new lock made without reporting a failure (nullptr when memory runs
// out): for the locks of the error facility, whose reports would need them.
IvrelLock *lock_create_unreported() noexcept;

}  // namespace ivrel
