// Selections: the record of one query on one application element (its
// condition items, selected attributes, result columns, group-by attributes,
// sort orders, join entries and how-many number), its building and the
// getters through which storage drivers and the kernel read it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "query/selection_columns.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_growable_array.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

// The appending routines fill the arrays, the getters read them by index or by the two cursors
// kept here, and SelectionKind::teardown releases them. A null array other than items means that
// nothing of that sort was appended yet; items is null only after SEL_ClearItems could not make a
// new one. The entries hold references to the attributes, operands, sequences and application
// references they name, so these live at least as long as the entry does. The getters hand out the
// entries themselves, not copies, so such a pointer ends with its entry.
struct Selection {
    ObjectHeader header;
    char *name;                // owned, may be absent
    Arr *items;                // SelectionItem pointers; made with the selection
    Arr *selectAttrs;          // SelectAttr pointers; made by the first append
    Arr *attrValues;           // SelectAttrValue pointers; made by the first append
    Collection *groupAttrs;    // "groupAttrs" of ApplAttr; made by the first append
    Arr *sortOrders;           // SelectOrder entries held by the array itself
    Arr *joinDefs;             // SelectJoinDef pointers; made by the first append
    int32_t itemCursor;        // next item SEL_GetNext gives
    int32_t selectAttrCursor;  // next entry SEL_GetSelectAttrNext gives
    int32_t howMany;
    uint32_t flags;
};

namespace {

constexpr const char *kMissing = "Selection";
// SEL_GetTotalCount is walking the selection (a cycle of sub-queries
// reaches it again).
constexpr uint32_t kTotalCountUnderWay = 0x2;

// ---- element delete functions: each frees its entry and answers true, so
// that the array does not free it again ---------------------------------------

ivbool sel_deleteselectitem(void *entry) noexcept
{
    // Also the clean-up of a failed append: append_entry calls it for an entry that never reached
    // the array. An item therefore has to own its name and its references before it is handed to
    // append_entry.
    auto *item = static_cast<SelectionItem *>(entry);
    if (!item) {
        IVREL_REPORT(AO_NO_STRUCTURE, "SelectionItem");
        return TRUE;
    }
    free(item->attrName);
    releaseRef(item->attribute);
    releaseRef(item->operand);
    free(item);
    return TRUE;
}

ivbool sel_deleteselectattritem(void *entry) noexcept
{
    // The result name is the entry's own copy, made by SEL_AppendSelectedAttrAggrUnitId; the
    // attribute is shared, so only the reference goes.
    auto *attr = static_cast<SelectAttr *>(entry);
    if (!attr) {
        IVREL_REPORT(AO_NO_STRUCTURE, "SelectAttr");
        return TRUE;
    }
    releaseRef(attr->attribute);
    free(attr->resultName);
    free(attr);
    return TRUE;
}

ivbool sel_deleteselectattrvalueitem(void *entry) noexcept
{
    // The flags stream was taken over from the caller of the append and ends here with the column,
    // while the value sequence may live on with other holders.
    auto *column = static_cast<SelectAttrValue *>(entry);
    if (!column) {
        IVREL_REPORT(AO_NO_STRUCTURE, "SelectAttrValue");
        return TRUE;
    }
    releaseRef(column->values);
    free(column->name);
    ShortStreamDelete(column->flags);
    free(column);
    return TRUE;
}

ivbool sel_deletesortorderitem(void *entry) noexcept
{
    // Only the array calls this one: SEL_AppendSortOrder does not go through append_entry, because
    // its entries are copied into the array rather than handed over.
    auto *order = static_cast<SelectOrder *>(entry);
    if (!order) {
        IVREL_REPORT(AO_NO_STRUCTURE, "SelectOrder");
        return TRUE;
    }
    releaseRef(order->attribute);
    free(order);
    return TRUE;
}

ivbool sel_deletejoindefeitem(void *entry) noexcept
{
    // Gives back the one reference SEL_AppendJoinDef took; the inverse reference it looks up there
    // is never stored.
    auto *join = static_cast<SelectJoinDef *>(entry);
    if (!join) {
        IVREL_REPORT(AO_NO_STRUCTURE, "JoinDef");
        return TRUE;
    }
    releaseRef(join->reference);
    free(join);
    return TRUE;
}

// ---- the kind -------------------------------------------------------------------

struct SelectionKind {
    using Record = Selection;
    using Operations = ivrel::Operations<SEL_Copy, SEL_Delete, SEL_Print, SEL_IncreaseRef>;
    static constexpr uint32_t type = OBJ_SELECTION;
    static constexpr const char *shortWord = "SEL";
    static constexpr const char *missing = kMissing;

