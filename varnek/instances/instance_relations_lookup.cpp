// InstanceElement: the instances related to one instance, along one
// relation or along every relation of a relationship kind, as pooled
// objects or as their names.  The related element's selection state
// narrows its listing to the instances related to the instance; it is reset
// again at the end.  The elements the lookups attach stay attached to the
// calling thread until its outermost exported call ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/application_element.h"
#include "internal/instance_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "internal/values.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"
#include "varnek_instance_element_iterator.h"
#include "varnek_name_iterator.h"
#include "objects/held.h"

namespace {

using varnek::InstanceElements;
using varnek::traced;

inline constexpr uint32_t kRead = 1;
inline constexpr int32_t kMeasurementQuantity = 4;
inline constexpr int32_t kSubmatrix = 38;
inline constexpr int32_t kLocalColumn = 39;
// Operator codes that select_recursive gives to SEL_AppendItem: two comparisons, each with an
// attribute name and a value, and between them the joining item, which carries neither.
inline constexpr int32_t kEqual = 1;
inline constexpr int32_t kPattern = 13;
inline constexpr int32_t kAnd = 18;

using ivrel::Held;

// Owns one reference to an element object and gives it up at the end of the scope. Whoever hands
// the pointer on must set it to nullptr first. The struct is passed by reference, since a copy
// would delete the same pointer twice.
struct HeldElement {
    ApplicationElement *element = nullptr;
    ~HeldElement()
    {
        if (element)
            ApplicationElement_Delete(element);
    }
};

// Owns an object list for a scope. The delete runs for no list as well, as elsewhere in this file,
// so the early returns need no test.
struct HeldList {
    ObjectList *list = nullptr;
    ~HeldList() { ObjectListDelete(list); }
};

// Owns the user group that varnek::rights_group fills in. The group may still be none after a
// successful call; related_by_relationship then leaves out its rights check.
struct HeldGroup {
    UserGroup *group = nullptr;
    ~HeldGroup()
    {
        if (group)
            UG_Delete(group);
    }
};

// False for every type other than the two 64-bit ones, including types that are no reference at
// all, so read_ids checks the type before it relies on this to choose the element size.
bool is_wide(int32_t type) noexcept { return type == DT_LONGLONG || type == DS_LONGLONG; }
// Joins the two words into one number: high 1 and low 2 give 4294967298. The cast has to come
// before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t whole(T_LONGLONG id) noexcept { return (static_cast<uint64_t>(id.high) << 32) | id.low; }

// The ids a reference attribute holds, read by its own data type; none
// while the value is undefined.  False after AO_NO_MEMORY.
bool read_ids(InstAttr *attribute, std::vector<uint64_t> &ids) noexcept
{
    // Emptied before the early returns, so a caller that reuses one vector for many attributes, as
    // related_by_relationship does with theirIds, never sees the ids of the attribute before.
    ids.clear();
    const int32_t type = IA_GetDataType(attribute);
    // An attribute of another type or without a value is a success with no ids; only a failed read
    // returns false.
    if (!(type == DT_LONG || type == DT_LONGLONG || type == DS_LONG || type == DS_LONGLONG) || !IA_GetFlag(attribute))
        return true;
    ValueStruct *values = IA_GetValueStruct(attribute);
    if (!values)
        return false;
    bool made = true;
    // The function is noexcept, so an exception from push_back leaving it would end the program.
    // Catching it here also lets both outcomes reach the single free below.
    try {
        for (int32_t i = 0; values->values && i < values->count; ++i) {
            // The data type decides the stride through the buffer: 8-byte pairs of words or 4-byte
            // integers. A narrow id passes through uint32_t, so a stored -1 becomes 4294967295 and
            // is not sign-extended to 64 bits.
            if (is_wide(type))
                ids.push_back(whole(static_cast<const T_LONGLONG *>(values->values)[i]));
            else
                ids.push_back(static_cast<uint32_t>(static_cast<const int32_t *>(values->values)[i]));
        }
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        made = false;
    }
    std::free(values);
    return made;
}

// Whether the id is among those read by read_ids. A narrow attribute can keep only the low word,
// so just that is compared: stored 5 matches id 4294967301 (high 1, low 5) when wide is false, and
// does not when it is true.
bool holds(const std::vector<uint64_t> &ids, uint64_t id, bool wide) noexcept
{
    for (uint64_t stored : ids) {
        if (wide ? stored == id : static_cast<uint32_t>(stored) == static_cast<uint32_t>(id))
            return true;
    }
    return false;
}

// Attaches the element, with the elements connected to it, to the calling
// thread, and leaves it attached (the exit bracket gives it up): an element
// of base `groupBase` (local columns, submatrices, and for the instance's
// own element measurement quantities) attaches the environment's
// local-column group instead.
void attach_kept(ApplElem *element, bool own) noexcept
{
    if (!element)
        return;
    const int32_t base = AE_GetBeId(element);
    // A measurement quantity takes this way only as the instance's own element; as the related
    // element it is attached through its connected list below.
    if (base == kLocalColumn || base == kSubmatrix || (own && base == kMeasurementQuantity)) {
        Held<Environment> environment(AE_GetEnvironment(element));
        if (environment.object)
            ENV_AttachLocalColumnApplElems(environment.object, nullptr);
        return;
    }
    ObjectList *connected = AE_ListConnected(element);
    const int32_t count = connected ? connected->count : 0;
    // One slot more than the connected elements, for the element itself: with 3 connected ones the
    // list has 4 slots, the element in slot 0 and the others in slots 1 to 3.
    ObjectList *all = ObjectListCreate(count + 1);
    if (!all) {
        // Without memory for the list, one by one.
        AttachObject(element);
        if (connected)
            AttachObjectList(connected);
        ObjectListDelete(connected);
        return;
    }
    all->objects[0] = element;
    // Deleting the list gives up a reference for each entry. The element is only borrowed from the
    // caller, so it needs a reference of its own here.
    increaseRef(element);
    // The connected elements are moved, not copied: each reference passes to the new list and the
    // old slot is cleared, so deleting the old list below does not release them a second time.
    for (int32_t i = 0; i < count; ++i) {
        all->objects[i + 1] = connected->objects[i];
        connected->objects[i] = nullptr;
    }
    ObjectListDelete(connected);
    AttachObjectList(all);
    ObjectListDelete(all);
}

// The "RecusiveRef" selection of a self relation kept by a virtual
// attribute: the inverse reference's attribute equal to the instance's id,
// and the name matching the pattern.  False after a report.
bool select_recursive(ApplElem *element, ApplRef *reference, InstanceElement *instance, const char *pattern) noexcept
{
    // The selection is written in terms of the attribute of the inverse reference, since the
    // attribute of the given one is virtual. Without that name or the name attribute no condition
    // can be built, and the lookup fails with a report.
    Held<ApplRef> inverse(AR_GetInvReference(reference));
    Held<ApplAttr> inverseAttr(inverse.object ? AR_GetApplAttr(inverse.object) : nullptr);
    const char *inverseName = inverseAttr.object ? AA_GetName(inverseAttr.object, TRUE) : nullptr;
    Held<ApplAttr> nameAttr(AE_GetApplAttrByBaseAttrName(element, "name", 1));
    const char *nameName = nameAttr.object ? AA_GetName(nameAttr.object, TRUE) : nullptr;
    if (!inverseName || !nameName) {
        VARNEK_REPORT(AO_NOT_FOUND, "Attributes of the RecusiveRef selection");
        return false;
    }
    const uint64_t id = varnek::instance_id(instance);
    // T_LONGLONG takes the low word first: id 4294967298 becomes {2, 1}, the reverse of what
    // whole() does.
    const T_LONGLONG wide{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)};
    Held<Generic> idValue(GEN_Create(DT_LONGLONG, &wide, nullptr));
    Held<Generic> nameValue(GEN_Create(DT_STRING, pattern ? pattern : "*", nullptr));
    Held<Selection> selection(SEL_Create("RecusiveRef"));
    if (!idValue.object || !nameValue.object || !selection.object) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    // The items go in as condition, joining item, condition: for instance 7 and pattern "A*", the
    // inverse attribute equal to 7 and the name matching "A*". The element receives the selection
    // last, so a failed append never leaves it with half a condition.
    return SEL_AppendItem(selection.object, inverseName, kEqual, idValue.object) &&
           SEL_AppendItem(selection.object, nullptr, kAnd, nullptr) &&
           SEL_AppendItem(selection.object, nameName, kPattern, nameValue.object) &&
           AE_SetSelection(element, selection.object);
}

