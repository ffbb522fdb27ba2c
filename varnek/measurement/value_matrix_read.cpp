// Reading the values of a value matrix: one column over a range of rows,
// several columns, and every column at one row.  Matrix rows become points
// of each submatrix through its row map; a part of a column is read through
// a kernel view with an access window.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "internal/ts_exchange.h"
#include "ivrel_appl_elem.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_selection_state.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_view.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace {

using varnek::traced;
using varnek::ValueMatrices;

inline constexpr int32_t kLocalColumn = 39;
inline constexpr int16_t kAllFlags = 15;

int32_t magnitude(int32_t entry) noexcept { return entry < 0 ? -entry : entry; }

// Values the reads copied out of the columns' values into results.
std::atomic<uint64_t> values_copied{0};

void count_values_copied(int64_t count) noexcept
{
    values_copied.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
}

// The byte size of one value of the types copied by index.
size_t fixed_size(int32_t type) noexcept
{
    switch (type) {
    case DT_SHORT: return sizeof(int16_t);
    case DT_FLOAT: return sizeof(float);
    case DT_BYTE: return 1;
    case DT_LONG: return sizeof(int32_t);
    case DT_DOUBLE: return sizeof(double);
    case DT_COMPLEX: return 2 * sizeof(float);
    case DT_DCOMPLEX: return 2 * sizeof(double);
    default: return 0;
    }
}

bool text_type(int32_t type) noexcept { return type == DT_STRING || type == DT_DATE; }

// The matrix's own (pooled) column of the name, with a reference; none with
// AO_NOT_FOUND.
Column *own_column(ValueMatrix *matrix, const char *name) noexcept
{
    char *pattern = strmkwildcard(name);
    ObjectList *found = pattern ? ValueMatrix_GetColumns_I(matrix, pattern) : nullptr;
    std::free(pattern);
    Column *column = nullptr;
    if (ObjectListGetCount(found) > 0 && (column = static_cast<Column *>(found->objects[0])))
        Column_IncreaseRef(column);
    ObjectListDelete(found);
    if (!column) {
        char text[320];
        std::snprintf(text, sizeof text, "Column %s in the value matrix", name);
        VARNEK_REPORT(AO_NOT_FOUND, text);
    }
    return column;
}

// The local column of the quantity of `column` in the submatrix, sought
// through the local-column element's instances that refer to the quantity;
// with a reference, or none.
LocalColumn *column_by_quantity(Environment *environment, Column *column, SubMat *submatrix) noexcept
{
    if (!environment)
        return nullptr;
    InstanceElement *quantity = Column_GetSourceMQ_I(column);
    if (!quantity)
        return nullptr;
    LocalColumn *result = nullptr;
    ApplElem *element = ENV_GetApplElemByBeId(environment, kLocalColumn);
    if (element && quantity->instance) {
        const T_LONGLONG wanted = SM_GetId(submatrix);
        SavedSelect *saved = AE_SaveSelect(element);
        AE_ResetSelectInstElem(element);
        ObjectList *instances =
            AE_SelectInstElemByRef(element, quantity->instance) ? AE_ListInstElems(element) : nullptr;
        for (int32_t i = 0; !result && i < ObjectListGetCount(instances); ++i) {
            auto *instance = static_cast<InstElem *>(instances->objects[i]);
            LocalColumn *local = instance ? IE_GetLocalColumnFromInstElem(instance) : nullptr;
            SubMat *owner = local ? LC_GetSubMat(local) : nullptr;
            if (owner) {
                const T_LONGLONG id = SM_GetId(owner);
                if (id.low == wanted.low && id.high == wanted.high)
                    std::swap(result, local);
                releaseRef(owner);
            }
            if (local)
                releaseRef(local);
        }
        ObjectListDelete(instances);
        AE_RestoreSelect(element, saved);
    }
    if (element)
        releaseRef(element);
    InstanceElement_Delete(quantity);
    return result;
}

