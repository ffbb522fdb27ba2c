// View items: a measured object and the value-less copy of it that shows a
// window of its points.
#include <cstdio>

#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "measurement/submatrix.h"
#include "measurement/view.h"
#include "ivrel_access_window.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "ivrel_trace.h"
#include "ivrel_view.h"

namespace {

constexpr const char *kMissing = "View item";
constexpr int32_t kMeasurementBase = 3;  // AoMeasurement

struct ViewItemKind {
    using Record = ViewItem;
    using Operations = ivrel::Operations<VI_CopyItem, VI_DeleteItem, VI_PrintItem, VI_IncreaseRefItem>;
    static constexpr uint32_t type = OBJ_VIEWITEM;
    static constexpr const char *shortWord = "VI-Item";
    static constexpr const char *missing = kMissing;

    static void teardown(ViewItem *item) noexcept
    {
        item->deleting = 1;
        if (!releaseRefThread(item->reference) && item->reference)
            IVREL_EVENT();
        if (!releaseRefThread(item->value) && item->value)
            IVREL_EVENT();
        item->reference = nullptr;
        item->value = nullptr;
    }
};
using ViewItems = ivrel::Kind<ViewItemKind>;

constexpr ivrel::KindOps kViewItemOps{.type = OBJ_VIEWITEM};

// The view copy of a column shown by a view item: the column's name and data
// type, count points without values, and what says how its values arise.
LocalColumn *copy_column(LocalColumn *source, int32_t count) noexcept
{
    LocalColumn *copy = LC_Create(source->name, source->dataType, count > 0 ? count : 0, nullptr);
    if (!copy)
        return nullptr;
    copy->state |= ivrel::lc::kView | (source->state & ivrel::lc::kLoadable);
    if (source->sequenceRepresentation >= 0 && !LC_SetSequenceRepresentation(copy, source->sequenceRepresentation)) {
        releaseRef(copy);
        return nullptr;
    }
    copy->independent = source->independent;
    copy->id = source->id;
    if (source->subMat) {
        SM_IncreaseRef(source->subMat);
        copy->subMat = source->subMat;
    }
    const DataType rawType = source->rawValues ? SEQ_GetDataType(source->rawValues) : 0;
    if (rawType && rawType != source->dataType && copy->rawValues && !SEQ_SetDataType(copy->rawValues, rawType)) {
        releaseRef(copy);
        return nullptr;
    }
    return copy;
}

// The view column of a column of a submatrix copy: the column's name, data
// type, implicit and independent words, id and loadable bit, count points
// without values.
LocalColumn *submatrix_view_column(LocalColumn *source, int32_t count) noexcept
{
    LocalColumn *copy = LC_Create(source->name, source->dataType, count > 0 ? count : 0, nullptr);
    if (!copy)
        return nullptr;
    copy->state |= ivrel::lc::kView | (source->state & ivrel::lc::kLoadable);
    copy->implicit = source->implicit;
    copy->independent = source->independent;
    copy->id = source->id;
    return copy;
}

// The view copy of a submatrix: its id and name, the view bit, its maximum
// number of points and measurement instance, and a view column of each of
// its columns with min(maximum, count) points (0 when the view bit could not
// be set).
SubMat *copy_submatrix(SubMat *source, int32_t count) noexcept
{
    const char *name = source->name ? static_cast<const char *>(GEN_GetValue(source->name)) : nullptr;
    SubMat *copy = SM_Create(source->id.low, source->id.high, name);
    if (!copy)
        return nullptr;
    const bool view = SM_SetIsView(copy, TRUE) != FALSE;
    const int32_t maximum = SM_GetMaxNumberOfPoints(source);
    bool whole =
        SM_SetMaxNumberOfPoints(copy, maximum) && SM_SetInstElem(copy, static_cast<InstElem *>(source->measurement));
    const int32_t points = view ? (maximum < count ? maximum : count) : 0;
    ObjectList *columns = whole && source->columns ? SM_ListColumns(source, nullptr) : nullptr;
    if (whole && source->columns && !columns)
        whole = false;
    for (int32_t i = 0; whole && columns && i < columns->count; ++i) {
        auto *column = static_cast<LocalColumn *>(columns->objects[i]);
        if (!column)
            continue;
        ivrel::lc_attach(column);
        LocalColumn *viewColumn = submatrix_view_column(column, points);
        whole = viewColumn && SM_AddLocalColumn(copy, viewColumn, TRUE);
        if (viewColumn)
            DetachObject(viewColumn);
        releaseRef(viewColumn);
    }
    ObjectListDelete(columns);
    if (!whole) {
        releaseRef(copy);
        return nullptr;
    }
    return copy;
}

// The view copy of an instance: an instance of the same element with the
// view flag, a copy of the source's cards, and a view copy of each of the
// submatrices of a measurement (their columns with min(that submatrix's
// maximum, count) points).
InstElem *copy_instance(InstElem *source, int32_t count) noexcept
{
    ApplElem *element = IE_GetApplElem(source);
    InstElem *copy = IE_Create(element);
    releaseRef(element);
    if (!copy)
        return nullptr;
    bool whole = IE_SetIsView(copy, TRUE) != FALSE;
    // An instance without cards has none to copy.
    if (whole && ivrel::more_of(source).cards)
        whole = IE_CopyCard(source, copy) != FALSE;
    if (whole && IE_GetBeId(source) == kMeasurementBase) {
        ObjectList *submatrices = nullptr;
        {
            ivrel::ReportWatch watch;
            submatrices = IE_ListSubMats(source);
            // No list after a report: the submatrices could not be had.
            whole = submatrices || !watch.reported();
        }
        // A measurement without submatrices shows none: the copy gets an
        // empty list, so that nothing asks the store for the copy's.
        whole = whole && IE_PrepareSubMat(copy) != FALSE;
        for (int32_t i = 0; whole && submatrices && i < submatrices->count; ++i) {
            auto *submatrix = static_cast<SubMat *>(submatrices->objects[i]);
            if (!submatrix)
                continue;
            SubMat *viewSubmatrix = copy_submatrix(submatrix, count);
            whole = viewSubmatrix && IE_AddSubMat(copy, viewSubmatrix, TRUE);
            releaseRef(viewSubmatrix);
        }
        ObjectListDelete(submatrices);
    }
    if (!whole) {
        releaseRef(copy);
        return nullptr;
    }
    return copy;
}

// Writes the trace line of a print of an item that is no item.
bool print_check(ViewItem *item) noexcept
{
    if (!item)
        IVREL_Debug("VI_PrintItem: No Object.\n", 0);
    else if (getObjType(item) != OBJ_VIEWITEM)
        IVREL_Debug("VI_PrintItem: Wrong Object Type.\n", 0);
    return ViewItems::check(item, __FILE__, __LINE__);
}

// The object's print operation; false for an object without one.
bool print_object(void *object) noexcept
{
    auto *header = static_cast<ObjectHeader *>(object);
    return header && header->print && header->print(object);
}

}  // namespace

