// Packed byte-string and blob sequences (ivrel_stream.h).
//
// The input is taken as a packed buffer of either kind (in a block of exactly
// its size, so that any read past it is caught).  Its entries are walked
// here from the layout; then:
// - a buffer that its entries fill exactly unpacks into records with the
//   entries' bytes, counts and sizes agree with the walk, the records that
//   point into the buffer sit at the entries, and packing the records again
//   gives the buffer byte for byte (blobs: when no header holds a NUL before
//   its end, since packing measures the header text);
// - a buffer whose length words run past its size is refused, and the size
//   to count conversion counts the whole entries in front;
// - an index outside the count gives no record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_stream.h"

namespace {

constexpr size_t kMaxSize = 1 << 16;

struct Span {
    size_t offset;  // of the bytes in the buffer
    uint32_t length;
};

struct ByteWalk {
    std::vector<Span> entries;  // the whole entries from the start
    bool exact = false;         // they fill the buffer exactly
};

ByteWalk walk_bytes(const unsigned char *buffer, size_t size)
{
    ByteWalk walk;
    size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return walk;
        const uint32_t length = fuzz::word_at(buffer + at);
        if (size - at - 4 < length)
            return walk;
        walk.entries.push_back({at + 4, length});
        at += 4 + static_cast<size_t>(length);
    }
    walk.exact = true;
    return walk;
}

struct BlobSpan {
    Span header, values;
    size_t size;  // of the whole entry
};

struct BlobWalk {
    std::vector<BlobSpan> entries;  // whole entries, each header ending with its NUL
    bool exact = false;
};

BlobWalk walk_blobs(const unsigned char *buffer, size_t size)
{
    BlobWalk walk;
    size_t at = 0;
    while (at < size) {
        if (size - at < 4)
            return walk;
        const uint32_t headerLength = fuzz::word_at(buffer + at);
        if (size - at - 4 < headerLength)
            return walk;
        const size_t header = at + 4;
        if (headerLength > 0 && buffer[header + headerLength - 1] != '\0')
            return walk;
        const size_t next = header + headerLength;
        if (size - next < 4)
            return walk;
        const uint32_t valueLength = fuzz::word_at(buffer + next);
        if (size - next - 4 < valueLength)
            return walk;
        walk.entries.push_back(
            {{header, headerLength}, {next + 4, valueLength}, 8 + size_t{headerLength} + valueLength});
        at = next + 4 + valueLength;
    }
    walk.exact = true;
    return walk;
}

void check_byte_streams(const unsigned char *buffer, size_t size)
{
    const int32_t size32 = static_cast<int32_t>(size);
    const ByteWalk walk = walk_bytes(buffer, size);
    const int32_t whole = static_cast<int32_t>(walk.entries.size());
    const std::string detail = "byte sequence of " + std::to_string(size) + " bytes, " + std::to_string(whole) +
                               " whole entries" + (walk.exact ? "" : ", malformed");

    FUZZ_CHECK(ByteStreamSeqSizeToCount(buffer, size32) == (size ? whole : 0), detail);
    int32_t count = -1;
    ByteStream *list = ByteStreamSeq2ByteStreamList(buffer, size32, &count);
    if (size == 0 || !walk.exact) {
        FUZZ_CHECK(list == nullptr, detail);
    } else {
        FUZZ_CHECK(list != nullptr && count == whole, detail);
        for (int32_t i = 0; i < count; ++i) {
            const Span &e = walk.entries[static_cast<size_t>(i)];
            FUZZ_CHECK(list[i].length == static_cast<int32_t>(e.length), detail);
            FUZZ_CHECK(e.length == 0 ? list[i].stream == nullptr
                                     : std::memcmp(list[i].stream, buffer + e.offset, e.length) == 0,
                       detail);
            ByteStream *clone = ByteStreamClone(&list[i]);
            FUZZ_CHECK(clone && clone->length == list[i].length, detail);
            if (clone->length)
                FUZZ_CHECK(std::memcmp(clone->stream, list[i].stream, e.length) == 0, detail);
            ByteStreamDelete(clone);
        }
        int32_t packedSize = -1;
        unsigned char *packed = ByteStreamList2ByteStreamSeq(list, count, &packedSize);
        if (count > 0) {
            FUZZ_CHECK(packed && packedSize == size32 && std::memcmp(packed, buffer, size) == 0, detail);
        }
        std::free(packed);
        if (count > 0)
            ByteStreamPrint(&list[0]);
        ByteStreamListDelete(list, count);
    }

    // Walks that know only a count: over the whole entries.
    size_t wholeSize = 0;
    for (const Span &e : walk.entries)
        wholeSize += 4 + size_t{e.length};
    FUZZ_CHECK(ByteStreamSeqCountToSize(buffer, whole) == static_cast<int32_t>(wholeSize), detail);
    for (int32_t i = 0; i < whole; ++i) {
        ByteStream *view = ByteStreamSeqGetByteStream(buffer, whole, i);
        const Span &e = walk.entries[static_cast<size_t>(i)];
        FUZZ_CHECK(view && view->length == static_cast<int32_t>(e.length), detail);
        FUZZ_CHECK(view->stream == (e.length ? buffer + e.offset : nullptr), detail);
        std::free(view);
    }
    FUZZ_CHECK(ByteStreamSeqGetByteStream(buffer, whole, whole) == nullptr, detail);
    FUZZ_CHECK(ByteStreamSeqGetByteStream(buffer, whole, -1) == nullptr, detail);
}

