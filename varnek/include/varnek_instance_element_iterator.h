/* InstanceElementIterator: a fixed list of InstanceElement objects handed out
 * one by one or in portions.  The iterator holds one reference on each of its
 * entries until it is destroyed or deleted; an entry handed out carries a
 * reference of its own for the caller.  The position is not guarded: one
 * iterator serves one thread at a time.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "InstanceElementIterator", another object AO_WRONG_OBJECT with
 * "expected: InstanceElementIterator, input: <type code>"; the routine then
 * gives its failure value (0, false or NULL). */
#ifndef VARNEK_INSTANCE_ELEMENT_ITERATOR_H
#define VARNEK_INSTANCE_ELEMENT_ITERATOR_H

#include "ivrel_object_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new iterator (one reference, the caller's) over the non-NULL entries of
 * the list, in order, each taken with a reference of the iterator's; the
 * list stays the caller's.  NULL or an empty list gives an iterator without
 * entries.  NULL with AO_NO_MEMORY when the record cannot be made; when only
 * its list cannot be made, AO_NO_MEMORY and an iterator without entries. */
VARNEK_API InstanceElementIterator *InstanceElementIterator_Create(ObjectList *list) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; the last one gives back
 * the entries and frees the iterator.  True, also during the tear-down. */
VARNEK_API ivbool InstanceElementIterator_Delete(InstanceElementIterator *it) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool InstanceElementIterator_IncreaseRef(InstanceElementIterator *it) VARNEK_NOEXCEPT;
/* The print operation: traces "InstanceElementIterator: count %ld next %ld
 * (%p)\n", or "InstanceElementIterator: count 0 (%p)\n" without entries;
 * true.  A missing object traces "No object expect
 * InstanceElementIterator.\n", a wrong one "Wrong object type %s.\n"; above
 * trace level 20 both are also reported; false. */
VARNEK_API ivbool InstanceElementIterator_Print(InstanceElementIterator *it) VARNEK_NOEXCEPT;
/* The copy operation: not offered.  A new iterator without entries (one
 * reference, the caller's) after the report AO_NOT_IMPLEMENTED ("Copy
 * Instance Element iterator"); NULL with AO_NO_MEMORY. */
VARNEK_API InstanceElementIterator *InstanceElementIterator_Copy(InstanceElementIterator *it) VARNEK_NOEXCEPT;
/* The number of entries, whatever the position; 0 without entries.
 * Traced. */
VARNEK_API int32_t InstanceElementIterator_GetCount(InstanceElementIterator *it) VARNEK_NOEXCEPT;
/* The next entry with a reference for the caller, the position moved on by
 * one; NULL without a report at the end. */
VARNEK_API InstanceElement *InstanceElementIterator_NextOne(InstanceElementIterator *it) VARNEK_NOEXCEPT;
/* A new object list (ObjectListDelete) of the next n entries, clipped to
 * those left, each with a reference for the caller; the position moves on
 * by that many.  NULL without a report at the end and for n below 1 (the
 * position stays); NULL with AO_NO_MEMORY when the list cannot be made. */
VARNEK_API ObjectList *InstanceElementIterator_NextN(InstanceElementIterator *it, int32_t n) VARNEK_NOEXCEPT;
/* Puts the position back to the first entry; true.  Traced. */
VARNEK_API ivbool InstanceElementIterator_Reset(InstanceElementIterator *it) VARNEK_NOEXCEPT;
/* The interface's destroy: gives back the entries; the object stays valid
 * as an iterator without entries until its last reference goes.  True.
 * Traced. */
VARNEK_API ivbool InstanceElementIterator_Destroy(InstanceElementIterator *it) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
