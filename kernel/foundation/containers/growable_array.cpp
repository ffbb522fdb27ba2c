// Growable array of element pointers with a cursor and an optional sort order.
//
// Memory for elements the array makes itself comes from the C heap, because
// without an item-delete callback every element is given back with free().
// The array reports exhausted memory (AO_NO_MEMORY) and a missing callback or
// array (AO_WRONG_ARGUMENTS) through the error facility, naming the routine.
#include "foundation/containers/growable_array_work.h"
#include "ivrel_growable_array.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Ranges of at most this many elements are finished by a selection sort.
constexpr int32_t kSmallRange = 8;
// ArrFind and ArrSearch switch to a binary search above this count.
constexpr int32_t kBinarySearchAbove = 8;
// ArrFind sorts an unsorted array with a compare callback above this count.
constexpr int32_t kFindSortsAbove = 32;

bool is_sorted(const Arr *a) { return (a->flags & ARR_FLAG_SORTED) != 0; }
bool slots_borrowed(const Arr *a) { return (a->flags & ivrel::kArrSlotsBorrowed) != 0; }
bool is_destroying(const Arr *a) { return (a->flags & ARR_FLAG_DESTROYING) != 0; }
void mark_sorted(Arr *a, bool sorted)
{
    if (sorted)
        a->flags |= ARR_FLAG_SORTED;
    else
        a->flags &= ~ARR_FLAG_SORTED;
}

// The element in the slot behind the last, where the caller made room, and
// the cursor on it; a sorted array that it does not follow (by the compare,
// asked unless `askCompare` is false) is no longer sorted.
void put_last(Arr *a, void *element, bool askCompare)
{
    if (askCompare && is_sorted(a) && a->count > 0) {
        if (!a->compare || a->compare(a->items[a->count - 1], element) >= 0)
            mark_sorted(a, false);
    }
    a->items[a->count] = element;
    a->cursor = a->count;
    a->count++;
}

// The cursor can stand one behind the last element (after ArrLoop stopped on
// it); only a cursor inside the array names an element.
bool cursor_on_element(const Arr *a) { return a->cursor >= 0 && a->cursor < a->count; }

// A zeroed element of the element size, filled from value when one is given.
void *new_element(const Arr *a, const void *value)
{
    void *element = std::calloc(1, a->elementSize ? a->elementSize : 1);
    if (element && value)
        std::memcpy(element, value, a->elementSize);
    return element;
}

void dispose(const Arr *a, void *element)
{
    if (a->itemDelete && a->itemDelete(element))
        return;
    std::free(element);
}

// Slot counts must stay countable.
bool fits(uint64_t capacity) { return capacity <= uint64_t(INT32_MAX); }

// Capacity after the slots grow: by as many slots as they hold, at least by
// the block size (a block size of 0 still grows by one slot), so that the
// copies growth makes cost a constant per addition at any count.  Near the
// countable limit the slots grow to it when one block still fits.
uint64_t grown_capacity(const Arr *a)
{
    const uint64_t block = a->blockSize ? a->blockSize : 1;
    const uint64_t least = uint64_t(a->capacity) + block;
    const uint64_t doubled = uint64_t(a->capacity) + std::max<uint64_t>(block, a->capacity);
    if (fits(doubled) || !fits(least))
        return doubled > least ? doubled : least;
    return uint64_t(INT32_MAX);
}

// Slots copied or moved by this thread's arrays: growth, insertion,
// removal.  Tests read it to see that work stays linear.
thread_local uint64_t t_slotsMoved = 0;
void moved(size_t slots)
{
    // The thread-local is not touched for a change that moves nothing (the
    // last slot taken off, the first one of two).
    if (slots > 0)
        t_slotsMoved += slots;
}

// The start of the slot allocation (items lies `front` slots into it).
void **allocation(const Arr *a) { return a->items ? a->items - a->front : nullptr; }

// Slots in use or free behind the last element.
bool full(const Arr *a) { return a->capacity == 0 || uint64_t(a->front) + uint32_t(a->count) >= a->capacity; }

