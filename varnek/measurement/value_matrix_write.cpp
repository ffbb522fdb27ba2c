// Writing the values of a value matrix over one submatrix: insert, append,
// update and remove points through a kernel view whose copy of the
// submatrix goes to the storage driver at once, and the removal of points
// of named columns.  Every argument is checked before anything changes; a
// put that fails gives the matrix and the submatrix instance their old row
// count back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/session.h"
#include "objects/whole_number.h"
#include "ivrel_appl_elem.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_paths.h"
#include "ivrel_env_units.h"
#include "ivrel_local_column.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_view.h"
#include "ivrel_view_reference.h"
#include "varnek_transaction.h"

namespace {

using varnek::ValueMatrices;

inline constexpr int32_t kSubmatrix = 38;
inline constexpr uint32_t kUpdateRight = 2;

enum SetType : int32_t { kInsert = 0, kAppend = 1, kUpdate = 2, kRemove = 3 };

inline constexpr int32_t kPutDelete = 1;
inline constexpr int32_t kPutInsert = 2;
inline constexpr int32_t kPutUpdate = 8;
inline constexpr int32_t kInCommit = 0x200;         // a put of the running commit
inline constexpr uint32_t kDriverCommits = 0x2000;  // the driver gathers the puts of one commit

// The record of a stream entry, or none for another object.
NameValueSeqUnit *record_at(const NameValueSeqUnitStream *values, int32_t i) noexcept
{
    auto *record = static_cast<NameValueSeqUnit *>(values->stream ? values->stream[i] : nullptr);
    if (!record || record->header.ObjType != OBJ_NAMEVALUESEQUNIT)
        return nullptr;
    return record;
}

TS_UnionSeq *union_of(NameValueSeqUnit *record) noexcept { return record->value ? record->value->u : nullptr; }

int32_t count_of(NameValueSeqUnit *record) noexcept
{
    TS_UnionSeq *u = union_of(record);
    return u ? u->count : 0;
}

void bad_parameter(const char *format, const char *name, long a = 0, long b = 0) noexcept
{
    char text[320];
    std::snprintf(text, sizeof text, format, name ? name : "", a, b);
    VARNEK_REPORT(AO_BAD_PARAMETER, text);
}

// The row count of the submatrix instance's attribute "number_of_rows": its
// old value kept, a new one set and marked modified, the old one put back.
class RowsAttribute {
public:
    explicit RowsAttribute(InstElem *instance) noexcept
        : attribute_(instance ? IE_GetAttrByBaseAttrName(instance, "number_of_rows", 0) : nullptr)
    {
        if (attribute_)
            old_ = read();
    }
    ~RowsAttribute() noexcept
    {
        if (attribute_)
            releaseRef(attribute_);
    }
    RowsAttribute(const RowsAttribute &) = delete;
    RowsAttribute &operator=(const RowsAttribute &) = delete;

    bool present() const noexcept { return attribute_ != nullptr; }
    bool set(int32_t rows) noexcept { return !attribute_ || (write(rows) && IA_SetModified(attribute_, TRUE)); }
    void restore() noexcept
    {
        if (attribute_)
            write(old_);
    }

private:
    int64_t read() noexcept
    {
        const void *value = IA_GetValue(attribute_);
        if (!value)
            return 0;
        switch (IA_GetDataType(attribute_)) {
        case DT_SHORT: return *static_cast<const int16_t *>(value);
        case DT_LONG: return *static_cast<const int32_t *>(value);
        case DT_LONGLONG: {
            const auto *id = static_cast<const T_LONGLONG *>(value);
            return static_cast<int64_t>((static_cast<uint64_t>(id->high) << 32) | id->low);
        }
        default: return 0;
        }
    }
    bool write(int64_t rows) noexcept
    {
        switch (IA_GetDataType(attribute_)) {
        case DT_SHORT: {
            const auto value = static_cast<int16_t>(rows);
            return IA_SetValue(attribute_, &value);
        }
        case DT_LONGLONG: {
            const T_LONGLONG value{static_cast<uint32_t>(rows),
                                   static_cast<uint32_t>(static_cast<uint64_t>(rows) >> 32)};
            return IA_SetValue(attribute_, &value);
        }
        default: {
            const auto value = static_cast<int32_t>(rows);
            return IA_SetValue(attribute_, &value);
        }
        }
    }

