// The checking and counting conventions every typed function of the kernel
// follows.
//
// Argument check, before any other work:
//
//     IVREL_CHECK_OBJ(col, OBJ_COLLECTION, "Collection", "COL", false);
//
// reports AO_NO_OBJECT with "Collection" for a missing object and
// AO_WRONG_OBJECT with "expected: COL, input: <code>" for another kind, and
// then returns the given failure value (leave it empty in a void function).
// IVREL_CHECK_OBJ_FMT takes the whole wrong-kind text ("Expected: AE, input:
// %d", "expected: GEN, SEQ or LC, input: %d") for functions that word it
// differently; report_wrong_object() serves functions that accept several kinds.
// The API library's value structures use IVREL_CHECK_STRUCT (AO_NO_STRUCTURE,
// AO_WRONG_STRUCTURE).
//
// A function that depends on a kernel call and receives its failure reports
// IVREL_EVENT() (AO_EVENT, no parameter) and returns its own failure value, so
// that a failure leaves one specific report and one AO_EVENT per level.
//
// Header: a kind's create function fills the common header in one step,
//
//     col->header = ivrel::object_header<COL_Copy, COL_Delete, COL_Print, COL_IncreaseRef>(OBJ_COLLECTION);
//
// with the kind's typed routines as the operations (nullptr for one the kind
// does not have) and one reference, the creator's.
//
// Counting: the increaseRef operation of a kind calls add_reference() on its
// count; its delete operation returns at once when its being-destroyed mark is
// set, else calls drop_reference() and destroys the object when that says so.
#pragma once

#include <cstdint>
#include <type_traits>

#include "internal/lock_guard.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"

namespace ivrel {

// Reports AO_NO_OBJECT (missing) or AO_WRONG_OBJECT (other kind) and answers
// false; true when the object has the expected type code.
bool check_object(const void *object, uint32_t type, const char *missingName, const char *wrongFormat,
                  const char *source, int32_t line) noexcept;

// The same for the API library's value structures: AO_NO_STRUCTURE /
// AO_WRONG_STRUCTURE.
bool check_structure(const void *object, uint32_t type, const char *missingName, const char *wrongFormat,
                     const char *source, int32_t line) noexcept;

// Reports what check_object reports for an object known to be missing or of
// a wrong kind: for functions that accept several kinds.
void report_wrong_object(const void *object, const char *missingName, const char *wrongFormat,
                         const char *source, int32_t line) noexcept;

// A new object list with room for the given number of entries, count set to
// that number, all empty; room 0 gives a list of count 0 without entries.
// nullptr when memory runs out (no report).
ObjectList *object_list_with_room(int32_t room) noexcept;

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
struct HeaderRoutine<Result (*)(Record *) noexcept> : HeaderRoutine<Result (*)(Record *)> {};

// The typed routine as an operation of the header: called with the object.
template <auto Routine>
typename HeaderRoutine<decltype(Routine)>::result header_operation(void *object) noexcept
{
    return Routine(static_cast<typename HeaderRoutine<decltype(Routine)>::record *>(object));
}

// The header of a new object of a kind (see above); an operation given as
// nullptr stays empty.
template <auto Copy, auto Delete, auto Print, auto IncreaseRef>
ObjectHeader object_header(uint32_t type) noexcept
{
    ObjectHeader header{};
    header.ObjType = type;
    if constexpr (!std::is_null_pointer_v<decltype(Copy)>)
        header.copy = header_operation<Copy>;
    if constexpr (!std::is_null_pointer_v<decltype(Delete)>)
        header.deleteObj = header_operation<Delete>;
    if constexpr (!std::is_null_pointer_v<decltype(Print)>)
        header.print = header_operation<Print>;
    if constexpr (!std::is_null_pointer_v<decltype(IncreaseRef)>)
        header.increaseRef = header_operation<IncreaseRef>;
    header.refCount = 1;
    return header;
}

// Adds one reference under RefCountLock.
inline void add_reference(int32_t &count) noexcept
{
    LockGuard counts(RefCountLock);
    ++count;
}

// Gives back one reference under RefCountLock.  While the count stays above
// the threshold the answer is false.  Otherwise the being-destroyed mark is
// set in flags while the lock is still held, so that exactly one caller is
// told to destroy the object (true).  The threshold is a number, or a
// callable that computes it under the lock (the kinds whose own collections
// hold references back to the object).
template <typename Threshold>
bool drop_reference(int32_t &count, uint32_t &flags, uint32_t mark, Threshold threshold) noexcept
{
    LockGuard counts(RefCountLock);
    --count;
    int32_t limit;
    if constexpr (requires { threshold(); })
        limit = static_cast<int32_t>(threshold());
    else
        limit = static_cast<int32_t>(threshold);
    const bool destroy = count <= limit;
    if (destroy)
        flags |= mark;
    return destroy;
}

inline bool drop_reference(int32_t &count, uint32_t &flags, uint32_t mark) noexcept
{
    return drop_reference(count, flags, mark, 0);
}

}  // namespace ivrel

#define IVREL_REVISION "$Revision: 1.0 $"

#define IVREL_CHECK_OBJ_FMT(object, type, missingName, wrongFormat, failure)                               \
    do {                                                                                                   \
        if (!::ivrel::check_object((object), (type), (missingName), (wrongFormat), __FILE__, __LINE__))   \
            return failure;                                                                                \
    } while (0)

#define IVREL_CHECK_OBJ(object, type, missingName, shortWord, failure)                                     \
    IVREL_CHECK_OBJ_FMT(object, type, missingName, "expected: " shortWord ", input: %d", failure)

#define IVREL_CHECK_STRUCT(object, type, missingName, shortWord, failure)                                   \
    do {                                                                                                   \
        if (!::ivrel::check_structure((object), (type), (missingName), "expected: " shortWord ", input: %d", \
                                      __FILE__, __LINE__))                                                 \
            return failure;                                                                                \
    } while (0)

// One AO_EVENT for this calling level.
#define IVREL_EVENT() ERR_Put(AO_EVENT, __FILE__, IVREL_REVISION, __LINE__, nullptr)
