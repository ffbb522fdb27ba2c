// Lookups of an environment's elements and enumeration definitions.
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "model/application/enum_def.h"
#include "model/environment/environment.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "ivrel_appl_attr_walk.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asam_path.h"
#include "ivrel_asamc.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";
constexpr const char *kWrong = "expected: ENV, input: %d";

// Guards the cached elements of every environment with their valid flag: two
// first lookups on two threads must not both fill the cache (the one
// overwritten would keep its references for ever).
std::mutex g_elementCacheLock;

// The base ids of the cached elements, in the order of the cache.
constexpr int32_t kCachedBaseIds[6] = {BE_ID_AoUnit,        BE_ID_AoQuantity,          BE_ID_AoMeasurementQuantity,
                                       BE_ID_AoLocalColumn, BE_ID_AoExternalComponent, BE_ID_AoSubmatrix};

}  // namespace

namespace ivrel {

void environment_invalidate_cache(Environment *environment) noexcept
{
    std::lock_guard<std::mutex> cache(g_elementCacheLock);
    env_clear_flag(environment, kEnvCacheValid);
}

}  // namespace ivrel

// ---- search aids of the pool and the enumeration list ------------------------------

namespace {

// Lists of at most this many slots are scanned: they never carry an index.
constexpr int32_t kIndexAbove = 32;

// Guards the search aids of every environment and the cursor moves of the
// searches they serve: held while an index is read, made or brought up to
// date, and while the slots are read through the collection's own routines
// (on a list the calling thread has attached).  The reports that the scan
// makes on odd slots are made under it too; nothing that reports enters it.
std::mutex g_indexLock;

// Rises whenever an element that belongs to an environment gets a new id.
std::atomic<uint64_t> g_idsGeneration{0};

// What a slot holds for an index: nothing (an empty slot, skipped by the
// scans), a key read without a report, or an object the scans ask with a
// report (an object of another kind, an enumeration definition without a
// name).
enum class Slot { kSkip, kKey, kOdd };

// The index of one list: the first position of each key, and the positions
// of the odd slots, in order.  It covers the first `count` slots, of which
// the last held `last`; slots added behind them are indexed by the next
// search, any other change of the list (found by the list's own count of
// changes, the count, the last slot, the generation of the keys, or
// announced) makes it anew.
template <typename Key>
struct SlotIndex {
    bool ready = false;
    uint64_t generation = 0;
    int32_t count = 0;
    void *last = nullptr;
    uint64_t changes = 0;  // the list's collection_changes when last brought up to date
    std::unordered_map<Key, int32_t> first;
    std::vector<int32_t> odd;
};

}  // namespace

struct ivrel::EnvironmentIndex {
    SlotIndex<int32_t> ids;        // the pool by element id
    SlotIndex<std::string> enums;  // the enumeration list by name
};

ivrel::EnvironmentIndexHolder::~EnvironmentIndexHolder() { delete index; }

void ivrel::element_ids_changed() noexcept { g_idsGeneration.fetch_add(1, std::memory_order_acq_rel); }

void ivrel::environment_index_drop(Environment *environment) noexcept
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    if (EnvironmentIndex *index = environment->index.index) {
        index->ids.ready = false;
        index->enums.ready = false;
    }
}

