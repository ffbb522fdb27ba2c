// Environments: the record, its life, its service and its name.
#include <cstdint>
#include <cstdlib>

#include "internal/environment.h"
#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

// The fields in the order of the environment's layout.  The driver, the
// access keys, the user group and the initial rights join it with their
// kinds; until the routines that fill them exist, the element pool, the
// enumeration list, the measurement group and the cached elements stay
// empty.
struct Environment {
    ObjectHeader header;
    Service *service;              // counted, may be absent
    ApplElem *root;                // counted; provisional until an element of base id 1 is added
    Collection *pool;              // "aePool": every element, each holding a reference back
    Collection *enumerations;      // "edPool": the enumeration definitions in use
    uint32_t userValue;            // kept for the caller
    ObjectList *measurementGroup;  // the elements attached together for measurement access
    ApplElem *cachedElements[6];   // counted: base ids 13, 11, 4, 39, 40 and 38
    uint32_t driverSelection;      // the driver's capability bits
    char *openMode;                // owned
    uint16_t loadNextId;           // 0 not read, 1 off, 2 on
    uint16_t useUniqueRefName;     // 0 not read, 1 off, 2 on
    uint32_t flags;
};

namespace {

constexpr const char *kMissing = "Environment";

bool check_service(Service *service)
{
    return !service ||
           ivrel::check_object(service, OBJ_SERVICE, "Service", "expected: SRV, input: %d", __FILE__, __LINE__);
}

// Takes every element out of the collection, last first, detaches it from
// the thread and gives back the collection's reference; then deletes the
// collection.
void empty_and_delete(Collection *collection)
{
    if (!collection)
        return;
    while (COL_GetCount(collection) > 0) {
        void *element = COL_MoveToBottom(collection);
        COL_DeleteObject(collection);
        DetachObject(element);
        releaseRef(element);
    }
    DetachObject(collection);
    COL_Delete(collection);
}

struct EnvironmentKind {
    using Record = Environment;
    using Operations = ivrel::Operations<nullptr, ENV_Delete, nullptr, ENV_IncreaseRef>;
    static constexpr uint32_t type = OBJ_ENVIRONMENT;
    static constexpr const char *shortWord = "ENV";
    static constexpr const char *missing = kMissing;

    // Each element of the pool holds a reference back to its environment.
    static int32_t internal_references(Environment *environment) noexcept
    {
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
        if (last && level > 12)
            IVREL_Debug("ENV_Delete deleting (%p) \n", 0, static_cast<void *>(environment));
    }

    static void teardown(Environment *environment) noexcept
    {
        ObjectListDelete(environment->measurementGroup);
        for (ApplElem *&element : environment->cachedElements) {
            releaseRef(element);
            element = nullptr;
        }
        releaseRef(environment->root);
        environment->root = nullptr;
        empty_and_delete(environment->pool);
        environment->pool = nullptr;
        empty_and_delete(environment->enumerations);
        environment->enumerations = nullptr;
        // Cleared first, so that the service does not count this
        // environment's reference while it is given back.
        Service *service = environment->service;
        environment->service = nullptr;
        releaseRef(service);
        std::free(environment->openMode);
    }
};
using Environments = ivrel::Kind<EnvironmentKind>;

Environment *environment_of(void *object) { return static_cast<Environment *>(object); }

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

bool environment_holds(const Environment *environment, const Service *service) noexcept
{
    return environment && service && environment->service == service;
}

}  // namespace ivrel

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
    // The provisional root; its base element, the environment element of the
    // base model, joins it once the base model exists.
    if (!(environment->root = AE_Create(name, nullptr))) {
        IVREL_EVENT();
        Environments::destroy(environment);
        return nullptr;
    }
    return environment;
}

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

extern "C" IVREL_API Service *ENV_GetService(Environment *environment) noexcept
{
    IVREL_CHECK_KIND(Environments, environment, nullptr);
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
    increaseRef(service);
    environment->service = service;
    releaseRef(old);
    return TRUE;
}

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
