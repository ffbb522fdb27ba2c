/* Views and view items.
 *
 * A view is a named set of view items.  Each item pairs a reference object
 * (the measured object it shows; today a local column) with a view copy of
 * it: a column of the same name, data type and id without values of its own,
 * limited to an access window of points, which takes its values from the
 * reference object's window when it is first loaded (LC_Load).
 *
 * Missing objects report AO_NO_OBJECT ("View", "View item", "Any" for an
 * object argument), wrong ones AO_WRONG_OBJECT ("expected: VI, input: %d";
 * items "expected: VI-Item, input: %d"); the routine then gives its failure
 * value.  Objects handed out carry a reference for the caller, given back
 * with releaseRef. */
#ifndef IVREL_VIEW_H
#define IVREL_VIEW_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct View View;
typedef struct ViewItem ViewItem;

/* A new view (one reference, the caller's) named by a copy of name, nameless
 * for NULL.  NULL with AO_NO_MEMORY when memory runs out, with AO_EVENT when
 * the name cannot be made. */
IVREL_API View *VI_Create(const char *name) IVREL_NOEXCEPT;
/* Gives back one reference; true.  The view is destroyed when no more
 * references remain than those its items' objects hold back on it (their
 * view lists, two per item): it leaves those lists, and its items are given
 * back. */
IVREL_API ivbool VI_Delete(View *view) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool VI_IncreaseRef(View *view) IVREL_NOEXCEPT;
/* Adds an item over the object (a local column) with the window {first,
 * count} (VI_CreateItem, VI_SetAccessItem), and registers the view in the
 * view lists of the object and of its view copy, each holding a reference on
 * the view.  True; any failed step AO_EVENT and false (steps done stay done). */
IVREL_API ivbool VI_AddObject(View *view, void *object, int32_t first, int32_t count) IVREL_NOEXCEPT;
/* The first item, in order, whose reference object or view copy is the
 * object, with a reference for the caller (VI_DeleteItem or releaseRef);
 * NULL without a report when none is, also for a view without items. */
IVREL_API ViewItem *VI_FindItem(View *view, void *object) IVREL_NOEXCEPT;

/* A new item (one reference) over the object, held with a reference, and its
 * view copy for at most count points: for a local column a new column of the
 * object's name and data type with count points without values, the view
 * bit set, and the object's sequence representation, independent word, id,
 * submatrix and loadable bit (the raw data type when it differs from the
 * data type).  Another object kind: AO_WRONG_OBJECT "expected: LE, SM or LC,
 * input: %d" and NULL; submatrices and instances: AO_NOT_IMPLEMENTED and
 * NULL.  A failure while building: AO_EVENT, NULL. */
IVREL_API ViewItem *VI_CreateItem(void *object, int32_t count) IVREL_NOEXCEPT;
/* Gives back one reference; true.  The last one gives back the reference
 * object and the view copy (on the delete thread in multi-threaded mode). */
IVREL_API ivbool VI_DeleteItem(ViewItem *item) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool VI_IncreaseRefItem(ViewItem *item) IVREL_NOEXCEPT;
/* The item's reference object, with a reference for the caller. */
IVREL_API void *VI_GetReferenceObj(ViewItem *item) IVREL_NOEXCEPT;
/* The item's view copy, with a reference for the caller. */
IVREL_API void *VI_GetValueObj(ViewItem *item) IVREL_NOEXCEPT;
/* Sets the item's window: for a column copy a window reaching beyond the
 * reference column's count (LC_GetCount) is cut to end there (a first point
 * at or beyond that count leaves 0 points); the window is stored in the item
 * and given to the view copy, whose loaded values then belong to the old
 * window and are loaded again.  True; AO_EVENT and false when the copy cannot
 * take it. */
IVREL_API ivbool VI_SetAccessItem(ViewItem *item, int32_t first, int32_t count) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
