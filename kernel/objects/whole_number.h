// The rule by which a converted number is kept by an integer type: a whole
// number within the type's range, found also where the result misses it by
// the rounding of a unit's factor.  Shared by the kernel's writes in another
// unit and the API's value matrix writes, so that both keep the same values.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ivrel_datatypes.h"

namespace ivrel {

// The range of an integer element type (DT_BYTE, DT_SHORT, DT_LONG; any
// other as DT_LONGLONG).
inline void integer_range(DataType element, long double &low, long double &high) noexcept
{
    switch (element) {
    case DT_BYTE:
        low = 0;
        high = UINT8_MAX;
        break;
    case DT_SHORT:
        low = INT16_MIN;
        high = INT16_MAX;
        break;
    case DT_LONG:
        low = INT32_MIN;
        high = INT32_MAX;
        break;
    default:
        low = static_cast<long double>(INT64_MIN);
        high = static_cast<long double>(INT64_MAX);
        break;
    }
}

// The whole number a converted value stands for: the result may miss it by
// the rounding of the factor and the product (3000 mm give 3 m, not
// 2.9999999999999996), never by more.  False when the result is no whole
// number or lies outside [low, high].
inline bool whole_in_range(long double result, long double low, long double high, int64_t &whole) noexcept
{
    if (!std::isfinite(result))
        return false;
    const long double nearest = std::nearbyint(result);
    const long double slack = std::min<long double>(
        4 * std::numeric_limits<double>::epsilon() * std::max<long double>(1, std::fabs(result)), 1e-6L);
    if (std::fabs(result - nearest) > slack || nearest < low || nearest > high)
        return false;
    whole = static_cast<int64_t>(nearest);
    return true;
}

}  // namespace ivrel
