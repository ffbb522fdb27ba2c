// AoFactory: one configured ODS service; it opens the sessions on that
// service's environment.  Here its life, its getters and the session-opening
// worker.
//
// Opening a session writes USER, PASSWORD and the authentication pairs into
// the kernel service and then checks the user against them, so two openings
// on one kernel service must not interleave, whichever factories they come
// through: every kernel service that factories stand for has one opening
// lock, shared by its factories and held for the whole opening.  The same
// table counts the service's factories: only the last one closes the
// service's environment and disconnects it, since the sessions of the others
// still work on it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "internal/auth_pairs.h"
#include "objects/lock_guard.h"
#include "internal/name_values.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "ivrel_value_compare.h"

namespace {

using varnek::AoFactories;

constexpr ivrel::KindOps kAoFactoryOps{.type = OBJ_API_AOFACTORY};
IVREL_REGISTER_KIND(kAoFactoryOps)

// Set by the first factory of the process (which opens the trace file).
std::atomic<bool> g_factoryMade{false};

// ---- the kernel services that factories stand for ------------------------------

struct ServiceEntry {
    Service *service;  // not held: its factories hold it
    IvrelLock *lock;   // the opening lock
    int32_t factories;
    ServiceEntry *next;
};

// Guarded by the library lock.
ServiceEntry *g_services = nullptr;

ServiceEntry *find_entry(Service *service) noexcept
{
    for (ServiceEntry *entry = g_services; entry; entry = entry->next)
        if (entry->service == service)
            return entry;
    return nullptr;
}

// Counts one more factory of the service; its opening lock, none after
// AO_NO_MEMORY.
IvrelLock *register_factory(Service *service) noexcept
{
    IvrelLock *library = varnek::library_lock();
    if (!library) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    ivrel::LockGuard guard(library);
    ServiceEntry *entry = find_entry(service);
    if (!entry) {
        IvrelLock *lock = CriticalSectionInitialize();
        entry = lock ? new (std::nothrow) ServiceEntry{service, lock, 0, g_services} : nullptr;
        if (!entry) {
            if (lock)
                CriticalSectionDelete(lock);
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return nullptr;
        }
        g_services = entry;
    }
    ++entry->factories;
    return entry->lock;
}

// Counts one factory of the service less: true when it was the last one.
bool unregister_factory(Service *service) noexcept
{
    ivrel::LockGuard guard(varnek::library_lock());
    ServiceEntry *entry = find_entry(service);
    return entry && --entry->factories == 0;
}

// Forgets the service's entry when no factory has come since its last one
// went.
void drop_entry(Service *service) noexcept
{
    IvrelLock *lock = nullptr;
    {
        ivrel::LockGuard guard(varnek::library_lock());
        for (ServiceEntry **link = &g_services; *link; link = &(*link)->next) {
            ServiceEntry *entry = *link;
            if (entry->service != service)
                continue;
            if (entry->factories == 0) {
                *link = entry->next;
                lock = entry->lock;
                delete entry;
            }
            break;
        }
    }
    if (lock)
        CriticalSectionDelete(lock);
}

// ---- helpers ------------------------------------------------------------------------

void set_flag(AoFactory *factory, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(factory->flags).fetch_or(flag, std::memory_order_acq_rel);
}

bool has_flag(AoFactory *factory, uint32_t flag) noexcept
{
    return (std::atomic_ref<uint32_t>(factory->flags).load(std::memory_order_acquire) & flag) != 0;
}

// Writes the value into the key, or removes the key for none.
bool write_or_remove(Service *service, const char *key, const char *value) noexcept
{
    return value ? SRV_SetInfo(service, key, value) : SRV_RemoveInfo(service, key);
}

// The first environment name of the service; none when it has none.
char *first_environment_name(Service *service) noexcept
{
    StringList *names = SRV_ListEnvironments(service, "*");
    char *first = nullptr;
    if (StringListGetCount(names) > 0)
        first = StringListGet(names, 0, FALSE);
    StringListDelete(names);
    return first;
}

// The service's environment (with a reference) when it is the one of that
// name; none otherwise.
Environment *environment_named(Service *service, const char *name) noexcept
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return nullptr;
    const char *own = ENV_GetName(environment, TRUE);
    if (own && strcmp(own, name) == 0)
        return environment;
    ENV_Delete(environment);
    return nullptr;
}

