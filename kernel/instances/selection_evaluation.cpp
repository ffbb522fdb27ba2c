// The kernel's own evaluation of a selection over an element's instances:
// the condition walk, the sort by the first sort order and the result
// columns.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <new>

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

const char *name_of(ApplElem *element)
{
    const char *name = AE_GetName(element, TRUE);
    return name ? name : "";
}

// The running evaluation's combination of a partial list with the result.
struct Walk {
    ObjectList *result = nullptr;
    int32_t pending = 0;  // SELCOND_AND, SELCOND_OR or 0

    // ok becomes false when a join cannot be made (the lists are then given
    // back and the result is none).
    void combine(ObjectList *partial, bool &ok)
    {
        ObjectList *joined = nullptr;
        if (pending == SELCOND_AND) {
            if (ObjectListGetCount(result) > 0 && ObjectListGetCount(partial) > 0) {
                joined = ObjectListAnd(result, partial);
                ok = ok && joined;
            }
        } else if (pending == SELCOND_OR && partial) {
            if (result) {
                joined = ObjectListOr(result, partial);
                ok = ok && joined;
            } else {
                joined = partial;
                partial = nullptr;
            }
        } else if (pending == SELCOND_OR) {
            joined = result;
            result = nullptr;
        } else {
            joined = partial;
            partial = nullptr;
        }
        ObjectListDelete(result);
        ObjectListDelete(partial);
        result = joined;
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

// The sort order of the SEL_Order running on this thread.
thread_local const SelectOrder *t_sortOrder = nullptr;

// Where an instance stands in a sort, ascending: its value, then the values
// of a type that has no order (kept as they came), then a missing value,
// then a missing attribute.
enum class Rank : uint8_t { Value, Unordered, NoValue, NoAttribute };

// The sort key of one instance, read once before the sort.
struct SortKey {
    InstElem *instance = nullptr;
    Rank rank = Rank::NoAttribute;
    bool text = false;  // texts before numbers, should one list hold both
    bool real = false;
    bool nan = false;  // NaN after every other number
    int64_t integer = 0;
    double floating = 0.0;
    const unsigned char *bytes = nullptr;
    DataType type = DT_UNKNOWN;
};

template <typename T>
T load(const void *pointer)
{
    T value;
    std::memcpy(&value, pointer, sizeof value);
    return value;
}

// The key of the instance's attribute at the position (its element's
// position of the sort attribute; -1 looks it up by the instance's element).
SortKey sort_key(InstElem *instance, ApplAttr *attribute, int32_t position)
{
    SortKey key;
    key.instance = instance;
    if (position < 0) {
        ApplElem *element = IE_GetApplElem(instance);
        position = element ? AE_GetAttrPosOfApplAttr(element, attribute) : -1;
        releaseRef(element);
    }
    InstAttr *value = position >= 0 ? IE_GetInstAttrByPos(instance, position) : nullptr;
    if (!value)
        return key;
    key.type = IA_GetDataType(value);
    const void *data = IA_GetFlag(value) ? IA_GetValue(value) : nullptr;
    // The instance keeps its attribute, and the value with it.
    releaseRef(value);
    if (!data) {
        key.rank = Rank::NoValue;
        return key;
    }
    key.rank = Rank::Value;
    switch (key.type) {
    case DT_STRING:
    case DT_DATE:
        key.text = true;
        key.bytes = static_cast<const unsigned char *>(data);
        break;
    case DT_SHORT: key.integer = load<int16_t>(data); break;
    case DT_BYTE: key.integer = load<uint8_t>(data); break;
    case DT_BOOLEAN: key.integer = load<uint8_t>(data) != 0 ? 1 : 0; break;
    case DT_LONG:
    case DT_ENUM: key.integer = load<int32_t>(data); break;
    case DT_LONGLONG: {
        const auto words = load<T_LONGLONG>(data);
        key.integer = static_cast<int64_t>((uint64_t(words.high) << 32) | words.low);
        break;
    }
    case DT_FLOAT:
    case DT_DOUBLE:
        key.real = true;
        key.floating = key.type == DT_FLOAT ? load<float>(data) : load<double>(data);
        key.nan = std::isnan(key.floating);
        break;
    default: key.rank = Rank::Unordered; break;
    }
    return key;
}

template <typename T>
int order_of(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Ascending order of two keys: a strict weak order, so that any sort can
// take it.  Unordered values compare equal among themselves.
int compare_keys(const SortKey &x, const SortKey &y)
{
    if (x.rank != y.rank)
        return x.rank < y.rank ? -1 : 1;
    if (x.rank != Rank::Value)
        return 0;
    if (x.text != y.text)
        return x.text ? -1 : 1;
    if (x.text) {
        const int difference =
            std::strcmp(reinterpret_cast<const char *>(x.bytes), reinterpret_cast<const char *>(y.bytes));
        return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
    }
    if (x.nan || y.nan)
        return x.nan == y.nan ? 0 : (x.nan ? 1 : -1);
    if (!x.real && !y.real)
        return order_of(x.integer, y.integer);
    const long double a = x.real ? x.floating : static_cast<long double>(x.integer);
    const long double b = y.real ? y.floating : static_cast<long double>(y.integer);
    return order_of(a, b);
}

void report_unordered(const SortKey &key, ApplAttr *attribute)
{
    char text[512];
    const char *attrName = AA_GetName(attribute, TRUE);
    const char *typeName = DataTypeToName(key.type);
    std::snprintf(text, sizeof text, "Unsupported datatype %s at SEL_Order for attribute %s", typeName ? typeName : "",
                  attrName ? attrName : "");
    IVREL_REPORT(AO_NOT_IMPLEMENTED, text);
}

// The element's listing under its select item.  A listing that gives
// nothing tells why by its last report: AO_NO_INSTELEM (an information) when
// nothing matches; any other (a failure, or a listing it cannot make)
// clears ok, so that a part is never taken for the whole.  Reports from
// before the listing do not count.
ObjectList *list_instances(ApplElem *element, bool &ok)
{
    ThreadErrorRecord *record = ERR_GetThreadError();
    const bool reportedBefore = record && record->occurred;
    if (record)
        record->occurred = 0;
    ObjectList *list = AE_ListInstElems(element);
    if (ObjectListGetCount(list) == 0 && record && record->occurred) {
        // Nothing matched: the listing's own information, or its note at
        // high debug levels.  Any other last report is a failure.
        const uint32_t last = ERR_GetLast();
        if (last != AO_NO_INSTELEM && last != AO_NOT_FOUND)
            ok = false;
    }
    if (record && reportedBefore)
        record->occurred = 1;
    return list;
}

// The list's instances that are not in the partial list, in the order of
// the element's listing without a select item; nullptr when none.
ObjectList *complement(ApplElem *element, ObjectList *partial, bool &ok)
{
    if (!AE_SelectInstElem(element, nullptr, 0, nullptr)) {
        ok = false;
        return nullptr;
    }
    ObjectList *all = list_instances(element, ok);
    ObjectList *rest = all ? ObjectListNot(all, partial) : nullptr;
    if (all && all->count > 0 && !rest)
        ok = false;  // the difference could not be made
    ObjectListDelete(all);
    return rest;
}

}  // namespace

extern "C" IVREL_API int SEL_OrderCompare(const void *first, const void *second) noexcept
{
    const SelectOrder *order = t_sortOrder;
    if (!order || !first || !second)
        return 0;
    const SortKey x = sort_key(*static_cast<InstElem *const *>(first), order->attribute, -1);
    const SortKey y = sort_key(*static_cast<InstElem *const *>(second), order->attribute, -1);
    if (x.rank == Rank::Unordered)
        report_unordered(x, order->attribute);
    else if (y.rank == Rank::Unordered)
        report_unordered(y, order->attribute);
    const int result = compare_keys(x, y);
    return order->ascending ? result : -result;
}

extern "C" IVREL_API ivbool SEL_Order(Selection *selection, ApplElem *element, ObjectList *list) noexcept
{
    IVREL_CHECK_OBJ_FMT(selection, OBJ_SELECTION, kSelection, kWrongSelection, FALSE);
    if (!list || list->count < 2 || SEL_GetSortOrderCount(selection) == 0)
        return TRUE;
    const SelectOrder *order = SEL_GetSortOrder(selection, 0);
    if (!order)
        return FALSE;
    // Every key is read once; the sort itself touches only the keys, so it
    // needs no shared sort item and sorts on several threads never meet.
    const int32_t position =
        element && getObjType(element) == OBJ_APPLELEM ? AE_GetAttrPosOfApplAttr(element, order->attribute) : -1;
    SortKey *keys = static_cast<SortKey *>(std::malloc(sizeof(SortKey) * static_cast<size_t>(list->count)));
    if (!keys) {
        IVREL_REPORT(AO_NO_MEMORY, "SEL_Order");
        return FALSE;
    }
    bool unordered = false;
    for (int32_t i = 0; i < list->count; ++i) {
        auto *instance = static_cast<InstElem *>(list->objects[i]);
        new (&keys[i]) SortKey(sort_key(instance, order->attribute, position));
        // A type without an order is reported once per sort.
        if (keys[i].rank == Rank::Unordered && !unordered) {
            unordered = true;
            report_unordered(keys[i], order->attribute);
        }
    }
    const bool ascending = order->ascending != 0;
    // Stable: values without an order, and equal keys, keep their places
    // relative to each other.
    std::stable_sort(keys, keys + list->count, [ascending](const SortKey &x, const SortKey &y) {
        const int result = compare_keys(x, y);
        return ascending ? result < 0 : result > 0;
    });
    for (int32_t i = 0; i < list->count; ++i)
        list->objects[i] = keys[i].instance;
    std::free(keys);
    return TRUE;
}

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
            flags = last ? ShortStreamCreate(rows > 0 ? rows : 1) : nullptr;
            last = last && flags;
        }
        const T_LONGLONG unit = AA_GetUnitId(attribute);
        const bool inUnit = unit.low || unit.high;
        last = last && SEQ_SetUnitId(values, unit.low, unit.high);
        const T_LONGLONG elemId{static_cast<uint32_t>(AE_GetId(element)), AE_GetId(element) < 0 ? 0xFFFFFFFFu : 0u};
        ShortStream *columnFlags = flags;
        if (last) {
            last = SEL_AppendSelectedAttrValue(selection, elemId.low, elemId.high, values, AA_GetName(attribute, TRUE),
                                               type, flags);
            flags = nullptr;  // taken over, also by a failed append
        }
        if (last && list) {
            const int32_t position = AE_GetAttrPosOfApplAttr(element, attribute);
            for (int32_t i = 0; i < rows; ++i) {
                auto *instance = static_cast<InstElem *>(list->objects[i]);
                InstAttr *value = position >= 0 && instance ? IE_GetInstAttrByPos(instance, position) : nullptr;
                if (!value)
                    continue;
                void *converted = inUnit ? IA_GetValueInUnit(value, unit) : nullptr;
                const void *data = inUnit ? converted : IA_GetValue(value);
                if (data && SEQ_SetElement(values, i, data) && columnFlags)
                    ShortStreamSetElement(columnFlags, i, static_cast<int16_t>(IA_GetFlag(value)));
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

namespace {

// The evaluation of SEL_Execute; ok becomes false when a step fails.
ObjectList *execute(Selection *selection, ApplElem *element, bool buildColumns, bool &ok);

// The operand of a condition whose operand is an application element: the
// values of the first result column of that element's selection, evaluated
// on it (a new reference), or nullptr.  A failed evaluation clears ok.
void *sub_query_operand(ApplElem *element, ApplElem *valueElement, const SelectionItem *item, bool &ok)
{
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
    bool subOk = true;
    if (ObjectList *listed = execute(sub, valueElement, true, subOk)) {
        ObjectListDelete(listed);
        if (ObjectList *columns = SEL_ListAttrValues(sub)) {
            if (ObjectListGetCount(columns) > 0 && columns->objects[0])
                operand = VAR_GetValue(static_cast<Variable *>(columns->objects[0]), TRUE);
            ObjectListDelete(columns);
        }
    }
    if (!subOk)
        ok = false;
    releaseRef(sub);
    return operand;
}

ObjectList *execute(Selection *selection, ApplElem *element, bool buildColumns, bool &ok)
{
    ok = AE_SetSelection(element, nullptr) != FALSE;
    Walk walk;
    bool negate = false;  // a NOT waits for the condition or group it negates
    // A partial list, negated when a NOT went before it, combined with the
    // result.
    auto take = [&](ObjectList *partial) {
        if (negate && ok) {
            ObjectList *rest = complement(element, partial, ok);
            ObjectListDelete(partial);
            partial = rest;
        }
        negate = false;
        walk.combine(partial, ok);
    };
    if (SEL_GetCount(selection) == 0) {
        if (ok)
            walk.result = list_instances(element, ok);
    } else {
        for (SelectionItem *item = SEL_MoveToTop(selection); item && ok; item = SEL_MoveRelative(selection, 1)) {
            const int32_t code = item->condition;
            if (code == SELCOND_AND || code == SELCOND_OR) {
                walk.pending = code;
            } else if (code == SELCOND_NOT) {
                negate = !negate;
            } else if (code == SELCOND_CLOSE) {
                continue;
            } else if (code == SELCOND_OPEN) {
                Selection *sub = SEL_Create("subSelect");
                if (!sub)
                    continue;
                for (int32_t depth = 1; (item = SEL_MoveRelative(selection, 1)) != nullptr;) {
                    depth += item->condition == SELCOND_OPEN ? 1 : item->condition == SELCOND_CLOSE ? -1 : 0;
                    if (depth == 0)
                        break;
                    if (!SEL_AppendItem(sub, item->attrName, item->condition, item->operand)) {
                        ok = false;
                        break;
                    }
                }
                ObjectList *partial = ok ? execute(sub, element, false, ok) : nullptr;
                // The group's evaluation leaves its selection on the element;
                // the walk goes on with the element's select item only.
                AE_SetSelection(element, nullptr);
                releaseRef(sub);
                take(partial);
                if (!item)
                    break;
            } else {
                void *operand = item->operand;
                if (operand && getObjType(operand) == OBJ_APPLELEM)
                    operand = sub_query_operand(element, static_cast<ApplElem *>(operand), item, ok);
                else
                    increaseRef(operand);
                if (ok)
                    ok = AE_SelectInstElem(element, item->attrName, code, operand) != FALSE;
                ObjectList *partial = ok ? list_instances(element, ok) : nullptr;
                releaseRef(operand);
                take(partial);
            }
        }
    }
    if (walk.result && walk.result->count == 0) {
        ObjectListDelete(walk.result);
        walk.result = nullptr;
    }
    if (ok && walk.result && SEL_GetSortOrderCount(selection) > 0)
        ok = SEL_Order(selection, element, walk.result) != FALSE;
    if (ok && buildColumns && SEL_GetSelectAttrCount(selection) > 0)
        ok = SEL_CreateAttrList(selection, element, walk.result) != FALSE;
    if (ok)
        ok = AE_SetSelection(element, selection) != FALSE;
    if (!ok) {
        // A failed step leaves no result that could pass for a whole one.
        ObjectListDelete(walk.result);
        walk.result = nullptr;
        IVREL_EVENT();
    }
    return walk.result;
}

}  // namespace

extern "C" IVREL_API ObjectList *SEL_Execute(Selection *selection, ApplElem *element, ivbool buildColumns) noexcept
{
    IVREL_CHECK_OBJ_FMT(selection, OBJ_SELECTION, kSelection, kWrongSelection, nullptr);
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, nullptr);
    bool ok = true;
    return execute(selection, element, buildColumns != FALSE, ok);
}
