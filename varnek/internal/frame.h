// The frame every interface object of the API library shares: the library
// lock, the exit bracket of an exported call, and the entry and result lines
// of an operation's trace.
#pragma once

#include <concepts>
#include <cstdint>

#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "internal/values.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_trace.h"
#include "varnek_types.h"

// The objects of the API library that the checks below look at beside
// those of varnek_types.h.
struct NameIterator;
struct NameValueIterator;
struct NameValueUnitIterator;
struct NameValueUnitIdIterator;
struct ElemResultSetExtSeqIterator;

namespace varnek {

// ---- the library lock --------------------------------------------------------
//
// One kernel lock of the library.  The counts of the API objects are atomic
// (the kind mechanism), so the lock guards only the library's own few
// process-wide tables (the first-request creation of a factory lock, the
// opening locks per kernel service).  Made when the library is loaded and by
// AoService_Create when missing; gone after Clean_Varnek.

// The lock, made when missing; none when it cannot be made (reported).
IvrelLock *library_lock() noexcept;
// Deletes the lock when there is one and forgets it.
void drop_library_lock() noexcept;
// The lock when there is one, without making it (for tests).
IvrelLock *library_lock_if_any() noexcept;

// ---- the exit bracket ----------------------------------------------------------
//
// Kernel routines leave the objects they attach attached to the calling
// thread (the login keeps the user elements, a related-instance lookup its
// elements).  Every exported operation of the interface objects opens an
// ApiCall; when the outermost one of a thread ends, the thread gives up every
// kernel object it holds (ThreadDetach), so that a C client's other threads
// never wait for objects nobody uses any more.  Nested exported calls (one
// operation calling another) count a depth and do nothing at their end.
//
// The outermost call also sets the thread's last report aside while it
// runs: its own steps (and the kernel's routines that look at what is
// pending) see only the reports of this call, so that a failure reports
// its own cause whatever earlier calls left.  At its end a call that
// reported no cause of its own (no code but AO_EVENT) gives the thread its
// earlier last code back, and the mark that something was reported stays
// set when it was.
class ApiCall {
public:
    ApiCall() noexcept;
    ~ApiCall() noexcept;
    ApiCall(const ApiCall &) = delete;
    ApiCall &operator=(const ApiCall &) = delete;
};

// The depth of the calling thread's open exported calls (for tests).
int32_t api_call_depth() noexcept;

// ---- objects of a closed session ------------------------------------------------
//
// After AoSession_Close every operation a client calls on the session, or on
// an object the session handed out, is refused: AO_SESSION_NOT_ACTIVE
// ("Session <id> is closed").  The check is made by the argument check of an
// operation the client called itself: the outermost exported call of the
// thread, or an export that opens no ApiCall called with none open (the
// iterators' steps, the library's own links between its objects).  The
// releases (_Delete, an iterator's Destroy), the reference and header
// operations (_IncreaseRef, _Copy, _Print), and the work of the library on
// such objects (tear-downs, the close itself), are never refused.

// A session's close as the objects see it that the session hands out
// without a link back to it (the base structure and what it hands out,
// the result iterators): shared by the session and each such object, every
// one holding it; the last holder frees it.
struct SessionMark;
// A new mark with one holder, the caller; none after AO_NO_MEMORY.
SessionMark *session_mark_make() noexcept;
// Adds a holder (none: nothing).
void session_mark_hold(SessionMark *mark) noexcept;
// Gives back a holder (none: nothing); the last one frees the mark.
void session_mark_release(SessionMark *mark) noexcept;
// Marks the session of this id closed.
void session_mark_close(SessionMark *mark, uint32_t session) noexcept;
// The mark of the session the calling thread's outermost exported call
// works on (the session of the first object its argument checks passed),
// or none: what an object made by the call keeps (session_mark_hold).
SessionMark *call_session_mark() noexcept;
// The end of the outermost exported call forgets it.
void forget_call_session() noexcept;

// The check of the exports that open no ApiCall: made when the client calls
// one itself (no exported call open on the thread), and, as for every
// other export, in the outermost exported call (an export that lets such
// an export check its arguments).
inline constexpr int32_t kUnframed = 0;
// The check of the exports that open one (the outermost call's).
inline constexpr int32_t kFramed = 1;

// True after that report when the object belongs to a closed session.
bool refuse_closed(const AoSession *session, int32_t depth = kFramed) noexcept;
// The same for an object that keeps the mark (none: never refused).
bool refuse_closed_mark(SessionMark *mark, int32_t depth = kFramed) noexcept;
bool refuse_closed(const ApplicationStructure *structure, int32_t depth = kFramed) noexcept;
bool refuse_closed(const ApplElemAccess *access, int32_t depth = kFramed) noexcept;
bool refuse_closed(const ApplicationElement *element, int32_t depth = kFramed) noexcept;
bool refuse_closed(const ApplicationAttribute *attribute, int32_t depth = kFramed) noexcept;
bool refuse_closed(const ApplicationRelation *relation, int32_t depth = kFramed) noexcept;
bool refuse_closed(const EnumerationDefinition *enumeration, int32_t depth = kFramed) noexcept;
bool refuse_closed(const InstanceElement *instance, int32_t depth = kFramed) noexcept;
bool refuse_closed(const ValueMatrix *matrix, int32_t depth = kFramed) noexcept;
bool refuse_closed(const Column *column, int32_t depth = kFramed) noexcept;
bool refuse_closed(const SMatLink *link, int32_t depth = kFramed) noexcept;
bool refuse_closed(const InstanceElementIterator *it, int32_t depth = kFramed) noexcept;
// The objects that keep the mark of the session they were made for (the
// base structure and its parts, the iterators).
template <class Marked>
requires requires(const Marked *object)
{
    {
        object->mark
        } -> std::convertible_to<SessionMark *>;
}
bool refuse_closed(const Marked *object, int32_t depth = kFramed) noexcept
{
    return refuse_closed_mark(object->mark, depth);
}
// Objects of every other kind belong to no session.
template <class Other>
constexpr bool refuse_closed(const Other *, int32_t = kFramed) noexcept
{
    return false;
}

// While one lives, the calling thread's checks refuse nothing (the close
// releasing what it cut, the tear-downs).
class QuietClosed {
public:
    QuietClosed() noexcept;
    ~QuietClosed() noexcept;
    QuietClosed(const QuietClosed &) = delete;
    QuietClosed &operator=(const QuietClosed &) = delete;
};

// ---- trace lines ----------------------------------------------------------------

// True when the kernel's trace level is at least `level`.
inline bool traced(int32_t level) noexcept { return GetDebugLevel() >= level; }

// "<operation>()\n" at level 3 or more, then the object's print line at 5 or
// more: `print` is the type's print operation, called also for a missing
// object ("No object expect AoService.\n").
void trace_entry(const char *operation, ObjPrintFunc print, void *object) noexcept;
// "Return <operation>(): %d\n" at level 4 or more.
void trace_return(const char *operation, long result) noexcept;
// "Return <operation>(): %s\n" at level 4 or more ("(null)" for none).
void trace_return_text(const char *operation, const char *result) noexcept;
// "Return <operation>():\n" and the object's print line at level 4 or more.
void trace_return_object(const char *operation, ObjPrintFunc print, void *object) noexcept;

// A typed print operation as the header's, for the two above:
//     trace_entry("AoSession_Close", print_as<AoSession_Print>, session);
template <auto Print>
inline constexpr ObjPrintFunc print_as = ivrel::header_operation<Print>;

// Calls the header's print operation of an object (none: nothing).
void print_object(const void *object) noexcept;

}  // namespace varnek

// The argument check of an API operation: AO_NO_OBJECT with the type's name,
// AO_WRONG_OBJECT with "expected: <type>, input: %d"; an object of a closed
// session (see refuse_closed); then `failure`.
#define VARNEK_CHECK(KindType, object, failure)                                                                        \
    do {                                                                                                               \
        IVREL_CHECK_KIND(KindType, object, failure);                                                                   \
        if (varnek::refuse_closed(object))                                                                             \
            return failure;                                                                                            \
    } while (0)

// The same check for an export that opens no ApiCall: the object of a
// closed session is refused when the client calls the export itself.
#define VARNEK_CHECK_UNFRAMED(KindType, object, failure)                                                               \
    do {                                                                                                               \
        IVREL_CHECK_KIND(KindType, object, failure);                                                                   \
        if (varnek::refuse_closed(object, varnek::kUnframed))                                                          \
            return failure;                                                                                            \
    } while (0)

// One AO_EVENT for this calling level.
#define VARNEK_EVENT() VARNEK_REPORT(AO_EVENT, nullptr)
