// InstanceElementIterator: a fixed list of InstanceElement objects handed
// out one by one or in portions.
#include <atomic>
#include <cstdint>

#include "internal/frame.h"
#include "internal/instance_element.h"
#include "internal/name_values.h"
#include "ivrel_object_list.h"
#include "varnek_instance_element_iterator.h"

// Walks a private list with a single position. The position lies between 0 and the list's count,
// moves forward with NextOne and NextN, and returns to 0 with Reset or Destroy.
struct InstanceElementIterator {
    ObjectHeader header;
    uint32_t deleting;          // nonzero while the iterator is torn down (atomic access)
    // Create stores a list only if it has at least one entry, and its entries are never null. No
    // list means an empty iterator or one whose entries Destroy has dropped.
    ObjectList *list;           // the entries, each with a reference of the iterator's, or none
    int32_t position;           // the next entry to hand out
    varnek::SessionMark *mark;  // held: the mark of the session that handed it out, or none
};

namespace {

using varnek::traced;

struct InstanceElementIteratorKind {
    using Record = InstanceElementIterator;
    using Operations = ivrel::Operations<InstanceElementIterator_Copy, InstanceElementIterator_Delete,
                                         InstanceElementIterator_Print, InstanceElementIterator_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_INSTANCEELEMENTITERATOR;
    static constexpr const char *shortWord = "InstanceElementIterator";
    static constexpr const char *missing = "InstanceElementIterator";
    static void teardown(InstanceElementIterator *it) noexcept
    {
        // Set before anything is released: a Delete or Destroy that arrives during the teardown
        // sees the flag and leaves the record alone.
        std::atomic_ref<uint32_t>(it->deleting).store(1, std::memory_order_release);
        ObjectList *list = it->list;
        // The field is cleared before the list goes, so the record never points to a list that is
        // being freed. Destroy keeps the same order.
        it->list = nullptr;
        ObjectListDelete(list);
        // Gives back the hold that Create took on the mark.
        varnek::session_mark_release(it->mark);
        it->mark = nullptr;
    }
};
using Iterators = ivrel::Kind<InstanceElementIteratorKind>;

constexpr ivrel::KindOps kIteratorOps{.type = OBJ_API_INSTANCEELEMENTITERATOR};
IVREL_REGISTER_KIND(kIteratorOps)

int32_t count_of(const InstanceElementIterator *it) noexcept { return it->list ? it->list->count : 0; }

}  // namespace

// The iterator is judged by the mark it has held since its creation, so no session object has to
// be found for it.
bool varnek::refuse_closed(const InstanceElementIterator *it, int32_t depth) noexcept
{
    return refuse_closed_mark(it->mark, depth);
}

extern "C" {

// The given list stays the caller's: its entries are copied with references of their own. Null is
// returned only if the iterator itself cannot be allocated. A null or empty list, or a failed
// allocation of the entry list (reported), gives an iterator without entries.
VARNEK_API InstanceElementIterator *InstanceElementIterator_Create(ObjectList *list) noexcept
{
    InstanceElementIterator *it = Iterators::create();
    if (!it) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // Taken before the early returns below, so that an iterator without entries is tied to its
    // session too.
    it->mark = varnek::call_session_mark();
    varnek::session_mark_hold(it->mark);
    if (!list || list->count < 1)
        return it;
    ObjectList *entries = ObjectListCreate(list->count);
    if (!entries) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return it;
    }
    // Null entries are skipped and the rest moves up. A list of A, null, B is stored as A, B with
    // stored at 2, and the count is then set to 2 although there is room for three.
    int32_t stored = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        void *entry = list->objects[i];
        if (!entry)
            continue;
        increaseRef(entry);
        entries->objects[stored++] = entry;
        if (traced(18)) {
            // The cast is not checked: the list must hold InstanceElement objects, as NextOne also
            // assumes.
            auto *instance = static_cast<InstanceElement *>(entry);
            IVREL_Debug("%ld\t%s (%ld)\n", 0, static_cast<long>(stored), instance->name ? instance->name : "NULL",
                        reinterpret_cast<long>(entry));
        }
    }
    entries->count = stored;
    if (stored)
        it->list = entries;
    else
        ObjectListDelete(entries);
    return it;
}

VARNEK_API ivbool InstanceElementIterator_Delete(InstanceElementIterator *it) noexcept
{
    // Only the kind of the object is checked here. As with Destroy, a release must not be refused,
    // or the reference could not be given back.
    IVREL_CHECK_KIND(Iterators, it, FALSE);
    // A teardown already under way answers TRUE without touching the reference count, so it cannot
    // start a second time.
    if (std::atomic_ref<uint32_t>(it->deleting).load(std::memory_order_acquire))
        return TRUE;
    return Iterators::release(it);
}

VARNEK_API ivbool InstanceElementIterator_IncreaseRef(InstanceElementIterator *it) noexcept
{
    VARNEK_CHECK(Iterators, it, FALSE);
    Iterators::increase(it);
    return TRUE;
}

