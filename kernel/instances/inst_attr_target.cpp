// The target instances of a reference attribute, resolved from its ids on
// demand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "internal/collection_scope.h"
#include "internal/inst_attr.h"
#include "internal/inst_elem.h"
#include "internal/object_check.h"
#include "internal/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace {

constexpr const char *kMissing = "Instance attribute";

const char *shown(const char *text) { return text ? text : ""; }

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

// ---- setting and checking targets ----------------------------------------------------------

namespace {

void report_datatype(InstAttr *attribute)
{
    char text[512];
    std::snprintf(text, sizeof text, "Datatype %s of reference attribute %s",
                  shown(DataTypeToName(attribute->dataType)), shown(ivrel::attribute_name(attribute)));
    IVREL_REPORT(AO_INVALID_DATATYPE, text);
}

// The instance belongs to the target element of the attribute's reference
// (or the attribute has none to check against); else the reports of a
// relation of the wrong element.
bool fits_reference(InstAttr *attribute, InstElem *instance)
{
    ApplElem *element = instance->element;
    if (!element || !attribute->applAttr)
        return true;
    ApplRef *reference = AA_GetReference(attribute->applAttr);
    ApplElem *wanted = reference ? AR_GetTargetApplElem(reference) : nullptr;
    const bool fits = !reference || !wanted || wanted == element;
    if (!fits) {
        const char *wantedName = shown(AE_GetName(wanted, TRUE));
        const char *givenName = shown(AE_GetName(element, TRUE));
        if (GetDebugLevel() > 9)
            IVREL_Debug("IA_SetTarget: invalid relation reference to element %s target is of element %s\n", 0,
                        wantedName, givenName);
        char text[600];
        std::snprintf(text, sizeof text, "reference to element %s target is of element %s", wantedName, givenName);
        IVREL_REPORT(AO_INVALID_RELATION, text);
        IVREL_EVENT();
    }
    releaseRef(wanted);
    releaseRef(reference);
    return fits;
}

void mark_owner_not_linked(InstAttr *attribute)
{
    if (attribute->owner)
        IE_SetLinked(attribute->owner, FALSE);
}

// Each member of the collection registers the attribute; false at the first
// that cannot (after AO_EVENT).
bool register_members(Collection *members, InstAttr *attribute)
{
    ivrel::HeldCollection held(members);
    const int32_t count = COL_GetCount(members);
    for (int32_t i = 0; i < count; ++i) {
        auto *member = static_cast<InstElem *>(COL_MoveAbsolute(members, i));
        const bool registered = !member || IE_AddReference(member, attribute);
        releaseRef(member);
        if (!registered) {
            IVREL_EVENT();
            return false;
        }
    }
    return true;
}

// The ids of the collection's members into a new sequence value of the
// attribute's type.
bool write_member_ids(InstAttr *attribute, Collection *members)
{
    const int32_t count = COL_GetCount(members);
    attribute->count = count;
    if (count == 0)
        return ivrel::store_attribute_value(attribute, nullptr);
    const bool wide = attribute->dataType == DS_LONGLONG;
    void *buffer = std::calloc(static_cast<size_t>(count), wide ? sizeof(T_LONGLONG) : sizeof(uint32_t));
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_SetTarget");
        return false;
    }
    {
        ivrel::HeldCollection held(members);
        for (int32_t i = 0; i < count; ++i) {
            auto *member = static_cast<InstElem *>(COL_MoveAbsolute(members, i));
            if (!member)
                break;
            const T_LONGLONG id = IE_GetId(member);
            if (wide)
                static_cast<T_LONGLONG *>(buffer)[i] = id;
            else
                static_cast<uint32_t *>(buffer)[i] = id.low;
            releaseRef(member);
        }
    }
    const bool stored = ivrel::store_attribute_value(attribute, buffer);
    std::free(buffer);
    return stored;
}

// The id of the one instance as the attribute's value.
bool write_instance_id(InstAttr *attribute, InstElem *instance)
{
    const T_LONGLONG id = IE_GetId(instance);
    attribute->count = 1;
    switch (attribute->dataType) {
    case DT_LONG:
    case DS_LONG: return ivrel::store_attribute_value(attribute, &id.low);
    case DT_LONGLONG:
    case DS_LONGLONG: return ivrel::store_attribute_value(attribute, &id);
    default: report_datatype(attribute); return false;
    }
}

}  // namespace

