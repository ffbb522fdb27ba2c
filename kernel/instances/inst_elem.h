// The record of an instance element, shared by the files that work on it:
// the instance itself (inst_elem.cpp), its changes (inst_elem_change.cpp),
// its attribute lookups (inst_elem_attrs.cpp), its attributes
// (inst_attr.cpp) and its element's pool.  Code of other kinds goes through
// the exported routines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/cards.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_identifier.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_variable.h"

namespace ivrel {

struct PartBlock;

// Flags of an instance (InstElem::flags).
inline constexpr uint32_t kIeDeleting = 0x1;              // teardown under way
inline constexpr uint32_t kIeWaitingForDelete = 0x2;      // teardown under way: the pool drops it
inline constexpr uint32_t kIeSelected = 0x8;              // set at creation, taken over by a copy
inline constexpr uint32_t kIeSubMatsLoaded = 0x10;        // the submatrices were asked from the driver
inline constexpr uint32_t kIeCardWordsOwned = 0x20;       // the teardown frees every card's word
inline constexpr uint32_t kIeLinked = 0x40;               // the relations are resolved
inline constexpr uint32_t kIeLinking = 0x80;              // resolving them is under way
inline constexpr uint32_t kIeObjectLoading = 0x100;       // a driver load of the instance is under way
inline constexpr uint32_t kIeSuccessorsLoaded = 0x200;    // the successors were listed
inline constexpr uint32_t kIePredecessorsLoaded = 0x400;  // the predecessors were listed
inline constexpr uint32_t kIeNew = 0x1000;                // not yet stored
inline constexpr uint32_t kIeModified = 0x2000;           // changed since stored
inline constexpr uint32_t kIeInstAttrsLoaded = 0x4000;    // the instance attributes were asked from the driver
inline constexpr uint32_t kIeAllAttrsLoaded = 0x8000;     // every attribute value was asked from the driver
inline constexpr uint32_t kIeView = 0x10000;              // the value-less copy a view item keeps
inline constexpr uint32_t kIeUpdating = 0x20000;          // being written
// In its element's pool: set by the pool's add, cleared when the pool lets
// it go.  A change of the id of an instance without it leaves the pool alone.
inline constexpr uint32_t kIeInPool = 0x40000;
// The teardown attached the element to its thread (which did not hold it
// before) and gives it up again when it is done with it.
inline constexpr uint32_t kIeElementAttached = 0x80000;
// The load mode is IE_LOAD_NEXT_ID: kept among the flags, as every new
// instance asks its driver for its id once, so that asking needs no side
// record.  Any other mode clears it.
inline constexpr uint32_t kIeLoadingNextId = 0x100000;
// Made by AE_NewInstElem and being numbered before any pool holds it: no
// other thread can reach it, so that a read of its id attribute needs no
// take of its attributes.  Set and cleared by the numbering's caller.
inline constexpr uint32_t kIeUnseen = 0x200000;

}  // namespace ivrel

// What few instances ever use, in a record of its own that an instance
// gets on first need (ivrel::instance_more) and frees with its teardown: an
// instance of a load has none.  Every field of a missing record reads as
// empty (ivrel::more_of).
struct InstElemMore {
    char *idString;          // decimal text of the id, made on demand and cached
    Collection *cards;       // "ieCardObj": Variable holding a DT_LONG Generic each (not an internal reference)
    void *sourceObj;         // counted: the SubMat or LocalColumn a virtual instance stands for
    AccessControlList *acl;  // counted, loaded on demand
    Collection *views;       // "usedInViews": View objects that hold the instance
    InitialRightSequence *initialRights;  // owned, loaded on demand
    // The cards whose current word is a heap block handed over to the
    // instance (IE_SetCard with owned): only these blocks are ever freed.
    // Not counted (the card collection holds the cards).
    Variable **ownedCards;
    int32_t ownedCardCount;
    InstElemLoadMode loadMode;  // what the driver is to load at the next get-object call
    int32_t firstPoint;         // access window of a measurement: first value
    int32_t numberOfPoints;     // access window: number of values
    // The block the instance's record was made in (moved here from the
    // record's word when the side record is made); none for a record
    // allocated alone.
    ivrel::PartBlock *block;
};

