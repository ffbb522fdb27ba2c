/* Counted streams, byte streams and blob records.
 *
 * A counted stream is the kernel's plain array record for handing a number of
 * fixed-size elements across the library boundary: {count, pointer to the
 * elements}.  Creation puts head and elements into one zeroed block, the
 * element pointer aiming directly behind the head; a stream whose pointer aims
 * elsewhere owns that separate array too.  All streams share one delete
 * operation (exported under every stream's name) and one count getter.
 * Streams are not kernel objects: they have no object header.
 *
 * Byte strings and blobs are values of variable size, held in small records
 * that point to their bytes; the packed sequence forms of lists of them are
 * built and read here too. */
#ifndef IVREL_STREAM_H
#define IVREL_STREAM_H

#include "ivrel_base.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"

IVREL_EXTERN_C_BEGIN

/* Complex numbers as stored in streams and values: real part, then
 * imaginary part. */
typedef struct IvrelComplex {
    float real;
    float imaginary;
} IvrelComplex;

typedef struct IvrelDComplex {
    double real;
    double imaginary;
} IvrelDComplex;

/* One element of a value stream or a name-value stream: room for one value
 * record of the API library, which is an object header followed by two
 * words (a TS_Value: its union and its flag; a NameValue: its name and its
 * value).  The header's operations and count are not filled in. */
typedef struct StreamValueRecord {
    ObjectHeader header;
    void *first;
    void *second;
} StreamValueRecord;

typedef struct LongStream {
    int32_t count;
    int32_t *stream;
} LongStream;

typedef struct ShortStream {
    int32_t count;
    int16_t *stream;
} ShortStream;

/* 64-bit integers or ids, two words each (low word first). */
typedef struct LongLongStream {
    int32_t count;
    T_LONGLONG *stream;
} LongLongStream;

typedef LongLongStream AO_IdStream;

typedef struct ComplexStream {
    int32_t count;
    IvrelComplex *stream;
} ComplexStream;

typedef struct DComplexStream {
    int32_t count;
    IvrelDComplex *stream;
} DComplexStream;

typedef struct ValueStream {
    int32_t count;
    StreamValueRecord *stream;
} ValueStream;

/* Every element's type code is OBJ_NAMEVALUE from creation on. */
typedef ValueStream NameValueStream;

/* Object-pointer streams: an array of pointers to records or objects of the
 * caller, allocated apart from the head. */
typedef struct NameValueSeqUnitStream {
    int32_t count;
    void **stream;
} NameValueSeqUnitStream;

typedef NameValueSeqUnitStream NameValueUnitStream;
typedef NameValueSeqUnitStream NameValueUnitIdStream;

/* Creation: count zeroed elements, the stream the caller's (freed with the
 * delete below); NULL for a count below 1 or when memory runs out (nothing is
 * reported). */
IVREL_API LongStream *LongStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API ShortStream *ShortStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API LongLongStream *LongLongStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API AO_IdStream *AO_IdStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API ComplexStream *ComplexStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API DComplexStream *DComplexStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API ValueStream *ValueStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API NameValueStream *NameValueStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API NameValueSeqUnitStream *NameValueSeqUnitStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API NameValueUnitIdStream *NameValueUnitIdStreamCreate(int32_t count) IVREL_NOEXCEPT;
IVREL_API NameValueUnitStream *NameValueUnitStreamCreate(int32_t count) IVREL_NOEXCEPT;

/* The one delete of every stream: frees a separate element array and the
 * head; the elements are not touched (no object is released: object lists go
 * with ObjectListDelete, referencing pointer streams with
 * NameValueSeqUnitStreamDelete); a missing stream is ignored.  The
 * access-control sequence has the same layout. */
IVREL_API void LongStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void ShortStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void LongLongStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void AO_IdStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void ComplexStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void DComplexStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void ValueStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void NameValueStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void NameValueUnitIdStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void NameValueUnitStreamDelete(void *stream) IVREL_NOEXCEPT;
IVREL_API void ACLSequenceDelete(void *sequence) IVREL_NOEXCEPT;

/* Gives back the reference held by every non-NULL pointer (releaseRef), then
 * frees the pointer array and the head; a missing stream is ignored. */
IVREL_API void NameValueSeqUnitStreamDelete(NameValueSeqUnitStream *stream) IVREL_NOEXCEPT;

