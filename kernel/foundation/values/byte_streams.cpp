// Byte strings and blobs: their records, lists of records, and the two packed
// sequence formats (laid out in packed_entries.h).  Every walk that knows the
// buffer's size checks each length word against it before it reads on.
#include "foundation/values/packed_entries.h"
#include "foundation/values/stream_trace.h"
#include "ivrel_error.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

using ivrel::packed::BlobEntry;
using ivrel::packed::ByteEntry;
using ivrel::packed::next_blob_entry;
using ivrel::packed::next_byte_entry;
using ivrel::packed::put_blob_entry;
using ivrel::packed::put_byte_entry;
using ivrel::packed::Reader;

// Number of entries that fill exactly size bytes; -1 when a length word runs
// past the size.  *whole receives the number of entries that fit.
template <typename Entry, typename Next>
int32_t count_within(const void *buffer, int32_t size, Next next, int32_t *whole = nullptr)
{
    Reader reader(buffer, static_cast<size_t>(size));
    int32_t count = 0;
    Entry entry;
    while (!reader.at_end()) {
        if (!next(reader, entry)) {
            if (whole)
                *whole = count;
            return -1;
        }
        ++count;
    }
    if (whole)
        *whole = count;
    return count;
}

bool next_blob_bounded(Reader &reader, BlobEntry &entry) { return next_blob_entry(reader, entry, true); }
bool next_blob(Reader &reader, BlobEntry &entry) { return next_blob_entry(reader, entry, false); }

void report_malformed(const char *routine) { IVREL_REPORT(AO_WRONG_ARGUMENTS, routine); }

void report_index(const char *what, int32_t index, int32_t count)
{
    char parameter[96];
    std::snprintf(parameter, sizeof parameter, "%s: index %d max %d", what, index, count);
    IVREL_REPORT(AO_OUT_OF_RANGE, parameter);
}

// Steps over the whole entries before index (the walk trusts the buffer:
// only a count is known) and reads that entry; false (reported) for an index
// outside 0..count-1.
// A length word that would take the entries past INT32_MAX bytes, the most
// a packed buffer holds, is refused (AO_WRONG_ARGUMENTS for the routine)
// before anything beyond it is read.
template <typename Entry, typename Next>
bool entry_at(const void *buffer, int32_t count, int32_t index, const char *what, Next next, Entry &entry,
              const char *routine)
{
    if (index < 0 || index >= count) {
        report_index(what, index, count);
        return false;
    }
    Reader reader(buffer, INT32_MAX);
    for (int32_t i = 0; i <= index; ++i)
        if (!next(reader, entry)) {
            report_malformed(routine);
            return false;
        }
    return true;
}

// A new record that points into the buffer at entry index (see entry_at);
// none for a missing buffer, an index outside the count or when memory runs
// out (AO_NO_MEMORY for the routine).
template <typename Entry, typename Next, typename View>
auto *view_at(const void *buffer, int32_t count, int32_t index, const char *what, Next next, View view,
              const char *routine)
{
    using Record = std::invoke_result_t<View, const Entry &>;
    Entry entry{};
    if (!buffer || !entry_at(buffer, count, index, what, next, entry, routine))
        return static_cast<Record *>(nullptr);
    auto *record = static_cast<Record *>(std::malloc(sizeof(Record)));
    if (!record) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return record;
    }
    *record = view(entry);
    return record;
}

// Sum of the sizes of the first count entries.  A packed buffer holds at
// most INT32_MAX bytes: a length word that would take the entries past that
// (a negative length of the records among them) is refused before anything
// beyond it is read, with AO_WRONG_ARGUMENTS for the routine, and the answer
// is 0.
template <typename Entry, typename Next, typename SizeOf>
int32_t size_of_first(const void *buffer, int32_t count, Next next, SizeOf size_of, const char *routine)
{
    if (!buffer || count < 1)
        return 0;
    Reader reader(buffer, INT32_MAX);
    size_t size = 0;
    Entry entry;
    for (int32_t i = 0; i < count; ++i) {
        if (!next(reader, entry)) {
            report_malformed(routine);
            return 0;
        }
        size += size_of(entry);
    }
    return static_cast<int32_t>(size);
}

// Heap copy of length bytes; NULL for length 0 or when memory runs out.
unsigned char *copy_bytes(const unsigned char *bytes, size_t length)
{
    if (length == 0)
        return nullptr;
    auto *copy = static_cast<unsigned char *>(std::malloc(length));
    if (copy)
        std::memcpy(copy, bytes, length);
    return copy;
}

