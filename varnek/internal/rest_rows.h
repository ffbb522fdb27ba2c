// The rows of a query result beyond its first page, read from the store only
// when a rest iterator of the result is first read.
//
// A query with how_many n asks the store for n + 1 rows: the first n are
// the page, the one more tells that a rest exists.  The rest is then not
// read at once: the result's rest iterators (one per column) share one
// RestRows, which keeps what evaluates the query once more: the queried
// element, its selection (conditions, joins, sort order, selected
// attributes) and the element's selection state of the query (the related
// instance, the user group).  The first read of any of the iterators
// evaluates the selection again with every row, in the same order, and
// takes the rows from n on of each column; the element's own selection
// state of that moment is put back afterwards.  The rows are those the
// store holds at that read.  The environment is held until the read.  A
// rest iterator of a closed session's result is refused before it reads
// (see refuse_closed).
//
// A failed read is reported each time the rows are asked for (AO_EVENT
// after its cause); it is not tried again.
#pragma once

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_environment.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"

namespace varnek {

struct RestRows;

// A new RestRows with one holder (its creator's) for `columns` columns,
// skipping the first `skip` rows; it takes a reference of the environment,
// the element and the selection, and takes over the saved state.  None
// after AO_NO_MEMORY (the state is then freed).
RestRows *rest_rows_create(Environment *environment, ApplElem *element, Selection *selection, SavedSelect *state,
                           int32_t skip, int32_t columns) noexcept;
void rest_rows_hold(RestRows *rows) noexcept;
// Gives back one holder; the last one frees everything.
void rest_rows_release(RestRows *rows) noexcept;
// The rest of column `column` (a new reference), read from the store on the
// first call of any column; none after a report.
Sequence *rest_rows_column(RestRows *rows, int32_t column) noexcept;

}  // namespace varnek
