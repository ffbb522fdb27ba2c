// The instance pool of an application element: adding, removing and finding
// the instances the kernel holds for the element, the creation of new
// instances and the element's virtual ids.
//
// The pool is a collection ordered by IE_CompareId.  Beside it the element
// keeps search aids (PoolIndex): which pooled instance has which id, and
// which pooled instances have none yet.  They answer the duplicate test of
// an add and the lookups by id without sorting the pool after every add that
// comes out of order, and the identity test of a new instance without a walk
// of the pool.  The aids follow the pool's own changes made here; any other
// change of the pool's slots or keys (collection_changes, which also counts
// COL_SetKeyChanged) or of its count makes them be built anew at the next
// use; a pooled instance whose id changes (IE_SetId) moves to its new key
// in the aids instead.  The order in which the pool's slots stand stays
// the collection's: where the collection's own search would have sorted
// the pool, the pool notes that it owes that sort, and pays it before
// anyone sees the order (a walk, a position, the pool handed out).
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/application/appl_attr_facts.h"
#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/instance_id.h"
#include "instances/instance_id_table.h"
#include "instances/instance_pool_work.h"
#include "instances/kept_out_watch.h"
#include "objects/kind.h"
#include "model/application/model_generation.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "instances/stored_row.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_elements.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_growable_array.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "platform/never_destroyed.h"
#include "platform/thread.h"
#include "platform/threads.h"

using namespace ivrel;

// ---- instances left out for the keys, as a lookup watches them --------------------------------

namespace {

thread_local KeptOutWatch *t_keptOutWatch = nullptr;

}  // namespace

KeptOutWatch::KeptOutWatch(ApplElem *element) noexcept : element_(element), outer_(t_keptOutWatch)
{
    t_keptOutWatch = this;
}

KeptOutWatch::~KeptOutWatch()
{
    t_keptOutWatch = outer_;
    for (InstElem *instance : instances_)
        releaseRef(instance);
}

void KeptOutWatch::note(ApplElem *element, InstElem *instance) noexcept
{
    for (KeptOutWatch *watch = t_keptOutWatch; watch; watch = watch->outer_) {
        if (watch->element_ != element)
            continue;
        try {
            watch->instances_.reserve(watch->instances_.size() + 1);
        } catch (...) {
            watch->incomplete_ = true;
            continue;
        }
        increaseRef(instance);
        watch->instances_.push_back(instance);
    }
}

