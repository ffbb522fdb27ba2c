// Environments: the record, its life, its service and its name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "objects/held_reference.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "model/application/model_generation.h"
#include "objects/object_check.h"
#include "ivrel_access_keys.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_elements.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_env_units.h"
#include "ivrel_env_link.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

// Keeps environment records: creates them with a provisional root element, copies them, counts
// their references and tears them down, and manages their service, driver, open mode, element
// pool, options and enumeration list. Pool and environment refer to each other, so the pool's size
// is reported as internal references and teardown unhooks each element. Getters of the service,
// source, root, driver and pool add a reference for the caller. Adding or removing elements and
// definitions first asks whether the environment refuses it, except for removals during teardown.
// Options are read from the service when first asked for.
constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

// Flags (the record's, model/environment/environment.h).
constexpr uint32_t kOpen = ivrel::kEnvOpen;
constexpr uint32_t kSearchRead = ivrel::kEnvSearchRead;
// Means something only once kSearchRead is set: a clear bit alone could be a "NO" or an option not
// read yet.
constexpr uint32_t kSearchOn = ivrel::kEnvSearchOn;
// Has no companion bit for "already read", so ENV_GetGuessForRelation asks the service again for
// as long as it is clear.
constexpr uint32_t kGuessOn = ivrel::kEnvGuessOn;
bool has_flag(Environment *environment, uint32_t bit) { return ivrel::env_has_flag(environment, bit); }
void set_flag(Environment *environment, uint32_t bit) { ivrel::env_set_flag(environment, bit); }
void clear_flag(Environment *environment, uint32_t bit) { ivrel::env_clear_flag(environment, bit); }

// Option states of LOAD_NEXT_ID and USE_UNIQUE_REFNAME.
constexpr uint16_t kOptionOff = 1;
// Both states differ from 0, which option_state takes as not read yet.
constexpr uint16_t kOptionOn = 2;

// A null service passes, since an environment may stand without one; another object must be of the
// service type.
bool check_service(Service *service)
{
    return !service ||
           ivrel::check_object(service, OBJ_SERVICE, "Service", "expected: SRV, input: %d", __FILE__, __LINE__);
}

// Takes every member out of the collection, last first, detaches it from
// the thread and gives back the collection's reference; then deletes the
// collection.  Elements first leave the environment, giving back their
// reference to it.
void empty_and_delete(Collection *collection)
{
    if (!collection)
        return;
    while (COL_GetCount(collection) > 0) {
        // The cursor must stand on the last member before COL_DeleteObject, which takes out the
        // member under the cursor.
        void *member = COL_MoveToBottom(collection);
        COL_DeleteObject(collection);
        // The type is tested because this function also empties the enumeration list, whose
        // members have no environment to leave.
        if (member && getObjType(member) == OBJ_APPLELEM)
            AE_SetEnvironment(static_cast<ApplElem *>(member), nullptr);
        DetachObject(member);
        releaseRef(member);
    }
    DetachObject(collection);
    COL_Delete(collection);
}

// Tells the Kind template how environments are counted, traced and torn down. ENV_Delete,
// ENV_IncreaseRef and the argument checks of the functions below go through it.
struct EnvironmentKind {
    using Record = Environment;
    using Operations = ivrel::Operations<ENV_Copy, ENV_Delete, ENV_Print, ENV_IncreaseRef>;
    static constexpr uint32_t type = OBJ_ENVIRONMENT;
    static constexpr const char *shortWord = "ENV";
    static constexpr const char *missing = kMissing;

    // Each element of the pool holds a reference back to its environment.
    static int32_t internal_references(Environment *environment) noexcept
    {
        // With three elements in the pool the answer is 3, so a reference count of 4 means one
        // holder outside the pool.
        return environment->pool ? COL_GetCount(environment->pool) : 0;
    }

    static void trace_increase(Environment *environment, int32_t count) noexcept
    {
        if (GetDebugLevel() >= 16)
            IVREL_Debug("ENV_IncreaseRef  (%p) refCnt %ld\n", 0, static_cast<void *>(environment),
                        static_cast<long>(count));
    }

    static void trace_release(Environment *environment, int32_t count, int32_t internal, bool last) noexcept
    {
        const int32_t level = GetDebugLevel();
        if (level >= 16)
            IVREL_Debug("ENV_Delete  (%p) refCnt %ld, internalRef %ld\n", 0, static_cast<void *>(environment),
                        static_cast<long>(count), static_cast<long>(internal));
        // The last release shows from level 13 on, while the count lines need 16: level 14 traces
        // deletions without the counting.
        if (last && level > 12)
            IVREL_Debug("ENV_Delete deleting (%p) \n", 0, static_cast<void *>(environment));
    }

