// The selection state of an application element: the select item, the
// selection, the select-by-reference instance and the user group, their
// saving and restoring, and the listing of the instances the state admits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "instances/inst_elem.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "query/select_operand.h"
#include "foundation/values/value_match.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_string.h"
#include "ivrel_submatrix.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "ivrel_variable.h"

using namespace ivrel;

namespace {

constexpr const char *kElement = "Application element";
constexpr const char *kWrongSetter = "Expected: AE, input: %d";
constexpr const char *kWrongSaved = "expected: AE, input: %d";
constexpr int32_t kConditionEqual = 1;
constexpr int32_t kConditionPattern = 13;
constexpr uint32_t kDriverFilters = 0x1;  // driver selection word: the kernel filters
constexpr uint32_t kDriverEvaluatesSelections = 0x4;
constexpr uint32_t kDriverAppliesRights = 0x8;
constexpr int32_t kInstanceSecurity = 0x2;  // element security level: rights per instance
constexpr uint32_t kReadRight = 1;
constexpr int32_t kMeasurementBase = 3;
constexpr int32_t kSubmatrixBase = 38;
constexpr int32_t kLocalColumnBase = 39;

const char *name_of(const ApplElem *element) { return element->name ? element->name : ""; }

// Notes whether the element's pool (when it has one) is empty; an element
// that checks ids always has the mark cleared instead, so that its adds
// always test for duplicates.
void note_pool_emptiness(ApplElem *element)
{
    if (element->flags & kAeCheckIdAlways)
        element->flags &= ~kAePoolWasEmpty;
    else if (element->pool && COL_GetCount(element->pool) == 0)
        element->flags |= kAePoolWasEmpty;
    else if (element->pool)
        element->flags &= ~kAePoolWasEmpty;
}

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

ivbool select_by_name(ApplElem *element, const char *name, int32_t condition)
{
    attach_unless_owner(element, element->owner);
    if (!name || std::strcmp(name, "*") == 0)
        return AE_ResetSelectInstElem(element);
    ApplAttr *attribute = attribute_by_base(element, "name");
    Generic *value = attribute ? GEN_Create(DT_STRING, name, nullptr) : nullptr;
    const ivbool selected = value && AE_SelectInstElem(element, AA_GetName(attribute, TRUE), condition, value);
    releaseRef(value);
    releaseRef(attribute);
    if (!selected)
        IVREL_EVENT();
    return selected;
}

// Attaches the elements together in one step (each once; missing ones are
// passed over), so that two threads selecting related elements cannot each
// hold half of them.
void attach_together(ApplElem *first, ApplElem *second, ApplElem *third)
{
    Collection *together = COL_Create("aeToAttach");
    if (!together) {
        attach_unless_owner(first, first->owner);
        return;
    }
    for (ApplElem *element : {first, second, third}) {
        if (element && !COL_ObjectIn(together, element))
            COL_AppendObject(together, element, TRUE);
    }
    DetachObject(together);
    AttachObjects(together);
    COL_Delete(together);
}

// The element of an instance with a reference, or nullptr.
ApplElem *element_of(void *instance) { return instance ? IE_GetApplElem(static_cast<InstElem *>(instance)) : nullptr; }

// Takes the select-by-reference instance out of the element: the element
// leaves the instance's back-references and gives back its reference.  The
// field is cleared first, so that the element's own count never meets its
// internal references on the way.
void drop_reference_instance(ApplElem *element)
{
    auto *instance = static_cast<InstElem *>(element->selectByRefInstance);
    if (!instance)
        return;
    element->selectByRefHeld.store(false, std::memory_order_release);
    element->selectByRefInstance = nullptr;
    IE_RemoveReference(instance, element);
    releaseRef(instance);
}

// Frees the relation name; true when there was one.
bool drop_relation_name(ApplElem *element)
{
    char *name = element->selectByRefRelation;
    element->selectByRefRelation = nullptr;
    std::free(name);
    return name != nullptr;
}

// How a new select-by-reference instance was taken.
enum class Taken { Failed, Reference, ByVirtualKey, NothingSet };

// Makes the instance the element's select-by-reference instance (the old
// one is dropped first), attaching the three elements involved together.
// An instance of a virtual submatrix element selects a measurement element
// by the measurement's id instead, an instance of a virtual local-column
// element a submatrix element by the submatrix's id (both kept as the key
// of the instance's virtual id).
Taken take_reference_instance(ApplElem *element, InstElem *instance)
{
    ApplElem *target = IE_GetApplElem(instance);
    ApplElem *previous = element_of(element->selectByRefInstance);
    attach_together(element, target, previous);
    releaseRef(previous);
    drop_reference_instance(element);

    Taken taken = Taken::Reference;
    const int32_t targetBase = target ? AE_GetBeId(target) : 0;
    const int32_t ownBase = AE_GetBeId(element);
    const bool byKey = target && AE_IsVirtual(target) &&
                       ((targetBase == kSubmatrixBase && ownBase == kMeasurementBase) ||
                        (targetBase == kLocalColumnBase && ownBase == kSubmatrixBase));
    if (byKey) {
        const VirtualIeKeyInfo *row = AE_GetKeyInfoForVirtualIeId(target, IE_GetId(instance));
        if (!row)
            taken = Taken::NothingSet;
        else
            taken = AE_SelectInstElemById(element, row->keyId) ? Taken::ByVirtualKey : Taken::Failed;
    } else if (IE_AddReference(instance, element)) {
        // The back-reference first: the element counts the field as one of
        // its internal references only while the instance holds it.
        increaseRef(instance);
        element->selectByRefInstance = instance;
        element->selectByRefHeld.store(true, std::memory_order_release);
    } else {
        IVREL_EVENT();
        taken = Taken::Failed;
    }
    releaseRef(target);
    return taken;
}

// The name of the reference attribute to keep for a reference found while
// resolving a relation name: its attribute's name, or, for a virtual
// attribute, that of the attribute of its inverse reference.  A new copy;
// nullptr when there is none (copied false) or it cannot be copied.
char *attribute_name_for(ApplRef *reference, bool followVirtual, bool &copied)
{
    ApplAttr *attribute = AR_GetApplAttr(reference);
    if (followVirtual && attribute && AA_IsVirtual(attribute)) {
        if (ApplRef *inverse = AR_GetInvReference(reference)) {
            ApplAttr *other = AR_GetApplAttr(inverse);
            releaseRef(attribute);
            attribute = other;
            releaseRef(inverse);
        }
    }
    const char *own = attribute ? AA_GetName(attribute, TRUE) : nullptr;
    char *name = own ? strclone(own) : nullptr;
    copied = own != nullptr;
    releaseRef(attribute);
    return name;
}

// Stores in the element the name of the reference attribute that the given
// relation name stands for between the element and the target element: the
// element's or the target's reference, found by the elements' names, else
// by the attribute or relation name.  False with AO_WRONG_ARGUMENTS when
// none is found.
bool resolve_relation_name(ApplElem *element, ApplElem *target, const char *given)
{
    const char *ownName = name_of(element);
    const char *targetName = target ? name_of(target) : "";
    ApplRef *found = nullptr;
    bool ownScan = false;
    if (target && std::strcmp(targetName, given) == 0) {
        found = AE_GetApplRefByRefToElem(element, target);
        if (!found)
            found = AE_GetApplRefByRefToElem(target, element);
    } else if (target && std::strcmp(ownName, given) == 0) {
        found = AE_GetApplRefByRefToElem(target, element);
        if (!found)
            found = AE_GetApplRefByRefToElem(element, target);
    } else if (target) {
        const int32_t count = AE_GetApplAttrCount(element);
        for (int32_t i = 0; i < count && !ownScan; ++i) {
            ApplAttr *attribute = AE_GetApplAttrByPos(element, i);
            ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
            if (reference && (AA_CompareName(attribute, given, 0) == 0 || AR_CompareName(reference, given, 0) == 0)) {
                ownScan = true;
                ApplElem *aim = AR_GetTargetApplElem(reference);
                if (aim == target) {
                    found = reference;
                    reference = nullptr;
                }
                releaseRef(aim);
            }
            releaseRef(reference);
            releaseRef(attribute);
        }
        if (!found) {
            ownScan = false;
            found = AE_GetApplRefByName(target, given, 0);
        }
    }
    bool copied = false;
    char *name = found ? attribute_name_for(found, !ownScan || element != target, copied) : nullptr;
    releaseRef(found);
    if (copied && !name) {
        IVREL_EVENT();  // the name could not be copied
        return false;
    }
    if (!name) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      "AE_SelectInstElemByRefWithRelName, the relName %s not found at the elememts %s or %s", given,
                      ownName, targetName);
        IVREL_REPORT(AO_WRONG_ARGUMENTS, text);
        return false;
    }
    std::free(element->selectByRefRelation);
    element->selectByRefRelation = name;
    return true;
}