// Every collection is made empty on first use under the name given and holds
// one reference to each member.  The members of the submatrices, attributes,
// successors, predecessors, views and back-references collections each hold
// one reference back to the instance (its internal references): the instance
// is torn down when only they still hold it.
struct InstElem {
    ObjectHeader header;
    // What a pass over many instances reads of each (its kind above, its
    // attributes and flags) lies in the record's first 64 bytes.
    // "ieAttrObj": InstAttr, model attributes in the element's order, then
    // instance attributes; or, tagged with its low bit, the stored row an
    // instance of a load was made with, from which the attributes are made
    // on first use.  Read and written through the routines below only.
    std::atomic<uintptr_t> attributeWord;
    uint32_t flags;            // ivrel::kIe* above
    T_LONGLONG id;             // both words 0: not yet known
    int32_t beId;              // base element number; -1: to be taken from the element again
    Collection *predecessors;  // "iePredecessorObj": InstElem, the father among them
    Collection *successors;    // "ieSuccessorObj": InstElem, the children
    Collection *subMats;       // "smObj": SubMat of a measurement instance
    ApplElem *element;         // counted, may be absent (empty instance)
    Collection *references;    // "references": objects that point at this instance
    // The rarely used fields in their side record once one of them is set.
    // Until then the word holds the block the record was made in with its
    // attributes' records (see AE_CreateInstElem), tagged with its low bit,
    // or 0 for a record allocated alone; the side record takes the block
    // over.  Read and written through the routines below only.
    std::atomic<uintptr_t> moreWord;
};
static_assert(offsetof(InstElem, flags) + sizeof(uint32_t) <= 64, "a pass reads the record's first 64 bytes");
// A loaded instance's record and a short stored row fit in three lines.
static_assert(sizeof(InstElem) <= 120, "the record takes less than two lines");