    static void teardown(Environment *environment) noexcept
    {
        ObjectListDelete(environment->measurementGroup);
        // The count of rights fields falls only when the field was really set, here and for the
        // access keys below, so that it stays in step with the fields in use.
        if (UserGroup *group = std::exchange(environment->userGroup, nullptr)) {
            ivrel::count_rights_field(-1);
            releaseRef(group);
        }
        // The cache, like the root, holds references besides those of the pool, so they must be
        // given back separately.
        for (ApplElem *&element : environment->cachedElements) {
            releaseRef(element);
            element = nullptr;
        }
        releaseRef(environment->root);
        environment->root = nullptr;
        empty_and_delete(environment->pool);
        // The pointer stays in place while the pool is emptied, so internal_references can still
        // count the elements that remain as they leave one by one.
        environment->pool = nullptr;
        empty_and_delete(environment->enumerations);
        environment->enumerations = nullptr;
        // Cleared first, so that the service does not count this
        // environment's reference while it is given back.
        Service *service = environment->service;
        environment->service = nullptr;
        releaseRef(service);
        releaseRef(environment->driver);
        environment->driver = nullptr;
        std::free(environment->openMode);
        if (AccessKeyList *keys = std::exchange(environment->accessKeys, nullptr)) {
            ivrel::count_rights_field(-1);
            AccessKeyListDelete(keys);
        }
        InitialRightSequenceDelete(std::exchange(environment->initialRights, nullptr));
        releaseRef(std::exchange(environment->source, nullptr));
    }
};
using Environments = ivrel::Kind<EnvironmentKind>;

Environment *environment_of(void *object) { return static_cast<Environment *>(object); }

// Lets code that holds only an untyped object reach the root, the pool and the unit conversion.
// Root and pool come with a reference, as from ENV_GetApplElem and ENV_GetPool.
constexpr ivrel::KindOps kEnvironmentOps{
    .type = OBJ_ENVIRONMENT,
    .root_element = [](void *environment) noexcept -> void * {
        ApplElem *root = environment_of(environment)->root;
        increaseRef(root);
        return root;
    },
    .element_pool = [](void *environment) noexcept -> void * {
        Collection *pool = environment_of(environment)->pool;
        increaseRef(pool);
        return pool;
    },
    // The conversions of generic values and sequences ask here.
    .unit_convert = [](void *environment, T_LONGLONG from, T_LONGLONG to, double *factor, double *offset) noexcept
    -> ivbool { return ENV_GetUnitConvert(environment_of(environment), from, to, factor, offset); },
};

}  // namespace

IVREL_REGISTER_KIND(kEnvironmentOps)

namespace ivrel {

// Compares the pointer in the record. Because teardown clears that field before it releases the
// service, the answer is already false at that moment.
bool environment_holds(const Environment *environment, const Service *service) noexcept
{
    return environment && service && environment->service == service;
}

}  // namespace ivrel

// The service may be null; the root then has no base element. The new root belongs to no pool, and
// ENV_AddApplElem replaces it when an element of the environment base type arrives.
extern "C" IVREL_API Environment *ENV_Create(const char *name, Service *service) noexcept
{
    if (!check_service(service))
        return nullptr;
    Environment *environment = Environments::create();
    if (!environment) {
        IVREL_REPORT(AO_NO_MEMORY, kMissing);
        return nullptr;
    }
    environment->service = service;
    increaseRef(service);
    // The provisional root, of the environment element of the service's base
    // model when there is one.
    BaseElem *base = service ? SRV_GetBaseElemById(service, BE_ID_AoEnvironment) : nullptr;
    environment->root = AE_Create(name, base);
    releaseRef(base);
    if (!environment->root) {
        IVREL_EVENT();
        // The service is already stored with its reference, so destroying the record gives that
        // back too.
        Environments::destroy(environment);
        return nullptr;
    }
    return environment;
}

namespace {

// Appends the copied element to the copy's pool with a reference and makes
// the copy its environment with the copy's driver.
bool pool_copied(Environment *copy, ApplElem *element)
{
    // The steps stop at the first failure, so an element that the pool did not take is never given
    // the copy as its environment.
    return COL_AppendObject(copy->pool, element, TRUE) && AE_SetEnvironment(element, copy) &&
           AE_SetDriver(element, copy->driver);
}

}  // namespace

