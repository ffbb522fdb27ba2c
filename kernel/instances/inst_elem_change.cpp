// Changes of an instance after its creation: id, name, state flags.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "foundation/containers/collection_scope.h"
#include "instances/inst_attr.h"
#include "instances/inst_elem.h"
#include "instances/instance_id.h"
#include "instances/instance_pool_work.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/report.h"
#include "measurement/view.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_initial_rights.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_trace.h"

#include "platform/thread.h"

namespace {

using namespace ivrel;

constexpr const char *kMissing = "Instance element";

const char *shown(const char *text) { return text ? text : ""; }

void set_flag(InstElem *instance, uint32_t flag, bool on) noexcept
{
    if (on)
        instance->flags |= flag;
    else
        instance->flags &= ~flag;
}

}  // namespace

// ---- id ----------------------------------------------------------------------------------

namespace {

AO_Id as_id(const T_LONGLONG &id) { return LongLongToAO_Id(id.low, id.high); }

// The id an id attribute's value stands for: a DT_LONG widened as
// unsigned, a DT_LONGLONG whole, any other type the instance's id.
AO_Id id_in_attribute(const InstAttr *attribute, const T_LONGLONG &current) noexcept
{
    if (attribute->dataType == DT_LONG)
        return Int4ToAO_Id(static_cast<uint32_t>(attribute->value.longValue));
    if (attribute->dataType == DT_LONGLONG)
        return as_id(attribute->value.longlong);
    return as_id(current);
}

// A referring attribute's value that named the old id names the new one:
// a single value whole, in a sequence the first value equal to the old id.
void rewrite_reference(InstAttr *attribute, AO_Id oldId, AO_Id newId) noexcept
{
    const auto oldLow = static_cast<int32_t>(static_cast<uint64_t>(oldId));
    const auto newLow = static_cast<int32_t>(static_cast<uint64_t>(newId));
    switch (IA_GetDataType(attribute)) {
    case DT_LONG:
        IA_SetLength(attribute, 1);
        IA_SetValue(attribute, &newLow);
        break;
    case DT_LONGLONG: {
        const int64_t value = newId;
        IA_SetLength(attribute, 1);
        IA_SetValue(attribute, &value);
        break;
    }
    case DS_LONG: {
        auto *values = static_cast<int32_t *>(IA_GetValue(attribute));
        const int32_t count = ivrel::held_values(attribute);
        for (int32_t i = 0; values && i < count; ++i) {
            if (values[i] == oldLow) {
                values[i] = newLow;
                break;
            }
        }
        break;
    }
    case DS_LONGLONG: {
        auto *values = static_cast<int64_t *>(IA_GetValue(attribute));
        const int32_t count = ivrel::held_values(attribute);
        for (int32_t i = 0; values && i < count; ++i) {
            if (values[i] == oldId) {
                values[i] = newId;
                break;
            }
        }
        break;
    }
    default: break;
    }
}

// Every attribute among the back-references points at the instance by its
// id: they follow the change.  A sequence that holds the id more than once
// stands among the back-references once per place, but is rewritten once:
// its first place that holds the old id takes the new one.  The walk goes
// over the distinct members of its own list, ordered by address, so that
// nothing is marked on the attributes themselves.
void rewrite_referrers(InstElem *instance, AO_Id oldId, AO_Id newId) noexcept
{
    Collection *references = instance->references;
    ObjectList *members = nullptr;
    {
        HeldCollection held(references);
        members = COL_GetObjectList(references, 0, 0);
    }
    const int32_t count = ObjectListGetCount(members);
    if (count > 0)
        std::sort(members->objects, members->objects + count, std::less<void *>());
    for (int32_t i = 0; i < count; ++i) {
        void *member = members->objects[i];
        if (!member || getObjType(member) != OBJ_INSTATTR || (i > 0 && members->objects[i - 1] == member))
            continue;
        rewrite_reference(static_cast<InstAttr *>(member), oldId, newId);
    }
    ObjectListDelete(members);
}

// Writes the id into the instance's own id attribute (DT_LONG its low 32
// bits), directly: the attribute's setter would give the id to the
// instance again.
void store_in_id_attribute(InstAttr *attribute, const T_LONGLONG &id) noexcept
{
    if (attribute->dataType == DT_LONG)
        attribute->value.longValue = static_cast<int32_t>(id.low);
    else
        attribute->value.longlong = id;
    attribute->flags |= kIaLoaded;
}

}  // namespace

