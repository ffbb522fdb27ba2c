// Linking the pooled instances of an element: the references its instances
// hold to other elements (forward) and those that instances of other
// elements hold to its instances (backward) become object links.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
#include "instances/instance_linking.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_linking.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_thread.h"

using namespace ivrel;

namespace {

// Links run in two passes, both started by AE_LinkInstElems. It first calls link_forward for each
// of the element's attributes, and only when none of those failed does link_backward look for
// instances elsewhere that refer to this element. Both passes gather the instances that hold
// references and the candidates they may point to, then hand them to link_all. They share the
// result in Pass and the linking flags on the element. The queries borrow the selection state of
// the element they search, so it is put aside before each one and restored afterwards.
constexpr const char *kElement = "Application element";
constexpr const char *kWrongElement = "Expected: AE, input: %d";
constexpr int32_t kConditionInSet = 8;
constexpr int32_t kLastRelationship = 3;  // 0 father, 1 child, 2 info to, 3 info from

// A null element or a missing name gives an empty string, so the result can go straight to a %s in
// a report.
const char *name_of(ApplElem *element)
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    return name ? name : "";
}

// Links each instance's attribute at the position against the candidates,
// indexed once; a failed link is reported and the next goes on.  False when
// the index cannot be made.
bool link_all(const std::vector<InstElem *> &instances, int32_t position, int32_t relationship, ObjectList *candidates,
              bool byName)
{
    IndexedCandidates index(candidates);
    if (!index.build(byName)) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_LinkInstElems");
        return false;
    }
    for (InstElem *instance : instances) {
        // A reference that cannot be resolved leaves the return value true: only an index that
        // cannot be built makes the caller's pass fail.
        if (!link_instance(instance, position, relationship, index))
            IVREL_EVENT();
    }
    return true;
}

// Carries the outcome through both passes. The forward steps only ever lower the result to false,
// so one failed attribute is remembered while the remaining attributes are still tried.
struct Pass {
    ApplElem *element;
    bool result = true;
};

