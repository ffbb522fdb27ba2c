// The encoding in which the store keeps attribute values that are no single
// text or number: byte strings, blobs, complex numbers, external references
// and every sequence type.  Such a value is one BLOB in the attribute's
// column (NULL: no value).  All numbers are little-endian; a text or byte
// string is a 32-bit length followed by its bytes (a text without its NUL,
// never holding one).
//
//   DT_BYTESTR             the bytes themselves
//   DT_BLOB                int32 header length (as the value keeps it),
//                          uint32 header size in bytes (0xFFFFFFFF: no header
//                          text), the header bytes, then the value bytes to
//                          the end
//   DT_COMPLEX             float32 real, float32 imaginary (8 bytes)
//   DT_DCOMPLEX            float64 real, float64 imaginary (16 bytes)
//   DT_EXTERNALREFERENCE   texts: description, mime type, location (3 per
//                          value; the kernel's value holds one)
//   DS_SHORT DS_BOOLEAN DS_BYTE DS_LONG DS_ENUM DS_LONGLONG DS_FLOAT
//   DS_DOUBLE DS_COMPLEX DS_DCOMPLEX
//                          the values back to back: int16, uint8, uint8,
//                          int32, int32, int64, float32, float64, two
//                          float32, two float64; the size is a multiple of
//                          the value's size
//   DS_STRING DS_DATE      one text per value
//   DS_BYTESTR             one byte string per value
//   DS_EXTERNALREFERENCE   three texts per value
//
// An empty BLOB is a value with no elements (a byte string of length 0, a
// sequence of count 0).  DS_ID has no encoding (the kernel holds no such
// value).
//
// No kernel dependency: the data type codes are the kernel's DT_* values.
#ifndef ODSQLITE_VALUES_H
#define ODSQLITE_VALUES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace odsqlite {

// One value of an encoded type in a neutral form.
struct EncodedValue {
    int32_t type = 0;
    // The fixed-size values (DT_COMPLEX, DT_DCOMPLEX and the number
    // sequences): back to back in the host's order, as the kernel keeps them.
    std::vector<unsigned char> fixed;
    // Texts and byte strings in order: DT_BYTESTR one; DT_BLOB the header
    // text and the value bytes; the external references three per value;
    // DS_STRING, DS_DATE and DS_BYTESTR one per value.
    std::vector<std::string> parts;
    // DT_BLOB: the header length the value keeps, and whether it has a
    // header text (parts[0]).
    int32_t header_length = 0;
    bool has_header = false;

    // The number of values: the count a sequence holds; 1 for a single
    // value (a DT_EXTERNALREFERENCE: its number of text triples).
    int32_t count() const;
};

// Whether values of the type are kept in this encoding.
bool encoded_type(int32_t type);
// The size in bytes of one value of a fixed-size encoded type (4 for
// DS_LONG, 16 for DS_DCOMPLEX, ...); 0 for the others.
size_t fixed_value_size(int32_t type);

// The stored bytes of the value.  Throws Error for a type without this
// encoding, fixed values of a size that is no multiple of the value's size,
// a text holding a NUL, the wrong number of parts, or a part beyond 32 bits.
std::string encode_value(const EncodedValue &value);
// The value the stored bytes stand for.  Throws Error (saying what is
// wrong) for a type without this encoding and for bytes that are none of
// its values: a size that does not fit, a length that runs past the end,
// a text holding a NUL, more than INT32_MAX values.
EncodedValue decode_value(int32_t type, std::string_view bytes);

}  // namespace odsqlite

#endif
