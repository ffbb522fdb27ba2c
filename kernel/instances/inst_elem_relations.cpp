// The relation collections of an instance: predecessors (the father among
// them), successors, the back-references of the objects that point at it and
// the views that hold it; the father instance; the linking of one reference
// attribute against candidates.
#include <cstdio>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/inst_elem_relations.h"
#include "instances/instance_linking.h"
#include "instances/kept_out_watch.h"
#include "objects/object_check.h"
#include "objects/report.h"
#include "objects/report_watch.h"
#include "measurement/view.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_datatypes.h"
#include "ivrel_instance_linking.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "ivrel_view.h"

namespace {

constexpr const char *kMissing = "Instance element";

// Appends the object with a reference to the collection in the slot, made
// under the name on first use; false with AO_EVENT when the collection
// cannot be made or take it.
bool append_to(Collection *&slot, const char *name, void *object) noexcept
{
    bool made = false;
    if (!slot) {
        Collection *collection = COL_Create(name);
        if (!collection) {
            IVREL_EVENT();
            return false;
        }
        slot = collection;
        made = true;
    }
    ivrel::CollectionInUse use(slot, made);
    if (!COL_AppendObject(slot, object, TRUE)) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

}  // namespace

extern "C" IVREL_API ivbool IE_AddPredecessor(InstElem *instance, InstElem *predecessor) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(predecessor, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return append_to(instance->predecessors, "iePredecessorObj", predecessor);
}

extern "C" IVREL_API ivbool IE_AddSuccessor(InstElem *instance, InstElem *successor) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(successor, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return append_to(instance->successors, "ieSuccessorObj", successor);
}

extern "C" IVREL_API ivbool IE_AddReference(InstElem *instance, void *object) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "any object");
        return FALSE;
    }
    return append_to(instance->references, "references", object);
}

// ---- father ----------------------------------------------------------------------------------

