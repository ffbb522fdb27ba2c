// Application elements: the record's life (create, copy, delete, print),
// the plain properties, the three element lists, the cards and the security
// fields.  The lookups of attributes and references are in
// appl_elem_lookup.cpp, which shares the record through model/application/appl_elem.h.
#include <atomic>
#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "model/application/appl_elem.h"
#include "foundation/containers/collection_cursor.h"
#include "model/environment/environment.h"
#include "objects/held_reference.h"
#include "instances/inst_elem.h"
#include "objects/kind.h"
#include "objects/kind_ops.h"
#include "model/application/model_generation.h"
#include "foundation/text/name_lookup.h"
#include "objects/object_check.h"
#include "objects/owner_thread.h"
#include "objects/pointer_set.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"

using namespace ivrel;

namespace {

// The flags AE_Create gives a new element; the other bits start as ApplElems::create leaves them.
constexpr uint32_t kNewFlags = kAeSelected | kAeLoadable;
// The bits AE_Copy takes over from its source. Bits outside the mask, such as kAeFatherKnown or
// kAeOwnedCards, speak of relations and card blocks that the copy does not get, so the copy keeps
// its own.
constexpr uint32_t kCopiedFlags = kAeMarked | kAeSelected | kAeSelectState | kAeVirtual | kAeLoadable;
constexpr const char *kMissing = "Application element";
constexpr const char *kWrongE = "Expected: AE, input: %d";
// The room asked for when AE_GetInitialRights makes the sequence on first use.
constexpr int32_t kInitialRightsRoom = 16;

// The next serial id.  Held wider than an id, so that handing out the
// largest 32-bit id leaves a value that marks the serial as used up instead
// of wrapping to negative ids.
std::atomic<int64_t> g_serial{1};

// For trace lines: a null pointer must not reach a %s.
const char *name_or_empty(const ApplElem *element) { return element->name ? element->name : ""; }

// The name is asked for with share TRUE and is not freed here. A missing base element and a base
// element without a name both give the empty string.
const char *base_name(const ApplElem *element)
{
    const char *name = element->baseElem ? BE_GetName(element->baseElem, TRUE) : nullptr;
    return name ? name : "";
}

// What the shared reference counting needs to know of application elements: the type and its words
// for reports, how many references come from the element's own relations, the traces, and the two
// steps of its end, try_prepare and then teardown.
struct ApplElemKind {
    using Record = ApplElem;
    using Operations = ivrel::Operations<AE_Copy, AE_Delete, AE_Print, AE_IncreaseRef>;
    static constexpr uint32_t type = OBJ_APPLELEM;
    static constexpr const char *shortWord = "AE";
    static constexpr const char *missing = kMissing;

    // Every member of the five lists holds a reference back to the element
    // (the lists keep their members' tally in the element), and so does a
    // select-by-reference instance; the father holds one in its referencing
    // objects.
    static int32_t internal_references(ApplElem *element) noexcept
    {
        // The tally is kept up by the collections themselves through set_list, so it is read here
        // in one step instead of visiting five lists.
        const int32_t listed = element->listed.load(std::memory_order_acquire);
        // With one thread the tally must be what the lists count.
        assert(isMultithreaded() || listed == recount(element));
        // The select-by-reference instance through its mark: a session that
        // sets it owns the element, while the release may run on any thread.
        const bool held = element->selectByRefHeld.load(std::memory_order_acquire);
        const bool fathered = element->father.load(std::memory_order_acquire) != nullptr;
        // For example, three attributes, two successors, a set select-by-reference mark and a
        // father give 5 + 1 + 1 = 7 internal references.
        return listed + (held ? 1 : 0) + (fathered ? 1 : 0);
    }

    // The slow count that the assertion above compares with the tally. It runs with one thread
    // only, as members could otherwise come and go between the counts of two lists.
    static int32_t recount(ApplElem *element) noexcept
    {
        int32_t members = 0;
        for (Collection *list : std::initializer_list<Collection *>{
                 element->attributes, element->references, element->successors, element->predecessors, element->pool})
            members += list ? COL_GetCount(list) : 0;
        return members;
    }

    static void trace_increase(ApplElem *element, int32_t count) noexcept
    {
        if (GetDebugLevel() >= 16)
            IVREL_Debug("AE_IncreaseRef application element %s (%p) refCnt %ld\n", 0, name_or_empty(element),
                        static_cast<void *>(element), static_cast<long>(count));
    }

    // From level 16 on each release is traced, from level 15 on the last one; at level 16 the last
    // release therefore writes both lines. The level is read once, so both tests see the same
    // value.
    static void trace_release(ApplElem *element, int32_t count, int32_t internal, bool last) noexcept
    {
        const int32_t level = GetDebugLevel();
        if (level >= 16)
            IVREL_Debug("AE_Delete application element %s (%p) refCnt %ld, internalRef %ld\n", 0,
                        name_or_empty(element), static_cast<void *>(element), static_cast<long>(count),
                        static_cast<long>(internal));
        if (last && level >= 15)
            IVREL_Debug("AE_Delete deleting application element %s (%p) refCnt %ld\n", 0, name_or_empty(element),
                        static_cast<void *>(element), static_cast<long>(count));
    }

