/* ElemResultSetExtSeqIterator: the API object (type code
 * OBJ_API_ELEMRESULTSETEXTSEQITERATOR) that holds the rest of the rows of an
 * extended query's result.  The rows stay in the kernel Selection that
 * evaluated the query; the iterator holds one reference of it.  It hands
 * the rows out in portions: an ElemResultSetExtSequence with one
 * ElemResultSetExt per element the result columns belong to (in the order
 * the columns first name it), each holding that element's columns in their
 * order as NameValueSeqUnitId records (a column whose name the group already
 * holds is left out): the column's name, the unit id of its values, and the
 * portion's values and flags (15 for every row of a column without flags).
 * A column of values with an index list gives its values of the portion's
 * rows and an index list of one entry per row; complex values and external
 * references give their values only.
 *
 * The iterator begins with the common object header, so releaseRef and
 * increaseRef work on it; a new iterator has one reference, its creator's.
 * The header's copy operation gives a new empty iterator (no selection, no
 * rows) and reports the warning AO_NOT_IMPLEMENTED ("Copy ElemResultSetExtSeq
 * iterator"); its print operation writes "ElemResultSetExtSeqIterator:
 * noValues <rows>  noAttr <columns> next <position> (<address>)".
 *
 * Every routine first checks its iterator: a missing one reports
 * AO_NO_OBJECT ("ElemResultSetExtSeqIterator"), another object
 * AO_WRONG_OBJECT ("expected: ElemResultSetExtSeqIterator, input: <type
 * code>"); the routine then gives NULL or false.
 *
 * Reference counts change atomically; the position is not locked: an
 * iterator serves one thread at a time. */
#ifndef VARNEK_ELEM_RESULT_SET_EXT_SEQ_ITERATOR_H
#define VARNEK_ELEM_RESULT_SET_EXT_SEQ_ITERATOR_H

#include "ivrel_selection.h"
#include "varnek_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct ElemResultSetExtSeqIterator ElemResultSetExtSeqIterator;
struct ElemResultSetExt;
struct ElemResultSetExtSequence;

/* A new iterator over the result columns of the selection (a reference of
 * it taken), positioned at start: its columns are the selection's result
 * columns, its rows the number of values of the first column.  NULL gives
 * an empty iterator (no rows).  NULL with AO_NO_MEMORY. */
VARNEK_API ElemResultSetExtSeqIterator *ElemResultSetExtSeqIterator_Create(Selection *selection,
                                                                           int32_t start) VARNEK_NOEXCEPT;
/* Gives back one reference; the last gives back the selection's reference
 * and frees the iterator.  True.  The iterator's delete operation. */
VARNEK_API ivbool ElemResultSetExtSeqIterator_Delete(ElemResultSetExtSeqIterator *it) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool ElemResultSetExtSeqIterator_IncreaseRef(ElemResultSetExtSeqIterator *it) VARNEK_NOEXCEPT;
/* The number of rows, whatever the position (0 for an empty or destroyed
 * iterator). */
VARNEK_API int32_t ElemResultSetExtSeqIterator_GetCount(ElemResultSetExtSeqIterator *it) VARNEK_NOEXCEPT;
/* The next n rows (clipped to the rows left) as a new portion, the caller's
 * (ElemResultSetExtSequenceDelete); the position moves past them.  NULL
 * without a report at the end, for n below 1 and for an empty iterator.
 * NULL after a report, the position kept, when a portion cannot be built
 * whole: AO_OUT_OF_RANGE for a result column with fewer rows than the first
 * (or whose index list ends before the rows), AO_NO_MEMORY. */
VARNEK_API struct ElemResultSetExtSequence *ElemResultSetExtSeqIterator_NextN(ElemResultSetExtSeqIterator *it,
                                                                              int32_t n) VARNEK_NOEXCEPT;
/* NULL: rows are handed out in portions only; an iterator over rows reports
 * AO_NOT_IMPLEMENTED ("ElemResultSetExtSeqIterator_NextOne"), an empty one
 * nothing. */
VARNEK_API struct ElemResultSetExt *ElemResultSetExtSeqIterator_NextOne(ElemResultSetExtSeqIterator *it)
    VARNEK_NOEXCEPT;
/* Sets the position to the first row; true. */
VARNEK_API ivbool ElemResultSetExtSeqIterator_Reset(ElemResultSetExtSeqIterator *it) VARNEK_NOEXCEPT;
/* Gives back the selection's reference and keeps the object as an empty
 * iterator (no rows) until its last reference goes; true. */
VARNEK_API ivbool ElemResultSetExtSeqIterator_Destroy(ElemResultSetExtSeqIterator *it) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