namespace {

// Relationship codes of a reference.
constexpr int32_t kFatherRelation = 0;
constexpr int32_t kChildRelation = 1;
// Base element of the environment instance, which has no father.
constexpr int32_t kEnvironmentBase = 1;
// Condition code: equal.
constexpr int32_t kEqual = 1;

bool is_zero(T_LONGLONG id) { return id.low == 0 && id.high == 0; }

// The id the attribute's value refers to: a 32-bit value (DT_LONG, the
// first of a DS_LONG) widened as unsigned, a 64-bit one (DT_LONGLONG, the
// first of a DS_LONGLONG) as it stands; 0 without value.  A value of any
// other type holds no id: its bytes are never read as one.
T_LONGLONG referred_id(InstAttr *attribute)
{
    const void *value = IA_GetFlag(attribute) != 0 ? IA_GetValue(attribute) : nullptr;
    if (!value || ivrel::held_values(attribute) < 1)
        return T_LONGLONG{0, 0};
    switch (IA_GetDataType(attribute)) {
    case DT_LONG:
    case DS_LONG: return T_LONGLONG{*static_cast<const uint32_t *>(value), 0};
    case DT_LONGLONG:
    case DS_LONGLONG: return *static_cast<const T_LONGLONG *>(value);
    default: return T_LONGLONG{0, 0};
    }
}

// The father through the instance's own reference attributes of
// relationship FATHER, in attribute order; `failed` after the reports of a
// lookup that failed, `unseen` when a reference names a father that is not
// found.
InstElem *father_by_own_reference(InstElem *instance, ApplElem *element, bool &failed, bool &unseen)
{
    unseen = false;
    ObjectList *attributes = nullptr;
    {
        ivrel::CauseWatch watch;
        attributes = AE_ListAttributes(element);
        failed = !attributes && watch.failed();
    }
    InstElem *father = nullptr;
    for (int32_t i = 0; !father && !failed && attributes && i < attributes->count; ++i) {
        auto *applAttr = static_cast<ApplAttr *>(attributes->objects[i]);
        ApplRef *reference = applAttr ? AA_GetReference(applAttr) : nullptr;
        if (reference && AR_GetRelationship(reference) == kFatherRelation) {
            // An instance without any attribute (AO_NO_ATTROBJ) holds no
            // id; a miss among its attributes may follow a failed load of
            // them, and leaves it unknown.
            InstAttr *attribute = nullptr;
            {
                ivrel::CauseWatch watch;
                attribute = IE_GetInstAttrByName(instance, AA_GetName(applAttr, TRUE), 0);
                failed = !attribute && watch.failed() && watch.cause() != AO_NO_ATTROBJ;
            }
            ApplElem *target = AR_GetTargetApplElem(reference);
            const T_LONGLONG id = attribute ? referred_id(attribute) : T_LONGLONG{0, 0};
            if (!failed && target && !is_zero(id)) {
                ivrel::CauseWatch watch;
                father = AE_GetInstElemById(target, id);
                failed = !father && watch.failed();
                // The reference names a father the lookup does not find
                // (left out of the pool for the environment's user, or not
                // stored): not a subtest without a father.
                unseen = !father && !failed;
            }
            releaseRef(target);
            releaseRef(attribute);
        }
        releaseRef(reference);
    }
    ObjectListDelete(attributes);
    return father;
}

// Whether one of the instances holds the id in the attribute of the name;
// `failed` after the reports of a lookup of the attribute that failed.
bool one_holds(const std::vector<InstElem *> &instances, const char *name, T_LONGLONG id, bool &failed)
{
    for (InstElem *instance : instances) {
        InstAttr *attribute = nullptr;
        {
            ivrel::CauseWatch watch;
            attribute = IE_GetInstAttrByName(instance, name, 0);
            failed = !attribute && watch.failed() && watch.cause() != AO_NO_ATTROBJ;
        }
        const T_LONGLONG held = attribute ? referred_id(attribute) : T_LONGLONG{0, 0};
        releaseRef(attribute);
        if (failed)
            return false;
        if (held.low == id.low && held.high == id.high)
            return true;
    }
    return false;
}

// The father among the instances of another element whose CHILD reference
// holds the instance's id: the only one listed; `failed` after the reports
// of a lookup or listing that failed.  The environment's keys may leave
// instances of an element with instance security out of the pool, so a
// listing of none does not mean that none is stored: the instances the load
// offers the pool are watched, and `unseen` is set when one left out holds
// the id (a father, but not one to see).
InstElem *father_by_child_reference(ApplElem *element, T_LONGLONG id, bool &failed, bool &unseen)
{
    unseen = false;
    ObjectList *references = nullptr;
    {
        ivrel::CauseWatch watch;
        references = AE_ListReferences(element);
        failed = !references && watch.failed();
    }
    InstElem *father = nullptr;
    for (int32_t i = 0; !father && !failed && references && i < references->count; ++i) {
        auto *reference = static_cast<ApplRef *>(references->objects[i]);
        if (!reference || AR_GetRelationship(reference) != kChildRelation)
            continue;
        ApplAttr *applAttr = AR_GetApplAttr(reference);
        ApplElem *other = applAttr ? AA_GetApplElem(applAttr) : nullptr;
        if (other && other != element) {
            // An element whose state cannot be saved gives no father, and
            // leaves it unknown whether there is one.
            SavedSelect *saved = nullptr;
            if (!ivrel::save_selection_state(other, &saved)) {
                failed = true;
                releaseRef(other);
                releaseRef(applAttr);
                break;
            }
            AE_ResetSelectInstElem(other);
            AE_SetSelection(other, nullptr);
            AE_SelectInstElemByRef(other, nullptr);
            AE_SetUserGroupObject(other, nullptr);
            ObjectList *listed = nullptr;
            // An element that may keep instances out of its pool is asked
            // of its store, not only of the pool, so that what the keys
            // leave out is seen: its all-loaded mark is put aside meanwhile
            // (the pool still holds every instance it admits).
            const bool mayHide = (other->securityLevel & 0x2) != 0 && other->environment;
            const uint32_t allLoaded = other->flags & ivrel::kAeAllLoaded;
            bool hidden = false;
            {
                ivrel::KeptOutWatch keptOut(other);
                if (mayHide)
                    other->flags &= ~ivrel::kAeAllLoaded;
                ivrel::CauseWatch watch;
                Generic *value = GEN_Create(DT_LONGLONG, &id, nullptr);
                if (value && AE_SelectInstElem(other, AA_GetName(applAttr, TRUE), kEqual, value))
                    listed = AE_ListInstElems(other);
                releaseRef(value);
                other->flags |= allLoaded;
                // No instance is a note (AO_NO_INSTELEM); any other cause
                // leaves the listing unmade.
                failed = !listed && watch.failed();
                if (!failed && (!listed || listed->count == 0)) {
                    // Not known what was left out: undecided.
                    failed = keptOut.incomplete();
                    if (failed)
                        IVREL_REPORT(AO_NO_MEMORY, "father_of");
                    else
                        hidden = one_holds(keptOut.instances(), AA_GetName(applAttr, TRUE), id, failed);
                }
            }
            if (hidden) {
                unseen = true;
                i = references->count;  // no further search
            }
            if (listed && listed->count == 1) {
                father = static_cast<InstElem *>(listed->objects[0]);
                increaseRef(father);
            } else if (listed && listed->count > 1) {
                char text[600];
                std::snprintf(text, sizeof text, "%ld Father for %s %ld", static_cast<long>(listed->count),
                              AE_GetName(other, TRUE) ? AE_GetName(other, TRUE) : "", static_cast<long>(id.low));
                IVREL_REPORT(AO_TO_MUCH_FATHER, text);
                failed = true;          // none, and it is not known which
                i = references->count;  // no further search
            }
            ObjectListDelete(listed);
            AE_RestoreSelect(other, saved);
        }
        releaseRef(other);
        releaseRef(applAttr);
    }
    ObjectListDelete(references);
    return father;
}

}  // namespace

