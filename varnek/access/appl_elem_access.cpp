// ApplElemAccess: the object itself — creation over an environment, the
// binding to its session, references, copy and print.
#include "internal/appl_elem_access.h"

#include "internal/name_values.h"
#include "internal/session.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_trace.h"

using varnek::ApplElemAccesses;

// Gives back the references that Create, SetSession and Copy took, the session's before the
// environment's. Each field is cleared before its release, so code reached from that release finds
// no stale pointer in the access object. Null fields are skipped, as an object may hold neither.
void varnek::ApplElemAccessKind::teardown(ApplElemAccess *access) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    if (AoSession *session = access->session) {
        access->session = nullptr;
        AoSession_Delete(session);
    }
    if (Environment *environment = access->environment) {
        access->environment = nullptr;
        ENV_Delete(environment);
    }
}

namespace {
constexpr ivrel::KindOps kApplElemAccessOps{.type = OBJ_API_APPLELEMACCESS};
IVREL_REGISTER_KIND(kApplElemAccessOps)
}  // namespace

extern "C" {

VARNEK_API ApplElemAccess *ApplElemAccess_Create(Environment *environment) noexcept
{
    ApplElemAccess *access = ApplElemAccesses::create();
    if (!access) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // A null environment is accepted and leaves the field unset; otherwise the object takes its
    // own reference, which teardown gives back.
    if (environment) {
        ENV_IncreaseRef(environment);
        access->environment = environment;
    }
    return access;
}

VARNEK_API ivbool ApplElemAccess_SetSession(ApplElemAccess *access, AoSession *session) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplElemAccesses, access, FALSE);
    if (session == access->session)
        return TRUE;
    // The new session is checked and its reference taken before the old binding is touched, so a
    // refused session changes nothing.
    if (session) {
        VARNEK_CHECK(varnek::AoSessions, session, FALSE);
        varnek::AoSessions::increase(session);
    }
    // The field already holds the new session, or null to unbind, when the old reference is
    // dropped.
    AoSession *previous = access->session;
    access->session = session;
    if (previous)
        AoSession_Delete(previous);
    return TRUE;
}

VARNEK_API ivbool ApplElemAccess_Delete(ApplElemAccess *access) noexcept
{
    IVREL_CHECK_KIND(ApplElemAccesses, access, FALSE);
    return ApplElemAccesses::release(access);
}

VARNEK_API ivbool ApplElemAccess_IncreaseRef(ApplElemAccess *access) noexcept
{
    VARNEK_CHECK(ApplElemAccesses, access, FALSE);
    ApplElemAccesses::increase(access);
    return TRUE;
}

VARNEK_API ivbool ApplElemAccess_Print(ApplElemAccess *access) noexcept
{
    if (!varnek::print_check_object(access, OBJ_API_APPLELEMACCESS, "ApplElemAccess",
                                    "No object expect ApplElemAccess.\n", false))
        return FALSE;
    IVREL_Debug("ApplElemAccess (%p)\n", 0, static_cast<void *>(access));
    return TRUE;
}

VARNEK_API ApplElemAccess *ApplElemAccess_Copy(ApplElemAccess *access) noexcept
{
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    ApplElemAccess *copy = ApplElemAccess_Create(access->environment);
    if (!copy)
        return nullptr;
    // The copy shares the session under a reference of its own. A fresh object has no session yet,
    // so nothing needs releasing before the field is set.
    if (access->session) {
        varnek::AoSessions::increase(access->session);
        copy->session = access->session;
    }
    return copy;
}

}  // extern "C"