// Narrows the element's listing to the instances whose name matches the
// pattern, case-blind (the kernel's own select by name tells letter cases
// apart); none or "*" selects all.  False after a report.
bool select_by_name_blind(ApplElem *element, const char *pattern) noexcept
{
    // Selecting all is an explicit reset, so a narrowing left from an earlier lookup does not stay
    // in force.
    if (!pattern || std::strcmp(pattern, "*") == 0)
        return AE_ResetSelectInstElem(element);
    Held<ApplAttr> nameAttr(AE_GetApplAttrByBaseAttrName(element, "name", 1));
    const char *name = nameAttr.object ? AA_GetName(nameAttr.object, TRUE) : nullptr;
    if (!name)
        return AE_SelectInstElemByName(element, pattern);  // reports the missing name attribute
    Held<Generic> value(GEN_Create(DT_STRING, pattern, nullptr));
    if (!value.object) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return AE_SelectInstElem(element, name, SELCOND_CI_LIKE, value.object);
}

// The listing of the element after its selection state was set: reloaded
// without instance cache.  None with `empty` for no instance, none without
// it after a failure.
ObjectList *listed(ApplElem *element, bool &empty) noexcept
{
    // Preset so that a failed reload returns as a failure and not as an empty listing.
    empty = false;
    if (!GetInstanceCache() && !AE_ReLoadInstances(element, FALSE))
        return nullptr;
    ObjectList *list = AE_ListInstElems(element);
    if (!list) {
        // The missing list alone does not tell no match from a failure; the last error does. The
        // two "nothing found" codes, or a last code that is no error, mean empty, and anything
        // else is a failure. The callers must therefore call this before their own resets, which
        // could change the last error.
        const uint32_t last = ERR_GetLast();
        empty = last == AO_NO_INSTELEM || last == AO_NO_RELATION_FOUND || !ERR_isError(last);
    }
    return list;
}

