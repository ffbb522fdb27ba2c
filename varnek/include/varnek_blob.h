/* Blob: the API object behind values of data type DT_BLOB, a header text and
 * a value of bytes.
 *
 * A blob is an object with the common object header and the kernel's type
 * code for blobs (OBJ_BLOB), so releaseRef and increaseRef work on it; a new
 * blob has one reference, its creator's.  Header and value are not locked: a
 * blob is changed by one thread at a time.
 *
 * Every routine first checks its blob: a missing one reports AO_NO_OBJECT
 * with "Blob", another object AO_WRONG_OBJECT with "expected: BLOB, input:
 * <type code>"; the routine then gives its failure value (false, 0 or NULL).
 * Results are the caller's: a ByteStream is freed with ByteStreamDelete, a
 * text with free(), a blob record field by field and then itself.
 *
 * Trace: above debug level 2 each routine writes its entry line, above 4 the
 * blob and the arguments, from 4 on its result line. */
#ifndef VARNEK_BLOB_H
#define VARNEK_BLOB_H

#include "ivrel_stream.h"
#include "varnek_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct Blob Blob;

/* New blob with a copy of the header (when given) and of the value (when
 * given; a stream without bytes gives an empty value); one reference for the
 * caller.  NULL with AO_NO_MEMORY when memory runs out. */
VARNEK_API Blob *Blob_Create(const char *header, const ByteStream *value) VARNEK_NOEXCEPT;
/* New blob with copies of the blob's header and value (one reference for the
 * caller); NULL, with AO_EVENT after the creation's report, when memory runs
 * out.  It is also the blob's copy operation. */
VARNEK_API Blob *Blob_Copy(Blob *blob) VARNEK_NOEXCEPT;
/* Gives back one reference; the last one frees header, value and object.
 * True for a blob.  The blob's delete operation. */
VARNEK_API ivbool Blob_Delete(Blob *blob) VARNEK_NOEXCEPT;
/* Adds one reference; true for a blob. */
VARNEK_API ivbool Blob_IncreaseRef(Blob *blob) VARNEK_NOEXCEPT;
/* Checks the blob and frees nothing (the object goes with its last
 * Blob_Delete); true for a blob. */
VARNEK_API ivbool Blob_Destroy(Blob *blob) VARNEK_NOEXCEPT;
/* Appends a copy of the bytes to the value (no bytes: nothing changes,
 * true).  False when the joined value is empty (the blob then holds an empty
 * value), or with AO_NO_MEMORY, the old value kept, when memory runs out. */
VARNEK_API ivbool Blob_Append(Blob *blob, const ByteStream *bytes) VARNEK_NOEXCEPT;
/* True when both are the same blob, or both have values with bytes of the
 * same length and the same bytes; headers are not compared.  A missing or
 * wrong second object is reported as for the first ("Expected: BLOB, input:
 * %d"). */
VARNEK_API ivbool Blob_Compare(Blob *blob, Blob *other) VARNEK_NOEXCEPT;
/* New stream with a copy of length bytes from offset (length 0: up to the
 * end).  NULL with AO_NO_VALUE ("Blob") for a blob without value, with
 * AO_OUT_OF_RANGE for a range outside the value, with AO_NO_MEMORY. */
VARNEK_API ByteStream *Blob_Get(Blob *blob, int32_t offset, int32_t length) VARNEK_NOEXCEPT;
/* New copy of the header; an empty text for a blob without header; NULL with
 * AO_EVENT when the copy fails. */
VARNEK_API char *Blob_GetHeader(Blob *blob) VARNEK_NOEXCEPT;
/* The value's length in bytes; 0 without value. */
VARNEK_API int32_t Blob_GetLength(Blob *blob) VARNEK_NOEXCEPT;
/* Replaces the value by a copy of the bytes (NULL: no value).  False with the
 * warning AO_IS_SAME_POINTER ("Value of the blob.") when the bytes are the
 * blob's own value stream (also both missing), nothing changed; false without
 * a value when the copy fails (AO_NO_MEMORY). */
VARNEK_API ivbool Blob_Set(Blob *blob, const ByteStream *bytes) VARNEK_NOEXCEPT;
/* Replaces the header by a copy of the text (NULL: no header), as Blob_Set
 * does with the value ("Header of the blob."). */
VARNEK_API ivbool Blob_SetHeader(Blob *blob, const char *header) VARNEK_NOEXCEPT;
/* Writes the blob (address, header, value in hexadecimal) to the trace;
 * false.  A missing or wrong object is traced, and reported only above debug
 * level 20. */
VARNEK_API ivbool Blob_Print(Blob *blob) VARNEK_NOEXCEPT;
/* New blob record (malloc'ed, the caller's with its parts) with a copy of
 * the header and its length in characters and a copy of the value and its
 * length; a missing part is length 0 and NULL.  NULL with AO_NO_MEMORY. */
VARNEK_API BlobRecord *Blob_GetIvrelStruct(Blob *blob) VARNEK_NOEXCEPT;
/* Replaces header and value of the blob by copies of those of the record
 * (the record stays the caller's; its header length is not read).  No
 * record: true, the blob left empty.  A record without value bytes gets its
 * value length set to 0.  False with AO_WRONG_ARGUMENTS for a negative value
 * length with bytes, with AO_NO_MEMORY when a copy fails (the blob then
 * lacks that part). */
VARNEK_API ivbool Blob_SetIvrelStruct(Blob *blob, BlobRecord *record) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
