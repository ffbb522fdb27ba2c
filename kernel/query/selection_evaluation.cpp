// The kernel's own evaluation of a selection over an element's instances:
// the condition walk, the sort by the first sort order and the result
// columns.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>
#include <vector>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/pointer_set.h"
#include "objects/report.h"
#include "query/select_operand.h"
#include "instances/stored_row.h"
#include "foundation/values/value_match.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"
#include "platform/thread.h"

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
    // back and the result is none).  `disjoint`: the partial list is empty
    // because it was listed within the result (see Within) and its own
    // listing held rows, none of them in the result: the join is then the
    // empty list ObjectListAnd makes of disjoint lists.
    void combine(ObjectList *partial, bool &ok, bool disjoint = false)
    {
        ObjectList *joined = nullptr;
        if (pending == SELCOND_AND) {
            if (ObjectListGetCount(result) > 0 && ObjectListGetCount(partial) > 0) {
                joined = ObjectListAnd(result, partial);
                ok = ok && joined;
            } else if (disjoint && ObjectListGetCount(result) > 0) {
                joined = ivrel::object_list_with_room(0);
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

using ivrel::kind_of;

// Whether a pass reads the members of an instance's attribute collection in
// place.  The pass holds the element and its pool from its start to its end
// (a load or another thread's change of the element waits for it), so in
// multi-threaded mode too the values are read where they lie; only a
// collection that another thread owns at the time (that thread works on the
// instance's attributes) is reached through the attaching getters, which
// wait for it.  `multi` and `self`: the mode and the calling thread, read
// once for the pass.
inline bool readable_in_place(const Collection *attributes, bool multi, uint32_t self)
{
    if (!multi)
        return true;
    const uint32_t owner = ivrel::collection_owner(attributes);
    return owner == 0 || owner == self;
}

// The instance's attribute at a position when it can be read in place (the
// instance keeps its attribute, and the value with it, so no reference is
// taken); nullptr when the instance has no attribute collection, holes in
// it, none at the position, a slot there that is no attribute, or a
// collection that another thread owns (see readable_in_place).
InstAttr *attribute_in_place(InstElem *instance, int32_t position)
{
    if (kind_of(instance) != OBJ_INSTELEM)
        return nullptr;
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes || !readable_in_place(attributes, isMultithreaded() != FALSE, plat::thread_id()))
        return nullptr;
    int32_t count = 0;
    void *const *members = ivrel::collection_members(attributes, count, false);
    if (!members || position < 0 || position >= count || kind_of(members[position]) != OBJ_INSTATTR)
        return nullptr;
    return static_cast<InstAttr *>(members[position]);
}

// The data type and value of an attribute as a condition reads them: an
// undefined value counts as no value.
void read_value(InstAttr *attribute, const void *&value, DataType &type)
{
    if (attribute->flags & ivrel::kIaBound) {
        // The cell holds the column: the value lies in the column.
        type = IA_GetDataType(attribute);
        value = IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr;
        return;
    }
    type = attribute->dataType;
    value = attribute->valueFlags ? ivrel::value_pointer(attribute) : nullptr;
}

// The value at a position of the stored row a loaded instance still keeps,
// as the attribute made of the row would give it in place (an undefined
// cell: no value); false when the row does not answer (the attributes are
// made, or the row keeps no cell there), and for anything but an instance.
// No attribute object is made.  The row lies in the instance's own block
// and its cells never change: a thread that makes the attributes meanwhile
// only copies them, and a change comes only after that, to the attributes.
// So the value stays valid while the instance lives, in either mode.
inline bool row_value(const InstElem *instance, int32_t position, const void *&value, DataType &type)
{
    ivrel::RowCell cell{};
    if (kind_of(instance) != OBJ_INSTELEM ||
        ivrel::read_stored_cell(instance, position, cell) != ivrel::RowAnswer::kCell)
        return false;
    value = cell.defined ? cell.value : nullptr;
    type = cell.dataType;
    return true;
}

// The value of an instance's attribute at a position: from the stored row
// the instance keeps, else read in place where it can be, else through
// IE_GetInstAttrByPos, which reports as it always does.  False when the
// instance has no attribute there.
bool attribute_value(InstElem *instance, int32_t position, const void *&value, DataType &type)
{
    if (row_value(instance, position, value, type))
        return true;
    if (InstAttr *attribute = attribute_in_place(instance, position)) {
        read_value(attribute, value, type);
        return true;
    }
    InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
    if (!attribute)
        return false;
    type = IA_GetDataType(attribute);
    value = IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr;
    releaseRef(attribute);
    return true;
}

// Passes over many instances read them in batches, stage by stage: each
// stage asks for the memory the next one reads for the whole batch at once,
// so that the fetches overlap instead of following one another.
constexpr int32_t kBatch = 128;

void prefetch_instance(const InstElem *instance)
{
    if (!instance)
        return;
    // The fields read lie in the first 64 bytes: the record's start and
    // its last field read cover them.
    __builtin_prefetch(instance);
    __builtin_prefetch(&instance->flags);
}

void prefetch_attribute(const InstAttr *attribute)
{
    if (!attribute)
        return;
    __builtin_prefetch(attribute);
    __builtin_prefetch(&attribute->value.doubleValue);
}

// How many batches ahead of the one being read a pass over a pool fetches
// the instances.
constexpr int32_t kAhead = 3;

// Fetches ahead of the batch at `base` of a pass over pool members, so that
// each stage reads only what an earlier batch fetched: the instances
// kAhead batches on and, where attributes are read in place, the attribute
// collections of the batch after next and the slot records of the next
// batch's collections.
void prefetch_ahead(void *const *members, int32_t count, int32_t base)
{
    for (int32_t i = base + kAhead * kBatch; i < base + (kAhead + 1) * kBatch && i < count; ++i)
        prefetch_instance(static_cast<InstElem *>(members[i]));
    for (int32_t stage = 1; stage < kAhead; ++stage) {
        const bool record = stage == kAhead - 1;
        for (int32_t i = base + stage * kBatch; i < base + (stage + 1) * kBatch && i < count; ++i) {
            auto *instance = static_cast<InstElem *>(members[i]);
            if (kind_of(instance) != OBJ_INSTELEM)
                continue;
            const uintptr_t word = instance->attributeWord.load(std::memory_order_relaxed);
            if (word & 1) {
                // A stored row: its plan, flags and first cells.
                if (record) {
                    const auto *row = reinterpret_cast<const char *>(word & ~uintptr_t{1});
                    __builtin_prefetch(row);
                    __builtin_prefetch(row + 64);
                }
                continue;
            }
            ivrel::collection_prefetch(reinterpret_cast<Collection *>(word), record);
        }
    }
}

// A value a pass read of one instance: `read` false when it is to be asked
// through the getter (see attribute_value), else the value (nullptr: none)
// and its data type.
struct ReadValue {
    const void *value;
    DataType type;
    bool read;
};

// The values at one position of a batch of instances: from the stored rows
// the instances keep (see row_value), else from their attributes in place
// where they can be read so (see attribute_in_place); not read otherwise.
void values_in_place(InstElem *const *instances, int32_t count, int32_t position, ReadValue *values)
{
    const bool multi = isMultithreaded() != FALSE;
    const uint32_t self = multi ? plat::thread_id() : 0;
    Collection *collections[kBatch];
    bool anyMade = false;
    for (int32_t k = 0; k < count; ++k) {
        InstElem *instance = instances[k];
        ReadValue &one = values[k];
        one = ReadValue{nullptr, DT_UNKNOWN, false};
        one.read = row_value(instance, position, one.value, one.type);
        collections[k] =
            !one.read && kind_of(instance) == OBJ_INSTELEM ? ivrel::instance_attributes(instance) : nullptr;
        if (collections[k]) {
            anyMade = true;
            ivrel::collection_prefetch(collections[k], true);
        }
    }
    // A batch of stored rows only (a loaded pool) is read whole.
    if (!anyMade)
        return;
    for (int32_t k = 0; k < count; ++k) {
        if (collections[k] && !readable_in_place(collections[k], multi, self))
            collections[k] = nullptr;
        ivrel::collection_prefetch(collections[k], false);
    }
    void *const *slots[kBatch];
    int32_t slotCounts[kBatch];
    for (int32_t k = 0; k < count; ++k) {
        slots[k] = collections[k] ? ivrel::collection_members(collections[k], slotCounts[k], false) : nullptr;
        if (slots[k] && position >= 0 && position < slotCounts[k])
            __builtin_prefetch(&slots[k][position]);
        else
            slots[k] = nullptr;
    }
    InstAttr *attributes[kBatch];
    for (int32_t k = 0; k < count; ++k) {
        attributes[k] = slots[k] ? static_cast<InstAttr *>(slots[k][position]) : nullptr;
        prefetch_attribute(attributes[k]);
    }
    for (int32_t k = 0; k < count; ++k) {
        if (attributes[k] && kind_of(attributes[k]) == OBJ_INSTATTR) {
            read_value(attributes[k], values[k].value, values[k].type);
            values[k].read = true;
        }
    }
}

// The values of a batch as the match judges them at once, when each was read
// and all are of the match's data type (a pass over a loaded pool, or over
// instances made alike); false when they are not so (the caller then
// judges each).
bool judge_batch(const ivrel::ValueMatch &match, DataType type, const ReadValue *values, int32_t count, bool *results)
{
    const void *read[kBatch];
    for (int32_t k = 0; k < count; ++k) {
        if (!values[k].read || values[k].type != type)
            return false;
        read[k] = values[k].value;
    }
    match.holds_each(read, type, count, results);
    return true;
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

void fill_key(SortKey &key, const void *data);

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
    const void *data = nullptr;
    if (position < 0 || !attribute_value(instance, position, data, key.type))
        return key;
    fill_key(key, data);
    return key;
}

// The key of an instance whose value a pass read.
SortKey sort_key(InstElem *instance, const ReadValue &read)
{
    SortKey key;
    key.instance = instance;
    key.type = read.type;
    fill_key(key, read.value);
    return key;
}

// The rank and value of a key from the value read (nullptr: none) and the
// key's data type.
void fill_key(SortKey &key, const void *data)
{
    if (!data) {
        key.rank = Rank::NoValue;
        return;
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

constexpr uint32_t kDriverFilters = 0x1;  // driver selection word: the kernel filters
constexpr int32_t kLocalColumnBase = 39;

// The end of a listing that found nothing, as the element's listing ends it:
// AO_NO_INSTELEM (an information) unless another failure is pending, which
// is followed by AO_EVENT.
void report_no_instances(ApplElem *element)
{
    const uint32_t number = ERR_GetLast() & 0xFFFF;
    if (!ERR_isOccured() || number == 1500 || number == 0 || number == 1 || number == 9073)
        IVREL_REPORT(AO_NO_INSTELEM, name_of(element));
    else
        IVREL_EVENT();
}

// Whether the element's listing is the plain one: the pool (after a load)
// filtered by the select item alone, with no selection, no instance to
// select by reference and no user group to filter by.
bool plain_listing(const ApplElem *element)
{
    return !element->selection && !element->selectByRefInstance && !element->userGroup;
}

// Instances a listing leaves out, by identity.
using Excluded = std::unordered_set<const void *>;

// An object list holding the instances with a reference each; nullptr with
// AO_NO_MEMORY when there is no room.
ObjectList *list_of(const std::vector<InstElem *> &instances)
{
    ObjectList *list = ivrel::object_list_with_room(static_cast<int32_t>(instances.size()));
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "SEL_Execute");
        return nullptr;
    }
    for (size_t i = 0; i < instances.size(); ++i) {
        increaseRef(instances[i]);
        list->objects[i] = instances[i];
    }
    return list;
}

// The matches of a condition that a pass over the pool for an earlier
// condition found on the way: valid while the pool stays as that pass left
// it and no load runs between.
struct Foreseen {
    const SelectionItem *item = nullptr;
    int32_t position = -1;  // of the condition's attribute
    DataType type = DT_UNKNOWN;
    std::unique_ptr<ivrel::ValueMatch> match;
    bool nullTest = false;
    bool valid = true;
    std::vector<InstElem *> matches;  // no references: the pool holds them
};

// What an evaluation knows of the conditions ahead of the one being listed.
// A pass over a pool that no later load can change (the element holds all
// its stored instances) reads the values of the condition items that follow
// (up to a group or a sub-query) as well, so that a run of conditions costs
// one pass; each later condition still sets the select item, loads and
// reports as its own listing would.
struct Foresight {
    std::vector<const SelectionItem *> upcoming;  // set before each listing
    Collection *pool = nullptr;                   // the pool as the pass left it
    int32_t count = -1;
    uint64_t changes = 0;
    std::vector<Foreseen> seen;

    const Foreseen *find(Collection *current, int32_t members, const SelectionItem *item) const
    {
        if (!item || current != pool || members != count || ivrel::collection_changes(current) != changes)
            return nullptr;
        for (const Foreseen &one : seen)
            if (one.item == item && one.valid)
                return &one;
        return nullptr;
    }
};

// The position of the element's attribute of that name as
// AE_GetApplAttrPosByName finds it, without its report; -1 when none.
int32_t quiet_position(ApplElem *element, const char *name)
{
    const int32_t count = AE_GetApplAttrCount(element);
    for (int32_t p = 0; p < count; ++p) {
        ApplAttr *attribute = AE_GetApplAttrByPos(element, p);
        const bool same = attribute && AA_CompareName(attribute, name, 0) == 0;
        releaseRef(attribute);
        if (same)
            return p;
    }
    return -1;
}

// Sets up the conditions ahead for a pass: those whose values can be judged
// without any report (a number against a Generic, a large set, a null test)
// on an attribute the element has.
void foresee(ApplElem *element, Foresight &ahead)
{
    ahead.seen.clear();
    ahead.pool = nullptr;
    try {
        for (const SelectionItem *item : ahead.upcoming) {
            if (!item->attrName)
                continue;
            const int32_t position = quiet_position(element, item->attrName);
            if (position < 0)
                continue;
            ApplAttr *attribute = AE_GetApplAttrByPos(element, position);
            const DataType type = attribute ? AA_GetDataType(attribute) : DT_UNKNOWN;
            releaseRef(attribute);
            // A text operand is left to the condition's own listing, which
            // checks it and reports what it refuses.
            if (ivrel::operand_has_text(type, item->condition, item->operand) || ivrel::element_type_of(type))
                continue;
            Foreseen &one = ahead.seen.emplace_back();
            one.item = item;
            one.position = position;
            one.type = type;
            one.match = std::make_unique<ivrel::ValueMatch>(type, item->condition, item->operand);
            one.nullTest = item->condition == SELCOND_IS_NULL || item->condition == SELCOND_IS_NOT_NULL;
            one.valid = one.nullTest || one.match->prepared() || one.match->hashed();
            if (!one.valid)
                ahead.seen.pop_back();
        }
    } catch (const std::bad_alloc &) {
        ahead.seen.clear();
    }
}

// Judges a batch of instances under the conditions ahead; a value that the
// condition could only judge with a report, or an attribute not read in
// place, gives that condition up.
void judge_ahead(Foresight &ahead, InstElem *const *rows, int32_t count)
{
    ReadValue values[kBatch];
    for (Foreseen &one : ahead.seen) {
        if (!one.valid)
            continue;
        values_in_place(rows, count, one.position, values);
        bool holds[kBatch];
        if (judge_batch(*one.match, one.type, values, count, holds)) {
            try {
                for (int32_t k = 0; k < count; ++k)
                    if (holds[k])
                        one.matches.push_back(rows[k]);
            } catch (const std::bad_alloc &) {
                one.valid = false;
                std::vector<InstElem *>().swap(one.matches);
            }
            continue;
        }
        for (int32_t k = 0; k < count && one.valid; ++k) {
            if (!values[k].read) {
                one.valid = false;
                break;
            }
            const void *value = values[k].value;
            const DataType type = values[k].type;
            if (value && type != one.type && !one.nullTest) {
                one.valid = false;
                break;
            }
            if (one.match->holds(value, type)) {
                try {
                    one.matches.push_back(rows[k]);
                } catch (const std::bad_alloc &) {
                    one.valid = false;
                }
            }
        }
        if (!one.valid)
            std::vector<InstElem *>().swap(one.matches);
    }
}

// A listing that is to be joined by AND with the result so far: only what
// the join keeps of it matters, so the plain listing keeps only the
// instances that are in `result` (no reference taken to the others, no
// list of them to join).  `applied` tells that the listing was narrowed so,
// `rows` whether the listing held rows before it was narrowed (what its own
// reports and the evaluation's last report go by).
struct Within {
    const ObjectList *result = nullptr;
    bool applied = false;
    bool rows = false;
};

// Keeps of `kept` the instances that are in the list; false (nothing
// changed) when there is no room for its lookup.
bool keep_within(std::vector<InstElem *> &kept, const ObjectList *list)
{
    ivrel::PointerSet members;
    const int32_t count = ObjectListGetCount(list);
    if (!members.reserve(static_cast<size_t>(count)))
        return false;
    for (int32_t i = 0; i < count; ++i)
        members.insert(list->objects[i]);
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](InstElem *one) { return !members.contains(one); }),
               kept.end());
    return true;
}