extern "C" IVREL_API ivbool IE_SetId(InstElem *instance, T_LONGLONG id) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    InstAttr *found = nullptr;
    const T_LONGLONG current = instance_id(instance, &found);
    if (current.low == id.low && current.high == id.high) {
        ivrel::release_attribute(found);
        return TRUE;
    }
    // The id attribute of a stored row is made first: the new id must reach
    // it, or nothing changes.
    if (ivrel::attributes_deferred(instance) && !ivrel::instance_attributes(instance)) {
        ivrel::release_attribute(found);
        IVREL_EVENT();
        return FALSE;
    }
    ApplElem *element = instance->element;
    if (GetDebugLevel() > 13) {
        const char *name =
            element ? static_cast<const char *>(IE_GetAttrValueByBaseAttrName(instance, "name", 1)) : nullptr;
        IVREL_Debug("IE_SetId %lld for %s of AE %s\n", 0, static_cast<long long>(as_id(id)), shown(name),
                    shown(element ? AE_GetName(element, TRUE) : nullptr));
        IVREL_Debug_Flush();
    }
    // The pool is taken before the id changes: a sort it owes from an
    // earlier search is made by the ids that search saw.  An instance that
    // is not in the pool leaves it alone: its id is none of the pool's keys.
    Collection *pool = element && (instance->flags & kIeInPool) ? ivrel::element_pool(element) : nullptr;
    if (InstElemMore *more = ivrel::more_if_made(instance)) {
        std::free(more->idString);
        more->idString = nullptr;
    }
    // The id attribute the id was just read from is the one to write; it
    // is looked up only when the id was known already or none was found.
    InstAttr *attribute = found;
    if (!attribute) {
        const int32_t position = element ? ivrel::id_attribute_position(element) : -1;
        attribute =
            position >= 0 && ivrel::instance_attributes(instance) ? IE_GetInstAttrByPos(instance, position) : nullptr;
    }
    if (attribute) {
        if (attribute->flags & kIaLoaded) {
            const AO_Id oldId = id_in_attribute(attribute, instance->id);
            const AO_Id newId = as_id(id);
            if (oldId != newId && newId != 0 && instance->references)
                rewrite_referrers(instance, oldId, newId);
            store_in_id_attribute(attribute, id);
        }
        IA_SetFlag(attribute, kValueDefined);
        ivrel::release_attribute(attribute);
    }
    instance->id = id;
    // The pool is ordered by id: it sorts itself again at its next lookup;
    // its search aids move the instance to its new id.
    if (pool) {
        ivrel::pool_key_changed(element, pool, instance, current);
        releaseRef(pool);
    }
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetIdLow(InstElem *instance, uint32_t id) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return IE_SetId(instance, T_LONGLONG{id, 0});
}

// ---- name -------------------------------------------------------------------------------

extern "C" IVREL_API ivbool IE_SetName(InstElem *instance, const char *name) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    InstAttr *attribute = IE_GetAttrByBaseAttrName(instance, "name", 1);
    const bool stored = attribute && IA_SetValue(attribute, name);
    releaseRef(attribute);
    if (!stored) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// ---- state flags ---------------------------------------------------------------------------

