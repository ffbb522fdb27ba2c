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

// Flags of an array made in its maker's memory (arr_make_in), beside the
// ARR_FLAG_* ones.
inline constexpr uint32_t kArrRecordBorrowed = 0x100;  // ArrDestroy leaves the record itself
inline constexpr uint32_t kArrSlotsBorrowed = 0x200;   // the slots are the maker's: never freed nor grown in place

// Makes an empty array in the record `a` (memory of the caller that outlives
// the array), as ArrCreate makes one.  With `slots` (room for `capacity`
// zeroed slots, also the caller's) it fills those first; once they are full
// it moves its elements to slots of its own.  ArrDestroy then gives back the
// elements and whatever the array allocated itself, never the record or the
// borrowed slots.
void arr_make_in(Arr *a, uint32_t elementSize, void **slots, uint32_t capacity) noexcept;

// Sorts the first count slots with the array's compare function, as ArrSort
// sorts them all (the cursor follows its element); sorting all of them marks
// the array sorted like ArrSort.  Nothing without a compare function.
void arr_sort_first(Arr *array, int32_t count) noexcept;

// ArrAppend(a, elements[i], ARR_MODE_BYREF) for each of the `count`
// elements in order, the room for all of them made first: the same slots,
// cursor (on the last) and sorted mark.  With `ascendingUnder` the caller
// vouches that this compare function puts every element after the one
// before it (the array's last element before the first): when it is the
// array's compare, the compares of a sorted array are not asked.  False,
// nothing appended, when the room cannot be made (no report: the appends
// one by one report their own failure).  True at once for a count below 1;
// false for a missing array.
bool arr_append_run(Arr *a, void *const *elements, int32_t count, ArrCompareFunc ascendingUnder) noexcept;

}  // namespace ivrel
