// The record of the extended query's rest iterator and its header
// operations that the library does not export, for the result records that
// hold such an iterator.
#pragma once

#include <cstdint>

#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"

struct ElemResultSetExtSeqIterator {
    ObjectHeader header;
    int32_t deleting;      // set when the last reference has gone
    Selection *selection;  // one reference; none for an empty iterator
    int32_t columns;       // result columns of the selection, fixed at creation
    int32_t rows;          // result rows, fixed at creation
    int32_t position;      // the next row to hand out
};

extern "C" {
// The header's copy: a new empty iterator with AO_NOT_IMPLEMENTED.
ElemResultSetExtSeqIterator *ElemResultSetExtSeqIterator_Copy(ElemResultSetExtSeqIterator *it) noexcept;
// The header's print.
ivbool ElemResultSetExtSeqIterator_Print(ElemResultSetExtSeqIterator *it) noexcept;
}
