// The selection state of an application element: the select item, the
// selection, the select-by-reference instance and the user group, their
// saving and restoring, and the listing of the instances the state admits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/appl_elem.h"
#include "internal/collection_scope.h"
#include "internal/object_check.h"
#include "internal/owner_thread.h"
#include "internal/report.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"

using namespace ivrel;

namespace {

constexpr const char *kElement = "Application element";
constexpr const char *kWrongSetter = "Expected: AE, input: %d";
constexpr const char *kWrongSaved = "expected: AE, input: %d";
constexpr int32_t kConditionEqual = 1;
constexpr int32_t kConditionPattern = 13;
constexpr uint32_t kDriverFilters = 0x1;  // driver selection word: the kernel filters
constexpr int32_t kLocalColumnBase = 39;

const char *name_of(const ApplElem *element) { return element->name ? element->name : ""; }

// Unless the element checks ids always, notes whether its pool is empty.
void note_pool_emptiness(ApplElem *element)
{
    // Without a pool the flag keeps its former value.
    if ((element->flags & kAeCheckIdAlways) || !element->pool)
        return;
    if (COL_GetCount(element->pool) == 0)
        element->flags |= kAePoolWasEmpty;
    else
        element->flags &= ~kAePoolWasEmpty;
}

// Also takes half-filled records: calloc zeroes the fields that AE_SaveSelect did not reach, and
// AE_RestoreSelect clears those whose content it moved to the element.
void free_saved(SavedSelect *saved)
{
    std::free(saved->attrName);
    releaseRef(saved->value);
    releaseRef(saved->selection);
    releaseRef(saved->reference);
    std::free(saved->relationName);
    releaseRef(saved->userGroup);
    std::free(saved);
}

// The element's attribute of that base name, with a reference; nullptr when
// it has none.
ApplAttr *attribute_by_base(ApplElem *element, const char *baseName)
{
    const int32_t position = AE_GetApplAttrPosByBaseAttrName(element, baseName, 1);
    return position < 0 ? nullptr : AE_GetApplAttrByPos(element, position);
}

// Common part of the two selections by name, which differ only in the condition. The caller's name
// ends up in a string value compared with the attribute whose base name is "name", whatever that
// attribute is called in the element.
ivbool select_by_name(ApplElem *element, const char *name, int32_t condition)
{
    attach_unless_owner(element, element->owner);
    // No name or a lone "*" asks for all instances, so the state is reset instead of matched. This
    // holds for the variant without wildcards too.
    if (!name || std::strcmp(name, "*") == 0)
        return AE_ResetSelectInstElem(element);
    ApplAttr *attribute = attribute_by_base(element, "name");
    Generic *value = attribute ? GEN_Create(DT_STRING, name, nullptr) : nullptr;
    const ivbool selected = value && AE_SelectInstElem(element, AA_GetName(attribute, TRUE), condition, value);
    // AE_SelectInstElem took its own reference to the value if it stored it, so the local one can
    // go in either case.
    releaseRef(value);
    releaseRef(attribute);
    if (!selected)
        IVREL_EVENT();
    return selected;
}

}  // namespace

// Orders two objects: the same object is equal to itself, nullptr comes before any object, and
// objects of different types are ordered by type number. Contents are compared for generics and
// sequences only; two distinct objects of another common type are reported and give -1, so
// AE_SelectInstElem treats them as different.
extern "C" IVREL_API int32_t ObjectCompare(void *first, void *second) noexcept
{
    if (first == second)
        return 0;
    if (!first || !second)
        return first ? 1 : -1;
    const int32_t a = static_cast<int32_t>(getObjType(first)), b = static_cast<int32_t>(getObjType(second));
    if (a != b)
        return a - b;
    if (a == OBJ_GENERIC)
        return GEN_Compare(static_cast<Generic *>(first), static_cast<Generic *>(second));
    if (a == OBJ_SEQUENCE)
        return SEQ_Compare(static_cast<Sequence *>(first), static_cast<Sequence *>(second));
    char text[64];
    std::snprintf(text, sizeof text, "Expected: ANY, input: %d", a);
    IVREL_REPORT(AO_WRONG_OBJECT, text);
    return -1;
}

