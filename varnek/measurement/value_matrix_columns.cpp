// The columns of a value matrix: the Column pool, made on first need, its
// count and its listings by name pattern and role.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_selection_state.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"

namespace {

using varnek::Columns;
using varnek::ValueMatrices;

// Base ids that the code compares with sourceBaseId and with AE_GetBeId. A matrix has its source
// in a measurement or in a submatrix, and kQuantity picks the successors of the measurement's
// element that hold its quantities.
inline constexpr int32_t kMeasurement = 3;
inline constexpr int32_t kQuantity = 4;
inline constexpr int32_t kSubmatrix = 38;

void report_base(ValueMatrix *matrix) noexcept
{
    // The fixed text has fewer than 100 characters and a 32-bit number adds at most 11, so 160
    // bytes hold the message without truncation.
    char text[160];
    std::snprintf(text, sizeof text,
                  "Source object of the valuematrix is wrong, expected AoMeasurement or AoSubmatrix. Objecttype = %d",
                  static_cast<int>(matrix->sourceBaseId));
    VARNEK_REPORT(AO_INVALID_BASETYPE, text);
}

// A non-null result carries a reference that the caller must give back with releaseRef. A matrix
// without a source gives null, and both callers test for that before going on.
InstElem *source_instance(ValueMatrix *matrix) noexcept
{
    return matrix->source ? InstanceElement_GetAoInstElem(matrix->source) : nullptr;
}

// The quantity instances of the measurement in one quantity element, its
// selection state put aside and restored; none when the listing fails.
// `listed` tells whether it succeeded (an empty listing counts).
ObjectList *quantities_in(ApplElem *element, InstElem *measurement, bool &listed) noexcept
{
    // The selection belongs to the element, not to this call, so it is saved before the reset.
    // Without the reset, conditions set earlier on the element would narrow the listing.
    SavedSelect *saved = AE_SaveSelect(element);
    AE_ResetSelectInstElem(element);
    AE_SetUserGroupObject(element, nullptr);
    ObjectList *list = nullptr;
    listed = false;
    // When the selection by reference cannot be set, no listing is tried: the result is null and
    // `listed` stays false.
    if (AE_SelectInstElemByRef(element, measurement)) {
        const bool before = ERR_isOccured();
        list = AE_ListInstElems(element);
        listed = list != nullptr || !before;
    }
    // Runs whether or not the selection succeeded, so the element gets its earlier state back on
    // both paths. The list is returned only after this.
    AE_RestoreSelect(element, saved);
    return list;
}

// Appends a new Column over the quantity instance to the pool; false after
// the report.
bool pool_column(Collection *pool, InstElem *quantity, ApplicationStructure *structure) noexcept
{
    Column *column = Column_Create(quantity);
    if (!column)
        return false;
    bool ok = Column_SetStructure(column, structure);
    if (!ok)
        VARNEK_EVENT();
    else
        ok = COL_AppendObject(pool, column, TRUE);
    // Drops the reference from Column_Create on success and on failure alike. After a successful
    // append the column lives on through the pool, from which later calls fetch it again.
    Column_Delete(column);
    return ok;
}

// An empty string list (count 0); none when memory runs out.
StringList *empty_names() noexcept
{
    // calloc zeroes the structure, so the count is 0 and there is no string array to fill. The
    // caller owns the result just like a filled list.
    auto *list = static_cast<StringList *>(std::calloc(1, sizeof(StringList)));
    if (!list)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return list;
}

// The names of the columns of the list, in order; none after the report.
StringList *names_of(ObjectList *columns) noexcept
{
    const int32_t count = ObjectListGetCount(columns);
    // A count of 0 never reaches StringListCreate, so a null from that call can be taken as lack
    // of memory.
    if (count == 0)
        return empty_names();
    StringList *names = StringListCreate(count);
    if (!names) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!(names->stream[i] = Column_GetName_I(static_cast<Column *>(columns->objects[i])))) {
            // One missing name gives up the whole list, since a shorter or gapped list would no
            // longer match the columns by position. The columns themselves stay with the caller.
            StringListDelete(names);
            VARNEK_EVENT();
            return nullptr;
        }
    return names;
}