// The pooled objects of the kernel instances, through the element object
// of each instance's element; instances that cannot be turned are left
// out.  The iterator over them (an empty one for none).
InstanceElementIterator *iterator_of(ApplicationStructure *structure, ObjectList *instances,
                                     ApplicationElement *known) noexcept
{
    // No list is created for zero instances; the iterator is then built from none, which gives the
    // empty one.
    ObjectList *objects = instances && instances->count > 0 ? ObjectListCreate(instances->count) : nullptr;
    if (instances && instances->count > 0 && !objects) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return InstanceElementIterator_Create(nullptr);
    }
    // Each object goes into the slot of its kernel instance, so the order of the listing is kept;
    // the slot of one that is passed over is not written.
    for (int32_t i = 0; objects && i < instances->count; ++i) {
        auto *instance = static_cast<InstElem *>(instances->objects[i]);
        if (!instance)
            continue;
        Held<ApplElem> kernel(IE_GetApplElem(instance));
        HeldElement element;
        // When the caller already has the element object, it is used without a search through the
        // structure. The extra reference balances the delete that HeldElement does at the end of
        // each round.
        if (known && kernel.object == known->element) {
            element.element = known;
            ApplicationElement_IncreaseRef(known);
        } else if (kernel.object && structure) {
            element.element = ApplicationStructure_GetElementByIvrelApplElem(structure, kernel.object);
        }
        if (element.element)
            objects->objects[i] = ApplicationElement_GetInstanceByIvrelInstElem(element.element, instance);
    }
    // The object list still belongs to this function after the call and is deleted here, unlike
    // the string list in names_of, which passes to its iterator.
    InstanceElementIterator *made = InstanceElementIterator_Create(objects);
    ObjectListDelete(objects);
    return made;
}

