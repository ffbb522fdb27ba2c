/* Access-control lists (kernel object type 1024): sorted sets of keycodes,
 * each of which grants one user group a set of rights on an object.
 *
 * The routines that take a list report AO_NO_OBJECT for a missing list and
 * AO_WRONG_OBJECT for another kind, and then return false, 0 or NULL. */
#ifndef IVREL_ACCESS_CONTROL_H
#define IVREL_ACCESS_CONTROL_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct AccessControlList AccessControlList;

/* An entry: one keycode, allocated separately and owned by its list. */
typedef struct AccessControlListEntry {
    int32_t keycode;
} AccessControlListEntry;

/* A new empty, sorted list with one reference, the caller's, owned by the
 * creating thread (attached to it in multi-threaded mode).  NULL when memory
 * runs out (AO_NO_MEMORY, or AO_EVENT when the entry array cannot be made). */
IVREL_API AccessControlList *ACL_Create(void) IVREL_NOEXCEPT;
/* A new list (as ACL_Create) with a copy of every entry in order and the
 * source's sorted mark.  The source is attached for the copy and detached
 * afterwards, also when the caller owned it before.  NULL with AO_EVENT when
 * the new list cannot be made. */
IVREL_API AccessControlList *ACL_Copy(AccessControlList *list) IVREL_NOEXCEPT;
/* Gives back one reference; the last one frees the entries and the list.
 * True, also for a list already being destroyed. */
IVREL_API ivbool ACL_Delete(AccessControlList *list) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool ACL_IncreaseRef(AccessControlList *list) IVREL_NOEXCEPT;
/* Writes the keycodes to the trace; true when entries were printed.  False
 * for an empty list, without an entry array (AO_NO_ARRAY), when the text
 * cannot be made (AO_NO_MEMORY) and on a missing or wrong object; each case
 * is also traced. */
IVREL_API ivbool ACL_Print(AccessControlList *list) IVREL_NOEXCEPT;
/* Appends a new entry with the same keycode to the target array (an Arr);
 * true.  False with AO_WRONG_ARGUMENTS for a missing entry, with
 * AO_ARRAY_ERROR when the array cannot take it. */
IVREL_API ivbool ACL_CopyArrayElement(void *entry, void *targetArray) IVREL_NOEXCEPT;

/* The thread that owns the list, 0 when free (or on a missing or wrong
 * object); the setter stores the id and answers true.  No lock of their own,
 * no attach (object ownership uses them). */
IVREL_API uint32_t ACL_GetUsedByThread(AccessControlList *list) IVREL_NOEXCEPT;
IVREL_API ivbool ACL_SetUsedByThread(AccessControlList *list, uint32_t threadId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
