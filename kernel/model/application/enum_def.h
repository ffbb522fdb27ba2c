// What the root object needs of enumeration definitions besides their
// exported routines: the name compare that its enumeration pool is searched
// with (registered, so that the pool's name index serves the search).
#pragma once

#include <cstdint>

#include "ivrel_enum_def.h"
#include "ivrel_growable_array.h"

namespace ivrel {

// StringCompare of the enumeration's name with the key (mode 0 exact, 1
// ignoring case, 2 wildcard): 0 on a match.  An unnamed enumeration matches a
// NULL key or "*"; -999 for any other key (no report) and for a missing or
// wrong object (reported).
int32_t enum_def_compare_name(EnumDef *enumeration, const char *key, int32_t mode) noexcept;

// The same as a collection search's compare (the mode as its extra word).
int32_t enum_def_compare_key(void *enumeration, void *key, void *mode) noexcept;

}  // namespace ivrel
