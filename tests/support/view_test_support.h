// View columns made by the tests: a column with its view bit set, a
// window and the values it holds of that window.
#pragma once

#include <cstdint>

#include "ivrel_access_window.h"
#include "ivrel_datatypes.h"
#include "ivrel_local_column.h"
#include "ivrel_sequence_representation.h"

namespace ivtest {

// A loaded view column "view" of count values with the window {first,
// points}; given back by the test.
inline LocalColumn *view_column(DataType type, int32_t first, int32_t points, int32_t count, const void *values)
{
    LocalColumn *column = LC_Create("view", type, 0, nullptr);
    LC_SetSequenceRepresentation(column, 0);
    LC_SetIsView(column, 1);
    AccessWindow window{first, points};
    SetAccess(column, &window);
    LC_SetValue(column, count, values);
    return column;
}

}  // namespace ivtest