    // Defined further down, since both need the list helpers that follow this type.
    static bool try_prepare(ApplElem *element) noexcept;
    static void teardown(ApplElem *element) noexcept;
};
using ApplElems = ivrel::Kind<ApplElemKind>;

// A plain cast without a check: where a list may hold other kinds, is_element has to be asked
// first.
ApplElem *element_of(void *object) { return static_cast<ApplElem *>(object); }

// Needed above all for the references list, which takes objects of other kinds too, such as
// ApplRef. A null member answers false.
bool is_element(const void *object) { return object && getObjType(const_cast<void *>(object)) == OBJ_APPLELEM; }

// ---- teardown ----------------------------------------------------------------

// The lists of an element in which another element stands for a relation
// between the two.
enum class Side { Predecessors, Successors, References };
constexpr Side kPredecessors = Side::Predecessors;
constexpr Side kSuccessors = Side::Successors;
constexpr Side kReferences = Side::References;

// Declared ahead for forget_once; the definition stands with the list helpers.
ivbool forget_in(ApplElem *other, ApplElem *element, Side side);

// Takes one entry of `element` out of the lists of `other`, trying the lists
// in the order given.  The entries of two related elements pair up across
// their lists, but where the two are related in more than one way (an
// information relation each way, say) the list tried first may hold the
// entry of another relation: so every list is tried, and a leaving element
// leaves no entry behind in any list of the other.
void forget_once(ApplElem *other, ApplElem *element, Side first, Side second, Side third)
{
    // The chain stops at the first list that held an entry, so one call takes out at most one. Two
    // elements related twice are parted by two calls, one for each entry the leaving element
    // holds.
    if (!forget_in(other, element, first) && !forget_in(other, element, second))
        forget_in(other, element, third);
}

// Takes the first member out of the list: the member with the caller's
// reference, the list's given back.  nullptr when the list is empty.
void *take_first(Collection *list)
{
    // COL_MoveToTop hands out the first member with a reference and makes it the current one,
    // which COL_DeleteObject then takes out. An entry without an object is dropped and the loop
    // goes on to the next.
    while (COL_GetCount(list) > 0) {
        void *member = COL_MoveToTop(list);
        COL_DeleteObject(list);
        if (member)
            return member;
    }
    return nullptr;
}

void delete_list(Collection *&list)
{
    // The field is emptied before the collection goes, so that whatever the members' release runs
    // finds no half-deleted list in it.
    Collection *gone = list;
    list = nullptr;
    if (!gone)
        return;
    DetachObject(gone);
    COL_Delete(gone);
}

// One of the five lists given up by the element (which is being torn down)
// and deleted.
void delete_list(ApplElem *element, ElementList &list)
{
    Collection *gone = list;
    // Also takes the element's tally away from the collection. If someone else still holds the
    // collection, it must not go on counting into a record that is about to be freed.
    set_list(element, list, nullptr);
    if (!gone)
        return;
    DetachObject(gone);
    COL_Delete(gone);
}

void free_owned_cards(ApplElem *element);

// On the delete thread: the collections the teardown changes, taken without
// waiting: the element's own lists, those of the elements related to it and
// of its father, its environment's pool and the back-references of its
// select-by-reference instance.  False while a program thread holds one of
// them (the element is then set aside); what dies with it decides for
// itself.
bool ApplElemKind::try_prepare(ApplElem *element) noexcept
{
    // With one thread nobody else can hold a collection, so there is nothing to take.
    if (!isMultithreaded())
        return true;
    // The collections taken here must match what teardown changes: a list that teardown edits but
    // that is missing here could make the delete thread wait, or change a list in use.
    ivrel::TakeWithoutWaiting take;
    take.take(static_cast<Collection *>(element->pool));
    take.take(static_cast<Collection *>(element->attributes));
    // For these three lists the members matter as well, because teardown goes into each related
    // element and takes this one out of its lists.
    for (Collection *list :
         {static_cast<Collection *>(element->successors), static_cast<Collection *>(element->predecessors),
          static_cast<Collection *>(element->references)})
        take.take_with_members(list, [&take](void *member) {
            // An ApplRef among the references has no element lists to take.
            if (!is_element(member))
                return;
            ApplElem *other = element_of(member);
            // All three lists of the other element, since forget_once may try each of them before
            // it finds the entry.
            take.take(static_cast<Collection *>(other->predecessors));
            take.take(static_cast<Collection *>(other->successors));
            take.take(static_cast<Collection *>(other->references));
        });
    // AE_RemoveReference will take this element out of the father's references.
    if (ApplElem *father = element->father)
        take.take(static_cast<Collection *>(father->references));
    // The instance is looked at only while the mark says that it holds the element;
    // IE_RemoveReference will then change its back-references.
    if (element->selectByRefHeld.load(std::memory_order_acquire))
        if (auto *instance = static_cast<InstElem *>(element->selectByRefInstance))
            take.take(instance->references);
    // ENV_RemoveApplElem will change this pool.
    if (Environment *environment = element->environment)
        take.take(environment->pool);
    // One collection that could not be had makes the whole answer false, and nothing has been torn
    // down by then.
    return take.complete();
}

void ApplElemKind::teardown(ApplElem *element) noexcept
{
    // Set before anything is given back: the steps below release references to this very element,
    // and AE_Detach looks at the flag to leave a dying element alone.
    element->flags |= kAeDeleting;

    // Instance side: virtual ids and selection state.
    ArrDestroy(element->virtualInstances);
    // Here and below, a field is emptied as soon as what it held is gone, so that a call coming
    // back to the element during a later step does not find a stale pointer.
    element->virtualInstances = nullptr;
    free(element->selectItem.attrName);
    element->selectItem.attrName = nullptr;
    releaseRef(element->selectItem.value);
    element->selectItem.value = nullptr;
    if (void *instance = element->selectByRefInstance) {
        // The element leaves the instance's back-references (the instance's
        // reference to it is given back; the element is deleting, so that
        // release is ignored).
        element->selectByRefHeld.store(false, std::memory_order_release);
        element->selectByRefInstance = nullptr;
        IE_RemoveReference(static_cast<InstElem *>(instance), element);
        releaseRefThread(instance);
    }
    free(element->selectByRefRelation);
    element->selectByRefRelation = nullptr;

    // The exchange lets one side alone win the pointer. The father's own teardown clears the same
    // field with a compare-and-exchange, and whoever gets the pointer out gives back the reference
    // that went with it.
    if (ApplElem *father = element->father.exchange(nullptr, std::memory_order_acq_rel)) {
        // Two references end here: the one the father's list held on this element, and after it
        // the one this element held on the father.
        AE_RemoveReference(father, element);
        releaseRef(father);
    }
    releaseRef(element->userGroup);
    element->userGroup = nullptr;

    // The instances go through the deferred release, so that the element
    // never waits for an instance another thread holds.
    if (element->freePoolIndex)
        element->freePoolIndex(element->poolIndex);
    // The index has been freed through the function stored beside it, as its type is not known
    // here; both fields go together.
    element->poolIndex = nullptr;
    element->freePoolIndex = nullptr;
    if (element->freeRowPlans)
        element->freeRowPlans(element->rowPlans.exchange(nullptr));
    element->freeRowPlans = nullptr;
    if (Collection *pool = element->pool) {
        // The pool leaves the element and its tally before it is emptied; the loop works on the
        // local pointer.
        set_list(element, element->pool, nullptr);
        while (void *instance = take_first(pool)) {
            // The instance's reference on the element is one of those that
            // die with it: the instance, released later on the delete
            // thread, must not reach the freed element.
            auto *record = static_cast<InstElem *>(instance);
            // An instance that names another element by now keeps its pointer and its pool flag.
            if (getObjType(record) == OBJ_INSTELEM && record->element == element) {
                record->element = nullptr;
                record->flags &= ~ivrel::kIeInPool;
            }
            releaseRefThread(instance);
        }
        DetachObject(pool);
        releaseRefThread(pool);
    }

    // Each entry stands for two references. If A has B as successor, B normally has A as
    // predecessor: forget_once gives back the reference that B's list held on A, and releaseRef
    // the one taken out of A's own list. The opposite side is tried first because the matching
    // entry is most likely there.
    if (element->successors) {
        while (void *other = take_first(element->successors)) {
            if (is_element(other))
                forget_once(element_of(other), element, kPredecessors, kReferences, kSuccessors);
            releaseRef(other);
        }
        delete_list(element, element->successors);
    }
    // The mirror of the loop above: a predecessor normally has this element among its successors.
    if (element->predecessors) {
        while (void *other = take_first(element->predecessors)) {
            if (is_element(other))
                forget_once(element_of(other), element, kSuccessors, kReferences, kPredecessors);
            releaseRef(other);
        }
        delete_list(element, element->predecessors);
    }
    // This list mixes three things: children that name this element as father, elements related to
    // it in another way, and ApplRef objects that have it as target. Each is undone differently.
    if (element->references) {
        while (void *other = take_first(element->references)) {
            if (is_element(other)) {
                ApplElem *child = element_of(other);
                // Only while the child still names this element: a lookup on
                // another thread may have given it another.
                ApplElem *expected = element;
                // On success this thread has taken the child's father pointer and so owes the
                // reference behind it, given back below. A child that gave up its father itself,
                // in its own teardown, is not released twice.
                if (child->father.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
                    // Without this the child would go on treating its father as known although the
                    // pointer is now empty.
                    child->flags.fetch_and(~kAeFatherKnown, std::memory_order_acq_rel);
                    ivrel::model_changed();
                    releaseRef(element);
                } else {
                    // The child's father is not this element, so the entry stands for another
                    // relation, whose counterpart lies in one of the other element's lists.
                    forget_once(child, element, kSuccessors, kPredecessors, kReferences);
                }
            } else if (getObjType(other) == OBJ_APPLREF) {
                // The reference object may live on with other holders and must not keep a target
                // that is being freed.
                AR_SetTargetApplElem(static_cast<ApplRef *>(other), nullptr);
            }
            releaseRef(other);
        }
        delete_list(element, element->references);
    }

    // Before the list of cards is deleted: ownedCards holds plain pointers to the cards without
    // references, and the addresses of the blocks are read out of those cards.
    free_owned_cards(element);
    delete_list(element->cards);

    if (element->attributes) {
        while (void *attribute = take_first(element->attributes)) {
            auto *own = static_cast<ApplAttr *>(attribute);
            // Another holder may keep the attribute alive after this, so it must stop pointing at
            // its element.
            AA_SetApplElem(own, nullptr);
            // A reference attribute leaves its target's list here, while
            // this list still holds it: the instances handed to the delete
            // thread above may hold it longer, and its last release there
            // must not reach a target that this thread tears down meanwhile.
            if (ApplRef *reference = AA_GetReference(own)) {
                AR_SetTargetApplElem(reference, nullptr);
                releaseRef(reference);
            }
            releaseRef(attribute);
        }
        delete_list(element, element->attributes);
    }

    // The sequence has no reference count; the element owns it outright and deletes it.
    InitialRightSequenceDelete(element->initialRights);
    element->initialRights = nullptr;
    releaseRef(element->acl);
    element->acl = nullptr;
    releaseRef(element->selection);
    element->selection = nullptr;

    releaseRef(element->baseElem);
    element->baseElem = nullptr;
    releaseRef(element->driver);
    element->driver = nullptr;
    if (Environment *environment = element->environment) {
        // Cleared before the element leaves the pool, as in AE_SetEnvironment, so that the element
        // no longer names the environment while ENV_RemoveApplElem runs.
        element->environment = nullptr;
        ENV_RemoveApplElem(environment, element);
        releaseRef(environment);
    }
    // The name goes last, so that it can still be read while the environment takes the element out
    // of its pool.
    free(element->name);
    element->name = nullptr;
}

// ---- cards -----------------------------------------------------------------------

int32_t card_named(void *card, void *name, void *)
{
    // A comparison for COL_FindObjects: 0 means found. The match is exact and regards case; a card
    // without a name matches nothing.
    const char *own = VAR_GetName(static_cast<Variable *>(card), TRUE);
    return own && strcmp(own, static_cast<const char *>(name)) == 0 ? 0 : 1;
}

// The card of that name without a reference; nullptr when there is none.
Variable *find_card(ApplElem *element, const char *name)
{
    // Spares the search, and covers the element that has not been given a card yet.
    if (!element->cards || COL_GetCount(element->cards) == 0)
        return nullptr;
    void *card = COL_FindObjects(element->cards, const_cast<char *>(name), card_named, nullptr, 1);
    releaseRef(card);  // the list keeps it
    return static_cast<Variable *>(card);
}

// The card's value and whether it has one.
bool card_value(Variable *card, intptr_t *value)
{
    // AE_SetCard stores each value as a 64-bit cell in a generic, an address as well as a number.
    // The cell is read before the generic is released, since it lies inside it. Without a value
    // the function answers false and leaves *value as it was.
    Generic *generic = static_cast<Generic *>(VAR_GetValue(card, TRUE));
    const int64_t *cell = generic ? static_cast<const int64_t *>(GEN_GetValue(generic)) : nullptr;
    if (cell)
        *value = static_cast<intptr_t>(*cell);
    releaseRef(generic);
    return cell != nullptr;
}

// Cards are compared by address, not by name. The answer -1 means that the element does not own
// the card's value.
int32_t owned_index(const ApplElem *element, const Variable *card)
{
    for (int32_t i = 0; i < element->ownedCardCount; ++i)
        if (element->ownedCards[i] == card)
            return i;
    return -1;
}

// Makes sure that one more entry fits. The room grows 4, 8, 16 and so on; when realloc fails, the
// old array and its count stay valid.
bool reserve_owned(ApplElem *element)
{
    if (element->ownedCardCount < element->ownedCardRoom)
        return true;
    const int32_t room = element->ownedCardRoom ? element->ownedCardRoom * 2 : 4;
    void *grown = realloc(element->ownedCards, static_cast<size_t>(room) * sizeof(Variable *));
    if (!grown)
        return false;
    element->ownedCards = static_cast<Variable **>(grown);
    element->ownedCardRoom = room;
    return true;
}

void drop_owned(ApplElem *element, int32_t index)
{
    // The last entry fills the gap, so the order is not kept. With three entries, dropping index 0
    // moves entry 2 to the front and leaves a count of 2; dropping the last entry copies it onto
    // itself.
    element->ownedCards[index] = element->ownedCards[--element->ownedCardCount];
}

// Frees the blocks of the cards stored as owned blocks, and only those.
void free_owned_cards(ApplElem *element)
{
    for (int32_t i = 0; i < element->ownedCardCount; ++i) {
        // A card whose value cannot be read has no block to free. A stored 0 is harmless, since
        // free accepts a null pointer.
        intptr_t value = 0;
        if (card_value(element->ownedCards[i], &value))
            free(reinterpret_cast<void *>(value));
    }
    free(element->ownedCards);
    element->ownedCards = nullptr;
    element->ownedCardCount = element->ownedCardRoom = 0;
}

// A copy of the list made by the members' copy operations; false when the
// copy could not take every member (the part made stays in `copy`, for the
// caller's cleanup).
bool copied_whole(Collection *&copy, Collection *source)
{
    // The counts are compared because a copy that lacks members still comes back as a list.
    copy = COL_Copy(source);
    return copy && COL_GetCount(copy) == COL_GetCount(source);
}

bool copied_whole(ApplElem *element, ElementList &copy, Collection *source)
{
    // Copied into a local first, so that the list enters the element through set_list with its
    // tally. A partial copy is set too: the teardown of the unfinished element then cleans it up.
    Collection *made = nullptr;
    const bool whole = copied_whole(made, source);
    set_list(element, copy, made);
    return whole;
}

// ---- lists ---------------------------------------------------------------------------

// Most elements have a few predecessors, successors and references: a small
// first block keeps their lists small, larger lists grow as usual.
constexpr int32_t kRelativesBlock = 4;

// Appends the object to the list, made with that name on first use.
ivbool append_to(Collection *&list, const char *listName, void *object)
{
    // A list made here stays in the field even when the append after it fails; an empty list is a
    // valid state.
    if (!list) {
        if (!(list = COL_Create(listName))) {
            IVREL_EVENT();
            return FALSE;
        }
        COL_SetBlocksize(list, kRelativesBlock);
    }
    // The list takes a reference of its own; AE_SetCard relies on this when it gives up its own
    // right after the append.
    if (!COL_AppendObject(list, object, TRUE)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// The same for one of the element's five lists.
ivbool append_to(ApplElem *element, ElementList &list, const char *listName, void *object)
{
    if (!list) {
        Collection *made = COL_Create(listName);
        if (!made) {
            IVREL_EVENT();
            return FALSE;
        }
        COL_SetBlocksize(made, kRelativesBlock);
        // The list joins the element, and with it the tally, before its first member goes in.
        set_list(element, list, made);
    }
    if (!COL_AppendObject(list, object, TRUE)) {
        IVREL_EVENT();
        return FALSE;
    }
    return TRUE;
}

// Takes the first entry that is exactly the object out of the list.
ivbool remove_first(Collection *list, void *object)
{
    // The search leaves the entry it finds as the current one, which is what COL_DeleteObject
    // takes out. An object that is not there answers FALSE without a report. A second entry for
    // the same object stays.
    if (!list || !COL_ObjectIn(list, object))
        return FALSE;
    return COL_DeleteObject(list);
}

// As AE_RemovePredecessor, AE_RemoveSuccessor and AE_RemoveReference do.
ivbool forget_in(ApplElem *other, ApplElem *element, Side side)
{
    // Announced whether or not an entry is found, so that the callers need not look at the result
    // for it.
    ivrel::model_changed();
    switch (side) {
    case Side::Predecessors:
        // What is known of the father may no longer hold once a predecessor leaves.
        other->flags.fetch_and(~kAeFatherKnown, std::memory_order_acq_rel);
        return remove_first(other->predecessors, element);
    case Side::Successors: return remove_first(other->successors, element);
    case Side::References: return remove_first(other->references, element);
    }
    return FALSE;
}

ObjectList *list_of(Collection *list, const char *routine)
{
    // nullptr stands both for a list that was never made and for a failure, while a list that
    // exists but is empty gives an empty ObjectList.
    if (!list)
        return nullptr;
    ObjectList *all = COL_GetObjectList(list, 0, -1);
    ObjectList *unique = ObjectListUnique(all);
    // The set operation gives nothing for an empty list, so the empty list itself is handed on
    // instead of being mistaken for a failure.
    if (!unique && all && all->count == 0) {
        unique = all;
    } else {
        // The set operation gives none without a report when its memory
        // runs out: the caller must not take that for an empty list.
        if (!unique && all)
            IVREL_REPORT(AO_NO_MEMORY, routine);
        ObjectListDelete(all);
    }
    return unique;
}

// Checks the second element of a relation; missingName tells the report which role it was to play.
bool check_second(const void *other, const char *missingName)
{
    return check_object(other, OBJ_APPLELEM, missingName, "expected: AE, input: %d", __FILE__, __LINE__);
}

// Name searches of element lists through AE_CompareName use the lists' name
// index; AE_SetName announces every change of a name.
const NameCompareRegistration kApplElemNames{
    {reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&AE_CompareName)), OBJ_APPLELEM,
     [](void *element) -> const char * { return element_of(element)->name; }}};

// How code that handles objects of mixed kinds reaches an element through a void pointer. The
// entries forward to the public functions, so their checks apply here too.
constexpr KindOps kApplElemOps{
    .type = OBJ_APPLELEM,
    .owner = [](void *element) noexcept { return AE_GetUsedByThread(element_of(element)); },
    .set_owner = [](void *element, uint32_t threadId) noexcept { AE_SetUsedByThread(element_of(element), threadId); },
    .name = [](void *element) noexcept -> const char * { return AE_GetName(element_of(element), TRUE); },
    .compare_name = [](void *element, const char *key,
                       int32_t mode) noexcept { return AE_CompareName(element_of(element), key, mode); },
    .level = [](void *element) noexcept { return AE_GetLevel(element_of(element)); },
    .references = [](void *element) noexcept -> ObjectList * {
        // An element without attributes cannot have reference attributes, so the listing and its
        // possible reports are spared.
        return element_of(element)->attributes ? AE_ListReferences(element_of(element)) : nullptr;
    },
};

}  // namespace

