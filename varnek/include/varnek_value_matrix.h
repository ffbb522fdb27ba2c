/* ValueMatrix: the measurement values of one submatrix, or of all
 * submatrices of one measurement, as one table whose rows are measurement
 * points and whose columns are measurement quantities.  It holds no values:
 * it holds its source instance (a measurement, base element AoMeasurement
 * 3, or a submatrix, AoSubmatrix 38) and the environment with a reference
 * each, and for each of its submatrices the kernel submatrix (a reference)
 * and a row map that tells which point of that submatrix belongs to each
 * row.  Over several submatrices the rows are the union of their points in
 * ascending order of their common independent column.  Its Column objects
 * are kept in its column pool, made on first need.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "ValueMatrix", another object AO_WRONG_OBJECT with "expected:
 * ValueMatrix, input: <type code>"; the routine then gives its failure value
 * (false, NULL or -1).  A failure after a callee's report adds AO_EVENT. */
#ifndef VARNEK_VALUE_MATRIX_H
#define VARNEK_VALUE_MATRIX_H

#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new, empty matrix (no submatrices, 0 rows; one reference, the caller's)
 * over the source instance, which it holds with a reference, with the
 * environment of the instance's element (a reference).  A source whose
 * kernel instance is being updated first drops its loaded submatrices
 * (IE_ClearSubMat).  An instance of another base element reports
 * AO_INVALID_BASETYPE with "Expected AoMeasurement or AoSubMatrix, input is
 * <base element name>"; then, as for a NULL source or one without element,
 * AO_EVENT and NULL.  AO_NO_MEMORY and NULL when the record cannot be
 * made.  Traces entry and result. */
VARNEK_API ValueMatrix *ValueMatrix_Create(InstanceElement *source) VARNEK_NOEXCEPT;
/* The number of rows; -1 for a missing or wrong object.  Traces entry and
 * result. */
VARNEK_API int32_t ValueMatrix_GetRowCount(ValueMatrix *matrix) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  With the last one
 * the matrix is torn down: its column pool deleted, with the local-column
 * elements of its environment attached to the calling thread its source
 * instance given back through the deferred release (releaseRefThread) and
 * its environment given back, each submatrix unloaded (SM_UnLoad) and given
 * back and its row map freed.  A call during the tear-down returns true and
 * changes nothing.  A wrong object reports AO_WRONG_OBJECT with "expected:
 * ValueMatrix, input: %d adres %p"; false for a missing or wrong object. */
VARNEK_API ivbool ValueMatrix_Delete(ValueMatrix *matrix) VARNEK_NOEXCEPT;
/* ValueMatrix_Delete with its entry and result traced (for the binding). */
VARNEK_API ivbool ValueMatrix_Delete_E(ValueMatrix *matrix) VARNEK_NOEXCEPT;
/* Checks the object and returns true; releases nothing. */
VARNEK_API ivbool ValueMatrix_Destroy(ValueMatrix *matrix) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool ValueMatrix_IncreaseRef(ValueMatrix *matrix) VARNEK_NOEXCEPT;
/* The print operation: traces "Value Matrix (%p)\n"; true.  A missing object
 * traces "No object expect ValueMatrix.\n", a wrong one "Wrong object type
 * %s.\n"; above trace level 20 both are also reported (AO_NO_OBJECT,
 * AO_WRONG_OBJECT); false. */
VARNEK_API ivbool ValueMatrix_Print(ValueMatrix *matrix) VARNEK_NOEXCEPT;
/* The copy operation: a new matrix (one reference, the caller's) over the
 * same source instance (a reference of its own) with the same source base
 * element, without environment (later operations reach it through the
 * source).  A matrix without submatrices passes on its row count.  One with
 * submatrices is copied without them, with 0 rows and 0 submatrices, and
 * reports AO_NOT_IMPLEMENTED with "Copy the index and the submatrix".  NULL
 * with AO_NO_MEMORY when the record cannot be made. */
VARNEK_API ValueMatrix *ValueMatrix_Copy(ValueMatrix *matrix) VARNEK_NOEXCEPT;

/* ---- columns ------------------------------------------------------------------
 *
 * Each routine traces entry and result and attaches the local-column
 * elements of the matrix's environment to the calling thread for the call.
 * Patterns are matched against the column names with wildcards, case kept:
 * "*" matches every column, a NULL pattern none.  Results belong to the
 * caller (object lists: ObjectListDelete, each Column with a reference;
 * string lists: StringListDelete). */

/* The number of columns, counted once and kept: over a measurement the
 * measurement quantities of the measurement (the count of the last
 * measurement-quantity element whose listing succeeds; 0 without one), over
 * a submatrix its local columns; a fill from one submatrix sets it to that
 * submatrix's local columns.  Another source base element reports
 * AO_INVALID_BASETYPE with "Source object of the valuematrix is wrong,
 * expected AoMeasurement or AoSubmatrix. Objecttype = %d".  -1 for a missing
 * or wrong object. */
VARNEK_API int32_t ValueMatrix_GetColumnCount(ValueMatrix *matrix) VARNEK_NOEXCEPT;
/* The pooled columns whose name matches the pattern, in pool order, the
 * pool filled first when it was not made yet (over a measurement one
 * Column per measurement quantity, over a submatrix one per local column
 * with a quantity).  A list of count 0 when none matches.  NULL after
 * AO_EVENT when the pool cannot be filled, AO_NO_MEMORY. */
VARNEK_API ObjectList *ValueMatrix_GetColumns(ValueMatrix *matrix, const char *pattern) VARNEK_NOEXCEPT;
/* The same, only the independent columns (a list of count 0 when none). */
VARNEK_API ObjectList *ValueMatrix_GetIndependentColumns(ValueMatrix *matrix, const char *pattern) VARNEK_NOEXCEPT;
/* The same, only the scaling columns (a list of count 0 when none). */
VARNEK_API ObjectList *ValueMatrix_GetScalingColumns(ValueMatrix *matrix, const char *pattern) VARNEK_NOEXCEPT;
/* The names of the columns of ValueMatrix_GetColumns, in order; no column,
 * and also a failed listing, give a list of count 0.  NULL with AO_NO_MEMORY
 * only. */
VARNEK_API StringList *ValueMatrix_ListColumns(ValueMatrix *matrix, const char *pattern) VARNEK_NOEXCEPT;
/* The names of the independent columns; none reports AO_NOT_FOUND with "No
 * independent column.", then AO_EVENT and NULL. */
VARNEK_API StringList *ValueMatrix_ListIndependentColumns(ValueMatrix *matrix, const char *pattern) VARNEK_NOEXCEPT;
/* The names of the scaling columns; none (or a failed listing) gives a list
 * of count 0. */
VARNEK_API StringList *ValueMatrix_ListScalingColumns(ValueMatrix *matrix, const char *pattern) VARNEK_NOEXCEPT;
/* Not implemented: AO_NOT_IMPLEMENTED with "ValueMatrix_AddColumn", NULL. */
VARNEK_API Column *ValueMatrix_AddColumn(ValueMatrix *matrix, const char *name) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