// Sets the element's one select item: attribute name, condition and value. The name is copied and
// the value shared by reference. A selection set on the element is left alone.
extern "C" IVREL_API ivbool AE_SelectInstElem(ApplElem *element, const char *attrName, int32_t condition,
                                              void *value) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    // Setting the same item again keeps kAeLoaded. A stored value is required for that, because
    // AE_ResetSelectInstElem leaves the old condition number in place and it must not count as a
    // match by itself.
    const bool same = condition == element->selectItemCondition && element->selectItemValue &&
                      strcasecompare(element->selectItemName, attrName) == 0 &&
                      ObjectCompare(element->selectItemValue, value) == 0;
    if (!same) {
        // The copy is made before anything changes. If it fails, the old item stays whole, and
        // attrName may even be the element's own string, as AE_GetSelectAttrName hands it out when
        // shared.
        char *copy = attrName ? strclone(attrName) : nullptr;
        if (attrName && !copy)
            return FALSE;
        std::free(element->selectItemName);
        element->selectItemName = copy;
        // The new reference is taken before the old one is given back, since both may be the same
        // object, for instance when only the condition changes.
        increaseRef(value);
        releaseRef(element->selectItemValue);
        element->selectItemValue = value;
        element->selectItemCondition = condition;
        // The instances loaded so far belong to another select item, so the element no longer
        // counts as loaded.
        element->flags &= ~kAeLoaded;
    }
    note_pool_emptiness(element);
    return TRUE;
}

// Selects by equality with the attribute whose base name is "id". Without such an attribute no
// value is made and the call returns FALSE.
extern "C" IVREL_API ivbool AE_SelectInstElemById(ApplElem *element, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    ApplAttr *attribute = attribute_by_base(element, "id");
    Generic *value = nullptr;
    if (attribute) {
        // The value is created in the attribute's own data type: a DT_LONG attribute gets a 32-bit
        // value, any other a 64-bit one. As an example, high 1 with low 0 is 4294967296 in the
        // 64-bit case.
        const AO_Id whole = LongLongToAO_Id(id.low, id.high);
        if (AA_GetDataType(attribute) == DT_LONG) {
            const int32_t low = AO_IdToInt4(whole);
            value = GEN_Create(DT_LONG, &low, nullptr);
        } else {
            const int64_t wide = AO_IdToLongLong(whole);
            value = GEN_Create(DT_LONGLONG, &wide, nullptr);
        }
    }
    const ivbool selected = value && AE_SelectInstElem(element, AA_GetName(attribute, TRUE), kConditionEqual, value);
    releaseRef(value);
    releaseRef(attribute);
    if (!selected)
        IVREL_EVENT();
    return selected;
}

extern "C" IVREL_API ivbool AE_SelectInstElemByName(ApplElem *element, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    // The pattern condition lets the name contain wildcards.
    return select_by_name(element, name, kConditionPattern);
}

extern "C" IVREL_API ivbool AE_SelectInstElemByNameNoWildCard(ApplElem *element, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    // Plain equality: wildcard characters within a longer name are compared as they stand.
    return select_by_name(element, name, kConditionEqual);
}

// Clears the select-by-reference instance when given nullptr. An instance is accepted only if it
// is the one already set; a different one is reported as not implemented and leaves the state as
// it was.
extern "C" IVREL_API ivbool AE_SelectInstElemByRef(ApplElem *element, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    if (!instance) {
        if (void *previous = element->selectByRefInstance) {
            // The field is cleared before the reference is given back, so the element never points
            // to an instance it no longer holds.
            element->selectByRefInstance = nullptr;
            releaseRef(previous);
        }
        element->flags &= ~kAeLoaded;
        note_pool_emptiness(element);
        return TRUE;
    }
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, "Instance element", "Expected: IE, input: %d", FALSE);
    if (element->selectByRefInstance == instance)
        return TRUE;
    IVREL_REPORT(AO_NOT_IMPLEMENTED, "Selection of instances by reference");
    return FALSE;
}

