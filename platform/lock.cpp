#include "platform/lock.h"

#include <mutex>
#include <new>

namespace plat {

struct Lock {
    std::recursive_mutex mutex;
};

Lock *lock_create() noexcept { return new (std::nothrow) Lock; }

void lock_enter(Lock *lock) noexcept
{
    if (lock)
        lock->mutex.lock();
}

void lock_leave(Lock *lock) noexcept
{
    if (lock)
        lock->mutex.unlock();
}

void lock_destroy(Lock *lock) noexcept { delete lock; }

}  // namespace plat
