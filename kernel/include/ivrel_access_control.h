/* Access-control lists (kernel object type 1024): sorted sets of keycodes,
 * each of which grants one user group a set of rights on an object. */
#ifndef IVREL_ACCESS_CONTROL_H
#define IVREL_ACCESS_CONTROL_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct AccessControlList AccessControlList;

/* An entry: one keycode, allocated separately and owned by its list. */
typedef struct AccessControlListEntry {
    int32_t keycode;
} AccessControlListEntry;

/* A new empty, sorted list attached to the creating thread; NULL after a report. */
IVREL_API AccessControlList *ACL_Create(void) IVREL_NOEXCEPT;
/* A new list with a copy of every entry in order. */
IVREL_API AccessControlList *ACL_Copy(AccessControlList *list) IVREL_NOEXCEPT;
IVREL_API ivbool ACL_Delete(AccessControlList *list) IVREL_NOEXCEPT;
IVREL_API ivbool ACL_IncreaseRef(AccessControlList *list) IVREL_NOEXCEPT;
/* Writes the keycodes to the trace; true when entries were printed. */
IVREL_API ivbool ACL_Print(AccessControlList *list) IVREL_NOEXCEPT;
/* Appends a new entry with the same keycode to the target array (an Arr). */
IVREL_API ivbool ACL_CopyArrayElement(void *entry, void *targetArray) IVREL_NOEXCEPT;

/* The thread that owns the list, 0 when free.  No lock of its own. */
IVREL_API uint32_t ACL_GetUsedByThread(AccessControlList *list) IVREL_NOEXCEPT;
IVREL_API ivbool ACL_SetUsedByThread(AccessControlList *list, uint32_t threadId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
