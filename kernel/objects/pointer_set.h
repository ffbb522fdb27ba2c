// Tables of slots in one block, found by a pointer through open addressing:
// for walks that must tell the objects met before from new ones, and for
// indexes by kernel object, without a node per member and, reserved ahead,
// without any allocation that could fail meanwhile.  Beside them, marks of the
// places of a table that one walk meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace ivrel {

// Slots found by their pointer (`key`, never none in a used slot) by linear
// probing, at most half full.  A slot is a plain struct whose empty state is
// all zero; it moves by copy.
template <typename Slot>
class PointerTable {
public:
    PointerTable() = default;
    PointerTable(const PointerTable &) = delete;
    PointerTable &operator=(const PointerTable &) = delete;
    ~PointerTable() { std::free(slots_); }

    Slot *find(const void *key) const noexcept
    {
        if (!slots_)
            return nullptr;
        for (size_t at = home(key);; at = (at + 1) & mask_) {
            if (slots_[at].key == key)
                return &slots_[at];
            if (!slots_[at].key)
                return nullptr;
        }
    }

    // Room for `count` slots without growing; false when there is none.
    bool reserve(size_t count) noexcept
    {
        size_t room = kFirstRoom;
        while (room < 2 * count)
            room *= 2;
        return room <= capacity() || rehash(room);
    }

    // The slot of the key, a new empty one (key set) when there was none;
    // none when the table could not grow for it (nothing changed).  After a
    // reserve that answered true for at least the keys added, it never needs
    // to grow and cannot fail.
    Slot *find_or_add(const void *key) noexcept
    {
        if (Slot *found = find(key))
            return found;
        if (2 * (used_ + 1) > capacity() && !rehash(slots_ ? 2 * capacity() : kFirstRoom))
            return nullptr;
        Slot *slot = free_slot(key);
        slot->key = key;
        ++used_;
        return slot;
    }

    // Empties the slot (its contents given up by the caller first); the
    // slots after it in its run move up where their home allows.
    void erase(Slot *slot) noexcept
    {
        const size_t at = static_cast<size_t>(slot - slots_);
        *slot = Slot{};
        --used_;
        for (size_t next = (at + 1) & mask_; slots_[next].key; next = (next + 1) & mask_) {
            const Slot moved = slots_[next];
            slots_[next] = Slot{};
            *free_slot(moved.key) = moved;
        }
    }

    template <typename Visit>
    void for_each(Visit visit) const noexcept
    {
        for (size_t i = 0; slots_ && i < capacity(); ++i) {
            if (slots_[i].key)
                visit(slots_[i]);
        }
    }

    // The number of slots, and the place of a slot among them: for marks
    // kept beside the table while it does not change (a bit per place).
    size_t capacity() const noexcept { return slots_ ? mask_ + 1 : 0; }
    size_t place_of(const Slot *slot) const noexcept { return static_cast<size_t>(slot - slots_); }

    // Asks the processor to fetch the first slot where the key would be
    // looked for: a walk that looks up many keys in a row fetches ahead.
    void prefetch(const void *key) const noexcept
    {
        if (slots_)
            __builtin_prefetch(&slots_[home(key)]);
    }

private:
    static constexpr size_t kFirstRoom = 16;

    size_t home(const void *key) const noexcept
    {
        const uint64_t bits = reinterpret_cast<uintptr_t>(key);
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }

    // The first empty slot of the key's run (the key is not in the table).
    Slot *free_slot(const void *key) const noexcept
    {
        size_t at = home(key);
        while (slots_[at].key)
            at = (at + 1) & mask_;
        return &slots_[at];
    }

    bool rehash(size_t room) noexcept
    {
        auto *made = static_cast<Slot *>(std::calloc(room, sizeof(Slot)));
        if (!made)
            return false;
        Slot *old = slots_;
        const size_t oldRoom = capacity();
        slots_ = made;
        mask_ = room - 1;
        for (size_t i = 0; i < oldRoom; ++i) {
            if (old[i].key)
                *free_slot(old[i].key) = old[i];
        }
        std::free(old);
        return true;
    }

    Slot *slots_ = nullptr;
    size_t mask_ = 0;
    size_t used_ = 0;
};

// A set of pointers: a table whose slots hold only their pointer.
class PointerSet {
public:
    bool contains(const void *pointer) const noexcept { return table_.find(pointer) != nullptr; }

    // Room for `count` members without growing; false when there is none.
    bool reserve(size_t count) noexcept { return table_.reserve(count); }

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
    bool insert(const void *pointer) noexcept { return table_.find_or_add(pointer) != nullptr; }

    // Asks the processor to fetch where the pointer would be looked for.
    void prefetch(const void *pointer) const noexcept { table_.prefetch(pointer); }

    void erase(const void *pointer) noexcept
    {
        if (Member *member = table_.find(pointer))
            table_.erase(member);
    }

private:
    struct Member {
        const void *key;
    };
    PointerTable<Member> table_;
};

// Marks of the places of a table (below its capacity) that one walk meets,
// while the table does not change: a bit per place when the table has no
// more than 64 places per key the walk may meet, so that the marks take no
// more room than the walk's own list of keys; otherwise a set of the places
// met, so that a small walk over a large table stays small.
class PlaceMarks {
public:
    // Ready for a walk that meets up to `keys` places of a table of
    // `capacity` places, none marked.  False when memory runs out.
    bool prepare(size_t capacity, size_t keys) noexcept
    {
        bitwise_ = capacity <= 64 * keys;
        if (!bitwise_)
            return places_.reserve(keys);
        try {
            bits_.assign((capacity + 63) / 64, 0);
        } catch (...) {
            return false;
        }
        return true;
    }

    // Marks the place: true when it was not marked before.  Never fails for
    // the keys prepared for.
    bool first(size_t place) noexcept
    {
        if (!bitwise_)
            return places_.enter(reinterpret_cast<const void *>(place + 1));  // the set keeps no zero
        uint64_t &word = bits_[place / 64];
        const uint64_t bit = uint64_t{1} << (place % 64);
        if (word & bit)
            return false;
        word |= bit;
        return true;
    }

private:
    bool bitwise_ = true;
    std::vector<uint64_t> bits_;
    PointerSet places_;
};

}  // namespace ivrel