    // Gives back everything the selection owns. It has to cope with a selection that is only
    // partly built, since SEL_Create destroys one whose name or item array could not be made, and
    // with the arrays that no append has made yet.
    static void teardown(Selection *selection) noexcept
    {
        ArrDestroy(selection->sortOrders);
        if (selection->groupAttrs)
            releaseRef(selection->groupAttrs);
        ArrDestroy(selection->joinDefs);
        ArrDestroy(selection->selectAttrs);
        ArrDestroy(selection->attrValues);
        ArrDestroy(selection->items);
        free(selection->name);
    }
};
using Selections = ivrel::Kind<SelectionKind>;

constexpr ivrel::KindOps kSelectionOps{
    .type = OBJ_SELECTION,
    .name = [](void *object) noexcept -> const char * {
        // A selection without a name is allowed by SEL_Create, yet asking for the name through the
        // kind's operations reports AO_NO_NAME and gives nullptr.
        const char *name = static_cast<Selection *>(object)->name;
        if (!name)
            IVREL_REPORT(AO_NO_NAME, kMissing);
        return name;
    },
};

// The wrong-kind text of the three list routines.
#define IVREL_CHECK_SELECTION_LIST(selection)                                                                          \
    IVREL_CHECK_OBJ_FMT(selection, OBJ_SELECTION, kMissing, "Expected: SEL, input: %d", nullptr)

// A new array of entry pointers freed by the delete function; nullptr after
// the array's report when memory runs out.
Arr *entry_array(ArrItemDeleteFunc itemDelete, uint32_t elementSize = sizeof(void *))
{
    // The delete function is set before the array is handed out, so no entry can enter an array
    // that does not know how to release it. The default element size fits arrays of pointers; only
    // the sort orders pass a size of their own.
    Arr *array = ArrCreate(elementSize);
    if (array)
        ArrSet(array, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(itemDelete));
    return array;
}

// Appends the entry (made by the caller) to the array, which is made on
// first use.  On failure AO_ARRAY_ERROR with the parameter given, the entry
// freed by the delete function, false.
bool append_entry(Arr *&array, ArrItemDeleteFunc itemDelete, void *entry, const char *parameter)
{
    // The array is passed by reference, so one made here stays with the selection even when the
    // append after it fails; it is then just empty.
    if (!array)
        array = entry_array(itemDelete);
    if (!array || !ArrAppend(array, entry, ARR_MODE_BYREF)) {
        IVREL_REPORT(AO_ARRAY_ERROR, parameter);
        // The caller has given up the entry with the call, so it is released on this path too and
        // must not be touched after a false answer.
        itemDelete(entry);
        return false;
    }
    return true;
}

int32_t count_of(Arr *array) { return array ? static_cast<int32_t>(ArrGet(array, ARR_OPT_COUNT)) : 0; }

// The entry at the index without moving the array's cursor; nullptr outside.
void *entry_at(Arr *array, int32_t index)
{
    // The index is compared with the count before the array is read, and a missing array counts 0,
    // so a null array never gets dereferenced: index 0 of a missing array, -1, and 3 of three
    // entries all give nullptr without a report.
    return index >= 0 && index < count_of(array) ? array->items[index] : nullptr;
}

// The item array, or AO_NO_ARRAY with the selection's name.
Arr *items_of(Selection *selection)
{
    // The append routines for items call this first, since append_entry would otherwise quietly
    // make a missing array. The name passed as the parameter may be null, which a report allows.
    if (!selection->items)
        IVREL_REPORT(AO_NO_ARRAY, selection->name);
    return selection->items;
}

// A 32-bit element id widened with its sign.
T_LONGLONG widened(int32_t id) { return T_LONGLONG{static_cast<uint32_t>(id), id < 0 ? 0xFFFFFFFFu : 0u}; }

// The id of the attribute's element, widened; 0 for an attribute without
// element.
T_LONGLONG element_id_of(ApplAttr *attribute)
{
    // The element comes with a reference that is given back once its id is read. As an example of
    // the widening, id 7 becomes low 7 and high 0, while id -1 gets all bits set in both halves,
    // so that it is still -1 as a 64-bit number.
    ApplElem *element = AA_GetApplElem(attribute);
    if (!element)
        return T_LONGLONG{0, 0};
    const T_LONGLONG id = widened(AE_GetId(element));
    releaseRef(element);
    return id;
}

// Refuses an attribute of another kind than ApplAttr.
bool is_appl_attr(void *attribute)
{
    // The callers test for null before this, with a message that names their own routine; here
    // only the kind of a present object is judged.
    if (getObjType(attribute) == OBJ_APPLATTR)
        return true;
    ivrel::report_wrong_object(attribute, "Attribute", "expected: AA, input: %d", __FILE__, __LINE__);
    return false;
}

// Appends a condition item whose name and attribute object are made; the
// operand gets a reference.  The name and attribute are the item's (freed
// when the append fails).
bool append_item(Selection *selection, char *name, void *attribute, int32_t condition, void *operand)
{
    // Ownership differs by argument: the name and one reference to the attribute pass to the item
    // whatever the outcome, while the operand stays the caller's and the item takes a reference of
    // its own.
    auto *item = static_cast<SelectionItem *>(calloc(1, sizeof(SelectionItem)));
    if (!item) {
        IVREL_REPORT(AO_NO_MEMORY, "SelectionItem");
        free(name);
        releaseRef(attribute);
        return false;
    }
    item->attrName = name;
    item->attribute = attribute;
    item->condition = condition;
    item->operand = operand;
    // Taken before the append, because the delete function run on a failed append gives this
    // reference back; taken later, that release would use up the caller's reference.
    if (operand)
        increaseRef(operand);
    return append_entry(selection->items, sel_deleteselectitem, item, kMissing);
}

// A result column from the arguments; the flags stream is taken over also
// when the append fails.
bool append_column(Selection *selection, T_LONGLONG elemId, Sequence *values, const char *name, int32_t dataType,
                   ShortStream *flags, T_LONGLONG unitId, const char *routine)
{
    // Each way out before the column exists has to delete the flags stream itself. Once the stream
    // is stored in the column, the column's delete function does it, also after a failed append. A
    // caller must therefore not use or delete the stream after the call.
    if (!values) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, routine);
        ShortStreamDelete(flags);
        return false;
    }
    if (getObjType(values) != OBJ_SEQUENCE) {
        ivrel::report_wrong_object(values, "Sequence", "expected: SEQ, input: %d", __FILE__, __LINE__);
        ShortStreamDelete(flags);
        return false;
    }
    auto *column = static_cast<SelectAttrValue *>(calloc(1, sizeof(SelectAttrValue)));
    char *copy = name ? strclone(name) : nullptr;
    // A missing name is valid and leaves the column unnamed; only a name that was given and could
    // not be copied counts as a lack of memory.
    if (!column || (name && !copy)) {
        IVREL_REPORT(AO_NO_MEMORY, "SelectAttrValue");
        free(column);
        free(copy);
        ShortStreamDelete(flags);
        return false;
    }
    column->elemId = elemId;
    column->name = copy;
    column->values = values;
    // The column shares the caller's sequence instead of copying it, so later changes to the
    // sequence show in the column.
    increaseRef(values);
    column->dataType = dataType;
    column->flags = flags;
    column->unitId = unitId;
    return append_entry(selection->attrValues, sel_deleteselectattrvalueitem, column, kMissing);
}

