// ApplicationStructure: the instances behind an ASAM path and behind a list
// of {element id, instance id} entries.
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_instance_loading.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "varnek_application_element.h"

namespace {

using varnek::ApplicationStructures;
using varnek::traced;

// Two exported calls turn outside addresses into instance objects: one resolves a single ASAM
// path, the other a list of {element id, instance id} entries. Both work under the READ right of
// the session's user group and reach an instance through the wrapper of its application element.
// The list call runs in phases: it sorts the ids by element into `Wanted` entries, attaches the
// elements, puts a selection on each, lists what the selections find and then undoes them. A
// selection changes state on the kernel element itself, so the cleanup after the try block has to
// run on success and failure alike.
inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kEnvironmentBase = 1;
inline constexpr int32_t kSubmatrix = 38;
inline constexpr int32_t kLocalColumn = 39;
inline constexpr int32_t kInSet = 8;
inline constexpr float kEnvironmentVisibleFrom = 4.09f;

// The comparison is strict, so 4.09 itself already shows the environment. A structure without a
// session hides nothing.
bool environment_hidden(ApplicationStructure *structure) noexcept
{
    return structure->session && AoSession_GetOdsVersion(structure->session) < kEnvironmentVisibleFrom;
}

// One element of a GetInstancesById request: its kernel element and object
// and the ids asked of it, in the order of the entries (the fill position
// of its selection's values is the end of `ids`).
struct Wanted {
    ApplElem *kernel = nullptr;             // with a reference
    ApplicationElement *element = nullptr;  // with a reference
    // Held from `select_ids` until `unselect`, which puts it back on the element and gives the
    // reference up.
    UserGroup *previousGroup = nullptr;     // the element's group before the request, with a reference
    std::vector<int64_t> ids;
    bool touched = false;  // its selection state was changed
    // Set when `select_ids` succeeded; an entry without it is passed over when the instances are
    // listed.
    bool selected = false;
};

// The selection "GetInstanceById" of the element: the attribute derived
// from "id" IN the ids; false after a report.
bool select_ids(Wanted &wanted, UserGroup *group) noexcept
{
    ApplElem *kernel = wanted.kernel;
    wanted.previousGroup = AE_GetUserGroupObject(kernel);
    // Set before the first change to the element, so that a failure at any later step still brings
    // `unselect` into the cleanup.
    wanted.touched = true;
    // The old selection is cleared before the new one is built. The instances are reloaded only
    // when `GetInstanceCache()` yields nothing; a failed reload ends the attempt.
    if (!AE_ResetSelectInstElem(kernel) || !AE_SelectInstElemByRef(kernel, nullptr) ||
        !AE_SetUserGroupObject(kernel, group) || !(GetInstanceCache() || AE_ReLoadInstances(kernel, FALSE)))
        return false;
    // The attribute is looked up by its base name "id", because the selection needs the name the
    // application model gives it. Each step below runs only if the one before it gave an object,
    // so one missing piece ends with `made` false.
    ApplAttr *idAttribute = AE_GetApplAttrByBaseAttrName(kernel, "id", 1);
    const char *idName = idAttribute ? AA_GetName(idAttribute, TRUE) : nullptr;
    Selection *selection = idName ? SEL_Create("GetInstanceById") : nullptr;
    Sequence *values =
        selection ? SEQ_Create(DT_LONGLONG, static_cast<int32_t>(wanted.ids.size()), wanted.ids.data(), nullptr, 0)
                  : nullptr;
    const bool made = values && SEL_AppendItem(selection, idName, kInSet, values) && AE_SetSelection(kernel, selection);
    // These references belong to this function and are given back whether or not the selection was
    // set.
    if (values)
        releaseRef(values);
    if (selection)
        releaseRef(selection);
    if (idAttribute)
        releaseRef(idAttribute);
    return made;
}

// Leaves the element as the request found it: no selection, its own group.
void unselect(Wanted &wanted) noexcept
{
    // The group is put back only after the selection state was cleared, but the reference to it is
    // given up in either case.
    if (AE_ResetSelectInstElem(wanted.kernel))
        AE_SetUserGroupObject(wanted.kernel, wanted.previousGroup);
    if (wanted.previousGroup)
        UG_Delete(wanted.previousGroup);
    wanted.previousGroup = nullptr;
}

ObjectList *empty_list() noexcept
{
    // Created with room for one entry and then cut to a count of zero, so the caller gets a real
    // list and can tell "nothing asked" from a failure, which is null.
    ObjectList *list = ObjectListCreate(1);
    if (!list) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    list->count = 0;
    return list;
}

// Element ids are 32 bits wide here: the high word is ignored, and a missing id becomes 0.
int32_t low_word(const T_LONGLONG *id) noexcept { return id ? static_cast<int32_t>(id->low) : 0; }

int64_t whole(const T_LONGLONG *id) noexcept
{
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return id ? static_cast<int64_t>((static_cast<uint64_t>(id->high) << 32) | id->low) : 0;
}

}  // namespace

