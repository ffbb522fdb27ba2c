// AoSession: the security loading (the login of the session's user and the
// user's group), the getters of the session's structures and instance
// access, the password change, the used objects, the initial rights of new
// instances and blobs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>
#include <unordered_map>

#include "internal/appl_elem_access.h"
#include "internal/instance_values.h"
#include "internal/base_structure.h"
#include "objects/password_match.h"
#include "internal/session.h"
#include "internal/session_security.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_elements.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_md5.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "varnek_application_structure.h"

using varnek::AoSessions;

namespace {

// ---- the lock of an environment's security loading -------------------------
//
// The login sets the environment's user group and the session then takes it
// and clears it there.  Sessions share their environment, so two loadings
// must not meet between those steps: each would take the other's group (and
// a normal user who takes the empty slot of a superuser's login would get
// every right).  One lock per environment keeps them apart, in either run
// mode of the kernel.  An entry lives while a loading uses it.

struct EnvironmentLock {
    std::mutex lock;
    int32_t users = 0;
};

std::mutex g_tableLock;
std::unordered_map<const Environment *, EnvironmentLock *> g_table;

// The lock of the environment held while it lives; held() false after
// AO_NO_MEMORY when no entry could be made.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(const Environment *environment) noexcept : environment_(environment)
    {
        try {
            std::lock_guard<std::mutex> table(g_tableLock);
            EnvironmentLock *&slot = g_table[environment];
            if (!slot) {
                slot = new (std::nothrow) EnvironmentLock;
                if (!slot) {
                    g_table.erase(environment);
                    throw std::bad_alloc();
                }
            }
            ++slot->users;
            entry_ = slot;
        } catch (...) {
            VARNEK_REPORT(AO_NO_MEMORY, "security loading");
            return;
        }
        entry_->lock.lock();
    }
    ~EnvironmentGuard()
    {
        if (!entry_)
            return;
        entry_->lock.unlock();
        std::lock_guard<std::mutex> table(g_tableLock);
        if (--entry_->users == 0) {
            g_table.erase(environment_);
            delete entry_;
        }
    }
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

    bool held() const noexcept { return entry_ != nullptr; }

private:
    const Environment *environment_;
    EnvironmentLock *entry_ = nullptr;
};

// The elements of the user and user-group base elements, attached to the
// calling thread before the loading's lock is taken: the login attaches them
// too, and a thread that waits for them must not hold the lock meanwhile.
// They stay attached, as the login leaves them (the exit bracket gives them
// up).
void attach_login_elements(Environment *environment) noexcept
{
    if (!isMultithreaded())
        return;
    ObjectList *elements = ENV_ListApplElems(environment);
    auto login_element = [&](int32_t i) {
        const int32_t base = elements->objects[i] ? AE_GetBeId(static_cast<ApplElem *>(elements->objects[i])) : 0;
        return base == BE_ID_AoUser || base == BE_ID_AoUserGroup;
    };
    int32_t count = 0;
    for (int32_t i = 0; elements && i < elements->count; ++i)
        count += login_element(i) ? 1 : 0;
    // All at once; a list that cannot be made leaves the login to attach
    // them itself.
    if (ObjectList *login = count > 0 ? ObjectListCreate(count) : nullptr) {
        for (int32_t i = 0, at = 0; i < elements->count; ++i)
            if (login_element(i))
                ObjectListSet(login, elements->objects[i], at++);
        AttachObjectList(login);
        ObjectListDelete(login);
    }
    ObjectListDelete(elements);
}

// ---- service variables ---------------------------------------------------------

// Whether the service variable is "yes" (any case); false when absent.
bool service_says_yes(Service *service, const char *key) noexcept
{
    char *value = service ? SRV_GetInfo(service, key) : nullptr;
    const bool yes = value && strcasecmp(value, "yes") == 0;
    std::free(value);
    return yes;
}

// ---- the user group ---------------------------------------------------------------

