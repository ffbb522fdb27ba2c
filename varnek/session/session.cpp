// AoSession: one client's working context on an opened environment.  Here
// its creation with the user check, its getters, references, copy, print
// and tear-down.
#include <atomic>
#include <utility>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "internal/session.h"
#include "internal/structure.h"
#include "internal/name_values.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_user_group.h"
#include "varnek_appl_elem_access.h"

namespace {

using varnek::AoSessions;

constexpr ivrel::KindOps kAoSessionOps{.type = OBJ_API_AOSESSION};
IVREL_REGISTER_KIND(kAoSessionOps)

// The last session id given; ids start at 1, and a failed creation also
// takes one.
std::atomic<uint32_t> g_lastSessionId{0};
// CREATE_SEPARATE_ENV of the service of the process's first session.
std::atomic<bool> g_separateEnvironments{false};

// Null counts as no, and so does any other text: "YES" and "Yes" match, "1" and "true" do not.
bool equals_yes(const char *value) noexcept { return value && strcasecmp(value, "yes") == 0; }

// The service's variable equals "yes" ignoring case.
bool variable_is_yes(Service *service, const char *key) noexcept
{
    // A null answer, from an absent key or a failed read, ends as false, and free accepts it.
    char *value = SRV_GetInfo(service, key);
    const bool yes = equals_yes(value);
    free(value);
    return yes;
}

// The variable read as a decimal number: 1 read, 0 absent or no number, -1
// when the read failed (reported).
int read_version(Service *service, const char *key, float &version) noexcept
{
    char *value = nullptr;
    if (!varnek::read_service_variable(service, key, value))
        return -1;
    if (!value)
        return 0;
    // std::from_chars skips no leading blanks, so they are stepped over here. It ignores the
    // locale and stops at the first character that does not fit: " 5.3.1" reads as 5.3, while "v6"
    // reads nothing and gives 0.
    const char *begin = value;
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    float number = 0;
    const auto [end, error] = std::from_chars(begin, begin + strlen(begin), number);
    const bool read = error == std::errc() && end != begin;
    // begin and end point into value, so the text is freed only after they have been compared. The
    // caller's version is written on success alone.
    free(value);
    if (read)
        version = number;
    return read ? 1 : 0;
}

// ODSVERSION, else VERSION, else 4.0; 0 when a variable could not be read
// (the session reads it again when asked).
float ods_version(Service *service) noexcept
{
    if (!service)
        return 4.0f;
    float version = 0;
    // A key that is absent or holds no number passes the turn to the next one: ODSVERSION "x" with
    // VERSION "5.0" gives 5.0. A failed read of ODSVERSION ends the search with 0 at once, so that
    // VERSION does not stand in for a value that may exist.
    for (const char *key : {"ODSVERSION", "VERSION"}) {
        const int read = read_version(service, key, version);
        if (read != 0)
            return read > 0 ? version : 0.0f;
    }
    return 4.0f;
}

// The flags field is a plain integer, so each access to it here goes through atomic_ref. The or
// leaves the other bits alone, and its release half pairs with the acquire in has_flag: whoever
// sees the flag also sees what was written before it.
void set_flag(AoSession *session, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(session->flags).fetch_or(flag, std::memory_order_acq_rel);
}

bool has_flag(AoSession *session, uint32_t flag) noexcept
{
    return (std::atomic_ref<uint32_t>(session->flags).load(std::memory_order_acquire) & flag) != 0;
}

}  // namespace

// Tells an absent variable from one that could not be read, which a null from SRV_GetInfo alone
// does not, by comparing the last error code before and after the call. True with null means
// absent, or no service at all. The old value is overwritten without being freed, so pass a
// pointer that owns nothing; the caller frees the text it gets.
bool varnek::read_service_variable(Service *service, const char *key, char *&value) noexcept
{
    const uint32_t before = ERR_GetLast();
    value = service ? SRV_GetInfo(service, key) : nullptr;
    if (value || !service)
        return true;
    // An absent key is answered without a report; only a failed read
    // leaves one of its own.
    const uint32_t last = ERR_GetLast();
    return last == before || last == AO_UNKNOWN_ERROR || last == AO_NOT_FOUND;
}

