// The life of an object kind in one place: creating a record, counting its
// references, the threshold at which it is destroyed, the hand-off of its
// destruction to the delete thread and the destruction itself.
//
// A kind describes itself in a traits struct; its file then holds only its
// own fields and rules:
//
//     struct Collection {
//         ObjectHeader header;  // first: the record is standard layout
//         char *name;
//         ivrel::OwnerThread owner;
//     };
//
//     struct CollectionKind {
//         using Record = Collection;
//         using Operations = ivrel::Operations<COL_Copy, COL_Delete, COL_Print, COL_IncreaseRef>;
//         static constexpr uint32_t type = OBJ_COLLECTION;
//         static constexpr const char *shortWord = "COL";      // "expected: COL, input: %d"
//         static constexpr const char *missing = "Collection";  // AO_NO_OBJECT parameter
//         static void teardown(Collection *col) noexcept;       // gives up what the record holds
//     };
//     using Collections = ivrel::Kind<CollectionKind>;
//
//     Collection *col = Collections::create();  // fields value-initialised, count 1
//
//     ivbool COL_IncreaseRef(Collection *col) noexcept
//     {
//         IVREL_CHECK_KIND(Collections, col, FALSE);
//         Collections::increase(col);
//         return TRUE;
//     }
//     ivbool COL_Delete(Collection *col) noexcept
//     {
//         IVREL_CHECK_KIND(Collections, col, FALSE);
//         return Collections::release(col);
//     }
//
// What a kind may add to its traits:
//
//   static constexpr bool deferred = true;
//       Its last release on another thread than the running delete thread (in
//       multi-threaded mode) hands the object to the delete thread; its
//       destruction runs under DeleteLock and takes it out of the delete
//       queue first.  Instances, submatrices and local columns.
//   static int32_t internal_references(Record *) noexcept;
//       References that the record's own members hold back to it, counted at
//       the moment of each release: the object is destroyed when its count is
//       no more than these (default 0).
//   static std::recursive_mutex &release_lock() noexcept;
//       Kinds whose objects hold one another in cycles (counted by
//       internal_references): every release runs under the lock, its
//       judgement at the threshold and the destruction it may start, so that
//       two threads giving back the last holds of one structure take it
//       apart in turn and never read the counts of a part the other is
//       taking apart.  The base model's elements and references.
//   static void prepare(Record *) noexcept;
//       Deferred kinds: what the destruction does before it takes DeleteLock.
//   static bool try_prepare(Record *) noexcept;
//       On the delete thread: takes, without waiting, the objects that the
//       destruction (prepare and teardown) attaches of those that outlive
//       it; false, having given back what it took, while a program thread
//       holds one of them (the object is then set aside for a later cycle).
//       Objects that die with it decide for themselves at their release.
//   static Record *allocate() noexcept;  static void deallocate(Record *) noexcept;
//       Both or neither: the record lives inside a larger block of the kind's
//       own (fields that callers do not see), value-initialised by allocate
//       (nullptr when memory runs out) and freed by deallocate.
//   static PartBlock *block_of(Record *) noexcept;
//       Records that may be made inside a part block (see PartBlock below):
//       the block of the record, none for a record allocated alone.  The
//       destruction of a record in a block gives the block its part back
//       rather than freeing the record.
//   static void trace_release(Record *, int32_t count, int32_t internal, bool last) noexcept;
//   static void trace_increase(Record *, int32_t count) noexcept;
//       Debug lines: the count a release left (or would leave, when `last`:
//       at the threshold), the count after an increase.
//
// Counting.  The header's count is changed atomically, without a lock.  The
// release that brings the count to the threshold replaces it by a mark
// (kDestroying) in the same step, so exactly one caller destroys the object,
// and every later release of it, also from its own teardown, does nothing.
#pragma once

#include <atomic>
#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>

#include "objects/lock_guard.h"
#include "objects/object_check.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