IVREL_REGISTER_KIND(kApplElemOps)

// ---- life cycle -----------------------------------------------------------------------

extern "C" IVREL_API ApplElem *AE_Create(const char *name, struct BaseElem *baseElem) noexcept
{
    // The id is reserved before the record is made, so a creation that fails afterwards uses up
    // its id. When the exchange fails it loads the current serial into id, and the range is tested
    // again. For example, 2147483647 is still handed out; the serial then stands at 2147483648 and
    // the next call reports that no id is left.
    int64_t id = g_serial.load();
    do {
        if (id > INT32_MAX) {
            IVREL_REPORT(AO_OUT_OF_RANGE, "AE_Create: no application element id left");
            return nullptr;
        }
    } while (!g_serial.compare_exchange_weak(id, id + 1));

    ApplElem *element = ApplElems::create();
    if (!element) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_Create");
        return nullptr;
    }
    element->id = static_cast<int32_t>(id);
    element->flags = kNewFlags;
    // The name may be null, which AE_Copy makes use of. At this point no reference to the base
    // element has been taken yet, so a failure has none to give back.
    if (name && !(element->name = strclone(name))) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_Create");
        ApplElems::destroy(element);
        return nullptr;
    }
    element->baseElem = baseElem;
    increaseRef(baseElem);
    if (GetDebugLevel() >= 14)
        IVREL_Debug("AE_Create: Application element %s with address %p and base element %s.\n", 0,
                    name_or_empty(element), static_cast<void *>(element), base_name(element));
    element->level = -1;
    element->envRefPosition = -999;
    for (int32_t &position : element->attrPos)
        position = -1;
    // Attached last, when the fields are filled.
    AttachObject(element);
    return element;
}