// A group whose only id belongs to no real group: the rights checks then
// refuse.  One spare, made at the first request of the process, stands in
// when a new one cannot be made, so that a lack of memory never hands out
// "no restriction".
std::atomic<UserGroup *> g_spareGroup{nullptr};

void make_spare_group() noexcept
{
    if (g_spareGroup.load(std::memory_order_acquire))
        return;
    UserGroup *made = UG_Create(1);
    if (!made)
        return;
    UserGroup *none = nullptr;
    if (!g_spareGroup.compare_exchange_strong(none, made, std::memory_order_acq_rel))
        UG_Delete(made);
}

UserGroup *placeholder_group() noexcept
{
    if (UserGroup *made = UG_Create(1))
        return made;
    UserGroup *spare = g_spareGroup.load(std::memory_order_acquire);
    if (spare)
        UG_IncreaseRef(spare);
    return spare;
}

bool security_due(const AoSession *session) noexcept
{
    return !session->group && !(session->flags & (kSessionIgnoreSecurity | kSessionLoggedIn));
}

// ---- the reopen path of the structure getter ---------------------------------------

// A session without environment name opens the first environment of its
// service and gets a new structure on it.
ApplicationStructure *reopen(AoSession *session) noexcept
{
    Service *service = session->service;
    if (!service) {
        VARNEK_EVENT();
        return nullptr;
    }
    if (varnek::security_off(service))
        session->flags |= kSessionIgnoreSecurity;
    StringList *names = SRV_ListEnvironments(service, "*");
    if (!names || names->count < 1 || !names->stream || !names->stream[0]) {
        StringListDelete(names);
        VARNEK_EVENT();
        return nullptr;
    }
    char *mode = SRV_GetInfo(service, "OPENMODE");
    const bool opened = SRV_OpenEnvironment(service, names->stream[0], mode ? mode : "r");
    std::free(mode);
    StringListDelete(names);
    Environment *environment = opened ? SRV_GetEnvironment(service) : nullptr;
    char *name = environment ? ENV_GetName(environment, FALSE) : nullptr;
    // The user is checked on the environment opened here before its
    // structure is made: the structure of an empty environment writes its
    // environment element to the store.
    const bool admitted = name && ((session->flags & kSessionIgnoreSecurity) ||
                                   ENV_CheckUser(environment, session->user, session->password));
    ApplicationStructure *structure = admitted ? ApplicationStructure_Create(environment) : nullptr;
    if (!structure || !ApplicationStructure_SetSession(structure, session)) {
        if (structure)
            ApplicationStructure_Delete(structure);
        std::free(name);
        if (environment)
            ENV_Delete(environment);
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationStructure *previous = session->structure;
    Environment *previousEnvironment = session->env;
    std::free(session->envName);
    session->envName = name;
    session->structure = structure;
    session->env = environment;
    if (previous) {
        ApplicationStructure_SetSession(previous, nullptr);
        ApplicationStructure_Delete(previous);
    }
    if (previousEnvironment)
        ENV_Delete(previousEnvironment);
    ApplicationStructure_IncreaseRef(structure);
    return structure;
}

// ---- the password change ----------------------------------------------------------------

// The first element of the user base element, with a reference; none
// without a report of its own.
ApplElem *user_element(Environment *environment) noexcept
{
    ObjectList *elements = ENV_ListApplElems(environment);
    ApplElem *found = nullptr;
    for (int32_t i = 0; !found && elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (element && AE_GetBeId(element) == BE_ID_AoUser) {
            increaseRef(element);
            found = element;
        }
    }
    ObjectListDelete(elements);
    return found;
}

// The position of the element's first attribute derived from the base
// attribute "password" (any case); -1 without a report when there is none.
int32_t password_position(ApplElem *element) noexcept
{
    ObjectList *attributes = AE_ListAttributes(element);
    int32_t position = -1;
    for (int32_t i = 0; position < 0 && attributes && i < attributes->count; ++i) {
        auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
        const char *base = attribute ? AA_GetBaseAttrName(attribute, TRUE) : nullptr;
        if (base && strcasecmp(base, "password") == 0)
            position = AE_GetAttrPosOfApplAttr(element, attribute);
    }
    ObjectListDelete(attributes);
    return position;
}

template <typename T>
struct Ref {
    T *object = nullptr;
    ~Ref()
    {
        if (object)
            releaseRef(object);
    }
};

bool set_password(AoSession *session, const char *userName, const char *oldPassword, const char *newPassword) noexcept
{
    if (!newPassword) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No newPassword defined at AoSession_SetPassword");
        return false;
    }
    if (!varnek::load_security(session))
        return false;
    if (!AoSession_CheckTransaction(session))
        return false;
    Ref<ApplElem> element{user_element(session->env)};
    if (!element.object)
        return true;
    const char *name = userName && userName[0] ? userName : session->user;
    Ref<InstElem> instance{name ? AE_GetInstElemByName(element.object, name, 0) : nullptr};
    if (!instance.object) {
        char text[600];
        std::snprintf(text, sizeof text, "username: %s ", name ? name : "");
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        return false;
    }
    const int32_t position = password_position(element.object);
    if (position < 0)
        return true;
    if (!IE_LoadAllAttrs(instance.object))
        return false;
    Ref<InstAttr> attribute{IE_GetInstAttrByPos(instance.object, position)};
    if (!attribute.object)
        return false;
    if (session->group && !(session->flags & kSessionIgnoreSecurity)) {
        // The own user only, by exact name (a user named like a pattern
        // must not reach the others).
        const char *instanceName = IE_GetName(instance.object);
        if (!instanceName || !session->user || std::strcmp(instanceName, session->user) != 0) {
            char text[600];
            std::snprintf(text, sizeof text, "Not allowed to set the passowrd of user %s",
                          instanceName ? instanceName : "");
            VARNEK_REPORT(AO_ACCESS_DENIED, text);
            return false;
        }
        const char *stored = static_cast<const char *>(IA_GetValue(attribute.object));
        if (stored && stored[0]) {
            const ivrel::PasswordMatch match =
                oldPassword ? ivrel::password_matches(oldPassword, stored) : ivrel::PasswordMatch::No;
            if (match == ivrel::PasswordMatch::Failed)
                return false;
            if (match == ivrel::PasswordMatch::No) {
                char text[600];
                std::snprintf(text, sizeof text, "Wrong password for user %s", session->user);
                VARNEK_REPORT(AO_ACCESS_DENIED, text);
                return false;
            }
        }
    }
    Ref<InstAttr> copy{IA_Copy(attribute.object)};
    if (!copy.object)
        return false;
    ivrel::PasswordDigest value(varnek::stored_password(session->service, newPassword));
    if (!value.text)
        return false;
    if (!IA_SetValue(attribute.object, value.text))
        return false;
    if (!IA_SetModified(attribute.object, TRUE) ||
        !AoSession_LogTransaction(session, attribute.object, copy.object, TRANSACTION_MODIFIED)) {
        // Not logged: the change would be neither written nor undone.
        IA_SetValue(attribute.object, IA_GetValue(copy.object));
        IA_SetModified(attribute.object, IA_IsModified(copy.object));
        return false;
    }
    return true;
}

}  // namespace

