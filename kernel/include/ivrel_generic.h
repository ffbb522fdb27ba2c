/* Generic values (kernel object type 1012): one typed value with an optional
 * print format, the text of its last string print and a 64-bit unit id.
 *
 * Value pointer: every routine that takes or gives one value by pointer uses,
 * for DT_STRING and DT_DATE, the text itself; for DT_BYTESTR a ByteStream
 * record and for DT_BLOB a BlobRecord (ivrel_stream.h); for
 * DT_EXTERNALREFERENCE the three texts packed one after another, each with
 * its NUL; for every other type a pointer to the value itself (int16_t for
 * DT_SHORT, float, uint8_t for DT_BOOLEAN and DT_BYTE, int32_t for DT_LONG,
 * DT_ID and DT_ENUM, double, T_LONGLONG, IvrelComplex, IvrelDComplex).
 *
 * A Generic owns its texts, bytes, format and print text; values given to it
 * are copied, and what it hands out stays its own, valid until the value
 * changes or the Generic is destroyed.  Only the reference count is guarded by
 * a lock: a Generic is changed by one thread at a time.
 *
 * A print format given to a Generic must fit its data type: exactly one
 * conversion of the value's kind (a text conversion for texts, an integer
 * conversion for DT_SHORT, DT_BYTE, DT_LONG, DT_ID and the bytes of DT_BYTESTR
 * and DT_BLOB, a floating-point conversion for DT_FLOAT and DT_DOUBLE), two
 * integer conversions for DT_LONGLONG (high word, low word) and two
 * floating-point conversions for DT_COMPLEX and DT_DCOMPLEX; never "%n", "*"
 * or "$".  Other formats are refused with AO_WRONG_ARGUMENTS.
 *
 * The routines that take a Generic report AO_NO_OBJECT ("Generic") for a
 * missing one and AO_WRONG_OBJECT for another kind, and then return false, 0,
 * NULL or -999 (GEN_Delete: true).  GEN_GetFormat, GEN_SetFormat and
 * GEN_GetValue check only for a missing Generic, GEN_GetSize not at all.
 * Memory that runs out is reported as AO_NO_MEMORY and gives false or
 * NULL. */
#ifndef IVREL_GENERIC_H
#define IVREL_GENERIC_H

#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

typedef struct Generic Generic;
struct Environment;

/* Single values and arrays of values crossing between the kernel, the API
 * library and the drivers.  For a Generic, count is 1 and values its value
 * pointer; for a Sequence, its packed value buffer and element count. */
typedef struct ValueStruct {
    DataType dataType;
    int32_t count;
    void *values;
} ValueStruct;

/* A new Generic with one reference holding a copy of the value (none: no
 * value) and of the format.  A type without a value rule is made without a
 * value (warning AO_NOT_IMPLEMENTED); a format that does not fit the type is
 * left out (AO_WRONG_ARGUMENTS).  NULL with AO_NO_MEMORY when memory runs
 * out. */
IVREL_API Generic *GEN_Create(DataType dataType, const void *value, const char *format) IVREL_NOEXCEPT;
/* A new Generic (one reference, the caller's) of the same type, value and
 * format (not the unit id, not the print text); NULL when memory runs out. */
IVREL_API Generic *GEN_Copy(Generic *generic) IVREL_NOEXCEPT;
/* Gives back one reference; the last one destroys the Generic with its
 * texts, bytes, format and print text.  True, also on a missing or wrong
 * object (reported) and for a Generic already being destroyed. */
IVREL_API ivbool GEN_Delete(Generic *generic) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool GEN_IncreaseRef(Generic *generic) IVREL_NOEXCEPT;

/* The data type; 0 on a missing or wrong object. */
IVREL_API DataType GEN_GetDataType(Generic *generic) IVREL_NOEXCEPT;
/* The name of the data type (constant text), NULL on error. */
IVREL_API const char *GEN_GetDataTypeName(Generic *generic) IVREL_NOEXCEPT;
/* Another type drops the value and the format (the unit id and the print
 * text stay); the same type changes nothing.  True. */
IVREL_API ivbool GEN_SetDataType(Generic *generic, DataType dataType) IVREL_NOEXCEPT;
/* GEN_SetDataType with the type of the name (NameToDataType); false for a
 * missing name. */
IVREL_API ivbool GEN_SetDataTypeByName(Generic *generic, const char *name) IVREL_NOEXCEPT;

/* The Generic's own format (not to be freed), NULL when it has none. */
IVREL_API const char *GEN_GetFormat(Generic *generic) IVREL_NOEXCEPT;
/* Replaces the format with a copy (NULL: no format); true.  A format that
 * does not fit the data type is refused (AO_WRONG_ARGUMENTS, false, old format
 * kept); a copy that fails gives false without a report. */
IVREL_API ivbool GEN_SetFormat(Generic *generic, const char *format) IVREL_NOEXCEPT;

/* The unit id; 0 means no unit (and is the answer on error).  The setter
 * stores it and answers true. */