IVREL_REGISTER_KIND(kViewItemOps)

extern "C" IVREL_API ViewItem *VI_CreateItem(void *object, int32_t count) noexcept
{
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any");
        return nullptr;
    }
    const uint32_t type = getObjType(object);
    if (type != OBJ_LOCALCOLUMN && type != OBJ_SUBMAT && type != OBJ_INSTELEM) {
        char text[64];
        snprintf(text, sizeof text, "expected: LE, SM or LC, input: %d", static_cast<int>(type));
        IVREL_REPORT(AO_WRONG_OBJECT, text);
        return nullptr;
    }
    ViewItem *item = ViewItems::create();
    if (!item) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    increaseRef(object);
    item->reference = object;
    switch (type) {
    case OBJ_LOCALCOLUMN: {
        auto *column = static_cast<LocalColumn *>(object);
        ivrel::lc_attach(column);
        item->value = copy_column(column, count);
        break;
    }
    case OBJ_SUBMAT: item->value = copy_submatrix(static_cast<SubMat *>(object), count); break;
    default: item->value = copy_instance(static_cast<InstElem *>(object), count); break;
    }
    if (!item->value) {
        IVREL_EVENT();
        VI_DeleteItem(item);
        return nullptr;
    }
    return item;
}

extern "C" IVREL_API ViewItem *VI_CopyItem(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI", nullptr);
    ViewItem *copy = VI_CreateItem(item->reference, item->numberOfPoints);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    // The new item shows a copy of the old item's view copy.
    auto *header = static_cast<ObjectHeader *>(item->value);
    void *value = header && header->copy ? header->copy(item->value) : nullptr;
    if (!value) {
        IVREL_EVENT();
        VI_DeleteItem(copy);
        return nullptr;
    }
    releaseRef(copy->value);
    copy->value = value;
    return copy;
}

extern "C" IVREL_API ivbool VI_DeleteItem(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", FALSE);
    return ViewItems::release(item);
}

extern "C" IVREL_API ivbool VI_IncreaseRefItem(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", FALSE);
    ViewItems::increase(item);
    return TRUE;
}

extern "C" IVREL_API ivbool VI_PrintItem(ViewItem *item) noexcept
{
    if (!print_check(item))
        return FALSE;
    IVREL_Debug("VI_PrintItem Reference :\n", 0);
    const bool reference = print_object(item->reference);
    IVREL_Debug(" Value :\n", 0);
    const bool value = print_object(item->value);
    return reference && value ? TRUE : FALSE;
}

extern "C" IVREL_API void *VI_GetReferenceObj(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", nullptr);
    if (item->reference)
        increaseRef(item->reference);
    return item->reference;
}

extern "C" IVREL_API void *VI_GetValueObj(ViewItem *item) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI-Item", nullptr);
    if (item->value)
        increaseRef(item->value);
    return item->value;
}

extern "C" IVREL_API ivbool VI_SetAccessItem(ViewItem *item, int32_t first, int32_t count) noexcept
{
    IVREL_CHECK_OBJ(item, OBJ_VIEWITEM, kMissing, "VI", FALSE);
    // A column's window is cut to the points its reference column holds; a
    // submatrix's or an instance's stays as given (a write through the view
    // may reach beyond the rows stored so far).
    if (item->value && getObjType(item->value) == OBJ_LOCALCOLUMN && item->reference &&
        getObjType(item->reference) == OBJ_LOCALCOLUMN) {
        auto *reference = static_cast<LocalColumn *>(item->reference);
        const int32_t available = LC_GetCount(reference);
        if (first < 0)
            first = 0;
        if (first >= available) {
            // Nothing to show: the item holds no points.
            if (first > 0) {
                char text[160];
                snprintf(text, sizeof text, "First point %d beyond the %d values of local column %s",
                         static_cast<int>(first), static_cast<int>(available), reference->name ? reference->name : "");
                IVREL_REPORT(AO_OUT_OF_RANGE, text);
            }
            count = 0;
        } else if (count <= 0 || static_cast<int64_t>(first) + count > available) {
            // All points from the first on, or a window past the end: it
            // ends with the column's values.
            count = available - first;
        }
    }
    item->firstPoint = first;
    item->numberOfPoints = count;
    if (item->value) {
        AccessWindow window{first, count};
        if (!SetAccess(item->value, &window)) {
            IVREL_EVENT();
            return FALSE;
        }
    }
    return TRUE;
}
