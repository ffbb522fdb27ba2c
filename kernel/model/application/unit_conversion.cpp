// Units of an environment: the lookups of unit instances by id and by name
// in its unit element.
#include <atomic>
#include <cstdlib>

#include "model/application/unit_instances.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env.h"
#include "ivrel_object.h"

namespace {

std::atomic<const ivrel::UnitInstanceLookup *> g_lookup{&ivrel::kInstanceUnitLookup};

bool is_zero(T_LONGLONG id) { return id.low == 0 && id.high == 0; }

// The unit element of the environment, without reports for a missing or
// wrong environment (the callers have their own words for that).
ApplElem *unit_element(Environment *environment)
{
    if (!environment || getObjType(environment) != OBJ_ENVIRONMENT)
        return nullptr;
    return ENV_GetAoUnitApplElem(environment);
}

}  // namespace

namespace ivrel {

const UnitInstanceLookup *set_unit_instance_lookup(const UnitInstanceLookup *lookup) noexcept
{
    return g_lookup.exchange(lookup, std::memory_order_acq_rel);
}

char *unit_name_of(Environment *environment, T_LONGLONG id) noexcept
{
    const UnitInstanceLookup *lookup = g_lookup.load(std::memory_order_acquire);
    if (!lookup || !lookup->name_of || is_zero(id))
        return nullptr;
    ApplElem *element = unit_element(environment);
    if (!element)
        return nullptr;
    char *name = lookup->name_of(element, id);
    releaseRef(element);
    return name;
}

T_LONGLONG unit_id_of(Environment *environment, const char *name) noexcept
{
    const UnitInstanceLookup *lookup = g_lookup.load(std::memory_order_acquire);
    if (!lookup || !lookup->id_of || !name)
        return T_LONGLONG{0, 0};
    ApplElem *element = unit_element(environment);
    if (!element)
        return T_LONGLONG{0, 0};
    const T_LONGLONG id = lookup->id_of(element, name);
    releaseRef(element);
    return id;
}

}  // namespace ivrel