extern "C" IVREL_API ApplElem *AE_Copy(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    attach_unless_owner(element, element->owner);
    // Made without a name, so that a failed name copy goes through the same cleanup as the other
    // parts. AE_Create also draws an id that is replaced below: with the serial at 50, copying
    // element 7 gives a copy with id 7, and the next new element gets 51.
    ApplElem *copy = AE_Create(nullptr, element->baseElem);
    if (!copy) {
        IVREL_EVENT();
        return nullptr;
    }
    // From here each step runs only while the ones before it succeeded; the first failure falls
    // through to the common release at the end.
    bool complete = !element->name || (copy->name = strclone(element->name));
    if (complete && element->attributes) {
        complete = copied_whole(copy, copy->attributes, element->attributes);
        // The copied attributes must name the new element as theirs. COL_MoveAbsolute hands each
        // one out with a reference, given back at once.
        for (int32_t i = 0; complete && i < COL_GetCount(copy->attributes); ++i) {
            void *attribute = COL_MoveAbsolute(copy->attributes, i);
            AA_SetApplElem(static_cast<ApplAttr *>(attribute), copy);
            releaseRef(attribute);
        }
    }
    copy->id = element->id;
    copy->level = element->level;
    // Within the mask the source decides, also for bits that are off: a new element starts
    // selected, but the copy of an unselected one ends up unselected. Relations, father,
    // environment and instance pool are not copied, so the copy stands by itself.
    copy->flags.store((copy->flags.load() & ~kCopiedFlags) | (element->flags.load() & kCopiedFlags));
    copy->driverSelection = element->driverSelection;
    if (complete && element->acl)
        complete = (copy->acl = ACL_Copy(element->acl)) != nullptr;
    if (complete && element->initialRights)
        complete = (copy->initialRights = InitialRightSequenceClone(element->initialRights)) != nullptr;
    if (complete && element->cards)
        complete = copied_whole(copy->cards, element->cards);
    if (!complete) {
        IVREL_EVENT();
        // The last reference goes, and the teardown frees whatever parts were made so far.
        releaseRef(copy);
        return nullptr;
    }
    if (GetDebugLevel() >= 13)
        IVREL_Debug("newAe %p with name %s\n", 0, static_cast<void *>(copy), name_or_empty(copy));
    return copy;
}