namespace {

// The object of the slot, without a reference (the list holds one); moves
// the cursor there.
void *slot_at(Collection *list, int32_t position)
{
    void *object = COL_MoveAbsolute(list, position);
    if (object)
        releaseRef(object);
    return object;
}

// The index of the part brought up to date with the list of `count` slots:
// the slots added behind the ones it covers are indexed, and it is made
// anew after any other change.  Throws std::bad_alloc (the index is then
// not ready).
template <typename Key, typename Read>
SlotIndex<Key> &index_up_to_date(Environment *environment, SlotIndex<Key> ivrel::EnvironmentIndex::*part,
                                 Collection *list, int32_t count, uint64_t generation, Read read)
{
    if (!environment->index.index)
        environment->index.index = new ivrel::EnvironmentIndex;
    SlotIndex<Key> &index = (*environment->index.index).*part;
    const bool extendable = index.ready && index.generation == generation &&
                            index.changes == ivrel::collection_changes(list) && index.count <= count &&
                            slot_at(list, index.count - 1) == index.last;
    if (!extendable) {
        index.ready = false;
        index.first.clear();
        index.odd.clear();
        index.count = 0;
        index.generation = generation;
    }
    if (index.count < count) {
        index.ready = false;
        for (int32_t i = index.count; i < count; ++i) {
            Key at{};
            switch (read(slot_at(list, i), at)) {
            case Slot::kKey: index.first.try_emplace(std::move(at), i); break;
            case Slot::kOdd: index.odd.push_back(i); break;
            case Slot::kSkip: break;
            }
        }
        index.count = count;
        index.last = slot_at(list, count - 1);
        index.ready = true;
    }
    // Read after the slots: reading them closes any holes first.
    index.changes = ivrel::collection_changes(list);
    return index;
}

// The id of a pooled element, read without a report.
Slot read_id(void *object, int32_t &id)
{
    if (!object)
        return Slot::kSkip;
    if (getObjType(object) != OBJ_APPLELEM)
        return Slot::kOdd;
    id = AE_GetId(static_cast<ApplElem *>(object));
    return Slot::kKey;
}

// The name of a listed enumeration definition, read without a report.
Slot read_enum_name(void *object, std::string &name)
{
    if (!object)
        return Slot::kSkip;
    static const ivrel::NameCompare *const kind = ivrel::name_compare_of(&ivrel::enum_def_compare_key);
    const char *own = kind && getObjType(object) == OBJ_ENUMDEF ? kind->name(object) : nullptr;
    if (!own)
        return Slot::kOdd;
    name = own;
    return Slot::kKey;
}

// The first slot of the list (attached by the caller) whose object
// `matches`, found by the index; the scan's reports on the odd slots in
// front of it are made by `ask`.  With a reference; the cursor is left where
// the scan leaves it (on the object found, else on the last slot).  The
// index and the cursor are used under the index's lock.  False when the
// index cannot answer: the caller scans.
template <typename Key, typename Read, typename Ask, typename Matches>
bool indexed_first(Environment *environment, SlotIndex<Key> ivrel::EnvironmentIndex::*part, Collection *list,
                   uint64_t generation, const Key &key, Read read, Ask ask, Matches matches, void *&found) noexcept
{
    const int32_t count = COL_GetCount(list);
    if (count <= kIndexAbove)
        return false;
    std::lock_guard<std::mutex> guard(g_indexLock);
    int32_t position = -1;
    try {
        SlotIndex<Key> &index = index_up_to_date(environment, part, list, count, generation, read);
        const auto hit = index.first.find(key);
        position = hit == index.first.end() ? -1 : hit->second;
        for (int32_t at : index.odd) {
            if (position >= 0 && at > position)
                break;
            ask(slot_at(list, at));
        }
    } catch (...) {
        // Out of memory: what was made is not trusted.
        if (environment->index.index)
            ((*environment->index.index).*part).ready = false;
        return false;
    }
    if (position < 0) {
        slot_at(list, count - 1);
        found = nullptr;
        return true;
    }
    void *object = COL_MoveAbsolute(list, position);
    if (object && matches(object)) {
        found = object;
        return true;
    }
    // Changed unannounced: made anew by the next search; this one scans.
    releaseRef(object);
    ((*environment->index.index).*part).ready = false;
    return false;
}

}  // namespace

// ---- element lookups ------------------------------------------------------------------

namespace {

// The environment's name: its root element's, shared; nullptr without one.
const char *environment_name(Environment *environment)
{
    return environment->root ? AE_GetName(environment->root, TRUE) : nullptr;
}

void no_elements(Environment *environment)
{
    const char *envName = environment_name(environment);
    IVREL_REPORT(AO_NO_APPLELEMS, envName ? envName : "");
}

ArrKeyCompareFunc element_name_compare()
{
    return reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AE_CompareName));
}

