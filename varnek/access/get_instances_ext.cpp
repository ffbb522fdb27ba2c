// ApplElemAccess_GetInstancesExt: one extended ODS query over the
// environment of the access, answered from one kernel selection set on the
// queried element: selected attributes of any joined element with their
// aggregates, conditions with their operators, grouping, explicit joins and
// a sort order.  The first how_many rows come directly, the rest through an
// ElemResultSetExtSeqIterator.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "internal/ods_records.h"
#include "internal/query.h"
#include "internal/query_elements.h"
#include "internal/result_iterator.h"
#include "internal/structure.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_sql.h"
#include "ivrel_trace.h"
#include "varnek_name_value.h"
#include "varnek_ts_value.h"

using varnek::ApplElemAccesses;

namespace {

// Turns one query structure into a kernel selection on a queried element M, evaluates it and packs
// the outcome as a result set. M is the element of the first anuSeq entry, and each later stage
// appends to the same Selection: selected attributes, conditions, order, groups, then explicit
// joins. The append helpers return false to stop the query, and the joined flag they share records
// whether it goes beyond plain columns of M. Rows then come from the local-column shortcut or from
// an iterator over the evaluated selection, with an empty match giving typed columns without
// values instead of an error. The entry point funnels each path that got past argument checking
// through one closing call.
constexpr const char *kName = "ApplElemAccess_GetInstancesExt";
constexpr uint32_t kRead = 1;
constexpr int32_t kUserBase = 34;
constexpr size_t kColumnName = 64;  // 63 characters and the end

void report(uint32_t code, const char *text) noexcept { VARNEK_REPORT(code, text); }

// The comparison ignores case, and an attribute without a base name matches nothing.
bool base_is(ApplAttr *attribute, const char *name) noexcept
{
    const char *base = AA_GetBaseAttrName(attribute, TRUE);
    return base && strcasecmp(base, name) == 0;
}

// The element's attribute of base "id", with a reference; none when it has
// none.
ApplAttr *id_attribute(ApplElem *element) noexcept
{
    // The first match wins. Its reference passes to the caller, who must release it, while
    // attributes that do not match are released as the scan goes on.
    const int32_t count = AE_GetApplAttrCount(element);
    for (int32_t p = 0; p < count; ++p) {
        ApplAttr *attribute = AE_GetApplAttrByPos(element, p);
        if (attribute && base_is(attribute, "id"))
            return attribute;
        if (attribute)
            releaseRef(attribute);
    }
    return nullptr;
}

// The name of a result column: the attribute's name, or the aggregate's
// form of it; at most 63 characters.
void column_name(char (&out)[kColumnName], int32_t aggregate, const char *name) noexcept
{
    // Indexed by the aggregate code, so the order of these forms must follow the SQL_AGGR_ values.
    // Code 1 on "Speed" gives "COUNT(Speed)"; a code outside the range gives the plain name.
    static constexpr const char *forms[] = {"%s",      "COUNT(%s)", "DCOUNT(%s)", "MIN(%s)",
                                            "MAX(%s)", "AVG(%s)",   "STDDEV(%s)"};
    const char *form = aggregate >= 0 && aggregate <= SQL_AGGR_STDDEV ? forms[aggregate] : "%s";
    // Longer names are cut without a report. "DCOUNT(%s)" adds 8 characters, so a name of up to 55
    // fits whole and a longer one loses its closing bracket.
    std::snprintf(out, sizeof out, form, name ? name : "");
}

// Whether a selected attribute may be read: under a group its READ right
// (the check's report), without one never the password of a user element
// (AO_ACCESS_DENIED).  A refused attribute is left out of the result.
bool may_select(ApplAttr *attribute, ApplElem *owner, UserGroup *group) noexcept
{
    // With a group its check alone decides, and the password rule below is not consulted.
    if (group)
        return UG_CheckApplAttr(group, attribute, kRead) != 0;
    if (AE_GetBeId(owner) == kUserBase && base_is(attribute, "password")) {
        report(AO_ACCESS_DENIED, "Access to the base attribute password");
        return false;
    }
    return true;
}

// Selects the items of anuSeq.  False when an append fails.  joined is
// set when an item is aggregated or names another element than M.
bool select_attributes(Environment *environment, ApplElem *m, Selection *selection, const SelAIDNameUnitIdSequence *anu,
                       UserGroup *group, bool &joined) noexcept
{
    // A malformed item, an unknown element or a refused attribute is skipped and leaves ok true; a
    // failed append is what stops the loop. The caller has already checked item 0, so M itself is
    // known to exist here.
    bool ok = true;
    for (int32_t i = 0; ok && i < anu->count; ++i) {
        const SelAIDNameUnitId &item = anu->sequence[i];
        char text[160];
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
        ApplElem *element = ENV_GetApplElemById(environment, static_cast<int32_t>(item.attr->aid->low));
        if (!element)
            continue;
        // Decided before the attribute is looked up, so an item on another element counts as a
        // join even if its attribute is later refused or not found. Elements are compared by
        // address.
        joined = joined || element != m || item.aggregate != SQL_AGGR_NONE;
        const uint32_t low = item.attr->aid->low, high = item.attr->aid->high;
        const char *name = item.attr->aaName;
        char result[kColumnName];
        // A missing name or one starting with '*' stands for the whole element. Without an
        // aggregate it expands to the readable attributes, and with one it becomes a single column
        // over the id attribute.
        if (!name || name[0] == '*') {
            if (item.aggregate == SQL_AGGR_NONE) {
                ObjectList *attributes = AE_ListAttributes(element);
                for (int32_t a = 0; ok && a < ObjectListGetCount(attributes); ++a) {
                    auto *attribute = static_cast<ApplAttr *>(attributes->objects[a]);
                    if (!attribute || !may_select(attribute, element, group))
                        continue;
                    ApplRef *reference = AA_GetReference(attribute);
                    const int32_t type = AA_GetDataType(attribute);
                    // The reference is released at once because the next test needs just the fact
                    // that there was one, not the object.
                    if (reference)
                        releaseRef(reference);
                    // A reference attribute holding a sequence of ids is left out of the '*'
                    // expansion. It can still be selected by giving its name.
                    if (reference && (type == DS_LONG || type == DS_LONGLONG))
                        continue;
                    column_name(result, SQL_AGGR_NONE, AA_GetName(attribute, TRUE));
                    ok = SEL_AppendSelectedAttrAggr(selection, low, high, attribute, SQL_AGGR_NONE, result) != 0;
                }
                ObjectListDelete(attributes);
            } else if (ApplAttr *id = id_attribute(element)) {
                // The aggregate runs over the id attribute, but the column keeps the name the
                // caller asked for, so a count with no name given is called "COUNT(*)" and not by
                // the id's name.
                column_name(result, item.aggregate, name ? name : "*");
                ok = SEL_AppendSelectedAttrAggr(selection, low, high, id, item.aggregate, result) != 0;
                releaseRef(id);
            }
            releaseRef(element);
            continue;
        }
        ApplAttr *attribute = AE_GetApplAttrByName(element, name, 0);
        // An attribute that is missing or refused drops this item and the query goes on with the
        // others.
        if (attribute && may_select(attribute, element, group)) {
            column_name(result, item.aggregate, name);
            const T_LONGLONG unit = item.unitId ? *item.unitId : T_LONGLONG{0, 0};
            const T_LONGLONG own = AA_GetUnitId(attribute);
            // An item without unitId counts as unit 0. The plain append serves when that equals
            // the attribute's own unit; an attribute in unit 5 asked for in unit 7 goes through
            // the call that carries the wanted unit, low and high part apart.
            if (unit.low == own.low && unit.high == own.high)
                ok = SEL_AppendSelectedAttrAggr(selection, low, high, attribute, item.aggregate, result) != 0;
            else
                ok = SEL_AppendSelectedAttrAggrUnitId(selection, low, high, attribute, item.aggregate, unit.low,
                                                      unit.high, result) != 0;
        }
        if (attribute)
            releaseRef(attribute);
        releaseRef(element);
    }
    return ok;
}

// Joins the element T to M's selection along the chain of references
// between them (by the join definitions when there are some).
bool join_chain(Environment *environment, Selection *selection, ApplElem *m, ApplElem *t,
                const JoinDefSequence *joins) noexcept
{
    ObjectList *chain = nullptr;
    if (joins) {
        chain = ENV_ListRefsBetweenApplElemsUseJoinDef(environment, m, t, joins);
        // The definitions may have been written from the other side, so the search is repeated
        // from T to M when the first direction gives no list.
        if (!chain)
            chain = ENV_ListRefsBetweenApplElemsUseJoinDef(environment, t, m, joins);
    } else {
        chain = ENV_ListRefsBetweenApplElems(environment, m, t);
    }
    bool ok = true;
    for (int32_t k = 0; ok && k < ObjectListGetCount(chain); ++k) {
        auto *reference = static_cast<ApplRef *>(chain->objects[k]);
        if (!reference)
            continue;
        ApplAttr *attribute = AR_GetApplAttr(reference);
        // A virtual attribute is replaced by the inverse reference for the join. When there is no
        // inverse the original reference is used after all, unlike in append_joins, where that
        // case ends in a report.
        ApplRef *inverse = attribute && AA_IsVirtual(attribute) ? AR_GetInvReference(reference) : nullptr;
        ok = SEL_AppendJoinDef(selection, inverse ? inverse : reference, SEL_JOIN_DEFAULT, 0) != 0;
        if (inverse)
            releaseRef(inverse);
        if (attribute)
            releaseRef(attribute);
    }
    ObjectListDelete(chain);
    return ok;
}

// Gives -1 when any link on the way to the id is missing, which the caller reports as a condition
// without an element. Just the low half of the id is used, as in the other element lookups here.
int32_t element_of(const SelValueExt &value) noexcept
{
    return value.attr && value.attr->attr && value.attr->attr->aid ? static_cast<int32_t>(value.attr->attr->aid->low)
                                                                   : -1;
}

// Appends the condition and operator items of condSeq to M's selection.
// False after a report.
bool append_conditions(ApplElemAccess *access, ApplElem *m, Selection *selection, const QueryStructureExt *query,
                       UserGroup *group, bool &joined) noexcept
{
    const SelItemSequence *items = query->condSeq;
    const JoinDefSequence *joins =
        query->joinSeq && query->joinSeq->length > 0 && query->joinSeq->entries ? query->joinSeq : nullptr;
    Environment *environment = access->environment;
    const int32_t mId = AE_GetId(m);
    // The element that the conditions are currently taken on. It starts as M and changes when a
    // condition names a different element, so a run of conditions on one element is joined once.
    ApplElem *current = m;
    ApplElem *currentHeld = nullptr;  // a reference on current when it is not M
    int32_t currentId = mId;
    // An operator is held back here until the next item is known, with -1 for none. For "A, AND,
    // B" with B on another element, the order appended is A, the join to B's element, AND, B;
    // appending AND at once would put the join between the operator and its operand.
    int32_t pending = -1;
    bool ok = true;
    for (int32_t j = 0; ok && j < items->count; ++j) {
        const SelItem &item = items->sequence[j];
        if (item.kind == SEL_OPERATOR_TYPE) {
            // Two operators in a row, such as AND and an opening bracket: the earlier one goes out
            // now, which keeps their order and frees the slot.
            if (pending >= 0)
                ok = SEL_AppendItem(selection, nullptr, pending, nullptr) != 0;
            // A negative code means the operator has no counterpart in the selection, or that the
            // append before it failed. Either one ends the loop with false, and -1 also leaves
            // nothing pending.
            const int32_t code = ok ? SelOperator2IvrelCondition(item.u.oper) : -1;
            ok = ok && code >= 0;
            pending = code;
            continue;
        }
        if (item.kind != SEL_VALUE_TYPE)
            continue;
        const SelValueExt *value = item.u.value;
        char text[120];
        if (!value || !value->value) {
            std::snprintf(text, sizeof text, "No value of condition %ld", static_cast<long>(j));
            report(AO_BAD_PARAMETER, text);
            ok = false;
            break;
        }
        if (!value->attr || !value->attr->attr) {
            std::snprintf(text, sizeof text, "No attr at value of the condition %ld", static_cast<long>(j));
            report(AO_BAD_PARAMETER, text);
            ok = false;
            break;
        }
        const int32_t e = element_of(*value);
        // The comparison uses ids, so a condition on the same element as the one before needs no
        // lookup and no new join.
        if (e != currentId) {
            // Another element: joined to M, then the item is taken on it.
            ApplElem *t = e >= 0 ? ENV_GetApplElemById(environment, e) : nullptr;
            if (!t) {
                if (e < 0)
                    report(AO_BAD_PARAMETER, "No application element Id at the attr of a condition");
                ok = false;
                break;
            }
            // Coming back to M after conditions on another element needs no join, since the
            // selection belongs to M.
            if (t != m) {
                joined = true;
                ok = join_chain(environment, selection, m, t, joins);
            }
            if (currentHeld)
                releaseRef(currentHeld);
            // The new reference is stored before the join's outcome is tested, so that a failed
            // join still has it released after the loop. After a return to M this holds a
            // reference on M too.
            currentHeld = t;
            current = t;
            currentId = e;
            if (!ok)
                break;
        }
        // Any join is in place by now, so the held operator can go directly before its operand.
        if (pending >= 0) {
            ok = SEL_AppendItem(selection, nullptr, pending, nullptr) != 0;
            pending = -1;
        }
        const T_LONGLONG unit = value->attr->unitId ? *value->attr->unitId : T_LONGLONG{0, 0};
        ok = ok && ApplElemAccess_AppendCondition(selection, current, access, value->attr->attr->aaName, value->oper,
                                                  value->value, unit, group, true);
    }
    // An operator at the end of the sequence, for instance a closing bracket, has no value after
    // it to push it out, so it is appended here.
    if (ok && pending >= 0)
        ok = SEL_AppendItem(selection, nullptr, pending, nullptr) != 0;
    if (currentHeld)
        releaseRef(currentHeld);
    return ok;
}

// Appends the group-by attributes; items whose element or attribute does
// not exist are passed over, one the session may not read in a query fails
// it (AO_ACCESS_DENIED).
bool append_groups(Environment *environment, Selection *selection, const AIDNameSequence *groups,
                   UserGroup *group) noexcept
{
    bool ok = true;
    for (int32_t i = 0; ok && i < groups->count; ++i) {
        const AIDName &item = groups->sequence[i];
        ApplElem *element =
            item.aid && item.aaName ? ENV_GetApplElemById(environment, static_cast<int32_t>(item.aid->low)) : nullptr;
        ApplAttr *attribute = element ? AE_GetApplAttrByName(element, item.aaName, 0) : nullptr;
        // A right that is refused here fails the whole query, whereas select_attributes just drops
        // the column: leaving a grouping out would change what the remaining rows mean.
        if (attribute)
            ok = ApplElemAccess_MayQueryAttr(attribute, group) && SEL_AppendGroupAttr(selection, attribute);
        if (attribute)
            releaseRef(attribute);
        if (element)
            releaseRef(element);
    }
    return ok;
}

// The reference a join definition names between F and T, with a
// reference; none when there is none.
ApplRef *join_reference(ApplElem *f, ApplElem *t, const char *refName) noexcept
{
    // Without a name, just the direction from F to T is tried.
    if (!refName)
        return AE_GetApplRefByRefToElem(f, t);
    // A given name is tried as a reference name from F to T, then from T to F. After that it is
    // compared with the names of the two elements themselves, T before F, and a match takes the
    // reference that starts at the element named. The order matters where a reference and an
    // element share a name.
    if (ApplRef *found = AE_GetApplRefByRefToElemWithName(f, t, refName))
        return found;
    if (ApplRef *found = AE_GetApplRefByRefToElemWithName(t, f, refName))
        return found;
    if (AE_CompareName(t, refName, 0) == 0)
        return AE_GetApplRefByRefToElem(t, f);
    if (AE_CompareName(f, refName, 0) == 0)
        return AE_GetApplRefByRefToElem(f, t);
    return nullptr;
}

// Appends the explicit joins.  False after a report.
bool append_joins(Environment *environment, Selection *selection, const JoinDefSequence *joins) noexcept
{
    bool ok = true;
    for (int32_t i = 0; ok && i < joins->length; ++i) {
        const JoinDef &join = joins->entries[i];
        ApplElem *f =
            join.fromAID ? ENV_GetApplElemById(environment, static_cast<int32_t>(join.fromAID->low)) : nullptr;
        ApplElem *t =
            f && join.toAID ? ENV_GetApplElemById(environment, static_cast<int32_t>(join.toAID->low)) : nullptr;
        // A join whose from or to element is not found is passed over here without failing. The
        // report below is for two existing elements with no usable reference between them.
        if (f && t) {
            ApplRef *reference = join_reference(f, t, join.refName);
            ApplAttr *attribute = reference ? AR_GetApplAttr(reference) : nullptr;
            if (attribute && AA_IsVirtual(attribute)) {
                ApplRef *inverse = AR_GetInvReference(reference);
                releaseRef(reference);
                // The original is released first and the inverse takes over its place and its
                // release. When there is no inverse this becomes null, and the join ends in the
                // report below.
                reference = inverse;
            }
            if (attribute)
                releaseRef(attribute);
            if (reference) {
                // The id of the to element goes along with the reference, because after the search
                // in both directions and the swap to the inverse the reference alone need not run
                // from F to T.
                ok = SEL_AppendJoinDef(selection, reference, join.joiningType, static_cast<int32_t>(join.toAID->low)) !=
                     0;
                releaseRef(reference);
            } else {
                const char *from = AE_GetName(f, TRUE);
                const char *to = AE_GetName(t, TRUE);
                char text[600];
                std::snprintf(text, sizeof text,
                              "No reference from element %s (fromAID=%ld) to element %s (toAID=%ld) with reference "
                              "name %s",
                              from ? from : "", static_cast<long>(join.fromAID->low), to ? to : "",
                              static_cast<long>(join.toAID->low), join.refName ? join.refName : "(null)");
                report(AO_BAD_PARAMETER, text);
                ok = false;
            }
        }
        if (t)
            releaseRef(t);
        if (f)
            releaseRef(f);
    }
    return ok;
}

// A column without values: the name, the unit, the data type.
NameValueSeqUnitId *empty_column(const char *name, T_LONGLONG unit, int32_t type) noexcept
{
    NameValueSeqUnitId *record = NameValueSeqUnitId_Create();
    TS_ValueSeq *values = record ? TS_ValueSeq_Create() : nullptr;
    TS_UnionSeq *u = values ? TS_UnionSeq_Create() : nullptr;
    // Each step is created just when the one before succeeded, so a non-null flags means that
    // record, values and u exist as well. The single test of flags below relies on this.
    ShortStream *flags = u ? ShortStreamCreate(1) : nullptr;
    if (u && !flags)
        report(AO_NO_MEMORY, kName);
    // Created with room for one entry, then set to zero entries, as the column has no values.
    if (flags)
        flags->count = 0;
    bool ok = flags && NameValueSeqUnitId_SetName(record, name ? name : "") &&
              NameValueSeqUnitId_SetUnitId(record, &unit) && TS_UnionSeq_SetDataType(u, type);
    // Once values exists it owns flags, even if a later step fails. Deleting flags here as well
    // would free it twice, so the other branch covers just the case without an owner.
    if (values) {
        TS_ValueSeq_SetFlags(values, flags);  // taken over
        ok = ok && TS_ValueSeq_SetUnion(values, u) && NameValueSeqUnitId_SetValue(record, values);
    } else if (flags) {
        ShortStreamDelete(flags);
    }
    // The local handles on the union and the values are given up on success and on failure alike;
    // the finished record is what the caller gets and owns.
    if (u)
        TS_UnionSeq_Delete(u);
    if (values)
        TS_ValueSeq_Delete(values);
    if (!ok && record) {
        NameValueSeqUnitId_Delete(record);
        record = nullptr;
    }
    return record;
}

// A result of one element group of M with the columns (taken over, also
// when it fails); none after a report.
ResultSetExtSequence *one_group_result(ApplElem *m, NameValueSeqUnitId **columns, int32_t count) noexcept
{
    ResultSetExtSequence *result = ResultSetExtSequenceCreate(1);
    ElemResultSetExtSequence *first = result ? ElemResultSetExtSequenceCreate(1) : nullptr;
    ObjectList *values = first && count > 0 ? ObjectListCreate(count) : nullptr;
    auto *aid = first ? static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG))) : nullptr;
    // With count 0 there is no value list by design, so a null list is an error just when there
    // are columns to hold.
    if (!result || !first || !aid || (count > 0 && !values)) {
        if (result)
            report(AO_NO_MEMORY, kName);
        // The columns were handed over, so they are deleted on failure as well. The array that
        // holds the pointers stays with the caller, who frees it on both outcomes.
        for (int32_t c = 0; c < count; ++c)
            if (columns[c])
                NameValueSeqUnitId_Delete(columns[c]);
        std::free(aid);
        ObjectListDelete(values);
        ElemResultSetExtSequenceDelete(first);
        ResultSetExtSequenceDelete(result);
        return nullptr;
    }
    *aid = T_LONGLONG{static_cast<uint32_t>(AE_GetId(m)), 0};
    // The pointers move into the list, which owns the columns from here on; nothing is copied.
    for (int32_t c = 0; c < count; ++c)
        values->objects[c] = columns[c];
    first->sequence[0].aid = aid;
    first->sequence[0].values = values;
    result->sequence[0].firstElems = first;
    return result;
}