InstElem *ivrel::father_of(InstElem *instance, bool &ownFather, bool &failed, bool *unseen) noexcept
{
    ownFather = false;
    failed = false;
    if (unseen)
        *unseen = false;
    ApplElem *element = instance->element;
    if (!element || IE_GetBeId(instance) == kEnvironmentBase)
        return nullptr;
    ApplElem *fatherElement = ivrel::father_of(element, failed);
    if (!fatherElement)
        return nullptr;
    releaseRef(fatherElement);
    // Either way may find the father where the other failed; only when
    // neither finds one does a failure leave it unknown.
    bool ownFailed = false;
    bool childFailed = false;
    bool named = false;
    bool owned = false;
    InstElem *father = father_by_own_reference(instance, element, ownFailed, named);
    if (!father) {
        const T_LONGLONG id = IE_GetId(instance);
        if (!is_zero(id))
            father = father_by_child_reference(element, id, childFailed, owned);
    }
    failed = !father && (ownFailed || childFailed);
    if (unseen)
        *unseen = !father && !failed && (named || owned);
    if (father == instance) {
        releaseRef(father);
        ownFather = true;
        return nullptr;
    }
    return father;
}

extern "C" IVREL_API InstElem *IE_GetFather(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    bool ownFather = false;
    bool failed = false;
    return ivrel::father_of(instance, ownFather, failed);
}

// ---- linking one reference attribute -------------------------------------------------------

namespace {

constexpr int32_t kInfoToRelation = 2;
constexpr int32_t kInfoFromRelation = 3;

const char *element_name(InstElem *instance)
{
    const char *name = instance && instance->element ? AE_GetName(instance->element, TRUE) : nullptr;
    return name ? name : "";
}

// Writes both sides of the link from the instance to the target by the
// relationship code.  A link whose side on the instance is there already
// was written by a pass before (a new pass over an attribute whose targets
// were dropped finds it): nothing is written twice.  Only the instance's
// own, short, relation list is searched; the target's may hold thousands.
bool relate_by_code(InstElem *instance, InstElem *target, int32_t relationship)
{
    auto holds = [](Collection *slot, void *member) {
        if (!slot)
            return false;
        ivrel::HeldCollection held(slot);
        return COL_ObjectIn(slot, member) != FALSE;
    };
    switch (relationship) {
    case kFatherRelation:
        return holds(instance->predecessors, target) ||
               (append_to(instance->predecessors, "iePredecessorObj", target) &&
                append_to(target->successors, "ieSuccessorObj", instance));
    case kChildRelation:
        return holds(instance->successors, target) || (append_to(instance->successors, "ieSuccessorObj", target) &&
                                                       append_to(target->predecessors, "iePredecessorObj", instance));
    case kInfoToRelation:
        return holds(instance->successors, target) || (append_to(instance->successors, "ieSuccessorObj", target) &&
                                                       append_to(target->references, "references", instance));
    case kInfoFromRelation:
        return holds(instance->references, target) || (append_to(target->successors, "ieSuccessorObj", instance) &&
                                                       append_to(instance->references, "references", target));
    default: {
        char text[600];
        std::snprintf(text, sizeof text, "from %s to %s", element_name(instance), element_name(target));
        IVREL_REPORT(AO_INVALID_RELATION, text);
        return true;
    }
    }
}

}  // namespace

