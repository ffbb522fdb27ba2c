// Scoped entry of a kernel lock; a missing lock is a no-op.
#pragma once

#include "ivrel_lock.h"

namespace ivrel {

class LockGuard {
public:
    explicit LockGuard(IvrelLock *lock) noexcept : lock_(lock) { CriticalSectionEnter(lock_); }
    ~LockGuard() { CriticalSectionLeave(lock_); }
    LockGuard(const LockGuard &) = delete;
    LockGuard &operator=(const LockGuard &) = delete;

private:
    IvrelLock *lock_;
};

}  // namespace ivrel
