/* TS_Union: one ODS value of any data type, a single value or a whole
 * sequence of one type (the DS_ types).
 *
 * The record is read and written field by field by the Java binding as well,
 * so its layout is fixed (checked at compile time): the object header, the
 * data type, the length, the value area and the owns-data byte.  The value
 * area holds, by data type:
 *
 *   DT_STRING, DT_DATE          text pointer
 *   DT_SHORT / FLOAT / BOOLEAN / BYTE / LONG / DOUBLE   the number itself
 *   DT_ENUM                     the item's value (int32)
 *   DT_ID                       the id (int32), as the kernel holds it
 *   DT_LONGLONG                 T_LONGLONG {low, high}
 *   DT_BYTESTR                  ByteStream {length, bytes}
 *   DT_BLOB                     blob record {header length, header, value length, bytes}
 *   DT_COMPLEX, DT_DCOMPLEX     the complex value
 *   DT_EXTERNALREFERENCE        packed texts: description, mime type, location (length 1)
 *   DS_STRING, DS_DATE          packed texts, length of them
 *   DS_SHORT ... DS_LONGLONG, DS_ENUM   flat array of length numbers
 *   DS_COMPLEX, DS_DCOMPLEX     flat array of 2 x length floats (real, imaginary)
 *   DS_BYTESTR                  packed byte-string sequence of length entries
 *   DS_EXTERNALREFERENCE        packed texts, three per reference
 *
 * Ownership: with the owns-data byte 1 the union frees what its value area
 * points to (the text, block, bytes or blob parts) when the value is
 * replaced or the union deleted; with 0 that memory stays the caller's, who
 * keeps it alive while the union uses it.  Memory handed over is malloc'ed.
 *
 * Every routine first checks the union: a missing one reports
 * AO_NO_STRUCTURE ("TS_Union"), another record AO_WRONG_STRUCTURE
 * ("expected: TS_Union, input: <type code>"); then the data type
 * (AO_WRONG_DATATYPE "expected: <type>, input: <type>") and, for single
 * values, the length (AO_WRONG_LENGTH "expected: 1, input: <length>").  A
 * refused call changes nothing and gives 0, false, 0.0 or NULL.  Getters of
 * numbers cannot tell a stored 0 from a failure: look at ERR_isOccured.
 * A union is used by one thread at a time; its count is changed atomically. */
#ifndef VARNEK_TS_UNION_H
#define VARNEK_TS_UNION_H

#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "varnek_base.h"
#include "varnek_blob.h"
#include "varnek_sequences.h"

IVREL_EXTERN_C_BEGIN

/* The value area: its largest member (the blob record) whole. */
typedef union TS_UnionValue {
    char *stringVal; /* DT_STRING, DT_DATE */
    int16_t shortVal;
    float floatVal;
    uint8_t booleanVal;
    uint8_t byteVal;
    int32_t longVal; /* DT_LONG, DT_ID, DT_ENUM */
    double doubleVal;
    T_LONGLONG longlongVal;
    ByteStream bytestrVal;
    BlobRecord blobVal;
    T_COMPLEX complexVal;
    T_DCOMPLEX dcomplexVal;
    char *stringSeq; /* DS_STRING, DS_DATE, DT_EXTERNALREFERENCE, DS_EXTERNALREFERENCE */
    int16_t *shortSeq;
    float *floatSeq; /* DS_FLOAT, DS_COMPLEX */
    uint8_t *booleanSeq;
    uint8_t *byteSeq;
    int32_t *longSeq;  /* DS_LONG, DS_ENUM */
    double *doubleSeq; /* DS_DOUBLE, DS_DCOMPLEX */
    T_LONGLONG *longlongSeq;
    unsigned char *bytestrSeq; /* DS_BYTESTR */
    void *block;               /* any of the pointers above */
} TS_UnionValue;

typedef struct TS_Union {
    ObjectHeader header; /* OBJ_TS_UNION */
    int32_t dataType;    /* DT_UNKNOWN when empty */
    int32_t length;      /* 1 for a single value, the element or reference count, 0 without value */
    TS_UnionValue value;
    uint8_t ownsData; /* 1: the union frees what the value area points to */
} TS_Union;

/* ---- life cycle ---------------------------------------------------------- */

/* New empty union (type 0, length 0, owns nothing), one reference for the
 * caller; NULL with AO_NO_MEMORY. */