// Gives the free front slots back to the end when they are at least half as
// many as the elements: the move is paid for by the removals that freed them.
// True when room was made.
bool reclaim_front(Arr *a)
{
    if (a->front == 0 || a->front < uint32_t(a->count) / 2)
        return false;
    void **start = allocation(a);
    moved(size_t(a->count));
    std::memmove(start, a->items, size_t(a->count) * sizeof(void *));
    std::memset(start + a->count, 0, size_t(a->front) * sizeof(void *));
    a->items = start;
    a->front = 0;
    return true;
}

// Gives the array room for `wanted` slots, those in use kept in place
// (ArrAppend's growth).  False, the array as it was, when memory runs out or
// the count is beyond the countable range.
bool grow_to(Arr *a, uint64_t wanted)
{
    if (!fits(wanted))
        return false;
    // Borrowed slots are left to their maker: the elements move to slots of
    // the array's own.
    const bool fresh = a->capacity == 0 || slots_borrowed(a);
    void **slots = fresh ? static_cast<void **>(std::calloc(wanted, sizeof(void *)))
                         : static_cast<void **>(std::realloc(allocation(a), wanted * sizeof(void *)));
    if (!slots)
        return false;
    // The reallocation may have copied every slot in use.
    moved(size_t(a->front) + uint32_t(a->count));
    if (slots_borrowed(a)) {
        if (a->count > 0)
            std::memcpy(slots + a->front, a->items, size_t(a->count) * sizeof(void *));
        a->flags &= ~ivrel::kArrSlotsBorrowed;
    } else {
        std::memset(slots + a->capacity, 0, size_t(wanted - a->capacity) * sizeof(void *));
    }
    a->items = slots + a->front;
    a->capacity = uint32_t(wanted);
    return true;
}

// Takes the element at the cursor out of the slots and closes the gap.  The
// shorter side moves: the elements behind it down, or those before it up
// (the start then moves one slot on), so that taking out the first or last
// elements one by one costs the same at any count.
void *take_out(Arr *a)
{
    const int32_t at = a->cursor;
    void *element = a->items[at];
    if (at < a->count / 2) {
        moved(size_t(at));
        std::memmove(&a->items[1], &a->items[0], size_t(at) * sizeof(void *));
        a->items[0] = nullptr;
        a->items++;
        a->front++;
        a->count--;
    } else {
        const size_t behind = size_t(a->count - at - 1);
        if (behind > 0) {
            moved(behind);
            std::memmove(&a->items[at], &a->items[at + 1], behind * sizeof(void *));
        }
        a->count--;
        a->items[a->count] = nullptr;
    }
    if (a->cursor == a->count && a->count >= 1)
        a->cursor--;
    return element;
}

void swap_slots(void **v, int32_t i, int32_t j)
{
    void *t = v[i];
    v[i] = v[j];
    v[j] = t;
}

// Heap sort of v[lo..hi]: the fallback of the quicksort for ranges that its
// pivots split badly.  Like the quicksort it never leaves the range, whatever
// the callback answers.
void heap_sort(void **v, int32_t lo, int32_t hi, ArrCompareFunc cmp)
{
    void **base = v + lo;
    const int32_t n = hi - lo + 1;
    auto sift_down = [&](int32_t root, int32_t end) {
        for (;;) {
            int32_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && cmp(base[child + 1], base[child]) > 0)
                ++child;
            if (cmp(base[child], base[root]) <= 0)
                return;
            swap_slots(base, root, child);
            root = child;
        }
    };
    for (int32_t root = n / 2 - 1; root >= 0; --root)
        sift_down(root, n);
    for (int32_t end = n - 1; end > 0; --end) {
        swap_slots(base, 0, end);
        sift_down(0, end);
    }
}

int32_t log2_of(int32_t n)
{
    int32_t bits = 0;
    while (n > 1) {
        n >>= 1;
        ++bits;
    }
    return bits;
}

