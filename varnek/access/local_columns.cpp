// The local-column shortcut of the instance queries: a query that selects
// only the per-row attributes of local columns ("id", "values", "flags",
// "generation_parameters") is answered from the listed local-column
// instances, each column's values in one flat block with an index list.
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "internal/query.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_env.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_string_list.h"
#include "varnek_name_value.h"
#include "varnek_ts_value.h"

using varnek::ApplElemAccesses;

namespace {

// Decides whether an instance query can take the local-column path and builds the result when it
// does. The check functions accept a query when each selected item resolves to a row attribute of
// a local-column element and the selection is more than a lone id.
// ApplElemAccess_GetLocalColumnList evaluates an element's conditions and sort orders for the ids
// alone and looks up an instance per id. ApplElemAccess_BuildLocalColumns turns a list of
// instances into one record per selected attribute, and row r stands for the instance at
// objects[r] in each of them, so the order of the list becomes the order of the result.
constexpr int32_t kLocalColumnBase = 39;
// Flag word a row starts with; the block builders replace it with 0 for a row whose value is not
// valid.
constexpr int16_t kAllFlags = 15;

const char *base_of(ApplAttr *attribute) noexcept { return AA_GetBaseAttrName(attribute, TRUE); }

// Names are compared without regard to case, and an attribute that has no base name does not count
// as a row attribute.
bool row_attribute(const char *base) noexcept
{
    return base && (strcasecmp(base, "id") == 0 || strcasecmp(base, "values") == 0 || strcasecmp(base, "flags") == 0 ||
                    strcasecmp(base, "generation_parameters") == 0);
}

// The base name of the item's attribute when it is a row attribute of a
// local-column element; none otherwise.
const char *local_item(ApplElemAccess *access, const AIDName *name) noexcept
{
    if (!name || !name->aid || !name->aaName || !access->environment)
        return nullptr;
    // The lookup uses the low 32 bits of the element id.
    ApplElem *element = ENV_GetApplElemById(access->environment, static_cast<int32_t>(name->aid->low));
    if (!element) {
        ERR_Reset();  // the check never fails a query
        return nullptr;
    }
    const char *found = nullptr;
    if (AE_GetBeId(element) == kLocalColumnBase) {
        if (ApplAttr *attribute = AE_GetApplAttrByName(element, name->aaName, 0)) {
            const char *base = base_of(attribute);
            if (row_attribute(base))
                found = base;
            releaseRef(attribute);  // the base name belongs to the base model
        }
    }
    releaseRef(element);
    return found;
}

// A query for the id alone is declined: count 1 with "ID" gives false, while "values" alone or
// "id" together with "flags" gives true. With count 1, first must not be null, which both callers
// ensure by refusing empty selections and items without a base name.
bool decide(size_t count, const char *first) noexcept { return !(count == 1 && strcasecmp(first, "id") == 0); }

// One column being built.
struct Built {
    // The record outlives the build when its column succeeds. The two members below are deleted at
    // the end of the column's pass in either case.
    NameValueSeqUnitId *record = nullptr;
    TS_ValueSeq *values = nullptr;
    TS_UnionSeq *u = nullptr;
};

// Returns false so that a caller can report and fail in one return statement.
bool fail_memory() noexcept
{
    VARNEK_REPORT(AO_NO_MEMORY, "ApplElemAccess_GetInstances");
    return false;
}

// Appends n bytes to the block.
bool grow(std::vector<unsigned char> &block, const void *bytes, size_t n) noexcept
{
    // The insertion may throw when memory runs out. The exception has to end here, because leaving
    // a noexcept function would terminate the program.
    try {
        const auto *p = static_cast<const unsigned char *>(bytes);
        block.insert(block.end(), p, p + n);
        return true;
    } catch (...) {
        return fail_memory();
    }
}

// Hands the block and the index list to the union.
bool finish_block(TS_UnionSeq *u, const std::vector<unsigned char> &block, int32_t values, LongStream *index) noexcept
{
    // An empty block is handed over as a null array. This also avoids malloc(0), which may return
    // null without any lack of memory and would then be taken for a failure.
    void *array = nullptr;
    if (!block.empty()) {
        array = std::malloc(block.size());
        if (!array)
            return fail_memory();
        std::memcpy(array, block.data(), block.size());
    }
    // The array is freed here just when the union refuses it; after a successful call it must not
    // be touched again.
    if (!TS_UnionSeq_SetArray(u, array, values)) {
        std::free(array);
        return false;
    }
    return TS_UnionSeq_SetIndexList(u, index) != 0;
}

// The flags or generation parameters of every row, one block.
bool fixed_block(ObjectList *instances, int32_t rows, int32_t position, int32_t type, size_t size, TS_UnionSeq *u,
                 ShortStream *flags) noexcept
{
    // The type is known beforehand and set before the loop, so the union has it even if no row
    // delivers a value.
    if (!TS_UnionSeq_SetDataType(u, type))
        return false;
    LongStream *index = LongStreamCreate(rows);
    if (!index)
        return fail_memory();
    std::vector<unsigned char> block;
    int32_t total = 0;
    bool ok = true;
    for (int32_t r = 0; ok && r < rows; ++r) {
        // The start of a row is noted before its value is looked at, so a row without values gets
        // an entry too. Lengths of 2, 0 and 3 give the index 0, 2, 2 and a total of 5; the flag of
        // 0 marks the middle row as empty.
        index->stream[r] = total;
        auto *instance = static_cast<InstElem *>(instances->objects[r]);
        // A null entry in the list is treated like a missing attribute and fails the whole column,
        // since no later row could keep its place otherwise.
        InstAttr *attribute = instance ? IE_GetInstAttrByPos(instance, position) : nullptr;
        if (!attribute) {
            VARNEK_REPORT(AO_NO_ATTROBJ, "ApplElemAccess_GetInstances");
            ok = false;
            break;
        }
        const void *value = IA_GetValue(attribute);
        const int32_t length = IA_GetLength(attribute);
        if (!IA_GetFlag(attribute) || !value || length < 1) {
            ShortStreamSetElement(flags, r, 0);
        } else {
            // The block grows by bytes but the total by elements: three parameters of 8 bytes each
            // add 24 bytes and raise the total by 3.
            ok = grow(block, value, size * static_cast<size_t>(length));
            total += length;
        }
        // The value has been copied into the block by now, so the pointer obtained from the
        // attribute is no longer needed.
        releaseRef(attribute);
    }
    ok = ok && finish_block(u, block, total, index);
    // The index list belongs to this function and is deleted on success and on failure alike.
    LongStreamDelete(index);
    return ok;
}

// The raw values of every row's local column, one block.
bool values_block(ObjectList *instances, int32_t rows, int32_t position, TS_UnionSeq *u, ShortStream *flags) noexcept
{
    LongStream *index = LongStreamCreate(rows);
    if (!index)
        return fail_memory();
    std::vector<unsigned char> block;
    int32_t total = 0;
    // Zero means that no row with a valid flag has been met yet, so neither the type nor the
    // element size is known.
    int32_t sequenceType = 0;
    size_t size = 0;
    bool ok = true;
    for (int32_t r = 0; ok && r < rows; ++r) {
        index->stream[r] = total;
        auto *instance = static_cast<InstElem *>(instances->objects[r]);
        InstAttr *attribute = instance ? IE_GetInstAttrByPos(instance, position) : nullptr;
        if (!attribute) {
            VARNEK_REPORT(AO_NO_ATTROBJ, "ApplElemAccess_GetInstances");
            ok = false;
            break;
        }
        const int32_t type = IA_GetDataType(attribute);
        if (!IA_GetFlag(attribute)) {
            ShortStreamSetElement(flags, r, 0);
        } else if (sequenceType == 0 || type == sequenceType) {
            if (sequenceType == 0) {
                // The first row with a valid flag fixes the type of the whole block, because the
                // union has one data type for all rows. If the rows hold DS_STRING, DS_DATE and
                // DS_STRING, the middle one gets flag 0 and adds nothing, and the other two are
                // stored one after the other.
                sequenceType = type;
                const int32_t element = DataTypeSequenceToDataType(type);
                // This size serves the types of fixed width; for strings and dates the byte count
                // is measured from the data instead.
                size = static_cast<size_t>(GEN_TypeToSize(element, nullptr));
                ok = TS_UnionSeq_SetDataType(u, element) != 0;
            }
            LocalColumn *column = ok ? IA_GetLocalColumn(attribute) : nullptr;
            if (ok && !column) {
                // Not bound to its column: the values the instance holds.
                const void *own = IA_GetValue(attribute);
                const int32_t count = own ? IA_GetLength(attribute) : 0;
                if (count > 0) {
                    // Strings and dates vary in length, so count times size would not give the
                    // number of bytes to copy.
                    const size_t bytes =
                        sequenceType == DS_STRING || sequenceType == DS_DATE
                            ? static_cast<size_t>(StringSequenceCountToSize(static_cast<const char *>(own), count))
                            : size * static_cast<size_t>(count);
                    ok = grow(block, own, bytes);
                    total += count;
                }
            }
            // For a row that is not bound to a column the count becomes 0 and both branches below
            // are passed over, so the values taken from the instance above are not added twice.
            const int32_t count = column ? LC_GetRawCount(column) : 0;
            if (column && count < 1) {
                // A bound column without values is no failure: the row keeps its flag and adds
                // nothing to the block. The two codes that merely say so are cleared, so that a
                // successful query does not leave them behind as its last error.
                const uint32_t last = ERR_GetLast();
                if (last == AO_NO_INSTELEM || last == AO_NO_VALUE)
                    ERR_Reset();
            } else if (column) {
                const void *raw = LC_GetRawValue(column);
                if (!raw) {
                    // A positive count without data is a contradiction, so it ends the build
                    // instead of leaving a gap.
                    VARNEK_REPORT(AO_NO_VALUE, "Local column");
                    ok = false;
                } else {
                    const size_t bytes =
                        sequenceType == DS_STRING || sequenceType == DS_DATE
                            ? static_cast<size_t>(StringSequenceCountToSize(static_cast<const char *>(raw), count))
                            : size * static_cast<size_t>(count);
                    ok = grow(block, raw, bytes);
                    total += count;
                }
            }
            // Released only after the copy, and also when the copy failed.
            if (column)
                releaseRef(column);
        } else {
            // The row's type differs from the one fixed earlier, and its values cannot go into the
            // same block.
            ShortStreamSetElement(flags, r, 0);
        }
        releaseRef(attribute);
    }
    ok = ok && finish_block(u, block, total, index);
    LongStreamDelete(index);
    return ok;
}

// The "id" column: one value per row.
bool id_column(ApplAttr *attribute, ObjectList *instances, int32_t rows, int32_t position, TS_UnionSeq *u) noexcept
{
    // With no rows the array is not created, yet the type is set, so an empty result still tells
    // its data type.
    if (!TS_UnionSeq_SetDataType(u, AA_GetDataType(attribute)) || (rows > 0 && !TS_UnionSeq_CreateArray(u, rows)))
        return false;
    for (int32_t r = 0; r < rows; ++r) {
        auto *instance = static_cast<InstElem *>(instances->objects[r]);
        InstAttr *value = instance ? IE_GetInstAttrByPos(instance, position) : nullptr;
        if (!value) {
            VARNEK_REPORT(AO_NO_ATTROBJ, "ApplElemAccess_GetInstances");
            return false;
        }
        const void *v = IA_GetValue(value);
        // A null value is accepted and leaves the element as TS_UnionSeq_CreateArray made it.
        const bool set = !v || TS_UnionSeq_SetArrayElement(u, r, v);
        // Released before the outcome is tested, so the early return does not lose the reference.
        releaseRef(value);
        if (!set)
            return false;
    }
    return true;
}

}  // namespace

