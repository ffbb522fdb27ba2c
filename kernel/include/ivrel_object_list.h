/* Object lists: plain counted lists of object pointers in which the kernel
 * hands groups of objects to callers.  Every non-NULL entry holds one
 * reference to its object; the list's owner gives them back with
 * ObjectListDelete.  An object list has no lock and no owner thread. */
#ifndef IVREL_OBJECT_LIST_H
#define IVREL_OBJECT_LIST_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* The head of a list.  The entries as created lie directly behind the head
 * (objects aims at them); after ObjectListInsert objects may aim at a separate
 * array, which the list then owns as well.  An entry may be NULL. */
typedef struct ObjectList {
    int32_t count;
    void **objects;
} ObjectList;

/* count NULL entries, the list the caller's (given back with
 * ObjectListDelete); NULL for a count below 1 or when memory runs out (no
 * report). */
IVREL_API ObjectList *ObjectListCreate(int32_t count) IVREL_NOEXCEPT;
/* Gives back the reference of every non-NULL entry and frees the list; a
 * missing list is ignored. */
IVREL_API void ObjectListDelete(ObjectList *list) IVREL_NOEXCEPT;
/* The number of entries; 0 for a missing list. */
IVREL_API int32_t ObjectListGetCount(const ObjectList *list) IVREL_NOEXCEPT;
/* The entry at index with a reference added for the caller; NULL for a
 * missing list, an index outside 0..count-1 or an empty entry. */
IVREL_API void *ObjectListGet(ObjectList *list, int32_t index) IVREL_NOEXCEPT;
/* Replaces the entry at index (the old one's reference is given back, the new
 * object, when given, gets one; the caller keeps its own); true.  False with
 * AO_WRONG_ARGUMENTS for a missing list, AO_OUT_OF_RANGE for an index outside
 * 0..count-1. */
IVREL_API ivbool ObjectListSet(ObjectList *list, void *object, int32_t index) IVREL_NOEXCEPT;
/* Whether an entry holds exactly this pointer; false for a missing list or
 * object. */
IVREL_API ivbool ObjectListIn(ObjectList *list, void *object) IVREL_NOEXCEPT;
/* Appends the object (with a reference) unless it is an entry already; the
 * result tells only whether it was present already (false also for a missing
 * list or object, and with AO_NO_MEMORY when the list cannot grow, nothing
 * changed).  The entries move to a separate array with room to spare, and a
 * long list answers from a membership index kept beside it, so that an
 * insertion costs the same at any count; the index follows ObjectListInsert
 * and ObjectListSet, so an entry of such a list that is to hold another
 * object is changed through ObjectListSet, not written directly. */
IVREL_API ivbool ObjectListInsert(ObjectList *list, void *object) IVREL_NOEXCEPT;
/* A new list with the same entries in the same order, each with a reference;
 * NULL for a missing or empty list, with AO_EVENT when memory runs out. */
IVREL_API ObjectList *ObjectListClone(ObjectList *list) IVREL_NOEXCEPT;

/* Set operations by pointer identity, keeping the order of the inputs, which
 * are not changed.  Each result is a new list (the caller's) whose entries
 * hold references of their own; its count may be 0.  NULL, without a report,
 * when the result would have no room (Unique and Not: a missing or empty
 * (first) list; And: either list missing or empty; Or and Xor: both) or
 * memory runs out.
 *
 * Unique: the entries without repetitions, first occurrence kept.  And:
 * those of the first also in the second.  Or: all of the first (repetitions
 * kept), then those of the second not yet placed.  Not: those of the first
 * not in the second (without a second list: Unique).  Xor: those of either
 * list not in the other.  Each result except Or's first part holds an object
 * once. */
IVREL_API ObjectList *ObjectListUnique(ObjectList *list) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListAnd(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListOr(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListNot(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListXor(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;

/* Sorts the entries in place: application elements first (by level, mutual
 * references, name), then other objects; instances by element, then id;
 * empty entries last.  A nonzero descending flag reverses the order.  A
 * missing list or one of fewer than two entries is left alone; AO_NO_MEMORY
 * (order unchanged) when the sort cannot be made. */
IVREL_API void ObjectListSort(ObjectList *list, ivbool descending) IVREL_NOEXCEPT;
/* Writes the count and the print of every entry to the trace (a line for a
 * missing list, an empty entry or one without a print operation). */
IVREL_API void ObjectListPrint(ObjectList *list) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