// The next entry at a reading cursor, which then moves on.  Past the end:
// nullptr, and the cursor goes back to the first entry, so that the next
// reader of a selection used before walks every entry again.
void *next_at(Arr *array, int32_t &cursor)
{
    // With two entries the calls give the first, the second, nullptr, and then the first again. A
    // reader that stops before the nullptr leaves the cursor where it is, and the next reader goes
    // on from there.
    void *entry = entry_at(array, cursor);
    if (entry)
        ++cursor;
    else
        cursor = 0;
    return entry;
}

}  // namespace

IVREL_REGISTER_KIND(kSelectionOps)

// ---- construction and header operations ------------------------------------------

extern "C" IVREL_API Selection *SEL_Create(const char *name) noexcept
{
    // The name is copied, so the caller keeps its own. The item array is made here and not on
    // first use, which lets the other routines treat a missing one as an error; the remaining
    // arrays wait for their first append.
    Selection *selection = Selections::create();
    if (!selection) {
        IVREL_REPORT(AO_NO_MEMORY, "SEL_Create");
        return nullptr;
    }
    if (name && !(selection->name = strclone(name))) {
        IVREL_REPORT(AO_NO_MEMORY, "SEL_Create");
        Selections::destroy(selection);
        return nullptr;
    }
    // No report of its own here: entry_array fails only after the array's report.
    if (!(selection->items = entry_array(sel_deleteselectitem))) {
        Selections::destroy(selection);
        return nullptr;
    }
    return selection;
}

// The result is a new selection with the same name and an empty item array. Conditions, selected
// attributes, columns, sort orders, joins and the how-many number are not carried over, so a
// caller that needs them has to append them again.
extern "C" IVREL_API Selection *SEL_Copy(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    Selection *copy = SEL_Create(selection->name);
    if (!copy)
        IVREL_EVENT();
    return copy;
}

// Gives back one reference rather than ending the selection outright; other holders, who took
// theirs with SEL_IncreaseRef, keep a working object.
extern "C" IVREL_API ivbool SEL_Delete(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    return Selections::release(selection);
}

extern "C" IVREL_API ivbool SEL_IncreaseRef(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    Selections::increase(selection);
    return TRUE;
}

extern "C" IVREL_API ivbool SEL_Print(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    IVREL_Debug("SEL_Print: Not implemented\n", 0);
    return TRUE;
}

// ---- condition items -----------------------------------------------------------------

