// The folding of a driver's result columns: a storage driver delivers a
// sequence-valued attribute one row per value, with an id and an ordinal
// column behind it; the folding makes one row per instance of it again.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "objects/object_check.h"
#include "objects/report.h"
#include "query/selection_columns.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_selection_compress.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"

namespace {

constexpr const char *kSelection = "Selection";
constexpr const char *kWrongSelection = "expected: SEL, input: %d";
constexpr const char *kRoutine = "SEL_CompressAttrValues";
constexpr int16_t kAllFlags = 15;

// A column whose values the driver delivered one row per value.
bool is_compound(int32_t dataType) { return dataType > DT_BLOB && dataType != DT_ENUM; }

// The folded values of these types are not split into rows by an index list.
bool takes_index_list(int32_t dataType)
{
    return dataType != DT_COMPLEX && dataType != DT_DCOMPLEX && dataType != DT_EXTERNALREFERENCE;
}

// The integers of an id or ordinal column, read by row; a row beyond the
// column reads 0.
class Numbers {
public:
    // False after the report of a column that holds no integers.
    bool read(Sequence *values)
    {
        count_ = SEQ_GetCount(values);
        type_ = SEQ_GetDataType(values);
        if (type_ != DT_SHORT && type_ != DT_LONG && type_ != DT_LONGLONG) {
            char text[128];
            const char *name = DataTypeToName(type_);
            std::snprintf(text, sizeof text, "%s: id or ordinal column of %s", kRoutine, name ? name : "");
            IVREL_REPORT(AO_WRONG_DATATYPE, text);
            return false;
        }
        data_ = count_ > 0 ? SEQ_GetValue(values) : nullptr;
        return count_ < 1 || data_;
    }
    int64_t at(int32_t row) const
    {
        if (row < 0 || row >= count_ || !data_)
            return 0;
        if (type_ == DT_SHORT)
            return static_cast<const int16_t *>(data_)[row];
        if (type_ == DT_LONG)
            return static_cast<const int32_t *>(data_)[row];
        return static_cast<const int64_t *>(data_)[row];
    }

private:
    const void *data_ = nullptr;
    int32_t count_ = 0;
    DataType type_ = DT_UNKNOWN;
};

// The flag of a row of a column: its flags stream's entry, or, for a column
// without flags, all flags for the rows that have a value.
int16_t flag_at(const SelectAttrValue *column, int32_t row, int32_t valueCount)
{
    if (!column->flags)
        return row < valueCount ? kAllFlags : 0;
    return row < ShortStreamGetCount(column->flags) ? ShortStreamGetElement(column->flags, row) : 0;
}

// A new Sequence of the source's data type, format and unit whose element k
// is the source's element rows[k]; a row of -1 or beyond the source leaves
// its element empty.  nullptr after the report.
Sequence *gather(Sequence *source, const std::vector<int32_t> &rows)
{
    const DataType type = SEQ_GetDataType(source);
    const int32_t available = SEQ_GetCount(source);
    const auto count = static_cast<int32_t>(rows.size());
    int32_t perLine = 0;
    Sequence *gathered = SEQ_Create(type, 0, nullptr, SEQ_GetFormat(source, &perLine), perLine);
    if (!gathered)
        return nullptr;
    const T_LONGLONG unit = SEQ_GetUnitId(source);
    bool ok = SEQ_SetUnitId(gathered, unit.low, unit.high) != FALSE;
    if (ok && count > 0 && (type == DT_BYTESTR || type == DT_BLOB)) {
        // Packed entries: the records of the rows, packed anew.
        const bool bytes = type == DT_BYTESTR;
        std::vector<void *> taken(rows.size(), nullptr);
        std::vector<ByteStream> streams(bytes ? rows.size() : 0, ByteStream{0, nullptr});
        std::vector<BlobRecord> blobs(bytes ? 0 : rows.size(), BlobRecord{0, nullptr, 0, nullptr});
        for (int32_t k = 0; ok && k < count; ++k) {
            if (rows[k] < 0 || rows[k] >= available)
                continue;
            taken[k] = SEQ_GetElement(source, rows[k]);
            ok = taken[k] != nullptr;
            if (ok && bytes)
                streams[k] = *static_cast<ByteStream *>(taken[k]);
            else if (ok)
                blobs[k] = *static_cast<BlobRecord *>(taken[k]);
        }
        int32_t size = 0;
        unsigned char *packed = nullptr;
        if (ok)
            packed = bytes ? ByteStreamList2ByteStreamSeq(streams.data(), count, &size)
                           : BlobList2BlobSeq(blobs.data(), count, &size);
        for (void *record : taken)
            std::free(record);
        ok = packed && SEQ_SetValuePtr(gathered, size, packed);
        if (packed && !ok)
            std::free(packed);
    } else if (ok && count > 0) {
        ok = SEQ_CreateArray(gathered, count) != FALSE;
        for (int32_t k = 0; ok && k < count; ++k) {
            if (rows[k] < 0 || rows[k] >= available)
                continue;
            const void *value = SEQ_GetElement(source, rows[k]);
            ok = !value || SEQ_SetElement(gathered, k, value);
        }
    }
    if (!ok) {
        releaseRef(gathered);
        IVREL_EVENT();
        return nullptr;
    }
    return gathered;
}

// A new flags stream of the flags; nullptr after AO_NO_MEMORY.
ShortStream *flags_stream(const std::vector<int16_t> &flags)
{
    ShortStream *stream = ShortStreamCreate(static_cast<int32_t>(flags.size()));
    if (!stream) {
        IVREL_REPORT(AO_NO_MEMORY, kRoutine);
        return nullptr;
    }
    for (size_t k = 0; k < flags.size(); ++k)
        ShortStreamSetElement(stream, static_cast<int32_t>(k), flags[k]);
    return stream;
}

// The new values and flags of one column, made before any column changes;
// given back unless handed to the column.
struct Replacement {
    SelectAttrValue *column = nullptr;
    Sequence *values = nullptr;  // one reference
    ShortStream *flags = nullptr;

