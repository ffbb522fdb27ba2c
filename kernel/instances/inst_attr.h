// The record of an instance attribute (inst_attr.cpp).  Code of other kinds
// goes through the exported routines; tests read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ivrel_appl_attr.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_variable.h"

namespace ivrel {

struct PartBlock;

// Flags of an instance attribute (InstAttr::flags, 16 bits); a new one is
// selected.
inline constexpr uint32_t kIaDeleting = 0x1;
inline constexpr uint32_t kIaSelected = 0x4;
inline constexpr uint32_t kIaLoaded = 0x8;            // the value is present (read from the driver or set)
inline constexpr uint32_t kIaBoundValues = 0x10;      // the value is a local column's values
inline constexpr uint32_t kIaBoundFlags = 0x20;       // ... its per-value flags
inline constexpr uint32_t kIaBoundGlobalFlag = 0x40;  // ... its global flag
inline constexpr uint32_t kIaBoundParameters = 0x80;  // ... its generation parameters
inline constexpr uint32_t kIaBound = 0xF0;            // any binding: the cell holds the column
inline constexpr uint32_t kIaLoading = 0x100;         // a load of the value is under way
inline constexpr uint32_t kIaModified = 0x200;        // the API marked the value changed
inline constexpr uint32_t kIaCardWordsOwned = 0x400;  // teardown frees every card's word as a heap block
// The text of a DT_STRING or DT_DATE value lies in the block the record was
// made in (a new instance's name), not in a heap block of its own: it is
// never freed, and goes with the block.
inline constexpr uint32_t kIaTextInBlock = 0x800;
// Every flag fits the record's 16 bits.
inline constexpr uint32_t kIaAllFlags =
    kIaDeleting | kIaSelected | kIaLoaded | kIaBound | kIaLoading | kIaModified | kIaCardWordsOwned | kIaTextInBlock;
static_assert(kIaAllFlags <= 0xFFFF, "InstAttr::flags holds 16 bits");

// What the traces and reports show in place of a password's value.
inline constexpr const char *kHiddenValue = "*****";

// Value flags of a defined value; 0 is undefined.
inline constexpr uint16_t kValueDefined = 15;

}  // namespace ivrel

// The value cell of an unbound attribute, by data type.  Its address is the
// value pointer of one scalar value (IA_GetValue), so the records lie in it
// as the API reads them: a byte string {length, bytes}, a blob {header
// length, header, length, bytes}, two floats or doubles of a complex value,
// a 64-bit integer.  Texts and sequence buffers are heap blocks the
// attribute owns; the cell holds their address.  The cell is as large as
// the largest of these records on the platform (a blob's two lengths and
// two pointers), so every type's value lies in it whole.  While a binding
// flag is set it holds the bound local column (one reference).
union InstAttrValue {
    unsigned char bytes[32];
    int16_t shortValue;     // DT_SHORT
    float floatValue;       // DT_FLOAT
    uint8_t byteValue;      // DT_BOOLEAN, DT_BYTE
    int32_t longValue;      // DT_LONG, DT_ID, DT_ENUM
    double doubleValue;     // DT_DOUBLE
    T_LONGLONG longlong;    // DT_LONGLONG
    char *text;             // DT_STRING, DT_DATE
    void *buffer;           // every sequence code and DT_EXTERNALREFERENCE
    ByteStream byteString;  // DT_BYTESTR
    BlobRecord blob;        // DT_BLOB
    LocalColumn *column;    // while bound (ivrel::kIaBound)
};
static_assert(sizeof(InstAttrValue) >= sizeof(BlobRecord) && sizeof(InstAttrValue) >= 2 * sizeof(double),
              "every value lies whole in the cell");

// What few instance attributes use (cards, a cached unit name), in a
// record of its own that an attribute gets on first need
// (ivrel::attribute_more) and frees with its teardown: an attribute of a
// new or loaded instance has none.  Every field of a missing record reads as
// empty (ivrel::more_of).
struct InstAttrMore {
    Collection *cards;  // "iaCardObj": Variables holding a DT_LONG word each; created on first use
    char *unitName;     // cached name of the unit of unitId, owned; may be absent
    // The cards whose current word is a heap block handed over to the
    // attribute (IA_SetCard with owned): only these blocks are ever freed.
    // Not counted (the card collection holds the cards).
    Variable **ownedCards;
    int32_t ownedCardCount;
    // The block the attribute's record was made in (moved here from the
    // record's word when the side record is made); none for a record
    // allocated alone.
    ivrel::PartBlock *block;
};

