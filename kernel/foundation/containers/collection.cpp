// Collections: named, reference-holding lists of kernel objects with a
// cursor, kept in a growable array of object pointers.  In multi-threaded mode
// a collection is used by the thread that owns it (object ownership).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
#include "internal/owner_thread.h"
#include "internal/report.h"
#include "ivrel_growable_array.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "platform/thread.h"

struct Collection {
    ObjectHeader header;
    char *name;        // owned, may be absent
    char *nameFormat;  // owned printf format with one text argument, may be absent
    Arr *array;        // slots of object pointers; item delete COL_DeleteArrayItem
    ivrel::OwnerThread owner;
    uint32_t flags;
};

namespace {

constexpr uint32_t kNeverAttach = 0x2;  // the thread registry's own lists
constexpr const char *kMissing = "Collection";
constexpr const char *kAttachedName = "attached";

struct CollectionKind {
    using Record = Collection;
    using Operations = ivrel::Operations<COL_Copy, COL_Delete, COL_Print, COL_IncreaseRef>;
    static constexpr uint32_t type = OBJ_COLLECTION;
    static constexpr const char *shortWord = "COL";
    static constexpr const char *missing = kMissing;

    static void teardown(Collection *col) noexcept
    {
        if (col->array)
            ArrDestroy(col->array);
        free(col->nameFormat);
        free(col->name);
    }
};
using Collections = ivrel::Kind<CollectionKind>;

constexpr ivrel::KindOps kCollectionOps{
    .type = OBJ_COLLECTION,
    .owner = [](void *col) noexcept { return COL_GetUsedByThread(static_cast<Collection *>(col)); },
    .set_owner = [](void *col, uint32_t threadId) noexcept {
        COL_SetUsedByThread(static_cast<Collection *>(col), threadId);
    },
    .name = [](void *col) noexcept -> const char * { return COL_GetName(static_cast<Collection *>(col), TRUE); },
};

// The calling thread takes the collection before it uses it (the thread
// registry's own lists excepted).
void attach_for_use(Collection *col)
{
    if (!(col->flags & kNeverAttach))
        ivrel::attach_unless_owner(col, col->owner);
}

// Type code, array and attach rule of the operations that work on the
// elements.  Reports and answers false when the collection is not usable.
bool usable(Collection *col, bool attach, int32_t line)
{
    if (!ivrel::check_object(col, OBJ_COLLECTION, kMissing, "expected: COL, input: %d", __FILE__, line))
        return false;
    if (!col->array) {
        ivrel::report(AO_NO_ARRAY, __FILE__, line, col->name);
        return false;
    }
    if (attach)
        attach_for_use(col);
    return true;
}

#define COL_USE(col, failure)                                                                               \
    do {                                                                                                   \
        if (!usable((col), true, __LINE__))                                                                \
            return failure;                                                                                \
    } while (0)

#define COL_USE_NO_ATTACH(col, failure)                                                                     \
    do {                                                                                                   \
        if (!usable((col), false, __LINE__))                                                               \
            return failure;                                                                                \
    } while (0)

const ObjectHeader *header_of(const void *object) { return static_cast<const ObjectHeader *>(object); }

void **slots(Collection *col) { return col->array->items; }
int32_t count_of(Collection *col) { return col->array->count; }

// The object to store for an adding operation: the object itself with a new
// reference (byRef), or its copy.  nullptr after a report when no copy can
// be made; the object has no copy operation (AO_NO_COPY_FUNCTION) or the copy
// failed (AO_EVENT).
void *take_for_storing(void *object, ivbool byRef)
{
    if (byRef) {
        increaseRef(object);
        return object;
    }
    ObjCopyFunc copy = header_of(object)->copy;
    if (!copy) {
        char text[64];
        snprintf(text, sizeof text, "object type %d", static_cast<int>(header_of(object)->ObjType));
        IVREL_REPORT(AO_NO_COPY_FUNCTION, text);
        return nullptr;
    }
    void *duplicate = copy(object);
    if (!duplicate)
        IVREL_EVENT();
    return duplicate;
}

// Appends (or inserts at the cursor) the object or its copy.
bool store(Collection *col, void *object, ivbool byRef, bool insert)
{
    void *stored = take_for_storing(object, byRef);
    if (!stored)
        return false;
    void *placed = insert ? ArrInsert(col->array, stored, ARR_MODE_BYREF) : ArrAppend(col->array, stored, ARR_MODE_BYREF);
    if (!placed) {
        IVREL_REPORT(AO_ARRAY_ERROR, col->name);
        releaseRef(stored);
        return false;
    }
    return true;
}

// Membership scan: moves the cursor from 0 upwards comparing pointers and
// stops at the end or at the first empty slot.
bool scan_for(Collection *col, void *object)
{
    const int32_t count = count_of(col);
    int32_t i = 0;
    bool found = false;
    for (; i < count; ++i) {
        void *element = slots(col)[i];
        if (!element)
            break;
        if (element == object) {
            found = true;
            break;
        }
    }
    if (count > 0)
        ArrMoveAbsolute(col->array, i < count ? i : count - 1);
    return found;
}

bool add_unless_member(Collection *col, void *object, ivbool byRef)
{
    if (scan_for(col, object))
        return true;
    return store(col, object, byRef, false);
}

// Adds every non-empty entry of the list (unless a member already, when
// asked); each entry is fetched with a reference that is given back after.
bool add_list(Collection *col, ObjectList *list, ivbool byRef, bool unlessMember)
{
    const int32_t count = ObjectListGetCount(list);
    for (int32_t i = 0; i < count; ++i) {
        void *object = ObjectListGet(list, i);
        if (!object)
            continue;
        const bool ok = unlessMember ? add_unless_member(col, object, byRef) : store(col, object, byRef, false);
        releaseRef(object);
        if (!ok)
            return false;
    }
    return true;
}

// The element with a reference added for the caller.
void *with_reference(void *element)
{
    increaseRef(element);
    return element;
}

// The index rules of ArrLoop: a first index outside the collection becomes 0,
// a last index not above the first or beyond the collection the last index.
void loop_range(int32_t count, int32_t &first, int32_t &last)
{
    if (first < 0 || first >= count)
        first = 0;
    if (last <= first || last >= count)
        last = count - 1;
}

// Deletes the slot at the cursor: an element gives back its reference, an
// empty slot is just taken out.
void drop_current(Collection *col)
{
    if (ArrGet(col->array, ARR_OPT_CURRENT))
        ArrDelete(col->array);
    else
        ArrRemove(col->array);
}

// Walks from the last slot down to 0, dropping the empty slots met on the
// way and the slots holding the object (all of them, or only the first met).
bool remove_backwards(Collection *col, void *object, bool all)
{
    bool removed = false;
    for (int32_t i = count_of(col) - 1; i >= 0; --i) {
        ArrMoveAbsolute(col->array, i);
        void *element = slots(col)[i];
        if (!element) {
            drop_current(col);
        } else if (element == object) {
            drop_current(col);
            removed = true;
            if (!all)
                break;
        }
    }
    return removed;
}

// A name format is used only when it holds at most one text conversion
// ("%s" with optional flags, width and precision) besides "%%": a fixed
// heading is printed as it stands.
bool valid_name_format(const char *format)
{
    int conversions = 0;
    for (const char *p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p && strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        if (*p != 's')
            return false;
        ++conversions;
    }
    return conversions <= 1;
}

// A collection that is the same instance as the object: the same pointer,
// or two instances with equal ids whose elements are one or share a name.
// Without the instance kind there are no instances to compare.
bool same_instance(void *element, void *object)
{
    if (element == object)
        return true;
    if (getObjType(element) != OBJ_INSTELEM || getObjType(object) != OBJ_INSTELEM)
        return false;
    const ivrel::KindOps *instances = ivrel::kind_ops(OBJ_INSTELEM);
    if (!instances || !instances->id || !instances->element)
        return false;
    const T_LONGLONG idA = instances->id(object);
    const T_LONGLONG idB = instances->id(element);
    if (idA.low != idB.low || idA.high != idB.high)
        return false;
    void *elemA = instances->element(object);
    void *elemB = instances->element(element);
    bool same = elemA == elemB;
    if (!same && elemA && elemB) {
        const ivrel::KindOps *elements = ivrel::kind_ops(OBJ_APPLELEM);
        if (elements && elements->name && elements->compare_name)
            same = elements->compare_name(elemB, elements->name(elemA), 0) == 0;
    }
    releaseRef(elemA);
    releaseRef(elemB);
    return same;
}

}  // namespace