// Copies one part of an entry into a record's bytes and length; a part of
// length 0 leaves them empty, and so does a failed copy (AO_NO_MEMORY for
// the routine).
template <typename Byte>
void copy_part(const unsigned char *bytes, uint32_t length, Byte *&copy, int32_t &copyLength, const char *routine)
{
    if (length == 0)
        return;
    copy = reinterpret_cast<Byte *>(copy_bytes(bytes, length));
    if (copy)
        copyLength = static_cast<int32_t>(length);
    else
        IVREL_REPORT(AO_NO_MEMORY, routine);
}

// The records of the entries that fill exactly size bytes, each made by
// fill from its entry, and their number in *countOut; none for a missing
// argument, a malformed buffer (AO_WRONG_ARGUMENTS) or when memory runs out
// (AO_NO_MEMORY), reported for the routine.
template <typename Record, typename Entry, typename Next, typename Fill>
Record *unpack_list(const void *buffer, int32_t size, int32_t *countOut, Next next, const char *routine, Fill fill)
{
    if (!buffer || !countOut || size < 1)
        return nullptr;
    const int32_t count = count_within<Entry>(buffer, size, next);
    if (count < 0) {
        report_malformed(routine);
        return nullptr;
    }
    auto *list = static_cast<Record *>(std::calloc(static_cast<size_t>(count), sizeof(Record)));
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, routine);
        return nullptr;
    }
    *countOut = count;
    Reader reader(buffer, static_cast<size_t>(size));
    Entry entry;
    for (int32_t i = 0; i < count && next(reader, entry); ++i)
        fill(list[i], entry);
    return list;
}

// Allocates the packed buffer of size bytes and stores the size; NULL (with a
// report) when the size does not fit a 32-bit size or memory runs out.
unsigned char *packed_buffer(size_t size, int32_t *sizeOut, const char *routine)
{
    if (size > INT32_MAX) {
        IVREL_REPORT(AO_OUT_OF_RANGE, routine);
        return nullptr;
    }
    *sizeOut = static_cast<int32_t>(size);
    auto *buffer = static_cast<unsigned char *>(std::malloc(size));
    if (!buffer)
        IVREL_REPORT(AO_NO_MEMORY, routine);
    return buffer;
}

}  // namespace

// ---- byte-string records ----------------------------------------------------

extern "C" IVREL_API ByteStream *ByteStreamClone(const ByteStream *byteStream) noexcept
{
    auto *copy = static_cast<ByteStream *>(std::calloc(1, sizeof(ByteStream)));
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "ByteStreamClone");
        return nullptr;
    }
    if (!byteStream || !byteStream->stream || byteStream->length <= 0)
        return copy;
    copy->stream = copy_bytes(byteStream->stream, static_cast<size_t>(byteStream->length));
    if (!copy->stream) {
        std::free(copy);
        IVREL_REPORT(AO_NO_MEMORY, "ByteStreamClone");
        return nullptr;
    }
    copy->length = byteStream->length;
    return copy;
}

extern "C" IVREL_API void ByteStreamDelete(ByteStream *byteStream) noexcept
{
    if (!byteStream)
        return;
    std::free(byteStream->stream);
    std::free(byteStream);
}

extern "C" IVREL_API void ByteStreamPrint(const ByteStream *byteStream) noexcept
{
    if (!byteStream || byteStream->length < 1) {
        IVREL_Debug("ByteStream: input short stream with length: %d\n", 0, byteStream ? byteStream->length : 0);
        return;
    }
    if (!byteStream->stream) {
        IVREL_Debug("ByteStream: input short stream without stream of byte (byteStream->stream == NULL)\n", 0);
        return;
    }
    ivrel::trace_elements("ByteStream", byteStream, byteStream->stream, byteStream->length, 3);
}

extern "C" IVREL_API void ByteStreamListDelete(ByteStream *list, int32_t count) noexcept
{
    if (!list)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(list[i].stream);
    std::free(list);
}

// ---- packed byte-string sequences -------------------------------------------

extern "C" IVREL_API unsigned char *ByteStreamList2ByteStreamSeq(const ByteStream *list, int32_t count,
                                                                 int32_t *sizeOut) noexcept
{
    if (!list || !sizeOut || count < 1)
        return nullptr;
    size_t size = 0;
    for (int32_t i = 0; i < count; ++i) {
        // An entry must have the bytes its length announces.
        if (list[i].length < 0 || (list[i].length > 0 && !list[i].stream)) {
            report_malformed("ByteStreamList2ByteStreamSeq");
            return nullptr;
        }
        size += ivrel::packed::byte_entry_size(static_cast<size_t>(list[i].length));
    }
    unsigned char *buffer = packed_buffer(size, sizeOut, "ByteStreamList2ByteStreamSeq");
    if (!buffer)
        return nullptr;
    unsigned char *out = buffer;
    for (int32_t i = 0; i < count; ++i)
        put_byte_entry(out, list[i].stream, static_cast<uint32_t>(list[i].length));
    return buffer;
}