bool ivrel::link_instance(InstElem *instance, int32_t position, int32_t relationship,
                          const LinkCandidates &candidates) noexcept
{
    if (instance->flags & kIeLinked)
        return true;
    InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
    if (!attribute) {
        IVREL_REPORT(AO_NO_ATTROBJ, element_name(instance));
        return false;
    }
    if (InstElem *present = IA_GetAvailableTargetInstElem(attribute)) {
        releaseRef(present);
        releaseRef(attribute);
        return true;
    }
    const DataType type = IA_GetDataType(attribute);
    const void *value = IA_GetValue(attribute);
    const int32_t count = type == DT_STRING ? (value ? 1 : 0) : ivrel::held_values(attribute);
    if (!value || IA_GetLength(attribute) < 1 || count < 1) {
        char text[600];
        std::snprintf(text, sizeof text, "%s\n", element_name(instance));
        IVREL_REPORT(AO_NO_VALUE, text);
        IVREL_EVENT();
        releaseRef(attribute);
        return false;
    }
    const bool wide = type == DT_LONGLONG || type == DS_LONGLONG;
    auto id_at = [&](int32_t i) -> uint64_t {
        return wide ? whole_id(static_cast<const T_LONGLONG *>(value)[i]) : static_cast<const uint32_t *>(value)[i];
    };
    const int32_t firstWord = type == DT_STRING ? 0 : static_cast<int32_t>(static_cast<const uint32_t *>(value)[0]);
    if (type != DT_STRING && id_at(0) == 0) {
        releaseRef(attribute);
        return true;  // no target
    }

    bool result = true;
    void *target = nullptr;
    switch (type) {
    case DT_STRING: target = candidates.by_name(static_cast<const char *>(value)); break;
    case DT_LONG:
    case DT_LONGLONG: target = candidates.by_id(id_at(0), type == DT_LONG); break;
    case DS_LONG:
    case DS_LONGLONG: {
        // Every stored id is linked, and the ids stay as stored: one member
        // per id found, in the order of the ids.
        Collection *members = COL_Create("Target instances");
        if (!members) {
            IVREL_EVENT();
            releaseRef(attribute);
            return false;
        }
        for (int32_t i = 0; i < count && result; ++i) {
            if (InstElem *match = candidates.by_id(id_at(i), type == DS_LONG))
                result = COL_AppendObject(members, match, TRUE) != FALSE;
        }
        DetachObject(members);
        if (result && COL_GetCount(members) > 0)
            target = members;
        else
            releaseRef(members);
        break;
    }
    default:
        if (!candidates.empty()) {
            char text[300];
            std::snprintf(text, sizeof text, "Datatype %s of reference attribute", DataTypeToName(type));
            IVREL_REPORT(AO_INVALID_DATATYPE, text);
        }
        break;
    }
    if (!target && result) {
        char text[700];
        std::snprintf(text, sizeof text, "%s pos %ld value %d", element_name(instance), static_cast<long>(position),
                      firstWord);
        IVREL_REPORT(AO_NO_REFERENCE_FOUND, text);
        result = false;
    }
    if (target) {
        if (getObjType(target) == OBJ_COLLECTION) {
            auto *members = static_cast<Collection *>(target);
            HeldCollection held(members);
            const int32_t found = COL_GetCount(members);
            for (int32_t i = 0; i < found && result; ++i) {
                auto *match = static_cast<InstElem *>(COL_MoveAbsolute(members, i));
                result = !match || relate_by_code(instance, match, relationship);
                releaseRef(match);
            }
        } else {
            result = relate_by_code(instance, static_cast<InstElem *>(target), relationship);
        }
        result = link_attribute_target(attribute, target) && result;
        if (getObjType(target) == OBJ_COLLECTION)
            releaseRef(target);  // the attribute holds it
    }
    if (!result)
        IVREL_EVENT();
    releaseRef(attribute);
    return result;
}

extern "C" IVREL_API ivbool IE_LinkInstance(InstElem *instance, int32_t position, int32_t relationship,
                                            ObjectList *candidates) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    const ivrel::ListedCandidates listed(candidates);
    return ivrel::link_instance(instance, position, relationship, listed) ? TRUE : FALSE;
}

// ---- children, successors and predecessors ------------------------------------------------

