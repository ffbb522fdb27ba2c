// Linking one instance: the ids its reference attributes hold become links
// to their target instances (outward), and the instances of related
// elements whose reference attributes hold its id are linked to it
// (inward).
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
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
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

using namespace ivrel;

namespace {

constexpr int32_t kEqual = 1;

// An id travels as two 32-bit halves. The high half is widened before the shift, because shifting
// a 32-bit value by 32 is undefined. High 1 and low 5 give 4294967301.
uint64_t whole(T_LONGLONG id) { return (static_cast<uint64_t>(id.high) << 32) | id.low; }
// The inverse of whole: the first cast keeps the lower 32 bits and the shift brings the upper ones
// down, so 4294967301 becomes low 5, high 1. The initialiser relies on low being declared before
// high.
T_LONGLONG split(uint64_t id) { return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}; }

// Yields an empty string instead of null, so the result can go straight to a %s format.
const char *name_of(ApplElem *element)
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "";
}

// The attribute's reference (with its target element), unless it has none
// or its application attribute is virtual; each with a reference for the
// caller.
bool stored_reference(InstAttr *attribute, ApplRef *&reference, ApplElem *&target)
{
    // Cleared first so that both outputs are null whenever the result is false; the caller then
    // has nothing to release.
    reference = nullptr;
    target = nullptr;
    ApplAttr *applAttr = IA_GetApplAttr(attribute);
    if (applAttr && !AA_IsVirtual(applAttr))
        reference = AA_GetReference(applAttr);
    releaseRef(applAttr);
    target = reference ? AR_GetTargetApplElem(reference) : nullptr;
    if (target)
        return true;
    // A reference without a target element is of no use to the caller, so it is given back here.
    releaseRef(reference);
    reference = nullptr;
    return false;
}

// Links the instance's reference attribute to the instances its ids name.
bool link_outward(InstElem *instance, InstAttr *attribute)
{
    // A target that is already present is left as it is and counts as success; only the reference
    // this query returned has to be released.
    if (InstElem *present = IA_GetAvailableTargetInstElem(attribute)) {
        releaseRef(present);
        return true;
    }
    ApplRef *reference;
    ApplElem *target;
    if (!stored_reference(attribute, reference, target))
        return true;
    const int32_t relationship = AR_GetRelationship(reference);
    const bool nToM = AR_isNtoMReference(reference) != FALSE;
    const DataType type = IA_GetDataType(attribute);
    // Without a set flag the value pointer stays null. Both branches below then fall through and
    // the attribute counts as linked, with nothing to do.
    const void *values = IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr;
    const bool wide = type == DT_LONGLONG || type == DS_LONGLONG;
    // Reads one id in the width the attribute stores; 32-bit ids are widened as unsigned. It
    // checks neither the type nor the pointer, so call it only after both have been tested.
    auto id_at = [&](int32_t i) -> uint64_t {
        return wide ? whole(static_cast<const T_LONGLONG *>(values)[i]) : static_cast<const uint32_t *>(values)[i];
    };
    bool result = true;
    // The order of the tests matters: id_at may read only once the type is known to be an id type
    // and values is not null. An id of 0 refers to nothing and leaves the result true.
    if ((type == DT_LONG || type == DT_LONGLONG) && values && id_at(0) != 0) {
        InstElem *found = AE_GetInstElemById(target, split(id_at(0)));
        // A single reference whose instance is missing makes the link fail, unlike a sequence,
        // where a missing instance is reported and skipped.
        if (!found) {
            IVREL_EVENT();
            result = false;
        } else if (found != instance) {  // an instance is never related to itself
            // The target is set only after the relation between the two instances stands, so a
            // failed relation leaves the attribute without a target.
            result = set_relation_once(instance, found, relationship, nToM) && IA_SetTarget(attribute, found);
            releaseRef(found);
        } else {
            releaseRef(found);
        }
    } else if ((type == DS_LONG || type == DS_LONGLONG) && values && held_values(attribute) > 0) {
        Collection *targets = COL_Create("refIns");
        if (!targets) {
            IVREL_EVENT();
            result = false;
        } else {
            const int32_t count = held_values(attribute);
            for (int32_t i = 0; i < count; ++i) {
                const uint64_t id = id_at(i);
                // Zero entries are gaps in the sequence. With ids 7, 0, 9 and no instance 9, the 0
                // is passed over silently, the 9 is reported, and only instance 7 is collected;
                // the result stays true.
                if (id == 0)
                    continue;
                InstElem *found = AE_GetInstElemById(target, split(id));
                if (!found) {
                    char text[600];
                    if (type == DS_LONG)
                        std::snprintf(text, sizeof text, "Instance with Id %d at application element %s",
                                      static_cast<int>(static_cast<uint32_t>(id)), name_of(target));
                    else
                        std::snprintf(text, sizeof text, "Instance with Id %ld at application element %s",
                                      static_cast<long>(id), name_of(target));
                    IVREL_REPORT(AO_NOT_FOUND, text);
                    continue;
                }
                // A failure for one target is remembered, but the loop goes on so that the
                // remaining ids still get their links. A target is appended only once its relation
                // is set.
                if (found != instance && (!set_relation_once(instance, found, relationship, nToM) ||
                                          !COL_AppendObject(targets, found, TRUE)))
                    result = false;
                // The lookup's reference is given back on every path, including a self reference
                // or a failed append.
                releaseRef(found);
            }
            DetachObject(targets);
            // The targets found become the attribute's target, and its
            // stored ids stay whole, those without instance among them.
            if (COL_GetCount(targets) > 0 && !link_attribute_target(attribute, targets))
                result = false;
            releaseRef(targets);
        }
    }
    releaseRef(target);
    releaseRef(reference);
    return result;
}

