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
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_ts_value.h"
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

/* ---- reading -------------------------------------------------------------------
 *
 * Each routine traces entry and result and attaches the local-column
 * elements of the matrix's environment to the calling thread for the call.
 * Rows are counted from 0; a row in which a submatrix has no point gives
 * flag 0 for that submatrix's columns; where several submatrices have a
 * value in one row the last one in the matrix's order gives it.  A part of
 * a local column is read through a kernel view ("View of column") over the
 * points the rows need.  Results belong to the caller. */

/* A new value sequence (TS_ValueSeq_Delete) of the column over `count` rows
 * from `start` (count 0: to the end; a count past the last row is cut):
 * values of the data type of the column's local column, in the unit of the
 * matrix's own column of that name when that has a unit other than the
 * stored one, and one flag per row (the local column's flags; 15 without
 * any).  The matrix's own column is the pooled one of the column's name;
 * none: AO_NOT_FOUND "Column %s in the value matrix", NULL.  A start below
 * 0 or past the row count: AO_BAD_PARAMETER "startPoint %d, out of range
 * %d", NULL; a start equal to the row count reads nothing.  A negative
 * count: NULL.  Each submatrix gives its local column of the name, else
 * the one of the column's quantity that lies in that submatrix.  Per-row
 * faults are reported and leave the row with flag 0: AO_OUT_OF_RANGE
 * ("index %ld, noValues %ld for column %s"), AO_NOT_IMPLEMENTED ("Datatype
 * %s") for DT_BOOLEAN, DT_LONGLONG and DT_ID; DT_BLOB rows get flags only;
 * text and date rows without a value get an empty text.  No submatrix with
 * the column: AO_NOT_FOUND "Localcolumn for Column %s" and the sequence
 * (all flags 0).  Values that cannot be read (a last error other than
 * AO_UNKNOWN_ERROR) fail the call.  NULL then adds AO_EVENT. */
VARNEK_API TS_ValueSeq *ValueMatrix_GetValueVector(ValueMatrix *matrix, Column *column, int32_t start,
                                                   int32_t count) VARNEK_NOEXCEPT;
/* A new stream (NameValueSeqUnitStreamDelete) of one record per column of
 * the list, in order: the column's name, its unit, and its values as
 * ValueMatrix_GetValueVector reads them.  A NULL or empty list:
 * AO_BAD_PARAMETER "No columns of method getValue of interface
 * ValueMatrix", NULL.  A column that cannot be read is left out when the
 * last error is AO_UNKNOWN_ERROR, otherwise the call fails; either way with
 * AO_EVENT.  No record at all: AO_EVENT, NULL. */
VARNEK_API NameValueSeqUnitStream *ValueMatrix_GetValue(ValueMatrix *matrix, ObjectList *columns, int32_t start,
                                                        int32_t count) VARNEK_NOEXCEPT;
/* A new iterator (NameValueUnitIterator_Delete) over one record per
 * distinct local-column name of the submatrices, in the order met
 * (submatrix order, then column order): named after the column's quantity
 * (with the unit of its Column, values in that unit) or, without one,
 * after the column (its own unit); the value and flag of the row's point
 * (the value ValueMatrix_GetValueVector gives for that row: computed by the
 * column's representation, not the stored raw value), or flag 0 and an
 * empty value of the column's type where the submatrix has no point in the
 * row.  A point at or past the row count:
 * AO_BAD_PARAMETER "meaPoint = %d out of range, max %d"; a negative one
 * "meaPoint = %d starts with 0"; NULL.  NULL also after AO_EVENT when the
 * matrix's structure or a submatrix's columns cannot be had, or a value
 * cannot be read (a last error other than AO_UNKNOWN_ERROR), AO_NO_MEMORY. */
VARNEK_API NameValueUnitIterator *ValueMatrix_GetValueMeaPoint(ValueMatrix *matrix, int32_t point) VARNEK_NOEXCEPT;

