// The packed sequences of byte strings and blobs: entries back to back,
// 32-bit length words in native order, no padding.
//
//     byte string   length, bytes
//     blob          header length, header (a text, its NUL included),
//                   value length, values
//
// Read by the byte-string and blob routines and by the Sequence, which keeps
// its byte strings and blobs in this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ivrel_stream.h"

namespace ivrel::packed {

// Reads a packed buffer front to back.  A bounded reader refuses to step
// past its size; an unbounded one (for walks that only know a count) trusts
// the buffer.
class Reader {
public:
    Reader(const void *buffer, size_t size) noexcept : at_(static_cast<const unsigned char *>(buffer)), left_(size) {}
    explicit Reader(const void *buffer) noexcept : Reader(buffer, SIZE_MAX) {}

    bool word(uint32_t &value) noexcept
    {
        if (left_ < sizeof value)
            return false;
        std::memcpy(&value, at_, sizeof value);
        advance(sizeof value);
        return true;
    }

    bool bytes(uint32_t length, const unsigned char *&start) noexcept
    {
        if (left_ < length)
            return false;
        start = at_;
        advance(length);
        return true;
    }

    bool at_end() const noexcept { return left_ == 0; }
    // Where the next entry begins.
    const unsigned char *position() const noexcept { return at_; }

private:
    void advance(size_t n) noexcept
    {
        at_ += n;
        if (left_ != SIZE_MAX)
            left_ -= n;
    }

    const unsigned char *at_;
    size_t left_;
};

struct ByteEntry {
    uint32_t length;
    const unsigned char *bytes;
};

struct BlobEntry {
    uint32_t headerLength;
    const unsigned char *header;
    uint32_t valueLength;
    const unsigned char *values;
};

inline bool next_byte_entry(Reader &reader, ByteEntry &entry) noexcept
{
    return reader.word(entry.length) && reader.bytes(entry.length, entry.bytes);
}

// bounded: the header must also end with its NUL inside the entry.
inline bool next_blob_entry(Reader &reader, BlobEntry &entry, bool bounded) noexcept
{
    if (!reader.word(entry.headerLength) || !reader.bytes(entry.headerLength, entry.header))
        return false;
    if (bounded && entry.headerLength > 0 && entry.header[entry.headerLength - 1] != '\0')
        return false;
    return reader.word(entry.valueLength) && reader.bytes(entry.valueLength, entry.values);
}

// Records that point into the buffer: bytes absent for a length 0, header
// absent for a header length 0.
inline ByteStream byte_view(const ByteEntry &entry) noexcept
{
    return ByteStream{static_cast<int32_t>(entry.length),
                      entry.length ? const_cast<unsigned char *>(entry.bytes) : nullptr};
}

inline BlobRecord blob_view(const BlobEntry &entry) noexcept
{
    char *header = reinterpret_cast<char *>(const_cast<unsigned char *>(entry.header));
    return BlobRecord{static_cast<int32_t>(entry.headerLength), entry.headerLength ? header : nullptr,
                      static_cast<int32_t>(entry.valueLength),
                      entry.valueLength ? const_cast<unsigned char *>(entry.values) : nullptr};
}

// Bytes of one entry.
constexpr size_t byte_entry_size(size_t length) noexcept { return sizeof(uint32_t) + length; }
constexpr size_t blob_entry_size(size_t headerLength, size_t valueLength) noexcept
{
    return 2 * sizeof(uint32_t) + headerLength + valueLength;
}

// Writers: out moves past what they write.
inline void put_word(unsigned char *&out, uint32_t value) noexcept
{
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

inline void put_bytes(unsigned char *&out, const void *bytes, size_t length) noexcept
{
    if (length)
        std::memcpy(out, bytes, length);
    out += length;
}

inline void put_byte_entry(unsigned char *&out, const void *bytes, uint32_t length) noexcept
{
    put_word(out, length);
    put_bytes(out, bytes, length);
}

inline void put_blob_entry(unsigned char *&out, const void *header, uint32_t headerLength, const void *values,
                           uint32_t valueLength) noexcept
{
    put_byte_entry(out, header, headerLength);
    put_byte_entry(out, values, valueLength);
}

}  // namespace ivrel::packed
