// The record of an instance attribute (inst_attr.cpp).  Code of other kinds
// goes through the exported routines; tests read it.
#pragma once

#include <cstdint>

#include "ivrel_appl_attr.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_object.h"

namespace ivrel {

// Flags of an instance attribute; a new one is selected.
inline constexpr uint32_t kIaSelected = 0x4;

}  // namespace ivrel

// The record holds what the routines written so far read and write; the
// value, target, unit and card fields join it with their routines.
struct InstAttr {
    ObjectHeader header;
    InstElem *owner;     // counted, may be absent
    Generic *name;       // counted: its own, or its application attribute's (shared)
    DataType dataType;   // 0 until known
    ApplAttr *applAttr;  // counted, absent for an instance attribute proper
    int32_t count;       // number of values, 1 at creation
    uint32_t flags;
};
