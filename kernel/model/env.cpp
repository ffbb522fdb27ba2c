// Environments: the record, its life, its service and its name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "internal/environment.h"
#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

// The fields in the order of the environment's layout.  The access keys,
// the user group and the initial rights join it with their kinds; until the
// routines that fill them exist, the measurement group stays empty.
struct Environment {
    // Stays the first member: getObjType and the reference calls take records through an untyped
    // pointer and so need the header at the record's start.
    ObjectHeader header;
    Service *service;              // counted, may be absent
    Driver *driver;                // counted, may be absent
    ApplElem *root;                // counted; provisional until an element of base id 1 is added
    // Null until the first element is added, so each user tests for it before attaching.
    Collection *pool;              // "aePool": every element, each holding a reference back
    Collection *enumerations;      // "edPool": the enumeration definitions in use
    uint32_t userValue;            // kept for the caller
    ObjectList *measurementGroup;  // the elements attached together for measurement access
    // A slot may be null although the flag is set: it then records that the search gave no single
    // element for that base id. The slots are read and filled under g_elementCacheLock.
    ApplElem *cachedElements[6];   // counted: base ids 13, 11, 4, 39, 40 and 38; valid with kCacheValid
    // Zero means that nothing was chosen yet; ENV_SetOpenMode then puts 1 here on opening.
    uint32_t driverSelection;      // the driver's capability bits
    // Null until a mode is set; its first character alone decides whether the environment is
    // writeable.
    char *openMode;                // owned
    uint16_t loadNextId;           // 0 not read, 1 off, 2 on
    uint16_t useUniqueRefName;     // 0 not read, 1 off, 2 on
    // Read and changed through has_flag, set_flag and clear_flag, so that a change of one bit does
    // not lose another thread's change of its neighbour.
    uint32_t flags;
};

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrongE = "Expected: ENV, input: %d";

// Flags.
constexpr uint32_t kOpen = 0x1;
// Tells "read and off" from "not read yet"; kSearchOn means something only once this bit is set.
constexpr uint32_t kSearchRead = 0x4;
constexpr uint32_t kSearchOn = 0x8;
// Keeps a positive answer only. While it is clear, ENV_GetGuessForRelation asks the service again.
constexpr uint32_t kGuessOn = 0x20;
// Set when the six slots have been filled and cleared when an element is added, both under
// g_elementCacheLock.
constexpr uint32_t kCacheValid = 0x40;

// The flags word is changed by callers on several threads (options read on
// first use, the element cache): every change is one atomic step.
std::atomic_ref<uint32_t> flags_of(Environment *environment) { return std::atomic_ref<uint32_t>(environment->flags); }
bool has_flag(Environment *environment, uint32_t bit) { return (flags_of(environment).load() & bit) != 0; }
// The other bits stay as they are: setting 0x8 in a word of 0x1 gives 0x9, and clearing 0x1 from
// that leaves 0x8.
void set_flag(Environment *environment, uint32_t bit) { flags_of(environment).fetch_or(bit); }
void clear_flag(Environment *environment, uint32_t bit) { flags_of(environment).fetch_and(~bit); }

// Guards the cached elements of every environment with their valid flag: two
// first lookups on two threads must not both fill the cache (the one
// overwritten would keep its references for ever).
std::mutex g_elementCacheLock;

// Option states of LOAD_NEXT_ID and USE_UNIQUE_REFNAME.
constexpr uint16_t kOptionOff = 1;
constexpr uint16_t kOptionOn = 2;

// The base ids of the cached elements, in the order of the cache.
constexpr int32_t kCachedBaseIds[6] = {13, 11, 4, 39, 40, 38};

// A null service passes, because an environment may exist without one; an object of another kind
// is refused by check_object.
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
    // The loop ends because COL_DeleteObject takes out the member the cursor was just moved to,
    // which lowers the count by one each time round.
    while (COL_GetCount(collection) > 0) {
        // The move hands out a reference of its own, so the member is still alive after the
        // collection has let it go and can be detached from its environment.
        void *member = COL_MoveToBottom(collection);
        COL_DeleteObject(collection);
        // The same routine empties the enumerations, whose members have no environment to leave,
        // hence the test of the kind.
        if (member && getObjType(member) == OBJ_APPLELEM)
            AE_SetEnvironment(static_cast<ApplElem *>(member), nullptr);
        DetachObject(member);
        releaseRef(member);
    }
    DetachObject(collection);
    COL_Delete(collection);
}