namespace ivrel {

// ---- the side record ---------------------------------------------------------------------

// What a missing side record reads as: every field empty.
inline constexpr InstElemMore kNoMore{};

// The instance's side record as it is, or kNoMore while it has none: for
// readers.
inline const InstElemMore &more_of(const InstElem *instance) noexcept
{
    const uintptr_t word = instance->moreWord.load(std::memory_order_acquire);
    return word & 1 || !word ? kNoMore : *reinterpret_cast<const InstElemMore *>(word);
}

// The side record when it was made, else none: for writers that only clear
// a field (a missing record has it clear already).
inline InstElemMore *more_if_made(InstElem *instance) noexcept
{
    const uintptr_t word = instance->moreWord.load(std::memory_order_acquire);
    return word & 1 ? nullptr : reinterpret_cast<InstElemMore *>(word);
}

// The block the instance's record was made in, or none for a record
// allocated alone.
inline PartBlock *instance_block(const InstElem *instance) noexcept
{
    const uintptr_t word = instance->moreWord.load(std::memory_order_acquire);
    if (word & 1)
        return reinterpret_cast<PartBlock *>(word & ~uintptr_t{1});
    return word ? reinterpret_cast<const InstElemMore *>(word)->block : nullptr;
}

// The instance's side record, made when missing (by whichever thread comes
// first); none after the report (AO_NO_MEMORY, naming `routine`) when
// memory runs out.
InstElemMore *instance_more(InstElem *instance, const char *routine) noexcept;

// Side records made since the process started.  Only differences between
// two readings mean anything.
uint64_t instance_mores_made() noexcept;

// Takes the attribute out of the instance's attribute collection (the first
// slot holding it), which gives back the collection's reference.  True when
// it was there, and at once for an instance being destroyed (its teardown
// empties the collection itself); false when it was not there, and with
// AO_NO_COLLECTION when the instance has no attribute collection.
bool drop_instance_attribute(InstElem *instance, InstAttr *attribute) noexcept;

// Gives the instance its attribute collection (unless it has one) with
// room for `count` attributes in one block, so that an instance made with
// all its attributes keeps no spare slots.  A collection made here with
// `keep` stays with the calling thread, which gives it up when it has
// filled it (CollectionInUse with `made`).  False after the report when
// memory runs out.
bool reserve_instance_attributes(InstElem *instance, int32_t count, bool keep = false) noexcept;

// The instance's id without a check of the argument: read from its "id"
// attribute while it is not yet known (IE_GetId).
T_LONGLONG instance_id(InstElem *instance) noexcept;

// instance_id, which also gives the id attribute it read the id from (with
// a reference for the caller) in *idAttribute; none there when the id was
// known already or no id attribute was found.
T_LONGLONG instance_id(InstElem *instance, InstAttr **idAttribute) noexcept;

// IE_Create's work in the place `offset` bytes into the records of the
// block, which counts the record already.  Cannot fail.
InstElem *create_instance_in(PartBlock *block, size_t offset, ApplElem *element) noexcept;

// Adds `count` references to an instance that no other thread can see yet
// (those its new attributes hold back to it) in one step, without the trace
// of each increase (the caller adds them one by one while that trace is on).
void add_instance_references(InstElem *instance, int32_t count) noexcept;

// True while the instance is being torn down.
bool instance_being_destroyed(const InstElem *instance) noexcept;

// IE_GetAccessControlList's work: the instance's list with a reference for
// the caller, NULL for none.  `failed` tells a load through the driver that
// was asked, failed (reported) and gave no list: what the list would say is
// then not known, and a check that decides by it refuses.
AccessControlList *instance_access_list(InstElem *instance, bool &failed) noexcept;

// ---- the attribute collection ------------------------------------------------------------
//
// An instance a storage driver makes of a stored row (AE_CreateStoredInstElem)
// may keep the row's values in its own record instead of making an attribute
// object per value: its attribute collection is then made from them when it
// is first asked for, by whichever thread asks first.  Until then the
// instance holds no attributes and none hold it.

// The deferred attributes made (instance_attributes's slow way): the
// collection, or none after the report (AO_NO_MEMORY) when memory runs out,
// in which case the row stays for the next try.  None without report for an
// instance being torn down.
Collection *make_deferred_attributes(InstElem *instance) noexcept;

// The instance's attribute collection, made first when it is deferred; none
// when it has none, or after the report when it cannot be made.
inline Collection *instance_attributes(InstElem *instance) noexcept
{
    const uintptr_t word = instance->attributeWord.load(std::memory_order_acquire);
    if (word & 1) [[unlikely]]
        return make_deferred_attributes(instance);
    return reinterpret_cast<Collection *>(word);
}

// IE_SetStored (instance, TRUE) for an instance known to be one, the
// calling thread's id given (`self`).
void mark_stored(InstElem *instance, uint32_t self) noexcept;

// The attribute collection as it is: none while deferred.
inline Collection *attributes_as_made(const InstElem *instance) noexcept
{
    const uintptr_t word = instance->attributeWord.load(std::memory_order_acquire);
    return word & 1 ? nullptr : reinterpret_cast<Collection *>(word);
}

// True when the instance has attributes, made or deferred.
inline bool has_attributes(const InstElem *instance) noexcept
{
    return instance->attributeWord.load(std::memory_order_acquire) != 0;
}

// True while the instance's attributes are deferred.
inline bool attributes_deferred(const InstElem *instance) noexcept
{
    return (instance->attributeWord.load(std::memory_order_acquire) & 1) != 0;
}

// Gives the instance the collection (or none) as its attribute collection;
// the caller has made any deferred attributes first.
inline void set_instance_attributes(InstElem *instance, Collection *attributes) noexcept
{
    instance->attributeWord.store(reinterpret_cast<uintptr_t>(attributes), std::memory_order_release);
}

// ---- values read from a stored row --------------------------------------------------------
//
// A reader that needs a value only (not the attribute object) answers from
// the stored row while the instance keeps it, so that reading a loaded
// pool's values makes no attribute objects.

// One cell of a stored row as the attribute made of it would show it.
struct RowCell {
    const void *value;  // what IA_GetValue would answer (a text's address, else the cell); none while undefined
    DataType dataType;  // the attribute's data type
    bool defined;       // the row holds a value there (the attribute would be loaded, its value flags set)
};

enum class RowAnswer {
    kNotKept,  // the attributes are made (or being made): ask them
    kOutside,  // the row keeps no cell at the position (the attribute collection would hold none there)
    kCell,     // the cell is in `cell`
};

// The cell at the position of the instance's stored row.  The value stays
// valid while the instance lives and its attributes are not changed (the
// row lies in the instance's own block).  Cannot fail; no report.
RowAnswer stored_row_cell(const InstElem *instance, int32_t position, RowCell &cell) noexcept;

// Attribute collections made of stored rows (make_deferred_attributes)
// since the process started.  Only differences between two readings mean
// anything.
uint64_t deferred_attributes_made() noexcept;

// Frees the stored row of an instance being torn down whose attributes were
// never made (its texts, its references to the application attributes);
// nothing for any other instance.
void drop_deferred_attributes(InstElem *instance) noexcept;

}  // namespace ivrel