// The flags of the column read, lent by the column: point i has flag i of
// its stream, a point past the stream's end the stream's last flag, and
// every point 15 when the column gives none.
struct Flags {
    const int16_t *stream = nullptr;
    int32_t count = 0;
    int16_t all = kAllFlags;  // the flag of every point without a stream

    explicit Flags(LocalColumn *column) noexcept : Flags(LC_GetFlags(column), kAllFlags) {}
    // The flags a column handed over: its stream, else its one flag for
    // every point.
    Flags(const ShortStream *own, int16_t every) noexcept : all(every)
    {
        if (own && own->count > 0 && own->stream) {
            stream = own->stream;
            count = own->count;
        }
    }
    int16_t at(int32_t point) const noexcept
    {
        if (count == 0)
            return all;
        return point >= 0 && point < count ? stream[point] : stream[count - 1];
    }
    // The flags of points first.. first+n-1 into `out`.
    void copy(int32_t first, int32_t n, int16_t *out) const noexcept
    {
        int32_t i = 0;
        if (count > 0 && first >= 0 && first < count) {
            i = std::min(n, count - first);
            std::memcpy(out, stream + first, static_cast<size_t>(i) * sizeof(int16_t));
        }
        std::fill(out + i, out + n, at(first + i));
    }
};

// A value sequence of `count` rows: a union sequence without type yet and
// `count` zero flags (one for count 0).  None with AO_NO_MEMORY.
TS_ValueSeq *new_result(int32_t count) noexcept
{
    TS_ValueSeq *result = TS_ValueSeq_Create();
    TS_UnionSeq *values = result ? TS_UnionSeq_Create() : nullptr;
    ShortStream *flags = values ? ShortStreamCreate(count > 0 ? count : 1) : nullptr;
    if (!flags) {
        if (values)
            TS_UnionSeq_Delete(values);
        if (result)
            TS_ValueSeq_Delete(result);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    if (count == 0)
        flags->count = 0;
    TS_ValueSeq_SetUnion(result, values);
    TS_UnionSeq_Delete(values);
    TS_ValueSeq_SetFlags(result, flags);
    return result;
}

// Storage for the rows once the type is known: a zeroed array for the types
// copied by index, empty texts or byte strings for the others.  False after
// the report.
bool make_rows(TS_UnionSeq *values, int32_t type, int32_t count) noexcept
{
    if (!TS_UnionSeq_SetDataType(values, type)) {
        VARNEK_EVENT();
        return false;
    }
    if (count == 0 || type == DT_BLOB)
        return true;
    if (!TS_UnionSeq_CreateArray(values, count)) {
        VARNEK_EVENT();
        return false;
    }
    if (text_type(type))
        for (int32_t i = 0; i < count; ++i)
            if (!TS_UnionSeq_SetArrayElement(values, i, "")) {
                VARNEK_EVENT();
                return false;
            }
    return true;
}

// What one submatrix read gives: the values (owned by the column) and how
// they split for the types read one by one.
struct Read {
    const void *values = nullptr;
    int32_t count = 0;
    StringList *texts = nullptr;
    ByteStream *bytes = nullptr;
    int32_t byteCount = 0;
    // The values and flags a column handed over (LC_TakeValues), owned
    // until the result takes the values.
    void *taken = nullptr;
    ShortStream *takenFlags = nullptr;
    uint16_t takenFlag = kAllFlags;
    ~Read()
    {
        StringListDelete(texts);
        std::free(bytes);
        std::free(taken);
        ShortStreamDelete(takenFlags);
    }
};

// The byte strings of a packed sequence of `size` bytes as records that
// point into it (the array is the caller's, the bytes stay the
// sequence's): as many as lie whole within the size, at most count.  None
// after AO_NO_MEMORY.
ByteStream *byte_views(const void *buffer, int32_t size, int32_t count, int32_t &made) noexcept
{
    made = 0;
    auto *views =
        static_cast<ByteStream *>(std::malloc(static_cast<size_t>(count > 0 ? count : 1) * sizeof(ByteStream)));
    if (!views) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    int64_t offset = 0;
    for (; made < count && bytes && offset + 4 <= size; ++made) {
        int32_t length = 0;
        std::memcpy(&length, bytes + offset, sizeof length);
        if (length < 0 || offset + 4 + length > size)
            break;
        views[made] = {length, const_cast<unsigned char *>(bytes + offset + 4)};
        offset += 4 + static_cast<int64_t>(length);
    }
    return views;
}

// Copies the rows of one submatrix into the result (step 7 of the read).
// False after the report when a text or byte string cannot be copied.
bool copy_rows(const ValueMatrixEntry &entry, int32_t start, int32_t count, int32_t first, const Read &read,
               const Flags &flags, int32_t type, TS_UnionSeq *values, ShortStream *rowFlags, const char *name) noexcept
{
    const size_t size = fixed_size(type);
    if (size) {
        auto *target = static_cast<unsigned char *>(TS_UnionSeq_GetArray(values));
        const auto *source = static_cast<const unsigned char *>(read.values);
        // Rows of the identity whose points the values read all hold: one
        // block of values and one of flags.
        const int64_t from = static_cast<int64_t>(start) + 1 - first;
        if (static_cast<int64_t>(start) + count <= entry.identityRows && from >= 0 && from + count <= read.count &&
            source && target) {
            std::memcpy(target, source + static_cast<size_t>(from) * size, static_cast<size_t>(count) * size);
            count_values_copied(count);
            flags.copy(static_cast<int32_t>(from), count, rowFlags->stream);
            return true;
        }
        int64_t copied = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t e = row_entry(entry, start + i);
            if (e <= 0)
                continue;
            const int32_t idx = e - first;
            if (idx < 0 || idx >= read.count || !source || !target) {
                char text[320];
                std::snprintf(text, sizeof text, "index %ld, noValues %ld for column %s", static_cast<long>(idx),
                              static_cast<long>(read.count), name);
                VARNEK_REPORT(AO_OUT_OF_RANGE, text);
                continue;
            }
            if (size == sizeof(double))
                std::memcpy(target + static_cast<size_t>(i) * 8, source + static_cast<size_t>(idx) * 8, 8);
            else
                std::memcpy(target + static_cast<size_t>(i) * size, source + static_cast<size_t>(idx) * size, size);
            rowFlags->stream[i] = flags.at(idx);
            ++copied;
        }
        count_values_copied(copied);
        return true;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t e = row_entry(entry, start + i);
        if (e <= 0)
            continue;
        const int32_t idx = e - first;
        const int16_t flag = flags.at(idx);
        // A value that cannot be copied fails the read: the row would
        // otherwise show an empty value as the stored one.
        if (text_type(type)) {
            const bool held = read.texts && idx >= 0 && idx < read.texts->count;
            const char *text = held && read.texts->stream[idx] ? read.texts->stream[idx] : "";
            if (!TS_UnionSeq_SetArrayElement(values, i, text)) {
                VARNEK_EVENT();
                return false;
            }
            rowFlags->stream[i] = held ? flag : 0;
        } else if (type == DT_BYTESTR) {
            if (read.bytes && idx >= 0 && idx < read.byteCount) {
                if (!TS_UnionSeq_SetArrayElement(values, i, &read.bytes[idx])) {
                    VARNEK_EVENT();
                    return false;
                }
                rowFlags->stream[i] = flag;
            }
        } else if (type == DT_BLOB) {
            rowFlags->stream[i] = flag;
        } else {
            char text[64];
            const char *typeName = DataTypeToName(static_cast<DataType>(type));
            std::snprintf(text, sizeof text, "Datatype %s", typeName ? typeName : "");
            VARNEK_REPORT(AO_NOT_IMPLEMENTED, text);
        }
    }
    return true;
}

