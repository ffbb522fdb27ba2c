// Loading the contents of one instance on demand: all its attribute values,
// the whole object, its successors (with the two relation loaders that the
// predecessor listing shares) and the views that hold it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "objects/report_watch.h"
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
#include "ivrel_thread.h"

using namespace ivrel;

namespace {

constexpr const char *kMissing = "Instance element";

uint64_t whole(T_LONGLONG id) { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

bool is_reference_type(DataType type)
{
    return type == DT_LONG || type == DS_LONG || type == DT_LONGLONG || type == DS_LONGLONG;
}

void report_reference_type(DataType type)
{
    char text[200];
    std::snprintf(text, sizeof text, "Expected datatype DS_LONG(LONG) or DT_LONG(LONG) got %s",
                  DataTypeToName(type) ? DataTypeToName(type) : "");
    IVREL_REPORT(AO_WRONG_DATATYPE, text);
}

// A new object list of the collection's members (none without collection),
// read with the collection held; none after AO_EVENT when it cannot be made.
ObjectList *list_members(Collection *collection)
{
    if (!collection)
        return nullptr;
    HeldCollection held(collection);
    ObjectList *list = COL_GetObjectList(collection, 0, -1);
    if (!list)
        IVREL_EVENT();
    return list;
}

// The number of members of a relation collection (0 without one).
int32_t members_of(Collection *collection) { return collection ? COL_GetCount(collection) : 0; }

bool holds(Collection *collection, void *member)
{
    if (!collection)
        return false;
    HeldCollection held(collection);
    return COL_ObjectIn(collection, member) != FALSE;
}

}  // namespace

// ---- relation loads -------------------------------------------------------------------------

bool ivrel::set_relation_once(InstElem *instance, InstElem *partner, int32_t relationship, bool nToM) noexcept
{
    // A link is written on both sides together: either side tells whether
    // it is there, and the shorter list is searched.
    Collection *own = nullptr, *other = nullptr;
    void *ownMember = partner, *otherMember = instance;
    switch (relationship) {
    case 0: own = instance->predecessors, other = partner->successors; break;
    case 1: own = instance->successors, other = partner->predecessors; break;
    case 2: own = instance->successors, other = partner->references; break;
    case 3:
        own = partner->successors, other = instance->references;
        ownMember = instance, otherMember = partner;
        break;
    default: break;
    }
    if (own || other) {
        const bool present = members_of(own) <= members_of(other) ? holds(own, ownMember) : holds(other, otherMember);
        if (present)
            return true;
    }
    return IE_SetRelation(instance, partner, relationship, nToM ? TRUE : FALSE) != FALSE;
}

ivrel::Reference ivrel::find_reference_to(ApplElem *element, ApplElem *target, bool skipVirtual, int32_t &position,
                                          int32_t &relationship, bool &nToM) noexcept
{
    ReportWatch watch;
    ObjectList *attributes = AE_ListAttributes(element);
    if (!attributes && watch.reported()) {
        IVREL_EVENT();
        return Reference::kFailed;
    }
    Reference found = Reference::kNone;
    for (int32_t i = 0; found == Reference::kNone && attributes && i < attributes->count; ++i) {
        auto *applAttr = static_cast<ApplAttr *>(attributes->objects[i]);
        if (!applAttr || (skipVirtual && AA_IsVirtual(applAttr)))
            continue;
        ApplRef *reference = AA_GetReference(applAttr);
        ApplElem *to = reference ? AR_GetTargetApplElem(reference) : nullptr;
        if (to && to == target) {
            found = Reference::kFound;
            position = i;
            relationship = AR_GetRelationship(reference);
            nToM = AR_isNtoMReference(reference) != FALSE;
        }
        releaseRef(to);
        releaseRef(reference);
    }
    ObjectListDelete(attributes);
    return found;
}

bool ivrel::related_elements(ApplElem *element, bool successors, ObjectList **list) noexcept
{
    ReportWatch watch;
    *list = successors ? AE_ListSuccessors(element) : AE_ListPredecessors(element);
    if (!*list && watch.reported()) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

bool ivrel::ie_loadrelationbyattr(InstElem *instance, ApplElem *related, int32_t position, int32_t relationship,
                                  bool nToM) noexcept
{
    HeldCollection heldAttributes(ivrel::instance_attributes(instance));
    InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
    if (!attribute) {
        IVREL_EVENT();
        return false;
    }
    const DataType type = IA_GetDataType(attribute);
    const int32_t count = IA_GetLength(attribute);
    bool result = true;
    if (!is_reference_type(type)) {
        report_reference_type(type);
    } else if (count >= 1) {
        // Places the value does not fill stay 0, which refers to nothing.
        T_LONGLONG *ids = IA_GetIdValue(attribute);
        if (!ids) {
            result = false;
        } else {
            for (int32_t i = 0; i < count; ++i) {
                if (whole(ids[i]) == 0)
                    continue;
                InstElem *found = AE_GetInstElemById(related, ids[i]);
                if (!found)
                    continue;
                // An instance is never related to itself.
                if (found != instance && !set_relation_once(instance, found, relationship, nToM))
                    result = false;
                releaseRef(found);
            }
            std::free(ids);
        }
    }
    releaseRef(attribute);
    if (!result)
        IVREL_EVENT();
    return result;
}

namespace {

// Whether the attribute's value holds the id (32-bit values widened as
// unsigned); false after the report of another data type.
bool refers_to(InstAttr *attribute, uint64_t id)
{
    const DataType type = IA_GetDataType(attribute);
    if (!is_reference_type(type)) {
        report_reference_type(type);
        return false;
    }
    const void *values = IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr;
    const int32_t count = values ? held_values(attribute) : 0;
    const bool wide = type == DT_LONGLONG || type == DS_LONGLONG;
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t value =
            wide ? whole(static_cast<const T_LONGLONG *>(values)[i]) : static_cast<const uint32_t *>(values)[i];
        if (value == id)
            return true;
    }
    return false;
}

}  // namespace

bool ivrel::ie_loadrelationbyref(InstElem *instance, ApplElem *related, int32_t position, int32_t relationship,
                                 bool nToM) noexcept
{
    // Nothing refers to an instance without id: a value 0 refers to nothing.
    const uint64_t id = whole(IE_GetId(instance));
    if (id == 0)
        return true;
    SavedSelect *saved = nullptr;
    if (!save_selection_state(related, &saved))
        return false;
    AE_SetSelection(related, nullptr);
    AE_SetUserGroupObject(related, nullptr);
    AE_ResetSelectInstElem(related);
    bool result = AE_SelectInstElemByRef(related, instance) != FALSE && AE_LoadInstances(related, FALSE) != FALSE;
    if (result) {
        Collection *pool = ivrel::element_pool(related);
        ObjectList *pooled = list_members(pool);
        if (pool && !pooled)
            result = false;
        for (int32_t i = 0; pooled && i < pooled->count; ++i) {
            auto *other = static_cast<InstElem *>(pooled->objects[i]);
            if (!other || other == instance)
                continue;
            HeldCollection heldAttributes(ivrel::instance_attributes(other));
            InstAttr *attribute = IE_GetInstAttrByPos(other, position);
            if (!attribute) {
                IVREL_EVENT();
                continue;
            }
            if (refers_to(attribute, id) && !set_relation_once(other, instance, relationship, nToM))
                result = false;
            releaseRef(attribute);
        }
        ObjectListDelete(pooled);
        releaseRef(pool);
    }
    AE_RestoreSelect(related, saved);
    if (!result)
        IVREL_EVENT();
    return result;
}

// ---- attribute values and the whole object ----------------------------------------------------

extern "C" IVREL_API ivbool IE_LoadAllAttrs(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (whole(IE_GetId(instance)) == 0 || IE_IsNew(instance) || (instance->flags & kIeAllAttrsLoaded))
        return TRUE;
    if (!(instance->flags & kIeInstAttrsLoaded) && !IE_LoadInstAttr(instance)) {
        IVREL_EVENT();
        return FALSE;
    }
    bool loaded = true;
    if (Collection *attributes = ivrel::instance_attributes(instance)) {
        HeldCollection held(attributes);
        for (int32_t i = 0; loaded; ++i) {
            auto *attribute = static_cast<InstAttr *>(COL_MoveAbsolute(attributes, i));
            if (!attribute)
                break;
            // Instance attributes proper have no application attribute and
            // came with the instance.
            ApplAttr *applAttr = IA_GetApplAttr(attribute);
            if (applAttr)
                loaded = IA_LoadObject(attribute) != FALSE;
            releaseRef(applAttr);
            releaseRef(attribute);
        }
    }
    if (!loaded) {
        IVREL_EVENT();
        return FALSE;
    }
    instance->flags |= kIeAllAttrsLoaded;
    return TRUE;
}

extern "C" IVREL_API ivbool IE_LoadObject(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    // A call made while the driver fills the instance does not reach the
    // driver again.
    if (instance->flags & (kIeNew | kIeObjectLoading))
        return TRUE;
    instance->flags |= kIeObjectLoading;
    bool loaded = true;
    if (whole(IE_GetId(instance)) != 0)
        loaded = AE_LoadObject(instance->element, instance) != FALSE;
    instance->flags &= ~kIeObjectLoading;
    if (!loaded)
        IVREL_EVENT();
    return loaded ? TRUE : FALSE;
}

// ---- successors and views ---------------------------------------------------------------------

namespace {

// Relates the instance to the instances of every successor element of its
// element; false when a load failed (the others are still made).
bool load_successors(InstElem *instance)
{
    ApplElem *element = instance->element;
    if (!element)
        return true;
    ObjectList *successors = nullptr;
    if (!related_elements(element, true, &successors))
        return false;
    bool result = true;
    for (int32_t s = 0; successors && s < successors->count; ++s) {
        auto *related = static_cast<ApplElem *>(successors->objects[s]);
        if (!related)
            continue;
        // Instances of the element already related are not taken as all of
        // them: the element is asked whole, and no relation is written twice.
        int32_t position = -1, relationship = -1;
        bool nToM = false;
        bool loaded = true;
        Reference found = find_reference_to(related, element, true, position, relationship, nToM);
        if (found == Reference::kFound) {
            const bool byReference = related != element || relationship == 0 || relationship == 2;
            loaded = byReference ? ie_loadrelationbyref(instance, related, position, relationship, nToM)
                                 : ie_loadrelationbyattr(instance, related, position, relationship, nToM);
        } else if (found == Reference::kNone) {
            found = find_reference_to(element, related, false, position, relationship, nToM);
            if (found == Reference::kFound)
                loaded = ie_loadrelationbyattr(instance, related, position, relationship, nToM);
        }
        if (!loaded || found == Reference::kFailed)
            result = false;
    }
    ObjectListDelete(successors);
    return result;
}

}  // namespace

extern "C" IVREL_API ObjectList *IE_ListSuccessors(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!(instance->flags & (kIeLinked | kIeSuccessorsLoaded))) {
        // The flags are set only after a successful load, so that a failed
        // one is asked again.
        if (!load_successors(instance)) {
            IVREL_EVENT();
            return nullptr;
        }
        instance->flags |= kIeSuccessorsLoaded;
        if (instance->flags & kIePredecessorsLoaded)
            instance->flags |= kIeLinked;
        else
            instance->flags &= ~kIeLinked;
    }
    return list_members(instance->successors);
}

extern "C" IVREL_API ObjectList *IE_ListViews(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    return list_members(ivrel::more_of(instance).views);
}
