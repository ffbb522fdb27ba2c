// Instance elements: the record, its life cycle, its id and its element.
#include <cstdlib>

#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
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
    T_LONGLONG id;      // both words 0: not yet known
    ApplElem *element;  // counted reference, may be absent
    int32_t beId;       // -1: to be taken from the element
    uint32_t flags;
};

namespace {

constexpr uint32_t kSelected = 0x8;
constexpr const char *kMissing = "Instance element";

struct InstElemKind {
    using Record = InstElem;
    using Operations = ivrel::Operations<nullptr, IE_Delete, nullptr, IE_IncreaseRef>;
    static constexpr uint32_t type = OBJ_INSTELEM;
    static constexpr const char *shortWord = "IE";
    static constexpr const char *missing = kMissing;
    static constexpr bool deferred = true;
    // No collection of this record holds a reference back to the instance
    // yet: the threshold is 0.

    // The element is attached before DeleteLock is taken: waiting for it
    // while holding that lock could block the thread that owns it.
    static void prepare(InstElem *instance) noexcept { AttachObject(instance->element); }

    static void teardown(InstElem *instance) noexcept
    {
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
    }
};
using InstElems = ivrel::Kind<InstElemKind>;

constexpr ivrel::KindOps kInstElemOps{
    .type = OBJ_INSTELEM,
    .element = [](void *instance) noexcept -> void * { return IE_GetApplElem(static_cast<InstElem *>(instance)); },
    .id = [](void *instance) noexcept { return IE_GetId(static_cast<InstElem *>(instance)); },
};

}  // namespace

IVREL_REGISTER_KIND(kInstElemOps)

extern "C" IVREL_API InstElem *IE_Create(ApplElem *element) noexcept
{
    InstElem *instance = InstElems::create();
    if (!instance) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_Create");
        return nullptr;
    }
    instance->element = element;
    increaseRef(element);
    instance->flags = kSelected;
    instance->beId = -1;  // read from the element when first asked for
    return instance;
}

extern "C" IVREL_API ivbool IE_IncreaseRef(InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(InstElems, instance, FALSE);
    InstElems::increase(instance);
    return TRUE;
}

extern "C" IVREL_API ivbool IE_Delete(InstElem *instance) noexcept
{
    IVREL_CHECK_KIND(InstElems, instance, FALSE);
    return InstElems::release(instance);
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
        IVREL_Debug("IE_SetId %lld for %s of AE %s\n", 0, static_cast<long long>(LongLongToAO_Id(id.low, id.high)), "",
                    elementName ? elementName : "");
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
