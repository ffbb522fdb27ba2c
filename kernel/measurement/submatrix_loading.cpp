// Submatrices as a whole against the store and the memory budget: loading
// and unloading all columns at once, the memory they need and use, the
// number of rows changed by the caller, changed and stored marks.
#include <cstdint>
#include <cstdlib>

#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_instance_loading.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"

#include "platform/thread.h"

using ivrel::sm::kLoaded;
using ivrel::sm::kLoading;

namespace {

#define SM_CHECK(submatrix, failure) IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "SubMat", "SM", failure)
#define SM_CHECK_NAMED(submatrix, failure) IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", failure)

// A walk over the submatrix's columns: a snapshot of them, each with a
// reference (so that none goes while the walk unloads it), the collection
// held for the snapshot only.  The column routines attach each column to the
// calling thread; at the end of the walk the columns the thread did not own
// before are given up again.
class ColumnWalk {
public:
    explicit ColumnWalk(SubMat *submatrix) noexcept
    {
        if (!submatrix->columns)
            return;
        {
            ivrel::HeldCollection held(submatrix->columns);
            list_ = COL_GetObjectList(submatrix->columns, 0, 0);
        }
        if (!list_ || list_->count == 0 || !isMultithreaded())
            return;
        ownedBefore_ = static_cast<bool *>(std::calloc(static_cast<size_t>(list_->count), sizeof(bool)));
        const uint32_t self = plat::thread_id();
        for (int32_t i = 0; i < list_->count; ++i) {
            auto *column = static_cast<LocalColumn *>(list_->objects[i]);
            // Without room for the record every column is left as the walk
            // leaves it.
            if (ownedBefore_ && column)
                ownedBefore_[i] = LC_GetUsedByThread(column) == self;
        }
        release_ = ownedBefore_ != nullptr;
    }
    ~ColumnWalk()
    {
        for (int32_t i = 0; release_ && i < list_->count; ++i)
            if (list_->objects[i] && !ownedBefore_[i])
                DetachObject(list_->objects[i]);
        std::free(ownedBefore_);
        ObjectListDelete(list_);
    }
    ColumnWalk(const ColumnWalk &) = delete;
    ColumnWalk &operator=(const ColumnWalk &) = delete;

    // False when the snapshot could not be made (AO_NO_MEMORY reported).
    bool made() const noexcept { return list_ != nullptr; }
    int32_t count() const noexcept { return list_ ? list_->count : 0; }
    LocalColumn *operator[](int32_t index) const noexcept { return static_cast<LocalColumn *>(list_->objects[index]); }

private:
    ObjectList *list_ = nullptr;
    bool *ownedBefore_ = nullptr;
    bool release_ = false;
};

// Writes the number of rows into the instance's attribute of base
// "number_of_rows" in the attribute's integer type.
bool write_number_of_rows(InstElem *instance, int32_t rows) noexcept
{
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, "number_of_rows", 0);
    if (!attribute)
        return false;
    bool written;
    switch (IA_GetDataType(attribute)) {
    case DT_SHORT: {
        const auto value = static_cast<int16_t>(rows);
        written = IA_SetValue(attribute, &value);
        break;
    }
    case DT_LONGLONG: {
        const int64_t value = rows;
        written = IA_SetValue(attribute, &value);
        break;
    }
    default: written = IA_SetValue(attribute, &rows); break;
    }
    releaseRef(attribute);
    return written;
}

// The driver fills the submatrix through its measurement's element, after
// the budget of the root object above it made room for all its columns.
bool load_through_driver(SubMat *submatrix) noexcept
{
    InstElem *measurement = SM_GetInstElem(submatrix);
    ApplElem *element = measurement ? IE_GetApplElem(measurement) : nullptr;
    Environment *environment = element ? AE_GetEnvironment(element) : nullptr;
    Service *service = environment ? ENV_GetService(environment) : nullptr;
    AsamC *root = service ? SRV_GetAsamC(service) : nullptr;
    bool loaded = false;
    if (root && AC_CheckLocalColumnMemory(root, submatrix)) {
        submatrix->state |= kLoading;
        loaded = AE_LoadObject(element, submatrix);
        submatrix->state &= ~kLoading;
    }
    releaseRef(root);
    releaseRef(service);
    releaseRef(environment);
    releaseRef(element);
    releaseRef(measurement);
    return loaded;
}

}  // namespace

