// InstanceElement: the object for one instance of an application element.
// Here its life: creation over a kernel instance, the binding to its
// ApplicationElement and its pool, references, copy, print, close and
// destroy.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/measurement.h"
#include "internal/name_values.h"
#include "ivrel_appl_elem.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_thread.h"

namespace {

using varnek::InstanceElements;
using varnek::traced;

// Wraps one kernel instance (InstElem) in a counted API object that also carries its own copies of
// the name, the element name and the id. Creation takes the kernel reference and
// InstanceElement_SetApplicationElement later binds the object to its ApplicationElement. From
// then on the element, the kernel instance and the pool mark in flags have to agree. References go
// through the shared InstanceElements kind, which calls back into the InstanceElementKind hooks
// here for tracing and tear-down. The deleting mark in flags turns Delete and Close calls made
// during the tear-down into no-ops.
constexpr ivrel::KindOps kInstanceElementOps{.type = OBJ_API_INSTANCEELEMENT};
IVREL_REGISTER_KIND(kInstanceElementOps)

inline constexpr int32_t kMeasurement = 3;

// The flags field is a plain integer, so reads and changes in this file go through atomic_ref. The
// acquire here pairs with the release half of set_flag and clear_flag.
uint32_t flags_of(InstanceElement *instance) noexcept
{
    return std::atomic_ref<uint32_t>(instance->flags).load(std::memory_order_acquire);
}

// An atomic OR, so a change of another bit by another thread at the same moment is not lost.
void set_flag(InstanceElement *instance, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(instance->flags).fetch_or(flag, std::memory_order_acq_rel);
}

void clear_flag(InstanceElement *instance, uint32_t flag) noexcept
{
    std::atomic_ref<uint32_t>(instance->flags).fetch_and(~flag, std::memory_order_acq_rel);
}

// No collection, or a negative count from the kernel, gives 0, so callers can use the result as a
// number of references.
int32_t count_of(Collection *collection) noexcept
{
    if (!collection)
        return 0;
    const int32_t count = COL_GetCount(collection);
    return count > 0 ? count : 0;
}

AO_Id id_of(const T_LONGLONG &id) noexcept { return LongLongToAO_Id(id.low, id.high); }

// A copy of the text, or none for none; false after AO_NO_MEMORY.
bool copy_text(const char *text, char *&copy) noexcept
{
    copy = nullptr;
    if (!text)
        return true;
    copy = strdup(text);
    if (!copy)
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
    return copy != nullptr;
}

}  // namespace

// The entries of the link collection are passed on as the internal share of the references, which
// trace_release shows beside the full count.
int32_t varnek::InstanceElementKind::internal_references(InstanceElement *instance) noexcept
{
    return count_of(instance->links);
}

void varnek::InstanceElementKind::trace_release(InstanceElement *instance, int32_t count, int32_t internal,
                                                bool last) noexcept
{
    if (traced(16)) {
        if (instance->elementName)
            IVREL_Debug("InstanceElement_Delete (%p) internalRef %ld refCount %ld of %s.\n", 0,
                        static_cast<void *>(instance), static_cast<long>(internal), static_cast<long>(count),
                        instance->elementName);
        else
            IVREL_Debug("InstanceElement_Delete (%p) internalRef %ld refCount %ld.\n", 0, static_cast<void *>(instance),
                        static_cast<long>(internal), static_cast<long>(count));
    }
    if (last && traced(13)) {
        if (instance->elementName)
            IVREL_Debug("InstanceElement_Delete (%p) deleting of %s.\n", 0, static_cast<void *>(instance),
                        instance->elementName);
        else
            IVREL_Debug("InstanceElement_Delete (%p) deleting.\n", 0, static_cast<void *>(instance));
    }
}

void varnek::InstanceElementKind::trace_increase(InstanceElement *instance, int32_t count) noexcept
{
    if (traced(16))
        IVREL_Debug("InstanceElement_IncreaseRef (%ld) refCount %ld.\n", 0, reinterpret_cast<long>(instance),
                    static_cast<long>(count));
}

// Each field is cleared before what it pointed to is given back, so a call that comes back into
// this object during a release finds nothing to release twice.
void varnek::InstanceElementKind::teardown(InstanceElement *instance) noexcept
{
    // The tear-down's own calls are never refused as closed.
    varnek::QuietClosed quiet;
    // Must come first: from here on InstanceElement_Delete returns TRUE without touching the
    // count, so a release reached from the steps below cannot start a second tear-down.
    set_flag(instance, kInstanceDeleting);
    std::free(instance->name);
    instance->name = nullptr;
    std::free(instance->elementName);
    instance->elementName = nullptr;
    if (Collection *links = instance->links) {
        instance->links = nullptr;
        // Has to run while the collection still exists, since it is identified by its pointer.
        varnek::forget_link_measurement(links);
        COL_Delete(links);
    }
    if (InstElem *kernel = instance->instance) {
        instance->instance = nullptr;
        releaseRefThread(kernel);
    }
    if (ApplicationElement *element = instance->element) {
        instance->element = nullptr;
        // The pool is told before the element's reference is given back, because that reference
        // may be the one keeping the element and its pool alive.
        if (flags_of(instance) & kInstanceInPool)
            ApplicationElement_RemoveInstanceFromPool(element, instance);
        releaseRefThread(element);
    }
}

