// Attribute values in the store's encoding (see store_values.h).
#include "store_values.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_stream.h"
#include "kernel_ref.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"

namespace odsqlite::driver {

namespace {

// Converts instance attribute values between the kernel's memory forms and the store's bytes, and
// turns NaN reals into byte strings and back. Encoding fills an EncodedValue from the attribute,
// unpacking sequences through take_sequence, and hands it to encode_value; decoding runs the other
// way through decode_value and, for sequences, pack_sequence before the attribute is set. Numbers
// of fixed size travel in the value's `fixed` bytes, texts and byte runs in its `parts`. Errors
// thrown by the codec come back as false with a reason. The NaN functions at the end stand apart
// from this path.
bool text_sequence(int32_t type)
{
    return type == DS_STRING || type == DS_DATE || type == DT_EXTERNALREFERENCE || type == DS_EXTERNALREFERENCE;
}

// An external reference is three texts, so a sequence of 2 of them spans 6 strings.
int32_t texts_per_value(int32_t type) { return type == DT_EXTERNALREFERENCE || type == DS_EXTERNALREFERENCE ? 3 : 1; }

// The values of a sequence (and of an external reference, which the kernel
// keeps as one) from the kernel's packed buffer of `count` values.
void take_sequence(EncodedValue &value, const unsigned char *buffer, int32_t count)
{
    const int32_t type = value.type;
    // An empty sequence leaves `fixed` and `parts` empty, so encode_value gets the type alone.
    if (count <= 0 || !buffer)
        return;
    // A nonzero size means values of one width lying back to back: 3 values of 4 bytes copy 12
    // bytes.
    if (const size_t size = fixed_value_size(type)) {
        value.fixed.assign(buffer, buffer + size * static_cast<size_t>(count));
        return;
    }
    const char *at = reinterpret_cast<const char *>(buffer);
    if (text_sequence(type)) {
        // Widened before multiplying, since a 32-bit count times 3 could overflow.
        const int64_t texts = static_cast<int64_t>(count) * texts_per_value(type);
        for (int64_t i = 0; i < texts; ++i) {
            const size_t length = std::strlen(at);
            value.parts.emplace_back(at, length);
            // Steps over the NUL too: for "ab", NUL, "c", NUL the texts start at offsets 0 and 3.
            at += length + 1;
        }
        return;
    }
    // DS_BYTESTR: a native 32-bit length and the bytes per value.
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        // Copied rather than read in place, because a length that follows an odd-sized byte string
        // need not be aligned.
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        // A negative length counts as an empty value; cast directly it would become a huge size.
        const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
        value.parts.emplace_back(at, size);
        at += size;
    }
}

// The kernel's packed buffer of the sequence's values.
bool pack_sequence(const EncodedValue &value, std::vector<char> &buffer, std::string &why)
{
    const int32_t type = value.type;
    if (fixed_value_size(type)) {
        buffer.assign(value.fixed.begin(), value.fixed.end());
        return true;
    }
    if (text_sequence(type)) {
        for (const std::string &part : value.parts) {
            buffer.insert(buffer.end(), part.begin(), part.end());
            buffer.push_back('\0');
        }
        return true;
    }
    for (const std::string &part : value.parts) {
        // The length word is a signed 32-bit number, so a longer part would not survive the cast
        // below.
        if (part.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            why = "a byte string longer than the kernel keeps";
            return false;
        }
        // Mirrors take_sequence: a 3-byte value becomes 4 length bytes in host order and 3 data
        // bytes, 7 in all.
        const auto length = static_cast<int32_t>(part.size());
        const char *word = reinterpret_cast<const char *>(&length);
        buffer.insert(buffer.end(), word, word + sizeof length);
        buffer.insert(buffer.end(), part.begin(), part.end());
    }
    return true;
}

}  // namespace