// One submatrix's part of the read of column `name`.  -1: the call fails;
// 0: the submatrix has no such column; 1: read.
// Whether the list holds every text: a copy that failed leaves its entry
// empty (after its report).
bool every_text_copied(const StringList *texts) noexcept
{
    for (int32_t i = 0; i < texts->count; ++i)
        if (!texts->stream[i])
            return false;
    return true;
}

int32_t read_submatrix(ValueMatrix *matrix, Environment *environment, const ValueMatrixEntry &entry, Column *given,
                       Column *own, const char *name, int32_t start, int32_t count, int32_t &type,
                       TS_ValueSeq *result) noexcept
{
    LocalColumn *local = SM_GetColumnByName(entry.submatrix, name, 0, TRUE);
    if (!local)
        local = column_by_quantity(environment, given, entry.submatrix);
    if (!local)
        return 0;
    TS_UnionSeq *values = result->u;
    // The first submatrix of the column: nothing is in the result's rows yet.
    const bool fresh = type == DT_UNKNOWN;
    // The rows of numbers of the first submatrix are made when they are
    // written or left zero, not before a column hands its values over.
    bool rowsDue = false;
    if (type == DT_UNKNOWN) {
        type = LC_GetDataType(local);
        rowsDue = fixed_size(type) != 0 && count > 0;
        if (!make_rows(values, type, rowsDue ? 0 : count)) {
            releaseRef(local);
            return -1;
        }
    }
    const auto rows_made = [&] {
        if (!rowsDue)
            return true;
        rowsDue = false;
        return make_rows(values, type, count);
    };
    if (count == 0 || !has_row_map(entry)) {
        releaseRef(local);
        return rows_made() ? 1 : -1;
    }
    const int32_t first = magnitude(row_entry(entry, start));
    const int32_t last = magnitude(row_entry(entry, start + count - 1));
    if (first == 0 || last < first) {
        if (traced(5))
            IVREL_Debug("ValueMatrix_GetValueVector_I lcStartPoint = %ld, lcEndPoint = %ld\n", 0,
                        static_cast<long>(first), static_cast<long>(last));
        releaseRef(local);
        return rows_made() ? 1 : -1;
    }
    const T_LONGLONG unit = Column_GetUnitId(own);
    const T_LONGLONG stored = LC_GetUnitId(local);
    const bool convert = (unit.low || unit.high) && (unit.low != stored.low || unit.high != stored.high);
    // A view's copy of a column knows no unit: values converted into
    // another unit are read from the whole column.
    LocalColumn *read = nullptr;
    View *view = nullptr;
    int32_t base = 1;  // the point the values read begin with, from 1
    if (convert || (first == 1 && last == LC_GetCount(local))) {
        read = local;
        LC_IncreaseRef(read);
    } else {
        ViewItem *item = nullptr;
        if ((view = VI_Create("View of column")) && VI_AddObject(view, local, first - 1, last - first + 1) &&
            (item = VI_MoveToTop(view)))
            read = static_cast<LocalColumn *>(VI_GetValueObj(item));
        if (item)
            releaseRef(item);
        if (!read) {
            if (view)
                VI_Delete(view);
            releaseRef(local);
            VARNEK_EVENT();
            return -1;
        }
        base = first;
    }
    int32_t outcome = 1;
    Read got;
    // Rows that are the whole column, point for point, of a column that
    // holds no values: the column hands over its values as the store gives
    // them, and they become the result's (neither copied nor kept).
    bool handed = false;
    bool failed = false;
    if (fresh && read == local && !convert && start == 0 && count == last && count <= entry.identityRows &&
        fixed_size(type)) {
        int32_t taken = 0;
        if (!LC_TakeValues(local, &got.taken, &taken, &got.takenFlags, &got.takenFlag)) {
            failed = true;
        } else if (got.taken && taken == count && LC_GetDataType(local) == type) {
            Flags(got.takenFlags, static_cast<int16_t>(got.takenFlag)).copy(0, count, result->flags->stream);
            if (TS_UnionSeq_SetArray(values, got.taken, count)) {
                got.taken = nullptr;
            } else {
                VARNEK_EVENT();
                outcome = -1;
            }
            handed = true;
        } else if (got.taken) {
            // Not the rows' shape after all: read from as a column's values.
            got.values = got.taken;
            got.count = taken;
        }
    }
    if (!got.values && !failed && !handed)
        got.values = convert ? LC_GetValueInUnit(read, unit.low, unit.high, environment) : LC_GetValue(read);
    if (!got.taken)
        got.count = LC_GetCount(read);
    if (handed) {
        // the result holds the values
    } else if (!rows_made()) {
        outcome = -1;
    } else if (!got.values && got.count > 0) {
        if (ERR_GetLast() != AO_UNKNOWN_ERROR)
            outcome = -1;
    } else {
        if (text_type(type) && got.count > 0 &&
            !((got.texts = StringSequenceCount2StringList(static_cast<const char *>(got.values), got.count)) &&
              every_text_copied(got.texts))) {
            VARNEK_EVENT();
            outcome = -1;
        } else if (type == DT_BYTESTR && got.count > 0 &&
                   !(got.bytes = byte_views(got.values, LC_GetRawSize(read), got.count, got.byteCount))) {
            VARNEK_EVENT();
            outcome = -1;
        } else if (!copy_rows(entry, start, count, base, got,
                              got.taken ? Flags(got.takenFlags, static_cast<int16_t>(got.takenFlag)) : Flags(read),
                              type, values, result->flags, name)) {
            outcome = -1;
        }
    }
    (void)matrix;
    releaseRef(read);
    if (view)
        VI_Delete(view);
    releaseRef(local);
    return outcome;
}

}  // namespace