    Replacement() = default;
    Replacement(Replacement &&other) noexcept : column(other.column), values(other.values), flags(other.flags)
    {
        other.values = nullptr;
        other.flags = nullptr;
    }
    Replacement(const Replacement &) = delete;
    Replacement &operator=(const Replacement &) = delete;
    Replacement &operator=(Replacement &&) = delete;
    ~Replacement()
    {
        releaseRef(values);
        ShortStreamDelete(flags);
    }

    // The column takes the new values and flags; its old ones are given back.
    void hand_over()
    {
        releaseRef(column->values);
        column->values = values;
        values = nullptr;
        ShortStreamDelete(column->flags);
        column->flags = flags;
        flags = nullptr;
    }
};

// A compound column's rows folded: one row per instance.
struct Folding {
    std::vector<int32_t> kept;      // source row of each kept value (-1: an empty value)
    std::vector<int32_t> boundary;  // first kept value of each folded row, one more entry than rows
    std::vector<int16_t> flags;     // one per folded row
};

// Folds the rows 0 .. rows-1 of the compound column by its id and ordinal
// columns; the first folded column also notes the first source row of each
// folded row.
Folding fold(const SelectAttrValue *column, const Numbers &ids, const Numbers &ordinals, int32_t rows,
             std::vector<int32_t> *rowStarts)
{
    Folding folding;
    const int32_t valueCount = SEQ_GetCount(column->values);
    bool previous = false;  // a previous id (no previous id: "none")
    int64_t previousId = 0, previousOrdinal = -1;
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t id = ids.at(r);
        const int64_t ordinal = ordinals.at(r);
        const int16_t flag = flag_at(column, r, valueCount);
        if (id == 0) {
            // A row that carries no value: a folded row of its own, empty.
            folding.boundary.push_back(static_cast<int32_t>(folding.kept.size()));
            folding.flags.push_back(0);
            if (rowStarts)
                rowStarts->push_back(r);
            previous = false;
        } else if (previous && id == previousId) {
            // The same instance: a new ordinal adds its value.
            if (ordinal != previousOrdinal && flag == kAllFlags && r < valueCount)
                folding.kept.push_back(r);
            previousOrdinal = ordinal;
        } else {
            if (rowStarts)
                rowStarts->push_back(r);
            folding.flags.push_back(flag);
            folding.boundary.push_back(static_cast<int32_t>(folding.kept.size()));
            if (flag == kAllFlags)
                folding.kept.push_back(r < valueCount ? r : -1);
            previous = true;
            previousId = id;
            previousOrdinal = ordinal;
        }
    }
    folding.boundary.push_back(static_cast<int32_t>(folding.kept.size()));
    return folding;
}

// The folded values of a compound column, with the boundaries as their
// index list where the type takes one.  False after the report.
bool fold_replacement(SelectAttrValue *column, const Folding &folding, Replacement &replacement)
{
    replacement.column = column;
    replacement.values = gather(column->values, folding.kept);
    if (!replacement.values)
        return false;
    if (takes_index_list(column->dataType)) {
        LongStream *boundaries = LongStreamCreate(static_cast<int32_t>(folding.boundary.size()));
        if (!boundaries) {
            IVREL_REPORT(AO_NO_MEMORY, kRoutine);
            return false;
        }
        for (size_t k = 0; k < folding.boundary.size(); ++k)
            LongStreamSetElement(boundaries, static_cast<int32_t>(k), folding.boundary[k]);
        const bool set = SEQ_SetIndexList(replacement.values, boundaries) != FALSE;
        LongStreamDelete(boundaries);
        if (!set)
            return false;
    }
    if (column->flags && !(replacement.flags = flags_stream(folding.flags)))
        return false;
    return true;
}