// A failure up to the copy of the root deletes the copy and gives nullptr. Later failures, in the
// pool or the enumerations, only raise an event, so a caller can receive a copy with fewer
// elements than the source.
extern "C" IVREL_API Environment *ENV_Copy(Environment *source) noexcept
{
    IVREL_CHECK_KIND(Environments, source, nullptr);
    // No name is needed, as the root made here is replaced by a copy of the source's root further
    // down.
    Environment *copy = ENV_Create(nullptr, source->service);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    if (source->openMode && !(copy->openMode = strclone(source->openMode))) {
        IVREL_EVENT();
        ENV_Delete(copy);
        return nullptr;
    }
    if (has_flag(source, kOpen))
        set_flag(copy, kOpen);
    // A copy of an environment whose login was refused is refused as well.
    if (has_flag(source, ivrel::kEnvLoginRefused))
        set_flag(copy, ivrel::kEnvLoginRefused);
    copy->driverSelection = source->driverSelection;
    copy->driver = source->driver;
    increaseRef(copy->driver);
    copy->userValue = source->userValue;
    // The copy holds its source until its own teardown, so the source cannot go away while a copy
    // exists.
    increaseRef(source);
    copy->source = source;

    ApplElem *root = source->root ? AE_Copy(source->root) : nullptr;
    if (!root) {
        IVREL_EVENT();
        ENV_Delete(copy);
        return nullptr;
    }
    releaseRef(copy->root);
    copy->root = root;  // the copy's reference

    if (Collection *pool = source->pool) {
        if ((copy->pool = COL_Create("aePool from Copy"))) {
            // The root goes in first and is skipped in the loop, so it is not copied twice. A
            // source pool of A, root, B gives a copy in the order root, A, B.
            if (!pool_copied(copy, root))
                IVREL_EVENT();
            AttachObject(pool);
            const int32_t count = COL_GetCount(pool);
            for (int32_t i = 0; i < count; ++i) {
                auto *element = static_cast<ApplElem *>(COL_MoveAbsolute(pool, i));
                ApplElem *copied = element && element != source->root ? AE_Copy(element) : nullptr;
                releaseRef(element);
                // Covers the root, an empty slot and a failed copy alike; the remaining elements
                // are still copied.
                if (!copied)
                    continue;
                if (!pool_copied(copy, copied))
                    IVREL_EVENT();
                // The pool took its own reference, so the one from AE_Copy ends here. The root's
                // is not released, because copy->root keeps it.
                releaseRef(copied);
            }
            DetachObject(pool);
            DetachObject(copy->pool);
        } else {
            IVREL_EVENT();
        }
    }

    if (Collection *enumerations = source->enumerations) {
        AttachObject(enumerations);
        copy->enumerations = COL_Copy(enumerations);
        DetachObject(enumerations);
        if (copy->enumerations)
            DetachObject(copy->enumerations);
        else
            IVREL_EVENT();
    }
    // The copied references still point into the source model: the copy is
    // linked anew, after its enumeration list is in place so that linking
    // finds the copied definitions there.  The copy stands whatever linking
    // answers.
    if (copy->pool)
        ENV_LinkApplElems(copy);
    return copy;
}

// Gives back one reference; the record itself is torn down only when the Kind template finds the
// last one gone.
extern "C" IVREL_API ivbool ENV_Delete(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    return Environments::release(environment);
}

extern "C" IVREL_API ivbool ENV_IncreaseRef(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    Environments::increase(environment);
    return TRUE;
}

extern "C" IVREL_API ivbool ENV_Print(Environment *environment) noexcept
{
    // These lines only explain the failure in the debug output; the check after them is what
    // leaves the function with FALSE.
    if (!environment)
        IVREL_Debug("ENV_Print: No ENV Object.\n", 0);
    else if (getObjType(environment) != OBJ_ENVIRONMENT)
        IVREL_Debug("ENV_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    ivbool result = TRUE;
    if (Collection *pool = environment->pool) {
        AttachObject(pool);
        // The answer is that of printing the pool, or TRUE without one; printing the access keys
        // does not change it.
        result = COL_Print(pool);
        DetachObject(pool);
    }
    ivrel::environment_print_access_keys(environment);
    return result;
}

// An object of the wrong type also gives 0, so a 0 alone does not prove that this value was
// stored.
extern "C" IVREL_API uint32_t ENV_GetUserValue(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, 0);
    return environment->userValue;
}

