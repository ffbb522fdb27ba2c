// Where a collection's cursor stands: the slot a search of the collection
// left it on.  COL_FindObjects (mode 1) and COL_ObjectIn leave the cursor on
// the slot of the element they found, so that a caller that needs the
// position of a member learns it from the collection's own search (and its
// indexes) instead of walking the slots.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ivrel_collection.h"
#include "ivrel_growable_array.h"

namespace ivrel {

struct PartBlock;

// The index of the cursor's slot; -1 for a missing or empty collection or a
// cursor on no slot.  No attach, no report: the caller uses the collection
// already.
int32_t collection_cursor(Collection *collection) noexcept;

// How many times the collection's slots changed other than by an append at
// the end (an insert, a replaced member, a removal, a hole, a sort, closing
// the holes, emptying): an aid that covers the first slots and takes later
// appends into account stays true while this number stays.  Every routine
// that changes the slots counts here.  0 for a missing collection; no
// attach, no report.
uint64_t collection_changes(Collection *collection) noexcept;

// Sorts the first count slots with the collection's compare function, as the
// collection's own search would have sorted them when it had that many (the
// later slots stay as they are); all of them: COL_Sort.  A change of the
// slots for collection_changes.  No attach, no report: the caller uses the
// collection already.
void collection_sort_first(Collection *collection, int32_t count) noexcept;

// Makes the next growth of the collection's slots room for at least `slots`
// objects at once, for a collection that is about to hold that many (the
// default first growth is a block of 32 slots).  Later growth doubles as
// ever.  Nothing for a count below 1.
void collection_reserve(Collection *collection, int32_t slots) noexcept;

// COL_AppendObject(collection, objects[i], TRUE) for each of the `count`
// objects (none missing) in order, the room for all of them made at once,
// for a caller that made sure the collection is one: the same slots, cursor,
// sorted mark, search aids and references (one more on each object).
// `ascendingUnder`: as for arr_append_run (growable_array_work.h).  False,
// nothing appended and nothing reported, for a missing collection or when
// the room cannot be made: the caller then appends one by one, which
// reports.  True at once for a count below 1.
bool collection_append_run(Collection *collection, void *const *objects, int32_t count,
                           ArrCompareFunc ascendingUnder) noexcept;

// Whether the collection's slots are marked sorted (after a sort, and while
// every append came after the last slot in the compare's order).  No
// attach, no report; false for a missing collection.
bool collection_sorted(Collection *collection) noexcept;

// The member slots of the collection in order, for a reader that walks
// many members without taking a reference to each: valid until the
// collection next changes.  The caller uses the collection already (or,
// without closeHoles, only reads it).  closeHoles closes the holes left by
// removals first; without it a collection with holes gives nullptr, as does
// a missing one (count 0).  No attach, no report.
void *const *collection_members(Collection *collection, int32_t &count, bool closeHoles) noexcept;

// What a lending walk gathers: the members met, empty slots passed over,
// copied to room[0], room[1], ... as far as `size` reaches, and counted
// all.  Fed slot by slot (from collection_members) or as COL_Loop's step.
template <typename Member>
struct MemberLending {
    Member **room;
    int32_t size;
    int32_t count = 0;

    void take(void *member) noexcept
    {
        if (!member)
            return;
        if (count < size)
            room[count] = static_cast<Member *>(member);
        ++count;
    }
    void take_slots(void *const *members, int32_t slots) noexcept
    {
        for (int32_t i = 0; i < slots; ++i)
            take(members[i]);
    }
    static ivbool step(void *member, void *lending) noexcept
    {
        static_cast<MemberLending *>(lending)->take(member);
        return TRUE;
    }
};

// COL_MoveAbsolute (collection, index) for a reader that takes one member
// and is done with the collection, when no thread owns the collection in
// multi-threaded mode: the member at the index with a reference, the cursor
// left on it, under the attach lock (so that no thread can take the
// collection meanwhile), without making the collection the caller's and
// giving it up again.  The calling thread's record gets what an attach
// would set in it (may_take_briefly, foundation/containers/collection_scope.h).  `done`
// tells whether it was done so; when it was not (single-threaded mode, a
// collection owned by a thread, the calling one included, or never
// attached, holes in it, an index outside it, or a calling thread that an
// attach would register or give back what was taken from it), nothing has
// happened and the caller takes the attaching way.  No report.
void *collection_member_if_free(Collection *collection, int32_t index, bool &done) noexcept;

// collection_member_if_free for a collection that no other thread can reach
// yet (the attributes of an instance still being made): the same member,
// reference and cursor, and the same end of the take, without the attach
// lock; done only when the take would change nothing in the calling
// thread's record (brief_take_changes_nothing, foundation/containers/collection_scope.h).
// When it is not done, nothing has happened.  No report.
void *collection_member_unshared(Collection *collection, int32_t index, bool &done) noexcept;

// The thread that owns the collection (0: none), read without an attach:
// for a pass that reads the members of many collections in place and takes
// through the attaching routines only those another thread is working on.
// 0 for a missing collection.
uint32_t collection_owner(const Collection *collection) noexcept;

// A new collection named `name` holding the members given in their order
// (a reference each; null entries are left out), its slots made in one
// block, and owned by no thread: for a record that makes its collection
// before any other thread can see it, so that neither an attach nor a
// give-up is needed.  The cursor stands on the last member.  With `adopt`
// the collection takes over a reference of the caller to each member
// instead of adding one.  nullptr after the report when memory runs out
// (the references taken are given back; adopted ones stay the caller's).
Collection *collection_made_with(const char *name, void *const *members, int32_t count, bool adopt = false) noexcept;

// The bytes and the alignment a collection with room for `slots` members
// takes in a part block (collection_made_in).
size_t collection_block_size(int32_t slots) noexcept;
size_t collection_block_alignment() noexcept;

// collection_made_with(name, members, count, adopt = true) in the place
// `offset` bytes into the records of the block (collection_block_size(count)
// bytes at collection_block_alignment()), which counts the record already:
// its slot record and first `count` slots lie there too, and `name` is
// shared, not copied (a text that outlives the collection, such as a
// literal; a later COL_SetName gives it a copy of its own).  Cannot fail.
Collection *collection_made_in(PartBlock *block, size_t offset, const char *name, void *const *members,
                               int32_t count) noexcept;

// Asks the processor to fetch what a collection_members call that follows
// soon reads, for a pass over many collections: the collection's own record
// (`record`), or, once that is at hand, its slot record.  Changes nothing;
// a missing collection is left alone.
void collection_prefetch(const Collection *collection, bool record) noexcept;

// Makes `tally` follow the members of the collection (COL_GetCount): the
// collection's count is added to it now, and every later change of the
// members adds or takes off there, before the member given back is released;
// the tally followed before (if any) loses the count and is followed no
// more.  None: the collection is followed by no tally.  For a record that
// must know at each release how many references its own lists hold back to
// it without reading each list.  A missing or unusable collection is left
// alone.
void collection_set_tally(Collection *collection, std::atomic<int32_t> *tally) noexcept;

}  // namespace ivrel
