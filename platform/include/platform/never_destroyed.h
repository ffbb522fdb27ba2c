// Long-lived state that is never destroyed, for the kernel and the platform
// layer alike.
//
// The process's shut-down runs code late: the static destructors of every
// library, then the unloading notice of a library (its destructor function),
// and the end notices of threads that are still ending.  State that such
// code may reach must outlive all of it, so it is never destroyed: it lives
// in a NeverDestroyed, declared as a static local of the function that hands
// it out.  It is built on first use (once, also when threads race for it),
// in static storage, so that having it never allocates and never throws; and
// since a NeverDestroyed has nothing to destroy, no destructor runs for it at
// exit.  Whatever it owns stays reachable, so leak checkers do not count it.
//
//     std::mutex &table_lock() noexcept
//     {
//         static plat::NeverDestroyed<std::mutex> lock;
//         return lock.get();
//     }
//
// T's default constructor must not throw (the standard containers, mutexes
// and condition variables qualify: none allocates when built empty).
#pragma once

#include <new>
#include <type_traits>

namespace plat {

template <typename T>
class NeverDestroyed {
public:
    NeverDestroyed() noexcept { ::new (static_cast<void *>(storage_)) T(); }
    NeverDestroyed(const NeverDestroyed &) = delete;
    NeverDestroyed &operator=(const NeverDestroyed &) = delete;

    T &get() noexcept { return *std::launder(reinterpret_cast<T *>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

namespace never_destroyed_detail {
struct WithDestructor {
    ~WithDestructor();
};
}  // namespace never_destroyed_detail
static_assert(std::is_trivially_destructible_v<NeverDestroyed<never_destroyed_detail::WithDestructor>>,
              "a NeverDestroyed leaves nothing to run at exit");

}  // namespace plat