// The related instances along the relation, as kernel instances (none with
// `empty` for no instance); `other` receives the other element object.
ObjectList *related_by_relation(InstanceElement *instance, ApplicationRelation *relation, const char *pattern,
                                HeldElement &other, bool &empty) noexcept
{
    empty = false;
    if (!instance->element || !instance->element->element || !instance->instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return nullptr;
    }
    // Finds the end of the relation that is not the instance's element, by comparing object
    // pointers. The second end is looked at first: if it is the instance's element, the first end
    // is the other one. In a relation of an element with itself both ends are equal, and the other
    // element is the instance's own.
    HeldElement second;
    second.element = ApplicationRelation_GetElem2_I(relation);
    if (second.element && second.element == instance->element) {
        other.element = ApplicationRelation_GetElem1_I(relation);
    } else {
        HeldElement first;
        first.element = ApplicationRelation_GetElem1_I(relation);
        if (first.element && first.element == instance->element) {
            // The reference moves to the caller's holder; clearing the pointer here keeps it from
            // being released twice.
            other.element = second.element;
            second.element = nullptr;
        }
    }
    if (!other.element) {
        VARNEK_REPORT(AO_INVALID_RELATION, nullptr);
        // A relation that does not touch the instance's element is reported here, but passed back
        // as empty, so the caller adds no event of its own and still hands out an empty iterator.
        empty = true;
        return nullptr;
    }
    ApplElem *own = instance->element->element;
    ApplElem *kernel = other.element->element;
    if (!kernel) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel application element");
        return nullptr;
    }
    // The detach has to come before attach_kept; in the other order the listing below would run on
    // elements that had just been detached.
    ApplicationElement_Detach(instance->element);
    ApplicationElement_Detach(other.element);
    attach_kept(own, true);
    attach_kept(kernel, false);

    HeldGroup group;
    AoSession *session = instance->element->structure ? instance->element->structure->session : nullptr;
    if (!varnek::rights_group(session, group.group))
        return nullptr;
    // Clears what earlier lookups may have left on the element and sets the group whose rights
    // apply to the listing. A failure from here on does not return at once: it only clears
    // `selected`, so that control still reaches the resets at the end.
    bool selected = AE_ResetSelectInstElem(kernel) && AE_SetSelection(kernel, nullptr) &&
                    AE_SetUserGroupObject(kernel, group.group);
    bool recursive = false;
    Held<ApplRef> reference(ApplicationRelation_GetAoApplRef(relation));
    Held<ApplAttr> attribute(reference.object ? AR_GetApplAttr(reference.object) : nullptr);
    // The selection depends on what the relation offers: without a reference object it goes by the
    // instance alone; with a virtual attribute of the related element through select_recursive;
    // with any other virtual attribute through the inverse reference if there is one; otherwise by
    // the name of the relation's own reference.
    if (selected && !reference.object) {
        selected = AE_SelectInstElemByRef(kernel, instance->instance);
    } else if (selected) {
        if (attribute.object && AA_IsVirtual(attribute.object)) {
            Held<ApplElem> holder(AA_GetApplElem(attribute.object));
            if (holder.object == kernel) {
                recursive = true;
                selected = select_recursive(kernel, reference.object, instance, pattern);
            } else if (Held<ApplRef> inverse(AR_GetInvReference(reference.object)); inverse.object) {
                // The inverse takes the place of the reference and its pointer is cleared, so only
                // one holder releases it. The attribute is fetched again, because the name used
                // below must belong to the reference now in use.
                reference.reset(inverse.object);
                inverse.object = nullptr;
                attribute.reset(AR_GetApplAttr(reference.object));
            }
        }
        if (selected && !recursive) {
            // The name tells apart several relations between the same two elements. The
            // reference's name is preferred, then that of its attribute; with neither, the
            // selection falls back to the instance alone.
            const char *name = AR_GetName(reference.object, TRUE);
            if (!name && attribute.object)
                name = AA_GetName(attribute.object, TRUE);
            selected = name ? AE_SelectInstElemByRefWithRelName(kernel, instance->instance, name)
                            : AE_SelectInstElemByRef(kernel, instance->instance);
        }
    }
    // select_recursive has already put the pattern into its own selection, so the separate step by
    // name is left out for it.
    if (selected && !recursive)
        selected = select_by_name_blind(kernel, pattern);
    ObjectList *list = selected ? listed(kernel, empty) : nullptr;
    // The selection state lives on the element and outlasts this call, so it is taken back after
    // success and failure alike; otherwise the next listing of the element would still be narrowed
    // to this instance. The RecusiveRef selection is separate state and needs its own reset.
    AE_ResetSelectInstElem(kernel);
    if (recursive)
        AE_SetSelection(kernel, nullptr);
    AE_SelectInstElemByRef(kernel, nullptr);
    return list;
}

