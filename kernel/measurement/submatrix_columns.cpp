// Submatrices: the column collection with its length rule, the cursor over
// it, the lists of columns and names, the row counts, and the elements of
// the columns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/threads/thread_internal.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "measurement/columns.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

using ivrel::sm::name_text;

namespace {

// The object checks of the submatrix routines: "SubMat", or "Submatrix";
// the wrong-kind text "expected: SM", or "Expected: SM".
#define SM_CHECK(submatrix, failure) IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "SubMat", "SM", failure)
#define SM_CHECK_NAMED(submatrix, failure) IVREL_CHECK_OBJ(submatrix, OBJ_SUBMAT, "Submatrix", "SM", failure)
#define SM_CHECK_LISTING(submatrix, failure)                                                                           \
    IVREL_CHECK_OBJ_FMT(submatrix, OBJ_SUBMAT, "Submatrix", "Expected: SM, input: %d", failure)
#define SM_CHECK_COLUMN(column, failure) IVREL_CHECK_OBJ(column, OBJ_LOCALCOLUMN, "LocalColumn", "LC", failure)

// The collection is there, or AO_NO_COLLECTION with the submatrix's name.
bool has_columns(SubMat *submatrix) noexcept
{
    if (submatrix->columns)
        return true;
    IVREL_REPORT(AO_NO_COLLECTION, name_text(submatrix));
    return false;
}

// The collection is there, or AO_NO_COLUMN "Submatrix <name>" (the lists).
bool has_columns_to_list(SubMat *submatrix) noexcept
{
    if (submatrix->columns)
        return true;
    char text[340];
    snprintf(text, sizeof text, "Submatrix %.300s", name_text(submatrix));
    IVREL_REPORT(AO_NO_COLUMN, text);
    return false;
}

// LC_CompareName without its report for a nameless column: a nameless
// column matches a NULL key and "*" only.
bool name_matches(const LocalColumn *column, const char *key, int32_t mode) noexcept
{
    if (!column->name)
        return !key || strcmp(key, "*") == 0;
    return key && StringCompare(column->name, key, mode) == 0;
}

// The implicit and independent words read from the record: reading them
// does not take the column from its owner.
bool is_explicit(const LocalColumn *column) noexcept { return column && column->implicit == 0; }

// Every column, each with a reference (empty slots stay empty); none after
// AO_NO_MEMORY.  The collection is in use by the calling thread.
ObjectList *all_columns(SubMat *submatrix) noexcept { return COL_GetObjectList(submatrix->columns, 0, 0); }

// Keeps the entries the test accepts, in order; the others are given back.
template <typename Keep>
void keep_only(ObjectList *list, Keep keep) noexcept
{
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        void *entry = list->objects[i];
        list->objects[i] = nullptr;
        if (entry && keep(static_cast<LocalColumn *>(entry)))
            list->objects[kept++] = entry;
        else
            releaseRef(entry);
    }
    list->count = kept;
}

// The column at that index with a reference for the caller; the cursor
// stays where it was.  nullptr when there is none.
LocalColumn *column_at(SubMat *submatrix, int32_t index) noexcept
{
    if (!submatrix->columns)
        return nullptr;
    ivrel::HeldCollection held(submatrix->columns);
    const int32_t cursor = ivrel::collection_cursor(submatrix->columns);
    auto *column = static_cast<LocalColumn *>(COL_MoveAbsolute(submatrix->columns, index));
    if (cursor >= 0 && cursor != index)
        releaseRef(COL_MoveAbsolute(submatrix->columns, cursor));
    return column;
}

// The old member of a slot, replaced or taken out, leaves the submatrix
// unless it is still a member in another slot.  The cursor stays.
void leave_unless_member(SubMat *submatrix, LocalColumn *column) noexcept
{
    if (!column || column->subMat != submatrix)
        return;
    const int32_t cursor = ivrel::collection_cursor(submatrix->columns);
    const bool member = COL_ObjectIn(submatrix->columns, column);
    if (cursor >= 0)
        releaseRef(COL_MoveAbsolute(submatrix->columns, cursor));
    if (!member)
        ivrel::lc_leave_submat(column);
}

}  // namespace

// ---- the column collection -----------------------------------------------------------------

