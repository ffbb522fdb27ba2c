// The decoder of the values the odsqlite store keeps in its own encoding
// (odsqlite::decode_value): byte strings, blobs, complex values, external
// references and sequences read back from an instance table's BLOB column.
//
// The input's first byte chooses the data type (any code, the ones without
// this encoding among them); the rest are the stored bytes.  The decoder
// either refuses them with its own Error or gives a value that encodes to
// exactly the same bytes, with a count that fits the parts it holds.
// Nothing else may escape: no other exception, no crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "ivrel_datatypes.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"

namespace {

constexpr size_t kMaxSize = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > kMaxSize)
        return 0;
    const int32_t type = data[0] % 40;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    odsqlite::EncodedValue value;
    try {
        value = odsqlite::decode_value(type, bytes);
    } catch (const odsqlite::Error &) {
        return 0;
    }
    FUZZ_CHECK(odsqlite::encoded_type(type), std::to_string(type));
    FUZZ_CHECK(value.type == type, std::to_string(value.type));
    FUZZ_CHECK(value.count() >= 0, std::to_string(value.count()));
    if (const size_t fixed = odsqlite::fixed_value_size(type))
        FUZZ_CHECK(value.fixed.size() == static_cast<size_t>(value.count()) * fixed, std::to_string(type));
    std::string again;
    try {
        again = odsqlite::encode_value(value);
    } catch (const odsqlite::Error &e) {
        FUZZ_CHECK(false, e.what());
    }
    FUZZ_CHECK(again == bytes, "the value encodes to other bytes");
    return 0;
}
