// The unit of an instance attribute's value: an instance of the
// environment's unit element, kept as id and as cached name.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/application/appl_elem.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_units.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_value_compare.h"
#include "ivrel_value_conversion.h"

namespace {

constexpr const char *kMissing = "InstAttr";

// Both words zero mean that no unit id is set; the readers then go on to the name or to the
// application attribute.
bool is_zero(T_LONGLONG id) { return id.low == 0 && id.high == 0; }

}  // namespace

// Accepts the short, float, long and double types and their sequences; every other type, such as a
// byte or a 64-bit integer, falls to the default and is refused.
bool ivrel::is_convertible(DataType type) noexcept
{
    switch (type) {
    case DT_SHORT:
    case DT_FLOAT:
    case DT_LONG:
    case DT_DOUBLE:
    case DS_SHORT:
    case DS_FLOAT:
    case DS_LONG:
    case DS_DOUBLE: return true;
    default: return false;
    }
}

// Reaches the environment through the owner's application element. The caller gets a reference to
// release, as unit_element does; an attribute without owner or element gives null.
Environment *ivrel::attribute_environment(InstAttr *attribute) noexcept
{
    if (!attribute->owner)
        return nullptr;
    ApplElem *element = IE_GetApplElem(attribute->owner);
    if (!element)
        return nullptr;
    Environment *environment = AE_GetEnvironment(element);
    releaseRef(element);
    return environment;
}

namespace {

// The environment's unit element with a reference; none without one.
ApplElem *unit_element(InstAttr *attribute) noexcept
{
    Environment *environment = ivrel::attribute_environment(attribute);
    if (!environment)
        return nullptr;
    ApplElem *units = ENV_GetAoUnitApplElem(environment);
    releaseRef(environment);
    return units;
}

}  // namespace

// Resolves the id in a fixed order: the id already kept, the instance with the cached name, then
// the application attribute's unit. With id 0 and a cached name whose instance has id 7, the
// result is 7; a name that finds no instance falls through to the application attribute. Nothing
// is stored here, that is left to IA_GetUnitId.
T_LONGLONG ivrel::find_unit_id(InstAttr *attribute) noexcept
{
    if (!is_zero(attribute->unitId))
        return attribute->unitId;
    if (const char *unitName = ivrel::more_of(attribute).unitName) {
        if (ApplElem *units = unit_element(attribute)) {
            InstElem *unit = AE_GetInstElemByName(units, unitName, 0);
            releaseRef(units);
            if (unit) {
                const T_LONGLONG id = IE_GetId(unit);
                releaseRef(unit);
                return id;
            }
        }
    }
    return attribute->applAttr ? AA_GetUnitId(attribute->applAttr) : T_LONGLONG{};
}

// ---- the unit ---------------------------------------------------------------------------------

extern "C" IVREL_API T_LONGLONG IA_GetUnitId(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", T_LONGLONG{});
    // The result is kept even when it came from the application attribute, so later calls return
    // it at once until a setter replaces it. A zero result leaves the search open for the next
    // call.
    attribute->unitId = ivrel::find_unit_id(attribute);
    return attribute->unitId;
}

extern "C" IVREL_API const char *IA_GetUnit(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    // The cached name wins over the id, which is why IA_SetUnitId has to drop it. The string stays
    // the attribute's own: callers must not free it, and the next setter may.
    if (const char *unitName = ivrel::more_of(attribute).unitName)
        return unitName;
    if (!is_zero(attribute->unitId)) {
        if (ApplElem *units = unit_element(attribute)) {
            InstElem *unit = AE_GetInstElemById(units, attribute->unitId);
            releaseRef(units);
            if (unit) {
                // The name is cached in the side record; without memory for
                // either, the answer below.
                const char *name = IE_GetName(unit);
                InstAttrMore *more = name ? ivrel::attribute_more(attribute) : nullptr;
                // No older string can be lost here, since a cached name would have been returned
                // at the top.
                if (more)
                    more->unitName = strclone(name);
                releaseRef(unit);
                if (more && more->unitName)
                    return more->unitName;
            }
        }
    }
    return attribute->applAttr ? AA_GetUnit(attribute->applAttr) : nullptr;
}

extern "C" IVREL_API ivbool IA_SetUnit(InstAttr *attribute, const char *name) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    // Compares addresses, not text: a caller may hand back the pointer it got from IA_GetUnit, and
    // freeing that would leave the lookup below reading freed memory.
    if (!name || name != ivrel::more_of(attribute).unitName) {
        // A name is kept in the side record, made here when missing.
        InstAttrMore *more = name ? ivrel::attribute_more(attribute) : ivrel::more_if_made(attribute);
        char *copy = nullptr;
        // The copy is made before the old name is freed, so running out of memory leaves both name
        // and id as they were.
        if (name && (!more || !(copy = strclone(name)))) {
            IVREL_REPORT(AO_NO_MEMORY, "IA_SetUnit");
            return FALSE;
        }
        if (more) {
            std::free(more->unitName);
            more->unitName = copy;
        }
    }
    // The cached name itself stays; either way the name replaces the id.
    attribute->unitId = T_LONGLONG{};
    if (attribute->flags & ivrel::kIaBoundValues) {
        // The column's values take the unit of that name.
        ApplElem *units = unit_element(attribute);
        InstElem *unit = units && name ? AE_GetInstElemByName(units, name, 0) : nullptr;
        releaseRef(units);
        // For a bound attribute a null or unknown name ends here with FALSE, with the cached name
        // already replaced and the id zero.
        if (!unit)
            return FALSE;
        attribute->unitId = IE_GetId(unit);
        releaseRef(unit);
        return LC_SetUnitId(attribute->value.column, attribute->unitId.low, attribute->unitId.high, 0);
    }
    return TRUE;
}

extern "C" IVREL_API ivbool IA_SetUnitId(InstAttr *attribute, T_LONGLONG unit) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    // Only an existing side record is touched, as clearing a name is no reason to make one. A zero
    // id therefore brings back the application attribute's unit.
    if (InstAttrMore *more = ivrel::more_if_made(attribute)) {
        std::free(more->unitName);
        more->unitName = nullptr;
    }
    attribute->unitId = unit;
    // The value cell holds a column only while this flag is set, so it must be tested before the
    // column is used.
    if (attribute->flags & ivrel::kIaBoundValues)
        return LC_SetUnitId(attribute->value.column, unit.low, unit.high, 0);
    return TRUE;
}