namespace {

constexpr const char *kElement = "Application element";
constexpr const char *kWrongElement = "expected: AE, input: %d";
constexpr const char *kWrongElementLookup = "Expected: AE, input: %d";
constexpr const char *kInstance = "Instance element";
constexpr const char *kWrongInstance = "expected: IE, input: %d";
// Collections above this many slots are sorted by the collection's own
// search when it finds them unsorted (ArrFind).
constexpr int32_t kSearchSortsAbove = 32;
// With the instance cache off, a lookup by id that must load first empties
// a pool of more than this many instances of its stored ones.
constexpr int32_t kUncachedPoolLimit = 500;

const char *name_of(const ApplElem *element) { return element->name ? element->name : ""; }

uint64_t key_of(T_LONGLONG id) { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

bool is_instance(void *object) { return object && getObjType(object) == OBJ_INSTELEM; }

void trace_waiting(ApplElem *element)
{
    if (GetDebugLevel() > 0)
        IVREL_Debug("Instance found in pool which is waiting for delete at AE %s\n", 0, name_of(element));
}

// ---- search aids ---------------------------------------------------------------------------

// Members put into search aids so far, by all pools of the process.
std::atomic<uint64_t> g_membersIndexed{0};
// Names read into name indexes so far.
std::atomic<uint64_t> g_namesIndexed{0};

using ivrel::IdTable;

// The first pooled instance (in the pool's order) of each name, for the
// lookups by exact or case-blind name; a pattern is matched by a walk.  The
// keys are the instances' own name texts (a case-blind index keeps folded
// copies); each holds while nothing changed since it was built: the pool's
// slots, keys and count, any attribute value or attribute set of an instance
// (values_generation, which moves before a name text is freed) and the
// model (model_generation).  A stale index is not read; it is built anew
// at the second lookup that finds nothing changed since the one before, so
// that lookups between changes walk the pool as they would without it.
class NameIndex {
public:
    struct Stamp {
        Collection *pool = nullptr;
        int32_t count = -1;
        uint64_t changes = 0;
        uint64_t values = 0;
        uint64_t model = 0;
        bool operator==(const Stamp &) const = default;
    };

    static Stamp stamp_of(Collection *pool)
    {
        return Stamp{pool, COL_GetCount(pool), collection_changes(pool), values_generation(), model_generation()};
    }

    // True when the index answers for the pool as it is now.
    bool fresh(const Stamp &now) const { return built_ && stamp_ == now; }

    // Whether the lookup now should build the index: the one before found
    // the same state.  Notes the state for the next one.
    bool worth_building(const Stamp &now)
    {
        if (failed_ && failedAt_ == now)
            return false;
        const bool same = seen_ && lastLookup_ == now;
        lastLookup_ = now;
        seen_ = true;
        return same;
    }

    // Builds from the pool (its order settled); the names are read as a
    // walk reads them (IE_GetName).  False, the index left unbuilt, when a
    // member has no name (the walk then reports as it always did), when
    // something changed meanwhile, or when memory runs out.
    bool build(Collection *pool, bool folded)
    {
        clear();
        const Stamp before = stamp_of(pool);
        struct Walk {
            NameIndex *index;
            bool folded;
            bool whole;
            uint64_t read;
        } walk{this, folded, true, 0};
        try {
            entries_.reserve(static_cast<size_t>(COL_GetCount(pool)));
            COL_Loop(
                pool,
                [](void *member, void *argument) noexcept -> ivbool {
                    Walk *w = static_cast<Walk *>(argument);
                    if (!is_instance(member))
                        return TRUE;
                    auto *instance = static_cast<InstElem *>(member);
                    const char *name = IE_GetName(instance);
                    ++w->read;
                    if (!name) {
                        w->whole = false;
                        return FALSE;
                    }
                    w->index->entries_.push_back(Entry{name, instance});
                    return TRUE;
                },
                &walk, 0, 0);
            g_namesIndexed.fetch_add(walk.read, std::memory_order_relaxed);
            if (!walk.whole || !(stamp_of(pool) == before)) {
                // A member without name is not tried again until something
                // changes.
                failed_ = !walk.whole;
                failedAt_ = before;
                clear();
                return false;
            }
            if (folded) {
                size_t bytes = 0;
                for (const Entry &entry : entries_)
                    bytes += std::strlen(entry.name) + 1;
                foldedTexts_.reserve(bytes);
                for (Entry &entry : entries_) {
                    const size_t at = foldedTexts_.size();
                    for (const char *c = entry.name; *c; ++c)
                        foldedTexts_.push_back(static_cast<char>(fold(static_cast<unsigned char>(*c))));
                    foldedTexts_.push_back('\0');
                    entry.name = foldedTexts_.data() + at;  // the reserve keeps the texts in place
                }
            }
            names_.reserve(entries_.size());
            for (const Entry &entry : entries_)
                names_.emplace(std::string_view(entry.name), entry.instance);  // the first of a name stays
        } catch (...) {
            clear();
            return false;
        }
        entries_.clear();
        entries_.shrink_to_fit();
        stamp_ = before;
        built_ = true;
        return true;
    }

    // The first instance of the name (the index fresh), or none.
    InstElem *find(const char *name, bool folded) const
    {
        std::string key;
        std::string_view view(name);
        if (folded) {
            try {
                key.reserve(view.size());
                for (const char c : view)
                    key.push_back(static_cast<char>(fold(static_cast<unsigned char>(c))));
            } catch (...) {
                return nullptr;
            }
            view = key;
        }
        const auto found = names_.find(view);
        return found == names_.end() ? nullptr : found->second;
    }

    void clear() noexcept
    {
        built_ = false;
        names_.clear();
        entries_.clear();
        foldedTexts_.clear();
    }

    static unsigned char fold(unsigned char c)
    {
        // As strcasecompare folds: 'A'..'Z' and 0xC1..0xDA go 0x20 higher.
        return ((c >= 0x41 && c <= 0x5A) || (c >= 0xC1 && c <= 0xDA)) ? static_cast<unsigned char>(c + 0x20) : c;
    }

private:
    struct Entry {
        const char *name;
        InstElem *instance;
    };
    std::unordered_map<std::string_view, InstElem *> names_;
    std::vector<Entry> entries_;
    std::string foldedTexts_;
    Stamp stamp_;
    Stamp lastLookup_;
    Stamp failedAt_;
    bool built_ = false;
    bool seen_ = false;
    bool failed_ = false;
};

// The pooled instances indexed without id.  As a rule few at a time (a new
// instance stands here from its add until it is numbered): up to kFew are
// kept in place, searched slot by slot, with no allocation per entry; more
// go to a hash set (std::bad_alloc when memory runs out, the entries then as
// they were).  Each instance is held once.
class UnknownSet {
public:
    void insert(InstElem *instance)
    {
        if (many_.empty()) {
            if (count(instance) != 0)
                return;
            if (few_ < kFew) {
                slots_[few_++] = instance;
                return;
            }
            std::unordered_set<InstElem *> all(slots_, slots_ + few_);
            all.insert(instance);
            many_.swap(all);
            few_ = 0;
            return;
        }
        many_.insert(instance);
    }

    // 1 when the instance was there (and is taken out), else 0.
    size_t erase(InstElem *instance) noexcept
    {
        if (!many_.empty())
            return many_.erase(instance);
        for (size_t i = 0; i < few_; ++i) {
            if (slots_[i] == instance) {
                slots_[i] = slots_[--few_];
                return 1;
            }
        }
        return 0;
    }

    size_t count(const InstElem *instance) const noexcept
    {
        if (!many_.empty())
            return many_.count(const_cast<InstElem *>(instance));
        for (size_t i = 0; i < few_; ++i)
            if (slots_[i] == instance)
                return 1;
        return 0;
    }

    // Calls stop(instance) for each entry until it answers true.
    template <typename Stop>
    void visit(Stop &&stop) const
    {
        if (!many_.empty()) {
            for (InstElem *instance : many_)
                if (stop(instance))
                    return;
            return;
        }
        for (size_t i = 0; i < few_; ++i)
            if (stop(slots_[i]))
                return;
    }

    size_t size() const noexcept { return many_.empty() ? few_ : many_.size(); }
    bool empty() const noexcept { return size() == 0; }

    void clear() noexcept
    {
        many_.clear();
        few_ = 0;
    }

private:
    static constexpr size_t kFew = 8;
    // Either the slots or the set hold the entries, never both.
    InstElem *slots_[kFew] = {};
    size_t few_ = 0;
    std::unordered_set<InstElem *> many_;
};

// The members of the pool by id.  Instances are keyed by the id their record
// held when they were indexed; those without one yet stand apart.  Building
// may throw std::bad_alloc; the caller then drops the aids and the pool is
// searched by the collection itself.
class PoolIndex {
public:
    Collection *pool = nullptr;                             // the pool described (not counted)
    uint64_t changes = 0;                                   // collection_changes of the pool when in step
    int32_t count = -1;                                     // slots of the pool when in step
    IdTable first;                                          // id -> first instance indexed with it
    std::unordered_multimap<uint64_t, InstElem *> further;  // later instances of an id (rare)
    UnknownSet unknown;                                     // instances without id when indexed

    // The sort the collection's search would have made by now and that the
    // slots do not show yet: the first owedSort slots are to be sorted.
    int32_t owedSort = 0;

    // The lookups by exact and by case-blind name.
    NameIndex exactNames;
    NameIndex foldedNames;

    // Nothing indexed yet (built for an empty pool).
    bool holds_nothing() const { return first.empty() && further.empty() && unknown.empty(); }

    bool in_step(Collection *collection) const
    {
        return collection == pool && count == COL_GetCount(collection) && changes == collection_changes(collection);
    }

    void synced()
    {
        count = COL_GetCount(pool);
        changes = collection_changes(pool);
    }

    void build(Collection *collection)
    {
        pool = collection;
        count = -1;
        first.clear();
        further.clear();
        unknown.clear();
        const int32_t n = COL_GetCount(collection);
        first.reserve(static_cast<size_t>(n));
        struct Walk {
            PoolIndex *index;
            bool failed;
            uint64_t indexed;
        } walk{this, false, 0};
        COL_Loop(
            collection,
            [](void *member, void *argument) noexcept -> ivbool {
                Walk *w = static_cast<Walk *>(argument);
                try {
                    if (is_instance(member)) {
                        ++w->indexed;
                        w->index->add(static_cast<InstElem *>(member));
                    }
                } catch (...) {
                    w->failed = true;
                    return FALSE;
                }
                return TRUE;
            },
            &walk, 0, 0);
        g_membersIndexed.fetch_add(walk.indexed, std::memory_order_relaxed);
        if (walk.failed)
            throw std::bad_alloc();
        synced();
    }

    // The caller counts the members it indexed (g_membersIndexed).  An
    // instance known to have no id yet (`idUnset`: its id attribute made
    // with it and given no value) is not asked for its id.
    void add(InstElem *instance, bool idUnset = false)
    {
        if (idUnset) {
            unknown.insert(instance);
            return;
        }
        // An id not read yet is read as the pool's compare would read it.
        const uint64_t key = key_of(key_of(instance->id) ? instance->id : IE_GetId(instance));
        if (key == 0) {
            unknown.insert(instance);
            return;
        }
        if (!first.insert(key, instance))
            further.emplace(key, instance);
    }

    // False when the instance was not found where its id says (its id
    // changed unannounced): the aids must then be built anew.  One indexed
    // without id stands apart also once it has read its id since.
    bool remove(InstElem *instance) { return remove(instance, key_of(instance->id)); }

    // The pooled instance's id changed from oldKey to the one it holds now:
    // it moves to its new key, as a new build would place it.  False (the
    // aids left as they were, to be built anew) where a build could place
    // more than that one instance otherwise: an id shared with another
    // instance (which of them comes first follows the slots), other
    // instances indexed without id (a build reads their ids again), a new
    // id of 0, or the instance not found under its old id.  The caller
    // counts the member indexed.
    bool rekey(InstElem *instance, uint64_t oldKey)
    {
        const uint64_t newKey = key_of(instance->id);
        if (newKey == 0 || newKey == oldKey || unknown.size() > unknown.count(instance) || first.find(newKey) ||
            (oldKey != 0 && further.count(oldKey) != 0))
            return false;
        if (!remove(instance, oldKey))
            return false;
        first.insert(newKey, instance);
        return true;
    }

    bool remove(InstElem *instance, uint64_t key)
    {
        if (unknown.erase(instance) == 1)
            return true;
        if (key == 0)
            return false;
        InstElem **found = first.find(key);
        if (!found)
            return false;
        auto [from, to] = further.equal_range(key);
        if (*found == instance) {
            if (from == to) {
                first.erase(key);
            } else {
                *found = from->second;
                further.erase(from);
            }
            return true;
        }
        for (auto at = from; at != to; ++at) {
            if (at->second == instance) {
                further.erase(at);
                return true;
            }
        }
        return false;
    }

    bool holds(InstElem *instance) const
    {
        if (unknown.count(instance) != 0)
            return true;
        const uint64_t key = key_of(instance->id);
        if (key == 0)
            return false;
        const InstElem *const *found = first.find(key);
        if (!found)
            return false;
        if (*found == instance)
            return true;
        auto [from, to] = further.equal_range(key);
        for (auto at = from; at != to; ++at)
            if (at->second == instance)
                return true;
        return false;
    }

    // The instances indexed with the id, the first one first.
    void with_id(uint64_t key, std::vector<InstElem *> &out) const
    {
        out.clear();
        const InstElem *const *found = first.find(key);
        if (!found)
            return;
        out.push_back(const_cast<InstElem *>(*found));
        auto [from, to] = further.equal_range(key);
        for (auto at = from; at != to; ++at)
            out.push_back(at->second);
    }
};

void free_index(void *index) noexcept { delete static_cast<PoolIndex *>(index); }

PoolIndex *index_record(ApplElem *element) { return static_cast<PoolIndex *>(element->poolIndex); }

void drop_index(ApplElem *element)
{
    delete index_record(element);
    element->poolIndex = nullptr;
    element->freePoolIndex = nullptr;
}

// The aids of the element's pool, in step with it; nullptr when there is no
// pool or memory runs out (the callers then use the collection's search).
PoolIndex *index_of(ApplElem *element)
{
    Collection *pool = element->pool;
    if (!pool)
        return nullptr;
    PoolIndex *index = index_record(element);
    if (index && index->in_step(pool))
        return index;
    if (!index) {
        index = new (std::nothrow) PoolIndex;
        if (!index)
            return nullptr;
        element->poolIndex = index;
        element->freePoolIndex = &free_index;
    }
    const int32_t owed = index->pool == pool ? index->owedSort : 0;
    try {
        index->build(pool);
    } catch (...) {
        drop_index(element);
        return nullptr;
    }
    index->owedSort = owed < COL_GetCount(pool) ? owed : COL_GetCount(pool);
    return index;
}

// The collection's own search would have sorted the pool here (it sorts an
// unsorted collection of more than 32 slots before it searches).
void owe_search_sort(ApplElem *element, PoolIndex *index)
{
    Collection *pool = element->pool;
    const int32_t count = COL_GetCount(pool);
    if (index && count > kSearchSortsAbove && !collection_sorted(pool))
        index->owedSort = count;
}

// Pays the sort owed before the order of the slots is seen.
// Whether a sort of the pool is owed (settle_order would sort it).
bool sort_owed(ApplElem *element)
{
    const PoolIndex *index = index_record(element);
    return index && element->pool && index->pool == element->pool && index->owedSort >= 2;
}

void settle_order(ApplElem *element)
{
    PoolIndex *index = index_record(element);
    Collection *pool = element->pool;
    if (!sort_owed(element))
        return;
    const bool wasInStep = index->in_step(pool);
    collection_sort_first(pool, index->owedSort);
    index->owedSort = 0;
    if (wasInStep)
        index->synced();
}

// ---- the pool and its attachment -------------------------------------------------------------

Collection *make_pool(ApplElem *element) { return make_instance_pool(element); }

// Holds the element's pool for the call: attached unless a running load
// holds it (then left alone) or the calling thread held it already, and
// given up at the end under the same rule.
class PoolInUse {
public:
    explicit PoolInUse(ApplElem *element) noexcept : PoolInUse(element, plat::thread_id()) {}
    // The same for a caller that knows its thread's id (`self`).
    PoolInUse(ApplElem *element, uint32_t self) noexcept : element_(element) { take(self); }
    ~PoolInUse() { give_back(); }
    PoolInUse(const PoolInUse &) = delete;
    PoolInUse &operator=(const PoolInUse &) = delete;

    // A pool made during the call belongs to the element: it is given up at
    // the end like one taken here.
    void made() noexcept
    {
        pool_ = element_->pool;
        release_ = pool_ && !(element_->flags & kAePoolHeldByLoader);
    }

private:
    void take(uint32_t self) noexcept
    {
        pool_ = element_->pool;
        if (!pool_ || (element_->flags & kAePoolHeldByLoader))
            return;
        release_ = COL_GetUsedByThread(pool_) != self;
        if (release_)
            AttachObject(pool_);
    }
    void give_back() noexcept
    {
        if (release_ && pool_)
            DetachObject(pool_);
    }
    ApplElem *element_;
    Collection *pool_ = nullptr;
    bool release_ = false;
};

// ---- finding ---------------------------------------------------------------------------------

// Takes the instance out of the pool (the pool's reference given back) and
// keeps the aids in step.  False when it was not pooled.
bool take_out(ApplElem *element, InstElem *instance)
{
    Collection *pool = element->pool;
    if (!pool)
        return false;
    // The last slot first: an instance added last (an undo takes its
    // additions back in reverse) is taken without the pool's search aids,
    // which a search by object would build over all members.
    void *last = COL_MoveToBottom(pool);
    releaseRef(last);
    if (last != instance && !COL_ObjectIn(pool, instance))
        return false;
    const int32_t at = collection_cursor(pool);
    PoolIndex *index = index_of(element);
    increaseRef(instance);  // the caller's use outlives the pool's reference
    const ivbool deleted = COL_DeleteObject(pool);
    if (deleted)
        instance->flags &= ~kIeInPool;
    if (index) {
        if (at >= 0 && at < index->owedSort)
            --index->owedSort;
        if (deleted && index->remove(instance))
            index->synced();
    }
    releaseRef(instance);
    return deleted != 0;
}

// The first live pooled instance of the id, with a reference for the
// caller; instances of the id met that wait for delete are taken out of the
// pool when `dropWaiting`.  *sawWaiting tells whether one was met.
InstElem *find_live(ApplElem *element, T_LONGLONG id, bool dropWaiting, bool *sawWaiting = nullptr)
{
    Collection *pool = element->pool;
    if (sawWaiting)
        *sawWaiting = false;
    if (!pool)
        return nullptr;
    PoolIndex *index = index_of(element);
    owe_search_sort(element, index);
    if (index && index->further.empty()) {
        // The usual case, no id held twice: at most the one instance of the
        // slot, taken without a list.  A stale or waiting one goes the
        // general way below.
        InstElem *const *slot = index->first.find(key_of(id));
        if (!slot)
            return nullptr;
        InstElem *candidate = *slot;
        if (key_of(candidate->id) == key_of(id) && !(candidate->flags & kIeWaitingForDelete)) {
            // What the release of the caller's reference reads (the count of
            // the attribute collection and its slot record behind it) is
            // asked for now, while the caller works.
            const uintptr_t word = candidate->attributeWord.load(std::memory_order_relaxed);
            if (word && !(word & 1)) {
                __builtin_prefetch(reinterpret_cast<const void *>(word));
                __builtin_prefetch(reinterpret_cast<const void *>(word + 64));
            }
            increaseRef(candidate);
            return candidate;
        }
    }
    std::vector<InstElem *> found;
    for (int attempt = 0; index && attempt < 2; ++attempt) {
        try {
            index->with_id(key_of(id), found);
        } catch (...) {
            found.clear();
            index = nullptr;
            break;
        }
        bool stale = false;
        for (InstElem *candidate : found)
            stale = stale || key_of(candidate->id) != key_of(id);
        if (!stale)
            break;
        // An id changed unannounced: the aids are built anew.
        drop_index(element);
        index = index_of(element);
        found.clear();
    }
    if (!index) {
        // Without aids the collection's own search decides.
        T_LONGLONG key = id;
        while (InstElem *hit = static_cast<InstElem *>(COL_FindObjects(
                   pool, &key,
                   [](void *member, void *k, void *) noexcept -> int32_t {
                       return IE_CompareWithId(static_cast<InstElem *>(member), static_cast<T_LONGLONG *>(k));
                   },
                   nullptr, 1))) {
            if (!IE_IsWaitingForDelete(hit))
                return hit;
            if (sawWaiting)
                *sawWaiting = true;
            if (!dropWaiting) {
                releaseRef(hit);
                return nullptr;
            }
            if (COL_DeleteObject(pool))
                hit->flags &= ~kIeInPool;
            releaseRef(hit);
        }
        return nullptr;
    }
    InstElem *live = nullptr;
    for (InstElem *candidate : found) {
        if (!IE_IsWaitingForDelete(candidate)) {
            if (!live)
                live = candidate;
            continue;
        }
        if (sawWaiting)
            *sawWaiting = true;
        if (dropWaiting)
            take_out(element, candidate);
    }
    increaseRef(live);
    return live;
}

// The first pooled instance equal to the key instance under IE_CompareId,
// with a reference: by id, or for a key without id by name among the pooled
// instances without id.  Live ones come first; *waiting tells whether only
// one waiting for delete was found.
InstElem *find_equal(ApplElem *element, InstElem *key, bool *waiting)
{
    *waiting = false;
    const T_LONGLONG id = IE_GetId(key);
    if (key_of(id) != 0) {
        InstElem *live = find_live(element, id, false, waiting);
        if (live)
            *waiting = false;
        return live;
    }
    Collection *pool = element->pool;
    PoolIndex *index = index_of(element);
    owe_search_sort(element, index);
    if (!index) {
        InstElem *hit = static_cast<InstElem *>(COL_FindObjects(
            pool, key,
            [](void *member, void *k, void *) noexcept -> int32_t {
                return IE_CompareId(static_cast<InstElem *>(member), static_cast<InstElem *>(k));
            },
            nullptr, 1));
        if (hit && IE_IsWaitingForDelete(hit)) {
            *waiting = true;
            releaseRef(hit);
            return nullptr;
        }
        return hit;
    }
    InstElem *found = nullptr;
    index->unknown.visit([&](InstElem *member) {
        if (IE_CompareId(member, key) != 0)
            return false;
        if (IE_IsWaitingForDelete(member)) {
            *waiting = true;
            return false;
        }
        *waiting = false;
        increaseRef(member);
        found = member;
        return true;
    });
    return found;
}

// Whether that very object is pooled.
bool pooled(ApplElem *element, InstElem *instance)
{
    if (!element->pool)
        return false;
    if (PoolIndex *index = index_of(element))
        return index->holds(instance);
    return COL_ObjectIn(element->pool, instance) != 0;
}

// ---- adding ----------------------------------------------------------------------------------

// Whether the environment's keys may read the instance: an instance of an
// element with instance security whose environment gives a key list needs
// the READ right from its access-control list (no list: no right).  The
// keys are the environment's own list, else those of its user group, taken
// after the list; when the environment has either but its keys cannot be
// made, or the list's load fails, nothing is decided and the instance is
// not admitted.
enum class KeyVerdict { Readable, NotReadable, Undecided };

KeyVerdict readable_by_keys(ApplElem *element, InstElem *instance)
{
    if (!(element->securityLevel & 0x2) || !element->environment)
        return KeyVerdict::Readable;
    bool restricted = false;
    AccessKeyList *keys = environment_access_keys(element->environment, restricted);
    UserGroup *group = restricted ? nullptr : ENV_GetUserGroupObject(element->environment);
    if (!restricted && !group)
        return KeyVerdict::Readable;
    // The list first: loading it may make the keycodes of its grants, which
    // a key list of the group taken before would lack.  A list whose load
    // failed decides nothing, but for one the store holds with a grant it
    // cannot give (AO_SVCTABLE_ERROR): such an instance is not shown.
    AccessControlList *list = nullptr;
    bool undecided = false;
    {
        CauseWatch watch;
        list = IE_GetAccessControlList(instance);
        undecided = !list && watch.failed() && watch.cause() != AO_SVCTABLE_ERROR;
    }
    if (group) {
        if (!undecided)
            keys = UG_GetAccessKeyList(group);
        releaseRef(group);
    }
    if (!keys || undecided) {
        releaseRef(list);
        AccessKeyListDelete(keys);
        return KeyVerdict::Undecided;
    }
    const uint32_t rights = list ? ACL_GetAccessRight(list, keys) : 0;
    releaseRef(list);
    AccessKeyListDelete(keys);
    return (rights & 0x1) != 0 ? KeyVerdict::Readable : KeyVerdict::NotReadable;
}

// Plain: AE_AddInstElem's add.  New: the same for an instance just made
// by AE_NewInstElem, whose id is known to be unset (its id attribute was
// made with it and given no value): its read is left to the numbering that
// follows.  Numbered: the same for an instance just made by AE_NewInstElem
// and numbered: no pool holds it and no other thread sees it yet, so that
// it is neither waiting for delete nor pooled already.  Request: a driver's
// add, tested against the user's keys.
enum class AddKind { Plain, New, Numbered, Request };

ivbool add_held(ApplElem *element, InstElem *instance, ivbool byRef, AddKind kind, uint8_t *added, PoolInUse &held);

ivbool add_instance(ApplElem *element, InstElem *instance, ivbool byRef, AddKind kind, uint8_t *added)
{
    if (added)
        *added = 0;
    attach_unless_owner(element, element->owner);
    PoolInUse held(element);
    return add_held(element, instance, byRef, kind, added, held);
}

// add_instance's work once the element is attached and its pool (if any)
// taken by `held`.
ivbool add_held(ApplElem *element, InstElem *instance, ivbool byRef, AddKind kind, uint8_t *added, PoolInUse &held)
{
    if (kind != AddKind::Numbered && IE_IsWaitingForDelete(instance)) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Add of instance element which is waiting for delete, AE = %s, IE-Id = %" PRId64,
                      name_of(element), static_cast<int64_t>(key_of(IE_GetId(instance))));
        IVREL_REPORT(AO_IMPLEMENTATION_PROBLEM, text);
        IVREL_EVENT();
        return FALSE;
    }