// Links to the instance the instances of the related element whose
// reference attribute at the position holds its id.
bool link_inward(InstElem *instance, uint64_t id, ApplElem *related, ApplAttr *applAttr, int32_t position,
                 ApplRef *reference)
{
    const int32_t relationship = AR_GetRelationship(reference);
    const bool nToM = AR_isNtoMReference(reference) != FALSE;
    SavedSelect *saved = nullptr;
    // Nothing has been changed yet if saving fails, so returning is fine here. After this point
    // there must be no early return, since the saved state has to be restored at the end.
    if (!save_selection_state(related, &saved))
        return false;
    // The related element's existing selection is cleared so that the condition on the id added
    // below decides alone which instances are listed.
    AE_SetSelection(related, nullptr);
    AE_ResetSelectInstElem(related);
    AE_SetUserGroupObject(related, nullptr);
    AE_SelectInstElemByRef(related, nullptr);
    const T_LONGLONG key = split(id);
    Generic *value = GEN_Create(DT_LONGLONG, &key, nullptr);
    bool result = value != nullptr;
    ObjectList *listed = nullptr;
    // The element is searched for instances whose attribute equals the id. If the condition cannot
    // be set, listed stays null and the loop is skipped.
    if (value && AE_SelectInstElem(related, AA_GetName(applAttr, TRUE), kEqual, value))
        listed = AE_ListInstElems(related);
    releaseRef(value);
    for (int32_t i = 0; listed && i < listed->count; ++i) {
        auto *other = static_cast<InstElem *>(listed->objects[i]);
        // The position found in the application element's attribute list is used to pick the
        // instance attribute, so both must count attributes in the same order.
        InstAttr *attribute = other && other != instance ? IE_GetInstAttrByPos(other, position) : nullptr;
        if (!attribute)
            continue;
        // An attribute with a target was linked before and is skipped. Otherwise the holder of the
        // id comes first in the relation, as in link_outward, so both directions build the same
        // kind of link.
        InstElem *present = IA_GetAvailableTargetInstElem(attribute);
        if (present) {
            releaseRef(present);
        } else if (!set_relation_once(other, instance, relationship, nToM)) {
            result = false;
        } else {
            // A sequence of ids keeps every id it holds: its targets are
            // found from them when asked for.
            const DataType type = IA_GetDataType(attribute);
            if ((type == DT_LONG || type == DT_LONGLONG) && !IA_SetTarget(attribute, instance))
                result = false;
        }
        releaseRef(attribute);
    }
    ObjectListDelete(listed);
    if (!AE_RestoreSelect(related, saved))
        result = false;
    return result;
}