namespace {

// The member at the position of the relation collection, with a reference
// for the caller; none without the collection or a member there.
InstElem *member_at(Collection *collection, int32_t position)
{
    if (!collection || position < 0)
        return nullptr;
    ivrel::HeldCollection held(collection);
    return static_cast<InstElem *>(COL_MoveAbsolute(collection, position));
}

// A new object list of the collection's members, none without collection;
// none after AO_EVENT when it cannot be made.
ObjectList *members_list(Collection *collection)
{
    if (!collection)
        return nullptr;
    ivrel::HeldCollection held(collection);
    ObjectList *list = COL_GetObjectList(collection, 0, -1);
    if (!list)
        IVREL_EVENT();
    return list;
}

// Relates the instance to the instances of every predecessor element of its
// element; false when a load failed (the others are still made).
bool load_predecessors(InstElem *instance)
{
    ApplElem *element = instance->element;
    if (!element)
        return true;
    ObjectList *predecessors = nullptr;
    if (!ivrel::related_elements(element, false, &predecessors))
        return false;
    bool result = true;
    for (int32_t p = 0; predecessors && p < predecessors->count; ++p) {
        auto *related = static_cast<ApplElem *>(predecessors->objects[p]);
        if (!related)
            continue;
        // Instances of the element already related are not taken as all of
        // them: the element is asked whole, and no relation is written twice.
        int32_t position = -1, relationship = -1;
        bool nToM = false;
        bool loaded = true;
        using ivrel::Reference;
        Reference found = ivrel::find_reference_to(related, element, true, position, relationship, nToM);
        if (found == Reference::kFound) {
            const bool byAttribute = related == element && (relationship == 0 || relationship == 2);
            loaded = byAttribute ? ivrel::ie_loadrelationbyattr(instance, related, position, relationship, nToM)
                                 : ivrel::ie_loadrelationbyref(instance, related, position, relationship, nToM);
        } else if (found == Reference::kNone) {
            found = ivrel::find_reference_to(element, related, false, position, relationship, nToM);
            if (found == Reference::kFound)
                loaded = ivrel::ie_loadrelationbyattr(instance, related, position, relationship, nToM);
        }
        if (!loaded || found == Reference::kFailed)
            result = false;
    }
    ObjectListDelete(predecessors);
    return result;
}

// The successor at the position; an instance without successors collection
// has the instances of every successor element of its element loaded and
// linked first, which adds those that refer to it.
InstElem *successor_at(InstElem *instance, int32_t position)
{
    if (!instance->successors && instance->element) {
        ObjectList *successors = AE_ListSuccessors(instance->element);
        for (int32_t s = 0; successors && s < successors->count; ++s) {
            if (successors->objects[s] && !AE_LoadInstances(static_cast<ApplElem *>(successors->objects[s]), TRUE))
                IVREL_EVENT();
        }
        ObjectListDelete(successors);
    }
    InstElem *successor = member_at(instance->successors, position);
    if (!successor)
        IVREL_EVENT();
    return successor;
}

}  // namespace

extern "C" IVREL_API ivbool IE_AddChild(InstElem *instance, InstElem *child) noexcept
{
    const ivbool added = IE_AddSuccessor(instance, child);
    if (!added)
        IVREL_EVENT();
    return added;
}

extern "C" IVREL_API InstElem *IE_CreateSuccessor(InstElem *instance, ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d", nullptr);
    InstElem *successor = IE_Create(element);
    if (!successor) {
        IVREL_EVENT();
        return nullptr;
    }
    if (!IE_AddSuccessor(instance, successor)) {
        IVREL_EVENT();
        releaseRef(successor);
        return nullptr;
    }
    return successor;
}

extern "C" IVREL_API InstElem *IE_GetSuccessor(InstElem *instance, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    return successor_at(instance, position);
}

extern "C" IVREL_API InstElem *IE_GetChild(InstElem *instance, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    InstElem *child = successor_at(instance, position);
    if (!child)
        IVREL_EVENT();
    return child;
}

extern "C" IVREL_API ObjectList *IE_ListChildren(InstElem *instance) noexcept { return IE_ListSuccessors(instance); }

