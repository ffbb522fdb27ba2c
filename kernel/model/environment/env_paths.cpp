// Reference chains between the application elements of an environment, the
// widening of a collection by everything connected to its members, and the
// environment's measurement group.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_scope.h"
#include "model/environment/environment.h"
#include "objects/object_check.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_elements.h"
#include "ivrel_collection.h"
#include "ivrel_env_lookup.h"
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_join_def.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"

namespace {

constexpr const char *kMissing = "Environment";
constexpr const char *kWrong = "expected: ENV, input: %d";

// The base ids whose elements, with everything connected to each, make up
// the measurement group, in the group's order.
constexpr int32_t kGroupBaseIds[] = {BE_ID_AoMeasurement, BE_ID_AoMeasurementQuantity, BE_ID_AoSubmatrix,
                                     BE_ID_AoLocalColumn, BE_ID_AoExternalComponent,   BE_ID_AoQuantity,
                                     BE_ID_AoUnit};

bool is_element(void *object) { return object && getObjType(object) == OBJ_APPLELEM; }

// A missing element ends a search quietly; another kind is reported.
bool usable_end(ApplElem *element)
{
    return element && ivrel::check_object(element, OBJ_APPLELEM, "Application element", "expected: AE, input: %d",
                                          __FILE__, __LINE__);
}

// Holds an object list for its scope.
class ListHold {
public:
    explicit ListHold(ObjectList *list) noexcept : list_(list) {}
    ~ListHold() { ObjectListDelete(list_); }
    ListHold(const ListHold &) = delete;
    ListHold &operator=(const ListHold &) = delete;

    ObjectList *get() const noexcept { return list_; }
    int32_t count() const noexcept { return list_ ? list_->count : 0; }
    void *at(int32_t i) const noexcept { return list_->objects[i]; }
    ObjectList *release() noexcept { return std::exchange(list_, nullptr); }

private:
    ObjectList *list_;
};

// Holds a counted reference for its scope.
template <typename T>
class RefHold {
public:
    explicit RefHold(T *object) noexcept : object_(object) {}
    ~RefHold() { releaseRef(object_); }
    RefHold(const RefHold &) = delete;
    RefHold &operator=(const RefHold &) = delete;

