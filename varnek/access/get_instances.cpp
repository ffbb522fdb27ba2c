// ApplElemAccess_GetInstances: one ODS query over the environment of the
// access, answered as one element result with a column per selected
// attribute: the first how_many values directly, the rest through one
// iterator per column.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "internal/name_values.h"
#include "internal/ods_records.h"
#include "internal/query.h"
#include "internal/query_elements.h"
#include "internal/rest_rows.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_inst_attr.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_trace.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_ts_value.h"

using varnek::ApplElemAccesses;

namespace {

constexpr const char *kName = "ApplElemAccess_GetInstances";
constexpr uint32_t kRead = 1;
constexpr int32_t kEqual = 1;
constexpr int32_t kMeasurementBase = 3;
constexpr int32_t kSubmatrixBase = 38;
constexpr int32_t kLocalColumnBase = 39;
constexpr int16_t kAllFlags = 15;
constexpr uint32_t kDriverFillsValueLists = 0x80;  // the driver's word: it fills the result columns

void report(uint32_t code, const char *text) noexcept { VARNEK_REPORT(code, text); }

// The element of the id's low word with a reference; none (with the lookup's
// report) when there is none.
ApplElem *element_by_id(Environment *environment, const T_LONGLONG *aid) noexcept
{
    return aid && environment ? ENV_GetApplElemById(environment, static_cast<int32_t>(aid->low)) : nullptr;
}

// One column of the result being built; everything it holds is given back
// unless the result takes it.
void drop_columns(AttrResultSetSequence &columns) noexcept
{
    for (int32_t k = 0; columns.sequence && k < columns.count; ++k) {
        if (columns.sequence[k].rest) {
            releaseRef(columns.sequence[k].rest);
            columns.sequence[k].rest = nullptr;
        }
    }
    AttrResultSetSequenceFreeFields(&columns);
}

// The unit id of M's attribute of that name; 0 when the name is no
// attribute of M.  Looked up without a report.
T_LONGLONG unit_of(ApplElem *m, const char *name) noexcept
{
    const int32_t count = AE_GetApplAttrCount(m);
    for (int32_t p = 0; name && p < count; ++p) {
        ApplAttr *attribute = AE_GetApplAttrByPos(m, p);
        const char *own = attribute ? AA_GetName(attribute, TRUE) : nullptr;
        const bool same = own && std::strcmp(own, name) == 0;
        const T_LONGLONG unit = same ? AA_GetUnitId(attribute) : T_LONGLONG{0, 0};
        if (attribute)
            releaseRef(attribute);
        if (same)
            return unit;
    }
    return T_LONGLONG{0, 0};
}

// A new column record {name, unit, union of the data type, flags}; the
// union and flags are the record's from then on.  None after a report.
NameValueSeqUnitId *column_record(const char *name, T_LONGLONG unit, TS_UnionSeq *u, ShortStream *flags) noexcept
{
    NameValueSeqUnitId *record = NameValueSeqUnitId_Create();
    TS_ValueSeq *values = TS_ValueSeq_Create();
    bool ok = record && values && NameValueSeqUnitId_SetName(record, name ? name : "") &&
              NameValueSeqUnitId_SetUnitId(record, &unit);
    if (values) {
        TS_ValueSeq_SetFlags(values, flags);  // taken over
        flags = nullptr;
        ok = ok && TS_ValueSeq_SetUnion(values, u) && NameValueSeqUnitId_SetValue(record, values);
        TS_ValueSeq_Delete(values);
    }
    if (flags)
        ShortStreamDelete(flags);
    if (!ok && record) {
        NameValueSeqUnitId_Delete(record);
        record = nullptr;
    }
    return record;
}

// An empty flag stream (count 0).
ShortStream *no_flags() noexcept
{
    ShortStream *flags = ShortStreamCreate(1);
    if (flags)
        flags->count = 0;
    else
        report(AO_NO_MEMORY, kName);
    return flags;
}

// Builds column k of the result from a result column of M's selection; the
// rows beyond total, when `pending` is given, are read when the column's
// rest iterator is first read.
bool fill_column(ApplElem *m, const SelectAttrValue *column, int32_t total, int32_t howMany, AttrResultSet &entry,
                 varnek::RestRows *pending, int32_t k) noexcept
{
    const T_LONGLONG unit = unit_of(m, column->name);
    TS_UnionSeq *u = TS_UnionSeq_Create();
    if (!u)
        return false;
    bool ok = TS_UnionSeq_SetDataType(u, column->dataType) != 0;
    ShortStream *flags = nullptr;
    int32_t n = howMany == 0 ? total : std::min(howMany, total);
    if (ok && howMany < 0) {
        flags = no_flags();
        ok = flags != nullptr;
    } else if (ok) {
        if (n > 0) {
            flags = ShortStreamCreate(n);
            if (!flags) {
                report(AO_NO_MEMORY, kName);
                ok = false;
            }
            for (int32_t r = 0; ok && r < n; ++r)
                flags->stream[r] = column->flags && r < column->flags->count ? column->flags->stream[r] : kAllFlags;
            if (ok && column->dataType == DT_BLOB) {
                report(AO_NOT_IMPLEMENTED, "Blob values in a query result");
                ok = false;
            }
            if (ok) {
                int32_t size = 0;
                const void *first = SEQ_GetValueRange(column->values, 0, n - 1, &size);
                void *copy = first && size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
                if (!first || size < 0) {
                    ok = false;
                } else if (size > 0 && !copy) {
                    report(AO_NO_MEMORY, kName);
                    ok = false;
                } else {
                    if (copy)
                        std::memcpy(copy, first, static_cast<size_t>(size));
                    ok = TS_UnionSeq_SetArray(u, copy, n) != 0;
                    if (!ok)
                        std::free(copy);
                }
            }
        } else {
            flags = no_flags();
            ok = flags != nullptr;
        }
        if (ok && pending) {
            entry.rest = varnek::pending_rest_iterator(column->name, &unit, pending, k);
            ok = entry.rest != nullptr;
        } else if (ok && total > n) {
            int32_t size = 0;
            const void *rest = SEQ_GetValueRange(column->values, n, total - 1, &size);
            Sequence *remaining = rest ? SEQ_Create(column->dataType, total - n, rest, nullptr, 10) : nullptr;
            ok = remaining && SEQ_GetCount(remaining) == total - n;
            if (ok) {
                entry.rest = NameValueUnitIdIterator_Create(column->name, remaining, &unit);
                ok = entry.rest != nullptr;
            }
            if (remaining)
                releaseRef(remaining);
        }
    }
    if (ok) {
        entry.attrValues = column_record(column->name, unit, u, flags);
        flags = nullptr;
        ok = entry.attrValues != nullptr;
    }
    if (flags)
        ShortStreamDelete(flags);
    TS_UnionSeq_Delete(u);
    return ok;
}

// Whether a condition of the selection is a sub-query on another element,
// whose selection state the end of the query clears.
bool has_sub_selections(Selection *selection) noexcept
{
    bool found = false;
    for (int32_t k = 0; !found; ++k) {
        const SelectionItem *item = SEL_MoveAbsolute(selection, k);
        if (!item)
            break;
        found = item->operand && getObjType(item->operand) == OBJ_APPLELEM;
    }
    SEL_MoveToTop(selection);
    return found;
}

// The result over M's result columns; none after a report.  `unknown`
// names the selected attributes M does not have (skipped), for the report
// of a query left without any column.  `paged`: the store was asked for
// howMany + 1 rows; when it gave them all, the one more tells that a rest
// exists, whose rows are read when a rest iterator is.
ElemResultSetSequence *result_from_columns(ApplElemAccess *access, ApplElem *m, Selection *selection, int32_t howMany,
                                           const std::string &unknown, bool paged) noexcept
{
    varnek::convert_result_units(access->environment, selection);
    const int32_t count = SEL_GetSelectAttrValueCount(selection);
    if (count < 1) {
        const char *own = AE_GetName(m, TRUE);
        char text[600];
        if (unknown.empty())
            std::snprintf(text, sizeof text, "No result column: no attribute of element %s is selected",
                          own ? own : "");
        else
            std::snprintf(text, sizeof text, "No result column: element %s has no attribute %s", own ? own : "",
                          unknown.c_str());
        report(AO_NO_VALUE, text);
        return nullptr;
    }
    // Every column must hold as many values as the first: a shorter one
    // would be read past its end, a longer one cut.
    int32_t total = SEQ_GetCount(SEL_GetSelectAttrValue(selection, 0)->values);
    for (int32_t c = 1; c < count; ++c) {
        const SelectAttrValue *column = SEL_GetSelectAttrValue(selection, c);
        const int32_t own = column ? SEQ_GetCount(column->values) : -1;
        if (own != total) {
            char text[300];
            std::snprintf(text, sizeof text, "Result column %s holds %ld values, the first column %ld",
                          column && column->name ? column->name : "", static_cast<long>(own), static_cast<long>(total));
            report(AO_IMPLEMENTATION_PROBLEM, text);
            return nullptr;
        }
    }
    varnek::RestRows *pending = nullptr;
    if (paged && total == howMany + 1) {
        // The state the rest is read in: the selection, the related
        // instance and the group, as the query set them on M.
        SavedSelect *state = AE_SaveSelect(m);
        pending = state ? varnek::rest_rows_create(access->environment, m, selection, state, howMany, count) : nullptr;
        if (!pending) {
            VARNEK_EVENT();
            return nullptr;
        }
        total = howMany;
    }
    auto *result = varnek::records::sequence_create<ElemResultSetSequence>(1);
    if (!result) {
        varnek::rest_rows_release(pending);
        return nullptr;
    }
    ElemResultSet &set = result->sequence[0];
    set.aid = T_LONGLONG{static_cast<uint32_t>(AE_GetId(m)), 0};
    set.attrValues.sequence =
        static_cast<AttrResultSet *>(std::calloc(static_cast<size_t>(count), sizeof(AttrResultSet)));
    if (!set.attrValues.sequence) {
        report(AO_NO_MEMORY, kName);
        ElemResultSetSequenceDelete(result);
        varnek::rest_rows_release(pending);
        return nullptr;
    }
    set.attrValues.count = count;
    for (int32_t c = 0; c < count; ++c) {
        if (!fill_column(m, SEL_GetSelectAttrValue(selection, c), total, howMany, set.attrValues.sequence[c], pending,
                         c)) {
            // No half result: rows would go missing while the call says it
            // worked.
            drop_columns(set.attrValues);
            ElemResultSetSequenceDelete(result);
            varnek::rest_rows_release(pending);
            VARNEK_EVENT();
            return nullptr;
        }
    }
    varnek::rest_rows_release(pending);  // the rest iterators hold it
    return result;
}

// The result of a query that matched nothing: the selected attributes with
// their names, units and data types, and no values.
ElemResultSetSequence *empty_result(ApplElem *m, Selection *selection) noexcept
{
    ObjectList *selected = selection ? SEL_ListSelectedAttr(selection) : nullptr;
    const int32_t count = ObjectListGetCount(selected);
    auto *result = varnek::records::sequence_create<ElemResultSetSequence>(1);
    bool ok = result != nullptr;
    if (ok) {
        ElemResultSet &set = result->sequence[0];
        set.aid = T_LONGLONG{static_cast<uint32_t>(AE_GetId(m)), 0};
        if (count > 0) {
            set.attrValues.sequence =
                static_cast<AttrResultSet *>(std::calloc(static_cast<size_t>(count), sizeof(AttrResultSet)));
            ok = set.attrValues.sequence != nullptr;
            if (!ok)
                report(AO_NO_MEMORY, kName);
            else
                set.attrValues.count = count;
        }
        for (int32_t c = 0; ok && c < count; ++c) {
            auto *attribute = static_cast<ApplAttr *>(selected->objects[c]);
            int32_t type = AA_GetDataType(attribute);
            if (type == DT_UNKNOWN)
                type = DT_LONG;
            TS_UnionSeq *u = TS_UnionSeq_Create();
            ShortStream *flags = u ? no_flags() : nullptr;
            ok = u && flags && TS_UnionSeq_SetDataType(u, type);
            if (ok) {
                set.attrValues.sequence[c].attrValues =
                    column_record(AA_GetName(attribute, TRUE), AA_GetUnitId(attribute), u, flags);
                flags = nullptr;
                ok = set.attrValues.sequence[c].attrValues != nullptr;
            }
            if (flags)
                ShortStreamDelete(flags);
            if (u)
                TS_UnionSeq_Delete(u);
        }
    }
    ObjectListDelete(selected);
    if (!ok && result) {
        ElemResultSetSequenceDelete(result);
        result = nullptr;
    }
    return result;
}

// The result of the local-column shortcut.
ElemResultSetSequence *shortcut_result(ApplElemAccess *access, ApplElem *m, Selection *selection) noexcept
{
    ObjectList *instances = ApplElemAccess_GetLocalColumnList(access, m);
    if (!instances || ObjectListGetCount(instances) < 1) {
        if (instances)
            ObjectListDelete(instances);
        return nullptr;
    }
    NameValueSeqUnitId **columns = nullptr;
    int32_t count = 0;
    const bool built = ApplElemAccess_BuildLocalColumns(m, selection, instances, &columns, &count);
    ObjectListDelete(instances);
    if (!built)
        return nullptr;
    auto *result = varnek::records::sequence_create<ElemResultSetSequence>(1);
    AttrResultSet *entries =
        result && count > 0
            ? static_cast<AttrResultSet *>(std::calloc(static_cast<size_t>(count), sizeof(AttrResultSet)))
            : nullptr;
    if (!result || (count > 0 && !entries)) {
        if (!entries && result)
            report(AO_NO_MEMORY, kName);
        for (int32_t c = 0; c < count; ++c)
            NameValueSeqUnitId_Delete(columns[c]);
        std::free(columns);
        ElemResultSetSequenceDelete(result);
        return nullptr;
    }
    ElemResultSet &set = result->sequence[0];
    set.aid = T_LONGLONG{static_cast<uint32_t>(AE_GetId(m)), 0};
    set.attrValues.sequence = entries;
    set.attrValues.count = count;
    for (int32_t c = 0; c < count; ++c)
        entries[c].attrValues = columns[c];
    std::free(columns);
    return result;
}

// The value of the related instance's attribute that refers to M, as a
// 64-bit id; false when there is none.
bool reference_to(ApplElem *r, ApplElem *m, InstElem *instance, T_LONGLONG &id, int32_t &type) noexcept
{
    const int32_t position = AE_GetAttrPosByRefToElem(r, m);
    if (position < 0) {
        ERR_Reset();
        return false;
    }
    InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
    if (!attribute)
        return false;
    const void *value = IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr;
    type = IA_GetDataType(attribute);
    bool found = value != nullptr;
    if (found && type == DT_LONGLONG)
        id = *static_cast<const T_LONGLONG *>(value);
    else if (found && type == DT_LONG)
        id = T_LONGLONG{*static_cast<const uint32_t *>(value), 0};
    else
        found = false;
    releaseRef(attribute);
    return found;
}

// Refuses, before anything is selected, the parts of a query record that
// no selection can be built from: an operator or opcode that is none of
// theirs, operators without a condition to join, a related instance
// without its element or instance id.  False after the report.
bool well_formed(const QueryStructure *query) noexcept
{
    char text[160];
    const SelOperatorSequence *operators =
        query->operSeq && query->operSeq->count > 0 && query->operSeq->sequence ? query->operSeq : nullptr;
    for (int32_t k = 0; operators && k < operators->count; ++k) {
        const int32_t code = operators->sequence[k];
        if (code < SEL_AND || code > SEL_CLOSE) {
            std::snprintf(text, sizeof text, "Unknown SelOperator %d at operSeq[%ld]", static_cast<int>(code),
                          static_cast<long>(k));
            report(AO_BAD_PARAMETER, text);
            return false;
        }
    }
    const SelValueSequence *conditions =
        query->condSeq && query->condSeq->count > 0 && query->condSeq->sequence ? query->condSeq : nullptr;
    for (int32_t i = 0; conditions && i < conditions->count; ++i) {
        const int32_t code = conditions->sequence[i].oper;
        if (code < SEL_EQ || code > SEL_IS_NOT_NULL) {
            std::snprintf(text, sizeof text, "Unsupported SelOpcode %d at condSeq[%ld].oper", static_cast<int>(code),
                          static_cast<long>(i));
            report(AO_BAD_PARAMETER, text);
            return false;
        }
    }
    if (operators && !conditions) {
        report(AO_INVALID_REQUEST, "operSeq without a condition in condSeq");
        return false;
    }
    if (query->relInst && !query->relInst->aid) {
        report(AO_BAD_PARAMETER, "No application element Id in relInst->aid");
        return false;
    }
    if (query->relInst && !query->relInst->iid) {
        report(AO_INVALID_REQUEST, "No reference instance element Id: 0 (aoq->relInst->iid->low).");
        return false;
    }
    return true;
}

}  // namespace