// Unstable in-place quicksort of the slots.  Every index stays inside the
// range whatever the callback answers, so an inconsistent callback gives an
// odd order but never touches memory outside the slots.
//
// The smaller part of each partition waits on the pending stack while the
// larger is continued.  Every range carries the number of partitions above
// it; one deeper than twice log2 of the whole count is heap-sorted instead,
// which bounds both the time (no quadratic case) and the pending stack.
void quicksort(void **v, int32_t n, ArrCompareFunc cmp)
{
    struct Range {
        int32_t lo, hi, depth;
    };
    const int32_t deepest = 2 * log2_of(n);
    // Room for every range the depth bound allows, so it never grows here.
    std::vector<Range> pending;
    try {
        pending.reserve(size_t(deepest) + 2);
    } catch (...) {
        heap_sort(v, 0, n - 1, cmp);
        return;
    }
    Range range{0, n - 1, 0};
    for (;;) {
        const int32_t lo = range.lo, hi = range.hi;
        bool done = true;
        if (hi - lo + 1 <= kSmallRange) {
            // Move the greatest element to the end until the range is done.
            for (int32_t end = hi; end > lo; --end) {
                int32_t greatest = lo;
                for (int32_t k = lo + 1; k <= end; ++k)
                    if (cmp(v[k], v[greatest]) > 0)
                        greatest = k;
                swap_slots(v, greatest, end);
            }
        } else if (range.depth > deepest) {
            heap_sort(v, lo, hi, cmp);
        } else {
            done = false;
        }
        if (done) {
            if (pending.empty())
                return;
            range = pending.back();
            pending.pop_back();
            continue;
        }
        swap_slots(v, lo, lo + (hi - lo) / 2);
        void *pivot = v[lo];
        int32_t i = lo + 1, j = hi;
        for (;;) {
            while (i <= j && cmp(v[i], pivot) < 0)
                ++i;
            while (i <= j && cmp(v[j], pivot) > 0)
                --j;
            if (i >= j)
                break;
            swap_slots(v, i, j);
            ++i;
            --j;
        }
        swap_slots(v, lo, j);  // the pivot between the two parts
        const int32_t depth = range.depth + 1;
        Range left{lo, j - 1, depth}, right{j + 1, hi, depth};
        bool leftSmaller = left.hi - left.lo < right.hi - right.lo;
        // A part of one element or none is finished already.
        Range smaller = leftSmaller ? left : right;
        if (smaller.hi > smaller.lo)
            pending.push_back(smaller);  // within the reserved room: no throw
        range = leftSmaller ? right : left;
    }
}

void *move_to(Arr *a, int32_t index)
{
    a->cursor = index;
    return a->items[index];
}

}  // namespace

uint64_t ivrel::arr_slots_moved() noexcept { return t_slotsMoved; }

extern "C" IVREL_API Arr *ArrCreate(uint32_t elementSize) noexcept
{
    Arr *a = static_cast<Arr *>(std::calloc(1, sizeof(Arr)));
    if (!a) {
        IVREL_REPORT(AO_NO_MEMORY, "ArrCreate");
        return nullptr;
    }
    a->elementSize = elementSize;
    a->blockSize = ARR_DEFAULT_BLOCKSIZE;
    a->flags = ARR_FLAG_SORTED;
    return a;
}

extern "C" IVREL_API void ArrDestroy(Arr *a) noexcept
{
    if (!a || is_destroying(a))
        return;
    a->flags |= ARR_FLAG_DESTROYING;
    // Count and slots are read afresh: a callback may have added elements.
    for (int32_t i = 0; i < a->count; ++i)
        dispose(a, a->items[i]);
    if (!slots_borrowed(a))
        std::free(allocation(a));
    if (!(a->flags & ivrel::kArrRecordBorrowed))
        std::free(a);
}