extern "C" IVREL_API ivbool IE_SetNew(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    set_flag(instance, kIeNew, flag != 0);
    if (flag)
        instance->flags |= kIeUpdating;
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetLinked(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    set_flag(instance, kIeLinked, flag != 0);
    if (!flag && instance->element)
        AE_SetLinked(instance->element, FALSE);
    return TRUE;
}

// ---- element -------------------------------------------------------------------------------

namespace {

// The attributes of two elements agree one by one.
bool same_attributes(ObjectList *old, ObjectList *now) noexcept
{
    const int32_t count = ObjectListGetCount(old);
    bool same = true;
    for (int32_t i = 0; i < count && same; ++i) {
        auto *a = static_cast<ApplAttr *>(ObjectListGet(old, i));
        auto *b = static_cast<ApplAttr *>(ObjectListGet(now, i));
        same = AA_Compare(a, b) == 0;
        releaseRef(a);
        releaseRef(b);
    }
    return same;
}

// Each instance attribute at position i belongs to the new element's
// attribute i.
bool rebind_attributes(InstElem *instance, ObjectList *now) noexcept
{
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes)
        return !ivrel::attributes_deferred(instance);
    HeldCollection held(attributes);
    const int32_t count = ObjectListGetCount(now);
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        auto *attribute = static_cast<InstAttr *>(COL_MoveAbsolute(attributes, i));
        if (!attribute)
            continue;
        auto *applAttr = static_cast<ApplAttr *>(ObjectListGet(now, i));
        ok = IA_SetApplAttr(attribute, applAttr) != FALSE;
        releaseRef(applAttr);
        releaseRef(attribute);
    }
    return ok;
}

// The instance's attributes moved from the old collection to the new one,
// which the instance takes, after the new element's attributes: each takes
// the value, flags and unit of the old attribute of its name and data type;
// the rest are taken out.  The old collection is held for this work only:
// the caller deletes it after.
bool move_attributes(InstElem *instance, Collection *old, Collection *made, ObjectList *now) noexcept
{
    HeldCollection heldOld(old);
    ivrel::set_instance_attributes(instance, made);
    bool ok = true;
    const int32_t count = ObjectListGetCount(now);
    for (int32_t i = 0; i < count && ok; ++i) {
        auto *applAttr = static_cast<ApplAttr *>(ObjectListGet(now, i));
        InstAttr *attribute = IA_Create(nullptr, applAttr);
        ok = attribute && IE_AddAttribute(instance, attribute, TRUE);
        const char *name = applAttr ? AA_GetName(applAttr, TRUE) : nullptr;
        const DataType type = applAttr ? AA_GetDataType(applAttr) : 0;
        bool handedOver = false;
        for (int32_t j = 0; ok && j < COL_GetCount(old);) {
            auto *candidate = static_cast<InstAttr *>(COL_MoveAbsolute(old, j));
            if (!candidate || IA_CompareName(candidate, name, 0) != 0) {
                releaseRef(candidate);
                ++j;
                continue;
            }
            if (!handedOver && candidate->dataType == type) {
                handedOver = true;
                if (candidate->flags & kIaLoaded) {
                    // The values the old one holds, then its count.
                    IA_SetLength(attribute, ivrel::is_sequence_type(candidate->dataType) ? ivrel::held_values(candidate)
                                                                                         : candidate->count);
                    IA_SetValue(attribute, IA_GetValue(candidate));
                    IA_SetLength(attribute, candidate->count);
                }
                IA_SetFlag(attribute, candidate->valueFlags);
            }
            // Taken out of the old collection; its owner stays this
            // instance until it goes.
            COL_DeleteObject(old);
            releaseRef(candidate);
        }
        releaseRef(attribute);
        releaseRef(applAttr);
    }
    // The old attributes that remain (also the instance attributes proper)
    // lose their owner with the old collection.
    for (int32_t j = COL_GetCount(old) - 1; j >= 0; --j) {
        void *member = COL_MoveAbsolute(old, j);
        COL_DeleteObject(old);
        releaseRef(member);
    }
    return ok;
}

