// Enumeration definitions: a name, an index and the items, each a Variable
// whose name is the item name and whose value is a DT_LONG Generic, kept in
// ascending order of their values in the collection "ItemList".
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_scope.h"
#include "model/application/enum_def.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

// The record behind an enumeration handle. ED_Create and ED_Copy leave the flags, and the name
// when there is none, as EnumDefs::create() delivers them, so both rely on a new record starting
// with those fields zero.
struct EnumDef {
    ObjectHeader header;
    char *name;         // owned, may be absent
    // ED_SetIndex stores whatever number it is given, without a range check and even on a readonly
    // enumeration.
    int32_t index;      // as the API reports it; -1 at creation
    // Detached between calls. A routine that searches or changes the list wraps it in a
    // HeldCollection for as long as it works on it, while a plain COL_GetCount is done without
    // one.
    Collection *items;  // "ItemList" of Variables, ascending values
    // A combination of kReadOnly and kVirtual. ED_Copy does not carry it over, so the copy of a
    // readonly enumeration can be changed.
    uint32_t flags;
};

namespace {

// Tested by ED_SetName and by the routines that change items. The index and the flags themselves
// stay changeable, which is how a readonly enumeration can be unlocked again.
constexpr uint32_t kReadOnly = 0x2;
// Kept for callers: ED_SetVirtual stores it and ED_IsVirtual reads it back, and no other routine
// below acts on it.
constexpr uint32_t kVirtual = 0x4;
// Counted in bytes without the terminating zero, so a name of 30 bytes passes and one of 31 is
// refused. It is applied to the name of the enumeration, in ED_Create and ED_SetName.
constexpr size_t kMaxNameLength = 30;
constexpr const char *kItemListName = "ItemList";

// The names the argument checks report a missing enumeration with.
constexpr const char *kItems = "Enumeration Definition";   // item routines, count, index, SetName
constexpr const char *kObject = "enumeration definition";  // copy, delete, name, print, flags
constexpr const char *kCounted = "EnumDef";                // IncreaseRef

// Makes the calling routine return the failure value when the handle is no enumeration, so it has
// to stand before the first access to the record.
#define ED_CHECK(enumeration, missing, failure) IVREL_CHECK_OBJ(enumeration, OBJ_ENUMDEF, missing, "ED", failure)

struct EnumDefKind {
    using Record = EnumDef;
    using Operations = ivrel::Operations<ED_Copy, ED_Delete, ED_Print, ED_IncreaseRef>;
    static constexpr uint32_t type = OBJ_ENUMDEF;
    static constexpr const char *shortWord = "ED";
    static constexpr const char *missing = kObject;

    // Reads the name, so it must run before teardown frees it. Only the last release is traced,
    // and only from debug level 15 up.
    static void trace_release(EnumDef *enumeration, int32_t, int32_t, bool last) noexcept
    {
        if (last && GetDebugLevel() > 14)
            IVREL_Debug("ED_Delete deleting %s\n", 0, enumeration->name ? enumeration->name : "");
    }

    // Must cope with half-built records, because ED_Create and ED_Copy destroy one when an
    // allocation fails: the list is tested first, and free accepts an absent name.
    static void teardown(EnumDef *enumeration) noexcept
    {
        if (enumeration->items) {
            // The list can still be attached at this point, for example when ED_Create made it but
            // could not clone the name.
            DetachObject(enumeration->items);
            COL_Delete(enumeration->items);
        }
        free(enumeration->name);
    }
};
using EnumDefs = ivrel::Kind<EnumDefKind>;

EnumDef *enum_of(void *object) { return static_cast<EnumDef *>(object); }

constexpr ivrel::KindOps kEnumDefOps{
    .type = OBJ_ENUMDEF,
    .name = [](void *enumeration) noexcept -> const char * { return enum_of(enumeration)->name; },
    .compare_name = [](void *enumeration, const char *key,
                       int32_t mode) noexcept { return ivrel::enum_def_compare_name(enum_of(enumeration), key, mode); },
};

// Searches of the root's enumeration pool by name use its name index; every
// change of a name is announced.
const ivrel::NameCompareRegistration kEnumDefNames{
    {&ivrel::enum_def_compare_key, OBJ_ENUMDEF,
     [](void *enumeration) -> const char * { return enum_of(enumeration)->name; }}};

// VAR_CompareName has a different signature from ArrKeyCompareFunc. The step through void (*)()
// marks the conversion as intended and avoids the compiler's warning about mismatched function
// types.
const ArrKeyCompareFunc kItemNameCompare =
    reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&VAR_CompareName));