    if (!element->pool) {
        if (!make_pool(element)) {
            IVREL_EVENT();
            return FALSE;
        }
        held.made();
    }
    Collection *pool = element->pool;

    if (!(element->flags & kAePoolWasEmpty) && kind != AddKind::Numbered) {
        if (kind != AddKind::Request && IE_IsNew(instance)) {
            if (pooled(element, instance))
                return TRUE;
        } else {
            bool waiting = false;
            if (InstElem *same = find_equal(element, instance, &waiting)) {
                releaseRef(same);
                return TRUE;
            }
            if (waiting)
                trace_waiting(element);
        }
    }

    if (AE_GetBeId(element) == BE_ID_AoEnvironment && COL_GetCount(pool) > 0) {
        IVREL_REPORT(AO_ONLY_ONE_ENV, name_of(element));
        IVREL_EVENT();
        return FALSE;
    }
    if (kind == AddKind::Request) {
        const KeyVerdict verdict = readable_by_keys(element, instance);
        if (verdict == KeyVerdict::Undecided) {
            IVREL_EVENT();
            return FALSE;
        }
        if (verdict == KeyVerdict::NotReadable) {
            KeptOutWatch::note(element, instance);
            return TRUE;
        }
    }

    // index_of gives an index in step with the pool, or none.
    PoolIndex *index = index_of(element);
    if (!COL_AppendObject(pool, instance, byRef)) {
        IVREL_EVENT();
        return FALSE;
    }
    // The pooled instance (a copy when not added by reference) knows it is
    // in the pool: a change of its id re-keys the pool.
    InstElem *stored = byRef ? instance : static_cast<InstElem *>(COL_MoveToBottom(pool));
    if (stored)
        stored->flags |= kIeInPool;
    if (index && index->changes == collection_changes(pool)) {
        try {
            if (stored) {
                g_membersIndexed.fetch_add(1, std::memory_order_relaxed);
                index->add(stored, kind == AddKind::New && stored == instance);
            }
            index->synced();
        } catch (...) {
            drop_index(element);
        }
    }
    if (!byRef)
        releaseRef(stored);
    if (added)
        *added = 1;
    // A new instance was made with the element already: the setter would
    // find it set and change nothing.
    if ((kind != AddKind::New && kind != AddKind::Numbered) || instance->element != element)
        IE_SetApplElem(instance, element);
    element->flags &= ~kAeLinked;
    return TRUE;
}