// The id is fetched from the kernel on first need and then kept; 0 stands for not known yet, so an
// instance whose kernel id is 0 asks again on each call. The high word goes into the upper half:
// high 1 and low 5 give 4294967301.
uint64_t varnek::instance_id(InstanceElement *instance) noexcept
{
    if (!instance->id.low && !instance->id.high && instance->instance)
        instance->id = IE_GetId(instance->instance);
    return (static_cast<uint64_t>(instance->id.high) << 32) | instance->id.low;
}

// The caller gets a reference of its own and must give it back. An instance not bound to an
// element yields NULL with an event.
ApplicationElement *InstanceElement_GetApplicationElement_I(InstanceElement *instance) noexcept
{
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    ApplicationElement *element = instance->element;
    if (!element) {
        VARNEK_EVENT();
        return nullptr;
    }
    ApplicationElement_IncreaseRef(element);
    return element;
}

// The result is allocated with malloc and belongs to the caller, who frees it.
T_LONGLONG *InstanceElement_GetId_I(InstanceElement *instance) noexcept
{
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    const uint64_t id = varnek::instance_id(instance);
    auto *result = static_cast<T_LONGLONG *>(std::malloc(sizeof(T_LONGLONG)));
    if (!result) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    // The id as AO_IdToLongLong gives it, back in its two words.
    const int64_t whole = AO_IdToLongLong(static_cast<AO_Id>(id));
    result->low = static_cast<uint32_t>(static_cast<uint64_t>(whole));
    result->high = static_cast<uint32_t>(static_cast<uint64_t>(whole) >> 32);
    return result;
}

extern "C" {

// The caller keeps its own reference to the kernel instance; the object takes another. baseId is
// stored as given, not compared with the kernel's element. The ApplicationElement stays unset
// here, even when the kernel instance already has an element.
VARNEK_API InstanceElement *InstanceElement_Create(InstElem *kernel, int32_t baseId) noexcept
{
    InstanceElement *instance = InstanceElements::create();
    if (!instance) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    instance->baseId = baseId;
    if (!kernel) {
        // Without a kernel instance a new one is made with no element, and the object starts
        // without name or id.
        if (!(instance->instance = IE_Create(nullptr))) {
            InstanceElements::destroy(instance);
            VARNEK_EVENT();
            return nullptr;
        }
        return instance;
    }
    increaseRef(kernel);
    instance->instance = kernel;
    instance->id = IE_GetId(kernel);
    // This lookup returns a reference, which is why both the failure path and the normal path
    // below release it.
    ApplElem *element = IE_GetApplElem(kernel);
    if (!copy_text(IE_GetName(kernel), instance->name) ||
        !copy_text(element ? AE_GetName(element, TRUE) : nullptr, instance->elementName)) {
        if (element)
            releaseRef(element);
        InstanceElements::destroy(instance);
        return nullptr;
    }
    if (element)
        releaseRef(element);
    return instance;
}

VARNEK_API ivbool InstanceElement_Delete(InstanceElement *instance) noexcept
{
    IVREL_CHECK_KIND(InstanceElements, instance, FALSE);
    // Checked before the release, so the count is left alone once the tear-down has begun.
    if (flags_of(instance) & kInstanceDeleting)
        return TRUE;
    return InstanceElements::release(instance);
}

VARNEK_API ivbool InstanceElement_Delete_E(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    // The entry trace prints the object, so it has to come before the delete; afterwards the
    // object may be gone and only the result is traced.
    varnek::trace_entry("InstanceElement_Delete", varnek::print_as<InstanceElement_Print>, instance);
    const ivbool result = InstanceElement_Delete(instance);
    varnek::trace_return("InstanceElement_Delete", result);
    return result;
}

VARNEK_API ivbool InstanceElement_IncreaseRef(InstanceElement *instance) noexcept
{
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    InstanceElements::increase(instance);
    return TRUE;
}

// Only takes the object out of its element's pool; the caller's reference stays and still needs
// InstanceElement_Delete. An object outside a pool gives TRUE with nothing done.
VARNEK_API ivbool InstanceElement_Destroy(InstanceElement *instance) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_Destroy", varnek::print_as<InstanceElement_Print>, instance);
    VARNEK_CHECK(InstanceElements, instance, FALSE);
    ivbool result = TRUE;
    if ((flags_of(instance) & kInstanceInPool) && instance->element)
        result = ApplicationElement_RemoveInstanceFromPool(instance->element, instance);
    varnek::trace_return("InstanceElement_Destroy", result);
    return result;
}

