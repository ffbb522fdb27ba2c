/* ElemResultSetExtSeqIterator: the API object (type code
 * OBJ_API_ELEMRESULTSETEXTSEQITERATOR) that holds the rest of the rows of an
 * extended query's result.  The rows stay in the kernel Selection that
 * evaluated the query; the iterator holds one reference of it.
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

IVREL_EXTERN_C_END

#endif
