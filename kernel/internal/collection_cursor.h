// Where a collection's cursor stands: the slot a search of the collection
// left it on.  COL_FindObjects (mode 1) and COL_ObjectIn leave the cursor on
// the slot of the element they found, so that a caller that needs the
// position of a member learns it from the collection's own search (and its
// indexes) instead of walking the slots.
#pragma once

#include <cstdint>

#include "ivrel_collection.h"

namespace ivrel {

// The index of the cursor's slot; -1 for a missing or empty collection or a
// cursor on no slot.  No attach, no report: the caller uses the collection
// already.
int32_t collection_cursor(Collection *collection) noexcept;

}  // namespace ivrel