// Reports the code with a parameter made from a printf format.
void report(uint32_t code, int32_t line, const char *format, ...) IVREL_TRACE_PRINTF(3, 4);
// Formats in two passes: the first only measures, the second writes into a buffer of exactly that
// length plus the terminating zero.
void report(uint32_t code, int32_t line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    char *text = length >= 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1)) : nullptr;
    if (text)
        std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    // When measuring or allocating failed, the bare format is reported, so the code and line still
    // get out, with the placeholders unfilled.
    ivrel::report(code, __FILE__, line, text ? text : format);
    std::free(text);
}

const char *shown(const char *name) { return name ? name : ""; }

// An absent name is not too long, so callers may print the name with %s once this has returned
// true.
bool too_long(const char *name) { return name && std::strlen(name) > kMaxNameLength; }

void set_bit(EnumDef *enumeration, uint32_t bit, ivbool flag)
{
    // Only the lowest bit of the flag counts: 1 and 3 set the bit, 0 and 2 clear it.
    if (flag & 1)
        enumeration->flags |= bit;
    else
        enumeration->flags &= ~bit;
}

// The value an item holds; false when it holds no DT_LONG value.
bool item_value(void *item, int32_t *value)
{
    // Comes with a reference that is given back below, whether or not a value was found.
    void *generic = VAR_GetValue(static_cast<Variable *>(item), TRUE);
    bool found = false;
    if (getObjType(generic) == OBJ_GENERIC && GEN_GetDataType(static_cast<Generic *>(generic)) == DT_LONG) {
        if (auto *stored = static_cast<const int32_t *>(GEN_GetValue(static_cast<Generic *>(generic)))) {
            *value = *stored;
            found = true;
        }
    }
    // Released only after the number was copied out, because stored points into the Generic.
    releaseRef(generic);
    return found;
}

// The item of exactly this name with a reference for the caller; nullptr
// when there is none.
Variable *find_item(Collection *items, const char *name)
{
    // The compare mode 0 travels in a pointer-sized argument, the same way enum_def_compare_key
    // receives its mode.
    return static_cast<Variable *>(
        COL_FindObjects(items, const_cast<char *>(name), kItemNameCompare, reinterpret_cast<void *>(0), 1));
}

// A walk of the items in list order.
struct ItemWalk {
    int32_t value = 0;     // what the walk looks for
    // Counted from 0 and raised for each item passed over, so after a walk without a stop it
    // equals the number of items.
    int32_t position = 0;  // of the item met last
    // For stop_at_item this is the input, the item to look for, and not a result.
    void *item = nullptr;  // the item met last (no reference)
};

// Stops at the item that holds walk->value.
ivbool stop_at_value(void *item, void *walk)
{
    auto *w = static_cast<ItemWalk *>(walk);
    int32_t value;
    // An item without a DT_LONG value never matches. It is passed over but still counted, so
    // positions stay true to the list.
    if (item && item_value(item, &value) && value == w->value) {
        w->item = item;
        return FALSE;
    }
    ++w->position;
    return TRUE;
}

// Stops at the first item whose value is greater than walk->value.
ivbool stop_above_value(void *item, void *walk)
{
    auto *w = static_cast<ItemWalk *>(walk);
    int32_t value;
    // Strictly greater: among the values 1, 3, 5 a search for 3 or 4 stops at position 2, and a
    // search for 9 runs through and leaves position 3.
    if (item && item_value(item, &value) && value > w->value) {
        w->item = item;
        return FALSE;
    }
    ++w->position;
    return TRUE;
}

// Stops at the given item.
ivbool stop_at_item(void *item, void *walk)
{
    auto *w = static_cast<ItemWalk *>(walk);
    // Compares the pointers, not names or values, so it finds this very object.
    if (item == w->item)
        return FALSE;
    ++w->position;
    return TRUE;
}