// The predecessor and successor elements of the element, each once (each
// with a reference for the caller); false after a report when they cannot
// be listed.
bool elements_around(ApplElem *element, std::vector<ApplElem *> &around)
{
    // Both start as null because the second listing is skipped when the first fails; the loop and
    // the deletes below then still meet defined values.
    ObjectList *predecessors = nullptr, *successors = nullptr;
    bool listed = related_elements(element, false, &predecessors) && related_elements(element, true, &successors);
    try {
        for (ObjectList *list : {predecessors, successors}) {
            for (int32_t i = 0; list && i < list->count; ++i) {
                auto *other = static_cast<ApplElem *>(list->objects[i]);
                bool known = !other;
                // An element that is both predecessor and successor would otherwise be searched
                // twice.
                for (ApplElem *seen : around)
                    known = known || seen == other;
                if (!known) {
                    // The reference is taken after the append: if push_back throws, no reference
                    // has been taken that nobody would release.
                    around.push_back(other);
                    increaseRef(other);
                }
            }
        }
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "IE_LinkInstElem");
        listed = false;
    }
    ObjectListDelete(predecessors);
    ObjectListDelete(successors);
    return listed;
}

bool link_all_inward(InstElem *instance, ApplElem *element)
{
    // Nothing refers to an instance without id: a value 0 refers to nothing.
    const uint64_t id = whole(IE_GetId(instance));
    if (id == 0)
        return true;
    std::vector<ApplElem *> around;
    // Even on failure the list may hold elements with references, so the loop below still runs
    // over all of them to release each one.
    bool result = elements_around(element, around);
    for (ApplElem *other : around) {
        ReportWatch watch;
        ObjectList *attributes = AE_ListAttributes(other);
        // A null list alone is not an error; it counts as one only if something was reported while
        // listing.
        if (!attributes && watch.reported()) {
            IVREL_EVENT();
            result = false;
        }
        // After a failure no further attributes are linked, while the outer loop goes on just to
        // release what is left.
        for (int32_t j = 0; result && attributes && j < attributes->count; ++j) {
            auto *applAttr = static_cast<ApplAttr *>(attributes->objects[j]);
            if (!applAttr || AA_IsVirtual(applAttr))
                continue;
            ApplRef *reference = AA_GetReference(applAttr);
            ApplElem *target = reference ? AR_GetTargetApplElem(reference) : nullptr;
            // A neighbouring element may also refer to other elements; only attributes aimed at
            // this instance's element are searched. The index j serves as the attribute's
            // position, so skipped attributes must still be counted.
            if (target == element && !link_inward(instance, id, other, applAttr, j, reference))
                result = false;
            releaseRef(target);
            releaseRef(reference);
        }
        ObjectListDelete(attributes);
        releaseRef(other);
    }
    return result;
}

}  // namespace

extern "C" IVREL_API ivbool IE_LinkInstElem(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "Instance element", "IE", FALSE);
    // An instance that is being linked also returns at once, so a nested call for it during the
    // lookups cannot recurse.
    if (instance->flags & (kIeLinked | kIeLinking))
        return TRUE;
    ApplElem *element = instance->element;
    if (GetDebugLevel() > 17) {
        const char *name = IE_GetName(instance);
        IVREL_Debug("Link inst. elem. [%s]%s\n", 0, name_of(element), name ? name : "");
    }
    instance->flags |= kIeLinking;
    // Everything connected to the element is taken at once, so that the
    // lookups and listings below run on elements this thread owns.
    if (element) {
        if (Collection *connected = AE_GetConnected(element)) {
            COL_AppendObject(connected, element, TRUE);
            DetachObject(connected);
            AttachObjects(connected);
            COL_Delete(connected);
        }
    }
    bool result = true;
    if (!ivrel::instance_attributes(instance)) {
        IVREL_REPORT(AO_NO_ATTROBJ, name_of(element));
        result = false;
    } else {
        ReportWatch watch;
        ObjectList *attributes = IE_ListAttributes(instance);
        if (!attributes && watch.reported()) {
            IVREL_EVENT();
            result = false;
        }
        // Every attribute is tried even after one has failed, so as many outward links as possible
        // are made.
        for (int32_t i = 0; attributes && i < attributes->count; ++i) {
            auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
            if (attribute && !link_outward(instance, attribute))
                result = false;
        }
        ObjectListDelete(attributes);
        // The inward pass runs only if all outward links succeeded; one single reference to a
        // missing instance is enough to skip it.
        if (result && element)
            result = link_all_inward(instance, element);
    }
    // Marked linked whatever the outcome: a later call does nothing.
    instance->flags = (instance->flags & ~kIeLinking) | kIeLinked;
    return result ? TRUE : FALSE;
}