// The environment's pool attached for one lookup and given up after it.
// Inside a whole-model pass (opening, linking), a pool the thread holds is
// used as it is, and one taken here is kept until the pass ends (see
// ModelPass), so that the pass's many lookups take it once.
class PoolUse {
public:
    explicit PoolUse(Collection *pool) noexcept
        : pool_(pool), kept_(ivrel::in_model_pass() && COL_GetUsedByThread(pool) == plat::thread_id())
    {
        if (!kept_)
            AttachObject(pool_);
    }
    ~PoolUse()
    {
        if (!kept_)
            ivrel::give_up_after_pass(pool_);
    }
    PoolUse(const PoolUse &) = delete;
    PoolUse &operator=(const PoolUse &) = delete;

private:
    Collection *pool_;
    bool kept_;
};

// The first pooled element of that name, with a reference; the pool's name
// index serves the search, so that large models cost no scan.
ApplElem *find_by_name(Collection *pool, const char *name, int32_t mode)
{
    void *found;
    {
        PoolUse use(pool);
        found = COL_GetCount(pool) > 0 ? COL_FindObjects(pool, const_cast<char *>(name), element_name_compare(),
                                                         reinterpret_cast<void *>(static_cast<intptr_t>(mode)), 1)
                                       : nullptr;
    }
    return static_cast<ApplElem *>(found);
}

// Every member of the collection with a reference each, the collection
// attached for the copy; nullptr with AO_NO_MEMORY.
ObjectList *all_members(Collection *collection)
{
    AttachObject(collection);
    ObjectList *all = COL_GetObjectList(collection, 0, -1);
    DetachObject(collection);
    return all;
}

// A new object list of count 0 (made as one of a single empty entry).
ObjectList *empty_list()
{
    ObjectList *list = ObjectListCreate(1);
    if (list)
        list->count = 0;
    return list;
}

// Keeps the entries of the list for which the test holds, in order; gives
// back the references of the others.
template <typename Test>
void keep_if(ObjectList *list, Test test)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        void *object = list->objects[i];
        if (object && test(object))
            list->objects[kept++] = object;
        else
            releaseRef(object);
    }
    list->count = kept;
}

// The first pooled element for which the test holds, with a reference;
// nullptr when none does.  The pool is attached for the scan.
template <typename Test>
ApplElem *first_element(Collection *pool, Test test)
{
    PoolUse use(pool);
    ApplElem *found = nullptr;
    const int32_t count = COL_GetCount(pool);
    for (int32_t i = 0; !found && i < count; ++i) {
        auto *element = static_cast<ApplElem *>(COL_MoveAbsolute(pool, i));
        if (element && test(element))
            found = element;
        else
            releaseRef(element);
    }
    return found;
}

// The pooled elements of the base id (every element for id 0), a reference
// each; nullptr with a report when there are none.  *failed tells a list
// that could not be made from one that found nothing.
ObjectList *list_of_base_id(Environment *environment, int32_t baseId, bool *failed)
{
    Collection *pool = environment->pool;
    if (!pool) {
        no_elements(environment);
        return nullptr;
    }
    AttachObject(pool);
    ObjectList *all = COL_GetObjectList(pool, 0, -1);
    DetachObject(pool);
    if (!all) {
        if (failed)
            *failed = true;
        IVREL_EVENT();
        return nullptr;
    }
    if (baseId == BE_ID_AoAny)
        return all;
    int32_t kept = 0;
    for (int32_t i = 0; i < all->count; ++i) {
        void *element = all->objects[i];
        if (element && AE_GetBeId(static_cast<ApplElem *>(element)) == baseId)
            all->objects[kept++] = element;
        else
            releaseRef(element);
    }
    all->count = kept;
    if (kept == 0) {
        ObjectListDelete(all);
        char text[64];
        snprintf(text, sizeof text, "Application element with base id %d", static_cast<int>(baseId));
        IVREL_REPORT(AO_NOT_FOUND, text);
        return nullptr;
    }
    return all;
}