// The columns of the list for which the role holds, in order.
ObjectList *keep(ObjectList *columns, bool (*role)(Column *) noexcept) noexcept
{
    const int32_t count = ObjectListGetCount(columns);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The list is compacted in place, and `kept` never runs ahead of `i`, so no unread entry
        // is overwritten. With three columns of which the first and third hold the role, the third
        // moves to slot 1, the second is released and the count becomes 2.
        auto *column = static_cast<Column *>(columns->objects[i]);
        if (role(column))
            columns->objects[kept++] = column;
        else
            Column_Delete(column);
    }
    // Slots past the kept ones still point to columns that were released or moved forward. They
    // are cleared so that each remaining column appears in the array just once.
    for (int32_t i = kept; i < count; ++i)
        columns->objects[i] = nullptr;
    columns->count = kept;
    return columns;
}

// The string list of the names of a listing; a failed listing or none
// gives a list of count 0.
StringList *listed_names(ObjectList *columns) noexcept
{
    // Takes over the listing: the names are fetched first, then the list is deleted, so the caller
    // must not use it afterwards. A null result here means that the names could not be built, not
    // that the listing was empty.
    StringList *names = columns ? names_of(columns) : empty_names();
    ObjectListDelete(columns);
    return names;
}

}  // namespace

// Finds the count from the source without building the column pool, and keeps it in the matrix for
// later calls. An invalid matrix gives -1.
int32_t ValueMatrix_GetColumnCount_I(ValueMatrix *matrix) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, -1);
    // Zero doubles as "not yet known". A matrix whose count comes out as 0 is therefore worked out
    // anew on each call, while any other value is returned at once.
    if (matrix->columnCount != 0)
        return matrix->columnCount;
    varnek::MatrixAttach attach(matrix);
    if (matrix->sourceBaseId == kMeasurement) {
        InstElem *measurement = source_instance(matrix);
        ApplElem *element = measurement ? IE_GetApplElem(measurement) : nullptr;
        ObjectList *successors = element ? AE_ListSuccessors(element) : nullptr;
        for (int32_t i = 0; i < ObjectListGetCount(successors); ++i) {
            auto *successor = static_cast<ApplElem *>(successors->objects[i]);
            if (!successor || AE_GetBeId(successor) != kQuantity)
                continue;
            bool listed = false;
            ObjectList *list = quantities_in(successor, measurement, listed);
            if (listed)
                matrix->columnCount = ObjectListGetCount(list);
            ObjectListDelete(list);
        }
        ObjectListDelete(successors);
        if (element)
            releaseRef(element);
        if (measurement)
            releaseRef(measurement);
    } else if (matrix->sourceBaseId == kSubmatrix) {
        // The count is taken only when the matrix holds exactly one submatrix, from its first
        // entry. With none or several, columnCount stays 0.
        if (matrix->submatrixCount == 1)
            matrix->columnCount = SM_GetCount(matrix->entries[0].submatrix);
    } else {
        // A source of another kind is reported and the call still returns the unchanged count of
        // 0, not -1.
        report_base(matrix);
    }
    return matrix->columnCount;
}