extern "C" {

VARNEK_API InstanceElement *ApplicationStructure_GetInstanceByAsamPath(ApplicationStructure *structure,
                                                                       const char *asamPath) noexcept
{
    // Declared first, so it is destroyed last, after the other locals of the call.
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_GetInstanceByAsamPath", varnek::print_as<ApplicationStructure_Print>,
                        structure);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (traced(5))
        IVREL_Debug("asamPath: %s\n", 0, asamPath ? asamPath : "NULL");
    InstanceElement *found = nullptr;
    // A structure without an environment ends in the same report as a path that leads nowhere.
    InstElem *instance = structure->env ? ENV_GetInstElemByAsamPath(structure->env, asamPath) : nullptr;
    ApplElem *kernel = instance ? IE_GetApplElem(instance) : nullptr;
    if (!instance || !kernel) {
        VARNEK_REPORT(AO_INVALID_ASAM_PATH, asamPath ? asamPath : "");
    } else {
        UserGroup *group = nullptr;
        // True with no group means no restriction, which is why the checks below run only when
        // there is a group.
        bool granted = varnek::rights_group(structure->session, group);
        if (granted && group)
            granted = UG_CheckApplElem(group, kernel, kRead) && UG_CheckInstElem(group, instance, kRead);
        if (group)
            UG_Delete(group);
        // Tested only once the rights are granted, so a refused caller gets no "Suppress
        // Environment" report.
        if (granted && AE_GetBeId(kernel) == kEnvironmentBase && environment_hidden(structure)) {
            VARNEK_REPORT(AO_NOT_FOUND, "Suppress Environment");
            granted = false;
        }
        if (granted) {
            if (ApplicationElement *element = ApplicationStructure_GetElementByIvrelApplElem(structure, kernel)) {
                found = ApplicationElement_GetInstanceByIvrelInstElem(element, instance);
                ApplicationElement_SetAllNewFlag(element);
                // The wrapper was needed only to reach the instance object, so its reference ends
                // here.
                ApplicationElement_Delete(element);
            }
        }
    }
    if (kernel) {
        // Detached while the reference still keeps the element alive; the release has to come
        // second.
        AE_Detach(kernel);
        releaseRef(kernel);
    }
    if (instance)
        releaseRef(instance);
    if (structure->env)
        DetachObject(structure->env);
    if (!found)
        VARNEK_EVENT();
    varnek::trace_return_object("ApplicationStructure_GetInstanceByAsamPath", varnek::print_as<InstanceElement_Print>,
                                found);
    return found;
}