// The names of the relations between the element and another one whose
// kind matches the relationship: the element's references to it, and its
// references to the element that the element itself does not keep (by
// their names at the other element).  Each name once, in that order.  False
// after AO_NO_MEMORY.
bool relation_names(ApplElem *own, ApplElem *other, int32_t relationship, std::vector<std::string> &names) noexcept
{
    try {
        // Adds the name of one reference if its kind fits. For a reference found at the other
        // element (`backward`) the inverse kind is taken, so that both directions are judged from
        // the side of `own`.
        auto add = [&](ApplRef *reference, bool backward) {
            const int32_t kind = backward ? AR_GetInvRelationship(reference) : AR_GetRelationship(reference);
            const char *name = AR_GetName(reference, TRUE);
            if (!name || !CheckRelationship(relationship, kind))
                return;
            if (backward) {
                // Kept by this element as well: its own reference says it.
                Held<ApplRef> inverse(AR_GetInvReference(reference));
                Held<ApplAttr> kept(inverse.object ? AR_GetApplAttr(inverse.object) : nullptr);
                Held<ApplElem> holder(kept.object ? AA_GetApplElem(kept.object) : nullptr);
                if (holder.object && holder.object == own)
                    return;
            }
            // Two references can carry the same name, and listing by it twice would bring nothing
            // new. With "a" from the first pass and "a" and "b" from the second, the result is
            // "a", "b".
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.emplace_back(name);
        };
        // The first pass goes through the attributes of `own` that refer to `other`, the second
        // through those of `other` that refer to `own`. The two elements must differ, or both
        // passes would walk the same attributes; the caller asks only for a different element.
        for (int32_t step = 0; step < 2; ++step) {
            ApplElem *from = step == 0 ? own : other;
            ApplElem *to = step == 0 ? other : own;
            const int32_t count = AE_GetApplAttrCount(from);
            for (int32_t p = 0; p < count; ++p) {
                Held<ApplAttr> attribute(AE_GetApplAttrByPos(from, p));
                Held<ApplRef> reference(attribute.object ? AA_GetReference(attribute.object) : nullptr);
                Held<ApplElem> target(reference.object ? AR_GetTargetApplElem(reference.object) : nullptr);
                if (target.object == to && target.object)
                    add(reference.object, step == 1);
            }
        }
        return true;
    } catch (...) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
}

