// Byte strings and blobs: their records, lists of records, and the two packed
// sequence formats (entries back to back, 32-bit length words in native order,
// no padding).  Every walk that knows the buffer's size checks each length
// word against it before it reads on.
#include "ivrel_err.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads a packed buffer front to back.  A bounded reader refuses to step
// past its size; an unbounded one (for walks that only know a count) trusts
// the buffer.
class PackedReader {
public:
    // A size of SIZE_MAX is the mark of an unbounded reader, so a real size must stay below it.
    // The sized walks here pass a positive int32_t, which does.
    PackedReader(const void *buffer, size_t size) : at_(static_cast<const unsigned char *>(buffer)), left_(size) {}
    explicit PackedReader(const void *buffer) : PackedReader(buffer, SIZE_MAX) {}

    // Moves on by four bytes only when they are all there; on failure neither the reader nor value
    // changes.
    bool word(uint32_t &value)
    {
        if (left_ < sizeof value)
            return false;
        // Entries have no padding, so a word can start at any address: after a 3-byte string the
        // next one starts at offset 7. Copying it out avoids a misaligned read.
        std::memcpy(&value, at_, sizeof value);
        advance(sizeof value);
        return true;
    }

    bool bytes(uint32_t length, const unsigned char *&start)
    {
        // The length is compared with what is left instead of being added to the pointer, so a
        // huge length word cannot wrap past the test. Length 0 passes even at the very end of the
        // buffer.
        if (left_ < length)
            return false;
        // The caller gets a pointer into the buffer, not a copy, so it is valid only as long as
        // the buffer is.
        start = at_;
        advance(length);
        return true;
    }

    // An unbounded reader does not get here by reading, since its left_ stays at SIZE_MAX; its
    // walks must stop on a count.
    bool at_end() const { return left_ == 0; }

private:
    // Both callers have compared n with left_ first, so the subtraction cannot go below zero. The
    // SIZE_MAX mark is left alone, as lowering it would turn an unbounded reader into a bounded
    // one.
    void advance(size_t n)
    {
        at_ += n;
        if (left_ != SIZE_MAX)
            left_ -= n;
    }

    const unsigned char *at_;
    size_t left_;
};

// A view of one packed entry: bytes points into the buffer being read and is not owned.
struct ByteEntry {
    uint32_t length;
    const unsigned char *bytes;
};

// The same kind of view for a blob. headerLength counts the header's closing NUL, so a header "ab"
// has length 3, and 0 stands for no header at all.
struct BlobEntry {
    uint32_t headerLength;
    const unsigned char *header;
    uint32_t valueLength;
    const unsigned char *values;
};

bool next_byte(PackedReader &reader, ByteEntry &entry)
{
    // The order counts: the bytes can be stepped over only once the length word has been read. A
    // false result may leave the reader behind the length word, so a walk ends there.
    return reader.word(entry.length) && reader.bytes(entry.length, entry.bytes);
}

// bounded: the header must also end with its NUL inside the entry.
bool next_blob_entry(PackedReader &reader, BlobEntry &entry, bool bounded)
{
    if (!reader.word(entry.headerLength) || !reader.bytes(entry.headerLength, entry.header))
        return false;
    // The test for a length above 0 comes first because headerLength - 1 would wrap for an absent
    // header. The NUL matters to BlobSeq2BlobList, which hands the header out as a char string.
    if (bounded && entry.headerLength > 0 && entry.header[entry.headerLength - 1] != '\0')
        return false;
    return reader.word(entry.valueLength) && reader.bytes(entry.valueLength, entry.values);
}

