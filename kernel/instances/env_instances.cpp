// The environment's writes of instances, local columns and submatrices
// through the storage driver: the rights test before the put, and the
// stored marks or the removals from pool or owner that follow an accepted
// put.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "instances/inst_elem.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "measurement/submatrix.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_elem.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_user_group.h"

#include "platform/thread.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

constexpr int32_t kModeMask = 0x1ff;
constexpr int32_t kPutDelete = 0x1;
constexpr int32_t kPutInsert = 0x2;
constexpr int32_t kPutUpdate = 0x8;
constexpr int32_t kFatherSide = 0x2;         // the instance side of the rights test is the father's list
constexpr int32_t kInCommit = 0x200;         // the put joins the running commit
constexpr uint32_t kDriverCommits = 0x2000;  // the driver gathers a commit's puts under its marks

constexpr int32_t kMeasurementBase = 3;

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

// The instance's own list for the rights test; *decided turns false when
// its load failed and gave none (the test cannot tell "no list" then).
AccessControlList *list_for_test(InstElem *instance, bool *decided)
{
    bool failed = false;
    AccessControlList *list = ivrel::instance_access_list(instance, failed);
    *decided = !failed;
    return list;
}

// The access-control list of the instance side: the father's when the mode
// has bit 0x2, else the instance's own; nullptr when there is none (also
// for an instance without father).  A reference for the caller.  *decided
// turns false when the father could not be looked up (an error reported
// while none was found, such as memory running out or a lookup through the
// driver failing), or when the list's load failed and gave none: the test
// cannot tell "no father" or "no list" then and refuses.
AccessControlList *instance_side_list(InstElem *instance, int32_t mode, bool *decided)
{
    *decided = true;
    if (!(mode & kFatherSide))
        return list_for_test(instance, decided);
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
    AccessControlList *list = list_for_test(father, decided);
    releaseRef(father);
    return list;
}

// Whether puts are tested against the rights: while the environment holds
// access keys or a user group.  While no environment holds either, that is
// known without the fields' locks.
bool rights_tested(Environment *environment)
{
    if (!ivrel::rights_may_be_held())
        return false;
    if (ivrel::environment_has_access_keys(environment))
        return true;
    UserGroup *group = ENV_GetUserGroupObject(environment);
    releaseRef(group);
    return group != nullptr;
}

void report_refusal()
{
    IVREL_REPORT(AO_ACCESS_DENIED, "Application Element");
    IVREL_EVENT();
}

// The rights test of a put while rights are tested (rights_tested): true
// when the put may go on, false after the reports.
bool rights_allow_tested(Environment *environment, InstElem *instance, ApplElem *element, int32_t mode)
{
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
    if (!allowed)
        report_refusal();
    return allowed;
}

// The rights test, run while the environment holds access keys or a user
// group: true when the put may go on, false after the reports.
bool rights_allow(Environment *environment, InstElem *instance, ApplElem *element, int32_t mode)
{
    return !rights_tested(environment) || rights_allow_tested(environment, instance, element, mode);
}

// The mode in which a write of the measurement's data is tested on the
// measurement instance: inserting, updating or deleting a submatrix or a
// column changes the measurement, which stays where it is, so each is
// tested as an update of it (UPDATE on the element's list and on the
// measurement's own list, never its father's); any other mode needs no
// right, so that any list there refuses it, and reads the measurement's own
// list too.
int32_t measurement_change_mode(int32_t mode)
{
    switch (mode & kModeMask) {
    case kPutDelete:
    case kPutInsert:
    case kPutUpdate: return kPutUpdate;
    default: return 0;
    }
}

// The rights test of a write of the measurement's data (a submatrix or a
// local column): the test of an instance put that changes the measurement,
// run on the measurement instance.  A submatrix without measurement
// instance (none: the submatrix of a column cannot be told) is refused
// while rights are tested.
bool measurement_rights_allow(Environment *environment, SubMat *submatrix, int32_t mode)
{
    if (!rights_tested(environment))
        return true;
    InstElem *measurement = submatrix ? SM_GetInstElem(submatrix) : nullptr;
    if (!measurement) {
        report_refusal();
        return false;
    }
    ApplElem *element = IE_GetApplElem(measurement);
    const bool allowed = rights_allow(environment, measurement, element, measurement_change_mode(mode));
    releaseRef(element);
    releaseRef(measurement);
    return allowed;
}

