/* Views (kernel object type 1022) and view items (1023).
 *
 * A view is a named set of view items.  Each item pairs a reference object
 * (the measured object it shows: a measurement instance, a submatrix or a
 * local column) with a view copy of it: an object of the same kind without
 * values of its own, limited to an access window of points, which takes its
 * values from the reference object's window when it is loaded.  Adding an
 * item enters the view in the view lists ("usedInViews") of both objects,
 * each entry holding a reference on the view.
 *
 * Missing objects report AO_NO_OBJECT ("View", "View item", "Any" for an
 * object argument), wrong ones AO_WRONG_OBJECT ("expected: VI, input: %d";
 * for items VI_DeleteItem, VI_IncreaseRefItem, VI_GetReferenceObj,
 * VI_GetValueObj and VI_PrintItem say "expected: VI-Item, input: %d",
 * VI_CopyItem and VI_SetAccessItem "expected: VI, input: %d"; VI_CompareName
 * "Expected: VI, input: %d"); the routine then gives its failure
 * value.  A routine that needs the item collection and finds none reports
 * AO_NO_COLLECTION with the view's name unless it says otherwise.  Objects
 * handed out carry a reference for the caller, given back with releaseRef. */
#ifndef IVREL_VIEW_H
#define IVREL_VIEW_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct View View;
typedef struct ViewItem ViewItem;
struct ValMat;

/* ---- views -------------------------------------------------------------- */

/* A new view (one reference, the caller's) named by a copy of name, nameless
 * for NULL.  NULL with AO_NO_MEMORY when memory runs out, with AO_EVENT when
 * the name cannot be made. */
IVREL_API View *VI_Create(const char *name) IVREL_NOEXCEPT;
/* The copy operation: a new view (one reference, the caller's) with a copy
 * of the name and a copy of every item (VI_CopyItem).  The window is not
 * copied, and the new view is in no view list.  NULL with AO_EVENT when a
 * part cannot be copied (nothing of the copy is left). */
IVREL_API View *VI_Copy(View *view) IVREL_NOEXCEPT;
/* Gives back one reference; true.  The view is destroyed when no more
 * references remain than those its items' objects hold back on it (their
 * view lists, two per item): it leaves those lists, and its items are given
 * back.  True at once for a view being destroyed. */
IVREL_API ivbool VI_Delete(View *view) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool VI_IncreaseRef(View *view) IVREL_NOEXCEPT;

/* The name's text: share nonzero the view's own text (valid while the view
 * keeps its name), 0 a new copy the caller frees.  NULL with AO_NO_NAME
 * ("View") for a nameless view, with AO_NO_MEMORY when the copy cannot be
 * made. */
IVREL_API char *VI_GetName(View *view, ivbool share) IVREL_NOEXCEPT;
/* Sets the name's text to a copy of name (NULL: the empty text); a nameless
 * view gets a DT_STRING name without print format.  True; AO_EVENT and
 * false when memory runs out (the old name kept). */
IVREL_API ivbool VI_SetName(View *view, const char *name) IVREL_NOEXCEPT;
/* 0 when the name matches the key (GEN_CompareString in the mode: 0 exact,
 * bit 0x1 ignoring case, bit 0x2 with wildcards), else nonzero.  A nameless
 * view matches a NULL key and "*", and gives -999 with AO_NO_NAME ("View")
 * for any other key.  -999 also for a missing or wrong view ("View";
 * "Expected: VI, input: %d"). */