// Number of entries that fill exactly size bytes; -1 when a length word runs
// past the size.  *whole receives the number of entries that fit.
template <typename Entry, typename Next>
int32_t count_within(const void *buffer, int32_t size, Next next, int32_t *whole = nullptr)
{
    PackedReader reader(buffer, static_cast<size_t>(size));
    int32_t count = 0;
    Entry entry;
    // Each entry takes at least its four-byte length word, so the loop ends and count cannot
    // overflow. With entries of 3 and 0 bytes, size 11 gives 2 (7 + 4); size 9 leaves two stray
    // bytes after the first entry, so the result is -1 and *whole is 1.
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

// These two fix the bounded argument, so that a blob walk has the two-parameter form that the
// templates call.
bool next_blob_bounded(PackedReader &reader, BlobEntry &entry) { return next_blob_entry(reader, entry, true); }
bool next_blob(PackedReader &reader, BlobEntry &entry) { return next_blob_entry(reader, entry, false); }

void report_malformed(const char *routine) { IVREL_REPORT(AO_WRONG_ARGUMENTS, routine); }

void report_index(const char *what, int32_t index, int32_t count)
{
    char parameter[96];
    // The max shown is the count, so the largest accepted index is one below it. A text longer
    // than the array is cut, not overrun.
    std::snprintf(parameter, sizeof parameter, "%s: index %d max %d", what, index, count);
    IVREL_REPORT(AO_OUT_OF_RANGE, parameter);
}

// Steps over the whole entries before index (the walk trusts the buffer:
// only a count is known) and reads that entry; false (reported) for an index
// outside 0..count-1.
template <typename Entry, typename Next>
bool entry_at(const void *buffer, int32_t count, int32_t index, const char *what, Next next, Entry &entry)
{
    // This is the only limit on the walk below, so it has to come before any read.
    if (index < 0 || index >= count) {
        report_index(what, index, count);
        return false;
    }
    PackedReader reader(buffer);
    // There is no table of offsets, so the entries before the wanted one are read and overwritten
    // in turn: index 2 takes three reads, and the third stays in entry. Fetching a whole sequence
    // this way costs quadratic time.
    for (int32_t i = 0; i <= index; ++i)
        next(reader, entry);
    return true;
}

// Sum of the sizes of the first count entries.
template <typename Entry, typename Next, typename SizeOf>
int32_t size_of_first(const void *buffer, int32_t count, Next next, SizeOf size_of)
{
    if (!buffer || count < 1)
        return 0;
    PackedReader reader(buffer);
    size_t size = 0;
    Entry entry;
    for (int32_t i = 0; i < count && next(reader, entry); ++i)
        size += size_of(entry);
    // The sum is kept in size_t and capped here, so a large total cannot come out as a negative
    // int32_t.
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// Moves out behind the word, so successive calls write back to back. There is no bounds check: the
// caller must have sized the buffer for all it writes.
void put_word(unsigned char *&out, uint32_t value)
{
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

void put_bytes(unsigned char *&out, const void *bytes, size_t length)
{
    // An empty entry may have a null pointer, which memcpy must not be given even for length 0.
    if (length)
        std::memcpy(out, bytes, length);
    out += length;
}

// Heap copy of length bytes; NULL for length 0 or when memory runs out.
unsigned char *copy_bytes(const unsigned char *bytes, size_t length)
{
    // As null also means a failed allocation, the callers deal with empty input before they call.
    if (length == 0)
        return nullptr;
    auto *copy = static_cast<unsigned char *>(std::malloc(length));
    if (copy)
        std::memcpy(copy, bytes, length);
    return copy;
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
    // The size has been stored by now, so callers have to judge success by the returned pointer.
    // The buffer passes to them and is released with free.
    auto *buffer = static_cast<unsigned char *>(std::malloc(size));
    if (!buffer)
        IVREL_REPORT(AO_NO_MEMORY, routine);
    return buffer;
}

}  // namespace

// ---- byte-string records ----------------------------------------------------

extern "C" IVREL_API ByteStream *ByteStreamClone(const ByteStream *byteStream)
{
    auto *copy = static_cast<ByteStream *>(std::calloc(1, sizeof(ByteStream)));
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "ByteStreamClone");
        return nullptr;
    }
    // A missing or empty source gives an empty record, so a null result means only that memory ran
    // out. The zeroed record already has a null stream and length 0.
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

// Frees the bytes along with the record. That suits a record from ByteStreamClone, but not one
// from ByteStreamSeqGetByteStream, whose bytes lie inside the packed buffer.
extern "C" IVREL_API void ByteStreamDelete(ByteStream *byteStream)
{
    if (!byteStream)
        return;
    std::free(byteStream->stream);
    std::free(byteStream);
}

extern "C" IVREL_API void ByteStreamPrint(const ByteStream *byteStream)
{
    if (!byteStream || byteStream->length < 1) {
        IVREL_Debug("ByteStream: input short stream with length: %d\n", 0, byteStream ? byteStream->length : 0);
        return;
    }
    if (!byteStream->stream) {
        IVREL_Debug("ByteStream: input short stream without stream of byte (byteStream->stream == NULL)\n", 0);
        return;
    }
    char line[128];
    std::snprintf(line, sizeof line, "ByteStream with %d elements (%p)\n", byteStream->length,
                  static_cast<const void *>(byteStream));
    IVREL_Debug("%s\n", 0, line);
    // Prints rows of ten: a length of 23 gives rows labelled 0, 10 and 20, the last with three
    // values.
    for (int32_t first = 0; first < byteStream->length; first += 10) {
        // A label takes at most 12 characters and ten values take 50, so used stays well below the
        // size of line and the subtraction below cannot wrap.
        int used = std::snprintf(line, sizeof line, "%6.6d: ", first);
        for (int32_t i = first; i < byteStream->length && i < first + 10; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%3.3d, ",
                                  static_cast<unsigned>(byteStream->stream[i]));
        IVREL_Debug("%s\n", 0, line);
    }
}

// The records form one block and each stream is its own, as ByteStreamSeq2ByteStreamList makes
// them. The count must be the one it gave, or streams are leaked or memory behind the list is
// read.
extern "C" IVREL_API void ByteStreamListDelete(ByteStream *list, int32_t count)
{
    if (!list)
        return;
    for (int32_t i = 0; i < count; ++i)
        std::free(list[i].stream);
    std::free(list);
}

// ---- packed byte-string sequences -------------------------------------------

extern "C" IVREL_API unsigned char *ByteStreamList2ByteStreamSeq(const ByteStream *list, int32_t count,
                                                                 int32_t *sizeOut)
{
    if (!list || !sizeOut || count < 1)
        return nullptr;
    // The first pass checks and adds up every entry before anything is allocated, so the second
    // can write without checks. Lengths 3 and 0 need 7 + 4 = 11 bytes.
    size_t size = 0;
    for (int32_t i = 0; i < count; ++i) {
        // An entry must have the bytes its length announces.
        if (list[i].length < 0 || (list[i].length > 0 && !list[i].stream)) {
            report_malformed("ByteStreamList2ByteStreamSeq");
            return nullptr;
        }
        size += sizeof(uint32_t) + static_cast<size_t>(list[i].length);
    }
    unsigned char *buffer = packed_buffer(size, sizeOut, "ByteStreamList2ByteStreamSeq");
    if (!buffer)
        return nullptr;
    unsigned char *out = buffer;
    for (int32_t i = 0; i < count; ++i) {
        // Both passes must agree on this layout, and next_byte reads it back in the same order.
        put_word(out, static_cast<uint32_t>(list[i].length));
        put_bytes(out, list[i].stream, static_cast<size_t>(list[i].length));
    }
    return buffer;
}

extern "C" IVREL_API ByteStream *ByteStreamSeq2ByteStreamList(const void *buffer, int32_t size, int32_t *countOut)
{
    if (!buffer || !countOut || size < 1)
        return nullptr;
    // Counting with the bounded walk also validates the whole buffer, so the copying walk below
    // meets no bad length. One broken entry rejects the entire sequence, and *countOut is then
    // left as it was.
    int32_t count = count_within<ByteEntry>(buffer, size, next_byte);
    if (count < 0) {
        report_malformed("ByteStreamSeq2ByteStreamList");
        return nullptr;
    }
    // The count is at least 1 here, since size is positive. Zeroed records let empty entries be
    // skipped below and stay valid with a null stream and length 0.
    auto *list = static_cast<ByteStream *>(std::calloc(static_cast<size_t>(count), sizeof(ByteStream)));
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "ByteStreamSeq2ByteStreamList");
        return nullptr;
    }
    *countOut = count;
    PackedReader reader(buffer, static_cast<size_t>(size));
    ByteEntry entry;
    for (int32_t i = 0; i < count && next_byte(reader, entry); ++i) {
        if (entry.length == 0)
            continue;
        // The copies make the list independent of the buffer. When one fails, that record stays
        // empty and the walk goes on, so the list is still returned and only the report tells of
        // the loss.
        list[i].stream = copy_bytes(entry.bytes, entry.length);
        if (list[i].stream)
            list[i].length = static_cast<int32_t>(entry.length);
        else
            IVREL_REPORT(AO_NO_MEMORY, "ByteStreamSeq2ByteStreamList");
    }
    return list;
}