// A new attribute collection after the new element's attributes; the old
// collection goes with the rest once the move's hold on it has ended: the
// end of that hold still reads it.
bool rebuild_attributes(InstElem *instance, ObjectList *now) noexcept
{
    Collection *old = ivrel::instance_attributes(instance);
    if (!old)
        return !ivrel::attributes_deferred(instance);
    Collection *made = COL_Create("ieAttrCol");
    if (!made)
        return false;
    DetachObject(made);
    const bool ok = move_attributes(instance, old, made, now);
    DetachObject(old);
    COL_Delete(old);
    return ok;
}

}  // namespace

extern "C" IVREL_API ivbool IE_SetApplElem(InstElem *instance, ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (element)
        IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "Application element", "AE", FALSE);
    ApplElem *old = instance->element;
    if (element == old)
        return TRUE;
    if (!element) {
        instance->element = nullptr;
        AE_RemoveInstElem(old, instance);
        AE_Delete(old);
        return TRUE;
    }
    if (!old) {
        increaseRef(element);
        instance->element = element;
        instance->beId = AE_GetBeId(element);
        return TRUE;
    }
    ObjectList *oldAttributes = AE_ListAttributes(old);
    ObjectList *newAttributes = AE_ListAttributes(element);
    bool ok = oldAttributes && newAttributes;
    if (ok) {
        const int32_t oldCount = ObjectListGetCount(oldAttributes);
        const int32_t newCount = ObjectListGetCount(newAttributes);
        if (oldCount == newCount) {
            ok = same_attributes(oldAttributes, newAttributes) && rebind_attributes(instance, newAttributes);
        } else {
            char text[96];
            std::snprintf(text, sizeof text, "Number of attributes old %ld new %ld", static_cast<long>(oldCount),
                          static_cast<long>(newCount));
            IVREL_REPORT(AO_FOUND_DIFFERENCE, text);
            ok = rebuild_attributes(instance, newAttributes);
        }
    }
    ObjectListDelete(oldAttributes);
    ObjectListDelete(newAttributes);
    if (!ok) {
        IVREL_EVENT();
        return FALSE;
    }
    AE_RemoveInstElem(old, instance);
    increaseRef(element);
    instance->element = element;
    instance->beId = AE_GetBeId(element);
    AE_Delete(old);
    return TRUE;
}

// ---- relations -------------------------------------------------------------------------------

namespace {

ivbool add_reference(InstElem *instance, InstElem *referrer) noexcept { return IE_AddReference(instance, referrer); }

// One link written on both sides: `first` gets `second` by `add`, then
// `third` gets `fourth` by `addBack`.  When the second side cannot be
// written the first is taken back: a side alone would count as a reference
// the other instance holds, which it does not.
ivbool link(InstElem *first, InstElem *second, ivbool (*add)(InstElem *, InstElem *),
            ivbool (*remove)(InstElem *, InstElem *), InstElem *third, InstElem *fourth,
            ivbool (*addBack)(InstElem *, InstElem *)) noexcept
{
    if (!add(first, second))
        return FALSE;
    if (addBack(third, fourth))
        return TRUE;
    remove(first, second);
    return FALSE;
}

}  // namespace

