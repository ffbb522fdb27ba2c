// The view lists ("usedInViews") of local columns and submatrices: the views
// that show an object, each entry holding a reference on its view that the
// view counts among its own (View::listed), so that a view is destroyed when
// no other reference holds it.  Shared by the column's and the submatrix's
// view routines (local_column_views.cpp, submatrix_views.cpp).
#pragma once

#include "ivrel_collection.h"
#include "ivrel_object_list.h"

namespace ivrel {

// Appends the view to the list, made first when there is none (the list
// then names no owner; failure: AO_NO_COLLECTION with `owner`, false).  A
// failed append reports AO_EVENT and gives false.  The object checks are the
// caller's.
bool add_view_entry(Collection *&views, void *view, const char *owner) noexcept;

// Takes the first entry that is this very view out of the list (held by the
// calling thread meanwhile), the entry counted out of the view first; the
// deletion's result.  False without a report when the view is not there.
bool remove_view_entry(Collection *views, void *view) noexcept;

// A new object list of the views in the list, in order, each with a
// reference for the caller; none without a report when there is no view,
// none after AO_EVENT when the list cannot be made.
ObjectList *list_view_entries(Collection *views) noexcept;

// The object that the view copy `copy` stands for, with a reference for the
// caller: walking the views of its list in order, the reference object of
// the first view item whose view copy is this very object (VI_FindItem,
// VI_GetReferenceObj).  None when no view holds such an item, when that
// item's reference object is of another kind than the copy, or when the
// views cannot be listed (after AO_EVENT).
void *view_reference(Collection *views, void *copy) noexcept;

// Whether the list holds at least one view.
bool has_views(Collection *views) noexcept;

}  // namespace ivrel