// Builds the pool with one Column for each quantity instance found through the source.
// GetColumns_I calls it before reading the pool, so the role and name listings depend on it too.
bool ValueMatrix_FillColumns(ValueMatrix *matrix) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, false);
    // An existing pool is taken as it is, so quantities added to the source later do not show up
    // through this function.
    if (matrix->columns)
        return true;
    // The kind of source is checked before anything is allocated, so this exit has nothing to
    // release and leaves matrix->columns null.
    if (matrix->sourceBaseId != kMeasurement && matrix->sourceBaseId != kSubmatrix) {
        report_base(matrix);
        VARNEK_EVENT();
        return false;
    }
    // Fetched before the pool is created: if it fails, matrix->columns is still null and a later
    // call can try again. From here on every exit must delete the structure.
    ApplicationStructure *structure = varnek::matrix_structure(matrix);
    if (!structure)
        return false;
    if (!(matrix->columns = COL_Create("VM Columns"))) {
        ApplicationStructure_Delete(structure);
        VARNEK_EVENT();
        return false;
    }
    InstElem *source = source_instance(matrix);
    // Starts as false, so a source that cannot be resolved, or a measurement whose element has no
    // quantity successor, ends in an event and a false result.
    bool ok = false;
    if (matrix->sourceBaseId == kMeasurement) {
        ApplElem *element = source ? IE_GetApplElem(source) : nullptr;
        ObjectList *successors = element ? AE_ListSuccessors(element) : nullptr;
        for (int32_t i = 0; i < ObjectListGetCount(successors); ++i) {
            auto *successor = static_cast<ApplElem *>(successors->objects[i]);
            if (!successor || AE_GetBeId(successor) != kQuantity)
                continue;
            bool listed = false;
            ObjectList *list = quantities_in(successor, source, listed);
            ok = listed;
            for (int32_t q = 0; q < ObjectListGetCount(list); ++q)
                if (auto *quantity = static_cast<InstElem *>(list->objects[q]))
                    pool_column(matrix->columns, quantity, structure);
            ObjectListDelete(list);
        }
        ObjectListDelete(successors);
        if (element)
            releaseRef(element);
    } else {
        SubMat *submatrix = source ? IE_GetSubMatFromInstElem(source) : nullptr;
        // The submatrix must be linked before its columns are listed. A failed link skips the
        // listing and leaves `ok` false.
        if (submatrix && (ok = SM_Link(submatrix))) {
            ObjectList *locals = SM_ListColumns(submatrix, "*");
            // An empty but non-null listing counts as success, so a submatrix without columns
            // yields an empty pool and true.
            ok = locals != nullptr;
            for (int32_t i = 0; i < ObjectListGetCount(locals); ++i) {
                // A local column leads to its quantity instance, over which the pool column is
                // made. The reference obtained here is released after pooling, and a local column
                // without a quantity is passed over.
                InstElem *quantity = LC_GetMeasurementQty(static_cast<LocalColumn *>(locals->objects[i]));
                if (quantity) {
                    ok = pool_column(matrix->columns, quantity, structure);
                    releaseRef(quantity);
                }
            }
            ObjectListDelete(locals);
        }
        if (submatrix)
            releaseRef(submatrix);
    }
    if (source)
        releaseRef(source);
    DetachObject(matrix->columns);
    ApplicationStructure_Delete(structure);
    if (!ok)
        VARNEK_EVENT();
    return ok;
}