// The element of the base id that has a plain attribute derived from "id",
// when there is one such among several.
ApplElem *single_of_base_id(Environment *environment, int32_t baseId, bool *failed = nullptr)
{
    ObjectList *list = list_of_base_id(environment, baseId, failed);
    if (!list) {
        IVREL_EVENT();
        return nullptr;
    }
    ApplElem *found = nullptr;
    if (list->count == 1) {
        found = static_cast<ApplElem *>(ObjectListGet(list, 0));
    } else {
        for (int32_t i = 0; i < list->count; ++i) {
            auto *element = static_cast<ApplElem *>(list->objects[i]);
            ApplAttr *id = element ? AE_GetApplAttrByBaseAttrName(element, "id", STRCMP_IGNORE_CASE) : nullptr;
            ApplRef *reference = id ? AA_GetReference(id) : nullptr;
            const bool plain = id && !reference;
            releaseRef(reference);
            releaseRef(id);
            if (!plain)
                continue;
            if (found) {
                char text[512];
                const char *first = AE_GetName(found, TRUE);
                const char *second = AE_GetName(element, TRUE);
                snprintf(text, sizeof text, "Appl Elem with base id %d, found %s and %s", static_cast<int>(baseId),
                         first ? first : "", second ? second : "");
                IVREL_REPORT(AO_NOT_UNIQUE, text);
                releaseRef(found);
                found = nullptr;
                break;
            }
            found = element;
            AE_IncreaseRef(element);
        }
    }
    ObjectListDelete(list);
    return found;
}

}  // namespace

extern "C" IVREL_API ApplElem *ENV_GetApplElemByName(Environment *environment, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    if (!environment->pool)
        return nullptr;
    ApplElem *found = name ? find_by_name(environment->pool, name, STRCMP_EXACT) : nullptr;
    if (!found) {
        const char *envName = environment_name(environment);
        char text[512];
        snprintf(text, sizeof text, "Application element with name %s in environment %s", name ? name : "",
                 envName ? envName : "");
        IVREL_REPORT(AO_NOT_FOUND, text);
    }
    return found;
}

extern "C" IVREL_API ApplElem *ENV_GetApplElemById(Environment *environment, int32_t id) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    if (!environment->pool)
        return nullptr;
    Collection *pool = environment->pool;
    auto matches = [id](ApplElem *element) { return AE_GetId(element) == id; };
    void *indexed = nullptr;
    bool answered;
    {
        PoolUse use(pool);
        answered = indexed_first(
            environment, &ivrel::EnvironmentIndex::ids, pool, g_idsGeneration.load(std::memory_order_acquire), id,
            read_id, [](void *object) { AE_GetId(static_cast<ApplElem *>(object)); },
            [&](void *object) { return matches(static_cast<ApplElem *>(object)); }, indexed);
    }
    ApplElem *found = answered ? static_cast<ApplElem *>(indexed) : first_element(pool, matches);
    if (!found) {
        char text[64];
        snprintf(text, sizeof text, "Application element with Id %d", static_cast<int>(id));
        IVREL_REPORT(AO_NOT_FOUND, text);
    }
    return found;
}

extern "C" IVREL_API ObjectList *ENV_ListApplElemsByBeId(Environment *environment, int32_t baseId) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    return list_of_base_id(environment, baseId, nullptr);
}

