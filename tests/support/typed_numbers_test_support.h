// Numbers written as, and read back from, the bytes of values of a data type.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ivrel_datatypes.h"

namespace ivtest {

// Numbers as the bytes of values of a data type (a complex number with the
// number as its real part; any type not named below as doubles).
inline std::vector<unsigned char> bytes_of(DataType type, const std::vector<double> &numbers)
{
    std::vector<unsigned char> out;
    auto put = [&out](auto value) {
        const auto *p = reinterpret_cast<const unsigned char *>(&value);
        out.insert(out.end(), p, p + sizeof value);
    };
    for (double x : numbers) {
        switch (type) {
        case DT_SHORT: put(static_cast<int16_t>(x)); break;
        case DT_FLOAT: put(static_cast<float>(x)); break;
        case DT_BYTE:
        case DT_BOOLEAN: put(static_cast<uint8_t>(x)); break;
        case DT_LONG: put(static_cast<int32_t>(x)); break;
        case DT_LONGLONG: put(static_cast<int64_t>(x)); break;
        case DT_COMPLEX: put(static_cast<float>(x)), put(0.0f); break;
        default: put(x); break;
        }
    }
    return out;
}

// count values of a data type at values, as numbers (any type not named
// below read as doubles).
inline std::vector<double> numbers_of(DataType type, const void *values, int32_t count)
{
    std::vector<double> out;
    const auto *p = static_cast<const unsigned char *>(values);
    for (int32_t i = 0; i < count; ++i) {
        switch (type) {
        case DT_SHORT: {
            int16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            out.push_back(v);
            break;
        }
        case DT_FLOAT: {
            float v;
            std::memcpy(&v, p + 4 * i, 4);
            out.push_back(v);
            break;
        }
        case DT_BYTE:
        case DT_BOOLEAN: out.push_back(p[i]); break;
        case DT_LONG: {
            int32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            out.push_back(v);
            break;
        }
        default: {
            double v;
            std::memcpy(&v, p + 8 * i, 8);
            out.push_back(v);
            break;
        }
        }
    }
    return out;
}

}  // namespace ivtest