extern "C" IVREL_API int32_t ByteStreamSeqCountToSize(const void *buffer, int32_t count)
{
    // The length words count too, so the result is the offset just behind the last entry: 11 for
    // entries of 3 and 0 bytes.
    return size_of_first<ByteEntry>(buffer, count, next_byte,
                                    [](const ByteEntry &entry) { return sizeof(uint32_t) + entry.length; });
}

extern "C" IVREL_API int32_t ByteStreamSeqSizeToCount(const void *buffer, int32_t size)
{
    if (!buffer || size < 1)
        return 0;
    int32_t whole = 0;
    // Unlike ByteStreamSeq2ByteStreamList, a broken tail is reported but the whole entries before
    // it still count.
    if (count_within<ByteEntry>(buffer, size, next_byte, &whole) < 0)
        report_malformed("ByteStreamSeqSizeToCount");
    return whole;
}

extern "C" IVREL_API ByteStream *ByteStreamSeqGetByteStream(const void *buffer, int32_t count, int32_t index)
{
    ByteEntry entry{};
    if (!buffer || !entry_at(buffer, count, index, "Bytestream", next_byte, entry))
        return nullptr;
    auto *record = static_cast<ByteStream *>(std::malloc(sizeof(ByteStream)));
    if (!record) {
        IVREL_REPORT(AO_NO_MEMORY, "ByteStreamSeqGetByteStream");
        return nullptr;
    }
    record->length = static_cast<int32_t>(entry.length);
    // The stream points into the caller's buffer with its const cast away. The buffer must outlive
    // the record, and the record alone is to be freed.
    record->stream = entry.length ? const_cast<unsigned char *>(entry.bytes) : nullptr;
    return record;
}

