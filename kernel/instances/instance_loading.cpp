// Loading an element's instances through the storage driver, single objects
// through it, the next free instance id and the dropping of stored instances.
#include <cstdio>
#include <cstdlib>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_elem.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_linking.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "ivrel_value_compare.h"

using namespace ivrel;

namespace {

constexpr const char *kElement = "Application element";
constexpr const char *kWrongElement = "expected: AE, input: %d";
constexpr int32_t kConditionGreater = 4;
constexpr uint32_t kDriverFilters = 0x1;
constexpr uint32_t kDriverEvaluatesSelections = 0x4;
constexpr uint32_t kDriverLoadsLargeValues = 0x80;
constexpr uint32_t kDriverChecksIdLists = 0x100;
constexpr int32_t kMeasurementBase = 3;
constexpr int32_t kSubmatrixBase = 38;
constexpr int32_t kLocalColumnBase = 39;

const char *name_of(const ApplElem *element) { return element->name ? element->name : ""; }

uint64_t whole(T_LONGLONG id) { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

T_LONGLONG split(uint64_t id) { return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}; }

void set_flag(ApplElem *element, uint32_t flag, bool on)
{
    element->flags = on ? (element->flags | flag) : (element->flags & ~flag);
}

// Notes whether the pool is empty, so that the adds of the coming load skip
// their duplicate test; an element that checks ids always has the mark
// cleared instead (one left from before the setting took effect would
// otherwise skip the test).
void note_pool_emptiness(ApplElem *element)
{
    const bool empty = !element->pool || COL_GetCount(element->pool) == 0;
    set_flag(element, kAePoolWasEmpty, empty && !(element->flags & kAeCheckIdAlways));
}

// With the parent-attach bit, the element, the elements of the reference
// instances and the father chain are attached together with the environment.
void attach_for_load(ApplElem *element)
{
    if (!(element->flags & kAeParentAttach)) {
        attach_unless_owner(element, element->owner);
        return;
    }
    Collection *together = COL_Create("aeToAttach");
    if (!together) {
        attach_unless_owner(element, element->owner);
        return;
    }
    COL_AppendObject(together, element, TRUE);
    ApplElem *current = element;
    increaseRef(current);
    while (current && (current->flags & kAeParentAttach)) {
        if (current->selectByRefInstance) {
            ApplElem *referenced = IE_GetApplElem(static_cast<InstElem *>(current->selectByRefInstance));
            COL_AppendObject(together, referenced, TRUE);
            releaseRef(referenced);
        }
        bool failed = false;
        ApplElem *father = father_of(current, failed);
        COL_AppendObject(together, father, TRUE);
        releaseRef(current);
        current = father;
    }
    releaseRef(current);
    COL_AppendObject(together, element->environment, TRUE);
    DetachObject(together);
    AttachObjects(together);
    COL_Delete(together);
}

// Sorts the pool in id order and gives the id of its last instance (0 for
// none).
uint64_t greatest_pooled_id(ApplElem *element)
{
    Collection *pool = ivrel::element_pool(element);
    if (!pool)
        return 0;
    HeldCollection held(pool);
    COL_Sort(pool, nullptr);
    uint64_t id = 0;
    if (InstElem *last = static_cast<InstElem *>(COL_MoveToBottom(pool))) {
        id = whole(IE_GetId(last));
        releaseRef(last);
    }
    releaseRef(pool);
    return id;
}

// A selection "attrListSel" of every attribute of the element (N:M
// references left out), carrying the element's select item as its one
// condition, set on the element; the element's select item is cleared.
// nullptr after the reports when it cannot be made.
Selection *own_value_list_selection(ApplElem *element)
{
    Selection *selection = SEL_Create("attrListSel");
    if (!selection)
        return nullptr;
    bool made = true;
    if (ObjectList *attributes = AE_ListAttributes(element)) {
        for (int32_t i = 0; made && i < attributes->count; ++i) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[i]);
            ApplRef *reference = AA_GetReference(attribute);
            if (!reference || !AR_isNtoMReference(reference))
                made = SEL_AppendSelectedAttr(selection, attribute) != FALSE;
            releaseRef(reference);
        }
        ObjectListDelete(attributes);
    }
    const ElemSelectItem &item = element->selectItem;
    if (made && item.attrName) {
        made = SEL_AppendItem(selection, item.attrName, item.condition, item.value) != FALSE;
        if (made)
            AE_SetSelectItem(element, nullptr);
    }
    made = made && AE_SetSelection(element, selection);
    releaseRef(selection);  // the element holds it
    return made ? selection : nullptr;
}