// The text a password is stored as (shared with the instance value setters).
char *varnek::stored_password(Service *service, const char *password) noexcept
{
    if (service_says_yes(service, "USE_CRYPTED_PASSWORD") || ivrel::password_digest_form(password))
        return MD5_Password(password);
    char *copy = strdup(password);
    if (!copy)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return copy;
}

// ---- security loading ----------------------------------------------------------------

bool varnek::load_security(AoSession *session) noexcept
{
    if (!security_due(session))
        return true;
    if (traced(4))
        IVREL_Debug("Load security level for user %s. Ignore Security %d, login Done %d.\n", 0,
                    session->user ? session->user : "(null)", (session->flags & kSessionIgnoreSecurity) ? 1 : 0,
                    (session->flags & kSessionLoggedIn) ? 1 : 0);
    if (!session->user) {
        VARNEK_REPORT(AO_ACCESS_DENIED, "No login");
        return false;
    }
    Environment *environment = session->env;
    if (environment)
        attach_login_elements(environment);
    UserGroup *group = nullptr;
    bool result = true;
    {
        EnvironmentGuard guard(environment);
        if (!guard.held())
            return false;
        if (!ENV_LoadSecurityInfo(environment, session->user, session->password))
            return false;
        group = ENV_GetUserGroupObject(environment);
        if (group)
            result = ENV_SetUserGroupObject(environment, nullptr) != FALSE;
    }
    session->group = group;
    session->flags |= kSessionLoggedIn;
    return result;
}