// Sets the select item as AE_SelectInstElem does; the name is copied and
// the value taken with a reference.  False (AO_NO_MEMORY reported by the
// copy) when the name cannot be copied; nothing is changed then.
bool set_select_item(ApplElem *element, const char *attrName, int32_t condition, void *value)
{
    ElemSelectItem &item = element->selectItem;
    const bool same = condition == item.condition && item.value && strcasecompare(item.attrName, attrName) == 0 &&
                      ObjectCompare(item.value, value) == 0;
    if (!same) {
        char *copy = attrName ? strclone(attrName) : nullptr;
        if (attrName && !copy)
            return false;
        std::free(item.attrName);
        item.attrName = copy;
        increaseRef(value);
        releaseRef(item.value);
        item.value = value;
        item.condition = condition;
        element->flags &= ~kAeLoaded;
    }
    note_pool_emptiness(element);
    return true;
}

// Whether a failed load of the element leaves its pool short of instances
// a store holds: an element with a driver that keeps its instances there
// (loadable).  A virtual element's instances come from the measurement
// data: short when its load failed, not when it found nothing to walk.  One
// without a driver has none stored.
bool pool_short_after_failed_load(const ApplElem *element)
{
    if (element->flags & kAeVirtual)
        return (element->flags & kAeVirtualLoadFailed) != 0;
    return element->driver && (element->flags & kAeLoadable);
}