// The related instances by relationship, as kernel instances in the order
// of the related elements, each once (none with `empty` for no instance).
ObjectList *related_by_relationship(InstanceElement *instance, int32_t relationship, const char *pattern,
                                    bool &empty) noexcept
{
    empty = false;
    if (!instance->element || !instance->element->element || !instance->instance) {
        VARNEK_REPORT(AO_NO_OBJECT, "Ivrel instance element");
        return nullptr;
    }
    HeldList elements;
    elements.list = ApplicationElement_GetRelatedElementsByRelationship_I(instance->element, relationship);
    // No related element is a normal outcome, so `empty` is set and the caller raises no event.
    if (!elements.list || elements.list->count < 1) {
        empty = true;
        return nullptr;
    }
    ApplElem *own = instance->element->element;
    attach_kept(own, true);
    // All related elements are attached in a pass of their own, before the first of them is
    // listed.
    for (int32_t i = 0; i < elements.list->count; ++i) {
        auto *element = static_cast<ApplicationElement *>(elements.list->objects[i]);
        if (element && element->element)
            attach_kept(element->element, false);
    }
    HeldGroup group;
    AoSession *session = instance->element->structure ? instance->element->structure->session : nullptr;
    if (!varnek::rights_group(session, group.group))
        return nullptr;
    ObjectList *result = nullptr;
    for (int32_t i = 0; i < elements.list->count; ++i) {
        auto *element = static_cast<ApplicationElement *>(elements.list->objects[i]);
        ApplElem *kernel = element ? element->element : nullptr;
        if (!kernel)
            continue;
        if (group.group) {
            const uint32_t pending = ERR_GetLast();
            // An element the group may not read adds nothing and does not fail the lookup. The
            // error state is reset only if the check changed the last error, so an unchanged one
            // stays as it was.
            if (!UG_CheckApplElem(group.group, kernel, kRead)) {
                if (ERR_GetLast() != pending)
                    ERR_Reset();  // passed over without a trace
                continue;
            }
        }
        bool none = false;
        ObjectList *list = nullptr;
        const std::vector<std::string> *names = nullptr;
        std::vector<std::string> relations;
        if (kernel != own) {
            if (!relation_names(own, kernel, relationship, relations))
                return nullptr;
            // The names are needed only for two or more relations. With a single one, or for the
            // instance's own element, the plain selection by the instance is used.
            names = relations.size() > 1 ? &relations : nullptr;
        }
        // The pattern is set once here, and the selections by reference below come on top of it,
        // so it applies to each relation's listing.
        if (AE_SetSelection(kernel, nullptr) && AE_SetUserGroupObject(kernel, group.group) &&
            select_by_name_blind(kernel, pattern)) {
            if (!names) {
                if (AE_SelectInstElemByRef(kernel, instance->instance))
                    list = listed(kernel, none);
            } else {
                // Each relation to the element by its name, the lists merged.
                bool failed = false;
                for (const std::string &name : *names) {
                    if (!AE_SelectInstElemByRefWithRelName(kernel, instance->instance, name.c_str())) {
                        failed = true;
                        break;
                    }
                    // A relation without a match is no failure; the flag from listed() keeps the
                    // two apart, and the loop goes on with the next name.
                    bool nothing = false;
                    ObjectList *more = listed(kernel, nothing);
                    // Takes back the selection by this relation before the next name sets its own.
                    AE_SelectInstElemByRef(kernel, nullptr);
                    if (!more && !nothing) {
                        failed = true;
                        break;
                    }
                    if (more && more->count > 0 && list) {
                        // An instance related through two relations must appear once: lists of 1,
                        // 2 and 2, 3 merge to 1, 2, 3. The merge is a new list, so both inputs are
                        // deleted.
                        ObjectList *merged = ObjectListOr(list, more);
                        ObjectListDelete(list);
                        ObjectListDelete(more);
                        list = merged;
                    } else if (more && more->count > 0) {
                        list = more;
                    } else {
                        ObjectListDelete(more);
                    }
                }
                // A failure in one relation drops what the others found, so the element adds no
                // partial set.
                if (failed) {
                    ObjectListDelete(list);
                    list = nullptr;
                }
            }
        }
        // A self reference of the instance's own element tells parents from
        // children, read by the attribute's own data type.
        const int32_t position = kernel == own ? AE_GetAttrPosByRefToElem(kernel, kernel) : -1;
        // Relationships 0 and 3 keep the candidates whose ids the instance's own attribute holds;
        // 1 and 2 keep those whose attribute holds the instance's id. For instance 7 with a self
        // reference to 3, and a candidate 9 referring to 7, relationship 0 keeps 3 and
        // relationship 1 keeps 9. Any other value leaves the list unfiltered.
        if (list && position >= 0 && relationship >= 0 && relationship <= 3) {
            Held<InstAttr> mine(IE_GetInstAttrByPos(instance->instance, position));
            std::vector<uint64_t> ownIds;
            std::vector<uint64_t> theirIds;
            const uint64_t id = varnek::instance_id(instance);
            int32_t kept = 0;
            bool read = mine.object && read_ids(mine.object, ownIds);
            const bool wide = mine.object && is_wide(IA_GetDataType(mine.object));
            for (int32_t j = 0; read && j < list->count; ++j) {
                auto *candidate = static_cast<InstElem *>(list->objects[j]);
                // The list is filtered in place. The slot is emptied first, so the reference is
                // held here until the candidate is either written back or released. `kept` never
                // passes `j`, so writing back cannot overwrite a candidate that is still to be
                // read.
                list->objects[j] = nullptr;
                bool keep = false;
                if (candidate && (relationship == 0 || relationship == 3)) {
                    keep = holds(ownIds, whole(IE_GetId(candidate)), wide);
                } else if (candidate) {
                    Held<InstAttr> theirs(IE_GetInstAttrByPos(candidate, position));
                    // A failed read ends the loop. The candidate in hand is released below, and
                    // those not yet reached are still in the list and go with it.
                    read = theirs.object && read_ids(theirs.object, theirIds);
                    keep = read && holds(theirIds, id, is_wide(IA_GetDataType(theirs.object)));
                }
                if (keep) {
                    list->objects[kept++] = candidate;
                } else if (candidate) {
                    releaseRef(candidate);
                }
            }
            if (!read) {
                ObjectListDelete(list);
                list = nullptr;
            } else {
                // Slots from `kept` on were emptied in the loop, so shortening the count loses no
                // reference.
                list->count = kept;
            }
        }
        if (list && list->count > 0) {
            // The first list becomes the result itself; later ones are merged behind it, and the
            // merge replaces both inputs. An instance found through two elements' lists is kept
            // once.
            ObjectList *merged = result ? ObjectListOr(result, list) : list;
            if (result) {
                ObjectListDelete(result);
                ObjectListDelete(list);
            }
            result = merged;
        } else {
            ObjectListDelete(list);
        }
        // Undone for each element before the next, whatever its listing gave. The elements passed
        // over above had not been narrowed yet and need no reset.
        AE_ResetSelectInstElem(kernel);
        AE_SelectInstElemByRef(kernel, nullptr);
    }
    // The early returns for failures leave `empty` false, which is how the caller tells them from
    // a lookup that found nothing.
    empty = !result;
    return result;
}