/* The one count getter: the first 32-bit word of any counted record; 0 for a
 * missing one.  No check, no report. */
IVREL_API int32_t LongStreamGetCount(const void *stream) IVREL_NOEXCEPT;
IVREL_API int32_t ShortStreamGetCount(const void *stream) IVREL_NOEXCEPT;
IVREL_API int32_t AccessKeyListGetCount(const void *list) IVREL_NOEXCEPT;
IVREL_API int32_t InitialRightSequenceGetCount(const void *sequence) IVREL_NOEXCEPT;

/* A new long stream (caller frees it with LongStreamDelete) with the same
 * elements; a missing or empty source gives a new stream of count 0; NULL
 * only when memory runs out (no report). */
IVREL_API LongStream *LongStreamClone(const LongStream *stream) IVREL_NOEXCEPT;
/* Element access of long and short streams: the getter gives the element at
 * index, the setter stores the value and gives true; 0 or false, without a
 * report, for a missing stream, one without elements or an index outside
 * 0..count-1. */
IVREL_API int32_t LongStreamGetElement(const LongStream *stream, int32_t index) IVREL_NOEXCEPT;
IVREL_API ivbool LongStreamSetElement(LongStream *stream, int32_t index, int32_t value) IVREL_NOEXCEPT;

/* A new short stream (caller frees it with ShortStreamDelete) with the same
 * elements; a missing or empty source or one without elements is reported as
 * AO_WRONG_ARGUMENTS, NULL; NULL with AO_NO_MEMORY when memory runs out. */
IVREL_API ShortStream *ShortStreamClone(const ShortStream *stream) IVREL_NOEXCEPT;
/* As LongStreamGetElement and LongStreamSetElement. */
IVREL_API int16_t ShortStreamGetElement(const ShortStream *stream, int32_t index) IVREL_NOEXCEPT;
IVREL_API ivbool ShortStreamSetElement(ShortStream *stream, int32_t index, int16_t value) IVREL_NOEXCEPT;
/* Writes the stream to the trace, ten elements a line; a missing or empty
 * stream, or one without elements, gives one line saying so. */
IVREL_API void ShortStreamPrint(const ShortStream *stream) IVREL_NOEXCEPT;

/* A new value stream (caller frees it with ValueStreamDelete) with a byte
 * copy of the elements behind its head (what the records point to is shared,
 * not copied); NULL without a report for a missing or empty source, one
 * without elements, or when memory runs out. */
IVREL_API ValueStream *ValueStreamClone(const ValueStream *stream) IVREL_NOEXCEPT;

/* ---- Byte streams and blobs ---------------------------------------------- */

/* A byte string: length and the bytes, which the record owns (a byte-string
 * list is a plain array of these whose count the owner keeps). */
typedef struct ByteStream {
    int32_t length;
    unsigned char *stream;
} ByteStream;

/* A blob: header length, header text, value length, value bytes; texts and
 * bytes owned by the record (a blob list is a plain array of these). */
typedef struct BlobRecord {
    int32_t headerLength;
    char *header;
    int32_t valueLength;
    unsigned char *values;
} BlobRecord;

/* A new record (caller frees it with ByteStreamDelete) with a copy of the
 * bytes; a missing source, one without bytes or with a length below 1 gives an
 * empty record {0, NULL}; NULL with AO_NO_MEMORY when memory runs out. */
IVREL_API ByteStream *ByteStreamClone(const ByteStream *byteStream) IVREL_NOEXCEPT;
/* Frees the bytes and the record; a missing record is ignored. */
IVREL_API void ByteStreamDelete(ByteStream *byteStream) IVREL_NOEXCEPT;
/* Writes the bytes to the trace, ten a line; a missing or empty record, or one
 * without bytes, gives one line saying so. */
IVREL_API void ByteStreamPrint(const ByteStream *byteStream) IVREL_NOEXCEPT;
/* Frees the bytes of the count entries, then the array (a count below 1: the
 * array only); a missing list is ignored. */
IVREL_API void ByteStreamListDelete(ByteStream *list, int32_t count) IVREL_NOEXCEPT;

/* Packed byte-string sequence: per entry a 32-bit length in native order
 * followed by the bytes, no padding, no header.  The caller frees the buffer
 * and keeps its size or count beside it.
 *
 * The routines below that take a size walk only the entries that lie within
 * it and refuse a length word that runs past it; those that take a count
 * trust the buffer to hold that many entries. */