extern "C" IVREL_API ivbool SM_AddLocalColumn(SubMat *submatrix, LocalColumn *column, ivbool byRef) noexcept
{
    SM_CHECK(submatrix, FALSE);
    SM_CHECK_COLUMN(column, FALSE);
    const char *name = name_text(submatrix);
    const int32_t points = submatrix->numberOfPoints;
    const int32_t maximum = submatrix->maxNumberOfPoints;
    if (is_explicit(column)) {
        const int32_t count = LC_GetCount(column);
        if (submatrix->numberOfPoints == 0) {
            submatrix->numberOfPoints = count;
            if (submatrix->maxNumberOfPoints == 0)
                submatrix->maxNumberOfPoints = count;
        } else if (count != 0 && count != submatrix->numberOfPoints) {
            char text[640];
            snprintf(text, sizeof text, "%.300s at submatrix %.300s", column->name ? column->name : "", name);
            IVREL_REPORT(AO_WRONG_LENGTH, text);
            IVREL_REPORT(AO_WRONG_NUMBER_IN_COLUMN, name);
            return FALSE;
        }
    }
    if (!submatrix->columns) {
        Collection *made = COL_Create("smValueObj");
        if (!made) {
            submatrix->numberOfPoints = points;
            submatrix->maxNumberOfPoints = maximum;
            IVREL_REPORT(AO_NO_COLLECTION, name);
            return FALSE;
        }
        DetachObject(made);
        submatrix->columns = made;
    }
    bool joined;
    {
        ivrel::HeldCollection held(submatrix->columns);
        LocalColumn *member = byRef ? column : LC_Copy(column);
        joined = member && COL_AppendObject(submatrix->columns, member, TRUE);
        if (!byRef && member) {
            DetachObject(member);
            releaseRef(member);  // the collection holds the copy
        }
        joined = joined && LC_SetSubMat(member, submatrix);
    }
    if (!joined) {
        // The numbers stay as they were before the column came.
        submatrix->numberOfPoints = points;
        submatrix->maxNumberOfPoints = maximum;
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool SM_RemoveColumn(SubMat *submatrix, LocalColumn *column) noexcept
{
    SM_CHECK(submatrix, FALSE);
    SM_CHECK_COLUMN(column, FALSE);
    const char *name = LC_GetName(column, TRUE);
    if (!name) {
        IVREL_REPORT(AO_NO_NAME, "Of the local column to remove from the submatrix");
        return FALSE;
    }
    if (!has_columns(submatrix))
        return TRUE;
    ivrel::HeldCollection held(submatrix->columns);
    const int32_t count = COL_GetCount(submatrix->columns);
    for (int32_t i = 0; i < count; ++i) {
        auto *member = static_cast<LocalColumn *>(COL_MoveAbsolute(submatrix->columns, i));
        if (!member)
            continue;
        if (member->name && strcmp(member->name, name) == 0) {
            // The column is out of the collection before it lets go of the
            // submatrix: the submatrix's count never falls to its columns'
            // references while the caller still holds one.
            const ivbool deleted = COL_DeleteObject(submatrix->columns);
            leave_unless_member(submatrix, member);
            releaseRef(member);
            return deleted;
        }
        releaseRef(member);
    }
    IVREL_REPORT(AO_NO_LC_FOUND, name);
    return TRUE;
}

bool ivrel::sm::remove_column_itself(SubMat *submatrix, LocalColumn *column) noexcept
{
    if (!submatrix->columns)
        return true;
    ivrel::HeldCollection held(submatrix->columns);
    const int32_t count = COL_GetCount(submatrix->columns);
    for (int32_t i = 0; i < count; ++i) {
        auto *member = static_cast<LocalColumn *>(COL_MoveAbsolute(submatrix->columns, i));
        if (member != column) {
            releaseRef(member);
            continue;
        }
        // Out of the collection before it lets go of the submatrix, as the
        // removal by name does it.
        const ivbool deleted = COL_DeleteObject(submatrix->columns);
        leave_unless_member(submatrix, member);
        releaseRef(member);
        return deleted != FALSE;
    }
    return true;
}

extern "C" IVREL_API ivbool SM_ModifyColumn(SubMat *submatrix, LocalColumn *column, ivbool byRef) noexcept
{
    SM_CHECK(submatrix, FALSE);
    SM_CHECK_COLUMN(column, FALSE);
    const int32_t points = submatrix->numberOfPoints ? submatrix->numberOfPoints : submatrix->maxNumberOfPoints;
    if (LC_GetCount(column) != points) {
        IVREL_REPORT(AO_WRONG_NUMBER_IN_COLUMN, name_text(submatrix));
        return FALSE;
    }
    if (!has_columns(submatrix))
        return FALSE;
    ivrel::HeldCollection held(submatrix->columns);
    auto *old = static_cast<LocalColumn *>(COL_GetObject(submatrix->columns, TRUE));
    bool replaced = COL_ModifyObject(submatrix->columns, column, byRef);
    if (replaced) {
        // The new member (the column or its copy) joins before the old one
        // lets go: the submatrix's count stays above its columns' references.
        auto *member = static_cast<LocalColumn *>(COL_GetObject(submatrix->columns, TRUE));
        replaced = member && LC_SetSubMat(member, submatrix);
        if (member && !byRef)
            DetachObject(member);
        releaseRef(member);
        if (old != member)
            leave_unless_member(submatrix, old);
    }
    releaseRef(old);
    if (!replaced) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API LocalColumn *SM_GetColumn(SubMat *submatrix, ivbool byRef) noexcept
{
    SM_CHECK(submatrix, nullptr);
    if (!has_columns(submatrix))
        return nullptr;
    ivrel::HeldCollection held(submatrix->columns);
    auto *column = static_cast<LocalColumn *>(COL_GetObject(submatrix->columns, byRef));
    if (!column)
        IVREL_EVENT();
    return column;
}

extern "C" IVREL_API LocalColumn *SM_GetColumnByName(SubMat *submatrix, const char *name, int32_t mode,
                                                     ivbool byRef) noexcept
{
    SM_CHECK(submatrix, nullptr);
    if (!has_columns(submatrix))
        return nullptr;
    ivrel::HeldCollection held(submatrix->columns);
    ObjectList *members = all_columns(submatrix);
    if (!members) {
        IVREL_EVENT();
        return nullptr;
    }
    LocalColumn *found = nullptr;
    bool emptySlot = false;
    for (int32_t i = 0; i < members->count && !found; ++i) {
        auto *column = static_cast<LocalColumn *>(members->objects[i]);
        if (!column)
            emptySlot = true;
        else if (name_matches(column, name, mode))
            found = column;
    }
    LocalColumn *result = nullptr;
    if (found && byRef) {
        increaseRef(found);
        result = found;
    } else if (found) {
        result = LC_Copy(found);
    }
    ObjectListDelete(members);
    if (!result && (emptySlot || found))
        IVREL_REPORT(AO_NO_LC_FOUND, name ? name : "");
    return result;
}

namespace {

// A cursor move over the columns: the column moved to, with a reference;
// AO_EVENT when there is none.
template <typename Move>
LocalColumn *move_to(SubMat *submatrix, Move move) noexcept
{
    if (!has_columns(submatrix))
        return nullptr;
    ivrel::HeldCollection held(submatrix->columns);
    auto *column = static_cast<LocalColumn *>(move(submatrix->columns));
    if (!column)
        IVREL_EVENT();
    return column;
}

}  // namespace

extern "C" IVREL_API LocalColumn *SM_MoveAbsolute(SubMat *submatrix, int32_t index) noexcept
{
    SM_CHECK(submatrix, nullptr);
    return move_to(submatrix, [index](Collection *columns) { return COL_MoveAbsolute(columns, index); });
}

extern "C" IVREL_API LocalColumn *SM_MoveRelative(SubMat *submatrix, int32_t step) noexcept
{
    SM_CHECK(submatrix, nullptr);
    return move_to(submatrix, [step](Collection *columns) { return COL_MoveRelative(columns, step); });
}

extern "C" IVREL_API LocalColumn *SM_MoveToTop(SubMat *submatrix) noexcept
{
    SM_CHECK(submatrix, nullptr);
    return move_to(submatrix, [](Collection *columns) { return COL_MoveToTop(columns); });
}

extern "C" IVREL_API LocalColumn *SM_MoveToBottom(SubMat *submatrix) noexcept
{
    SM_CHECK(submatrix, nullptr);
    return move_to(submatrix, [](Collection *columns) { return COL_MoveToBottom(columns); });
}

extern "C" IVREL_API int32_t SM_GetCount(SubMat *submatrix) noexcept
{
    SM_CHECK(submatrix, 0);
    if (!has_columns(submatrix))
        return 0;
    return COL_GetCount(submatrix->columns);
}

extern "C" IVREL_API int32_t SM_GetLocalColumnCount(SubMat *submatrix) noexcept { return SM_GetCount(submatrix); }

extern "C" IVREL_API int32_t SM_GetExplicitLocalColumnCount(SubMat *submatrix) noexcept
{
    SM_CHECK(submatrix, 0);
    if (!has_columns(submatrix))
        return 0;
    ivrel::HeldCollection held(submatrix->columns);
    ObjectList *members = all_columns(submatrix);
    if (!members) {
        IVREL_EVENT();
        return 0;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < members->count; ++i)
        if (is_explicit(static_cast<LocalColumn *>(members->objects[i])))
            ++count;
    ObjectListDelete(members);
    return count;
}

// ---- lists -------------------------------------------------------------------------------------

extern "C" IVREL_API ObjectList *SM_ListColumns(SubMat *submatrix, const char *pattern) noexcept
{
    SM_CHECK_LISTING(submatrix, nullptr);
    if (!has_columns_to_list(submatrix))
        return nullptr;
    ivrel::HeldCollection held(submatrix->columns);
    ObjectList *list = all_columns(submatrix);
    if (!list) {
        IVREL_EVENT();
        return nullptr;
    }
    if (pattern && strcmp(pattern, "*") != 0)
        keep_only(list, [pattern](LocalColumn *column) { return name_matches(column, pattern, 2); });
    return list;
}

extern "C" IVREL_API StringList *SM_ListColumnNames(SubMat *submatrix, const char *pattern) noexcept
{
    SM_CHECK_NAMED(submatrix, nullptr);
    if (!has_columns_to_list(submatrix))
        return nullptr;
    ivrel::HeldCollection held(submatrix->columns);
    ObjectList *list = all_columns(submatrix);
    if (!list) {
        IVREL_EVENT();
        return nullptr;
    }
    keep_only(list, [pattern](LocalColumn *column) { return !pattern || name_matches(column, pattern, 2); });
    StringList *names = list->count > 0 ? StringListCreate(list->count) : nullptr;
    bool whole = list->count == 0 || names;
    for (int32_t i = 0; names && i < list->count; ++i) {
        const char *name = static_cast<LocalColumn *>(list->objects[i])->name;
        if (!(names->stream[i] = strclone(name ? name : "")))
            whole = false;
    }
    ObjectListDelete(list);
    if (!whole) {
        StringListDelete(names);
        IVREL_REPORT(AO_NO_MEMORY, "SM_ListColumnNames");
        return nullptr;
    }
    return names;
}

extern "C" IVREL_API ObjectList *SM_ListIndependentColumns(SubMat *submatrix) noexcept
{
    SM_CHECK_LISTING(submatrix, nullptr);
    if (!has_columns_to_list(submatrix))
        return nullptr;
    ivrel::HeldCollection held(submatrix->columns);
    if (COL_GetCount(submatrix->columns) == 0) {
        auto *measurement = static_cast<InstElem *>(submatrix->measurement);
        const char *name = measurement ? IE_GetName(measurement) : nullptr;
        if (ivrel::trace_wanted())
            IVREL_Debug("No columns found for %s (%lx).\n", 0, name ? name : "",
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(measurement)));
        IVREL_EVENT();
        return nullptr;
    }
    ObjectList *list = all_columns(submatrix);
    if (!list) {
        IVREL_EVENT();
        return nullptr;
    }
    keep_only(list, [](LocalColumn *column) { return column->independent != 0; });
    return list;
}

// ---- points --------------------------------------------------------------------------------

extern "C" IVREL_API int32_t SM_GetFirstPoint(SubMat *submatrix) noexcept
{
    SM_CHECK(submatrix, 0);
    if (!has_columns(submatrix))
        return 0;
    return submatrix->firstPoint;
}

extern "C" IVREL_API int32_t SM_GetNumberOfPoints(SubMat *submatrix) noexcept
{
    SM_CHECK(submatrix, 0);
    // While the measurement is being updated the stored row count may have
    // changed: the own instance of a stored element is fetched again and
    // its "number_of_rows" is the number of points.
    auto *measurement = static_cast<InstElem *>(submatrix->measurement);
    auto *own = static_cast<InstElem *>(submatrix->ownInstance);
    ApplElem *element = measurement && own && IE_IsUpdating(measurement) ? IE_GetApplElem(own) : nullptr;
    if (element && !AE_IsVirtual(element)) {
        SM_SetVirtualInstElem(submatrix, nullptr);
        if (InstElem *again = SM_CreateVirtualInstElem(submatrix, element)) {
            InstAttr *rows = IE_GetAttrByBaseAttrName(again, "number_of_rows", 0);
            const void *value = rows && IA_GetFlag(rows) ? IA_GetValue(rows) : nullptr;
            if (value)
                submatrix->numberOfPoints = *static_cast<const int32_t *>(value);
            releaseRef(rows);
            releaseRef(again);
        }
    }
    releaseRef(element);
    if (!has_columns(submatrix))
        return 0;
    return submatrix->numberOfPoints ? submatrix->numberOfPoints : SM_GetMaxNumberOfPoints(submatrix);
}

extern "C" IVREL_API int32_t SM_GetMaxNumberOfPoints(SubMat *submatrix) noexcept
{
    SM_CHECK(submatrix, 0);
    if (submatrix->maxNumberOfPoints || !submatrix->columns)
        return submatrix->maxNumberOfPoints;
    // An explicit column without values asks its submatrix for the number of
    // points, which is this maximum: while the calling thread determines it,
    // it is not known yet (0), so such a column counts 0 instead of asking
    // forever.  Another thread waits for the collection below.
    if (submatrix->measuring.is_caller())
        return 0;
    ivrel::HeldCollection held(submatrix->columns);
    ObjectList *members = all_columns(submatrix);
    if (!members) {
        IVREL_EVENT();
        return 0;
    }
    submatrix->measuring.set(plat::thread_id());
    int32_t widest = 0;
    LocalColumn *firstExplicit = nullptr;
    for (int32_t i = 0; i < members->count; ++i) {
        auto *column = static_cast<LocalColumn *>(members->objects[i]);
        if (is_explicit(column)) {
            if (!firstExplicit)
                firstExplicit = column;
            const int32_t count = LC_GetCount(column);
            if (count > widest)
                widest = count;
        }
    }
    // No explicit column knows its count yet: the store does.
    if (widest == 0 && firstExplicit && SM_Load(submatrix))
        widest = LC_GetCount(firstExplicit);
    submatrix->measuring.set(0);
    ObjectListDelete(members);
    submatrix->maxNumberOfPoints = widest;
    return widest;
}

extern "C" IVREL_API ivbool SM_SetMaxNumberOfPoints(SubMat *submatrix, int32_t number) noexcept
{
    SM_CHECK_NAMED(submatrix, FALSE);
    submatrix->maxNumberOfPoints = number;
    return TRUE;
}

// ---- elements of the columns ---------------------------------------------------------------

namespace {

// Runs the column routine on the column at the index and gives the column
// back; AO_EVENT when there is no such column or the routine answers 0.
template <typename Result, typename Routine>
Result on_column(SubMat *submatrix, int32_t index, Routine routine) noexcept
{
    if (!has_columns(submatrix))
        return Result{};
    LocalColumn *column = column_at(submatrix, index);
    Result result{};
    if (column)
        result = routine(column);
    releaseRef(column);
    if (!result)
        IVREL_EVENT();
    return result;
}

}  // namespace

extern "C" IVREL_API int32_t SM_GetDataTypeOfElement(SubMat *submatrix, int32_t columnIndex) noexcept
{
    SM_CHECK(submatrix, 0);
    return on_column<int32_t>(submatrix, columnIndex, [](LocalColumn *column) { return LC_GetDataType(column); });
}

extern "C" IVREL_API void *SM_GetElement(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex) noexcept
{
    SM_CHECK(submatrix, nullptr);
    return on_column<void *>(submatrix, columnIndex,
                             [pointIndex](LocalColumn *column) { return LC_GetElement(column, pointIndex); });
}

extern "C" IVREL_API ValueStruct *SM_GetElementStruct(SubMat *submatrix, int32_t columnIndex,
                                                      int32_t pointIndex) noexcept
{
    SM_CHECK(submatrix, nullptr);
    return on_column<ValueStruct *>(
        submatrix, columnIndex, [pointIndex](LocalColumn *column) { return LC_GetElementStruct(column, pointIndex); });
}

extern "C" IVREL_API ivbool SM_SetElement(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex,
                                          const void *value) noexcept
{
    SM_CHECK(submatrix, FALSE);
    return on_column<ivbool>(submatrix, columnIndex,
                             [&](LocalColumn *column) { return LC_SetElement(column, pointIndex, value); });
}

extern "C" IVREL_API ivbool SM_SetElementStruct(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex,
                                                const ValueStruct *value) noexcept
{
    SM_CHECK(submatrix, FALSE);
    return on_column<ivbool>(submatrix, columnIndex,
                             [&](LocalColumn *column) { return LC_SetElementStruct(column, pointIndex, value); });
}

extern "C" IVREL_API ivbool SM_ModifyElement(SubMat *submatrix, int32_t columnIndex, int32_t pointIndex,
                                             const void *value) noexcept
{
    SM_CHECK(submatrix, FALSE);
    return on_column<ivbool>(submatrix, columnIndex,
                             [&](LocalColumn *column) { return LC_ModifyElement(column, pointIndex, value); });
}
