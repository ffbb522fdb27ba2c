// Long-lived state that is never destroyed.
//
// The process's shut-down runs code late: the static destructors of every
// library, then the unloading notice of the library (its destructor
// function), and the end notices of threads that are still ending.  State
// that such code may reach must outlive all of it, so it is never destroyed:
// it lives in an Immortal, declared as a static local of the function that
// hands it out.  It is then built on first use (once, also when threads race
// for it) and, since an Immortal has nothing to destroy, no destructor runs
// for it at exit.  Everything it owns stays reachable, so leak checkers do
// not count it.
//
//     std::mutex &cache_lock()
//     {
//         static plat::Immortal<std::mutex> lock;
//         return *lock;
//     }
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace plat {

template <typename T>
class Immortal {
public:
    template <typename... Args>
    explicit Immortal(Args &&...args)
    {
        ::new (static_cast<void *>(storage_)) T(std::forward<Args>(args)...);
    }
    Immortal(const Immortal &) = delete;
    Immortal &operator=(const Immortal &) = delete;

    T &get() noexcept { return *std::launder(reinterpret_cast<T *>(storage_)); }
    T &operator*() noexcept { return get(); }
    T *operator->() noexcept { return &get(); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

namespace immortal_detail {
struct WithDestructor {
    ~WithDestructor();
};
}  // namespace immortal_detail
static_assert(std::is_trivially_destructible_v<Immortal<immortal_detail::WithDestructor>>,
              "an Immortal leaves nothing to run at exit");

}  // namespace plat
