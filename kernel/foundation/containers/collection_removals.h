// Collections from which objects leave one by one in any order.  A thread's
// list of the objects it owns takes every object it attaches and gives each
// back when it is detached, in whatever order the caller detaches them.
// Taking a slot out of the middle of the slots moves every slot behind it;
// in such a collection a removal by object (COL_RemoveObject) leaves a hole
// instead, which the search aids skip, and the holes are closed together
// when they have become as many as the slots that stay, or before any
// operation that reads the slots in order (every operation but appending,
// removing by object and counting).  No caller sees a hole: the members,
// their order, the count and the cursor are what removals one by one would
// have left.
#pragma once

#include <cstdint>

#include "ivrel_collection.h"

namespace ivrel {

// Removals by object from this collection leave holes (see above).
void collection_leaves_holes(Collection *collection) noexcept;

// COL_RemoveObject (collection, object) with its result, for such a
// collection of the thread registry (one never attached): an object that
// is the last member (given up right after it was taken, the common case)
// is taken off the end at once, without the search.
bool collection_remove_object(Collection *collection, void *object) noexcept;

// COL_AppendObject (collection, object, TRUE) with its result, for such a
// collection of the thread registry: an append to slots with room at the
// end is made without the general path's checks.
bool collection_append_member(Collection *collection, void *object) noexcept;

// The slots of the collection, holes included (for tests that count the
// work of the removals); 0 for a missing collection.
int32_t collection_slots(Collection *collection) noexcept;

// Slots walked so far in the process, by all collections, to number them
// for the search aids or to close holes (for the tests that make sure the
// work of many removals grows with their number only).
uint64_t collection_slot_walks() noexcept;

// Members entered so far in the process, by all collections, into the
// search aids that find a member's slot (for the tests that make sure an
// emptied collection filled again keeps no such aid up until it is
// searched).
uint64_t collection_members_entered() noexcept;

}  // namespace ivrel