uint64_t varnek::matrix_values_copied() noexcept { return values_copied.load(std::memory_order_relaxed); }

TS_ValueSeq *ValueMatrix_GetValueVector_I(ValueMatrix *matrix, Column *column, int32_t start, int32_t count) noexcept
{
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    VARNEK_CHECK(varnek::Columns, column, nullptr);
    varnek::MatrixAttach attach(matrix);
    char *name = Column_GetName_I(column);
    if (!name) {
        VARNEK_EVENT();
        return nullptr;
    }
    Column *own = own_column(matrix, name);
    TS_ValueSeq *result = nullptr;
    const int32_t rows = matrix->rowCount;
    if (!own) {
        // reported
    } else if (start < 0 || start > rows) {
        char text[96];
        std::snprintf(text, sizeof text, "startPoint %d, out of range %d", static_cast<int>(start),
                      static_cast<int>(rows));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
    } else if (count < 0) {
        VARNEK_EVENT();
    } else {
        if (count == 0 || count > rows - start)
            count = rows - start;
        result = new_result(count);
        int32_t type = DT_UNKNOWN;
        bool found = false;
        for (int32_t s = 0; result && s < matrix->submatrixCount; ++s) {
            const int32_t got = read_submatrix(matrix, attach.environment(), matrix->entries[s], column, own, name,
                                               start, count, type, result);
            if (got < 0) {
                TS_ValueSeq_Delete(result);
                result = nullptr;
            }
            found = found || got > 0;
        }
        if (result && !found) {
            char text[320];
            std::snprintf(text, sizeof text, "Localcolumn for Column %s", name);
            VARNEK_REPORT(AO_NOT_FOUND, text);
        }
    }
    if (own)
        Column_Delete(own);
    std::free(name);
    return result;
}

