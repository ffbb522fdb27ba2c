// The store's encoding of byte strings, blobs, complex numbers, external
// references and sequences (see odsqlite_values.h).
#include <bit>
#include <cstring>
#include <limits>

#include "ivrel_datatypes.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"

namespace odsqlite {

namespace {

// Stands where a header's size would be, so a blob without a header text stays distinct from one
// with an empty header text, whose size is 0.
constexpr uint32_t kNoHeader = 0xFFFFFFFFu;

// The size of one number inside a fixed-size value (the part that is
// turned little-endian), and the value's size.
struct FixedLayout {
    // Always divides `value`, so swapping a buffer number by number never crosses from one value
    // into the next.
    size_t number = 0;
    size_t value = 0;
};

// Complex types get a number half their value's size because each component is swapped on its own:
// with {4, 8} the real part stays before the imaginary one, while a swap of all 8 bytes would
// exchange them.
FixedLayout fixed_layout(int32_t type)
{
    switch (type) {
    case DS_BOOLEAN:
    case DS_BYTE: return {1, 1};
    case DS_SHORT: return {2, 2};
    case DS_LONG:
    case DS_ENUM:
    case DS_FLOAT: return {4, 4};
    case DS_LONGLONG:
    case DS_DOUBLE: return {8, 8};
    case DT_COMPLEX:
    case DS_COMPLEX: return {4, 8};
    case DT_DCOMPLEX:
    case DS_DCOMPLEX: return {8, 16};
    // The zero `value` is what callers test to tell the types made of parts from the fixed-size
    // ones.
    default: return {};
    }
}

// Texts hold no NUL; byte strings may hold anything.
bool text_parts(int32_t type)
{
    return type == DT_EXTERNALREFERENCE || type == DS_EXTERNALREFERENCE || type == DS_STRING || type == DS_DATE;
}

// The number of parts a value of the type has per value; 0 for the types
// without parts or a fixed number of them.
size_t parts_per_value(int32_t type)
{
    // Callers divide by this, so a 0 must not reach them: blobs, and in decoding and encoding also
    // single byte strings, are handled before it is used.
    switch (type) {
    case DT_EXTERNALREFERENCE:
    case DS_EXTERNALREFERENCE: return 3;
    case DS_STRING:
    case DS_DATE:
    case DS_BYTESTR: return 1;
    default: return 0;
    }
}

std::string type_text(int32_t type) { return "data type " + std::to_string(type); }

// Copies numbers of `width` bytes between the host's order and
// little-endian (the same swap both ways).
void swap_numbers(unsigned char *bytes, size_t size, size_t width)
{
    if constexpr (std::endian::native == std::endian::little) {
        (void)bytes;
        (void)size;
        (void)width;
    } else {
        // The width test also keeps a width of 0 from looping forever. With width 4, byte 0
        // changes places with 3 and byte 1 with 2.
        for (size_t at = 0; width > 1 && at + width <= size; at += width) {
            for (size_t i = 0; i < width / 2; ++i)
                std::swap(bytes[at + i], bytes[at + width - 1 - i]);
        }
    }
}

// Shifting gives the same bytes on every host: 258 (0x0102) is appended as 02 01 00 00.
void put_u32(std::string &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A cursor over the stored bytes. Each read checks what is left before it moves on, so `at_` never
// passes the end and left() cannot wrap around. It keeps only a view, so the caller's bytes must
// outlive it.
class Reader {
public:
    Reader(std::string_view bytes, int32_t type) : bytes_(bytes), type_(type) {}

    bool done() const { return at_ == bytes_.size(); }
    size_t left() const { return bytes_.size() - at_; }

    uint32_t u32(const char *what)
    {
        if (left() < 4)
            fail(std::string(what) + " runs past the end");
        uint32_t value = 0;
        // The step through unsigned char matters where char is signed: a byte 0xFF would otherwise
        // widen to -1 and set all the higher bits too.
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
        at_ += 4;
        return value;
    }

    std::string_view take(size_t size, const char *what)
    {
        // Compared with what is left rather than as `at_ + size`, a sum that could overflow for a
        // huge stored length.
        if (size > left())
            fail(std::string(what) + " of " + std::to_string(size) + " bytes runs past the end");
        std::string_view part = bytes_.substr(at_, size);
        at_ += size;
        return part;
    }

    // A length-prefixed part.
    std::string part(bool text)
    {
        // The prefix alone moves the cursor by 4 bytes, so a loop over parts ends even when all
        // the texts are empty.
        const uint32_t size = u32("a length");
        std::string_view bytes = take(size, "a text or byte string");
        if (text && bytes.find('\0') != std::string_view::npos)
            fail("a text holds a NUL");
        return std::string(bytes);
    }

    std::string_view rest() { return take(left(), "the rest"); }

    // Gives the size of the whole stored value, not the position reached. As it never returns,
    // callers go on without an else.
    [[noreturn]] void fail(const std::string &what) const
    {
        throw Error("stored value of " + type_text(type_) + " (" + std::to_string(bytes_.size()) + " bytes): " + what);
    }

private:
    std::string_view bytes_;
    int32_t type_;
    size_t at_ = 0;
};

}  // namespace

int32_t EncodedValue::count() const
{
    const FixedLayout layout = fixed_layout(type);
    // Comes before the layout test because the two single complex types have a layout as well;
    // they count as 1 whatever `fixed` holds.
    if (type == DT_COMPLEX || type == DT_DCOMPLEX || type == DT_BYTESTR || type == DT_BLOB)
        return 1;
    // 24 bytes of DS_COMPLEX are 24 / 8 = 3 values.
    if (layout.value)
        return static_cast<int32_t>(fixed.size() / layout.value);
    if (const size_t per = parts_per_value(type))
        return static_cast<int32_t>(parts.size() / per);
    return 0;
}

bool encoded_type(int32_t type)
{
    // A type added here also needs an entry in fixed_layout or parts_per_value, or a branch of its
    // own in encode_value and decode_value; otherwise these end up taking a remainder by 0.
    switch (type) {
    case DT_BYTESTR:
    case DT_BLOB:
    case DT_COMPLEX:
    case DT_DCOMPLEX:
    case DT_EXTERNALREFERENCE:
    case DS_STRING:
    case DS_SHORT:
    case DS_FLOAT:
    case DS_BOOLEAN:
    case DS_BYTE:
    case DS_LONG:
    case DS_DOUBLE:
    case DS_LONGLONG:
    case DS_COMPLEX:
    case DS_DCOMPLEX:
    case DS_DATE:
    case DS_BYTESTR:
    case DS_EXTERNALREFERENCE:
    case DS_ENUM: return true;
    default: return false;
    }
}

size_t fixed_value_size(int32_t type) { return fixed_layout(type).value; }

std::string encode_value(const EncodedValue &value)
{
    const int32_t type = value.type;
    if (!encoded_type(type))
        throw Error("no stored encoding for values of " + type_text(type));
    std::string out;
    auto add_part = [&](const std::string &part, bool text) {
        if (part.size() > std::numeric_limits<uint32_t>::max())
            throw Error("a part of a value of " + type_text(type) + " is larger than 4 GiB");
        if (text && part.find('\0') != std::string::npos)
            throw Error("a text of a value of " + type_text(type) + " holds a NUL");
        put_u32(out, static_cast<uint32_t>(part.size()));
        out += part;
    };
    const FixedLayout layout = fixed_layout(type);
    if (layout.value) {
        const bool single = type == DT_COMPLEX || type == DT_DCOMPLEX;
        // An empty sequence passes (0 % 8 is 0), but a single complex value must have exactly its
        // size. 20 bytes of DS_LONGLONG leave 4 over and are refused.
        if (value.fixed.size() % layout.value != 0 || (single && value.fixed.size() != layout.value))
            throw Error("a value of " + type_text(type) + " of " + std::to_string(value.fixed.size()) + " bytes");
        out.assign(value.fixed.begin(), value.fixed.end());
        // Swaps the copy in `out`, so the caller's value keeps the host's order.
        swap_numbers(reinterpret_cast<unsigned char *>(out.data()), out.size(), layout.number);
        return out;
    }
    if (type == DT_BYTESTR) {
        if (value.parts.size() != 1)
            throw Error("a byte string is one part");
        // No length prefix: the size of the BLOB itself tells the length.
        return value.parts[0];
    }
    if (type == DT_BLOB) {
        // Both parts are required even without a header text; parts[0] is then left out of the
        // stored bytes.
        if (value.parts.size() != 2)
            throw Error("a blob is a header and its bytes");
        // The cast keeps the bit pattern, so a negative header length comes back unchanged from
        // decode_value.
        put_u32(out, static_cast<uint32_t>(value.header_length));
        if (value.has_header) {
            add_part(value.parts[0], true);
        } else {
            put_u32(out, kNoHeader);
        }
        // Must come last, since no length is written for these bytes. A header "ab" with the bytes
        // "xyz" takes 4 + 4 + 2 + 3 = 13 bytes.
        out += value.parts[1];
        return out;
    }
    const size_t per = parts_per_value(type);
    if (value.parts.size() % per != 0)
        throw Error("a value of " + type_text(type) + " of " + std::to_string(value.parts.size()) + " parts");
    for (const std::string &part : value.parts)
        add_part(part, text_parts(type));
    return out;
}

EncodedValue decode_value(int32_t type, std::string_view bytes)
{
    EncodedValue value;
    value.type = type;
    // Made before the type is checked so that this failure, too, is reported with the type and
    // size.
    Reader reader(bytes, type);
    if (!encoded_type(type))
        reader.fail("no stored encoding for it");
    const FixedLayout layout = fixed_layout(type);
    if (layout.value) {
        const bool single = type == DT_COMPLEX || type == DT_DCOMPLEX;
        if (bytes.size() % layout.value != 0 || (single && bytes.size() != layout.value))
            reader.fail("no whole number of values of " + std::to_string(layout.value) + " bytes");
        // The limit is on values, not bytes, because count() returns an int32_t.
        if (bytes.size() / layout.value > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            reader.fail("more values than a sequence holds");
        value.fixed.assign(bytes.begin(), bytes.end());
        swap_numbers(value.fixed.data(), value.fixed.size(), layout.number);
        return value;
    }
    if (type == DT_BYTESTR) {
        if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            reader.fail("longer than a byte string");
        value.parts.emplace_back(bytes);
        return value;
    }
    if (type == DT_BLOB) {
        value.header_length = static_cast<int32_t>(reader.u32("the header length"));
        const uint32_t header_size = reader.u32("the header size");
        value.has_header = header_size != kNoHeader;
        std::string header;
        if (value.has_header) {
            std::string_view text = reader.take(header_size, "the header");
            if (text.find('\0') != std::string_view::npos)
                reader.fail("the header holds a NUL");
            header.assign(text);
        }
        // Whatever follows the header is the value, so the header must have been taken first;
        // nothing left gives an empty value.
        std::string_view rest = reader.rest();
        if (rest.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            reader.fail("longer than a blob");
        // Pushed even when there is no header text, so that the value bytes are parts[1] in both
        // cases.
        value.parts.push_back(std::move(header));
        value.parts.emplace_back(rest);
        return value;
    }
    const size_t per = parts_per_value(type);
    const bool text = text_parts(type);
    // Empty bytes skip the loop and give a sequence of count 0.
    while (!reader.done()) {
        // The division counts complete values: for external references, 5 parts read so far are 1
        // value.
        if (value.parts.size() / per >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            reader.fail("more values than a sequence holds");
        value.parts.push_back(reader.part(text));
    }
    // Only known once all is read: 4 texts of an external reference are one value and one text
    // over.
    if (value.parts.size() % per != 0)
        reader.fail(std::to_string(value.parts.size()) + " texts are no whole number of values of " +
                    std::to_string(per));
    return value;
}

}  // namespace odsqlite