extern "C" IVREL_API ivbool AE_IncreaseRef(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    ApplElems::increase(element);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_Delete(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    // Gives back one reference; the element ends only when the count says that nobody but its own
    // relations holds it.
    return ApplElems::release(element);
}

extern "C" IVREL_API ivbool AE_Print(ApplElem *element) noexcept
{
    // Checked here instead of through the usual macro, since the two kinds of failure also get a
    // line each in the debug output.
    if (!check_object(element, OBJ_APPLELEM, kMissing, kWrongE, __FILE__, __LINE__)) {
        IVREL_Debug(element ? "AE_Print: Wrong Object Type.\n" : "AE_Print: No Object.\n", 0);
        return FALSE;
    }
    char *text = nullptr;
    int32_t capacity = 0;
    char piece[64];
    snprintf(piece, sizeof piece, "APPLELEM %d ", static_cast<int>(element->id));
    // Passing a null text starts a new string.
    text = strappend(text, piece, &capacity);
    if (text && element->name) {
        text = strappend(text, " ", &capacity);
        if (text)
            text = strappend(text, element->name, &capacity);
        if (text)
            text = strappend(text, "\n", &capacity);
    }
    snprintf(piece, sizeof piece, " (level=%d,marked=%d)\n", static_cast<int>(element->level),
             (element->flags & kAeMarked) ? 1 : 0);
    // After a failed append the text is null, and appending to it would begin a new string holding
    // only the rest. So each further piece is skipped and the failure is reported once below.
    if (text)
        text = strappend(text, piece, &capacity);
    if (!text) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_Print");
        return FALSE;
    }
    IVREL_Debug("%s", 0, text);
    free(text);
    ivbool result = TRUE;
    if (element->attributes)
        result = COL_Print(element->attributes);
    if (element->acl)
        result = ACL_Print(element->acl);
    return result;
}

extern "C" IVREL_API ivbool AE_Detach(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    // During the teardown the lists are detached one by one as they are deleted.
    if (element->flags & kAeDeleting)
        return TRUE;
    // The lists are detached before the element they belong to; a list that was never made is
    // passed over.
    for (Collection *list : std::initializer_list<Collection *>{
             element->attributes, element->successors, element->predecessors, element->pool, element->references})
        if (list)
            DetachObject(list);
    DetachObject(element);
    return TRUE;
}

// ---- properties -----------------------------------------------------------------------------

extern "C" IVREL_API char *AE_GetName(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    // With share the caller gets the element's own string, valid until the name is set again or
    // the element ends. Otherwise the caller gets a copy to free. A null answer means no name or
    // no memory for the copy.
    char *name = element->name && !share ? strclone(element->name) : element->name;
    if (!name)
        IVREL_EVENT();
    return name;
}

extern "C" IVREL_API ivbool AE_SetName(ApplElem *element, const char *name) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    attach_unless_owner(element, element->owner);
    free(element->name);
    element->name = name ? strclone(name) : nullptr;
    // Announced before the result is tested, because the old name is gone even when there is no
    // new one. A null name thus takes the name away and answers FALSE.
    names_changed(OBJ_APPLELEM);
    if (!element->name) {
        IVREL_EVENT();
        return FALSE;
    }
    if (GetDebugLevel() >= 14)
        IVREL_Debug("AE_SetName: Application element %s with address %p and base element %s.\n", 0, element->name,
                    static_cast<void *>(element), base_name(element));
    return TRUE;
}