// The end of a listing that found nothing: AO_NO_INSTELEM (an information
// code) unless another failure is pending, which is followed by AO_EVENT.
ObjectList *no_instances(ApplElem *element)
{
    const uint32_t number = ERR_GetLast() & 0xFFFF;
    if (!ERR_isOccured() || number == 1500 || number == 0 || number == 1 || number == 9073)
        IVREL_REPORT(AO_NO_INSTELEM, name_of(element));
    else
        IVREL_EVENT();
    return nullptr;
}

// The list a listing builds; given back at the end unless taken.  No list
// (nullptr) and an empty list are told apart: only a reference without any
// relation leaves an empty one.
struct Listing {
    ObjectList *list = nullptr;

    Listing() = default;
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;
    ~Listing() { ObjectListDelete(list); }

    int32_t count() const { return ObjectListGetCount(list); }
    ObjectList *take()
    {
        ObjectList *taken = list;
        list = nullptr;
        return taken;
    }
    void drop()
    {
        ObjectListDelete(list);
        list = nullptr;
    }
    void drop_if_empty()
    {
        if (list && list->count == 0)
            drop();
    }
    // Keeps, in order, the entries for which stays(instance) holds and gives
    // the others back.
    template <typename Stays>
    void keep_if(Stays stays)
    {
        int32_t kept = 0;
        for (int32_t i = 0; i < count(); ++i) {
            auto *instance = static_cast<InstElem *>(list->objects[i]);
            if (instance && stays(instance))
                list->objects[kept++] = instance;
            else
                releaseRef(instance);
        }
        if (list)
            list->count = kept;
    }
};

// Every pooled instance with a reference, after the instances waiting for
// delete have left the pool; nullptr when there is none.
ObjectList *pooled_instances(ApplElem *element)
{
    ObjectList *list = nullptr;
    if (Collection *pool = ivrel::element_pool(element)) {
        HeldCollection held(pool);
        if (COL_GetCount(pool) > 0)
            list = COL_GetObjectList(pool, 0, 0);
        int32_t kept = 0;
        const int32_t count = ObjectListGetCount(list);
        for (int32_t i = 0; i < count; ++i) {
            InstElem *instance = static_cast<InstElem *>(list->objects[i]);
            if (IE_IsWaitingForDelete(instance)) {
                AE_RemoveInstElem(element, instance);
                releaseRef(instance);
                continue;
            }
            list->objects[kept++] = instance;
        }
        if (list)
            list->count = kept;
        releaseRef(pool);
    }
    if (list && list->count == 0) {
        ObjectListDelete(list);
        list = nullptr;
    }
    return list;
}

// The position of the element's first reference attribute whose attribute
// or relation name is the name; -1 when there is none.  A relation name kept
// for a reference may name either side's attribute, so that a miss here is
// no fault and is not reported.
int32_t reference_position_by_name(ApplElem *element, const char *name)
{
    const int32_t count = AE_GetApplAttrCount(element);
    for (int32_t i = 0; i < count; ++i) {
        ApplAttr *attribute = AE_GetApplAttrByPos(element, i);
        ApplRef *reference = attribute ? AA_GetReference(attribute) : nullptr;
        const bool named =
            reference && (AA_CompareName(attribute, name, 0) == 0 || AR_CompareName(reference, name, 0) == 0);
        releaseRef(reference);
        releaseRef(attribute);
        if (named)
            return i;
    }
    return -1;
}

// The position of the element's reference attribute to the target: by the
// relation name, else the first reference to the target.
int32_t reference_position(ApplElem *element, ApplElem *target, const char *relationName)
{
    if (relationName)
        return reference_position_by_name(element, relationName);
    return AE_GetAttrPosByRefToElem(element, target);
}

// Whether the element's attribute at the position is a stored reference
// attribute whose reference targets the target element.
bool refers_to(ApplElem *element, int32_t position, ApplElem *target)
{
    if (position < 0)
        return false;
    ApplAttr *attribute = AE_GetApplAttrByPos(element, position);
    ApplRef *reference = attribute && !AA_IsVirtual(attribute) ? AA_GetReference(attribute) : nullptr;
    ApplElem *aim = reference ? AR_GetTargetApplElem(reference) : nullptr;
    releaseRef(aim);
    releaseRef(reference);
    releaseRef(attribute);
    return aim && aim == target;
}

