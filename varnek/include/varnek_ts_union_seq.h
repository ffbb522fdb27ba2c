/* TS_UnionSeq: a column of ODS values of one element type (DT_ types only):
 * the values of one attribute over many instances.
 *
 * The Java binding reads and writes the record's fields directly, so its
 * layout is fixed (checked at compile time).  The value array holds, by
 * element type:
 *
 *   DT_SHORT, FLOAT, BOOLEAN, BYTE, LONG, ENUM, DOUBLE, LONGLONG
 *                               flat array of count numbers (2, 4, 1, 1, 4, 4, 8, 8 bytes)
 *   DT_COMPLEX, DT_DCOMPLEX     flat array of count T_COMPLEX / T_DCOMPLEX
 *   DT_STRING, DT_DATE          packed texts, count of them
 *   DT_EXTERNALREFERENCE        packed texts, three per reference
 *   DT_BYTESTR                  packed byte-string sequence of count entries
 *   DT_BLOB                     array of count pointers to blob records (each
 *                               record and its parts allocated separately)
 *
 * Texts and byte strings also have an editable list form (a StringList, or an
 * array of count ByteStream records), which element-wise filling uses; at
 * most one of the two forms holds the values, and readers pack the list form
 * on first access.  The list form and the index list always belong to the
 * sequence; the value array (and blob records) only while the owns-data byte
 * is 1.  An index list maps element i to position indexList[i] of the value
 * array.
 *
 * Every routine first checks the sequence: a missing one reports
 * AO_NO_STRUCTURE ("TS_UnionSeq"), another record AO_WRONG_STRUCTURE
 * ("expected: TS_UnionSeq, input: <type code>").  A refused call changes
 * nothing and gives 0, false or NULL.  A sequence is used by one thread at a
 * time; its count is changed atomically. */
#ifndef VARNEK_TS_UNION_SEQ_H
#define VARNEK_TS_UNION_SEQ_H

#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "varnek_base.h"
#include "varnek_sequences.h"

IVREL_EXTERN_C_BEGIN

typedef struct TS_UnionSeq {
    ObjectHeader header; /* OBJ_TS_UNIONSEQ */
    uint8_t ownsData;    /* 1: the sequence frees the value array */
    int32_t dataType;    /* element type; DT_UNKNOWN after creation */
    int32_t count;       /* number of values */
    void *values;        /* value array, or NULL */
    void *list;          /* list form (StringList * or ByteStream array), or NULL */
    LongStream *indexList;
} TS_UnionSeq;

/* New empty sequence, one reference for the caller; NULL with AO_NO_MEMORY. */
VARNEK_API TS_UnionSeq *TS_UnionSeq_Create(void) VARNEK_NOEXCEPT;
/* New sequence with copies of the values (the list form copied as a list, a
 * packed, flat or blob array as an owned copy) and of the index list.  A type
 * that cannot be copied (DT_UNKNOWN, DT_ID) or memory that runs out
 * (AO_NO_MEMORY) gives a copy without values.  NULL with AO_NO_MEMORY when
 * the record cannot be made.  The sequence's copy operation. */
