// The pools' table of instances by id (instance_pool.cpp), apart so that
// tests can drive it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

struct InstElem;

namespace ivrel {

// Instances by id (never 0) in one open-addressed table: no allocation per
// entry.  Room grows by doubling (std::bad_alloc when memory runs out, the
// table then as it was).
class HashedIds {
public:
    void clear() noexcept
    {
        slots_.reset();
        capacity_ = 0;
        size_ = 0;
        mask_ = 0;
        shift_ = 64;
    }

    void reserve(size_t entries)
    {
        if (crowded(entries))
            rehash(entries / 3 * 4 + 4);
    }

    // The instance of the id, or none.
    InstElem **find(uint64_t key) noexcept
    {
        // 0 marks empty slots: it is never an entry's id.
        if (key == 0 || capacity_ == 0)
            return nullptr;
        for (size_t at = home(key);; at = (at + 1) & mask_) {
            Slot &slot = slots_[at];
            if (slot.key == key)
                return &slot.value;
            if (slot.key == 0)
                return nullptr;
        }
    }
    const InstElem *const *find(uint64_t key) const noexcept { return const_cast<HashedIds *>(this)->find(key); }

    // Enters the instance under the id unless the id has one: then false,
    // the entry left as it is.
    bool insert(uint64_t key, InstElem *value)
    {
        if (crowded(size_ + 1))
            rehash(capacity_ == 0 ? 16 : capacity_ * 2);
        for (size_t at = home(key);; at = (at + 1) & mask_) {
            Slot &slot = slots_[at];
            if (slot.key == key)
                return false;
            if (slot.key == 0) {
                slot = Slot{key, value};
                ++size_;
                return true;
            }
        }
    }

    bool empty() const noexcept { return size_ == 0; }

    // Takes the id's entry out; the entries after it in its run move back,
    // so that every search still meets them before an empty slot.
    void erase(uint64_t key) noexcept
    {
        if (key == 0 || capacity_ == 0)
            return;
        size_t hole = home(key);
        while (slots_[hole].key != key) {
            if (slots_[hole].key == 0)
                return;
            hole = (hole + 1) & mask_;
        }
        for (size_t at = (hole + 1) & mask_; slots_[at].key != 0; at = (at + 1) & mask_) {
            // An entry may fill the hole unless its home lies after the hole
            // (cyclically) up to its own place.
            const size_t want = home(slots_[at].key);
            const bool stays = hole <= at ? (hole < want && want <= at) : (hole < want || want <= at);
            if (stays)
                continue;
            slots_[hole] = slots_[at];
            hole = at;
        }
        slots_[hole] = Slot{};
        --size_;
    }

private:
    struct Slot {
        uint64_t key = 0;  // 0: empty
        InstElem *value = nullptr;
    };

    // More entries than three in four slots: searches would meet long runs.
    bool crowded(size_t entries) const noexcept { return entries * 4 > capacity_ * 3; }

    // Ids are placed in runs of eight (the same id but for its lowest three
    // bits): the run's group of eight aligned slots comes from the top bits
    // of the run number times 2^64 over the golden ratio, so that runs that
    // follow one another (the usual load) spread evenly, and the id's low
    // bits give its slot in the group.  A walk over ids in order (a load,
    // the undo of a transaction) then meets a new group once per eight ids
    // rather than a scattered slot for each, which in a large table is a
    // cache miss each.
    size_t home(uint64_t key) const noexcept
    {
        const auto group = static_cast<size_t>(((key >> 3) * 0x9e3779b97f4a7c15ULL) >> shift_);
        return (group & ~size_t{7}) | static_cast<size_t>(key & 7);
    }

    void rehash(size_t wanted)
    {
        size_t capacity = 16;
        while (capacity < wanted)
            capacity *= 2;
        // Empty slots are zero: the table comes zeroed from calloc, which
        // leaves fresh pages as the system gives them instead of writing
        // each slot (a growing pool doubles its table into fresh memory).
        std::unique_ptr<Slot[], FreeSlots> old(static_cast<Slot *>(std::calloc(capacity, sizeof(Slot))));
        if (!old)
            throw std::bad_alloc();
        old.swap(slots_);
        const size_t oldCapacity = capacity_;
        capacity_ = capacity;
        mask_ = capacity - 1;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c >>= 1)
            --shift_;
        for (size_t i = 0; i < oldCapacity; ++i) {
            const Slot &slot = old[i];
            if (slot.key == 0)
                continue;
            size_t at = home(slot.key);
            while (slots_[at].key != 0)
                at = (at + 1) & mask_;
            slots_[at] = slot;
        }
    }

    struct FreeSlots {
        void operator()(Slot *slots) const noexcept { std::free(slots); }
    };

    std::unique_ptr<Slot[], FreeSlots> slots_;
    size_t capacity_ = 0;
    size_t size_ = 0;
    size_t mask_ = 0;
    int shift_ = 64;  // 64 less the bits of the slot count
};

// Instances by id (never 0).  While the ids lie close together, as a driver
// numbers new instances and as a store usually holds them, the table is a
// run of cells, one per id from the lowest one: no key is kept (8 bytes an
// id rather than a hashed slot's 16 at most three quarters full), a lookup
// is one step, and the run grows by realloc, which moves a large run's
// pages rather than copying them.  An id far from the others (more than
// half the run would then be empty) turns it into the hashed table for good
// (until it is cleared).  std::bad_alloc when memory runs out, the table
// then as it was.
class IdTable {
public:
    void clear() noexcept
    {
        cells_.reset();
        base_ = 0;
        capacity_ = 0;
        size_ = 0;
        hashed_ = false;
        hash_.clear();
    }

