// The root object's local-column memory budget at work: making room before
// an instance's submatrices, a submatrix or a local column is loaded, and
// giving up all loaded values when a session asks for it.
//
// The root keeps the loaded columns in the order of their last use with a
// running total of the memory counted for them (asamc_columns.cpp): room is
// made by unloading from the oldest end, and the total falls as each column
// leaves the list, so no column is counted twice and nothing is recounted.
#include <cstdint>
#include <cstdlib>

#include "model/services/asamc.h"
#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

bool tracing() noexcept { return GetDebugLevel() > 10; }

const char *name_of(LocalColumn *column) noexcept { return column->name ? column->name : ""; }

long id_of(LocalColumn *column) noexcept
{
    return static_cast<long>((static_cast<uint64_t>(column->id.high) << 32) | column->id.low);
}

// The factor of the instance's service (environment of its element); 1
// without one.
int64_t factor_of_instance(InstElem *instance) noexcept
{
    int64_t factor = 1;
    ApplElem *element = IE_GetApplElem(instance);
    Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
    Service *service = environment ? ENV_GetService(environment) : nullptr;
    if (service)
        factor = SRV_GetDrvFactor(service);
    releaseRef(service);
    releaseRef(environment);
    releaseRef(element);
    return factor;
}

int64_t required_by_instance(InstElem *instance) noexcept
{
    const int64_t required = IE_GetRequiredMemory(instance);
    return required > 0 ? required * factor_of_instance(instance) : required;
}

int64_t required_by_column(LocalColumn *column) noexcept
{
    Service *service = LC_GetService(column);
    if (!service)
        return LC_GetRequiredMemory(column);
    int64_t required = 0;
    SubMat *submatrix = SRV_GetLoadSubmatrix(service) == 2 ? LC_GetSubMat(column) : nullptr;
    // A service that loads whole submatrices loads a column without one
    // alone.
    required = submatrix ? SM_GetRequiredMemory(submatrix) : LC_GetRequiredMemory(column);
    required *= SRV_GetDrvFactor(service);
    releaseRef(submatrix);
    releaseRef(service);
    return required;
}

int64_t required_by_submatrix(SubMat *submatrix) noexcept
{
    const int64_t required = SM_GetRequiredMemory(submatrix);
    if (required <= 0)
        return required;
    InstElem *instance = SM_GetInstElem(submatrix);
    if (!instance) {
        IVREL_EVENT();
        return required;
    }
    const int64_t factor = factor_of_instance(instance);
    releaseRef(instance);
    return required * factor;
}

// The count rule: more columns loaded than MAX_NUMBER_LC allows gives
// FREE_NUMBER_LC unload attempts from the oldest end; a loadable column is
// unloaded (the position stays while it is still listed), one that is not
// loadable is passed without using up an attempt.
void free_columns(AsamC *root) noexcept
{
    if (tracing())
        IVREL_Debug("The number of localcolumn (%ld) exceeds the maximum (%ld).\n", 0,
                    static_cast<long>(root->listedCount), static_cast<long>(root->maxLoadedColumns));
    LocalColumn *position = root->oldestListed;
    for (int32_t attempt = 0; attempt < root->columnsToFree && position;) {
        LocalColumn *next = position->newerListed;
        if (!(position->state & ivrel::lc::kLoadable)) {
            position = next;
            continue;
        }
        ++attempt;
        if (tracing())
            IVREL_Debug("Info:\tTry to unload local column %s with Id %ld.\n", 0, name_of(position), id_of(position));
        increaseRef(position);
        LC_UnLoad(position);
        LocalColumn *still = position->listedIn == root ? position : nullptr;
        releaseRef(position);
        // The neighbour is taken again from the list when the column stayed:
        // the unload may have changed who follows it.
        position = still ? still : next;
    }
    if (tracing())
        IVREL_Debug("The number of localcolumn (%ld) after unloading the columns.\n", 0,
                    static_cast<long>(root->listedCount));
}

