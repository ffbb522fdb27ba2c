/* The column that a view column stands for, told apart from a lookup that
 * failed.
 *
 * LC_GetViewReference (ivrel_local_column.h) answers NULL both for a view
 * column that stands for no column and for a lookup that could not be made
 * (the column's views, or the columns of the submatrix its submatrix stands
 * for, could not be listed).  A caller that writes the column it finds, and
 * would otherwise take the view column for a column of its own, asks
 * LC_FindViewReference instead. */
#ifndef IVREL_VIEW_REFERENCE_H
#define IVREL_VIEW_REFERENCE_H

#include "ivrel_base.h"
#include "ivrel_local_column.h"

IVREL_EXTERN_C_BEGIN

/* The lookup of LC_GetViewReference: true with *reference the column it
 * finds (a reference for the caller) or NULL when the column stands for
 * none (also a column whose view bit is clear); false when a step of the
 * lookup reported (the report stays: AO_EVENT for views that could not be
 * listed, the reports of SM_GetViewReference and SM_GetColumnByName), or
 * when the calling thread has no report record to tell the two apart,
 * *reference NULL.  A missing reference pointer: AO_NO_OBJECT
 * ("Reference"), false; a missing column AO_NO_OBJECT ("local column"),
 * another kind AO_WRONG_OBJECT, false.  The caller's earlier reports stay
 * as they were. */
IVREL_API ivbool LC_FindViewReference(LocalColumn *column, LocalColumn **reference) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
