// The login of a user against the application model's user element, and
// the loading of the user's groups and superuser state into the
// environment.  Neither the given nor the stored password is ever written
// to the trace or a report, and no copy of either is kept.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/environment/environment.h"
#include "objects/held.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/password_match.h"
#include "objects/report.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_elements.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_md5.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"

namespace {

constexpr const char *kMissingEnvironment = "Environment";
constexpr const char *kWrongEnvironment = "Expected: ENV, input: %d";
constexpr int32_t kLoginTraceLevel = 4;
constexpr uint32_t kDriverEvaluates = 0x4;
// The driver fills the value lists of a selection itself (large values, or
// id lists filtered by rights): only then does a value list answer an
// aggregate.  The kernel's own columns compute none.
constexpr uint32_t kDriverFillsValueLists = 0x80 | 0x100;
constexpr const char *kNoUserElement = "No application element of type AoUser found in service.";
constexpr const char *kSuperuserColumn = "MAX(SUPERUSER)";

using ivrel::Held;

struct List {
    ObjectList *list;
    ~List() { ObjectListDelete(list); }
    int32_t count() const { return list ? list->count : 0; }
};

bool tracing() { return GetDebugLevel() >= kLoginTraceLevel; }

const char *shown(const char *text) { return text ? text : ""; }

// The name of the environment's service, for trace lines; "" when none.
struct ServiceName {
    Service *service;
    explicit ServiceName(Environment *environment) : service(ENV_GetService(environment)) {}
    ~ServiceName() { releaseRef(service); }
    const char *get() const { return service ? shown(SRV_GetName(service, TRUE)) : ""; }
};

// Attaches the elements of the lists to the calling thread, all at once;
// they stay attached.
void attach_elements(const List &users, const List *groups)
{
    Collection *attach = COL_Create("aeToAttach");
    if (!attach)
        return;
    COL_AppendObjectList(attach, users.list, TRUE);
    if (groups)
        COL_AppendObjectList(attach, groups->list, TRUE);
    AttachObjects(attach);
    COL_Delete(attach);
}

// The first attribute of the element derived from the base attribute of
// that name (case-blind), with a reference; none without a report.
ApplAttr *attribute_by_base(ApplElem *element, const char *baseName)
{
    List attributes{AE_ListAttributes(element)};
    for (int32_t i = 0; i < attributes.count(); ++i) {
        auto *attribute = static_cast<ApplAttr *>(attributes.list->objects[i]);
        const char *name = attribute ? AA_GetBaseAttrName(attribute, TRUE) : nullptr;
        if (name && strcasecmp(name, baseName) == 0) {
            increaseRef(attribute);
            return attribute;
        }
    }
    return nullptr;
}

void refuse(const char *user)
{
    char *text = strconcat("user = ", shown(user));
    IVREL_REPORT(AO_CONNECT_REFUSED, text ? text : "user");
    std::free(text);
}

// The user check that both logins share.  On success the user element and
// instance are handed over with their references.
bool check_user(Environment *environment, const char *user, const char *password, bool loading, const List &users,
                Held<ApplElem> &userElement, Held<InstElem> &userInstance)
{
    if (users.count() == 0) {
        IVREL_REPORT(loading ? AO_ACCESS_DENIED : AO_CONNECT_REFUSED, kNoUserElement);
        if (tracing())
            IVREL_Debug("No application element of type AoUser found in service [%s].\n", 0,
                        ServiceName(environment).get());
        return false;
    }
    ApplElem *element = static_cast<ApplElem *>(users.list->objects[0]);
    if (!GetInstanceCache())
        AE_ReLoadInstances(element, FALSE);
    InstElem *instance = user ? AE_GetInstElemByName(element, user, 0) : nullptr;
    bool passed = false;
    if (!instance) {
        IVREL_REPORT(AO_WRONG_USERNAME, shown(user));
        if (tracing())
            IVREL_Debug("No instance element with name %s at application element %s.\n", 0, shown(user),
                        shown(AE_GetName(element, TRUE)));
    } else if (const char *stored =
                   static_cast<const char *>(IE_GetAttrValueByBaseAttrName(instance, "password", STRCMP_IGNORE_CASE));
               !stored) {
        IVREL_REPORT(AO_WITHOUT_PASSWORD, shown(AE_GetName(element, TRUE)));
        if (tracing())
            IVREL_Debug("No base attribute password at application element %s.\n", 0, shown(AE_GetName(element, TRUE)));
    } else if (!password) {
        passed = stored[0] == '\0';
        if (!passed) {
            IVREL_REPORT(AO_NO_PASSWORD, user);
            if (tracing())
                IVREL_Debug("No password is given.\n", 0);
        }
    } else {
        const ivrel::PasswordMatch match = ivrel::password_matches(password, stored);
        passed = match == ivrel::PasswordMatch::Yes;
        if (match == ivrel::PasswordMatch::No) {
            if (tracing())
                IVREL_Debug("The password is wrong.\n", 0);
            IVREL_REPORT(AO_WRONG_PASSWORD, user);
        }
    }
    if (!passed) {
        releaseRef(instance);
        refuse(user);
        return false;
    }
    increaseRef(element);
    userElement.object = element;
    userInstance.object = instance;
    return true;
}

// The instances pooled in the login's elements before its checks, so that
// a refused login takes out of the pools exactly what its checks added.
class PooledBefore {
public:
    // False after AO_NO_MEMORY when what is pooled cannot be noted.
    bool note(const List &elements) noexcept
    {
        try {
            for (int32_t i = 0; i < elements.count(); ++i) {
                auto *element = static_cast<ApplElem *>(elements.list->objects[i]);
                if (!element)
                    continue;
                Pool pool{element, {}};
                bool failed = false;
                List members{members_of(element, failed)};
                if (failed)
                    throw std::bad_alloc();
                for (int32_t k = 0; k < members.count(); ++k)
                    pool.had.insert(members.list->objects[k]);
                pools_.push_back(std::move(pool));
            }
        } catch (...) {
            IVREL_REPORT(AO_NO_MEMORY, "ENV_LoadSecurityInfo");
            return false;
        }
        return true;
    }

