// The local column's side of views: the views that use it, its view bit,
// the column it stands for as a view copy, and its access window.
#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "measurement/view.h"
#include "measurement/view_lists.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_submatrix.h"
#include "ivrel_view.h"
#include "ivrel_view_reference.h"

using ivrel::lc::kView;

namespace ivrel {

bool has_views(Collection *views) noexcept { return views && COL_GetCount(views) > 0; }

bool add_view_entry(Collection *&views, void *view, const char *owner) noexcept
{
    bool made = false;
    if (!views) {
        if (!(views = COL_Create("usedInViews"))) {
            IVREL_REPORT(AO_NO_COLLECTION, owner);
            return false;
        }
        made = true;
    }
    bool appended = false;
    {
        CollectionInUse use(views, made);
        appended = COL_AppendObject(views, view, TRUE) != FALSE;
    }
    if (!appended) {
        // A list left without room by its creation is made again by the
        // next call.
        if (COL_GetCount(views) < 1) {
            releaseRef(views);
            views = nullptr;
        }
        IVREL_EVENT();
        return false;
    }
    // The view counts the entries that hold it: it is destroyed when no
    // other reference remains.
    __atomic_add_fetch(&static_cast<View *>(view)->listed, 1, __ATOMIC_ACQ_REL);
    return true;
}

bool remove_view_entry(Collection *views, void *view) noexcept
{
    HeldCollection held(views);
    const int32_t count = COL_GetCount(views);
    for (int32_t i = 0; i < count; ++i) {
        void *entry = COL_MoveAbsolute(views, i);
        releaseRef(entry);  // the list still holds it
        if (entry != view)
            continue;
        // Counted out before the entry's reference goes, so that the view
        // is destroyed if that was the last outside one.
        __atomic_sub_fetch(&static_cast<View *>(view)->listed, 1, __ATOMIC_ACQ_REL);
        if (COL_DeleteObject(views))
            return true;
        __atomic_add_fetch(&static_cast<View *>(view)->listed, 1, __ATOMIC_ACQ_REL);
        return false;
    }
    return false;
}

ObjectList *list_view_entries(Collection *views) noexcept
{
    if (!has_views(views))
        return nullptr;
    HeldCollection held(views);
    ObjectList *list = COL_GetObjectList(views, 0, -1);
    if (!list)
        IVREL_EVENT();
    return list;
}

void *view_reference(Collection *views, void *copy) noexcept
{
    ObjectList *list = list_view_entries(views);
    void *reference = nullptr;
    for (int32_t i = 0; list && !reference && i < list->count; ++i) {
        void *view = list->objects[i];
        if (!view || getObjType(view) != OBJ_VIEW)
            continue;
        ViewItem *item = VI_FindItem(static_cast<View *>(view), copy);
        if (!item)
            continue;
        void *value = VI_GetValueObj(item);
        if (value == copy)
            reference = VI_GetReferenceObj(item);
        releaseRef(value);
        VI_DeleteItem(item);
    }
    ObjectListDelete(list);
    // A copy stands only for an object of its own kind.
    if (reference && getObjType(reference) != getObjType(copy)) {
        releaseRef(reference);
        return nullptr;
    }
    return reference;
}

}  // namespace ivrel

extern "C" IVREL_API ivbool LC_AddView(LocalColumn *column, void *view) noexcept
{
    LC_CHECK(column, FALSE);
    IVREL_CHECK_OBJ(view, OBJ_VIEW, "View", "VI", FALSE);
    ivrel::lc_attach(column);
    return ivrel::add_view_entry(column->views, view, column->name ? column->name : "") ? TRUE : FALSE;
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
    return ivrel::remove_view_entry(column->views, view) ? TRUE : FALSE;
}

extern "C" IVREL_API ObjectList *LC_ListViews(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", nullptr);
    ivrel::lc_attach(column);
    return ivrel::list_view_entries(column->views);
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

extern "C" IVREL_API LocalColumn *LC_GetViewReference(LocalColumn *column) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", nullptr);
    if (!(column->state & kView))
        return nullptr;
    if (ivrel::has_views(column->views))
        return static_cast<LocalColumn *>(ivrel::view_reference(column->views, column));
    // A column of a view submatrix: the column of its name in the submatrix
    // that its submatrix stands for.
    if (!column->subMat)
        return nullptr;
    SubMat *reference = SM_GetViewReference(column->subMat);
    if (!reference)
        return nullptr;
    LocalColumn *found = SM_GetColumnByName(reference, column->name, 0, TRUE);
    SM_Delete(reference);
    return found;
}

extern "C" IVREL_API ivbool LC_FindViewReference(LocalColumn *column, LocalColumn **reference) noexcept
{
    if (!reference) {
        IVREL_REPORT(AO_NO_OBJECT, "Reference");
        return FALSE;
    }
    *reference = nullptr;
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "local column", "LC", FALSE);
    if (!(column->state & kView))
        return TRUE;
    // Every step of the lookup that fails reports, and "none" reports
    // nothing.  A thread without a report record cannot tell them: a missing
    // answer is taken as failed.
    ivrel::ReportWatch watch;
    LocalColumn *found = LC_GetViewReference(column);
    if (!found && (!watch.known() || watch.reported()))
        return FALSE;
    *reference = found;
    return TRUE;
}

extern "C" IVREL_API int32_t LC_GetFirstPoint(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    ivrel::lc_attach(column);
    if (!column->rawValues) {
        IVREL_REPORT(AO_NO_COLLECTION, column->name ? column->name : "");
        return 0;
    }
    return column->firstPoint;
}

extern "C" IVREL_API int32_t LC_GetNumberOfPoints(LocalColumn *column) noexcept
{
    LC_CHECK(column, 0);
    ivrel::lc_attach(column);
    if (!column->rawValues) {
        IVREL_REPORT(AO_NO_COLLECTION, column->name ? column->name : "");
        return 0;
    }
    return column->numberOfPoints ? column->numberOfPoints : SEQ_GetCount(column->rawValues);
}

namespace ivrel {

bool lc_setaccess(LocalColumn *column, int32_t first, int32_t count) noexcept
{
    IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "Local column", "LC", false);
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