// What the add reads of an instance (its record's first two lines) is asked
// for a few instances ahead: a load adds many that it made a while ago, and
// no longer in the cache.
constexpr int32_t kAhead = 8;

void prefetch_add(InstElem *const *instances, int32_t at, int32_t count)
{
    if (at + kAhead < count && instances[at + kAhead]) {
        const auto *ahead = reinterpret_cast<const char *>(instances[at + kAhead]);
        __builtin_prefetch(ahead, 1);
        __builtin_prefetch(ahead + 64, 1);
    }
}

// A driver add (add_held with AddKind::Request, by reference) of each of the
// leading instances that it would append without a search, a report or a
// key test: while the pool was empty when the load began, on an element
// other than the environment's without instance security, of instances of
// this element that know their ids and are not waiting for delete (an id
// still to be read may report, and must do so where the single add would).
// They go in together, with the same pool order, sorted mark, aids, flags
// and references as one by one.  The count added (their flags in `added`
// set); the instance it stopped at and the rest are left to the single adds.
int32_t add_plain_run(ApplElem *element, InstElem *const *instances, int32_t count, uint8_t *added)
{
    Collection *pool = element->pool;
    if (!pool || !(element->flags & kAePoolWasEmpty) || ((element->securityLevel & 0x2) && element->environment) ||
        AE_GetBeId(element) == BE_ID_AoEnvironment)
        return 0;
    // Whether every instance's id is above the one before it (the pool's
    // last member, when it knows its id, before the first): IE_CompareId
    // then finds each after the one before it without a look at the
    // instances' attributes.
    int32_t slots = 0;
    void *const *members = collection_members(pool, slots, false);
    const InstElem *last = members && slots > 0 && is_instance(members[slots - 1])
                               ? static_cast<const InstElem *>(members[slots - 1])
                               : nullptr;
    bool ascending = members && (slots == 0 || (last && key_of(last->id) != 0));
    // IE_CompareId orders the ids as signed numbers.
    auto order_of = [](const InstElem *instance) { return static_cast<AO_Id>(key_of(instance->id)); };
    AO_Id previous = last ? order_of(last) : 0;
    bool first = !last;
    int32_t run = 0;
    for (; run < count; ++run) {
        prefetch_add(instances, run, count);
        InstElem *instance = instances[run];
        if (!is_instance(instance) || (instance->flags & kIeWaitingForDelete) || instance->element != element ||
            key_of(instance->id) == 0)
            break;
        const AO_Id id = order_of(instance);
        ascending = ascending && (first || previous < id);
        previous = id;
        first = false;
    }
    const auto compare = reinterpret_cast<ArrCompareFunc>(reinterpret_cast<void (*)()>(&IE_CompareId));
    // Only an index in step that holds members already is kept up here.
    // Any other (none yet, or one of the empty pool a load began with) is
    // left out of step: the first lookup that needs it builds it in one
    // pass at its full size, rather than a load growing it row by row
    // through every size on the way, and a pool only read by position
    // never has one.
    PoolIndex *index = run > 0 ? index_record(element) : nullptr;
    if (index && (!index->in_step(pool) || index->holds_nothing()))
        index = nullptr;
    if (run == 0 ||
        !collection_append_run(pool, reinterpret_cast<void *const *>(instances), run, ascending ? compare : nullptr))
        return 0;
    for (int32_t i = 0; i < run; ++i)
        instances[i]->flags |= kIeInPool;
    if (index && index->changes == collection_changes(pool)) {
        uint64_t indexed = 0;
        try {
            for (int32_t i = 0; i < run; ++i) {
                ++indexed;
                index->add(instances[i]);
            }
            index->synced();
        } catch (...) {
            drop_index(element);
        }
        g_membersIndexed.fetch_add(indexed, std::memory_order_relaxed);
    }
    if (added)
        std::memset(added, 1, static_cast<size_t>(run));
    element->flags &= ~kAeLinked;
    return run;
}

// ---- lookups by name -------------------------------------------------------------------------

bool name_matches(const char *instanceName, const char *name, int32_t mode)
{
    if (!instanceName)
        return false;
    if (mode & 0x2)
        return strmatch(instanceName, name, 0) == 0;
    if (mode & 0x1)
        return strcasecompare(instanceName, name) == 0;
    return std::strcmp(instanceName, name) == 0;
}

// The first pooled instance, in the pool's order, whose name matches; with
// a reference.
InstElem *walk_for_name(ApplElem *element, const char *name, int32_t mode)
{
    if (!element->pool)
        return nullptr;
    settle_order(element);
    if (!(mode & 0x2)) {
        // An exact or case-blind name: the index answers when it is in step.
        const bool folded = (mode & 0x1) != 0;
        // The aids as they are: the id part is not built for this.
        PoolIndex *aids = index_record(element);
        if (!aids || aids->pool != element->pool)
            aids = index_of(element);
        if (aids) {
            NameIndex &names = folded ? aids->foldedNames : aids->exactNames;
            const NameIndex::Stamp now = NameIndex::stamp_of(element->pool);
            if (names.fresh(now) || (names.worth_building(now) && names.build(element->pool, folded))) {
                InstElem *hit = names.find(name, folded);
                increaseRef(hit);
                return hit;
            }
        }
    }
    struct Walk {
        const char *name;
        int32_t mode;
        InstElem *hit;
    } walk{name, mode, nullptr};
    COL_Loop(
        element->pool,
        [](void *member, void *argument) noexcept -> ivbool {
            Walk *w = static_cast<Walk *>(argument);
            if (!is_instance(member))
                return TRUE;
            InstElem *instance = static_cast<InstElem *>(member);
            if (!name_matches(IE_GetName(instance), w->name, w->mode))
                return TRUE;
            w->hit = instance;
            return FALSE;
        },
        &walk, 0, 0);
    increaseRef(walk.hit);
    return walk.hit;
}

// Loads the instances the selection step picks, with the element's
// selection state saved and restored around it; failures are reported as
// AO_EVENT and the caller goes on.
template <typename Select>
void load_selected(ApplElem *element, Select select)
{
    InstElem *reference = static_cast<InstElem *>(element->selectByRefInstance);
    const bool stateSet = element->selectItem.attrName || element->selection || element->userGroup ||
                          (reference && !IE_IsWaitingForDelete(reference));
    SavedSelect *saved = AE_SaveSelect(element);
    if (stateSet && !saved) {
        // A state that cannot be saved is not cleared: it could not come
        // back.  No load then; the lookup goes on with the pool.
        IVREL_EVENT();
        return;
    }
    AE_ResetSelectInstElem(element);
    AE_SetSelection(element, nullptr);
    AE_SelectInstElemByRef(element, nullptr);
    AE_SetUserGroupObject(element, nullptr);
    if (!select(element) || !AE_LoadInstances(element, FALSE))
        IVREL_EVENT();
    if (!AE_RestoreSelect(element, saved))
        IVREL_EVENT();
}

// ---- virtual ids -----------------------------------------------------------------------------

ivbool free_key_info(void *row) noexcept
{
    VirtualIeKeyInfo *info = static_cast<VirtualIeKeyInfo *>(row);
    if (info) {
        std::free(info->name);
        std::free(info);
    }
    return TRUE;
}

bool same_id(T_LONGLONG a, T_LONGLONG b) { return a.low == b.low && a.high == b.high; }

T_LONGLONG next_counter(ApplElem *element)
{
    const uint64_t next = key_of(element->nextInstanceId) + 1;
    element->nextInstanceId = T_LONGLONG{static_cast<uint32_t>(next), static_cast<uint32_t>(next >> 32)};
    return element->nextInstanceId;
}

}  // namespace

Collection *ivrel::make_instance_pool(ApplElem *element) noexcept
{
    // Aids of an earlier pool must not be taken for the new one's, even if
    // it comes to stand at the same address.
    drop_index(element);
    Collection *pool = COL_Create(name_of(element));
    if (!pool)
        return nullptr;
    if (!COL_SetCompare(pool, reinterpret_cast<ArrCompareFunc>(reinterpret_cast<void (*)()>(&IE_CompareId)))) {
        DetachObject(pool);
        releaseRef(pool);
        return nullptr;
    }
    ivrel::set_list(element, element->pool, pool);
    return pool;
}

void ivrel::pool_key_changed(ApplElem *element, Collection *pool, InstElem *instance, T_LONGLONG oldId) noexcept
{
    PoolIndex *index = element && element->pool == pool ? index_record(element) : nullptr;
    const bool inStep = index && index->in_step(pool);
    COL_SetKeyChanged(pool);
    if (!inStep)
        return;
    try {
        if (index->rekey(instance, key_of(oldId))) {
            g_membersIndexed.fetch_add(1, std::memory_order_relaxed);
            index->synced();
        }
    } catch (...) {
        drop_index(element);
    }
}

uint64_t ivrel::pool_members_indexed() noexcept { return g_membersIndexed.load(std::memory_order_relaxed); }

bool ivrel::pool_read_refused(ApplElem *element) noexcept
{
    Environment *environment = element->environment;
    if (!environment || !env_has_flag(environment, kEnvLoginRefused))
        return false;
    char *what = strconcat("Reading the instances of ", name_of(element));
    const bool refused = environment_refused(environment, what ? what : "Reading instances");
    std::free(what);
    return refused;
}

Collection *ivrel::element_pool(ApplElem *element) noexcept
{
    if (!element)
        return nullptr;
    attach_unless_owner(element, element->owner);
    if (element->pool) {
        HeldCollection held(element->pool);
        settle_order(element);
    }
    increaseRef(element->pool);
    return element->pool;
}

// ---- exports ---------------------------------------------------------------------------------

extern "C" IVREL_API Collection *AE_GetPool(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, kElement, "AE", nullptr);
    if (pool_read_refused(element))
        return nullptr;
    return element_pool(element);
}

