// The store's encoding of values that are no single text or number:
// values that come back whole through encode and decode, and what each of
// the two refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ivrel_datatypes.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"

namespace store_values_test {

namespace {

using namespace std::string_literals;
using odsqlite::EncodedValue;

// Nothing is checked here, so the same helper also builds the malformed values that encode_value
// has to refuse.
EncodedValue parts_of(int32_t type, std::vector<std::string> parts)
{
    EncodedValue value;
    value.type = type;
    value.parts = std::move(parts);
    return value;
}

EncodedValue blob(int32_t header_length, bool has_header, std::string header, std::string bytes)
{
    // A blob is two parts, header first. The header length is given apart from the text because
    // the two may differ and both have to survive the round trip.
    EncodedValue value = parts_of(DT_BLOB, {std::move(header), std::move(bytes)});
    value.header_length = header_length;
    value.has_header = has_header;
    return value;
}

EncodedValue fixed_of(int32_t type, std::vector<unsigned char> bytes)
{
    EncodedValue value;
    value.type = type;
    // The raw bytes of all values in a row: four bytes of DS_SHORT are two values.
    value.fixed = std::move(bytes);
    return value;
}

TEST(StoreValues, ValuesComeBackWholeWithTheirCount)
{
    struct Case {
        const char *what;
        EncodedValue value;
        int32_t count;
    };
    // The count follows from the type: three parts make one external reference, so six make two;
    // two parts make one blob; 32 bytes make two double complex values. The s suffix keeps NULs
    // that a plain literal would lose.
    const Case cases[] = {
        {"byte string", parts_of(DT_BYTESTR, {"\0\xFF"s}), 1},
        {"empty byte string", parts_of(DT_BYTESTR, {""}), 1},
        {"blob with a header length other than its text's", blob(-3, true, "head", "\0"s), 1},
        {"blob with an empty header", blob(0, true, "", "xy"), 1},
        {"blob without header", blob(7, false, "", ""), 1},
        {"external reference", parts_of(DT_EXTERNALREFERENCE, {"d", "", "l"}), 1},
        {"two external references", parts_of(DS_EXTERNALREFERENCE, {"a", "b", "c", "", "", ""}), 2},
        {"texts", parts_of(DS_STRING, {"", "x", "\xC3\xA4"}), 3},
        {"no texts", parts_of(DS_DATE, {}), 0},
        {"byte strings", parts_of(DS_BYTESTR, {"\0"s, ""}), 2},
        {"shorts", fixed_of(DS_SHORT, {1, 2, 3, 4}), 2},
        {"double complex values", fixed_of(DS_DCOMPLEX, std::vector<unsigned char>(32, 7)), 2},
        {"complex", fixed_of(DT_COMPLEX, std::vector<unsigned char>(8, 1)), 1},
        {"no longs", fixed_of(DS_LONG, {}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = odsqlite::encode_value(c.value);
        // The type is handed to decode_value by the caller, so it has to be the one the value was
        // encoded with.
        const EncodedValue back = odsqlite::decode_value(c.value.type, bytes);
        EXPECT_EQ(back.type, c.value.type);
        EXPECT_EQ(back.fixed, c.value.fixed);
        EXPECT_EQ(back.parts, c.value.parts);
        // A header length of -3 beside the text "head" must come back as -3, not be worked out
        // again from the text.
        EXPECT_EQ(back.header_length, c.value.header_length);
        EXPECT_EQ(back.has_header, c.value.has_header);
        EXPECT_EQ(back.count(), c.count);
    }
}

TEST(StoreValues, WhatCannotBeEncodedIsRefused)
{
    // Some are refused for their type (DS_ID, DT_STRING), others for their content: a NUL in a
    // text or blob header, two parts where an external reference needs three, two byte strings for
    // a single one, three bytes that make no whole long, and two complex values for a type that
    // holds one.
    const EncodedValue refused[] = {
        parts_of(DS_ID, {}),
        parts_of(DT_STRING, {"a"}),
        parts_of(DS_STRING, {"a\0b"s}),
        parts_of(DT_EXTERNALREFERENCE, {"a", "b"}),
        parts_of(DT_BYTESTR, {"a", "b"}),
        blob(1, true, "a\0"s, ""),
        fixed_of(DS_LONG, {1, 2, 3}),
        fixed_of(DT_DCOMPLEX, std::vector<unsigned char>(32, 0)),
    };
    for (const EncodedValue &value : refused) {
        SCOPED_TRACE(value.type);
        EXPECT_THROW(odsqlite::encode_value(value), odsqlite::Error);
    }
    EXPECT_THROW(odsqlite::decode_value(DS_ID, ""), odsqlite::Error);
    // The eight bytes would fit a double, so it is the type that is refused, not the length.
    EXPECT_THROW(odsqlite::decode_value(DT_DOUBLE, "12345678"), odsqlite::Error);
}

}  // namespace

}  // namespace store_values_test