// The item holding the value (no reference), nullptr when none does.
void *item_with_value(Collection *items, int32_t value)
{
    // The result is borrowed from the list, so it may be used only while the caller holds the list
    // and the item stays in it.
    if (COL_GetCount(items) == 0)
        return nullptr;
    ItemWalk walk;
    walk.value = value;
    COL_Loop(items, stop_at_value, &walk, 0, 0);
    return walk.item;
}

// Where an item of the value goes: the position of the first item of a
// greater value, or the count when there is none.
int32_t position_for(Collection *items, int32_t value)
{
    if (COL_GetCount(items) == 0)
        return 0;
    ItemWalk walk;
    walk.value = value;
    COL_Loop(items, stop_above_value, &walk, 0, 0);
    return walk.position;
}

// Expects the item to be in the list. For one that is not, the walk runs through and the result is
// the count.
int32_t position_of(Collection *items, void *item)
{
    ItemWalk walk;
    walk.item = item;
    COL_Loop(items, stop_at_item, &walk, 0, 0);
    return walk.position;
}

// Puts the item into the list at the position (the list takes a reference).
bool insert_at(Collection *items, Variable *item, int32_t position)
{
    if (position >= COL_GetCount(items))
        return COL_AppendObject(items, item, TRUE);
    // Called only to make the item at the position the current one, in front of which the
    // insertion goes; the reference it returns is dropped at once. With the values 1, 3, 5 and a
    // new 4, the position is 2 and the 5 becomes current.
    releaseRef(COL_MoveAbsolute(items, position));
    return COL_InsertObject(items, item, TRUE);
}

// A new DT_LONG Generic of the value; nullptr after a report.
Generic *long_value(int32_t value)
{
    // The caller owns the result and releases it once the item has taken the value.
    Generic *generic = GEN_Create(DT_LONG, &value, nullptr);
    if (!generic)
        IVREL_EVENT();
    return generic;
}

// The value after the greatest one; false for an enumeration whose greatest
// value is the greatest 32-bit number.
bool next_value(Collection *items, int32_t *next)
{
    *next = 0;
    const int32_t count = COL_GetCount(items);
    if (count == 0)
        return true;
    // The list ascends, so the last item holds the greatest value and no search is needed. Values
    // 0, 1, 7 give 8, a single -5 gives -4, and an empty list gives 0.
    void *last = COL_MoveAbsolute(items, count - 1);
    int32_t value = 0;
    const bool found = last && item_value(last, &value);
    releaseRef(last);
    // A last item without a readable value counts like an empty list: the result is 0.
    if (!found)
        return true;
    // Adding 1 here would overflow a signed number, which is undefined in C++.
    if (value == INT32_MAX)
        return false;
    *next = value + 1;
    return true;
}

// The insertion of ED_AddItemValue once its checks passed.
bool add_item(Collection *items, const char *name, int32_t value)
{
    // Values are unique within an enumeration, which keeps the lookup from value to name
    // unambiguous. A value already in use is refused without a report.
    if (item_with_value(items, value))
        return false;
    Generic *generic = long_value(value);
    if (!generic)
        return false;
    Variable *item = VAR_Create(name);
    // The item gets its value before it enters the list, so the list never shows an item without
    // one. Each step runs only if the one before succeeded.
    bool added = item && VAR_SetValue(item, generic, TRUE) && insert_at(items, item, position_for(items, value));
    if (!added)
        IVREL_EVENT();
    // The list has taken its own reference to the item, so these releases leave an added item
    // alive and dispose of one that was not added.
    releaseRef(generic);
    releaseRef(item);
    return added;
}

// Collects the names as shared pointers, usable only while the list is held. A missing item adds a
// null, so that index and list position stay in step.
ivbool collect_name(void *item, void *names)
{
    auto *n = static_cast<std::vector<const char *> *>(names);
    n->push_back(item ? VAR_GetName(static_cast<Variable *>(item), TRUE) : nullptr);
    return TRUE;
}

}  // namespace

IVREL_REGISTER_KIND(kEnumDefOps)

namespace ivrel {

int32_t enum_def_compare_name(EnumDef *enumeration, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ(enumeration, OBJ_ENUMDEF, kObject, "ED", STRCMP_NO_COMPARISON);
    // An enumeration without a name matches only an absent key or the key "*"; any other key gives
    // STRCMP_NO_COMPARISON.
    if (!enumeration->name)
        return !key || std::strcmp(key, "*") == 0 ? 0 : STRCMP_NO_COMPARISON;
    return StringCompare(enumeration->name, key, mode);
}

int32_t enum_def_compare_key(void *enumeration, void *key, void *mode) noexcept
{
    return enum_def_compare_name(enum_of(enumeration), static_cast<const char *>(key),
                                 static_cast<int32_t>(reinterpret_cast<intptr_t>(mode)));
}

}  // namespace ivrel