struct InstAttr {
    ObjectHeader header;
    // What a condition reads of each attribute (its kind above, data type,
    // value flags and a value that is no text or sequence) lies in the
    // record's first 64 bytes.
    DataType dataType;    // 0 until known
    uint16_t valueFlags;  // ivrel::kValueDefined or 0
    uint16_t flags;       // ivrel::kIa* above
    InstAttrValue value;  // zeroed: no value
    InstElem *owner;      // counted, may be absent
    void *target;         // counted: a target InstElem or a Collection of them; absent until resolved
    Generic *name;        // counted: its own, or its application attribute's (shared)
    ApplAttr *applAttr;   // counted, absent for an instance attribute proper
    T_LONGLONG unitId;    // the AoUnit instance of the value's unit; 0: none
    int32_t count;        // number of values, 1 at creation; what the next IA_SetValue copies
    // How many values the sequence buffer really holds (every sequence code
    // and DT_EXTERNALREFERENCE); 0 without buffer.  The count may be set
    // above it before the data arrive: readers of the buffer read at most
    // ivrel::held_values(), never the count alone.
    int32_t held;
    // The rarely used fields (cards, the cached unit name) in their side
    // record once one of them is set.  Until then the word holds the block
    // the record was made in with its instance's record (see
    // AE_CreateInstElem), tagged with its low bit, or 0 for a record
    // allocated alone; the side record takes the block over.  Read and
    // written through the routines below only.
    uintptr_t moreWord;
};
static_assert(offsetof(InstAttr, value) + sizeof(double) <= 64, "a condition reads the record's first 64 bytes");
static_assert(sizeof(InstAttr) <= 144, "four attributes of a new instance take nine lines");