// What the generic ivrel::Kind needs to know about environments: the record, the public
// operations, the kind number with its words for messages, and the hooks for counting, tracing and
// teardown.
struct EnvironmentKind {
    using Record = Environment;
    using Operations = ivrel::Operations<ENV_Copy, ENV_Delete, ENV_Print, ENV_IncreaseRef>;
    static constexpr uint32_t type = OBJ_ENVIRONMENT;
    static constexpr const char *shortWord = "ENV";
    static constexpr const char *missing = kMissing;

    // Each element of the pool holds a reference back to its environment.
    static int32_t internal_references(Environment *environment) noexcept
    {
        // These references belong to the pool's cycle and not to a caller. With three pooled
        // elements and one outside holder the count is four, of which three are internal; without
        // this number the elements alone would seem to keep the environment in use.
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
        // The two messages have different thresholds: at level 13 to 15 only the final deletion is
        // traced, from 16 on each release as well, and at 12 or below neither.
        const int32_t level = GetDebugLevel();
        if (level >= 16)
            IVREL_Debug("ENV_Delete  (%p) refCnt %ld, internalRef %ld\n", 0, static_cast<void *>(environment),
                        static_cast<long>(count), static_cast<long>(internal));
        if (last && level > 12)
            IVREL_Debug("ENV_Delete deleting (%p) \n", 0, static_cast<void *>(environment));
    }

    static void teardown(Environment *environment) noexcept
    {
        ObjectListDelete(environment->measurementGroup);
        // The slots are emptied whatever kCacheValid says, since clearing that flag leaves the old
        // references in place.
        for (ApplElem *&element : environment->cachedElements) {
            releaseRef(element);
            element = nullptr;
        }
        // A root that is also pooled survives this release through the pool's reference and goes
        // when the pool is emptied; a provisional root never entered the pool through
        // ENV_AddApplElem and depends on the references taken elsewhere.
        releaseRef(environment->root);
        environment->root = nullptr;
        // The member is set to null only after the emptying, so internal_references can still
        // count the elements that remain while the others give back their references.
        empty_and_delete(environment->pool);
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
    }
};
using Environments = ivrel::Kind<EnvironmentKind>;

Environment *environment_of(void *object) { return static_cast<Environment *>(object); }

// Lets code that knows only the kind number reach the root and the pool. Both entries add a
// reference before they return the pointer, so the receiver has one to give back.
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
};

}  // namespace

IVREL_REGISTER_KIND(kEnvironmentOps)

namespace ivrel {

// Answers by pointer identity, and two nulls do not match. ENV_SetService and the teardown change
// the field before they release the old service, so by then this already answers false for it.
bool environment_holds(const Environment *environment, const Service *service) noexcept
{
    return environment && service && environment->service == service;
}

}  // namespace ivrel

// Makes an environment with a provisional root and no pool; ENV_AddApplElem creates the pool later
// and replaces the root when an element of base id 1 arrives. The service may be null, and the
// environment takes its own reference to it.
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
    BaseElem *base = service ? SRV_GetBaseElemById(service, 1) : nullptr;
    environment->root = AE_Create(name, base);
    // The lookup's reference was needed only for the call above and is given back whether or not
    // the root could be made.
    releaseRef(base);
    if (!environment->root) {
        IVREL_EVENT();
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
    // The order keeps the pool's count in step with the back references: the element is pooled
    // first and then pointed at the copy. The chain stops at the first failure and leaves the
    // steps already done in place.
    return COL_AppendObject(copy->pool, element, TRUE) && AE_SetEnvironment(element, copy) &&
           AE_SetDriver(element, copy->driver);
}

}  // namespace

