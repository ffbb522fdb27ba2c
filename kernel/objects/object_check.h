// The checking convention every typed function of the kernel follows.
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
// Creating, counting and destroying the objects of a kind: objects/kind.h.
#pragma once

#include <cstdint>

#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"

#include "objects/report.h"

namespace ivrel {

// Reports what check_object reports for an object known to be missing or of
// a wrong kind: for functions that accept several kinds.
void report_wrong_object(const void *object, const char *missingName, const char *wrongFormat, const char *source,
                         int32_t line) noexcept;

// Reports AO_NO_OBJECT (missing) or AO_WRONG_OBJECT (other kind) and answers
// false; true when the object has the expected type code.  Asked of nearly
// every argument: an object of the expected type passes inline, without a
// call.
inline bool check_object(const void *object, uint32_t type, const char *missingName, const char *wrongFormat,
                         const char *source, int32_t line) noexcept
{
    if (object && static_cast<const ObjectHeader *>(object)->ObjType == type) [[likely]]
        return true;
    report_wrong_object(object, missingName, wrongFormat, source, line);
    return false;
}

// The same for the API library's value structures: AO_NO_STRUCTURE /
// AO_WRONG_STRUCTURE.
bool check_structure(const void *object, uint32_t type, const char *missingName, const char *wrongFormat,
                     const char *source, int32_t line) noexcept;

// The kind of an object as getObjType answers it (0 for none), read inline:
// for passes that ask it of several records per instance.
inline uint32_t kind_of(const void *object) noexcept
{
    return object ? static_cast<const ObjectHeader *>(object)->ObjType : 0;
}

// A new object list with room for the given number of entries, count set to
// that number, all empty; room 0 gives a list of count 0 without entries.
// nullptr when memory runs out (no report).
ObjectList *object_list_with_room(int32_t room) noexcept;

}  // namespace ivrel

#define IVREL_CHECK_OBJ_FMT(object, type, missingName, wrongFormat, failure)                                           \
    do {                                                                                                               \
        if (!::ivrel::check_object((object), (type), (missingName), (wrongFormat), __FILE__, __LINE__))                \
            return failure;                                                                                            \
    } while (0)

#define IVREL_CHECK_OBJ(object, type, missingName, shortWord, failure)                                                 \
    IVREL_CHECK_OBJ_FMT(object, type, missingName, "expected: " shortWord ", input: %d", failure)

#define IVREL_CHECK_STRUCT(object, type, missingName, shortWord, failure)                                              \
    do {                                                                                                               \
        if (!::ivrel::check_structure((object), (type), (missingName), "expected: " shortWord ", input: %d", __FILE__, \
                                      __LINE__))                                                                       \
            return failure;                                                                                            \
    } while (0)