// The names of the iterator's instances as a new name iterator; none after
// a report.
NameIterator *names_of(InstanceElementIterator *iterator) noexcept
{
    const int32_t count = InstanceElementIterator_GetCount(iterator);
    // Without instances no string list is made, and the name iterator is created from none.
    StringList *names = count > 0 ? StringListCreate(count) : nullptr;
    if (count > 0 && !names) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return nullptr;
    }
    bool made = true;
    // After a failed copy the loop runs on without copying, because each instance taken from the
    // iterator has to be released.
    for (int32_t i = 0; i < count; ++i) {
        InstanceElement *instance = InstanceElementIterator_NextOne(iterator);
        // An instance without a kernel instance or name gets an empty text, so the number of names
        // equals the count of the iterator.
        const char *name = instance && instance->instance ? IE_GetName(instance->instance) : nullptr;
        if (made && !(names->stream[i] = strdup(name ? name : ""))) {
            VARNEK_REPORT(AO_NO_MEMORY, nullptr);
            made = false;
        }
        if (instance)
            InstanceElement_Delete(instance);
    }
    NameIterator *result = made ? NameIterator_Create(names) : nullptr;
    // NameIterator_Create takes the string list over when it succeeds; it is deleted here only
    // when no iterator was made.
    if (!result)
        StringListDelete(names);
    return result;
}

}  // namespace

// Shared by the exported lookup and the exported listing of names. A failed lookup raises an event
// but still returns an iterator, an empty one; callers must not read an empty result as proof that
// nothing is related.
InstanceElementIterator *InstanceElement_GetRelatedInstances_I(InstanceElement *instance, ApplicationRelation *relation,
                                                               const char *pattern) noexcept
{
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    VARNEK_CHECK(varnek::ApplicationRelations, relation, nullptr);
    HeldElement other;
    bool empty = false;
    HeldList found;
    found.list = related_by_relation(instance, relation, pattern, other, empty);
    if (!found.list && !empty)
        VARNEK_EVENT();
    if (other.element)
        ApplicationElement_SetAllNewFlag(other.element);
    InstanceElementIterator *result =
        iterator_of(instance->element ? instance->element->structure : nullptr, found.list, other.element);
    if (other.element)
        ApplicationElement_SetAllNewFlag(other.element);
    return result;
}

