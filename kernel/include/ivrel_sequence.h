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
 * is used by one thread at a time.
 *
 * The routines report AO_NO_OBJECT ("Sequence") for a missing Sequence and
 * AO_WRONG_OBJECT for another kind, and then return false, 0, NULL or -999.
 * Memory that runs out is reported as AO_NO_MEMORY (with AO_EVENT where a
 * routine depends on another that failed) and gives false or NULL.  Element
 * indexes outside the count are reported as AO_OUT_OF_RANGE ("index <i> max
 * <count>"); routines that need values report AO_NO_VALUE when there are
 * none. */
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
 * line (0 counts as 1), with one reference, the caller's.  A format must hold
 * the conversions the data type's values need (see ivrel_generic.h); one that
 * does not is left out and reported (AO_WRONG_ARGUMENTS).  A type without an
 * element size gets no values (warning AO_NOT_IMPLEMENTED).  NULL when memory
 * runs out. */
IVREL_API Sequence *SEQ_Create(DataType dataType, int32_t count, const void *values, const char *format,
                               int32_t itemsPerLine) IVREL_NOEXCEPT;
/* Replaces the values by a zeroed array of count elements (string and date
 * Sequences: an empty string list; external references three texts per
 * element); a count below 1 keeps the current one.  True; false for a count
 * still below 1 (AO_WRONG_ARGUMENTS), DT_UNKNOWN (warning
 * AO_INVALID_DATATYPE), byte strings, blobs and sequence codes (warning
 * AO_NOT_IMPLEMENTED), a type without an element size, and when memory runs
 * out.  The old values are gone in every case but the first. */
IVREL_API ivbool SEQ_CreateArray(Sequence *sequence, int32_t count) IVREL_NOEXCEPT;
/* A new Sequence (one reference, the caller's) with the data type, count,
 * values (texts pending in the string list included), format and items per
 * line; no index list, no unit id, cursor 0.  NULL with AO_EVENT when it
 * cannot be made. */
IVREL_API Sequence *SEQ_Copy(Sequence *sequence) IVREL_NOEXCEPT;
/* Gives back one reference; the last one destroys the Sequence with
 * everything it owns.  True, also for a Sequence already being destroyed. */
IVREL_API ivbool SEQ_Delete(Sequence *sequence) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool SEQ_IncreaseRef(Sequence *sequence) IVREL_NOEXCEPT;

/* The number of elements (also without values); 0 on error. */
IVREL_API int32_t SEQ_GetCount(Sequence *sequence) IVREL_NOEXCEPT;
/* Shortens the Sequence to count elements; true, also for the same count.  A
 * larger or negative count is refused (AO_WRONG_ARGUMENTS, false).  Texts
 * can be cut only in their string-list form: a string or date Sequence
 * without one gives false without a report; its list is packed again (false
 * with AO_EVENT when that fails). */
IVREL_API ivbool SEQ_UpdateCount(Sequence *sequence, int32_t count) IVREL_NOEXCEPT;
/* The data type; 0 on error. */
IVREL_API DataType SEQ_GetDataType(Sequence *sequence) IVREL_NOEXCEPT;
/* Another type drops the values, the string list, the format and the text;
 * the count stays.  True. */
IVREL_API ivbool SEQ_SetDataType(Sequence *sequence, DataType dataType) IVREL_NOEXCEPT;

/* The Sequence's own format (or NULL; not to be freed) and, through the
 * pointer, the items per line; a NULL pointer gives NULL without a report. */
IVREL_API char *SEQ_GetFormat(Sequence *sequence, int32_t *itemsPerLine) IVREL_NOEXCEPT;
/* Replaces the format by a copy and sets the items per line (below 1: one
 * element per line); NULL removes the format and keeps the items per line.
 * True.  A format that does not fit the data type is refused
 * (AO_WRONG_ARGUMENTS, false, old format kept); a copy that fails gives false
 * (AO_NO_MEMORY). */
IVREL_API ivbool SEQ_SetFormat(Sequence *sequence, const char *format, int32_t itemsPerLine) IVREL_NOEXCEPT;

/* The unit id; 0 means no unit (and is the answer on error).  The setter
 * stores it and answers true. */
IVREL_API T_LONGLONG SEQ_GetUnitId(Sequence *sequence) IVREL_NOEXCEPT;
IVREL_API ivbool SEQ_SetUnitId(Sequence *sequence, uint32_t low, uint32_t high) IVREL_NOEXCEPT;

/* The Sequence's own index list (not to be freed), or NULL. */
IVREL_API LongStream *SEQ_GetIndexList(Sequence *sequence) IVREL_NOEXCEPT;
/* Stores a copy of the list (the list stays the caller's); NULL removes it.
 * True; false with AO_NO_MEMORY when the copy fails (old list kept). */
IVREL_API ivbool SEQ_SetIndexList(Sequence *sequence, const LongStream *list) IVREL_NOEXCEPT;

/* Byte size of the values: the packed size of texts, byte strings and blobs
 * (a pending string list packed first), else count times the element size;
 * 0 on error. */
IVREL_API int32_t SEQ_GetSize(Sequence *sequence) IVREL_NOEXCEPT;
/* The value buffer, the Sequence's own (a pending string list packed first);
 * NULL and AO_NO_VALUE without values, NULL with AO_EVENT when packing
 * fails. */
IVREL_API void *SEQ_GetValue(Sequence *sequence) IVREL_NOEXCEPT;
/* Replaces the values by a copy of count values; NULL values drop the values
 * and take the count.  The Sequence's own buffer changes nothing (warning
 * AO_IS_SAME_POINTER); values inside it are copied before it is freed.  True;
 * values that make no bytes (a count below 1, a type without an element size)
 * give false with AO_NOTHING_TO_SET; a copy that fails leaves no values
 * (AO_NO_MEMORY, false).  Values stored set the cursor to 0. */
IVREL_API ivbool SEQ_SetValue(Sequence *sequence, int32_t count, const void *values) IVREL_NOEXCEPT;
/* Takes over the malloc'ed buffer of size bytes (the caller no longer frees
 * it); the count follows from the size (texts, byte strings and blobs: the
 * whole entries within it).  True; the Sequence's own buffer changes nothing.
 * A negative size (AO_WRONG_ARGUMENTS) and a type without an element size are
 * refused (false): the buffer then stays the caller's. */
IVREL_API ivbool SEQ_SetValuePtr(Sequence *sequence, int32_t size, void *buffer) IVREL_NOEXCEPT;
/* A new value struct {data type, count, the Sequence's buffer} (count 0 and
 * no buffer without values); the caller frees the struct only.  NULL when
 * packing a pending string list or the struct fails. */
IVREL_API ValueStruct *SEQ_GetValueStruct(Sequence *sequence) IVREL_NOEXCEPT;
/* Takes data type, count and a copy of the values of the struct; true.  NULL
 * empties the Sequence (count 0).  A struct of the Sequence's own buffer and
 * type changes nothing (warning AO_IS_SAME_POINTER).  A struct without values
 * (or of no bytes) leaves no values: true for texts, byte strings and blobs,
 * false without a report for the other types.  A copy that fails
 * leaves no values (AO_NO_MEMORY, false).  The cursor becomes 0. */
IVREL_API ivbool SEQ_SetValueStruct(Sequence *sequence, const ValueStruct *value) IVREL_NOEXCEPT;
/* Replaces the values by the packed texts of the list (which stays the
 * caller's); the type becomes DT_STRING unless it is DT_DATE; the count is not
 * changed.  True; a missing list gives false without a report, a packing
 * failure false with AO_EVENT. */
IVREL_API ivbool SEQ_SetStringList(Sequence *sequence, const StringList *list) IVREL_NOEXCEPT;
/* Pointer into the value buffer (the Sequence's own) at element first, and
 * the byte size of the elements first to last (-1 or beyond the end: the last
 * element) through size.  NULL with AO_WRONG_ARGUMENTS for a missing size
 * pointer, AO_OUT_OF_RANGE for a first index outside or a last one before it,
 * AO_EVENT without values. */
IVREL_API void *SEQ_GetValueRange(Sequence *sequence, int32_t first, int32_t last, int32_t *size) IVREL_NOEXCEPT;
/* The value buffer after converting DT_SHORT, DT_FLOAT, DT_LONG and
 * DT_DOUBLE values that have a unit into the target unit in place through the
 * environment's unit conversion, as GEN_GetValueInUnit does; the unit id
 * becomes the target.  NULL with AO_EVENT without values. */
IVREL_API void *SEQ_GetValueInUnit(Sequence *sequence, uint32_t unitLow, uint32_t unitHigh,
                                   struct Environment *environment) IVREL_NOEXCEPT;

/* ---- elements, search and sort -------------------------------------------- */

/* Element pointer: the text for strings and dates, the three packed texts for
 * external references, a new ByteStream or BlobRecord pointing into the
 * buffer for byte strings and blobs (the caller frees the record only), else
 * a pointer to the element in the buffer.  NULL for an absent text, and after
 * AO_NO_VALUE, AO_OUT_OF_RANGE or AO_NO_MEMORY. */
IVREL_API void *SEQ_GetElement(Sequence *sequence, int32_t index) IVREL_NOEXCEPT;
/* A new value struct {data type, 1, element pointer}; the caller frees the
 * struct and, for byte strings and blobs, the record it points at.  NULL as
 * for SEQ_GetElement. */
IVREL_API ValueStruct *SEQ_GetElementStruct(Sequence *sequence, int32_t index) IVREL_NOEXCEPT;
/* Stores a copy of the value (a value pointer; NULL empties or zeroes the
 * element).  A Sequence without values first gets empty values of its count;
 * texts switch to the string-list form.  A fixed-size element becomes the
 * cursor.  True; false with AO_NO_VALUE (no values and none can be made),
 * AO_OUT_OF_RANGE, or AO_EVENT when a copy fails. */
IVREL_API ivbool SEQ_SetElement(Sequence *sequence, int32_t index, const void *value) IVREL_NOEXCEPT;
/* Copies the struct's values into the elements from index on (0 to count):
 * in place while they fit, else the Sequence grows to index + n elements.
 * Byte strings and blobs are replaced in place only (growing them: warning
 * AO_NOT_IMPLEMENTED, AO_EVENT, false).  True, also for a struct of no
 * values; false with AO_NO_VALUE for a missing struct or values or a Sequence
 * without values, AO_WRONG_DATATYPE for a struct of another type,
 * AO_OUT_OF_RANGE for an index outside 0 to count, AO_EVENT when a copy
 * fails. */
IVREL_API ivbool SEQ_SetElementStruct(Sequence *sequence, int32_t index, const ValueStruct *value) IVREL_NOEXCEPT;
/* Overwrites one fixed-size element in place (the cursor stays); true.
 * Texts, byte strings and blobs are not modified (warning AO_NOT_IMPLEMENTED,
 * true).  False with AO_NO_VALUE, AO_OUT_OF_RANGE, or AO_WRONG_ARGUMENTS for
 * a missing value. */
IVREL_API ivbool SEQ_ModifyElement(Sequence *sequence, int32_t index, const void *value) IVREL_NOEXCEPT;
/* Searches from start for an element equal to the value (texts and bytes
 * byte for byte); the index found (the count when none) goes to *found and
 * becomes the cursor.  True when found; false also with AO_NO_VALUE,
 * AO_OUT_OF_RANGE for a start outside, AO_WRONG_ARGUMENTS for a missing
 * value. */
IVREL_API ivbool SEQ_FindElement(Sequence *sequence, int32_t start, const void *value, int32_t *found) IVREL_NOEXCEPT;
/* Calls the routine for the elements first to end - 1 (end 0 or beyond the
 * count: the count) with the element pointer (byte strings and blobs: a
 * record valid during the call).  True, also when nothing is called; false
 * with AO_NO_VALUE, AO_OUT_OF_RANGE for a negative index, AO_WRONG_ARGUMENTS
 * for a missing routine. */
IVREL_API ivbool SEQ_Loop(Sequence *sequence, SeqLoopFunc routine, void *argument, int32_t first,
                          int32_t end) IVREL_NOEXCEPT;
/* Sorts fixed-size elements in place with the comparison (equal elements in
 * no particular order); cursor 0; true.  Texts, byte strings and blobs are
 * not sorted (warning AO_NOT_IMPLEMENTED, false).  False also with
 * AO_NO_VALUE, AO_NO_VALUE_SIZE for a type without an element size,
 * AO_WRONG_ARGUMENTS for a missing comparison. */
IVREL_API ivbool SEQ_Sort(Sequence *sequence, SeqCompareFunc compare) IVREL_NOEXCEPT;
/* 0 when equal (also the same Sequence, or either without values); else the
 * difference of the data types, of the counts, of the byte sizes of texts, or
 * -1 or 1 by the first different byte.  Other types give 0 with the warning
 * AO_NOT_IMPLEMENTED.  -999 on a missing or wrong object, and when pending
 * texts cannot be packed. */
IVREL_API int32_t SEQ_Compare(Sequence *first, Sequence *second) IVREL_NOEXCEPT;

/* ---- cursor and texts ------------------------------------------------------ */

/* Text of the element at the cursor with the format, kept in the Sequence's
 * text buffer (not to be freed; valid until the next text of the Sequence).
 * NULL, and no text kept, after AO_NO_VALUE, AO_OUT_OF_RANGE for a cursor
 * outside, AO_UNKNOWN_DATATYPE for a type without a text, AO_NO_MEMORY; also
 * for an empty byte string or blob. */
IVREL_API char *SEQ_GetCurrent(Sequence *sequence) IVREL_NOEXCEPT;
/* Cursor moves, then SEQ_GetCurrent (AO_EVENT too when that gives NULL).  An
 * absolute index or relative step that leaves 0 to count - 1 is refused with
 * AO_OUT_OF_RANGE: the cursor stays, NULL. */
IVREL_API char *SEQ_MoveAbsolute(Sequence *sequence, int32_t index) IVREL_NOEXCEPT;
IVREL_API char *SEQ_MoveRelative(Sequence *sequence, int32_t step) IVREL_NOEXCEPT;
IVREL_API char *SEQ_MoveToTop(Sequence *sequence) IVREL_NOEXCEPT;
IVREL_API char *SEQ_MoveToBottom(Sequence *sequence) IVREL_NOEXCEPT;
/* Text of all elements, kept in the Sequence's text buffer: texts quoted
 * and separated by ",\n"; fixed-size values with the format, separated by
 * ", ", a line feed after the element of every index that is a positive
 * multiple of the items per line; booleans as TRUE or FALSE.  "no values" for
 * a count below 1, "0" without values.  NULL when memory runs out or
 * pending texts cannot be packed. */
IVREL_API char *SEQ_StrPrint(Sequence *sequence) IVREL_NOEXCEPT;
/* Writes every element to the trace through a Generic of the data type
 * ("NULL" without values).  True, false only on a missing or wrong object. */
IVREL_API ivbool SEQ_Print(Sequence *sequence) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
