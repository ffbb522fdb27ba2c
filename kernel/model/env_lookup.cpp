// Lookups of an environment's elements and enumeration definitions.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "internal/environment.h"
#include "internal/object_check.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"

namespace {

// Finds application elements by name, id or base id, and enumeration definitions by name, with a
// reference that the caller gives back. Name and id lookups scan the element pool, while a base id
// lookup filters a list taken from it and must settle on one element. The results for six base ids
// stay in the environment behind one lock and a valid flag; once the flag is cleared, the next
// base id lookup searches again. Enumeration definitions come from the environment's own list
// first, then from the service's root object, whose answer is added to that list.
constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

// Guards the cached elements of every environment with their valid flag: two
// first lookups on two threads must not both fill the cache (the one
// overwritten would keep its references for ever).
std::mutex g_elementCacheLock;

// The base ids of the cached elements, in the order of the cache.
constexpr int32_t kCachedBaseIds[6] = {13, 11, 4, 39, 40, 38};

}  // namespace

namespace ivrel {

// Only the flag falls here. The old pointers keep their references in the record until the next
// fill in ENV_GetApplElemByBeId swaps them out and releases them, or the environment is torn down.
void environment_invalidate_cache(Environment *environment) noexcept
{
    std::lock_guard<std::mutex> cache(g_elementCacheLock);
    env_clear_flag(environment, kEnvCacheValid);
}

}  // namespace ivrel

// ---- element lookups ------------------------------------------------------------------

namespace {

// The first pooled element for which the test holds, with a reference;
// nullptr when none does.  The pool is attached for the scan.
template <typename Test>
ApplElem *first_element(Collection *pool, Test test)
{
    AttachObject(pool);
    ApplElem *found = nullptr;
    const int32_t count = COL_GetCount(pool);
    // A match ends the loop and keeps its reference for the caller; an element passed over gives
    // its reference back at once.
    for (int32_t i = 0; !found && i < count; ++i) {
        auto *element = static_cast<ApplElem *>(COL_MoveAbsolute(pool, i));
        if (element && test(element))
            found = element;
        else
            releaseRef(element);
    }
    DetachObject(pool);
    return found;
}

// The element of the base id that has a plain attribute derived from "id",
// when there is one such among several.
ApplElem *single_of_base_id(Environment *environment, int32_t baseId)
{
    ObjectList *list = ENV_ListApplElemsByBeId(environment, baseId);
    if (!list) {
        IVREL_EVENT();
        return nullptr;
    }
    ApplElem *found = nullptr;
    // A lone candidate is taken as it is, with or without an "id" attribute; the attribute only
    // decides between several.
    if (list->count == 1) {
        found = static_cast<ApplElem *>(ObjectListGet(list, 0));
    } else {
        for (int32_t i = 0; i < list->count; ++i) {
            auto *element = static_cast<ApplElem *>(list->objects[i]);
            ApplAttr *id = element ? AE_GetApplAttrByBaseAttrName(element, "id", STRCMP_IGNORE_CASE) : nullptr;
            ApplRef *reference = id ? AA_GetReference(id) : nullptr;
            // An "id" that is itself a reference to another element does not count. Of three
            // candidates with one plain "id", that one is the answer; with two, the lookup is
            // ambiguous and gives nullptr; with none, it gives nullptr without a report from here.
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
            // The list is deleted below, so the chosen element needs a reference of its own to
            // outlive it.
            AE_IncreaseRef(element);
        }
    }
    ObjectListDelete(list);
    return found;
}

}  // namespace

// Names are compared with case. A null name matches nothing and is reported as not found with an
// empty name, whereas an environment without a pool gives nullptr with no report.
extern "C" IVREL_API ApplElem *ENV_GetApplElemByName(Environment *environment, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (!environment->pool)
        return nullptr;
    ApplElem *found = name ? first_element(environment->pool,
                                           [name](ApplElem *element) {
                                               const char *own = AE_GetName(element, TRUE);
                                               return own && std::strcmp(own, name) == 0;
                                           })
                           : nullptr;
    if (!found) {
        const char *envName = environment->root ? AE_GetName(environment->root, TRUE) : nullptr;
        char text[512];
        snprintf(text, sizeof text, "Application element with name %s in environment %s", name ? name : "",
                 envName ? envName : "");
        IVREL_REPORT(AO_NOT_FOUND, text);
    }
    return found;
}

extern "C" IVREL_API ApplElem *ENV_GetApplElemById(Environment *environment, int32_t id) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (!environment->pool)
        return nullptr;
    ApplElem *found = first_element(environment->pool, [id](ApplElem *element) { return AE_GetId(element) == id; });
    if (!found) {
        char text[64];
        snprintf(text, sizeof text, "Application element with Id %d", static_cast<int>(id));
        IVREL_REPORT(AO_NOT_FOUND, text);
    }
    return found;
}

