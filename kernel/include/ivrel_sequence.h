/* Sequences (kernel object type 1017): arrays of values of one data type.
 *
 * A Sequence keeps its values packed in one buffer:
 *   DT_STRING, DT_DATE      the texts back to back, each ended by a NUL;
 *   DT_EXTERNALREFERENCE    three such texts per element (description, mime
 *                           type, location);
 *   DT_BYTESTR, DT_BLOB     the packed byte-string and blob sequences of
 *                           ivrel_stream.h;
 *   every other type        count fixed-size elements laid out as the
 *                           Generic's value cell, one after another.
 * The texts of string and date Sequences also have an editable form, a
 * string list with one text per element; the element setters switch to it and
 * the readers of the whole buffer pack it again.  At most one form is present.
 *
 * Beside the values a Sequence has a cursor, an optional index list, a print
 * format with a number of items per printed line, a text buffer and a 64-bit
 * unit id.  Pointers a Sequence hands out (buffer, element pointers, index
 * list, format, texts) stay its own and are valid until its values change or
 * it is destroyed.  Only the reference count is guarded by a lock: a Sequence
 * is used by one thread at a time. */
#ifndef IVREL_SEQUENCE_H
#define IVREL_SEQUENCE_H

#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct Sequence Sequence;
struct Environment;

/* Routine of SEQ_Loop: receives the element pointer and the caller's
 * argument; its result is not used. */
typedef void (*SeqLoopFunc)(void *element, void *argument);
/* Comparison of SEQ_Sort, as qsort expects it: negative, 0 or positive. */
typedef int (*SeqCompareFunc)(const void *first, const void *second);

/* ---- the object and its whole values ------------------------------------- */

/* A new Sequence of count elements with a copy of the values (none: a count
 * without values), a copy of the format (or none) and the items per printed
 * line (0 counts as 1).  A format must hold the conversions the data type's
 * values need (see ivrel_generic.h); one that does not is left out and
 * reported (AO_WRONG_ARGUMENTS).  NULL when memory runs out. */
IVREL_API Sequence *SEQ_Create(DataType dataType, int32_t count, const void *values, const char *format,
                               int32_t itemsPerLine) IVREL_NOEXCEPT;
/* Replaces the values by a zeroed array of count elements (string and date
 * Sequences: an empty string list); a count below 1 keeps the current one. */
IVREL_API ivbool SEQ_CreateArray(Sequence *sequence, int32_t count) IVREL_NOEXCEPT;
/* A new Sequence with the data type, count, values (texts pending in the
 * string list included), format and items per line; no index list, no unit
 * id, cursor 0. */
IVREL_API Sequence *SEQ_Copy(Sequence *sequence) IVREL_NOEXCEPT;
/* Gives back one reference; the last one destroys the Sequence. */
IVREL_API ivbool SEQ_Delete(Sequence *sequence) IVREL_NOEXCEPT;
IVREL_API ivbool SEQ_IncreaseRef(Sequence *sequence) IVREL_NOEXCEPT;

IVREL_API int32_t SEQ_GetCount(Sequence *sequence) IVREL_NOEXCEPT;
/* Shortens the Sequence to count elements. */
IVREL_API ivbool SEQ_UpdateCount(Sequence *sequence, int32_t count) IVREL_NOEXCEPT;
IVREL_API DataType SEQ_GetDataType(Sequence *sequence) IVREL_NOEXCEPT;
/* Another type drops the values, the string list, the format and the text;
 * the count stays. */
IVREL_API ivbool SEQ_SetDataType(Sequence *sequence, DataType dataType) IVREL_NOEXCEPT;

/* The Sequence's own format (or NULL) and, through the pointer, the items per
 * line; a NULL pointer gives NULL. */
IVREL_API char *SEQ_GetFormat(Sequence *sequence, int32_t *itemsPerLine) IVREL_NOEXCEPT;
/* Replaces the format by a copy and sets the items per line (below 1: one
 * element per line); NULL removes the format and keeps the items per line.
 * A format that does not fit the data type is refused (AO_WRONG_ARGUMENTS,
 * false, old format kept). */
IVREL_API ivbool SEQ_SetFormat(Sequence *sequence, const char *format, int32_t itemsPerLine) IVREL_NOEXCEPT;

IVREL_API T_LONGLONG SEQ_GetUnitId(Sequence *sequence) IVREL_NOEXCEPT;
IVREL_API ivbool SEQ_SetUnitId(Sequence *sequence, uint32_t low, uint32_t high) IVREL_NOEXCEPT;

/* The Sequence's own index list, or NULL. */
IVREL_API LongStream *SEQ_GetIndexList(Sequence *sequence) IVREL_NOEXCEPT;
/* Stores a copy of the list; NULL removes it. */
IVREL_API ivbool SEQ_SetIndexList(Sequence *sequence, const LongStream *list) IVREL_NOEXCEPT;

/* Byte size of the values. */
IVREL_API int32_t SEQ_GetSize(Sequence *sequence) IVREL_NOEXCEPT;
/* The value buffer (a pending string list packed first); NULL and AO_NO_VALUE
 * without values. */
IVREL_API void *SEQ_GetValue(Sequence *sequence) IVREL_NOEXCEPT;
/* Replaces the values by a copy of count values; NULL values drop the values
 * and keep the count.  The Sequence's own buffer changes nothing (warning
 * AO_IS_SAME_POINTER); values inside it are copied before it is freed. */