    InstAttr *attribute_;
    int64_t old_ = 0;
};

// What a write works on once the common preparation has passed: the
// submatrix instance's kernel instance, element and environment, the
// target submatrix; the local-column elements attached meanwhile.
struct Target {
    InstElem *instance = nullptr;  // borrowed from the source
    ApplElem *element = nullptr;   // with a reference
    Environment *environment = nullptr;
    SubMat *submatrix = nullptr;  // borrowed from the matrix
    ~Target()
    {
        if (environment) {
            ENV_DetachLocalColumnApplElems(environment, nullptr);
            releaseRef(environment);
        }
        if (element)
            releaseRef(element);
    }
};

// Steps 2 to 5 of the common preparation, with the rights check under the
// session's user group (UPDATE on the submatrix instance).  False after the
// report; nothing changed.
bool prepare(ValueMatrix *matrix, Target &target) noexcept
{
    if (matrix->sourceBaseId != kSubmatrix) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Source object of the valuematrix is wrong for modification, expected AoSubmatrix. "
                      "Objecttype = %d",
                      static_cast<int>(matrix->sourceBaseId));
        VARNEK_REPORT(AO_INVALID_BASETYPE, text);
        return false;
    }
    InstanceElement *source = matrix->source;
    AoSession *session = source ? varnek::instance_session(source) : nullptr;
    if (!session) {
        VARNEK_EVENT();
        return false;
    }
    target.instance = source->instance;
    target.element = target.instance ? IE_GetApplElem(target.instance) : nullptr;
    bool ok = AoSession_CheckTransaction(session);
    if (ok && !varnek::instance_rights(session, target.element, nullptr, target.instance, kUpdateRight)) {
        char text[320];
        const char *name = target.instance ? IE_GetName(target.instance) : nullptr;
        std::snprintf(text, sizeof text, "Update of the values of submatrix %s", name ? name : "");
        VARNEK_REPORT(AO_ACCESS_DENIED, text);
        ok = false;
    }
    AoSession_Delete(session);
    if (!ok)
        return false;
    if (!target.element || !(target.environment = AE_GetEnvironment(target.element))) {
        VARNEK_EVENT();
        return false;
    }
    ENV_AttachLocalColumnApplElems(target.environment, nullptr);
    if (matrix->submatrixCount < 1 || !matrix->entries || !matrix->entries[0].submatrix) {
        VARNEK_REPORT(AO_NO_SUBMAT, "Value matrix without submatrix");
        return false;
    }
    target.submatrix = matrix->entries[0].submatrix;
    return true;
}

// A view of the name over the window of the submatrix and its copy of the
// submatrix (a reference each); false after AO_EVENT.
struct Window {
    View *view = nullptr;
    SubMat *copy = nullptr;
    ~Window()
    {
        if (copy)
            releaseRef(copy);
        if (view)
            VI_Delete(view);
    }
    bool open(const char *name, SubMat *submatrix, int32_t first, int32_t count) noexcept
    {
        ViewItem *item = nullptr;
        if ((view = VI_Create(name)) && VI_AddObject(view, submatrix, first, count) && (item = VI_MoveToTop(view)))
            copy = static_cast<SubMat *>(VI_GetValueObj(item));
        if (item)
            releaseRef(item);
        if (!copy)
            VARNEK_EVENT();
        return copy != nullptr;
    }
};

// The local column of the submatrix a record names (a reference): by the
// column's own name, case-blind, or else by the name of its measurement
// quantity (exact), which is the name the matrix's columns carry; none
// when neither names one.
LocalColumn *column_named(SubMat *submatrix, const char *name) noexcept
{
    if (!name)
        return nullptr;
    if (LocalColumn *own = SM_GetColumnByName(submatrix, name, 1, TRUE))
        return own;
    ERR_Reset();  // the lookup's "not found": the quantities are asked next
    ObjectList *columns = SM_ListColumns(submatrix, "*");
    LocalColumn *found = nullptr;
    for (int32_t c = 0; !found && c < ObjectListGetCount(columns); ++c) {
        auto *column = static_cast<LocalColumn *>(columns->objects[c]);
        InstElem *quantity = column ? LC_GetMeasurementQty(column) : nullptr;
        const char *own = quantity ? IE_GetName(quantity) : nullptr;
        if (own && std::strcmp(own, name) == 0) {
            found = column;
            increaseRef(found);
        }
        if (quantity)
            releaseRef(quantity);
    }
    ObjectListDelete(columns);
    return found;
}

// The values of a record as a column takes them: the union's array, or for
// byte strings their packed sequence (built from the list form when the
// union holds that one).
struct PackedValues {
    const void *values = nullptr;
    unsigned char *made = nullptr;
    ~PackedValues() { std::free(made); }
    bool take(TS_UnionSeq *u) noexcept
    {
        if (u->dataType != DT_BYTESTR) {
            values = TS_UnionSeq_GetArray(u);
            return values != nullptr;
        }
        if (!u->list) {
            values = u->values;
            return values != nullptr;
        }
        int32_t size = 0;
        values = made = ByteStreamList2ByteStreamSeq(static_cast<const ByteStream *>(u->list), u->count, &size);
        if (!made)
            VARNEK_EVENT();
        return made != nullptr;
    }
};