// Clears the select item and the selection. The select-by-reference instance and the user group
// stay, so AE_RestoreSelect has to clear the instance separately.
extern "C" IVREL_API ivbool AE_ResetSelectInstElem(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    // Each part drops kAeLoaded only if there was something to clear; resetting an element that
    // has no selection state does not make it count as unloaded.
    if (element->selectItemName) {
        std::free(element->selectItemName);
        element->selectItemName = nullptr;
        element->flags &= ~kAeLoaded;
    }
    if (void *value = element->selectItemValue) {
        element->selectItemValue = nullptr;
        releaseRef(value);
        element->flags &= ~kAeLoaded;
    }
    if (void *selection = element->selection) {
        element->selection = nullptr;
        releaseRef(selection);
        element->flags &= ~kAeLoaded;
    }
    note_pool_emptiness(element);
    return TRUE;
}

// Replaces the element's selection, sharing the new one by reference; nullptr removes it. The
// select item is not touched, which is what lets SEL_Execute take the selection off and go on with
// select items alone.
extern "C" IVREL_API ivbool AE_SetSelection(ApplElem *element, void *selection) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    // Taken before the old reference is released, so setting the selection that is already there
    // cannot free it.
    increaseRef(selection);
    void *old = element->selection;
    element->selection = selection;
    releaseRef(old);
    // Only removing the selection clears this flag; setting one leaves it as it is.
    if (!selection)
        element->flags &= ~kAeInstancesLoaded;
    note_pool_emptiness(element);
    return TRUE;
}

// Records the selection state for AE_RestoreSelect without changing the element. Names are copied
// and objects kept by reference, so the record stays valid while the element's state is altered.
// An element with nothing set gives nullptr, which AE_RestoreSelect takes as a request to clear.
extern "C" IVREL_API SavedSelect *AE_SaveSelect(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    InstElem *reference = static_cast<InstElem *>(element->selectByRefInstance);
    // An instance waiting for delete is treated as not set, so the record does not keep it alive.
    const bool liveReference = reference && !IE_IsWaitingForDelete(reference);
    if (!element->selectItemName && !element->selection && !liveReference && !element->userGroup)
        return nullptr;
    auto *saved = static_cast<SavedSelect *>(std::calloc(1, sizeof(SavedSelect)));
    if (!saved) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_SaveSelect");
        return nullptr;
    }
    if (element->selectItemName) {
        // Nothing but the record itself is held yet, so plain free is enough here; the later
        // failure has references to give back and needs free_saved.
        if (!(saved->attrName = strclone(element->selectItemName))) {
            std::free(saved);
            return nullptr;
        }
        saved->condition = element->selectItemCondition;
        saved->value = element->selectItemValue;
        increaseRef(saved->value);
    }
    saved->selection = element->selection;
    increaseRef(saved->selection);
    if (liveReference) {
        saved->reference = reference;
        increaseRef(reference);
        if (element->selectByRefRelation && !(saved->relationName = strclone(element->selectByRefRelation))) {
            free_saved(saved);
            return nullptr;
        }
    }
    saved->userGroup = element->userGroup;
    increaseRef(saved->userGroup);
    return saved;
}