// The fallback is duplicated so that the caller can free the result without knowing where it came
// from. Without a service the answer is the fallback too; null comes back only when the read
// failed or memory ran out.
char *varnek::service_variable_or(Service *service, const char *key, const char *fallback) noexcept
{
    char *value = nullptr;
    if (!read_service_variable(service, key, value)) {
        VARNEK_EVENT();
        return nullptr;
    }
    if (!value && !(value = strdup(fallback)))
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return value;
}

// Must cope with a half-built session, since AoSession_Create can give up at several points: each
// part is released only if it is there. Fields that point to shared objects are cleared before the
// release, so code called back from it does not find an object on its way out.
void varnek::AoSessionKind::teardown(AoSession *session) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    // Set before any part is released: an AoSession_Delete that reaches this session during the
    // tear-down then returns TRUE at once instead of releasing it again.
    set_flag(session, kSessionDeleting);
    if (traced(13))
        IVREL_Debug("AoSession_Delete, deleting session %ld.\n", 0, static_cast<long>(session->id));
    if (Collection *used = session->usedObjects) {
        session->usedObjects = nullptr;
        DetachObject(used);
        releaseRef(used);
    }
    free(session->envName);
    session->envName = nullptr;
    free(session->authentication);
    session->authentication = nullptr;
    free(session->user);
    session->user = nullptr;
    free(session->password);
    session->password = nullptr;
    if (session->initialRights) {
        InitialRightSequenceDelete(session->initialRights);
        session->initialRights = nullptr;
    }
    if (ApplicationStructure *structure = session->structure) {
        session->structure = nullptr;
        // Others may still hold references on the structure, so its link to this session is cut
        // before ours is given back; otherwise it could go on pointing to a session that is gone.
        // The access object below is treated the same way.
        ApplicationStructure_SetSession(structure, nullptr);
        ApplicationStructure_Delete(structure);
    }
    if (ApplElemAccess *access = session->access) {
        session->access = nullptr;
        ApplElemAccess_SetSession(access, nullptr);
        releaseRef(access);
    }
    // A session torn down without AoSession_Close still holds the group of
    // its loaded security: given back here rather than lost.
    if (UserGroup *group = session->group) {
        session->group = nullptr;
        releaseRef(group);
    }
    if (Service *service = session->service) {
        session->service = nullptr;
        SRV_Delete(service);
    }
    if (AsamC *root = session->root) {
        session->root = nullptr;
        AC_Delete(root);
    }
    if (Environment *environment = session->env) {
        session->env = nullptr;
        ENV_Delete(environment);
    }
    if (BaseStructure *base = session->base) {
        session->base = nullptr;
        releaseRef(base);
    }
    // Given back after the structure, the service and the environment. If this is the last
    // reference on the service's last factory, its tear-down closes the environment and
    // disconnects the service, and the session's own parts must not be using them by then.
    if (AoFactory *factory = session->factory) {
        session->factory = nullptr;
        AoFactory_Delete(factory);
    }
    varnek::drop_log(session);
    varnek::free_log_memory(session);
    varnek::session_mark_release(std::exchange(session->mark, nullptr));
}

// Either the service's own variable or the catalog's setting is enough. A null service gives
// false, which leaves the user check on. The switch that AoFactory_Create sets with
// SRV_SetNoSecurityActive stops the kernel's own login and is not what is asked here.
bool varnek::security_off(Service *service) noexcept
{
    return service && (variable_is_yes(service, "IGNORE_SECURITY") || SRV_GetCatalogNoSecurityActive(service));
}

