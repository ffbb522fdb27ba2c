// The odsqlite store's decoder of stored local-column values of variable
// length (odsqlite::packed_from_stored): texts, dates, external references,
// byte strings and blobs.
//
// The last byte of the input chooses the data type, the one before it the
// count (0 to 255); the rest of the input is the stored
// values.  The decoder either throws its own Error or gives the kernel's
// packed form, which holds exactly that many values within its size (the
// texts NUL-ended, the lengths within the buffer) and which the encoder
// turns back into the very bytes it came from.  Nothing else may escape.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_datatypes.h"
#include "odsqlite_store.h"

namespace {

constexpr size_t kMaxSize = 1 << 16;
constexpr int32_t kTypes[] = {DT_STRING, DT_DATE, DT_EXTERNALREFERENCE, DT_BYTESTR, DT_BLOB, DT_DOUBLE};

// Walks the packed values as the kernel reads them: false when one does not
// lie within the size or bytes are left over.
bool walk_packed(int32_t type, int64_t count, const unsigned char *data, size_t size)
{
    size_t at = 0;
    auto text = [&] {
        const void *end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
        if (!end)
            return false;
        at = static_cast<size_t>(static_cast<const unsigned char *>(end) - data) + 1;
        return true;
    };
    auto bytes = [&] {
        if (size - at < 4)
            return false;
        uint32_t length;
        std::memcpy(&length, data + at, 4);
        at += 4;
        if (length > size - at)
            return false;
        at += length;
        return true;
    };
    for (int64_t i = 0; i < count; ++i) {
        switch (type) {
        case DT_STRING:
        case DT_DATE:
            if (!text())
                return false;
            break;
        case DT_EXTERNALREFERENCE:
            if (!text() || !text() || !text())
                return false;
            break;
        case DT_BYTESTR:
            if (!bytes())
                return false;
            break;
        default: {
            // A blob: header length H, H bytes (a NUL-ended text), bytes.
            if (size - at < 4)
                return false;
            uint32_t header;
            std::memcpy(&header, data + at, 4);
            at += 4;
            if (header > size - at || (header && data[at + header - 1] != 0) ||
                (header && std::memchr(data + at, 0, header - 1)))
                return false;
            at += header;
            if (!bytes())
                return false;
        }
        }
    }
    return at == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > kMaxSize)
        return 0;
    const int32_t type = kTypes[data[size - 1] % (sizeof kTypes / sizeof kTypes[0])];
    const int64_t count = data[size - 2];
    const std::vector<unsigned char> stored(data, data + size - 2);
    odsqlite::PackedValues packed;
    try {
        packed = odsqlite::packed_from_stored(type, count, stored.data(), stored.size());
    } catch (const odsqlite::Error &) {
        return 0;
    }
    FUZZ_CHECK(type != DT_DOUBLE, "a type of fixed size was decoded");
    FUZZ_CHECK((packed.size == 0) == (packed.data == nullptr), "size and buffer disagree");
    FUZZ_CHECK(walk_packed(type, count, packed.data.get(), packed.size), "the packed values do not hold the count");
    const std::vector<unsigned char> again = odsqlite::stored_from_packed(type, count, packed.data.get(), packed.size);
    FUZZ_CHECK(again == stored, "the values do not encode back to their stored bytes");
    return 0;
}
