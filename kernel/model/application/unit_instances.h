// The unit instances of an environment as the model side asks for them: the
// name of the unit of an id and the id of the unit of a name, found among the
// instances of the environment's unit element (ENV_GetAoUnitApplElem).
//
// The instances themselves belong to the instance side of the kernel, which
// answers through a lookup record (its element's instance lookups by id and
// by exact name, which load through the driver on a miss, and the
// instance's name and id).  The instance side's record is the one in use
// unless another is registered (a test double); with none registered, no
// unit instance is known: both questions find nothing.
#pragma once

#include "ivrel_appl_elem.h"
#include "ivrel_identifier.h"
#include "ivrel_service.h"

namespace ivrel {

struct UnitInstanceLookup {
    // A malloc'ed copy of the name of the unit element's instance of that
    // id; nullptr when there is none or it has no name.
    char *(*name_of)(ApplElem *unitElement, T_LONGLONG id) noexcept;
    // The id of the unit element's instance of exactly that name; both words
    // 0 when there is none.
    T_LONGLONG (*id_of)(ApplElem *unitElement, const char *name) noexcept;
};

// The instance side's lookup (kernel/instances/unit_instances.cpp), in use
// from the start.
extern const UnitInstanceLookup kInstanceUnitLookup;

// Makes the lookup (nullptr: none) the one used from now on and answers the
// one used before.  The record must live as long as it is registered.
const UnitInstanceLookup *set_unit_instance_lookup(const UnitInstanceLookup *lookup) noexcept;

// The name of the environment's unit of that id, a malloc'ed copy; nullptr,
// without a report, when the environment has no unit element or no such unit.
char *unit_name_of(Environment *environment, T_LONGLONG id) noexcept;
// The id of the environment's unit of exactly that name; both words 0,
// without a report, when there is no unit element or no such unit.
T_LONGLONG unit_id_of(Environment *environment, const char *name) noexcept;

}  // namespace ivrel