// The put of one instance, its argument checks done: rights test, driver
// put, bookkeeping.  False after the reports; *driverRefused (when given)
// tells whether the driver's put was the one that failed.
bool put_instance(Environment *environment, Driver *driver, InstElem *instance, int32_t mode,
                  bool *driverRefused = nullptr)
{
    // The element with a reference of the put's own where the put uses it:
    // in the rights test and in the removal after a delete.  Otherwise only
    // whether the instance had one when the put began decides the stored
    // mark, and the instance's own reference keeps it meanwhile.
    const bool tested = rights_tested(environment);
    const bool elementUsed = tested || (mode & kPutDelete);
    ApplElem *element = elementUsed ? IE_GetApplElem(instance) : instance->element;
    bool put = !tested || rights_allow_tested(environment, instance, element, mode);
    {
        // A put that writes the instance holds its attributes through the
        // driver's put and the stored marks that follow: the driver's row
        // and the marks see the same attributes, and the collection is
        // taken once for both.  An instance that still keeps its stored row
        // is written from the row (IE_ViewAttrValues), its attributes not
        // made for it.
        const uint32_t self = plat::thread_id();
        ivrel::HeldCollection held(put && !(mode & kPutDelete) ? ivrel::attributes_as_made(instance) : nullptr, self);
        if (put && !DRV_PutObject(driver, environment, instance, mode)) {
            IVREL_EVENT();
            put = false;
            if (driverRefused)
                *driverRefused = true;
        }
        if (put && element && !(mode & kPutDelete)) {
            if (getObjType(instance) == OBJ_INSTELEM)
                ivrel::mark_stored(instance, self);
            else
                IE_SetStored(instance, TRUE);
        }
    }
    if (put && element && (mode & kPutDelete) && !IE_IsView(instance))
        AE_RemoveInstElem(element, instance);
    if (elementUsed)
        releaseRef(element);
    return put;
}

// Names the instance a walk failed on: "Instance <name> with Id <id>"
// followed by what failed.
void report_instance_failure(InstElem *instance, const char *what)
{
    // Only an instance that can have a name is asked for it: the lookup's
    // own reports would cover the failure's.
    const char *name = instance->element && ivrel::has_attributes(instance) ? IE_GetName(instance) : nullptr;
    const char *id = IE_GetIdString(instance, TRUE);
    char text[320];
    std::snprintf(text, sizeof text, "Instance %s with Id %s %s", name ? name : "", id ? id : "0", what);
    IVREL_REPORT(AO_EVENT, text);
}

void report_unwritten_instance(InstElem *instance) { report_instance_failure(instance, "not written"); }

// Names the submatrix whose put failed within a walk, with its measurement
// instance.
void report_unwritten_submatrix(SubMat *submatrix, InstElem *measurement)
{
    const char *name = submatrix->name ? SM_GetName(submatrix, TRUE) : nullptr;
    const T_LONGLONG id = SM_GetId(submatrix);
    const char *measurementId = IE_GetIdString(measurement, TRUE);
    char text[320];
    std::snprintf(text, sizeof text, "Submatrix %s with Id %" PRId64 " of measurement instance with Id %s not written",
                  name ? name : "", LongLongToAO_Id(id.low, id.high), measurementId ? measurementId : "0");
    IVREL_REPORT(AO_EVENT, text);
}