uint64_t id_key(T_LONGLONG id) { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The ids the instance's attribute at the position holds (none for an
// undefined or empty value).  False when they cannot be read (AO_NO_MEMORY
// reported).
bool held_ids(InstElem *instance, int32_t position, std::vector<uint64_t> &ids)
{
    ids.clear();
    InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
    const int32_t count = attribute && IA_GetFlag(attribute) != 0 ? IA_GetLength(attribute) : 0;
    bool read = true;
    if (count > 0) {
        T_LONGLONG *values = IA_GetIdValue(attribute);
        read = values != nullptr;
        if (values) {
            try {
                for (int32_t i = 0; i < count; ++i)
                    ids.push_back(id_key(values[i]));
            } catch (const std::bad_alloc &) {
                IVREL_REPORT(AO_NO_MEMORY, "AE_ListInstElems");
                read = false;
            }
            std::free(values);
        }
    }
    releaseRef(attribute);
    return read;
}

void note_nothing_related()
{
    if (GetDebugLevel() > 20)
        IVREL_REPORT(AO_NOT_FOUND, "Selected instances with reference.");
}

// Keeps the listed instances related to the select-by-reference instance R.
// Forward, when this element refers to R's element: the instances whose
// reference holds R's id (and, R being of this element, those R's reference
// holds).  Backward, when R's element refers to this element: the instances
// whose ids R's reference holds, looked up (and loaded) one by one.  No
// relation either way: AO_NO_RELATION_FOUND and an empty list.  A failure
// leaves no list.
void filter_by_reference(ApplElem *element, Listing &listing)
{
    auto *reference = static_cast<InstElem *>(element->selectByRefInstance);
    increaseRef(reference);  // the filters may change the state that holds it
    ApplElem *target = IE_GetApplElem(reference);
    // The element's own text: read only before the lookups by id below,
    // which save and restore the state and with it make the text anew.
    const char *relationName = element->selectByRefRelation;
    const bool self = target == element;
    if (self)
        listing.keep_if([reference](InstElem *instance) { return instance != reference; });

    bool failed = false;
    std::vector<uint64_t> ids;
    const int32_t forward = target ? reference_position(element, target, relationName) : -1;
    if (target && refers_to(element, forward, target)) {
        const uint64_t wanted = id_key(IE_GetId(reference));
        std::unordered_set<uint64_t> heldByReference;
        try {
            if (self && !held_ids(reference, forward, ids))
                failed = true;
            else if (self)
                heldByReference.insert(ids.begin(), ids.end());
            listing.keep_if([&](InstElem *instance) {
                if (failed || !held_ids(instance, forward, ids)) {
                    failed = true;
                    return false;
                }
                if (std::find(ids.begin(), ids.end(), wanted) != ids.end())
                    return true;
                return self && heldByReference.count(id_key(IE_GetId(instance))) != 0;
            });
        } catch (const std::bad_alloc &) {
            IVREL_REPORT(AO_NO_MEMORY, "AE_ListInstElems");
            failed = true;
        }
        if (failed || listing.count() == 0)
            listing.drop();
        if (!failed && !listing.list)
            note_nothing_related();
    } else {
        const int32_t backward = target ? reference_position(target, element, relationName) : -1;
        if (backward < 0) {
            char text[1024];
            if (relationName)
                std::snprintf(text, sizeof text, "No reference between %s and %s with relation name %s",
                              name_of(element), target ? name_of(target) : "", relationName);
            else
                std::snprintf(text, sizeof text, "No reference between %s and %s", name_of(element),
                              target ? name_of(target) : "");
            IVREL_REPORT(AO_NO_RELATION_FOUND, text);
            listing.keep_if([](InstElem *) { return false; });
        } else if (!refers_to(target, backward, element)) {
            listing.drop();
        } else {
            listing.drop();
            failed = !held_ids(reference, backward, ids);
            ObjectList *related =
                !failed && !ids.empty() ? ObjectListCreate(static_cast<int32_t>(ids.size())) : nullptr;
            if (!failed && !ids.empty() && !related) {
                IVREL_REPORT(AO_NO_MEMORY, "AE_ListInstElems");
                failed = true;
            }
            int32_t found = 0;
            try {
                std::unordered_set<InstElem *> taken;
                for (size_t i = 0; related && !failed && i < ids.size(); ++i) {
                    const uint64_t id = ids[i];
                    if (id == 0)
                        continue;
                    // A lookup that reports (a load or a restored state that
                    // failed) ends the listing: a missing instance must not
                    // pass for one that is not stored.
                    ReportWatch watch;
                    InstElem *instance = AE_GetInstElemById(
                        element, T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)});
                    failed = watch.reported();
                    bool keep = false;
                    try {
                        keep = !failed && instance && !IE_IsWaitingForDelete(instance) && taken.insert(instance).second;
                    } catch (const std::bad_alloc &) {
                        releaseRef(instance);
                        throw;
                    }
                    if (keep)
                        related->objects[found++] = instance;
                    else
                        releaseRef(instance);
                }
            } catch (const std::bad_alloc &) {
                IVREL_REPORT(AO_NO_MEMORY, "AE_ListInstElems");
                failed = true;
            }
            if (related)
                related->count = found;
            listing.list = related;
            if (failed || found == 0)
                listing.drop();
            if (!failed && !listing.list)
                note_nothing_related();
        }
    }
    releaseRef(target);
    releaseRef(reference);
}

