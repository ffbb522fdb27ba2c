/* Collections: named, reference-holding lists of kernel objects with a cursor
 * (kernel object type 1008), built on the growable array.  In multi-threaded
 * mode a collection belongs to one thread at a time: most operations first
 * attach it to the calling thread.
 *
 * The routines below report AO_NO_OBJECT ("Collection") for a missing
 * collection and AO_WRONG_OBJECT for another kind, and those that work on the
 * elements AO_NO_ARRAY for a collection left without its array by a failed
 * creation; they then return false, 0 or NULL.  Unless a routine says it does
 * not, it attaches the collection to the calling thread before it works
 * (AttachObject: in multi-threaded mode it may wait while another live thread
 * owns the collection); a caller that owns it already, and a collection with
 * the never-attach flag, are not attached again.
 *
 * byRef arguments: nonzero stores the object itself and takes a reference for
 * the collection; 0 stores a copy made by the object's copy operation.
 * Elements handed out carry a reference for the caller (given back with
 * releaseRef) unless noted. */
#ifndef IVREL_COLLECTION_H
#define IVREL_COLLECTION_H

#include "ivrel_growable_array.h"
#include "ivrel_base.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct Collection Collection;

/* A new empty collection with one reference, the caller's, and a copy of the
 * name (NULL: none).  A collection named "attached" belongs to the creating
 * thread at once; any other is attached to it (in multi-threaded mode the
 * thread registry then holds a reference of its own until it is detached).
 * NULL when memory runs out (AO_NO_MEMORY, AO_EVENT). */
IVREL_API Collection *COL_Create(const char *name) IVREL_NOEXCEPT;
/* Gives back one reference (no attach); the last one destroys the collection,
 * which gives back its reference of every element (it never frees an element
 * itself).  True, also for a collection already being destroyed. */
IVREL_API ivbool COL_Delete(Collection *collection) IVREL_NOEXCEPT;
/* Thread routine: COL_Delete on the argument, then ends the thread
 * (EndThread); does not return.  Like EndThread it is declared without
 * IVREL_NOEXCEPT, because the end of the thread unwinds through it. */
IVREL_API void COL_DeleteThread(void *collection);
/* Adds one reference (no attach); true. */
IVREL_API ivbool COL_IncreaseRef(Collection *collection) IVREL_NOEXCEPT;
/* A new collection (one reference for the caller, attached to it) with a copy
 * of the name and a copy of every element made by its copy operation; the
 * name format and the compare callback are not copied.  An element that
 * cannot be copied (see COL_CopyArrayElement) ends the copying with AO_EVENT:
 * the copies made so far are kept and the new collection returned.  NULL when
 * the new collection cannot be made (AO_EVENT). */
IVREL_API Collection *COL_Copy(Collection *collection) IVREL_NOEXCEPT;
/* Writes a heading (the name format with the name when a usable one is set,
 * else "COL: <name>" when there is a name) and the print of every element that
 * has one to the trace.  True; false for an empty collection and on the
 * common failures, each also traced. */
IVREL_API ivbool COL_Print(Collection *collection) IVREL_NOEXCEPT;

/* Item delete of every collection array: calls the element's delete
 * operation, which gives back the collection's reference (an element without
 * one is left alone; a delete that answers false is reported as AO_EVENT).  A
 * NULL element is reported as AO_NO_OBJECT.  Always true: the array never
 * frees an element. */
IVREL_API ivbool COL_DeleteArrayItem(void *element) IVREL_NOEXCEPT;
/* ArrLoop callback of COL_Copy: appends the element's copy (its copy
 * operation; the copy's reference goes to the target array) to the target
 * array and answers true.  False, which ends the loop, for a NULL element
 * (AO_NO_OBJECT), an element without copy operation (AO_NO_COPY_FUNCTION), a
 * failed copy (AO_EVENT) or a failed append (AO_ARRAY_ERROR; the copy is
 * released). */
IVREL_API ivbool COL_CopyArrayElement(void *element, void *targetArray) IVREL_NOEXCEPT;

/* The number of slots, empty ones included (no attach); 0 for a missing
 * collection without a report. */
IVREL_API int32_t COL_GetCount(Collection *collection) IVREL_NOEXCEPT;
/* share 0: a new copy the caller frees; nonzero: the collection's own text,
 * valid until the name changes or the collection is destroyed.  NULL for a
 * collection without name (no report) or when the copy fails (AO_NO_MEMORY).
 * No attach. */