extern "C" IVREL_API ivbool ENV_SetUserValue(Environment *environment, uint32_t value) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    environment->userValue = value;
    return TRUE;
}

extern "C" IVREL_API Service *ENV_GetService(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    increaseRef(environment->service);
    return environment->service;
}

extern "C" IVREL_API Environment *ENV_GetSource(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    increaseRef(environment->source);
    return environment->source;
}

// The new service is in place before the old one is given back: the old
// one then counts this environment's reference no more.
extern "C" IVREL_API ivbool ENV_SetService(Environment *environment, Service *service) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, "Expected: ENV, input: %d", FALSE);
    // Null passes this check, so a call with null takes the service away from the environment.
    if (!check_service(service))
        return FALSE;
    ivrel::hold(environment->service, service);
    return TRUE;
}

// The name is that of the root element, so it changes when ENV_AddApplElem puts another root in
// place.
extern "C" IVREL_API char *ENV_GetName(Environment *environment, ivbool share) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    if (!environment->root) {
        IVREL_REPORT(AO_NO_NAME, "Environment application element not (yet) available.");
        return nullptr;
    }
    char *name = AE_GetName(environment->root, share);
    if (!name)
        IVREL_EVENT();
    return name;
}

// ---- plain accessors ----------------------------------------------------------

extern "C" IVREL_API ApplElem *ENV_GetApplElem(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    increaseRef(environment->root);
    return environment->root;
}

extern "C" IVREL_API BaseElem *ENV_GetBaseElem(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    return environment->root ? AE_GetBaseElem(environment->root) : nullptr;
}

extern "C" IVREL_API Driver *ENV_GetDriver(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    increaseRef(environment->driver);
    return environment->driver;
}

// The environment takes the driver before its elements do. FALSE therefore means that at least one
// element refused it, not that the environment still has the old one.
extern "C" IVREL_API ivbool ENV_SetDriver(Environment *environment, Driver *driver) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    ivrel::hold(environment->driver, driver);
    Collection *pool = environment->pool;
    if (!pool)
        return TRUE;
    // Every element that takes the driver gets it, also past one that
    // refuses; the pool is given up afterwards only when the caller did not
    // hold it already.
    ivrel::HeldCollection held(pool);
    ivbool result = TRUE;
    for (int32_t i = 0; i < COL_GetCount(pool); ++i) {
        void *element = COL_MoveAbsolute(pool, i);
        if (element && !AE_SetDriver(static_cast<ApplElem *>(element), driver)) {
            IVREL_EVENT();
            result = FALSE;
        }
        releaseRef(element);
    }
    return result;
}

extern "C" IVREL_API uint32_t ENV_GetDriverSelection(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, 0);
    return environment->driverSelection;
}

extern "C" IVREL_API ivbool ENV_SetDriverSelection(Environment *environment, uint32_t word) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    environment->driverSelection = word;
    return TRUE;
}

extern "C" IVREL_API Collection *ENV_GetPool(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    increaseRef(environment->pool);
    return environment->pool;
}

