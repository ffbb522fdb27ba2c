// The work of the growable arrays, for tests that check it stays linear.
#pragma once

#include <cstdint>

namespace ivrel {

// Slots that the growable arrays of the calling thread have copied or moved
// since it started: growing the slots (counted as if every slot in use were
// copied), inserting before the end, taking elements out and giving free
// front slots back.  Only differences between two readings mean anything.
uint64_t arr_slots_moved() noexcept;

}  // namespace ivrel