// A result of false can mean that the shortcut does not apply or that an argument was null; just
// the latter is reported here. One item that is not a row attribute of a local column declines the
// entire query.
bool ApplElemAccess_CheckLoadLocalColumnValues(ApplElemAccess *access, const QueryStructure *query) noexcept
{
    if (!access) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplElemAccess");
        return false;
    }
    if (!query) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ApplElemAccess_CheckLoadLocalColumnValues");
        return false;
    }
    const AIDNameUnitIdSequence *items = query->anuSeq;
    if (!items || items->count < 1 || !items->sequence)
        return false;
    const char *first = nullptr;
    for (int32_t i = 0; i < items->count; ++i) {
        const char *base = local_item(access, items->sequence[i].attr);
        if (!base)
            return false;
        if (!first)
            first = base;
    }
    return decide(static_cast<size_t>(items->count), first);
}

// Follows the same rule as the check without aggregates, and in addition declines any item that
// carries one.
bool ApplElemAccess_CheckLoadLocalColumnValuesExt(ApplElemAccess *access, const QueryStructureExt *query) noexcept
{
    if (!access) {
        VARNEK_REPORT(AO_NO_OBJECT, "ApplElemAccess");
        return false;
    }
    if (!query) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ApplElemAccess_CheckLoadLocalColumnValuesExt");
        return false;
    }
    const SelAIDNameUnitIdSequence *items = query->anuSeq;
    if (!items || items->count < 1 || !items->sequence)
        return false;
    const char *first = nullptr;
    for (int32_t i = 0; i < items->count; ++i) {
        // The column builders copy values row by row and compute nothing across rows, so an
        // aggregate cannot be answered by them.
        if (items->sequence[i].aggregate != 0)
            return false;
        const char *base = local_item(access, items->sequence[i].attr);
        if (!base)
            return false;
        if (!first)
            first = base;
    }
    return decide(static_cast<size_t>(items->count), first);
}

