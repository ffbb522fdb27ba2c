// Blob: a header text and a value of bytes behind values of type DT_BLOB.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/values.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "varnek_blob.h"

using varnek::Blobs;

namespace {

// Keeps a header text and a byte stream, each of which may be absent, behind a reference-counted
// object. Content is copied on the way in and on the way out, so a caller's buffers and the blob's
// never become the same memory. The exported functions check the object, trace their entry when
// the debug level asks for it, and then work on the two fields; Blob_Get and Blob_GetHeader leave
// the work to untraced inner versions. A null field means absent, which is not the same as an
// empty text or a stream of length 0. Blob_Delete drops a reference, and the tear-down frees both
// fields.
constexpr ivrel::KindOps kBlobOps{.type = OBJ_BLOB};
IVREL_REGISTER_KIND(kBlobOps)

bool traced(int32_t level) { return GetDebugLevel() > level; }

// A new stream of `length` bytes (none for length 0), uninitialised; NULL
// when memory runs out (no report).
ByteStream *new_stream(int32_t length) noexcept
{
    // Zeroed memory leaves the stream pointer null when the length is 0, so callers must skip
    // their memcpy in that case. The callers here pass no negative length.
    auto *stream = static_cast<ByteStream *>(std::calloc(1, sizeof(ByteStream)));
    if (!stream)
        return nullptr;
    if (length > 0) {
        stream->stream = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(length)));
        if (!stream->stream) {
            std::free(stream);
            return nullptr;
        }
    }
    stream->length = length;
    return stream;
}

// The entry lines of a traced routine: its name above level 2, the blob
// above level 4.
bool trace_entry(const char *line, Blob *blob) noexcept
{
    if (traced(2))
        IVREL_Debug("%s", 0, line);
    if (traced(4)) {
        // True tells the caller that the level is high enough to print its own arguments after the
        // blob.
        Blob_Print(blob);
        return true;
    }
    return false;
}

}  // namespace

void varnek::BlobKind::teardown(Blob *blob) noexcept
{
    // Set before anything is freed: a Blob_Delete that arrives during the tear-down sees the flag
    // and returns TRUE without releasing again.
    blob->flags |= kBlobDeleting;
    std::free(blob->headerText);
    ByteStreamDelete(blob->value);
    blob->headerText = nullptr;
    blob->value = nullptr;
}

ByteStream *varnek::Blob_Get_I(Blob *blob, int32_t offset, int32_t length) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, nullptr);
    if (!blob->value) {
        VARNEK_REPORT(AO_NO_VALUE, "Blob");
        return nullptr;
    }
    const int64_t valueLength = blob->value->length;
    // Length 0 asks for the rest of the value. With 10 bytes stored, offset 4 and length 0 give 6
    // bytes, offset 10 gives an empty stream, and offset 12 gives -2 and is refused below.
    int64_t wanted = length;
    if (wanted == 0)
        wanted = valueLength - offset;
    // The sum is made in 64 bits, so a large offset plus a large length cannot wrap round and
    // pass. With 10 bytes stored, offset 4 and length 7 make 11 and are refused.
    if (offset < 0 || wanted < 0 || offset + wanted > valueLength) {
        char text[160];
        std::snprintf(text, sizeof text, "offset = %d, length = %" PRId64 ", length of value = %ld",
                      static_cast<int>(offset), wanted, static_cast<long>(valueLength));
        VARNEK_REPORT(AO_OUT_OF_RANGE, text);
        return nullptr;
    }
    // The cast loses nothing: wanted lies between 0 and the length of the value, which is itself
    // an int32.
    ByteStream *part = new_stream(static_cast<int32_t>(wanted));
    if (!part) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (wanted > 0)
        std::memcpy(part->stream, blob->value->stream + offset, static_cast<size_t>(wanted));
    return part;
}

char *varnek::Blob_GetHeader_I(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, nullptr);
    // A blob without a header answers with an empty text, so null is left to mean failure. The
    // copy belongs to the caller.
    char *copy = strclone(blob->headerText ? blob->headerText : "");
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" {

VARNEK_API Blob *Blob_Create(const char *header, const ByteStream *value) noexcept
{
    Blob *blob = Blobs::create();
    // made carries the success through the steps: after one failure the later ones are skipped and
    // a single report covers them all. Null arguments are no failure; they leave the field absent.
    bool made = blob != nullptr;
    if (made && header) {
        blob->headerText = strclone(header);
        made = blob->headerText != nullptr;
    }
    if (made && value) {
        blob->value = ByteStreamClone(value);
        made = blob->value != nullptr;
    }
    if (!made) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        // The half-made blob may already own a header, so it goes through Blobs::destroy and not a
        // plain free.
        if (blob)
            Blobs::destroy(blob);
        blob = nullptr;
    }
    if (traced(9))
        IVREL_Debug("Blob_Create: (%p)\n", 0, static_cast<void *>(blob));
    return blob;
}