bool encode_attribute_value(InstAttr *attribute, std::string &bytes, std::string &why)
{
    EncodedValue value;
    value.type = IA_GetDataType(attribute);
    const void *cell = IA_GetValue(attribute);
    switch (value.type) {
    case DT_BYTESTR: {
        const auto *record = static_cast<const ByteStream *>(cell);
        // The part is added before the record is looked at, so a null or empty byte string still
        // encodes as one empty part.
        value.parts.emplace_back();
        if (record && record->stream && record->length > 0)
            value.parts.back().assign(reinterpret_cast<const char *>(record->stream),
                                      static_cast<size_t>(record->length));
        break;
    }
    case DT_BLOB: {
        const auto *record = static_cast<const BlobRecord *>(cell);
        // Part 0 is the header text and part 1 the bytes; `has_header` keeps a null header apart
        // from an empty one.
        value.parts.resize(2);
        if (record) {
            value.header_length = record->headerLength;
            value.has_header = record->header != nullptr;
            if (record->header)
                value.parts[0] = record->header;
            if (record->values && record->valueLength > 0)
                value.parts[1].assign(reinterpret_cast<const char *>(record->values),
                                      static_cast<size_t>(record->valueLength));
        }
        break;
    }
    case DT_COMPLEX:
    case DT_DCOMPLEX: {
        const auto *numbers = static_cast<const unsigned char *>(cell);
        if (numbers)
            value.fixed.assign(numbers, numbers + fixed_value_size(value.type));
        break;
    }
    default: {
        // The values the kernel holds: a count set above them is no value.
        ValueStruct *held = IA_GetValueStruct(attribute);
        if (!held) {
            why = "the kernel could not give the value";
            return false;
        }
        // An attribute bound to a local column hands out the column's raw
        // values, whose type need not be the attribute's: such values are no
        // value of the attribute's column in the table.  Handing them out
        // also gives the attribute their type, so the type the column keeps
        // is the application attribute's.
        Held<ApplAttr> model{IA_GetApplAttr(attribute)};
        // Without an application attribute, or with type 0, the type read from the instance
        // attribute stands.
        if (const int32_t kept = model ? AA_GetDataType(model.get()) : 0; kept != 0)
            value.type = kept;
        if (held->dataType != value.type) {
            const char *own = DataTypeToName(value.type);
            const char *held_type = DataTypeToName(held->dataType);
            why = std::string("values of type ") + (held_type ? held_type : std::to_string(held->dataType)) +
                  " for an attribute of type " + (own ? own : std::to_string(value.type));
            // This return leaves before the free below, so the block has to be released here as
            // well.
            std::free(held);
            return false;
        }
        take_sequence(value, static_cast<const unsigned char *>(held->values), held->count);
        // take_sequence has copied the values, so nothing in `value` points into the block any
        // more.
        std::free(held);
        break;
    }
    }
    try {
        bytes = encode_value(value);
    } catch (const Error &error) {
        why = error.what();
        return false;
    }
    return true;
}

bool decode_attribute_value(InstAttr *attribute, std::string_view bytes, std::string &why)
{
    EncodedValue value;
    try {
        value = decode_value(IA_GetDataType(attribute), bytes);
    } catch (const Error &error) {
        why = error.what();
        return false;
    }
    switch (value.type) {
    case DT_BYTESTR: {
        // The record only points into `value`, which has to stay alive and unchanged until
        // IA_SetValue returns.
        std::string &part = value.parts[0];
        ByteStream record{static_cast<int32_t>(part.size()), reinterpret_cast<unsigned char *>(part.data())};
        return IA_SetValue(attribute, &record) != 0;
    }
    case DT_BLOB: {
        BlobRecord record{value.header_length, value.has_header ? value.parts[0].data() : nullptr,
                          static_cast<int32_t>(value.parts[1].size()),
                          reinterpret_cast<unsigned char *>(value.parts[1].data())};
        return IA_SetValue(attribute, &record) != 0;
    }
    case DT_COMPLEX:
    case DT_DCOMPLEX: return IA_SetValue(attribute, value.fixed.data()) != 0;
    default: break;
    }
    std::vector<char> buffer;
    if (!pack_sequence(value, buffer, why))
        return false;
    // The length is set before the values, and a refused length skips IA_SetValue.
    const int32_t count = value.count();
    // No values: the kernel keeps a defined sequence without buffer.
    return IA_SetLength(attribute, count) && IA_SetValue(attribute, count > 0 ? buffer.data() : nullptr) != 0;
}

namespace {

// The bytes turned between the host's order and little-endian.
void little_endian(unsigned char *bytes, size_t size)
{
    // Reversing is its own inverse, so the same call serves storing and loading; 4 bytes swap 0
    // with 3 and 1 with 2.
    if constexpr (std::endian::native != std::endian::little) {
        for (size_t i = 0; i < size / 2; ++i)
            std::swap(bytes[i], bytes[size - 1 - i]);
    } else {
        (void)bytes;
        (void)size;
    }
}

template <typename Real>
bool nan_of(std::string_view bytes, Real &real)
{
    if (bytes.size() != sizeof real)
        return false;
    unsigned char copy[sizeof real];
    std::memcpy(copy, bytes.data(), sizeof real);
    little_endian(copy, sizeof real);
    // `real` is written before the test, so it holds the decoded number even when the result is
    // false.
    std::memcpy(&real, copy, sizeof real);
    return std::isnan(real);
}

}  // namespace

std::string nan_bytes(const void *value, size_t size)
{
    unsigned char copy[sizeof(double)] = {};
    size = size < sizeof copy ? size : sizeof copy;
    std::memcpy(copy, value, size);
    // Works on the copy, so the caller's real keeps its order: a float with the bits 0x7FC00000
    // gives 00 00 C0 7F.
    little_endian(copy, size);
    return std::string(reinterpret_cast<const char *>(copy), size);
}

bool stored_nan(std::string_view bytes, float &value)
{
    if (nan_of(bytes, value))
        return true;
    // Eight bytes fail the float's width test above and are tried as a double here; the cast keeps
    // a NaN a NaN.
    double wide = 0;
    if (!nan_of(bytes, wide))
        return false;
    value = static_cast<float>(wide);
    return true;
}

bool stored_nan(std::string_view bytes, double &value)
{
    if (nan_of(bytes, value))
        return true;
    // The reverse case: 4 bytes from a float column are widened to a double.
    float narrow = 0;
    if (!nan_of(bytes, narrow))
        return false;
    value = static_cast<double>(narrow);
    return true;
}

}  // namespace odsqlite::driver