// ---- blobs ------------------------------------------------------------------

extern "C" IVREL_API void BlobListDelete(BlobRecord *list, int32_t count)
{
    if (!list)
        return;
    // Header and values are separate heap blocks, and either may be null, which free accepts.
    for (int32_t i = 0; i < count; ++i) {
        std::free(list[i].header);
        std::free(list[i].values);
    }
    std::free(list);
}

// The list is not const because headerLength is worked out anew from the header text and written
// back; what the caller had put there is ignored. When a later record is rejected, the earlier
// ones have already been updated.
extern "C" IVREL_API unsigned char *BlobList2BlobSeq(BlobRecord *list, int32_t count, int32_t *sizeOut)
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
        // Two length words, the header with its NUL, and the values: a header "ab" with 5 value
        // bytes takes 8 + 3 + 5 = 16.
        size += 2 * sizeof(uint32_t) + headerLength + static_cast<size_t>(blob.valueLength);
    }
    unsigned char *buffer = packed_buffer(size, sizeOut, "BlobList2BlobSeq");
    if (!buffer)
        return nullptr;
    unsigned char *out = buffer;
    for (int32_t i = 0; i < count; ++i) {
        const BlobRecord &blob = list[i];
        // This pass uses the headerLength stored above instead of measuring again, so the bytes
        // written match the size that was allocated.
        put_word(out, static_cast<uint32_t>(blob.headerLength));
        put_bytes(out, blob.header, static_cast<size_t>(blob.headerLength));
        put_word(out, static_cast<uint32_t>(blob.valueLength));
        put_bytes(out, blob.values, static_cast<size_t>(blob.valueLength));
    }
    return buffer;
}