// ---- the object ----------------------------------------------------------------------

extern "C" IVREL_API EnumDef *ED_Create(const char *name) noexcept
{
    if (too_long(name)) {
        report(AO_INVALID_LENGTH, __LINE__, "Enumerationname <%s> to long, max %d", name,
               static_cast<int32_t>(kMaxNameLength));
        return nullptr;
    }
    EnumDef *enumeration = EnumDefs::create();
    if (!enumeration) {
        IVREL_REPORT(AO_NO_MEMORY, "ED_Create");
        return nullptr;
    }
    enumeration->index = -1;
    enumeration->items = COL_Create(kItemListName);
    // Fails when the list is missing or when a given name could not be cloned. A null name is
    // valid and makes an enumeration without a name.
    if (!enumeration->items || (name && !(enumeration->name = strclone(name)))) {
        IVREL_REPORT(AO_NO_MEMORY, "ED_Create");
        EnumDefs::destroy(enumeration);
        return nullptr;
    }
    // The list belongs to a thread only while a routine works on it.
    DetachObject(enumeration->items);
    return enumeration;
}

extern "C" IVREL_API EnumDef *ED_Copy(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kObject, nullptr);
    EnumDef *copy = EnumDefs::create();
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "ED_Copy");
        return nullptr;
    }
    copy->index = enumeration->index;
    // An absent name counts as copied, so enumerations without a name can be copied too.
    bool made = !enumeration->name || (copy->name = strclone(enumeration->name));
    if (!made)
        IVREL_REPORT(AO_NO_MEMORY, "ED_Copy");
    if (made) {
        // Holds the source list until the end of the block, so the counts compared below belong to
        // the same state.
        ivrel::HeldCollection items(enumeration->items);
        copy->items = COL_Copy(items.get());
        if (copy->items)
            DetachObject(copy->items);
        // A copy that lost an item or its name is no copy.
        const char *listName = copy->items ? COL_GetName(copy->items, TRUE) : nullptr;
        // COL_Copy can return a list that is incomplete. If the source has five items and the copy
        // four, the whole copy is thrown away.
        made = listName && std::strcmp(listName, kItemListName) == 0 &&
               COL_GetCount(copy->items) == COL_GetCount(items.get());
        if (!made)
            IVREL_EVENT();
    }
    if (!made) {
        EnumDefs::destroy(copy);
        return nullptr;
    }
    return copy;
}

extern "C" IVREL_API ivbool ED_Delete(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kObject, FALSE);
    // Gives up one reference; the record is torn down only with the last one.
    return EnumDefs::release(enumeration);
}

extern "C" IVREL_API ivbool ED_IncreaseRef(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kCounted, FALSE);
    EnumDefs::increase(enumeration);
    return TRUE;
}

extern "C" IVREL_API ivbool ED_Print(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kObject, FALSE);
    IVREL_Debug("ENUMDEF %s index %d\n", 0, shown(enumeration->name), enumeration->index);
    // The list is held and printed only when it has items; an empty enumeration shows just its
    // heading line.
    if (COL_GetCount(enumeration->items) > 0) {
        ivrel::HeldCollection items(enumeration->items);
        COL_Print(items.get());
    }
    return TRUE;
}

// ---- name, index and flags ----------------------------------------------------------------

extern "C" IVREL_API char *ED_GetName(EnumDef *enumeration, ivbool share) noexcept
{
    ED_CHECK(enumeration, kObject, nullptr);
    if (!enumeration->name) {
        IVREL_REPORT(AO_NO_ATTROBJ, kObject);
        return nullptr;
    }
    // The shared pointer is the record's own and ends with the next ED_SetName or the last
    // release. Without share the caller gets a copy and must free it.
    if (share)
        return enumeration->name;
    char *copy = strclone(enumeration->name);
    if (!copy)
        IVREL_REPORT(AO_NO_MEMORY, "ED_GetName");
    return copy;
}

