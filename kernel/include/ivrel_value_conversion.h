/* Value conversions: texts to binary values and value arrays, the scalar
 * readers of value pointers, and the calibration routines that apply a linear
 * unit conversion to a value in place.
 *
 * A value pointer is, for DT_STRING and DT_DATE, the text itself, and for
 * every other type a pointer to the value laid out as a value cell (for
 * DT_BYTESTR a ByteStream record, for DT_BLOB a BlobRecord, ivrel_stream.h).
 * Numbers are read in the C locale, whatever the process locale is. */
#ifndef IVREL_VALUE_CONVERSION_H
#define IVREL_VALUE_CONVERSION_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* Factor and offset of a linear conversion: value * factor + offset. */
typedef struct CalibrationFactors {
    double factor;
    double offset;
} CalibrationFactors;

/* A new value of the data type parsed from the text (caller frees it, and for
 * DT_BYTESTR and DT_BLOB also the bytes and header it points to).  NULL for a
 * missing text (no report), an unsupported type (warning AO_NOT_IMPLEMENTED)
 * or when memory runs out (AO_NO_MEMORY). */
IVREL_API void *ConvertStringToValue(const char *text, int32_t dataType) IVREL_NOEXCEPT;
/* A new array (caller frees) of the values listed, white-space separated, in
 * the text; the number of values goes to *countOut.  DS_STRING and DS_DATE
 * give a packed string sequence of the words; DS_COMPLEX and DS_DCOMPLEX take
 * real and imaginary parts as separate words and count the pairs.  NULL with
 * AO_WRONG_ARGUMENTS for a missing text or countOut, AO_NOT_IMPLEMENTED for a
 * type without a rule, AO_NO_MEMORY. */
IVREL_API void *ConvertStringToValueSeq(const char *text, int32_t sequenceType, int32_t *countOut) IVREL_NOEXCEPT;

/* Scalar readers: the value the pointer points to; a missing pointer reports
 * AO_NO_VALUE and gives 0. */
IVREL_API uint8_t ConvertValueToBoolean(const void *value) IVREL_NOEXCEPT;
IVREL_API uint8_t ConvertValueToByte(const void *value) IVREL_NOEXCEPT;
IVREL_API int16_t ConvertValueToShort(const void *value) IVREL_NOEXCEPT;
IVREL_API int32_t ConvertValueToLong(const void *value) IVREL_NOEXCEPT;
IVREL_API float ConvertValueToFloat(const void *value) IVREL_NOEXCEPT;
IVREL_API double ConvertValueToDouble(const void *value) IVREL_NOEXCEPT;
/* A text value is its own pointer: the argument comes back, nothing is
 * checked or copied. */
IVREL_API char *ConvertValueToString(void *value) IVREL_NOEXCEPT;
IVREL_API char *ConvertValueToDate(void *value) IVREL_NOEXCEPT;

/* value := value * factor + offset, in place, computed in double precision;
 * integers are truncated toward zero and held to their type's range.  True;
 * false (AO_WRONG_ARGUMENTS) for a missing argument. */
IVREL_API ivbool Calibrate_Int2(int16_t *value, const CalibrationFactors *factors) IVREL_NOEXCEPT;
IVREL_API ivbool Calibrate_Int4(int32_t *value, const CalibrationFactors *factors) IVREL_NOEXCEPT;
IVREL_API ivbool Calibrate_Real4(float *value, const CalibrationFactors *factors) IVREL_NOEXCEPT;
IVREL_API ivbool Calibrate_Real8(double *value, const CalibrationFactors *factors) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
