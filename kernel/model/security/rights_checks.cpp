// The rights checks of a user group on application elements and attributes,
// and the removal of the elements a logged-in user may not see.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model/application/appl_elem.h"
#include "model/environment/environment.h"
#include "objects/held.h"
#include "instances/inst_elem_relations.h"
#include "objects/object_check.h"
#include "model/security/user_group.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"

namespace {

constexpr int32_t kElementSecurity = 1;
constexpr int32_t kAttributeSecurity = 4;
constexpr int32_t kDeniedTraceLevel = 4;

using ivrel::Held;

// A user's access keys, deleted at the end of the scope.
struct Keys {
    AccessKeyList *list;
    explicit Keys(AccessKeyList *made) : list(made) {}
    ~Keys() { AccessKeyListDelete(list); }
    Keys(const Keys &) = delete;
    Keys &operator=(const Keys &) = delete;
};

const char *shown(const char *text) { return text ? text : ""; }

// Reports AO_ACCESS_DENIED with the formatted text and traces the refusal
// from debug level 4.  Only names reach the text, never values.
void deny(const char *format, ...) IVREL_TRACE_PRINTF(1, 2);
void deny(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    char *text = length >= 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (text)
        std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    IVREL_REPORT(AO_ACCESS_DENIED, text ? text : format);
    if (GetDebugLevel() >= kDeniedTraceLevel)
        IVREL_Debug("Error:\tAccess denied %s\n", 0, text ? text : format);
    std::free(text);
}

const char *action_of(uint32_t rights) { return UG_GetActionString(static_cast<int32_t>(rights)); }

// The rights the group's keys give on the list; 0 without a list.  Keys
// that cannot be had (reported) give no rights and set failed.
uint32_t rights_on(UserGroup *group, AccessControlList *list, bool &failed)
{
    failed = false;
    if (!list)
        return 0;
    // The group's shared keys: the check only reads them.
    const ivrel::GroupKeys keys(group);
    if (!keys.list()) {
        failed = true;
        return 0;
    }
    return ACL_GetAccessRight(list, const_cast<AccessKeyList *>(keys.list()));
}

// The refusal of a check that could not decide: what could not be read is
// reported first, then AO_ACCESS_DENIED names the object and the cause.
void deny_undecided(uint32_t rights, const char *object, const char *cause)
{
    deny("%s access to %s refused: %s", action_of(rights), object, cause);
}

constexpr const char *kNoKeys = "the user's access keys cannot be read";

// The base elements whose elements anyone may read: the basic structure.
bool always_readable(ApplElem *element)
{
    // The base element's id is read in place (an element without one reads
    // as AoAny, not among these); with the reference count traces on (debug
    // level 16) the base is taken and given back, as the trace shows it.
    int32_t id = 0;
    if (GetDebugLevel() >= 16) {
        BaseElem *base = AE_GetBaseElem(element);
        if (!base)
            return false;
        id = BE_GetId(base);
        releaseRef(base);
    } else {
        id = AE_GetBeId(element);
    }
    static constexpr int32_t kReadable[] = {
        BE_ID_AoTest,      BE_ID_AoSubTest,  BE_ID_AoMeasurement, BE_ID_AoMeasurementQuantity, BE_ID_AoUser,
        BE_ID_AoUserGroup, BE_ID_AoQuantity, BE_ID_AoUnit,        BE_ID_AoPhysicalDimension,   BE_ID_AoEnvironment};
    return std::find(std::begin(kReadable), std::end(kReadable), id) != std::end(kReadable);
}

bool is_one_of(const char *name, std::initializer_list<const char *> words)
{
    if (!name)
        return false;
    for (const char *word : words) {
        if (StringCompare(name, word, STRCMP_IGNORE_CASE) == 0)
            return true;
    }
    return false;
}

// READ alone on these needs no check of the element or the attribute.
bool read_without_check(ApplAttr *attribute, const char *baseName)
{
    if (is_one_of(baseName, {"id", "name", "version", "objecttype"}))
        return true;
    ApplRef *reference = AA_GetReference(attribute);
    if (!reference)
        return false;
    BaseRef *baseRef = AR_GetBaseRef(reference);
    releaseRef(reference);
    if (!baseRef)
        return false;
    releaseRef(baseRef);
    return true;
}

// The element check of an attribute: by the security level of its element.
bool check_by_element(UserGroup *group, ApplAttr *attribute, uint32_t rights)
{
    ApplElem *element = AA_GetApplElem(attribute);
    if (!element) {
        IVREL_EVENT();
        return false;
    }
    Held heldElement(element);
    const int32_t level = AE_GetSecurityLevel(element);
    if (level == 0) {
        if (!UG_CheckApplElem(group, element, rights)) {
            IVREL_EVENT();
            return false;
        }
        return true;
    }
    if ((level & kAttributeSecurity) == 0)
        return true;
    AccessControlList *list = AA_GetAccessControlList(attribute);
    Held heldList(list);
    bool failed = false;
    if ((rights_on(group, list, failed) & rights) != 0)
        return true;
    if (failed)
        deny_undecided(rights, shown(AA_GetName(attribute, TRUE)), kNoKeys);
    else
        deny("%s access to %s of %s ", action_of(rights), shown(AA_GetName(attribute, TRUE)),
             shown(AE_GetName(element, TRUE)));
    IVREL_EVENT();
    return false;
}

// Whether the user with these keys keeps the element after the login.
bool keeps(ApplElem *element, int32_t security, AccessKeyList *keys)
{
    AccessControlList *list = AE_GetAccessControlList(element);
    if (!list)
        return false;
    Held heldList(list);
    if (ACL_GetAccessRight(list, keys) == 0)
        return false;
    return (security & kAttributeSecurity) == 0 || AE_SecureAttributes(element);
}

// The user's keys: a copy of the environment's access-key list, taken under
// the lock of the environment's keys, when it has one; else those of its
// user group.  `restricted` tells whether the environment has either; a
// restricted environment without keys could not make them.
AccessKeyList *user_keys(Environment *environment, bool &restricted)
{
    AccessKeyList *keys = ivrel::environment_access_keys(environment, restricted);
    if (restricted)
        return keys;
    UserGroup *group = ENV_GetUserGroupObject(environment);
    if (!group)
        return nullptr;
    restricted = true;
    keys = UG_GetAccessKeyList(group);
    releaseRef(group);
    return keys;
}

struct Pooled {
    ApplElem *element;
    int32_t level;
};

// ---- users and user groups -------------------------------------------------------
//
// Users, user groups, their membership and the superuser flag are what every
// rights check rests on.  A user with a group (a superuser has none) changes
// them only where an access-control list grants the change explicitly,
// whatever the element's security level says otherwise: no list grants
// nothing.

constexpr uint32_t kChangeRights = ACL_RIGHT_UPDATE | ACL_RIGHT_INSERT | ACL_RIGHT_DELETE | ACL_RIGHT_GRANT;
constexpr int32_t kListsOfInstances = 2;
constexpr const char *kGuardedCause =
    "users and user groups are changed by a superuser or where an access list grants it";

// Whether the rights ask a change of an element of users or user groups
// (without element: whether they ask a change at all).
bool guarded_change(ApplElem *element, uint32_t rights)
{
    if ((rights & kChangeRights) == 0)
        return false;
    if (!element)
        return true;
    const int32_t base = AE_GetBeId(element);
    return base == BE_ID_AoUser || base == BE_ID_AoUserGroup;
}

// Whether the list gives the group every change right asked; a list that
// cannot be read (the keys) sets failed.
bool list_grants(UserGroup *group, AccessControlList *list, uint32_t rights, bool &failed)
{
    const uint32_t asked = rights & kChangeRights;
    bool unread = false;
    const uint32_t given = rights_on(group, list, unread);
    failed = failed || unread;
    return !unread && (given & asked) == asked;
}

// The element's part: its own list grants, or (no insertion asked) the
// element's instances carry lists of their own, which then decide alone.
bool guard_element(UserGroup *group, ApplElem *element, uint32_t rights)
{
    AccessControlList *list = AE_GetAccessControlList(element);
    Held heldList(list);
    bool failed = false;
    if (list_grants(group, list, rights, failed))
        return true;
    if (!failed && (rights & ACL_RIGHT_INSERT) == 0 && (AE_GetSecurityLevel(element) & kListsOfInstances) != 0)
        return true;
    if (failed)
        deny_undecided(rights, shown(AE_GetName(element, TRUE)), kNoKeys);
    else
        deny("%s access to %s refused: %s", action_of(rights), shown(AE_GetName(element, TRUE)), kGuardedCause);
    IVREL_EVENT();
    return false;
}

// The instance's part: the element's list or the instance's own grants.  A
// new instance was granted by the insertion.
bool guard_instance(UserGroup *group, InstElem *instance, ApplElem *element, uint32_t rights)
{
    if (IE_IsNew(instance))
        return true;
    bool failed = false;
    {
        AccessControlList *list = AE_GetAccessControlList(element);
        Held heldList(list);
        if (list_grants(group, list, rights, failed))
            return true;
    }
    if (!failed) {
        AccessControlList *list = IE_GetAccessControlList(instance);
        Held heldList(list);
        if (list_grants(group, list, rights, failed))
            return true;
    }
    if (failed)
        deny_undecided(rights, shown(IE_GetName(instance)), kNoKeys);
    else
        deny("%s access to %s of %s refused: %s", action_of(rights), shown(IE_GetName(instance)),
             shown(AE_GetName(element, TRUE)), kGuardedCause);
    IVREL_EVENT();
    return false;
}

}  // namespace

