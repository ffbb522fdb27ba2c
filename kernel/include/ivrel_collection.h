/* Collections: named, reference-holding lists of kernel objects with a cursor
 * (kernel object type 1008), built on the growable array.  In multi-threaded
 * mode a collection belongs to one thread at a time: most operations first
 * attach it to the calling thread.
 *
 * byRef arguments: nonzero stores the object itself and takes a reference for
 * the collection; 0 stores a copy made by the object's copy operation.
 * Elements handed out carry a reference for the caller unless noted. */
#ifndef IVREL_COLLECTION_H
#define IVREL_COLLECTION_H

#include "ivrel_growable_array.h"
#include "ivrel_base.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct Collection Collection;

/* A collection named "attached" belongs to the creating thread at once;
 * any other is attached to it. */
IVREL_API Collection *COL_Create(const char *name) IVREL_NOEXCEPT;
IVREL_API ivbool COL_Delete(Collection *collection) IVREL_NOEXCEPT;
/* Thread routine: COL_Delete on the argument, then ends the thread. */
IVREL_API void COL_DeleteThread(void *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_IncreaseRef(Collection *collection) IVREL_NOEXCEPT;
IVREL_API Collection *COL_Copy(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_Print(Collection *collection) IVREL_NOEXCEPT;

/* Item delete of every collection array: gives back the element's reference. */
IVREL_API ivbool COL_DeleteArrayItem(void *element) IVREL_NOEXCEPT;
/* ArrLoop callback of COL_Copy: appends the element's copy to the target array. */
IVREL_API ivbool COL_CopyArrayElement(void *element, void *targetArray) IVREL_NOEXCEPT;

IVREL_API int32_t COL_GetCount(Collection *collection) IVREL_NOEXCEPT;
/* share 0: a new copy the caller frees; nonzero: the collection's own text. */
IVREL_API char *COL_GetName(Collection *collection, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool COL_SetName(Collection *collection, const char *name) IVREL_NOEXCEPT;
IVREL_API ivbool COL_SetNameFormat(Collection *collection, const char *format) IVREL_NOEXCEPT;
/* 0 on a match (mode 0 exact, 1 ignoring case, 2 wildcard); -999 on bad input. */
IVREL_API int32_t COL_CompareName(Collection *collection, const char *key, int32_t mode) IVREL_NOEXCEPT;
IVREL_API uint32_t COL_GetUsedByThread(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_SetUsedByThread(Collection *collection, uint32_t threadId) IVREL_NOEXCEPT;
/* Marks the collection as never attached (the thread registry's own lists). */
IVREL_API ivbool COL_SetAttachFlag(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_SetBlocksize(Collection *collection, int32_t blockSize) IVREL_NOEXCEPT;
IVREL_API ivbool COL_SetCompare(Collection *collection, ArrCompareFunc compare) IVREL_NOEXCEPT;
/* Clears the sorted mark after a key read by the compare callback changed. */
IVREL_API ivbool COL_SetKeyChanged(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_Sort(Collection *collection, ArrCompareFunc compare) IVREL_NOEXCEPT;

IVREL_API ivbool COL_AppendObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_AddObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_InsertObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_ModifyObject(Collection *collection, void *object, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_AppendObjectList(Collection *collection, ObjectList *list, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_AddObjectList(Collection *collection, ObjectList *list, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API ivbool COL_InsertObjectList(Collection *collection, ObjectList *list) IVREL_NOEXCEPT;
IVREL_API ivbool COL_DeleteObject(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_DeleteAllObjects(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_RemoveObject(Collection *collection, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool COL_RemoveAllObjects(Collection *collection, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool COL_ObjectIn(Collection *collection, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool COL_InstanceIn(Collection *collection, void *object) IVREL_NOEXCEPT;

IVREL_API void *COL_GetObject(Collection *collection, ivbool byRef) IVREL_NOEXCEPT;
IVREL_API void *COL_MoveAbsolute(Collection *collection, int32_t index) IVREL_NOEXCEPT;
IVREL_API void *COL_MoveRelative(Collection *collection, int32_t step) IVREL_NOEXCEPT;
IVREL_API void *COL_MoveToTop(Collection *collection) IVREL_NOEXCEPT;
IVREL_API void *COL_MoveToBottom(Collection *collection) IVREL_NOEXCEPT;
IVREL_API ivbool COL_Loop(Collection *collection, ArrLoopFunc callback, void *argument, int32_t first,
                          int32_t last) IVREL_NOEXCEPT;
IVREL_API ObjectList *COL_GetObjectList(Collection *collection, int32_t first, int32_t last) IVREL_NOEXCEPT;
/* mode 1: the first match itself; 0 (or negative): a new collection
 * "findObject" of all matches; above 1: of at most that many matches. */
IVREL_API void *COL_FindObjects(Collection *collection, void *key, ArrKeyCompareFunc compare, void *extra,
                                int32_t mode) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
