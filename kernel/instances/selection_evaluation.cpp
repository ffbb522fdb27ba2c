// The kernel's own evaluation of a selection over an element's instances:
// the condition walk, the sort by the first sort order and the result
// columns.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/appl_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_variable.h"

namespace {

constexpr const char *kSelection = "Selection";
constexpr const char *kWrongSelection = "expected: SEL, input: %d";
constexpr const char *kElement = "Application element";
constexpr const char *kWrongElement = "expected: AE, input: %d";

// Gives an empty string for a nameless element, so the result can go straight to a %s of snprintf.
const char *name_of(ApplElem *element)
{
    const char *name = AE_GetName(element, TRUE);
    return name ? name : "";
}

// The running evaluation's combination of a partial list with the result.
struct Walk {
    // Owned by the walk until SEL_Execute hands it to its caller; nullptr stands for no instances.
    ObjectList *result = nullptr;
    int32_t pending = 0;  // SELCOND_AND, SELCOND_OR or 0

    // Takes over the partial list, which the caller must not touch afterwards. The walk goes
    // strictly from left to right without precedence: A OR B AND C is evaluated as (A OR B) AND C.
    void combine(ObjectList *partial)
    {
        // A partial of nullptr matched nothing, so the AND leaves nothing either; otherwise both
        // inputs are deleted once the joined list exists.
        if (pending == SELCOND_AND) {
            ObjectList *joined = partial ? ObjectListAnd(result, partial) : nullptr;
            ObjectListDelete(result);
            ObjectListDelete(partial);
            result = joined;
        } else if (pending == SELCOND_OR) {
            // Nothing is added by an empty partial, so the result stays as it is.
            if (partial) {
                ObjectList *joined = ObjectListOr(result, partial);
                ObjectListDelete(result);
                ObjectListDelete(partial);
                result = joined;
            }
        } else {
            // With no connective the new list replaces the result; the first condition of a walk
            // comes this way, with result still nullptr.
            ObjectListDelete(result);
            result = partial;
        }
        // A connective joins one pair only; SEL_Execute sets it again at the next AND or OR item.
        pending = 0;
    }
};

// The attribute a sub-query on the value element selects for a condition on
// the element's attribute of that name: the value element's reference to
// the element when the attribute is the element's id, else the value
// element's id.  With a reference for the caller; nullptr when there is none.
ApplAttr *sub_query_attribute(ApplElem *element, ApplElem *valueElement, const char *attrName)
{
    ApplAttr *conditionAttr = attrName ? AE_GetApplAttrByName(element, attrName, 1) : nullptr;
    if (!conditionAttr)
        return nullptr;
    const char *baseName = AA_GetBaseAttrName(conditionAttr, TRUE);
    ApplAttr *chosen = nullptr;
    // A condition on the id needs ids of this element, and the value element holds those in its
    // reference to the element. A condition on another attribute is matched against the value
    // element's own ids instead.
    if (baseName && strcasecompare(baseName, "id") == 0) {
        if (ApplRef *reference = AE_GetApplRefByRefToElem(valueElement, element)) {
            chosen = AR_GetApplAttr(reference);
            releaseRef(reference);
        }
    } else {
        chosen = AE_GetApplAttrByBaseAttrName(valueElement, "id", 1);
    }
    releaseRef(conditionAttr);
    return chosen;
}

// The operand of a condition whose operand is an application element: the
// values of the first result column of that element's selection, evaluated
// on it (a new reference), or nullptr.
void *sub_query_operand(ApplElem *element, ApplElem *valueElement, const SelectionItem *item)
{
    // Both ways of getting the selection, AE_GetSelection and SEL_Create, leave one reference
    // here, which the release at the end gives back. A selection already set on the value element
    // is run as it stands, with its own result columns.
    auto *sub = static_cast<Selection *>(AE_GetSelection(valueElement));
    if (!sub) {
        sub = SEL_Create("recursive");
        if (!sub)
            return nullptr;
        const ElemSelectItem &current = element->selectItem;
        if (SEL_AppendItem(sub, current.attrName, current.condition, current.value))
            AE_SetSelection(valueElement, nullptr);
        ApplAttr *chosen = sub_query_attribute(element, valueElement, item->attrName);
        if (chosen) {
            SEL_AppendSelectedAttr(sub, chosen);
            releaseRef(chosen);
        } else {
            char text[512];
            std::snprintf(text, sizeof text, "No reference between %s and %s.", name_of(element),
                          name_of(valueElement));
            IVREL_REPORT(AO_INVALID_REQUEST, text);
        }
    }
    void *operand = nullptr;
    if (ObjectList *listed = SEL_Execute(sub, valueElement, TRUE)) {
        // The instances themselves are not wanted, only the columns that SEL_Execute left in the
        // selection.
        ObjectListDelete(listed);
        if (ObjectList *columns = SEL_ListAttrValues(sub)) {
            if (ObjectListGetCount(columns) > 0 && columns->objects[0])
                operand = VAR_GetValue(static_cast<Variable *>(columns->objects[0]), TRUE);
            ObjectListDelete(columns);
        }
    }
    // After a successful run the value element holds a reference of its own, taken by
    // AE_SetSelection at the end of SEL_Execute, so the selection can outlive this release.
    releaseRef(sub);
    return operand;
}

// The sort order of the SEL_Order running on this thread.
thread_local const SelectOrder *t_sortOrder = nullptr;

// The value of the instance's attribute for the sort order's attribute, and
// its data type; nullptr when it has no such attribute (has set false) or no
// value.
const void *sort_value(InstElem *instance, ApplAttr *attribute, bool &has, DataType &type)
{
    has = false;
    ApplElem *element = IE_GetApplElem(instance);
    // The position is looked up in the instance's own element; -1 marks an attribute the element
    // does not have.
    const int32_t position = element ? AE_GetAttrPosOfApplAttr(element, attribute) : -1;
    releaseRef(element);
    InstAttr *value = position >= 0 ? IE_GetInstAttrByPos(instance, position) : nullptr;
    if (!value)
        return nullptr;
    has = true;
    type = IA_GetDataType(value);
    // A zero flag marks the stored value as not valid, so it sorts like a missing one.
    const void *data = IA_GetFlag(value) ? IA_GetValue(value) : nullptr;
    releaseRef(value);  // the instance keeps its attribute, and the value with it
    return data;
}

// Compares instead of subtracting, because a difference could overflow: INT32_MIN minus 1 does not
// fit an int32_t.
template <typename T>
int order_of(const void *x, const void *y)
{
    const T a = *static_cast<const T *>(x), b = *static_cast<const T *>(y);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Orders two instances by one attribute, giving -1, 0 or 1. In ascending order the instances with
// a value come first, then those whose attribute has no value, then those without the attribute;
// descending order turns the whole sequence round, so the last group comes first.
int compare_instances(InstElem *x, InstElem *y, const SelectOrder *order)
{
    bool hasX = false, hasY = false;
    DataType typeX = DT_UNKNOWN, typeY = DT_UNKNOWN;
    const void *a = sort_value(x, order->attribute, hasX, typeX);
    const void *b = sort_value(y, order->attribute, hasY, typeY);
    int result = 0;
    if (!hasX || !hasY) {
        // Two instances that both lack the attribute are equal; if only one lacks it, that one
        // goes after the other.
        result = hasX == hasY ? 0 : (hasY ? 1 : -1);
    } else if (!a || !b) {
        result = !a ? (b ? 1 : 0) : -1;
    } else {
        // The type of the first instance's value decides how both values are read, which relies on
        // one application attribute having the same type in both instances.
        switch (typeX) {
        case DT_STRING:
        case DT_DATE: {
            // Bytes are compared unsigned, without case folding or locale: "B" (66) sorts before
            // "a" (97), and "ab" before "abc" because its terminating zero is the smaller byte.
            const auto *s = static_cast<const unsigned char *>(a), *t = static_cast<const unsigned char *>(b);
            while (*s && *s == *t) {
                ++s;
                ++t;
            }
            result = *s < *t ? -1 : (*s > *t ? 1 : 0);
            break;
        }
        case DT_SHORT: result = order_of<int16_t>(a, b); break;
        case DT_BYTE: result = order_of<uint8_t>(a, b); break;
        case DT_LONG: result = order_of<int32_t>(a, b); break;
        case DT_LONGLONG: {
            const auto *s = static_cast<const T_LONGLONG *>(a), *t = static_cast<const T_LONGLONG *>(b);
            // The two halves are joined unsigned and only the whole is read as signed: high
            // 0xFFFFFFFF with low 0xFFFFFFFE gives -2, which sorts before 1.
            const int64_t p = static_cast<int64_t>((uint64_t(s->high) << 32) | s->low);
            const int64_t q = static_cast<int64_t>((uint64_t(t->high) << 32) | t->low);
            result = p < q ? -1 : (q < p ? 1 : 0);
            break;
        }
        case DT_FLOAT: result = order_of<float>(a, b); break;
        case DT_DOUBLE: result = order_of<double>(a, b); break;
        default: {
            char text[512];
            const char *attrName = AA_GetName(order->attribute, TRUE);
            std::snprintf(text, sizeof text, "Unsupported datatype %s at SEL_Order for attribute %s",
                          DataTypeToName(typeX), attrName ? attrName : "");
            IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
            result = -1;
        }
        }
    }
    return order->ascending ? result : -result;
}

}  // namespace

// The callback that SEL_Order hands to qsort. The sort order reaches it through the thread's
// t_sortOrder, since qsort passes no context; outside a running SEL_Order it calls everything
// equal.
extern "C" IVREL_API int SEL_OrderCompare(const void *first, const void *second) noexcept
{
    const SelectOrder *order = t_sortOrder;
    if (!order || !first || !second)
        return 0;
    // qsort passes the addresses of two array slots, and each slot holds an instance pointer,
    // hence the double indirection.
    return compare_instances(*static_cast<InstElem *const *>(first), *static_cast<InstElem *const *>(second), order);
}

// Sorts the list in place by the selection's first sort order; further sort orders are not used.
extern "C" IVREL_API ivbool SEL_Order(Selection *selection, ApplElem *element, ObjectList *list) noexcept
{
    IVREL_CHECK_OBJ_FMT(selection, OBJ_SELECTION, kSelection, kWrongSelection, FALSE);
    (void)element;
    // Fewer than two instances or no sort order leave nothing to do, which counts as success.
    if (!list || list->count < 2 || SEL_GetSortOrderCount(selection) == 0)
        return TRUE;
    const SelectOrder *order = SEL_GetSortOrder(selection, 0);
    if (!order)
        return FALSE;
    // The sort item is the calling thread's own: sorts on several threads
    // never read each other's.
    const SelectOrder *outer = t_sortOrder;
    // The former value is put back after the sort, so a sort started from within another on the
    // same thread does not take away the outer one's order.
    t_sortOrder = order;
    // qsort is not stable: instances that compare equal may end up in any sequence.
    std::qsort(list->objects, static_cast<size_t>(list->count), sizeof(void *), SEL_OrderCompare);
    t_sortOrder = outer;
    return TRUE;
}

// Builds one result column for each selected attribute and appends it to the selection, with row i
// belonging to list->objects[i]. The list must therefore be in its final order beforehand. A list
// of nullptr still gives columns, but without rows or flags.
extern "C" IVREL_API ivbool SEL_CreateAttrList(Selection *selection, ApplElem *element, ObjectList *list) noexcept
{
    IVREL_CHECK_OBJ_FMT(selection, OBJ_SELECTION, kSelection, kWrongSelection, FALSE);
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    ObjectList *attributes = SEL_ListSelectedAttr(selection);
    const int32_t count = ObjectListGetCount(attributes);
    const int32_t rows = ObjectListGetCount(list);
    bool built = false, last = false;
    for (int32_t a = 0; a < count; ++a) {
        auto *attribute = static_cast<ApplAttr *>(attributes->objects[a]);
        if (!attribute || getObjType(attribute) != OBJ_APPLATTR)
            continue;
        const DataType type = AA_GetDataType(attribute);
        Sequence *values = SEQ_Create(type, 0, nullptr, nullptr, 10);
        ShortStream *flags = nullptr;
        last = values != nullptr;
        if (last && list) {
            last = rows == 0 || SEQ_CreateArray(values, rows);
            // The stream gets room for at least one entry, also when the list has no rows.
            flags = last ? ShortStreamCreate(rows > 0 ? rows : 1) : nullptr;
            last = last && flags;
        }
        const T_LONGLONG unit = AA_GetUnitId(attribute);
        // A unit id of zero means that the attribute has no unit, and its values are then taken
        // unconverted.
        const bool inUnit = unit.low || unit.high;
        last = last && SEQ_SetUnitId(values, unit.low, unit.high);
        // The 32-bit element id is sign-extended into two halves: 5 becomes low 5, high 0, while
        // -1 becomes 0xFFFFFFFF in both.
        const T_LONGLONG elemId{static_cast<uint32_t>(AE_GetId(element)), AE_GetId(element) < 0 ? 0xFFFFFFFFu : 0u};
        // Keeps the stream reachable for the row loop after flags is cleared. It is used only when
        // the append succeeded, while the selection's column holds the stream.
        ShortStream *columnFlags = flags;
        if (last) {
            last = SEL_AppendSelectedAttrValue(selection, elemId.low, elemId.high, values, AA_GetName(attribute, TRUE),
                                               type, flags);
            flags = nullptr;  // taken over, also by a failed append
        }
        if (last && list) {
            // The position is the same for every instance of the element, so it is looked up once
            // per column.
            const int32_t position = AE_GetAttrPosOfApplAttr(element, attribute);
            for (int32_t i = 0; i < rows; ++i) {
                auto *instance = static_cast<InstElem *>(list->objects[i]);
                InstAttr *value = position >= 0 && instance ? IE_GetInstAttrByPos(instance, position) : nullptr;
                if (!value)
                    continue;
                void *converted = inUnit ? IA_GetValueInUnit(value, unit) : nullptr;
                const void *data = inUnit ? converted : IA_GetValue(value);
                // The flag is written only after its value went in, so a row that was skipped or
                // failed keeps the state it was created with.
                if (data && SEQ_SetElement(values, i, data) && columnFlags)
                    ShortStreamSetElement(columnFlags, i, static_cast<int16_t>(IA_GetFlag(value)));
                // A converted value belongs to this loop and is freed here; an unconverted one
                // belongs to the attribute, and converted is then nullptr.
                std::free(converted);
                releaseRef(value);
            }
        }
        ShortStreamDelete(flags);
        releaseRef(values);
        built = built || last;
    }
    ObjectListDelete(attributes);
    if (!built)
        return FALSE;
    return last ? TRUE : FALSE;
}

// Evaluates the items from first to last: each condition becomes the element's select item,
// AE_ListInstElems lists what it admits, and Walk::combine joins that list to the result. The list
// is then sorted, the columns are built on request, and the selection is left on the element. The
// caller owns the returned list; nullptr means that nothing was found, or an error. The conditions
// overwrite the element's select item, which is not put back here.
extern "C" IVREL_API ObjectList *SEL_Execute(Selection *selection, ApplElem *element, ivbool buildColumns) noexcept
{
    IVREL_CHECK_OBJ_FMT(selection, OBJ_SELECTION, kSelection, kWrongSelection, nullptr);
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, nullptr);
    // AE_ListInstElems refuses an element that has a selection set, so it has to be off during the
    // walk.
    bool ok = AE_SetSelection(element, nullptr) != FALSE;
    Walk walk;
    if (SEL_GetCount(selection) == 0) {
        // A selection without items adds no condition of its own; what is listed depends on the
        // select item already on the element.
        if (ok)
            walk.result = AE_ListInstElems(element);
    } else {
        for (SelectionItem *item = SEL_MoveToTop(selection); item && ok; item = SEL_MoveRelative(selection, 1)) {
            const int32_t code = item->condition;
            if (code == SELCOND_AND || code == SELCOND_OR) {
                // Only remembered here; it takes effect when the next condition or group has its
                // list.
                walk.pending = code;
            } else if (code == SELCOND_CLOSE) {
                continue;
            } else if (code == SELCOND_OPEN) {
                Selection *sub = SEL_Create("subSelect");
                if (!sub)
                    continue;
                // Copies the items up to the matching close into a selection of their own. Depth
                // starts at 1 for the open just read: in ( A AND ( B OR C ) ) it goes to 2 at the
                // inner open, back to 1 and then to 0 at the last close. Inner brackets are copied
                // too, so the recursive call resolves them, while the matching close is not.
                for (int32_t depth = 1; (item = SEL_MoveRelative(selection, 1)) != nullptr;) {
                    depth += item->condition == SELCOND_OPEN ? 1 : item->condition == SELCOND_CLOSE ? -1 : 0;
                    if (depth == 0)
                        break;
                    if (!SEL_AppendItem(sub, item->attrName, item->condition, item->operand)) {
                        ok = false;
                        break;
                    }
                }
                // Only items were copied, so the group is evaluated without sort order or columns;
                // those are left to the outermost call.
                ObjectList *partial = ok ? SEL_Execute(sub, element, FALSE) : nullptr;
                // The group's evaluation leaves its selection on the element;
                // the walk goes on with the element's select item only.
                AE_SetSelection(element, nullptr);
                releaseRef(sub);
                walk.combine(partial);
                // The items ran out before the matching close, so there is nothing left to move on
                // to.
                if (!item)
                    break;
            } else {
                // The item keeps its own operand, whereas a sub-query yields a new one. Taking a
                // reference in the first case lets a single release below serve both.
                void *operand = item->operand;
                if (operand && getObjType(operand) == OBJ_APPLELEM)
                    operand = sub_query_operand(element, static_cast<ApplElem *>(operand), item);
                else
                    increaseRef(operand);
                ok = AE_SelectInstElem(element, item->attrName, code, operand) != FALSE;
                ObjectList *partial = ok ? AE_ListInstElems(element) : nullptr;
                releaseRef(operand);
                walk.combine(partial);
            }
        }
    }
    // An empty list becomes nullptr, so callers have one form of "nothing found" to test for.
    if (walk.result && walk.result->count == 0) {
        ObjectListDelete(walk.result);
        walk.result = nullptr;
    }
    // The sort must come before the columns, whose rows follow the order of the list.
    if (walk.result && SEL_GetSortOrderCount(selection) > 0)
        ok = SEL_Order(selection, element, walk.result) && ok;
    if (buildColumns && SEL_GetSelectAttrCount(selection) > 0)
        ok = SEL_CreateAttrList(selection, element, walk.result) && ok;
    // The selection goes onto the element only when every step before succeeded; after a failure
    // the element is left without one.
    if (!ok || !AE_SetSelection(element, selection))
        IVREL_EVENT();
    return walk.result;
}
