// The local column's side of views: the views that use it, its view bit and
// its access window.
#include "internal/columns.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "internal/view.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"

using ivrel::lc::kView;

extern "C" IVREL_API ivbool LC_AddView(LocalColumn *column, void *view) noexcept
{
    LC_CHECK(column, FALSE);
    IVREL_CHECK_OBJ(view, OBJ_VIEW, "View", "VI", FALSE);
    ivrel::lc_attach(column);
    if (!column->views && !(column->views = COL_Create("usedInViews"))) {
        IVREL_REPORT(AO_NO_COLLECTION, column->name ? column->name : "");
        return FALSE;
    }
    if (!COL_AppendObject(column->views, view, TRUE)) {
        // A list left without room by its creation is made again by the
        // next call.
        if (COL_GetCount(column->views) < 1) {
            releaseRef(column->views);
            column->views = nullptr;
        }
        IVREL_EVENT();
        return FALSE;
    }
    // The view counts the entries that hold it: it is destroyed when no
    // other reference remains.
    __atomic_add_fetch(&static_cast<View *>(view)->listed, 1, __ATOMIC_ACQ_REL);
    return TRUE;
}

extern "C" IVREL_API ivbool LC_RemoveView(LocalColumn *column, void *view) noexcept
{
    IVREL_CHECK_OBJ_FMT(column, OBJ_LOCALCOLUMN, "Local column", "Expected: LC, input: %d", FALSE);
    IVREL_CHECK_OBJ_FMT(view, OBJ_VIEW, "View", "Expected: VI, input: %d", FALSE);
    ivrel::lc_attach(column);
    if (!column->views) {
        IVREL_REPORT(AO_NO_COLLECTION, column->name ? column->name : "");
        return FALSE;
    }
    const int32_t count = COL_GetCount(column->views);
    for (int32_t i = 0; i < count; ++i) {
        void *entry = COL_MoveAbsolute(column->views, i);
        releaseRef(entry);
        if (entry == view) {
            // Counted out before the entry's reference goes, so that the
            // view is destroyed if that was the last outside one.
            __atomic_sub_fetch(&static_cast<View *>(view)->listed, 1, __ATOMIC_ACQ_REL);
            return COL_DeleteObject(column->views);
        }
    }
    return FALSE;
}

extern "C" IVREL_API ivbool LC_IsView(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Submatrix", "LC", FALSE);
    return (column->state & kView) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool LC_SetIsView(LocalColumn *column, int32_t flag) noexcept
{
    LC_CHECK(column, FALSE);
    if (flag & 1)
        column->state |= kView;
    else
        column->state &= ~kView;
    return TRUE;
}

namespace ivrel {

bool lc_setaccess(LocalColumn *column, int32_t first, int32_t count) noexcept
{
    lc_attach(column);
    // The loaded values belong to the old window: the column leaves the
    // loaded list, so that the budget never counts values it does not hold.
    if (first != column->firstPoint) {
        column->firstPoint = first;
        LC_SetLoaded(column, 0);
    }
    if (column->rawValues && SEQ_GetCount(column->rawValues) < count) {
        LC_SetLoaded(column, 0);
        SEQ_SetValue(column->rawValues, count, nullptr);
        lc_values_changed(column);
        column->requiredMemory = 0;
        column->usedMemory = 0;
    }
    column->numberOfPoints = count;
    return true;
}

}  // namespace ivrel