// Keeps the listed instances whose value of the select attribute meets the
// select item; an attribute the element does not have filters nothing.
void filter_by_value(ApplElem *element, Listing &listing)
{
    const int32_t position = AE_GetApplAttrPosByName(element, element->selectItem.attrName, 0);
    if (position < 0)
        return;
    ApplAttr *selected = AE_GetApplAttrByPos(element, position);
    const int32_t type = selected ? AA_GetDataType(selected) : DT_UNKNOWN;
    releaseRef(selected);
    // A reference to many instances (or a sequence of whole numbers) is
    // compared by its elements: one of its ids meets EQ, none may be equal
    // for NEQ.
    if (const int32_t elementType = ivrel::element_type_of(type)) {
        const ivrel::ValueMatch match(elementType, element->selectItem.condition, element->selectItem.value);
        listing.keep_if([&](InstElem *instance) {
            InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
            const bool defined = attribute && IA_GetFlag(attribute) && IA_GetDataType(attribute) == type;
            const void *values = defined ? IA_GetValue(attribute) : nullptr;
            const bool stays =
                attribute && ivrel::holds_by_elements(match, elementType, values, values ? IA_GetLength(attribute) : 0);
            releaseRef(attribute);
            return stays;
        });
        if (listing.count() == 0)
            listing.drop();
        return;
    }
    // The condition prepared once: a large set is looked up, not walked.
    const ivrel::ValueMatch match(type, element->selectItem.condition, element->selectItem.value);
    listing.keep_if([&](InstElem *instance) {
        // A value kept in a stored row is read there, no attribute made.
        ivrel::RowCell cell{};
        if (ivrel::stored_row_cell(instance, position, cell) == ivrel::RowAnswer::kCell && cell.defined)
            return match.holds(cell.value, cell.dataType);
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        // An undefined value counts as no value.
        const bool stays = attribute && match.holds(IA_GetFlag(attribute) ? IA_GetValue(attribute) : nullptr,
                                                    IA_GetDataType(attribute));
        releaseRef(attribute);
        return stays;
    });
    if (listing.count() == 0) {
        listing.drop();
        if (GetDebugLevel() > 20)
            IVREL_REPORT(AO_NOT_FOUND, "Selected instances.");
    }
}

// Whether the element or one of its fathers keeps rights per instance; the
// first element up the father links with instance security decides.  False
// with failed set when a father cannot be looked up.
bool instances_secured(ApplElem *element, bool &failed)
{
    std::vector<ApplElem *> met;
    ApplElem *current = element;
    increaseRef(current);
    bool secured = false;
    try {
        while (current) {
            met.push_back(current);
            const int32_t level = AE_GetSecurityLevel(current);
            if (level > 0 && (level & kInstanceSecurity)) {
                secured = true;
                break;
            }
            ApplElem *father;
            {
                ReportWatch watch;
                father = AE_GetFather(current);
                if (!father && watch.reported()) {
                    failed = true;
                    break;
                }
            }
            // A chain of fathers that comes back ends the walk.
            if (father && std::find(met.begin(), met.end(), father) != met.end()) {
                releaseRef(father);
                break;
            }
            current = father;
        }
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_ListInstElems");
        releaseRef(current);  // the one not yet among those met
        failed = true;
    }
    for (ApplElem *held : met)
        releaseRef(held);
    return secured;
}

// Keeps the listed instances that the element's user group may read, when
// the element or a father keeps rights per instance.  Nothing readable:
// AO_ACCESS_DENIED and no list.  A check that fails (rather than denies)
// leaves no list: nothing is shown that was not checked.
// Whether a READ check that answered no decided it: it reported nothing (a
// denial) or a note (an information code), or a cause that decides for
// itself: fathers that lead back to the instance (AO_ACCESS_DENIED), a
// stored list the store cannot give (AO_SVCTABLE_ERROR; such an instance is
// not shown).  Any other cause, or none beside AO_EVENT (no memory, a list
// that could not be loaded), leaves it undecided.
bool read_denied(const CauseWatch &watch)
{
    if (!watch.known())
        return false;
    return !watch.failed() || watch.cause() == AO_ACCESS_DENIED || watch.cause() == AO_SVCTABLE_ERROR;
}

void filter_by_read_right(ApplElem *element, Listing &listing)
{
    bool failed = false;
    const bool secured = instances_secured(element, failed);
    if (failed) {
        listing.drop();
        return;
    }
    if (!secured)
        return;
    UserGroup *group = element->userGroup;
    increaseRef(group);
    listing.keep_if([&](InstElem *instance) {
        if (failed)
            return false;
        CauseWatch watch;
        if (IE_CheckAccessRight(instance, group, kReadRight))
            return true;
        failed = !read_denied(watch);
        return false;
    });
    releaseRef(group);
    if (failed) {
        listing.drop();
    } else if (listing.count() == 0) {
        listing.drop();
        IVREL_REPORT(AO_ACCESS_DENIED, "Read access for instances.");
    }
}

}  // namespace