extern "C" IVREL_API ivbool IA_SetTarget(InstAttr *attribute, void *target) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    const int32_t kind = target ? getObjType(target) : 0;
    if (target && kind != OBJ_INSTELEM && kind != OBJ_COLLECTION) {
        char text[64];
        std::snprintf(text, sizeof text, "expected: IE, input: %d", kind);
        IVREL_REPORT(AO_WRONG_OBJECT, text);
        return FALSE;
    }
    ivrel::drop_attribute_target(attribute);
    if (kind == OBJ_INSTELEM && !fits_reference(attribute, static_cast<InstElem *>(target)))
        return FALSE;
    if (!target) {
        attribute->flags |= ivrel::kIaLoaded;
        return TRUE;
    }
    increaseRef(target);
    attribute->target = target;
    bool written;
    if (kind == OBJ_COLLECTION) {
        auto *members = static_cast<Collection *>(target);
        written = register_members(members, attribute);
        if (written && COL_GetCount(members) > 0 && attribute->dataType != DS_LONG &&
            attribute->dataType != DS_LONGLONG) {
            report_datatype(attribute);
            written = false;
        }
        written = written && write_member_ids(attribute, members);
    } else {
        auto *instance = static_cast<InstElem *>(target);
        written = IE_AddReference(instance, attribute) && write_instance_id(attribute, instance);
    }
    attribute->valueFlags = ivrel::kValueDefined;
    mark_owner_not_linked(attribute);
    if (!written) {
        IVREL_EVENT();
        return FALSE;
    }
    attribute->flags |= ivrel::kIaLoaded;
    return TRUE;
}

bool ivrel::link_attribute_target(InstAttr *attribute, void *target) noexcept
{
    drop_attribute_target(attribute);
    if (!target)
        return true;
    increaseRef(target);
    attribute->target = target;
    const bool registered = getObjType(target) == OBJ_COLLECTION
                                ? register_members(static_cast<Collection *>(target), attribute)
                                : IE_AddReference(static_cast<InstElem *>(target), attribute) != FALSE;
    mark_owner_not_linked(attribute);
    if (!registered)
        IVREL_EVENT();
    return registered;
}

extern "C" IVREL_API InstElem *IA_GetAvailableTargetInstElem(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    void *target = attribute->target;
    if (!target)
        return nullptr;
    InstElem *candidate = nullptr;
    if (getObjType(target) == OBJ_COLLECTION) {
        auto *members = static_cast<Collection *>(target);
        ivrel::HeldCollection held(members);
        if (COL_GetCount(members) == attribute->count)
            candidate = static_cast<InstElem *>(COL_MoveToTop(members));
    } else if (attribute->count == 1) {
        candidate = static_cast<InstElem *>(target);
        increaseRef(candidate);
    }
    if (!candidate)
        return nullptr;
    ApplElem *element = IE_GetApplElem(candidate);
    if (!element) {
        releaseRef(candidate);
        ivrel::drop_attribute_target(attribute);
        return nullptr;
    }
    Collection *pool = AE_GetPool(element);
    if (pool) {
        // The pool's id index answers for an instance with an id; one
        // without id is looked for slot by slot.
        const T_LONGLONG id = IE_GetId(candidate);
        InstElem *pooled = is_zero(id) ? nullptr : AE_GetAvailableInstElemById(element, id);
        const bool inPool = pooled ? pooled == candidate : COL_ObjectIn(pool, candidate) != FALSE;
        if (pooled && !inPool) {
            // Another instance of that id stands in the pool now: this one
            // is stale.
            releaseRef(candidate);
            ivrel::drop_attribute_target(attribute);
            candidate = nullptr;
        } else if (!inPool) {
            AE_AddInstElem(element, candidate, TRUE);
        }
        releaseRef(pooled);
    }
    releaseRef(pool);
    releaseRef(element);
    return candidate;
}
