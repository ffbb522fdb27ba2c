// Views: a named set of view items, each showing a window of a measured
// object through a value-less copy of it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "measurement/value_matrix.h"
#include "measurement/view.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_value_matrix.h"
#include "ivrel_variable.h"
#include "ivrel_view.h"

namespace {

constexpr const char *kMissing = "View";
// The trace level above which VI_ReadData prints each view copy it loads.
constexpr int32_t kReadDataTraceLevel = 10;

// The object's view list takes the view (by the object's kind); the item
// notes it in `listedIn` (with `listed`, and `held` for the reference an
// instance's entry stands for).
void enter_view_list(void *object, View *view, uint32_t &listedIn, uint32_t listed, uint32_t held) noexcept
{
    bool entered = false;
    switch (getObjType(object)) {
    case OBJ_LOCALCOLUMN: entered = LC_AddView(static_cast<LocalColumn *>(object), view) != FALSE; break;
    case OBJ_SUBMAT: entered = SM_AddView(static_cast<SubMat *>(object), view) != FALSE; break;
    case OBJ_INSTELEM:
        entered = IE_AddView(static_cast<InstElem *>(object), view) != FALSE;
        if (entered) {
            increaseRef(object);
            listedIn |= held;
        }
        break;
    default: break;
    }
    if (entered)
        listedIn |= listed;
}

// The object's view list, when it has one, lets the view go (an object
// without a list has nothing to remove and is not asked); the reference an
// instance's entry stood for is given back.
void leave_view_list(void *object, View *view, uint32_t listedIn, uint32_t held) noexcept
{
    switch (getObjType(object)) {
    case OBJ_LOCALCOLUMN:
        if (static_cast<LocalColumn *>(object)->views)
            LC_RemoveView(static_cast<LocalColumn *>(object), view);
        break;
    case OBJ_SUBMAT:
        if (static_cast<SubMat *>(object)->views)
            SM_RemoveView(static_cast<SubMat *>(object), view);
        break;
    case OBJ_INSTELEM:
        if (ivrel::more_of(static_cast<InstElem *>(object)).views)
            IE_RemoveView(static_cast<InstElem *>(object), view);
        break;
    default: break;
    }
    if (listedIn & held)
        releaseRefThread(object);
}

// The views in the object's view list, each with a reference; none when it
// has none.
ObjectList *views_of(void *object) noexcept
{
    switch (getObjType(object)) {
    case OBJ_LOCALCOLUMN: return LC_ListViews(static_cast<LocalColumn *>(object));
    case OBJ_SUBMAT: return SM_ListViews(static_cast<SubMat *>(object));
    case OBJ_INSTELEM: return IE_ListViews(static_cast<InstElem *>(object));
    default: return nullptr;
    }
}

// Marks the object's values changed, so that they are loaded again.
bool mark_changed(void *object) noexcept
{
    switch (getObjType(object)) {
    case OBJ_LOCALCOLUMN: return LC_SetChanged(static_cast<LocalColumn *>(object)) != FALSE;
    case OBJ_SUBMAT: return SM_SetChanged(static_cast<SubMat *>(object)) != FALSE;
    case OBJ_INSTELEM: return IE_SetChanged(static_cast<InstElem *>(object)) != FALSE;
    default: return false;
    }
}

struct ViewKind {
    using Record = View;
    using Operations = ivrel::Operations<VI_Copy, VI_Delete, VI_Print, VI_IncreaseRef>;
    static constexpr uint32_t type = OBJ_VIEW;
    static constexpr const char *shortWord = "VI";
    static constexpr const char *missing = kMissing;

    // The objects of every item hold the view in their view lists.
    static int32_t internal_references(View *view) noexcept { return __atomic_load_n(&view->listed, __ATOMIC_ACQUIRE); }