bool ivrel::select_item_readable(ApplElem *element) noexcept
{
    const ElemSelectItem &item = element->selectItem;
    if (!item.attrName || !item.value)
        return true;
    // The attribute as the listing's filter finds it, without its report
    // when there is none (the filter then filters nothing).
    ApplAttr *attribute = nullptr;
    const int32_t count = AE_GetApplAttrCount(element);
    for (int32_t p = 0; p < count && !attribute; ++p) {
        attribute = AE_GetApplAttrByPos(element, p);
        if (attribute && AA_CompareName(attribute, item.attrName, 0) != 0) {
            releaseRef(attribute);
            attribute = nullptr;
        }
    }
    if (!attribute)
        return true;
    const char *text = nullptr;
    // A sequence compared by its elements reads its operand as one element.
    const int32_t type = AA_GetDataType(attribute);
    const int32_t elementType = element_type_of(type);
    const OperandText result = check_operand_text(elementType ? elementType : type, item.condition, item.value, text);
    if (result == OperandText::Unreadable) {
        char report[1024];
        const char *name = AA_GetName(attribute, TRUE);
        std::snprintf(report, sizeof report, "Unable to convert the value <%s> for the attribute <%s>", text,
                      name ? name : item.attrName);
        IVREL_REPORT(AO_IMPLEMENTATION_PROBLEM, report);
    } else if (result == OperandText::NoMemory) {
        IVREL_EVENT();
    }
    releaseRef(attribute);
    return result == OperandText::Readable;
}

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

extern "C" IVREL_API ivbool AE_SelectInstElem(ApplElem *element, const char *attrName, int32_t condition,
                                              void *value) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    return set_select_item(element, attrName, condition, value) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool AE_SelectInstElemById(ApplElem *element, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    if (element->flags & kAeVirtual) {
        // A virtual id stands for an instance of the father element (its
        // key) and a name: the element is selected by both.
        const VirtualIeKeyInfo *row = AE_GetKeyInfoForVirtualIeId(element, id);
        if (row && (row->keyId.low || row->keyId.high)) {
            ApplElem *father = AE_GetFather(element);
            InstElem *keyInstance = father ? AE_GetInstElemById(father, row->keyId) : nullptr;
            const bool selected = keyInstance && AE_SelectInstElemByRef(element, keyInstance) &&
                                  AE_SelectInstElemByName(element, row->name);
            releaseRef(keyInstance);
            releaseRef(father);
            if (selected)
                return TRUE;
        }
    }
    ApplAttr *attribute = attribute_by_base(element, "id");
    Generic *value = nullptr;
    if (attribute) {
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
    return select_by_name(element, name, kConditionPattern);
}

extern "C" IVREL_API ivbool AE_SelectInstElemByNameNoWildCard(ApplElem *element, const char *name) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    return select_by_name(element, name, kConditionEqual);
}

extern "C" IVREL_API ivbool AE_SelectInstElemByRef(ApplElem *element, InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    if (!instance) {
        drop_reference_instance(element);
        element->flags &= ~kAeLoaded;
        note_pool_emptiness(element);
        return TRUE;
    }
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, "Instance element", "Expected: IE, input: %d", FALSE);
    // A relation name no longer restricts the selection: what the driver
    // gives changes, so the pool must be asked again.
    if (drop_relation_name(element))
        element->flags &= ~kAeLoaded;
    if (element->selectByRefInstance == instance) {
        note_pool_emptiness(element);
        return TRUE;
    }
    const Taken taken = take_reference_instance(element, instance);
    element->flags &= ~kAeLoaded;
    note_pool_emptiness(element);
    return taken == Taken::Failed ? FALSE : TRUE;
}

extern "C" IVREL_API ivbool AE_SelectInstElemByRefWithRelName(ApplElem *element, InstElem *instance,
                                                              const char *relationName) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    if (!instance)
        return AE_SelectInstElemByRef(element, nullptr);
    IVREL_CHECK_OBJ_FMT(instance, OBJ_INSTELEM, "Instance element", "Expected: IE, input: %d", FALSE);
    bool result = true;
    if (element->selectByRefInstance == instance) {
        if (!relationName) {
            if (drop_relation_name(element))
                element->flags &= ~kAeLoaded;
            note_pool_emptiness(element);
            return TRUE;
        }
        if (element->selectByRefRelation && std::strcmp(element->selectByRefRelation, relationName) == 0)
            return TRUE;
        drop_relation_name(element);
        if (*relationName) {
            ApplElem *target = IE_GetApplElem(instance);
            attach_together(element, target, nullptr);
            result = resolve_relation_name(element, target, relationName);
            releaseRef(target);
        }
    } else {
        const Taken taken = take_reference_instance(element, instance);
        drop_relation_name(element);
        if (taken == Taken::Failed) {
            result = false;
        } else if (taken == Taken::Reference && relationName && *relationName) {
            ApplElem *target = IE_GetApplElem(instance);
            result = resolve_relation_name(element, target, relationName);
            releaseRef(target);
        }
    }
    element->flags &= ~kAeLoaded;
    note_pool_emptiness(element);
    return result ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool AE_ResetSelectInstElem(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    if (element->selectItem.attrName) {
        std::free(element->selectItem.attrName);
        element->selectItem.attrName = nullptr;
        element->flags &= ~kAeLoaded;
    }
    if (void *value = element->selectItem.value) {
        element->selectItem.value = nullptr;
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

extern "C" IVREL_API ivbool AE_SetSelectItem(ApplElem *element, ElemSelectItem *item) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    if (!item) {
        std::free(element->selectItem.attrName);
        element->selectItem.attrName = nullptr;
        void *value = element->selectItem.value;
        element->selectItem.value = nullptr;
        releaseRef(value);
        element->selectItem.condition = 0;
        note_pool_emptiness(element);
        return TRUE;
    }
    return set_select_item(element, item->attrName, item->condition, item->value) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool AE_SetSelection(ApplElem *element, void *selection) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, FALSE);
    attach_unless_owner(element, element->owner);
    increaseRef(selection);
    void *old = element->selection;
    element->selection = selection;
    releaseRef(old);
    if (!selection)
        element->flags &= ~kAeInstancesLoaded;
    note_pool_emptiness(element);
    return TRUE;
}