// Brings the working service's environment up for the factory when it is
// not (or a reopen is forced); the environment of the factory's name with a
// reference, none after the reports.
Environment *ready_environment(AoFactory *factory, Service *working, bool reopen) noexcept
{
    Environment *environment = factory->envName ? environment_named(working, factory->envName) : nullptr;
    bool open = reopen;
    if (!environment) {
        if (!SRV_Connect(working))
            return nullptr;
        open = true;
    } else if (!ENV_IsOpen(environment)) {
        open = true;
    }
    if (open) {
        if (environment && ENV_IsOpen(environment) && !SRV_CloseEnvironment(working)) {
            ENV_Delete(environment);
            return nullptr;
        }
        if (environment) {
            ENV_Delete(environment);
            environment = nullptr;
        }
        if (!factory->envName)
            factory->envName = first_environment_name(working);
        if (factory->envName) {
            char *mode = SRV_GetInfo(working, "OPENMODE");
            const bool opened = SRV_OpenEnvironment(working, factory->envName, mode ? mode : "r");
            free(mode);
            if (!opened)
                return nullptr;
            if (char *name = first_environment_name(working)) {
                free(factory->envName);
                factory->envName = name;
            }
        }
        environment = factory->envName ? environment_named(working, factory->envName) : nullptr;
    }
    return environment;
}

}  // namespace

void varnek::AoFactoryKind::trace_release(AoFactory *factory, int32_t count, int32_t, bool) noexcept
{
    if (traced(16))
        IVREL_Debug("AoFactory_Delete: adres %ld refCount %p\n", 0, reinterpret_cast<long>(factory),
                    reinterpret_cast<void *>(static_cast<intptr_t>(count)));
}

void varnek::AoFactoryKind::trace_increase(AoFactory *factory, int32_t count) noexcept
{
    if (traced(16))
        IVREL_Debug("AoFactory_IncreaseRef (%p) refCount %ld.\n", 0, static_cast<void *>(factory),
                    static_cast<long>(count));
}

void varnek::AoFactoryKind::teardown(AoFactory *factory) noexcept
{
    set_flag(factory, kFactoryDeleting);
    if (traced(13))
        IVREL_Debug("AoFactory_Delete: deleting adres %p\n", 0, static_cast<void *>(factory));
    free(factory->user);
    factory->user = nullptr;
    free(factory->password);
    factory->password = nullptr;
    if (Service *service = factory->service) {
        // The lock is the service's (shared by its factories): it is not
        // deleted with this factory.  Only the service's last factory closes
        // its environment and disconnects it.
        if (IvrelLock *lock = factory->lock) {
            bool last;
            {
                ivrel::LockGuard guard(lock);
                last = unregister_factory(service);
                if (last) {
                    if (factory->envName)
                        SRV_CloseEnvironment(service);
                    SRV_Disconnect(service);
                }
            }
            if (last)
                drop_entry(service);
        }
        factory->lock = nullptr;
        factory->service = nullptr;
        SRV_Delete(service);
    }
    free(factory->envName);
    factory->envName = nullptr;
    if (AsamC *root = factory->root) {
        factory->root = nullptr;
        AC_Delete(root);
    }
}