// The references of the element's instances through the attribute at the
// position to the instances of the reference's target element.
void link_forward(Pass &pass, ApplAttr *applAttr, int32_t position)
{
    ApplElem *element = pass.element;
    ApplRef *reference = AA_GetReference(applAttr);
    ApplElem *target = reference ? AR_GetTargetApplElem(reference) : nullptr;
    if (!target) {
        // An attribute that refers to no element ends here, which is no failure: the pass result
        // stays as it was.
        releaseRef(reference);
        return;
    }
    const DataType type = AA_GetDataType(applAttr);
    // String references match the target's name, the others its id. This attribute is used only to
    // query for ids below; string references are matched by the index in link_all.
    ApplAttr *key = AE_GetApplAttrByBaseAttrName(target, type == DT_STRING ? "name" : "id", 1);
    std::vector<InstElem *> toLink;  // lent by the pool's listing below
    ObjectList *pooled = nullptr;
    ObjectList *candidates = nullptr;
    bool anyId = false;
    try {
        // While the target is not fully loaded, only the referenced instances are fetched, by id.
        // A string reference gathers nothing in this case, so nothing is linked for it here.
        if (!(target->flags & kAeAllLoaded)) {
            if ((type == DT_LONG || type == DT_LONGLONG) && key) {
                pooled = COL_GetObjectList(element->pool, 0, -1);
                if (!pooled)
                    pass.result = false;  // after AO_NO_MEMORY
                std::vector<uint64_t> ids;
                for (int32_t i = 0; pooled && i < pooled->count; ++i) {
                    auto *instance = static_cast<InstElem *>(pooled->objects[i]);
                    InstAttr *attribute = instance ? IE_GetInstAttrByPos(instance, position) : nullptr;
                    if (!attribute)
                        continue;
                    // The target is fetched only to learn whether it is already there, so its
                    // reference is given back at once and the instance needs no link from this
                    // pass.
                    if (InstElem *present = IA_GetAvailableTargetInstElem(attribute)) {
                        releaseRef(present);
                    } else {
                        // The instance is noted even when its id turns out to be 0. It is then
                        // tried with the others if any of them has an id to look up.
                        toLink.push_back(instance);
                        const void *value = IA_GetValue(attribute);
                        // A missing value counts as id 0, which means no reference. A DT_LONG
                        // value is read unsigned, so a stored -1 becomes 4294967295 rather than a
                        // 64-bit value with all bits set, and narrows back to the same 32 bits
                        // below.
                        const uint64_t id = !value                ? 0
                                            : type == DT_LONGLONG ? whole_id(*static_cast<const T_LONGLONG *>(value))
                                                                  : *static_cast<const uint32_t *>(value);
                        if (id != 0)
                            ids.push_back(id);
                    }
                    releaseRef(attribute);
                }
                // Many instances often refer to the same target, so each id is asked for once: 7,
                // 3, 7 is sorted to 3, 7, 7 and cut to 3, 7. unique drops only neighbours, hence
                // the sort first.
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                anyId = !ids.empty();
                if (anyId) {
                    // The set in the attribute's own data type.
                    std::vector<uint32_t> lows;
                    // The 64-bit ids cannot be passed as DT_LONG values, because the set would
                    // read each of them as two 32-bit elements. They are copied to a narrow array,
                    // which must outlive the query.
                    if (type == DT_LONG) {
                        lows.reserve(ids.size());
                        for (uint64_t id : ids)
                            lows.push_back(static_cast<uint32_t>(id));
                    }
                    const void *values = type == DT_LONG ? static_cast<const void *>(lows.data()) : ids.data();
                    bool failed = false;  // no list fails the pass either way
                    candidates = ivrel::list_in_set(target, AA_GetName(key, TRUE), type, values,
                                                    static_cast<int32_t>(ids.size()), failed);
                    // The pass fails, but linking still goes on below with no candidates, so that
                    // the references get reported.
                    if (!candidates) {
                        pass.result = false;
                        IVREL_EVENT();
                    }
                }
            }
        } else {
            // With the target fully loaded no query by id is needed: all its instances are
            // candidates and every pooled instance is tried, whatever the type of the attribute.
            candidates = AE_ListInstElems(target);
            pooled = COL_GetObjectList(element->pool, 0, -1);
            if (!pooled)
                pass.result = false;  // after AO_NO_MEMORY
            for (int32_t i = 0; pooled && i < pooled->count; ++i) {
                if (pooled->objects[i])
                    toLink.push_back(static_cast<InstElem *>(pooled->objects[i]));
            }
            if (!candidates)
                pass.result = false;
        }
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_LinkInstElems");
        pass.result = false;
        // A partly filled list is dropped, so that nothing is linked for this attribute after
        // memory ran out.
        toLink.clear();
    }
    // Without any id and with the target not fully loaded, there is nothing to look up, so the
    // instances are left alone instead of each reporting an unresolved reference.
    if (!toLink.empty() && ((target->flags & kAeAllLoaded) || anyId)) {
        const int32_t relationship = AR_GetRelationship(reference);
        if (relationship >= 0 && relationship <= kLastRelationship) {
            // Without candidates each instance reports the reference it
            // cannot resolve.
            if (!link_all(toLink, position, relationship, candidates, type == DT_STRING))
                pass.result = false;
        } else {
            char text[600];
            // snprintf cuts long names to fit the buffer, and the text stays terminated.
            std::snprintf(text, sizeof text, "from %s to %s", name_of(element), name_of(target));
            IVREL_REPORT(AO_INVALID_RELATION, text);
        }
    }
    // The lists go only after link_all has run, since toLink holds bare pointers taken from the
    // pooled list.
    ObjectListDelete(candidates);
    ObjectListDelete(pooled);
    releaseRef(key);
    releaseRef(target);
    releaseRef(reference);
}