// The plain listing of the element (see plain_listing) as AE_ListInstElems
// makes it, with the same load, removals and reports, in one pass over the
// pool that reads each value in place and takes references only to the
// instances it keeps.  The instances in `excluded` (may be none) are then
// left out: an empty list (count 0) when the listing held only those.
// With `ahead` (and the select item `current` it may know), a condition
// whose matches an earlier pass found is answered from them, and a new pass
// reads the conditions ahead as well.  `listedNothing` tells that the
// listing itself gave nothing (reported as the listing reports it).  With
// `within` (not with `excluded`) the listing is narrowed to the instances of
// its result (see Within): an empty list (count 0) when none of them is
// there.  A want of memory clears ok.
ObjectList *list_pool(ApplElem *element, const Excluded *excluded, Foresight *ahead, const SelectionItem *current,
                      bool &listedNothing, bool &ok, Within *within = nullptr)
{
    ivrel::attach_unless_owner(element, element->owner);
    const uint32_t word = AE_GetDriverSelection(element);
    const bool wasEmpty = !element->pool || COL_GetCount(element->pool) == 0;
    // The driver filters the load itself: the kernel keeps what comes.
    const bool trustDriver = !(word & kDriverFilters) && wasEmpty && AE_GetBeId(element) != kLocalColumnBase;
    const char *attrName = element->selectItem.attrName;
    // A condition the kernel cannot judge is refused before anything is
    // loaded for it.
    if (!trustDriver && attrName && !ivrel::select_item_readable(element)) {
        ok = false;
        listedNothing = true;
        return nullptr;
    }
    // A load that cannot reach the driver leaves the pool as it is.
    const bool idleLoad = !(element->flags & ivrel::kAeVirtual) &&
                          (element->flags & (ivrel::kAeLoaded | ivrel::kAeAllLoaded | ivrel::kAeInstancesLoaded)) != 0;
    if (!AE_LoadInstances(element, FALSE)) {
        // A virtual element, or one without a driver, has nothing to load:
        // its pool is all it has.  A failed load from a driver may have
        // pooled part of the stored rows, which would answer as if they were
        // all: the listing fails with the load's report.
        if (element->driver && !(element->flags & ivrel::kAeVirtual)) {
            ok = false;
            listedNothing = true;
            return nullptr;
        }
        IVREL_EVENT();
    }
    // A load that may have reached the driver may have changed the pooled
    // instances: what earlier passes found no longer counts.
    if (ahead && !idleLoad)
        ahead->pool = nullptr;
    if (excluded)
        ahead = nullptr;

    std::vector<InstElem *> kept, leaving;
    int32_t listed = 0;
    bool filtered = false;
    bool memory = true;
    if (Collection *pool = AE_GetPool(element)) {
        ivrel::HeldCollection held(pool);
        int32_t count = 0;
        void *const *members = ivrel::collection_members(pool, count, true);
        int32_t position = -1;
        bool looked = false;
        bool answered = false;
        const Foreseen *seen = ahead && idleLoad ? ahead->find(pool, count, current) : nullptr;
        if (seen && count > 0) {
            // An earlier pass read this condition over this very pool.
            listed = count;
            if (!trustDriver && attrName) {
                position = AE_GetApplAttrPosByName(element, attrName, 0);
                looked = true;
                // The select item holds this very condition (an equal one
                // kept from before is judged anew).
                if (position >= 0 && position == seen->position && element->selectItem.value == seen->item->operand &&
                    element->selectItem.condition == seen->item->condition) {
                    try {
                        kept = seen->matches;
                        filtered = true;
                        answered = true;
                    } catch (const std::bad_alloc &) {
                        memory = false;
                    }
                }
            }
        }
        // A pool that holds every stored instance stays as it is through the
        // loads of the conditions ahead: they are read in this pass too.
        const bool reading = !answered && memory && ahead && (element->flags & ivrel::kAeAllLoaded) && count > 0;
        if (reading)
            foresee(element, *ahead);
        std::optional<ivrel::ValueMatch> match;
        DataType matchType = DT_UNKNOWN;  // the data type the match was prepared for
        int32_t elementType = 0;          // a sequence compared by its elements: their type
        try {
            InstElem *rows[kBatch];
            ReadValue values[kBatch];
            if (!answered && memory) {
                listed = 0;
                for (int32_t i = 0; i < kAhead * kBatch && i < count; ++i)
                    prefetch_instance(static_cast<InstElem *>(members[i]));
            }
            for (int32_t base = 0; base < count && !answered && memory; base += kBatch) {
                const int32_t n = std::min(kBatch, count - base);
                prefetch_ahead(members, count, base);
                int32_t m = 0;
                for (int32_t j = 0; j < n; ++j) {
                    auto *instance = static_cast<InstElem *>(members[base + j]);
                    const bool waiting = kind_of(instance) == OBJ_INSTELEM
                                             ? (instance->flags & ivrel::kIeWaitingForDelete) != 0
                                             : IE_IsWaitingForDelete(instance) != FALSE;
                    if (waiting) {
                        // Leaves the pool once the pass is over.
                        leaving.push_back(instance);
                        continue;
                    }
                    if (listed++ == 0 && !trustDriver && attrName) {
                        // The filter is set up once something is listed.
                        if (!looked)
                            position = AE_GetApplAttrPosByName(element, attrName, 0);
                        if (position >= 0) {
                            ApplAttr *selected = AE_GetApplAttrByPos(element, position);
                            // The condition prepared once: a large set is
                            // looked up, an operand brought to the values'
                            // type.
                            matchType = selected ? AA_GetDataType(selected) : DT_UNKNOWN;
                            elementType = ivrel::element_type_of(matchType);
                            match.emplace(elementType ? elementType : matchType, element->selectItem.condition,
                                          element->selectItem.value);
                            releaseRef(selected);
                            filtered = true;
                        }
                    }
                    if (!excluded || !excluded->count(instance))
                        rows[m++] = instance;
                }
                if (reading)
                    judge_ahead(*ahead, rows, m);
                if (!filtered) {
                    kept.insert(kept.end(), rows, rows + m);
                    continue;
                }
                if (elementType) {
                    // A reference to many instances (or a sequence of whole
                    // numbers) meets the condition by its elements.
                    for (int32_t k = 0; k < m; ++k) {
                        InstAttr *attribute = IE_GetInstAttrByPos(rows[k], position);
                        const bool defined =
                            attribute && IA_GetFlag(attribute) && IA_GetDataType(attribute) == matchType;
                        const void *sequence = defined ? IA_GetValue(attribute) : nullptr;
                        if (attribute && ivrel::holds_by_elements(*match, elementType, sequence,
                                                                  sequence ? IA_GetLength(attribute) : 0))
                            kept.push_back(rows[k]);
                        releaseRef(attribute);
                    }
                    continue;
                }
                values_in_place(rows, m, position, values);
                bool holds[kBatch];
                if (judge_batch(*match, matchType, values, m, holds)) {
                    for (int32_t k = 0; k < m; ++k)
                        if (holds[k])
                            kept.push_back(rows[k]);
                    continue;
                }
                for (int32_t k = 0; k < m; ++k) {
                    const void *value = values[k].value;
                    DataType type = values[k].type;
                    if (!values[k].read && !attribute_value(rows[k], position, value, type))
                        continue;
                    if (match->holds(value, type))
                        kept.push_back(rows[k]);
                }
            }
        } catch (const std::bad_alloc &) {
            memory = false;
        }
        // Instances waiting for delete leave the pool.
        for (InstElem *instance : leaving) {
            increaseRef(instance);
            AE_RemoveInstElem(element, instance);
            releaseRef(instance);
        }
        if (reading && memory) {
            // The pool as this pass leaves it, for the conditions ahead.
            ivrel::collection_members(pool, ahead->count, true);
            ahead->changes = ivrel::collection_changes(pool);
            ahead->pool = pool;
        }
        releaseRef(pool);
    }
    const bool keptAny = !kept.empty();
    if (filtered && !keptAny && memory && GetDebugLevel() > 20)
        IVREL_REPORT(AO_NOT_FOUND, "Selected instances.");
    bool narrowed = false;
    if (within && !excluded && memory && keptAny) {
        try {
            narrowed = keep_within(kept, within->result);
        } catch (...) {
            narrowed = false;  // the predicate cannot throw; kept as listed
        }
        within->applied = narrowed;
        within->rows = keptAny;
    }

    // With instances left out, a listing that held only those is an empty
    // list rather than none; so is a narrowed listing that kept none.
    const bool some = !kept.empty() || (excluded && listed > 0) || narrowed;
    ObjectList *list = nullptr;
    if (!memory)
        IVREL_REPORT(AO_NO_MEMORY, "SEL_Execute");
    else if (some)
        list = list_of(kept);
    if (!memory || (some && !list))
        ok = false;
    listedNothing = !list;
    if (listedNothing)
        report_no_instances(element);
    return list;
}

