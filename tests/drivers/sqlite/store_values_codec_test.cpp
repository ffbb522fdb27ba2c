// The stored form of texts, byte strings and blobs of a local column: what
// the kernel's packed form becomes in the store and back, and stored bytes
// that are no values of their type.
#include <cstring>

#include "driver_test_support.h"
#include "ivrel_datatypes.h"

namespace store_values_codec_test {

namespace {

using odsqlite::packed_from_stored;
using odsqlite::stored_from_packed;

using Bytes = std::vector<unsigned char>;

// The length comes from the view, so NULs inside the text are kept if the caller writes the
// literal with the sv suffix.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void append_u32(Bytes &out, uint32_t value)
{
    // The lowest byte goes first: 5 becomes 05 00 00 00, whatever the byte order of the machine.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

// The stored form of length-prefixed items.
Bytes stored(std::initializer_list<std::string_view> items)
{
    Bytes out;
    for (std::string_view item : items) {
        // "one" becomes 03 00 00 00 and its three letters; an empty item is just four zero bytes.
        append_u32(out, static_cast<uint32_t>(item.size()));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

TEST(StoreValuesCodec, PackedAndStoredFormsMeetBothWays)
{
    using namespace std::string_view_literals;
    struct Case {
        const char *what;
        int32_t type;
        // Counts values, not stored items: an external reference takes three items and a blob two,
        // its header and its bytes.
        int64_t count;
        Bytes packed;
        Bytes stored;
    };
    // For byte strings the packed form already has the length before the bytes, so it equals the
    // stored form.
    Bytes byte_strings;
    append_u32(byte_strings, 2);
    byte_strings.insert(byte_strings.end(), {0, 0xff});
    append_u32(byte_strings, 0);
    // The packed header length includes the closing NUL, 3 for "hd", while the stored one is 2. An
    // empty header is packed with length 0 and no NUL, as in the second blob.
    Bytes blobs;
    append_u32(blobs, 3);
    blobs.insert(blobs.end(), {'h', 'd', 0});
    append_u32(blobs, 1);
    blobs.push_back(9);
    append_u32(blobs, 0);
    append_u32(blobs, 0);
    const Case cases[] = {
        {"texts", DT_STRING, 3, bytes("one\0\0three\0"sv), stored({"one", "", "three"})},
        {"dates", DT_DATE, 1, bytes("20240101\0"sv), stored({"20240101"})},
        {"external references", DT_EXTERNALREFERENCE, 1, bytes("d\0m\0l\0"sv), stored({"d", "m", "l"})},
        {"byte strings", DT_BYTESTR, 2, byte_strings, stored({"\0\xff"sv, ""})},
        {"blobs", DT_BLOB, 2, blobs, stored({"hd", "\x09", "", ""})},
        {"no values", DT_STRING, 0, {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stored_from_packed(c.type, c.count, c.packed.data(), c.packed.size()), c.stored) << c.what;
        // The packed values own their buffer, and the test only copies out of it. The case without
        // values runs through both directions with a size of 0.
        const odsqlite::PackedValues back = packed_from_stored(c.type, c.count, c.stored.data(), c.stored.size());
        ASSERT_EQ(back.size, c.packed.size()) << c.what;
        EXPECT_EQ(Bytes(back.data.get(), back.data.get() + back.size), c.packed) << c.what;
    }
    EXPECT_TRUE(odsqlite::variable_length_type(DT_BLOB));
    EXPECT_FALSE(odsqlite::variable_length_type(DT_DOUBLE));
}

TEST(StoreValuesCodec, StoredBytesThatAreNoValuesAreRefused)
{
    using namespace std::string_view_literals;
    struct Case {
        const char *what;
        int32_t type;
        int64_t count;
        Bytes stored;
    };
    // The length claims 4294967295 bytes where one follows. Added to the offset 4 in 32 bits it
    // would wrap to 3 and seem to lie within the data.
    Bytes long_length;
    append_u32(long_length, 0xFFFFFFFFu);
    long_length.push_back('a');
    // The count of 1 << 32 would become 0 if cut to 32 bits, and with no bytes it would then look
    // like the valid case of no values. The eight bytes for DT_DOUBLE are refused for their type,
    // not their size.
    const Case cases[] = {
        {"length past the end", DT_STRING, 1, long_length},
        {"length cut short", DT_STRING, 1, {2, 0}},
        {"bytes left over", DT_STRING, 1, stored({"a", "b"})},
        {"fewer values than the count", DT_BYTESTR, 3, stored({"a", "b"})},
        {"a NUL inside a text", DT_DATE, 1, stored({"20\0"sv})},
        {"a NUL inside a blob header", DT_BLOB, 1, stored({"h\0"sv, "x"})},
        {"a blob without its bytes", DT_BLOB, 1, stored({"h"})},
        {"a negative count", DT_STRING, -1, {}},
        {"a count beyond 32 bits", DT_STRING, int64_t{1} << 32, {}},
        {"a type of fixed size", DT_DOUBLE, 1, Bytes(8)},
    };
    for (const Case &c : cases)
        EXPECT_THROW(packed_from_stored(c.type, c.count, c.stored.data(), c.stored.size()), odsqlite::Error) << c.what;
}

TEST(StoreValuesCodec, PackedValuesShorterThanTheirCountAreRefused)
{
    using namespace std::string_view_literals;
    const Bytes unended = bytes("abc"sv);
    EXPECT_THROW(stored_from_packed(DT_STRING, 1, unended.data(), unended.size()), odsqlite::Error);
    // The literal's own NUL is the second byte, so this is one whole text where two are asked for.
    EXPECT_THROW(stored_from_packed(DT_STRING, 2, "a", 2), odsqlite::Error);
    // The length says five bytes, but only one follows.
    Bytes short_bytes;
    append_u32(short_bytes, 5);
    short_bytes.push_back(1);
    EXPECT_THROW(stored_from_packed(DT_BYTESTR, 1, short_bytes.data(), short_bytes.size()), odsqlite::Error);
}

}  // namespace

}  // namespace store_values_codec_test