// A column of one value per row reduced to the source rows of the folded
// rows.  False after the report.
bool reduce_replacement(SelectAttrValue *column, const std::vector<int32_t> &sources, Replacement &replacement)
{
    replacement.column = column;
    replacement.values = gather(column->values, sources);
    if (!replacement.values)
        return false;
    if (!column->flags)
        return true;
    std::vector<int16_t> flags;
    const int32_t valueCount = SEQ_GetCount(column->values);
    flags.reserve(sources.size());
    for (int32_t source : sources)
        flags.push_back(flag_at(column, source, valueCount));
    return (replacement.flags = flags_stream(flags)) != nullptr;
}

// The indexes of the compound columns, each followed by its id and ordinal
// column (which are not looked at as columns of their own).  False after
// AO_WRONG_STRUCTURE when a compound column lacks them.
bool compound_columns(Selection *selection, int32_t columns, std::vector<int32_t> &compound)
{
    for (int32_t i = 0; i < columns; ++i) {
        const SelectAttrValue *column = SEL_GetSelectAttrValue(selection, i);
        if (!column || !is_compound(column->dataType))
            continue;
        if (i + 2 >= columns) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: column %d without its id and ordinal columns", kRoutine, i);
            IVREL_REPORT(AO_WRONG_STRUCTURE, text);
            return false;
        }
        compound.push_back(i);
        i += 2;
    }
    return true;
}

// Takes the id and ordinal columns behind each compound column out, from the
// last one back, so that the indexes still to come stay valid.
void remove_companions(Selection *selection, const std::vector<int32_t> &compound)
{
    for (auto it = compound.rbegin(); it != compound.rend(); ++it) {
        ivrel::remove_result_column(selection, *it + 2);
        ivrel::remove_result_column(selection, *it + 1);
    }
}

bool compress(Selection *selection)
{
    const int32_t columns = SEL_GetSelectAttrValueCount(selection);
    if (columns == 0)
        return true;
    int32_t rows = 0;
    for (int32_t i = 0; i < columns && rows == 0; ++i) {
        const SelectAttrValue *column = SEL_GetSelectAttrValue(selection, i);
        rows = column ? SEQ_GetCount(column->values) : 0;
    }
    std::vector<int32_t> compound;
    if (!compound_columns(selection, columns, compound))
        return false;
    if (compound.empty())
        return true;
    if (rows < 1) {
        remove_companions(selection, compound);
        return true;
    }

    // Every new column is made before any column changes: a failure leaves
    // the selection as the driver filled it.
    std::vector<Replacement> replacements;
    replacements.reserve(static_cast<size_t>(columns));
    bool ok = true;
    std::vector<int32_t> rowStarts;
    std::vector<std::vector<int32_t>> boundaries;
    for (size_t c = 0; ok && c < compound.size(); ++c) {
        SelectAttrValue *column = SEL_GetSelectAttrValue(selection, compound[c]);
        Numbers ids, ordinals;
        ok = ids.read(SEL_GetSelectAttrValue(selection, compound[c] + 1)->values) &&
             ordinals.read(SEL_GetSelectAttrValue(selection, compound[c] + 2)->values);
        if (!ok)
            break;
        Folding folding = fold(column, ids, ordinals, rows, c == 0 ? &rowStarts : nullptr);
        replacements.emplace_back();
        ok = fold_replacement(column, folding, replacements.back());
        boundaries.push_back(std::move(folding.boundary));
    }
    // The other columns keep the value of each folded row's first source row.
    std::vector<int32_t> sources;
    for (size_t k = 0; ok && k < rowStarts.size(); ++k) {
        int32_t source = rowStarts[k];
        for (const std::vector<int32_t> &boundary : boundaries) {
            if (k < boundary.size())
                source = std::max(source, boundary[k]);
        }
        if (source >= rows)
            break;
        sources.push_back(source);
    }
    size_t next = 0;
    for (int32_t i = 0; ok && i < columns; ++i) {
        if (next < compound.size() && i == compound[next]) {
            i += 2;
            ++next;
            continue;
        }
        SelectAttrValue *column = SEL_GetSelectAttrValue(selection, i);
        if (!column)
            continue;
        replacements.emplace_back();
        ok = reduce_replacement(column, sources, replacements.back());
    }

    if (!ok)
        return false;
    for (Replacement &replacement : replacements)
        replacement.hand_over();
    remove_companions(selection, compound);
    return true;
}

}  // namespace

extern "C" IVREL_API ivbool SEL_CompressAttrValues(Selection *selection) noexcept
{
    IVREL_CHECK_OBJ_FMT(selection, OBJ_SELECTION, kSelection, kWrongSelection, FALSE);
    try {
        return compress(selection) ? TRUE : FALSE;
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, kRoutine);
        return FALSE;
    }
}