namespace ivrel {

// ---- header operations ------------------------------------------------------

// What a kind's typed routine (COL_Delete, COL_Copy, ...) works on and
// answers as an operation of the header: a copy answers void *.
template <typename Routine>
struct HeaderRoutine;
template <typename Result, typename Record>
struct HeaderRoutine<Result (*)(Record *)> {
    using record = Record;
    using result = std::conditional_t<std::is_same_v<Result, Record *>, void *, Result>;
};
template <typename Result, typename Record>
struct HeaderRoutine<Result (*)(Record *) noexcept> : HeaderRoutine<Result (*)(Record *)> {
};

// The typed routine as an operation of the header: called with the object.
template <auto Routine>
typename HeaderRoutine<decltype(Routine)>::result header_operation(void *object) noexcept
{
    return Routine(static_cast<typename HeaderRoutine<decltype(Routine)>::record *>(object));
}

// The operations a kind puts in the header of its records: its typed
// routines, nullptr for one it does not have.  The string print is the
// Generic's only.
template <auto Copy, auto Delete, auto Print, auto IncreaseRef, auto StrPrint = nullptr>
struct Operations {
    template <typename Header>
    static void fill(Header &header) noexcept
    {
        if constexpr (!std::is_null_pointer_v<decltype(Copy)>)
            header.copy = header_operation<Copy>;
        if constexpr (!std::is_null_pointer_v<decltype(Delete)>)
            header.deleteObj = header_operation<Delete>;
        if constexpr (!std::is_null_pointer_v<decltype(Print)>)
            header.print = header_operation<Print>;
        if constexpr (!std::is_null_pointer_v<decltype(IncreaseRef)>)
            header.increaseRef = header_operation<IncreaseRef>;
        if constexpr (!std::is_null_pointer_v<decltype(StrPrint)>)
            header.strPrint = header_operation<StrPrint>;
    }
};

// ---- records ------------------------------------------------------------------

// A record that code outside its kind may treat as an object: standard
// layout, beginning with the common header (the Generic's with its own).
template <typename Record>
concept KindRecord = std::is_standard_layout_v<Record> &&
                     (std::is_same_v<decltype(Record::header), ObjectHeader> ||
                      std::is_same_v<decltype(Record::header), GenericObjectHeader>)&&offsetof(Record, header) == 0;

// ---- the count ------------------------------------------------------------------

// The value a count takes when its object's destruction begins.  Counts near
// it (a reference taken while the object is being destroyed) keep the mark.
inline constexpr int32_t kDestroying = INT32_MIN / 2;

inline constexpr bool is_destroying(int32_t count) noexcept { return count < kDestroying / 2; }

// Atomic access to the count field of a header (a plain int32_t of the C
// layout).
class ReferenceCount {
public:
    explicit ReferenceCount(int32_t &count) noexcept : count_(count) {}

