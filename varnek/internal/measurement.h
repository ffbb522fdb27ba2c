// The records of the measurement-data objects (ValueMatrix, Column), their
// kinds, the workers other operations call and the merge of submatrices on
// their independent column.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/frame.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "varnek_column.h"
#include "varnek_smat_link.h"
#include "varnek_ts_value.h"
#include "varnek_value_matrix.h"

inline constexpr uint32_t kMatrixDeleting = 0x1;
inline constexpr uint32_t kColumnDeleting = 0x1;

// One submatrix of a value matrix and the place of its points in the
// matrix's rows: entry r is +(i+1) when point i is the value of row r, else
// -(i+1) with i its next point not yet placed (-n once all n points lie in
// earlier rows).
// The first `identityRows` entries of the map are the identity (entry r is
// r+1) and are not read from `rowMap`: reads copy such rows as one block,
// and a matrix whose rows all are the identity (that of one submatrix)
// keeps no map at all, however many rows it has.  row_entry gives entry r.
struct ValueMatrixEntry {
    SubMat *submatrix;     // with a reference
    int32_t *rowMap;       // owned; entry r at [r] for the rows from identityRows on, or none when there are none
    int32_t rowRoom;       // entries allocated in rowMap, 0: as many as the rows
    int32_t identityRows;  // leading entries that are the identity, 0: none known
};

// Entry `row` of the map (the row lies in the matrix).
inline int32_t row_entry(const ValueMatrixEntry &entry, int32_t row) noexcept
{
    return row < entry.identityRows ? row + 1 : entry.rowMap[row];
}

// Whether the entry has a map of rows (none for a matrix without rows).
inline bool has_row_map(const ValueMatrixEntry &entry) noexcept
{
    return entry.rowMap != nullptr || entry.identityRows > 0;
}

// A buffer of a write's values, lent to the view column that puts them and
// taken back after the put, kept for the matrix's next write: writing in
// portions fills the same memory each time instead of fresh pages.
struct WriteBuffer {
    void *bytes;  // owned (malloc'ed), or none
    size_t room;  // bytes it holds
};

struct ValueMatrix {
    ObjectHeader header;
    InstanceElement *source;    // measurement (3) or submatrix (38) instance, with a reference
    Environment *environment;   // with a reference, or none (a copy)
    int32_t sourceBaseId;       // 3 or 38
    int32_t columnCount;        // 0 until counted
    int32_t rowCount;           // rows of the matrix
    int32_t submatrixCount;     // entries in `entries`
    ValueMatrixEntry *entries;  // owned, or none
    Collection *columns;        // the Column pool, or none until first needed
    uint32_t flags;             // kMatrixDeleting (atomic access)
    WriteBuffer *buffers;       // owned, one per record of the last write that lent one, or none
    int32_t bufferCount;        // entries in `buffers`
};

struct Column {
    ObjectHeader header;
    T_LONGLONG quantityId;            // 0 while the quantity instance is not stored
    ApplElem *element;                // with a reference, or none
    InstElem *unsaved;                // with a reference while there is no element, or none
    T_LONGLONG foundUnitId;           // 0: not found yet
    T_LONGLONG setUnitId;             // 0: none chosen
    ApplicationStructure *structure;  // with a reference, or none
    char *name;                       // owned copy, or none
    uint32_t flags;                   // kColumnDeleting (atomic access)
};

// A link of a measurement instance: nothing but the measurement.  The
// reference on it counts among the measurement's internal references while
// the link sits in the measurement's "SubMatLink" collection; the
// measurement's teardown clears `measurement` of the links it still holds.
struct SMatLink {
    ObjectHeader header;
    InstanceElement *measurement;  // with a reference, or none once the measurement is gone
    uint32_t flags;                // kLinkDeleting (atomic access)
};

inline constexpr uint32_t kLinkDeleting = 0x1;