// The references that instances of other elements hold to the element's
// instances not yet linked; those are marked linked afterwards.
void link_backward(Pass &pass)
{
    ApplElem *element = pass.element;
    // The caller's hold on the pool ended with its block, so this pass takes its own, kept until
    // it returns.
    HeldCollection heldPool(element->pool);
    ObjectList *pooled = COL_GetObjectList(element->pool, 0, -1);
    ObjectList *unlinked = nullptr;
    Sequence *ids = nullptr;
    try {
        std::vector<InstElem *> open;
        for (int32_t i = 0; pooled && i < pooled->count; ++i) {
            auto *instance = static_cast<InstElem *>(pooled->objects[i]);
            // Instances marked by an earlier pass are left out, both as candidates and from the id
            // set.
            if (instance && !(instance->flags & kIeLinked))
                open.push_back(instance);
        }
        const auto count = static_cast<int32_t>(open.size());
        if (count > 0) {
            // An id type other than DT_LONG is searched as DT_LONGLONG. Just one of the two arrays
            // below is filled, and it must match this type.
            const DataType idType = AE_GetIdDataType(element) == DT_LONG ? DT_LONG : DT_LONGLONG;
            std::vector<uint32_t> lows;
            std::vector<T_LONGLONG> wides;
            // This list has two uses: it gives the candidates for every referring element, and at
            // the end it names the instances to mark as linked. It therefore lives until the end
            // of the function.
            unlinked = ObjectListCreate(count);
            for (int32_t i = 0; unlinked && i < count; ++i) {
                ObjectListSet(unlinked, open[static_cast<size_t>(i)], i);
                const T_LONGLONG id = IE_GetId(open[static_cast<size_t>(i)]);
                if (idType == DT_LONG)
                    lows.push_back(id.low);
                else
                    wides.push_back(id);
            }
            const void *values = idType == DT_LONG ? static_cast<const void *>(lows.data()) : wides.data();
            // Without the list or the id set no referrer can be found, so the function leaves
            // before the marking below and the instances stay open.
            if (!unlinked || !(ids = SEQ_Create(idType, count, values, nullptr, 10))) {
                IVREL_REPORT(AO_NO_MEMORY, "AE_LinkInstElems");
                ObjectListDelete(unlinked);
                ObjectListDelete(pooled);
                return;
            }
        }
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_LinkInstElems");
        ObjectListDelete(unlinked);
        ObjectListDelete(pooled);
        return;
    }

    // With no open instance there is no id set, and the search for referrers is skipped.
    if (ids && element->references) {
        ObjectList *referring = nullptr;
        {
            // The hold covers only the taking of the list. The queries in the loop run after it is
            // let go.
            HeldCollection held(element->references);
            referring = COL_GetObjectList(element->references, 0, -1);
        }
        for (int32_t r = 0; referring && r < referring->count; ++r) {
            void *object = referring->objects[r];
            if (!object || getObjType(object) != OBJ_APPLREF)
                continue;
            auto *reference = static_cast<ApplRef *>(object);
            const int32_t relationship = AR_GetRelationship(reference);
            ApplAttr *applAttr = AR_GetApplAttr(reference);
            // A reference with no attribute or with a relationship outside 0 to 3 is passed over
            // silently here, whereas link_forward reports such a relationship.
            if (!applAttr || relationship < 0 || relationship > kLastRelationship) {
                releaseRef(applAttr);
                continue;
            }
            const int32_t position = AR_GetRefPos(reference);
            ApplElem *other = AA_GetApplElem(applAttr);
            if (other) {
                ObjectList *listed = nullptr;
                // A state that could not be put aside would be lost by
                // clearing it: that reference is not listed.
                SavedSelect *saved = nullptr;
                if (save_selection_state(other, &saved)) {
                    // Whatever the caller had selected on the other element is cleared first,
                    // otherwise it would narrow the search and referrers would be missed.
                    AE_SetSelection(other, nullptr);
                    AE_SetUserGroupObject(other, nullptr);
                    AE_ResetSelectInstElem(other);
                    AE_SelectInstElemByRef(other, nullptr);
                    if (AE_SelectInstElem(other, AA_GetName(applAttr, TRUE), kConditionInSet, ids))
                        listed = AE_ListInstElems(other);
                    // Restored whether or not the selection succeeded, as the state was already
                    // cleared.
                    AE_RestoreSelect(other, saved);
                }
                std::vector<InstElem *> referrers;
                try {
                    for (int32_t i = 0; listed && i < listed->count; ++i) {
                        if (listed->objects[i])
                            referrers.push_back(static_cast<InstElem *>(listed->objects[i]));
                    }
                } catch (const std::bad_alloc &) {
                    IVREL_REPORT(AO_NO_MEMORY, "AE_LinkInstElems");
                    referrers.clear();
                }
                // Here the roles are turned round: the listed instances hold the reference and the
                // open ones are the candidates. Matching is by id, because the set was built from
                // ids.
                if (!referrers.empty() && position >= 0)
                    link_all(referrers, position, relationship, unlinked, false);
                ObjectListDelete(listed);
            }
            releaseRef(other);
            releaseRef(applAttr);
        }
        ObjectListDelete(referring);
    }
    releaseRef(ids);
    // Every instance that was open is linked now, whether or not anything
    // refers to it.
    for (int32_t i = 0; unlinked && i < unlinked->count; ++i)
        pass.result = IE_SetLinked(static_cast<InstElem *>(unlinked->objects[i]), TRUE) != FALSE;
    ObjectListDelete(unlinked);
    ObjectListDelete(pooled);
}

}  // namespace