    // Takes the stored instances pooled since out of the pools.
    void drop_added() noexcept
    {
        for (const Pool &pool : pools_) {
            bool failed = false;
            List members{members_of(pool.element, failed)};
            if (failed)
                IVREL_EVENT();
            for (int32_t k = 0; k < members.count(); ++k) {
                auto *instance = static_cast<InstElem *>(members.list->objects[k]);
                if (instance && !pool.had.count(instance) && !IE_IsNew(instance))
                    AE_RemoveInstElem(pool.element, instance);
            }
        }
    }

private:
    struct Pool {
        ApplElem *element;
        std::unordered_set<void *> had;
    };

    // The pooled instances, each with a reference; failed set when the
    // pool holds some that cannot be listed.
    static ObjectList *members_of(ApplElem *element, bool &failed)
    {
        Held<Collection> pool(ivrel::element_pool(element));
        if (!pool.get() || COL_GetCount(pool.get()) <= 0)
            return nullptr;
        ObjectList *members = COL_GetObjectList(pool.get(), 0, 0);
        failed = !members;
        return members;
    }

    std::vector<Pool> pools_;
};

void superuser_login(const char *user)
{
    IVREL_REPORT(AO_SUPERUSER_LOGIN, user);
    if (tracing())
        IVREL_Debug("There is a superuser login.\n", 0);
}

// Clears the group element's selection and user group and restricts it to
// the groups related to the user instance.
bool restrict_groups(ApplElem *groups, InstElem *user)
{
    return AE_SetSelection(groups, nullptr) && AE_ResetSelectInstElem(groups) &&
           AE_SetUserGroupObject(groups, nullptr) && AE_SelectInstElemByRef(groups, user);
}

// Sets the selection on the group element and has its value lists loaded;
// false after a report.
bool load_selection(ApplElem *groups, Selection *selection)
{
    const bool loaded = AE_SetSelection(groups, selection) && AE_LoadAttrValueList(groups);
    return loaded;
}

bool defined_at(const SelectAttrValue *column, int32_t index)
{
    return !column->flags || !column->flags->stream || index >= column->flags->count ||
           column->flags->stream[index] != 0;
}

// The driver's answer to "MAX(superuser flag) over the user's groups".
bool superuser_by_query(ApplElem *groups)
{
    Held<ApplAttr> flag(attribute_by_base(groups, "superuser_flag"));
    if (!flag.get())
        return false;
    Selection *selection = SEL_Create("SuperuserFlag");
    if (!selection)
        return false;
    bool superuser = false;
    const auto elementId = static_cast<uint32_t>(AE_GetId(groups));
    if (SEL_AppendSelectedAttrAggr(selection, elementId, 0, flag.get(), SQL_AGGR_MAX, kSuperuserColumn) &&
        load_selection(groups, selection)) {
        const int32_t columns = SEL_GetSelectAttrValueCount(selection);
        for (int32_t i = 0; i < columns; ++i) {
            SelectAttrValue *column = SEL_GetSelectAttrValue(selection, i);
            if (!column || !column->name || std::strcmp(column->name, kSuperuserColumn) != 0)
                continue;
            const int32_t count = SEQ_GetCount(column->values);
            if (count < 1)
                continue;
            const DataType type = SEQ_GetDataType(column->values);
            if (type != DT_SHORT) {
                char *text = strconcat3("Unsupported datatype ", shown(DataTypeToName(type)),
                                        " for superuser flag of usergroup");
                IVREL_REPORT(AO_WRONG_DATATYPE, text ? text : "superuser flag of usergroup");
                std::free(text);
                continue;
            }
            const auto *values = static_cast<const int16_t *>(SEQ_GetValue(column->values));
            for (int32_t k = 0; values && k < count; ++k)
                if (values[k] > 0 && defined_at(column, k))
                    superuser = true;
        }
    }
    AE_SetSelection(groups, nullptr);
    SEL_Delete(selection);
    return superuser;
}

// The ids of the user's groups from the driver; a new user group (the
// placeholder alone when none came back), none after a report.
UserGroup *groups_by_query(ApplElem *groups)
{
    Held<ApplAttr> id(attribute_by_base(groups, "id"));
    if (!id.get()) {
        IVREL_REPORT(AO_NOT_FOUND, "Base attribute: id at application element AoUserGroup");
        return nullptr;
    }
    Selection *selection = SEL_Create("UsergroupIds");
    if (!selection)
        return nullptr;
    UserGroup *group = nullptr;
    bool failed = !SEL_AppendSelectedAttr(selection, id.get()) || !load_selection(groups, selection);
    const char *idName = AA_GetName(id.get(), TRUE);
    const int32_t columns = failed ? 0 : SEL_GetSelectAttrValueCount(selection);
    for (int32_t i = 0; !failed && !group && i < columns; ++i) {
        SelectAttrValue *column = SEL_GetSelectAttrValue(selection, i);
        if (!column || !column->name || !idName || std::strcmp(column->name, idName) != 0)
            continue;
        const int32_t count = SEQ_GetCount(column->values);
        if (count < 1)
            continue;
        const DataType type = SEQ_GetDataType(column->values);
        if (type != DT_LONG && type != DT_LONGLONG) {
            char *text = strconcat3("Unsupported datatype ", shown(DataTypeToName(type)), " for Id of usergroup");
            IVREL_REPORT(AO_WRONG_DATATYPE, text ? text : "Id of usergroup");
            std::free(text);
            failed = true;
            break;
        }
        group = UG_Create(count);
        const void *values = SEQ_GetValue(column->values);
        failed = !group || !values;
        for (int32_t k = 0; !failed && k < count; ++k) {
            if (type == DT_LONG) {
                failed = !UG_Add(group, static_cast<uint32_t>(static_cast<const int32_t *>(values)[k]), 0);
            } else {
                const auto whole = static_cast<uint64_t>(static_cast<const int64_t *>(values)[k]);
                failed = !UG_Add(group, static_cast<uint32_t>(whole), static_cast<uint32_t>(whole >> 32));
            }
        }
    }
    AE_SetSelection(groups, nullptr);
    SEL_Delete(selection);
    if (!failed && !group)
        group = UG_Create(0);
    if (failed && group) {
        UG_Delete(group);
        group = nullptr;
    }
    if (!group)
        IVREL_EVENT();
    return group;
}

// The driver evaluates selections: the user's groups and superuser state
// from two value-list queries.  Answers whether the login succeeds; a
// normal user's group is handed over in `group`.
bool load_groups_in_driver(ApplElem *groups, InstElem *user, const char *userName, UserGroup *&group)
{
    // A group query that cannot be restricted to the user would give every
    // group's id: the login is refused instead.
    if (!restrict_groups(groups, user)) {
        IVREL_EVENT();
        return false;
    }
    if (superuser_by_query(groups)) {
        superuser_login(userName);
        return true;
    }
    group = groups_by_query(groups);
    return group != nullptr;
}

// The kernel evaluates: the user's groups are the group instances that the
// restricted listing gives.
bool load_groups_in_kernel(Environment *environment, ApplElem *groups, InstElem *user, const char *userName,
                           UserGroup *&group)
{
    if (!GetInstanceCache())
        AE_ReLoadInstances(groups, FALSE);
    if (!restrict_groups(groups, user)) {
        IVREL_EVENT();
        return false;
    }
    List members{AE_ListInstElems(groups)};
    if (members.count() == 0) {
        IVREL_REPORT(AO_NOT_IN_USERGROUP, userName);
        if (tracing())
            IVREL_Debug("User [%s] at service [%s] not in any usergroup\n", 0, userName,
                        ServiceName(environment).get());
        return false;
    }
    UserGroup *made = UG_Create(members.count());
    if (!made) {
        IVREL_EVENT();
        return false;
    }
    const int32_t flagAt = [&] {
        Held<ApplAttr> flag(attribute_by_base(groups, "superuser_flag"));
        return flag.get() ? AE_GetAttrPosOfApplAttr(groups, flag.get()) : -1;
    }();
    bool superuser = false;
    bool added = true;
    for (int32_t i = 0; i < members.count(); ++i) {
        auto *member = static_cast<InstElem *>(members.list->objects[i]);
        if (!member)
            continue;
        const T_LONGLONG id = IE_GetId(member);
        added = UG_Add(made, id.low, id.high) && added;
        if (flagAt >= 0) {
            const auto *flag = static_cast<const int16_t *>(IE_GetAttrValueByPos(member, flagAt));
            if (flag && *flag != 0) {
                superuser = true;
                superuser_login(userName);
            }
        }
    }
    if (superuser) {
        UG_Delete(made);
    } else if (!added) {
        // A user group that lacks one of the user's groups would grant
        // less, but it would no longer say who the user is: refused.
        UG_Delete(made);
        IVREL_EVENT();
        return false;
    } else {
        group = made;
    }
    if (tracing())
        IVREL_Debug("Successfull login of user [%s] at service [%s]\n", 0, userName, ServiceName(environment).get());
    return true;
}

}  // namespace

