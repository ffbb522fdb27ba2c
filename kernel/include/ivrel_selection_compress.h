/* The folding of the result columns a storage driver filled itself: a
 * driver delivers a sequence-valued attribute one row per value, as three
 * adjacent result columns (the values, then the 64-bit instance id of each
 * row, 0 for a row without value, then the 32-bit position of the value in
 * its instance's sequence); SEL_CompressAttrValues makes one row per
 * instance of them again. */
#ifndef IVREL_SELECTION_COMPRESS_H
#define IVREL_SELECTION_COMPRESS_H

#include "ivrel_base.h"
#include "ivrel_selection.h"

IVREL_EXTERN_C_BEGIN

/* Folds the selection's result columns.  A column is compound when its data
 * type code is above DT_BLOB and not DT_ENUM; the two columns behind it are
 * its id and ordinal columns.  The rows are those of the first column that
 * has values.
 *   - A compound column's rows are folded in order: a row of id 0 is a
 *     folded row of its own without values (flag 0); a row of the id before
 *     it adds its value when its ordinal differs from the one before and its
 *     flag is 15 (rows repeating an ordinal add nothing); a row of a new id
 *     starts a folded row with its flag and, when that flag is 15, its value
 *     (an empty one when the column has no value there).  The column then
 *     holds the kept values and one flag per folded row; except for
 *     DT_COMPLEX, DT_DCOMPLEX and DT_EXTERNALREFERENCE columns the values'
 *     index list holds the first kept value of each folded row and, last,
 *     the number of kept values, so that folded row k holds the values
 *     index[k] .. index[k+1]-1.
 *   - Every other column keeps one value and flag per folded row of the
 *     first compound column: that of its first source row (or of the
 *     larger of that row and the folded row's index entry of any compound
 *     column), up to the last row.
 *   - The id and ordinal columns are taken out.
 * A column without a flags stream counts all flags (15) for the rows it has
 * a value of and keeps no flags stream.  With no rows the id and ordinal
 * columns are only taken out.  True, also when there are no columns or no
 * compound column (nothing changes).  False, with the selection left as it
 * was: AO_WRONG_STRUCTURE ("SEL_CompressAttrValues: column %d without its id
 * and ordinal columns"), AO_WRONG_DATATYPE for an id or ordinal column that
 * holds no integers (DT_SHORT, DT_LONG, DT_LONGLONG), AO_NO_MEMORY when
 * memory runs out, AO_EVENT after the report of values that cannot be
 * copied into a new Sequence.  A missing selection reports AO_NO_OBJECT
 * ("Selection"), another kind AO_WRONG_OBJECT ("expected: SEL, input: %d").
 * Called by storage drivers. */
IVREL_API ivbool SEL_CompressAttrValues(Selection *selection) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