// Puts back a state from AE_SaveSelect in the order select item, selection, reference, user group;
// the first step that fails ends the sequence with FALSE. Once the element has passed its check
// the record is used up, whatever the outcome, and must not be restored twice.
extern "C" IVREL_API ivbool AE_RestoreSelect(ApplElem *element, SavedSelect *saved) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, FALSE);
    // A missing record stands for an empty state: the item, the selection and the reference are
    // cleared.
    if (!saved) {
        AE_ResetSelectInstElem(element);
        return AE_SelectInstElemByRef(element, nullptr);
    }
    ivbool result = TRUE;
    if (saved->attrName) {
        // The saved item goes back as it is (the record is freed below), as
        // AE_SelectInstElem would set it but without a copy that could fail
        // and leave the state lost.
        attach_unless_owner(element, element->owner);
        // An unchanged item keeps kAeLoaded, by the same test as in AE_SelectInstElem.
        const bool same = saved->condition == element->selectItemCondition && element->selectItemValue &&
                          strcasecompare(element->selectItemName, saved->attrName) == 0 &&
                          ObjectCompare(element->selectItemValue, saved->value) == 0;
        if (!same) {
            std::free(element->selectItemName);
            // Name and value move from the record to the element with the reference they carry, so
            // no count is raised. Clearing the record's fields keeps free_saved from releasing
            // them a second time.
            element->selectItemName = saved->attrName;
            saved->attrName = nullptr;
            releaseRef(element->selectItemValue);
            element->selectItemValue = saved->value;
            saved->value = nullptr;
            element->selectItemCondition = saved->condition;
            element->flags &= ~kAeLoaded;
        }
        note_pool_emptiness(element);
    } else {
        result = AE_ResetSelectInstElem(element);
    }
    // The selection is shared again instead of moved: AE_SetSelection takes its own reference and
    // free_saved gives back the record's.
    if (result)
        result = AE_SetSelection(element, saved->selection);
    if (result) {
        // A relation name is restored with its instance.
        if (saved->reference && saved->relationName && element->selectByRefInstance == saved->reference &&
            element->selectByRefRelation && std::strcmp(element->selectByRefRelation, saved->relationName) == 0)
            result = TRUE;
        else
            result = AE_SelectInstElemByRef(element, saved->reference);
    }
    if (result)
        result = AE_SetUserGroupObject(element, saved->userGroup);
    free_saved(saved);
    return result;
}

// With share set, the element's own string is returned: the caller must not free it, and it is
// valid only until the select item changes. Without share the caller gets a copy to free.
extern "C" IVREL_API char *AE_GetSelectAttrName(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    if (!element->selectItemName)
        return nullptr;
    return share ? element->selectItemName : strclone(element->selectItemName);
}

// A reset does not clear the condition, so the number means something only while
// AE_GetSelectAttrName or AE_GetSelectValueObj shows that an item is set.
extern "C" IVREL_API int32_t AE_GetSelectCondition(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, 0);
    attach_unless_owner(element, element->owner);
    return element->selectItemCondition;
}

// The value comes with a reference that the caller has to release.
extern "C" IVREL_API void *AE_GetSelectValueObj(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    increaseRef(element->selectItemValue);
    return element->selectItemValue;
}

// The instance comes with a reference for the caller, also when it is waiting for delete, a case
// that only AE_SaveSelect sorts out.
extern "C" IVREL_API InstElem *AE_GetSelectRef(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    increaseRef(element->selectByRefInstance);
    return static_cast<InstElem *>(element->selectByRefInstance);
}

// Sharing and ownership are as with AE_GetSelectAttrName.
extern "C" IVREL_API char *AE_GetSelectRelName(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    if (!element->selectByRefRelation)
        return nullptr;
    return share ? element->selectByRefRelation : strclone(element->selectByRefRelation);
}

// The selection comes with a reference for the caller; sub_query_operand relies on this when it
// releases the selection after use.
extern "C" IVREL_API void *AE_GetSelection(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    increaseRef(element->selection);
    return element->selection;
}

extern "C" IVREL_API ivbool AE_IsSelected(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, FALSE);
    return (element->flags & kAeSelected) ? TRUE : FALSE;
}

