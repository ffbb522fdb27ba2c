// The reads of an instance's id while it has none yet: its id attribute,
// found by its element's attribute of base name "id", and the counts of the
// work they take.
#pragma once

#include <cstdint>

struct ApplElem;
struct InstAttr;
struct InstElem;

namespace ivrel {

// IE_GetAttrByBaseAttrName's work without the check of the argument (its
// reports included), which also gives the attribute's position in the
// instance (-1 when none was found) when `position` is given.
InstAttr *attribute_by_base_name(InstElem *instance, const char *baseName, int32_t mode, int32_t *position) noexcept;

// The id attribute of an instance, remembered by the calling thread for the
// reads of its id that follow while it has none yet (a new instance is
// pooled, numbered and re-keyed, each step reading its id): `attribute` is
// the instance's attribute at `position`, the one its element's attribute
// of base name "id" stands for.  The thread remembers one instance, the
// last one given here; the id's reads (instance_id) take the attribute from
// here instead of looking it up by base name again as long as nothing that
// could change the answer of that lookup has happened since: the same
// element with its attribute positions as they were, no change of the
// model, the instance's attribute collection unchanged (no slot taken out
// or replaced) and used by no other thread, and no instance torn down
// anywhere (so that no other instance can stand at the same address).
// Nothing is counted: the memo holds no reference.
void remember_id_attribute(InstElem *instance, InstAttr *attribute, int32_t position) noexcept;

// The id attribute the calling thread remembers for the instance, with a
// reference for the caller, when the lookup by base name would give that
// attribute now (see remember_id_attribute); none otherwise.  The element
// is attached to the calling thread as that lookup attaches it.
InstAttr *remembered_id_attribute(InstElem *instance) noexcept;

// IE_LoadNextId's work for a new instance of the element (its own, which
// the caller holds) whose id is known to be none: its id attribute was made
// with it, given no value and read once already.  Its id is not read first.
bool number_new_instance(InstElem *instance, ApplElem *element) noexcept;

// Instances torn down since the process started: only differences between
// two readings mean anything.
uint64_t instance_teardowns() noexcept;

// Lookups of an attribute of an element by its base attribute's name
// (AE_GetApplAttrPosByBaseAttrName, AE_GetApplAttrByBaseAttrName and the
// instance lookups made through them) since the process started: only
// differences between two readings mean anything.
uint64_t base_name_lookups() noexcept;

}  // namespace ivrel