/* Packs the count records into a new buffer (caller frees) whose byte size
 * goes to *sizeOut.  NULL without a report for a missing list or sizeOut or a
 * count below 1; NULL after AO_WRONG_ARGUMENTS for a record with a negative
 * length or with a length but no bytes, AO_OUT_OF_RANGE for a packed size
 * above INT32_MAX, AO_NO_MEMORY when memory runs out. */
IVREL_API unsigned char *ByteStreamList2ByteStreamSeq(const ByteStream *list, int32_t count,
                                                      int32_t *sizeOut) IVREL_NOEXCEPT;
/* Unpacks the entries within size bytes into a new array of records with
 * copies of the bytes (caller frees it with ByteStreamListDelete); their
 * number goes to *countOut.  NULL without a report for a missing buffer or
 * countOut or a size below 1; NULL after AO_WRONG_ARGUMENTS when a length word
 * runs past the size, AO_NO_MEMORY when the array cannot be made.  An entry
 * whose bytes cannot be copied is reported (AO_NO_MEMORY) and left empty. */
IVREL_API ByteStream *ByteStreamSeq2ByteStreamList(const void *buffer, int32_t size, int32_t *countOut) IVREL_NOEXCEPT;
/* Byte size of the first count entries; 0 for a missing buffer or a count
 * below 1; 0 after AO_WRONG_ARGUMENTS when a length word would take the
 * entries past INT32_MAX bytes (a negative length among them), nothing past
 * that word being read. */
IVREL_API int32_t ByteStreamSeqCountToSize(const void *buffer, int32_t count) IVREL_NOEXCEPT;
/* Number of whole entries within size bytes; a length word that runs past the
 * size is reported (AO_WRONG_ARGUMENTS) and the entries before it are
 * counted.  0 for a missing buffer or a size below 1. */
IVREL_API int32_t ByteStreamSeqSizeToCount(const void *buffer, int32_t size) IVREL_NOEXCEPT;
/* A new record pointing into the buffer at the entry of that index (the
 * caller frees the record only; it is valid while the buffer is).  NULL for a
 * missing buffer, with AO_OUT_OF_RANGE for an index outside 0..count-1, with
 * AO_WRONG_ARGUMENTS when a length word up to the entry would take the
 * entries past INT32_MAX bytes (a negative length; nothing past that word is
 * read), with AO_NO_MEMORY when memory runs out. */
IVREL_API ByteStream *ByteStreamSeqGetByteStream(const void *buffer, int32_t count, int32_t index) IVREL_NOEXCEPT;

/* Frees the header and bytes of the count entries, then the array (a count
 * below 1: the array only); a missing list is ignored. */
IVREL_API void BlobListDelete(BlobRecord *list, int32_t count) IVREL_NOEXCEPT;
/* Packed blob sequence: per entry a 32-bit header length H (text length + 1,
 * 0 without header), the header text with its NUL, a 32-bit value length V
 * and the bytes.  The size and count rules of the byte-string sequence
 * apply. */

/* Packs as ByteStreamList2ByteStreamSeq, and with its failures (a negative
 * value length, or one without bytes, is refused); packing first sets every
 * entry's header length to its H. */
IVREL_API unsigned char *BlobList2BlobSeq(BlobRecord *list, int32_t count, int32_t *sizeOut) IVREL_NOEXCEPT;
/* Unpacks as ByteStreamSeq2ByteStreamList into a new array of records with
 * copies of header and bytes (caller frees it with BlobListDelete); a header
 * that does not end with its NUL inside its entry is refused too
 * (AO_WRONG_ARGUMENTS, NULL). */
IVREL_API BlobRecord *BlobSeq2BlobList(const void *buffer, int32_t size, int32_t *countOut) IVREL_NOEXCEPT;
/* Byte size of the first count entries, with the failures of
 * ByteStreamSeqCountToSize. */
IVREL_API int32_t BlobSeqCountToSize(const void *buffer, int32_t count) IVREL_NOEXCEPT;
/* A new record pointing into the buffer at the entry of that index (header
 * and bytes inside the buffer), with the failures of
 * ByteStreamSeqGetByteStream. */
IVREL_API BlobRecord *BlobSeqGetBlob(const void *buffer, int32_t count, int32_t index) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