extern "C" VARNEK_API ElemResultSetSequence *ApplElemAccess_GetInstances(ApplElemAccess *access,
                                                                         const QueryStructure *query,
                                                                         int32_t how_many) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(kName, varnek::print_as<ApplElemAccess_Print>, access);
    if (varnek::traced(5)) {
        QueryStructurePrint(query);
        IVREL_Debug("how_many: %ld\n", 0, static_cast<long>(how_many));
    }
    ElemResultSetSequence *result = nullptr;
    if (!ApplElemAccesses::check(access, __FILE__, __LINE__) || varnek::refuse_closed(access)) {
        varnek::trace_return_text(kName, nullptr);
        return nullptr;
    }
    if (!query) {
        report(AO_WRONG_ARGUMENTS, kName);
        varnek::trace_return_text(kName, nullptr);
        return nullptr;
    }
    if (!well_formed(query)) {
        VARNEK_EVENT();
        varnek::trace_return_text(kName, nullptr);
        return nullptr;
    }
    Environment *environment = access->environment;
    varnek::QueryElements attached(environment, kName);
    bool ok = true;
    const AIDNameUnitIdSequence *anu =
        query->anuSeq && query->anuSeq->count > 0 && query->anuSeq->sequence ? query->anuSeq : nullptr;
    const SelValueSequence *conditions =
        query->condSeq && query->condSeq->count > 0 && query->condSeq->sequence ? query->condSeq : nullptr;
    for (int32_t i = 0; ok && anu && i < anu->count; ++i)
        ok = !anu->sequence[i].attr || attached.add(anu->sequence[i].attr->aid);
    for (int32_t i = 0; ok && conditions && i < conditions->count; ++i) {
        const AIDNameValueUnitId *attr = conditions->sequence[i].attr;
        ok = !attr || !attr->attr || attached.add(attr->attr->aid);
    }
    if (ok && query->relInst)
        ok = attached.add(query->relInst->aid);
    ok = ok && attached.attach();

    // Reset the selection state of every element involved, and set the
    // group whose READ right filters its instances.
    // The named elements need READ.
    UserGroup *group = nullptr;
    ok = ok && varnek::rights_group(access->session, group);
    ok = ok && attached.reset(group);

    // The shortcut answers only queries that ask for every row at once: it
    // keeps no rows for later.
    bool fast = ok && how_many == 0 && ApplElemAccess_CheckLoadLocalColumnValues(access, query);

    ApplElem *m = nullptr;
    Selection *selection = nullptr;
    std::string unknown;  // selected attribute names M lacks
    if (ok) {
        // The selection asks for every row: a storage driver keeps only as
        // many rows as the selection's how-many, and the rows beyond
        // how_many reach the client through the rest iterators.
        selection = SEL_Create("ApplElemAccess_GetInstances 1");
        ok = selection && SEL_SetHowMany(selection, 0);
    }
    if (ok && anu) {
        const AIDNameUnitId &first = anu->sequence[0];
        if (!first.attr) {
            report(AO_INVALID_REQUEST, "No attr specified in anuSeq[0].attr");
            ok = false;
        } else if (!first.attr->aid) {
            report(AO_INVALID_REQUEST, "No application element Id in anuSeq[0].attr->aid");
            ok = false;
        } else {
            m = element_by_id(environment, first.attr->aid);
            ok = m && AE_SetSelection(m, selection);
        }
        const int32_t mId = m ? AE_GetId(m) : 0;
        for (int32_t i = 0; ok && i < anu->count; ++i) {
            const AIDNameUnitId &item = anu->sequence[i];
            char text[120];
            if (!item.attr) {
                std::snprintf(text, sizeof text, "No attr specified in anuSeq[%ld].attr", static_cast<long>(i));
                report(AO_INVALID_REQUEST, text);
                continue;
            }
            if (!item.attr->aid) {
                std::snprintf(text, sizeof text, "No application element Id in anuSeq[%ld].attr->aid",
                              static_cast<long>(i));
                report(AO_INVALID_REQUEST, text);
                continue;
            }
            if (static_cast<int32_t>(item.attr->aid->low) != mId)
                continue;
            const char *name = item.attr->aaName;
            if (!name || name[0] == '*') {
                ObjectList *attributes = AE_ListAttributes(m);
                if (!attributes) {
                    const char *own = AE_GetName(m, TRUE);
                    std::snprintf(text, sizeof text, "No attributes at element %s", own ? own : "");
                    report(AO_INVALID_REQUEST, text);
                    ok = false;
                }
                for (int32_t a = 0; ok && a < ObjectListGetCount(attributes); ++a)
                    ok = ApplElemAccess_AppendSelectedAttr(selection, static_cast<ApplAttr *>(attributes->objects[a]),
                                                           T_LONGLONG{0, 0}, group, fast);
                ObjectListDelete(attributes);
                continue;
            }
            ApplAttr *attribute = AE_GetApplAttrByName(m, name, 0);
            if (!attribute) {
                // The lookup's report stands; a query left without any
                // column names the attributes skipped.
                try {
                    unknown += (unknown.empty() ? "" : ", ") + std::string(name);
                } catch (...) {
                    // The name is only left out of that report.
                }
                continue;
            }
            ok = ApplElemAccess_AppendSelectedAttr(selection, attribute, item.unitId ? *item.unitId : T_LONGLONG{0, 0},
                                                   group, fast);
            releaseRef(attribute);
        }
    } else if (ok && conditions) {
        const AIDNameValueUnitId *attr = conditions->sequence[0].attr;
        if (!attr || !attr->attr || !attr->attr->aid) {
            report(AO_INVALID_REQUEST, "No application element in condSeq or anuSeq");
            ok = false;
        } else {
            m = element_by_id(environment, attr->attr->aid);
            ok = m && AE_SetSelection(m, selection);
        }
        ObjectList *attributes = ok ? AE_ListAttributes(m) : nullptr;
        if (ok && !attributes) {
            const char *own = AE_GetName(m, TRUE);
            char text[300];
            std::snprintf(text, sizeof text, "No attributes at element %s", own ? own : "");
            report(AO_INVALID_REQUEST, text);
            ok = false;
        }
        for (int32_t a = 0; ok && a < ObjectListGetCount(attributes); ++a)
            ok = ApplElemAccess_AppendSelectedAttr(selection, static_cast<ApplAttr *>(attributes->objects[a]),
                                                   T_LONGLONG{0, 0}, group, fast);
        ObjectListDelete(attributes);
    } else if (ok) {
        // Nothing asked for: refused with its cause.
        report(AO_INVALID_REQUEST, "No application element in condSeq or anuSeq");
        ok = false;
    }

    if (ok && conditions)
        ok = ApplElemAccess_AppendConditions(access, m, selection, query, group);

    bool valuesLoaded = false;
    if (ok && query->relInst && query->relInst->aid && query->relInst->aid->low != 0) {
        char text[300];
        ApplElem *r = element_by_id(environment, query->relInst->aid);
        InstElem *instance = nullptr;
        if (!r) {
            std::snprintf(text, sizeof text, "Wrong reference applciation element Id: %d (aoq->relInst->aid->low).",
                          static_cast<int32_t>(query->relInst->aid->low));
            report(AO_INVALID_REQUEST, text);
            ok = false;
        } else if (!query->relInst->iid || (query->relInst->iid->low == 0 && query->relInst->iid->high == 0)) {
            report(AO_INVALID_REQUEST, "No reference instance element Id: 0 (aoq->relInst->iid->low).");
            ok = false;
        } else if (!(instance = AE_GetInstElemById(r, *query->relInst->iid))) {
            char *id = LongLongToString(query->relInst->iid->low, query->relInst->iid->high);
            std::snprintf(text, sizeof text, "Wrong reference instance element Id: %s (aoq->relInst->iid).",
                          id ? id : "?");
            std::free(id);
            report(AO_INVALID_REQUEST, text);
            ok = false;
        } else if (group && !UG_CheckInstElem(group, instance, kRead)) {
            // A related instance the group may not read tells nothing.
            ok = false;
        } else if (!AE_IsVirtual(r)) {
            if (query->relName) {
                if (!AE_SelectInstElemByRefWithRelName(m, instance, query->relName)) {
                    VARNEK_EVENT();
                    ok = AE_SelectInstElemByRef(m, instance) != 0;
                }
            } else {
                ok = AE_SelectInstElemByRef(m, instance) != 0;
            }
        } else if (AE_GetBeId(r) == kSubmatrixBase && AE_GetBeId(m) == kMeasurementBase) {
            T_LONGLONG id{};
            int32_t type = 0;
            if (reference_to(r, m, instance, id, type)) {
                ApplAttr *idAttribute = nullptr;
                for (int32_t p = 0; p < AE_GetApplAttrCount(m) && !idAttribute; ++p) {
                    idAttribute = AE_GetApplAttrByPos(m, p);
                    const char *base = idAttribute ? AA_GetBaseAttrName(idAttribute, TRUE) : nullptr;
                    if (idAttribute && !(base && strcasecmp(base, "id") == 0)) {
                        releaseRef(idAttribute);
                        idAttribute = nullptr;
                    }
                }
                const int32_t low = static_cast<int32_t>(id.low);
                Generic *value = idAttribute ? GEN_Create(DT_LONG, &low, nullptr) : nullptr;
                ok = value && SEL_ClearItems(selection) &&
                     SEL_AppendItem(selection, AA_GetName(idAttribute, TRUE), kEqual, value);
                if (value)
                    releaseRef(value);
                if (idAttribute)
                    releaseRef(idAttribute);
            }
        } else if (AE_GetBeId(r) == kSubmatrixBase) {
            ok = AE_SelectInstElemByRef(m, instance) != 0;
        } else if (AE_GetBeId(r) == kLocalColumnBase) {
            T_LONGLONG id{};
            int32_t type = 0;
            if (reference_to(r, m, instance, id, type)) {
                valuesLoaded = true;
                InstElem *target = id.low || id.high ? AE_GetAvailableInstElemById(m, id) : nullptr;
                if (!target && (id.low || id.high))
                    target = AE_GetInstElemById(m, id);
                if (target) {
                    ObjectList *one = ObjectListCreate(1);
                    ok = one != nullptr;
                    if (one) {
                        one->objects[0] = target;
                        target = nullptr;
                        ok = SEL_CreateAttrList(selection, m, one) != 0;
                        ObjectListDelete(one);
                    } else {
                        report(AO_NO_MEMORY, kName);
                    }
                }
                if (target)
                    releaseRef(target);
                ERR_Reset();
            }
        } else {
            const char *own = AE_GetName(r, TRUE);
            std::snprintf(text, sizeof text, "Unexpected virtaul application element %s of base type %d",
                          own ? own : "", AE_GetBeId(r));
            report(AO_NOT_IMPLEMENTED, text);
            ok = false;
        }
        if (instance)
            releaseRef(instance);
        if (r)
            releaseRef(r);
    }

    if (ok)
        ok = ApplElemAccess_AddOrderBy(access, m, query->orderBy, group);

    bool evaluated = ok;
    if (ok && !GetInstanceCache())
        ok = evaluated = AE_ReLoadInstances(m, FALSE) != 0;
    // A first page costs a page: the store is asked for one row more than
    // how_many, and the rows beyond are read when a rest iterator is.  Not
    // for a query with sub-queries on other elements (their state ends with
    // the call), nor when the kernel builds the columns.
    const bool paged = ok && !fast && !valuesLoaded && how_many > 0 && how_many < INT32_MAX &&
                       (AE_GetDriverSelection(m) & kDriverFillsValueLists) && !has_sub_selections(selection);
    if (paged)
        SEL_SetHowMany(selection, how_many + 1);
    if (ok && !fast && !valuesLoaded) {
        bool broken = false;
        evaluated = varnek::evaluate_selection(m, &broken);
        ok = !broken;
    }
    if (paged)
        SEL_SetHowMany(selection, 0);

    if (ok && evaluated && !fast) {
        result = result_from_columns(access, m, selection, how_many, unknown, paged);
    } else if (ok && evaluated && fast) {
        result = shortcut_result(access, m, selection);
        evaluated = result != nullptr;
    }
    if (ok && !evaluated) {
        if (ERR_GetLast() == AO_NO_INSTELEM) {
            ERR_Reset();
            result = empty_result(m, selection);
        } else if (ERR_GetLast() == ERR_NO_LAST_CODE) {
            // The evaluation failed without naming a cause: the query names it.
            const char *own = AE_GetName(m, TRUE);
            char text[300];
            std::snprintf(text, sizeof text, "The selection of element %s could not be evaluated", own ? own : "");
            report(AO_IMPLEMENTATION_PROBLEM, text);
        }
    }

    varnek::end_query(m, selection, group, result != nullptr, attached);
    if (!result)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return %s():\n", 0, kName);
        ElemResultSetSequencePrint(result);
    }
    return result;
}