extern "C" IVREL_API ivbool SM_Load(SubMat *submatrix) noexcept
{
    SM_CHECK_NAMED(submatrix, FALSE);
    if (submatrix->state & kLoaded)
        return FALSE;
    // A load of this submatrix is running (the driver reads its counts):
    // neither the budget nor the driver is asked again.
    if (submatrix->state & kLoading)
        return TRUE;
    if (!load_through_driver(submatrix)) {
        IVREL_EVENT();
        return FALSE;
    }
    submatrix->state |= kLoaded;
    return TRUE;
}

extern "C" IVREL_API ivbool SM_UnLoad(SubMat *submatrix) noexcept
{
    SM_CHECK_NAMED(submatrix, FALSE);
    ivbool result = TRUE;
    if (submatrix->columns) {
        ColumnWalk columns(submatrix);
        if (!columns.made())
            result = FALSE;
        for (int32_t i = 0; i < columns.count(); ++i)
            if (LocalColumn *column = columns[i])
                result = LC_UnLoad(column) && result;
    }
    submatrix->state &= ~kLoaded;
    return result;
}

extern "C" IVREL_API int64_t SM_GetRequiredMemory(SubMat *submatrix) noexcept
{
    SM_CHECK_NAMED(submatrix, 0);
    ColumnWalk columns(submatrix);
    int64_t required = 0;
    for (int32_t i = 0; i < columns.count(); ++i)
        if (LocalColumn *column = columns[i])
            required += LC_GetRequiredMemory(column);
    return required;
}

extern "C" IVREL_API int64_t SM_GetUsedMemory(SubMat *submatrix) noexcept
{
    SM_CHECK_NAMED(submatrix, 0);
    ColumnWalk columns(submatrix);
    int64_t used = 0;
    for (int32_t i = 0; i < columns.count(); ++i)
        if (LocalColumn *column = columns[i])
            used += LC_GetUsedMemory(column);
    return used;
}

extern "C" IVREL_API ivbool SM_UpdateNumberOfPoints(SubMat *submatrix, int32_t rows) noexcept
{
    SM_CHECK_NAMED(submatrix, FALSE);
    bool result = !(submatrix->state & kLoaded) || SM_UnLoad(submatrix);
    {
        ColumnWalk columns(submatrix);
        for (int32_t i = 0; result && i < columns.count(); ++i) {
            LocalColumn *column = columns[i];
            if (!column || LC_GetImplicit(column) != 0 || !LC_IsLoadable(column))
                continue;
            result = LC_UnLoad(column) && LC_SetValue(column, rows, nullptr) && LC_SetLoadable(column, 1);
        }
    }
    if (submatrix->ownInstance)
        result = write_number_of_rows(static_cast<InstElem *>(submatrix->ownInstance), rows) && result;
    submatrix->numberOfPoints = 0;
    submatrix->maxNumberOfPoints = rows;
    if (!result) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool SM_SetChanged(SubMat *submatrix) noexcept
{
    SM_CHECK_NAMED(submatrix, FALSE);
    if (!(submatrix->state & kLoaded))
        return TRUE;
    ColumnWalk columns(submatrix);
    if (submatrix->columns && !columns.made()) {
        // The columns could not be reached: still loaded, for another try.
        IVREL_EVENT();
        return FALSE;
    }
    submatrix->state &= ~kLoaded;
    bool result = columns.count() > 0;
    for (int32_t i = 0; i < columns.count(); ++i)
        if (LocalColumn *column = columns[i])
            result = LC_SetChanged(column) && result;
    if (!result) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool SM_SetStored(SubMat *submatrix, ivbool stored) noexcept
{
    SM_CHECK(submatrix, FALSE);
    bool result = !submatrix->ownInstance || IE_SetStored(static_cast<InstElem *>(submatrix->ownInstance), stored);
    ColumnWalk columns(submatrix);
    for (int32_t i = 0; result && i < columns.count(); ++i)
        if (LocalColumn *column = columns[i])
            result = LC_SetStored(column, stored);
    if (!result) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}