VARNEK_API TS_Union *TS_Union_Create(void) VARNEK_NOEXCEPT;
/* New union of that type and length, its value taken from `value`: the
 * number or record it points to is copied (DT_SHORT, FLOAT, BOOLEAN, BYTE,
 * LONG, ID and ENUM (int32_t, as the kernel holds them), DOUBLE, LONGLONG,
 * COMPLEX, DCOMPLEX, the ByteStream record of
 * DT_BYTESTR and the blob record of DT_BLOB); for every other type the
 * pointer itself is stored.  Texts, blocks, bytes and blob parts stay the
 * caller's (owns-data byte 0).  No value: length 0.  NULL with
 * AO_WRONG_ARGUMENTS for a negative length, AO_NO_MEMORY. */
VARNEK_API TS_Union *TS_Union_CreateComplete(int32_t dataType, int32_t length, const void *value) VARNEK_NOEXCEPT;
/* New union with a copy of the value: a borrowed value is borrowed again; an
 * owned text, block, byte string or blob (header and bytes) is copied (an
 * owned sequence of length 0 gives AO_WRONG_DATATYPE and a copy of that type
 * without value).  NULL with AO_NO_MEMORY (also when an owned number,
 * enumeration or byte-string block, byte string or blob cannot be copied).
 * The union's copy operation. */
VARNEK_API TS_Union *TS_Union_Copy(TS_Union *u) VARNEK_NOEXCEPT;
/* Gives back one reference; the last frees the owned value and the record.
 * True.  The union's delete operation. */
VARNEK_API ivbool TS_Union_Delete(TS_Union *u) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool TS_Union_IncreaseRef(TS_Union *u) VARNEK_NOEXCEPT;
/* Writes the union to the trace (address, then a line with the type and the
 * value or the values), whatever the trace level; true.  Single values are
 * read through the typed getters, which report a length other than 1.  A
 * missing or wrong record is traced and gives false; it is reported
 * (AO_NO_STRUCTURE, AO_WRONG_STRUCTURE) only above trace level 20.  The
 * union's print operation. */