ObjectList *ivrel::list_in_set(ApplElem *element, const char *attrName, DataType type, const void *ids, int32_t count,
                               bool &failed) noexcept
{
    // Every path sets failed, so the caller need not initialise it. A null result with failed
    // false means that nothing matched.
    Sequence *set = SEQ_Create(type, count, ids, nullptr, 10);
    if (!set) {
        IVREL_EVENT();
        failed = true;
        return nullptr;
    }
    // A state that could not be put aside would be lost by clearing it.
    SavedSelect *saved = nullptr;
    if (!save_selection_state(element, &saved)) {
        releaseRef(set);
        failed = true;
        return nullptr;
    }
    AE_ResetSelectInstElem(element);
    AE_SetSelection(element, nullptr);
    AE_SetUserGroupObject(element, nullptr);
    AE_SelectInstElemByRef(element, nullptr);
    ObjectList *listed = nullptr;
    if (AE_SelectInstElem(element, attrName, kConditionInSet, set)) {
        // No list is an empty listing when what was reported says so.
        ReportWatch watch;
        // The watch must start before the listing, so that an older report is not taken for a
        // failure of this one.
        listed = AE_ListInstElems(element);
        const uint32_t code = ERR_GetLast();
        // A null list counts as failed only if something was reported meanwhile and the last code
        // is neither of the two that say nothing was found.
        failed = !listed && watch.reported() && code != AO_NO_INSTELEM && code != AO_NOT_FOUND;
    } else {
        failed = true;
    }
    AE_RestoreSelect(element, saved);
    releaseRef(set);
    return listed;
}

extern "C" IVREL_API ivbool AE_LinkInstElems(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    attach_unless_owner(element, element->owner);
    // An element already linked, or being linked further up the call chain, has nothing to do and
    // gives TRUE. The same holds for one without attributes or without a pool.
    if (!element->attributes || (element->flags & (kAeLinked | kAeLinking)) || !element->pool)
        return TRUE;
    // Everything connected to the element is taken at once, so that the
    // listings below run on elements this thread owns.
    if (Collection *connected = AE_GetConnected(element)) {
        // The element joins its own connections, so that the attach below covers it together with
        // them.
        COL_AppendObject(connected, element, TRUE);
        DetachObject(connected);
        AttachObjects(connected);
        COL_Delete(connected);
    }
    // Set before any instance is touched, so that a nested call for this element returns at once
    // instead of starting a second pass.
    element->flags |= kAeLinking;
    Pass pass{element};
    {
        HeldCollection heldAttributes(element->attributes);
        HeldCollection heldPool(element->pool);
        ObjectList *attributes = AE_ListAttributes(element);
        for (int32_t p = 0; attributes && p < attributes->count; ++p) {
            auto *applAttr = static_cast<ApplAttr *>(attributes->objects[p]);
            // The place in the attribute list also serves as the attribute's position within each
            // instance, so gaps in the list are skipped without renumbering.
            if (applAttr)
                link_forward(pass, applAttr, p);
        }
        ObjectListDelete(attributes);
    }
    if (pass.result)
        link_backward(pass);
    // Both flags change in one assignment. The element counts as linked even after a failed pass,
    // so a later call returns TRUE without trying again.
    element->flags = (element->flags & ~kAeLinking) | kAeLinked;
    return pass.result ? TRUE : FALSE;
}