namespace ivrel {

bool environment_refused(void *environment, const char *what) noexcept
{
    if (!environment || getObjType(environment) != OBJ_ENVIRONMENT)
        return false;
    auto *env = static_cast<Environment *>(environment);
    if (!env_has_flag(env, kEnvLoginRefused))
        return false;
    const char *name = env->root ? AE_GetName(env->root, TRUE) : nullptr;
    char *text = strconcat3(what, " through environment ", shown(name));
    char *whole = text ? strconcat(text, ", whose login was refused") : nullptr;
    IVREL_REPORT(AO_ACCESS_DENIED, whole ? whole : "Environment whose login was refused");
    std::free(whole);
    std::free(text);
    return true;
}

void drop_login_instances(Environment *environment) noexcept
{
    // Every element is looked at (a lookup by base would report the one
    // that is missing, a listing the empty pool).
    {
        Held<Collection> pool(ENV_GetPool(environment));
        if (!pool.get() || COL_GetCount(pool.get()) <= 0)
            return;
    }
    List elements{ENV_ListApplElems(environment)};
    for (int32_t i = 0; i < elements.count(); ++i) {
        auto *element = static_cast<ApplElem *>(elements.list->objects[i]);
        const int32_t base = element ? AE_GetBeId(element) : 0;
        if (base == BE_ID_AoUser || base == BE_ID_AoUserGroup)
            AE_ReLoadInstances(element, FALSE);
    }
}

}  // namespace ivrel