    int32_t load() const noexcept { return count_.load(std::memory_order_acquire); }
    // Adds `n` references (one by default); the count after.
    int32_t add(int32_t n = 1) noexcept { return count_.fetch_add(n, std::memory_order_relaxed) + n; }
    // Replaces the count if it is still `expected`; otherwise `expected`
    // becomes the count found.
    bool replace(int32_t &expected, int32_t desired) noexcept
    {
        return count_.compare_exchange_weak(expected, desired, std::memory_order_acq_rel, std::memory_order_acquire);
    }
    void mark_destroying() noexcept { count_.store(kDestroying, std::memory_order_relaxed); }

private:
    static_assert(alignof(int32_t) >= std::atomic_ref<int32_t>::required_alignment);
    std::atomic_ref<int32_t> count_;
};

// ---- part blocks ------------------------------------------------------------------

// One allocation that holds several records made together (an instance and
// the records of its attributes), each still an object of its own kind with
// its own count: each lives as long as its references.  The block counts
// the parts not yet destroyed and is freed with the last of them.  The
// records lie after the block's own header, each at the offset the maker
// chose (part_place).
struct alignas(std::max_align_t) PartBlock {
    std::atomic<int32_t> live;
};

// The offset of the next record of the type after `used` bytes of a block's
// records.
template <typename Record>
constexpr size_t part_offset(size_t used) noexcept
{
    return (used + alignof(Record) - 1) / alignof(Record) * alignof(Record);
}

// A block with room for `bytes` of records, counting `parts` records; none
// when memory runs out (nothing reported).
PartBlock *make_part_block(size_t bytes, int32_t parts) noexcept;

// The place `offset` bytes into the block's records.
inline void *part_place(PartBlock *block, size_t offset) noexcept
{
    return reinterpret_cast<unsigned char *>(block + 1) + offset;
}

// One part of the block destroyed: the block is freed with its last part.
void leave_part_block(PartBlock *block) noexcept;

// ---- argument check ---------------------------------------------------------------

// Reports AO_NO_OBJECT with the missing name, or AO_WRONG_OBJECT with
// "expected: <short word>, input: <code>".
void report_kind_mismatch(const void *object, const char *missingName, const char *shortWord, const char *source,
                          int32_t line) noexcept;

// ---- the mechanism -------------------------------------------------------------------

template <typename Traits>
class Kind {
public:
    using Record = typename Traits::Record;
    static_assert(KindRecord<Record>, "a kind record is standard layout and begins with the object header");
    // An optional member of the traits that is there is used: its signature
    // must fit, rather than the member being passed over.
    static_assert(
        !requires { &Traits::teardown; } || requires(Record * r) { Traits::teardown(r); }, "teardown(Record *)");
    static_assert(
        !requires { &Traits::prepare; } || requires(Record * r) { Traits::prepare(r); }, "prepare(Record *)");
    static_assert(
        !requires { &Traits::internal_references; } ||
            requires(Record * r) {
                {
                    Traits::internal_references(r)
                    } -> std::convertible_to<int32_t>;
            },
        "int32_t internal_references(Record *)");
    static_assert(
        !requires { &Traits::block_of; } ||
            requires(Record * r) {
                {
                    Traits::block_of(r)
                    } -> std::same_as<PartBlock *>;
            },
        "PartBlock *block_of(Record *)");
    static_assert(
        !requires { &Traits::trace_release; } ||
            requires(Record * r, int32_t n, bool b) { Traits::trace_release(r, n, n, b); },
        "trace_release(Record *, int32_t count, int32_t internal, bool last)");
    static_assert(
        !requires { &Traits::trace_increase; } || requires(Record * r, int32_t n) { Traits::trace_increase(r, n); },
        "trace_increase(Record *, int32_t count)");
    // Every kind names itself for the report of a wrong object (check()),
    // also one whose routines never check (which keeps clang from calling
    // the names unused).
    static_assert(Traits::shortWord != nullptr && Traits::missing != nullptr, "shortWord and missing");
    static constexpr bool ownBlock = requires { &Traits::allocate; };
    static_assert(
        ownBlock == requires { &Traits::deallocate; }, "allocate and deallocate come together");
    static_assert(
        !ownBlock ||
            requires(Record * r) {
                {
                    Traits::allocate()
                    } -> std::same_as<Record *>;
                Traits::deallocate(r);
            },
        "Record *allocate(), deallocate(Record *)");

    static constexpr uint32_t type = Traits::type;

    // A new record: every field value-initialised, the header filled with
    // the kind's type code and operations, one reference (the creator's).
    // nullptr when memory runs out (the kind reports).
    static Record *create() noexcept
    {
        Record *record;
        if constexpr (ownBlock)
            record = Traits::allocate();
        else
            record = new (std::nothrow) Record();
        if (!record)
            return nullptr;
        record->header.ObjType = Traits::type;
        Traits::Operations::fill(record->header);
        record->header.refCount = 1;
        return record;
    }

    // create() in a place of a part block (see PartBlock): the record made
    // there, which the block counts already.
    static Record *create_at(void *place) noexcept requires requires(Record *r) { Traits::block_of(r); }
    {
        Record *record = new (place) Record();
        record->header.ObjType = Traits::type;
        Traits::Operations::fill(record->header);
        record->header.refCount = 1;
        return record;
    }

    // True for an object of the kind; otherwise the report of a typed
    // routine's check and false.
    static bool check(const void *object, const char *source, int32_t line) noexcept
    {
        if (object && static_cast<const ObjectHeader *>(object)->ObjType == Traits::type) [[likely]]
            return true;
        report_kind_mismatch(object, Traits::missing, Traits::shortWord, source, line);
        return false;
    }