extern "C" IVREL_API ApplElem *ENV_GetApplElemByBeId(Environment *environment, int32_t baseId) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (!ivrel::env_has_flag(environment, ivrel::kEnvCacheValid)) {
        // The elements are searched outside the lock; the first thread to
        // come back fills the cache, a later one gives its finds back.
        // A refresh in which a list could not be made is not kept (it would
        // answer none until the next element is added); its finds still
        // answer this call.
        ApplElem *found[6];
        bool failed = false;
        for (int32_t i = 0; i < 6; ++i)
            found[i] = single_of_base_id(environment, kCachedBaseIds[i], &failed);
        if (failed) {
            ApplElem *answer = nullptr;
            for (int32_t i = 0; i < 6; ++i) {
                if (kCachedBaseIds[i] == baseId)
                    std::swap(answer, found[i]);
                releaseRef(found[i]);
            }
            return answer ? answer : single_of_base_id(environment, baseId);
        }
        {
            std::lock_guard<std::mutex> cache(g_elementCacheLock);
            if (!ivrel::env_has_flag(environment, ivrel::kEnvCacheValid)) {
                for (int32_t i = 0; i < 6; ++i)
                    std::swap(found[i], environment->cachedElements[i]);
                ivrel::env_set_flag(environment, ivrel::kEnvCacheValid);
            }
        }
        for (ApplElem *element : found)
            releaseRef(element);
    }
    for (int32_t i = 0; i < 6; ++i) {
        if (kCachedBaseIds[i] == baseId) {
            std::lock_guard<std::mutex> cache(g_elementCacheLock);
            ApplElem *element = environment->cachedElements[i];
            increaseRef(element);
            return static_cast<ApplElem *>(element);
        }
    }
    return single_of_base_id(environment, baseId);
}

extern "C" IVREL_API ApplElem *ENV_GetAoUnitApplElem(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    {
        std::lock_guard<std::mutex> cache(g_elementCacheLock);
        if (ivrel::env_has_flag(environment, ivrel::kEnvCacheValid) && environment->cachedElements[0]) {
            increaseRef(environment->cachedElements[0]);
            return environment->cachedElements[0];
        }
    }
    return ENV_GetApplElemByBeId(environment, BE_ID_AoUnit);
}

namespace ivrel {

EnumDef *environment_listed_enum(Environment *environment, const char *name) noexcept
{
    Collection *list = environment->enumerations;
    if (!list || !name)
        return nullptr;
    AttachObject(list);
    void *indexed = nullptr;
    bool answered = false;
    try {
        const std::string key(name);
        answered = indexed_first(
            environment, &EnvironmentIndex::enums, list, names_generation(), key, read_enum_name,
            [](void *object) { ED_GetName(static_cast<EnumDef *>(object), TRUE); },
            [name](void *object) {
                const char *own = ED_GetName(static_cast<EnumDef *>(object), TRUE);
                return own && std::strcmp(own, name) == 0;
            },
            indexed);
    } catch (...) {
        answered = false;  // the key could not be made: the scan answers
    }
    if (answered) {
        DetachObject(list);
        return static_cast<EnumDef *>(indexed);
    }
    EnumDef *found = nullptr;
    const int32_t count = COL_GetCount(list);
    for (int32_t i = 0; !found && i < count; ++i) {
        auto *definition = static_cast<EnumDef *>(COL_MoveAbsolute(list, i));
        const char *own = definition ? ED_GetName(definition, TRUE) : nullptr;
        if (own && std::strcmp(own, name) == 0)
            found = definition;
        else
            releaseRef(definition);
    }
    DetachObject(list);
    return found;
}

}  // namespace ivrel

extern "C" IVREL_API EnumDef *ENV_GetEnumDef(Environment *environment, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (EnumDef *found = ivrel::environment_listed_enum(environment, name))
        return found;
    AsamC *root = environment->service ? SRV_GetAsamC(environment->service) : nullptr;
    EnumDef *definition = root ? AC_GetEnumDefByName(root, name) : nullptr;
    releaseRef(root);
    if (definition && !ENV_AddEnumDef(environment, definition)) {
        IVREL_EVENT();
        releaseRef(definition);
        return nullptr;
    }
    return definition;
}

// ---- further element lookups --------------------------------------------------------