VARNEK_API TS_UnionSeq *TS_UnionSeq_Copy(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* Gives back one reference; the last releases values, list form and index
 * list and frees the record; true.  The sequence's delete operation. */
VARNEK_API ivbool TS_UnionSeq_Delete(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool TS_UnionSeq_IncreaseRef(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* Releases the values (owned value array with its blob records, list form):
 * no values, count 0, owns-data byte 0; type and index list stay.  True. */
VARNEK_API ivbool TS_UnionSeq_DeleteValue(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API int32_t TS_UnionSeq_GetDataType(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* Another type than the current one releases the values first; true. */
VARNEK_API ivbool TS_UnionSeq_SetDataType(TS_UnionSeq *seq, int32_t dataType) VARNEK_NOEXCEPT;
VARNEK_API int32_t TS_UnionSeq_GetLength(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* The index list itself (not a copy, not to be freed), or NULL. */
VARNEK_API LongStream *TS_UnionSeq_GetIndexList(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* Holds a copy of the list (NULL: none) in place of the one held; false with
 * AO_NO_MEMORY when the copy fails, the old list kept. */
VARNEK_API ivbool TS_UnionSeq_SetIndexList(TS_UnionSeq *seq, const LongStream *indexList) VARNEK_NOEXCEPT;
/* Makes empty storage for count values of the element type on a sequence
 * that holds none: a list of count absent texts (DT_STRING, DT_DATE), count
 * empty ByteStream records (DT_BYTESTR), count absent blob records (DT_BLOB)
 * or a zeroed array.  False with AO_WRONG_ARGUMENTS ("Number of elements
 * <count>") for a count below 1, AO_INVALID_DATATYPE ("Datatype DT_UNKNOWN"),
 * AO_NOT_IMPLEMENTED ("sequence values.") for codes of 15 and above, false
 * for a type without element size, AO_NO_MEMORY. */
VARNEK_API ivbool TS_UnionSeq_CreateArray(TS_UnionSeq *seq, int32_t count) VARNEK_NOEXCEPT;
/* The value array (texts and dates packed first), not to be freed; NULL
 * without values.  AO_WRONG_DATATYPE for a DS_ type, AO_NOT_IMPLEMENTED for
 * DT_BYTESTR and DT_BLOB. */
VARNEK_API void *TS_UnionSeq_GetArray(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* Takes over the caller's malloc'ed array of count values (owned; for
 * DT_BLOB also the records it points to), after releasing the values held;
 * NULL leaves no values.  The array already held: the warning
 * AO_IS_SAME_POINTER, nothing changed, true.  A negative count is refused
 * with AO_WRONG_ARGUMENTS. */
VARNEK_API ivbool TS_UnionSeq_SetArray(TS_UnionSeq *seq, void *array, int32_t count) VARNEK_NOEXCEPT;
/* Copies the count fixed-size elements (DT_SHORT to DT_LONGLONG, DT_COMPLEX,
 * DT_DCOMPLEX) into the caller's buffer, which is large enough; true.  A
 * missing buffer: AO_NO_STRUCTURE; another type or count 0:
 * AO_WRONG_DATATYPE; no value array: false. */
VARNEK_API ivbool TS_UnionSeq_CopyArray(TS_UnionSeq *seq, void *buffer) VARNEK_NOEXCEPT;
/* Element i (through the index list when there is one): a pointer to the
 * text inside the packed array (DT_STRING, DT_DATE; for
 * DT_EXTERNALREFERENCE to the reference's description), a new ByteStream
 * record pointing into the packed array (DT_BYTESTR; the caller frees the
 * record only), the blob record (DT_BLOB) or the element's address.  Not to
 * be freed otherwise.  NULL with AO_OUT_OF_RANGE ("index = %d, length =
 * %d"), AO_NOT_IMPLEMENTED for DS_ types, or without values. */
VARNEK_API void *TS_UnionSeq_GetArrayElement(TS_UnionSeq *seq, int32_t index) VARNEK_NOEXCEPT;
/* Copies one value into element i (the index list is not consulted): a copy
 * of the text (DT_STRING, DT_DATE), of the ByteStream's bytes (DT_BYTESTR),
 * or the element's bytes.  Texts and byte strings are unpacked into the list
 * form first.  False with AO_WRONG_ARGUMENTS for a missing value,
 * AO_OUT_OF_RANGE, AO_NOT_IMPLEMENTED for DS_ types and DT_BLOB,
 * AO_NO_MEMORY. */
VARNEK_API ivbool TS_UnionSeq_SetArrayElement(TS_UnionSeq *seq, int32_t index, const void *value) VARNEK_NOEXCEPT;
/* Writes the sequence to the trace: its address, and above trace level 9
 * its type, count and values, twenty a numbered line; true.  Values held
 * only in a list form are reported as missing (AO_IMPLEMENTATION_PROBLEM)
 * and not printed.  A missing or wrong record is traced and gives false;
 * reported only above trace level 20.  The sequence's print operation. */
VARNEK_API ivbool TS_UnionSeq_Print(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* Packs the list form of DT_STRING and DT_DATE into the value array; other
 * types are left alone. */
VARNEK_API void TS_UnionSeq_MakeValue(TS_UnionSeq *seq) VARNEK_NOEXCEPT;

/* Typed getters: AO_WRONG_DATATYPE ("expected: <type>, input: <type>") for
 * another element type.  The value array itself, not to be freed (texts and
 * dates packed first). */
VARNEK_API uint8_t *TS_UnionSeq_GetBoolean(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API uint8_t *TS_UnionSeq_GetByte(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API int16_t *TS_UnionSeq_GetShort(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API int32_t *TS_UnionSeq_GetLong(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API int32_t *TS_UnionSeq_GetEnum(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API float *TS_UnionSeq_GetFloat(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API double *TS_UnionSeq_GetDouble(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API T_LONGLONG *TS_UnionSeq_GetLongLong(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API char *TS_UnionSeq_GetString(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API char *TS_UnionSeq_GetDate(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
/* New sequences built from the value array (the caller frees them); NULL
 * with AO_EVENT when the conversion fails; NULL without values for external
 * references. */
VARNEK_API ComplexSequence *TS_UnionSeq_GetComplex(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API DComplexSequence *TS_UnionSeq_GetDComplex(TS_UnionSeq *seq) VARNEK_NOEXCEPT;
VARNEK_API ExternalReferenceSequence *TS_UnionSeq_GetExternalReference(TS_UnionSeq *seq) VARNEK_NOEXCEPT;

/* Typed setters: release the values held, then hold the element type of the
 * name, the count and the caller's array, borrowed (owns-data byte 0).  A
 * negative count is refused with AO_WRONG_ARGUMENTS. */
VARNEK_API ivbool TS_UnionSeq_SetBoolean(TS_UnionSeq *seq, int32_t count, uint8_t *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetByte(TS_UnionSeq *seq, int32_t count, uint8_t *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetShort(TS_UnionSeq *seq, int32_t count, int16_t *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetLong(TS_UnionSeq *seq, int32_t count, int32_t *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetEnum(TS_UnionSeq *seq, int32_t count, int32_t *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetFloat(TS_UnionSeq *seq, int32_t count, float *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetDouble(TS_UnionSeq *seq, int32_t count, double *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetLongLong(TS_UnionSeq *seq, int32_t count, T_LONGLONG *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetString(TS_UnionSeq *seq, int32_t count, char *array) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetDate(TS_UnionSeq *seq, int32_t count, char *array) VARNEK_NOEXCEPT;
/* Build a new owned array from the sequence first (false, nothing changed,
 * with AO_WRONG_ARGUMENTS for a missing sequence, AO_EVENT when the complex
 * conversion fails, AO_NO_MEMORY when the texts cannot be packed, a missing
 * or empty ExternalReferenceSequence included). */
VARNEK_API ivbool TS_UnionSeq_SetComplex(TS_UnionSeq *seq, const ComplexSequence *values) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetDComplex(TS_UnionSeq *seq, const DComplexSequence *values) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_UnionSeq_SetExternalReference(TS_UnionSeq *seq,
                                                   const ExternalReferenceSequence *values) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
