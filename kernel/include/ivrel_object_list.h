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

/* count NULL entries; NULL for a count below 1 or when memory runs out. */
IVREL_API ObjectList *ObjectListCreate(int32_t count) IVREL_NOEXCEPT;
/* Gives back the reference of every non-NULL entry and frees the list. */
IVREL_API void ObjectListDelete(ObjectList *list) IVREL_NOEXCEPT;
/* The number of entries; 0 for a missing list. */
IVREL_API int32_t ObjectListGetCount(const ObjectList *list) IVREL_NOEXCEPT;
/* The entry at index with a reference added for the caller; NULL for a
 * missing list, an index outside 0..count-1 or an empty entry. */
IVREL_API void *ObjectListGet(ObjectList *list, int32_t index) IVREL_NOEXCEPT;
/* Replaces the entry at index (the old one's reference is given back, the new
 * object gets one). */
IVREL_API ivbool ObjectListSet(ObjectList *list, void *object, int32_t index) IVREL_NOEXCEPT;
/* Whether an entry holds exactly this pointer. */
IVREL_API ivbool ObjectListIn(ObjectList *list, void *object) IVREL_NOEXCEPT;
/* Appends the object (with a reference) unless it is an entry already; the
 * result tells only whether it was present already. */
IVREL_API ivbool ObjectListInsert(ObjectList *list, void *object) IVREL_NOEXCEPT;
/* The same entries in the same order, each with a reference; NULL for a
 * missing or empty list. */
IVREL_API ObjectList *ObjectListClone(ObjectList *list) IVREL_NOEXCEPT;

/* Set operations by pointer identity.  Each result is a new list whose
 * entries hold references of their own; its count may be 0. */
IVREL_API ObjectList *ObjectListUnique(ObjectList *list) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListAnd(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListOr(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListNot(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;
IVREL_API ObjectList *ObjectListXor(ObjectList *first, ObjectList *second) IVREL_NOEXCEPT;

/* Sorts the entries in place: application elements first (by level, mutual
 * references, name), then other objects; instances by element, then id;
 * empty entries last.  A nonzero descending flag reverses the order. */
IVREL_API void ObjectListSort(ObjectList *list, ivbool descending) IVREL_NOEXCEPT;
/* Writes the list and the print of every entry to the trace. */
IVREL_API void ObjectListPrint(ObjectList *list) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
