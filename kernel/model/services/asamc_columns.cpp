// The root object's side of the local-column memory budget: the list of
// loaded columns with the memory they use, and the clock that stamps each
// column's last use.
//
// "lcList" holds one reference on each loaded column.  Beside it the columns
// are linked in the order of their last use, oldest first, and the root keeps
// the running total of the memory counted for them, so that making room takes
// the oldest column at once instead of sorting or recounting the list.  Each
// column remembers the amount the root counted for it: that amount, and only
// that, is given back when the column leaves, however its used memory changed
// meanwhile.
#include <cstdint>

#include "model/services/asamc.h"
#include "foundation/containers/collection_removals.h"
#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "objects/kind.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

namespace {

// The clock is brought back before it reaches this value.
constexpr int32_t kClockLimit = 0x3FFFFFFE;

#define AC_COLUMN_CHECKS(root, column, failure)                                                                        \
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "AsamC", "AC", failure);                                                          \
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "LocalColumn", "LC", failure)

// The column's used memory as the root counts it (never negative).
int64_t used_memory(LocalColumn *column) noexcept
{
    const int64_t used = LC_GetUsedMemory(column);
    return used > 0 ? used : 0;
}

void link_newest(AsamC *root, LocalColumn *column) noexcept
{
    column->listedIn = root;
    column->newerListed = nullptr;
    column->olderListed = root->newestListed;
    if (root->newestListed)
        root->newestListed->newerListed = column;
    else
        root->oldestListed = column;
    root->newestListed = column;
    ++root->listedCount;
}

void unlink(AsamC *root, LocalColumn *column) noexcept
{
    if (column->olderListed)
        column->olderListed->newerListed = column->newerListed;
    else
        root->oldestListed = column->newerListed;
    if (column->newerListed)
        column->newerListed->olderListed = column->olderListed;
    else
        root->newestListed = column->olderListed;
    column->olderListed = column->newerListed = nullptr;
    column->listedIn = nullptr;
    --root->listedCount;
    root->memoryInUse -= column->countedMemory;
    column->countedMemory = 0;
}

// The memory counted for a listed column follows its used memory.
void recount(AsamC *root, LocalColumn *column) noexcept
{
    const int64_t used = used_memory(column);
    root->memoryInUse += used - column->countedMemory;
    column->countedMemory = used;
}

}  // namespace

extern "C" IVREL_API ivbool AC_AddLoadedLocalColumn(AsamC *root, LocalColumn *column) noexcept
{
    AC_COLUMN_CHECKS(root, column, FALSE);
    if (root->memoryBudget == 0)
        return TRUE;
    if (!root->loadedColumns) {
        if (!(root->loadedColumns = COL_Create("lcList"))) {
            IVREL_REPORT(AO_NO_COLLECTION, "AsamC Object");
            return FALSE;
        }
        // Columns leave from anywhere in the list, the oldest most often.
        ivrel::collection_leaves_holes(root->loadedColumns);
        DetachObject(root->loadedColumns);
    }
    // A column listed by another root (it changed services) leaves that list.
    if (column->listedIn && column->listedIn != root)
        AC_RemoveLoadedLocalColumn(column->listedIn, column);
    ivrel::HeldCollection held(root->loadedColumns);
    if (column->listedIn == root) {
        // Listed once, however often it is registered: this is a use.
        ivrel::ac_column_used(root, column);
        return TRUE;
    }
    if (!COL_AppendObject(root->loadedColumns, column, TRUE)) {
        IVREL_EVENT();
        return FALSE;
    }
    link_newest(root, column);
    recount(root, column);
    return TRUE;
}

extern "C" IVREL_API ivbool AC_RemoveLoadedLocalColumn(AsamC *root, LocalColumn *column) noexcept
{
    AC_COLUMN_CHECKS(root, column, FALSE);
    // A listed column leaves whatever the budget says now: it was counted
    // when it came.
    if (column->listedIn != root || !root->loadedColumns)
        return TRUE;
    ivrel::HeldCollection held(root->loadedColumns);
    // The list's reference may be the last: the column stays whole until
    // the removal is done.
    increaseRef(column);
    unlink(root, column);
    const ivbool removed = COL_RemoveObject(root->loadedColumns, column);
    if (!removed)
        IVREL_EVENT();
    releaseRef(column);
    return removed;
}

extern "C" IVREL_API int32_t AC_GetTimestamp(AsamC *root) noexcept
{
    IVREL_CHECK_OBJ(root, OBJ_ASAMC, "ASAM C", "AC", 0);
    if (root->memoryBudget == 0)
        return 1;
    if (root->columnClock >= kClockLimit) {
        // Renumber the stamps from 1 on, keeping their order.  With no
        // column listed the clock starts again from 1: it must never run
        // past the limit.
        ivrel::HeldCollection held(root->loadedColumns);
        int32_t smallest = root->columnClock;
        for (LocalColumn *column = root->oldestListed; column && smallest >= 2; column = column->newerListed) {
            const int32_t stamp = column->timestamp;
            if (stamp < 1)
                IVREL_EVENT();
            else if (stamp < smallest)
                smallest = stamp;
        }
        const int32_t shift = smallest - 1;
        if (shift > 0) {
            for (LocalColumn *column = root->oldestListed; column; column = column->newerListed)
                LC_SubtractTimestamp(column, shift);
            root->columnClock -= shift;
        }
    }
    return ++root->columnClock;
}

namespace ivrel {

bool ac_holds_column(AsamC *root, LocalColumn *column) noexcept { return column->listedIn == root; }

void ac_column_used(AsamC *root, LocalColumn *column) noexcept
{
    if (column->listedIn != root || !root->loadedColumns)
        return;
    HeldCollection held(root->loadedColumns);
    column->timestamp = AC_GetTimestamp(root);
    if (root->newestListed != column) {
        unlink(root, column);
        link_newest(root, column);
    }
    recount(root, column);
}

void ac_unlink_column(LocalColumn *column) noexcept
{
    if (AsamC *root = column->listedIn)
        unlink(root, column);
}

void ac_forget_listed_columns(AsamC *root) noexcept
{
    while (root->oldestListed)
        unlink(root, root->oldestListed);
}

}  // namespace ivrel