extern "C" {

// Takes no user argument: USER and PASSWORD are read from the environment's service, where
// open_session has just written them. A caller that writes them must therefore keep other openings
// on that service out until this returns, as open_session does with the opening lock. What is
// acquired goes into the session's fields as soon as possible, so that destroying the session is
// enough on the failure paths.
VARNEK_API AoSession *AoSession_Create(Environment *environment) noexcept
{
    varnek::ApiCall call;
    AoSession *session = AoSessions::create();
    if (!session) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (!(session->mark = varnek::session_mark_make())) {
        AoSessions::destroy(session);
        return nullptr;
    }
    // fetch_add returns the value before the addition, so the first session gets 0 + 1 = 1.
    // Relaxed order is enough for handing out distinct numbers.
    session->id = g_lastSessionId.fetch_add(1, std::memory_order_relaxed) + 1;
    Service *service = environment ? ENV_GetService(environment) : nullptr;
    if (!service) {
        VARNEK_EVENT();
        AoSessions::destroy(session);
        return nullptr;
    }
    // The service and the root are stored without a further IncreaseRef: the references that came
    // with them become the session's, and the tear-down gives them back.
    session->service = service;
    session->root = SRV_GetAsamC(service);
    // Decided once for the process: a later session follows this value even when its own service
    // says otherwise.
    if (session->id == 1)
        g_separateEnvironments.store(variable_is_yes(service, "CREATE_SEPARATE_ENV"), std::memory_order_release);
    session->odsVersion = ods_version(service);

    Environment *working = nullptr;
    if (g_separateEnvironments.load(std::memory_order_acquire)) {
        working = ENV_Copy(environment);
        if (!working)
            VARNEK_EVENT();
        else if (varnek::traced(14))
            IVREL_Debug("AoSession_Create: Create a new environment object (%p).\n", 0, static_cast<void *>(working));
    } else if (varnek::traced(14)) {
        IVREL_Debug("AoSession_Create: Use the original environment object (%p).\n", 0,
                    static_cast<void *>(environment));
    }
    // Reached when no copy was wanted and also when ENV_Copy failed: the session then shares the
    // given environment. The extra reference makes both cases alike for the tear-down, which calls
    // ENV_Delete once either way.
    if (!working) {
        ENV_IncreaseRef(environment);
        working = environment;
    }
    session->env = working;  // the copy's reference, or one taken on the given environment

    // A user or password that is there but cannot be read opens no session.
    if (!varnek::read_service_variable(service, "USER", session->user) ||
        !varnek::read_service_variable(service, "PASSWORD", session->password)) {
        VARNEK_EVENT();
        AoSessions::destroy(session);
        return nullptr;
    }
    // Has to come before the user check, which is skipped when this flag is set.
    if (varnek::security_off(service))
        set_flag(session, kSessionIgnoreSecurity);

    // The user is checked before anything is made on the environment: a
    // refused login leaves nothing behind, in memory or in the store.
    // The given environment is checked: a copy's elements have not read the
    // store's users.
    if (!has_flag(session, kSessionIgnoreSecurity) && !ENV_CheckUser(environment, session->user, session->password)) {
        VARNEK_EVENT();
        AoSessions::destroy(session);
        return nullptr;
    }

    // FALSE asks for a copy that the session owns and frees in its tear-down; with TRUE, as
    // environment_named uses it, the name stays the environment's.
    session->envName = ENV_GetName(working, FALSE);
    ApplicationStructure *structure = ApplicationStructure_Create(working);
    // Links the structure back to the session before the session points to it. If that fails, the
    // tear-down cannot see the structure yet, so it is deleted here by hand.
    if (!structure || !ApplicationStructure_SetSession(structure, session)) {
        if (structure)
            ApplicationStructure_Delete(structure);
        VARNEK_EVENT();
        AoSessions::destroy(session);
        return nullptr;
    }
    session->structure = structure;

    if (varnek::traced(13))
        IVREL_Debug("AoSession_Create, create session %ld.\n", 0, static_cast<long>(session->id));
    // Names the environment, the user and the session id; the password is left out.
    IVREL_Log("AoSession_Create: %s with user %s %ld\n", 0, session->envName ? session->envName : "NULL",
              session->user ? session->user : "NULL", static_cast<long>(session->id));
    return session;
}

// Gives back one reference. During the tear-down it answers TRUE without touching the count, so a
// part that deletes its session while being released does not start a second tear-down.
VARNEK_API ivbool AoSession_Delete(AoSession *session) noexcept
{
    IVREL_CHECK_KIND(AoSessions, session, FALSE);
    if (has_flag(session, kSessionDeleting))
        return TRUE;
    return AoSessions::release(session);
}

VARNEK_API ivbool AoSession_IncreaseRef(AoSession *session) noexcept
{
    VARNEK_CHECK(AoSessions, session, FALSE);
    AoSessions::increase(session);
    return TRUE;
}

// Serves as the printer for the entry and return traces, which hand it objects not checked yet or
// null, hence the check of its own.
VARNEK_API ivbool AoSession_Print(AoSession *session) noexcept
{
    if (!varnek::print_check_object(session, OBJ_API_AOSESSION, "AoSession", "No object expect AoSession.\n", false))
        return FALSE;
    IVREL_Debug("AoSession: %s with user %s (%p) %ld\n", 0, session->envName ? session->envName : "NULL",
                session->user ? session->user : "NULL", static_cast<void *>(session), static_cast<long>(session->id));
    return TRUE;
}

// Shares only the service, under a reference of the copy's own. Environment, user, structure and
// factory are not carried over, no id is drawn and no user is checked; AoSession_CreateCoSession
// is the call that opens a second full session.
VARNEK_API AoSession *AoSession_Copy(AoSession *session) noexcept
{
    VARNEK_CHECK(AoSessions, session, nullptr);
    AoSession *copy = AoSessions::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (session->service) {
        SRV_IncreaseRef(session->service);
        copy->service = session->service;
    }
    return copy;
}

VARNEK_API char *AoSession_GetName(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetName", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(AoSessions, session, nullptr);
    char *name = nullptr;
    if (!session->service) {
        // One zeroed byte is an empty string. It comes from the heap because the caller frees the
        // name, as it does the copy that SRV_GetName makes with FALSE.
        name = static_cast<char *>(calloc(1, 1));
        if (!name)
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    } else if (!(name = SRV_GetName(session->service, FALSE))) {
        VARNEK_EVENT();
    }
    varnek::trace_return_text("AoSession_GetName", name);
    return name;
}

// An absent TYPE, or a session without a service, gives an empty string that the caller frees;
// null means that the read failed or memory ran out.
VARNEK_API char *AoSession_GetType(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetType", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(AoSessions, session, nullptr);
    char *type = varnek::service_variable_or(session->service, "TYPE", "");
    varnek::trace_return_text("AoSession_GetType", type);
    return type;
}

VARNEK_API char *AoSession_GetDescription(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetDescription", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(AoSessions, session, nullptr);
    char *description = varnek::service_variable_or(session->service, "DESCRIPTION", "");
    varnek::trace_return_text("AoSession_GetDescription", description);
    return description;
}

VARNEK_API float AoSession_GetOdsVersion(AoSession *session) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(AoSessions, session, 0.0f);
    std::atomic_ref<float> version(session->odsVersion);
    float stored = version.load(std::memory_order_acquire);
    // Zero stands for "not known", left when the variables could not be read at creation. Another
    // failure stores 0 again, so the next call retries. Two threads may both do the reading, and
    // each then stores its own result. A service whose ODSVERSION is literally "0" is read anew on
    // each call.
    if (stored == 0.0f) {
        stored = ods_version(session->service);
        version.store(stored, std::memory_order_release);
    }
    return stored;
}