    T *get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    T *object_;
};

// ---- chains ----------------------------------------------------------------------------

// Whether the reference's attribute is virtual (a reference without
// attribute is not).
bool has_virtual_attribute(ApplRef *reference)
{
    RefHold<ApplAttr> attribute(AR_GetApplAttr(reference));
    return attribute && AA_IsVirtual(attribute.get());
}

bool has_base_reference(ApplRef *reference)
{
    RefHold<BaseRef> base(AR_GetBaseRef(reference));
    return static_cast<bool>(base);
}

// Whether a search may follow the reference in a step that takes references
// with (based) or without a base reference.
bool followed(ApplRef *reference, bool based)
{
    return reference && !has_virtual_attribute(reference) && has_base_reference(reference) == based;
}

// A new chain of the one reference; nullptr with AO_NO_MEMORY.
ObjectList *chain_of(ApplRef *reference)
{
    ObjectList *chain = ObjectListCreate(1);
    if (!chain) {
        IVREL_REPORT(AO_NO_MEMORY, "reference chain");
        return nullptr;
    }
    increaseRef(reference);
    chain->objects[0] = reference;
    return chain;
}

// A new chain: the reference, then the rest, which is given back; nullptr
// with AO_NO_MEMORY.
ObjectList *chain_before(ApplRef *reference, ObjectList *rest)
{
    ListHold held(rest);
    ObjectList *chain = ObjectListCreate(held.count() + 1);
    if (!chain) {
        IVREL_REPORT(AO_NO_MEMORY, "reference chain");
        return nullptr;
    }
    increaseRef(reference);
    chain->objects[0] = reference;
    for (int32_t i = 0; i < held.count(); ++i) {
        increaseRef(held.at(i));
        chain->objects[i + 1] = held.at(i);
    }
    return chain;
}

// The chain in the opposite order: a chain of one is itself; a longer one is
// replaced by a new list (the old one given back).  nullptr after
// AO_NO_MEMORY and AO_EVENT.
ObjectList *reversed(ObjectList *chain)
{
    if (!chain || chain->count < 2)
        return chain;
    ListHold held(chain);
    ObjectList *reverse = ObjectListCreate(held.count());
    if (!reverse) {
        IVREL_REPORT(AO_NO_MEMORY, "reference chain");
        IVREL_EVENT();
        return nullptr;
    }
    for (int32_t i = 0; i < held.count(); ++i) {
        void *reference = held.at(held.count() - 1 - i);
        increaseRef(reference);
        reverse->objects[i] = reference;
    }
    return reverse;
}

// A new visited list holding the two ends; nullptr with AO_NO_MEMORY.
ObjectList *visited_list(ApplElem *a, ApplElem *b)
{
    ObjectList *visited = ivrel::object_list_with_room(0);
    if (visited) {
        ObjectListInsert(visited, a);
        ObjectListInsert(visited, b);
        if (ObjectListIn(visited, a) && ObjectListIn(visited, b))
            return visited;
        ObjectListDelete(visited);
    }
    IVREL_REPORT(AO_NO_MEMORY, "visited elements");
    return nullptr;
}

// Marks the element visited; false when it was visited already or cannot be
// marked (then it is not searched: a search never enters an element twice).
bool visit(ObjectList *visited, ApplElem *element)
{
    if (ObjectListIn(visited, element))
        return false;
    ObjectListInsert(visited, element);
    return ObjectListIn(visited, element);
}

ObjectList *search(ApplElem *a, ApplElem *b, ObjectList *visited);

// The first of the holder's references (listed) that the step follows and
// whose target is the other element, as a chain of one.
ObjectList *direct(ObjectList *references, ApplElem *other, bool based)
{
    for (int32_t i = 0; references && i < references->count; ++i) {
        auto *reference = static_cast<ApplRef *>(references->objects[i]);
        if (!followed(reference, based))
            continue;
        RefHold<ApplElem> target(AR_GetTargetApplElem(reference));
        if (target.get() == other)
            return chain_of(reference);
    }
    return nullptr;
}

// A chain from the holder of the references (listed) towards the other end:
// through the first target not yet visited (nor the environment element)
// from which the whole search reaches the other end.
ObjectList *indirect(ObjectList *references, ApplElem *other, bool based, ObjectList *visited)
{
    for (int32_t i = 0; references && i < references->count; ++i) {
        auto *reference = static_cast<ApplRef *>(references->objects[i]);
        if (!followed(reference, based))
            continue;
        RefHold<ApplElem> target(AR_GetTargetApplElem(reference));
        if (!target || AE_GetBeId(target.get()) == BE_ID_AoEnvironment || !visit(visited, target.get()))
            continue;
        if (ObjectList *rest = search(target.get(), other, visited))
            return chain_before(reference, rest);
    }
    return nullptr;
}

// The first chain between a and b, in the order of preference: a direct
// reference with a base reference from a, then from b; the same without
// base reference; then chains through other elements in the same order.
// A chain found from b's side is turned round, so that every chain runs
// from a's side.  The visited list is shared by the whole search.
ObjectList *search(ApplElem *a, ApplElem *b, ObjectList *visited)
{
    ListHold fromA(AE_ListReferences(a));
    ListHold fromB(AE_ListReferences(b));
    for (bool based : {true, false}) {
        if (ObjectList *chain = direct(fromA.get(), b, based))
            return chain;
        if (ObjectList *chain = direct(fromB.get(), a, based))
            return chain;
    }
    for (bool based : {true, false}) {
        if (ObjectList *chain = indirect(fromA.get(), b, based, visited))
            return chain;
        if (ObjectList *chain = reversed(indirect(fromB.get(), a, based, visited)))
            return chain;
    }
    return nullptr;
}

// The whole search from a to b with a visited list of its own; nullptr when
// none is found or the list cannot be made (*failed set).
ObjectList *fresh_search(ApplElem *a, ApplElem *b, bool *failed)
{
    ListHold visited(visited_list(a, b));
    if (!visited.get()) {
        *failed = true;
        return nullptr;
    }
    return search(a, b, visited.get());
}

// ---- chains along join definitions ---------------------------------------------------

bool id_is(const T_LONGLONG *id, ApplElem *element) { return id && static_cast<int32_t>(id->low) == AE_GetId(element); }

// a's reference to t that a join definition names: by its name a's reference
// to t of that name, else the inverse of t's reference to a of that name;
// without a name any of a's references to t.  A reference whose attribute is
// virtual is replaced by its inverse.  With a reference for the caller.
ApplRef *defined_reference(ApplElem *a, ApplElem *t, const char *name)
{
    ApplRef *reference = nullptr;
    if (name) {
        reference = AE_GetApplRefByRefToElemWithName(a, t, name);
        if (!reference) {
            RefHold<ApplRef> back(AE_GetApplRefByRefToElemWithName(t, a, name));
            reference = back ? AR_GetInvReference(back.get()) : nullptr;
        }
    } else {
        reference = AE_GetApplRefByRefToElem(a, t);
    }
    if (reference && has_virtual_attribute(reference)) {
        ApplRef *inverse = AR_GetInvReference(reference);
        releaseRef(reference);
        reference = inverse;
    }
    return reference;
}

ObjectList *search_joins(Environment *environment, ApplElem *a, ApplElem *b, const JoinDefSequence *joins,
                         ObjectList *visited)
{
    const int32_t count = joins->entries ? joins->length : 0;
    for (int32_t i = 0; i < count; ++i) {
        const JoinDef &join = joins->entries[i];
        if (!id_is(join.fromAID, a) || !id_is(join.toAID, b))
            continue;
        RefHold<ApplRef> reference(defined_reference(a, b, join.refName));
        if (reference)
            return chain_of(reference.get());
    }
    for (int32_t i = 0; i < count; ++i) {
        const JoinDef &join = joins->entries[i];
        if (!id_is(join.fromAID, a) || !join.toAID)
            continue;
        RefHold<ApplElem> target(ENV_GetApplElemById(environment, static_cast<int32_t>(join.toAID->low)));
        if (!target || !visit(visited, target.get()))
            continue;
        ListHold rest(search_joins(environment, target.get(), b, joins, visited));
        if (!rest.get())
            continue;
        // A definition that names no reference between a and the element
        // leads nowhere; the next one is tried.
        RefHold<ApplRef> reference(defined_reference(a, target.get(), join.refName));
        if (reference)
            return chain_before(reference.get(), rest.release());
    }
    return nullptr;
}

// ---- connected elements ----------------------------------------------------------------

// Calls add for every application element connected to the element: its
// successors, then its predecessors and the elements that reference it.
// AE_ListConnected gives the order but answers what it could gather when
// memory runs short; the element's connected collection, which is whole or
// missing, adds what it left out.  False when add fails or the collection
// cannot be had.
template <typename Add>
bool for_each_connected(ApplElem *element, Add &&add)
{
    {
        ListHold ordered(AE_ListConnected(element));
        for (int32_t i = 0; i < ordered.count(); ++i) {
            if (is_element(ordered.at(i)) && !add(ordered.at(i)))
                return false;
        }
    }
    Collection *connected = AE_GetConnected(element);
    if (!connected)
        return false;
    ListHold all(COL_GetObjectList(connected, 0, -1));
    DetachObject(connected);
    COL_Delete(connected);
    if (!all.get())
        return false;
    for (int32_t i = 0; i < all.count(); ++i) {
        if (is_element(all.at(i)) && !add(all.at(i)))
            return false;
    }
    return true;
}

// ---- measurement group ----------------------------------------------------------------

// Guards the group field of every environment: the first group built is
// kept, a later one given back.  Groups are built outside it (building
// attaches the element pool, which may wait for another thread).
std::mutex g_groupLock;

ObjectList *current_group(Environment *environment)
{
    std::lock_guard<std::mutex> hold(g_groupLock);
    return environment->measurementGroup;
}

// Takes the element's three lists of connected objects together, or waits
// holding none of them (AttachObjectList): the reads of for_each_connected
// take them one by one, in two orders, and would otherwise wait for one of
// them while holding another.
void take_connected_lists(ApplElem *element)
{
    Collection *const lists[] = {element->successors, element->predecessors, element->references};
    ListHold call(ObjectListCreate(3));
    if (!call.get())
        return;  // the reads take them one by one
    for (int32_t i = 0; i < 3; ++i)
        if (lists[i])
            ObjectListSet(call.get(), lists[i], i);
    AttachObjectList(call.get());
}

// Adds the object unless it is there; false when it cannot be added.
bool add_distinct(ObjectList *list, void *object)
{
    const int32_t before = list->count;
    return ObjectListInsert(list, object) || list->count > before;
}

// The group as it is built: the elements of the group's base ids in that
// order, each followed by the elements connected to it, without repeats,
// then one empty entry.  nullptr when memory runs out.
ObjectList *build_group(Environment *environment)
{
    // Every element in pool order (an environment without pool has none).
    // Each step of the build gives up what it took (the pool, an element's
    // lists) before the next one takes more: the build never holds objects
    // while it waits for others, so that no thread that holds those and
    // waits for the build's makes a cycle with it, and the caller holds
    // nothing of the build's while it goes on to wait for the group.
    ListHold all([environment] {
        ivrel::StepTakes step;
        return environment->pool ? ENV_ListApplElemsByBeId(environment, BE_ID_AoAny) : ivrel::object_list_with_room(0);
    }());
    ListHold members(ivrel::object_list_with_room(0));
    if (!all.get() || !members.get()) {
        if (!members.get() || !environment->pool)
            IVREL_REPORT(AO_NO_MEMORY, "measurement group");
        return nullptr;
    }
    for (int32_t baseId : kGroupBaseIds) {
        for (int32_t i = 0; i < all.count(); ++i) {
            auto *element = static_cast<ApplElem *>(all.at(i));
            if (!element || AE_GetBeId(element) != baseId)
                continue;
            auto add = [&](void *object) { return add_distinct(members.get(), object); };
            ivrel::StepTakes step;
            take_connected_lists(element);
            if (!add(element) || !for_each_connected(element, add))
                return nullptr;
        }
    }
    ObjectList *group = ivrel::object_list_with_room(members.count() + 1);
    if (!group) {
        IVREL_REPORT(AO_NO_MEMORY, "measurement group");
        return nullptr;
    }
    for (int32_t i = 0; i < members.count(); ++i) {
        increaseRef(members.at(i));
        group->objects[i] = members.at(i);
    }
    return group;
}

// The environment's group, built on first use; lent without a reference
// (it lives as long as the environment).  nullptr with AO_EVENT when it
// cannot be built.
ObjectList *group_of(Environment *environment)
{
    if (ObjectList *group = current_group(environment))
        return group;
    ObjectList *built = build_group(environment);
    if (!built) {
        IVREL_EVENT();
        return nullptr;
    }
    ObjectList *group = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_groupLock);
        if (!environment->measurementGroup)
            environment->measurementGroup = std::exchange(built, nullptr);
        group = environment->measurementGroup;
    }
    ObjectListDelete(built);
    return group;
}