// Looks for the column of one quantity instance in the pool and, if there is none, makes it and
// adds it. The returned column carries a reference that the caller must delete.
Column *ValueMatrix_GetColumnByIvrelInstElem(ValueMatrix *matrix, InstElem *quantity) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    if (!matrix->columns && !(matrix->columns = COL_Create("Pool with columns"))) {
        VARNEK_EVENT();
        return nullptr;
    }
    Column *found = nullptr;
    const T_LONGLONG id = quantity ? IE_GetId(quantity) : T_LONGLONG{};
    const int32_t count = COL_GetCount(matrix->columns);
    // Both halves of the id must be zero for an instance to count as unsaved. Low 0 with high 1 is
    // a real id and goes to the key comparison below.
    if (quantity && !id.low && !id.high) {
        for (int32_t i = 0; !found && i < count; ++i) {
            auto *column = static_cast<Column *>(COL_MoveAbsolute(matrix->columns, i));
            if (!column)
                continue;
            // Without an id there is no key to compare, so an unsaved instance is recognised by
            // its pointer. Another object for the same data would not match.
            if (column->unsaved == quantity)
                found = column;
            else
                Column_Delete(column);
        }
    } else if (quantity) {
        ApplElem *element = IE_GetApplElem(quantity);
        if (element) {
            // An id is compared together with its application element, as the same number can
            // occur in different elements. The key borrows `element`, which must therefore be
            // released only after the loop.
            ColumnKey key{element, id};
            for (int32_t i = 0; !found && i < count; ++i) {
                auto *column = static_cast<Column *>(COL_MoveAbsolute(matrix->columns, i));
                if (!column)
                    continue;
                // Each COL_MoveAbsolute hands out a reference. The match keeps it for the caller
                // and ends the loop, and every other column is deleted at once.
                if (Column_CompareKey(column, &key) == 0)
                    found = column;
                else
                    Column_Delete(column);
            }
            releaseRef(element);
        } else {
            quantity = nullptr;  // an instance with id but without element is not found
        }
    }
    // Reached with a null `quantity` if the caller passed none or its element could not be had.
    // Then nothing is created and the call ends with AO_NOT_FOUND.
    if (!found && quantity) {
        ApplicationStructure *structure = varnek::matrix_structure(matrix);
        Column *made = structure ? Column_Create(quantity) : nullptr;
        // The structure is set before the append, so a column never enters the pool without one.
        // Unlike in pool_column, the creation reference is kept, because it goes to the caller.
        if (made && Column_SetStructure(made, structure) && COL_AppendObject(matrix->columns, made, TRUE)) {
            found = made;
        } else if (made) {
            VARNEK_EVENT();
            // The structure is taken off the rejected column before it is deleted, while
            // `structure` itself is released separately below.
            Column_SetStructure(made, nullptr);
            Column_Delete(made);
        }
        if (structure)
            ApplicationStructure_Delete(structure);
    }
    DetachObject(matrix->columns);
    if (!found)
        VARNEK_REPORT(AO_NOT_FOUND, "Column");
    return found;
}

// Returns the pool columns whose names match the pattern, in pool order. Null means failure; an
// empty list means that nothing matched.
ObjectList *ValueMatrix_GetColumns_I(ValueMatrix *matrix, const char *pattern) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    varnek::MatrixAttach attach(matrix);
    if (!ValueMatrix_FillColumns(matrix))
        return nullptr;
    const int32_t count = COL_GetCount(matrix->columns);
    // Sized for the case that every column matches, and trimmed through list->count at the end:
    // with 5 columns and 2 matches, the room is for 5 and the count is 2. A negative pool count is
    // treated as 0.
    ObjectList *list = varnek::object_list_of(count > 0 ? count : 0);
    if (!list) {
        DetachObject(matrix->columns);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto *column = static_cast<Column *>(COL_MoveAbsolute(matrix->columns, i));
        if (!column)
            continue;
        // A null pattern matches nothing, so it gives an empty list and not all columns.
        if (pattern && Column_CompareName(column, pattern) == 0)
            list->objects[kept++] = column;  // the reference of the move
        else
            Column_Delete(column);
    }
    list->count = kept;
    DetachObject(matrix->columns);
    return list;
}

ObjectList *ValueMatrix_GetIndependentColumns_I(ValueMatrix *matrix, const char *pattern) noexcept
{
    ObjectList *columns = ValueMatrix_GetColumns_I(matrix, pattern);
    if (!columns) {
        VARNEK_EVENT();
        return nullptr;
    }
    // `keep` filters the same list object and hands it back, so the name pattern and the role must
    // both hold. Columns without the role are released on the way.
    return keep(columns, Column_IsIndependent_I);
}

ObjectList *ValueMatrix_GetScalingColumns_I(ValueMatrix *matrix, const char *pattern) noexcept
{
    ObjectList *columns = ValueMatrix_GetColumns_I(matrix, pattern);
    if (!columns) {
        VARNEK_EVENT();
        return nullptr;
    }
    // Same path as for the independent columns with another role test. The result may be empty,
    // but null comes only from a failed listing.
    return keep(columns, Column_IsScaling_I);
}