IVREL_API T_LONGLONG GEN_GetUnitId(Generic *generic) IVREL_NOEXCEPT;
IVREL_API ivbool GEN_SetUnitId(Generic *generic, uint32_t low, uint32_t high) IVREL_NOEXCEPT;

/* The value pointer (see above), the Generic's own; NULL for a text type
 * without a text. */
IVREL_API void *GEN_GetValue(Generic *generic) IVREL_NOEXCEPT;
/* Converts a DT_SHORT, DT_FLOAT, DT_LONG or DT_DOUBLE value that has a unit
 * into the target unit of the environment, in place, and gives the value
 * pointer; the unit id becomes the target.  Without an environment or a
 * conversion, for the same unit, or with factor 1 and offset 0, nothing
 * changes. */
IVREL_API void *GEN_GetValueInUnit(Generic *generic, uint32_t unitLow, uint32_t unitHigh,
                                   struct Environment *environment) IVREL_NOEXCEPT;
/* Stores a copy of the value by the current data type; NULL stores the empty
 * value (an empty text, 0, no bytes).  Passing the Generic's own text is the
 * warning AO_IS_SAME_POINTER.  DT_ID, DT_ENUM and DT_EXTERNALREFERENCE have
 * no rule here (warning AO_NOT_IMPLEMENTED, value unchanged, true).  True;
 * false when memory runs out (the old value kept). */
IVREL_API ivbool GEN_SetValue(Generic *generic, const void *value) IVREL_NOEXCEPT;
/* The text converted to the Generic's data type (ConvertStringToValue) and
 * stored with GEN_SetValue; true.  A conversion or store that fails reports
 * AO_EVENT and gives false, the value unchanged (a text that is no value of
 * the type: AO_BAD_PARAMETER before it). */
IVREL_API ivbool GEN_SetValueString(Generic *generic, const char *text) IVREL_NOEXCEPT;

/* A new struct {type, 1, value pointer}; the caller frees the struct only
 * (the value stays the Generic's).  NULL when memory runs out. */
IVREL_API ValueStruct *GEN_GetValueStruct(Generic *generic) IVREL_NOEXCEPT;
/* Takes the data type and a copy of the value of a struct whose count is 1
 * (a missing struct or another count: AO_WRONG_ARGUMENTS, false).  A struct
 * without values sets the empty value; the Generic's own text is the warning
 * AO_IS_SAME_POINTER (only the type is taken).  A type without a value rule is
 * taken without a value (warning AO_NOT_IMPLEMENTED).  True; false when
 * memory runs out (the old value kept). */
IVREL_API ivbool GEN_SetValueStruct(Generic *generic, const ValueStruct *valueStruct) IVREL_NOEXCEPT;

/* Byte size of the value: GEN_TypeToSize of its type and value pointer; 0 for
 * a missing Generic. */
IVREL_API int32_t GEN_GetSize(Generic *generic) IVREL_NOEXCEPT;
/* Byte size of one value of the type: texts strlen + 1 (0 without a text);
 * DT_BYTESTR and DT_BLOB the size of their records; DT_EXTERNALREFERENCE the
 * three packed texts (0 without a value); DT_UNKNOWN 0; other types without
 * a size 0 with the warning AO_NOT_IMPLEMENTED. */
IVREL_API int32_t GEN_TypeToSize(DataType dataType, const void *value) IVREL_NOEXCEPT;
/* GEN_TypeToSize of the struct's type and values; 0 with AO_WRONG_ARGUMENTS
 * for a missing struct. */
IVREL_API int32_t GEN_TypeToSizeFromStruct(const ValueStruct *valueStruct) IVREL_NOEXCEPT;

/* 0 when equal.  Different types: first type minus second.  Texts: -1 or 1 in
 * byte order; numbers: 1 when unequal (a NaN compares equal); bytes: 1 for
 * different lengths, else -1 or 1 by the first different byte.  Types
 * without a comparison give 0 with the warning AO_NOT_IMPLEMENTED.  -999 on a
 * missing or wrong object. */
IVREL_API int32_t GEN_Compare(Generic *first, Generic *second) IVREL_NOEXCEPT;
/* StringCompare of a DT_STRING Generic's text with the text (mode 0 exact, 1
 * ignoring case, 2 wildcard).  A text Generic without text matches a missing
 * text or "*" and otherwise gives -999 with AO_NO_VALUE; -999 without a report
 * for a missing text or another data type. */
IVREL_API int32_t GEN_CompareString(Generic *generic, const char *text, int32_t mode) IVREL_NOEXCEPT;

/* The value as text (its own format, else a default by type and magnitude),
 * kept by the Generic until its next string print or its destruction (the
 * caller does not free it).  A type without a text rule gives the empty text
 * with AO_UNKNOWN_DATATYPE.  NULL on a missing or wrong object or when memory
 * runs out. */
IVREL_API char *GEN_StrPrint(Generic *generic) IVREL_NOEXCEPT;
/* Writes the value to the trace; true (also for a type without a print rule,
 * reported as AO_UNKNOWN_DATATYPE), false on a missing or wrong object or when
 * memory runs out. */
IVREL_API ivbool GEN_Print(Generic *generic) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
