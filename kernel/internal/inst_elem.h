// The record of an instance element, shared by the files that work on it:
// the instance itself (inst_elem.cpp) and its attributes (inst_attr.cpp).
// Code of other kinds goes through the exported routines.
#pragma once

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"

// The record holds what the routines written so far read and write; the
// relation and measurement fields join it with their routines.
struct InstElem {
    ObjectHeader header;
    T_LONGLONG id;      // both words 0: not yet known
    ApplElem *element;  // counted reference, may be absent
    int32_t beId;       // -1: to be taken from the element
    uint32_t flags;
    Collection *attributes;  // "ieAttrObj", made on first use; each member holds the instance
};

namespace ivrel {

// Takes the attribute out of the instance's attribute collection (the first
// slot holding it), which gives back the collection's reference.  True when
// it was there, and at once for an instance being destroyed (its teardown
// empties the collection itself); false when it was not there, and with
// AO_NO_COLLECTION when the instance has no attribute collection.
bool drop_instance_attribute(InstElem *instance, InstAttr *attribute) noexcept;

}  // namespace ivrel