void ivrel::arr_make_in(Arr *a, uint32_t elementSize, void **slots, uint32_t capacity) noexcept
{
    *a = Arr{};
    a->elementSize = elementSize;
    a->blockSize = ARR_DEFAULT_BLOCKSIZE;
    a->flags = ARR_FLAG_SORTED | kArrRecordBorrowed | (slots ? kArrSlotsBorrowed : 0u);
    if (slots) {
        a->items = slots;
        a->capacity = capacity;
    }
}

extern "C" IVREL_API void *ArrSet(Arr *a, int32_t option, intptr_t value) noexcept
{
    if (!a)
        return nullptr;
    switch (option) {
    case ARR_OPT_BLOCKSIZE: a->blockSize = uint32_t(value); break;
    case ARR_OPT_COMPARE:
        a->compare = reinterpret_cast<ArrCompareFunc>(value);
        if (a->count > 0)
            mark_sorted(a, false);
        break;
    case ARR_OPT_COPY: a->copy = reinterpret_cast<ArrCopyFunc>(value); break;
    case ARR_OPT_CURRENT: return ArrMoveAbsolute(a, int32_t(value));
    case ARR_OPT_ITEMDELETE: a->itemDelete = reinterpret_cast<ArrItemDeleteFunc>(value); break;
    case ARR_OPT_PRINT: a->print = reinterpret_cast<ArrPrintFunc>(value); break;
    case ARR_OPT_SORTED: mark_sorted(a, value != 0); break;
    case ARR_OPT_USERBYTE: a->userByte = int8_t(uint8_t(value & 0xff)); break;
    case ARR_OPT_CURSORMODE:
        if (value == ARR_WRAP)
            a->flags |= ARR_FLAG_WRAP;
        else
            a->flags &= ~ARR_FLAG_WRAP;
        break;
    default: break;
    }
    return a;
}

extern "C" IVREL_API intptr_t ArrGet(Arr *a, int32_t option) noexcept
{
    if (!a)
        return 0;
    switch (option) {
    case ARR_OPT_POSITION:
        if (a->cursor == 0)
            return ARR_POS_FIRST;
        return a->cursor == a->count - 1 ? ARR_POS_LAST : ARR_POS_MIDDLE;
    case ARR_OPT_CURRENT: return cursor_on_element(a) ? reinterpret_cast<intptr_t>(a->items[a->cursor]) : 0;
    case ARR_OPT_CURSOR: return a->cursor;
    case ARR_OPT_COUNT: return a->count;
    case ARR_OPT_SORTED: return is_sorted(a) ? intptr_t(-1) : 0;
    case ARR_OPT_USERBYTE: return a->userByte;
    case ARR_OPT_CURSORMODE: return (a->flags & ARR_FLAG_WRAP) ? ARR_WRAP : ARR_BOUNDED;
    case ARR_OPT_CURRENTSLOT: return cursor_on_element(a) ? reinterpret_cast<intptr_t>(&a->items[a->cursor]) : 0;
    default: return 0;
    }
}

extern "C" IVREL_API void *ArrAppend(Arr *a, void *value, int32_t mode) noexcept
{
    if (!a)
        return nullptr;
    void *element = value;
    bool made = !value || mode == ARR_MODE_COPY;
    if (made) {
        element = new_element(a, value);
        if (!element) {
            IVREL_REPORT(AO_NO_MEMORY, "ArrAppend");
            return nullptr;
        }
    }
    if (full(a) && !reclaim_front(a)) {
        const uint64_t wanted = grown_capacity(a);
        errno = ENOMEM;
        if (!grow_to(a, wanted)) {
            int err = errno;
            IVREL_REPORT(AO_NO_MEMORY, "ArrAppend");
            if (a->capacity != 0 && GetDebugLevel() > 0)
                IVREL_Debug("ArrAppend: %lx CALLOC(%ld, %ld) error: %d\n", 0, 0L, long(sizeof(void *)), long(wanted),
                            err);
            if (made)
                std::free(element);
            return nullptr;
        }
    }
    put_last(a, element, true);
    return element;
}

