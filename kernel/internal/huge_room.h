// An allocator for the big tables of search aids (the id indexes of large
// instance pools).  Room of several megabytes is asked for in huge pages
// where the system gives them on request: a lookup reads one slot at a
// random place of the table, and with small pages nearly every such read
// also misses the processor's address cache, which on a virtual machine
// costs more than the read itself.  Smaller room comes from malloc as
// usual.  Memory comes from malloc in every case (so that running out of it
// is reported as anywhere else: std::bad_alloc).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace ivrel {

template <typename T>
struct HugeRoomAllocator {
    using value_type = T;

    HugeRoomAllocator() noexcept = default;
    template <typename U>
    HugeRoomAllocator(const HugeRoomAllocator<U> &) noexcept
    {
    }

    static constexpr size_t kHuge = size_t{2} << 20;
    // Room from this size on is asked for in huge pages.
    static constexpr size_t kHugeFrom = 2 * kHuge;

    T *allocate(size_t n)
    {
        if (n > (SIZE_MAX - kHuge) / sizeof(T))
            throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugeFrom) {
            void *room = std::malloc(bytes);
            if (!room)
                throw std::bad_alloc();
            return static_cast<T *>(room);
        }
        // The block as malloc gave it is kept in the word before the room.
        void *block = std::malloc(bytes + kHuge);
        if (!block)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(block) + sizeof(void *);
        auto *room = reinterpret_cast<unsigned char *>((start + kHuge - 1) & ~(kHuge - 1));
        reinterpret_cast<void **>(room)[-1] = block;
#ifdef MADV_HUGEPAGE
        // Only a request: without huge pages the room serves as well.
        madvise(room, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
#endif
        return reinterpret_cast<T *>(room);
    }

    void deallocate(T *room, size_t n) noexcept
    {
        if (!room)
            return;
        if (n * sizeof(T) < kHugeFrom)
            std::free(room);
        else
            std::free(reinterpret_cast<void **>(room)[-1]);
    }

    template <typename U>
    bool operator==(const HugeRoomAllocator<U> &) const noexcept
    {
        return true;
    }
};

}  // namespace ivrel