// Elements are copied one by one, while the service and the driver are shared with one more
// reference each. Of the flags only kOpen is taken over; the option answers, the element cache and
// the measurement group are not, so the copy reads its options and fills its cache itself.
extern "C" IVREL_API Environment *ENV_Copy(Environment *source) noexcept
{
    IVREL_CHECK_KIND(Environments, source, nullptr);
    // No name is needed, because the provisional root made here is replaced by the copy of the
    // source's root further down.
    Environment *copy = ENV_Create(nullptr, source->service);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    // Each environment frees its own mode string, so the pointer itself must not be shared.
    if (source->openMode && !(copy->openMode = strclone(source->openMode))) {
        IVREL_EVENT();
        ENV_Delete(copy);
        return nullptr;
    }
    if (has_flag(source, kOpen))
        set_flag(copy, kOpen);
    copy->driverSelection = source->driverSelection;
    // Has to be in place before the pool is filled, because pool_copied hands copy->driver to each
    // element.
    copy->driver = source->driver;
    increaseRef(copy->driver);
    copy->userValue = source->userValue;

    // A source without a root ends in the same way as a failed copy: the half-made environment is
    // given back and the result is null.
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
            // The root's copy is pooled first and skipped in the loop, so it is not copied twice
            // and copy->root is the very object in the pool. A source pool of A, root, B becomes
            // root, A, B in the copy.
            if (!pool_copied(copy, root))
                IVREL_EVENT();
            AttachObject(pool);
            const int32_t count = COL_GetCount(pool);
            for (int32_t i = 0; i < count; ++i) {
                auto *element = static_cast<ApplElem *>(COL_MoveAbsolute(pool, i));
                // Null stands for three cases that are passed over alike: an empty position, the
                // root already handled, and an element that could not be copied.
                ApplElem *copied = element && element != source->root ? AE_Copy(element) : nullptr;
                releaseRef(element);
                if (!copied)
                    continue;
                if (!pool_copied(copy, copied))
                    IVREL_EVENT();
                // The pool took its own reference on appending, so the one from AE_Copy is given
                // back. The root's is kept, because copy->root holds it.
                releaseRef(copied);
            }
            DetachObject(pool);
            // A collection comes from COL_Create already attached to this thread; this ends that
            // attachment.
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
    return copy;
}

// Gives back one reference; the record goes when the kind finds it to be the last. The elements'
// references back to the environment are told apart by internal_references, since environment and
// pool hold each other.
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
    // The two messages only explain the failure in the debug output; it is the check after them
    // that leaves the function for a null or foreign object.
    if (!environment)
        IVREL_Debug("ENV_Print: No ENV Object.\n", 0);
    else if (getObjType(environment) != OBJ_ENVIRONMENT)
        IVREL_Debug("ENV_Print: Wrong Object Type.\n", 0);
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    Collection *pool = environment->pool;
    // An environment that has no elements yet has nothing to print, which counts as success.
    if (!pool)
        return TRUE;
    AttachObject(pool);
    const ivbool result = COL_Print(pool);
    DetachObject(pool);
    return result;
}

extern "C" IVREL_API uint32_t ENV_GetUserValue(Environment *environment) noexcept
{
    // Zero is also the answer for an invalid environment, so a caller cannot tell that from a
    // stored zero.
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
    // The caller receives a reference of its own and has to release it; the environment's stays
    // with the environment.
    increaseRef(environment->service);
    return environment->service;
}

// The new service is in place before the old one is given back: the old
// one then counts this environment's reference no more.
extern "C" IVREL_API ivbool ENV_SetService(Environment *environment, Service *service) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, "Expected: ENV, input: %d", FALSE);
    if (!check_service(service))
        return FALSE;
    Service *old = environment->service;
    // Taken before the old reference is released, so setting the same service again cannot destroy
    // it: a count of 1 goes to 2 and back to 1, where the other order would pass through 0.
    increaseRef(service);
    environment->service = service;
    releaseRef(old);
    return TRUE;
}

// An environment has no name field; its name is that of its root element, so it changes when
// another element becomes the root.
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
    // Goes through the root, so the result changes from the provisional root's base element to
    // that of the real root once one has been added.
    return environment->root ? AE_GetBaseElem(environment->root) : nullptr;
}

