// The trace of the elements of a byte string or a short stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ivrel_trace.h"

namespace ivrel {

// A line "<kind> with <count> elements (<record>)", then the elements ten to
// a line behind the index of the line's first element, each with at least
// `digits` digits.
template <typename Element>
void trace_elements(const char *kind, const void *record, const Element *elements, int32_t count, int digits)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s with %d elements (%p)\n", kind, count, record);
    IVREL_Debug("%s\n", 0, line);
    for (int32_t first = 0; first < count; first += 10) {
        int used = std::snprintf(line, sizeof line, "%6.6d: ", first);
        for (int32_t i = first; i < count && i < first + 10; ++i)
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used), "%*.*d, ", digits, digits,
                                  static_cast<int>(elements[i]));
        IVREL_Debug("%s\n", 0, line);
    }
}

}  // namespace ivrel
