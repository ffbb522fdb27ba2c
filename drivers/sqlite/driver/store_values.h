// Attribute values kept in the store's encoding (odsqlite_values.h): byte
// strings, blobs, complex numbers, external references and sequences, turned
// from and into the kernel's value of an instance attribute; and the stored
// form of a real that is not a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ivrel_inst_attr.h"

namespace odsqlite::driver {

// The stored bytes of the attribute's defined value of an encoded type (the
// values the kernel holds of a sequence: a count set above them is no
// value).  False, with the reason in `why`, for a value that cannot be
// stored (a DS_STRING text that would not end, a part beyond 32 bits) and
// for values of another type than the application attribute's (the raw
// values of a bound local column), however often they were read before.
bool encode_attribute_value(InstAttr *attribute, std::string &bytes, std::string &why);

// Gives the attribute the value that the stored bytes of its type stand
// for (IA_SetLength with the count, then IA_SetValue).  False, with the
// reason in `why`, for bytes that are no value of the type, and after the
// kernel's report when it refuses the value.
bool decode_attribute_value(InstAttr *attribute, std::string_view bytes, std::string &why);

// Not a number in a column of reals: SQLite keeps no NaN (it binds one as
// NULL, which is no value), so the store keeps such a value as a BLOB of the
// real's own bits, little-endian: 4 bytes for a DT_FLOAT value, 8 for a
// DT_DOUBLE value.  Any other value of such a column is a number.
//
// The stored bytes of the real of `size` bytes (4 or 8) at `value`.
std::string nan_bytes(const void *value, size_t size);
// The value the stored bytes stand for, when they are such a NaN (4 or 8
// bytes whose bits are a NaN; one of the other width is converted); false
// for any other bytes.
bool stored_nan(std::string_view bytes, float &value);
bool stored_nan(std::string_view bytes, double &value);

}  // namespace odsqlite::driver