extern "C" IVREL_API Driver *ENV_GetDriver(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    increaseRef(environment->driver);
    return environment->driver;
}

// Replaces the driver of the environment and then of each pooled element. A null driver takes the
// same path and removes the present one.
extern "C" IVREL_API ivbool ENV_SetDriver(Environment *environment, Driver *driver) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Driver *old = environment->driver;
    increaseRef(driver);
    environment->driver = driver;
    releaseRef(old);
    Collection *pool = environment->pool;
    if (!pool)
        return TRUE;
    AttachObject(pool);
    ivbool result = TRUE;
    // The first element that refuses ends the loop with FALSE. The environment and the elements
    // before it keep the new driver; nothing is rolled back.
    for (int32_t i = 0; result && i < COL_GetCount(pool); ++i) {
        void *element = COL_MoveAbsolute(pool, i);
        if (element && !AE_SetDriver(static_cast<ApplElem *>(element), driver)) {
            IVREL_EVENT();
            result = FALSE;
        }
        // COL_MoveAbsolute gave a reference with the element, which is returned on the failing
        // pass too.
        releaseRef(element);
    }
    DetachObject(pool);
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
    // Replaces the whole word and does not merge bits. A value of 0 lets the next opening through
    // ENV_SetOpenMode choose 1.
    environment->driverSelection = word;
    return TRUE;
}

extern "C" IVREL_API Collection *ENV_GetPool(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    // This is the live pool and not a copy. Members appended to it directly bypass
    // ENV_AddApplElem, which clears the element cache, sets the environment and recognises a new
    // root.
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
    // Looks at the first character only and respects case: "w" and "w+" count as writeable, "rw"
    // and "W" do not, nor does a missing mode. Whether the environment is open plays no part.
    return environment->openMode && environment->openMode[0] == 'w' ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_SetOpenMode(Environment *environment, const char *mode, ivbool open) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, FALSE);
    char *copy = nullptr;
    // The copy is made before the old string is freed, so running out of memory leaves the mode
    // unchanged and the caller may even pass the present mode string.
    if (mode && !(copy = strclone(mode))) {
        IVREL_REPORT(AO_NO_MEMORY, "ENV_SetOpenMode");
        return FALSE;
    }
    std::free(environment->openMode);
    environment->openMode = copy;
    // Only the lowest bit counts: 1 and 3 open the environment, 0 and 2 close it.
    if (open & 1)
        set_flag(environment, kOpen);
    else
        clear_flag(environment, kOpen);
    // A selection made earlier is kept; the default applies only when opening with none.
    if ((open & 1) && environment->driverSelection == 0)
        environment->driverSelection = 1;
    return TRUE;
}

// ---- the element pool ------------------------------------------------------------