extern "C" IVREL_API ivbool IE_SetRelation(InstElem *instance, InstElem *partner, int32_t relationship,
                                           ivbool bothWays) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    IVREL_CHECK_OBJ_FMT(partner, OBJ_INSTELEM, "Instance element (partner)", "expected: IE, input: %d (partner)",
                        FALSE);
    // Between the two sides of a link one instance counts a reference that
    // the other does not hold yet: both are held meanwhile, so that no
    // release on the way ends either.
    IE_IncreaseRef(instance);
    IE_IncreaseRef(partner);
    ivbool result = TRUE;
    switch (relationship) {
    case 0:  // FATHER
        result = link(instance, partner, IE_AddPredecessor, IE_RemovePredecessor, partner, instance, IE_AddSuccessor);
        break;
    case 1:  // CHILD
        result = link(instance, partner, IE_AddSuccessor, IE_RemoveSuccessor, partner, instance, IE_AddPredecessor);
        break;
    case 2:  // INFO_TO
    case 3:  // INFO_FROM
    {
        InstElem *from = relationship == 2 ? instance : partner;
        InstElem *to = relationship == 2 ? partner : instance;
        result = link(from, to, IE_AddSuccessor, IE_RemoveSuccessor, to, from, add_reference);
        if (bothWays)
            result = link(to, from, IE_AddSuccessor, IE_RemoveSuccessor, from, to, add_reference);
        break;
    }
    case 4:  // INFO_REL
        break;
    default: {
        char text[512];
        std::snprintf(text, sizeof text, "from %s to %s",
                      shown(instance->element ? AE_GetName(instance->element, TRUE) : nullptr),
                      shown(partner->element ? AE_GetName(partner->element, TRUE) : nullptr));
        IVREL_REPORT(AO_INVALID_RELATION, text);
        break;
    }
    }
    IE_Delete(partner);
    IE_Delete(instance);
    return result;
}

extern "C" IVREL_API ivbool IE_SetFather(InstElem *instance, InstElem *father) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    const ivbool result = IE_AddPredecessor(instance, father);
    if (!result)
        IVREL_REPORT(AO_EVENT, kMissing);
    return result;
}

// ---- cards ---------------------------------------------------------------------------------

extern "C" IVREL_API ivbool IE_SetCard(InstElem *instance, const char *name, intptr_t word, ivbool owned) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (!name)
        return FALSE;
    InstElemMore *more = ivrel::instance_more(instance, "IE_SetCard");
    if (!more)
        return FALSE;
    const ivrel::CardShelf shelf{more->cards, "ieCardObj", more->ownedCards, more->ownedCardCount};
    switch (ivrel::set_card(shelf, name, word, owned != FALSE)) {
    case ivrel::CardSetting::kSet:
        if (owned)
            instance->flags |= kIeCardWordsOwned;
        return TRUE;
    case ivrel::CardSetting::kNoRoom: IVREL_REPORT(AO_NO_MEMORY, "IE_SetCard"); return FALSE;
    case ivrel::CardSetting::kFailed: break;
    }
    IVREL_EVENT();
    return FALSE;
}

// ---- source object, access-control list, initial rights ---------------------------------------

extern "C" IVREL_API ivbool IE_SetSourceObj(InstElem *instance, void *source) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (source == ivrel::more_of(instance).sourceObj)
        return TRUE;
    // Made before the old one goes: a refusal changes nothing.
    InstElemMore *more = source ? ivrel::instance_more(instance, "IE_SetSourceObj") : ivrel::more_if_made(instance);
    if (!more)
        return FALSE;
    if (void *old = more->sourceObj) {
        more->sourceObj = nullptr;
        // The object no longer stands for this instance.
        const int32_t beId = IE_GetBeId(instance);
        if (beId == 38 && getObjType(old) == OBJ_SUBMAT) {
            SM_SetVirtualInstElem(static_cast<SubMat *>(old), nullptr);
        } else if (beId == 39 && getObjType(old) == OBJ_LOCALCOLUMN) {
            LC_SetVirtualInstElem(static_cast<LocalColumn *>(old), nullptr);
            DetachObject(old);
        }
        releaseRefThread(old);
    }
    increaseRef(source);
    more->sourceObj = source;
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetAccessControlList(InstElem *instance, AccessControlList *acl) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    InstElemMore *more =
        acl ? ivrel::instance_more(instance, "IE_SetAccessControlList") : ivrel::more_if_made(instance);
    if (!more)
        return acl ? FALSE : TRUE;
    increaseRef(acl);
    AccessControlList *old = more->acl;
    more->acl = acl;
    releaseRef(old);
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetInitialRights(InstElem *instance, InitialRightSequence *rights) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    InstElemMore *more = rights ? ivrel::instance_more(instance, "IE_SetInitialRights") : ivrel::more_if_made(instance);
    if (!more)
        return rights ? FALSE : TRUE;
    if (rights != more->initialRights)
        InitialRightSequenceDelete(more->initialRights);
    more->initialRights = rights;
    return TRUE;
}