// Answers with at most one object per entry, grouped by element and not in entry order: {5,10},
// {7,20}, {5,11} lists the instances of element 5 before those of 7. Unknown or unreadable
// elements and zero instance ids are left out, so the count may be below the number of entries.
// Null means failure.
VARNEK_API ObjectList *ApplicationStructure_GetInstancesById(ApplicationStructure *structure,
                                                             const ElemIdSequence *ieIds) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("ApplicationStructure_GetInstancesById", varnek::print_as<ApplicationStructure_Print>,
                        structure);
    VARNEK_CHECK(ApplicationStructures, structure, nullptr);
    if (traced(5)) {
        IVREL_Debug("ieIds: \n", 0);
        ElemIdSequencePrint(ieIds);
    }
    if (!ieIds) {
        VARNEK_REPORT(AO_INVALID_REQUEST, "ApplicationStructure_GetInstancesById: no ieIds");
        VARNEK_EVENT();
        return nullptr;
    }
    const int32_t n = ieIds->count;
    // A count of zero or less is a valid request for nothing; a positive count without entries is
    // an error.
    if (n <= 0 || !ieIds->sequence) {
        if (n <= 0)
            return empty_list();
        VARNEK_REPORT(AO_INVALID_REQUEST, "ApplicationStructure_GetInstancesById: no ieIds->entries");
        VARNEK_EVENT();
        return nullptr;
    }
    ObjectList *result = nullptr;
    std::vector<Wanted> wanted;
    Collection *toAttach = nullptr;
    UserGroup *group = nullptr;
    if (!varnek::rights_group(structure->session, group)) {
        VARNEK_EVENT();
        return nullptr;
    }
    try {
        // The elements named, in the order they first appear, each with the
        // ids asked of it.  An element that cannot be read adds nothing.
        std::unordered_map<int32_t, int32_t> slotOf;  // element id -> index in `wanted`, -1 left out
        toAttach = COL_Create("aeToAttach");
        // Thrown by hand so that a failed kernel allocation takes the same way out as a failed
        // vector or map growth.
        if (!toAttach)
            throw std::bad_alloc();
        int32_t previousId = 0;
        int32_t slot = -1;
        for (int32_t i = 0; i < n; ++i) {
            const ElemId &entry = ieIds->sequence[i];
            const int32_t elementId = low_word(entry.aid);
            // A run of entries for one element skips the map. The test for the first entry is
            // needed because an element id of 0 would equal the initial `previousId` and never be
            // looked up.
            if (i == 0 || elementId != previousId) {
                previousId = elementId;
                const auto known = slotOf.find(elementId);
                if (known != slotOf.end()) {
                    slot = known->second;
                } else {
                    slot = -1;
                    ApplElem *kernel = structure->env ? ENV_GetApplElemById(structure->env, elementId) : nullptr;
                    if (kernel) {
                        // The element and what a selection on it may reach.
                        const int32_t base = AE_GetBeId(kernel);
                        ObjectList *reach = (base == kSubmatrix || base == kLocalColumn)
                                                ? ENV_ListLocalColumnApplElems(structure->env)
                                                : AE_ListConnected(kernel);
                        // Collected before the rights check, so an element the group may not read
                        // is attached as well.
                        COL_AppendObject(toAttach, kernel, TRUE);
                        COL_AppendObjectList(toAttach, reach, TRUE);
                        ObjectListDelete(reach);
                        if (!group || UG_CheckApplElem(group, kernel, kRead)) {
                            // The entry is made before it takes the kernel
                            // element over: a failed growth still gives the
                            // element back.
                            try {
                                wanted.emplace_back();
                            } catch (...) {
                                releaseRef(kernel);
                                throw;
                            }
                            wanted.back().kernel = kernel;
                            // Null marks the reference as moved into `wanted`; otherwise the
                            // release below would give it up a second time.
                            kernel = nullptr;
                            // An index and not a pointer, because growing the vector moves its
                            // entries.
                            slot = static_cast<int32_t>(wanted.size()) - 1;
                        }
                    }
                    if (kernel)
                        releaseRef(kernel);
                    // A refused element is remembered too, as -1, so later entries for it cost no
                    // second lookup or rights check.
                    slotOf.emplace(elementId, slot);
                }
            }
            const int64_t id = whole(entry.iid);
            // Zero is also what `whole` makes of a missing instance id.
            if (slot >= 0 && id != 0)
                wanted[static_cast<size_t>(slot)].ids.push_back(id);
        }
        // One call attaches the elements of all entries before the first selection;
        // `DetachObjects` at the end is its counterpart.
        AttachObjects(toAttach);
        for (Wanted &one : wanted) {
            // An element left without ids is never selected, so its state stays untouched and it
            // needs no `unselect`.
            if (one.ids.empty())
                continue;
            one.selected = select_ids(one, group);
            if (one.selected)
                one.element = ApplicationStructure_GetElementByIvrelApplElem(structure, one.kernel);
        }
        // One listing per element, grouped by element in first-seen order.
        if (!(result = ObjectListCreate(n)))
            throw std::bad_alloc();
        int32_t filled = 0;
        bool reported = false;
        for (Wanted &one : wanted) {
            if (!one.selected || !one.element)
                continue;
            ObjectList *listed = AE_ListInstElems(one.kernel);
            for (int32_t i = 0; listed && i < listed->count; ++i) {
                auto *instance = static_cast<InstElem *>(listed->objects[i]);
                if (!instance)
                    continue;
                // The list has room for n objects. The break leaves only this element's loop; the
                // next element with an instance arrives here again, and `reported` keeps the
                // message to one. The first n objects are still returned.
                if (filled == n) {
                    if (!reported)
                        VARNEK_REPORT(AO_IMPLEMENTATION_PROBLEM, "More instances found then requested.");
                    reported = true;
                    break;
                }
                if (InstanceElement *object = ApplicationElement_GetInstanceByIvrelInstElem(one.element, instance))
                    result->objects[filled++] = object;
            }
            ObjectListDelete(listed);
        }
        // Cuts the list from its capacity n to the entries really filled.
        result->count = filled;
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        ObjectListDelete(result);
        result = nullptr;
    }
    // Order matters: `unselect` works on the kernel element, so it comes before the release, and
    // the elements are detached only after their selections are gone.
    for (Wanted &one : wanted) {
        if (one.touched)
            unselect(one);
        if (one.element)
            ApplicationElement_Delete(one.element);
        releaseRef(one.kernel);
    }
    if (group)
        UG_Delete(group);
    if (toAttach) {
        DetachObjects(toAttach);
        COL_Delete(toAttach);
    }
    if (!result)
        VARNEK_EVENT();
    if (traced(4)) {
        IVREL_Debug("Return ApplicationStructure_GetInstancesById():\n", 0);
        ObjectListPrint(result);
    }
    return result;
}

}  // extern "C"