namespace ivrel {

// ---- the side record ---------------------------------------------------------------------

// What a missing side record reads as: every field empty.
inline constexpr InstAttrMore kNoAttrMore{};

// The attribute's side record when it was made, else none.
inline InstAttrMore *more_if_made(const InstAttr *attribute) noexcept
{
    return attribute->moreWord & 1 ? nullptr : reinterpret_cast<InstAttrMore *>(attribute->moreWord);
}

// The attribute's side record as it is, or kNoAttrMore while it has none.
inline const InstAttrMore &more_of(const InstAttr *attribute) noexcept
{
    const InstAttrMore *more = more_if_made(attribute);
    return more ? *more : kNoAttrMore;
}

// The block the attribute's record was made in, or none for a record
// allocated alone.
inline PartBlock *attribute_block(const InstAttr *attribute) noexcept
{
    if (attribute->moreWord & 1)
        return reinterpret_cast<PartBlock *>(attribute->moreWord & ~uintptr_t{1});
    const InstAttrMore *more = more_if_made(attribute);
    return more ? more->block : nullptr;
}

// The attribute's side record, made when missing; none when memory runs
// out (nothing reported: the caller reports as its own allocation would).
InstAttrMore *attribute_more(InstAttr *attribute) noexcept;

// IA_Create(nullptr, applAttr)'s work in the place `offset` bytes into the
// records of the block, which counts the record already, followed by
// IA_SetInstElem(attribute, owner) (owner: an instance, or none).  Without
// `countOwner` the reference to the owner that the attribute holds is left
// to the caller to add (for all attributes of a new instance in one step).
// Cannot fail.
InstAttr *create_attribute_in(PartBlock *block, size_t offset, ApplAttr *applAttr, InstElem *owner,
                              bool countOwner = true) noexcept;

// releaseRef(attribute) for an attribute (none: nothing; an object of
// another kind is given to releaseRef): the same release, its trace and the
// teardown at the last reference, without the kind's routine around it,
// whose result (the teardown's) the caller does not need.
void release_attribute(InstAttr *attribute) noexcept;

// Stores a copy of the value by the attribute's data type and count (the
// table of IA_SetValue), without the checks and follow-ups of the setters;
// false after the report.
bool store_attribute_value(InstAttr *attribute, const void *value) noexcept;

// IA_SetValue of the first value of an attribute just made with its owner
// (unbound, holding no value, not its owner's id attribute): the same
// checks, reports and stored state, without the argument check and the
// id follow-up, which such an attribute never needs.  A text goes into
// `room` (`roomBytes` of the attribute's own block, none for no room) when
// it fits there, else into a heap block of its own.  False after the
// report.
bool store_first_value(InstAttr *attribute, const void *value, char *room = nullptr, size_t roomBytes = 0) noexcept;

// A process-wide number that moves on at every change of an instance
// attribute's value (store_attribute_value, release_attribute_value) and of
// the attributes an instance holds (IE_AddAttribute, IE_InsertAttribute,
// IE_RemoveAttribute): an answer cached from values (the pools' name
// lookups) holds only for the number it was made in.  Making the attributes
// of a stored row changes no value and leaves it.
uint64_t values_generation() noexcept;
void values_changed() noexcept;

// True for the types whose values are converted between units: DT_SHORT,
// DT_FLOAT, DT_LONG, DT_DOUBLE and their sequences.
bool is_convertible(DataType type) noexcept;

// The environment of the owner's element, with a reference; none without
// owner or element (then the attribute has no unit lookups).
Environment *attribute_environment(InstAttr *attribute) noexcept;

// The unit id as IA_GetUnitId finds it (own, by cached name, from the
// application attribute), without storing it.
T_LONGLONG find_unit_id(InstAttr *attribute) noexcept;

// The value pointer of an unbound attribute (what IA_GetValue answers).
void *value_pointer(InstAttr *attribute) noexcept;

// Frees the heap blocks of the attribute's value by its present data type
// and clears the cell.
void release_attribute_value(InstAttr *attribute) noexcept;

// How many values a reader may take from the value: for a sequence type the
// count, cut to the values the buffer holds; 1 for a single-value type.
int32_t held_values(const InstAttr *attribute) noexcept;

// True for the types whose values lie in one packed buffer (every sequence
// code and DT_EXTERNALREFERENCE).
bool is_sequence_type(DataType type) noexcept;

// Two attributes of one sequence type hold the same values (count and
// packed content).
bool same_sequence_values(const InstAttr *first, const InstAttr *second) noexcept;

// Drops the attribute's target: a single target instance and every member
// of a target collection drop the attribute from their back-references and
// are given back.  The attribute then has no target.
void drop_attribute_target(InstAttr *attribute) noexcept;

// Makes the instance or collection of instances the attribute's target as
// the linker needs it: the present target is dropped, the new one kept with
// a reference and each target instance registers the attribute among its
// back-references; the stored value (every id of a sequence among them) is
// left whole.  The owner is marked not linked.  False after AO_EVENT when a
// target cannot register (then no target is kept: those that registered
// drop the attribute again).
bool link_attribute_target(InstAttr *attribute, void *target) noexcept;

// True for an attribute whose value is never shown (its application
// attribute's base attribute is "password").
bool value_is_secret(InstAttr *attribute) noexcept;

// The attribute's own name text, or none.
const char *attribute_name(const InstAttr *attribute) noexcept;

// True when the application attribute's base attribute is called `baseName`
// (case-blind); false without one.
bool has_base_name(ApplAttr *applAttr, const char *baseName) noexcept;

// ---- attributes bound to a local column (inst_attr_binding.cpp) ----------
// While a binding flag is set every value operation works on the column;
// these carry out each operation's bound form.  The attribute is bound
// (ivrel::kIaBound) when they are called.

// The bound column (the attribute's own reference, none added), or none.
inline LocalColumn *bound_column(const InstAttr *attribute) noexcept
{
    return (attribute->flags & kIaBound) ? attribute->value.column : nullptr;
}

// What a reader does first while the loaded flag is clear: IA_LoadObject,
// a failure reported as AO_EVENT (the reader goes on with what it holds).
// An attribute without owner is not loaded.
void load_before_read(InstAttr *attribute) noexcept;

void *bound_value(InstAttr *attribute) noexcept;
ValueStruct *bound_value_struct(InstAttr *attribute) noexcept;
char *bound_value_string(InstAttr *attribute) noexcept;
void *bound_value_copy(InstAttr *attribute) noexcept;
// The count of a values or parameters binding (stored), else the count.
int32_t bound_length(InstAttr *attribute) noexcept;
// The value flags after a look at the column's global flag.
uint16_t bound_flags(InstAttr *attribute) noexcept;
bool bound_set_value(InstAttr *attribute, const void *value) noexcept;
// `value`'s type already passed the check against the application attribute.
bool bound_set_value_struct(InstAttr *attribute, const ValueStruct *value) noexcept;
// As bound_set_value; a values or parameters binding then gives the column
// the unit.
bool bound_set_value_in_unit(InstAttr *attribute, const void *value, T_LONGLONG unit) noexcept;

}  // namespace ivrel