extern "C" IVREL_API ByteStream *ByteStreamSeq2ByteStreamList(const void *buffer, int32_t size,
                                                              int32_t *countOut) noexcept
{
    const char *routine = "ByteStreamSeq2ByteStreamList";
    return unpack_list<ByteStream, ByteEntry>(
        buffer, size, countOut, next_byte_entry, routine, [routine](ByteStream &record, const ByteEntry &entry) {
            copy_part(entry.bytes, entry.length, record.stream, record.length, routine);
        });
}

extern "C" IVREL_API int32_t ByteStreamSeqCountToSize(const void *buffer, int32_t count) noexcept
{
    return size_of_first<ByteEntry>(
        buffer, count, next_byte_entry,
        [](const ByteEntry &entry) { return ivrel::packed::byte_entry_size(entry.length); },
        "ByteStreamSeqCountToSize");
}

extern "C" IVREL_API int32_t ByteStreamSeqSizeToCount(const void *buffer, int32_t size) noexcept
{
    if (!buffer || size < 1)
        return 0;
    int32_t whole = 0;
    if (count_within<ByteEntry>(buffer, size, next_byte_entry, &whole) < 0)
        report_malformed("ByteStreamSeqSizeToCount");
    return whole;
}

extern "C" IVREL_API ByteStream *ByteStreamSeqGetByteStream(const void *buffer, int32_t count, int32_t index) noexcept
{
    return view_at<ByteEntry>(buffer, count, index, "Bytestream", next_byte_entry, ivrel::packed::byte_view,
                              "ByteStreamSeqGetByteStream");
}

// ---- blobs ------------------------------------------------------------------

extern "C" IVREL_API void BlobListDelete(BlobRecord *list, int32_t count) noexcept
{
    if (!list)
        return;
    for (int32_t i = 0; i < count; ++i) {
        std::free(list[i].header);
        std::free(list[i].values);
    }
    std::free(list);
}

extern "C" IVREL_API unsigned char *BlobList2BlobSeq(BlobRecord *list, int32_t count, int32_t *sizeOut) noexcept
{
    if (!list || !sizeOut || count < 1)
        return nullptr;
    size_t size = 0;
    for (int32_t i = 0; i < count; ++i) {
        BlobRecord &blob = list[i];
        size_t headerLength = blob.header ? std::strlen(blob.header) + 1 : 0;
        if (headerLength > INT32_MAX || blob.valueLength < 0 || (blob.valueLength > 0 && !blob.values)) {
            report_malformed("BlobList2BlobSeq");
            return nullptr;
        }
        blob.headerLength = static_cast<int32_t>(headerLength);
        size += ivrel::packed::blob_entry_size(headerLength, static_cast<size_t>(blob.valueLength));
    }
    unsigned char *buffer = packed_buffer(size, sizeOut, "BlobList2BlobSeq");
    if (!buffer)
        return nullptr;
    unsigned char *out = buffer;
    for (int32_t i = 0; i < count; ++i) {
        const BlobRecord &blob = list[i];
        put_blob_entry(out, blob.header, static_cast<uint32_t>(blob.headerLength), blob.values,
                       static_cast<uint32_t>(blob.valueLength));
    }
    return buffer;
}

extern "C" IVREL_API BlobRecord *BlobSeq2BlobList(const void *buffer, int32_t size, int32_t *countOut) noexcept
{
    const char *routine = "BlobSeq2BlobList";
    return unpack_list<BlobRecord, BlobEntry>(
        buffer, size, countOut, next_blob_bounded, routine, [routine](BlobRecord &record, const BlobEntry &entry) {
            copy_part(entry.header, entry.headerLength, record.header, record.headerLength, routine);
            copy_part(entry.values, entry.valueLength, record.values, record.valueLength, routine);
        });
}

extern "C" IVREL_API int32_t BlobSeqCountToSize(const void *buffer, int32_t count) noexcept
{
    return size_of_first<BlobEntry>(
        buffer, count, next_blob,
        [](const BlobEntry &entry) { return ivrel::packed::blob_entry_size(entry.headerLength, entry.valueLength); },
        "BlobSeqCountToSize");
}

extern "C" IVREL_API BlobRecord *BlobSeqGetBlob(const void *buffer, int32_t count, int32_t index) noexcept
{
    return view_at<BlobEntry>(buffer, count, index, "Blob", next_blob, ivrel::packed::blob_view, "BlobSeqGetBlob");
}
