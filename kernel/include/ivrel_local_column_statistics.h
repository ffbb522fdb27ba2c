/* The unit check of the values a local column holds in memory. */
#ifndef IVREL_LOCAL_COLUMN_STATISTICS_H
#define IVREL_LOCAL_COLUMN_STATISTICS_H

#include "ivrel_base.h"
#include "ivrel_local_column.h"

IVREL_EXTERN_C_BEGIN

/* Keeps the values held in memory in an acceptable unit.  True at once for
 * a column without raw value sequence or not loaded.  Otherwise it looks at
 * the unit id of the sequence that holds the values: with the raw flag
 * nonzero the raw values; else the raw values for representations 0 and 7,
 * the expanded values for the others (expanded first; true when there are
 * none).  A unit id of 0, the column's unit id, or the requested unit (low
 * and high word; 0, 0: none requested) gives true; any other unloads the
 * column (LC_UnLoad: an expanded column gives up its expanded values only)
 * and gives the unload's result.  The column is attached to the calling
 * thread.  False after the report of a missing column (AO_NO_OBJECT
 * "LocalColumn") or another kind (AO_WRONG_OBJECT "expected: LC, input:
 * %d"). */
IVREL_API ivbool LC_CheckUnit(LocalColumn *column, uint32_t unitLow, uint32_t unitHigh, uint8_t raw) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
