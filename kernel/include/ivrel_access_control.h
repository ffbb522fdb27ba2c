/* Access-control lists (kernel object type 1024): sorted sets of keycodes,
 * each of which grants one user group a set of rights on an object.
 *
 * The routines that take a list report AO_NO_OBJECT for a missing list and
 * AO_WRONG_OBJECT for another kind, and then return false, 0 or NULL.  Those
 * marked (A) take the list over from another thread that owns it
 * (AttachObject); those marked (A, D) also give it up at the end.
 *
 * Lookups sort an unsorted list first (ascending keycodes, repeats dropped)
 * and rely on that order; every append leaves the list unsorted. */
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

struct AccessKeyList;
struct InitialRightSequence;

/* Rights bits and the modes of ACL_UpdateAccessRight. */
#define ACL_RIGHT_READ 1u
#define ACL_RIGHT_UPDATE 2u
#define ACL_RIGHT_INSERT 4u
#define ACL_RIGHT_DELETE 8u
#define ACL_RIGHT_GRANT 16u
#define ACL_MODE_SET 0
#define ACL_MODE_ADD 1
#define ACL_MODE_REMOVE 2

/* (A) The number of entries; -1 on a missing or wrong list, and with AO_NO_ARRAY
 * for a list without an entry array. */
IVREL_API int32_t ACL_GetCount(AccessControlList *list) IVREL_NOEXCEPT;
/* (A) The entry at a 0-based position, still owned by the list; NULL with
 * AO_ARRAY_ERROR out of range, with AO_NO_ARRAY without an entry array. */
IVREL_API AccessControlListEntry *ACL_GetEntry(AccessControlList *list, int32_t position) IVREL_NOEXCEPT;
/* (A) Appends the entry, which the list owns from then on (also when the append
 * fails: it is then freed), and clears the sorted mark.  False with
 * AO_WRONG_ARGUMENTS for a missing entry, AO_ARRAY_ERROR when the array
 * cannot take it. */
IVREL_API ivbool ACL_AppendEntry(AccessControlList *list, AccessControlListEntry *entry) IVREL_NOEXCEPT;
/* (A) Sorts an unsorted list ascending by keycode, drops repeated keycodes and
 * sets the sorted mark: true.  False without a report for a list already
 * sorted; false with AO_NO_ARRAY without an entry array. */
IVREL_API ivbool ACL_Sort(AccessControlList *list) IVREL_NOEXCEPT;
/* -1, 0 or 1 by the entries' keycodes (signed); -999 with
 * AO_WRONG_ARGUMENTS for a missing entry. */
IVREL_API int32_t ACL_CompareEntry(const AccessControlListEntry *a, const AccessControlListEntry *b) IVREL_NOEXCEPT;
/* (A, D) Whether the keycode is in the list (sorting it first when needed). */
IVREL_API ivbool ACL_SearchForKeycode(AccessControlList *list, int32_t keycode) IVREL_NOEXCEPT;
/* (A, D) True when one access key of `keys` whose keycode is in the list has at
 * least one of the asked rights bits.  False with AO_WRONG_ARGUMENTS for
 * missing keys or rights 0, with AO_NO_ARRAY without an entry array. */
IVREL_API ivbool ACL_CheckAccessRight(AccessControlList *list, struct AccessKeyList *keys,
                                      uint32_t rights) IVREL_NOEXCEPT;
/* (A, D) The OR of the rights of the access keys whose keycodes are in the list
 * (rights bits in the low 16 bits); 0 with AO_WRONG_ARGUMENTS for missing
 * keys, with AO_NO_ARRAY without an entry array. */
IVREL_API uint32_t ACL_GetAccessRight(AccessControlList *list, struct AccessKeyList *keys) IVREL_NOEXCEPT;
/* (A) Changes what one user group (id in two words) may do on the object
 * by replacing the group's keycodes in the list; the keycodes themselves
 * never change meaning.  ACL_MODE_SET: the group's entries give way to the
 * keycode of (group, rights), none for rights 0.  ACL_MODE_ADD: each entry of
 * the group that lacks an asked right is replaced by the keycode of its
 * rights with the asked ones; when none was, the keycode of (group, rights)
 * is added.  ACL_MODE_REMOVE: each entry of the group that has an asked
 * right is replaced by the keycode of its remaining rights, or deleted when
 * none remain.  Other modes change nothing.  True when done; false with a
 * report when a keycode cannot be made or appended, the group's keys cannot
 * be read, or the list has no entry array.  Each replacement appends before
 * it deletes, so that a failure leaves the entry it would have replaced. */
IVREL_API ivbool ACL_UpdateAccessRight(AccessControlList *list, uint32_t groupIdLow, int32_t groupIdHigh,
                                       uint32_t rights, int32_t mode) IVREL_NOEXCEPT;
/* (A) Adds the keycode of every initial-right entry meant for any element
 * (reference element id 0) or for `elementId` that the list lacks.  True for
 * an empty sequence; false with AO_WRONG_ARGUMENTS for a missing sequence,
 * AO_NO_ARRAY without an entry array, and with AO_EVENT when an append
 * failed. */
IVREL_API ivbool ACL_AddInitialRights(AccessControlList *list, struct InitialRightSequence *rights,
                                      uint32_t elementId) IVREL_NOEXCEPT;

/* The thread that owns the list, 0 when free (or on a missing or wrong
 * object); the setter stores the id and answers true.  No lock of their own,
 * no attach (object ownership uses them). */
IVREL_API uint32_t ACL_GetUsedByThread(AccessControlList *list) IVREL_NOEXCEPT;
IVREL_API ivbool ACL_SetUsedByThread(AccessControlList *list, uint32_t threadId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