extern "C" IVREL_API ivbool AE_AddInstElem(ApplElem *element, InstElem *instance, ivbool byRef) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, kInstance, kWrongInstance, FALSE);
    return add_instance(element, instance, byRef, AddKind::Plain, nullptr);
}

extern "C" IVREL_API ivbool AE_AddInstElemReq(ApplElem *element, InstElem *instance, ivbool byRef,
                                              uint8_t *added) noexcept
{
    if (added)
        *added = 0;
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, kInstance, kWrongInstance, FALSE);
    return add_instance(element, instance, byRef, AddKind::Request, added);
}

extern "C" IVREL_API ivbool AE_AddInstElemsReq(ApplElem *element, InstElem *const *instances, int32_t count,
                                               uint8_t *added) noexcept
{
    if (added && count > 0)
        std::memset(added, 0, static_cast<size_t>(count));
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    if (count < 0 || (count > 0 && !instances)) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AE_AddInstElemsReq");
        return FALSE;
    }
    attach_unless_owner(element, element->owner);
    PoolInUse held(element);
    for (int32_t i = 0; i < count;) {
        // A run of plain adds at once; the instance it stops at goes alone.
        const int32_t run = add_plain_run(element, instances + i, count - i, added ? added + i : nullptr);
        i += run;
        if (i == count)
            break;
        prefetch_add(instances, i, count);
        IVREL_CHECK_OBJ_FMT(instances[i], OBJ_INSTELEM, kInstance, kWrongInstance, FALSE);
        if (!add_held(element, instances[i], TRUE, AddKind::Request, added ? added + i : nullptr, held))
            return FALSE;
        ++i;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool AE_RemoveInstElem(ApplElem *element, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, kInstance, kWrongInstance, FALSE);
    if (!element->pool)
        return TRUE;
    // An element being torn down, or one the caller owns, is not attached
    // again: only its pool.
    if (!(element->flags & kAeDeleting) && !element->owner.is_caller())
        attach_unless_owner(element, element->owner);
    PoolInUse held(element);
    if (key_of(instance->id) != 0)
        owe_search_sort(element, index_of(element));
    if (!pooled(element, instance))
        return TRUE;
    if (!take_out(element, instance)) {
        IVREL_EVENT();
        return FALSE;
    }
    element->flags &= ~kAeAllLoaded;
    return TRUE;
}

namespace {

// AE_CreateInstElem through the listed attributes of the element: the way
// for an element whose attribute collection has holes or more attributes
// than make_instance takes at once.
InstElem *create_listed(ApplElem *element) noexcept
{
    InstElem *instance = IE_Create(element);
    if (!instance) {
        IVREL_EVENT();
        return nullptr;
    }
    ObjectList *attributes = AE_ListAttributes(element);
    bool made = attributes != nullptr;
    const int32_t count = made ? ObjectListGetCount(attributes) : 0;
    // The attribute collection is made and filled in one hold of the
    // calling thread, and given up once at the end: it belongs to the
    // instance.
    const bool fresh = !ivrel::attributes_as_made(instance);
    if (made && count > 0)
        made = ivrel::reserve_instance_attributes(instance, count, true);
    {
        ivrel::CollectionInUse use(made && count > 0 ? ivrel::attributes_as_made(instance) : nullptr, fresh);
        for (int32_t i = 0; made && i < count; ++i) {
            ApplAttr *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
            InstAttr *value = IA_Create(nullptr, attribute);
            // Held by reference: the collection's member is the attribute
            // made here, which then belongs to the instance.
            made = value && IA_SetDataType(value, AA_GetDataType(attribute)) &&
                   COL_AppendObject(ivrel::attributes_as_made(instance), value, TRUE) &&
                   IA_SetInstElem(value, instance);
            releaseRef(value);
        }
    }
    ObjectListDelete(attributes);
    if (!made) {
        releaseRef(instance);
        IVREL_EVENT();
        return nullptr;
    }
    return instance;
}

// The most attributes make_instance makes at once.
constexpr int32_t kMadeAtOnce = 64;

// Where the records of `count` attributes (at most kMadeAtOnce) and their
// collection with its slots lie in a block whose first `used` bytes are
// taken, and the bytes of the whole.
struct AttributeLayout {
    AttributeLayout(size_t used, int32_t count) noexcept
    {
        for (int32_t i = 0; i < count; ++i) {
            offsets[i] = ivrel::part_offset<InstAttr>(used);
            used = offsets[i] + sizeof(InstAttr);
        }
        const size_t alignment = ivrel::collection_block_alignment();
        collectionAt = (used + alignment - 1) / alignment * alignment;
        bytes = collectionAt + ivrel::collection_block_size(count);
    }
    size_t offsets[kMadeAtOnce];
    size_t collectionAt;
    size_t bytes;
};

// A new instance of the element as AE_CreateInstElem makes it.  The
// element's attributes are read in place in one hold of its attribute list;
// the instance's attribute collection is made with all its members at once
// and never attached, as no other thread can see it yet.  With `idAttribute`
// that gets the first of the instance's attributes whose base attribute is
// "id" (not counted; none without one).  With `room`, the block also has
// `roomBytes` of room for a text (a new instance's name), whose place
// *room gets (none when the instance was made otherwise).  With `into`
// (room for kMadeAtOnce), that gets the members of the instance's attribute
// collection in order when they were made at once, and *madeCount their
// number (0, and nothing in `into`, when the instance was made otherwise).
// nullptr after the report.
InstElem *make_instance(ApplElem *element, InstAttr **idAttribute = nullptr, char **room = nullptr,
                        size_t roomBytes = 0, uint32_t self = plat::thread_id(), InstAttr **into = nullptr,
                        int32_t *madeCount = nullptr) noexcept
{
    if (idAttribute)
        *idAttribute = nullptr;
    if (room)
        *room = nullptr;
    if (madeCount)
        *madeCount = 0;
    InstAttr *own[kMadeAtOnce];
    InstAttr **made = into ? into : own;
    int32_t count = 0;
    InstElem *instance = nullptr;
    {
        Collection *list = element->attributes;
        // The list is read below without a take, and given up at the end of
        // the scope as a model list when this thread did not hold it.  That
        // give-up changes nothing, and is left out, in single-threaded mode
        // (nothing is owned) and outside a model pass (which would keep the
        // list) while no object was ever taken from a thread and the
        // caller's record is clear: the list is not this thread's, and no
        // mark of a take can name it.  The way through the listed
        // attributes (which may take the list) always has the scope.
        std::optional<ivrel::CollectionInUse> use;
        auto inUse = [&] {
            if (!use)
                use.emplace(list, false, ivrel::CollectionInUse::kModelList, self);
        };
        if (isMultithreaded() && (ivrel::in_model_pass() || !ivrel::brief_take_changes_nothing()))
            inUse();
        int32_t listed = 0;
        void *const *members = list ? ivrel::collection_members(list, listed, false) : nullptr;
        if (!members || listed < 1 || listed > kMadeAtOnce) {
            inUse();
            return create_listed(element);
        }
        for (int32_t i = 0; i < listed; ++i) {
            if (!members[i] || getObjType(members[i]) != OBJ_APPLATTR) {
                inUse();
                return create_listed(element);
            }
        }
        // The instance's record, its attributes' records and its attribute
        // collection with its slots in one block.
        const AttributeLayout layout(sizeof(InstElem), listed);
        const size_t *offsets = layout.offsets;
        const size_t collectionAt = layout.collectionAt;
        ivrel::PartBlock *block = ivrel::make_part_block(layout.bytes + (room ? roomBytes : 0), 2 + listed);
        if (!block) {
            IVREL_REPORT(AO_NO_MEMORY, "IE_Create");
            IVREL_EVENT();
            return nullptr;
        }
        instance = ivrel::create_instance_in(block, 0, element);
        // The attributes' references back to the instance are added in one
        // step, unless the trace shows each increase.
        const bool traced = GetDebugLevel() >= 16;
        // The id attribute at the element's cached position while that is
        // valid (the first attribute whose base attribute is "id", as the
        // search below finds it), else found by its base name.  The
        // positions are read only by the thread the element is attached to:
        // another may be changing them.
        const bool idCached = element->owner.is(self) && (element->flags & kAePositionsValid) != 0;
        const int32_t idPosition = idCached ? element->attrPos[kAePosId] : -1;
        for (; count < listed; ++count) {
            auto *attribute = static_cast<ApplAttr *>(members[count]);
            made[count] = ivrel::create_attribute_in(block, offsets[count], attribute, instance, traced);
            if (idAttribute && !*idAttribute &&
                (idCached ? count == idPosition : ivrel::has_base_name(attribute, "id")))
                *idAttribute = made[count];
        }
        if (!traced)
            ivrel::add_instance_references(instance, count);
        // The collection takes over the attributes' references.
        ivrel::set_instance_attributes(
            instance,
            ivrel::collection_made_in(block, collectionAt, "ieAttrObj", reinterpret_cast<void *const *>(made), count));
        if (room)
            *room = static_cast<char *>(ivrel::part_place(block, layout.bytes));
        if (madeCount)
            *madeCount = count;
    }
    return instance;
}

}  // namespace

// ---- instances of stored rows, their attributes deferred -----------------------------------