extern "C" IVREL_API ivbool ENV_AddApplElem(Environment *environment, ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    // The pool is created with the first element and not with the environment.
    if (!environment->pool) {
        if (!(environment->pool = COL_Create("aePool"))) {
            IVREL_REPORT(AO_NO_MEMORY, "aePool");
            return FALSE;
        }
    } else {
        // A new pool is already attached by COL_Create, so only an existing one is attached here;
        // the single detach on each way out then fits both cases.
        AttachObject(environment->pool);
    }
    Collection *pool = environment->pool;
    // The test is for the same object, not the same name, so two different elements with equal
    // names are both accepted. A repeated object is reported, gets no second reference and still
    // yields TRUE.
    if (COL_ObjectIn(pool, element)) {
        char text[256];
        const char *name = AE_GetName(element, TRUE);
        snprintf(text, sizeof text, "Application element with name %s", name ? name : "");
        IVREL_REPORT(AO_DUPLICATE_NAME, text);
        DetachObject(pool);
        return TRUE;
    }
    // The pool takes its own reference; the caller's stays with the caller.
    ivbool result = COL_AppendObject(pool, element, TRUE);
    {
        std::lock_guard<std::mutex> cache(g_elementCacheLock);
        // A new element can make a base id ambiguous or supply one that was absent, so the cached
        // finds no longer hold. The slots keep their old references until the next filling swaps
        // them out.
        clear_flag(environment, kCacheValid);
    }
    if (result)
        result = AE_SetEnvironment(element, environment);
    // An element of base id 1 becomes the root, in place of the provisional one or of an earlier
    // real one. The new reference is taken and stored before the old root is released, so the
    // field never points to an object already given back.
    if (result && AE_GetBeId(element) == 1 && environment->root != element) {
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
    Collection *pool = environment->pool;
    if (!pool) {
        // During destruction the pool may already be gone, and elements leaving then are no error;
        // the result is still FALSE, but without a report.
        if (!Environments::being_destroyed(environment))
            IVREL_REPORT(AO_NO_COLLECTION, "Application element pool");
        return FALSE;
    }
    AttachObject(pool);
    ivbool removed = FALSE;
    // COL_DeleteObject removes the member under the cursor, so it relies on COL_ObjectIn having
    // just found this element; no other move of the cursor may come between the two.
    if (COL_ObjectIn(pool, element))
        removed = COL_DeleteObject(pool);
    else if (!Environments::being_destroyed(environment)) {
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
    // SRV_GetInfo hands over a string that belongs to the caller, hence the free below.
    char *value = environment->service ? SRV_GetInfo(environment->service, key) : nullptr;
    const bool result = value ? StringCompare(value, word, STRCMP_IGNORE_CASE) == 0 : absent;
    std::free(value);
    return result;
}

// The option's state, read from the service on first use; threads that
// read it at once store the same answer.
uint16_t option_state(Environment *environment, uint16_t &state, const char *key)
{
    // The atomic view is laid over the plain field, so the record keeps its layout while threads
    // read and store the state whole.
    std::atomic_ref<uint16_t> kept(state);
    uint16_t value = kept.load();
    if (value == 0) {
        // Only "no", in either case, turns the option off. A missing key, an absent service and
        // other words such as "0" give 2, on. The stored state is not read again, even after
        // ENV_SetService.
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
        // On by default: only the value "NO", in either case, switches the search off.
        if (option_is(environment, "SEARCH_FOR_BASE_REF", "NO", false))
            clear_flag(environment, kSearchOn);
        else
            set_flag(environment, kSearchOn);
        // Set last, so a thread that sees the answer marked as read also finds kSearchOn already
        // decided.
        set_flag(environment, kSearchRead);
    }
    return has_flag(environment, kSearchOn) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool ENV_GetGuessForRelation(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, TRUE);
    // Off unless the service says "YES", in either case. A yes is kept in the flag; without one
    // each call asks again, so a value that appears later still takes effect.
    if (!has_flag(environment, kGuessOn) && option_is(environment, "GUESS_FOR_INV_REF", "YES", false))
        set_flag(environment, kGuessOn);
    return has_flag(environment, kGuessOn) ? TRUE : FALSE;
}

extern "C" IVREL_API uint16_t ENV_GetLoadNextId(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, 0);
    // The result is a state, not a truth value: 1 means off and 2 means on, so callers have to
    // compare with 2. Zero comes back only for an invalid environment.
    return option_state(environment, environment->loadNextId, "LOAD_NEXT_ID");
}

extern "C" IVREL_API uint16_t ENV_GetUseUniqueRefName(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, 0);
    // Uses the same states as ENV_GetLoadNextId: 1 off, 2 on, and not a plain yes or no.
    return option_state(environment, environment->useUniqueRefName, "USE_UNIQUE_REFNAME");
}

// ---- element lookups ------------------------------------------------------------------