extern "C" IVREL_API ivbool SEL_AppendItem(Selection *selection, const char *attrName, int32_t condition,
                                           void *operand) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!items_of(selection))
        return FALSE;
    // Without an attribute name both the name and the attribute object of the item stay null. With
    // one, the item holds the name twice: as plain text and as a DT_STRING generic, so that
    // readers of item->attribute find an object here just as after SEL_AppendAttrItem.
    char *name = nullptr;
    Generic *attribute = nullptr;
    if (attrName) {
        name = strclone(attrName);
        attribute = name ? GEN_Create(DT_STRING, attrName, nullptr) : nullptr;
        // One test covers both failures, as no generic is tried when the name could not be copied.
        // free then gets either the copied name or null.
        if (!attribute) {
            IVREL_REPORT(AO_NO_MEMORY, "SEL_AppendItem");
            free(name);
            return FALSE;
        }
    }
    return append_item(selection, name, attribute, condition, operand);
}

// Takes the attribute as an ApplAttr or as a DT_STRING generic holding its name, and derives the
// item's plain name from it. A null attribute is accepted and gives an item with neither name nor
// attribute. The caller keeps its reference to the attribute.
extern "C" IVREL_API ivbool SEL_AppendAttrItem(Selection *selection, void *attribute, int32_t condition,
                                               void *operand) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!items_of(selection))
        return FALSE;
    char *name = nullptr;
    if (attribute) {
        switch (getObjType(attribute)) {
        case OBJ_GENERIC: {
            auto *generic = static_cast<Generic *>(attribute);
            if (GEN_GetDataType(generic) != DT_STRING) {
                const char *typeName = GEN_GetDataTypeName(generic);
                char text[96];
                std::snprintf(text, sizeof text, "Expected: DT_STRING, input: %s", typeName ? typeName : "");
                IVREL_REPORT(AO_WRONG_DATATYPE, text);
                return FALSE;
            }
            // A string generic without a value is let through; its item has an attribute object
            // but a null name, so readers must not rely on attrName whenever attribute is set.
            const auto *text = static_cast<const char *>(GEN_GetValue(generic));
            if (text && !(name = strclone(text))) {
                IVREL_REPORT(AO_NO_MEMORY, "SEL_AppendAttrItem");
                return FALSE;
            }
            break;
        }
        case OBJ_APPLATTR:
            // FALSE asks for a name the item can own, since the item's delete function frees it.
            // The routines for selected attributes pass TRUE instead and leave the copying to
            // SEL_AppendSelectedAttrAggrUnitId.
            if (!(name = AA_GetName(static_cast<ApplAttr *>(attribute), FALSE))) {
                IVREL_EVENT();
                return FALSE;
            }
            break;
        default:
            ivrel::report_wrong_object(attribute, "Attribute", "expected: AA or GEN, input: %d", __FILE__, __LINE__);
            return FALSE;
        }
        // append_item takes over one reference and gives it back on failure, so it gets one of its
        // own here and the caller's is left alone. The refusals above return before this point and
        // have nothing to release.
        increaseRef(attribute);
    }
    return append_item(selection, name, attribute, condition, operand);
}

// Drops the condition items alone; selected attributes, sort orders, joins and the rest stay. Item
// pointers handed out earlier are dead afterwards. FALSE means that the old items are gone but no
// new array could be made; later item calls then report AO_NO_ARRAY.
extern "C" IVREL_API ivbool SEL_ClearItems(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    ArrDestroy(selection->items);
    selection->items = entry_array(sel_deleteselectitem);
    // The cursor belongs to the old array; left at 2, say, it would make SEL_GetNext skip the
    // first two items appended next.
    selection->itemCursor = 0;
    return selection->items ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t SEL_GetCount(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, 0);
    return count_of(selection->items);
}

// Counts the items of this selection and of the selections reached through operands that are
// application elements, to any depth. With 3 items, one of which has an element as operand whose
// selection holds 2 items, the answer is 3 + 2 = 5. The item holding the sub-query is counted as
// well.
extern "C" IVREL_API int32_t SEL_GetTotalCount(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, 0);
    int32_t total = count_of(selection->items);
    // Met again during its own walk, the selection answers with its direct items and goes no
    // deeper, which ends the recursion when sub-queries form a cycle.
    if (selection->flags & kTotalCountUnderWay)
        return total;
    selection->flags |= kTotalCountUnderWay;
    const int32_t count = total;
    for (int32_t i = 0; i < count; ++i) {
        auto *item = static_cast<SelectionItem *>(entry_at(selection->items, i));
        if (!item || getObjType(item->operand) != OBJ_APPLELEM)
            continue;
        // The element gives its selection with a reference, which is given back below whether or
        // not the object turns out to be a selection.
        void *inner = AE_GetSelection(static_cast<ApplElem *>(item->operand));
        if (!inner)
            continue;
        if (getObjType(inner) == OBJ_SELECTION)
            total += SEL_GetTotalCount(static_cast<Selection *>(inner));
        releaseRef(inner);
    }
    // Must be reached on every way through the loop: with the mark left set, all later calls would
    // count the direct items only. That is why the loop skips with continue and never returns.
    selection->flags &= ~kTotalCountUnderWay;
    return total;
}