    static void teardown(View *view) noexcept
    {
        view->deleting = 1;
        releaseRef(view->name);
        view->name = nullptr;
        if (Collection *items = view->items) {
            {
                ivrel::HeldCollection held(items);
                const int32_t count = COL_GetCount(items);
                for (int32_t i = 0; i < count; ++i) {
                    auto *item = static_cast<ViewItem *>(COL_MoveAbsolute(items, i));
                    if (!item)
                        continue;
                    const uint32_t listedIn = item->listedIn;
                    item->listedIn = 0;
                    leave_view_list(item->reference, view, listedIn, ivrel::vi::kReferenceHeld);
                    leave_view_list(item->value, view, listedIn, ivrel::vi::kValueHeld);
                    releaseRef(item);
                }
            }
            view->items = nullptr;
            releaseRef(items);
        }
    }
};
using Views = ivrel::Kind<ViewKind>;

const char *name_text(const View *view) noexcept
{
    const char *text = view->name ? static_cast<const char *>(GEN_GetValue(view->name)) : nullptr;
    return text ? text : "";
}

constexpr ivrel::KindOps kViewOps{
    .type = OBJ_VIEW,
    .name = [](void *view) noexcept -> const char * { return VI_GetName(static_cast<View *>(view), TRUE); },
    .compare_name = [](void *view, const char *key, int32_t mode) noexcept -> int32_t {
        return VI_CompareName(static_cast<View *>(view), key, mode);
    },
};

// The item collection, or AO_NO_COLLECTION with the view's name.
Collection *items_of(View *view) noexcept
{
    if (!view->items)
        IVREL_REPORT(AO_NO_COLLECTION, name_text(view));
    return view->items;
}

// A cursor move's item, or AO_EVENT.
ViewItem *moved(void *item) noexcept
{
    if (!item)
        IVREL_EVENT();
    return static_cast<ViewItem *>(item);
}

// ---- reading a view into a value matrix ---------------------------------------------------------

// The values a loaded view column shows: the sequence LC_GetElement reads
// (the expanded values of an implicit column of a computed representation,
// else the raw values), its data type and the number of values it holds.
// False when the column has none to give.
struct ColumnValues {
    Sequence *sequence = nullptr;
    DataType type = 0;
    int32_t count = 0;
};

bool column_values(LocalColumn *column, ColumnValues &values) noexcept
{
    if (!LC_Load(column))
        return false;
    ivrel::lc_attach(column);
    Sequence *sequence = ivrel::lc_element_source(column);
    if (!sequence)
        return false;
    values.sequence = sequence;
    values.type = SEQ_GetDataType(sequence);
    values.count = SEQ_GetCount(sequence);
    if (!values.type)
        values.type = LC_GetDataType(column);
    return true;
}

// What one item's view copy holds, in matrix terms.
struct ItemShape {
    bool loaded = false;
    ObjectList *submatrices = nullptr;  // an instance's, each with a reference
    int32_t submatrixCount = 1;
    int32_t columnCount = 1;
    int32_t pointCount = 1;
};

// The largest number of columns and points of the submatrix's view columns.
void measure_submatrix(SubMat *submatrix, ItemShape &shape) noexcept
{
    ObjectList *columns = SM_ListColumns(submatrix, nullptr);
    if (!columns)
        return;
    if (columns->count > shape.columnCount)
        shape.columnCount = columns->count;
    for (int32_t j = 0; j < columns->count; ++j) {
        ColumnValues values;
        if (columns->objects[j] && column_values(static_cast<LocalColumn *>(columns->objects[j]), values) &&
            values.count > shape.pointCount)
            shape.pointCount = values.count;
    }
    ObjectListDelete(columns);
}

// Loads the view copy (an instance's submatrices, a submatrix, a column) and
// measures it.  A submatrix loaded already needs no load.
void load_item(ViewItem *item, ItemShape &shape) noexcept
{
    void *value = item->value;
    switch (getObjType(value)) {
    case OBJ_INSTELEM: {
        auto *instance = static_cast<InstElem *>(value);
        // A view copy holds its view submatrices from the start and has no
        // id of its own to load by (IE_LoadSubMats would find nothing to
        // do, after reporting the missing id).
        if (!IE_IsView(instance) && !IE_LoadSubMats(instance))
            return;
        if (Collection *pool = IE_GetAvailableSubMatPool(instance)) {
            {
                ivrel::HeldCollection held(pool);
                shape.submatrices = COL_GetObjectList(pool, 0, 0);
            }
            releaseRef(pool);
            if (!shape.submatrices)
                return;
        }
        if (shape.submatrices && shape.submatrices->count > shape.submatrixCount)
            shape.submatrixCount = shape.submatrices->count;
        // Each view column of the submatrices loads its own window.
        for (int32_t s = 0; shape.submatrices && s < shape.submatrices->count; ++s) {
            if (auto *submatrix = static_cast<SubMat *>(shape.submatrices->objects[s]))
                measure_submatrix(submatrix, shape);
        }
        break;
    }
    case OBJ_SUBMAT: {
        auto *submatrix = static_cast<SubMat *>(value);
        if (!(submatrix->state & ivrel::sm::kLoaded) && !SM_Load(submatrix))
            return;
        measure_submatrix(submatrix, shape);
        break;
    }
    case OBJ_LOCALCOLUMN: {
        ColumnValues values;
        if (!column_values(static_cast<LocalColumn *>(value), values))
            return;
        if (values.count > shape.pointCount)
            shape.pointCount = values.count;
        break;
    }
    default: return;
    }
    shape.loaded = true;
}

// Fills the cells [i][s][j][p] of the column's values, p from 0 to the
// column's count - 1: each a new Generic of the values' data type holding a
// copy of the point's value (LC_GetElement, read here from the sequence it
// reads, the column restamped once for all its points).
bool fill_column(ValMat *matrix, int32_t i, int32_t s, int32_t j, LocalColumn *column) noexcept
{
    ColumnValues values;
    if (!column_values(column, values))
        return false;
    const int32_t index[5] = {4, i, s, j, 0};
    ObjectList *cells = ivrel::vm_line_cells(matrix, index);
    if (!cells)
        return false;
    // Values that a load since the matrix was measured added find no cell.
    const int32_t points = std::min(values.count, cells->count);
    bool filled = true;
    for (int32_t p = 0; filled && p < points; ++p) {
        void *element = SEQ_GetElement(values.sequence, p);
        Generic *cell = element ? GEN_Create(values.type, element, nullptr) : nullptr;
        // The matrix holds the new value itself: the same as a copy of it
        // whose original is given back at once.
        filled = cell && VAR_SetValue(static_cast<Variable *>(cells->objects[p]), cell, TRUE);
        releaseRef(cell);
    }
    ObjectListDelete(cells);
    ivrel::lc_updatetimestamp(column);
    return filled;
}

bool fill_submatrix(ValMat *matrix, int32_t i, int32_t s, SubMat *submatrix) noexcept
{
    ObjectList *columns = SM_ListColumns(submatrix, nullptr);
    if (!columns)
        return false;
    bool filled = true;
    for (int32_t j = 0; j < columns->count; ++j) {
        if (columns->objects[j])
            filled = fill_column(matrix, i, s, j, static_cast<LocalColumn *>(columns->objects[j])) && filled;
    }
    ObjectListDelete(columns);
    return filled;
}

bool fill_item(ValMat *matrix, int32_t i, ViewItem *item, const ItemShape &shape) noexcept
{
    void *value = item->value;
    if (GetDebugLevel() > kReadDataTraceLevel) {
        auto *header = static_cast<ObjectHeader *>(value);
        if (header->print)
            header->print(value);
    }
    switch (getObjType(value)) {
    case OBJ_INSTELEM: {
        bool filled = true;
        for (int32_t s = 0; shape.submatrices && s < shape.submatrices->count; ++s) {
            if (shape.submatrices->objects[s])
                filled = fill_submatrix(matrix, i, s, static_cast<SubMat *>(shape.submatrices->objects[s])) && filled;
        }
        return filled;
    }
    case OBJ_SUBMAT: return fill_submatrix(matrix, i, 0, static_cast<SubMat *>(value));
    case OBJ_LOCALCOLUMN: return fill_column(matrix, i, 0, 0, static_cast<LocalColumn *>(value));
    default: return false;
    }
}

}  // namespace