extern "C" IVREL_API SavedSelect *AE_SaveSelect(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    InstElem *reference = static_cast<InstElem *>(element->selectByRefInstance);
    const bool liveReference = reference && !IE_IsWaitingForDelete(reference);
    if (!element->selectItem.attrName && !element->selection && !liveReference && !element->userGroup)
        return nullptr;
    auto *saved = static_cast<SavedSelect *>(std::calloc(1, sizeof(SavedSelect)));
    if (!saved) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_SaveSelect");
        return nullptr;
    }
    if (element->selectItem.attrName) {
        if (!(saved->attrName = strclone(element->selectItem.attrName))) {
            std::free(saved);
            return nullptr;
        }
        saved->condition = element->selectItem.condition;
        saved->value = element->selectItem.value;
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

extern "C" IVREL_API ivbool AE_RestoreSelect(ApplElem *element, SavedSelect *saved) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, FALSE);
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
        ElemSelectItem &item = element->selectItem;
        const bool same = saved->condition == item.condition && item.value &&
                          strcasecompare(item.attrName, saved->attrName) == 0 &&
                          ObjectCompare(item.value, saved->value) == 0;
        if (!same) {
            std::free(item.attrName);
            item.attrName = saved->attrName;
            saved->attrName = nullptr;
            releaseRef(item.value);
            item.value = saved->value;
            saved->value = nullptr;
            item.condition = saved->condition;
            element->flags &= ~kAeLoaded;
        }
        note_pool_emptiness(element);
    } else {
        result = AE_ResetSelectInstElem(element);
    }
    if (result)
        result = AE_SetSelection(element, saved->selection);
    if (result) {
        if (saved->relationName)
            result = AE_SelectInstElemByRefWithRelName(element, saved->reference, saved->relationName);
        else
            result = AE_SelectInstElemByRef(element, saved->reference);
    }
    if (result)
        result = AE_SetUserGroupObject(element, saved->userGroup);
    free_saved(saved);
    return result;
}

extern "C" IVREL_API char *AE_GetSelectAttrName(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    if (!element->selectItem.attrName)
        return nullptr;
    return share ? element->selectItem.attrName : strclone(element->selectItem.attrName);
}

extern "C" IVREL_API int32_t AE_GetSelectCondition(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, 0);
    attach_unless_owner(element, element->owner);
    return element->selectItem.condition;
}

extern "C" IVREL_API void *AE_GetSelectValueObj(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    increaseRef(element->selectItem.value);
    return element->selectItem.value;
}

extern "C" IVREL_API ElemSelectItem *AE_GetSelectItem(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    if (share)
        return &element->selectItem;
    auto *item = static_cast<ElemSelectItem *>(std::calloc(1, sizeof(ElemSelectItem)));
    if (!item) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_GetSelectItem");
        return nullptr;
    }
    const ElemSelectItem &own = element->selectItem;
    item->condition = own.condition;
    if (own.attrName && !(item->attrName = strclone(own.attrName))) {
        std::free(item);
        return nullptr;
    }
    ObjCopyFunc copy = own.value ? static_cast<ObjectHeader *>(own.value)->copy : nullptr;
    if (own.value && !(item->value = copy ? copy(own.value) : nullptr)) {
        std::free(item->attrName);
        std::free(item);
        IVREL_EVENT();
        return nullptr;
    }
    return item;
}

extern "C" IVREL_API InstElem *AE_GetSelectRef(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    increaseRef(element->selectByRefInstance);
    return static_cast<InstElem *>(element->selectByRefInstance);
}

extern "C" IVREL_API char *AE_GetSelectRelName(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSaved, nullptr);
    attach_unless_owner(element, element->owner);
    if (!element->selectByRefRelation)
        return nullptr;
    return share ? element->selectByRefRelation : strclone(element->selectByRefRelation);
}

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