VARNEK_API Blob *Blob_Copy(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, nullptr);
    // Blob_Create clones both fields, so later changes to one blob do not show in the other.
    // Absent fields stay absent.
    Blob *copy = Blob_Create(blob->headerText, blob->value);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

VARNEK_API ivbool Blob_Delete(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, FALSE);
    if (blob->flags & varnek::kBlobDeleting)
        return TRUE;
    return Blobs::release(blob);
}

VARNEK_API ivbool Blob_IncreaseRef(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, FALSE);
    Blobs::increase(blob);
    return TRUE;
}

// Traces and answers TRUE; neither the content nor the reference count changes, so the caller
// still owes its Blob_Delete.
VARNEK_API ivbool Blob_Destroy(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, FALSE);
    trace_entry("Blob_Destroy()\n", blob);
    const ivbool success = TRUE;
    if (traced(3))
        IVREL_Debug("Return Blob_Destroy(): success = %c\n", 0, static_cast<char>(success));
    return success;
}

VARNEK_API ivbool Blob_Append(Blob *blob, const ByteStream *bytes) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, FALSE);
    if (trace_entry("Blob_Append()\n", blob)) {
        IVREL_Debug("value: \n", 0);
        ByteStreamPrint(bytes);
    }
    ivbool result = TRUE;
    if (!bytes) {
        // nothing to append
    } else if (!blob->value) {
        // With no value yet the bytes are simply cloned, and a failed clone leaves the blob
        // without a value as before.
        blob->value = ByteStreamClone(bytes);
        result = blob->value ? TRUE : FALSE;
    } else {
        // Unusable lengths count as 0: a negative one, and for the new bytes also a length without
        // a stream behind it.
        const int32_t oldLength = blob->value->length > 0 ? blob->value->length : 0;
        const int32_t addLength = bytes->length > 0 && bytes->stream ? bytes->length : 0;
        // Added in 64 bits: 2147483000 and 1000 make 2147484000, above the int32 maximum of
        // 2147483647, and the append is refused with the value unchanged.
        if (static_cast<int64_t>(oldLength) + addLength > INT32_MAX) {
            VARNEK_REPORT(AO_OUT_OF_RANGE, "Blob_Append");
            result = FALSE;
        } else {
            // The joined stream is complete before the old value goes, so running out of memory
            // leaves the blob as it was. Appending a blob's own value "abc" gives "abcabc".
            ByteStream *joined = new_stream(oldLength + addLength);
            if (!joined) {
                VARNEK_REPORT(AO_NO_MEMORY, nullptr);
                result = FALSE;
            } else {
                if (oldLength > 0)
                    std::memcpy(joined->stream, blob->value->stream, static_cast<size_t>(oldLength));
                if (addLength > 0)
                    std::memcpy(joined->stream + oldLength, bytes->stream, static_cast<size_t>(addLength));
                // The old value goes also when it was itself the appended
                // stream: its bytes are in the joined one now.
                ByteStreamDelete(blob->value);
                blob->value = joined;
                // Joining two empty streams answers FALSE, though the value has been replaced;
                // null bytes, by contrast, change nothing and answer TRUE.
                result = joined->length > 0 ? TRUE : FALSE;
            }
        }
    }
    if (traced(3))
        IVREL_Debug("Return Blob_Append(): %d\n", 0, result);
    return result;
}

VARNEK_API ivbool Blob_Compare(Blob *blob, Blob *other) noexcept
{
    // Both objects are tested before either is traced or read; the first bad one is reported and
    // ends the call with FALSE, the answer that unequal blobs give too.
    for (Blob *object : {blob, other}) {
        if (!object) {
            VARNEK_REPORT(AO_NO_OBJECT, "Blob");
            return FALSE;
        }
        if (object->header.ObjType != OBJ_BLOB) {
            char text[80];
            std::snprintf(text, sizeof text, "Expected: BLOB, input: %d", static_cast<int>(object->header.ObjType));
            VARNEK_REPORT(AO_WRONG_OBJECT, text);
            return FALSE;
        }
    }
    if (trace_entry("Blob_Compare()\n", blob)) {
        IVREL_Debug("blobObj2:\n", 0);
        Blob_Print(other);
    }
    ivbool equal = FALSE;
    // A blob equals itself even without a value, but two different blobs without one are unequal,
    // and so are two whose streams have length 0 and no bytes allocated. Headers are not compared.
    if (blob == other) {
        equal = TRUE;
    } else if (blob->value && other->value && blob->value->stream && other->value->stream &&
               blob->value->length == other->value->length) {
        equal = blob->value->length <= 0 || std::memcmp(blob->value->stream, other->value->stream,
                                                        static_cast<size_t>(blob->value->length)) == 0
                    ? TRUE
                    : FALSE;
    }
    if (traced(3))
        IVREL_Debug("Return Blob_Compare(): %d\n", 0, equal);
    return equal;
}

