// The environment's put operations: its writes of structure and security
// changes through the storage driver, and the pool and enumeration list
// changes that follow an accepted put.
#include <cstdint>

#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "objects/object_check.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

constexpr int32_t kPutDelete = 0x1;
constexpr int32_t kPutInsert = 0x2;

// Whether the collection (none: empty) holds the object itself.  The
// calling thread holds the collection meanwhile; one it held before stays
// held.
bool holds(Collection *collection, void *object)
{
    if (!collection)
        return false;
    ivrel::HeldCollection held(collection);
    return COL_ObjectIn(collection, object) != FALSE;
}

// The driver's put of the object: false after the reports when there is no
// driver or the driver refuses.  `routine` names the caller in the report of
// a missing driver.
bool driver_put(Environment *environment, void *object, int32_t mode, const char *routine)
{
    Driver *driver = ENV_GetDriver(environment);
    if (!driver) {
        IVREL_REPORT(AO_NO_DRIVER, routine);
        return false;
    }
    const ivbool put = DRV_PutObject(driver, environment, object, mode);
    DRV_Delete(driver);
    if (!put)
        IVREL_EVENT();
    return put != FALSE;
}

// While access keys are in force the structure may not change: false after
// AO_ACCESS_DENIED and AO_EVENT.
bool structure_locked(Environment *environment)
{
    if (!ivrel::environment_has_access_keys(environment))
        return false;
    IVREL_REPORT(AO_ACCESS_DENIED, "Modify of application structure");
    IVREL_EVENT();
    return true;
}

// The put of an object whose security settings changed.
ivbool put_security(Environment *environment, void *object, int32_t mode, const char *routine)
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    if (!environment->driver) {
        IVREL_REPORT(AO_NO_DRIVER, routine);
        return FALSE;
    }
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "AnyObj");
        return FALSE;
    }
    return driver_put(environment, object, mode, routine) ? TRUE : FALSE;
}

// An element the driver has inserted: pooled when it is not yet, and given
// the environment's driver.
bool pool_inserted(Environment *environment, ApplElem *element)
{
    if (!holds(environment->pool, element) && !ENV_AddApplElem(environment, element))
        return false;
    Driver *driver = ENV_GetDriver(environment);
    const ivbool set = AE_SetDriver(element, driver);
    releaseRef(driver);
    return set != FALSE;
}

}  // namespace

extern "C" IVREL_API ivbool ENV_PutApplElem(Environment *environment, ApplElem *element, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    if (!environment->driver) {
        IVREL_REPORT(AO_NO_DRIVER, "ENV_PutApplElem");
        return FALSE;
    }
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    if (structure_locked(environment))
        return FALSE;
    if (!driver_put(environment, element, mode, "ENV_PutApplElem"))
        return FALSE;
    if (mode & kPutInsert) {
        if (!pool_inserted(environment, element)) {
            IVREL_EVENT();
            return FALSE;
        }
    } else if (mode & kPutDelete) {
        ENV_RemoveApplElem(environment, element);
        // A deleted environment element is the root no more: kept there, it
        // and the environment would hold each other for good (its back
        // reference), and the whole environment would never be given back.
        if (environment->root == element) {
            environment->root = nullptr;
            releaseRef(element);
        }
    }
    return TRUE;
}

extern "C" IVREL_API ivbool ENV_PutEnumDef(Environment *environment, EnumDef *definition, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    if (!environment->driver) {
        IVREL_REPORT(AO_NO_DRIVER, "ENV_PutEnumDef");
        return FALSE;
    }
    IVREL_CHECK_OBJ(definition, OBJ_ENUMDEF, "Enumeration Definition", "ED", FALSE);
    if (structure_locked(environment))
        return FALSE;
    if (!driver_put(environment, definition, mode, "ENV_PutEnumDef"))
        return FALSE;
    if (mode & kPutInsert) {
        if (!holds(environment->enumerations, definition) && !ENV_AddEnumDef(environment, definition)) {
            IVREL_EVENT();
            return FALSE;
        }
    } else if (mode & kPutDelete) {
        ENV_RemoveEnumDef(environment, ED_GetName(definition, TRUE));
    }
    return TRUE;
}

extern "C" IVREL_API ivbool ENV_PutAccessControlList(Environment *environment, void *object, int32_t mode) noexcept
{
    return put_security(environment, object, mode, "ENV_PutAccessControlList");
}

extern "C" IVREL_API ivbool ENV_PutInitialRights(Environment *environment, void *object, int32_t mode) noexcept
{
    return put_security(environment, object, mode, "ENV_PutInitialRights");
}

extern "C" IVREL_API ivbool ENV_PutInitialRightRef(Environment *environment, void *object, int32_t mode) noexcept
{
    return put_security(environment, object, mode, "ENV_PutInitialRightRef");
}

extern "C" IVREL_API ivbool ENV_PutSecurityLevel(Environment *environment, void *object, int32_t mode) noexcept
{
    return put_security(environment, object, mode, "ENV_PutSecurityLevel");
}
