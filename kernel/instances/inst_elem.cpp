// Instance elements: the record, its life cycle, its id, its element and its
// attribute list.
#include <cstdlib>

#include "internal/collection_scope.h"
#include "internal/inst_elem.h"
#include "internal/kind.h"
#include "internal/kind_ops.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

constexpr uint32_t kSelected = 0x8;
constexpr const char *kMissing = "Instance element";

// The teardown's last word on the attributes: from the last, each loses its
// owner (the releases that causes find the instance being destroyed) and is
// given back at once; then the collection goes.  The collection is attached
// already (prepare): attaching it again returns at once.
void drop_attributes(InstElem *instance) noexcept
{
    Collection *attributes = instance->attributes;
    if (!attributes)
        return;
    AttachObject(attributes);
    for (int32_t i = COL_GetCount(attributes) - 1; i >= 0; --i) {
        void *member = COL_MoveAbsolute(attributes, i);
        if (member && getObjType(member) == OBJ_INSTATTR)
            IA_SetInstElem(static_cast<InstAttr *>(member), nullptr);
        COL_DeleteObject(attributes);
        releaseRef(member);
    }
    instance->attributes = nullptr;
    DetachObject(attributes);
    COL_Delete(attributes);
}

struct InstElemKind {
    using Record = InstElem;
    using Operations = ivrel::Operations<nullptr, IE_Delete, nullptr, IE_IncreaseRef>;
    static constexpr uint32_t type = OBJ_INSTELEM;
    static constexpr const char *shortWord = "IE";
    static constexpr const char *missing = kMissing;
    static constexpr bool deferred = true;

    // Every attribute in the attribute collection holds a reference to its
    // owner: the instance dies when only they still hold it.
    static int32_t internal_references(InstElem *instance) noexcept
    {
        return instance->attributes ? COL_GetCount(instance->attributes) : 0;
    }

    // The element and the attribute collection are attached before
    // DeleteLock is taken: waiting for them while holding that lock could
    // block the thread that owns them.
    static void prepare(InstElem *instance) noexcept
    {
        AttachObject(instance->element);
        AttachObject(instance->attributes);
    }

    static void teardown(InstElem *instance) noexcept
    {
        if (GetDebugLevel() > 12) {
            IVREL_Debug("IE_Delete instance element (%p) with Id %u deleting with beId %d\n", 0,
                        static_cast<void *>(instance), instance->id.low, static_cast<int>(instance->beId));
            IVREL_Debug_Flush();
        }
        drop_attributes(instance);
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

// ---- attributes ----------------------------------------------------------------------

bool ivrel::drop_instance_attribute(InstElem *instance, InstAttr *attribute) noexcept
{
    if (InstElems::being_destroyed(instance))
        return true;
    Collection *attributes = instance->attributes;
    if (!attributes) {
        IVREL_REPORT(AO_NO_COLLECTION, "ieAttrObj");
        return false;
    }
    ivrel::CollectionInUse use(attributes);
    const int32_t count = COL_GetCount(attributes);
    for (int32_t i = 0; i < count; ++i) {
        void *member = COL_MoveAbsolute(attributes, i);
        releaseRef(member);  // the collection still holds it
        if (member == attribute)
            return COL_DeleteObject(attributes) != FALSE;
    }
    return false;
}

extern "C" IVREL_API ivbool IE_AddAttribute(InstElem *instance, InstAttr *attribute, ivbool byRef) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, "Instance attribute", "IA", FALSE);
    if (!instance->attributes) {
        Collection *made = COL_Create("ieAttrObj");
        if (!made) {
            IVREL_EVENT();
            return FALSE;
        }
        // The collection belongs to the instance, not to the thread that made it.
        DetachObject(made);
        instance->attributes = made;
    }
    ivrel::CollectionInUse use(instance->attributes);
    if (!COL_AppendObject(instance->attributes, attribute, byRef)) {
        IVREL_EVENT();
        return FALSE;
    }
    // The attribute the collection holds (the copy when not by reference)
    // belongs to the instance.
    auto *stored = static_cast<InstAttr *>(COL_MoveToBottom(instance->attributes));
    const bool owned = IA_SetInstElem(stored, instance) != FALSE;
    releaseRef(stored);
    if (!owned) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}
