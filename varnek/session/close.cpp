// Closing a session: its open transaction ended, the memory its service
// variables ask to free given back, and its members released.  The session
// object stays for its holders; its tear-down gives back the rest.
#include <strings.h>

#include <atomic>
#include <cstdlib>

#include "internal/appl_elem_access.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_structure.h"

namespace {

// Whether the service variable holds the word (ignoring case).  A variable
// that cannot be read holds none.
bool variable_is(Service *service, const char *key, const char *word) noexcept
{
    char *value = nullptr;
    if (!varnek::read_service_variable(service, key, value))
        return false;
    const bool is = value && strcasecmp(value, word) == 0;
    std::free(value);
    return is;
}

// Ends the open transaction: aborted when SESSION_CLOSE_COMMIT says "no",
// committed otherwise (a failed commit undoes it).
bool end_transaction(AoSession *session) noexcept
{
    if (!session->log)
        return true;
    if (variable_is(session->service, "SESSION_CLOSE_COMMIT", "no"))
        return varnek::abort_transaction(session);
    return varnek::commit_transaction(session);
}

void trace_pools(ObjectList *elements) noexcept
{
    for (int32_t i = 0; i < ObjectListGetCount(elements); ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (getObjType(element) != OBJ_APPLELEM)
            continue;
        if (Collection *pool = AE_GetPool(element)) {
            IVREL_Debug("AoSesion_Close: Element %s number of instrances %d\n", 0, AE_GetName(element, TRUE),
                        static_cast<int>(COL_GetCount(pool)));
            releaseRef(pool);
        }
    }
}

bool drop_stored_instances(ObjectList *elements) noexcept
{
    bool ok = true;
    for (int32_t i = 0; i < ObjectListGetCount(elements); ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (getObjType(element) == OBJ_APPLELEM && !AE_ReLoadInstances(element, FALSE))
            ok = false;
    }
    return ok;
}

void release_members(AoSession *session) noexcept
{
    if (Environment *environment = session->env) {
        session->env = nullptr;
        releaseRef(environment);
    }
    std::free(session->envName);
    session->envName = nullptr;
    std::free(session->user);
    session->user = nullptr;
    std::free(session->password);
    session->password = nullptr;
    if (ApplicationStructure *structure = session->structure) {
        session->structure = nullptr;
        ApplicationStructure_SetSession(structure, nullptr);
        structure->closedSession = session->id;
        ApplicationStructure_Delete(structure);
    }
    if (ApplElemAccess *access = session->access) {
        session->access = nullptr;
        ApplElemAccess_SetSession(access, nullptr);
        access->closedSession = session->id;
        ApplElemAccess_Delete(access);
    }
    if (UserGroup *group = session->group) {
        session->group = nullptr;
        releaseRef(group);
    }
    if (Service *service = session->service) {
        session->service = nullptr;
        releaseRef(service);
    }
    varnek::drop_log(session);
    varnek::free_log_memory(session);
}

}  // namespace

extern "C" {

VARNEK_API ivbool AoSession_Close(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_Close", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(varnek::AoSessions, session, FALSE);
    if (varnek::traced(13))
        IVREL_Debug("AoSession_Close, close session %ld.\n", 0, static_cast<long>(session->id));

    // Every element of the environment stays with this thread for the close.
    ObjectList *elements = nullptr;
    if (session->env) {
        elements = ENV_ListApplElems(session->env);
        AttachObjectList(elements);
    }

    // Every step runs; the close fails when any of them failed.
    bool ok = end_transaction(session);
    if (session->service && variable_is(session->service, "CLEAR_LOCALCOLUMN_MEMORY", "yes"))
        ok = AC_ClearLocalColumnMemory(session->root) && ok;
    if (varnek::traced(10))
        trace_pools(elements);
    if (!GetInstanceCache() && session->service && variable_is(session->service, "CLEAR_INSTANCE_CACHE", "yes"))
        ok = drop_stored_instances(elements) && ok;
    {
        // What the close cuts is released, never refused as closed.
        varnek::QuietClosed quiet;
        release_members(session);
    }
    std::atomic_ref<uint32_t>(session->flags).fetch_or(kSessionClosed, std::memory_order_acq_rel);
    varnek::session_mark_close(session->mark, session->id);

    if (elements) {
        DetachObjectList(elements);
        ObjectListDelete(elements);
    }
    IVREL_Debug_Flush();
    if (!ok)
        VARNEK_EVENT();
    varnek::trace_return("AoSession_Close", ok);
    return ok ? TRUE : FALSE;
}

}  // extern "C"