// ---- widening ---------------------------------------------------------------------------

// Adds, for every reference of the chain, its holder and its target.
void add_chain_elements(Collection *collection, ObjectList *chain)
{
    for (int32_t i = 0; i < chain->count; ++i) {
        auto *reference = static_cast<ApplRef *>(chain->objects[i]);
        RefHold<ApplElem> target(AR_GetTargetApplElem(reference));
        COL_AddObject(collection, target.get(), TRUE);
        RefHold<ApplAttr> attribute(AR_GetApplAttr(reference));
        RefHold<ApplElem> holder(attribute ? AA_GetApplElem(attribute.get()) : nullptr);
        COL_AddObject(collection, holder.get(), TRUE);
    }
}

bool brings_group(void *member)
{
    if (!is_element(member))
        return false;
    const int32_t baseId = AE_GetBeId(static_cast<ApplElem *>(member));
    return baseId == BE_ID_AoSubmatrix || baseId == BE_ID_AoLocalColumn;
}

}  // namespace

extern "C" IVREL_API ObjectList *ENV_ListRefsBetweenApplElems(Environment *environment, ApplElem *a,
                                                              ApplElem *b) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    if (!usable_end(a) || !usable_end(b))
        return nullptr;
    bool failed = false;
    ObjectList *first = fresh_search(a, b, &failed);
    if (failed)
        return nullptr;
    // The search from b's side may find a shorter chain; the chain from a's
    // side wins a tie.
    ObjectList *second = fresh_search(b, a, &failed);
    if (!first)
        return second;
    if (second && second->count < first->count) {
        if (ObjectList *turned = reversed(second)) {
            ObjectListDelete(first);
            return turned;
        }
        return first;
    }
    ObjectListDelete(second);
    return first;
}