namespace {

// The record of one local column of ValueMatrix_GetValueMeaPoint, and the
// column's values read for it.
struct PointEntry {
    NameValueUnit *record;
    int32_t type;
};

// The record for the local column: the one of its name, else a new one
// appended (name and unit of its quantity's Column, or its own).  False
// after the report.
bool point_record(ValueMatrix *matrix, LocalColumn *local, PointEntry *&entries, int32_t &count, int32_t &room,
                  NameValueUnit *&record) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (LC_CompareName(local, entries[i].record->name ? entries[i].record->name : "", 0) == 0) {
            record = entries[i].record;
            return true;
        }
    if (count == room) {
        const int32_t grown = room * 2 + 1;
        auto *more = static_cast<PointEntry *>(std::realloc(entries, static_cast<size_t>(grown) * sizeof(PointEntry)));
        if (!more) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            return false;
        }
        entries = more;
        room = grown;
    }
    record = NameValueUnit_Create();
    TS_Value *value = record ? TS_Value_Create() : nullptr;
    if (!value) {
        if (record)
            NameValueUnit_Delete(record);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    NameValueUnit_SetValue(record, value);
    TS_Value_Delete(value);
    bool ok = true;
    if (InstElem *quantity = LC_GetMeasurementQty(local)) {
        ok = NameValueUnit_SetName(record, IE_GetName(quantity));
        Column *column = ValueMatrix_GetColumnByIvrelInstElem(matrix, quantity);
        char *unit = column ? Column_GetUnit_I(column) : nullptr;
        ok = ok && NameValueUnit_SetUnit(record, unit ? unit : "");
        std::free(unit);
        if (column)
            Column_Delete(column);
        releaseRef(quantity);
    } else {
        char *unit = LC_GetUnitName(local);
        ok = NameValueUnit_SetName(record, LC_GetName(local, TRUE)) && NameValueUnit_SetUnit(record, unit ? unit : "");
        std::free(unit);
    }
    if (!ok) {
        NameValueUnit_Delete(record);
        return false;
    }
    entries[count++] = {record, LC_GetDataType(local)};
    return true;
}