VARNEK_API int32_t AoSession_GetSessionId(AoSession *session) noexcept
{
    VARNEK_CHECK_UNFRAMED(AoSessions, session, 0);
    // Ids are unsigned: past 2147483647 the result turns negative, so callers should compare ids
    // for equality and not by sign. 0 is the answer for a session that fails the check.
    return static_cast<int32_t>(session->id);
}

VARNEK_API ivbool AoSession_SetFactory(AoSession *session, AoFactory *factory) noexcept
{
    VARNEK_CHECK_UNFRAMED(AoSessions, session, FALSE);
    // A wrong object is refused before anything changes, so the session keeps its old factory.
    // Null is allowed and clears the link.
    if (factory)
        VARNEK_CHECK(varnek::AoFactories, factory, FALSE);
    // The new reference is taken before the old one is given back. Setting the factory that is
    // already set then moves its count from 1 to 2 and back to 1, where the other order would
    // reach 0 and tear it down in between.
    if (factory)
        AoFactory_IncreaseRef(factory);
    AoFactory *old = session->factory;
    session->factory = factory;
    if (old)
        AoFactory_Delete(old);
    return TRUE;
}

// Keeps the text that AoSession_CreateCoSession later passes to open_session. Null clears it,
// after which a co-session request is answered with AO_ACCESS_DENIED.
VARNEK_API ivbool AoSession_SetAuthentication(AoSession *session, const char *authentication) noexcept
{
    VARNEK_CHECK_UNFRAMED(AoSessions, session, FALSE);
    char *copy = nullptr;
    // Copied before the old text is freed: running out of memory leaves the stored text as it was,
    // and passing the session's own text still works.
    if (authentication && !(copy = strdup(authentication))) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    free(session->authentication);
    session->authentication = copy;
    return TRUE;
}

}  // extern "C"