extern "C" IVREL_API ivbool ENV_IsOpen(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    return has_flag(environment, kOpen) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_IsWriteable(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    // Only the first character counts, and only in lower case: "w" and "write" are writeable, "r",
    // "W" and a null mode are not. The open flag is not asked, so a closed environment can be
    // writeable too.
    return environment->openMode && environment->openMode[0] == 'w' ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_SetOpenMode(Environment *environment, const char *mode, ivbool open) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    char *copy = nullptr;
    // The new string is made before the old one is freed. A failed copy leaves the mode as it was,
    // and a caller may pass the environment's own mode string.
    if (mode && !(copy = strclone(mode))) {
        IVREL_REPORT(AO_NO_MEMORY, "ENV_SetOpenMode");
        return FALSE;
    }
    std::free(environment->openMode);
    environment->openMode = copy;
    // Only the lowest bit decides: 1 and 3 open the environment, 0 and 2 close it.
    if (open & 1)
        set_flag(environment, kOpen);
    else
        clear_flag(environment, kOpen);
    // Opening turns an unset selection of 0 into 1; a selection made earlier, say 3, stays, and
    // closing changes nothing.
    if ((open & 1) && environment->driverSelection == 0)
        environment->driverSelection = 1;
    return TRUE;
}

// ---- the element pool ------------------------------------------------------------

extern "C" IVREL_API ivbool ENV_AddApplElem(Environment *environment, ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    if (ivrel::environment_refused(environment, "Adding an application element"))
        return FALSE;
    ivrel::model_changed();
    if (!environment->pool) {
        if (!(environment->pool = COL_Create("aePool"))) {
            IVREL_REPORT(AO_NO_MEMORY, "aePool");
            return FALSE;
        }
    } else {
        // A pool created just above is treated as attached already, so only an existing one is
        // attached here; the single DetachObject on each way out then fits both cases.
        AttachObject(environment->pool);
    }
    Collection *pool = environment->pool;
    // An element already in the pool is reported but still answered with TRUE, as the pool holds
    // what the caller wanted. ENV_AddEnumDef answers FALSE in the like case.
    if (COL_ObjectIn(pool, element)) {
        char text[256];
        const char *name = AE_GetName(element, TRUE);
        snprintf(text, sizeof text, "Application element with name %s", name ? name : "");
        IVREL_REPORT(AO_DUPLICATE_NAME, text);
        DetachObject(pool);
        return TRUE;
    }
    ivbool result = COL_AppendObject(pool, element, TRUE);
    // A new element can change which one is the single match for a cached base id, or make the
    // match ambiguous, so the cached finds may no longer hold.
    ivrel::environment_invalidate_cache(environment);
    if (result)
        result = AE_SetEnvironment(element, environment);
    // An element of the environment base type takes over as root, from the provisional root or
    // from an earlier such element: the last one added wins. Its reference is taken before the old
    // root is released.
    if (result && AE_GetBeId(element) == BE_ID_AoEnvironment && environment->root != element) {
        ApplElem *old = environment->root;
        AE_IncreaseRef(element);
        environment->root = element;
        releaseRef(old);
    }
    DetachObject(pool);
    return result;
}

extern "C" IVREL_API ivbool ENV_RemoveApplElem(Environment *environment, ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    // While the environment is being destroyed, elements may leave whatever its access state, and
    // a pool or element that is not found goes unreported.
    if (!Environments::being_destroyed(environment) &&
        ivrel::environment_refused(environment, "Removing an application element"))
        return FALSE;
    ivrel::model_changed();
    Collection *pool = environment->pool;
    if (!pool) {
        if (!Environments::being_destroyed(environment))
            IVREL_REPORT(AO_NO_COLLECTION, "Application element pool");
        return FALSE;
    }
    AttachObject(pool);
    ivbool removed = FALSE;
    // COL_ObjectIn also leaves the cursor on the element it finds, and COL_DeleteObject takes out
    // what is under the cursor, so nothing may move it in between.
    if (COL_ObjectIn(pool, element)) {
        removed = COL_DeleteObject(pool);
        ivrel::environment_index_drop(environment);
    } else if (!Environments::being_destroyed(environment)) {
        char text[256];
        const char *name = AE_GetName(element, TRUE);
        snprintf(text, sizeof text, "Application element with name <%s>", name ? name : "");
        IVREL_REPORT(AO_NOT_FOUND, text);
    }
    DetachObject(pool);
    return removed;
}

// ---- options ----------------------------------------------------------------------

namespace {

// Whether the service's value of the key equals the word, case ignored;
// `absent` when the key has no value.
bool option_is(Environment *environment, const char *key, const char *word, bool absent)
{
    // The value is a string that belongs to this function and is freed below. Without a service
    // the key counts as having no value.
    char *value = environment->service ? SRV_GetInfo(environment->service, key) : nullptr;
    const bool result = value ? StringCompare(value, word, STRCMP_IGNORE_CASE) == 0 : absent;
    std::free(value);
    return result;
}

// The option's state, read from the service on first use; threads that
// read it at once store the same answer.
uint16_t option_state(Environment *environment, uint16_t &state, const char *key)
{
    // The field in the record is a plain integer; the atomic_ref makes the unlocked load and store
    // of several threads well defined.
    std::atomic_ref<uint16_t> kept(state);
    uint16_t value = kept.load();
    if (value == 0) {
        // Only "no", in whatever case, switches the option off. "NO" gives 1, while "maybe" or a
        // key without a value gives 2. The stored state is kept even when ENV_SetService later
        // brings another service.
        value = option_is(environment, key, "no", false) ? kOptionOff : kOptionOn;
        kept.store(value);
    }
    return value;
}

}  // namespace

extern "C" IVREL_API ivbool ENV_GetSearchForRelation(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, TRUE);
    if (!has_flag(environment, kSearchRead)) {
        // Searching is on unless the service says "NO"; an absent key counts as on.
        if (option_is(environment, "SEARCH_FOR_BASE_REF", "NO", false))
            clear_flag(environment, kSearchOn);
        else
            set_flag(environment, kSearchOn);
        // Must come after the answer is stored, since a call that finds this bit set trusts
        // kSearchOn without asking the service.
        set_flag(environment, kSearchRead);
    }
    return has_flag(environment, kSearchOn) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_GetGuessForRelation(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, TRUE);
    // Guessing is off unless the service says "YES". Once on it stays on, while an off answer is
    // not stored, so a value set later in the service still takes effect.
    if (!has_flag(environment, kGuessOn) && option_is(environment, "GUESS_FOR_INV_REF", "YES", false))
        set_flag(environment, kGuessOn);
    return has_flag(environment, kGuessOn) ? TRUE : FALSE;
}