// The caller receives the list, or null when there are no instances or a step failed. The element
// must already have a selection unless it is virtual; without one, nothing is evaluated and null
// is returned.
extern "C" VARNEK_API ObjectList *ApplElemAccess_GetLocalColumnList(ApplElemAccess *access, ApplElem *element) noexcept
{
    varnek::ApiCall call;
    VARNEK_CHECK(ApplElemAccesses, access, nullptr);
    if (!element) {
        VARNEK_REPORT(AO_WRONG_ARGUMENTS, "ApplElemAccess_GetLocalColumnList");
        return nullptr;
    }
    if (AE_IsVirtual(element))
        return AE_ListInstElems(element);
    ApplAttr *id = nullptr;
    const int32_t attributes = AE_GetApplAttrCount(element);
    // The loop ends as soon as id is set, and that attribute keeps its reference until the end of
    // the function. Attributes that do not match are released at once and id is nulled, which
    // keeps the search going.
    for (int32_t p = 0; p < attributes && !id; ++p) {
        id = AE_GetApplAttrByPos(element, p);
        const char *base = id ? base_of(id) : nullptr;
        if (id && !(base && strcasecmp(base, "id") == 0)) {
            releaseRef(id);
            id = nullptr;
        }
    }
    // The rows are evaluated for their ids alone: the element's selection
    // may select the columns' values, which no value list holds.  Its
    // conditions and sort orders go into a selection of the ids, evaluated
    // in its place.
    auto *own = static_cast<Selection *>(AE_GetSelection(element));
    Selection *selection = id && own ? SEL_Create("ApplElemAccess_GetLocalColumnList") : nullptr;
    bool ok = selection && SEL_AppendSelectedAttr(selection, id);
    // Items are copied by position until none is left. Operators such as AND or OPEN are items of
    // their own, so the order must stay the same for the expression to keep its meaning.
    for (int32_t k = 0; ok; ++k) {
        SelectionItem *item = SEL_MoveAbsolute(own, k);
        if (!item)
            break;
        ok = SEL_AppendItem(selection, item->attrName, item->condition, item->operand) != 0;
    }
    for (int32_t k = 0; ok && k < SEL_GetSortOrderCount(own); ++k)
        ok = SEL_AppendSortOrder(selection, SEL_GetSortOrder(own, k)) != 0;
    ok = ok && AE_SetSelection(element, selection) && AE_LoadAttrValueList(element);
    // The element gets its own selection back before the result is tested, so a failed evaluation
    // does not leave the temporary selection on it.
    if (own)
        AE_SetSelection(element, own);
    if (!ok) {
        if (own)
            SEL_Delete(own);
        if (selection)
            SEL_Delete(selection);
        if (id)
            releaseRef(id);
        return nullptr;
    }
    if (own)
        SEL_Delete(own);
    ObjectList *list = nullptr;
    const SelectAttrValue *column = nullptr;
    if (selection && id) {
        const char *name = AA_GetName(id, TRUE);
        for (int32_t c = 0; name && c < SEL_GetSelectAttrValueCount(selection) && !column; ++c) {
            // The values are found by the attribute's exact name, with case respected, and the
            // first match ends the search.
            const SelectAttrValue *v = SEL_GetSelectAttrValue(selection, c);
            if (v && v->name && std::strcmp(v->name, name) == 0)
                column = v;
        }
    }
    if (column) {
        const int32_t n = SEQ_GetCount(column->values);
        if (n < 1) {
            VARNEK_REPORT(AO_NO_INSTELEM, "No instances of localcolumn");
        } else if (!(list = ObjectListCreate(n))) {
            VARNEK_REPORT(AO_NO_MEMORY, "ApplElemAccess_GetLocalColumnList");
        } else {
            for (int32_t r = 0; r < n; ++r) {
                const void *value = SEQ_GetElement(column->values, r);
                // Zero stands for no usable id: a null value, or a column that is neither DT_LONG
                // nor DT_LONGLONG.
                AO_Id key = 0;
                if (value && column->dataType == DT_LONG)
                    key = Int4ToAO_Id(*static_cast<const uint32_t *>(value));
                else if (value && column->dataType == DT_LONGLONG)
                    key = LongLongToAO_Id(static_cast<const T_LONGLONG *>(value)->low,
                                          static_cast<const T_LONGLONG *>(value)->high);
                // A row without a usable id stays in the list as a null entry, so the rows after
                // it keep their positions.
                list->objects[r] = nullptr;
                if (key != 0) {
                    // The id is split into its lower and upper 32 bits: 0x100000005 becomes 5 and
                    // 1.
                    const T_LONGLONG whole{static_cast<uint32_t>(static_cast<uint64_t>(key)),
                                           static_cast<uint32_t>(static_cast<uint64_t>(key) >> 32)};
                    list->objects[r] = AE_GetInstElemById(element, whole);
                }
            }
        }
    }
    if (id)
        releaseRef(id);
    if (selection)
        SEL_Delete(selection);
    return list;
}