AoSession *varnek::open_session(AoFactory *factory, const char *auth) noexcept
{
    VARNEK_CHECK(AoFactories, factory, nullptr);
    if (!factory->service || !factory->lock) {
        VARNEK_EVENT();
        return nullptr;
    }
    ivrel::LockGuard guard(factory->lock);

    SRV_IncreaseRef(factory->service);
    Service *working = factory->service;
    // A switch of the catalog that cannot be read opens no session.
    char *reopenKey = nullptr;
    bool ready = read_service_variable(working, "REOPEN_VARIABLE", reopenKey);
    if (ready && reopenKey) {
        // Every request of such a service works on a copy of its own.
        Service *copy = SRV_Copy(working);
        SRV_Delete(working);
        working = copy;
        ready = copy != nullptr;
    }

    AoSession *session = nullptr;
    AuthOutcome outcome;
    // The factory's user and password replace whatever an earlier request
    // left; a user that cannot be written opens no session (it would be
    // checked as the earlier one).
    ready = ready && write_or_remove(working, "USER", factory->user) &&
            write_or_remove(working, "PASSWORD", factory->password);
    if (ready && auth && *auth) {
        char *ignore = nullptr;
        ready = read_service_variable(working, "IGNORE_AUTH", ignore);
        if (ready && !ignore)
            ready = store_auth_pairs(working, auth, reopenKey, outcome);
        free(ignore);
    }
    if (ready) {
        if (Environment *environment = ready_environment(factory, working, outcome.reopen)) {
            session = AoSession_Create(environment);
            if (session) {
                if (has_flag(factory, kFactoryServer))
                    ENV_IncreaseRef(environment);  // kept loaded for the life of the process
                AoSession_SetFactory(session, factory);
                if (outcome.coSessionsAllowed && !AoSession_SetAuthentication(session, auth)) {
                    // Not the session that was asked for: given up again.
                    if (session->structure)
                        ApplicationStructure_SetSession(session->structure, nullptr);
                    AoSession_Delete(session);
                    session = nullptr;
                }
            }
            ENV_Delete(environment);
        }
    }

    free(reopenKey);
    if (working)
        SRV_Delete(working);
    if (!session)
        VARNEK_EVENT();
    return session;
}

extern "C" {

VARNEK_API AoFactory *AoFactory_Create(Service *service) noexcept
{
    varnek::ApiCall call;
    AoFactory *factory = AoFactories::create();
    if (!factory) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (!service) {
        VARNEK_EVENT();
        AoFactories::destroy(factory);
        VARNEK_EVENT();
        return nullptr;
    }
    IvrelLock *lock = register_factory(service);
    if (!lock) {
        AoFactories::destroy(factory);
        return nullptr;
    }
    SRV_IncreaseRef(service);
    factory->service = service;
    factory->lock = lock;

    char *noCache = SRV_GetInfo(service, "NO_INSTANCE_CACHE");
    SetInstanceCache(noCache && strcasecmp(noCache, "YES") == 0 ? FALSE : TRUE);
    free(noCache);

    bool first = false;
    if (g_factoryMade.compare_exchange_strong(first, true)) {
        if (char *logFile = SRV_GetInfo(service, "ODS_LOGFILE")) {
            IVREL_Debug_Open(logFile);
            free(logFile);
        }
    }

    if (!varnek::read_service_variable(service, "USER", factory->user) ||
        !varnek::read_service_variable(service, "PASSWORD", factory->password)) {
        VARNEK_EVENT();
        AoFactories::destroy(factory);
        return nullptr;
    }

    // The kernel does no login of its own when the environment is opened:
    // every session checks its user itself.
    if (SRV_SetNoSecurityActive(service, TRUE))
        factory->root = SRV_GetAsamC(service);
    return factory;
}

VARNEK_API AoSession *AoFactory_NewSession(AoFactory *factory, const char *auth) noexcept
{
    varnek::ApiCall call;
    if (varnek::traced(3)) {
        IVREL_Debug("AoFactory_NewSession()\n", 0);
        if (varnek::traced(5)) {
            AoFactory_Print(factory);
            char *names = nullptr;
            varnek::auth_pair_names(auth, names);
            IVREL_Debug("auth: %s\n", 0, names ? names : "");
            free(names);
        }
    }
    AoSession *session = varnek::open_session(factory, auth);
    if (!session)
        VARNEK_EVENT();
    varnek::trace_return_object("AoFactory_NewSession", varnek::print_as<AoSession_Print>, session);
    return session;
}

VARNEK_API AoSession *AoSession_CreateCoSession(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_CreateCoSession", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(varnek::AoSessions, session, nullptr);
    AoSession *made = nullptr;
    if (session->authentication) {
        made = varnek::open_session(session->factory, session->authentication);
        if (!made)
            VARNEK_EVENT();
    } else {
        VARNEK_REPORT(AO_ACCESS_DENIED, "create of co session");
    }
    varnek::trace_return_object("AoSession_CreateCoSession", varnek::print_as<AoSession_Print>, made);
    return made;
}

VARNEK_API char *AoFactory_GetName(AoFactory *factory) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoFactory_GetName", varnek::print_as<AoFactory_Print>, factory);
    VARNEK_CHECK(AoFactories, factory, nullptr);
    char *name = SRV_GetName(factory->service, FALSE);
    if (!name)
        VARNEK_EVENT();
    varnek::trace_return_text("AoFactory_GetName", name);
    return name;
}