// Marks a written local column or submatrix stored once it left its owner
// (a delete that is not a view's), or at once; the answer of the marking,
// false after the reports when the removal failed.
template <typename Remove, typename Mark>
bool settle_written(int32_t mode, bool view, Remove remove, Mark mark)
{
    if ((mode & kPutDelete) && !view && !remove()) {
        IVREL_EVENT();
        return false;
    }
    if (!mark()) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

// The put of a submatrix, its arguments checked.
bool put_submatrix(Environment *environment, Driver *driver, SubMat *submatrix, int32_t mode)
{
    if (!measurement_rights_allow(environment, submatrix, mode))
        return false;
    if (!DRV_PutObject(driver, environment, submatrix, mode)) {
        IVREL_EVENT();
        return false;
    }
    return settle_written(
        mode, SM_IsView(submatrix) != FALSE,
        [&] {
            InstElem *measurement = SM_GetInstElem(submatrix);
            const bool removed = !measurement || IE_RemoveSubMat(measurement, submatrix);
            releaseRef(measurement);
            return removed;
        },
        [&] { return SM_SetStored(submatrix, TRUE) != FALSE; });
}

// Whether the driver is there for a put, after AO_NO_DRIVER (the routine's
// name) when it is not; the driver with a reference for the caller.
Driver *driver_for_put(Environment *environment, const char *routine)
{
    Driver *driver = ENV_GetDriver(environment);
    if (!driver)
        IVREL_REPORT(AO_NO_DRIVER, routine);
    return driver;
}

// Puts every submatrix of the measurement instance: loaded first, then
// taken in order from a snapshot of its collection, so that a deleted one
// leaving it skips none.  A failed load is named and what the measurement
// holds is still written.  False after the reports when the load or any put
// failed (each failed put named); true for a measurement without
// submatrices.
bool put_submatrices_of(Environment *environment, Driver *driver, InstElem *measurement, int32_t mode)
{
    bool whole = true;
    if (!IE_LoadSubMats(measurement)) {
        report_instance_failure(measurement, "without its stored submatrices");
        whole = false;
    }
    Collection *submatrices = IE_GetAvailableSubMatPool(measurement);
    if (!submatrices)
        return whole;
    ObjectList *snapshot = nullptr;
    {
        ivrel::HeldCollection held(submatrices);
        snapshot = COL_GetObjectList(submatrices, 0, 0);
    }
    releaseRef(submatrices);
    if (!snapshot) {
        IVREL_EVENT();
        report_instance_failure(measurement, "without its submatrices written");
        return false;
    }
    for (int32_t i = 0; i < snapshot->count; ++i) {
        auto *submatrix = static_cast<SubMat *>(snapshot->objects[i]);
        if (submatrix && !put_submatrix(environment, driver, submatrix, mode)) {
            report_unwritten_submatrix(submatrix, measurement);
            whole = false;
        }
    }
    ObjectListDelete(snapshot);
    return whole;
}

// The instances of the element in the order of their positions, taken
// before a walk writes the first: AE_GetInstElem at position 0 loads the
// element and brings the pool into the order its positions show.  Each
// is then taken once although a delete takes one out of the pool or the
// pool is sorted on the way (a removal or a lookup by id sorts a large
// unsorted pool), which a walk by position would see as instances moving.
// NULL for an element without instances, and after AO_EVENT when the list
// cannot be made (*taken false then).
ObjectList *pool_snapshot(ApplElem *element, bool *taken)
{
    *taken = true;
    InstElem *first = AE_GetInstElem(element, 0);
    if (!first)
        return nullptr;
    releaseRef(first);
    ObjectList *snapshot = nullptr;
    if (Collection *pool = ivrel::element_pool(element)) {
        {
            ivrel::HeldCollection held(pool);
            snapshot = COL_GetObjectList(pool, 0, 0);
        }
        releaseRef(pool);
    }
    if (!snapshot) {
        IVREL_EVENT();
        *taken = false;
    }
    return snapshot;
}

// The instance at that place of the snapshot while it is still pooled; one
// that left its pool meanwhile is no longer the element's: nullptr.
InstElem *still_pooled(ObjectList *snapshot, int32_t i)
{
    auto *instance = static_cast<InstElem *>(snapshot->objects[i]);
    if (!instance || getObjType(instance) != OBJ_INSTELEM || !(instance->flags & ivrel::kIeInPool))
        return nullptr;
    return instance;
}

// A put of a commit failed within a walk: the driver rolled the commit
// back, with the walk's instances the driver wrote before the failure (those
// of the first `before` of the snapshot marked in `written`; those still
// pooled are named, at most ten, then their count).  Without the marks
// (memory ran out) the rollback is reported without names.
void report_rolled_back(ObjectList *snapshot, int32_t before, const bool *written)
{
    if (!written) {
        IVREL_REPORT(AO_EVENT, "Instances written before the failed put not kept: their commit was rolled back");
        return;
    }
    constexpr int32_t kNamed = 10;
    int32_t named = 0;
    int32_t more = 0;
    for (int32_t i = 0; i < before; ++i) {
        InstElem *instance = written[i] ? still_pooled(snapshot, i) : nullptr;
        if (!instance)
            continue;
        if (named < kNamed) {
            report_instance_failure(instance, "not kept: its commit was rolled back");
            ++named;
        } else {
            ++more;
        }
    }
    if (more > 0) {
        char text[160];
        std::snprintf(text, sizeof text, "%d more instances not kept: their commit was rolled back", more);
        IVREL_REPORT(AO_EVENT, text);
    }
}

}  // namespace