// ---- load mode ---------------------------------------------------------------------------------

namespace {

// The mode stored (IE_LOAD_ALL and IE_LOAD_NEXT_ID need no side record);
// false after the report when memory runs out.
ivbool set_load_mode(InstElem *instance, InstElemLoadMode mode, const char *routine) noexcept
{
    const bool inFlags = mode == IE_LOAD_ALL || mode == IE_LOAD_NEXT_ID;
    InstElemMore *more = inFlags ? ivrel::more_if_made(instance) : ivrel::instance_more(instance, routine);
    if (!more && !inFlags)
        return FALSE;
    if (more)
        more->loadMode = inFlags ? IE_LOAD_ALL : mode;
    if (mode == IE_LOAD_NEXT_ID)
        instance->flags |= ivrel::kIeLoadingNextId;
    else
        instance->flags &= ~ivrel::kIeLoadingNextId;
    return TRUE;
}

}  // namespace

extern "C" IVREL_API ivbool IE_SetLoadMode(InstElem *instance, InstElemLoadMode mode) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return set_load_mode(instance, mode, "IE_SetLoadMode");
}

extern "C" IVREL_API ivbool IE_SetLoadAccessControlList(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return set_load_mode(instance, flag ? IE_LOAD_ACL : IE_LOAD_ALL, "IE_SetLoadAccessControlList");
}

extern "C" IVREL_API ivbool IE_SetLoadInitialRights(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    return set_load_mode(instance, flag ? IE_LOAD_INITIAL_RIGHTS : IE_LOAD_ALL, "IE_SetLoadInitialRights");
}

// ---- more state flags ----------------------------------------------------------------------------

extern "C" IVREL_API ivbool IE_SetModified(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    set_flag(instance, kIeModified, flag != 0);
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetIsUpdating(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    set_flag(instance, kIeUpdating, flag != 0);
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetIsView(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, "InstElem", "IE", FALSE);
    set_flag(instance, kIeView, flag != 0);
    return TRUE;
}

namespace {

// IE_SetStored's work on a checked instance, the calling thread's id given.
void set_stored(InstElem *instance, bool flag, uint32_t self) noexcept
{
    set_flag(instance, kIeNew | kIeModified, !flag);
    // Attributes still kept as a stored row carry no change marks.
    if (Collection *attributes = flag ? ivrel::attributes_as_made(instance) : nullptr) {
        // One hold of the collection; the members are read in place (the
        // collection keeps each of them while it is held).
        HeldCollection held(attributes, self);
        int32_t count = 0;
        void *const *members = collection_members(attributes, count, true);
        for (int32_t i = 0; i < count; ++i) {
            if (getObjType(members[i]) == OBJ_INSTATTR)
                static_cast<InstAttr *>(members[i])->flags &= ~kIaModified;
        }
    }
}

}  // namespace

void ivrel::mark_stored(InstElem *instance, uint32_t self) noexcept { set_stored(instance, true, self); }

extern "C" IVREL_API ivbool IE_SetStored(InstElem *instance, ivbool flag) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    set_stored(instance, flag != FALSE, plat::thread_id());
    return TRUE;
}