VARNEK_API ivbool InstanceElement_Close(InstanceElement *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(InstanceElements, instance, FALSE);
    if (flags_of(instance) & kInstanceDeleting)
        return TRUE;
    if (traced(13))
        IVREL_Debug("InstanceElement_Close (%p) of %s.\n", 0, static_cast<void *>(instance),
                    instance->elementName ? instance->elementName : "NULL");
    // Only a measurement has its submatrices unloaded. The object, its kernel instance and its
    // references stay as they are.
    if (instance->instance && IE_GetBeId(instance->instance) == kMeasurement)
        IE_UnLoadSubMats(instance->instance);
    return TRUE;
}

VARNEK_API ivbool InstanceElement_SetInPool(InstanceElement *instance, int32_t flag) noexcept
{
    VARNEK_CHECK_UNFRAMED(InstanceElements, instance, FALSE);
    // Only the lowest bit counts: 1 and 3 set the mark, 0 and 2 clear it. The pool itself is not
    // touched.
    if (flag & 1)
        set_flag(instance, kInstanceInPool);
    else
        clear_flag(instance, kInstanceInPool);
    return TRUE;
}

VARNEK_API ivbool InstanceElement_Print(InstanceElement *instance) noexcept
{
    if (!varnek::print_check_object(instance, OBJ_API_INSTANCEELEMENT, "InstanceElement",
                                    "No object, expect InstanceElement.\n", false))
        return FALSE;
    if (!instance->instance) {
        IVREL_Debug("InstanceElement: null\n", 0);
        return TRUE;
    }
    // The element name may be missing when the object was made before it was bound, so it is
    // looked up once here and kept for later prints and traces; the tear-down frees it.
    if (!instance->elementName && instance->element && instance->element->element) {
        const char *name = AE_GetName(instance->element->element, TRUE);
        instance->elementName = name ? strdup(name) : nullptr;
    }
    char *id = AO_IdToString(id_of(instance->id));
    IVREL_Debug("InstanceElement: %s ApplElem %s iid %s (%p)\n", 0, instance->name ? instance->name : "NULL",
                instance->elementName ? instance->elementName : "NULL", id ? id : "NULL",
                static_cast<void *>(instance));
    std::free(id);
    return TRUE;
}

// The kernel instance is copied, while the ApplicationElement is shared with an added reference.
// Name, element name, id and pool mark are not carried over; instance_id can fetch the id from the
// copied kernel instance later.
VARNEK_API InstanceElement *InstanceElement_Copy(InstanceElement *instance) noexcept
{
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    InstanceElement *copy = InstanceElements::create();
    if (!copy) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    copy->baseId = instance->baseId;
    if (instance->instance && !(copy->instance = IE_Copy(instance->instance))) {
        InstanceElements::destroy(copy);
        VARNEK_EVENT();
        return nullptr;
    }
    if (instance->element) {
        ApplicationElement_IncreaseRef(instance->element);
        copy->element = instance->element;
    }
    return copy;
}

VARNEK_API ivbool InstanceElement_SetApplicationElement(InstanceElement *instance, ApplicationElement *element) noexcept
{
    VARNEK_CHECK_UNFRAMED(InstanceElements, instance, FALSE);
    if (element)
        VARNEK_CHECK(varnek::ApplicationElements, element, FALSE);
    // Setting the same element again must leave the counts and the pool membership alone.
    if (instance->element == element)
        return TRUE;
    // The new reference is taken before the old element is given back, so the new element cannot
    // vanish if only the old one was holding it.
    if (element)
        ApplicationElement_IncreaseRef(element);
    ApplicationElement *old = instance->element;
    instance->element = element;
    if (old) {
        // The old element's pool lets go of the object (nothing while that
        // element is being torn down); the in-pool mark is the new pool's
        // business.
        if (flags_of(instance) & kInstanceInPool)
            ApplicationElement_RemoveInstanceFromPool(old, instance);
        ApplicationElement_Delete(old);
    }
    ivbool result = TRUE;
    ApplElem *kernel = element ? element->element : nullptr;
    if (kernel && instance->instance) {
        ApplElem *current = IE_GetApplElem(instance->instance);
        // The kernel instance is moved only when it belongs to a different kernel element, and
        // baseId then follows the new one. With a NULL element the kernel instance keeps its
        // present element.
        if (current != kernel) {
            result = IE_SetApplElem(instance->instance, kernel);
            instance->baseId = AE_GetBeId(kernel);
        }
        if (current)
            releaseRef(current);
    }
    if (traced(16))
        IVREL_Debug("InstanceElement_SetApplicationElement new appl elem %ld, for instance with Id %ld.\n", 0,
                    reinterpret_cast<long>(element), static_cast<long>(id_of(instance->id)));
    return result;
}

// The kernel instance is returned with an extra reference for the caller to release, or NULL when
// the object has none.
VARNEK_API InstElem *InstanceElement_GetAoInstElem(InstanceElement *instance) noexcept
{
    VARNEK_CHECK_UNFRAMED(InstanceElements, instance, nullptr);
    if (instance->instance)
        increaseRef(instance->instance);
    return instance->instance;
}

}  // extern "C"
