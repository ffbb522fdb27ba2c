// The record of the extended query's rest iterator and its header
// operations that the library does not export, for the result records that
// hold such an iterator.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_query_records.h"

struct ElemResultSetExtSeqIterator {
    ObjectHeader header;
    int32_t deleting;           // set when the last reference has gone
    Selection *selection;       // one reference; none for an empty iterator
    int32_t columns;            // result columns of the selection, fixed at creation
    int32_t rows;               // result rows, fixed at creation
    int32_t position;           // the next row to hand out
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

extern "C" {
// The header's copy: a new empty iterator with AO_NOT_IMPLEMENTED.
ElemResultSetExtSeqIterator *ElemResultSetExtSeqIterator_Copy(ElemResultSetExtSeqIterator *it) noexcept;
// The header's print.
ivbool ElemResultSetExtSeqIterator_Print(ElemResultSetExtSeqIterator *it) noexcept;
}

// The untraced workers of the iterator's routines, for the extended query.
// The next n rows (clipped to the rows left) as a new portion grouped by
// element, the position advanced past them; none, without a report, without
// a selection or rows; none after a report (the position kept) when a column
// cannot be read: AO_OUT_OF_RANGE for a column with fewer rows than the
// first, AO_NO_MEMORY.
ElemResultSetExtSequence *ElemResultSetExtSeqIterator_NextN_I(ElemResultSetExtSeqIterator *it, int32_t n) noexcept;
// The number of rows.
int32_t ElemResultSetExtSeqIterator_GetCount_I(ElemResultSetExtSeqIterator *it) noexcept;
// A new portion with the groups and columns of the result (name, unit, data
// type) and no values; none without a selection, none after a report.
ElemResultSetExtSequence *ElemResultSetExtSeqIterator_GetEmptyResult(ElemResultSetExtSeqIterator *it) noexcept;