// Sets or clears the in-pool mark of every instance of the collection.
void set_in_pool_marks(Collection *pool, bool inPool)
{
    COL_Loop(
        pool,
        [](void *member, void *argument) noexcept -> ivbool {
            if (member && getObjType(member) == OBJ_INSTELEM) {
                auto *instance = static_cast<InstElem *>(member);
                if (*static_cast<bool *>(argument))
                    instance->flags |= kIeInPool;
                else
                    instance->flags &= ~kIeInPool;
            }
            return TRUE;
        },
        &inPool, 0, 0);
}

}  // namespace

extern "C" IVREL_API ivbool AE_LoadObject(ApplElem *element, void *object) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    if (!element->driver) {
        IVREL_REPORT(AO_NO_DRIVER, name_of(element));
        return FALSE;
    }
    // An instance that had no submatrices before the load and holds some
    // after a failed one holds only those the driver got to: they are
    // dropped, so that the next load asks for all of them again instead of
    // taking the part for the whole.
    auto *instance = object && getObjType(object) == OBJ_INSTELEM ? static_cast<InstElem *>(object) : nullptr;
    const bool hadSubMats = instance && instance->subMats;
    if (!DRV_GetObject(element->driver, element->environment, object)) {
        if (instance && !hadSubMats && instance->subMats)
            IE_ClearSubMat(instance);
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool AE_LoadInstances(ApplElem *element, ivbool link) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    attach_for_load(element);
    ivbool result = TRUE;
    if (element->flags & kAeVirtual) {
        // Made from the measurement data on every load: the loaded bits stay
        // clear.
        note_pool_emptiness(element);
        result = AE_LoadVirtual(element);
        element->flags &= ~kAePoolWasEmpty;
    } else if (!(element->flags & kAeLoadable)) {
        // No store holds instances of it yet (a new element of a model
        // change, not committed): the pool holds every one there is.
    } else if (!(element->flags & (kAeLoaded | kAeAllLoaded | kAeInstancesLoaded))) {
        if (!element->driver) {
            IVREL_REPORT(AO_NO_DRIVER, name_of(element));
            result = FALSE;
        } else {
            element->flags |= kAeInstancesLoaded;
            if (!element->pool) {
                if (Collection *pool = make_instance_pool(element))
                    DetachObject(pool);
            }
            InstElem *reference = static_cast<InstElem *>(element->selectByRefInstance);
            if (!reference || !IE_IsNew(reference)) {
                Collection *pool = element->pool;
                AttachObject(pool);
                element->flags |= kAePoolHeldByLoader;
                note_pool_emptiness(element);
                {
                    // The element's attribute list is read for every
                    // instance the driver makes: taken once for the load.
                    HeldCollection attributes(element->attributes);
                    result = DRV_GetObject(element->driver, element->environment, element);
                }
                DetachObject(pool);
                element->flags &= ~(kAePoolHeldByLoader | kAePoolWasEmpty);
            }
            element->flags &= ~kAeInstancesLoaded;
            if (result) {
                element->flags |= kAeLoaded;
                if (!element->selectItem.attrName && !element->selection && !element->userGroup &&
                    !element->selectByRefInstance)
                    element->flags |= kAeAllLoaded;
                else if (!(element->driverSelection & kDriverFilters))
                    element->flags &= ~kAeAllLoaded;
            }
        }
    }
    if (link && element->pool) {
        if (!result) {
            IVREL_EVENT();
            return FALSE;
        }
        if (!(element->flags & kAeLinked))
            result = AE_LinkInstElems(element);
    }
    if (!result)
        IVREL_EVENT();
    return result;
}

extern "C" IVREL_API ivbool AE_ReLoadInstances(ApplElem *element, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    if (!(element->flags & kAeLoadable))
        return TRUE;
    attach_unless_owner(element, element->owner);
    element->flags &= ~(kAeLoaded | kAeAllLoaded);
    if (Collection *old = element->pool) {
        AttachObject(old);
        ivrel::set_list(element, element->pool, nullptr);
        COL_Sort(old, nullptr);
        const uint32_t wasEmpty = element->flags & kAePoolWasEmpty;
        set_flag(element, kAePoolWasEmpty, !(element->flags & kAeCheckIdAlways));
        const int32_t count = COL_GetCount(old);
        // The old pool's instances leave it; those kept are marked again by
        // their add to the new pool.
        set_in_pool_marks(old, false);
        bool kept = true;
        for (int32_t i = 0; i < count && kept; ++i) {
            InstElem *instance = static_cast<InstElem *>(COL_MoveAbsolute(old, i));
            if (instance && (!IE_IsStored(instance) || instance == element->selectByRefInstance))
                kept = AE_AddInstElem(element, instance, TRUE) != FALSE;
            releaseRef(instance);
        }
        if (!kept) {
            set_in_pool_marks(old, true);
            // An instance that is not stored exists only here: rather than
            // lose it, the element keeps its old pool, stored ones and all.
            Collection *partial = element->pool;
            ivrel::set_list(element, element->pool, old);
            element->flags = (element->flags & ~kAePoolWasEmpty) | wasEmpty;
            releaseRef(partial);
            DetachObject(old);
            IVREL_EVENT();
            return FALSE;
        }
        DetachObject(old);
        releaseRefThread(old);
    }
    const int32_t base = AE_GetBeId(element);
    const int32_t cascade = base == kMeasurementBase ? kSubmatrixBase : base == kSubmatrixBase ? kLocalColumnBase : 0;
    if (cascade && element->environment) {
        ObjectList *elements = ENV_ListApplElemsByBeId(element->environment, cascade);
        const int32_t count = ObjectListGetCount(elements);
        for (int32_t i = 0; i < count; ++i) {
            ApplElem *other = static_cast<ApplElem *>(elements->objects[i]);
            if (other && AE_IsVirtual(other))
                AE_ReLoadInstances(other, flag);
        }
        ObjectListDelete(elements);
    }
    return TRUE;
}

