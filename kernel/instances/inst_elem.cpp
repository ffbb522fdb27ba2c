// Instance elements: the record, its life cycle, its id and its element.
#include <cstdlib>

#include "internal/lock_guard.h"
#include "internal/object_check.h"
#include "internal/thread_internal.h"
#include "ivrel_appl_elem.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

// The record holds what the routines of this file read and write; the
// relation, attribute and measurement fields join it with their routines.
struct InstElem {
    ObjectHeader header;
    T_LONGLONG id;        // both words 0: not yet known
    ApplElem *element;    // counted reference, may be absent
    int32_t beId;         // -1: to be taken from the element
    uint32_t flags;
};

namespace {

constexpr uint32_t kDeleting = 0x1;
constexpr uint32_t kWaitingForDelete = 0x2;
constexpr uint32_t kSelected = 0x8;
constexpr const char *kMissing = "Instance element";

void destroy(InstElem *instance)
{
    AttachObject(instance->element);
    ivrel::LockGuard deletion(DeleteLock);
    if (GetDebugLevel() > 12) {
        IVREL_Debug("IE_Delete instance element (%p) with Id %u deleting with beId %d\n", 0,
                    static_cast<void *>(instance), instance->id.low, static_cast<int>(instance->beId));
        IVREL_Debug_Flush();
    }
    if (instance->element)
        AE_Delete(instance->element);
    else if (GetDebugLevel() > 13)
        IVREL_Debug("IE_Delete There is no application element for %lx with beId %ld\n", 0,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(instance)),
                    static_cast<long>(instance->beId));
    free(instance);
}

}  // namespace

extern "C" IVREL_API InstElem *IE_Create(ApplElem *element) noexcept
{
    InstElem *instance = static_cast<InstElem *>(calloc(1, sizeof(InstElem)));
    if (!instance) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_Create");
        return nullptr;
    }
    instance->header = ivrel::object_header<nullptr, IE_Delete, nullptr, IE_IncreaseRef>(OBJ_INSTELEM);
    instance->element = element;
    increaseRef(element);
    instance->flags = kSelected;
    instance->beId = -1;  // read from the element when first asked for
    return instance;
}

extern "C" IVREL_API ivbool IE_IncreaseRef(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    ivrel::add_reference(instance->header.refCount);
    return TRUE;
}

extern "C" IVREL_API ivbool IE_Delete(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (instance->flags & kDeleting)
        return TRUE;
    // No collection of this record holds a reference back to the instance yet.
    const int32_t internal = 0;
    bool handOver = false;
    {
        ivrel::LockGuard counts(RefCountLock);
        --instance->header.refCount;
        if (instance->header.refCount != internal)
            return TRUE;
        handOver = ivrel::hand_to_delete_thread();
        if (handOver) {
            ++instance->header.refCount;
        } else {
            instance->header.refCount *= 10;
            instance->flags |= kDeleting | kWaitingForDelete;
        }
    }
    if (handOver) {
        // The delete thread tears the instance down; it judges the count again.
        releaseRefThread(instance);
        return TRUE;
    }
    destroy(instance);
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG IE_GetId(InstElem *instance) noexcept
{
    if (!ivrel::check_object(instance, OBJ_INSTELEM, kMissing, "expected: IE, input: %d", __FILE__, __LINE__))
        return T_LONGLONG{0, 0};
    return instance->id;
}

extern "C" IVREL_API ivbool IE_SetId(InstElem *instance, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (instance->id.low == id.low && instance->id.high == id.high)
        return TRUE;
    if (GetDebugLevel() > 13) {
        const char *elementName = instance->element ? AE_GetName(instance->element, TRUE) : nullptr;
        IVREL_Debug("IE_SetId %lld for %s of AE %s\n", 0, static_cast<long long>(LongLongToAO_Id(id.low, id.high)),
                    "", elementName ? elementName : "");
        IVREL_Debug_Flush();
    }
    instance->id = id;
    return TRUE;
}

extern "C" IVREL_API ApplElem *IE_GetApplElem(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    increaseRef(instance->element);
    return instance->element;
}