// ---- the structure getter's worker ---------------------------------------------------------

ApplicationStructure *AoSession_GetApplicationStructure_I(AoSession *session) noexcept
{
    VARNEK_CHECK(AoSessions, session, nullptr);
    if (!session->envName)
        return reopen(session);
    if (!varnek::load_security(session)) {
        VARNEK_EVENT();
        return nullptr;
    }
    if (!session->structure)
        return nullptr;
    ApplicationStructure_IncreaseRef(session->structure);
    return session->structure;
}

BaseStructure *AoSession_GetBaseStructure_I(AoSession *session) noexcept
{
    VARNEK_CHECK(AoSessions, session, nullptr);
    // Two first requests on two threads: one structure is kept, the other
    // given back.
    if (!std::atomic_ref<BaseStructure *>(session->base).load(std::memory_order_acquire)) {
        if (BaseStructure *made = BaseStructure_Create(session->root)) {
            if (AoSession_GetOdsVersion(session) >= 4.09f)
                BaseStructure_ReportEnv(made, TRUE);
            BaseStructure *expected = nullptr;
            if (!std::atomic_ref<BaseStructure *>(session->base)
                     .compare_exchange_strong(expected, made, std::memory_order_acq_rel))
                BaseStructure_Delete(made);
        }
    }
    BaseStructure *base = std::atomic_ref<BaseStructure *>(session->base).load(std::memory_order_acquire);
    if (base)
        BaseStructure_IncreaseRef(base);
    else
        VARNEK_EVENT();
    return base;
}

extern "C" {

VARNEK_API ApplicationStructure *AoSession_GetApplicationStructure(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetApplicationStructure", varnek::print_as<AoSession_Print>, session);
    ApplicationStructure *structure = AoSession_GetApplicationStructure_I(session);
    if (!structure && session)
        VARNEK_EVENT();
    varnek::trace_return_object("AoSession_GetApplicationStructure", varnek::print_as<ApplicationStructure_Print>,
                                structure);
    return structure;
}

VARNEK_API UserGroup *AoSession_GetUserGroup(AoSession *session) noexcept
{
    varnek::ApiCall call;
    if (!AoSessions::check(session, __FILE__, __LINE__) || varnek::refuse_closed(session))
        return placeholder_group();
    if (!security_due(session)) [[likely]] {
        if (UserGroup *group = session->group) {
            UG_IncreaseRef(group);
            return group;
        }
        return nullptr;
    }
    make_spare_group();
    if (!varnek::load_security(session)) {
        VARNEK_EVENT();
        return placeholder_group();
    }
    if (UserGroup *group = session->group) {
        UG_IncreaseRef(group);
        return group;
    }
    return nullptr;
}

VARNEK_API ApplElemAccess *AoSession_GetApplElemAccess(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetApplElemAccess", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(AoSessions, session, nullptr);
    if (!session->envName) {
        if (ApplicationStructure *structure = AoSession_GetApplicationStructure_I(session))
            ApplicationStructure_Delete(structure);
    }
    if (!session->access) {
        if (ApplElemAccess *access = ApplElemAccess_Create(session->env)) {
            if (ApplElemAccess_SetSession(access, session))
                session->access = access;
            else
                ApplElemAccess_Delete(access);
        }
    }
    ApplElemAccess *access = session->access;
    if (access)
        ApplElemAccess_IncreaseRef(access);
    else
        VARNEK_EVENT();
    varnek::trace_return_object("AoSession_GetApplElemAccess", varnek::print_as<ApplElemAccess_Print>, access);
    return access;
}

VARNEK_API BaseStructure *AoSession_GetBaseStructure(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_GetBaseStructure", varnek::print_as<AoSession_Print>, session);
    BaseStructure *base = AoSession_GetBaseStructure_I(session);
    varnek::trace_return_object("AoSession_GetBaseStructure", varnek::print_as<BaseStructure_Print>, base);
    return base;
}

VARNEK_API Blob *AoSession_CreateBlob(AoSession *session) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_CreateBlob", varnek::print_as<AoSession_Print>, session);
    VARNEK_CHECK(AoSessions, session, nullptr);
    Blob *blob = Blob_Create(nullptr, nullptr);
    if (!blob)
        VARNEK_EVENT();
    varnek::trace_return_object("AoSession_CreateBlob", varnek::print_as<Blob_Print>, blob);
    return blob;
}

