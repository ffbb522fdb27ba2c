/* Value matrices (kernel object type 1020): named N-dimensional arrays whose
 * cells are variables, each holding one value object.
 *
 * A matrix gets its shape once, as a dimension vector {n, d1, ..., dn} of
 * 32-bit words.  Its cells then stand in a tree of collections under the
 * root collection "valueMatrix": for n = 1 the root holds d1 variables; for
 * n > 1 it holds d1 collections, each holding the structure of the remaining
 * dimensions.  Names carry the index path: a collection at depth k is named
 * by the indices down to it, each followed by ", " ("0, ", "0, 2, "); a
 * variable by its full path with ", " between the indices ("0, 2, 1"; for
 * n = 1 "0", "1", ...).  Each collection holds its elements with a
 * reference; a cell starts as a variable without value.
 *
 * A cell is addressed by an index vector {n, i1, ..., in} with
 * 0 <= ik < dk.  The index check of the routines that take one reports
 * AO_OUT_OF_RANGE: "no index or dimension" for a missing vector or a matrix
 * without dimensions, "index <count> max <n>" for a count other than n, and
 * "index <ik> max <dk>" for each index outside its dimension; a matrix
 * without root collection then AO_NO_MATRIX with its name.
 *
 * Vectors say their own lengths: a routine reads the count word first and
 * then as many words as the vector says it holds (for a range vector, each
 * list's count and then that many indices).  A vector shorter than it says is
 * the caller's fault and is read past its end.
 *
 * Share flag: nonzero passes the value object itself (the receiver takes a
 * reference of its own), 0 passes a copy made by the object's copy
 * operation.
 *
 * Every routine first checks its matrix: a missing one is reported as
 * AO_NO_OBJECT ("ValMat"), another kind as AO_WRONG_OBJECT ("expected: VM,
 * input: <type>"); the routine then gives 0, false or NULL.  A step that
 * fails after a report of its own adds AO_EVENT; memory that runs out is
 * AO_NO_MEMORY.  No routine attaches the matrix to a thread; the cell
 * collections are attached to the calling thread by the collection routines
 * that walk them.  The reference count changes atomically. */
#ifndef IVREL_VALUE_MATRIX_H
#define IVREL_VALUE_MATRIX_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct ValMat ValMat;

/* The most dimensions a matrix takes (the depth of its collection tree). */
#define VM_MAX_DIMENSIONS 256

/* A new matrix with one reference (the caller's) and its root collection;
 * named by a string Generic of a copy of name with the print format "%s = "
 * (NULL: nameless); shaped by VM_SetDimension when dims is given (NULL: no
 * shape yet).  NULL after AO_EVENT when any step fails (AO_NO_MEMORY, or the
 * report of the failed VM_SetDimension): the half-made matrix is destroyed. */
IVREL_API ValMat *VM_Create(const char *name, const int32_t *dims) IVREL_NOEXCEPT;
/* The copy operation: a new matrix (one reference, the caller's) with a copy
 * of the name Generic (its print format included), the same dimensions, a
 * deep copy of the cell structure (every collection and variable copied,
 * each cell's value by its copy operation: the copy shares no value with the
 * source) and the read-only and temporary bits of the source.  NULL after
 * AO_EVENT when any part cannot be copied (a value without copy operation:
 * AO_NO_COPY_FUNCTION; AO_NO_MEMORY): the partial copy is destroyed. */
IVREL_API ValMat *VM_Copy(ValMat *matrix) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one gives
 * back the name and the root collection, which gives back every cell and so
 * each cell's reference on its value, and frees the dimension vector and the
 * record.  True without effect while the matrix is being destroyed. */
IVREL_API ivbool VM_Delete(ValMat *matrix) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool VM_IncreaseRef(ValMat *matrix) IVREL_NOEXCEPT;

/* The name's text: share nonzero the matrix's own text (valid until the name
 * changes or the matrix is destroyed), 0 a new copy that the caller frees
 * (NULL with AO_NO_MEMORY when it cannot be made).  NULL with AO_NO_NAME
 * ("ValueMatrix") for a nameless matrix. */
IVREL_API char *VM_GetName(ValMat *matrix, ivbool share) IVREL_NOEXCEPT;
/* Replaces the name's text by a copy of text (NULL: the empty text), or
 * gives a nameless matrix a string Generic of it without print format; true.
 * A read-only matrix refuses (AO_IS_READONLY with its name, false); a copy
 * that cannot be made gives AO_EVENT and false, the old name kept. */
IVREL_API ivbool VM_SetName(ValMat *matrix, const char *text) IVREL_NOEXCEPT;