namespace {

using ivrel::cell_at;
using ivrel::cell_text;
using ivrel::kRowAtMost;
using ivrel::RowPlan;
using ivrel::StoredRow;

// Attribute collections made of stored rows since the process started.
std::atomic<uint64_t> g_deferredMade{0};

static_assert(kRowAtMost <= kMadeAtOnce);

void release_plan(RowPlan *plan) noexcept
{
    if (plan->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    for (int32_t i = 0; i < plan->count; ++i)
        releaseRef(plan->attributes[i]);
    delete plan;
}

// The element's plans given back when the element goes.
void free_row_plans(void *plans) noexcept
{
    auto *plan = static_cast<RowPlan *>(plans);
    while (plan) {
        RowPlan *older = plan->older;
        release_plan(plan);
        plan = older;
    }
}

std::mutex &deferred_lock() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}

bool same_facts(const ivrel::ApplAttrFacts &a, const ivrel::ApplAttrFacts &b)
{
    return a.dataType == b.dataType && a.length == b.length && a.baseAttr == b.baseAttr &&
           a.hasReference == b.hasReference;
}

// The element's plan for the attributes listed (`members`, checked to be
// application attributes), with a reference for the caller: the newest one
// when it still fits them, else a new one that replaces it.  None when
// memory runs out (nothing reported).
RowPlan *plan_for(ApplElem *element, void *const *members, int32_t listed) noexcept
{
    auto fits = [&](const RowPlan *plan) {
        if (!plan || plan->count != listed)
            return false;
        for (int32_t i = 0; i < listed; ++i) {
            auto *attribute = static_cast<ApplAttr *>(members[i]);
            if (plan->attributes[i] != attribute || !same_facts(plan->facts[i], ivrel::appl_attr_facts(attribute)))
                return false;
        }
        return true;
    };
    auto *plan = static_cast<RowPlan *>(element->rowPlans.load(std::memory_order_acquire));
    if (fits(plan)) {
        plan->references.fetch_add(1, std::memory_order_relaxed);
        return plan;
    }
    std::lock_guard<std::mutex> hold(deferred_lock());
    plan = static_cast<RowPlan *>(element->rowPlans.load(std::memory_order_acquire));
    if (!fits(plan)) {
        auto *made = new (std::nothrow) RowPlan{};
        if (!made)
            return nullptr;
        made->references.store(1, std::memory_order_relaxed);  // the element's
        made->count = listed;
        made->idPosition = -1;
        made->cellBytes = 8;
        for (int32_t i = 0; i < listed; ++i) {
            auto *attribute = static_cast<ApplAttr *>(members[i]);
            increaseRef(attribute);
            made->attributes[i] = attribute;
            made->facts[i] = ivrel::appl_attr_facts(attribute);
            if (made->facts[i].dataType == DT_DCOMPLEX)
                made->cellBytes = 16;
            if (made->idPosition < 0 && ivrel::has_base_name(attribute, "id"))
                made->idPosition = i;
        }
        made->older = plan;
        element->freeRowPlans = free_row_plans;
        element->rowPlans.store(made, std::memory_order_release);
        plan = made;
    }
    plan->references.fetch_add(1, std::memory_order_relaxed);
    return plan;
}

bool is_text(DataType type) { return ivrel::is_text_cell(type); }

// The bytes of a value of the type kept in a cell; 0 for a type that is not
// kept in a stored row.
size_t cell_width(DataType type)
{
    switch (type) {
    case DT_BOOLEAN:
    case DT_BYTE: return 1;
    case DT_SHORT: return 2;
    case DT_FLOAT:
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return 4;
    case DT_DOUBLE:
    case DT_LONGLONG:
    case DT_COMPLEX: return 8;
    case DT_DCOMPLEX: return 16;
    default: return 0;
    }
}

StoredRow *row_of(uintptr_t word) { return reinterpret_cast<StoredRow *>(word & ~uintptr_t{1}); }

// The records of instances made of stored rows follow one another in shared
// blocks (a load makes many at once): one allocation for many rows, and each
// record starts on a cache line of its own, so that a pass over a loaded pool
// finds an instance's kind, attribute word and flags in one line and its
// row's plan, flags and first cells in another.  A block counts one part per
// record placed in it and one for the thread that is placing rows in it,
// which gives that up when the block is full or the thread ends; the block
// is freed with the last of them.  A full block whose records have all died
// is used again from its start.  Blocks are small enough that a few records
// that live long (the instances an environment keeps), made among many that
// come and go, hold little memory.  A record larger than a quarter of a
// block has a block of its own, as every record has when the thread's end
// cannot be watched.  The thread's slab is a plain thread-local record (a
// thread-local destructor could not be registered without memory) given up
// at the thread's end through a thread-end hook.
constexpr size_t kLine = 64;
constexpr size_t kSlabBytes = 8 * 1024;
// More records than a block can hold (each takes a line at least).
constexpr int32_t kSlabParts = static_cast<int32_t>(kSlabBytes / kLine);

class RowSlab {
public:
    // The block and the offset in its records for a record of `bytes`,
    // counted as one of the block's parts; no block when memory runs out.
    ivrel::PartBlock *place(size_t bytes, size_t &offset) noexcept
    {
        if (bytes > kSlabBytes / 4) {
            offset = 0;
            return ivrel::make_part_block(bytes, 1);
        }
        const size_t lines = (bytes + kLine - 1) / kLine * kLine;
        if (!watched_) {
            watched_ = watch_thread_end();
            if (!watched_) {
                offset = 0;
                return ivrel::make_part_block(bytes, 1);
            }
        }
        if (!block_ || used_ + lines > kSlabBytes) {
            if (!rewind()) {
                retire();
                if (!open())
                    return nullptr;
            }
        }
        offset = first_ + used_;
        used_ += lines;
        --unused_;
        return block_;
    }

    // The parts never placed and the thread's own hold given back: the
    // records placed keep the block while they live.
    void retire() noexcept
    {
        if (!block_)
            return;
        // The hold stays counted here, so the count cannot reach 0 yet.
        block_->live.fetch_sub(unused_, std::memory_order_acq_rel);
        ivrel::leave_part_block(block_);
        block_ = nullptr;
    }

    void end_of_thread() noexcept
    {
        retire();
        watched_ = false;
    }

private:
    bool open() noexcept;
    // The current block taken again from its start when none of the
    // records placed in it lives any more.
    bool rewind() noexcept
    {
        // Only this thread adds parts, so a block that counts no placed
        // record keeps none; its records' ends happened before this read.
        if (!block_ || block_->live.load(std::memory_order_acquire) != unused_ + 1)
            return false;
        block_->live.fetch_add(kSlabParts - unused_, std::memory_order_acq_rel);
        used_ = 0;
        unused_ = kSlabParts;
        return true;
    }
    static bool watch_thread_end() noexcept;

    ivrel::PartBlock *block_;
    size_t first_;  // the offset of the block's first line
    size_t used_;   // bytes of the block's lines taken
    int32_t unused_;
    bool watched_;  // the thread gives the block up when it ends
};

constinit thread_local RowSlab t_rowSlab{};

// At the thread's end; a row the thread makes after this arms the hook anew.
void retire_thread_slab() { t_rowSlab.end_of_thread(); }
plat::ThreadEndHook g_slabRelease{retire_thread_slab};

// The hook is removed with the library: a thread that ends after that
// keeps its block (no code is left to run for it).
struct SlabHookRemoval {
    ~SlabHookRemoval() { g_slabRelease.remove(); }
} g_slabHookRemoval;

bool RowSlab::open() noexcept
{
    block_ = ivrel::make_part_block(kSlabBytes + kLine, kSlabParts + 1);
    if (!block_)
        return false;
    const auto start = reinterpret_cast<uintptr_t>(ivrel::part_place(block_, 0));
    first_ = (kLine - start % kLine) % kLine;
    used_ = 0;
    unused_ = kSlabParts;
    return true;
}

bool RowSlab::watch_thread_end() noexcept { return g_slabRelease.arm(); }

// AE_CreateStoredInstElem's instance with its values kept in a stored row,
// its attributes made on first use.  None, without report, where the row
// cannot stand for what the attributes would hold (the caller then makes
// the attributes at once, which reports what is wrong), also when memory
// runs out.  Taken for an element whose attributes the element lists
// without holes, at most kRowAtMost, one of them with the base attribute
// "id" of DT_LONG or DT_LONGLONG; values of single-cell types only, texts
// no longer than their attribute allows, the id attribute given no value
// but the id; not while the trace shows the instance's attributes.
InstElem *make_with_stored_row(ApplElem *element, T_LONGLONG id, const void *const *values, int32_t count) noexcept
{
    if (GetDebugLevel() > 13)
        return nullptr;
    RowPlan *plan = nullptr;
    {
        Collection *list = element->attributes;
        ivrel::CollectionInUse use(list, false, ivrel::CollectionInUse::kModelList);
        int32_t listed = 0;
        void *const *members = list ? ivrel::collection_members(list, listed, false) : nullptr;
        if (!members || listed < 1 || listed > kRowAtMost || count > listed)
            return nullptr;
        for (int32_t i = 0; i < listed; ++i) {
            if (!members[i] || getObjType(members[i]) != OBJ_APPLATTR)
                return nullptr;
        }
        plan = plan_for(element, members, listed);
    }
    if (!plan)
        return nullptr;
    const int32_t idPosition = plan->idPosition;
    const DataType idType = idPosition >= 0 ? plan->facts[idPosition].dataType : 0;
    bool refused = idType != DT_LONG && idType != DT_LONGLONG;
    bool dropsLinks = false;
    size_t textBytes = 0;
    for (int32_t i = 0; i < count && !refused; ++i) {
        if (!values[i])
            continue;
        const ivrel::ApplAttrFacts &facts = plan->facts[i];
        if (i == idPosition) {
            // Only the id it gets anyway.
            refused = (id.low == 0 && id.high == 0) ||
                      std::memcmp(idType == DT_LONG ? static_cast<const void *>(&id.low) : &id, values[i],
                                  idType == DT_LONG ? 4 : 8) != 0;
            continue;
        }
        if (is_text(facts.dataType)) {
            const size_t length = std::strlen(static_cast<const char *>(values[i]));
            refused = facts.length > 0 && length > static_cast<size_t>(facts.length);
            textBytes += length + 1;
        } else {
            refused = cell_width(facts.dataType) == 0;
        }
        dropsLinks = dropsLinks || facts.hasReference;
    }
    const auto n = static_cast<size_t>(plan->count);
    const size_t rowAt = ivrel::part_offset<StoredRow>(sizeof(InstElem));
    const size_t textsAt = rowAt + offsetof(StoredRow, cells) + n * static_cast<size_t>(plan->cellBytes);
    size_t at = 0;
    ivrel::PartBlock *block = refused ? nullptr : t_rowSlab.place(textsAt + textBytes, at);
    if (!block) {
        release_plan(plan);
        return nullptr;
    }
    InstElem *instance = ivrel::create_instance_in(block, at, element);
    auto *row = static_cast<StoredRow *>(ivrel::part_place(block, at + rowAt));
    row->plan.store(plan, std::memory_order_relaxed);
    row->defined = 0;
    std::memset(static_cast<void *>(row->cells), 0, n * static_cast<size_t>(plan->cellBytes));
    if (id.low != 0 || id.high != 0) {
        std::memcpy(cell_at(row, plan, idPosition), idType == DT_LONG ? static_cast<const void *>(&id.low) : &id,
                    idType == DT_LONG ? 4 : 8);
        row->defined |= uint64_t{1} << idPosition;
        instance->id = id;
    }
    auto *texts = static_cast<char *>(ivrel::part_place(block, at + textsAt));
    for (int32_t i = 0; i < count; ++i) {
        if (!values[i] || i == idPosition)
            continue;
        unsigned char *cell = cell_at(row, plan, i);
        const DataType type = plan->facts[i].dataType;
        if (is_text(type)) {
            const size_t bytes = std::strlen(static_cast<const char *>(values[i])) + 1;
            std::memcpy(texts, values[i], bytes);
            std::memcpy(cell, &texts, sizeof texts);
            texts += bytes;
        } else {
            std::memcpy(cell, values[i], cell_width(type));
        }
        row->defined |= uint64_t{1} << i;
    }
    instance->attributeWord.store(reinterpret_cast<uintptr_t>(row) | 1, std::memory_order_release);
    if (dropsLinks)
        IE_SetLinked(instance, FALSE);
    instance->flags &= ~(kIeNew | kIeModified);
    return instance;
}

}  // namespace