VARNEK_API ByteStream *Blob_Get(Blob *blob, int32_t offset, int32_t length) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, nullptr);
    if (trace_entry("Blob_Get()\n", blob)) {
        IVREL_Debug("offset: %ld\n", 0, static_cast<long>(offset));
        IVREL_Debug("length: %ld\n", 0, static_cast<long>(length));
    }
    // The part is a new stream that the caller owns; null comes with the report of the inner
    // function.
    ByteStream *part = varnek::Blob_Get_I(blob, offset, length);
    if (traced(3)) {
        IVREL_Debug("Return Blob_Get(): \n", 0);
        ByteStreamPrint(part);
    }
    return part;
}

VARNEK_API char *Blob_GetHeader(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, nullptr);
    trace_entry("Blob_GetHeader()\n", blob);
    char *header = varnek::Blob_GetHeader_I(blob);
    if (traced(3))
        IVREL_Debug("Return Blob_GetHeader(): %s\n", 0, header ? header : "");
    return header;
}

VARNEK_API int32_t Blob_GetLength(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, 0);
    trace_entry("Blob_GetLength()\n", blob);
    // The answer 0 has three sources: a failed check, no value, and an empty value. Blob_Get at
    // offset 0 tells the last two apart.
    const int32_t length = blob->value ? blob->value->length : 0;
    if (traced(3))
        IVREL_Debug("Return Blob_GetLength(): %d\n", 0, length);
    return length;
}

VARNEK_API ivbool Blob_Set(Blob *blob, const ByteStream *bytes) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, FALSE);
    if (trace_entry("Blob_Set()\n", blob)) {
        IVREL_Debug("value: \n", 0);
        ByteStreamPrint(bytes);
    }
    ivbool result = FALSE;
    // The old value is deleted before the clone is made, so cloning the blob's own stream would
    // read freed memory. Null on a blob without a value is also the same pointer and is refused.
    if (bytes == blob->value) {
        VARNEK_REPORT(AO_IS_SAME_POINTER, "Value of the blob.");
    } else {
        // From here the old value is gone: if the clone fails, the blob is left without a value
        // and the answer is FALSE. Null bytes just clear it.
        ByteStreamDelete(blob->value);
        blob->value = nullptr;
        result = TRUE;
        if (bytes) {
            blob->value = ByteStreamClone(bytes);
            result = blob->value ? TRUE : FALSE;
        }
    }
    if (traced(3))
        IVREL_Debug("Return Blob_Set(): %d\n", 0, result);
    return result;
}

VARNEK_API ivbool Blob_SetHeader(Blob *blob, const char *header) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, FALSE);
    if (trace_entry("Blob_SetHeader()\n", blob))
        IVREL_Debug("header: %s\n", 0, header ? header : "");
    ivbool result = FALSE;
    // Pointers are compared, not texts: an equal text at another address is accepted and cloned.
    // Passing null to a blob without a header meets this test and is reported.
    if (header == blob->headerText) {
        VARNEK_REPORT(AO_IS_SAME_POINTER, "Header of the blob.");
    } else {
        // As in Blob_Set, the old text is freed first, so a failed clone leaves no header.
        std::free(blob->headerText);
        blob->headerText = nullptr;
        result = TRUE;
        if (header) {
            blob->headerText = strclone(header);
            result = blob->headerText ? TRUE : FALSE;
        }
    }
    if (traced(3))
        IVREL_Debug("Return Blob_SetHeader(): %d\n", 0, result);
    return result;
}