extern "C" IVREL_API int32_t AE_CompareName(ApplElem *element, const char *key, int32_t mode) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, STRCMP_NO_COMPARISON);
    // An element without a name matches a null key and the key "*". With another key it is
    // reported by its base type, for example "Application element of type 5", or type 0 without a
    // base element.
    if (!element->name) {
        if (!key || strcmp(key, "*") == 0)
            return 0;
        char text[64];
        snprintf(text, sizeof text, "Application element of type %d",
                 static_cast<int>(element->baseElem ? BE_GetId(element->baseElem) : 0));
        IVREL_REPORT(AO_NO_NAME, text);
        return STRCMP_NO_COMPARISON;
    }
    return StringCompare(element->name, key, mode);
}

extern "C" IVREL_API int32_t AE_GetId(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, 0);
    return element->id;
}

extern "C" IVREL_API ivbool AE_SetId(ApplElem *element, int32_t id) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    // Accepting this id would move the serial to 2147483648, after which AE_Create could not make
    // another element.
    if (id == INT32_MAX) {
        char text[80];
        snprintf(text, sizeof text, "Application element id %d leaves no id for new elements", static_cast<int>(id));
        IVREL_REPORT(AO_OUT_OF_RANGE, text);
        return FALSE;
    }
    attach_unless_owner(element, element->owner);
    element->id = id;
    // The id indexes of the environments see a pooled element's new id.
    if (element->environment)
        ivrel::element_ids_changed();
    // The serial only ever rises: an atomic maximum with id + 1.
    const int64_t wanted = static_cast<int64_t>(id) + 1;
    // With the serial at 10, id 20 raises it to 21, while id 5 wants 6 and changes nothing. A
    // failed exchange loads the current value, so the loop also ends when another thread has
    // already gone past the wanted one.
    int64_t serial = g_serial.load();
    while (serial < wanted && !g_serial.compare_exchange_weak(serial, wanted)) {
    }
    return TRUE;
}

extern "C" IVREL_API struct BaseElem *AE_GetBaseElem(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    // The caller gets a reference of its own and has to release it.
    increaseRef(element->baseElem);
    return element->baseElem;
}

extern "C" IVREL_API ivbool AE_SetBaseElem(ApplElem *element, struct BaseElem *baseElem) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, FALSE);
    if (baseElem &&
        !check_object(baseElem, OBJ_BASEELEM, "Base element", "expected: BE, input: %d", __FILE__, __LINE__))
        return FALSE;
    ivrel::model_changed();
    // Read once, so that the overwrite line and the set line are both written or both left out.
    const bool trace = GetDebugLevel() >= 14;
    if (trace && element->baseElem)
        IVREL_Debug("AE_SetBaseElem: overwrite %s\n", 0, base_name(element));
    // Must come after the first trace, which still needs the old base element's name.
    ivrel::hold(element->baseElem, baseElem);
    if (trace)
        IVREL_Debug("AE_SetBaseElem: set %s for %s\n", 0, base_name(element), name_or_empty(element));
    return TRUE;
}

extern "C" IVREL_API char *AE_GetBaseElemName(ApplElem *element, ivbool share) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    // As in AE_GetName, share decides whether the caller gets a string to free.
    char *name = element->baseElem ? BE_GetName(element->baseElem, share) : nullptr;
    if (!name)
        IVREL_EVENT();
    return name;
}

extern "C" IVREL_API int32_t AE_GetBeId(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, 0);
    return element->baseElem ? BE_GetId(element->baseElem) : 0;
}

extern "C" IVREL_API struct Environment *AE_GetEnvironment(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    increaseRef(element->environment);
    return element->environment;
}

extern "C" IVREL_API ivbool AE_SetEnvironment(ApplElem *element, struct Environment *environment) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, FALSE);
    if (environment &&
        !check_object(environment, OBJ_ENVIRONMENT, "Environment", "expected: ENV, input: %d", __FILE__, __LINE__))
        return FALSE;
    attach_unless_owner(element, element->owner);
    // Going on would take the element out of the very pool it belongs to.
    if (environment == element->environment)
        return TRUE;
    // Leaving the old pool gives back the pool's reference: the element
    // keeps one of its own until it is done.
    AE_IncreaseRef(element);
    if (Environment *old = element->environment) {
        // Cleared before the element leaves the pool, so that it does not name the old environment
        // while that one drops it.
        element->environment = nullptr;
        ENV_RemoveApplElem(old, element);
        releaseRef(old);
    }
    // Only the way from the element to its environment is set here; the new environment's pool is
    // not touched.
    element->environment = environment;
    if (environment) {
        // The service's setting is kept as a flag in the element, where it can be tested without
        // going through environment and service. A null environment leaves the flag as it was.
        Service *service = ENV_GetService(environment);
        if (service && SRV_GetCheckIdAlways(service))
            element->flags |= kAeCheckIdAlways;
        else
            element->flags &= ~kAeCheckIdAlways;
        releaseRef(service);
        // The reference that belongs to the field, given back when the environment is replaced or
        // the element is torn down.
        increaseRef(environment);
    }
    // This may be the last reference, so the element must not be touched after it.
    AE_Delete(element);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_SetDriver(ApplElem *element, Driver *driver) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, FALSE);
    attach_unless_owner(element, element->owner);
    ivrel::hold(element->driver, driver);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_IsWriteable(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    // An element that belongs to no environment cannot be written.
    return element->environment ? ENV_IsWriteable(element->environment) : FALSE;
}

extern "C" IVREL_API ivbool AE_IsVirtual(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    return (element->flags & kAeVirtual) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool AE_SetVirtual(ApplElem *element, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    attach_unless_owner(element, element->owner);
    if (flag) {
        element->flags |= kAeVirtual;
        // The count of instance ids starts over on each call that switches the flag on, even when
        // the element was virtual already; switching it off leaves the count alone.
        element->nextInstanceId = T_LONGLONG{1, 0};
    } else {
        element->flags &= ~kAeVirtual;
    }
    return TRUE;
}

extern "C" IVREL_API ivbool AE_IsLinked(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    return (element->flags & kAeLinked) ? TRUE : FALSE;
}

extern "C" IVREL_API ivbool AE_SetLinked(ApplElem *element, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    attach_unless_owner(element, element->owner);
    // The flags share one atomic word, so a bit is changed in a single step that cannot lose
    // another thread's change to a neighbouring bit.
    if (flag)
        element->flags.fetch_or(kAeLinked, std::memory_order_acq_rel);
    else
        element->flags.fetch_and(~kAeLinked, std::memory_order_acq_rel);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_SetParentAttach(ApplElem *element, ivbool flag) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    if (flag)
        element->flags.fetch_or(kAeParentAttach, std::memory_order_acq_rel);
    else
        element->flags.fetch_and(~kAeParentAttach, std::memory_order_acq_rel);
    return TRUE;
}

extern "C" IVREL_API uint32_t AE_GetUsedByThread(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, 0);
    return element->owner.get();
}