namespace {

// The first pooled element for which the test holds, with a reference;
// nullptr when none does.  The pool is attached for the scan.
template <typename Test>
ApplElem *first_element(Collection *pool, Test test)
{
    // Attached for the whole scan because COL_MoveAbsolute moves the pool's own cursor. The
    // reference of the element found passes to the caller, and those of the elements passed over
    // are given back at once.
    AttachObject(pool);
    ApplElem *found = nullptr;
    const int32_t count = COL_GetCount(pool);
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
    // A sole element is accepted without a look at its attributes; the test on "id" serves only to
    // choose among several.
    if (list->count == 1) {
        found = static_cast<ApplElem *>(ObjectListGet(list, 0));
    } else {
        for (int32_t i = 0; i < list->count; ++i) {
            auto *element = static_cast<ApplElem *>(list->objects[i]);
            ApplAttr *id = element ? AE_GetApplAttrByBaseAttrName(element, "id", STRCMP_IGNORE_CASE) : nullptr;
            ApplRef *reference = id ? AA_GetReference(id) : nullptr;
            // An "id" attribute that is a reference to another element does not qualify. If A's
            // "id" is a reference, B's is plain and C has none, the answer is B.
            const bool plain = id && !reference;
            releaseRef(reference);
            releaseRef(id);
            if (!plain)
                continue;
            // Two candidates leave no basis for a choice, so the first one's reference is returned
            // and the result is null after the report.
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
            // The list's references end with ObjectListDelete below, so the element kept needs one
            // of its own.
            AE_IncreaseRef(element);
        }
    }
    ObjectListDelete(list);
    return found;
}

}  // namespace

extern "C" IVREL_API ApplElem *ENV_GetApplElemByName(Environment *environment, const char *name) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    // Without a pool the answer is null with no report; a search that finds nothing is reported.
    if (!environment->pool)
        return nullptr;
    // The comparison is exact, case included. A null name is not searched for and ends in the
    // not-found report.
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
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    if (!environment->pool)
        return nullptr;
    // Takes the first match in pool order; nothing here checks that the id is unique.
    ApplElem *found = first_element(environment->pool, [id](ApplElem *element) { return AE_GetId(element) == id; });
    if (!found) {
        char text[64];
        snprintf(text, sizeof text, "Application element with Id %d", static_cast<int>(id));
        IVREL_REPORT(AO_NOT_FOUND, text);
    }
    return found;
}

// Lists the pooled elements of one base id, or all of them for base id 0. The list carries a
// reference for each entry and belongs to the caller, who ends it with ObjectListDelete. No match
// gives null and a report, not an empty list.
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
    // Filters in place; the write position never passes the read position, so no unread entry is
    // lost. For base id 4 and elements a, b, c with ids 4, 11, 4, b is released, c moves to slot 1
    // and kept ends at 2.
    int32_t kept = 0;
    for (int32_t i = 0; i < all->count; ++i) {
        void *element = all->objects[i];
        if (element && AE_GetBeId(static_cast<ApplElem *>(element)) == baseId)
            all->objects[kept++] = element;
        else
            releaseRef(element);
    }
    // Must be set before the list is used or deleted: the slots from here on hold entries already
    // released or moved forward, which would otherwise be given back twice.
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

// Six base ids are answered from the cache and the others are searched for on each call. The first
// call fills all six slots, whichever id was asked for, so reports about the other ids can appear
// during it.
extern "C" IVREL_API ApplElem *ENV_GetApplElemByBeId(Environment *environment, int32_t baseId) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (!has_flag(environment, kCacheValid)) {
        // The elements are searched outside the lock; the first thread to
        // come back fills the cache, a later one gives its finds back.
        ApplElem *found[6];
        for (int32_t i = 0; i < 6; ++i)
            found[i] = single_of_base_id(environment, kCachedBaseIds[i]);
        {
            std::lock_guard<std::mutex> cache(g_elementCacheLock);
            // Asked again under the lock, because another thread may have filled the cache during
            // the search.
            if (!has_flag(environment, kCacheValid)) {
                // After the swap, found holds what the slots held before, such as finds left from
                // before the last added element, and the loop below gives them back.
                for (int32_t i = 0; i < 6; ++i)
                    std::swap(found[i], environment->cachedElements[i]);
                set_flag(environment, kCacheValid);
            }
        }
        // Runs after the lock is released, so an element that ends here is not torn down while
        // other threads wait for the cache. It returns either the old slots or this thread's
        // unused finds.
        for (ApplElem *element : found)
            releaseRef(element);
    }
    for (int32_t i = 0; i < 6; ++i) {
        // The position in kCachedBaseIds is the slot: base id 39 is read from slot 3. A null slot
        // is returned as it is, without a new search or report.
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
    IVREL_CHECK_KIND(Environments, environment, nullptr);
    {
        std::lock_guard<std::mutex> cache(g_elementCacheLock);
        // Slot 0 belongs to base id 13, so 13 has to stay first in kCachedBaseIds. If the cache is
        // not valid or the slot is empty, the general lookup decides.
        if (has_flag(environment, kCacheValid) && environment->cachedElements[0]) {
            increaseRef(environment->cachedElements[0]);
            return environment->cachedElements[0];
        }
    }
    return ENV_GetApplElemByBeId(environment, 13);
}