extern "C" IVREL_API ivbool IE_SetChanged(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    if (!(instance->flags & kIeSubMatsLoaded))
        return TRUE;
    instance->flags &= ~kIeSubMatsLoaded;
    if (!instance->subMats)
        return TRUE;
    // Each submatrix would be told of the change; with none told the
    // change is not passed on.
    if (COL_GetCount(instance->subMats) == 0) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool IE_UnLoadSubMats(InstElem *instance) noexcept
{
    IVREL_CHECK_OBJ(instance, OBJ_INSTELEM, kMissing, "IE", FALSE);
    instance->flags &= ~kIeSubMatsLoaded;
    return TRUE;
}

// ---- removals ------------------------------------------------------------------------------------

namespace {

// Takes the first slot holding the member out of the collection, which
// gives back the collection's reference.  True at once while the instance
// is torn down (its teardown empties the collections itself); false without
// a report when the member is not there.
bool remove_member(InstElem *instance, Collection *collection, void *member) noexcept
{
    if (instance_being_destroyed(instance))
        return true;
    HeldCollection held(collection);
    const int32_t count = COL_GetCount(collection);
    for (int32_t i = 0; i < count; ++i) {
        void *slot = COL_MoveAbsolute(collection, i);
        releaseRef(slot);  // the collection still holds it
        if (slot == member)
            return COL_DeleteObject(collection) != FALSE;
    }
    return false;
}

// Whether a slot of the collection holds the member.
bool holds_member(Collection *collection, void *member) noexcept
{
    HeldCollection held(collection);
    return COL_ObjectIn(collection, member) != FALSE;
}

// The checks of a removal: the instance first ("Expected: IE, input: %d"),
// then the member.
bool removal_arguments(InstElem *instance, void *member, uint32_t type, const char *missing, const char *wrong,
                       const char *source, int32_t line) noexcept
{
    if (!check_object(instance, OBJ_INSTELEM, kMissing, "Expected: IE, input: %d", source, line))
        return false;
    if (type == 0) {
        if (!member) {
            report(AO_NO_OBJECT, source, line, missing);
            return false;
        }
        return true;
    }
    return check_object(member, type, missing, wrong, source, line);
}

}  // namespace

extern "C" IVREL_API ivbool IE_RemoveAttribute(InstElem *instance, InstAttr *attribute) noexcept
{
    if (!removal_arguments(instance, attribute, OBJ_INSTATTR, "Instance attribute", "Expected: IA, input: %d", __FILE__,
                           __LINE__))
        return FALSE;
    if (instance_being_destroyed(instance))
        return TRUE;
    ivrel::values_changed();
    Collection *attributes = ivrel::instance_attributes(instance);
    if (!attributes) {
        IVREL_REPORT(AO_NO_COLLECTION, "ieAttrObj");
        return FALSE;
    }
    return remove_member(instance, attributes, attribute);
}

extern "C" IVREL_API ivbool IE_RemovePredecessor(InstElem *instance, InstElem *predecessor) noexcept
{
    if (!removal_arguments(instance, predecessor, OBJ_INSTELEM, "Instance element predecessor",
                           "Expected: IE, input: %d", __FILE__, __LINE__))
        return FALSE;
    if (instance_being_destroyed(instance))
        return TRUE;
    return instance->predecessors && remove_member(instance, instance->predecessors, predecessor);
}

extern "C" IVREL_API ivbool IE_RemoveSuccessor(InstElem *instance, InstElem *successor) noexcept
{
    if (!removal_arguments(instance, successor, OBJ_INSTELEM, "Instance element successor", "Expected: IE, input: %d",
                           __FILE__, __LINE__))
        return FALSE;
    if (instance_being_destroyed(instance))
        return TRUE;
    return instance->successors && remove_member(instance, instance->successors, successor);
}

extern "C" IVREL_API ivbool IE_RemoveReference(InstElem *instance, void *object) noexcept
{
    if (!removal_arguments(instance, object, 0, "Instance element reference", nullptr, __FILE__, __LINE__))
        return FALSE;
    if (instance_being_destroyed(instance))
        return TRUE;
    return instance->references && remove_member(instance, instance->references, object);
}

extern "C" IVREL_API ivbool IE_RemoveView(InstElem *instance, void *view) noexcept
{
    if (!check_object(instance, OBJ_INSTELEM, "Instance Elemement", "Expected: IE, input: %d", __FILE__, __LINE__) ||
        !check_object(view, OBJ_VIEW, "View", "Expected: VI, input: %d", __FILE__, __LINE__))
        return FALSE;
    if (instance_being_destroyed(instance))
        return TRUE;
    Collection *views = ivrel::more_of(instance).views;
    if (!views) {
        IVREL_REPORT(AO_NO_COLLECTION,
                     shown(static_cast<const char *>(IE_GetAttrValueByBaseAttrName(instance, "name", 1))));
        return FALSE;
    }
    // The entry counted as one of the view's own references (IE_AddView):
    // counted out before its reference goes, so that the view is destroyed
    // if that was the last outside one.
    if (!holds_member(views, view))
        return FALSE;
    __atomic_sub_fetch(&static_cast<View *>(view)->listed, 1, __ATOMIC_ACQ_REL);
    return remove_member(instance, views, view);
}

extern "C" IVREL_API ivbool IE_RemoveSubMat(InstElem *instance, SubMat *submatrix) noexcept
{
    if (!removal_arguments(instance, submatrix, OBJ_SUBMAT, "Sub matrix", "Expected: SM, input: %d", __FILE__,
                           __LINE__))
        return FALSE;
    if (instance_being_destroyed(instance))
        return TRUE;
    char text[160];
    if (!instance->subMats) {
        std::snprintf(text, sizeof text, "Measurement instance with Id %s", shown(IE_GetIdString(instance, TRUE)));
        IVREL_REPORT(AO_NO_SUBMAT, text);
        return TRUE;
    }
    if (SM_IsView(submatrix)) {
        IVREL_EVENT();
        return FALSE;
    }
    const T_LONGLONG id = SM_GetId(submatrix);
    bool removed = false;
    {
        HeldCollection held(instance->subMats);
        const int32_t count = COL_GetCount(instance->subMats);
        for (int32_t i = 0; i < count && !removed; ++i) {
            auto *member = static_cast<SubMat *>(COL_MoveAbsolute(instance->subMats, i));
            const T_LONGLONG memberId = SM_GetId(member);
            releaseRef(member);
            if (memberId.low == id.low && memberId.high == id.high)
                removed = COL_DeleteObject(instance->subMats) != FALSE;
        }
    }
    if (!removed) {
        std::snprintf(text, sizeof text, "Measurement instance with Id %s and submatrix with Id %lld",
                      shown(IE_GetIdString(instance, TRUE)), static_cast<long long>(as_id(id)));
        IVREL_REPORT(AO_NO_SUBMAT, text);
        return TRUE;
    }
    ivbool result = TRUE;
    const T_LONGLONG unique = SM_GetUniqueId(submatrix);
    if ((unique.low || unique.high) && instance->successors) {
        InstElem *own = nullptr;
        {
            HeldCollection held(instance->successors);
            const int32_t count = COL_GetCount(instance->successors);
            for (int32_t i = 0; i < count && !own; ++i) {
                auto *successor = static_cast<InstElem *>(COL_MoveAbsolute(instance->successors, i));
                const T_LONGLONG successorId = successor ? instance_id(successor) : T_LONGLONG{0, 0};
                if (successor && IE_GetBeId(successor) == 38 && successorId.low == unique.low &&
                    successorId.high == unique.high) {
                    own = successor;  // keeps the reference of the move
                    COL_DeleteObject(instance->successors);
                } else {
                    releaseRef(successor);
                }
            }
        }
        if (own) {
            result = IE_RemovePredecessor(own, instance);
            releaseRef(own);
        }
    }
    if (!result)
        IVREL_EVENT();
    return result;
}
