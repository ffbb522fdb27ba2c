// The target instances of a reference attribute, resolved from its ids on
// demand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
#include "instances/instance_linking.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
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
    const int32_t count = values && attribute->count > 0 ? ivrel::held_values(attribute) : 0;
    if (type == DT_LONG || type == DT_LONGLONG) {
        const T_LONGLONG id = count > 0 ? stored_id(attribute, values, 0) : T_LONGLONG{0, 0};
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
    ivrel::load_before_read(attribute);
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
    ivrel::load_before_read(attribute);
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
// (or the attribute has no reference to check against); else the reports of
// a relation of the wrong element.  A reference that names no element it
// could be checked against takes no instance.
bool fits_reference(InstAttr *attribute, InstElem *instance)
{
    ApplElem *element = instance->element;
    if (!element || !attribute->applAttr)
        return true;
    ApplRef *reference = AA_GetReference(attribute->applAttr);
    ApplElem *wanted = reference ? AR_GetTargetApplElem(reference) : nullptr;
    const bool fits = !reference || wanted == element;
    if (!fits) {
        const char *wantedName = wanted ? shown(AE_GetName(wanted, TRUE)) : "";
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

// Each member of the collection registers the attribute.  When one cannot,
// those that did drop it again and the result is false (after AO_EVENT).
bool register_members(Collection *members, InstAttr *attribute)
{
    ivrel::HeldCollection held(members);
    const int32_t count = COL_GetCount(members);
    for (int32_t i = 0; i < count; ++i) {
        auto *member = static_cast<InstElem *>(COL_MoveAbsolute(members, i));
        const bool registered = !member || IE_AddReference(member, attribute);
        releaseRef(member);
        if (registered)
            continue;
        for (int32_t j = 0; j < i; ++j) {
            auto *done = static_cast<InstElem *>(COL_MoveAbsolute(members, j));
            if (done)
                IE_RemoveReference(done, attribute);
            releaseRef(done);
        }
        IVREL_EVENT();
        return false;
    }
    return true;
}

// Keeps the instance or collection as the attribute's target, with a
// reference of the attribute's own, every target instance registering the
// attribute among its back-references.  Registrations are what the
// attribute's release rule counts: when one fails, no target is kept and
// the result is false (after AO_EVENT).
bool keep_target(InstAttr *attribute, void *target)
{
    const bool registered = getObjType(target) == OBJ_COLLECTION
                                ? register_members(static_cast<Collection *>(target), attribute)
                                : IE_AddReference(static_cast<InstElem *>(target), attribute) != FALSE;
    if (!registered) {
        IVREL_EVENT();
        return false;
    }
    increaseRef(target);
    attribute->target = target;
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
    bool written = keep_target(attribute, target);
    if (written && kind == OBJ_COLLECTION) {
        auto *members = static_cast<Collection *>(target);
        if (COL_GetCount(members) > 0 && attribute->dataType != DS_LONG && attribute->dataType != DS_LONGLONG) {
            report_datatype(attribute);
            written = false;
        }
        written = written && write_member_ids(attribute, members);
    } else if (written) {
        written = write_instance_id(attribute, static_cast<InstElem *>(target));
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
    const bool kept = keep_target(attribute, target);
    mark_owner_not_linked(attribute);
    return kept;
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
    // The pool's id index answers for an instance with an id; one without
    // id is looked for slot by slot.  An element without pool has none of
    // them in it.
    Collection *pool = AE_GetPool(element);
    const T_LONGLONG id = IE_GetId(candidate);
    InstElem *pooled = pool && !is_zero(id) ? AE_GetAvailableInstElemById(element, id) : nullptr;
    const bool inPool = pooled ? pooled == candidate : pool && COL_ObjectIn(pool, candidate) != FALSE;
    if (pooled && !inPool) {
        // Another instance of that id stands in the pool now: this one is
        // stale.
        releaseRef(candidate);
        ivrel::drop_attribute_target(attribute);
        candidate = nullptr;
    } else if (!inPool) {
        // Put back where the lookups by id find it.
        AE_AddInstElem(element, candidate, TRUE);
    }
    releaseRef(pooled);
    releaseRef(pool);
    releaseRef(element);
    return candidate;
}

// ---- resolving as a list, the target object, removing a target ----------------------------

namespace {

// The target element of the attribute's reference, with a reference; none
// when the application attribute has no reference or the reference no
// target element.
ApplElem *reference_target(InstAttr *attribute)
{
    if (!attribute->applAttr)
        return nullptr;
    ApplRef *reference = AA_GetReference(attribute->applAttr);
    if (!reference)
        return nullptr;
    ApplElem *element = AR_GetTargetApplElem(reference);
    releaseRef(reference);
    return element;
}

// A new object list of count 0.
ObjectList *empty_list()
{
    ObjectList *list = ObjectListCreate(1);
    if (list)
        list->count = 0;
    return list;
}

// The instances of the element whose id attribute holds one of the
// attribute's stored ids, listed under a selection state of that item
// alone (the element's own state is put aside and comes back afterwards);
// nullptr when none is listed.  `failed` is set after a report.
ObjectList *list_by_ids(InstAttr *attribute, ApplElem *element, const char *keyName, bool &failed)
{
    const void *values = IA_GetValue(attribute);
    const int32_t held = values ? std::min(attribute->count, ivrel::held_values(attribute)) : 0;
    if (held < 1)
        return nullptr;
    const bool narrow = AE_GetIdDataType(element) == DT_LONG;
    void *ids = std::calloc(static_cast<size_t>(held), narrow ? sizeof(uint32_t) : sizeof(T_LONGLONG));
    if (!ids) {
        IVREL_REPORT(AO_NO_MEMORY, "IA_GetTargetInstElemList");
        failed = true;
        return nullptr;
    }
    for (int32_t i = 0; i < held; ++i) {
        const T_LONGLONG id = stored_id(attribute, values, i);
        if (narrow)
            static_cast<uint32_t *>(ids)[i] = id.low;
        else
            static_cast<T_LONGLONG *>(ids)[i] = id;
    }
    ObjectList *listed = ivrel::list_in_set(element, keyName, narrow ? DT_LONG : DT_LONGLONG, ids, held, failed);
    std::free(ids);
    return listed;
}

// Resolves the stored ids anew into the attribute's target (which is none
// on entry); false after a report.
bool resolve_as_list(InstAttr *attribute, ApplElem *element)
{
    const DataType type = attribute->dataType;
    if (type == DT_LONG || type == DT_LONGLONG) {
        const void *values = IA_GetValue(attribute);
        const T_LONGLONG id = values && attribute->count > 0 ? stored_id(attribute, values, 0) : T_LONGLONG{0, 0};
        if (is_zero(id))
            return true;
        InstElem *found = AE_GetInstElemById(element, id);
        if (!found)
            return true;
        if (!IE_AddReference(found, attribute)) {
            IVREL_EVENT();
            releaseRef(found);
            return false;
        }
        attribute->target = found;  // the lookup's reference
        return true;
    }
    // Only sequences of ids are looked up; another type names no instances
    // by id.
    if ((type != DS_LONG && type != DS_LONGLONG) || attribute->count < 1 || attribute->valueFlags == 0)
        return true;
    ApplAttr *key = AE_GetApplAttrByBaseAttrName(element, "id", 1);
    if (!key)
        return true;
    bool failed = false;
    ObjectList *listed = list_by_ids(attribute, element, AA_GetName(key, TRUE), failed);
    releaseRef(key);
    if (failed) {
        ObjectListDelete(listed);
        return false;
    }
    Collection *targets = COL_Create("Target instances");
    if (!targets) {
        IVREL_EVENT();
        ObjectListDelete(listed);
        return false;
    }
    // The collection belongs to the attribute, not to the thread that made it.
    DetachObject(targets);
    attribute->target = targets;
    AttachObject(targets);
    bool whole = true;
    for (int32_t i = 0; listed && i < listed->count; ++i) {
        auto *instance = static_cast<InstElem *>(listed->objects[i]);
        if (!instance)
            continue;
        // A member stands in the collection only while it holds the
        // attribute among its back-references.
        const bool registered = IE_AddReference(instance, attribute) != FALSE;
        const bool appended = registered && COL_AppendObject(targets, instance, TRUE);
        if (registered && !appended)
            IE_RemoveReference(instance, attribute);
        if (!appended) {
            IVREL_EVENT();
            whole = false;
            break;
        }
    }
    DetachObject(targets);
    ObjectListDelete(listed);
    return whole;
}

// The target as a new object list: empty without target, the instance, or
// the collection's members.
ObjectList *target_list(InstAttr *attribute)
{
    void *target = attribute->target;
    ObjectList *list = nullptr;
    if (!target) {
        list = empty_list();
    } else if (getObjType(target) == OBJ_COLLECTION) {
        ivrel::HeldCollection held(static_cast<Collection *>(target));
        list = COL_GetObjectList(static_cast<Collection *>(target), 0, -1);
    } else if ((list = ObjectListCreate(1)) != nullptr) {
        ObjectListSet(list, target, 0);
    }
    if (!list)
        IVREL_EVENT();
    return list;
}

}  // namespace

extern "C" IVREL_API ObjectList *IA_GetTargetInstElemList(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    if (!(attribute->flags & (ivrel::kIaLoaded | ivrel::kIaLoading)) && attribute->owner && !IA_LoadObject(attribute)) {
        IVREL_EVENT();
        return nullptr;
    }
    // The list is always built anew from the ids.
    if (attribute->target)
        IA_SetTarget(attribute, nullptr);
    mark_owner_not_linked(attribute);
    ApplElem *element = reference_target(attribute);
    const bool resolved = !element || resolve_as_list(attribute, element);
    releaseRef(element);
    return resolved ? target_list(attribute) : nullptr;
}

extern "C" IVREL_API void *IA_GetTargetObject(InstAttr *attribute) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", nullptr);
    ivrel::load_before_read(attribute);
    if (!attribute->target && attribute->applAttr) {
        const DataType type = attribute->dataType;
        const bool idType = type == DT_LONG || type == DS_LONG || type == DT_LONGLONG || type == DS_LONGLONG;
        const void *values = idType ? IA_GetValue(attribute) : nullptr;
        const bool anyId = values && attribute->count > 0 && ivrel::held_values(attribute) > 0 &&
                           !is_zero(stored_id(attribute, values, 0));
        ApplRef *reference = anyId ? AA_GetReference(attribute->applAttr) : nullptr;
        if (reference) {
            releaseRef(reference);
            ObjectList *list = IA_GetTargetInstElemList(attribute);
            if (!list)
                IVREL_EVENT();
            ObjectListDelete(list);
        }
    }
    void *target = attribute->target;
    increaseRef(target);
    return target;
}

extern "C" IVREL_API ivbool IA_RemoveTarget(InstAttr *attribute, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(attribute, OBJ_INSTATTR, kMissing, "IA", FALSE);
    void *target = attribute->target;
    if (!target)
        return FALSE;
    bool removed = false;
    if (getObjType(target) != OBJ_COLLECTION) {
        // Cleared first: the back-reference given back below no longer
        // counts as the attribute's own.
        attribute->target = nullptr;
        removed = IE_RemoveReference(static_cast<InstElem *>(target), attribute) != FALSE;
        releaseRef(target);
    } else {
        auto *members = static_cast<Collection *>(target);
        ivrel::HeldCollection held(members);
        const int32_t count = COL_GetCount(members);
        for (int32_t i = 0; i < count && !removed; ++i) {
            void *member = COL_MoveAbsolute(members, i);
            if (member && member == instance) {
                // One occurrence for one registration.  On an instance that
                // is being torn down (the caller of this routine) the call
                // changes nothing: its teardown empties its back-references
                // itself; any other instance drops the one that counted.
                IE_RemoveReference(instance, attribute);
                removed = COL_DeleteObject(members) != FALSE;
            }
            releaseRef(member);
        }
    }
    mark_owner_not_linked(attribute);
    return removed ? TRUE : FALSE;
}