IVREL_API int32_t VI_CompareName(View *view, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* The print operation: writes the name (GEN_Print) and the item collection,
 * each item through VI_PrintItem, to the trace; true, also without items.
 * A missing or wrong view traces "VI_Print: No Object.\n" or "VI_Print:
 * Wrong Object Type.\n" before its report, a nameless one "VI_Print: No VI
 * name.\n"; false then, and when a print fails. */
IVREL_API ivbool VI_Print(View *view) IVREL_NOEXCEPT;

/* Adds an item over the object (a measurement instance, a submatrix or a
 * local column) with the window {first, count} (VI_CreateItem with count,
 * VI_SetAccessItem), and enters the view in the view lists of the object and
 * then of its view copy (IE_AddView, SM_AddView or LC_AddView), each holding
 * a reference on the view; for an instance the view holds one reference
 * more on it for its list's entry (the instance counts the entry as a
 * reference held back on it), given back when the view leaves that list.
 * True; any failed step AO_EVENT and false, the steps after it not taken
 * (steps done stay done: the item may stay in the view).  A missing object:
 * AO_NO_OBJECT ("Any"), AO_EVENT, false.  The item collection
 * "viTableObj" is made by the first item; when it cannot be made:
 * AO_NO_COLLECTION with the view's name. */
IVREL_API ivbool VI_AddObject(View *view, void *object, int32_t first, int32_t count) IVREL_NOEXCEPT;
/* The first item, in order, whose reference object or view copy is the
 * object, with a reference for the caller (VI_DeleteItem or releaseRef);
 * NULL without a report when none is, also for a view without items and for
 * a NULL object.  The item collection is attached to the calling thread for
 * the search. */
IVREL_API ViewItem *VI_FindItem(View *view, void *object) IVREL_NOEXCEPT;
/* Cursor moves over the items (absolute index from 0, relative step, first,
 * last): the item moved to, with a reference for the caller.  NULL with
 * AO_EVENT when there is none there (the cursor stays). */
IVREL_API ViewItem *VI_MoveAbsolute(View *view, int32_t index) IVREL_NOEXCEPT;
IVREL_API ViewItem *VI_MoveRelative(View *view, int32_t step) IVREL_NOEXCEPT;
IVREL_API ViewItem *VI_MoveToTop(View *view) IVREL_NOEXCEPT;
IVREL_API ViewItem *VI_MoveToBottom(View *view) IVREL_NOEXCEPT;

/* Stores the window {first, count} (count 0: all points) in the view and
 * gives it to every item in order as VI_SetAccessItem does.  True when every
 * item took it; false with AO_EVENT at the first item that refuses it (the
 * items after it keep their windows).  A view without items: AO_NO_OBJECT
 * ("Collection"), AO_EVENT, false (the window stays stored). */
IVREL_API ivbool VI_SetAccess(View *view, int32_t first, int32_t count) IVREL_NOEXCEPT;
/* Store the view's first point, or its number of points, only; true. */
IVREL_API ivbool VI_SetFirstPoint(View *view, int32_t first) IVREL_NOEXCEPT;
IVREL_API ivbool VI_SetNumberOfPoints(View *view, int32_t count) IVREL_NOEXCEPT;
/* The values of the object, the reference object or the view copy of one of
 * the view's items, changed in the store.  For a view copy: every other view
 * in the reference object's view list is told that the reference object
 * changed (VI_SetChanged), then the reference object is marked changed; for
 * a reference object its view copy is marked changed (IE_SetChanged,
 * SM_SetChanged or LC_SetChanged, which drop its loaded values so that they
 * are loaded again).  The result is that of the marking; false without a
 * report when the object is in none of the view's items. */
IVREL_API ivbool VI_SetChanged(View *view, void *object) IVREL_NOEXCEPT;
/* The values the view shows, in a new value matrix "ViewData" (one
 * reference, the caller's) of the dimensions {4, items, submatrices,
 * columns, points}: items the number of items; submatrices the largest
 * number of submatrices of an instance item; columns the largest number of
 * columns of a submatrix met; points the largest number of values a view
 * column holds once loaded (each at least 1).  The item collection is
 * attached to the calling thread for the read.  Each item's view copy is
 * loaded first: an instance's submatrices (IE_LoadSubMats; a view copy
 * holds its own) and then each of their view columns its window, a
 * submatrix not loaded yet (SM_Load), a column (LC_Load); an item whose load
 * fails is skipped.  Above trace level 10 each copy is then printed.  Every
 * value of every view column becomes a new Generic of the data type of the
 * values (LC_GetElement), stored at [item][submatrix position][column
 * position][point] (a submatrix item at submatrix 0, a column item at
 * [item][0][0]), points 0 to the number of values the column holds - 1;
 * cells beyond stay empty.  The matrix is returned also after a failed fill,
 * with AO_EVENT when the last item could not be filled.  NULL with AO_EVENT
 * when the matrix cannot be made (also for a view whose item collection is
 * empty), with AO_NO_MEMORY when memory runs out. */
IVREL_API struct ValMat *VI_ReadData(View *view) IVREL_NOEXCEPT;

/* ---- view items ---------------------------------------------------------- */

/* A new item (one reference, the caller's) over the object, held with a
 * reference, and its view copy for at most count points:
 *  - a local column: a new column of the column's name and data type with
 *    count points without values, the view bit set, and the column's
 *    sequence representation, independent word, id, submatrix and loadable
 *    bit (its raw values take the raw data type when it differs from the
 *    data type);
 *  - a submatrix: a new submatrix of its id and name, the view bit set, its
 *    maximum number of points and measurement instance, with a view column
 *    for each of its columns (name, data type, implicit and independent
 *    words, id, loadable bit, view bit) of min(maximum number of points,
 *    count) points;
 *  - a measurement instance (or another instance): a new instance of its
 *    element with the view flag set and a copy of its cards, and for a
 *    measurement (base element 3) a view submatrix as above for each of its
 *    submatrices (IE_ListSubMats, which may load them), added to the copy.
 * Another object kind: AO_WRONG_OBJECT "expected: LE, SM or LC, input: %d",
 * NULL.  A failure while building: AO_EVENT, NULL (the half-built item is
 * given back). */
IVREL_API ViewItem *VI_CreateItem(void *object, int32_t count) IVREL_NOEXCEPT;
/* The copy operation: a new item (one reference, the caller's) over the same
 * reference object (VI_CreateItem with the item's number of points) whose
 * view copy is a copy of the item's view copy (that object's copy
 * operation).  The window is not copied.  NULL with AO_EVENT when either
 * cannot be made. */
IVREL_API ViewItem *VI_CopyItem(ViewItem *item) IVREL_NOEXCEPT;
/* Gives back one reference; true.  The last one gives back the reference
 * object and the view copy (on the delete thread in multi-threaded mode). */
IVREL_API ivbool VI_DeleteItem(ViewItem *item) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool VI_IncreaseRefItem(ViewItem *item) IVREL_NOEXCEPT;
/* The item's reference object, with a reference for the caller. */
IVREL_API void *VI_GetReferenceObj(ViewItem *item) IVREL_NOEXCEPT;
/* The item's view copy, with a reference for the caller. */
IVREL_API void *VI_GetValueObj(ViewItem *item) IVREL_NOEXCEPT;
/* Sets the item's window and gives it to the view copy (SetAccess), whose
 * loaded values then belong to the old window and are loaded again.  For a
 * local column a window reaching beyond the reference column's count
 * (LC_GetCount) is cut to end there; a first point at or beyond that count
 * leaves no points (number of points 0), reported as AO_OUT_OF_RANGE ("First
 * point %d beyond the %d values of local column %s") when it is above 0.  A
 * submatrix's or an instance's window stays as given.  A negative first
 * point of a column becomes 0.  True; AO_EVENT and false when the copy
 * cannot take the window. */
IVREL_API ivbool VI_SetAccessItem(ViewItem *item, int32_t first, int32_t count) IVREL_NOEXCEPT;
/* The print operation: traces "VI_PrintItem Reference :\n", prints the
 * reference object, traces " Value :\n" and prints the view copy; true when
 * both prints succeed.  A missing or wrong item traces "VI_PrintItem: No
 * Object.\n" or "VI_PrintItem: Wrong Object Type.\n" before its report, and
 * gives false. */
IVREL_API ivbool VI_PrintItem(ViewItem *item) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