extern "C" IVREL_API ivbool ENV_CheckUser(Environment *environment, const char *user, const char *password) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissingEnvironment, kWrongEnvironment, FALSE);
    List users{ENV_ListApplElemsByBeId(environment, BE_ID_AoUser)};
    attach_elements(users, nullptr);
    Held<ApplElem> userElement;
    Held<InstElem> userInstance;
    return check_user(environment, user, password, false, users, userElement, userInstance) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_LoadSecurityInfo(Environment *environment, const char *user,
                                                 const char *password) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissingEnvironment, kWrongEnvironment, FALSE);
    List users{ENV_ListApplElemsByBeId(environment, BE_ID_AoUser)};
    List groupElements{ENV_ListApplElemsByBeId(environment, BE_ID_AoUserGroup)};
    attach_elements(users, &groupElements);
    ENV_SetUserGroupObject(environment, nullptr);
    ENV_SetAccessKeyList(environment, nullptr);
    PooledBefore before;
    if (!before.note(users) || !before.note(groupElements)) {
        IVREL_EVENT();
        return FALSE;
    }
    Held<ApplElem> userElement;
    Held<InstElem> userInstance;
    if (!check_user(environment, user, password, true, users, userElement, userInstance)) {
        before.drop_added();
        return FALSE;
    }
    if (groupElements.count() != 1) {
        if (groupElements.count() == 0)
            IVREL_REPORT(AO_ACCESS_DENIED, nullptr);
        else
            IVREL_REPORT(AO_TO_MUCH_ELEMENTS, "AoUserGroup");
        if (tracing())
            IVREL_Debug("No application element of type AoUserGroup found in service [%s].\n", 0,
                        ServiceName(environment).get());
        releaseRef(userInstance.release());
        before.drop_added();
        return FALSE;
    }
    auto *groups = static_cast<ApplElem *>(groupElements.list->objects[0]);
    // The group element's selection state is the caller's again afterwards.
    SavedSelect *saved = AE_SaveSelect(groups);
    UserGroup *group = nullptr;
    // The superuser flag is asked of the driver as the aggregate "MAX(...)"
    // of the user's groups; a word under which the kernel builds the value
    // lists from the driver's listing would answer it with no such column,
    // and a superuser would log in as a normal user of its groups.  The
    // kernel then reads the listed groups itself.
    const uint32_t word = AE_GetDriverSelection(groups);
    const bool loggedIn = (word & kDriverEvaluates) && (word & kDriverFillsValueLists)
                              ? load_groups_in_driver(groups, userInstance.get(), user, group)
                              : load_groups_in_kernel(environment, groups, userInstance.get(), user, group);
    AE_RestoreSelect(groups, saved);
    if (group) {
        // The environment takes the creator's reference.
        ENV_SetUserGroupObject(environment, group);
        UG_Delete(group);
    }
    if (!loggedIn) {
        releaseRef(userInstance.release());
        before.drop_added();
    }
    return loggedIn ? TRUE : FALSE;
}