extern "C" IVREL_API void *ArrInsert(Arr *a, void *value, int32_t mode) noexcept
{
    if (!a)
        return nullptr;
    void *element = value;
    bool made = !value || mode != ARR_MODE_BYREF;
    if (made) {
        element = new_element(a, value);
        if (!element) {
            IVREL_REPORT(AO_NO_MEMORY, "ArrInsert");
            return nullptr;
        }
    }
    if (full(a) && !reclaim_front(a)) {
        uint64_t wanted = grown_capacity(a);
        void **slots = fits(wanted) ? static_cast<void **>(std::calloc(wanted, sizeof(void *))) : nullptr;
        if (!slots) {
            IVREL_REPORT(AO_NO_MEMORY, "ArrInsert");
            if (made)
                std::free(element);
            return nullptr;
        }
        moved(size_t(a->count));
        if (a->count > 0)
            std::memcpy(slots, a->items, size_t(a->count) * sizeof(void *));
        if (!slots_borrowed(a))
            std::free(allocation(a));
        a->flags &= ~ivrel::kArrSlotsBorrowed;
        a->items = slots;
        a->front = 0;
        a->capacity = uint32_t(wanted);
    }
    int32_t at = a->cursor < 0 ? 0 : (a->cursor > a->count ? a->count : a->cursor);
    int32_t before = a->count;
    moved(size_t(before - at));
    std::memmove(&a->items[at + 1], &a->items[at], size_t(before - at) * sizeof(void *));
    a->items[at] = element;
    a->count++;
    a->cursor = at;
    if (is_sorted(a) && before > 0 && a->compare) {
        bool keeps;
        if (at == before)
            keeps = a->compare(a->items[at - 1], element) < 0;
        else if (at == 0)
            keeps = a->compare(element, a->items[1]) < 0;
        else
            keeps = a->compare(element, a->items[at + 1]) < 0 && a->compare(a->items[at - 1], element) < 0;
        if (!keeps)
            mark_sorted(a, false);
    }
    return element;
}

extern "C" IVREL_API void ArrDelete(Arr *a) noexcept
{
    if (!a || is_destroying(a) || !cursor_on_element(a))
        return;
    // The slot is closed before the element is disposed of, so a callback
    // that reaches the array again never meets the dying element.
    dispose(a, take_out(a));
}

extern "C" IVREL_API void ArrRemove(Arr *a) noexcept
{
    if (!a || is_destroying(a) || !cursor_on_element(a))
        return;
    take_out(a);
}

extern "C" IVREL_API void *ArrMoveAbsolute(Arr *a, int32_t index) noexcept
{
    if (!a || a->count == 0 || is_destroying(a))
        return nullptr;
    if (index < 0 || index >= a->count) {
        if (!(a->flags & ARR_FLAG_WRAP))
            return nullptr;
        index = index < 0 ? 0 : a->count - 1;
    }
    return move_to(a, index);
}

extern "C" IVREL_API void *ArrMoveRelative(Arr *a, int32_t step) noexcept
{
    if (!a || a->count == 0 || is_destroying(a))
        return nullptr;
    int64_t index = int64_t(a->cursor) + step;
    if (index < 0 || index >= a->count) {
        if (!(a->flags & ARR_FLAG_WRAP))
            return nullptr;
        index %= a->count;
        if (index < 0)
            index += a->count;
    }
    return move_to(a, int32_t(index));
}

extern "C" IVREL_API void *ArrMoveToTop(Arr *a) noexcept
{
    if (!a || a->count == 0 || is_destroying(a))
        return nullptr;
    return move_to(a, 0);
}

extern "C" IVREL_API void *ArrMoveToBottom(Arr *a) noexcept
{
    if (!a || is_destroying(a))
        return nullptr;
    if (a->count == 0) {
        a->cursor = 0;
        return nullptr;
    }
    return move_to(a, a->count - 1);
}