void check_blobs(const unsigned char *buffer, size_t size)
{
    const int32_t size32 = static_cast<int32_t>(size);
    const BlobWalk walk = walk_blobs(buffer, size);
    const int32_t whole = static_cast<int32_t>(walk.entries.size());
    const std::string detail = "blob sequence of " + std::to_string(size) + " bytes, " + std::to_string(whole) +
                               " whole entries" + (walk.exact ? "" : ", malformed");

    int32_t count = -1;
    BlobRecord *list = BlobSeq2BlobList(buffer, size32, &count);
    if (size == 0 || !walk.exact) {
        FUZZ_CHECK(list == nullptr, detail);
    } else {
        FUZZ_CHECK(list != nullptr && count == whole, detail);
        bool measurable = true;  // every header's text ends at its NUL
        for (int32_t i = 0; i < count; ++i) {
            const BlobSpan &e = walk.entries[static_cast<size_t>(i)];
            const BlobRecord &r = list[i];
            FUZZ_CHECK(r.headerLength == static_cast<int32_t>(e.header.length), detail);
            FUZZ_CHECK(e.header.length == 0 ? r.header == nullptr
                                            : std::memcmp(r.header, buffer + e.header.offset, e.header.length) == 0,
                       detail);
            FUZZ_CHECK(r.valueLength == static_cast<int32_t>(e.values.length), detail);
            FUZZ_CHECK(e.values.length == 0 ? r.values == nullptr
                                            : std::memcmp(r.values, buffer + e.values.offset, e.values.length) == 0,
                       detail);
            if (r.header && std::strlen(r.header) + 1 != e.header.length)
                measurable = false;
        }
        int32_t packedSize = -1;
        unsigned char *packed = BlobList2BlobSeq(list, count, &packedSize);
        if (count > 0) {
            FUZZ_CHECK(packed != nullptr, detail);
            if (measurable)
                FUZZ_CHECK(packedSize == size32 && std::memcmp(packed, buffer, size) == 0, detail);
            // Packing measured each header: the packed form reads back whole.
            const BlobWalk again = walk_blobs(packed, static_cast<size_t>(packedSize));
            FUZZ_CHECK(again.exact && static_cast<int32_t>(again.entries.size()) == count, detail);
        }
        std::free(packed);
        BlobListDelete(list, count);
    }

    size_t wholeSize = 0;
    for (const BlobSpan &e : walk.entries)
        wholeSize += e.size;
    FUZZ_CHECK(BlobSeqCountToSize(buffer, whole) == static_cast<int32_t>(wholeSize), detail);
    for (int32_t i = 0; i < whole; ++i) {
        BlobRecord *view = BlobSeqGetBlob(buffer, whole, i);
        const BlobSpan &e = walk.entries[static_cast<size_t>(i)];
        FUZZ_CHECK(view && view->headerLength == static_cast<int32_t>(e.header.length) &&
                       view->valueLength == static_cast<int32_t>(e.values.length),
                   detail);
        FUZZ_CHECK(
            view->header == (e.header.length ? reinterpret_cast<const char *>(buffer + e.header.offset) : nullptr),
            detail);
        FUZZ_CHECK(view->values == (e.values.length ? buffer + e.values.offset : nullptr), detail);
        std::free(view);
    }
    FUZZ_CHECK(BlobSeqGetBlob(buffer, whole, whole) == nullptr, detail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxSize)
        return 0;
    // A block of exactly the buffer's size (one byte for an empty one).
    auto *buffer = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(buffer, data, size);
    check_byte_streams(buffer, size);
    check_blobs(buffer, size);
    std::free(buffer);
    return 0;
}