IVREL_API ivbool SEQ_SetValue(Sequence *sequence, int32_t count, const void *values) IVREL_NOEXCEPT;
/* Takes over the malloc'ed buffer of size bytes (the caller no longer frees
 * it); the count follows from the size.  A type without an element size is
 * refused (false): the buffer then stays the caller's. */
IVREL_API ivbool SEQ_SetValuePtr(Sequence *sequence, int32_t size, void *buffer) IVREL_NOEXCEPT;
/* A new value struct {data type, count, the Sequence's buffer}; the caller
 * frees the struct only. */
IVREL_API ValueStruct *SEQ_GetValueStruct(Sequence *sequence) IVREL_NOEXCEPT;
/* Takes data type, count and a copy of the values of the struct; NULL empties
 * the Sequence.  A struct of the Sequence's own buffer and type changes
 * nothing (warning AO_IS_SAME_POINTER). */
IVREL_API ivbool SEQ_SetValueStruct(Sequence *sequence, const ValueStruct *value) IVREL_NOEXCEPT;
/* Replaces the values by the packed texts of the list (which stays the
 * caller's); the type becomes DT_STRING unless it is DT_DATE; the count is not
 * changed. */
IVREL_API ivbool SEQ_SetStringList(Sequence *sequence, const StringList *list) IVREL_NOEXCEPT;
/* Pointer into the value buffer at element first, and the byte size of the
 * elements first to last (-1 or beyond the end: the last element). */
IVREL_API void *SEQ_GetValueRange(Sequence *sequence, int32_t first, int32_t last, int32_t *size) IVREL_NOEXCEPT;
/* The value buffer after converting the values into the target unit through
 * the environment's unit conversion. */
IVREL_API void *SEQ_GetValueInUnit(Sequence *sequence, uint32_t unitLow, uint32_t unitHigh,
                                   struct Environment *environment) IVREL_NOEXCEPT;

/* ---- elements, search and sort -------------------------------------------- */

/* Element pointer: the text for strings and dates, the three packed texts for
 * external references, a new ByteStream or BlobRecord pointing into the
 * buffer for byte strings and blobs (the caller frees the record only), else
 * a pointer to the element in the buffer. */
IVREL_API void *SEQ_GetElement(Sequence *sequence, int32_t index) IVREL_NOEXCEPT;
/* A new value struct {data type, 1, element pointer}; the caller frees the
 * struct and, for byte strings and blobs, the record it points at. */
IVREL_API ValueStruct *SEQ_GetElementStruct(Sequence *sequence, int32_t index) IVREL_NOEXCEPT;
/* Stores a copy of the value (a value pointer; NULL empties or zeroes the
 * element). */
IVREL_API ivbool SEQ_SetElement(Sequence *sequence, int32_t index, const void *value) IVREL_NOEXCEPT;
/* Copies the struct's values into the elements from index on (0 to count):
 * in place while they fit, else the Sequence grows to index + n elements.
 * Byte strings and blobs are replaced in place only. */
IVREL_API ivbool SEQ_SetElementStruct(Sequence *sequence, int32_t index, const ValueStruct *value) IVREL_NOEXCEPT;
/* Overwrites one fixed-size element in place. */
IVREL_API ivbool SEQ_ModifyElement(Sequence *sequence, int32_t index, const void *value) IVREL_NOEXCEPT;
/* Searches from start for an element equal to the value; the index found (the
 * count when none) goes to *found and becomes the cursor. */
IVREL_API ivbool SEQ_FindElement(Sequence *sequence, int32_t start, const void *value, int32_t *found) IVREL_NOEXCEPT;
/* Calls the routine for the elements first to end - 1 (end 0 or beyond the
 * count: the count) with the element pointer (byte strings and blobs: a
 * record valid during the call). */
IVREL_API ivbool SEQ_Loop(Sequence *sequence, SeqLoopFunc routine, void *argument, int32_t first, int32_t end) IVREL_NOEXCEPT;
/* Sorts fixed-size elements in place with the comparison (equal elements in
 * no particular order); cursor 0.  Texts, byte strings and blobs are not
 * sorted (warning AO_NOT_IMPLEMENTED). */
IVREL_API ivbool SEQ_Sort(Sequence *sequence, SeqCompareFunc compare) IVREL_NOEXCEPT;
/* 0 when equal, else an order or difference; -999 on bad input. */
IVREL_API int32_t SEQ_Compare(Sequence *first, Sequence *second) IVREL_NOEXCEPT;

/* ---- cursor and texts ------------------------------------------------------ */

/* Text of the element at the cursor, kept in the Sequence's text buffer (not
 * to be freed); NULL on failure. */
IVREL_API char *SEQ_GetCurrent(Sequence *sequence) IVREL_NOEXCEPT;
IVREL_API char *SEQ_MoveAbsolute(Sequence *sequence, int32_t index) IVREL_NOEXCEPT;
IVREL_API char *SEQ_MoveRelative(Sequence *sequence, int32_t step) IVREL_NOEXCEPT;
IVREL_API char *SEQ_MoveToTop(Sequence *sequence) IVREL_NOEXCEPT;
IVREL_API char *SEQ_MoveToBottom(Sequence *sequence) IVREL_NOEXCEPT;
/* Text of all elements, kept in the Sequence's text buffer: texts quoted
 * and separated by ",\n"; fixed-size values with the format, separated by
 * ", ", a line feed after the element of every index that is a positive
 * multiple of the items per line; booleans as TRUE or FALSE. */
IVREL_API char *SEQ_StrPrint(Sequence *sequence) IVREL_NOEXCEPT;
/* Writes every element to the trace through a Generic of the data type. */
IVREL_API ivbool SEQ_Print(Sequence *sequence) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