extern "C" IVREL_API T_LONGLONG AE_LoadNextId(ApplElem *element) noexcept
{
    const T_LONGLONG none{0, 0};
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, none);
    attach_unless_owner(element, element->owner);
    const uint16_t setting = ENV_GetLoadNextId(element->environment);
    if (setting == 1)
        return none;
    if (setting != 2) {
        IVREL_EVENT();
        return none;
    }
    // The next id must lie above every stored instance of the element, not
    // only above those the caller's selection state leaves visible (a
    // select-by-reference instance, a user group): the state is put aside
    // for the search and comes back after it.
    const bool stateSet =
        element->selectItem.attrName || element->selection || element->userGroup ||
        (element->selectByRefInstance && !IE_IsWaitingForDelete(static_cast<InstElem *>(element->selectByRefInstance)));
    SavedSelect *saved = AE_SaveSelect(element);
    if (stateSet && !saved) {
        IVREL_EVENT();  // without the state kept, searching would lose it
        return none;
    }
    AE_ResetSelectInstElem(element);
    AE_SelectInstElemByRef(element, nullptr);
    AE_SetUserGroupObject(element, nullptr);

    if (whole(element->nextInstanceId) == 0) {
        if (!AE_LoadInstances(element, FALSE))
            IVREL_EVENT();
        element->nextInstanceId = split(greatest_pooled_id(element));
    }
    // A search of the store that cannot be finished leaves the greatest
    // stored id unknown: no id is handed out then, since one that collides
    // with a stored instance would overwrite it.
    bool searchFailed = false;
    if (!(element->flags & kAeVirtual) && (element->flags & kAeLoadable)) {
        AE_UpdateAttrPos(element);
        const int32_t position = element->attrPos[kAePosId];
        ApplAttr *attribute = position >= 0 ? AE_GetApplAttrByPos(element, position) : nullptr;
        for (bool more = attribute != nullptr; more;) {
            const int32_t low = static_cast<int32_t>(element->nextInstanceId.low);
            Generic *value = GEN_Create(DT_LONG, &low, nullptr);
            more = value && AE_SelectInstElem(element, AA_GetName(attribute, TRUE), kConditionGreater, value);
            releaseRef(value);
            if (more && !GetInstanceCache())
                AE_ReLoadInstances(element, FALSE);
            if (!more || !AE_LoadInstances(element, FALSE)) {
                searchFailed = true;
                break;
            }
            const uint64_t greatest = greatest_pooled_id(element);
            more = greatest > whole(element->nextInstanceId);
            if (more)
                element->nextInstanceId = split(greatest);
        }
        releaseRef(attribute);
    }
    AE_ResetSelectInstElem(element);
    T_LONGLONG next = none;
    if (!searchFailed) {
        element->nextInstanceId = split(whole(element->nextInstanceId) + 1);
        next = element->nextInstanceId;
    }
    if (!AE_RestoreSelect(element, saved) || searchFailed)
        IVREL_EVENT();
    return next;
}

extern "C" IVREL_API ObjectList *AE_ListInstances(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, nullptr);
    if (!AE_LoadInstances(element, TRUE)) {
        IVREL_EVENT();
        return nullptr;
    }
    IVREL_REPORT(AO_NOT_IMPLEMENTED, "AE_ListInstances");
    return nullptr;
}