    // Adds one reference.
    static void increase(Record *record) noexcept
    {
        const int32_t count = ReferenceCount(record->header.refCount).add();
        if constexpr (requires { Traits::trace_increase(record, count); })
            Traits::trace_increase(record, count);
    }

    // Gives back one reference (the delete operation): true.  At the
    // threshold the object is destroyed, or handed to the delete thread.
    static ivbool release(Record *record) noexcept
    {
        if constexpr (requires { Traits::release_lock(); }) {
            std::lock_guard<std::recursive_mutex> hold(Traits::release_lock());
            return release_counted(record);
        } else {
            return release_counted(record);
        }
    }

    // Destroys the record at once, whatever its count: marked as being
    // destroyed, the kind's teardown, then freed.  For the kind's own failure
    // paths and for release().
    static void destroy(Record *record) noexcept
    {
        ReferenceCount(record->header.refCount).mark_destroying();
        if constexpr (requires { Traits::teardown(record); })
            Traits::teardown(record);
        if constexpr (requires { Traits::block_of(record); }) {
            if (PartBlock *block = Traits::block_of(record)) {
                record->~Record();
                leave_part_block(block);
                return;
            }
        }
        if constexpr (ownBlock)
            Traits::deallocate(record);
        else
            delete record;
    }

    // The count, read atomically (for debug lines).
    static int32_t count(const Record *record) noexcept
    {
        return ReferenceCount(const_cast<Record *>(record)->header.refCount).load();
    }

    static bool being_destroyed(const Record *record) noexcept { return is_destroying(count(record)); }

private:
    static ivbool release_counted(Record *record) noexcept
    {
        ReferenceCount count(record->header.refCount);
        int32_t seen = count.load();
        for (;;) {
            if (is_destroying(seen))
                return TRUE;
            const int32_t left = seen - 1;
            const int32_t internal = internal_references(record);
            if (left > internal) {
                if (!count.replace(seen, left))
                    continue;
                trace_release(record, left, internal, false);
                return TRUE;
            }
            if constexpr (deferred) {
                if (hand_to_delete_thread()) {
                    // The reference goes with the object; the delete thread
                    // gives it back and judges the count again.
                    trace_release(record, left, internal, true);
                    releaseRefThread(record);
                    return TRUE;
                }
            }
            // The delete thread never waits for what a program thread holds:
            // when the destruction needs such an object, the object is set
            // aside with its reference and tried again in a later cycle.
            // So also for an object of any kind whose last reference a
            // destruction there gives back.
            if constexpr (requires { Traits::try_prepare(record); }) {
                if (on_delete_thread() && !Traits::try_prepare(record) && defer_destruction(record))
                    return TRUE;
            }
            if (!count.replace(seen, kDestroying))
                continue;
            trace_release(record, left, internal, true);
            break;
        }
        finish(record);
        return TRUE;
    }

    static constexpr bool deferred = [] {
        if constexpr (requires { Traits::deferred; })
            return static_cast<bool>(Traits::deferred);
        else
            return false;
    }();

    static int32_t internal_references(Record *record) noexcept
    {
        if constexpr (requires { Traits::internal_references(record); })
            return Traits::internal_references(record);
        else
            return 0;
    }

    static void trace_release(Record *record, int32_t left, int32_t internal, bool last) noexcept
    {
        if constexpr (requires { Traits::trace_release(record, left, internal, last); })
            Traits::trace_release(record, left, internal, last);
    }

    static void finish(Record *record) noexcept
    {
        if constexpr (deferred) {
            if constexpr (requires { Traits::prepare(record); })
                Traits::prepare(record);
            LockGuard deletion(DeleteLock);
            ++t_destructions;
            remove_from_delete_queue(record);
            destroy(record);
            --t_destructions;
        } else {
            destroy(record);
        }
    }
};

}  // namespace ivrel

// The check of a typed routine with the kind's own words, before any other
// work: AO_NO_OBJECT or AO_WRONG_OBJECT reported, then `failure` returned.
#define IVREL_CHECK_KIND(KindType, object, failure)                                                                    \
    do {                                                                                                               \
        if (!KindType::check((object), __FILE__, __LINE__))                                                            \
            return failure;                                                                                            \
    } while (0)
