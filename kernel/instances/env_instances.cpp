// The environment's writes of instances through the storage driver: the
// rights test before the put, and the stored marks or the pool removal
// that follow an accepted put.
#include <cstdint>

#include "internal/collection_scope.h"
#include "internal/environment.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_elem.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_user_group.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

constexpr int32_t kModeMask = 0x1ff;
constexpr int32_t kPutDelete = 0x1;
constexpr int32_t kPutInsert = 0x2;
constexpr int32_t kPutUpdate = 0x8;
constexpr int32_t kFatherSide = 0x2;  // the instance side of the rights test is the father's list

constexpr uint32_t kRightUpdate = 2;
constexpr uint32_t kRightDelete = 8;

// The rights a put of that mode needs: on the element's list and on the
// instance side.  A mode that needs none is granted by no list.
struct NeededRights {
    uint32_t element;
    uint32_t instance;
};

NeededRights needed_rights(int32_t mode)
{
    switch (mode & kModeMask) {
    case kPutDelete: return {kRightUpdate, kRightDelete};
    case kPutInsert:
    case kPutUpdate: return {kRightUpdate, kRightUpdate};
    default: return {0, 0};
    }
}

// Whether the list (none: the side passes) grants the keys the right.
bool granted(AccessControlList *list, AccessKeyList *keys, uint32_t right)
{
    if (!list)
        return true;
    return (ACL_GetAccessRight(list, keys) & right) != 0;
}

// The access-control list of the instance side: the father's when the mode
// has bit 0x2, else the instance's own; nullptr when there is none (also
// for an instance without father).  A reference for the caller.  *decided
// turns false when the father could not be looked up (an error reported
// while none was found, such as memory running out or a lookup through the
// driver failing): the test cannot tell "no father" then and refuses.
AccessControlList *instance_side_list(InstElem *instance, int32_t mode, bool *decided)
{
    *decided = true;
    if (!(mode & kFatherSide))
        return IE_GetAccessControlList(instance);
    ThreadErrorRecord *record = ERR_GetThreadError();
    if (!record) {
        *decided = false;
        return nullptr;
    }
    const uint8_t occurred = record->occurred;
    record->occurred = 0;
    InstElem *father = IE_GetFather(instance);
    const bool failed = !father && record->occurred && ERR_isError(record->lastCode);
    record->occurred |= occurred;
    if (!father) {
        *decided = !failed;
        return nullptr;
    }
    AccessControlList *list = IE_GetAccessControlList(father);
    releaseRef(father);
    return list;
}

// The rights test, run while the environment holds access keys or a user
// group: true when the put may go on, false after the reports.
bool rights_allow(Environment *environment, InstElem *instance, ApplElem *element, int32_t mode)
{
    if (!ivrel::environment_has_access_keys(environment)) {
        UserGroup *group = ENV_GetUserGroupObject(environment);
        releaseRef(group);
        if (!group)
            return true;
    }
    if (!element) {
        IVREL_EVENT();
        return false;
    }
    const NeededRights needed = needed_rights(mode);
    AccessControlList *elementList = AE_GetAccessControlList(element);
    bool decided = true;
    AccessControlList *instanceList = instance_side_list(instance, mode, &decided);
    bool allowed = decided;
    if (decided && (elementList || instanceList)) {
        // Keys that cannot be made grant nothing: every list that exists
        // then refuses.
        AccessKeyList *keys = ENV_GetAccessKeyList(environment, nullptr);
        allowed = keys && granted(elementList, keys, needed.element) && granted(instanceList, keys, needed.instance);
        AccessKeyListDelete(keys);
    }
    releaseRef(elementList);
    releaseRef(instanceList);
    if (!allowed) {
        IVREL_REPORT(AO_ACCESS_DENIED, "Application Element");
        IVREL_EVENT();
    }
    return allowed;
}

// The put of one instance, its argument checks done: rights test, driver
// put, bookkeeping.  False after the reports.
bool put_instance(Environment *environment, Driver *driver, InstElem *instance, int32_t mode)
{
    ApplElem *element = IE_GetApplElem(instance);
    bool put = rights_allow(environment, instance, element, mode);
    {
        // A put that writes the instance holds its attributes through the
        // driver's put and the stored marks that follow: the driver's row
        // and the marks see the same attributes, and the collection is
        // taken once for both.
        ivrel::HeldCollection held(put && !(mode & kPutDelete) ? instance->attributes : nullptr);
        if (put && !DRV_PutObject(driver, environment, instance, mode)) {
            IVREL_EVENT();
            put = false;
        }
        if (put && element && !(mode & kPutDelete))
            IE_SetStored(instance, TRUE);
    }
    if (put && element && (mode & kPutDelete) && !IE_IsView(instance))
        AE_RemoveInstElem(element, instance);
    releaseRef(element);
    return put;
}

}  // namespace

extern "C" IVREL_API ivbool ENV_PutInstElem(Environment *environment, InstElem *instance, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Driver *driver = ENV_GetDriver(environment);
    if (!driver) {
        IVREL_REPORT(AO_NO_DRIVER, "ENV_PutInstElem");
        return FALSE;
    }
    ivbool result = FALSE;
    if (ivrel::check_object(instance, OBJ_INSTELEM, "Instance element", "expected: IE, input: %d", __FILE__, __LINE__))
        result = put_instance(environment, driver, instance, mode) ? TRUE : FALSE;
    releaseRef(driver);
    return result;
}

extern "C" IVREL_API ivbool ENV_PutInstElems(Environment *environment, ApplElem *element, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Driver *driver = ENV_GetDriver(environment);
    if (!driver) {
        IVREL_REPORT(AO_NO_DRIVER, "ENV_PutInstElems");
        return FALSE;
    }
    if (!ivrel::check_object(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d", __FILE__,
                             __LINE__)) {
        releaseRef(driver);
        return FALSE;
    }
    ivbool result = TRUE;
    int32_t position = 0;
    InstElem *instance = AE_GetInstElem(element, position);
    while (instance) {
        result = put_instance(environment, driver, instance, mode) ? TRUE : FALSE;
        if (!result)
            IVREL_EVENT();
        // A deleted instance left the pool and the next one moved up to its
        // position; otherwise the walk goes on behind it.
        InstElem *next = AE_GetInstElem(element, position);
        if (next == instance) {
            releaseRef(next);
            next = AE_GetInstElem(element, ++position);
        }
        releaseRef(instance);
        instance = next;
    }
    releaseRef(driver);
    return result;
}