extern "C" IVREL_API ivbool UG_CheckApplElem(UserGroup *group, ApplElem *element, uint32_t rights) noexcept
{
    IVREL_CHECK_OBJ(group, OBJ_USERGROUP, "UserGroup", "UG", FALSE);
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    if (rights == ACL_RIGHT_READ && always_readable(element))
        return TRUE;
    if (guarded_change(element, rights) && !guard_element(group, element, rights))
        return FALSE;
    const int32_t level = AE_GetSecurityLevel(element);
    if (level == 0) {
        // Security taken from the fathers: what cannot be looked up refuses.
        const ivrel::ParentSecurity above = ivrel::security_on_parent(element);
        if (above == ivrel::ParentSecurity::None)
            return TRUE;
        bool failed = above == ivrel::ParentSecurity::Unknown;
        ApplElem *father = failed ? nullptr : ivrel::father_of(element, failed);
        if (failed) {
            deny_undecided(rights, shown(AE_GetName(element, TRUE)), "the security of its fathers cannot be read");
            IVREL_EVENT();
            return FALSE;
        }
        if (!father || father == element) {
            if (father)
                releaseRef(father);
            return TRUE;
        }
        const ivbool granted = UG_CheckApplElem(group, father, rights);
        releaseRef(father);
        if (!granted)
            IVREL_EVENT();
        return granted;
    }
    if ((level & kElementSecurity) == 0)
        return TRUE;
    AccessControlList *list = AE_GetAccessControlList(element);
    Held heldList(list);
    bool failed = false;
    if ((rights_on(group, list, failed) & rights) != 0)
        return TRUE;
    if (failed)
        deny_undecided(rights, shown(AE_GetName(element, TRUE)), kNoKeys);
    else
        deny("%s access to %s ", action_of(rights), shown(AE_GetName(element, TRUE)));
    IVREL_EVENT();
    return FALSE;
}

