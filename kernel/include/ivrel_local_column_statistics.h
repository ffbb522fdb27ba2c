/* Statistics over the raw values of a local column, their linear calibration
 * in place, and the unit check of the values a column holds in memory.
 *
 * The statistics and the calibration work on the raw values held in memory:
 * they neither load nor expand the column, so a caller loads it first (for
 * example with LC_GetValue).  Supported raw data types: DT_SHORT and DT_LONG
 * (read signed), DT_FLOAT and DT_DOUBLE.
 *
 * Each of them first checks the column (AO_NO_OBJECT "LocalColumn" for a
 * missing one, AO_WRONG_OBJECT "expected: LC, input: %d" for another kind)
 * and then attaches it to the calling thread.  A statistic that fails gives
 * its failure value, after a wrong object too; callers tell a failure from
 * that value together with the reports made.  The failures after the object
 * check:
 *   - no raw value sequence: AO_NO_SEQUENCE with the column's name;
 *   - another raw data type: AO_NOT_IMPLEMENTED "Data type %d" (the type
 *     code) and AO_EVENT;
 *   - raw values that cannot be walked (a count without values): the
 *     sequence's AO_NO_VALUE, AO_EVENT and AO_EVENT;
 *   - a sequence of count 0: AO_NO_VALUE with the column's name and AO_EVENT;
 *   - a result that is not a number (values that are not numbers in an
 *     average or deviation, a mean that is not a number, values of which
 *     none is a number in a maximum or minimum): AO_MATH_ERROR with the
 *     column's name and AO_EVENT. */
#ifndef IVREL_LOCAL_COLUMN_STATISTICS_H
#define IVREL_LOCAL_COLUMN_STATISTICS_H

#include "ivrel_base.h"
#include "ivrel_local_column.h"

IVREL_EXTERN_C_BEGIN

/* The arithmetic mean of the raw values, as a running mean in double
 * precision.  2.2250738585072014e-308 (the smallest normal double) on
 * failure. */
IVREL_API double LC_CalcAvg(LocalColumn *column) IVREL_NOEXCEPT;
/* The population standard deviation of the raw values around the mean given
 * (not read when NULL: the column's LC_CalcAvg is taken): the square root of
 * the sum of the squared differences divided by the number of raw values, in
 * double precision.  1.7976931348623157e+308 (the largest double) on failure,
 * also after a failed average (its reports and then AO_EVENT). */
IVREL_API double LC_CalcDev(LocalColumn *column, const double *mean) IVREL_NOEXCEPT;
/* The largest raw value as a double (the first of equal ones); values that
 * are not numbers are passed over.  2.2250738585072014e-308 on failure. */
IVREL_API double LC_CalcMax(LocalColumn *column) IVREL_NOEXCEPT;
/* The smallest raw value as a double; values that are not numbers are passed
 * over.  1.7976931348623157e+308 on failure. */
IVREL_API double LC_CalcMin(LocalColumn *column) IVREL_NOEXCEPT;
/* Every raw value x becomes x * factor + offset in place (Calibrate_Int2,
 * Calibrate_Int4, Calibrate_Real4, Calibrate_Real8: computed in double
 * precision, a float result rounded to float, integers truncated toward zero
 * and held to their type's range).  The expanded values and the values
 * converted into another unit, which were computed from the old raw values,
 * are dropped; the unit id, load state and memory caches stay.  Unloading
 * and loading again bring back the stored values.  True, also for a raw
 * sequence of count 0; false after the reports listed above (no raw value
 * sequence, another data type, values that cannot be walked). */
IVREL_API ivbool LC_Calibrate(LocalColumn *column, double factor, double offset) IVREL_NOEXCEPT;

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