// Point r of the values the column's reads give (those of LC_GetValue: for
// a computed representation the values it computes, not the stored raw
// ones), as a new struct {type, 1, pointer} the caller frees: for the types
// copied by index a pointer into the column's values, for the others the
// column's own element (LC_GetElementStruct).  None after a report.
ValueStruct *point_struct(LocalColumn *column, int32_t r) noexcept
{
    if (!fixed_size(LC_GetDataType(column)))
        return LC_GetElementStruct(column, r);
    ValueStruct *all = LC_GetValueStruct(column);
    if (!all)
        return nullptr;
    const size_t size = fixed_size(all->dataType);
    ValueStruct *one = nullptr;
    if (!size || !all->values || r >= all->count) {
        const char *name = LC_GetName(column, TRUE);
        char text[320];
        std::snprintf(text, sizeof text, "index %ld, noValues %ld for column %s", static_cast<long>(r),
                      static_cast<long>(all->values ? all->count : 0), name ? name : "");
        VARNEK_REPORT(AO_OUT_OF_RANGE, text);
    } else if ((one = static_cast<ValueStruct *>(std::malloc(sizeof(ValueStruct))))) {
        *one = ValueStruct{all->dataType, 1, static_cast<unsigned char *>(all->values) + static_cast<size_t>(r) * size};
    } else {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    }
    std::free(all);
    return one;
}