extern "C" IVREL_API ivbool ENV_PutInstElem(Environment *environment, InstElem *instance, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Driver *driver = driver_for_put(environment, "ENV_PutInstElem");
    if (!driver)
        return FALSE;
    ivbool result = FALSE;
    if (ivrel::check_object(instance, OBJ_INSTELEM, "Instance element", "expected: IE, input: %d", __FILE__, __LINE__))
        result = put_instance(environment, driver, instance, mode) ? TRUE : FALSE;
    releaseRef(driver);
    return result;
}

extern "C" IVREL_API ivbool ENV_PutInstElems(Environment *environment, ApplElem *element, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Driver *driver = driver_for_put(environment, "ENV_PutInstElems");
    if (!driver)
        return FALSE;
    if (!ivrel::check_object(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d", __FILE__,
                             __LINE__)) {
        releaseRef(driver);
        return FALSE;
    }
    bool taken = true;
    ObjectList *snapshot = pool_snapshot(element, &taken);
    ivbool result = taken ? TRUE : FALSE;
    int32_t firstFailed = -1;
    // Which puts of a commit the driver took, for the report of its rollback.
    const bool commits = (mode & kInCommit) && (ENV_GetDriverSelection(environment) & kDriverCommits);
    std::unique_ptr<bool[]> written(commits && snapshot ? new (std::nothrow) bool[snapshot->count]() : nullptr);
    for (int32_t i = 0; snapshot && i < snapshot->count; ++i) {
        InstElem *instance = still_pooled(snapshot, i);
        if (!instance)
            continue;
        bool driverRefused = false;
        if (!put_instance(environment, driver, instance, mode, &driverRefused)) {
            report_unwritten_instance(instance);
            result = FALSE;
            if (driverRefused && firstFailed < 0)
                firstFailed = i;
        } else if (written) {
            written[i] = true;
        }
    }
    if (firstFailed > 0 && commits)
        report_rolled_back(snapshot, firstFailed, written.get());
    ObjectListDelete(snapshot);
    releaseRef(driver);
    return result;
}

extern "C" IVREL_API ivbool ENV_PutLocalColumn(Environment *environment, LocalColumn *column, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Driver *driver = driver_for_put(environment, "ENV_PutLocalColumn");
    if (!driver)
        return FALSE;
    bool put =
        ivrel::check_object(column, OBJ_LOCALCOLUMN, "Local column", "expected: LC, input: %d", __FILE__, __LINE__);
    // The column's submatrix, for the rights test and for the removal after
    // a delete.
    const bool view = put && LC_IsView(column);
    SubMat *submatrix =
        put && (rights_tested(environment) || ((mode & kPutDelete) && !view)) ? LC_GetSubMat(column) : nullptr;
    put = put && measurement_rights_allow(environment, submatrix, mode);
    if (put && !DRV_PutObject(driver, environment, column, mode)) {
        IVREL_EVENT();
        put = false;
    }
    put = put && settle_written(
                     mode, view, [&] { return !submatrix || ivrel::sm::remove_column_itself(submatrix, column); },
                     [&] { return LC_SetStored(column, 1) != FALSE; });
    releaseRef(submatrix);
    releaseRef(driver);
    return put ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_PutSubMat(Environment *environment, SubMat *submatrix, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Driver *driver = driver_for_put(environment, "ENV_PutSubMat");
    if (!driver)
        return FALSE;
    const bool put =
        ivrel::check_object(submatrix, OBJ_SUBMAT, "Submatrix", "expected: SM, input: %d", __FILE__, __LINE__) &&
        put_submatrix(environment, driver, submatrix, mode);
    releaseRef(driver);
    return put ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_PutSubMats(Environment *environment, ApplElem *element, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, "expected: ENV, input: %d", FALSE);
    Driver *driver = driver_for_put(environment, "ENV_PutSubMats");
    if (!driver)
        return FALSE;
    if (!ivrel::check_object(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d", __FILE__,
                             __LINE__)) {
        releaseRef(driver);
        return FALSE;
    }
    ivbool result = TRUE;
    if (AE_GetBeId(element) == kMeasurementBase) {
        // The measurements are taken before the first is written: loading
        // a measurement's submatrices looks measurements up by id, which
        // may sort the pool under a walk by position.
        bool taken = true;
        ObjectList *snapshot = pool_snapshot(element, &taken);
        if (!taken)
            result = FALSE;
        for (int32_t i = 0; snapshot && i < snapshot->count; ++i) {
            InstElem *measurement = still_pooled(snapshot, i);
            if (measurement && !put_submatrices_of(environment, driver, measurement, mode))
                result = FALSE;
        }
        ObjectListDelete(snapshot);
    }
    releaseRef(driver);
    return result;
}