// One pass of making room with the oldest listed column (the caller holds a
// reference on it).  Every unload takes the memory off the total as the
// column leaves the list.
void unload_oldest(AsamC *root, LocalColumn *column, int64_t required) noexcept
{
    if (!(column->state & ivrel::lc::kLoadable)) {
        if (tracing())
            IVREL_Debug(
                "Info:\tUnable to unload local column %s.\n\t\tUsed memory %ld availabe memory %ld, needs "
                "memory %ld\n",
                0, name_of(column), static_cast<long>(root->memoryInUse), static_cast<long>(root->memoryBudget),
                static_cast<long>(required));
        // Made the newest, so that the next pass takes another column.
        ivrel::ac_column_used(root, column);
        return;
    }
    Service *service = LC_GetService(column);
    SubMat *submatrix = service && SRV_GetLoadSubmatrix(service) == 2 ? LC_GetSubMat(column) : nullptr;
    if (submatrix) {
        if (tracing()) {
            const char *name = SM_GetName(submatrix, TRUE);
            IVREL_Debug("Info:\tTry to unload submatrix %s.\n", 0, name ? name : "");
        }
        SM_UnLoad(submatrix);
    } else {
        if (!service)
            // The column's unload cannot find this root without a service.
            AC_RemoveLoadedLocalColumn(root, column);
        if (tracing())
            IVREL_Debug("Info:\tTry to unload local column %s with Id %ld.\n", 0, name_of(column), id_of(column));
        LC_UnLoad(column);
    }
    // A column whose values are gone but that some path left listed holds
    // nothing the budget could give back: it leaves.
    if (column->listedIn == root && !(column->state & ivrel::lc::kLoaded))
        AC_RemoveLoadedLocalColumn(root, column);
    releaseRef(submatrix);
    releaseRef(service);
}

}  // namespace

extern "C" IVREL_API ivbool AC_CheckLocalColumnMemory(AsamC *root, void *object) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "AsamC", "AC", FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any object");
        return FALSE;
    }
    if (root->memoryBudget == 0)
        return TRUE;
    if (tracing())
        IVREL_Debug("There is %ld memory avaialable used by %ld number of columns\n", 0,
                    static_cast<long>(root->memoryBudget), static_cast<long>(root->listedCount));
    if (root->maxLoadedColumns != 0 && root->listedCount > root->maxLoadedColumns)
        free_columns(root);

    int64_t required = 0;
    switch (getObjType(object)) {
    case OBJ_INSTELEM: required = required_by_instance(static_cast<InstElem *>(object)); break;
    case OBJ_LOCALCOLUMN: required = required_by_column(static_cast<LocalColumn *>(object)); break;
    case OBJ_SUBMAT: required = required_by_submatrix(static_cast<SubMat *>(object)); break;
    default:
        ivrel::report_wrong_object(object, "Any object", "expected: IE, SM or LC, input: %d", __FILE__, __LINE__);
        return FALSE;
    }
    if (tracing())
        IVREL_Debug("The required memory is %ld.\n", 0, static_cast<long>(required));
    if (required >= root->memoryBudget) {
        if (tracing())
            IVREL_Debug("The reuired memory is to big, unable to load the values.\n", 0);
        IVREL_REPORT(AO_NO_MEMORY, nullptr);
        return FALSE;
    }
    // Nothing to make room for: the load goes ahead.
    if (required <= 0 || !root->loadedColumns)
        return TRUE;

    ivrel::HeldCollection held(root->loadedColumns);
    // Each pass unloads the oldest column or, when it cannot be unloaded,
    // makes it the newest: one pass more than there are columns suffices.
    const int32_t passes = root->listedCount;
    for (int32_t pass = 0;; ++pass) {
        if (tracing())
            IVREL_Debug("Info:\tLocal column memory used %ld required %ld available %ld.\n", 0,
                        static_cast<long>(root->memoryInUse), static_cast<long>(required),
                        static_cast<long>(root->memoryBudget));
        if (required + root->memoryInUse <= root->memoryBudget)
            break;
        LocalColumn *oldest = root->oldestListed;
        if (!oldest)
            break;
        increaseRef(oldest);
        unload_oldest(root, oldest, required);
        releaseRef(oldest);
        if (pass + 1 > passes)
            break;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool AC_ClearLocalColumnMemory(AsamC *root) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "AsamC", "AC", FALSE);
    if (tracing())
        IVREL_Debug("Clear local column memory.\n", 0);
    if (!root->loadedColumns)
        return TRUE;
    ObjectList *snapshot = nullptr;
    {
        ivrel::HeldCollection held(root->loadedColumns);
        snapshot = COL_GetObjectList(root->loadedColumns, 0, 0);
    }
    if (!snapshot)
        return FALSE;
    ivbool result = TRUE;
    for (int32_t i = 0; i < snapshot->count; ++i) {
        auto *column = static_cast<LocalColumn *>(snapshot->objects[i]);
        if (!column)
            continue;
        if (tracing())
            IVREL_Debug("Unload the local column value memory of %s.\n", 0, name_of(column));
        bool cleared = LC_UnLoad(column);
        if (cleared && (column->state & ivrel::lc::kLoaded))
            cleared = LC_SetValue(column, LC_GetCount(column), nullptr) && LC_SetFlags(column, nullptr) &&
                      LC_SetLoaded(column, 0);
        if (!cleared) {
            IVREL_EVENT();
            result = FALSE;
        }
        AC_RemoveLoadedLocalColumn(root, column);
    }
    ObjectListDelete(snapshot);
    return result;
}