extern "C" IVREL_API ivbool AE_SetUsedByThread(ApplElem *element, uint32_t threadId) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    element->owner.set(threadId);
    return TRUE;
}

// ---- element lists -----------------------------------------------------------------------

extern "C" IVREL_API ivbool AE_AddPredecessor(ApplElem *element, ApplElem *other) noexcept
{
    // Only this side of the relation is entered; the matching AE_AddSuccessor on the other element
    // is the caller's task. A second entry for the same element is not refused, and the listing
    // functions leave it out.
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    if (!check_second(other, "Application element predecessor"))
        return FALSE;
    attach_unless_owner(element, element->owner);
    const ivbool added = append_to(element, element->predecessors, "aePredecessorObj", other);
    // The flag is cleared even when the append failed, which at worst costs another lookup of the
    // father.
    element->flags &= ~kAeFatherKnown;
    ivrel::model_changed();
    return added;
}

extern "C" IVREL_API ivbool AE_AddSuccessor(ApplElem *element, ApplElem *other) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    if (!check_second(other, "Application element successor"))
        return FALSE;
    attach_unless_owner(element, element->owner);
    ivrel::model_changed();
    return append_to(element, element->successors, "aeSuccessorObj", other);
}

extern "C" IVREL_API ivbool AE_AddReference(ApplElem *element, void *object) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    // The object's kind is not checked, since elements and ApplRef objects both belong here; only
    // null is refused.
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Any object");
        return FALSE;
    }
    attach_unless_owner(element, element->owner);
    ivrel::model_changed();
    return append_to(element, element->references, "aeReferenceObj", object);
}

extern "C" IVREL_API ivbool AE_RemovePredecessor(ApplElem *element, ApplElem *other) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, FALSE);
    if (!check_second(other, "Application element predecessor"))
        return FALSE;
    // Cleared before the entry goes, as the father may have been found through this predecessor.
    element->flags &= ~kAeFatherKnown;
    ivrel::model_changed();
    return remove_first(element->predecessors, other);
}

extern "C" IVREL_API ivbool AE_RemoveSuccessor(ApplElem *element, ApplElem *other) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, FALSE);
    if (!check_second(other, "Application element successor"))
        return FALSE;
    ivrel::model_changed();
    return remove_first(element->successors, other);
}

extern "C" IVREL_API ivbool AE_RemoveReference(ApplElem *element, void *object) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, FALSE);
    if (!object) {
        IVREL_REPORT(AO_NO_OBJECT, "Application element reference");
        return FALSE;
    }
    ivrel::model_changed();
    // FALSE without a report when the object is not in the list; of several entries for it, one
    // goes.
    return remove_first(element->references, object);
}

extern "C" IVREL_API ApplElem *AE_GetPredecessor(ApplElem *element, int32_t index) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    if (!element->predecessors)
        return nullptr;
    // The member comes with a reference for the caller. An index without a member is noted as an
    // event, whereas an element without predecessors answers null quietly.
    void *other = COL_MoveAbsolute(element->predecessors, index);
    if (!other)
        IVREL_EVENT();
    return element_of(other);
}

extern "C" IVREL_API ObjectList *AE_ListPredecessors(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    return list_of(element->predecessors, "AE_ListPredecessors");
}

extern "C" IVREL_API ObjectList *AE_ListSuccessors(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    return list_of(element->successors, "AE_ListSuccessors");
}

extern "C" IVREL_API Collection *AE_GetConnected(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    // The members come in the order predecessors, successors, references, and each temporary list
    // is deleted before the next one is read. AE_ListConnected starts with the successors instead.
    Collection *connected = COL_Create("connected");
    if (!connected) {
        IVREL_EVENT();
        return nullptr;
    }
    for (Collection *list :
         std::initializer_list<Collection *>{element->predecessors, element->successors, element->references}) {
        ObjectList *members = list ? COL_GetObjectList(list, 0, -1) : nullptr;
        // A list that was never made counts as added; one whose members could not be read does
        // not.
        const bool added = !list || (members && COL_AppendObjectList(connected, members, TRUE));
        ObjectListDelete(members);
        if (!added) {
            IVREL_EVENT();
            COL_Delete(connected);
            return nullptr;
        }
    }
    return connected;
}

extern "C" IVREL_API ObjectList *AE_ListConnected(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    // Each member is taken with its one reference from its list and moved
    // into the answer, so that a large element's members are counted up
    // and down once per listing rather than once per intermediate list.
    Collection *const sources[] = {element->successors, element->predecessors, element->references};
    ObjectList *lists[3] = {};
    int32_t total = 0;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        if (!sources[i])
            continue;
        lists[i] = COL_GetObjectList(sources[i], 0, -1);
        ok = ok && lists[i] && lists[i]->count <= INT32_MAX - total;
        total += lists[i] ? lists[i]->count : 0;
    }
    // Null without a report when there are no members at all, so a caller cannot tell an unrelated
    // element from a failure by the answer alone.
    ObjectList *all = ok && total > 0 ? ivrel::object_list_with_room(total) : nullptr;
    // Reserved for every member before anything moves, so that entering
    // one can never fail.
    ivrel::PointerSet seen;
    if (ok && total > 0 && (!all || !seen.reserve(static_cast<size_t>(total)))) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_ListConnected");
        ok = false;
    }
    int32_t placed = 0;
    for (int i = 0; ok && i < 3; ++i) {
        for (int32_t j = 0; lists[i] && j < lists[i]->count; ++j) {
            void *object = lists[i]->objects[j];
            // The successors go in as they are; the other lists add only
            // what is not in yet.
            const bool fresh = !object || seen.enter(object) || i == 0;
            if (fresh)
                all->objects[placed++] = object;
            else
                releaseRef(object);
        }
        // The references have been moved or released, and deleting the list must not give them
        // back again. When something failed earlier this loop does not run, the counts stay, and
        // the deletion releases the members.
        if (lists[i])
            lists[i]->count = 0;
    }
    for (ObjectList *list : lists)
        ObjectListDelete(list);
    if (!ok) {
        // Nothing was placed in it, so its unfilled slots must not be released as members.
        if (all)
            all->count = 0;
        ObjectListDelete(all);
        return nullptr;
    }
    // The room was made for every member; the count is cut down to the slots really filled.
    if (all)
        all->count = placed;
    return all;
}