// Loads the element's instances and lists those the select item admits. Instances waiting for
// delete are dropped first, then the select item is applied here unless the load can be taken to
// have done so. The caller owns the list and the reference it holds to each instance. An empty
// outcome is never returned as a list: it becomes nullptr with an error.
extern "C" IVREL_API ObjectList *AE_ListInstElems(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, nullptr);
    attach_unless_owner(element, element->owner);
    // Only the select item is handled here. SEL_Execute therefore takes the selection off the
    // element before it lists anything.
    if (element->selection || element->selectByRefInstance || element->userGroup) {
        IVREL_REPORT(AO_NOT_IMPLEMENTED, "Listing of instances by selection, reference or user group");
        return nullptr;
    }
    const uint32_t word = AE_GetDriverSelection(element);
    // Has to be read before the load, which may fill the pool and so hide whether older instances
    // were in it.
    const bool wasEmpty = !element->pool || COL_GetCount(element->pool) == 0;
    // A failed load is noted but does not end the listing, which goes on with what the pool holds.
    if (!AE_LoadInstances(element, FALSE))
        IVREL_EVENT();

    ObjectList *list = nullptr;
    if (Collection *pool = AE_GetPool(element)) {
        HeldCollection held(pool);
        if (COL_GetCount(pool) > 0)
            list = COL_GetObjectList(pool, 0, 0);
        // Instances waiting for delete leave the pool and the list.
        int32_t kept = 0;
        // The list is compacted in place: kept never runs ahead of i, so no unread entry is
        // overwritten. With A, B and C where B is waiting for delete, A and C move to the front
        // and the count becomes 2.
        const int32_t count = ObjectListGetCount(list);
        for (int32_t i = 0; i < count; ++i) {
            InstElem *instance = static_cast<InstElem *>(list->objects[i]);
            if (IE_IsWaitingForDelete(instance)) {
                AE_RemoveInstElem(element, instance);
                // The entry falls out of the shortened list, so the list's reference must be given
                // back here; deleting the list later would no longer reach it.
                releaseRef(instance);
                continue;
            }
            list->objects[kept++] = instance;
        }
        if (list)
            list->count = kept;
        releaseRef(pool);
    }

    // The load's own filtering is relied on only if the driver word does not ask the kernel to
    // filter and the pool was empty before. A pool already filled may hold instances that an
    // earlier select item brought in: with ten older instances and two newly loaded ones, all
    // twelve are listed and must be checked.
    const bool trustDriver = !(word & kDriverFilters) && wasEmpty && AE_GetBeId(element) != kLocalColumnBase;
    if (list && list->count > 0 && !trustDriver && element->selectItemName) {
        const int32_t position = AE_GetApplAttrPosByName(element, element->selectItemName, 0);
        if (position >= 0) {
            int32_t kept = 0;
            for (int32_t i = 0; i < list->count; ++i) {
                InstElem *instance = static_cast<InstElem *>(list->objects[i]);
                InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
                // An instance without the attribute cannot meet the condition and is dropped.
                const bool stays =
                    attribute && CompareValueWithObject(IA_GetValue(attribute), IA_GetDataType(attribute),
                                                        element->selectItemCondition, element->selectItemValue);
                releaseRef(attribute);
                if (stays)
                    list->objects[kept++] = instance;
                else
                    releaseRef(instance);
            }
            list->count = kept;
            if (kept == 0 && GetDebugLevel() > 20)
                IVREL_REPORT(AO_NOT_FOUND, "Selected instances.");
        }
    }

    if (list && list->count > 0)
        return list;
    ObjectListDelete(list);
    // An error already set is kept if it tells more than "nothing found". With no error, or with
    // one of the listed numbers in its low 16 bits, the missing instances are reported under the
    // element's name instead.
    const uint32_t number = ERR_GetLast() & 0xFFFF;
    if (!ERR_isOccured() || number == 1500 || number == 0 || number == 1 || number == 9073)
        IVREL_REPORT(AO_NO_INSTELEM, name_of(element));
    else
        IVREL_EVENT();
    return nullptr;
}