namespace varnek {

struct SMatLinkKind {
    using Record = SMatLink;
    using Operations = ivrel::Operations<SMatLink_Copy, SMatLink_Delete, SMatLink_Print, SMatLink_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_SMATLINK;
    static constexpr const char *shortWord = "SMatLink";
    static constexpr const char *missing = "SMatLink";
    static void teardown(SMatLink *link) noexcept;
};
using SMatLinks = ivrel::Kind<SMatLinkKind>;

// Called by the teardown of a measurement instance before it deletes its
// link collection: every link in it forgets the measurement, whose
// reference the teardown accounts for, so that a link a caller still holds
// neither reaches nor gives back the measurement.
void forget_link_measurement(Collection *links) noexcept;

// The values the value matrix's reads have copied out of local columns'
// values into their results so far (a column that hands its values over
// whole copies none): for tests that count a read's copies.  Only
// differences between two readings mean anything.
uint64_t matrix_values_copied() noexcept;

struct ValueMatrixKind {
    using Record = ValueMatrix;
    using Operations =
        ivrel::Operations<ValueMatrix_Copy, ValueMatrix_Delete, ValueMatrix_Print, ValueMatrix_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_VALUEMATRIX;
    static constexpr const char *shortWord = "ValueMatrix";
    static constexpr const char *missing = "ValueMatrix";
    static void teardown(ValueMatrix *matrix) noexcept;
};
using ValueMatrices = ivrel::Kind<ValueMatrixKind>;

struct ColumnKind {
    using Record = Column;
    using Operations = ivrel::Operations<Column_Copy, Column_Delete, Column_Print, Column_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_COLUMN;
    static constexpr const char *shortWord = "Column";
    static constexpr const char *missing = "Column";
    static void teardown(Column *column) noexcept;
};
using Columns = ivrel::Kind<ColumnKind>;

// ---- the merge of independent columns -------------------------------------------

// The independent values of one submatrix as the merge reads them: `count`
// values of the merge type at `values` (DT_DATE: `texts`, one text each).
struct MergeInput {
    const void *values;
    const char *const *texts;
    int32_t count;
};

// The row maps of the merge of the inputs on their values of `dataType`
// (DT_SHORT, DT_LONG, DT_FLOAT, DT_DOUBLE, DT_DATE): for each row the point
// of each input whose value is the smallest not yet placed, equal values
// sharing a row; NaN after every number, each NaN a row of its own, in the
// order of the inputs.  `maps[s]` receives input s's row map (malloc'ed,
// `rows` entries; none for 0 rows); `rows` the number of rows.  False with
// AO_NOT_IMPLEMENTED for another type, AO_NO_MEMORY when the maps cannot be
// made (nothing left allocated).
bool merge_rows(int32_t dataType, const MergeInput *inputs, int32_t count, int32_t **maps, int32_t &rows) noexcept;

// The local-column elements of the matrix's environment (or of its source
// element's) attached to the calling thread, and detached again at the end.
class MatrixAttach {
public:
    explicit MatrixAttach(ValueMatrix *matrix) noexcept;
    ~MatrixAttach() noexcept;
    MatrixAttach(const MatrixAttach &) = delete;
    MatrixAttach &operator=(const MatrixAttach &) = delete;
    Environment *environment() const noexcept { return environment_; }

private:
    Environment *environment_;  // with a reference, or none
};

// A new object list of `count` empty entries (count 0: no entries); none
// when memory runs out (nothing reported).
ObjectList *object_list_of(int32_t count) noexcept;

// The environment of the matrix: its own, else its source element's, with
// a reference for the caller; none without either.
Environment *matrix_environment(ValueMatrix *matrix) noexcept;

// The ApplicationStructure of the source instance's element with a
// reference for the caller; none with AO_EVENT.
ApplicationStructure *matrix_structure(ValueMatrix *matrix) noexcept;

}  // namespace varnek

// ---- workers inside the library ----------------------------------------------

// Fills a created matrix from one submatrix: one entry (a reference of its
// own), the identity row map over its maximum number of points, the column
// count its number of local columns.  False with AO_NO_MEMORY.
bool ValueMatrix_FillFromAoSubMat(ValueMatrix *matrix, SubMat *submatrix) noexcept;
// Fills a created matrix with the merge of the submatrices of the list on
// the column named after the quantity instance.  False after the reports.
bool ValueMatrix_FillFromAoSubMatList(ValueMatrix *matrix, ObjectList *submatrices, InstElem *quantity) noexcept;
// Fills the Column pool once (see the header).  False after AO_EVENT.
bool ValueMatrix_FillColumns(ValueMatrix *matrix) noexcept;
// The pooled Column of the quantity instance, made and pooled when missing,
// with a reference for the caller; none with AO_NOT_FOUND ("Column").
Column *ValueMatrix_GetColumnByIvrelInstElem(ValueMatrix *matrix, InstElem *quantity) noexcept;
int32_t ValueMatrix_GetColumnCount_I(ValueMatrix *matrix) noexcept;
ObjectList *ValueMatrix_GetColumns_I(ValueMatrix *matrix, const char *pattern) noexcept;
ObjectList *ValueMatrix_GetIndependentColumns_I(ValueMatrix *matrix, const char *pattern) noexcept;
ObjectList *ValueMatrix_GetScalingColumns_I(ValueMatrix *matrix, const char *pattern) noexcept;

// The key under which a value matrix finds a pooled column.
struct ColumnKey {
    ApplElem *element;
    T_LONGLONG id;
};

char *Column_GetName_I(Column *column) noexcept;
char *Column_GetUnit_I(Column *column) noexcept;
InstanceElement *Column_GetSourceMQ_I(Column *column) noexcept;
bool Column_IsIndependent_I(Column *column) noexcept;
bool Column_IsScaling_I(Column *column) noexcept;
// Gives the column the structure (a reference of its own; the old one given
// back); true, false only for a bad argument.
bool Column_SetStructure(Column *column, ApplicationStructure *structure) noexcept;
// The set unit id, else the found one, else the found one after a search.
T_LONGLONG Column_GetUnitId(Column *column) noexcept;
// The quantity instance with a reference for the caller; none with AO_EVENT.
InstElem *Column_GetAoInstElem(Column *column) noexcept;
// The local column of the quantity with a reference for the caller: the
// first submatrix of the measurement with a column of the quantity's name;
// none with AO_EVENT.
LocalColumn *Column_GetAoLocalColumn(Column *column) noexcept;
// 0 when the name matches the pattern (wildcards, case kept); -999 on a
// missing or wrong object.
int32_t Column_CompareName(Column *column, const char *pattern) noexcept;
// Three-way comparison with the key {element, 64-bit id}: 0 for the same
// element and id; -999 with AO_WRONG_ARGUMENTS for a missing key.
int32_t Column_CompareKey(Column *column, const ColumnKey *key) noexcept;

// The read of one column (ValueMatrix_GetValueVector without its trace and
// its AO_EVENT).
TS_ValueSeq *ValueMatrix_GetValueVector_I(ValueMatrix *matrix, Column *column, int32_t start, int32_t count) noexcept;

// The untraced workers of the measurement and submatrix roads.
ValueMatrix *Measurement_GetValueMatrix_I(InstanceElement *measurement) noexcept;
ValueMatrix *SubMatrix_GetValueMatrix_I(InstanceElement *submatrix) noexcept;
ObjectList *SubMatrix_GetColumns_I(InstanceElement *submatrix, const char *pattern) noexcept;