VARNEK_API char *AoFactory_GetType(AoFactory *factory) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoFactory_GetType", varnek::print_as<AoFactory_Print>, factory);
    VARNEK_CHECK(AoFactories, factory, nullptr);
    char *type = varnek::service_variable_or(factory->service, "TYPE", "");
    varnek::trace_return_text("AoFactory_GetType", type);
    return type;
}

VARNEK_API char *AoFactory_GetDescription(AoFactory *factory) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoFactory_GetDescription", varnek::print_as<AoFactory_Print>, factory);
    VARNEK_CHECK(AoFactories, factory, nullptr);
    char *description = varnek::service_variable_or(factory->service, "DESCRIPTION", "");
    varnek::trace_return_text("AoFactory_GetDescription", description);
    return description;
}

VARNEK_API char *AoFactory_GetInterfaceVersion(AoFactory *factory) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoFactory_GetInterfaceVersion", varnek::print_as<AoFactory_Print>, factory);
    VARNEK_CHECK(AoFactories, factory, nullptr);
    char *version = nullptr;
    if (!varnek::read_service_variable(factory->service, "ODSVERSION", version))
        VARNEK_EVENT();
    else if (!version)
        version = varnek::service_variable_or(factory->service, "VERSION", "4.0");
    varnek::trace_return_text("AoFactory_GetInterfaceVersion", version);
    return version;
}

VARNEK_API ivbool AoFactory_SetIsServer(AoFactory *factory) noexcept
{
    VARNEK_CHECK(AoFactories, factory, FALSE);
    set_flag(factory, kFactoryServer);
    return TRUE;
}

VARNEK_API ivbool AoFactory_Delete(AoFactory *factory) noexcept
{
    IVREL_CHECK_KIND(AoFactories, factory, FALSE);
    if (has_flag(factory, kFactoryDeleting))
        return TRUE;
    return AoFactories::release(factory);
}

VARNEK_API ivbool AoFactory_IncreaseRef(AoFactory *factory) noexcept
{
    VARNEK_CHECK(AoFactories, factory, FALSE);
    AoFactories::increase(factory);
    return TRUE;
}

VARNEK_API ivbool AoFactory_Print(AoFactory *factory) noexcept
{
    if (!varnek::print_check_object(factory, OBJ_API_AOFACTORY, "AoFactory", "No object expect AoFactory.\n", false))
        return FALSE;
    const char *name = factory->service ? SRV_GetName(factory->service, TRUE) : nullptr;
    IVREL_Debug("Use object AoFactory: %s (%p)\n", 0, name ? name : "NULL", static_cast<void *>(factory));
    return TRUE;
}

VARNEK_API AoFactory *AoFactory_Copy(AoFactory *factory) noexcept
{
    VARNEK_CHECK(AoFactories, factory, nullptr);
    AoFactory *copy = AoFactories::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (Service *service = factory->service) {
        IvrelLock *lock = register_factory(service);
        if (!lock) {
            AoFactories::destroy(copy);
            return nullptr;
        }
        SRV_IncreaseRef(service);
        copy->service = service;
        copy->lock = lock;
    }
    return copy;
}

}  // extern "C"
