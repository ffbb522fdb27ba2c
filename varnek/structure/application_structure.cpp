// ApplicationStructure: the object through which a session's client sees
// the application model of its environment.  Here its life: creation over
// an environment with one element object per kernel element, the binding to
// its session, references, copy and print, the tear-down at the count of the
// wrappers it keeps, and the element lookups by kernel element and by base
// type.
#include <atomic>
#include <cstring>

#include "internal/application_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "internal/name_values.h"
#include <strings.h>

#include "ivrel_appl_elem_lookup.h"
#include "ivrel_error.h"
#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"

namespace {

using varnek::ApplicationStructures;

constexpr ivrel::KindOps kApplicationStructureOps{.type = OBJ_API_APPLICATIONSTRUCTURE};
IVREL_REGISTER_KIND(kApplicationStructureOps)

int32_t count_of(Collection *collection) noexcept
{
    if (!collection)
        return 0;
    const int32_t count = COL_GetCount(collection);
    return count > 0 ? count : 0;
}

void set_flag(ApplicationStructure *structure, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(structure->flags).fetch_or(flag, std::memory_order_acq_rel);
}

// True when the service of the environment says VARNEK_USE_INSTANCE_POOL = yes.
bool uses_instance_pool(Environment *environment) noexcept
{
    Service *service = ENV_GetService(environment);
    if (!service)
        return false;
    char *value = SRV_GetInfo(service, "VARNEK_USE_INSTANCE_POOL");
    const bool yes = value && strcasecmp(value, "yes") == 0;
    free(value);
    SRV_Delete(service);
    return yes;
}

// Wraps every kernel element of the environment, in list order, into an
// element object kept in the element collection and bound to the structure.
// False after a report when one cannot be wrapped (those made stay, and the
// tear-down gives them back).
bool wrap_elements(ApplicationStructure *structure) noexcept
{
    ObjectList *elements = ENV_ListApplElems(structure->env);
    if (!elements)  // an environment without elements has nothing to wrap
        return ERR_GetLast() == AO_NO_APPLELEMS;
    AttachObjectList(elements);
    bool ok = true;
    for (int32_t i = 0; ok && i < elements->count; ++i) {
        auto *kernel = static_cast<ApplElem *>(elements->objects[i]);
        if (!kernel)
            continue;
        // Positions an element cannot cache (one without attributes) are
        // looked up when asked for.
        AE_UpdateAttrPos(kernel);
        ApplicationElement *element = ApplicationElement_Create(kernel);
        ok = element && COL_AppendObject(structure->elements, element, TRUE);
        if (ok && !ApplicationElement_SetStructure(element, structure)) {
            COL_RemoveObject(structure->elements, element);
            ok = false;
        }
        if (element)
            ApplicationElement_Delete(element);
    }
    ObjectListDelete(elements);
    if (!ok)
        VARNEK_EVENT();
    return ok;
}

ivbool unbind_element(void *object, void *) noexcept
{
    if (getObjType(object) == OBJ_API_APPLICATIONELEMENT)
        ApplicationElement_SetStructure(static_cast<ApplicationElement *>(object), nullptr);
    return TRUE;
}

}  // namespace

int32_t varnek::ApplicationStructureKind::internal_references(ApplicationStructure *structure) noexcept
{
    return count_of(structure->elements) + count_of(structure->relations) + count_of(structure->enumerations);
}

void varnek::ApplicationStructureKind::teardown(ApplicationStructure *structure) noexcept
{
    set_flag(structure, kStructureDeleting);
    if (traced(13))
        IVREL_Debug("ApplicationStructure_Delete.\n", 0);
    // The wrappers of the elements, relations and enumerations are unbound
    // (their setter with none gives their reference back without reaching
    // this structure again) before their collections are given back; the
    // relation and enumeration collections hold no wrapper while those kinds
    // are not made.
    if (Collection *elements = structure->elements) {
        COL_Loop(elements, unbind_element, nullptr, 0, -1);
        structure->elements = nullptr;
        DetachObject(elements);
        releaseRefThread(elements);
    }
    if (Collection *relations = structure->relations) {
        structure->relations = nullptr;
        DetachObject(relations);
        releaseRefThread(relations);
    }
    if (Collection *enumerations = structure->enumerations) {
        structure->enumerations = nullptr;
        COL_Delete(enumerations);
    }
    if (AoSession *session = structure->session) {
        structure->session = nullptr;
        AoSession_Delete(session);
    }
    if (Environment *environment = structure->env) {
        structure->env = nullptr;
        ENV_Delete(environment);
    }
}

extern "C" {

VARNEK_API ApplicationStructure *ApplicationStructure_Create(Environment *environment) noexcept
{
    varnek::ApiCall call;
    ApplicationStructure *structure = ApplicationStructures::create();
    if (!structure) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (environment) {
        ENV_IncreaseRef(environment);
        structure->env = environment;
        if (uses_instance_pool(environment))
            set_flag(structure, kStructureUsePool);
    }
    structure->elements = COL_Create("Upper application elements");
    structure->relations = structure->elements ? COL_Create("Upper appl. relations") : nullptr;
    // A structure that lacks an element object would answer "not found"
    // for an element that is there: it is not made.
    if (!structure->relations || (structure->env && !wrap_elements(structure))) {
        VARNEK_EVENT();
        ApplicationStructures::destroy(structure);
        return nullptr;
    }
    DetachObject(structure->relations);
    DetachObject(structure->elements);
    return structure;
}

VARNEK_API ivbool ApplicationStructure_Delete(ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, FALSE);
    if (std::atomic_ref<uint32_t>(structure->flags).load(std::memory_order_acquire) & kStructureDeleting)
        return TRUE;
    return ApplicationStructures::release(structure);
}

VARNEK_API ivbool ApplicationStructure_IncreaseRef(ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, FALSE);
    ApplicationStructures::increase(structure);
    return TRUE;
}

VARNEK_API ivbool ApplicationStructure_Print(ApplicationStructure *structure) noexcept
{
    if (!varnek::print_check_object(structure, OBJ_API_APPLICATIONSTRUCTURE, "ApplicationStructure",
                                    "No object expect ApplicationStructure.\n", false))
        return FALSE;
    const char *name = structure->env ? ENV_GetName(structure->env, TRUE) : nullptr;
    IVREL_Debug("Application Structure: %s (%p)\n", 0, name ? name : "NULL", static_cast<void *>(structure));
    return TRUE;
}

VARNEK_API ApplicationStructure *ApplicationStructure_Copy(ApplicationStructure *structure) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    ApplicationStructure *copy = ApplicationStructures::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (structure->env) {
        ENV_IncreaseRef(structure->env);
        copy->env = structure->env;
    }
    if (structure->session) {
        AoSession_IncreaseRef(structure->session);
        copy->session = structure->session;
    }
    return copy;
}

VARNEK_API ivbool ApplicationStructure_SetSession(ApplicationStructure *structure, AoSession *session) noexcept
{
    VARNEK_CHECK(ApplicationStructures, structure, FALSE);
    if (session)
        VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    if (structure->session == session)
        return TRUE;
    if (session)
        AoSession_IncreaseRef(session);
    AoSession *old = structure->session;
    structure->session = session;
    if (old)
        AoSession_Delete(old);
    return TRUE;
}

}  // extern "C"