extern "C" IVREL_API ivbool UG_CheckApplAttr(UserGroup *group, ApplAttr *attribute, uint32_t rights) noexcept
{
    IVREL_CHECK_OBJ(group, OBJ_USERGROUP, "UserGroup", "UG", FALSE);
    IVREL_CHECK_OBJ(attribute, OBJ_APPLATTR, "Application attribute", "AA", FALSE);
    const char *baseName = AA_GetBaseAttrName(attribute, TRUE);
    // A password is refused whatever else is asked: its element's rule for
    // users (see UG_CheckApplElem) would only hide that cause.
    if (is_one_of(baseName, {"password"}) && guarded_change(nullptr, rights)) {
        deny("%s access to base attribute: %s", action_of(rights), baseName);
        IVREL_EVENT();
        return FALSE;
    }
    const bool skip = rights == ACL_RIGHT_READ && read_without_check(attribute, baseName);
    if (!skip && !check_by_element(group, attribute, rights))
        return FALSE;
    if (is_one_of(baseName, {"password"})) {
        deny("%s access to base attribute: %s", action_of(rights), baseName);
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

namespace {

constexpr int32_t kInstanceSecurity = 2;

}  // namespace

namespace {

constexpr const char *kOwnFather = "Instance element is its own father";

// What the check of one instance of the father walk decided.
enum class Verdict { Granted, Refused, ByFather };

// The check of one instance: granted, refused (reported), or left to its
// father instance (handed over in `father` with a reference).
Verdict check_one(UserGroup *group, InstElem *instance, uint32_t rights, InstElem *&father)
{
    father = nullptr;
    if (IE_IsNew(instance))
        return Verdict::Granted;
    ApplElem *element = IE_GetApplElem(instance);
    if (!element) {
        IVREL_EVENT();
        return Verdict::Refused;
    }
    Held heldElement(element);
    const int32_t level = AE_GetSecurityLevel(element);
    if (level == 0 || level == kAttributeSecurity) {
        const ivrel::ParentSecurity above = ivrel::security_on_parent(element);
        if (above == ivrel::ParentSecurity::None)
            return Verdict::Granted;
        if (above == ivrel::ParentSecurity::Unknown) {
            deny_undecided(rights, shown(AE_GetName(element, TRUE)), "the security of its fathers cannot be read");
            IVREL_EVENT();
            return Verdict::Refused;
        }
        bool ownFather = false;
        bool fatherFailed = false;
        bool fatherUnseen = false;
        father = ivrel::father_of(instance, ownFather, fatherFailed, &fatherUnseen);
        if (ownFather) {
            // A father met before (the instance itself): nothing decides.
            deny("%s", kOwnFather);
            IVREL_EVENT();
            return Verdict::Refused;
        }
        if (fatherFailed) {
            deny_undecided(rights, shown(IE_GetName(instance)), "its father cannot be looked up");
            IVREL_EVENT();
            return Verdict::Refused;
        }
        if (fatherUnseen) {
            // A father the user cannot see gives the user nothing.
            deny("%s access to %s refused: its father is not readable", action_of(rights), shown(IE_GetName(instance)));
            IVREL_EVENT();
            return Verdict::Refused;
        }
        return father ? Verdict::ByFather : Verdict::Granted;
    }
    if ((level & kInstanceSecurity) == 0)
        return Verdict::Granted;
    AccessControlList *list = IE_GetAccessControlList(instance);
    Held heldList(list);
    bool failed = false;
    if ((rights_on(group, list, failed) & rights) != 0)
        return Verdict::Granted;
    if (failed)
        deny_undecided(rights, shown(IE_GetName(instance)), kNoKeys);
    else
        deny("%s access to %s of %s ", action_of(rights), shown(IE_GetName(instance)),
             shown(AE_GetName(element, TRUE)));
    IVREL_EVENT();
    return Verdict::Refused;
}

}  // namespace

extern "C" IVREL_API ivbool UG_CheckInstElem(UserGroup *group, InstElem *instance, uint32_t rights) noexcept
{
    IVREL_CHECK_OBJ(group, OBJ_USERGROUP, "UserGroup", "UG", FALSE);
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    if (ApplElem *element = IE_GetApplElem(instance)) {
        Held heldElement(element);
        if (guarded_change(element, rights) && !guard_instance(group, instance, element, rights))
            return FALSE;
    }
    // Up the fathers, each held while the walk goes on; fathers that lead
    // back to an instance met before decide nothing and refuse.
    std::vector<InstElem *> met;
    ivbool granted = FALSE;
    InstElem *current = instance;
    increaseRef(current);
    try {
        for (;;) {
            met.push_back(current);
            InstElem *father = nullptr;
            const Verdict verdict = check_one(group, current, rights, father);
            if (verdict != Verdict::ByFather) {
                granted = verdict == Verdict::Granted ? TRUE : FALSE;
                break;
            }
            if (std::find(met.begin(), met.end(), father) != met.end()) {
                releaseRef(father);
                deny("%s", kOwnFather);
                IVREL_EVENT();
                break;
            }
            current = father;
        }
    } catch (...) {
        // The one not yet among those met.
        releaseRef(current);
        IVREL_REPORT(AO_NO_MEMORY, "UG_CheckInstElem");
        deny_undecided(rights, shown(IE_GetName(instance)), "its fathers cannot be walked");
        IVREL_EVENT();
        granted = FALSE;
    }
    for (InstElem *held : met)
        releaseRef(held);
    return granted;
}

namespace {

// The element's driver filters id lists itself (DriverSelection bit).
constexpr uint32_t kDriverFiltersIds = 0x100;

}  // namespace

extern "C" IVREL_API ivbool UG_CheckIdList(UserGroup *group, ApplElem *element, int32_t *count, T_LONGLONG *ids,
                                           uint32_t rights) noexcept
{
    IVREL_CHECK_OBJ(group, OBJ_USERGROUP, "UserGroup", "UG", FALSE);
    if (element)
        IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    if (!element || !count || *count <= 0 || !ids) {
        // Only recorded.
        const int32_t recorded = count && ids ? std::max(*count, 0) : 0;
        return ivrel::user_group_set_pending(group, element, ids, recorded, rights) ? TRUE : FALSE;
    }
    if (ivrel::user_group_count(group) == 0) {
        std::fill(ids, ids + *count, T_LONGLONG{0, 0});
        *count = 0;
        ivrel::user_group_set_rights(group, rights);
        return FALSE;
    }
    if (AE_GetDriverSelection(element) & kDriverFiltersIds) {
        // The driver reads the pending check and leaves its answer in the
        // group's own copy of the ids, which goes back into the caller's
        // array.
        if (!ivrel::user_group_set_pending(group, element, ids, *count, rights)) {
            IVREL_EVENT();
            return FALSE;
        }
        if (!AE_LoadObject(element, group)) {
            IVREL_EVENT();
            return FALSE;
        }
        *count = ivrel::user_group_copy_pending(group, ids);
        return TRUE;
    }
    ivrel::user_group_set_rights(group, rights);
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; ++i) {
        // An id without an instance the user can reach (none stored, one
        // the load left out for the user, a lookup that failed) cannot be
        // checked: it goes.
        bool allowed = false;
        if (InstElem *instance = AE_GetInstElemById(element, ids[i])) {
            allowed = UG_CheckInstElem(group, instance, rights) != FALSE;
            releaseRef(instance);
        }
        if (allowed)
            ids[kept++] = ids[i];
    }
    *count = kept;
    return TRUE;
}

extern "C" IVREL_API ivbool ENV_SecureApplElems(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, "Environment", "Expected: ENV, input: %d", FALSE);
    bool restricted = false;
    Keys keys(user_keys(environment, restricted));
    if (!keys.list) {
        if (!restricted)
            return TRUE;
        IVREL_EVENT();
        return FALSE;
    }
    Collection *pool = environment->pool;
    if (!pool)
        return TRUE;
    AttachObject(pool);
    ObjectList *elements = COL_GetObjectList(pool, 0, COL_GetCount(pool) - 1);
    if (!elements) {
        DetachObject(pool);
        IVREL_EVENT();
        return FALSE;
    }
    Pooled *order =
        static_cast<Pooled *>(std::calloc(static_cast<size_t>(std::max(elements->count, 1)), sizeof(Pooled)));
    if (!order) {
        DetachObject(pool);
        ObjectListDelete(elements);
        IVREL_REPORT(AO_NO_MEMORY, "ENV_SecureApplElems");
        return FALSE;
    }
    int32_t secured = 0;
    for (int32_t i = 0; i < elements->count; ++i) {
        ApplElem *element = static_cast<ApplElem *>(elements->objects[i]);
        if (element && (AE_GetSecurityLevel(element) & kElementSecurity) != 0)
            order[secured++] = Pooled{element, AE_GetLevel(element)};
    }
    // The deepest elements first, in pool order within a level.
    std::stable_sort(order, order + secured, [](const Pooled &a, const Pooled &b) { return a.level > b.level; });
    bool removed = false;
    for (int32_t i = 0; i < secured; ++i) {
        ApplElem *element = order[i].element;
        if (keeps(element, AE_GetSecurityLevel(element), keys.list))
            continue;
        if (ENV_RemoveApplElem(environment, element))
            removed = true;
    }
    std::free(order);
    ObjectListDelete(elements);
    DetachObject(pool);
    return removed ? ENV_LinkApplElems(environment) : TRUE;
}