extern "C" IVREL_API ivbool ED_SetName(EnumDef *enumeration, const char *name) noexcept
{
    ED_CHECK(enumeration, kItems, FALSE);
    if (enumeration->flags & kReadOnly) {
        report(AO_ACCESS_DENIED, __LINE__, "Set name of readonly enumeration <%s>", shown(enumeration->name));
        return FALSE;
    }
    if (too_long(name)) {
        report(AO_INVALID_LENGTH, __LINE__, "Enumerationname <%s> to long, max %d", name,
               static_cast<int32_t>(kMaxNameLength));
        return FALSE;
    }
    char *copy = nullptr;
    // Cloned before the old name is freed. A failure thus keeps the old name, and a caller may
    // pass the pointer it got from ED_GetName with share. A null name removes the name.
    if (name && !(copy = strclone(name))) {
        IVREL_REPORT(AO_NO_MEMORY, "ED_SetName");
        return FALSE;
    }
    free(enumeration->name);
    enumeration->name = copy;
    // Comes after the new name is in place, so that an index rebuilt from here on sees it. Without
    // it, searches by name could still go by the old one.
    ivrel::names_changed();
    return TRUE;
}

extern "C" IVREL_API int32_t ED_GetIndex(EnumDef *enumeration) noexcept
{
    // A bad handle yields -1, the same number a new enumeration has as its index.
    ED_CHECK(enumeration, kItems, -1);
    return enumeration->index;
}

extern "C" IVREL_API ivbool ED_SetIndex(EnumDef *enumeration, int32_t index) noexcept
{
    ED_CHECK(enumeration, kItems, FALSE);
    enumeration->index = index;
    return TRUE;
}

extern "C" IVREL_API ivbool ED_IsReadOnly(EnumDef *enumeration) noexcept
{
    // A bad handle answers TRUE, so a caller that asks before changing something holds back.
    ED_CHECK(enumeration, kObject, TRUE);
    return (enumeration->flags & kReadOnly) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ED_SetReadOnly(EnumDef *enumeration, ivbool flag) noexcept
{
    ED_CHECK(enumeration, kObject, FALSE);
    set_bit(enumeration, kReadOnly, flag);
    return TRUE;
}

extern "C" IVREL_API ivbool ED_IsVirtual(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kObject, TRUE);
    return (enumeration->flags & kVirtual) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ED_SetVirtual(EnumDef *enumeration, ivbool flag) noexcept
{
    ED_CHECK(enumeration, kObject, FALSE);
    set_bit(enumeration, kVirtual, flag);
    return TRUE;
}

// ---- reading the items ------------------------------------------------------------------------

extern "C" IVREL_API int32_t ED_GetCount(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kItems, 0);
    return COL_GetCount(enumeration->items);
}

extern "C" IVREL_API int32_t ED_GetItem(EnumDef *enumeration, const char *itemName) noexcept
{
    // Two failure values: -2 for a bad handle or a null name, -1 for an item that is not found or
    // holds no DT_LONG value.
    ED_CHECK(enumeration, kItems, -2);
    if (!itemName) {
        IVREL_REPORT(AO_BAD_PARAMETER, "ED_GetItem");
        return -2;
    }
    ivrel::HeldCollection items(enumeration->items);
    Variable *item = find_item(items.get(), itemName);
    int32_t value = -1;
    if (item && !item_value(item, &value))
        value = -1;
    releaseRef(item);
    // Negative values cannot be told from failures, so they are folded into -1: an item holding -7
    // is reported as -1. ED_GetItemName does find such an item by its value.
    return value >= 0 ? value : -1;
}

extern "C" IVREL_API char *ED_GetItemName(EnumDef *enumeration, int32_t value) noexcept
{
    ED_CHECK(enumeration, kItems, nullptr);
    ivrel::HeldCollection items(enumeration->items);
    void *item = item_with_value(items.get(), value);
    // The item carries no reference of its own, so its name is fetched while the list is still
    // held. An unknown value gives nullptr without a report.
    return item ? VAR_GetName(static_cast<Variable *>(item), FALSE) : nullptr;
}

