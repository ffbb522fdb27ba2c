// The work of the growable arrays, for tests that check it stays linear.
#pragma once

#include <cstdint>

#include "ivrel_growable_array.h"

namespace ivrel {

// Slots that the growable arrays of the calling thread have copied or moved
// since it started: growing the slots (counted as if every slot in use were
// copied), inserting before the end, taking elements out and giving free
// front slots back.  Only differences between two readings mean anything.
uint64_t arr_slots_moved() noexcept;

// Sorts the first count slots with the array's compare function, as ArrSort
// sorts them all (the cursor follows its element); sorting all of them marks
// the array sorted like ArrSort.  Nothing without a compare function.
void arr_sort_first(Arr *array, int32_t count) noexcept;

}  // namespace ivrel
