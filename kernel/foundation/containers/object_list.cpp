// Object lists: counted lists of object pointers, each non-empty entry
// holding one reference; set operations by pointer identity and the sort.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "objects/kind_ops.h"
#include "objects/object_check.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_trace.h"

namespace {

const ObjectHeader *header_of(const void *object) { return static_cast<const ObjectHeader *>(object); }

void **inline_entries(ObjectList *list) { return reinterpret_cast<void **>(list + 1); }

bool holds(const ObjectList *list, int32_t placed, const void *object)
{
    if (!object)
        return false;
    for (int32_t i = 0; i < placed; ++i)
        if (list->objects[i] == object)
            return true;
    return false;
}

bool contains(const ObjectList *list, const void *object) { return list && holds(list, list->count, object); }

int32_t count_of(const ObjectList *list) { return list ? list->count : 0; }

// Lists up to this length are searched entry by entry; longer ones get a hash
// index, so that a set operation on large lists stays linear.
constexpr int32_t kScanLimit = 16;

// Membership in an input list of a set operation (an empty entry is never a
// member).  May throw std::bad_alloc.
class Lookup {
public:
    explicit Lookup(const ObjectList *list) : list_(list)
    {
        if (count_of(list) > kScanLimit) {
            index_.reserve(static_cast<size_t>(list->count));
            index_.insert(list->objects, list->objects + list->count);
        }
    }
    bool has(const void *object) const
    {
        if (count_of(list_) <= kScanLimit)
            return contains(list_, object);
        return object && index_.count(object) != 0;
    }

private:
    const ObjectList *list_;
    std::unordered_set<const void *> index_;
};

// A result list being filled: entries are placed with a new reference, and
// the count is set to the number placed at the end.  Placing may throw
// std::bad_alloc; the result then gives back what it placed.
class Result {
public:
    explicit Result(int32_t room)
        : list_(room > 0 ? ivrel::object_list_with_room(room) : nullptr), indexed_(room > kScanLimit)
    {
        if (list_ && indexed_)
            placedIndex_.reserve(static_cast<size_t>(room));
    }
    ~Result()
    {
        if (list_) {
            list_->count = placed_;
            ObjectListDelete(list_);
        }
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    ObjectList *get() const { return list_; }
    bool has(const void *object) const
    {
        if (!indexed_)
            return holds(list_, placed_, object);
        return object && placedIndex_.count(object) != 0;
    }
    void place(void *object)
    {
        if (object && indexed_)
            placedIndex_.insert(object);
        increaseRef(object);
        list_->objects[placed_++] = object;
    }
    // Places every entry of the source that passes the filter and is not yet
    // in the result.
    template <typename Filter>
    void place_new(const ObjectList *source, Filter filter)
    {
        for (int32_t i = 0; i < count_of(source); ++i) {
            void *object = source->objects[i];
            if (filter(object) && !has(object))
                place(object);
        }
    }
    ObjectList *finish()
    {
        ObjectList *list = list_;
        if (list)
            list->count = placed_;
        list_ = nullptr;
        return list;
    }

private:
    ObjectList *list_;
    const bool indexed_;
    int32_t placed_ = 0;
    std::unordered_set<const void *> placedIndex_;
};

// Runs a set operation; NULL when memory for its indexes runs out.
template <typename Operation>
ObjectList *guarded(Operation operation) noexcept
{
    try {
        return operation();
    } catch (...) {
        return nullptr;
    }
}

int sign(int64_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// Number of the element's own non-virtual references whose target is the
// other element.  The element order reads them through the kinds of the
// application model (elements, references, attributes); while one of them is
// not built, no element refers to another.
int32_t references_to(const ivrel::KindOps &elements, void *element, void *other)
{
    const ivrel::KindOps *references = ivrel::kind_ops(OBJ_APPLREF);
    const ivrel::KindOps *attributes = ivrel::kind_ops(OBJ_APPLATTR);
    if (!elements.references || !references || !references->attribute || !references->target || !attributes ||
        !attributes->is_virtual)
        return 0;
    ObjectList *refs = elements.references(element);
    int32_t found = 0;
    for (int32_t i = 0; i < count_of(refs); ++i) {
        void *ref = refs->objects[i];
        if (!ref)
            continue;
        void *attribute = references->attribute(ref);
        void *target = references->target(ref);
        if (!attributes->is_virtual(attribute) && target == other)
            ++found;
        releaseRef(target);
        releaseRef(attribute);
    }
    ObjectListDelete(refs);
    return found;
}

// The name of an element for the order; "" without one.
const char *element_name(const ivrel::KindOps &elements, void *element)
{
    const char *name = elements.name ? elements.name(element) : nullptr;
    return name ? name : "";
}

// Ascending order of two application elements: lower level first; at equal
// level an element that refers to the other comes after it (each such
// reference weighs a factor of 100); then the names in byte order.  Without
// levels (the element tree not built) all levels are equal.
int compare_elements(void *a, void *b)
{
    if (a == b)
        return 0;
    if (!a || !b)
        return a ? -1 : 1;
    const ivrel::KindOps *elements = ivrel::kind_ops(OBJ_APPLELEM);
    if (!elements)
        return 0;
    if (elements->level) {
        const int32_t levelA = elements->level(a);
        const int32_t levelB = elements->level(b);
        if (levelA != levelB)
            return levelA < levelB ? -1 : 1;
    }
    // Weights 100^n compare as their exponents n.
    const int32_t weightA = references_to(*elements, a, b);
    const int32_t weightB = references_to(*elements, b, a);
    if (weightA != weightB)
        return weightA < weightB ? -1 : 1;
    const char *nameA = element_name(*elements, a);
    const char *nameB = element_name(*elements, b);
    return sign(strcmp(nameA, nameB));
}

// Instances: by element, then by id (the low words, as a wrapping difference).
int compare_instances(void *a, void *b)
{
    const ivrel::KindOps *instances = ivrel::kind_ops(OBJ_INSTELEM);
    if (!instances || !instances->element || !instances->id)
        return 0;
    void *elementA = instances->element(a);
    void *elementB = instances->element(b);
    int result;
    if (elementA != elementB) {
        result = compare_elements(elementA, elementB);
    } else {
        const uint32_t difference = instances->id(a).low - instances->id(b).low;
        result = sign(static_cast<int32_t>(difference));
    }
    releaseRef(elementA);
    releaseRef(elementB);
    return result;
}

// Ascending order of two entries.  Objects of different kinds: application
// elements first, the others by type code (so that the order is consistent).
int compare_entries(void *a, void *b)
{
    if (!a || !b)
        return a ? -1 : (b ? 1 : 0);
    const uint32_t typeA = getObjType(a);
    const uint32_t typeB = getObjType(b);
    if (typeA != typeB) {
        if (typeA == OBJ_APPLELEM || typeB == OBJ_APPLELEM)
            return typeA == OBJ_APPLELEM ? -1 : 1;
        return typeA < typeB ? -1 : 1;
    }
    if (typeA == OBJ_APPLELEM)
        return compare_elements(a, b);
    if (typeA == OBJ_INSTELEM)
        return compare_instances(a, b);
    return 0;
}

// Merge sort: it stays within the entries whatever the comparisons answer
// (the element order need not be transitive when references form cycles).
void merge_sort(void **entries, int32_t count, bool descending)
{
    std::vector<void *> buffer(entries, entries + count);
    void **from = buffer.data();
    void **to = entries;
    // Sort runs bottom-up, alternating between the two arrays.
    for (int32_t width = 1; width < count; width *= 2) {
        for (int32_t left = 0; left < count; left += 2 * width) {
            const int32_t middle = std::min(left + width, count);
            const int32_t right = std::min(left + 2 * width, count);
            int32_t i = left, j = middle, k = left;
            while (i < middle && j < right) {
                int order = compare_entries(from[j], from[i]);
                if (descending)
                    order = -order;
                to[k++] = order < 0 ? from[j++] : from[i++];
            }
            while (i < middle)
                to[k++] = from[i++];
            while (j < right)
                to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != entries)
        std::copy(from, from + count, entries);
}

// ---- lists grown one entry at a time -------------------------------------------

// Entries that ObjectListInsert appends go to a separate array with room to
// spare (doubled when it runs out), so that an insertion costs the same at
// any count.  How much room an array has is asked of the allocator: the
// list's head has no field for it, and every separate array is malloc'ed.
bool room_for_one_more(ObjectList *list)
{
    const size_t count = static_cast<size_t>(list->count);
    const bool separate = list->objects && list->objects != inline_entries(list);
    if (separate && malloc_usable_size(list->objects) / sizeof(void *) > count)
        return true;
    const size_t wanted = std::max<size_t>(2 * count, 8);
    void **grown;
    if (separate) {
        grown = static_cast<void **>(realloc(list->objects, wanted * sizeof(void *)));
    } else {
        grown = static_cast<void **>(malloc(wanted * sizeof(void *)));
        if (grown && count > 0)
            memcpy(grown, list->objects, count * sizeof(void *));
    }
    if (!grown)
        return false;
    list->objects = grown;
    return true;
}

// Membership indexes of the longer lists that ObjectListInsert grows, kept
// beside the lists (a list's head has no room for one): object -> where it
// stands and how often.  An index is trusted only while its list has the
// entry array and count it was last brought up to date with, and a found
// entry is checked against the list; else the index is made afresh.
// ObjectListSet keeps it up to date, ObjectListDelete drops it.
struct Place {
    int32_t index;  // of one occurrence; -1 when not known
    int32_t count;
};

struct InsertIndex {
    void **objects = nullptr;
    int32_t count = -1;
    std::unordered_map<const void *, Place> places;

    bool current(const ObjectList *list) const { return objects == list->objects && count == list->count; }

    void build(const ObjectList *list)
    {
        places.clear();
        objects = nullptr;
        places.reserve(static_cast<size_t>(list->count));
        for (int32_t i = 0; i < list->count; ++i)
            add(list->objects[i], i);
        objects = list->objects;
        count = list->count;
    }

    void add(const void *object, int32_t index)
    {
        if (!object)
            return;
        auto [it, added] = places.try_emplace(object, Place{index, 1});
        if (!added)
            ++it->second.count;
    }

    void drop(const void *object, int32_t index)
    {
        auto it = object ? places.find(object) : places.end();
        if (it == places.end())
            return;
        if (--it->second.count == 0)
            places.erase(it);
        else if (it->second.index == index)
            it->second.index = -1;
    }

    bool has(const ObjectList *list, const void *object) const
    {
        auto it = places.find(object);
        if (it == places.end())
            return false;
        const int32_t index = it->second.index;
        if (index >= 0 && index < list->count && list->objects[index] == object)
            return true;
        return contains(list, object);
    }
};

std::mutex g_insertIndexLock;
std::atomic<size_t> g_insertIndexCount{0};  // indexes kept: none spares the lock

std::unordered_map<const ObjectList *, InsertIndex> &insert_indexes()
{
    static auto *indexes = new std::unordered_map<const ObjectList *, InsertIndex>;
    return *indexes;
}

// Under g_insertIndexLock.
void count_indexes() { g_insertIndexCount.store(insert_indexes().size(), std::memory_order_release); }

// ObjectListInsert on a list above the scan limit, through its index.
ivbool insert_indexed(ObjectList *list, void *object) noexcept
{
    std::unique_lock<std::mutex> guard;
    InsertIndex *index = nullptr;
    bool present;
    try {
        guard = std::unique_lock<std::mutex>(g_insertIndexLock);
        index = &insert_indexes()[list];
        count_indexes();
        if (!index->current(list))
            index->build(list);
        present = index->has(list, object);
    } catch (...) {
        // No memory for the index: the list is scanned.
        if (index) {
            insert_indexes().erase(list);
            count_indexes();
        }
        index = nullptr;
        present = contains(list, object);
    }
    if (present)
        return TRUE;
    if (list->count == INT32_MAX || !room_for_one_more(list)) {
        if (index)
            index->objects = nullptr;  // made afresh next time
        guard = {};
        IVREL_REPORT(AO_NO_MEMORY, "ObjectListInsert");
        return FALSE;
    }
    list->objects[list->count++] = object;
    if (index) {
        try {
            index->add(object, list->count - 1);
            index->objects = list->objects;
            index->count = list->count;
        } catch (...) {
            insert_indexes().erase(list);
            count_indexes();
        }
    }
    if (guard.owns_lock())
        guard.unlock();
    increaseRef(object);
    return FALSE;
}

// ObjectListSet replaced the entry at index.
void set_in_index(const ObjectList *list, const void *old, const void *object, int32_t at) noexcept
{
    if (g_insertIndexCount.load(std::memory_order_acquire) == 0)
        return;
    try {
        std::lock_guard<std::mutex> guard(g_insertIndexLock);
        auto it = insert_indexes().find(list);
        if (it == insert_indexes().end())
            return;
        if (!it->second.current(list)) {
            insert_indexes().erase(it);
            count_indexes();
            return;
        }
        try {
            it->second.drop(old, at);
            it->second.add(object, at);
        } catch (...) {
            insert_indexes().erase(it);
            count_indexes();
        }
    } catch (...) {
    }
}

void forget_index(const ObjectList *list) noexcept
{
    if (g_insertIndexCount.load(std::memory_order_acquire) == 0)
        return;
    std::lock_guard<std::mutex> guard(g_insertIndexLock);
    if (insert_indexes().erase(list))
        count_indexes();
}

}  // namespace

namespace ivrel {

ObjectList *object_list_with_room(int32_t room) noexcept
{
    if (room < 0)
        return nullptr;
    ObjectList *list =
        static_cast<ObjectList *>(calloc(1, sizeof(ObjectList) + static_cast<size_t>(room) * sizeof(void *)));
    if (!list)
        return nullptr;
    list->count = room;
    list->objects = room > 0 ? inline_entries(list) : nullptr;
    return list;
}

}  // namespace ivrel

extern "C" IVREL_API ObjectList *ObjectListCreate(int32_t count) noexcept
{
    return count < 1 ? nullptr : ivrel::object_list_with_room(count);
}

extern "C" IVREL_API void ObjectListDelete(ObjectList *list) noexcept
{
    if (!list)
        return;
    forget_index(list);
    for (int32_t i = 0; i < list->count; ++i)
        releaseRef(list->objects[i]);
    if (list->objects != inline_entries(list))
        free(list->objects);
    free(list);
}

extern "C" IVREL_API int32_t ObjectListGetCount(const ObjectList *list) noexcept { return count_of(list); }

extern "C" IVREL_API void *ObjectListGet(ObjectList *list, int32_t index) noexcept
{
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    void *object = list->objects[index];
    increaseRef(object);
    return object;
}

extern "C" IVREL_API ivbool ObjectListSet(ObjectList *list, void *object, int32_t index) noexcept
{
    if (!list) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "ObjectListSet");
        return FALSE;
    }
    if (index < 0 || index >= list->count) {
        char text[64];
        snprintf(text, sizeof text, "index %ld, count %ld", static_cast<long>(index), static_cast<long>(list->count));
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return FALSE;
    }
    void *old = list->objects[index];
    increaseRef(object);
    list->objects[index] = object;
    set_in_index(list, old, object, index);
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API ivbool ObjectListIn(ObjectList *list, void *object) noexcept { return contains(list, object); }

extern "C" IVREL_API ivbool ObjectListInsert(ObjectList *list, void *object) noexcept
{
    if (!list || !object)
        return FALSE;
    if (list->count > kScanLimit)
        return insert_indexed(list, object);
    if (contains(list, object))
        return TRUE;
    if (list->count == INT32_MAX || !room_for_one_more(list)) {
        IVREL_REPORT(AO_NO_MEMORY, "ObjectListInsert");
        return FALSE;
    }
    increaseRef(object);
    list->objects[list->count++] = object;
    return FALSE;
}

extern "C" IVREL_API ObjectList *ObjectListClone(ObjectList *list) noexcept
{
    if (count_of(list) < 1)
        return nullptr;
    ObjectList *clone = ivrel::object_list_with_room(list->count);
    if (!clone) {
        IVREL_EVENT();
        return nullptr;
    }
    for (int32_t i = 0; i < list->count; ++i) {
        increaseRef(list->objects[i]);
        clone->objects[i] = list->objects[i];
    }
    return clone;
}

extern "C" IVREL_API ObjectList *ObjectListUnique(ObjectList *list) noexcept
{
    return guarded([&]() -> ObjectList * {
        Result result(count_of(list));
        if (!result.get())
            return nullptr;
        result.place_new(list, [](void *) { return true; });
        return result.finish();
    });
}

extern "C" IVREL_API ObjectList *ObjectListAnd(ObjectList *first, ObjectList *second) noexcept
{
    if (!first || !second)
        return nullptr;
    return guarded([&]() -> ObjectList * {
        Result result(std::min(first->count, second->count));
        if (!result.get())
            return nullptr;
        const Lookup inSecond(second);
        result.place_new(first, [&](void *object) { return inSecond.has(object); });
        return result.finish();
    });
}

extern "C" IVREL_API ObjectList *ObjectListOr(ObjectList *first, ObjectList *second) noexcept
{
    return guarded([&]() -> ObjectList * {
        Result result(count_of(first) + count_of(second));
        if (!result.get())
            return nullptr;
        for (int32_t i = 0; i < count_of(first); ++i)
            result.place(first->objects[i]);
        result.place_new(second, [](void *) { return true; });
        return result.finish();
    });
}

extern "C" IVREL_API ObjectList *ObjectListNot(ObjectList *first, ObjectList *second) noexcept
{
    if (count_of(first) < 1)
        return nullptr;
    if (!second)
        return ObjectListUnique(first);
    return guarded([&]() -> ObjectList * {
        Result result(first->count);
        if (!result.get())
            return nullptr;
        const Lookup inSecond(second);
        result.place_new(first, [&](void *object) { return !inSecond.has(object); });
        return result.finish();
    });
}

extern "C" IVREL_API ObjectList *ObjectListXor(ObjectList *first, ObjectList *second) noexcept
{
    return guarded([&]() -> ObjectList * {
        Result result(count_of(first) + count_of(second));
        if (!result.get())
            return nullptr;
        const Lookup inFirst(first);
        const Lookup inSecond(second);
        result.place_new(first, [&](void *object) { return !inSecond.has(object); });
        result.place_new(second, [&](void *object) { return !inFirst.has(object); });
        return result.finish();
    });
}

extern "C" IVREL_API void ObjectListSort(ObjectList *list, ivbool descending) noexcept
{
    if (count_of(list) < 2)
        return;
    try {
        merge_sort(list->objects, list->count, descending != 0);
    } catch (...) {
        IVREL_REPORT(AO_NO_MEMORY, "ObjectListSort");
    }
}

extern "C" IVREL_API void ObjectListPrint(ObjectList *list) noexcept
{
    if (!list) {
        IVREL_Debug("Object list is not defined !\n", 0);
        return;
    }
    IVREL_Debug("Number of objects in list: %ld\n", 0, static_cast<long>(list->count));
    for (int32_t i = 0; i < list->count; ++i) {
        void *object = list->objects[i];
        if (!object)
            IVREL_Debug("No object defined\n", 0);
        else if (!header_of(object)->print)
            IVREL_Debug("No print function.\n", 0);
        else
            header_of(object)->print(object);
    }
}