    // Room for `entries` in the hashed table; a run makes its room as the
    // ids come.
    void reserve(size_t entries)
    {
        if (hashed_)
            hash_.reserve(entries);
    }

    // The instance of the id, or none.
    InstElem **find(uint64_t key) noexcept
    {
        if (hashed_)
            return hash_.find(key);
        if (key - base_ >= capacity_)
            return nullptr;
        InstElem **cell = &cells_[key - base_];
        return *cell ? cell : nullptr;
    }
    const InstElem *const *find(uint64_t key) const noexcept { return const_cast<IdTable *>(this)->find(key); }

    // Enters the instance under the id unless the id has one: then false,
    // the entry left as it is.
    bool insert(uint64_t key, InstElem *value)
    {
        if (!hashed_ && key - base_ >= capacity_ && !widen(key))
            to_hashed();
        if (hashed_)
            return hash_.insert(key, value);
        InstElem *&cell = cells_[key - base_];
        if (cell)
            return false;
        cell = value;
        lowKey_ = size_ == 0 ? key : std::min(lowKey_, key);
        highKey_ = size_ == 0 ? key : std::max(highKey_, key);
        ++size_;
        return true;
    }

    bool empty() const noexcept { return hashed_ ? hash_.empty() : size_ == 0; }

    // True once an id far from the others turned the run into the hashed
    // table.
    bool hashed() const noexcept { return hashed_; }

    // Takes the id's entry out.
    void erase(uint64_t key) noexcept
    {
        if (hashed_) {
            hash_.erase(key);
            return;
        }
        if (key - base_ < capacity_ && cells_[key - base_]) {
            cells_[key - base_] = nullptr;
            --size_;
        }
    }

private:
    // Ids a run's entries may spread over beyond twice their number before
    // the run turns hashed.
    static constexpr uint64_t kSlack = 256;
    static constexpr uint64_t kLeast = 16;

    // Gives the run room for the id (outside it now): false, the run left
    // as it is, when the ids would then spread over more than twice their
    // number (and kSlack).  A run
    // grown downwards keeps room below as one grown upwards keeps it above,
    // so that ids coming in either order move the run seldom.
    bool widen(uint64_t key)
    {
        if (key == 0 || key == UINT64_MAX)
            return false;
        const bool empty = size_ == 0;
        const uint64_t lowest = empty ? key : std::min(lowKey_, key);
        const uint64_t highest = empty ? key : std::max(highKey_, key);
        if (highest - lowest >= 2 * (size_ + 1) + kSlack || highest - lowest >= (uint64_t{1} << 40))
            return false;
        const uint64_t low = empty ? key : std::min(base_, key);
        const uint64_t high = empty ? key + 1 : std::max(base_ + capacity_, key + 1);
        const uint64_t span = high - low;
        const uint64_t capacity = std::max({span, empty ? uint64_t{0} : 2 * capacity_, kLeast});
        const uint64_t below = low < base_ && !empty ? capacity - span : 0;
        const uint64_t newBase = low > below ? low - below : 0;
        const uint64_t shift = empty ? 0 : base_ - newBase;  // old cells move this far up
        auto *grown = static_cast<InstElem **>(
            std::realloc(empty ? nullptr : cells_.get(), static_cast<size_t>(capacity) * sizeof(InstElem *)));
        if (!grown)
            throw std::bad_alloc();
        if (!empty)
            static_cast<void>(cells_.release());
        cells_.reset(grown);
        const uint64_t kept = empty ? 0 : capacity_;
        if (shift != 0)
            std::memmove(grown + shift, grown, static_cast<size_t>(kept) * sizeof(InstElem *));
        std::memset(grown, 0, static_cast<size_t>(shift) * sizeof(InstElem *));
        std::memset(grown + shift + kept, 0, static_cast<size_t>(capacity - shift - kept) * sizeof(InstElem *));
        base_ = newBase;
        capacity_ = capacity;
        return true;
    }

    // The run's entries moved to the hashed table, which holds every id
    // from then on.
    void to_hashed()
    {
        HashedIds hash;
        hash.reserve(static_cast<size_t>(size_) + 1);
        for (uint64_t i = 0; i < capacity_; ++i)
            if (cells_[i])
                hash.insert(base_ + i, cells_[i]);
        hash_ = std::move(hash);
        hashed_ = true;
        cells_.reset();
        base_ = 0;
        capacity_ = 0;
        size_ = 0;
    }

    struct FreeCells {
        void operator()(InstElem **cells) const noexcept { std::free(cells); }
    };

    std::unique_ptr<InstElem *[], FreeCells> cells_;
    uint64_t base_ = 0;      // the id of the first cell
    uint64_t capacity_ = 0;  // cells
    uint64_t size_ = 0;      // cells that hold an instance
    // The lowest and highest id entered since the run last held none
    // (erasures leave them): how far the run's ids spread.
    uint64_t lowKey_ = 0;
    uint64_t highKey_ = 0;
    bool hashed_ = false;
    HashedIds hash_;
};

}  // namespace ivrel