VARNEK_API ivbool AoSession_SetCurrentInitialRights(AoSession *session, InitialRightSequence *rights,
                                                    ivbool set) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_SetCurrentInitialRights", varnek::print_as<AoSession_Print>, session);
    if (varnek::traced(16)) {
        IVREL_Debug("irlEntries:\n", 0);
        InitialRightSequencePrint(rights);
        IVREL_Debug("set: %d\n", 0, static_cast<int>(set));
    }
    VARNEK_CHECK(AoSessions, session, FALSE);
    InitialRightSequenceDelete(session->initialRights);
    session->initialRights = nullptr;
    ivbool result = TRUE;
    if (set) {
        session->initialRights = InitialRightSequenceClone(rights);
        if (!session->initialRights) {
            VARNEK_EVENT();
            VARNEK_EVENT();
            result = FALSE;
        }
    }
    varnek::trace_return("AoSession_SetCurrentInitialRights", result);
    return result;
}

VARNEK_API ivbool AoSession_AddObject(AoSession *session, void *object) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(AoSessions, session, FALSE);
    if (!object) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No object defined at AoSession_AddObject");
        return FALSE;
    }
    if (!session->usedObjects)
        session->usedObjects = COL_Create("usedObjects");
    const bool appended = session->usedObjects && COL_AppendObject(session->usedObjects, object, TRUE);
    if (session->usedObjects)
        DetachObject(session->usedObjects);
    if (!appended) {
        VARNEK_EVENT();
        return FALSE;
    }
    return TRUE;
}

VARNEK_API ObjectList *AoSession_ListObjects(AoSession *session) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(AoSessions, session, nullptr);
    if (!session->usedObjects)
        return nullptr;
    ObjectList *list = COL_GetObjectList(session->usedObjects, 0, 0);
    DetachObject(session->usedObjects);
    if (!list)
        VARNEK_EVENT();
    return list;
}

VARNEK_API ivbool AoSession_DeleteUsedObjs(AoSession *session) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(AoSessions, session, FALSE);
    if ((session->flags & kSessionDeleting) || AoSessions::being_destroyed(session))
        return TRUE;
    if (Collection *used = session->usedObjects) {
        session->usedObjects = nullptr;
        DetachObject(used);
        releaseRefThread(used);
    }
    return TRUE;
}

VARNEK_API ivbool AoSession_SetPassword(AoSession *session, const char *userName, const char *oldPassword,
                                        const char *newPassword) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("AoSession_SetPassword", varnek::print_as<AoSession_Print>, session);
    if (varnek::traced(5))
        IVREL_Debug("username: %s\n", 0, userName ? userName : "(null)");
    VARNEK_CHECK(AoSessions, session, FALSE);
    const ivbool result = set_password(session, userName, oldPassword, newPassword) ? TRUE : FALSE;
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return("AoSession_SetPassword", result);
    return result;
}

}  // extern "C"

void varnek::drop_spare_group() noexcept
{
    if (UserGroup *spare = g_spareGroup.exchange(nullptr, std::memory_order_acq_rel))
        UG_Delete(spare);
}