// A record given in a unit other than its column's: the factor and offset
// that bring its values into the column's unit.
struct InUnit {
    bool apply = false;
    double factor = 1.0;
    double offset = 0.0;
};

// Byte width of one value of the numeric types a unit converts; 0 for the
// others, which are written as given.
size_t numeric_width(int32_t type) noexcept
{
    switch (type) {
    case DT_BYTE: return 1;
    case DT_SHORT: return 2;
    case DT_LONG:
    case DT_FLOAT: return 4;
    case DT_LONGLONG:
    case DT_DOUBLE: return 8;
    default: return 0;
    }
}

// Value i of a numeric array, widened.
long double numeric_at(int32_t type, const unsigned char *values, int32_t i) noexcept
{
    const size_t at = numeric_width(type) * static_cast<size_t>(i);
    switch (type) {
    case DT_BYTE: return values[at];
    case DT_SHORT: {
        int16_t v;
        std::memcpy(&v, values + at, sizeof v);
        return v;
    }
    case DT_LONG: {
        int32_t v;
        std::memcpy(&v, values + at, sizeof v);
        return v;
    }
    case DT_FLOAT: {
        float v;
        std::memcpy(&v, values + at, sizeof v);
        return v;
    }
    case DT_LONGLONG: {
        T_LONGLONG v;
        std::memcpy(&v, values + at, sizeof v);
        return static_cast<long double>(static_cast<int64_t>((static_cast<uint64_t>(v.high) << 32) | v.low));
    }
    default: {
        double v;
        std::memcpy(&v, values + at, sizeof v);
        return v;
    }
    }
}

// The converted value i as the type keeps it; false for an integer type
// when the result is no whole number within the type's range (a result
// that misses a whole number only by the rounding of the factor counts as
// that number).
bool put_numeric(int32_t type, unsigned char *values, int32_t i, long double result) noexcept
{
    const size_t at = numeric_width(type) * static_cast<size_t>(i);
    if (type == DT_FLOAT) {
        const auto v = static_cast<float>(result);
        std::memcpy(values + at, &v, sizeof v);
        return true;
    }
    if (type == DT_DOUBLE) {
        const auto v = static_cast<double>(result);
        std::memcpy(values + at, &v, sizeof v);
        return true;
    }
    long double low = 0;
    long double high = 0;
    ivrel::integer_range(static_cast<DataType>(type), low, high);
    int64_t whole = 0;
    if (!ivrel::whole_in_range(result, low, high, whole))
        return false;
    switch (type) {
    case DT_BYTE: values[at] = static_cast<uint8_t>(whole); break;
    case DT_SHORT: {
        const auto v = static_cast<int16_t>(whole);
        std::memcpy(values + at, &v, sizeof v);
        break;
    }
    case DT_LONG: {
        const auto v = static_cast<int32_t>(whole);
        std::memcpy(values + at, &v, sizeof v);
        break;
    }
    default: {
        const auto bits = static_cast<uint64_t>(whole);
        const T_LONGLONG v{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)};
        std::memcpy(values + at, &v, sizeof v);
        break;
    }
    }
    return true;
}