// Reads by itemCursor, not by the array's own cursor, so calls that move the latter do not disturb
// the walk. The nullptr that ends a walk comes without a report, whereas a missing item array is
// reported.
extern "C" IVREL_API SelectionItem *SEL_GetNext(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    Arr *items = items_of(selection);
    if (!items)
        return nullptr;
    return static_cast<SelectionItem *>(next_at(items, selection->itemCursor));
}

extern "C" IVREL_API SelectionItem *SEL_MoveToTop(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    Arr *items = items_of(selection);
    if (!items)
        return nullptr;
    // Both cursors go to the start. The first item is the answer here and is also what the
    // following SEL_GetNext gives, so a loop that handles this answer and then calls SEL_GetNext
    // meets it twice.
    selection->itemCursor = 0;
    return static_cast<SelectionItem *>(ArrMoveToTop(items));
}

// This move and the two after it work on the array's cursor alone; itemCursor stays, so
// SEL_GetNext goes on from its own place and not from the item found here.
extern "C" IVREL_API SelectionItem *SEL_MoveToBottom(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    Arr *items = items_of(selection);
    return items ? static_cast<SelectionItem *>(ArrMoveToBottom(items)) : nullptr;
}

extern "C" IVREL_API SelectionItem *SEL_MoveRelative(Selection *selection, int32_t step) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    Arr *items = items_of(selection);
    return items ? static_cast<SelectionItem *>(ArrMoveRelative(items, step)) : nullptr;
}

extern "C" IVREL_API SelectionItem *SEL_MoveAbsolute(Selection *selection, int32_t index) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    Arr *items = items_of(selection);
    return items ? static_cast<SelectionItem *>(ArrMoveAbsolute(items, index)) : nullptr;
}

// ---- selected attributes ----------------------------------------------------------------

extern "C" IVREL_API ivbool SEL_AppendSelectedAttrAggrUnitId(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                                             ApplAttr *attribute, int32_t aggregate, uint32_t unitLow,
                                                             uint32_t unitHigh, const char *resultName) noexcept
{
    // The other three routines for selected attributes end here, so the checks, the copy of the
    // result name and the reference to the attribute are made in one place. The ids come as 32-bit
    // halves and are stored as they are, without a check against the attribute's element.
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!attribute) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttrAggrUnitId");
        return FALSE;
    }
    if (!is_appl_attr(attribute))
        return FALSE;
    auto *entry = static_cast<SelectAttr *>(calloc(1, sizeof(SelectAttr)));
    char *copy = resultName ? strclone(resultName) : nullptr;
    if (!entry || (resultName && !copy)) {
        IVREL_REPORT(AO_NO_MEMORY, "SelectAttr");
        free(entry);
        free(copy);
        return FALSE;
    }
    entry->elemId = T_LONGLONG{elemLow, elemHigh};
    entry->attribute = attribute;
    increaseRef(attribute);
    entry->aggregate = aggregate;
    entry->unitId = T_LONGLONG{unitLow, unitHigh};
    entry->resultName = copy;
    // A count is a whole number whatever the attribute's type, so its type is fixed at once. For
    // other aggregates, and for none, the type stays DT_UNKNOWN at this point.
    entry->dataType = aggregate == SQL_AGGR_COUNT || aggregate == SQL_AGGR_DISTINCT_COUNT ? DT_LONG : DT_UNKNOWN;
    return append_entry(selection->selectAttrs, sel_deleteselectattritem, entry, kMissing);
}

extern "C" IVREL_API ivbool SEL_AppendSelectedAttr(Selection *selection, ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!attribute) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttr");
        return FALSE;
    }
    // Checked here although the routine called below checks again, because element_id_of already
    // treats the object as an ApplAttr.
    if (!is_appl_attr(attribute))
        return FALSE;
    const T_LONGLONG id = element_id_of(attribute);
    // The result column is named after the attribute and gets unit id 0. TRUE leaves the name with
    // the attribute, so it is not freed here; the entry makes its own copy.
    if (!SEL_AppendSelectedAttrAggrUnitId(selection, id.low, id.high, attribute, SQL_AGGR_NONE, 0, 0,
                                          AA_GetName(attribute, TRUE))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool SEL_AppendSelectedAttrAggr(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                                       ApplAttr *attribute, int32_t aggregate,
                                                       const char *resultName) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    // A null or foreign attribute is left for the called routine to report; this level only adds
    // its AO_EVENT.
    if (!SEL_AppendSelectedAttrAggrUnitId(selection, elemLow, elemHigh, attribute, aggregate, 0, 0, resultName)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool SEL_AppendSelectedAttrUnitId(Selection *selection, ApplAttr *attribute, uint32_t unitLow,
                                                         uint32_t unitHigh) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!attribute) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSelectedAttrUnitId");
        return FALSE;
    }
    if (!is_appl_attr(attribute))
        return FALSE;
    // The element id comes from the attribute itself, unlike in SEL_AppendSelectedAttrAggr, where
    // the caller states it.
    const T_LONGLONG id = element_id_of(attribute);
    if (!SEL_AppendSelectedAttrAggrUnitId(selection, id.low, id.high, attribute, SQL_AGGR_NONE, unitLow, unitHigh,
                                          AA_GetName(attribute, TRUE))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API int32_t SEL_GetSelectAttrCount(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, 0);
    return count_of(selection->selectAttrs);
}