extern "C" {

VARNEK_API int32_t ValueMatrix_GetColumnCount(ValueMatrix *matrix) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetColumnCount", varnek::print_as<ValueMatrix_Print>, matrix);
    // The matrix is checked inside the internal function, so an invalid one is still traced here,
    // with -1.
    const int32_t count = ValueMatrix_GetColumnCount_I(matrix);
    varnek::trace_return("ValueMatrix_GetColumnCount", count);
    return count;
}

VARNEK_API ObjectList *ValueMatrix_GetColumns(ValueMatrix *matrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetColumns", varnek::print_as<ValueMatrix_Print>, matrix);
    ObjectList *list = ValueMatrix_GetColumns_I(matrix, pattern);
    // The trace shows -1 for a failed listing, which sets it apart from 0 for no match.
    varnek::trace_return("ValueMatrix_GetColumns", list ? list->count : -1);
    return list;
}

VARNEK_API ObjectList *ValueMatrix_GetIndependentColumns(ValueMatrix *matrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetIndependentColumns", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    ObjectList *list = ValueMatrix_GetIndependentColumns_I(matrix, pattern);
    varnek::trace_return("ValueMatrix_GetIndependentColumns", list ? list->count : -1);
    return list;
}

VARNEK_API ObjectList *ValueMatrix_GetScalingColumns(ValueMatrix *matrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetScalingColumns", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    ObjectList *list = ValueMatrix_GetScalingColumns_I(matrix, pattern);
    varnek::trace_return("ValueMatrix_GetScalingColumns", list ? list->count : -1);
    return list;
}

VARNEK_API StringList *ValueMatrix_ListColumns(ValueMatrix *matrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_ListColumns", varnek::print_as<ValueMatrix_Print>, matrix);
    // Checked here as well as in the inner call, because listed_names turns a null listing into an
    // empty list. Without this line an invalid matrix would look like one without columns.
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    StringList *names = listed_names(ValueMatrix_GetColumns_I(matrix, pattern));
    varnek::trace_return("ValueMatrix_ListColumns", names ? names->count : -1);
    return names;
}

VARNEK_API StringList *ValueMatrix_ListIndependentColumns(ValueMatrix *matrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_ListIndependentColumns", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    ObjectList *columns = ValueMatrix_GetIndependentColumns_I(matrix, pattern);
    StringList *names = nullptr;
    // No columns and a failed listing both lead to a null result, unlike in the other two name
    // listings, which give a list of count 0. Callers must therefore test for null before reading
    // the count.
    if (ObjectListGetCount(columns) == 0) {
        // Only a listing that worked but came out empty is reported as not found; a null one comes
        // from a failure further down.
        if (columns)
            VARNEK_REPORT(AO_NOT_FOUND, "No independent column.");
        VARNEK_EVENT();
        ObjectListDelete(columns);
    } else {
        names = listed_names(columns);
    }
    varnek::trace_return("ValueMatrix_ListIndependentColumns", names ? names->count : -1);
    return names;
}

VARNEK_API StringList *ValueMatrix_ListScalingColumns(ValueMatrix *matrix, const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_ListScalingColumns", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    // Finding no scaling column is not an error here: the result is a list of count 0, and a
    // failed listing looks the same to the caller.
    StringList *names = listed_names(ValueMatrix_GetScalingColumns_I(matrix, pattern));
    varnek::trace_return("ValueMatrix_ListScalingColumns", names ? names->count : -1);
    return names;
}

// Adds nothing: a valid matrix gets AO_NOT_IMPLEMENTED and null, and the unnamed string argument
// is ignored. The matrix and its pool stay unchanged.
VARNEK_API Column *ValueMatrix_AddColumn(ValueMatrix *matrix, const char *) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_AddColumn", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "ValueMatrix_AddColumn");
    varnek::trace_return_object("ValueMatrix_AddColumn", varnek::print_as<Column_Print>, nullptr);
    return nullptr;
}

}  // extern "C"