extern "C" IVREL_API ivbool AE_Loop(ApplElem *element, ArrLoopFunc callback, void *argument) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    attach_unless_owner(element, element->owner);
    Collection *successors = element->successors;
    if (!successors)
        return FALSE;
    // The successors stay attached for the whole loop and are detached whatever the callback
    // answers.
    AttachObjects(successors);
    const ivbool result = COL_Loop(successors, callback, argument, 0, -1);
    DetachObjects(successors);
    if (!result)
        IVREL_EVENT();
    return result;
}

// ---- cards -----------------------------------------------------------------------------------

extern "C" IVREL_API ivbool AE_SetCard(ApplElem *element, const char *name, intptr_t value, ivbool owned) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    attach_unless_owner(element, element->owner);
    if (owned)
        element->flags |= kAeOwnedCards;
    if (!name)
        return FALSE;
    // Room is made before the card or its value is touched, so that noting the ownership at the
    // end cannot fail halfway.
    if (owned && !reserve_owned(element)) {
        IVREL_REPORT(AO_NO_MEMORY, "AE_SetCard");
        return FALSE;
    }
    Variable *card = find_card(element, name);
    if (!card) {
        Variable *made = VAR_Create(name);
        // The list keeps the card alive, so the pointer stays good after the reference from
        // VAR_Create is given back.
        const bool added = made && append_to(element->cards, "aeCardObj", made);
        releaseRef(made);
        if (!added) {
            IVREL_EVENT();
            return FALSE;
        }
        card = made;
    }
    // Widened to the 64 bits that card_value reads back, whatever the size of an address on the
    // platform.
    const int64_t cell = value;
    Generic *generic = GEN_Create(DT_LONGLONG, &cell, nullptr);
    intptr_t old = 0;
    // The old value has to be read before VAR_SetValue replaces it, or the address of an owned
    // block would be lost.
    const bool hadValue = card_value(card, &old);
    // On this way out the ownership has not changed: the element does not take over the new block,
    // and the caller still has to free it.
    if (!generic || !VAR_SetValue(card, generic, TRUE)) {
        releaseRef(generic);
        IVREL_EVENT();
        return FALSE;
    }
    releaseRef(generic);
    // The block an owned card held is the element's: it goes when the card
    // gets another value.
    const int32_t index = owned_index(element, card);
    // If the card owned block P, setting Q frees P. Setting P again frees nothing, and the owned
    // argument decides anew who frees it later: with FALSE, that is the caller.
    if (index >= 0) {
        if (hadValue && old != value)
            free(reinterpret_cast<void *>(old));
        drop_owned(element, index);
    }
    // The slot is there: reserve_owned made room for one more, and dropping an entry can only have
    // added to it.
    if (owned)
        element->ownedCards[element->ownedCardCount++] = card;
    return TRUE;
}

extern "C" IVREL_API intptr_t AE_GetCard(ApplElem *element, const char *name) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, 0);
    Variable *card = name ? find_card(element, name) : nullptr;
    // A missing card is reported, so AO_NO_CARD tells it apart from a card whose stored value is
    // 0.
    if (!card) {
        IVREL_REPORT(AO_NO_CARD, name ? name : "");
        return 0;
    }
    intptr_t value = 0;
    if (!card_value(card, &value)) {
        IVREL_EVENT();
        return 0;
    }
    return value;
}

// ---- security --------------------------------------------------------------------------------

extern "C" IVREL_API int32_t AE_GetSecurityLevel(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, -1);
    return element->securityLevel;
}

extern "C" IVREL_API ivbool AE_SetSecurityLevel(ApplElem *element, int32_t level) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    ivrel::model_changed();
    element->securityLevel = level;
    return TRUE;
}

extern "C" IVREL_API struct AccessControlList *AE_GetAccessControlList(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    attach_unless_owner(element, element->owner);
    // The list is handed out with a reference for the caller; an element without one answers null.
    increaseRef(element->acl);
    return element->acl;
}

extern "C" IVREL_API ivbool AE_SetAccessControlList(ApplElem *element, struct AccessControlList *list) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    attach_unless_owner(element, element->owner);
    ivrel::model_changed();
    ivrel::hold(element->acl, list);
    return TRUE;
}

extern "C" IVREL_API InitialRightSequence *AE_GetInitialRights(ApplElem *element) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, nullptr);
    attach_unless_owner(element, element->owner);
    // Made on first request and then kept. The sequence has no reference count, so the caller gets
    // the element's own one and must not delete it.
    if (!element->initialRights && !(element->initialRights = InitialRightSequenceCreate(kInitialRightsRoom)))
        IVREL_EVENT();
    return element->initialRights;
}

extern "C" IVREL_API ivbool AE_SetInitialRights(ApplElem *element, InitialRightSequence *rights) noexcept
{
    IVREL_CHECK_KIND(ApplElems, element, FALSE);
    attach_unless_owner(element, element->owner);
    // The element takes over the sequence given and deletes its former one, after which pointers
    // from an earlier AE_GetInitialRights are no longer valid. Passing back the sequence it
    // already has must not delete it.
    if (rights != element->initialRights)
        InitialRightSequenceDelete(element->initialRights);
    element->initialRights = rights;
    return TRUE;
}

extern "C" IVREL_API UserGroup *AE_GetUserGroupObject(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ(element, OBJ_APPLELEM, "AO_ApplElem", "AE", nullptr);
    // As with the other getters of counted objects, the caller releases what it gets.
    increaseRef(element->userGroup);
    return element->userGroup;
}

extern "C" IVREL_API ivbool AE_SetUserGroupObject(ApplElem *element, UserGroup *group) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, "AO_ApplElem", kWrongE, FALSE);
    ivrel::hold(element->userGroup, group);
    return TRUE;
}

extern "C" IVREL_API ivbool AE_SecureAttributes(ApplElem *element) noexcept
{
    IVREL_CHECK_OBJ_FMT(element, OBJ_APPLELEM, kMissing, kWrongE, FALSE);
    return TRUE;
}

void ivrel::set_list(ApplElem *element, ElementList &field, Collection *list) noexcept
{
    // The old collection stops counting into the element before the new one starts, so that the
    // tally stands for the lists the element has now. The old collection is not deleted here;
    // callers that give one up keep its pointer and release it themselves. Setting one of the five
    // lists without this function would leave the tally, and with it internal_references, wrong.
    if (field.list_)
        collection_set_tally(field.list_, nullptr);
    field.list_ = list;
    if (list)
        collection_set_tally(list, &element->listed);
}
