// Attribute values kept in the store's encoding (odsqlite_values.h): byte
// strings, blobs, complex numbers, external references and sequences, turned
// from and into the kernel's value of an instance attribute.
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

}  // namespace odsqlite::driver