// On success the caller owns the array and its records, in the order of the selected attributes.
// On failure both outputs stay null and 0, and whatever was built has been deleted.
bool ApplElemAccess_BuildLocalColumns(ApplElem *m, Selection *selection, ObjectList *instances,
                                      NameValueSeqUnitId ***columnsOut, int32_t *countOut) noexcept
{
    *columnsOut = nullptr;
    *countOut = 0;
    const int32_t rows = ObjectListGetCount(instances);
    ObjectList *selected = SEL_ListSelectedAttr(selection);
    const int32_t count = ObjectListGetCount(selected);
    // At least one entry is requested, so a null result can only mean lack of memory. The zeroed
    // entries let the cleanup tell finished columns from those not reached.
    auto **columns = static_cast<NameValueSeqUnitId **>(std::calloc(count > 0 ? count : 1, sizeof(void *)));
    bool ok = columns != nullptr;
    if (!ok)
        fail_memory();
    for (int32_t c = 0; ok && c < count; ++c) {
        auto *attribute = static_cast<ApplAttr *>(selected->objects[c]);
        Built built;
        built.record = NameValueSeqUnitId_Create();
        built.values = TS_ValueSeq_Create();
        built.u = TS_UnionSeq_Create();
        ShortStream *flags = rows > 0 ? ShortStreamCreate(rows) : nullptr;
        ok = built.record && built.values && built.u && (rows < 1 || flags);
        const char *name = AA_GetName(attribute, TRUE);
        ok = ok && NameValueSeqUnitId_SetName(built.record, name ? name : "");
        for (int32_t r = 0; ok && r < rows; ++r)
            ShortStreamSetElement(flags, r, kAllFlags);
        // The position is looked up once per column and then used for each row's instance. When it
        // is negative the builders are skipped.
        const int32_t position = ok ? AE_GetApplAttrPosByName(m, name, 0) : -1;
        const char *base = base_of(attribute);
        if (ok && base && position >= 0) {
            // The base name picks the builder, not the attribute's own name, which a model may
            // choose freely. Flags are copied as 16-bit integers and parameters as doubles, while
            // the type of the values is found in the data.
            if (strcasecmp(base, "id") == 0)
                ok = id_column(attribute, instances, rows, position, built.u);
            else if (strcasecmp(base, "flags") == 0)
                ok = fixed_block(instances, rows, position, DT_SHORT, sizeof(int16_t), built.u, flags);
            else if (strcasecmp(base, "generation_parameters") == 0)
                ok = fixed_block(instances, rows, position, DT_DOUBLE, sizeof(double), built.u, flags);
            else if (strcasecmp(base, "values") == 0)
                ok = values_block(instances, rows, position, built.u, flags);
        }
        if (ok) {
            TS_ValueSeq_SetFlags(built.values, flags);  // taken over
            // Without this the deletion below would free a stream that now belongs to the value
            // sequence.
            flags = nullptr;
            // The parts are joined from the inside out: the union goes into the values before the
            // values go into the record.
            ok = TS_ValueSeq_SetUnion(built.values, built.u) && NameValueSeqUnitId_SetValue(built.record, built.values);
        }
        if (flags)
            ShortStreamDelete(flags);
        if (built.u)
            TS_UnionSeq_Delete(built.u);
        if (built.values)
            TS_ValueSeq_Delete(built.values);
        if (ok) {
            // A record enters the array only when complete. An unfinished one is deleted right
            // here, as the cleanup after the loop sees just the array.
            columns[c] = built.record;
        } else if (built.record) {
            NameValueSeqUnitId_Delete(built.record);
        }
    }
    ObjectListDelete(selected);
    if (!ok) {
        // The array itself may be null here, when its allocation was what failed.
        for (int32_t c = 0; columns && c < count; ++c)
            if (columns[c])
                NameValueSeqUnitId_Delete(columns[c]);
        std::free(columns);
        VARNEK_EVENT();
        return false;
    }
    *columnsOut = columns;
    *countOut = count;
    return true;
}