extern "C" IVREL_API void **ArrLoop(Arr *a, ArrLoopFunc callback, void *argument, int32_t first, int32_t last) noexcept
{
    if (!a)
        return nullptr;
    if (!callback) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ArrLoop");
        return nullptr;
    }
    if (a->count == 0)
        return nullptr;
    if (first < 0 || first >= a->count)
        first = 0;
    if (last <= first || last >= a->count)
        last = a->count - 1;
    int32_t i = first;
    for (; i <= last; ++i) {
        if (!callback(a->items[i], argument)) {
            a->cursor = i + 1;
            break;
        }
    }
    if (i > last)
        i = last;
    return &a->items[i + 1];
}

extern "C" IVREL_API void *ArrFind(Arr *a, void *key, ArrKeyCompareFunc keyCompare, void *extra) noexcept
{
    if (!a)
        return nullptr;
    if (!keyCompare && !a->compare) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ArrFind");
        return nullptr;
    }
    if (a->count == 0)
        return nullptr;
    if (!is_sorted(a) && a->count > kFindSortsAbove && a->compare)
        ArrSort(a);
    // Without a key compare the array's own compare is given element and key.
    auto compare = [&](int32_t i) {
        return keyCompare ? keyCompare(a->items[i], key, extra) : a->compare(a->items[i], key);
    };
    if (is_sorted(a) && a->count > kBinarySearchAbove) {
        int32_t lo = 0, remaining = a->count;
        while (remaining > 1) {
            int32_t half = remaining / 2;
            int32_t mid = lo + half;
            int32_t r = compare(mid);
            if (r == 0)
                return move_to(a, mid);
            if (r > 0) {
                remaining = half;
            } else {
                lo = mid + 1;
                remaining -= half + 1;
            }
        }
        if (remaining == 1 && compare(lo) == 0)
            return move_to(a, lo);
        return nullptr;
    }
    for (int32_t i = 0; i < a->count; ++i)
        if (compare(i) == 0)
            return move_to(a, i);
    return nullptr;
}

extern "C" IVREL_API void *ArrFindRecursive(Arr *a, void *key, ArrRecursiveCompareFunc compare) noexcept
{
    if (!a)
        return nullptr;
    if (!compare) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ArrFindRecursive");
        return nullptr;
    }
    void *result = nullptr;
    if (is_sorted(a)) {
        int32_t lo = 0, hi = a->count - 1;
        while (lo <= hi) {
            if (lo == hi) {
                compare(a->items[lo], key, &result);
                return result;
            }
            int32_t mid = lo + (hi - lo) / 2;
            int32_t r = compare(a->items[mid], key, &result);
            if (r == 0)
                return result;
            if (r > 0)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        return nullptr;
    }
    for (int32_t i = 0; i < a->count; ++i)
        if (compare(a->items[i], key, &result) == 0)
            break;
    return result;
}

extern "C" IVREL_API void *ArrSearch(Arr *a, void *key, ArrSearchCompareFunc compare) noexcept
{
    if (!a || !compare || a->count == 0)
        return nullptr;
    if (!is_sorted(a) && a->count > kBinarySearchAbove && a->compare) {
        // Unlike ArrSort, the cursor keeps its index.
        quicksort(a->items, a->count, a->compare);
        mark_sorted(a, true);
    }
    if (is_sorted(a)) {
        int32_t index = BinSearch(key, a->items, a->count, compare);
        return index < 0 ? nullptr : move_to(a, index);
    }
    for (int32_t i = 0; i < a->count; ++i)
        if (compare(key, a->items[i]) == 0)
            return move_to(a, i);
    return nullptr;
}