extern "C" IVREL_API ApplElem *ENV_GetApplElemByAsamPath(Environment *environment, const char *path) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    const char *envName = environment_name(environment);
    if (!envName) {
        IVREL_EVENT();
        return nullptr;
    }
    char *copy = strclone(path ? path : "");
    if (!copy) {
        IVREL_REPORT(AO_NO_MEMORY, "ENV_GetApplElemByAsamPath");
        return nullptr;
    }
    char *element = nullptr;
    char *rest = AsamGetInstDesc(copy, &element, nullptr, nullptr);
    ApplElem *found = nullptr;
    if (!element) {
        IVREL_REPORT(AO_INVALID_ASAM_PATH, path ? path : "");
    } else {
        const bool same = std::strcmp(element, envName) == 0;
        if (!same) {
            char text[512];
            snprintf(text, sizeof text, "Differ environment names <%s> and <%s>", element, envName);
            IVREL_REPORT(AO_DIFFERENT_ENV_NAMES, text);
        }
        if (!rest) {
            if (same && environment->root) {
                found = environment->root;
                AE_IncreaseRef(found);
            }
        } else {
            char *second = nullptr;
            char *further = AsamGetInstDesc(rest, &second, nullptr, nullptr);
            if (second) {
                ApplElem *named = ENV_GetApplElemByName(environment, second);
                if (!named) {
                    IVREL_REPORT(AO_INVALID_ASAM_PATH, path);
                } else if (further) {
                    found = AE_GetApplElemByAsamPath(named, further);
                    releaseRef(named);
                    if (!found)
                        IVREL_REPORT(AO_INVALID_ASAM_PATH, path);
                } else {
                    found = named;
                }
            }
        }
    }
    std::free(copy);
    return found;
}

extern "C" IVREL_API ObjectList *ENV_ListApplElems(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    if (!environment->pool || COL_GetCount(environment->pool) == 0) {
        no_elements(environment);
        return nullptr;
    }
    ObjectList *all = all_members(environment->pool);
    if (!all)
        IVREL_EVENT();
    return all;
}

extern "C" IVREL_API int32_t ENV_LendApplElems(Environment *environment, ApplElem **room, int32_t size) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, -1);
    Collection *pool = environment->pool;
    if (!pool || COL_GetCount(pool) == 0) {
        no_elements(environment);
        return 0;
    }
    ivrel::MemberLending<ApplElem> lending{room, room ? size : 0};
    // The pool is used as ENV_ListApplElems uses it; its slots are read
    // where they lie unless removals left holes in them.
    AttachObject(pool);
    int32_t slots = 0;
    if (void *const *members = ivrel::collection_members(pool, slots, false))
        lending.take_slots(members, slots);
    else
        COL_Loop(pool, lending.step, &lending, 0, -1);
    DetachObject(pool);
    return lending.count;
}

extern "C" IVREL_API ObjectList *ENV_ListApplElemsByBeName(Environment *environment, const char *baseName) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (!environment->pool) {
        no_elements(environment);
        return nullptr;
    }
    if (!baseName || std::strcmp(baseName, "*") == 0)
        return ENV_ListApplElems(environment);
    const bool wildcard = std::strpbrk(baseName, "?*") != nullptr;
    char *pattern = wildcard ? strlowercase(baseName) : nullptr;
    ObjectList *list = (!wildcard || pattern) ? all_members(environment->pool) : nullptr;
    if (!list) {
        std::free(pattern);
        IVREL_REPORT(AO_NO_MEMORY, "ENV_ListApplElemsByBeName");
        return nullptr;
    }
    bool shortOfMemory = false;
    keep_if(list, [&](void *object) {
        BaseElem *base = AE_GetBaseElem(static_cast<ApplElem *>(object));
        bool match = false;
        if (base && wildcard) {
            const char *own = BE_GetName(base, TRUE);
            char *name = own ? strlowercase(own) : nullptr;
            if (own && !name)
                shortOfMemory = true;
            match = name && StringCompare(name, pattern, STRCMP_PATTERN) == 0;
            std::free(name);
        } else if (base) {
            match = BE_CompareName(base, baseName, STRCMP_IGNORE_CASE) == 0;
        }
        releaseRef(base);
        return match;
    });
    std::free(pattern);
    if (shortOfMemory) {
        // A base-element name that could not be lower-cased leaves the list
        // incomplete.
        ObjectListDelete(list);
        IVREL_REPORT(AO_NO_MEMORY, "ENV_ListApplElemsByBeName");
        return nullptr;
    }
    if (list->count == 0) {
        ObjectListDelete(list);
        char text[512];
        snprintf(text, sizeof text, "Application Element of type %s", baseName);
        IVREL_REPORT(AO_NOT_FOUND, text);
        return nullptr;
    }
    return list;
}

