// The stored form of a local column's values of variable length, and the
// column table's schema.
//
// Every number of the stored form is little-endian.  The kernel's packed
// form (ivrel_sequence.h, ivrel_stream.h) keeps texts NUL-ended and lengths
// in the machine's order; the stored form gives every text its length, so a
// reader never looks for an end it may not find.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ivrel_datatypes.h"
#include "odsqlite_store.h"

namespace odsqlite {

namespace {

constexpr std::string_view kColumnSchema = R"sql(
-- The local columns whose values the store holds, one row per column: what
-- the values are and, beside them, the column's flags and generation
-- parameters.  The values themselves are blocks in SVCVAL (LCID, SEQ from
-- 0), which joined give VALBYTES bytes.
CREATE TABLE IF NOT EXISTS SVCLC (
  LCID INTEGER PRIMARY KEY,                   -- id of the local column (of its AoLocalColumn instance)
  SMID INTEGER,                               -- id of its submatrix (AoSubmatrix instance) when written; NULL: not known
  DTYPE INTEGER NOT NULL,                     -- the kernel's data type code (DT_*) of the raw values
  VALCOUNT INTEGER NOT NULL,                  -- number of raw values
  VALBYTES INTEGER,                           -- bytes of the stored values in SVCVAL; NULL: the count alone is stored
  SEQREP INTEGER NOT NULL DEFAULT -1,         -- sequence representation code; -1: not known
  GFLAG INTEGER,                              -- flag of all points (0 to 65535); NULL: not known
  FLAGS BLOB,                                 -- one 16-bit flag per point, little-endian; NULL: none
  PARAMS BLOB);                               -- generation parameters, 64-bit IEEE doubles, little-endian; NULL: none
CREATE INDEX IF NOT EXISTS SVCLC_SMID ON SVCLC (SMID);
)sql";

uint32_t read_u32(const unsigned char *at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

void write_u32(std::vector<unsigned char> &out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The number of length-prefixed items one value has; 0 for a type whose
// values are not of variable length.
int items_per_value(int32_t data_type)
{
    switch (data_type) {
    case DT_STRING:
    case DT_DATE:
    case DT_BYTESTR: return 1;
    case DT_BLOB: return 2;
    case DT_EXTERNALREFERENCE: return 3;
    default: return 0;
    }
}

bool is_text_type(int32_t data_type)
{
    return data_type == DT_STRING || data_type == DT_DATE || data_type == DT_EXTERNALREFERENCE;
}

// Reads the stored items one after another, each a 32-bit length and its
// bytes, refusing a length that runs past the end.
class StoredReader {
public:
    StoredReader(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    std::string_view next(const char *what)
    {
        if (size_ - at_ < 4)
            throw Error(std::string("stored values end inside the length of ") + what);
        const uint32_t length = read_u32(data_ + at_);
        at_ += 4;
        if (length > size_ - at_)
            throw Error(std::string("stored length of ") + what + " (" + std::to_string(length) +
                        ") runs past the end of the values");
        std::string_view item(reinterpret_cast<const char *>(data_ + at_), length);
        at_ += length;
        return item;
    }
    bool done() const { return at_ == size_; }

private:
    const unsigned char *data_;
    size_t size_;
    size_t at_ = 0;
};

// A text of the kernel's packed form within the bytes left; throws when it
// has no NUL there.
std::string_view packed_text(const unsigned char *data, size_t size, size_t &at)
{
    const void *end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
    if (!end)
        throw Error("a text of the values has no end within their size");
    std::string_view text(reinterpret_cast<const char *>(data + at),
                          static_cast<size_t>(static_cast<const unsigned char *>(end) - (data + at)));
    at += text.size() + 1;
    return text;
}

uint32_t packed_u32(const unsigned char *data, size_t size, size_t &at)
{
    if (size - at < 4)
        throw Error("the values end inside a length");
    uint32_t value;
    std::memcpy(&value, data + at, 4);  // the machine's order
    at += 4;
    return value;
}

void append_item(std::vector<unsigned char> &out, std::string_view item)
{
    if (item.size() > std::numeric_limits<uint32_t>::max())
        throw Error("a value is too long to store");
    write_u32(out, static_cast<uint32_t>(item.size()));
    out.insert(out.end(), item.begin(), item.end());
}

}  // namespace

std::string_view column_schema_sql() { return kColumnSchema; }

bool variable_length_type(int32_t data_type) { return items_per_value(data_type) != 0; }

std::vector<unsigned char> stored_from_packed(int32_t data_type, int64_t count, const void *packed, size_t size)
{
    const int items = items_per_value(data_type);
    if (!items)
        throw Error("data type " + std::to_string(data_type) + " has no stored form of variable length");
    if (count < 0 || (count > 0 && !packed))
        throw Error("no values to store");
    const auto *data = static_cast<const unsigned char *>(packed);
    std::vector<unsigned char> out;
    out.reserve(size + static_cast<size_t>(count) * 4);
    size_t at = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (is_text_type(data_type)) {
            for (int k = 0; k < items; ++k)
                append_item(out, packed_text(data, size, at));
        } else if (data_type == DT_BYTESTR) {
            const uint32_t length = packed_u32(data, size, at);
            if (length > size - at)
                throw Error("a byte string of the values runs past their size");
            append_item(out, {reinterpret_cast<const char *>(data + at), length});
            at += length;
        } else {
            // A blob: header length H (text length + 1, 0 without header),
            // the header with its NUL, value length, bytes.  Stored as the
            // header text (without NUL) and the bytes.
            const uint32_t header = packed_u32(data, size, at);
            if (header > size - at)
                throw Error("a blob header of the values runs past their size");
            std::string_view text;
            if (header > 0) {
                size_t end = at;
                text = packed_text(data, at + header, end);
                if (end != at + header)
                    throw Error("a blob header of the values is not one text");
            }
            at += header;
            // An empty header text and no header are one: the kernel keeps
            // no other difference between them.
            append_item(out, text);
            const uint32_t length = packed_u32(data, size, at);
            if (length > size - at)
                throw Error("blob bytes of the values run past their size");
            append_item(out, {reinterpret_cast<const char *>(data + at), length});
            at += length;
        }
    }
    return out;
}

PackedValues packed_from_stored(int32_t data_type, int64_t count, const void *stored, size_t size)
{
    const int items = items_per_value(data_type);
    if (!items)
        throw Error("data type " + std::to_string(data_type) + " has no stored form of variable length");
    if (count < 0 || count > std::numeric_limits<int32_t>::max())
        throw Error("stored count " + std::to_string(count) + " is out of range");
    if (size > 0 && !stored)
        throw Error("no stored values");
    const auto *data = static_cast<const unsigned char *>(stored);
    // First pass: check the items and size the packed form.
    StoredReader reader(data, size);
    uint64_t packed_size = 0;
    for (int64_t i = 0; i < count; ++i) {
        for (int k = 0; k < items; ++k) {
            const std::string_view item = reader.next("a value");
            if (is_text_type(data_type) || (data_type == DT_BLOB && k == 0)) {
                if (std::memchr(item.data(), 0, item.size()))
                    throw Error("a stored text holds a NUL byte");
                packed_size += item.size() + 1;
                if (data_type == DT_BLOB)
                    packed_size += 4;
            } else {
                packed_size += 4 + item.size();
            }
        }
        if (packed_size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            throw Error("the values are too large to load (more than 2 GiB in the kernel's form)");
    }
    if (!reader.done())
        throw Error("stored values hold more bytes than their " + std::to_string(count) + " values");
    PackedValues result;
    result.size = static_cast<size_t>(packed_size);
    if (result.size == 0)
        return result;
    result.data.reset(static_cast<unsigned char *>(std::malloc(result.size)));
    if (!result.data)
        throw std::bad_alloc();
    unsigned char *out = result.data.get();
    StoredReader again(data, size);
    for (int64_t i = 0; i < count; ++i) {
        for (int k = 0; k < items; ++k) {
            const std::string_view item = again.next("a value");
            if (is_text_type(data_type)) {
                std::memcpy(out, item.data(), item.size());
                out += item.size();
                *out++ = 0;
            } else if (data_type == DT_BLOB && k == 0) {
                const uint32_t header = item.empty() ? 0 : static_cast<uint32_t>(item.size() + 1);
                std::memcpy(out, &header, 4);
                out += 4;
                if (header) {
                    std::memcpy(out, item.data(), item.size());
                    out += item.size();
                    *out++ = 0;
                }
            } else {
                const auto length = static_cast<uint32_t>(item.size());
                std::memcpy(out, &length, 4);
                out += 4;
                std::memcpy(out, item.data(), item.size());
                out += item.size();
            }
        }
    }
    // The size counted a blob's NUL even for an empty header, which packs as
    // none; the packed form is what was written.
    result.size = static_cast<size_t>(out - result.data.get());
    return result;
}

}  // namespace odsqlite