extern "C" IVREL_API SelectAttr *SEL_GetSelectAttrNext(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    if (!selection->selectAttrs) {
        IVREL_REPORT(AO_NO_ARRAY, selection->name);
        return nullptr;
    }
    // Uses a cursor of its own, so walks over items and over selected attributes can be
    // interleaved. No routine here sets this cursor back by itself; only reading on to the closing
    // nullptr does.
    return static_cast<SelectAttr *>(next_at(selection->selectAttrs, selection->selectAttrCursor));
}

namespace {

// The first selected attribute on the attribute (with the aggregate when
// one is asked for); AO_NO_ARRAY or AO_NOT_FOUND and nullptr otherwise.
SelectAttr *find_select_attr(Selection *selection, ApplAttr *attribute, bool anyAggregate, int32_t aggregate)
{
    if (!selection->selectAttrs) {
        IVREL_REPORT(AO_NO_ARRAY, selection->name);
        return nullptr;
    }
    const int32_t count = count_of(selection->selectAttrs);
    for (int32_t i = 0; i < count; ++i) {
        auto *entry = static_cast<SelectAttr *>(entry_at(selection->selectAttrs, i));
        // Attributes are compared by address: another ApplAttr object with the same name does not
        // match. When an attribute was selected more than once, the entry appended first wins.
        if (entry && entry->attribute == attribute && (anyAggregate || entry->aggregate == aggregate))
            return entry;
    }
    IVREL_REPORT(AO_NOT_FOUND, "Selected attribute");
    return nullptr;
}

}  // namespace

extern "C" IVREL_API SelectAttr *SEL_GetSelectAttr(Selection *selection, ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    // The 0 is not looked at, since any aggregate will do.
    return find_select_attr(selection, attribute, true, 0);
}

extern "C" IVREL_API SelectAttr *SEL_GetSelectAttrAggr(Selection *selection, ApplAttr *attribute,
                                                       int32_t aggregate) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    return find_select_attr(selection, attribute, false, aggregate);
}

// Lists only the attributes selected without an aggregate, in the order of their appending: of A,
// COUNT(B) and C the list holds A and C. nullptr without a report means that nothing was ever
// selected, nullptr after a report that the list could not be made.
extern "C" IVREL_API ObjectList *SEL_ListSelectedAttr(Selection *selection) noexcept
{
    IVREL_CHECK_SELECTION_LIST(selection);
    if (!selection->selectAttrs)
        return nullptr;
    const int32_t count = count_of(selection->selectAttrs);
    // Counted in a first pass so that the list gets exactly the room the second pass fills; both
    // loops have to use the same condition.
    int32_t plain = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto *entry = static_cast<SelectAttr *>(entry_at(selection->selectAttrs, i));
        plain += entry && entry->aggregate == SQL_AGGR_NONE;
    }
    ObjectList *list = ivrel::object_list_with_room(plain);
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "SEL_ListSelectedAttr");
        return nullptr;
    }
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto *entry = static_cast<SelectAttr *>(entry_at(selection->selectAttrs, i));
        if (entry && entry->aggregate == SQL_AGGR_NONE) {
            // The list holds a reference to each attribute, so it stays usable after the selection
            // is gone.
            increaseRef(entry->attribute);
            list->objects[at++] = entry->attribute;
        }
    }
    return list;
}

// ---- result columns --------------------------------------------------------------------------

extern "C" IVREL_API ivbool SEL_AppendSelectedAttrValueUnitId(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                                              Sequence *values, const char *name, int32_t dataType,
                                                              ShortStream *flags, uint32_t unitLow,
                                                              uint32_t unitHigh) noexcept
{
    // The check is written out because the usual macro would return at once, and the flags stream,
    // which this call takes over in any case, would be lost.
    if (!Selections::check(selection, __FILE__, __LINE__)) {
        ShortStreamDelete(flags);
        return FALSE;
    }
    return append_column(selection, T_LONGLONG{elemLow, elemHigh}, values, name, dataType, flags,
                         T_LONGLONG{unitLow, unitHigh}, "Attribute at SEL_AppendSelectedAttrValueUnitId");
}

extern "C" IVREL_API ivbool SEL_AppendSelectedAttrValue(Selection *selection, uint32_t elemLow, uint32_t elemHigh,
                                                        Sequence *values, const char *name, int32_t dataType,
                                                        ShortStream *flags) noexcept
{
    // As in the routine with a unit, a refused selection still costs the caller the stream; the
    // unit id is then the only difference, fixed to 0 here.
    if (!Selections::check(selection, __FILE__, __LINE__)) {
        ShortStreamDelete(flags);
        return FALSE;
    }
    return append_column(selection, T_LONGLONG{elemLow, elemHigh}, values, name, dataType, flags, T_LONGLONG{0, 0},
                         "Attribute at SEL_AppendSelectedAttrValue");
}