extern "C" IVREL_API uint16_t ENV_GetLoadNextId(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, 0);
    return option_state(environment, environment->loadNextId, "LOAD_NEXT_ID");
}

extern "C" IVREL_API uint16_t ENV_GetUseUniqueRefName(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, 0);
    return option_state(environment, environment->useUniqueRefName, "USE_UNIQUE_REFNAME");
}

// ---- enumerations ---------------------------------------------------------------------

extern "C" IVREL_API ivbool ENV_AddEnumDef(Environment *environment, EnumDef *definition) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    IVREL_CHECK_OBJ(definition, OBJ_ENUMDEF, "Enumeration Definition", "ED", FALSE);
    if (ivrel::environment_refused(environment, "Adding an enumeration definition"))
        return FALSE;
    // The list is made for the first definition, so an environment without definitions has none.
    if (!environment->enumerations && !(environment->enumerations = COL_Create("edPool"))) {
        IVREL_REPORT(AO_NO_MEMORY, "edPool");
        return FALSE;
    }
    const char *name = ED_GetName(definition, TRUE);
    EnumDef *same = ivrel::environment_listed_enum(environment, name);
    AttachObject(environment->enumerations);
    // Two tests are needed: one finds another definition under the same name, the other finds this
    // very object, also when it has no name to compare.
    const bool listed = same || COL_ObjectIn(environment->enumerations, definition);
    releaseRef(same);
    ivbool result = FALSE;
    if (listed) {
        char text[256];
        snprintf(text, sizeof text, "Enumeration definition with name %s", name ? name : "");
        IVREL_REPORT(AO_DUPLICATE_NAME, text);
    } else {
        // The list takes a reference of its own; the caller keeps the one it came with, which
        // ENV_GetEnumDef relies on when it returns the definition afterwards.
        result = COL_AppendObject(environment->enumerations, definition, TRUE);
    }
    DetachObject(environment->enumerations);
    return result;
}

extern "C" IVREL_API ivbool ENV_RemoveEnumDef(Environment *environment, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    if (ivrel::environment_refused(environment, "Removing an enumeration definition"))
        return FALSE;
    Collection *list = environment->enumerations;
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "edPool");
        return FALSE;
    }
    AttachObject(list);
    bool removed = false;
    const int32_t count = COL_GetCount(list);
    // The count can be read once before the loop because the loop ends at the first removal. A
    // null name skips the loop and is reported as not found.
    for (int32_t i = 0; name && !removed && i < count; ++i) {
        auto *definition = static_cast<EnumDef *>(COL_MoveAbsolute(list, i));
        const char *own = definition ? ED_GetName(definition, TRUE) : nullptr;
        if (own && std::strcmp(own, name) == 0) {
            COL_DeleteObject(list);  // the cursor is on it
            ivrel::environment_index_drop(environment);
            removed = true;
        }
        // Releases the reference from COL_MoveAbsolute, which is apart from the list's own and so
        // is due for a removed definition as well.
        releaseRef(definition);
    }
    DetachObject(list);
    if (!removed) {
        char text[256];
        snprintf(text, sizeof text, "EnumDef with name %s to remove.", name ? name : "");
        IVREL_REPORT(AO_NOT_FOUND, text);
    }
    return removed ? TRUE : FALSE;
}