IVREL_REGISTER_KIND(kCollectionOps)

extern "C" IVREL_API Collection *COL_Create(const char *name) noexcept
{
    Collection *col = Collections::create();
    if (!col) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        IVREL_EVENT();
        return nullptr;
    }
    if (name && !(col->name = strclone(name))) {
        IVREL_EVENT();
        Collections::destroy(col);
        return nullptr;
    }
    col->array = ArrCreate(sizeof(void *));
    if (!col->array) {
        IVREL_EVENT();
        Collections::destroy(col);
        return nullptr;
    }
    ArrSet(col->array, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&COL_DeleteArrayItem));
    if (name && strcmp(name, kAttachedName) == 0)
        col->owner.set(plat::thread_id());
    else
        AttachObject(col);
    return col;
}

extern "C" IVREL_API ivbool COL_Delete(Collection *col) noexcept
{
    IVREL_CHECK_KIND(Collections, col, FALSE);
    return Collections::release(col);
}

// Not noexcept: the thread's end unwinds through this frame.
extern "C" IVREL_API void COL_DeleteThread(void *col)
{
    COL_Delete(static_cast<Collection *>(col));
    EndThread();
}

extern "C" IVREL_API ivbool COL_IncreaseRef(Collection *col) noexcept
{
    IVREL_CHECK_KIND(Collections, col, FALSE);
    Collections::increase(col);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_DeleteArrayItem(void *element) noexcept
{
    if (!element) {
        IVREL_REPORT(AO_NO_OBJECT, "toDelete");
        return TRUE;
    }
    ObjDeleteFunc del = header_of(element)->deleteObj;
    if (del && !del(element))
        IVREL_EVENT();
    return TRUE;  // the element is never freed by the array
}

extern "C" IVREL_API ivbool COL_CopyArrayElement(void *element, void *targetArray) noexcept
{
    if (!element) {
        IVREL_REPORT(AO_NO_OBJECT, "unknown");
        return FALSE;
    }
    void *duplicate = take_for_storing(element, FALSE);
    if (!duplicate)
        return FALSE;
    if (!ArrAppend(static_cast<Arr *>(targetArray), duplicate, ARR_MODE_BYREF)) {
        IVREL_REPORT(AO_ARRAY_ERROR, "COL_CopyArrayElement");
        releaseRef(duplicate);
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API Collection *COL_Copy(Collection *col) noexcept
{
    COL_USE(col, nullptr);
    Collection *copy = COL_Create(nullptr);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (col->name && !(copy->name = strclone(col->name)))
        IVREL_EVENT();
    const int32_t count = count_of(col);
    for (int32_t i = 0; i < count; ++i) {
        if (!COL_CopyArrayElement(slots(col)[i], copy->array)) {
            IVREL_EVENT();
            break;  // what was copied so far is kept
        }
    }
    return copy;
}

extern "C" IVREL_API ivbool COL_Print(Collection *col) noexcept
{
    if (!col || getObjType(col) != OBJ_COLLECTION) {
        IVREL_Debug(col ? "COL_Print: Wrong Object Type.\n" : "COL_Print: No Object.\n", 0);
        IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", FALSE);
    }
    if (!col->array) {
        IVREL_Debug("COL_Print: No Value List.\n", 0);
        IVREL_REPORT(AO_NO_ARRAY, col->name);
        return FALSE;
    }
    attach_for_use(col);
    if (col->nameFormat && valid_name_format(col->nameFormat))
        IVREL_Debug(col->nameFormat, 0, col->name ? col->name : "");
    else if (col->name)
        IVREL_Debug("COL: %s\n", 0, col->name);
    const int32_t count = count_of(col);
    if (count == 0) {
        IVREL_Debug("COL_Print: Empty Value List.\n", 0);
        return FALSE;
    }
    for (int32_t i = 0; i < count; ++i) {
        void *element = slots(col)[i];
        if (element && header_of(element)->print)
            header_of(element)->print(element);
    }
    return TRUE;
}

extern "C" IVREL_API int32_t COL_GetCount(Collection *col) noexcept
{
    if (!col)
        return 0;
    COL_USE_NO_ATTACH(col, 0);
    return count_of(col);
}

extern "C" IVREL_API char *COL_GetName(Collection *col, ivbool share) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", nullptr);
    if (!col->name)
        return nullptr;
    return share ? col->name : strclone(col->name);
}

extern "C" IVREL_API ivbool COL_SetName(Collection *col, const char *name) noexcept
{
    COL_USE(col, FALSE);
    free(col->name);
    col->name = nullptr;
    if (!name)
        return FALSE;
    if (!(col->name = strclone(name))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetNameFormat(Collection *col, const char *format) noexcept
{
    COL_USE(col, FALSE);
    free(col->nameFormat);
    if (!(col->nameFormat = strclone(format ? format : ""))) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API int32_t COL_CompareName(Collection *col, const char *key, int32_t mode) noexcept
{
    if (!ivrel::check_object(col, OBJ_COLLECTION, kMissing, "Expected: COL, input: %d", __FILE__, __LINE__))
        return STRCMP_NO_COMPARISON;
    COL_USE(col, STRCMP_NO_COMPARISON);
    if (!col->name) {
        if (!key || strcmp(key, "*") == 0)
            return 0;
        IVREL_REPORT(AO_NO_NAME, kMissing);
        return STRCMP_NO_COMPARISON;
    }
    return StringCompare(col->name, key, mode);
}

extern "C" IVREL_API uint32_t COL_GetUsedByThread(Collection *col) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", 0);
    return col->owner.get();
}

extern "C" IVREL_API ivbool COL_SetUsedByThread(Collection *col, uint32_t threadId) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", FALSE);
    col->owner.set(threadId);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetAttachFlag(Collection *col) noexcept
{
    IVREL_CHECK_OBJ(col, OBJ_COLLECTION, kMissing, "COL", FALSE);
    col->flags |= kNeverAttach;
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetBlocksize(Collection *col, int32_t blockSize) noexcept
{
    COL_USE(col, FALSE);
    ArrSet(col->array, ARR_OPT_BLOCKSIZE, blockSize);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetCompare(Collection *col, ArrCompareFunc compare) noexcept
{
    COL_USE(col, FALSE);
    ArrSet(col->array, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(compare));
    return TRUE;
}

extern "C" IVREL_API ivbool COL_SetKeyChanged(Collection *col) noexcept
{
    COL_USE(col, FALSE);
    ArrSet(col->array, ARR_OPT_SORTED, 0);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_Sort(Collection *col, ArrCompareFunc compare) noexcept
{
    COL_USE(col, FALSE);
    if (compare)
        ArrSet(col->array, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(compare));
    ArrSort(col->array);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_AppendObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return !object || store(col, object, byRef, false);
}

extern "C" IVREL_API ivbool COL_AddObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return !object || add_unless_member(col, object, byRef);
}

extern "C" IVREL_API ivbool COL_InsertObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return !object || store(col, object, byRef, true);
}

extern "C" IVREL_API ivbool COL_ModifyObject(Collection *col, void *object, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    void **slot = reinterpret_cast<void **>(ArrGet(col->array, ARR_OPT_CURRENTSLOT));
    if (count_of(col) == 0 || !slot) {
        IVREL_REPORT(AO_ARRAY_ERROR, col->name);
        return FALSE;
    }
    void *stored = nullptr;
    if (object && !(stored = take_for_storing(object, byRef)))
        return FALSE;
    void *old = *slot;
    *slot = stored;
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_AppendObjectList(Collection *col, ObjectList *list, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return add_list(col, list, byRef, false);
}

extern "C" IVREL_API ivbool COL_AddObjectList(Collection *col, ObjectList *list, ivbool byRef) noexcept
{
    COL_USE(col, FALSE);
    return add_list(col, list, byRef, true);
}

extern "C" IVREL_API ivbool COL_InsertObjectList(Collection *col, ObjectList *list) noexcept
{
    COL_USE(col, FALSE);
    if (!list)
        return FALSE;
    for (int32_t i = 0; i < list->count; ++i) {
        void *object = list->objects[i];
        if (object && !store(col, object, TRUE, true))
            return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool COL_DeleteObject(Collection *col) noexcept
{
    COL_USE(col, FALSE);
    drop_current(col);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_DeleteAllObjects(Collection *col) noexcept
{
    COL_USE(col, FALSE);
    if (count_of(col) == 0)
        return TRUE;
    // The members stay alive through this list until the collection no longer
    // refers to any of them.
    ObjectList *members = COL_GetObjectList(col, 0, 0);
    if (!members) {
        while (count_of(col) > 0) {
            ArrMoveToTop(col->array);
            drop_current(col);
        }
        return TRUE;
    }
    // All slots are taken out at once (closing the gap at the front slot by
    // slot would move every later slot each time), then the collection's
    // references are given back in slot order.
    Arr *array = col->array;
    memset(array->items, 0, static_cast<size_t>(array->count) * sizeof(void *));
    array->count = 0;
    array->cursor = 0;
    for (int32_t i = 0; i < members->count; ++i) {
        if (members->objects[i])
            COL_DeleteArrayItem(members->objects[i]);
    }
    ObjectListDelete(members);
    return TRUE;
}

extern "C" IVREL_API ivbool COL_RemoveObject(Collection *col, void *object) noexcept
{
    COL_USE(col, FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "anyObj");
        return FALSE;
    }
    return remove_backwards(col, object, false);
}

extern "C" IVREL_API ivbool COL_RemoveAllObjects(Collection *col, void *object) noexcept
{
    COL_USE_NO_ATTACH(col, FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "anyObj");
        return FALSE;
    }
    attach_for_use(col);
    return remove_backwards(col, object, true);
}

extern "C" IVREL_API ivbool COL_ObjectIn(Collection *col, void *object) noexcept
{
    COL_USE(col, FALSE);
    return scan_for(col, object);
}

extern "C" IVREL_API ivbool COL_InstanceIn(Collection *col, void *object) noexcept
{
    COL_USE(col, FALSE);
    const int32_t count = count_of(col);
    for (int32_t i = 0; i < count; ++i) {
        void *element = slots(col)[i];
        if (!element)
            break;
        if (same_instance(element, object))
            return TRUE;
    }
    return FALSE;
}

extern "C" IVREL_API void *COL_GetObject(Collection *col, ivbool byRef) noexcept
{
    COL_USE(col, nullptr);
    if (count_of(col) == 0)
        return nullptr;
    void *element = reinterpret_cast<void *>(ArrGet(col->array, ARR_OPT_CURRENT));
    if (!element)
        return nullptr;
    return byRef ? with_reference(element) : take_for_storing(element, FALSE);
}

extern "C" IVREL_API void *COL_MoveAbsolute(Collection *col, int32_t index) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveAbsolute(col->array, index));
}

extern "C" IVREL_API void *COL_MoveRelative(Collection *col, int32_t step) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveRelative(col->array, step));
}

extern "C" IVREL_API void *COL_MoveToTop(Collection *col) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveToTop(col->array));
}

extern "C" IVREL_API void *COL_MoveToBottom(Collection *col) noexcept
{
    COL_USE(col, nullptr);
    return with_reference(ArrMoveToBottom(col->array));
}

extern "C" IVREL_API ivbool COL_Loop(Collection *col, ArrLoopFunc callback, void *argument, int32_t first,
                                     int32_t last) noexcept
{
    COL_USE(col, FALSE);
    ArrLoop(col->array, callback, argument, first, last);
    return TRUE;
}

extern "C" IVREL_API ObjectList *COL_GetObjectList(Collection *col, int32_t first, int32_t last) noexcept
{
    COL_USE(col, nullptr);
    const int32_t count = count_of(col);
    if (count == 0) {
        ObjectList *empty = ivrel::object_list_with_room(0);
        if (!empty)
            IVREL_REPORT(AO_NO_MEMORY, "COL_GetObjectList");
        return empty;
    }
    loop_range(count, first, last);
    ObjectList *list = ivrel::object_list_with_room(last - first + 1);
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "COL_GetObjectList");
        return nullptr;
    }
    for (int32_t i = first; i <= last; ++i)
        list->objects[i - first] = with_reference(slots(col)[i]);
    return list;
}

extern "C" IVREL_API void *COL_FindObjects(Collection *col, void *key, ArrKeyCompareFunc compare, void *extra,
                                           int32_t mode) noexcept
{
    COL_USE(col, nullptr);
    if (mode == 1)
        return with_reference(ArrFind(col->array, key, compare, extra));
    const int32_t count = count_of(col);
    if (count == 0) {
        IVREL_REPORT(AO_NO_VALUES_ARRAY, col->name);
        return nullptr;
    }
    if (key && !compare) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "COL_FindObjects");
        return nullptr;
    }
    Collection *found = COL_Create("findObject");
    if (!found) {
        IVREL_EVENT();
        return nullptr;
    }
    int32_t matches = 0;
    for (int32_t i = 0; i < count && (mode <= 0 || matches < mode); ++i) {
        void *element = slots(col)[i];
        if (!element || (key && compare(element, key, extra) != 0))
            continue;  // an empty slot holds nothing to match
        if (!store(found, element, TRUE, false))
            break;
        ++matches;
    }
    if (matches == 0) {
        COL_Delete(found);
        return nullptr;
    }
    return found;
}
