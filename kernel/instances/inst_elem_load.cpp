// Loading the contents of an instance through its element: its instance
// attributes and its next free id.
#include "instances/inst_elem.h"
#include "instances/instance_id.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"

namespace {

// Driver selection word: the driver keeps instance attributes; it assigns
// next ids.
constexpr uint32_t kDriverKeepsInstAttrs = 0x40;
constexpr uint32_t kDriverGivesNextIds = 0x800;

uint64_t whole(T_LONGLONG id) { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

}  // namespace

extern "C" IVREL_API ivbool IE_LoadNextId(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (whole(IE_GetId(instance)) != 0)
        return TRUE;
    ApplElem *element = IE_GetApplElem(instance);
    if (!element) {
        IVREL_EVENT();
        return FALSE;
    }
    const bool ok = ivrel::number_new_instance(instance, element);
    releaseRef(element);
    return ok ? TRUE : FALSE;
}

bool ivrel::number_new_instance(InstElem *instance, ApplElem *element) noexcept
{
    bool ok = false;
    if (AE_GetDriverSelection(element) & kDriverGivesNextIds) {
        // The driver is asked in the next-id load mode, and the instance
        // left in the mode that loads it whole, as IE_SetLoadMode sets them
        // (neither needs the side record; one made keeps IE_LOAD_ALL).
        if (InstElemMore *more = ivrel::more_if_made(instance))
            more->loadMode = IE_LOAD_ALL;
        instance->flags |= ivrel::kIeLoadingNextId;
        ok = AE_LoadObject(element, instance) != 0;
        instance->flags &= ~ivrel::kIeLoadingNextId;
    } else {
        const T_LONGLONG id = AE_LoadNextId(element);
        ok = whole(id) != 0 && IE_SetId(instance, id);
    }
    ok = ok && whole(ivrel::instance_id(instance)) != 0;
    if (!ok)
        IVREL_EVENT();
    return ok;
}

extern "C" IVREL_API ivbool IE_LoadInstAttr(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (instance->flags & ivrel::kIeInstAttrsLoaded)
        return TRUE;
    // A driver without instance attributes has nothing to add: loaded at once.
    ApplElem *element = instance->element;
    if (element && (AE_GetDriverSelection(element) & kDriverKeepsInstAttrs)) {
        const bool ok = IE_SetLoadMode(instance, IE_LOAD_INST_ATTRS) && AE_LoadObject(element, instance) != FALSE;
        IE_SetLoadMode(instance, IE_LOAD_ALL);
        if (!ok) {
            IVREL_EVENT();
            return FALSE;
        }
    }
    instance->flags |= ivrel::kIeInstAttrsLoaded;
    return TRUE;
}