extern "C" IVREL_API ivbool SEL_AppendAttrValues(Selection *selection, Variable *variable) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!variable) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "Variable at SEL_AppendAttrValues");
        return FALSE;
    }
    // The value arrives with a reference that is given back at the end on both branches; the
    // column has taken its own by then, so the sequence outlives this release.
    void *value = VAR_GetValue(variable, TRUE);
    if (!value)
        return FALSE;
    bool appended = false;
    if (getObjType(value) == OBJ_SEQUENCE) {
        auto *values = static_cast<Sequence *>(value);
        // The column takes its name from the variable and its type from the sequence. It has no
        // flags stream, and its element and unit ids are 0.
        appended =
            append_column(selection, T_LONGLONG{0, 0}, values, VAR_GetName(variable, TRUE), SEQ_GetDataType(values),
                          nullptr, T_LONGLONG{0, 0}, "Variable at SEL_AppendAttrValues");
    } else {
        ivrel::report_wrong_object(value, "Sequence", "expected: SEQ, input: %d", __FILE__, __LINE__);
    }
    releaseRef(value);
    return appended ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t SEL_GetSelectAttrValueCount(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, 0);
    return count_of(selection->attrValues);
}

extern "C" IVREL_API SelectAttrValue *SEL_GetSelectAttrValue(Selection *selection, int32_t index) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    // Two kinds of nullptr: with a report when no column was ever appended, without one when the
    // index lies outside the columns.
    if (!selection->attrValues) {
        IVREL_REPORT(AO_NO_ARRAY, selection->name);
        return nullptr;
    }
    return static_cast<SelectAttrValue *>(entry_at(selection->attrValues, index));
}

// Gives each result column as a variable that carries the column's name and values; element id,
// unit id, type and flags are not passed on. It is all or nothing: one column that fails discards
// the whole list.
extern "C" IVREL_API ObjectList *SEL_ListAttrValues(Selection *selection) noexcept
{
    IVREL_CHECK_SELECTION_LIST(selection);
    if (!selection->attrValues)
        return nullptr;
    const int32_t count = count_of(selection->attrValues);
    ObjectList *list = ivrel::object_list_with_room(count);
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "SEL_ListAttrValues");
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto *column = static_cast<SelectAttrValue *>(entry_at(selection->attrValues, i));
        Variable *variable = column ? VAR_Create(column->name) : nullptr;
        if (variable) {
            // Put into the list before its value is set, so that deleting the list also releases
            // this variable when VAR_SetValue fails.
            list->objects[i] = variable;
            if (VAR_SetValue(variable, column->values, TRUE))
                continue;
        }
        IVREL_EVENT();
        ObjectListDelete(list);
        return nullptr;
    }
    return list;
}

// ---- group-by attributes, sort orders, joins, how-many --------------------------------------------

extern "C" IVREL_API ivbool SEL_AppendGroupAttr(Selection *selection, ApplAttr *attribute) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!attribute) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendGroupAttr");
        return FALSE;
    }
    if (!is_appl_attr(attribute))
        return FALSE;
    // Made on first use, so SEL_ListGroupAttr can tell a query without grouping by the null
    // collection and answer it without a report.
    if (!selection->groupAttrs && !(selection->groupAttrs = COL_Create("groupAttrs"))) {
        IVREL_EVENT();
        return FALSE;
    }
    const ivbool appended = COL_AppendObject(selection->groupAttrs, attribute, TRUE);
    if (!appended)
        IVREL_EVENT();
    DetachObject(selection->groupAttrs);
    return appended ? TRUE : FALSE;
}

extern "C" IVREL_API ObjectList *SEL_ListGroupAttr(Selection *selection) noexcept
{
    IVREL_CHECK_SELECTION_LIST(selection);
    if (!selection->groupAttrs)
        return nullptr;
    AttachObject(selection->groupAttrs);
    ObjectList *list = COL_GetObjectList(selection->groupAttrs, 0, 0);
    if (!list)
        IVREL_EVENT();
    DetachObject(selection->groupAttrs);
    return list;
}