extern "C" IVREL_API ObjectList *ENV_ListApplElemsByPattern(Environment *environment, const char *pattern,
                                                            int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (!environment->pool) {
        no_elements(environment);
        return nullptr;
    }
    ObjectList *list = all_members(environment->pool);
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "ENV_ListApplElemsByPattern");
        return nullptr;
    }
    if (!pattern || std::strcmp(pattern, "*") == 0)
        return list;
    keep_if(list, [&](void *object) { return AE_CompareName(static_cast<ApplElem *>(object), pattern, mode) == 0; });
    if (list->count == 0) {
        ObjectListDelete(list);
        return nullptr;
    }
    return list;
}

extern "C" IVREL_API ObjectList *ENV_ListApplElemsByName(Environment *environment, const char *pattern) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    return ENV_ListApplElemsByPattern(environment, pattern, STRCMP_PATTERN);
}

extern "C" IVREL_API int32_t ENV_CompareName(Environment *environment, const char *name, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, -999);
    if (environment->root)
        return AE_CompareName(environment->root, name, mode);
    if (!name || std::strcmp(name, "*") == 0)
        return 0;
    IVREL_REPORT(AO_NO_NAME, kMissing);
    return -999;
}

// ---- enumeration lists ----------------------------------------------------------------

extern "C" IVREL_API EnumDef *ENV_GetEnumDefByNumber(Environment *environment, int32_t position) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    Collection *list = environment->enumerations;
    if (!list || position < 0)
        return nullptr;
    AttachObject(list);
    EnumDef *found = position < COL_GetCount(list) ? static_cast<EnumDef *>(COL_MoveAbsolute(list, position)) : nullptr;
    DetachObject(list);
    return found;
}

extern "C" IVREL_API int32_t ENV_GetEnumDefCount(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, 0);
    return environment->enumerations ? COL_GetCount(environment->enumerations) : 0;
}

extern "C" IVREL_API ObjectList *ENV_ListEnumDefs(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    ObjectList *list = environment->enumerations ? all_members(environment->enumerations) : empty_list();
    if (!list)
        IVREL_REPORT(AO_NO_MEMORY, "ENV_ListEnumDefs");
    return list;
}

extern "C" IVREL_API StringList *ENV_ListEnumDefNames(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    ObjectList *definitions = ENV_ListEnumDefs(environment);
    // A list of count 0 is made as one of a single empty entry.
    StringList *names = definitions ? StringListCreate(definitions->count > 0 ? definitions->count : 1) : nullptr;
    if (!names) {
        ObjectListDelete(definitions);
        IVREL_REPORT(AO_NO_MEMORY, "ENV_ListEnumDefNames");
        return nullptr;
    }
    names->count = definitions->count;
    for (int32_t i = 0; i < definitions->count; ++i) {
        auto *definition = static_cast<EnumDef *>(definitions->objects[i]);
        const char *name = definition ? ED_GetName(definition, TRUE) : nullptr;
        if (name && !(names->stream[i] = strclone(name))) {
            StringListDelete(names);
            ObjectListDelete(definitions);
            IVREL_REPORT(AO_NO_MEMORY, "ENV_ListEnumDefNames");
            return nullptr;
        }
    }
    ObjectListDelete(definitions);
    return names;
}

extern "C" IVREL_API ObjectList *ENV_ListNoneVirtualEnumDefs(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    ObjectList *list = ENV_ListEnumDefs(environment);
    if (list)
        keep_if(list, [](void *object) { return !ED_IsVirtual(static_cast<EnumDef *>(object)); });
    return list;
}