Collection *ivrel::make_deferred_attributes(InstElem *instance) noexcept
{
    RowPlan *plan = nullptr;
    Collection *attributes = nullptr;
    {
        std::lock_guard<std::mutex> hold(deferred_lock());
        const uintptr_t word = instance->attributeWord.load(std::memory_order_acquire);
        if (!(word & 1))
            return reinterpret_cast<Collection *>(word);
        if (instance_being_destroyed(instance))
            return nullptr;
        StoredRow *row = row_of(word);
        plan = row->plan.load(std::memory_order_relaxed);
        const int32_t count = plan->count;
        // Texts first: nothing is made when one cannot be.
        char *texts[kRowAtMost] = {};
        bool whole = true;
        for (int32_t i = 0; i < count && whole; ++i) {
            if ((row->defined >> i & 1) && is_text(plan->facts[i].dataType)) {
                texts[i] = strclone(cell_text(cell_at(row, plan, i)));
                whole = texts[i] != nullptr;
            }
        }
        // The attributes' records and their collection with its slots in one
        // block, as an instance made with its attributes has them.
        const AttributeLayout layout(0, count);
        const size_t *offsets = layout.offsets;
        const size_t collectionAt = layout.collectionAt;
        ivrel::PartBlock *block = whole ? ivrel::make_part_block(layout.bytes, 1 + count) : nullptr;
        if (!block) {
            for (char *text : texts)
                std::free(text);
            IVREL_REPORT(AO_NO_MEMORY, "IE_Create");
            return nullptr;
        }
        InstAttr *made[kRowAtMost];
        const bool traced = GetDebugLevel() >= 16;
        for (int32_t i = 0; i < count; ++i) {
            InstAttr *attribute = ivrel::create_attribute_in(block, offsets[i], plan->attributes[i], instance, traced);
            attribute->dataType = plan->facts[i].dataType;
            if (row->defined >> i & 1) {
                if (texts[i])
                    attribute->value.text = texts[i];
                else
                    std::memcpy(attribute->value.bytes, cell_at(row, plan, i), static_cast<size_t>(plan->cellBytes));
                attribute->valueFlags = kValueDefined;
                attribute->flags |= kIaLoaded;
            }
            made[i] = attribute;
        }
        // The id attribute was read when the instance took its id.
        made[plan->idPosition]->flags |= kIaLoaded;
        if (!traced)
            ivrel::add_instance_references(instance, count);
        attributes =
            ivrel::collection_made_in(block, collectionAt, "ieAttrObj", reinterpret_cast<void *const *>(made), count);
        row->plan.store(nullptr, std::memory_order_release);
        ivrel::set_instance_attributes(instance, attributes);
    }
    g_deferredMade.fetch_add(1, std::memory_order_relaxed);
    release_plan(plan);
    return attributes;
}

uint64_t ivrel::pool_names_indexed() noexcept { return g_namesIndexed.load(std::memory_order_relaxed); }

uint64_t ivrel::deferred_attributes_made() noexcept { return g_deferredMade.load(std::memory_order_relaxed); }

ivrel::RowAnswer ivrel::stored_row_cell(const InstElem *instance, int32_t position, RowCell &cell) noexcept
{
    return read_stored_cell(instance, position, cell);
}

void ivrel::drop_deferred_attributes(InstElem *instance) noexcept
{
    const uintptr_t word = instance->attributeWord.load(std::memory_order_acquire);
    if (!(word & 1))
        return;
    instance->attributeWord.store(0, std::memory_order_release);
    StoredRow *row = row_of(word);
    if (RowPlan *plan = row->plan.exchange(nullptr, std::memory_order_acq_rel)) {
        release_plan(plan);
    }
}

extern "C" IVREL_API InstElem *AE_CreateInstElem(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, nullptr);
    return make_instance(element);
}

extern "C" IVREL_API InstElem *AE_CreateStoredInstElem(ApplElem *element, T_LONGLONG id, const void *const *values,
                                                       int32_t count) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, nullptr);
    if (count < 0 || (count > 0 && !values)) {
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AE_CreateStoredInstElem");
        return nullptr;
    }
    if (InstElem *instance = make_with_stored_row(element, id, values, count))
        return instance;
    InstAttr *idAttribute = nullptr;
    InstElem *instance = make_instance(element, &idAttribute);
    if (!instance)
        return nullptr;
    // The attributes in the element's order: nobody else holds them yet,
    // and they stay while the instance holds them.
    int32_t held = 0;
    void *const *attributes = ivrel::collection_members(ivrel::attributes_as_made(instance), held, false);
    bool whole = attributes != nullptr && count <= held;
    if (!whole)
        IVREL_REPORT(AO_WRONG_ARGUMENTS, "AE_CreateStoredInstElem");
    bool idWritten = false;  // the id went into the id attribute in place
    if (whole) {
        // The id as IE_SetId gives it to an instance just made: the setter
        // reads the id attribute first, which marks its value present, so
        // the id is written into it and marked defined, and the instance
        // takes the id.  Any other case, and a trace, take the setter itself.
        if (idAttribute && GetDebugLevel() <= 13) {
            idWritten = true;
            idAttribute->flags |= kIaLoaded;
            if (id.low != 0 || id.high != 0) {
                if (idAttribute->dataType == DT_LONG)
                    idAttribute->value.longValue = static_cast<int32_t>(id.low);
                else
                    idAttribute->value.longlong = id;
                idAttribute->valueFlags = kValueDefined;
                instance->id = id;
            }
        } else {
            whole = IE_SetId(instance, id) != FALSE;
        }
    }
    for (int32_t i = 0; i < count && whole; ++i) {
        if (!values[i])
            continue;
        auto *attribute = static_cast<InstAttr *>(attributes[i]);
        if (attribute != idAttribute) {
            whole = ivrel::store_first_value(attribute, values[i]);
            continue;
        }
        // The id attribute given the id it holds already: the setter would
        // store the same value and leave the id as it is.
        const DataType type = attribute->dataType;
        if (idWritten && attribute->valueFlags == kValueDefined && (type == DT_LONG || type == DT_LONGLONG) &&
            std::memcmp(attribute->value.bytes, values[i], type == DT_LONG ? 4 : 8) == 0)
            continue;
        whole = IA_SetValue(attribute, values[i]) != FALSE;
    }
    if (!whole) {
        releaseRef(instance);
        IVREL_EVENT();
        return nullptr;
    }
    // Stored: neither new nor changed, no attribute marked changed.
    instance->flags &= ~(kIeNew | kIeModified);
    for (int32_t i = 0; i < held; ++i)
        static_cast<InstAttr *>(attributes[i])->flags &= ~kIaModified;
    return instance;
}

namespace {

// IE_SetName of a new instance of the element, made by make_instance.
// While the element's cached attribute positions are valid, IE_SetName's
// lookup by base name answers from them (reporting nothing) with the
// instance's attribute at the cached position of "name"; that attribute was
// just made and holds no value, so the setter's id follow-up has nothing to
// do: the value goes into it directly, its text into `room` (`roomBytes`
// in the instance's block, none for no room) when it fits there.
// Otherwise, and with `direct` false (a trace showing each step),
// IE_SetName itself.  The instance's attributes are `made` (`madeCount` of
// them, as make_instance gave them) or, for none, read from its collection.
bool set_new_name(ApplElem *element, InstElem *instance, const char *name, bool direct, char *room, size_t roomBytes,
                  uint32_t self, InstAttr *const *made, int32_t madeCount) noexcept
{
    // What the lookup does first.
    attach_unless_owner(element, element->owner, self);
    const int32_t position = element->attrPos[kAePosName];
    int32_t held = 0;
    void *const *attributes = nullptr;
    if (direct && (element->flags & kAePositionsValid) && position >= 0) {
        if (madeCount > 0) {
            attributes = reinterpret_cast<void *const *>(made);
            held = madeCount;
        } else {
            attributes = ivrel::collection_members(ivrel::attributes_as_made(instance), held, false);
        }
    }
    if (!attributes || position >= held || !attributes[position])
        return IE_SetName(instance, name) != FALSE;
    if (!ivrel::store_first_value(static_cast<InstAttr *>(attributes[position]), name, room, roomBytes)) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

// Whether a new instance of the element (attached by the caller) may be
// numbered before the pool's add rather than after it: when the add can
// refuse it only for want of memory (the pool is made, and the element is
// not the environment's, whose pool takes one instance), so that the
// numbering is asked for exactly when it was asked for after the add.  The
// instance is then pooled with its id, and no re-key follows.
bool numbered_before_add(ApplElem *element) noexcept
{
    return element->pool && AE_GetBeId(element) != BE_ID_AoEnvironment;
}

// The pool's add of a new instance numbered before it (`numbered`: it got
// its id; otherwise its id is unset, AddKind::New), which leaves the pool as
// the add and the numbering after it leave it: an instance given its id in
// the pool marks the pool re-keyed (no longer sorted), and the search aids
// in step with the pool before that mark stay in step.
ivbool add_numbered(ApplElem *element, InstElem *instance, bool numbered, uint32_t self) noexcept
{
    attach_unless_owner(element, element->owner, self);
    PoolInUse held(element, self);
    if (!add_held(element, instance, TRUE, numbered ? AddKind::Numbered : AddKind::New, nullptr, held))
        return FALSE;
    Collection *pool = element->pool;
    if (numbered && collection_sorted(pool)) {
        PoolIndex *index = index_record(element);
        const bool inStep = index && index->in_step(pool);
        COL_SetKeyChanged(pool);
        if (inStep)
            index->synced();
    }
    return TRUE;
}

}  // namespace

extern "C" IVREL_API InstElem *AE_NewInstElem(ApplElem *element, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, nullptr);
    if (!name) {
        char text[512];
        std::snprintf(text, sizeof text, "No name given for new instance of element %s", name_of(element));
        IVREL_REPORT(AO_BAD_PARAMETER, text);
        return nullptr;
    }
    // AE_CreateInstElem's work (the element is checked), which also tells
    // the instance's id attribute.
    // The name's text lies in the instance's block.
    InstAttr *idAttribute = nullptr;
    char *room = nullptr;
    const size_t roomBytes = std::strlen(name) + 1;
    // The calling thread's id, asked for once for the steps below.
    const uint32_t self = plat::thread_id();
    InstAttr *made[kMadeAtOnce];
    int32_t madeCount = 0;
    InstElem *instance = make_instance(element, &idAttribute, &room, roomBytes, self, made, &madeCount);
    if (!instance)
        return nullptr;
    // The instance's attributes are not taken for these steps: no other
    // thread can see them yet.  Its id attribute has no value yet, so its id
    // is none: the pool's add and the numbering do not read it, which leaves
    // the one read that the add would make (it marks the attribute's value
    // present) to be made here, after the add (unless a trace is to show
    // each read).
    const bool unread = idAttribute && GetDebugLevel() <= 13;
    if (!set_new_name(element, instance, name, unread, room, roomBytes, self, made, madeCount) ||
        !IE_SetNew(instance, TRUE))
        return instance;
    if (unread && numbered_before_add(element)) {
        ivrel::load_before_read(idAttribute);
        // Numbered before the add: no other thread can reach it meanwhile.
        instance->flags |= kIeUnseen;
        const bool numbered = ivrel::number_new_instance(instance, element);
        instance->flags &= ~kIeUnseen;
        if (!add_numbered(element, instance, numbered, self) || !numbered)
            return instance;
    } else {
        if (!add_instance(element, instance, TRUE, unread ? AddKind::New : AddKind::Plain, nullptr))
            return instance;
        if (unread)
            ivrel::load_before_read(idAttribute);
        if (!(unread ? ivrel::number_new_instance(instance, element) : IE_LoadNextId(instance)))
            return instance;
    }