// The first `count` values converted by `unit` into `out`; false after the
// report of the first integer that would not stay whole within its type's
// range (AO_BAD_PARAMETER naming the column, the value and both units).
bool converted(const NameValueSeqUnit *record, LocalColumn *column, int32_t type, const void *values, int32_t count,
               const InUnit &unit, std::vector<unsigned char> &out) noexcept
{
    try {
        const size_t width = numeric_width(type);
        out.assign(static_cast<const unsigned char *>(values),
                   static_cast<const unsigned char *>(values) + width * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const long double given = numeric_at(type, out.data(), i);
            const long double result = given * static_cast<long double>(unit.factor) + unit.offset;
            if (put_numeric(type, out.data(), i, result))
                continue;
            char *columnUnit = column ? LC_GetUnitName(column) : nullptr;
            char text[600];
            std::snprintf(text, sizeof text,
                          "Value %.0Lf in unit %s of column %s is %.17Lg in unit %s, not a whole number within the "
                          "range of %s",
                          given, record->unit, record->name ? record->name : "", result, columnUnit ? columnUnit : "",
                          DataTypeToName(static_cast<DataType>(type)));
            std::free(columnUnit);
            VARNEK_REPORT(AO_BAD_PARAMETER, text);
            return false;
        }
        return true;
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
}

// The conversion a record given in a unit needs into its column's unit:
// none for no unit, the column's own unit or a column without unit; false
// after the report for a unit no unit instance has, or one the column's
// cannot be converted from.
bool unit_of_record(Environment *environment, const NameValueSeqUnit *record, LocalColumn *column,
                    InUnit &unit) noexcept
{
    unit = InUnit{};
    if (!record->unit || !record->unit[0])
        return true;
    const T_LONGLONG given = ENV_GetUnitId(environment, record->unit);
    if ((given.low == 0 && given.high == 0) || (given.low == UINT32_MAX && given.high == UINT32_MAX)) {
        char text[400];
        std::snprintf(text, sizeof text, "Unit %s of column %s", record->unit, record->name ? record->name : "");
        VARNEK_REPORT(AO_NOT_FOUND, text);
        return false;
    }
    const T_LONGLONG own = LC_GetUnitId(column);
    if ((own.low == 0 && own.high == 0) || (own.low == given.low && own.high == given.high)) {
        ERR_Reset();  // a column without unit: its values are written as given
        return true;
    }
    if (!ENV_GetUnitConvert(environment, given, own, &unit.factor, &unit.offset)) {
        VARNEK_EVENT();
        return false;
    }
    unit.apply = unit.factor != 1.0 || unit.offset != 0.0;
    return true;
}

// The checks of the records for the set type, before anything changes:
// every record names a local column (case-blind) of the submatrix whose
// data type it carries and holds at least n values (APPEND: exactly n),
// with no flags or a flag for each value written;
// INSERT and APPEND need a record for every explicit column.  False after
// AO_BAD_PARAMETER.
bool records_fit(SubMat *submatrix, Environment *environment, const NameValueSeqUnitStream *values, int32_t setType,
                 int32_t n, std::vector<InUnit> &units) noexcept
{
    try {
        units.assign(static_cast<size_t>(values->count), InUnit{});
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    for (int32_t i = 0; i < values->count; ++i) {
        NameValueSeqUnit *record = record_at(values, i);
        if (!record) {
            bad_parameter("Value record %s%ld is no NameValueSeqUnit", "", i);
            return false;
        }
        if (setType == kRemove)
            continue;
        TS_UnionSeq *u = union_of(record);
        const int32_t count = u ? u->count : 0;
        if (count < n || (setType == kAppend && count != n) || (n > 0 && !u->values && !u->list)) {
            bad_parameter("Column %s has %ld values, expected %ld", record->name, count, n);
            return false;
        }
        // No flags mean every value valid; else a flag for every value
        // written.
        const ShortStream *flags = record->value ? record->value->flags : nullptr;
        const int32_t written = setType == kAppend ? count : n;
        if (flags && flags->count > 0 && (flags->count < written || !flags->stream)) {
            bad_parameter("Column %s has %ld flags for %ld values", record->name, flags->count, written);
            return false;
        }
        LocalColumn *column = column_named(submatrix, record->name);
        if (!column) {
            // Passed over, the call would answer true for values it never
            // wrote.
            bad_parameter("No column %s in the submatrix", record->name);
            return false;
        }
        const int32_t type = LC_GetDataType(column);
        const int32_t representation = LC_GetSequenceRepresentation(column);
        // Values given in another unit are written in the column's: an
        // integer only as a whole number within its type's range.
        InUnit &unit = units[static_cast<size_t>(i)];
        bool inUnit = unit_of_record(environment, record, column, unit);
        if (inUnit && unit.apply && n > 0 && u->dataType == type && numeric_width(type) > 0) {
            PackedValues packed;
            std::vector<unsigned char> scratch;
            inUnit = packed.take(u) &&
                     converted(record, column, type, packed.values, setType == kAppend ? count : n, unit, scratch);
        }
        releaseRef(column);
        if (!inUnit)
            return false;
        // Values generated by the column (implicit) or computed from its raw
        // values are read otherwise than they would be written: refused
        // rather than stored as raw values that read back changed.
        if (representation > 0 && representation != 7) {
            bad_parameter("Column %s holds no explicit values (sequence representation %ld)", record->name,
                          representation);
            return false;
        }
        if (n > 0 && u->dataType != type) {
            bad_parameter("Column %s: values of data type %ld, the column holds %ld", record->name, u->dataType, type);
            return false;
        }
    }
    if (setType != kInsert && setType != kAppend)
        return true;
    ObjectList *columns = SM_ListColumns(submatrix, "*");
    if (!columns) {
        VARNEK_EVENT();
        return false;
    }
    // The column each record names, found once for all the columns.
    std::unique_ptr<LocalColumn *[]> named(new (std::nothrow) LocalColumn *[values->count > 0 ? values->count : 1]());
    if (!named) {
        ObjectListDelete(columns);
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    for (int32_t i = 0; i < values->count; ++i)
        named[i] = column_named(submatrix, record_at(values, i)->name);
    bool covered = true;
    for (int32_t c = 0; covered && c < columns->count; ++c) {
        auto *column = static_cast<LocalColumn *>(columns->objects[c]);
        if (!column || LC_GetImplicit(column) != 0)
            continue;  // an implicit column needs no values
        if (std::find(named.get(), named.get() + values->count, column) == named.get() + values->count) {
            bad_parameter("No values for column %s", LC_GetName(column, TRUE));
            covered = false;
        }
    }
    for (int32_t i = 0; i < values->count; ++i) {
        if (named[i])
            releaseRef(named[i]);
    }
    ObjectListDelete(columns);
    return covered;
}

// The view columns of a write that hold a buffer of the matrix lent to
// them: each gives it back when the write ends (before its window goes),
// for the matrix's next write.
class Lent {
public:
    Lent(ValueMatrix *matrix, int32_t records) noexcept : matrix_(matrix)
    {
        // Room for a buffer per record; without it nothing is lent and the
        // columns copy the values as they would.
        if (records < 1)
            return;
        if (matrix->bufferCount < records) {
            auto *more = static_cast<WriteBuffer *>(
                std::realloc(matrix->buffers, static_cast<size_t>(records) * sizeof(WriteBuffer)));
            if (!more)
                return;
            for (int32_t b = matrix->bufferCount; b < records; ++b)
                more[b] = WriteBuffer{nullptr, 0};
            matrix->buffers = more;
            matrix->bufferCount = records;
        }
        columns_.reset(new (std::nothrow) LocalColumn *[static_cast<size_t>(records)]());
        if (columns_)
            records_ = records;
    }
    ~Lent()
    {
        for (int32_t i = 0; i < records_; ++i) {
            LocalColumn *column = columns_[i];
            if (!column)
                continue;
            WriteBuffer &buffer = matrix_->buffers[i];
            size_t size = 0;
            buffer.bytes = LC_TakeValuePtr(column, &size);
            buffer.room = buffer.bytes ? size : 0;
            releaseRef(column);
        }
    }
    Lent(const Lent &) = delete;
    Lent &operator=(const Lent &) = delete;

    // Gives the view column of record i its `count` values of the numeric
    // type it holds in the matrix's buffer i, grown when too small: true
    // when the column took them, false (nothing changed) when nothing was
    // lent and the caller is to set them as a copy.
    bool lend(int32_t i, LocalColumn *column, int32_t type, int32_t count, const void *values) noexcept
    {
        const size_t bytes = numeric_width(type) * static_cast<size_t>(count);
        if (i >= records_ || bytes == 0 || bytes > static_cast<size_t>(INT32_MAX) || columns_[i] ||
            LC_GetRawDataType(column) != type)
            return false;
        WriteBuffer &buffer = matrix_->buffers[i];
        if (buffer.room < bytes) {
            std::free(buffer.bytes);
            buffer.bytes = std::malloc(bytes);
            buffer.room = buffer.bytes ? bytes : 0;
            if (!buffer.bytes)
                return false;
        }
        std::memcpy(buffer.bytes, values, bytes);
        if (!LC_SetValuePtr(column, static_cast<int32_t>(bytes), buffer.bytes))
            return false;
        buffer.bytes = nullptr;  // the column's until the write ends
        buffer.room = 0;
        increaseRef(column);
        columns_[i] = column;
        return true;
    }

private:
    ValueMatrix *matrix_;
    std::unique_ptr<LocalColumn *[]> columns_;
    int32_t records_ = 0;
};

// The first n values and flags of each record into its column of the copy
// (APPEND: all of them); false after the report.
bool fill_copy(SubMat *submatrix, SubMat *copy, const NameValueSeqUnitStream *values, int32_t setType, int32_t n,
               const std::vector<InUnit> &units, Lent &lent) noexcept
{
    for (int32_t i = 0; i < values->count; ++i) {
        NameValueSeqUnit *record = record_at(values, i);
        LocalColumn *own = column_named(submatrix, record->name);
        const char *name = own ? LC_GetName(own, TRUE) : nullptr;
        LocalColumn *column = name ? SM_GetColumnByName(copy, name, 1, TRUE) : nullptr;
        if (own)
            releaseRef(own);
        if (!column && setType == kRemove)
            continue;  // the window takes the rows of every column
        if (!column) {
            VARNEK_EVENT();
            return false;
        }
        // The view column takes its values in the data type of the column
        // it shows (a view of columns not loaded knows none yet).
        bool ok = true;
        if (LC_GetRawDataType(column) == DT_UNKNOWN) {
            LocalColumn *shown = nullptr;
            const int32_t type = LC_FindViewReference(column, &shown) && shown ? LC_GetDataType(shown) : DT_UNKNOWN;
            if (shown)
                releaseRef(shown);
            ok = type != DT_UNKNOWN && LC_SetDataType(column, type);
        }
        if (!ok) {
        } else if (setType == kRemove) {
            ok = LC_SetValue(column, 0, nullptr);
        } else {
            TS_UnionSeq *u = union_of(record);
            const int32_t count = setType == kAppend ? u->count : n;
            PackedValues packed;
            std::vector<unsigned char> inUnit;
            ok = count == 0 || packed.take(u);
            const InUnit &unit = units[static_cast<size_t>(i)];
            if (ok && count > 0 && unit.apply && numeric_width(u->dataType) > 0) {
                ok = converted(record, column, u->dataType, packed.values, count, unit, inUnit);
                packed.values = inUnit.data();
            }
            ok = ok &&
                 (lent.lend(i, column, u->dataType, count, packed.values) || LC_SetValue(column, count, packed.values));
            const ShortStream *flags = record->value->flags;
            if (ok && flags && flags->count > 0 && flags->stream && flags->count >= count) {
                ShortStream shown{count, flags->stream};
                ok = LC_SetFlags(column, &shown);
            }
            if (ok && setType == kAppend)
                ok = LC_SetLoadable(column, 0);
        }
        releaseRef(column);
        if (!ok) {
            VARNEK_EVENT();
            return false;
        }
    }
    return true;
}

// Drops the values of the submatrix's columns, so that the next read loads
// them from the store: after a put rolled back in the store, the columns'
// values in memory are the put's.  Their points are the `rows` again (an
// implicit column's raw values are no points), so that a window of them
// reaches as far as the stored ones.
void drop_values(SubMat *submatrix, int32_t rows) noexcept
{
    ObjectList *columns = SM_ListColumns(submatrix, "*");
    for (int32_t c = 0; c < ObjectListGetCount(columns); ++c)
        if (auto *column = static_cast<LocalColumn *>(columns->objects[c]))
            if (LC_SetChanged(column) && !LC_GetImplicit(column))
                LC_SetValue(column, rows, nullptr);
    ObjectListDelete(columns);
    if (!columns)
        SM_UnLoad(submatrix);
}

// The put of the copy with the new row count: the matrix's count and
// "number_of_rows" first, then the values and, for a stored element whose
// row count changes, the instance with its new count.  Through a driver
// that gathers the puts of a commit both puts are one commit, kept whole
// or not at all; when it is not kept the matrix's count and
// "number_of_rows" get their old values back and the submatrix's columns
// read their values from the store again.  Then the kernel submatrix's
// number of rows.  False after the report.
bool put_rows(ValueMatrix *matrix, Target &target, SubMat *copy, int32_t mode, int32_t rows, bool strict) noexcept
{
    const int32_t oldRows = matrix->rowCount;
    RowsAttribute attribute(target.instance);
    if (rows != oldRows) {
        matrix->rowCount = rows;
        if (!attribute.set(rows) && strict) {
            attribute.restore();
            matrix->rowCount = oldRows;
            VARNEK_EVENT();
            return false;
        }
    }
    const int32_t inCommit = (ENV_GetDriverSelection(target.environment) & kDriverCommits) ? kInCommit : 0;
    // The put pairs the copy with the submatrix instance, which then stands
    // for the copy (a window of the rows): the instance gets back the
    // submatrix it stood for, so that a matrix made later reads all rows.
    void *source = target.instance ? IE_GetSourceObj(target.instance) : nullptr;
    const bool valuesPut = ENV_PutSubMat(target.environment, copy, mode | inCommit);
    if (target.instance) {
        void *now = IE_GetSourceObj(target.instance);
        if (now != source)
            IE_SetSourceObj(target.instance, source);
        if (now)
            releaseRef(now);
    }
    if (source)
        releaseRef(source);
    bool put = valuesPut;
    if (put && rows != oldRows && attribute.present() && !AE_IsVirtual(target.element))
        put = ENV_PutInstElem(target.environment, target.instance, kPutUpdate | inCommit);
    // The commit's end: kept when both puts worked, else given up.
    if (inCommit && !ENV_EndCommit(target.environment, put ? TRUE : FALSE))
        put = false;
    if (!put) {
        matrix->rowCount = oldRows;
        attribute.restore();
        if (valuesPut)
            drop_values(target.submatrix, oldRows);
        VARNEK_EVENT();
        return false;
    }
    if (rows != oldRows) {
        if (!SM_UpdateNumberOfPoints(target.submatrix, rows)) {
            VARNEK_EVENT();
            return false;
        }
        // The measurement may have made its submatrix anew meanwhile (its
        // submatrices dropped by a put and loaded again): that one gets the
        // rows too, so that every reader sees them.
        SubMat *current = IE_GetSubMatFromInstElem(target.instance);
        if (current && current != target.submatrix && !SM_IsView(current) && SM_GetMaxNumberOfPoints(current) != rows &&
            !SM_UpdateNumberOfPoints(current, rows)) {
            releaseRef(current);
            VARNEK_EVENT();
            return false;
        }
        if (current)
            releaseRef(current);
    }
    return true;
}

// The row map of the only entry made the identity of `rows` rows: a
// submatrix's rows are its points, which takes no stored map, so that the
// memory of a matrix appended to in portions does not grow with its rows.
void identity_map(ValueMatrix *matrix, int32_t rows) noexcept
{
    ValueMatrixEntry &entry = matrix->entries[0];
    if (rows <= 0)
        return;
    std::free(entry.rowMap);
    entry.rowMap = nullptr;
    entry.rowRoom = 0;
    entry.identityRows = rows;
}

// Whether the values of the type are numbers of one size each.
bool number_type(int32_t type) noexcept
{
    switch (type) {
    case DT_SHORT:
    case DT_FLOAT:
    case DT_BYTE:
    case DT_LONG:
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX:
    case DT_DCOMPLEX: return true;
    default: return false;
    }
}

// After an append the store holds every value of the columns it wrote:
// those of numbers the session holds loaded give them up and become
// loadable, so that the memory of a measurement appended in portions stays
// that of a portion (the next read, or the budget's room, loads them from
// the store again).  A column whose own instance is not stored yet keeps
// its values: it would load none.  Memory only: nothing fails.
void release_written(SubMat *submatrix, const NameValueSeqUnitStream *values) noexcept
{
    for (int32_t i = 0; i < values->count; ++i) {
        NameValueSeqUnit *record = record_at(values, i);
        LocalColumn *column = record ? column_named(submatrix, record->name) : nullptr;
        if (!column)
            continue;
        InstElem *own = LC_IsLoaded(column) && !LC_IsLoadable(column) && !LC_GetImplicit(column) &&
                                number_type(LC_GetRawDataType(column))
                            ? LC_GetAvailableVirtualInstElem(column)
                            : nullptr;
        // The first unload may give up the expanded values alone.
        if (own && !IE_IsNew(own) && LC_SetLoadable(column, 1) && LC_UnLoad(column) && LC_IsLoaded(column))
            LC_UnLoad(column);
        if (own)
            releaseRef(own);
        releaseRef(column);
    }
}

bool set_value(ValueMatrix *matrix, int32_t setType, int32_t start, const NameValueSeqUnitStream *values) noexcept
{
    if (!values) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No values to handle");
        return false;
    }
    if (setType < kInsert || setType > kRemove) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "SetType");
        return false;
    }
    if (values->count < 0 || (values->count > 0 && !values->stream)) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No values to handle");
        return false;
    }
    Target target;
    if (!prepare(matrix, target))
        return false;
    NameValueSeqUnit *firstRecord = values->count > 0 ? record_at(values, 0) : nullptr;
    const int32_t n = firstRecord ? count_of(firstRecord) : 0;
    const int32_t rows = matrix->rowCount;
    // The window must lie in the rows, and the rows must stay countable.
    if (setType == kInsert && (start < 0 || start > rows)) {
        bad_parameter("startPoint %s%ld, out of range %ld", "", start, rows);
        return false;
    }
    if ((setType == kUpdate || setType == kRemove) &&
        (start < 0 || static_cast<int64_t>(start) + n > static_cast<int64_t>(rows))) {
        bad_parameter("startPoint + count %s%ld, out of range %ld", "", static_cast<long>(start) + n, rows);
        return false;
    }
    if ((setType == kInsert || setType == kAppend) && static_cast<int64_t>(rows) + n > INT32_MAX) {
        bad_parameter("Number of rows %s%ld and %ld more", "", rows, n);
        return false;
    }
    std::vector<InUnit> units;
    if (!records_fit(target.submatrix, target.environment, values, setType, n, units))
        return false;
    if (n == 0)
        return true;  // no points: nothing to write (a window of 0 points would span them all)
    static const char *const names[] = {"Insert view", "Append view", "Update view", "Remove view"};
    const int32_t first = setType == kAppend ? rows : start;
    Window window;
    Lent lent(matrix, values->count);  // given back before the window goes
    if (!window.open(names[setType], target.submatrix, first, n) ||
        !fill_copy(target.submatrix, window.copy, values, setType, n, units, lent))
        return false;
    switch (setType) {
    case kInsert:
        identity_map(matrix, rows + n);
        if (!put_rows(matrix, target, window.copy, kPutInsert, rows + n, true))
            return false;
        SM_UnLoad(target.submatrix);
        return true;
    case kAppend:
        identity_map(matrix, rows + n);
        if (!put_rows(matrix, target, window.copy, kPutUpdate, rows + n, true))
            return false;
        release_written(target.submatrix, values);
        return true;
    case kUpdate:
        if (!put_rows(matrix, target, window.copy, kPutUpdate, rows, true))
            return false;
        SM_UnLoad(target.submatrix);
        return true;
    default: return put_rows(matrix, target, window.copy, kPutDelete, rows - n, true);
    }
}