/* Gives the matrix its shape: stores a copy of dims and builds the cell
 * structure in index order.  True when every cell was made.  False for:
 * a matrix that has dimensions already (AO_DIM_ALREADY_SET with its name,
 * nothing changed); a matrix without root collection (AO_NO_MATRIX with its
 * name); a missing vector (AO_OUT_OF_RANGE "no index or dimension"); a
 * dimension count n outside 1 to VM_MAX_DIMENSIONS (AO_OUT_OF_RANGE
 * "dimensions <n> max <VM_MAX_DIMENSIONS>") or a shape of more than
 * 2147483647 cells (AO_OUT_OF_RANGE "cells max 2147483647"), both
 * after AO_EVENT with nothing stored; a dimension of 0 or less
 * (AO_OUT_OF_RANGE "Dimension <k>: <dk>"), or a cell or collection that
 * cannot be made (AO_NO_MEMORY), after AO_EVENT: the
 * dimensions then stay recorded, the structure stays as far as it was built,
 * and a later lookup of a cell that was not built fails with a report. */
IVREL_API ivbool VM_SetDimension(ValMat *matrix, const int32_t *dims) IVREL_NOEXCEPT;
/* The size dk of dimension k (1-based).  0 without a report for a matrix
 * without dimensions; 0 with AO_OUT_OF_RANGE "index <k> max <n + 1>" for k
 * outside 1 to n. */
IVREL_API int32_t VM_GetDimension(ValMat *matrix, int32_t k) IVREL_NOEXCEPT;

/* Stores object in the cell at index (share flag, see above; NULL empties
 * the cell), giving back the cell's reference on its old value; the caller
 * keeps its own reference.  True.  False after the index check's report and
 * AO_EVENT, for a read-only matrix (AO_IS_READONLY with its name), and when
 * the copy cannot be made (AO_EVENT): the cell then keeps its old value. */
IVREL_API ivbool VM_SetObject(ValMat *matrix, const int32_t *index, void *object, ivbool share) IVREL_NOEXCEPT;
/* The cell's value: share nonzero the object itself with a reference added
 * for the caller, 0 a new copy by its copy operation; the caller gives either
 * back with releaseRef.  NULL without a report for a cell without value;
 * NULL after AO_EVENT when the index check fails or the copy cannot be
 * made. */
IVREL_API void *VM_GetObject(ValMat *matrix, const int32_t *index, ivbool share) IVREL_NOEXCEPT;
/* The value pointer of the cell's Generic (GEN_GetValue: the text of a
 * string or a date, else the value's bytes), the Generic's own, valid while
 * the cell holds that Generic.  NULL after AO_EVENT when the index check
 * fails; NULL after AO_NO_OBJECT ("Generic") for a cell without value, after
 * AO_WRONG_OBJECT "expected: GEN (return object), input: <type>" for a value
 * of another kind. */
IVREL_API void *VM_GetValue(ValMat *matrix, const int32_t *index) IVREL_NOEXCEPT;
/* As VM_GetValue, giving the Generic's string print (its own text buffer,
 * valid until its next string print or its destruction; not freed by the
 * caller). */
IVREL_API char *VM_GetValueString(ValMat *matrix, const int32_t *index) IVREL_NOEXCEPT;

/* A new matrix (one reference, the caller's) of a rectangular selection of
 * the cells.  The range vector is {n, m1, a1, ..., am1, m2, b1, ..., bm2,
 * ...}: for each dimension in order a count mk and mk indices of that
 * dimension.  The result has the dimensions {n, m1, ..., mn} and is named
 * "copy of range of <name>" ("copy of range of unknown" for a nameless
 * source); its cell (j1, ..., jn) holds the value of the source's cell
 * (list1[j1], ..., listn[jn]): with share nonzero the same object (both
 * matrices hold a reference), with 0 a copy of its own.  NULL for a missing
 * range (AO_OUT_OF_RANGE "No range"); NULL after AO_EVENT when the range
 * fails the index check (its count must be n, and the last index of each
 * list is checked; a list of no indices is AO_OUT_OF_RANGE "No range"), the
 * result cannot be made, a source cell is outside the matrix (index check
 * report) or has no value, or a value cannot be stored: the result is then
 * destroyed. */
IVREL_API ValMat *VM_GetValMatRange(ValMat *matrix, const int32_t *range, ivbool share) IVREL_NOEXCEPT;

/* Set the read-only bit (blocks VM_SetObject and VM_SetName) or the
 * temporary bit (stored and copied only) to the lowest bit of flag; true. */
IVREL_API ivbool VM_SetReadOnly(ValMat *matrix, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool VM_SetTemporary(ValMat *matrix, ivbool flag) IVREL_NOEXCEPT;

/* The print operation: writes one line to the trace, "Value matrix: <name>"
 * followed by "\nNumber of dimensions: <n>\n" and "Dimension <k>: <dk>\n" for
 * k = 1 to n (or "No dimension\n"), and "No value matrix.\n" for a matrix
 * without root collection; then prints the root collection, each cell
 * through its print operation.  True; false for a missing matrix ("vm_Print:
 * No Object." traced) or another kind ("vm_Print: Wrong Object Type."
 * traced), each also reported as above, and when the line cannot be made
 * (AO_NO_MEMORY). */
IVREL_API ivbool VM_Print(ValMat *matrix) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