    if (element->envRefPosition < -1)
        element->envRefPosition = AE_GetAttrPosByRefToElemByBeId(element, BE_ID_AoEnvironment);
    if (element->envRefPosition >= 0 && element->environment) {
        ApplElem *root = ENV_GetApplElem(element->environment);
        ObjectList *listed = root ? AE_ListInstElems(root) : nullptr;
        InstElem *environmentInstance = static_cast<InstElem *>(ObjectListGet(listed, 0));
        InstAttr *reference = environmentInstance ? IE_GetInstAttrByPos(instance, element->envRefPosition) : nullptr;
        if (reference) {
            const T_LONGLONG id = IE_GetId(environmentInstance);
            const AO_Id value = LongLongToAO_Id(id.low, id.high);
            IA_SetLength(reference, 1);
            IA_SetValue(reference, &value);
        }
        releaseRef(reference);
        releaseRef(environmentInstance);
        ObjectListDelete(listed);
        releaseRef(root);
    }
    return instance;
}

extern "C" IVREL_API InstElem *AE_GetInstElem(ApplElem *element, int32_t position) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElementLookup, nullptr);
    if (pool_read_refused(element))
        return nullptr;
    attach_unless_owner(element, element->owner);
    if (!(element->flags & kAeLoaded) && !AE_LoadInstances(element, FALSE))
        IVREL_EVENT();
    if (!element->pool || position < 0)
        return nullptr;
    // A read of one member waits for nothing while it holds the pool: one
    // that no thread owns is read without attaching it, unless a running
    // load holds it (PoolInUse's rule) or it owes its sort, whose
    // comparisons may read the ids and names of new instances through their
    // attributes and wait for them.
    if (!(element->flags & kAePoolHeldByLoader) && !sort_owed(element)) {
        bool done = false;
        if (void *instance = ivrel::collection_member_if_free(element->pool, position, done); done)
            return static_cast<InstElem *>(instance);
    }
    PoolInUse held(element);
    if (!element->pool || position >= COL_GetCount(element->pool))
        return nullptr;
    settle_order(element);
    return static_cast<InstElem *>(COL_MoveAbsolute(element->pool, position));
}

extern "C" IVREL_API InstElem *AE_GetInstElemById(ApplElem *element, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElementLookup, nullptr);
    if (pool_read_refused(element))
        return nullptr;
    attach_unless_owner(element, element->owner);
    {
        PoolInUse held(element);
        if (InstElem *hit = find_live(element, id, true))
            return hit;
    }
    if (!(element->flags & kAeAllLoaded)) {
        if (!GetInstanceCache() && element->pool && COL_GetCount(element->pool) > kUncachedPoolLimit)
            AE_ReLoadInstances(element, FALSE);
        load_selected(element, [&](ApplElem *e) { return AE_SelectInstElemById(e, id) != 0; });
    }
    PoolInUse held(element);
    bool waiting = false;
    if (InstElem *hit = find_live(element, id, false, &waiting))
        return hit;
    if (waiting) {
        // Found, though it waits for delete: handed out as found.
        std::vector<InstElem *> found;
        if (PoolIndex *index = index_of(element)) {
            try {
                index->with_id(key_of(id), found);
            } catch (...) {
                found.clear();
            }
        }
        if (!found.empty()) {
            increaseRef(found.front());
            return found.front();
        }
    }
    return nullptr;
}

extern "C" IVREL_API InstElem *AE_GetAvailableInstElemById(ApplElem *element, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElementLookup, nullptr);
    if (pool_read_refused(element))
        return nullptr;
    attach_unless_owner(element, element->owner);
    PoolInUse held(element);
    return find_live(element, id, true);
}

extern "C" IVREL_API ivbool AE_CheckInstElemById(ApplElem *element, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElementLookup, FALSE);
    if (pool_read_refused(element))
        return FALSE;
    attach_unless_owner(element, element->owner);
    if (!element->pool)
        return FALSE;
    PoolInUse held(element);
    InstElem *hit = find_live(element, id, true);
    releaseRef(hit);
    return hit ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool AE_InstElemInPool(ApplElem *element, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, kInstance, kWrongInstance, FALSE);
    if (pool_read_refused(element))
        return FALSE;
    attach_unless_owner(element, element->owner);
    if (!element->pool)
        return FALSE;
    PoolInUse held(element);
    bool waiting = false;
    InstElem *same = find_equal(element, instance, &waiting);
    if (!same) {
        if (waiting)
            trace_waiting(element);
        return FALSE;
    }
    releaseRef(same);
    return TRUE;
}

extern "C" IVREL_API InstElem *AE_GetInstElemByName(ApplElem *element, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElementLookup, nullptr);
    if (pool_read_refused(element))
        return nullptr;
    attach_unless_owner(element, element->owner);
    if (!name) {
        IVREL_REPORT(AO_INVALID_REQUEST, "No ieName for AE_GetInstElemByName");
        return nullptr;
    }
    {
        PoolInUse held(element);
        if (InstElem *hit = walk_for_name(element, name, mode))
            return hit;
    }
    if (element->flags & kAeAllLoaded)
        return nullptr;
    load_selected(element, [&](ApplElem *e) { return AE_SelectInstElemByName(e, name) != 0; });
    PoolInUse held(element);
    return walk_for_name(element, name, mode);
}

extern "C" IVREL_API T_LONGLONG AE_GetVirtualIeId(ApplElem *element, T_LONGLONG keyId, const char *name) noexcept
{
    const T_LONGLONG none{0, 0};
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, none);
    if (!element->virtualInstances) {
        Arr *table = ArrCreate(sizeof(VirtualIeKeyInfo));
        if (!table) {
            IVREL_EVENT();
            return none;
        }
        ArrSet(table, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(&free_key_info));
        element->virtualInstances = table;
    }
    Arr *table = element->virtualInstances;
    const int32_t count = static_cast<int32_t>(ArrGet(table, ARR_OPT_COUNT));
    VirtualIeKeyInfo *row = nullptr;
    for (int32_t i = 0; i < count && !row; ++i) {
        auto *candidate = static_cast<VirtualIeKeyInfo *>(table->items[i]);
        if (candidate && same_id(candidate->keyId, keyId) &&
            std::strcmp(candidate->name ? candidate->name : "", name ? name : "") == 0)
            row = candidate;
    }
    if (!row) {
        auto *fresh = static_cast<VirtualIeKeyInfo *>(std::calloc(1, sizeof(VirtualIeKeyInfo)));
        char *copy = fresh ? strclone(name) : nullptr;
        if (!copy || !ArrAppend(table, fresh, ARR_MODE_BYREF)) {
            // A row the table did not take is still this routine's.
            std::free(copy);
            std::free(fresh);
            IVREL_EVENT();
            return none;
        }
        fresh->keyId = keyId;
        fresh->name = copy;
        fresh->virtualId = next_counter(element);
        row = fresh;
    }
    if (GetDebugLevel() > 9) {
        char *virtualText = AO_IdToString(LongLongToAO_Id(row->virtualId.low, row->virtualId.high));
        char *keyText = AO_IdToString(LongLongToAO_Id(keyId.low, keyId.high));
        IVREL_Debug("VirtId %s for key %s and name %s at application element %s\n", 0, virtualText ? virtualText : "",
                    keyText ? keyText : "", name ? name : "", name_of(element));
        std::free(virtualText);
        std::free(keyText);
    }
    return row->virtualId;
}

extern "C" IVREL_API VirtualIeKeyInfo *AE_GetKeyInfoForVirtualIeId(ApplElem *element, T_LONGLONG virtualId) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, nullptr);
    Arr *table = element->virtualInstances;
    if (!table)
        return nullptr;
    const int32_t count = static_cast<int32_t>(ArrGet(table, ARR_OPT_COUNT));
    for (int32_t i = 0; i < count; ++i) {
        auto *row = static_cast<VirtualIeKeyInfo *>(table->items[i]);
        if (row && same_id(row->virtualId, virtualId))
            return row;
    }
    return nullptr;
}