// The result of the local-column shortcut.
ResultSetExtSequence *shortcut_result(ApplElemAccess *access, ApplElem *m, Selection *selection) noexcept
{
    // No list, or an empty one, can mean an error or simply no match. The last error code tells
    // the two apart further down.
    ObjectList *instances = ApplElemAccess_GetLocalColumnList(access, m);
    if (instances && ObjectListGetCount(instances) > 0) {
        NameValueSeqUnitId **columns = nullptr;
        int32_t count = 0;
        const bool built = ApplElemAccess_BuildLocalColumns(m, selection, instances, &columns, &count);
        ObjectListDelete(instances);
        if (!built)
            return nullptr;
        // After this call the columns belong to the result or are already deleted, so what is left
        // to free is the pointer array.
        ResultSetExtSequence *result = one_group_result(m, columns, count);
        std::free(columns);
        return result;
    }
    ObjectListDelete(instances);
    if (ERR_GetLast() != AO_NO_INSTELEM)
        return nullptr;
    // Nothing matched: the selected attributes without values.
    ERR_Reset();
    // Having no match is a valid answer, so the error is cleared above and the result is built
    // from the selected attributes.
    ObjectList *selected = SEL_ListSelectedAttr(selection);
    const int32_t count = ObjectListGetCount(selected);
    auto *columns =
        count > 0
            ? static_cast<NameValueSeqUnitId **>(std::calloc(static_cast<size_t>(count), sizeof(NameValueSeqUnitId *)))
            : nullptr;
    // No selected attribute at all is accepted and leads to a group of M without a value list.
    bool ok = count == 0 || columns;
    if (!ok)
        report(AO_NO_MEMORY, kName);
    for (int32_t c = 0; ok && c < count; ++c) {
        auto *attribute = static_cast<ApplAttr *>(selected->objects[c]);
        int32_t type = AA_GetDataType(attribute);
        // A column must carry a concrete type, so DT_UNKNOWN becomes DT_LONG; column_type does the
        // same for the other path. The unit is set to 0.
        columns[c] = empty_column(AA_GetName(attribute, TRUE), T_LONGLONG{0, 0}, type == DT_UNKNOWN ? DT_LONG : type);
        ok = columns[c] != nullptr;
    }
    ObjectListDelete(selected);
    ResultSetExtSequence *result = nullptr;
    if (ok) {
        result = one_group_result(m, columns, count);
    } else {
        // The array comes from calloc, so slots that the loop did not reach are null and are
        // skipped here.
        for (int32_t c = 0; c < count; ++c)
            if (columns[c])
                NameValueSeqUnitId_Delete(columns[c]);
    }
    std::free(columns);
    return result;
}