// ---- enumerations ---------------------------------------------------------------------

namespace {

// The listed definition of exactly that name, with a reference.
EnumDef *listed_enum(Collection *list, const char *name)
{
    // Silent on a missing list or name; the callers decide whether that deserves a report.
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

}  // namespace

extern "C" IVREL_API ivbool ENV_AddEnumDef(Environment *environment, EnumDef *definition) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    IVREL_CHECK_OBJ(definition, OBJ_ENUMDEF, "Enumeration Definition", "ED", FALSE);
    if (!environment->enumerations && !(environment->enumerations = COL_Create("edPool"))) {
        IVREL_REPORT(AO_NO_MEMORY, "edPool");
        return FALSE;
    }
    const char *name = ED_GetName(definition, TRUE);
    // Read under the list's attachment inside listed_enum; the reference it returns serves only as
    // a sign that the name is taken and is released after the test.
    EnumDef *same = listed_enum(environment->enumerations, name);
    AttachObject(environment->enumerations);
    // The second test finds the same object even when it has no name to compare.
    const bool listed = same || COL_ObjectIn(environment->enumerations, definition);
    releaseRef(same);
    ivbool result = FALSE;
    // Names are unique here, unlike in the element pool, and a duplicate yields FALSE where
    // ENV_AddApplElem answers TRUE.
    if (listed) {
        char text[256];
        snprintf(text, sizeof text, "Enumeration definition with name %s", name ? name : "");
        IVREL_REPORT(AO_DUPLICATE_NAME, text);
    } else {
        result = COL_AppendObject(environment->enumerations, definition, TRUE);
    }
    DetachObject(environment->enumerations);
    return result;
}

extern "C" IVREL_API ivbool ENV_RemoveEnumDef(Environment *environment, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, FALSE);
    Collection *list = environment->enumerations;
    if (!list) {
        IVREL_REPORT(AO_NO_MEMORY, "edPool");
        return FALSE;
    }
    AttachObject(list);
    bool removed = false;
    const int32_t count = COL_GetCount(list);
    // A null name skips the loop and ends in the not-found report. The count taken before the loop
    // stays good, because the loop stops at the first removal.
    for (int32_t i = 0; name && !removed && i < count; ++i) {
        auto *definition = static_cast<EnumDef *>(COL_MoveAbsolute(list, i));
        const char *own = definition ? ED_GetName(definition, TRUE) : nullptr;
        if (own && std::strcmp(own, name) == 0) {
            COL_DeleteObject(list);  // the cursor is on it
            removed = true;
        }
        // The move's reference kept the definition, and with it the name just compared, alive
        // through the removal.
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

// Looks in the environment's own list first and then asks the root of its service. A definition
// found there is added to the list, so the next lookup of the name stays local. In both cases the
// caller gets a reference to release; null comes back when neither knows the name.
extern "C" IVREL_API EnumDef *ENV_GetEnumDef(Environment *environment, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrongE, nullptr);
    if (EnumDef *found = listed_enum(environment->enumerations, name))
        return found;
    AsamC *root = environment->service ? SRV_GetAsamC(environment->service) : nullptr;
    EnumDef *definition = root ? AC_GetEnumDefByName(root, name) : nullptr;
    // The definition carries its own reference, so the root is no longer needed.
    releaseRef(root);
    // A definition that cannot be listed is not handed out: its reference is given back and the
    // caller gets null.
    if (definition && !ENV_AddEnumDef(environment, definition)) {
        IVREL_EVENT();
        releaseRef(definition);
        return nullptr;
    }
    return definition;
}