// The value of point p of the local column into the record: flag 0 and an
// empty value when the submatrix has no point in the row (unless the record
// has a value already).  False after the report.
bool point_value(ValueMatrix *matrix, LocalColumn *local, NameValueUnit *record, int32_t r) noexcept
{
    TS_Value *value = record->value;
    if (r < 0) {
        if (value->u)
            return true;
        value->flag = 0;
        TS_Union *empty = TS_Union_CreateFromValueStruct(nullptr);
        if (!empty || !TS_Union_SetValue(empty, LC_GetDataType(local), 1, nullptr)) {
            if (empty)
                releaseRef(empty);
            VARNEK_EVENT();
            return false;
        }
        TS_Value_SetUnion(value, empty);
        releaseRef(empty);
        return true;
    }
    // The values in the unit of the quantity's Column when it has one.
    LocalColumn *read = local;
    InstElem *quantity = LC_GetMeasurementQty(local);
    Column *column = quantity ? ValueMatrix_GetColumnByIvrelInstElem(matrix, quantity) : nullptr;
    const T_LONGLONG unit = column ? Column_GetUnitId(column) : T_LONGLONG{};
    ValueStruct *one = nullptr;
    if (unit.low || unit.high) {
        Environment *environment = varnek::matrix_environment(matrix);
        if (LC_GetValueInUnit(read, unit.low, unit.high, environment)) {
            if (void *element = LC_GetValueInUnitElement(read, r)) {
                one = static_cast<ValueStruct *>(std::malloc(sizeof(ValueStruct)));
                if (one)
                    *one = ValueStruct{static_cast<DataType>(LC_GetDataType(read)), 1, element};
                else
                    VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            }
        }
        if (environment)
            releaseRef(environment);
    } else {
        one = point_struct(read, r);
    }
    if (column)
        Column_Delete(column);
    if (quantity)
        releaseRef(quantity);
    if (!one)
        return ERR_GetLast() == AO_UNKNOWN_ERROR;
    value->flag = LC_GetFlagElement(read, r);
    TS_Union *made = TS_Union_CreateFromValueStruct(one);
    bool ok = false;
    if (made) {
        // The union borrows texts and records: give it its own copy.
        ok = TS_Union_SetValue(made, one->dataType, 1, TS_Union_GetValue(made));
        if (ok)
            TS_Value_SetUnion(value, made);
        releaseRef(made);
    }
    if (one->dataType == DT_BYTESTR || one->dataType == DT_BLOB)
        std::free(one->values);
    std::free(one);
    if (!ok)
        VARNEK_EVENT();
    return ok;
}

}  // namespace

extern "C" {

VARNEK_API TS_ValueSeq *ValueMatrix_GetValueVector(ValueMatrix *matrix, Column *column, int32_t start,
                                                   int32_t count) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetValueVector", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    TS_ValueSeq *result = ValueMatrix_GetValueVector_I(matrix, column, start, count);
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("ValueMatrix_GetValueVector", varnek::print_as<TS_ValueSeq_Print>, result);
    return result;
}

VARNEK_API NameValueSeqUnitStream *ValueMatrix_GetValue(ValueMatrix *matrix, ObjectList *columns, int32_t start,
                                                        int32_t count) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetValue", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    if (ObjectListGetCount(columns) < 1) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No columns of method getValue of interface ValueMatrix");
        varnek::trace_return("ValueMatrix_GetValue", -1);
        return nullptr;
    }
    auto *stream = static_cast<NameValueSeqUnitStream *>(std::calloc(1, sizeof(NameValueSeqUnitStream)));
    void **records =
        stream ? static_cast<void **>(std::calloc(static_cast<size_t>(columns->count), sizeof(void *))) : nullptr;
    bool ok = records != nullptr;
    if (!ok)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    int32_t made = 0;
    for (int32_t i = 0; ok && i < columns->count; ++i) {
        auto *column = static_cast<Column *>(columns->objects[i]);
        NameValueSeqUnit *record = NameValueSeqUnit_Create();
        char *name = record ? Column_GetName_I(column) : nullptr;
        char *unit = name ? Column_GetUnit_I(column) : nullptr;
        TS_ValueSeq *values = unit ? ValueMatrix_GetValueVector_I(matrix, column, start, count) : nullptr;
        if (values && NameValueSeqUnit_SetName(record, name) && NameValueSeqUnit_SetUnit(record, unit)) {
            NameValueSeqUnit_SetValue(record, values);
            records[made++] = record;
            record = nullptr;
        } else {
            ok = ERR_GetLast() == AO_UNKNOWN_ERROR;
            VARNEK_EVENT();
        }
        if (values)
            TS_ValueSeq_Delete(values);
        std::free(unit);
        std::free(name);
        if (record)
            NameValueSeqUnit_Delete(record);
    }
    if (ok && made == 0) {
        VARNEK_EVENT();
        ok = false;
    }
    if (!ok) {
        for (int32_t i = 0; i < made; ++i)
            NameValueSeqUnit_Delete(static_cast<NameValueSeqUnit *>(records[i]));
        std::free(records);
        std::free(stream);
        stream = nullptr;
    } else {
        stream->count = made;
        stream->stream = records;
    }
    varnek::trace_return("ValueMatrix_GetValue", stream ? stream->count : -1);
    return stream;
}