IVREL_REGISTER_KIND(kViewOps)

// ---- life ---------------------------------------------------------------------------------------

extern "C" IVREL_API View *VI_Create(const char *name) noexcept
{
    View *view = Views::create();
    if (!view) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    if (name) {
        view->name = GEN_Create(DT_STRING, name, "%s = ");
        if (!view->name) {
            IVREL_EVENT();
            Views::release(view);
            return nullptr;
        }
    }
    return view;
}

extern "C" IVREL_API View *VI_Copy(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    View *copy = VI_Create(nullptr);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    bool whole = true;
    if (view->name && !(copy->name = GEN_Copy(view->name)))
        whole = false;
    if (whole && view->items) {
        ivrel::HeldCollection held(view->items);
        copy->items = COL_Copy(view->items);
        // Every item is copied, or the copy fails.
        whole = copy->items && COL_GetCount(copy->items) == COL_GetCount(view->items);
        if (copy->items)
            DetachObject(copy->items);
    }
    if (!whole) {
        IVREL_EVENT();
        Views::release(copy);
        return nullptr;
    }
    return copy;
}

extern "C" IVREL_API ivbool VI_Delete(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    if (view->deleting)
        return TRUE;
    return Views::release(view);
}

extern "C" IVREL_API ivbool VI_IncreaseRef(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    Views::increase(view);
    return TRUE;
}

// ---- name and print -----------------------------------------------------------------------------

