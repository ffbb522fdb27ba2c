// The reads of an instance's id while it has none yet: its id attribute,
// found by its element's attribute of base name "id", the numbering of a
// new instance, and the count of the lookups they take.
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

// The position of the element's id attribute, as
// AE_GetApplAttrPosByBaseAttrName (element, "id", 1) gives it: from the
// element's cached positions straight away while they are valid (the
// element attached to the calling thread as that lookup attaches it), else
// by that lookup, which fills them.
int32_t id_attribute_position(ApplElem *element) noexcept;

// attribute_by_base_name (instance, "id", 1, nullptr): the instance's id
// attribute with a reference, its position taken by id_attribute_position;
// the same reports.
InstAttr *id_attribute(InstElem *instance) noexcept;

// Numbers an instance of the element (the caller holds both) whose id is
// known to be none: the driver gives the next id, or the element's counter
// does.  Its id is not read first.  False after AO_EVENT.  IE_LoadNextId
// ends here, and so does a new instance, whose id attribute was made with
// it and given no value.
bool number_new_instance(InstElem *instance, ApplElem *element) noexcept;

// Lookups of an attribute of an element by its base attribute's name
// (AE_GetApplAttrPosByBaseAttrName, AE_GetApplAttrByBaseAttrName and the
// instance lookups made through them) since the process started: only
// differences between two readings mean anything.
uint64_t base_name_lookups() noexcept;

}  // namespace ivrel