IVREL_API char *COL_GetName(Collection *collection, ivbool share) IVREL_NOEXCEPT;
/* Replaces the name by a copy; true.  A NULL name leaves the collection
 * without name and answers false (no report); a failed copy: AO_EVENT, false,
 * no name. */
IVREL_API ivbool COL_SetName(Collection *collection, const char *name) IVREL_NOEXCEPT;
/* Replaces the heading format of COL_Print by a copy (NULL: the empty text);
 * true.  COL_Print uses a format only when its conversions are at most one
 * "%s"; otherwise it prints its own heading.  A failed copy: AO_EVENT, false,
 * no format. */
IVREL_API ivbool COL_SetNameFormat(Collection *collection, const char *format) IVREL_NOEXCEPT;
/* StringCompare of the name with the key (mode 0 exact, 1 ignoring case, 2
 * wildcard): 0 on a match, else nonzero.  A collection without name matches a
 * NULL key or "*" and otherwise gives -999 with AO_NO_NAME; -999 also on the
 * common failures. */
IVREL_API int32_t COL_CompareName(Collection *collection, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* The owner field: the thread that owns the collection, 0 when it is free (or
 * on a missing or wrong object).  The setter stores the id and answers true;
 * neither attaches, waits or touches the thread registry (object ownership
 * uses them). */
IVREL_API uint32_t COL_GetUsedByThread(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_SetUsedByThread(Collection *collection, uint32_t threadId) IVREL_NOEXCEPT;
/* Marks the collection as never attached (the thread registry's own lists);
 * true.  No attach. */
IVREL_API ivbool COL_SetAttachFlag(Collection *collection) IVREL_NOEXCEPT;
/* Number of slots the array adds when it is full (0: one at a time); true. */
IVREL_API ivbool COL_SetBlocksize(Collection *collection, int32_t blockSize) IVREL_NOEXCEPT;
/* Sets the compare callback (NULL: none); a collection with elements is then
 * taken as unsorted.  True. */
IVREL_API ivbool COL_SetCompare(Collection *collection, ArrCompareFunc compare) IVREL_NOEXCEPT;
/* Clears the sorted mark after a key read by the compare callback changed;
 * true. */
IVREL_API ivbool COL_SetKeyChanged(Collection *collection) IVREL_NOEXCEPT;
/* Sorts an unsorted collection with compare, which becomes the collection's
 * callback, or with the callback set before (NULL); the cursor follows its
 * element.  True, also when there is no callback at all (nothing is sorted;
 * AO_WRONG_ARGUMENTS "ArrSort" is reported). */
IVREL_API ivbool COL_Sort(Collection *collection, ArrCompareFunc compare) IVREL_NOEXCEPT;

/* Adding routines.  A missing object adds nothing and gives true (but see
 * COL_ModifyObject).  Otherwise true when the object (byRef) or its copy was
 * stored; false after AO_NO_COPY_FUNCTION (no copy operation), AO_EVENT (the
 * copy failed) or AO_ARRAY_ERROR (the array could not take it; the reference
 * or copy taken is given back).  The caller keeps its own reference.
 *
 * Append: at the end; the cursor moves to the new element.  Add: the same,
 * unless the pointer is a member already (true, nothing added); the
 * membership scan runs from the first slot and stops at the first empty slot,
 * where it leaves the cursor.  Insert: at the cursor, which stays on the new
 * element.  Modify: the slot at the cursor receives the object or its copy (a
 * missing object: an empty slot) and the old element's reference is given
 * back; an empty collection or a cursor on no slot: AO_ARRAY_ERROR, false. */
IVREL_API ivbool COL_AppendObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_AddObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_InsertObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_ModifyObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
/* Every non-NULL entry of the list in order, as COL_AppendObject or
 * COL_AddObject; the list and its references stay the caller's.  True (also
 * for a missing or empty list); false at the first entry that cannot be
 * stored, the entries before it staying added. */
IVREL_API ivbool COL_AppendObjectList(Collection *collection, ObjectList *list, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_AddObjectList(Collection *collection, ObjectList *list, ivbool byRef) IVREL_NOEXCEPT;
/* Inserts every non-NULL entry at the cursor in turn, each with a reference of
 * its own (never a copy), so that they end up in reverse list order in front
 * of the element that was at the cursor.  True; a missing list: false without
 * a report; false also at the first entry the array cannot take
 * (AO_ARRAY_ERROR). */
IVREL_API ivbool COL_InsertObjectList(Collection *collection, ObjectList *list) IVREL_NOEXCEPT;
/* Deletes the slot at the cursor and gives back its element's reference (an
 * empty slot is just taken out); nothing for an empty collection.  True. */
IVREL_API ivbool COL_DeleteObject(Collection *collection) IVREL_NOEXCEPT;
/* Empties the collection, and only then gives back its reference of every
 * element, so that no element is destroyed while the collection still refers
 * to it.  True. */
IVREL_API ivbool COL_DeleteAllObjects(Collection *collection) IVREL_NOEXCEPT;
/* Walk from the last slot down: every empty slot met is dropped, and the slot
 * holding the object (Remove: the last one; RemoveAll: every one) is deleted,
 * giving back its reference.  True when an occurrence was deleted, false when
 * there was none; a missing object: AO_NO_OBJECT, false (RemoveAll attaches
 * only after this check). */
IVREL_API ivbool COL_RemoveObject(Collection *collection, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool COL_RemoveAllObjects(Collection *collection, void *object) IVREL_NOEXCEPT;
/* Whether the pointer is in a slot before the first empty slot; the cursor is
 * left on the hit, or where the scan stopped. */
IVREL_API ivbool COL_ObjectIn(Collection *collection, void *object) IVREL_NOEXCEPT;
/* As COL_ObjectIn (the cursor stays), except that two instance elements also
 * count as the same when their ids are equal and their application elements
 * are one or have the same name. */
IVREL_API ivbool COL_InstanceIn(Collection *collection, void *object) IVREL_NOEXCEPT;

/* The element at the cursor: byRef nonzero the element with a reference for
 * the caller; 0 a new copy (its copy operation; NULL after
 * AO_NO_COPY_FUNCTION or AO_EVENT).  NULL without a report for an empty
 * collection or an empty slot. */
IVREL_API void *COL_GetObject(Collection *collection, ivbool byRef) IVREL_NOEXCEPT;
/* Cursor moves (ArrMoveAbsolute, ArrMoveRelative, ArrMoveToTop,
 * ArrMoveToBottom): the element moved to, with a reference for the caller.
 * NULL without a report for an empty collection or a place outside it (the
 * cursor stays; a collection does not wrap), and for an empty slot. */
IVREL_API void *COL_MoveAbsolute(Collection *collection, int32_t index) IVREL_NOEXCEPT;
IVREL_API void *COL_MoveRelative(Collection *collection, int32_t step) IVREL_NOEXCEPT;
IVREL_API void *COL_MoveToTop(Collection *collection) IVREL_NOEXCEPT;
IVREL_API void *COL_MoveToBottom(Collection *collection) IVREL_NOEXCEPT;
/* ArrLoop over the slots first to last: callback(element, argument), the
 * element lent without a reference, until the callback answers 0.  A first
 * index outside the collection becomes 0, a last one not above the first or
 * beyond the end the last index.  True whatever the callback answered. */
IVREL_API ivbool COL_Loop(Collection *collection, ArrLoopFunc callback, void *argument, int32_t first,
                          int32_t last) IVREL_NOEXCEPT;
/* A new object list (the caller gives it back with ObjectListDelete) of the
 * slots first to last under the index rules of COL_Loop, in order, each entry
 * with a reference of its own (empty slots stay empty).  An empty collection
 * gives a list of count 0.  NULL with AO_NO_MEMORY. */
IVREL_API ObjectList *COL_GetObjectList(Collection *collection, int32_t first, int32_t last) IVREL_NOEXCEPT;
/* mode 1: ArrFind with compare (or, without one, the collection's compare
 * callback; an unsorted collection of more than 32 elements that has one is
 * sorted first): the element found with a reference for the caller; NULL
 * without a report when none is found or there is no compare at all.  Any
 * other mode: the elements for which compare(element, key, extra) answers 0
 * (every element for a NULL key), in order, in a new collection "findObject"
 * that the caller deletes, each with a reference of its own; mode 0 (or
 * negative) takes all matches, a mode above 1 at most that many.  NULL when
 * nothing matches, and with AO_NO_VALUES_ARRAY for an empty collection,
 * AO_WRONG_ARGUMENTS for a key without compare, AO_EVENT when the new
 * collection cannot be made. */
IVREL_API void *COL_FindObjects(Collection *collection, void *key, ArrKeyCompareFunc compare, void *extra,
                                int32_t mode) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