extern "C" IVREL_API char *VI_GetName(View *view, ivbool share) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    auto *text = view->name ? static_cast<char *>(GEN_GetValue(view->name)) : nullptr;
    if (!text) {
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return nullptr;
    }
    if (share)
        return text;
    char *copy = strclone(text);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, "VI_GetName");
    return copy;
}

extern "C" IVREL_API ivbool VI_SetName(View *view, const char *name) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    if (view->name) {
        if (!GEN_SetValue(view->name, name)) {
            IVREL_EVENT();
            return FALSE;
        }
        return TRUE;
    }
    if (!(view->name = GEN_Create(DT_STRING, name, nullptr))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API int32_t VI_CompareName(View *view, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(view, OBJ_VIEW, kMissing, "Expected: VI, input: %d", -999);
    if (!view->name) {
        if (!key || strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return -999;
    }
    return GEN_CompareString(view->name, key, mode);
}

extern "C" IVREL_API ivbool VI_Print(View *view) noexcept
{
    if (!view)
        IVREL_Debug("VI_Print: No Object.\n", 0);
    else if (getObjType(view) != OBJ_VIEW)
        IVREL_Debug("VI_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(Views, view, FALSE);
    if (!view->name) {
        IVREL_Debug("VI_Print: No VI name.\n", 0);
        return FALSE;
    }
    bool printed = GEN_Print(view->name) != FALSE;
    if (view->items) {
        // The print of an empty collection says so and answers false: a
        // view without items is printed all the same.
        ivrel::HeldCollection held(view->items);
        const bool members = COL_GetCount(view->items) > 0;
        printed = (COL_Print(view->items) || !members) && printed;
    }
    return printed ? TRUE : FALSE;
}

// ---- items --------------------------------------------------------------------------------------

extern "C" IVREL_API ivbool VI_AddObject(View *view, void *object, int32_t first, int32_t count) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    ViewItem *item = VI_CreateItem(object, count);
    if (!item) {
        IVREL_EVENT();
        return FALSE;
    }
    bool added = false;
    bool made = false;
    bool appended = false;
    if (!VI_SetAccessItem(item, first, count)) {
        IVREL_EVENT();
    } else if (!view->items && !(made = (view->items = COL_Create("viTableObj")) != nullptr)) {
        IVREL_REPORT(AO_NO_COLLECTION, name_text(view));
        IVREL_EVENT();
    } else {
        // A collection just made belongs to the view, not to this thread.
        ivrel::CollectionInUse use(view->items, made);
        appended = COL_AppendObject(view->items, item, TRUE) != FALSE;
        if (!appended)
            IVREL_EVENT();
    }
    if (view->items && !appended && COL_GetCount(view->items) < 1) {
        // A collection left without room by its creation is made again by
        // the next call.
        releaseRef(view->items);
        view->items = nullptr;
    }
    if (appended) {
        // Each object's view list holds a reference on the view (counted by
        // the list's routines); the item remembers which took it.
        enter_view_list(item->reference, view, item->listedIn, ivrel::vi::kReferenceListed, ivrel::vi::kReferenceHeld);
        if (item->listedIn & ivrel::vi::kReferenceListed)
            enter_view_list(item->value, view, item->listedIn, ivrel::vi::kValueListed, ivrel::vi::kValueHeld);
        added = (item->listedIn & ivrel::vi::kValueListed) != 0;
        if (!added)
            IVREL_EVENT();
    }
    VI_DeleteItem(item);
    return added ? TRUE : FALSE;
}

extern "C" IVREL_API ViewItem *VI_FindItem(View *view, void *object) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    if (!view->items || !object)
        return nullptr;
    ivrel::HeldCollection held(view->items);
    const int32_t count = COL_GetCount(view->items);
    for (int32_t i = 0; i < count; ++i) {
        auto *item = static_cast<ViewItem *>(COL_MoveAbsolute(view->items, i));
        if (!item)
            continue;
        if (item->reference == object || item->value == object)
            return item;
        releaseRef(item);
    }
    return nullptr;
}

extern "C" IVREL_API ViewItem *VI_MoveAbsolute(View *view, int32_t index) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    Collection *items = items_of(view);
    return items ? moved(COL_MoveAbsolute(items, index)) : nullptr;
}

extern "C" IVREL_API ViewItem *VI_MoveRelative(View *view, int32_t step) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    Collection *items = items_of(view);
    return items ? moved(COL_MoveRelative(items, step)) : nullptr;
}

extern "C" IVREL_API ViewItem *VI_MoveToTop(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    Collection *items = items_of(view);
    return items ? moved(COL_MoveToTop(items)) : nullptr;
}