bool remove_points(ValueMatrix *matrix, const StringList *names, int32_t point, int32_t count) noexcept
{
    const int32_t rows = matrix->rowCount;
    if (point < 0) {
        bad_parameter("meaPoint = %s%ld starts with 0", "", point);
        return false;
    }
    if (point >= rows) {
        bad_parameter("meaPoint = %s%ld out of range, max %ld", "", point, rows);
        return false;
    }
    if (count < 1) {
        bad_parameter("count = %s%ld, expected at least 1", "", count);
        return false;
    }
    if (static_cast<int64_t>(point) + count > rows) {
        bad_parameter("meaPoint + count = %s%ld out of range, max %ld", "", static_cast<long>(point) + count, rows);
        return false;
    }
    Target target;
    if (!prepare(matrix, target))
        return false;
    if (!names || names->count < 1) {
        VARNEK_REPORT(AO_BAD_PARAMETER, "No column names at ValueMatrix_RemoveValueMeaPoint");
        return false;
    }
    StringList *left = StringListClone(names);
    if (!left) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    ObjectList *columns = SM_ListColumns(target.submatrix, "*");
    bool ok = columns != nullptr;
    if (!ok)
        VARNEK_EVENT();
    for (int32_t c = 0; ok && c < columns->count; ++c) {
        auto *column = static_cast<LocalColumn *>(columns->objects[c]);
        InstElem *quantity = column ? LC_GetMeasurementQty(column) : nullptr;
        const char *name = quantity ? IE_GetName(quantity) : nullptr;
        if (!name) {
            VARNEK_REPORT(AO_NOT_FOUND, column ? LC_GetName(column, TRUE) : "Local column");
            ok = false;
        } else {
            bool found = false;
            for (int32_t i = 0; i < left->count; ++i)
                if (left->stream[i] && std::strcmp(left->stream[i], name) == 0) {
                    std::free(left->stream[i]);
                    left->stream[i] = nullptr;
                    found = true;
                }
            if (!found) {
                // The removal must cover every column of the submatrix.
                bad_parameter("column %s not covered by the names", name);
                ok = false;
            }
        }
        if (quantity)
            releaseRef(quantity);
    }
    ObjectListDelete(columns);
    for (int32_t i = 0; ok && i < left->count; ++i)
        if (left->stream[i]) {
            bad_parameter("column %s not found", left->stream[i]);
            ok = false;
        }
    StringListDelete(left);
    if (!ok)
        return false;
    Window window;
    if (!window.open("Remove view", target.submatrix, point, count))
        return false;
    for (int32_t i = 0; names && i < names->count; ++i) {
        LocalColumn *column = names->stream[i] ? SM_GetColumnByName(window.copy, names->stream[i], 1, TRUE) : nullptr;
        if (column) {
            LC_SetValue(column, 0, nullptr);
            releaseRef(column);
        }
    }
    if (!put_rows(matrix, target, window.copy, kPutDelete, rows - count, false))
        return false;
    SM_UnLoad(target.submatrix);
    if (has_row_map(matrix->entries[0]) && rows - count > 0)
        identity_map(matrix, rows - count);
    return true;
}

}  // namespace

extern "C" {

VARNEK_API ivbool ValueMatrix_SetValue(ValueMatrix *matrix, int32_t setType, int32_t start,
                                       NameValueSeqUnitStream *values) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_SetValue", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, FALSE);
    const bool done = set_value(matrix, setType, start, values);
    if (!done)
        VARNEK_EVENT();
    varnek::trace_return("ValueMatrix_SetValue", done);
    return done ? TRUE : FALSE;
}

VARNEK_API ivbool ValueMatrix_RemoveValueMeaPoint(ValueMatrix *matrix, StringList *names, int32_t point,
                                                  int32_t count) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ValueMatrix_RemoveValueMeaPoint", varnek::print_as<ValueMatrix_Print>, matrix);
    VARNEK_CHECK(ValueMatrices, matrix, FALSE);
    const bool done = remove_points(matrix, names, point, count);
    varnek::trace_return("ValueMatrix_RemoveValueMeaPoint", done);
    return done ? TRUE : FALSE;
}

}  // extern "C"