/* ---- writing ---------------------------------------------------------------------
 *
 * Both routines trace entry and result and work only on a matrix over a
 * submatrix instance (else AO_INVALID_BASETYPE "Source object of the
 * valuematrix is wrong for modification, expected AoSubmatrix. Objecttype =
 * %d"), only while the instance's session has a transaction open (else
 * AO_TRANSACTION_NOT_ACTIVE), and under a user group only with UPDATE on
 * the submatrix instance (else AO_ACCESS_DENIED "Update of the values of
 * submatrix %s").  The values go to the storage driver at once through a
 * kernel view over the points concerned (ENV_PutSubMat) and are not entered
 * in the transaction; commit and abort do not touch them.  Every argument
 * is checked before anything changes: a refused call leaves the matrix, the
 * instance and the store as they were.  After a successful call the
 * matrix's row count, the kernel submatrix's number of rows and the
 * instance's "number_of_rows" (written to the store with the instance) are
 * equal.  Through a driver that gathers the puts of a commit (driver
 * selection 0x2000) the values and the instance with its new row count go
 * to the store as one commit (ENV_EndCommit), kept whole or not at all.  A
 * put that fails, or a commit not kept, gives the matrix and
 * "number_of_rows" their old row count back, and the store and the
 * session's columns their old values (a column whose values were written
 * before the failure reads them from the store again).  The input stays
 * the caller's. */

/* Writes the records of the stream (each names a local column of the
 * submatrix, case-blind, or, as the matrix's columns are named, its
 * measurement quantity, exactly; it carries the values and flags; the unit
 * is not used) with the set type: 0 INSERT before row `start` (0 .. row count), 1
 * APPEND after the last row (`start` not used), 2 UPDATE from `start`, 3
 * REMOVE from `start`; n, the number of values of the first record, is the
 * number of points.  UPDATE and REMOVE need start + n within the rows.
 * Every record must hold at least n values (APPEND exactly n) of its
 * column's data type; INSERT and APPEND need a record for every explicit
 * column; a record of INSERT, APPEND or UPDATE whose name no column has,
 * or whose column holds no explicit values (an implicit or raw sequence
 * representation: values written as raw values would read back
 * otherwise), is refused (AO_BAD_PARAMETER "No column <name> in the
 * submatrix", "Column <name> holds no explicit values (sequence
 * representation <code>)").  INSERT and
 * UPDATE write the first n values, and the flags when there are at least n
 * (the first n); APPEND writes flags only when there are exactly n.  The row
 * count grows by n (INSERT, APPEND), stays (UPDATE) or shrinks by n
 * (REMOVE); after INSERT and UPDATE the kernel submatrix is unloaded.  An
 * empty stream (n 0) writes nothing and gives true.  Refusals: a NULL
 * stream AO_BAD_PARAMETER "No values to handle"; another set type
 * AO_WRONG_ARGUMENTS "SetType"; a start outside the rows, short records,
 * wrong data types, uncovered columns AO_BAD_PARAMETER naming the cause.
 * True when written; false (with AO_EVENT) otherwise; a missing or wrong
 * matrix: false after the object check. */
VARNEK_API ivbool ValueMatrix_SetValue(ValueMatrix *matrix, int32_t setType, int32_t start,
                                       NameValueSeqUnitStream *values) VARNEK_NOEXCEPT;
/* Removes `count` points from `point` on of the submatrix.  The names must
 * cover every local column of the submatrix by the name of its measurement
 * quantity (exact compare) and name nothing else.  Refusals, each
 * AO_BAD_PARAMETER: "meaPoint = %d starts with 0", "meaPoint = %d out of
 * range, max %d", a count below 1, "meaPoint + count = %d out of range, max
 * %d", no names, "column %s not covered by the names" (the first column
 * whose quantity is not named), "column %s not found" (a name no column
 * has); a column without quantity or a nameless quantity: AO_NOT_FOUND.
 * Then the row count shrinks by count and the kernel submatrix is unloaded;
 * a failure to set "number_of_rows" is passed over.  True when removed;
 * false after the reports. */
VARNEK_API ivbool ValueMatrix_RemoveValueMeaPoint(ValueMatrix *matrix, StringList *names, int32_t point,
                                                  int32_t count) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