VARNEK_API NameValueUnitIterator *ValueMatrix_GetValueMeaPoint(ValueMatrix *matrix, int32_t point) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_GetValueMeaPoint", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, nullptr);
    varnek::MatrixAttach attach(matrix);
    const int32_t rows = matrix->rowCount;
    if (point < 0 || point >= rows) {
        char text[96];
        if (point < 0)
            std::snprintf(text, sizeof text, "meaPoint = %d starts with 0", static_cast<int>(point));
        else
            std::snprintf(text, sizeof text, "meaPoint = %d out of range, max %d", static_cast<int>(point),
                          static_cast<int>(rows));
        VARNEK_REPORT(AO_BAD_PARAMETER, text);
        varnek::trace_return_object("ValueMatrix_GetValueMeaPoint", varnek::print_as<NameValueUnitIterator_Print>,
                                    nullptr);
        return nullptr;
    }
    ApplicationStructure *structure = varnek::matrix_structure(matrix);
    bool ok = structure != nullptr;
    int32_t room = ok ? ValueMatrix_GetColumnCount_I(matrix) + 1 : 0;
    if (room < 1)
        room = 1;
    auto *entries =
        ok ? static_cast<PointEntry *>(std::malloc(static_cast<size_t>(room) * sizeof(PointEntry))) : nullptr;
    if (ok && !entries) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        ok = false;
    }
    int32_t count = 0;
    for (int32_t s = 0; ok && s < matrix->submatrixCount; ++s) {
        const ValueMatrixEntry &entry = matrix->entries[s];
        ObjectList *locals = SM_ListColumns(entry.submatrix, "*");
        if (!locals) {
            VARNEK_EVENT();
            ok = false;
            break;
        }
        const int32_t r = has_row_map(entry) ? row_entry(entry, point) - 1 : -1;
        for (int32_t c = 0; ok && c < locals->count; ++c) {
            auto *local = static_cast<LocalColumn *>(locals->objects[c]);
            NameValueUnit *record = nullptr;
            ok = local && point_record(matrix, local, entries, count, room, record) &&
                 point_value(matrix, local, record, r);
        }
        ObjectListDelete(locals);
    }
    NameValueUnitIterator *iterator = nullptr;
    if (ok) {
        NameValueUnitStream stream{count, nullptr};
        void **records =
            count > 0 ? static_cast<void **>(std::malloc(static_cast<size_t>(count) * sizeof(void *))) : nullptr;
        if (count > 0 && !records) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        } else {
            for (int32_t i = 0; i < count; ++i)
                records[i] = entries[i].record;
            stream.stream = records;
            if ((iterator = NameValueUnitIterator_Create(&stream)))
                count = 0;  // the iterator holds the records now
            std::free(stream.stream);
        }
    }
    for (int32_t i = 0; i < count; ++i)
        NameValueUnit_Delete(entries[i].record);
    std::free(entries);
    if (structure)
        ApplicationStructure_Delete(structure);
    varnek::trace_return_object("ValueMatrix_GetValueMeaPoint", varnek::print_as<NameValueUnitIterator_Print>,
                                iterator);
    return iterator;
}

}  // extern "C"