extern "C" IVREL_API void **ArrGetPatternList(Arr *a, ArrMatchFunc match, void *argument, ArrMapFunc map,
                                              int32_t *countOut) noexcept
{
    if (countOut)
        *countOut = 0;
    if (!a || !match || a->count == 0)
        return nullptr;
    unsigned char *hits = static_cast<unsigned char *>(std::calloc(size_t(a->count) / 8 + 1, 1));
    if (!hits) {
        IVREL_REPORT(AO_NO_MEMORY, "ArrGetPatternList");
        return nullptr;
    }
    int32_t found = 0;
    for (int32_t i = 0; i < a->count; ++i) {
        if (match(a->items[i], argument) == 0) {
            hits[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
            ++found;
        }
    }
    void **list = nullptr;
    if (found > 0) {
        list = static_cast<void **>(std::malloc(size_t(found) * sizeof(void *)));
        if (!list) {
            IVREL_REPORT(AO_NO_MEMORY, "ArrGetPatternList");
            found = 0;
        } else {
            int32_t n = 0;
            for (int32_t i = 0; i < a->count && n < found; ++i)
                if (hits[i / 8] & (1u << (i % 8)))
                    list[n++] = map ? map(a->items[i]) : a->items[i];
        }
    }
    std::free(hits);
    if (countOut)
        *countOut = found;
    return list;
}

extern "C" IVREL_API void ArrSort(Arr *a) noexcept
{
    if (!a || is_sorted(a))
        return;
    if (a->count < 2) {
        mark_sorted(a, true);
        return;
    }
    if (!a->compare) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ArrSort");
        return;
    }
    void *current = cursor_on_element(a) ? a->items[a->cursor] : nullptr;
    quicksort(a->items, a->count, a->compare);
    mark_sorted(a, true);
    a->cursor = 0;
    for (int32_t i = 0; i < a->count; ++i) {
        if (a->items[i] == current) {
            a->cursor = i;
            break;
        }
    }
}

void ivrel::arr_sort_first(Arr *a, int32_t count) noexcept
{
    if (!a || count < 2 || !a->compare)
        return;
    if (count >= a->count) {
        ArrSort(a);
        return;
    }
    void *current = cursor_on_element(a) ? a->items[a->cursor] : nullptr;
    quicksort(a->items, count, a->compare);
    if (current && a->cursor < count) {
        for (int32_t i = 0; i < count; ++i) {
            if (a->items[i] == current) {
                a->cursor = i;
                break;
            }
        }
    }
}

extern "C" IVREL_API void ArrPrint(Arr *a) noexcept
{
    if (!a) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ArrPrint");
        return;
    }
    if (!a->print) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ArrPrint");
        return;
    }
    for (int32_t i = 0; i < a->count; ++i)
        a->print(a->items[i]);
}

extern "C" IVREL_API void *ArrRestore(Arr *a, int32_t mode) noexcept
{
    if (!a || !cursor_on_element(a))
        return nullptr;
    void *element = a->items[a->cursor];
    if (mode == ARR_MODE_BYREF)
        return element;
    void *copy = std::calloc(1, a->elementSize ? a->elementSize : 1);
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "ArrRestore");
        return nullptr;
    }
    if (a->copy)
        a->copy(copy, element);
    else if (element)
        std::memcpy(copy, element, a->elementSize);
    return copy;
}

extern "C" IVREL_API int32_t BinSearch(void *key, void **items, int32_t count, ArrSearchCompareFunc compare) noexcept
{
    if (!items || !compare)
        return -1;
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int32_t r = compare(key, items[mid]);
        if (r == 0)
            return mid;
        if (r > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

bool ivrel::arr_append_run(Arr *a, void *const *elements, int32_t count, ArrCompareFunc ascendingUnder) noexcept
{
    if (!a || count < 1)
        return a != nullptr;
    // The room the appends one by one would have grown to.
    while (uint64_t(a->front) + uint32_t(a->count) + uint32_t(count) > a->capacity) {
        if (uint64_t(a->count) + uint32_t(count) > uint64_t(INT32_MAX))
            return false;
        if (!reclaim_front(a) && !grow_to(a, grown_capacity(a)))
            return false;
    }
    const bool askCompare = !ascendingUnder || a->compare != ascendingUnder;
    for (int32_t i = 0; i < count; ++i)
        put_last(a, elements[i], askCompare);
    return true;
}