// Base id 0 stands for no filter: the whole list comes back, even when it is empty. For any other
// id an empty result is reported and answered with nullptr, so a caller need not test the count.
extern "C" IVREL_API ObjectList *ENV_ListApplElemsByBeId(Environment *environment, int32_t baseId) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    Collection *pool = environment->pool;
    if (!pool) {
        const char *envName = environment->root ? AE_GetName(environment->root, TRUE) : nullptr;
        IVREL_REPORT(AO_NO_APPLELEMS, envName ? envName : "");
        return nullptr;
    }
    AttachObject(pool);
    ObjectList *all = COL_GetObjectList(pool, 0, -1);
    DetachObject(pool);
    if (!all) {
        IVREL_EVENT();
        return nullptr;
    }
    if (baseId == 0)
        return all;
    int32_t kept = 0;
    for (int32_t i = 0; i < all->count; ++i) {
        void *element = all->objects[i];
        if (element && AE_GetBeId(static_cast<ApplElem *>(element)) == baseId)
            all->objects[kept++] = element;
        else
            releaseRef(element);
    }
    // The slots from kept on hold pointers already released or moved down, so the count must
    // shrink before the list is deleted or handed out.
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

// A call for whatever base id fills the cache first when it is not valid. For one of the six
// cached ids an empty slot is a valid answer, so nullptr comes back without a new search; another
// id, say 7, is searched on each call.
extern "C" IVREL_API ApplElem *ENV_GetApplElemByBeId(Environment *environment, int32_t baseId) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (!ivrel::env_has_flag(environment, ivrel::kEnvCacheValid)) {
        // The elements are searched outside the lock; the first thread to
        // come back fills the cache, a later one gives its finds back.
        ApplElem *found[6];
        for (int32_t i = 0; i < 6; ++i)
            found[i] = single_of_base_id(environment, kCachedBaseIds[i]);
        {
            std::lock_guard<std::mutex> cache(g_elementCacheLock);
            // Another thread may have filled the cache during the search, so the flag is tested
            // again under the lock.
            if (!ivrel::env_has_flag(environment, ivrel::kEnvCacheValid)) {
                for (int32_t i = 0; i < 6; ++i)
                    std::swap(found[i], environment->cachedElements[i]);
                ivrel::env_set_flag(environment, ivrel::kEnvCacheValid);
            }
        }
        // After a swap the array holds the previous cache entries, and after a lost race this
        // thread's own finds; either way the references end here, outside the lock.
        for (ApplElem *element : found)
            releaseRef(element);
    }
    for (int32_t i = 0; i < 6; ++i) {
        if (kCachedBaseIds[i] == baseId) {
            std::lock_guard<std::mutex> cache(g_elementCacheLock);
            ApplElem *element = environment->cachedElements[i];
            // The reference is taken under the lock, since a refill on another thread could
            // otherwise swap the element out and release it first.
            increaseRef(element);
            return static_cast<ApplElem *>(element);
        }
    }
    return single_of_base_id(environment, baseId);
}

extern "C" IVREL_API ApplElem *ENV_GetAoUnitApplElem(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    {
        // The inner block gives the lock back before the call below, which takes the same mutex;
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> cache(g_elementCacheLock);
        // Slot 0 belongs to base id 13 by the order of kCachedBaseIds, so moving the ids there
        // would break this shortcut.
        if (ivrel::env_has_flag(environment, ivrel::kEnvCacheValid) && environment->cachedElements[0]) {
            increaseRef(environment->cachedElements[0]);
            return environment->cachedElements[0];
        }
    }
    return ENV_GetApplElemByBeId(environment, 13);
}

namespace ivrel {

// Gives the first definition of that exact name with a reference, or nullptr when the list or the
// name is null.
EnumDef *environment_listed_enum(Collection *list, const char *name) noexcept
{
    if (!list || !name)
        return nullptr;
    AttachObject(list);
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
    if (EnumDef *found = ivrel::environment_listed_enum(environment->enumerations, name))
        return found;
    AsamC *root = environment->service ? SRV_GetAsamC(environment->service) : nullptr;
    EnumDef *definition = root ? AC_GetEnumDefByName(root, name) : nullptr;
    releaseRef(root);
    // The definition is handed out only once the environment has listed it, so that a later lookup
    // finds it there; if it cannot be added, the reference is given back and the lookup fails.
    if (definition && !ENV_AddEnumDef(environment, definition)) {
        IVREL_EVENT();
        releaseRef(definition);
        return nullptr;
    }
    return definition;
}