// The data type of the column a selected attribute gives.
int32_t column_type(const SelectAttr &selected) noexcept
{
    // Counts are integers and averages and deviations are doubles whatever the attribute's type.
    // Minimum, maximum and plain columns keep the type of the attribute.
    switch (selected.aggregate) {
    case SQL_AGGR_COUNT:
    case SQL_AGGR_DISTINCT_COUNT: return DT_LONG;
    case SQL_AGGR_AVG:
    case SQL_AGGR_STDDEV: return DT_DOUBLE;
    default: {
        const int32_t type = AA_GetDataType(selected.attribute);
        return type == DT_UNKNOWN ? DT_LONG : type;
    }
    }
}

// The empty result of a query that matched nothing before its selection
// had result columns: one group per element of the selected attributes,
// their columns without values.
ElemResultSetExtSequence *empty_from_selected(Selection *selection) noexcept
{
    const int32_t count = SEL_GetSelectAttrCount(selection);
    // Each selected attribute opens at most one group, so count slots are enough. The sequence's
    // count is then set to 0 and grows as groups are filled: elements 3, 7, 3 give two groups,
    // with both columns of element 3 in the first.
    ElemResultSetExtSequence *portion = ElemResultSetExtSequenceCreate(count > 0 ? count : 0);
    if (!portion)
        return nullptr;
    portion->count = 0;
    // The cursor to the first entry, wherever an earlier reader left it.
    while (count > 0 && SEL_GetSelectAttrNext(selection)) {
    }
    bool ok = true;
    for (int32_t c = 0; ok && c < count; ++c) {
        const SelectAttr *selected = SEL_GetSelectAttrNext(selection);
        if (!selected)
            break;
        ElemResultSetExt *group = nullptr;
        for (int32_t g = 0; g < portion->count && !group; ++g)
            if (portion->sequence[g].aid->low == selected->elemId.low)
                group = &portion->sequence[g];
        if (!group) {
            group = &portion->sequence[portion->count];
            group->aid = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
            group->values = ObjectListCreate(count);
            // The new slot is not in portion->count yet, so its two parts are freed and cleared by
            // hand before the error path deletes the portion.
            if (!group->aid || !group->values) {
                report(AO_NO_MEMORY, kName);
                std::free(group->aid);
                group->aid = nullptr;
                ObjectListDelete(group->values);
                group->values = nullptr;
                ok = false;
                break;
            }
            *group->aid = selected->elemId;
            // The list is created with room for every selected attribute, and its count then
            // serves as the fill position, so adding a column needs no growth.
            group->values->count = 0;
            ++portion->count;
        }
        const char *name = selected->resultName ? selected->resultName : AA_GetName(selected->attribute, TRUE);
        bool held = false;
        // A column name appears once per element. Selecting the same attribute twice without an
        // aggregate gives one column, while "MIN(x)" and "MAX(x)" differ and both stay.
        for (int32_t k = 0; k < group->values->count && !held; ++k) {
            const char *own = NameValueSeqUnitId_GetName(static_cast<NameValueSeqUnitId *>(group->values->objects[k]));
            held = own && name && std::strcmp(own, name) == 0;
        }
        if (held)
            continue;
        const bool counted = selected->aggregate == SQL_AGGR_COUNT || selected->aggregate == SQL_AGGR_DISTINCT_COUNT;
        // A count has no unit. Otherwise the unit asked for in the query goes before the
        // attribute's own, which applies when the selected unit is 0 in both halves.
        const T_LONGLONG unit = counted                                         ? T_LONGLONG{0, 0}
                                : selected->unitId.low || selected->unitId.high ? selected->unitId
                                                                                : AA_GetUnitId(selected->attribute);
        NameValueSeqUnitId *record = empty_column(name, unit, column_type(*selected));
        ok = record != nullptr;
        if (record)
            group->values->objects[group->values->count++] = record;
    }
    // The cursor back at the first entry for the next reader.
    while (ok && count > 0 && SEL_GetSelectAttrNext(selection)) {
    }
    if (!ok) {
        ElemResultSetExtSequenceDelete(portion);
        return nullptr;
    }
    return portion;
}

