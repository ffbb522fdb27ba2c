// The target instances of a reference attribute, resolved from its ids on
// demand.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "internal/inst_attr.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

namespace {

constexpr const char *kMissing = "Instance attribute";

bool is_zero(T_LONGLONG id) { return id.low == 0 && id.high == 0; }

// The id at the index of the attribute's stored ids: 32-bit ids widened as
// unsigned.
T_LONGLONG stored_id(const InstAttr *attribute, const void *values, int32_t index)
{
    if (attribute->dataType == DT_LONG || attribute->dataType == DS_LONG)
        return T_LONGLONG{static_cast<const uint32_t *>(values)[index], 0};
    return static_cast<const T_LONGLONG *>(values)[index];
}

// The instance of the id in the element, registering the attribute among its
// back-references; nullptr when there is none or it cannot register (then
// after AO_EVENT).
InstElem *registered_target(ApplElem *element, T_LONGLONG id, InstAttr *attribute)
{
    InstElem *found = AE_GetInstElemById(element, id);
    if (found && !IE_AddReference(found, attribute)) {
        IVREL_EVENT();
        releaseRef(found);
        return nullptr;
    }
    return found;
}

// Resolves the ids of an attribute without target into its target field.
void resolve(InstAttr *attribute, ApplElem *element)
{
    const void *values = IA_GetValue(attribute);
    const DataType type = attribute->dataType;
    // The ids the buffer holds, however high the count was set.
    const int32_t count = ivrel::held_values(attribute);
    if (!values || attribute->count < 1 || count < 1)
        return;
    if (type == DT_LONG || type == DT_LONGLONG) {
        const T_LONGLONG id = stored_id(attribute, values, 0);
        if (!is_zero(id))
            attribute->target = registered_target(element, id, attribute);
        return;
    }
    if (type != DS_LONG && type != DS_LONGLONG)
        return;
    Collection *targets = COL_Create("Target instances 1");
    if (!targets) {
        IVREL_EVENT();
        return;
    }
    // The collection belongs to the attribute, not to the thread that made it.
    DetachObject(targets);
    attribute->target = targets;
    AttachObject(targets);
    for (int32_t i = 0; i < count; ++i) {
        const T_LONGLONG id = stored_id(attribute, values, i);
        InstElem *found = AE_GetInstElemById(element, id);
        if (!found)
            continue;
        // The member is counted by the attribute's release rule as soon as
        // it stands in the collection: it registers first.
        const bool registered = IE_AddReference(found, attribute) != FALSE;
        const bool appended = registered && COL_AppendObject(targets, found, TRUE);
        if (registered && !appended)
            IE_RemoveReference(found, attribute);
        releaseRef(found);
        if (!appended) {
            IVREL_EVENT();
            break;
        }
    }
    DetachObject(targets);
}

}  // namespace

extern "C" IVREL_API InstElem *IA_GetTargetInstElem(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    InstElem *owner = attribute->owner;
    const bool linked = owner && (owner->flags & ivrel::kIeLinked);
    if (!linked && !attribute->target && attribute->applAttr) {
        ApplRef *reference = AA_GetReference(attribute->applAttr);
        ApplElem *element = reference ? AR_GetTargetApplElem(reference) : nullptr;
        if (element)
            resolve(attribute, element);
        releaseRef(element);
        releaseRef(reference);
    }
    void *target = attribute->target;
    if (!target)
        return nullptr;
    if (getObjType(target) != OBJ_COLLECTION) {
        increaseRef(target);
        return static_cast<InstElem *>(target);
    }
    auto *members = static_cast<Collection *>(target);
    AttachObject(members);
    auto *first = static_cast<InstElem *>(COL_MoveToTop(members));
    DetachObject(members);
    return first;
}

// ---- the ids as 64-bit values -------------------------------------------------

extern "C" IVREL_API T_LONGLONG *IA_GetIdValue(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    const int32_t count = attribute->count;
    if (count < 1)
        return nullptr;
    auto *ids = static_cast<T_LONGLONG *>(std::calloc(static_cast<size_t>(count), sizeof(T_LONGLONG)));
    if (!ids) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_GetIdValue");
        return nullptr;
    }
    const DataType type = attribute->dataType;
    const bool idType = type == DT_LONG || type == DS_LONG || type == DT_LONGLONG || type == DS_LONGLONG;
    const void *values = idType && !(attribute->flags & ivrel::kIaBound) ? IA_GetValue(attribute) : nullptr;
    if (values) {
        // Only the ids the value holds are read; the rest of the count stays 0.
        const int32_t held = std::min(count, ivrel::held_values(attribute));
        for (int32_t i = 0; i < held; ++i)
            ids[i] = stored_id(attribute, values, i);
    }
    return ids;
}