extern "C" IVREL_API ObjectList *ENV_ListRefsBetweenApplElemsUseJoinDef(Environment *environment, ApplElem *a,
                                                                        ApplElem *b,
                                                                        const JoinDefSequence *joinDefs) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    if (!joinDefs || !usable_end(a) || !usable_end(b))
        return nullptr;
    ListHold visited(visited_list(a, b));
    if (!visited.get())
        return nullptr;
    return search_joins(environment, a, b, joinDefs, visited.get());
}

extern "C" IVREL_API void ENV_AttachConnected(Environment *environment, Collection *collection) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, );
    if (!collection)
        return;
    {
        // The elements along the chain between every two members present
        // at the start.
        ListHold start(COL_GetObjectList(collection, 0, -1));
        if (!start.get()) {
            IVREL_EVENT();
            return;
        }
        for (int32_t i = 0; i < start.count(); ++i) {
            auto *a = static_cast<ApplElem *>(start.at(i));
            for (int32_t j = i + 1; is_element(a) && j < start.count(); ++j) {
                auto *b = static_cast<ApplElem *>(start.at(j));
                if (!is_element(b))
                    continue;
                ListHold chain(ENV_ListRefsBetweenApplElems(environment, a, b));
                if (chain.get())
                    add_chain_elements(collection, chain.get());
            }
        }
    }
    {
        // A submatrix or a local column brings the measurement group.
        ListHold members(COL_GetObjectList(collection, 0, -1));
        bool wanted = false;
        for (int32_t i = 0; !wanted && i < members.count(); ++i)
            wanted = brings_group(members.at(i));
        if (wanted) {
            ListHold group(ENV_ListLocalColumnApplElems(environment));
            COL_AddObjectList(collection, group.get(), TRUE);
        }
    }
    // Everything connected to a member.
    ListHold members(COL_GetObjectList(collection, 0, -1));
    if (!members.get()) {
        IVREL_EVENT();
        return;
    }
    for (int32_t i = 0; i < members.count(); ++i) {
        void *member = members.at(i);
        if (is_element(member) && !for_each_connected(static_cast<ApplElem *>(member), [&](void *object) {
                return COL_AddObject(collection, object, TRUE) != FALSE;
            }))
            IVREL_EVENT();
    }
}