// The result over M's selection (evaluated: false when nothing matched and
// the evaluation made no columns).  None after a report.
ResultSetExtSequence *iterator_result(ApplElemAccess *access, Selection *selection, bool evaluated,
                                      int32_t howMany) noexcept
{
    // When the evaluation made no columns the iterator is created without a selection, and the
    // empty result is built from the selection directly further down.
    ElemResultSetExtSeqIterator *it = ElemResultSetExtSeqIterator_Create(evaluated ? selection : nullptr, 0);
    if (!it)
        return nullptr;
    // Has to come before the first rows are read below, so that they are handed out in the
    // converted units.
    varnek::convert_result_units(access->environment, selection);
    ResultSetExtSequence *result = ResultSetExtSequenceCreate(1);
    if (!result) {
        ElemResultSetExtSeqIterator_Delete(it);
        return nullptr;
    }
    const int32_t rows = ElemResultSetExtSeqIterator_GetCount_I(it);
    // A how_many of 0 asks for all rows. It becomes the row count, so nothing is left over and the
    // iterator is not passed on.
    if (howMany == 0)
        howMany = rows;
    ResultSetExt &set = result->sequence[0];
    set.firstElems = ElemResultSetExtSeqIterator_NextN_I(it, howMany);
    if (set.firstElems) {
        // With 10 rows and how_many 4, the first 4 come directly and the iterator goes out as
        // restElems; clearing the local pointer keeps the delete at the end from taking it away.
        // With how_many 10 or more the iterator is deleted here.
        if (howMany < rows) {
            set.restElems = it;  // the iterator's reference goes to the result
            it = nullptr;
        }
    } else if (rows == 0) {
        // Evaluated without rows: the result columns' names and types;
        // nothing matched before columns were made: the selected attributes'.
        set.firstElems = evaluated && SEL_GetSelectAttrValueCount(selection) > 0
                             ? ElemResultSetExtSeqIterator_GetEmptyResult(it)
                             : empty_from_selected(selection);
        if (!set.firstElems) {
            ResultSetExtSequenceDelete(result);
            result = nullptr;
        }
    } else {
        // Rows exist but none were returned. A negative how_many is named as the cause; the same
        // value with no rows found takes the branch above and gives the empty result.
        if (howMany < 0) {
            char text[120];
            std::snprintf(text, sizeof text, "how_many %ld gives no rows of the %ld found", static_cast<long>(howMany),
                          static_cast<long>(rows));
            report(AO_BAD_PARAMETER, text);
        }
        ResultSetExtSequenceDelete(result);
        result = nullptr;
    }
    if (it)
        ElemResultSetExtSeqIterator_Delete(it);
    return result;
}

}  // namespace