VARNEK_API ivbool TS_Union_Print(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int32_t TS_Union_GetDataType(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int32_t TS_Union_GetLength(TS_Union *u) VARNEK_NOEXCEPT;
/* Copies the length elements of a number sequence (DS_SHORT to DS_DCOMPLEX)
 * into the caller's buffer, which is large enough; true.  A missing buffer:
 * AO_NO_STRUCTURE; another type or length 0: AO_WRONG_DATATYPE ("expected:
 * single element datatype, input: <type>"). */
VARNEK_API ivbool TS_Union_CopyArray(TS_Union *u, void *buffer) VARNEK_NOEXCEPT;
/* The same as TS_Union_CopyArray. */
VARNEK_API ivbool TS_Union_GetArray(TS_Union *u, void *buffer) VARNEK_NOEXCEPT;

/* ---- getters ------------------------------------------------------------- */

/* Single values (length must be 1): the number stored. */
VARNEK_API uint8_t TS_Union_GetBoolean(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API uint8_t TS_Union_GetByte(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int16_t TS_Union_GetShort(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int32_t TS_Union_GetLong(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int32_t TS_Union_GetEnum(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API float TS_Union_GetFloat(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API double TS_Union_GetDouble(TS_Union *u) VARNEK_NOEXCEPT;
/* Single values (length must be 1): a pointer into the union's own storage,
 * valid while the union holds the value; not to be freed. */
VARNEK_API T_LONGLONG *TS_Union_GetLongLong(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API T_COMPLEX *TS_Union_GetComplex(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API T_DCOMPLEX *TS_Union_GetDComplex(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API ByteStream *TS_Union_GetBytestr(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API char *TS_Union_GetString(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API char *TS_Union_GetDate(TS_Union *u) VARNEK_NOEXCEPT;
/* Single value (length must be 1): a new Blob with copies of the stored
 * header and bytes, one reference for the caller; NULL with AO_EVENT when it
 * cannot be made. */
VARNEK_API Blob *TS_Union_GetBlob(TS_Union *u) VARNEK_NOEXCEPT;
/* New record (the caller frees it and its texts) with copies of the first
 * reference's three texts; a text missing in the block stays NULL.  NULL with
 * AO_NO_MEMORY. */
VARNEK_API T_ExternalReference *TS_Union_GetExternalReference(TS_Union *u) VARNEK_NOEXCEPT;
/* Sequences: the stored block itself, not to be freed. */
VARNEK_API uint8_t *TS_Union_GetBooleanSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API uint8_t *TS_Union_GetByteSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int16_t *TS_Union_GetShortSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int32_t *TS_Union_GetLongSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API int32_t *TS_Union_GetEnumSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API float *TS_Union_GetFloatSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API double *TS_Union_GetDoubleSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API T_LONGLONG *TS_Union_GetLongLongSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API char *TS_Union_GetStringSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API char *TS_Union_GetDateSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API unsigned char *TS_Union_GetByteStrSeq(TS_Union *u) VARNEK_NOEXCEPT;
/* New sequences built from the stored block (the caller frees them with
 * their delete routine); NULL with AO_EVENT when the conversion fails. */
VARNEK_API ComplexSequence *TS_Union_GetComplexSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API DComplexSequence *TS_Union_GetDComplexSeq(TS_Union *u) VARNEK_NOEXCEPT;
VARNEK_API ExternalReferenceSequence *TS_Union_GetExternalReferenceSeq(TS_Union *u) VARNEK_NOEXCEPT;

/* ---- setters ------------------------------------------------------------- */

/* Each gives true and makes the union hold the new value; the value the
 * union owned before is freed first (except the very block being stored).
 * A setter that builds a copy builds it first: when that fails it reports,
 * gives false and changes nothing.  A missing record pointer is refused
 * with AO_WRONG_ARGUMENTS and the routine's name. */

/* Single values held by value (owns-data byte 0). */
VARNEK_API ivbool TS_Union_SetBoolean(TS_Union *u, uint8_t value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetByte(TS_Union *u, uint8_t value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetShort(TS_Union *u, int16_t value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetLong(TS_Union *u, int32_t value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetEnum(TS_Union *u, int32_t value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetFloat(TS_Union *u, float value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetDouble(TS_Union *u, double value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetLongLong(TS_Union *u, const T_LONGLONG *value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetComplex(TS_Union *u, const T_COMPLEX *value) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetDComplex(TS_Union *u, const T_DCOMPLEX *value) VARNEK_NOEXCEPT;
/* The {length, bytes} record is copied; the bytes stay the caller's. */
VARNEK_API ivbool TS_Union_SetBytestr(TS_Union *u, const ByteStream *value) VARNEK_NOEXCEPT;
/* The caller's text is borrowed. */
VARNEK_API ivbool TS_Union_SetString(TS_Union *u, char *text) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetDate(TS_Union *u, char *text) VARNEK_NOEXCEPT;
/* Copies of the blob's header and whole value, owned by the union (a blob
 * without header or value leaves that part absent); false with AO_EVENT when
 * a copy fails. */
VARNEK_API ivbool TS_Union_SetBlob(TS_Union *u, Blob *blob) VARNEK_NOEXCEPT;
/* A new packed block of copies of the three texts (a missing one packs as an
 * empty text), owned; false with AO_NO_MEMORY. */
VARNEK_API ivbool TS_Union_SetExternalReference(TS_Union *u, const T_ExternalReference *value) VARNEK_NOEXCEPT;
/* The caller's malloc'ed block of length elements is taken over (owned, the
 * union frees it).  A negative length is refused with AO_WRONG_ARGUMENTS. */
VARNEK_API ivbool TS_Union_SetBooleanSeq(TS_Union *u, int32_t length, uint8_t *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetByteSeq(TS_Union *u, int32_t length, uint8_t *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetShortSeq(TS_Union *u, int32_t length, int16_t *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetLongSeq(TS_Union *u, int32_t length, int32_t *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetEnumSeq(TS_Union *u, int32_t length, int32_t *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetFloatSeq(TS_Union *u, int32_t length, float *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetDoubleSeq(TS_Union *u, int32_t length, double *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetLongLongSeq(TS_Union *u, int32_t length, T_LONGLONG *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetStringSeq(TS_Union *u, int32_t length, char *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetDateSeq(TS_Union *u, int32_t length, char *block) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetByteStrSeq(TS_Union *u, int32_t length, unsigned char *block) VARNEK_NOEXCEPT;
/* A new flat array of the sequence's values, owned; length = its count.
 * False with AO_EVENT when the conversion fails. */
VARNEK_API ivbool TS_Union_SetComplexSeq(TS_Union *u, const ComplexSequence *sequence) VARNEK_NOEXCEPT;
VARNEK_API ivbool TS_Union_SetDComplexSeq(TS_Union *u, const DComplexSequence *sequence) VARNEK_NOEXCEPT;
/* A new packed block of copies of all texts, three per reference, owned;
 * length = the number of references.  False with AO_NO_MEMORY, also for a
 * missing or empty sequence. */
VARNEK_API ivbool TS_Union_SetExternalReferenceSeq(TS_Union *u,
                                                   const ExternalReferenceSequence *sequence) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
