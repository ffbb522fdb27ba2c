// The instance pool of an ApplicationElement: one InstanceElement per
// instance id, kept in the element's collection "Pool with instance
// elements" (which holds a reference on each and keeps their order) and
// found through an index by the whole 64-bit id beside it, so that a lookup
// costs the same in a pool of any size and no id ever gets two objects.
#include <atomic>
#include <bit>
#include <vector>
#include <cstdint>
#include <new>
#include <unordered_map>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_inst_elem.h"
#include "ivrel_thread.h"

namespace varnek {

// The ids of the pooled objects: an open-addressed table (linear probing,
// at most half full), one slot per object holding its id and the object, so
// that a lookup costs one probe sequence in a pool of any size.  Id 0 marks
// an empty slot.
class IdTable {
public:
    InstanceElement *find(uint64_t id) const noexcept
    {
        if (slots_.empty())
            return nullptr;
        for (size_t i = home(id);; i = (i + 1) & mask_) {
            const Slot &slot = slots_[i];
            if (slot.id == id)
                return slot.object;
            if (slot.id == 0)
                return nullptr;
        }
    }
    // Enters the object under its id (an id present already keeps its
    // object: false); throws std::bad_alloc when the table cannot grow.
    bool insert(uint64_t id, InstanceElement *object)
    {
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        size_t i = home(id);
        for (; slots_[i].id != 0; i = (i + 1) & mask_) {
            if (slots_[i].id == id)
                return false;
        }
        slots_[i] = Slot{id, object};
        ++used_;
        return true;
    }
    // Takes the object out when it is the one entered under its id.
    bool erase(uint64_t id, const InstanceElement *object) noexcept
    {
        if (slots_.empty())
            return false;
        size_t i = home(id);
        for (; slots_[i].id != id; i = (i + 1) & mask_) {
            if (slots_[i].id == 0)
                return false;
        }
        if (slots_[i].object != object)
            return false;
        // Later slots of the probe sequence move back into the gap.
        for (size_t j = (i + 1) & mask_; slots_[j].id != 0; j = (j + 1) & mask_) {
            const size_t k = home(slots_[j].id);
            const bool between = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!between) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --used_;
        return true;
    }

private:
    struct Slot {
        uint64_t id = 0;
        InstanceElement *object = nullptr;
    };

    size_t home(uint64_t id) const noexcept { return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> shift_); }