extern "C" IVREL_API int32_t ED_GetNextValue(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kItems, 0);
    ivrel::HeldCollection items(enumeration->items);
    int32_t next;
    if (!next_value(items.get(), &next)) {
        report(AO_BAD_PARAMETER, __LINE__, "no value after %d in enumeration <%s>", INT32_MAX,
               shown(enumeration->name));
        // 0 is also the regular answer for an empty enumeration; only the report tells the two
        // apart.
        return 0;
    }
    return next;
}

extern "C" IVREL_API StringList *ED_ListItemNames(EnumDef *enumeration) noexcept
{
    ED_CHECK(enumeration, kItems, nullptr);
    return ivrel::guarded<StringList *>(nullptr, "ED_ListItemNames", [&]() -> StringList * {
        ivrel::HeldCollection items(enumeration->items);
        std::vector<const char *> names;
        // Room for all names is reserved here, so push_back in collect_name need not allocate and
        // cannot throw through COL_Loop.
        names.reserve(static_cast<size_t>(COL_GetCount(items.get())));
        if (COL_GetCount(items.get()) > 0)
            COL_Loop(items.get(), collect_name, &names, 0, 0);
        // An empty enumeration yields a zeroed list and not nullptr, so nullptr means failure to
        // the caller.
        StringList *list = names.empty() ? static_cast<StringList *>(std::calloc(1, sizeof(StringList)))
                                         : StringListCreate(static_cast<int32_t>(names.size()));
        for (size_t i = 0; list && i < names.size(); ++i) {
            // An item without a name leaves its slot as it is, so slot i belongs to the item at
            // position i.
            if (names[i] && !(list->stream[i] = strclone(names[i]))) {
                // A half-filled list is not handed out; setting it to null also ends the loop.
                StringListDelete(list);
                list = nullptr;
            }
        }
        if (!list)
            IVREL_REPORT(AO_NO_MEMORY, "ED_ListItemNames");
        return list;
    });
}

// ---- changing the items ---------------------------------------------------------------------------

extern "C" IVREL_API ivbool ED_AddItem(EnumDef *enumeration, const char *itemName) noexcept
{
    ED_CHECK(enumeration, kItems, FALSE);
    if (enumeration->flags & kReadOnly) {
        report(AO_ACCESS_DENIED, __LINE__, "Add item of readonly enumeration <%s>", shown(enumeration->name));
        return FALSE;
    }
    if (!itemName) {
        IVREL_REPORT(AO_BAD_PARAMETER, "ED_AddItem");
        return FALSE;
    }
    ivrel::HeldCollection items(enumeration->items);
    // ED_AddItemValue checks the name again. Checking here first means a duplicate is reported
    // without a value the caller never gave, and before a value is sought.
    if (Variable *same = find_item(items.get(), itemName)) {
        releaseRef(same);
        report(AO_DUPLICATE_NAME, __LINE__, "item with name %s", itemName);
        return FALSE;
    }
    int32_t value;
    if (!next_value(items.get(), &value)) {
        report(AO_BAD_PARAMETER, __LINE__, "no value after %d in enumeration <%s>", INT32_MAX,
               shown(enumeration->name));
        return FALSE;
    }
    // Runs while this routine still holds the list and holds it a second time, so holds on one
    // list have to nest.
    return ED_AddItemValue(enumeration, itemName, value);
}

extern "C" IVREL_API ivbool ED_AddItemValue(EnumDef *enumeration, const char *itemName, int32_t value) noexcept
{
    ED_CHECK(enumeration, kItems, FALSE);
    if (enumeration->flags & kReadOnly) {
        report(AO_ACCESS_DENIED, __LINE__, "Add value item of readonly enumeration <%s>", shown(enumeration->name));
        return FALSE;
    }
    if (!itemName) {
        IVREL_REPORT(AO_BAD_PARAMETER, "ED_AddItemValue");
        return FALSE;
    }
    ivrel::HeldCollection items(enumeration->items);
    if (Variable *same = find_item(items.get(), itemName)) {
        releaseRef(same);
        report(AO_DUPLICATE_NAME, __LINE__, "item with name %s and value %d", itemName, value);
        return FALSE;
    }
    // The value is not limited to positive numbers; add_item sorts it into its place, so a
    // negative one goes before 0.
    return add_item(items.get(), itemName, value);
}