extern "C" IVREL_API ViewItem *VI_MoveToBottom(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    Collection *items = items_of(view);
    return items ? moved(COL_MoveToBottom(items)) : nullptr;
}

// ---- windows and changes ------------------------------------------------------------------------

extern "C" IVREL_API ivbool VI_SetAccess(View *view, int32_t first, int32_t count) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    view->firstPoint = first;
    view->numberOfPoints = count;
    if (!view->items) {
        IVREL_REPORT(AO_NO_OBJECT, "Collection");
        IVREL_EVENT();
        return FALSE;
    }
    ObjectList *items = nullptr;
    {
        ivrel::HeldCollection held(view->items);
        items = COL_GetObjectList(view->items, 0, 0);
    }
    if (!items) {
        IVREL_EVENT();
        return FALSE;
    }
    bool taken = true;
    for (int32_t i = 0; taken && i < items->count; ++i) {
        if (items->objects[i])
            taken = VI_SetAccessItem(static_cast<ViewItem *>(items->objects[i]), first, count) != FALSE;
    }
    ObjectListDelete(items);
    if (!taken) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool VI_SetFirstPoint(View *view, int32_t first) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    view->firstPoint = first;
    return TRUE;
}

extern "C" IVREL_API ivbool VI_SetNumberOfPoints(View *view, int32_t count) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    view->numberOfPoints = count;
    return TRUE;
}

extern "C" IVREL_API ivbool VI_SetChanged(View *view, void *object) noexcept
{
    IVREL_CHECK_KIND(Views, view, FALSE);
    ViewItem *item = VI_FindItem(view, object);
    if (!item)
        return FALSE;
    bool marked;
    if (object == item->value) {
        // The copy was written: every other view of the reference object
        // marks its own copy, then the reference object is marked.
        if (ObjectList *views = views_of(item->reference)) {
            for (int32_t i = 0; i < views->count; ++i) {
                auto *other = static_cast<View *>(views->objects[i]);
                if (other && other != view)
                    VI_SetChanged(other, item->reference);
            }
            ObjectListDelete(views);
        }
        marked = mark_changed(item->reference);
    } else {
        marked = mark_changed(item->value);
    }
    VI_DeleteItem(item);
    return marked ? TRUE : FALSE;
}

// ---- reading ------------------------------------------------------------------------------------

extern "C" IVREL_API ValMat *VI_ReadData(View *view) noexcept
{
    IVREL_CHECK_KIND(Views, view, nullptr);
    Collection *collection = items_of(view);
    if (!collection)
        return nullptr;
    // The items stay with the calling thread for the whole read.
    ivrel::HeldCollection held(collection);
    ObjectList *items = COL_GetObjectList(collection, 0, 0);
    if (!items) {
        IVREL_EVENT();
        return nullptr;
    }
    // Every view copy is loaded first, so that the matrix is as large as
    // the values the copies hold once loaded.
    auto *shapes = new (std::nothrow) ItemShape[items->count > 0 ? items->count : 1];
    if (!shapes) {
        IVREL_REPORT(AO_NO_MEMORY, "VI_ReadData");
        ObjectListDelete(items);
        return nullptr;
    }
    int32_t dimensions[5] = {4, items->count, 1, 1, 1};
    for (int32_t i = 0; i < items->count; ++i) {
        auto *item = static_cast<ViewItem *>(items->objects[i]);
        if (!item || !item->value)
            continue;
        load_item(item, shapes[i]);
        if (!shapes[i].loaded)
            continue;
        if (shapes[i].submatrixCount > dimensions[2])
            dimensions[2] = shapes[i].submatrixCount;
        if (shapes[i].columnCount > dimensions[3])
            dimensions[3] = shapes[i].columnCount;
        if (shapes[i].pointCount > dimensions[4])
            dimensions[4] = shapes[i].pointCount;
    }
    ValMat *matrix = VM_Create("ViewData", dimensions);
    if (!matrix) {
        IVREL_EVENT();
    } else {
        bool lastFilled = true;
        for (int32_t i = 0; i < items->count; ++i) {
            auto *item = static_cast<ViewItem *>(items->objects[i]);
            if (!item || !shapes[i].loaded) {
                lastFilled = false;
                continue;
            }
            lastFilled = fill_item(matrix, i, item, shapes[i]);
        }
        if (!lastFilled)
            IVREL_EVENT();
    }
    for (int32_t i = 0; i < items->count; ++i)
        ObjectListDelete(shapes[i].submatrices);
    delete[] shapes;
    ObjectListDelete(items);
    return matrix;
}