// Serves as the printer for the traces above, which ignore its result; FALSE is returned on each
// path, after a full dump as well.
VARNEK_API ivbool Blob_Print(Blob *blob) noexcept
{
    if (!blob || blob->header.ObjType != OBJ_BLOB) {
        IVREL_Debug(blob ? "Blob_Print: Wrong object type.\n" : "Blob_Print: No object.\n", 0);
        // The error report is made only above level 20; below that a bad object leaves just the
        // trace line, so that tracing does not add errors of its own.
        if (traced(20)) {
            if (!blob) {
                VARNEK_REPORT(AO_NO_OBJECT, "Blob");
            } else {
                char text[80];
                std::snprintf(text, sizeof text, "expected: BLOB, input: %d", static_cast<int>(blob->header.ObjType));
                VARNEK_REPORT(AO_WRONG_OBJECT, text);
            }
        }
        return FALSE;
    }
    IVREL_Debug("Use the object Blob (%p)\n", 0, static_cast<void *>(blob));
    if (blob->headerText)
        IVREL_Debug("   Header: %s\n", 0, blob->headerText);
    else
        IVREL_Debug("   There is no header available\n", 0);
    if (!blob->value) {
        IVREL_Debug("   There is no value available\n", 0);
        return FALSE;
    }
    // The value in hexadecimal, ten bytes a group, a line end before every
    // hundredth byte; the dump stops once its buffer has grown to 32 KiB.
    int32_t capacity = 1024;
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
    if (!text) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    text[0] = '\0';
    // A value with a length but no stream is dumped as empty.
    const int32_t length = blob->value->stream ? blob->value->length : 0;
    for (int32_t start = 0; start < length && text; start += 10) {
        if (capacity >= 32768)
            break;
        // Room for 23 characters; a group needs at most 22: the line end, 20 hex digits and the
        // terminator.
        char group[2 + 2 * 10 + 1];
        char *at = group;
        // This holds at byte 0 too, so the dump begins on a fresh line.
        if (start % 100 == 0)
            *at++ = '\n';
        // Each byte writes two digits and a terminator that the next byte overwrites. With 25
        // bytes the groups hold 10, 10 and 5.
        for (int32_t i = start; i < length && i < start + 10; ++i, at += 2)
            std::snprintf(at, 3, "%2.2x", blob->value->stream[i]);
        *at = '\0';
        // A null from strappend ends the loop through its condition and is reported after it.
        text = strappend(text, group, &capacity);
    }
    if (!text) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    IVREL_Debug("   Value: %s\n", 0, text);
    std::free(text);
    return FALSE;
}

VARNEK_API BlobRecord *Blob_GetIvrelStruct(Blob *blob) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, nullptr);
    // Zeroed, so absent parts remain null with length 0. The caller gets a complete record or
    // null: each failure below frees what was built before it.
    auto *record = static_cast<BlobRecord *>(std::calloc(1, sizeof(BlobRecord)));
    if (!record) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (blob->headerText) {
        record->header = strclone(blob->headerText);
        if (!record->header) {
            std::free(record);
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
        // The length leaves out the terminator: "abc" gives 3.
        record->headerLength = static_cast<int32_t>(std::strlen(record->header));
    }
    if (blob->value && blob->value->length > 0 && blob->value->stream) {
        record->values = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(blob->value->length)));
        if (!record->values) {
            std::free(record->header);
            std::free(record);
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
        std::memcpy(record->values, blob->value->stream, static_cast<size_t>(blob->value->length));
        record->valueLength = blob->value->length;
    }
    return record;
}

VARNEK_API ivbool Blob_SetIvrelStruct(Blob *blob, BlobRecord *record) noexcept
{
    IVREL_CHECK_KIND(Blobs, blob, FALSE);
    // Tested before anything is freed, so a refused record leaves the blob unchanged. A negative
    // length without values is let through and set to 0 below.
    if (record && record->values && record->valueLength < 0) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "Blob_SetIvrelStruct");
        return FALSE;
    }
    // The old content goes before the record is copied, so the record must not point into this
    // blob's own buffers, and a later failure does not bring the old content back.
    std::free(blob->headerText);
    blob->headerText = nullptr;
    ByteStreamDelete(blob->value);
    blob->value = nullptr;
    // A null record is a request to clear the blob, not an error.
    if (!record)
        return TRUE;
    if (record->header) {
        // The header is taken up to its terminator; headerLength is not consulted.
        blob->headerText = strclone(record->header);
        if (!blob->headerText) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return FALSE;
        }
    }
    if (!record->values) {
        // Written into the caller's record, which is why it is not const.
        record->valueLength = 0;
        return TRUE;
    }
    // Values with length 0 give an empty stream, on which Blob_Get at offset 0 succeeds, while
    // null values leave no value and make it report AO_NO_VALUE.
    blob->value = new_stream(record->valueLength);
    if (!blob->value) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    if (record->valueLength > 0)
        std::memcpy(blob->value->stream, record->values, static_cast<size_t>(record->valueLength));
    return TRUE;
}

}  // extern "C"
