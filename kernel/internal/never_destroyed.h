// A process-wide object that is built on first use and never destroyed, so
// that it outlives the static destructors (library destructors and ending
// threads still reach it), and that is built in static storage, so that
// having it never allocates and never throws:
//
//     std::mutex &table_lock() noexcept
//     {
//         static ivrel::NeverDestroyed<std::mutex> lock;
//         return lock.get();
//     }
//
// T's default constructor must not throw (the standard containers, mutexes
// and condition variables qualify: none allocates when built empty).
#pragma once

#include <new>

namespace ivrel {

template <typename T>
class NeverDestroyed {
public:
    NeverDestroyed() noexcept { new (storage_) T(); }
    NeverDestroyed(const NeverDestroyed &) = delete;
    NeverDestroyed &operator=(const NeverDestroyed &) = delete;

    T &get() noexcept { return *std::launder(reinterpret_cast<T *>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace ivrel
