/* 64-bit identifiers: the two-word record T_LONGLONG and the by-value AO_Id,
 * their conversions to and from 32-bit numbers and text, and the process-wide
 * id data type that drivers read and set. */
#ifndef IVREL_IDENTIFIER_H
#define IVREL_IDENTIFIER_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

/* A signed 64-bit number as two words, low word first; the high word carries
 * the sign.  Every 64-bit integer in kernel records has this layout. */
typedef struct T_LONGLONG {
    uint32_t low;
    uint32_t high;
} T_LONGLONG;

/* A 64-bit id passed by value; in memory it is a T_LONGLONG. */
typedef int64_t AO_Id;

/* A new record (free it with free); note the argument order, high word first.
 * NULL after AO_NO_MEMORY. */
IVREL_API T_LONGLONG *T_LONGLONGCreate(uint32_t high, uint32_t low) IVREL_NOEXCEPT;
/* Copies both words; nothing when either record is missing. */
IVREL_API void T_LONGLONGCopy(T_LONGLONG *destination, const T_LONGLONG *source) IVREL_NOEXCEPT;
/* Writes the two words to the trace (a line saying so for a missing one). */
IVREL_API void T_LONGLONGPrint(const T_LONGLONG *record) IVREL_NOEXCEPT;

/* The id made of the two words. */
IVREL_API AO_Id LongLongToAO_Id(uint32_t low, uint32_t high) IVREL_NOEXCEPT;
/* The number zero-extended. */
IVREL_API AO_Id Int4ToAO_Id(uint32_t number) IVREL_NOEXCEPT;
/* The low word. */
IVREL_API int32_t AO_IdToInt4(AO_Id id) IVREL_NOEXCEPT;
/* The id as a plain 64-bit number. */
IVREL_API int64_t AO_IdToLongLong(AO_Id id) IVREL_NOEXCEPT;

/* Signed decimal text of the id in a new 40-byte block (caller frees); NULL
 * with AO_NO_MEMORY. */
IVREL_API char *AO_IdToString(AO_Id id) IVREL_NOEXCEPT;
/* Decimal conversion: leading white space, optional sign, digits up to the
 * first non-digit; no digits give 0; no overflow check. */
IVREL_API AO_Id StringToAO_Id(const char *text) IVREL_NOEXCEPT;
/* Decimal text of the number made of the two words (caller frees; a high
 * word 0 gives the low word unsigned); NULL with AO_NO_MEMORY. */
IVREL_API char *LongLongToString(uint32_t low, uint32_t high) IVREL_NOEXCEPT;
/* The record receives the number of the text as StringToAO_Id reads it;
 * nothing for a missing record. */
IVREL_API void asciiToLongLong(const char *text, T_LONGLONG *record) IVREL_NOEXCEPT;
/* Hexadecimal conversion: leading '0', 'x' and 'X' are skipped, every further
 * character is one digit (unchecked), only the last 16 digits count.  The
 * record receives the number; the result is its low word.  A missing text
 * or record: AO_WRONG_ARGUMENTS, 0. */
IVREL_API uint32_t HexToLongLong(const char *text, T_LONGLONG *record) IVREL_NOEXCEPT;

/* The id data type for drivers, process-wide: DT_LONG (4 bytes, the initial
 * setting) or DT_LONGLONG (8 bytes), and its byte size. */
IVREL_API int32_t GetIdDataType(void) IVREL_NOEXCEPT;
IVREL_API int32_t GetIdDataTypeSize(void) IVREL_NOEXCEPT;
/* Accepts DT_LONG and DT_LONGLONG (true); any other code is refused with the
 * warning AO_INVALID_DATATYPE and false, leaving the setting unchanged. */
IVREL_API ivbool SetIdDataType(int32_t dataType) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