    void grow()
    {
        const size_t size = slots_.empty() ? 64 : slots_.size() * 2;
        std::vector<Slot> old(size);
        old.swap(slots_);
        mask_ = size - 1;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
        used_ = 0;
        for (const Slot &slot : old) {
            if (slot.id != 0)
                insert(slot.id, slot.object);
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 64;
    size_t used_ = 0;
};

// The index beside the pool's collection.  Objects with an id are found by
// it; an object whose instance has no id yet (a new one) by its kernel
// instance.  It is read and changed only with the pool attached to the
// calling thread, except the count, which releases of the element read.
struct InstancePoolIndex {
    IdTable byId;
    std::unordered_map<const InstElem *, InstanceElement *> byInstance;
    std::atomic<int32_t> count{0};
};

}  // namespace varnek

namespace {

using varnek::ApplicationElements;
using varnek::InstancePoolIndex;
using varnek::traced;

InstancePoolIndex *index_of(ApplicationElement *element) noexcept
{
    return static_cast<InstancePoolIndex *>(element->poolIndex);
}

uint32_t flags_of(ApplicationElement *element) noexcept
{
    return std::atomic_ref<uint32_t>(element->flags).load(std::memory_order_acquire);
}

void set_flag(ApplicationElement *element, uint32_t flag, bool on) noexcept
{
    if (on)
        std::atomic_ref<uint32_t>(element->flags).fetch_or(flag, std::memory_order_acq_rel);
    else
        std::atomic_ref<uint32_t>(element->flags).fetch_and(~flag, std::memory_order_acq_rel);
}

const char *name_of(ApplElem *element) noexcept
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "NULL";
}

// Asks for every cache line of the record at once: in a large pool the
// record is rarely cached, and its lines, read one after the other by
// the steps that follow (the reference count, then the flags and links),
// would each wait for memory in turn.
template <typename Record>
void fetch_lines(const Record *record) noexcept
{
    const char *first = reinterpret_cast<const char *>(record);
    for (const char *line = first; line < first + sizeof(Record); line += 64)
        __builtin_prefetch(line);
    __builtin_prefetch(first + sizeof(Record) - 1);
}

// The pooled object of the kernel instance (its id, else the instance
// itself), or none.
InstanceElement *pooled(InstancePoolIndex *index, InstElem *instance) noexcept
{
    const T_LONGLONG id = IE_GetId(instance);
    const uint64_t whole = (static_cast<uint64_t>(id.high) << 32) | id.low;
    if (whole) {
        if (InstanceElement *found = index->byId.find(whole)) {
            fetch_lines(found);
            return found;
        }
    }
    const auto found = index->byInstance.find(instance);
    return found != index->byInstance.end() ? found->second : nullptr;
}

// Enters the object into the index; false after AO_NO_MEMORY, and for an
// id the index holds already.
bool index_object(InstancePoolIndex *index, InstanceElement *object) noexcept
{
    try {
        const uint64_t whole = varnek::instance_id(object);
        if (whole) {
            if (!index->byId.insert(whole, object))
                return false;
        } else {
            index->byInstance.emplace(object->instance, object);
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    index->count.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Entries without id passed over by the walk of unindex_object.
std::atomic<uint64_t> g_entriesPassed{0};

// Takes the object out of the index; false when it was not there.
bool unindex_object(InstancePoolIndex *index, InstanceElement *object) noexcept
{
    const uint64_t whole = (static_cast<uint64_t>(object->id.high) << 32) | object->id.low;
    if (whole && index->byId.erase(whole, object)) {
        index->count.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    // An object without id is found under its instance, unless it was
    // bound to another one since it was indexed: then by a walk.
    if (const auto found = index->byInstance.find(object->instance);
        found != index->byInstance.end() && found->second == object) {
        index->byInstance.erase(found);
        index->count.fetch_sub(1, std::memory_order_relaxed);
        return true;
    }
    for (auto it = index->byInstance.begin(); it != index->byInstance.end(); ++it) {
        g_entriesPassed.fetch_add(1, std::memory_order_relaxed);
        if (it->second == object) {
            index->byInstance.erase(it);
            index->count.fetch_sub(1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// The element's pool, made on first need with the all-new flag set; false
// after a report.
bool have_pool(ApplicationElement *element) noexcept
{
    if (element->pool)
        return true;
    auto *index = new (std::nothrow) InstancePoolIndex();
    Collection *pool = index ? COL_Create("Pool with instance elements") : nullptr;
    if (!pool) {
        delete index;
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    COL_SetCompare(pool, InstanceElement_IdCompare);
    element->poolIndex = index;
    element->pool = pool;
    set_flag(element, kElementAllNew, true);
    return true;
}

// A new object over the instance bound to the element; none after a report.
InstanceElement *new_object(ApplicationElement *element, InstElem *instance) noexcept
{
    InstanceElement *object = InstanceElement_Create(instance, AE_GetBeId(element->element));
    if (object && !InstanceElement_SetApplicationElement(object, element)) {
        InstanceElement_SetApplicationElement(object, nullptr);
        InstanceElement_Delete(object);
        object = nullptr;
    }
    return object;
}

}  // namespace

int32_t varnek::ApplicationElementKind::internal_references(ApplicationElement *element) noexcept
{
    InstancePoolIndex *index = index_of(element);
    return index ? index->count.load(std::memory_order_relaxed) : 0;
}

void varnek::drop_instance_pool(ApplicationElement *element) noexcept
{
    Collection *pool = element->pool;
    InstancePoolIndex *index = index_of(element);
    element->pool = nullptr;
    element->poolIndex = nullptr;
    if (pool) {
        // Each pooled object lets go of the element; the pool's references
        // on the objects go with the pool.
        // Objects of a closed session's element keep its id.
        ObjectList *objects = COL_GetObjectList(pool, 0, -1);
        for (int32_t i = 0; objects && i < objects->count; ++i) {
            if (auto *object = static_cast<InstanceElement *>(objects->objects[i])) {
                InstanceElement_SetApplicationElement(object, nullptr);
                object->closedSession = element->closedSession;
            }
        }
        ObjectListDelete(objects);
        DetachObject(pool);
        releaseRefThread(pool);
    }
    delete index;
}

int32_t varnek::instance_pool_count(ApplicationElement *element) noexcept
{
    return varnek::ApplicationElementKind::internal_references(element);
}

uint64_t varnek::instance_pool_entries_passed() noexcept { return g_entriesPassed.load(std::memory_order_relaxed); }

extern "C" {

VARNEK_API InstanceElement *ApplicationElement_GetInstanceByIvrelInstElem(ApplicationElement *element,
                                                                          InstElem *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, nullptr);
    // The instance is read for its id below: its record's first two lines
    // are asked for at once, while the element is attached.
    if (instance) {
        __builtin_prefetch(instance);
        __builtin_prefetch(reinterpret_cast<const char *>(instance) + 64);
    }
    ApplicationElement_Attach(element);
    InstanceElement *object = nullptr;
    if (!instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Instance element");
    } else if (!(flags_of(element) & kElementUsePool)) {
        object = new_object(element, instance);
    } else if (have_pool(element)) {
        InstancePoolIndex *index = index_of(element);
        // The index is asked whatever the all-new flag says: a batch that
        // did not recompute the flag must not pool an id twice.
        if ((object = pooled(index, instance))) {
            InstanceElement_IncreaseRef(object);
        } else if ((object = new_object(element, instance))) {
            AttachObject(element->pool);
            if (index_object(index, object) && COL_AppendObject(element->pool, object, TRUE)) {
                InstanceElement_SetInPool(object, 1);
                if (traced(16)) {
                    char *id = AO_IdToString(static_cast<AO_Id>(varnek::instance_id(object)));
                    IVREL_Debug("Pool count %ld of %s: instance %s %s (%p) in pool (%p)\n", 0,
                                static_cast<long>(COL_GetCount(element->pool)), name_of(element->element),
                                id ? id : "NULL", object->name ? object->name : "NULL", static_cast<void *>(object),
                                static_cast<void *>(element->pool));
                    std::free(id);
                }
            } else {
                unindex_object(index, object);
                VARNEK_EVENT();
                InstanceElement_SetApplicationElement(object, nullptr);
                InstanceElement_Delete(object);
                object = nullptr;
            }
        }
    }
    if (!object)
        VARNEK_REPORT(AO_NOT_FOUND, "Instance element");
    if (traced(17))
        IVREL_Debug("ApplicationElement_GetInstanceByIvrelInstElem instance (%p) of elemet %s.\n", 0,
                    static_cast<void *>(object), name_of(element->element));
    return object;
}

VARNEK_API ivbool ApplicationElement_SetAllNewFlag(ApplicationElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, FALSE);
    if (!element->element) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return FALSE;
    }
    set_flag(element, kElementAllNew, varnek::instance_pool_count(element) == 0);
    return TRUE;
}

VARNEK_API ivbool ApplicationElement_RemoveInstanceFromPool(ApplicationElement *element,
                                                            InstanceElement *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(ApplicationElements, element, FALSE);
    VARNEK_CHECK(varnek::InstanceElements, instance, FALSE);
    if ((flags_of(element) & kElementDeleting) || !element->pool)
        return TRUE;
    ApplicationElement_Attach(element);
    InstancePoolIndex *index = index_of(element);
    ivbool removed = FALSE;
    if (unindex_object(index, instance)) {
        // The mark goes first: the pool's reference may be the object's
        // last, and its teardown must not come back here.
        InstanceElement_SetInPool(instance, 0);
        removed = COL_RemoveObject(element->pool, instance);
    }
    if (traced(16))
        IVREL_Debug("Remove the instance from pool of application element %s, new count %ld\n", 0,
                    name_of(element->element), static_cast<long>(COL_GetCount(element->pool)));
    ApplicationElement_Detach(element);
    return removed;
}

}  // extern "C"