extern "C" VARNEK_API ResultSetExtSequence *ApplElemAccess_GetInstancesExt(ApplElemAccess *access,
                                                                           const QueryStructureExt *query,
                                                                           int32_t how_many) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry(kName, varnek::print_as<ApplElemAccess_Print>, access);
    if (varnek::traced(5)) {
        QueryStructureExtPrint(query);
        IVREL_Debug("how_many: %ld\n", 0, static_cast<long>(how_many));
    }
    if (!ApplElemAccesses::check(access, __FILE__, __LINE__) || varnek::refuse_closed(access)) {
        varnek::trace_return_text(kName, nullptr);
        return nullptr;
    }
    if (!query) {
        report(AO_WRONG_ARGUMENTS, kName);
        VARNEK_EVENT();
        varnek::trace_return_text(kName, nullptr);
        return nullptr;
    }
    Environment *environment = access->environment;
    // Each sequence that is missing, empty or without an array becomes null here, so that from now
    // on a null test is enough to know whether that part of the query is present.
    const SelAIDNameUnitIdSequence *anu =
        query->anuSeq && query->anuSeq->count > 0 && query->anuSeq->sequence ? query->anuSeq : nullptr;
    const SelItemSequence *conditions =
        query->condSeq && query->condSeq->count > 0 && query->condSeq->sequence ? query->condSeq : nullptr;
    const AIDNameSequence *groups =
        query->groupBy && query->groupBy->count > 0 && query->groupBy->sequence ? query->groupBy : nullptr;
    const SelOrderSequence *orders =
        query->orderBy && query->orderBy->count > 0 && query->orderBy->sequence ? query->orderBy : nullptr;
    const JoinDefSequence *joins =
        query->joinSeq && query->joinSeq->length > 0 && query->joinSeq->entries ? query->joinSeq : nullptr;

    // The ids of the elements named in all five parts are collected first and attached in one
    // step, before anything looks an element up. The returns above come before this object exists
    // and so need no end_query.
    varnek::QueryElements attached(environment, kName);
    bool ok = true;
    for (int32_t i = 0; ok && anu && i < anu->count; ++i)
        ok = !anu->sequence[i].attr || attached.add(anu->sequence[i].attr->aid);
    // Operators and incomplete conditions are passed over while collecting; append_conditions
    // reports the incomplete ones later.
    for (int32_t i = 0; ok && conditions && i < conditions->count; ++i) {
        const SelItem &item = conditions->sequence[i];
        if (item.kind == SEL_VALUE_TYPE && item.u.value && item.u.value->attr && item.u.value->attr->attr)
            ok = attached.add(item.u.value->attr->attr->aid);
    }
    for (int32_t i = 0; ok && groups && i < groups->count; ++i)
        ok = attached.add(groups->sequence[i].aid);
    for (int32_t i = 0; ok && orders && i < orders->count; ++i)
        ok = !orders->sequence[i].attr || attached.add(orders->sequence[i].attr->aid);
    for (int32_t i = 0; ok && joins && i < joins->length; ++i)
        ok = attached.add(joins->entries[i].fromAID) && attached.add(joins->entries[i].toAID);
    ok = ok && attached.attach();

    UserGroup *group = nullptr;
    // A session may have no group to check; group then stays null, which the helpers below take as
    // no rights check by group.
    ok = ok && varnek::rights_group(access->session, group);
    ok = ok && attached.reset(group);

    // The shortcut answers only queries that ask for every row at once: it
    // keeps no rows for later.
    const bool fast = ok && how_many == 0 && ApplElemAccess_CheckLoadLocalColumnValuesExt(access, query);

    Selection *selection = ok ? SEL_Create("ApplElemAccess_GetInstancesExt 1") : nullptr;
    ok = ok && selection;
    ApplElem *m = nullptr;
    if (ok && !anu) {
        report(AO_INVALID_REQUEST, "No application element in condSeq or anuSeq");
        ok = false;
    } else if (ok) {
        // The first entry fixes M, so it must be complete, while a faulty later entry is just
        // reported and skipped. The order of anuSeq therefore decides which element the query runs
        // on.
        const SelAIDNameUnitId &first = anu->sequence[0];
        char text[120];
        if (!first.attr) {
            report(AO_INVALID_REQUEST, "No attr specified in anuSeq[0].attr");
            ok = false;
        } else if (!first.attr->aid) {
            report(AO_INVALID_REQUEST, "No application element Id in anuSeq[0].attr->aid");
            ok = false;
        } else if (!(m = ENV_GetApplElemById(environment, static_cast<int32_t>(first.attr->aid->low)))) {
            std::snprintf(text, sizeof text, "No application element in anuSeq with id=%d found",
                          static_cast<int32_t>(first.attr->aid->low));
            report(AO_INVALID_REQUEST, text);
            ok = false;
        } else {
            ok = AE_SetSelection(m, selection) != 0;
        }
        if (!ok)
            VARNEK_EVENT();
    }
    // Groups and explicit joins set the flag from the start. The two calls below can add to it but
    // do not clear it.
    bool joined = groups != nullptr || joins != nullptr;
    ok = ok && select_attributes(environment, m, selection, anu, group, joined);
    if (ok && conditions)
        ok = append_conditions(access, m, selection, query, group, joined);
    ok = ok && ApplElemAccess_AddOrderBy(access, m, query->orderBy, group);
    if (ok && groups)
        ok = append_groups(environment, selection, groups, group);
    if (ok && joins)
        ok = append_joins(environment, selection, joins);

    // The kernel's own evaluation computes no aggregate, grouping or join:
    // such a query needs a store that fills the result columns itself.
    constexpr uint32_t kStoreFillsColumns = 0x80 | 0x100;
    // Either of the two bits is enough. Testing after all parts are appended is needed because a
    // condition on another element can be what sets joined. Queries on the shortcut are exempt.
    if (ok && joined && !fast && !(AE_GetDriverSelection(m) & kStoreFillsColumns)) {
        const char *own = AE_GetName(m, TRUE);
        char text[300];
        std::snprintf(text, sizeof text,
                      "Aggregates, groups and joins at element %s, whose selection the kernel evaluates",
                      own ? own : "");
        report(AO_NOT_IMPLEMENTED, text);
        ok = false;
    }

    bool evaluated = ok;
    // Without an instance cache the instances of M are loaded again before evaluating, and a
    // failure here ends the query.
    if (ok && !GetInstanceCache())
        ok = evaluated = AE_ReLoadInstances(m, FALSE) != 0;
    if (ok && !fast) {
        bool broken = false;
        // Three outcomes matter below. No match leaves ok true with evaluated false, which makes
        // iterator_result build the empty columns; a failure without an error code gets a report
        // here; in the remaining cases, success included, ok follows evaluated.
        evaluated = varnek::evaluate_selection(m, &broken);
        if (!evaluated && !broken && ERR_GetLast() == AO_NO_INSTELEM) {
            ERR_Reset();  // nothing matched: the empty result
        } else if (!evaluated && !broken && ERR_GetLast() == ERR_NO_LAST_CODE) {
            // The evaluation failed without naming a cause: the query names it.
            const char *own = AE_GetName(m, TRUE);
            char text[300];
            std::snprintf(text, sizeof text, "The selection of element %s could not be evaluated", own ? own : "");
            report(AO_IMPLEMENTATION_PROBLEM, text);
            ok = false;
        } else {
            ok = evaluated;
        }
    }

    ResultSetExtSequence *result = nullptr;
    if (ok && fast)
        result = shortcut_result(access, m, selection);
    else if (ok)
        result = iterator_result(access, selection, evaluated, how_many);

    // Reached on success and on failure alike, so m, selection and group may still be null,
    // depending on how far the query got. It must come after the result is built, because both
    // result functions read the selection.
    varnek::end_query(m, selection, group, result != nullptr, attached);
    if (!result)
        VARNEK_EVENT();
    if (varnek::traced(4)) {
        IVREL_Debug("Return %s():\n", 0, kName);
        ResultSetExtSequencePrint(result);
    }
    return result;
}