VARNEK_API ivbool InstanceElementIterator_Print(InstanceElementIterator *it) noexcept
{
    if (!varnek::print_check_object(it, OBJ_API_INSTANCEELEMENTITERATOR, "InstanceElementIterator",
                                    "No object expect InstanceElementIterator.\n", false))
        return FALSE;
    if (it->list)
        IVREL_Debug("InstanceElementIterator: count %ld next %ld (%p)\n", 0, static_cast<long>(count_of(it)),
                    static_cast<long>(it->position), static_cast<void *>(it));
    else
        IVREL_Debug("InstanceElementIterator: count 0 (%p)\n", 0, static_cast<void *>(it));
    return TRUE;
}

VARNEK_API InstanceElementIterator *InstanceElementIterator_Copy(InstanceElementIterator *it) noexcept
{
    VARNEK_CHECK(Iterators, it, nullptr);
    InstanceElementIterator *copy = Iterators::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    VARNEK_REPORT(AO_NOT_IMPLEMENTED, "Copy Instance Element iterator");
    return copy;
}

VARNEK_API int32_t InstanceElementIterator_GetCount(InstanceElementIterator *it) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElementIterator_GetCount", varnek::print_as<InstanceElementIterator_Print>, it);
    VARNEK_CHECK(Iterators, it, 0);
    // Counts the whole list and not what is left: with five entries it is still 5 after two calls
    // of NextOne. After Destroy it is 0.
    const int32_t count = count_of(it);
    varnek::trace_return("InstanceElementIterator_GetCount", count);
    return count;
}

VARNEK_API InstanceElement *InstanceElementIterator_NextOne(InstanceElementIterator *it) noexcept
{
    varnek::ApiCall call;
    if (traced(7)) {
        IVREL_Debug("InstanceElementIterator_NextOne()\n", 0);
        varnek::print_object(it);
    }
    VARNEK_CHECK(Iterators, it, nullptr);
    InstanceElement *next = nullptr;
    // At the end the position stays at the count, so further calls keep returning null until
    // Reset. The end is not reported as an error. An entry that is handed out carries a new
    // reference for the caller, while the iterator keeps its own.
    if (it->list && it->position < it->list->count) {
        next = static_cast<InstanceElement *>(it->list->objects[it->position++]);
        increaseRef(next);
    }
    if (traced(7)) {
        IVREL_Debug("Return InstanceElementIterator_NextOne(): \n", 0);
        varnek::print_object(next);
    }
    return next;
}

VARNEK_API ObjectList *InstanceElementIterator_NextN(InstanceElementIterator *it, int32_t n) noexcept
{
    varnek::ApiCall call;
    if (traced(7)) {
        IVREL_Debug("InstanceElementIterator_NextN()\n", 0);
        varnek::print_object(it);
    }
    VARNEK_CHECK(Iterators, it, nullptr);
    ObjectList *result = nullptr;
    // The request is cut to what is left: with count 5 and position 3, asking for 4 gives 2
    // entries and leaves the position at 5. At the end, or for an n below 1, the result is null
    // and the position does not move.
    const int32_t left = it->list ? it->list->count - it->position : 0;
    if (n > left)
        n = left;
    if (n >= 1) {
        // The list is allocated before the position moves, so after a failure the same entries can
        // be asked for again.
        if (!(result = ObjectListCreate(n))) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                void *entry = it->list->objects[it->position++];
                // The returned list needs references of its own, as it may outlive the iterator.
                increaseRef(entry);
                result->objects[i] = entry;
            }
        }
    }
    if (traced(7)) {
        IVREL_Debug("Return InstanceElementIterator_NextN(): \n", 0);
        ObjectListPrint(result);
    }
    return result;
}

VARNEK_API ivbool InstanceElementIterator_Reset(InstanceElementIterator *it) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElementIterator_Reset", varnek::print_as<InstanceElementIterator_Print>, it);
    VARNEK_CHECK(Iterators, it, FALSE);
    // The same entries come again in the same order; nothing is loaded anew. After Destroy there
    // is no list left to walk, so the iterator stays empty.
    it->position = 0;
    varnek::trace_return("InstanceElementIterator_Reset", TRUE);
    return TRUE;
}

VARNEK_API ivbool InstanceElementIterator_Destroy(InstanceElementIterator *it) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElementIterator_Destroy", varnek::print_as<InstanceElementIterator_Print>, it);
    IVREL_CHECK_KIND(Iterators, it, FALSE);  // a release: never refused
    // Drops the entries early but keeps the record and the caller's reference to it, which still
    // has to be given back with Delete. The iterator then behaves like an empty one. The session
    // mark stays held until the teardown.
    if (!std::atomic_ref<uint32_t>(it->deleting).load(std::memory_order_acquire)) {
        ObjectList *list = it->list;
        it->list = nullptr;
        it->position = 0;
        ObjectListDelete(list);
    }
    varnek::trace_return("InstanceElementIterator_Destroy", TRUE);
    return TRUE;
}

}  // extern "C"