extern "C" IVREL_API BlobRecord *BlobSeq2BlobList(const void *buffer, int32_t size, int32_t *countOut)
{
    if (!buffer || !countOut || size < 1)
        return nullptr;
    // The bounded walk also insists on the NUL at the end of each header, so one header without it
    // rejects the whole sequence.
    int32_t count = count_within<BlobEntry>(buffer, size, next_blob_bounded);
    if (count < 0) {
        report_malformed("BlobSeq2BlobList");
        return nullptr;
    }
    auto *list = static_cast<BlobRecord *>(std::calloc(static_cast<size_t>(count), sizeof(BlobRecord)));
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "BlobSeq2BlobList");
        return nullptr;
    }
    *countOut = count;
    PackedReader reader(buffer, static_cast<size_t>(size));
    BlobEntry entry;
    for (int32_t i = 0; i < count && next_blob_entry(reader, entry, true); ++i) {
        BlobRecord &blob = list[i];
        if (entry.headerLength > 0) {
            // The copied length includes the NUL, so the copy is a complete C string.
            blob.header = reinterpret_cast<char *>(copy_bytes(entry.header, entry.headerLength));
            if (blob.header)
                blob.headerLength = static_cast<int32_t>(entry.headerLength);
            else
                IVREL_REPORT(AO_NO_MEMORY, "BlobSeq2BlobList");
        }
        // Header and values are copied independently: if one copy fails, its pointer stays null
        // and its length 0 while the other is kept.
        if (entry.valueLength > 0) {
            blob.values = copy_bytes(entry.values, entry.valueLength);
            if (blob.values)
                blob.valueLength = static_cast<int32_t>(entry.valueLength);
            else
                IVREL_REPORT(AO_NO_MEMORY, "BlobSeq2BlobList");
        }
    }
    return list;
}

extern "C" IVREL_API int32_t BlobSeqCountToSize(const void *buffer, int32_t count)
{
    // Takes the walk without the NUL check, since only the lengths matter for the size.
    return size_of_first<BlobEntry>(buffer, count, next_blob, [](const BlobEntry &entry) {
        return 2 * sizeof(uint32_t) + entry.headerLength + entry.valueLength;
    });
}

extern "C" IVREL_API BlobRecord *BlobSeqGetBlob(const void *buffer, int32_t count, int32_t index)
{
    BlobEntry entry{};
    if (!buffer || !entry_at(buffer, count, index, "Blob", next_blob, entry))
        return nullptr;
    auto *record = static_cast<BlobRecord *>(std::malloc(sizeof(BlobRecord)));
    if (!record) {
        IVREL_REPORT(AO_NO_MEMORY, "BlobSeqGetBlob");
        return nullptr;
    }
    record->headerLength = static_cast<int32_t>(entry.headerLength);
    // As in ByteStreamSeqGetByteStream, header and values are borrowed from the buffer, so
    // BlobListDelete must not be used on this record.
    record->header = entry.headerLength ? reinterpret_cast<char *>(const_cast<unsigned char *>(entry.header)) : nullptr;
    record->valueLength = static_cast<int32_t>(entry.valueLength);
    record->values = entry.valueLength ? const_cast<unsigned char *>(entry.values) : nullptr;
    return record;
}