namespace {

// The element's listing for its value lists (`list` gives it: the
// element's listing, or the kernel's evaluation of its selection).
// `failed` when it gave none for another cause than that nothing matched
// (its own AO_NO_INSTELEM): a listing that could not be made must not pass
// for an empty one; an element without a driver has nothing stored, so its
// listing's AO_NO_DRIVER (`storeless`) is no failure either.  Only the
// listing's reports count; when it reports nothing the thread's earlier
// report stands.
template <class List>
ObjectList *listing_for_values(List list, bool &failed, bool storeless = false)
{
    ThreadErrorRecord *record = ERR_GetThreadError();
    // The thread's own part of its record only: other threads read the
    // record's thread id as they look for theirs.
    ivrel::ReportState before;
    if (record) {
        before.keep(*record);
        record->occurred = 0;
        record->lastCode = ERR_NO_LAST_CODE;
    }
    ObjectList *listed = list();
    failed = !listed &&
             (!record || (record->lastCode != AO_NO_INSTELEM && !(storeless && record->lastCode == AO_NO_DRIVER)));
    if (record && !record->occurred)
        before.restore(*record);
    else if (record && before.occurred())
        record->occurred = 1;
    return listed;
}

}  // namespace

extern "C" IVREL_API ivbool AE_LoadAttrValueList(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    attach_unless_owner(element, element->owner);
    if (!element->pool) {
        if (Collection *pool = make_instance_pool(element))
            DetachObject(pool);
    }
    Collection *pool = element->pool;
    HeldCollection held(pool);

    auto *selection = static_cast<Selection *>(element->selection);
    if (!selection && !(selection = own_value_list_selection(element))) {
        IVREL_EVENT();
        return FALSE;
    }
    increaseRef(selection);  // the element's may be replaced while the lists are filled

    ivbool result = TRUE;
    if (element->driver) {
        auto *reference = static_cast<InstElem *>(element->selectByRefInstance);
        if (!reference || !IE_IsNew(reference)) {
            element->flags |= kAePoolHeldByLoader;
            note_pool_emptiness(element);
            const uint32_t word = AE_GetDriverSelection(element);
            if (word & (kDriverLoadsLargeValues | kDriverChecksIdLists)) {
                element->flags |= kAeInstancesLoaded;
                result = DRV_GetObject(element->driver, element->environment, element);
            } else if (word & kDriverEvaluatesSelections) {
                bool failed = false;
                ObjectList *list = listing_for_values([element] { return AE_ListInstElems(element); }, failed);
                result = !failed && SEL_CreateAttrList(selection, element, list);
                ObjectListDelete(list);
            } else {
                element->flags |= kAeInstancesLoaded;
                bool failed = false;
                ObjectList *list = listing_for_values([&] { return SEL_Execute(selection, element, TRUE); }, failed);
                // Nothing matched: success, the columns empty.
                if (!list && !failed)
                    ERR_Reset();
                result = !failed;
                ObjectListDelete(list);
            }
            element->flags &= ~(kAePoolHeldByLoader | kAePoolWasEmpty | kAeInstancesLoaded);
        }
    } else if (AE_GetDriverSelection(element) & kDriverEvaluatesSelections) {
        bool failed = false;
        ObjectList *list = listing_for_values([&] { return SEL_Execute(selection, element, TRUE); }, failed, true);
        if (!list && !failed)
            ERR_Reset();
        result = !failed;
        ObjectListDelete(list);
    } else {
        bool failed = false;
        ObjectList *list = listing_for_values([element] { return AE_ListInstElems(element); }, failed, true);
        result = !failed && SEL_CreateAttrList(selection, element, list);
        ObjectListDelete(list);
    }
    releaseRef(selection);
    if (!result)
        IVREL_EVENT();
    return result;
}

extern "C" IVREL_API ivbool AE_SetAllLoaded(ApplElem *element, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    attach_unless_owner(element, element->owner);
    set_flag(element, kAeAllLoaded, flag != 0);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_SetLoadable(ApplElem *element, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    attach_unless_owner(element, element->owner);
    set_flag(element, kAeLoadable, flag != 0);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_ListingLoads(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongElement, FALSE);
    const uint32_t flags = element->flags;
    return element->driver && (flags & kAeLoadable) && !(flags & kAeVirtual) &&
                   !(flags & (kAeLoaded | kAeAllLoaded | kAeInstancesLoaded))
               ? TRUE
               : FALSE;
}

extern "C" IVREL_API uint32_t AE_GetDriverSelection(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, "ApplElem", kWrongElement, 0);
    if (element->driverSelection == 0 && element->environment)
        element->driverSelection = ENV_GetDriverSelection(element->environment);
    return element->driverSelection;
}

extern "C" IVREL_API ivbool AE_SetDriverSelection(ApplElem *element, uint32_t word) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, "ApplElem", kWrongElement, FALSE);
    element->driverSelection = word;
    return TRUE;
}