extern "C" IVREL_API ObjectList *IE_ListPredecessors(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!(instance->flags & (ivrel::kIeLinked | ivrel::kIePredecessorsLoaded))) {
        // The flags are set only after a successful load, so that a failed
        // one is asked again.
        bool loaded;
        {
            ivrel::HeldCollection held(instance->predecessors);
            loaded = load_predecessors(instance);
        }
        if (!loaded) {
            IVREL_EVENT();
            return nullptr;
        }
        instance->flags |= ivrel::kIePredecessorsLoaded;
        if (instance->flags & ivrel::kIeSuccessorsLoaded)
            instance->flags |= ivrel::kIeLinked;
        else
            instance->flags &= ~ivrel::kIeLinked;
    }
    if (!instance->predecessors) {
        IVREL_EVENT();
        return nullptr;
    }
    return members_list(instance->predecessors);
}

extern "C" IVREL_API InstElem *IE_GetPredecessor(InstElem *instance, int32_t position) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    ObjectList *predecessors = IE_ListPredecessors(instance);
    InstElem *predecessor = nullptr;
    if (predecessors && position >= 0 && position < predecessors->count)
        predecessor = static_cast<InstElem *>(predecessors->objects[position]);
    if (predecessor)
        increaseRef(predecessor);
    else
        IVREL_EVENT();
    ObjectListDelete(predecessors);
    return predecessor;
}

// ---- back-references and views ----------------------------------------------------------------

extern "C" IVREL_API ObjectList *IE_ListReferences(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    // The instances loaded of the element are linked first, so that those
    // referring to the instance stand among its back-references; the
    // environment instance is referred to by nothing worth linking.
    if (instance->element && IE_GetBeId(instance) != kEnvironmentBase && !AE_LinkInstElems(instance->element)) {
        IVREL_EVENT();
        return nullptr;
    }
    return members_list(instance->references);
}

extern "C" IVREL_API ivbool IE_AddView(InstElem *instance, View *view) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ(view, OBJ_VIEW, "View", "VI", FALSE);
    InstElemMore *more = ivrel::instance_more(instance, "IE_AddView");
    if (!more)
        return FALSE;
    bool made = false;
    if (!more->views) {
        if (!(more->views = COL_Create("usedInViews"))) {
            IVREL_REPORT(AO_NO_COLLECTION, "usedInViews");
            return FALSE;
        }
        made = true;
    }
    bool appended = false;
    {
        // Given up before a list left empty can be released below.
        ivrel::CollectionInUse use(more->views, made);
        appended = COL_AppendObject(more->views, view, TRUE) != FALSE;
    }
    if (!appended) {
        // A list left without room by its creation is made again by the
        // next call.
        if (COL_GetCount(more->views) < 1) {
            releaseRef(more->views);
            more->views = nullptr;
        }
        IVREL_EVENT();
        return FALSE;
    }
    // The view counts the list entries that hold it among its own
    // references: it is destroyed when no other reference remains.
    __atomic_add_fetch(&view->listed, 1, __ATOMIC_ACQ_REL);
    return TRUE;
}

bool ivrel::save_selection_state(ApplElem *element, SavedSelect **saved) noexcept
{
    ReportWatch watch;
    *saved = AE_SaveSelect(element);
    if (!*saved && watch.reported()) {
        IVREL_EVENT();
        return false;
    }
    return true;
}

void ivrel::count_out_view_entries(Collection *views) noexcept
{
    ivrel::HeldCollection held(views);
    const int32_t count = COL_GetCount(views);
    for (int32_t i = 0; i < count; ++i) {
        void *entry = COL_MoveAbsolute(views, i);
        if (entry && getObjType(entry) == OBJ_VIEW)
            __atomic_sub_fetch(&static_cast<View *>(entry)->listed, 1, __ATOMIC_ACQ_REL);
        releaseRef(entry);  // the list still holds it
    }
}

extern "C" IVREL_API void *IE_GetViewReference(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", nullptr);
    if (!(instance->flags & ivrel::kIeView) || !ivrel::more_of(instance).views)
        return nullptr;
    ObjectList *views = members_list(ivrel::more_of(instance).views);
    void *reference = nullptr;
    for (int32_t i = 0; !reference && views && i < views->count; ++i) {
        auto *view = static_cast<View *>(views->objects[i]);
        ViewItem *item = view ? VI_FindItem(view, instance) : nullptr;
        if (!item)
            continue;
        void *copy = VI_GetValueObj(item);
        if (copy == instance)
            reference = VI_GetReferenceObj(item);
        releaseRef(copy);
        releaseRef(item);
    }
    ObjectListDelete(views);
    return reference;
}