extern "C" IVREL_API ivbool ED_RenameItem(EnumDef *enumeration, const char *oldName, const char *newName) noexcept
{
    ED_CHECK(enumeration, kItems, FALSE);
    if (enumeration->flags & kReadOnly) {
        report(AO_ACCESS_DENIED, __LINE__, "Set rename item of readonly enumeration <%s>", shown(enumeration->name));
        return FALSE;
    }
    if (!oldName || !newName) {
        IVREL_REPORT(AO_BAD_PARAMETER, "ED_RenameItem");
        return FALSE;
    }
    ivrel::HeldCollection items(enumeration->items);
    // The new name is looked up first, so renaming an item to the name it already has is refused
    // as a duplicate.
    if (Variable *same = find_item(items.get(), newName)) {
        releaseRef(same);
        report(AO_DUPLICATE_NAME, __LINE__, "item with name %s", newName);
        return FALSE;
    }
    Variable *item = find_item(items.get(), oldName);
    if (!item) {
        report(AO_BAD_PARAMETER, __LINE__, "item <%s> not found.", oldName);
        return FALSE;
    }
    // The order depends on values alone, so the item can keep its position.
    const ivbool renamed = VAR_SetName(item, newName);
    releaseRef(item);
    return renamed;
}

extern "C" IVREL_API ivbool ED_SetValue(EnumDef *enumeration, const char *itemName, int32_t value) noexcept
{
    ED_CHECK(enumeration, kItems, FALSE);
    if (enumeration->flags & kReadOnly) {
        report(AO_ACCESS_DENIED, __LINE__, "Set value of readonly enumeration <%s>", shown(enumeration->name));
        return FALSE;
    }
    // A null or unknown item name gives FALSE without a report, unlike in ED_RenameItem and
    // ED_RemoveItem.
    if (!itemName)
        return FALSE;
    ivrel::HeldCollection items(enumeration->items);
    Collection *list = items.get();
    Variable *item = find_item(list, itemName);
    if (!item)
        return FALSE;
    int32_t old;
    ivbool done = FALSE;
    // Setting the value the item already holds succeeds without touching the list. This must come
    // before the search for the value, which would find the item itself and refuse.
    if (item_value(item, &old) && old == value) {
        done = TRUE;
    } else if (!item_with_value(list, value)) {
        // The item goes into its new place before it leaves the old one, so
        // that a failure leaves the list as it was.
        Generic *generic = long_value(value);
        // Both positions are taken before the insertion, while the item still counts with its old
        // value.
        const int32_t from = position_of(list, item);
        const int32_t to = position_for(list, value);
        if (generic && insert_at(list, item, to)) {
            // The insertion shifts the old entry by one if it went in at or before it. In 1, 3, 5,
            // 7, changing 7 to 2 gives from 3 and to 1, so the old entry is now at 4. Changing 1
            // to 6 gives from 0 and to 3, and the old entry stays at 0.
            releaseRef(COL_MoveAbsolute(list, to <= from ? from + 1 : from));
            // Removes the current entry, which is the old one. The item survives through the
            // list's new reference and the one from find_item.
            COL_DeleteObject(list);
            done = VAR_SetValue(item, generic, TRUE);
        } else {
            IVREL_EVENT();
        }
        releaseRef(generic);
    }
    releaseRef(item);
    return done;
}

extern "C" IVREL_API ivbool ED_RemoveItem(EnumDef *enumeration, const char *itemName) noexcept
{
    ED_CHECK(enumeration, kItems, FALSE);
    if (enumeration->flags & kReadOnly) {
        report(AO_ACCESS_DENIED, __LINE__, "Remove item of readonly enumeration <%s>", shown(enumeration->name));
        return FALSE;
    }
    if (!itemName) {
        IVREL_REPORT(AO_BAD_PARAMETER, "ED_RemoveItem");
        return FALSE;
    }
    ivrel::HeldCollection items(enumeration->items);
    Collection *list = items.get();
    Variable *item = find_item(list, itemName);
    if (!item) {
        report(AO_BAD_PARAMETER, __LINE__, "item <%s> not found.", itemName);
        return FALSE;
    }
    // The other items keep their values: taking 1 out of 0, 1, 2 leaves 0, 2, and the next value
    // is still 3. Taking out the greatest makes its value available to ED_AddItem again.
    const ivbool removed = COL_RemoveObject(list, item);
    // The reference from find_item is held until here, so the item stays valid during its removal.
    releaseRef(item);
    return removed;
}
