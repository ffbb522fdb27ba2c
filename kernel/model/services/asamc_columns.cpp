// The root object's side of the local-column memory budget: the list of
// loaded columns with the memory they use, and the clock that stamps each
// column's last use.
#include "internal/asamc.h"
#include "internal/kind.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"

namespace {

// The clock is brought back before it reaches this value.
constexpr int32_t kClockLimit = 0x3FFFFFFE;

#define AC_COLUMN_CHECKS(root, column, failure)                                                                        \
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "AsamC", "AC", failure);                                                          \
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "LocalColumn", "LC", failure)

struct Search {
    const void *wanted;
    bool found;
};

ivbool look_for(void *element, void *argument) noexcept
{
    auto *search = static_cast<Search *>(argument);
    search->found = element == search->wanted;
    return search->found ? FALSE : TRUE;
}

// Whether the list holds the column.
bool holds(Collection *list, LocalColumn *column) noexcept
{
    Search search{column, false};
    COL_Loop(list, look_for, &search, 0, -1);
    return search.found;
}

}  // namespace

extern "C" IVREL_API ivbool AC_AddLoadedLocalColumn(AsamC *root, LocalColumn *column) noexcept
{
    AC_COLUMN_CHECKS(root, column, FALSE);
    if (root->memoryBudget == 0)
        return TRUE;
    if (!root->loadedColumns && !(root->loadedColumns = COL_Create("lcList"))) {
        IVREL_REPORT(AO_NO_COLLECTION, "AsamC Object");
        return FALSE;
    }
    const ivbool appended = COL_AppendObject(root->loadedColumns, column, TRUE);
    if (appended)
        root->memoryInUse += LC_GetUsedMemory(column);
    DetachObject(root->loadedColumns);
    if (!appended) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool AC_RemoveLoadedLocalColumn(AsamC *root, LocalColumn *column) noexcept
{
    AC_COLUMN_CHECKS(root, column, FALSE);
    if (root->memoryBudget == 0 || !root->loadedColumns)
        return TRUE;
    AttachObject(root->loadedColumns);
    ivbool result = TRUE;
    if (holds(root->loadedColumns, column)) {
        const int64_t used = LC_GetUsedMemory(column);
        result = COL_RemoveObject(root->loadedColumns, column);
        if (result)
            root->memoryInUse -= used;
    }
    DetachObject(root->loadedColumns);
    return result;
}

extern "C" IVREL_API int32_t AC_GetTimestamp(AsamC *root) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "ASAM C", "AC", 0);
    if (root->memoryBudget == 0)
        return 1;
    if (root->columnClock >= kClockLimit && root->loadedColumns) {
        // Renumber the stamps from 1 on, keeping their order.
        AttachObject(root->loadedColumns);
        if (ObjectList *members = COL_GetObjectList(root->loadedColumns, 0, 0)) {
            int32_t smallest = root->columnClock;
            for (int32_t i = 0; i < members->count && smallest >= 2; ++i) {
                const int32_t stamp = LC_GetTimestamp(static_cast<LocalColumn *>(members->objects[i]));
                if (stamp < 1)
                    IVREL_EVENT();
                else if (stamp < smallest)
                    smallest = stamp;
            }
            const int32_t shift = smallest - 1;
            if (shift > 0) {
                for (int32_t i = 0; i < members->count; ++i)
                    LC_SubtractTimestamp(static_cast<LocalColumn *>(members->objects[i]), shift);
                root->columnClock -= shift;
            }
            ObjectListDelete(members);
        }
        DetachObject(root->loadedColumns);
    }
    return ++root->columnClock;
}

namespace ivrel {

bool ac_holds_column(AsamC *root, LocalColumn *column) noexcept
{
    if (!root->loadedColumns)
        return false;
    AttachObject(root->loadedColumns);
    const bool held = holds(root->loadedColumns, column);
    DetachObject(root->loadedColumns);
    return held;
}

}  // namespace ivrel