// The element's listing under its select item.  A listing that gives
// nothing tells why by its last report: AO_NO_INSTELEM (an information) when
// nothing matches; any other (a failure, or a listing it cannot make)
// clears ok, so that a part is never taken for the whole.  Reports from
// before the listing do not count.  With `excluded` (the plain listing
// only) those instances are left out; `ahead` and `current` as list_pool
// takes them.
ObjectList *list_instances(ApplElem *element, bool &ok, const Excluded *excluded = nullptr, Foresight *ahead = nullptr,
                           const SelectionItem *current = nullptr, Within *within = nullptr)
{
    ThreadErrorRecord *record = ERR_GetThreadError();
    const bool reportedBefore = record && record->occurred;
    if (record)
        record->occurred = 0;
    ObjectList *list = nullptr;
    bool listedNothing = false;
    if (plain_listing(element)) {
        list = list_pool(element, excluded, ahead, current, listedNothing, ok, within);
    } else {
        list = AE_ListInstElems(element);
        listedNothing = ObjectListGetCount(list) == 0;
    }
    if (listedNothing && record && record->occurred) {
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
// the element's listing without a select item; nullptr when none
// (`ahead`: see list_pool).
ObjectList *complement(ApplElem *element, ObjectList *partial, Foresight *ahead, bool &ok)
{
    if (!AE_SelectInstElem(element, nullptr, 0, nullptr)) {
        ok = false;
        return nullptr;
    }
    if (plain_listing(element)) {
        // One pass that leaves the partial list's instances out.
        Excluded excluded;
        try {
            for (int32_t i = 0; i < ObjectListGetCount(partial); ++i)
                excluded.insert(partial->objects[i]);
        } catch (const std::bad_alloc &) {
            IVREL_REPORT(AO_NO_MEMORY, "SEL_Execute");
            ok = false;
            return nullptr;
        }
        return list_instances(element, ok, &excluded, ahead);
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
    // The keys are read in batches, from the stored rows or the attributes
    // in place where they can be (see values_in_place), else through the
    // getters.
    InstElem *rows[kBatch];
    ReadValue values[kBatch];
    for (int32_t base = 0; base < list->count; base += kBatch) {
        const int32_t n = std::min(kBatch, list->count - base);
        for (int32_t k = 0; k < n; ++k)
            rows[k] = static_cast<InstElem *>(list->objects[base + k]);
        if (position >= 0) {
            for (int32_t k = 0; k < n; ++k)
                prefetch_instance(rows[k]);
            values_in_place(rows, n, position, values);
        } else {
            std::fill(values, values + n, ReadValue{nullptr, DT_UNKNOWN, false});
        }
        for (int32_t k = 0; k < n; ++k) {
            SortKey &key = keys[base + k];
            if (values[k].read)
                new (&key) SortKey(sort_key(rows[k], values[k]));
            else
                new (&key) SortKey(sort_key(rows[k], order->attribute, position));
            // A type without an order is reported once per sort.
            if (key.rank == Rank::Unordered && !unordered) {
                unordered = true;
                report_unordered(key, order->attribute);
            }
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
    bool built = false, last = false, every = true;
    for (int32_t a = 0; a < count && every; ++a) {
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
                // A value the stored row holds is taken from there as its
                // attribute would give it (loaded and defined), no attribute
                // made.  A value in a unit is converted by the attribute, and
                // a value the row lacks is asked of it (its reader asks the
                // driver first).
                ivrel::RowCell cell{};
                if (!inUnit && position >= 0 && kind_of(instance) == OBJ_INSTELEM &&
                    ivrel::stored_row_cell(instance, position, cell) == ivrel::RowAnswer::kCell && cell.defined) {
                    if (SEQ_SetElement(values, i, cell.value) && columnFlags)
                        ShortStreamSetElement(columnFlags, i, static_cast<int16_t>(ivrel::kValueDefined));
                    continue;
                }
                // In place where it can be (see attribute_in_place), else
                // through the getter, which reports as it always does.
                InstAttr *value = position >= 0 && instance ? attribute_in_place(instance, position) : nullptr;
                if (value)
                    increaseRef(value);
                else if (position >= 0 && instance)
                    value = IE_GetInstAttrByPos(instance, position);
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
        // A column that could not be built would leave its attribute out
        // of an answer that looks whole.
        every = last;
    }
    ObjectListDelete(attributes);
    if (!built || !every)
        return FALSE;
    return TRUE;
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
        // A sub-selection that cannot be made whole (no room) would give
        // an operand that looks like an answer: the evaluation fails.
        sub = SEL_Create("recursive");
        if (!sub) {
            ok = false;
            return nullptr;
        }
        const ElemSelectItem &current = element->selectItem;
        if (SEL_AppendItem(sub, current.attrName, current.condition, current.value))
            AE_SetSelection(valueElement, nullptr);
        else
            ok = false;
        ApplAttr *chosen = ok ? sub_query_attribute(element, valueElement, item->attrName) : nullptr;
        if (chosen) {
            if (!SEL_AppendSelectedAttr(sub, chosen))
                ok = false;
            releaseRef(chosen);
        } else if (ok) {
            char text[512];
            std::snprintf(text, sizeof text, "No reference between %s and %s.", name_of(element),
                          name_of(valueElement));
            IVREL_REPORT(AO_INVALID_REQUEST, text);
        }
    }
    if (!ok) {
        releaseRef(sub);
        return nullptr;
    }
    void *operand = nullptr;
    bool subOk = true;
    if (ObjectList *listed = execute(sub, valueElement, true, subOk)) {
        ObjectListDelete(listed);
        // The values of the first result column, read where they are (the
        // column list SEL_ListAttrValues makes could fail for want of room
        // and leave no operand, which would look like an answer).
        if (SEL_GetSelectAttrValueCount(sub) > 0) {
            if (const SelectAttrValue *first = SEL_GetSelectAttrValue(sub, 0)) {
                operand = first->values;
                increaseRef(operand);
            }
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
    Foresight ahead;      // what the passes found of the conditions ahead
    // A partial list, negated when a NOT went before it, combined with the
    // result.
    bool listedRows = false;  // the last condition's or group's own list held rows
    auto take = [&](ObjectList *partial, const Within *within = nullptr) {
        const bool narrowed = within && within->applied;
        listedRows = narrowed ? within->rows : ObjectListGetCount(partial) > 0;
        if (negate && ok) {
            ObjectList *rest = complement(element, partial, &ahead, ok);
            ObjectListDelete(partial);
            partial = rest;
        }
        negate = false;
        walk.combine(partial, ok, narrowed && within->rows && ObjectListGetCount(partial) == 0);
    };
    // The items in order, for the listings that read the conditions ahead.
    std::vector<const SelectionItem *> items;
    int32_t index = -1;
    try {
        // The walk below starts at the top again.
        for (SelectionItem *item = SEL_MoveToTop(selection); item; item = SEL_MoveRelative(selection, 1))
            items.push_back(item);
    } catch (const std::bad_alloc &) {
        items.clear();  // every condition is listed on its own
    }
    // The condition items that follow the one at the index up to a group or
    // a sub-query (the element of a sub-query may change the pool).
    auto upcoming = [&](int32_t at) {
        ahead.upcoming.clear();
        for (size_t i = static_cast<size_t>(at) + 1; i < items.size(); ++i) {
            const SelectionItem *next = items[i];
            const int32_t code = next ? next->condition : SELCOND_OPEN;
            if (code == SELCOND_OPEN || (next->operand && getObjType(next->operand) == OBJ_APPLELEM))
                break;
            if (code == SELCOND_AND || code == SELCOND_OR || code == SELCOND_NOT || code == SELCOND_CLOSE)
                continue;
            try {
                ahead.upcoming.push_back(next);
            } catch (const std::bad_alloc &) {
                break;
            }
        }
    };
    if (SEL_GetCount(selection) == 0) {
        if (ok)
            walk.result = list_instances(element, ok);
    } else {
        bool joined = false;  // a condition or group went before
        for (SelectionItem *item = SEL_MoveToTop(selection); item && ok; item = SEL_MoveRelative(selection, 1)) {
            ++index;
            const int32_t code = item->condition;
            if ((code == SELCOND_AND || code == SELCOND_OR) && !joined) {
                // Nothing to join with: the rows of what follows would be
                // joined with none and go missing.
                char text[300];
                std::snprintf(text, sizeof text, "Operator %s before the first condition at element %s",
                              code == SELCOND_AND ? "AND" : "OR", name_of(element));
                IVREL_REPORT(AO_INVALID_REQUEST, text);
                ok = false;
            } else if (code == SELCOND_AND || code == SELCOND_OR) {
                walk.pending = code;
            } else if (code == SELCOND_NOT) {
                negate = !negate;
            } else if (code == SELCOND_CLOSE) {
                continue;
            } else if (code == SELCOND_OPEN) {
                // A group that cannot be made (no room) must not be walked
                // as if it had no brackets.
                Selection *sub = SEL_Create("subSelect");
                if (!sub) {
                    ok = false;
                    break;
                }
                for (int32_t depth = 1; (item = SEL_MoveRelative(selection, 1)) != nullptr;) {
                    ++index;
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
                joined = true;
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
                const bool known = index >= 0 && static_cast<size_t>(index) < items.size() && items[index] == item;
                if (known)
                    upcoming(index);
                // Joined by AND with a result that holds rows (and not
                // negated): listed within that result.
                Within within;
                within.result = walk.result;
                const bool narrow = !negate && walk.pending == SELCOND_AND && ObjectListGetCount(walk.result) > 0;
                ObjectList *partial = ok ? list_instances(element, ok, nullptr, known ? &ahead : nullptr,
                                                          known ? item : nullptr, narrow ? &within : nullptr)
                                         : nullptr;
                releaseRef(operand);
                take(partial, &within);
                joined = true;
            }
        }
    }
    if (walk.result && walk.result->count == 0) {
        ObjectListDelete(walk.result);
        walk.result = nullptr;
    }
    // A last list that held rows may still combine to none (an AND of
    // disjoint lists, a NOT of every row): that is "nothing matched" too,
    // said by this evaluation's own report, not left to whatever an earlier
    // call reported last.  (An empty last list said so itself.)
    if (ok && !walk.result && listedRows)
        IVREL_REPORT(AO_NO_INSTELEM, name_of(element));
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
