// The process-wide keycode table as the code around it sees it.
#pragma once

#include "ivrel_growable_array.h"

namespace ivrel {

// The table's rows: KeycodeRow elements that the array makes and frees,
// kept in KeycodeCompare order; nullptr while there is no table.  The caller
// holds KeycodeLock for as long as it uses the array.
Arr *keycode_rows() noexcept;

}  // namespace ivrel