// Works like the lookup by relation, with the same empty iterator after a failure. The instances
// may belong to several elements, so no known element is passed and iterator_of finds each one
// through the structure.
InstanceElementIterator *InstanceElement_GetRelatedInstancesByRelationship_I(InstanceElement *instance,
                                                                             int32_t relationship,
                                                                             const char *pattern) noexcept
{
    VARNEK_CHECK(InstanceElements, instance, nullptr);
    bool empty = false;
    HeldList found;
    found.list = related_by_relationship(instance, relationship, pattern, empty);
    if (!found.list && !empty)
        VARNEK_EVENT();
    ApplicationStructure *structure = instance->element ? instance->element->structure : nullptr;
    InstanceElementIterator *result = iterator_of(structure, found.list, nullptr);
    HeldList elements;
    // The list of elements inside related_by_relationship is gone by now, so it is asked for
    // again, and only when instances were found.
    if (instance->element && found.list)
        elements.list = ApplicationElement_GetRelatedElementsByRelationship_I(instance->element, relationship);
    for (int32_t i = 0; elements.list && i < elements.list->count; ++i) {
        if (elements.list->objects[i])
            ApplicationElement_SetAllNewFlag(static_cast<ApplicationElement *>(elements.list->objects[i]));
    }
    return result;
}

extern "C" {

VARNEK_API InstanceElementIterator *InstanceElement_GetRelatedInstances(InstanceElement *instance,
                                                                        ApplicationRelation *relation,
                                                                        const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetRelatedInstances", varnek::print_as<InstanceElement_Print>, instance);
    // A missing pattern is printed as a word, since a null pointer for %s is undefined.
    if (traced(5))
        IVREL_Debug("pattern: %s\n", 0, pattern ? pattern : "NULL");
    InstanceElementIterator *result = InstanceElement_GetRelatedInstances_I(instance, relation, pattern);
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("InstanceElement_GetRelatedInstances", varnek::print_as<InstanceElementIterator_Print>,
                                result);
    return result;
}

VARNEK_API InstanceElementIterator *InstanceElement_GetRelatedInstancesByRelationship(InstanceElement *instance,
                                                                                      int32_t relationship,
                                                                                      const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_GetRelatedInstancesByRelationship", varnek::print_as<InstanceElement_Print>,
                        instance);
    if (traced(5))
        IVREL_Debug("relShip: %d, pattern: %s\n", 0, static_cast<int>(relationship), pattern ? pattern : "NULL");
    InstanceElementIterator *result =
        InstanceElement_GetRelatedInstancesByRelationship_I(instance, relationship, pattern);
    if (!result)
        VARNEK_EVENT();
    varnek::trace_return_object("InstanceElement_GetRelatedInstancesByRelationship",
                                varnek::print_as<InstanceElementIterator_Print>, result);
    return result;
}

VARNEK_API NameIterator *InstanceElement_ListRelatedInstances(InstanceElement *instance, ApplicationRelation *relation,
                                                              const char *pattern) noexcept
{
    // The bracket spans the lookup and the reading of the names, so the elements the lookup
    // attached are still attached while names_of runs.
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_ListRelatedInstances", varnek::print_as<InstanceElement_Print>, instance);
    // Calls the inner function, not the exported one, so the lookup is not traced as a second API
    // call.
    InstanceElementIterator *iterator = InstanceElement_GetRelatedInstances_I(instance, relation, pattern);
    NameIterator *result = nullptr;
    if (iterator) {
        result = names_of(iterator);
        // The names are copies, so the iterator and its instances can go before the result is
        // returned.
        InstanceElementIterator_Delete(iterator);
    }
    if (!result)
        VARNEK_EVENT();
    return result;
}

VARNEK_API NameIterator *InstanceElement_ListRelatedInstancesByRelationship(InstanceElement *instance,
                                                                            int32_t relationship,
                                                                            const char *pattern) noexcept
{
    varnek::ApiCall call;
    varnek::trace_entry("InstanceElement_ListRelatedInstancesByRelationship", varnek::print_as<InstanceElement_Print>,
                        instance);
    InstanceElementIterator *iterator =
        InstanceElement_GetRelatedInstancesByRelationship_I(instance, relationship, pattern);
    NameIterator *result = nullptr;
    // No iterator means the lookup could not produce even an empty one; the result then stays none
    // and the event below is raised.
    if (iterator) {
        result = names_of(iterator);
        InstanceElementIterator_Delete(iterator);
    }
    if (!result)
        VARNEK_EVENT();
    return result;
}

}  // extern "C"
