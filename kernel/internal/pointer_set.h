// A set of pointers in one block, found by open addressing: for walks that
// must tell the objects met before from new ones without a node per member,
// and, reserved ahead, without any allocation that could fail meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace ivrel {

class PointerSet {
public:
    PointerSet() = default;
    PointerSet(const PointerSet &) = delete;
    PointerSet &operator=(const PointerSet &) = delete;
    ~PointerSet() { std::free(slots_); }

    bool contains(const void *pointer) const noexcept
    {
        if (!slots_)
            return false;
        for (size_t at = slot_of(pointer);; at = (at + 1) & mask_) {
            if (slots_[at] == pointer)
                return true;
            if (!slots_[at])
                return false;
        }
    }

    // Room for `count` members without growing; false when there is none.
    bool reserve(size_t count) noexcept
    {
        size_t room = 16;
        while (room < 2 * count)
            room *= 2;
        return room <= mask_ + 1 || rehash(room);
    }

    // Enters the pointer: false when it was entered before.  After a
    // reserve that answered true for at least the pointers entered, it
    // never needs to grow and cannot fail.
    bool enter(const void *pointer) noexcept
    {
        if (contains(pointer))
            return false;
        insert(pointer);
        return true;
    }

    // Adds the pointer; false when the set could not grow for it (nothing
    // is then kept).
    bool insert(const void *pointer) noexcept
    {
        if (2 * (used_ + 1) > mask_ + 1 && !rehash(slots_ ? 2 * (mask_ + 1) : 16))
            return false;
        place(pointer);
        return true;
    }

    void erase(const void *pointer) noexcept
    {
        if (!slots_)
            return;
        size_t at = slot_of(pointer);
        while (slots_[at] != pointer) {
            if (!slots_[at])
                return;
            at = (at + 1) & mask_;
        }
        // The members after it in its run move up where their slot allows.
        slots_[at] = nullptr;
        --used_;
        for (size_t next = (at + 1) & mask_; slots_[next]; next = (next + 1) & mask_) {
            const void *moved = slots_[next];
            slots_[next] = nullptr;
            --used_;
            place(moved);
        }
    }

private:
    size_t slot_of(const void *pointer) const noexcept
    {
        const uint64_t bits = reinterpret_cast<uintptr_t>(pointer);
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }

    void place(const void *pointer) noexcept
    {
        size_t at = slot_of(pointer);
        while (slots_[at] && slots_[at] != pointer)
            at = (at + 1) & mask_;
        if (!slots_[at])
            ++used_;
        slots_[at] = pointer;
    }

    bool rehash(size_t room) noexcept
    {
        auto *made = static_cast<const void **>(std::calloc(room, sizeof(void *)));
        if (!made)
            return false;
        const void **old = slots_;
        const size_t oldRoom = old ? mask_ + 1 : 0;
        slots_ = made;
        mask_ = room - 1;
        used_ = 0;
        for (size_t i = 0; i < oldRoom; ++i) {
            if (old[i])
                place(old[i]);
        }
        std::free(old);
        return true;
    }

    const void **slots_ = nullptr;
    size_t mask_ = 0;
    size_t used_ = 0;
};

}  // namespace ivrel