extern "C" IVREL_API ivbool SEL_AppendSortOrder(Selection *selection, const SelectOrder *order) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!selection->sortOrders &&
        !(selection->sortOrders = entry_array(sel_deletesortorderitem, sizeof(SelectOrder)))) {
        IVREL_REPORT(AO_ARRAY_ERROR, selection->name);
        return FALSE;
    }
    // A null order is no error: it leaves the selection with an order array, empty if it was just
    // made, and adds nothing.
    if (!order)
        return TRUE;
    if (!order->attribute) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendSortOrder");
        return FALSE;
    }
    if (!is_appl_attr(order->attribute))
        return FALSE;
    // A copy on the stack is enough, because ARR_MODE_COPY makes the array keep its own; the
    // caller may reuse its record after the call.
    SelectOrder entry{order->attribute, order->ascending};
    if (!ArrAppend(selection->sortOrders, &entry, ARR_MODE_COPY)) {
        IVREL_REPORT(AO_ARRAY_ERROR, selection->name);
        return FALSE;
    }
    // Taken only after the append has succeeded. No delete function runs for an entry that was
    // refused, so a reference taken earlier would have no one to give it back.
    increaseRef(order->attribute);
    return TRUE;
}

extern "C" IVREL_API int32_t SEL_GetSortOrderCount(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, 0);
    return count_of(selection->sortOrders);
}

extern "C" IVREL_API SelectOrder *SEL_GetSortOrder(Selection *selection, int32_t index) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    // A selection without sort orders and an index outside them both give nullptr without a
    // report, unlike SEL_GetJoinDef, which reports a missing array.
    return static_cast<SelectOrder *>(entry_at(selection->sortOrders, index));
}

// Keeps one entry for each relation, whichever of its two directions names it. Appending a
// reference again, or its inverse, changes the joining type and target element of the existing
// entry and adds no second one, so the count stays the same.
extern "C" IVREL_API ivbool SEL_AppendJoinDef(Selection *selection, ApplRef *reference, int32_t joiningType,
                                              int32_t targetElemId) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    if (!reference) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "Attribute at SEL_AppendJoinDef");
        return FALSE;
    }
    IVREL_CHECK_OBJ(reference, OBJ_APPLREF, "Application reference", "AR", FALSE);
    if (!selection->joinDefs && !(selection->joinDefs = entry_array(sel_deletejoindefeitem))) {
        IVREL_REPORT(AO_ARRAY_ERROR, kMissing);
        return FALSE;
    }
    ApplRef *inverse = AR_GetInvReference(reference);
    SelectJoinDef *found = nullptr;
    const int32_t count = count_of(selection->joinDefs);
    for (int32_t i = 0; i < count && !found; ++i) {
        auto *join = static_cast<SelectJoinDef *>(entry_at(selection->joinDefs, i));
        // The inverse is compared only when there is one; otherwise a null inverse would match an
        // entry whose reference is null.
        if (join && (join->reference == reference || (inverse && join->reference == inverse)))
            found = join;
    }
    // Released after the loop, so that the address stays valid for as long as it is compared.
    if (inverse)
        releaseRef(inverse);
    if (found) {
        // The entry keeps the reference it was made with, even when the call named the inverse;
        // only these two values are replaced.
        found->joiningType = joiningType;
        found->targetElemId = targetElemId;
        return TRUE;
    }
    auto *join = static_cast<SelectJoinDef *>(calloc(1, sizeof(SelectJoinDef)));
    if (!join) {
        IVREL_REPORT(AO_NO_MEMORY, "SelectJoinDef");
        return FALSE;
    }
    join->reference = reference;
    increaseRef(reference);
    join->joiningType = joiningType;
    join->targetElemId = targetElemId;
    return append_entry(selection->joinDefs, sel_deletejoindefeitem, join, kMissing);
}

extern "C" IVREL_API int32_t SEL_GetJoinDefCount(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, 0);
    return count_of(selection->joinDefs);
}

extern "C" IVREL_API SelectJoinDef *SEL_GetJoinDef(Selection *selection, int32_t index) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, nullptr);
    if (!selection->joinDefs) {
        IVREL_REPORT(AO_NO_ARRAY, selection->name);
        return nullptr;
    }
    return static_cast<SelectJoinDef *>(entry_at(selection->joinDefs, index));
}

// The number is stored as given, without a range check, and SEL_GetHowMany returns it unchanged.
// That getter also answers 0 for a refused selection, so 0 alone does not prove that it was set.
extern "C" IVREL_API ivbool SEL_SetHowMany(Selection *selection, int32_t howMany) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, FALSE);
    selection->howMany = howMany;
    return TRUE;
}

extern "C" IVREL_API int32_t SEL_GetHowMany(Selection *selection) noexcept
{
    IVREL_CHECK_KIND(Selections, selection, 0);
    return selection->howMany;
}

// ---- result columns taken out by the folding of sequence-valued columns ----------

bool ivrel::remove_result_column(Selection *selection, int32_t index) noexcept
{
    // This test comes without a report and also covers a missing column array, which counts 0, so
    // the array calls below see only an index that exists.
    if (!selection || index < 0 || index >= count_of(selection->attrValues))
        return false;
    // ArrDelete has no index argument and works at the array's cursor, so the cursor must stand on
    // the column first; if it cannot be moved there, nothing is deleted.
    if (!ArrMoveAbsolute(selection->attrValues, index))
        return false;
    ArrDelete(selection->attrValues);  // the column gives back its values and flags
    return true;
}
