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
 * DT_BYTESTR and DT_BLOB also the bytes and header it points to).  A number
 * must be the whole text, white space around it aside: DT_SHORT, DT_BYTE and
 * DT_LONG a decimal integer within the type's range (DT_BYTE 0 to 255),
 * DT_FLOAT and DT_DOUBLE a real number as strtod reads it, DT_LONGLONG "0x"
 * with hexadecimal digits or a decimal integer within 64 bits, DT_BOOLEAN
 * "true", "false" (in any case) or a decimal integer (one beyond a byte gives
 * 1), DT_COMPLEX and DT_DCOMPLEX the
 * real part optionally followed by the imaginary part behind white space, a
 * comma or a 'j' ("1.5 2", "1.5 j2", "1.5,2"; none gives 0).  DT_STRING and
 * DT_DATE are copied; DT_BYTESTR takes hexadecimal pairs and DT_BLOB its
 * quoted text form, neither checked.  NULL for a missing text (no report), a
 * text that is no value of the type or a number outside the type's range
 * (AO_BAD_PARAMETER naming the text and the type), an unsupported type (warning AO_NOT_IMPLEMENTED) or when memory runs
 * out (AO_NO_MEMORY). */
IVREL_API void *ConvertStringToValue(const char *text, int32_t dataType) IVREL_NOEXCEPT;
/* A new array (caller frees) of the values listed, white-space separated, in
 * the text; the number of values goes to *countOut.  DS_STRING and DS_DATE
 * give a packed string sequence of the words; DS_COMPLEX and DS_DCOMPLEX take
 * real and imaginary parts as separate words and count the pairs.  Every
 * other word must be one value of the element type as ConvertStringToValue
 * reads it (a DS_BOOLEAN word gives 1 or 0), optionally followed by one comma
 * (the separator of the system's printed lists).  NULL with AO_WRONG_ARGUMENTS
 * for a missing text or countOut, AO_BAD_PARAMETER naming the first word that
 * is no value or lies outside the range (*countOut 0), AO_NOT_IMPLEMENTED for a type without a rule,
 * AO_NO_MEMORY. */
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