extern "C" IVREL_API ObjectList *ENV_ListLocalColumnApplElems(Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, nullptr);
    ObjectList *group = group_of(environment);
    ObjectList *copy = group ? ObjectListClone(group) : nullptr;
    if (!copy)
        IVREL_EVENT();
    return copy;
}

extern "C" IVREL_API void ENV_AttachLocalColumnApplElems(Environment *environment, void *extra) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, );
    // The extra object joins the group in a list of this call: the group's
    // own empty entry is never written, so that another thread attaching or
    // detaching at the same time never sees this call's object.
    ObjectList *group = group_of(environment);
    ListHold call(group ? ObjectListClone(group) : nullptr);
    if (!call.get()) {
        IVREL_EVENT();
        return;
    }
    if (extra)
        ObjectListSet(call.get(), extra, call.count() - 1);
    AttachObjectList(call.get());
}

extern "C" IVREL_API void ENV_DetachLocalColumnApplElems(Environment *environment, void *extra) noexcept
{
    IVREL_CHECK_OBJ_FMT(environment, OBJ_ENVIRONMENT, kMissing, kWrong, );
    // Detaching only reads the group, whose empty entry stays empty.  The
    // extra object goes first: a thread that waits for the group is woken
    // when the group is given up, and then finds this call's object free.
    if (extra)
        DetachObject(extra);
    if (ObjectList *group = current_group(environment))
        DetachObjectList(group);
}