extern "C" IVREL_API ObjectList *AE_ListInstElems(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, nullptr);
    if (ivrel::pool_read_refused(element))
        return nullptr;
    attach_unless_owner(element, element->owner);
    const uint32_t word = AE_GetDriverSelection(element);
    const bool wasEmpty = !element->pool || COL_GetCount(element->pool) == 0;
    Listing listing;
    // A selection the driver does not evaluate (or a pool that holds
    // instances already) is evaluated here, over the pool; the select item
    // and the reference do not filter its result.
    if (element->selection && (!(word & kDriverEvaluatesSelections) || !wasEmpty)) {
        auto *selection = static_cast<Selection *>(element->selection);
        increaseRef(selection);
        listing.list = SEL_Execute(selection, element, FALSE);
        releaseRef(selection);
        listing.drop_if_empty();
    } else {
        const bool trustDriver = !(word & kDriverFilters) && wasEmpty && AE_GetBeId(element) != kLocalColumnBase;
        // A condition the kernel cannot judge is refused before anything is
        // loaded for it.
        if (!trustDriver && element->selectItem.attrName && !select_item_readable(element)) {
            IVREL_EVENT();
            return nullptr;
        }
        auto *reference = static_cast<InstElem *>(element->selectByRefInstance);
        // Nothing stored relates to an instance that is not stored yet.
        if ((!reference || !IE_IsNew(reference)) && !AE_LoadInstances(element, FALSE)) {
            IVREL_EVENT();
            // What is pooled would pass for all there is.
            if (pool_short_after_failed_load(element))
                return nullptr;
        }
        listing.list = pooled_instances(element);
        if (listing.list && !trustDriver && element->selectByRefInstance)
            filter_by_reference(element, listing);
        if (listing.count() > 0 && !trustDriver && element->selectItem.attrName)
            filter_by_value(element, listing);
    }
    if (listing.count() > 0 && element->userGroup && !((word & kDriverAppliesRights) && wasEmpty))
        filter_by_read_right(element, listing);
    if (listing.list)
        return listing.take();
    return no_instances(element);
}

extern "C" IVREL_API ObjectList *AE_ListAllInstElems(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kElement, kWrongSetter, nullptr);
    if (ivrel::pool_read_refused(element))
        return nullptr;
    attach_unless_owner(element, element->owner);
    SavedSelect *saved = nullptr;
    bool unsaved = false;
    {
        ReportWatch watch;
        saved = AE_SaveSelect(element);
        unsaved = !saved && watch.reported();
    }
    if (unsaved) {
        // The state could not be kept: clearing it would lose it.
        IVREL_EVENT();
        return nullptr;
    }
    AE_ResetSelectInstElem(element);
    AE_SetUserGroupObject(element, nullptr);
    AE_SelectInstElemByRef(element, nullptr);
    ObjectList *list = nullptr;
    bool failed = false;
    if (!AE_LoadInstances(element, FALSE)) {
        IVREL_EVENT();
        // What is pooled would pass for all there is.
        failed = pool_short_after_failed_load(element);
    }
    if (Collection *pool = failed ? nullptr : ivrel::element_pool(element)) {
        HeldCollection held(pool);
        if (COL_GetCount(pool) > 0) {
            list = COL_GetObjectList(pool, 0, 0);
            failed = !list;
        }
        releaseRef(pool);
    }
    // A caller whose state could not be put back is told so: the listing
    // fails rather than leave it changed without a word.
    if (!AE_RestoreSelect(element, saved))
        failed = true;
    if (failed) {
        ObjectListDelete(list);
        IVREL_EVENT();
        return nullptr;
    }
    if (ObjectListGetCount(list) > 0)
        return list;
    ObjectListDelete(list);
    return no_instances(element);
}

extern "C" IVREL_API int32_t ObjectCompareName(void *object, const char *name, int32_t mode) noexcept
{
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any object");
        return 0;
    }
    switch (getObjType(object)) {
    case OBJ_APPLATTR: return AA_CompareName(static_cast<ApplAttr *>(object), name, mode);
    case OBJ_APPLELEM: return AE_CompareName(static_cast<ApplElem *>(object), name, mode);
    case OBJ_APPLREF: return AR_CompareName(static_cast<ApplRef *>(object), name, mode);
    case OBJ_COLLECTION: return COL_CompareName(static_cast<Collection *>(object), name, mode);
    case OBJ_VARIABLE: return VAR_CompareName(static_cast<Variable *>(object), name, mode);
    default: break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Expected: ANY, input: %d", static_cast<int32_t>(getObjType(object)));
    IVREL_REPORT(AO_WRONG_OBJECT, text);
    return -1;
}

extern "C" IVREL_API ivbool ObjectIsSelected(void *object) noexcept
{
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any object");
        return FALSE;
    }
    switch (getObjType(object)) {
    case OBJ_APPLATTR: return AA_IsSelected(static_cast<ApplAttr *>(object));
    case OBJ_APPLELEM: return AE_IsSelected(static_cast<ApplElem *>(object));
    case OBJ_APPLREF: return AR_IsSelected(static_cast<ApplRef *>(object));
    case OBJ_INSTATTR: return IA_IsSelected(static_cast<InstAttr *>(object));
    case OBJ_INSTELEM: return IE_IsSelected(static_cast<InstElem *>(object));
    case OBJ_SUBMAT: return SM_IsSelected(static_cast<SubMat *>(object));
    default: break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "expected: ANY, input: %d", static_cast<int32_t>(getObjType(object)));
    IVREL_REPORT(AO_WRONG_OBJECT, text);
    return FALSE;
}
