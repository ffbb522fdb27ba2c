// The record of an application element, shared by the files that work on it:
// the element itself (appl_elem.cpp) and the lookups of its attributes and
// references (appl_elem_lookup.cpp).  Code of other kinds goes through the
// exported routines.
#pragma once

#include <atomic>
#include <cstdint>

#include "objects/owner_thread.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_growable_array.h"
#include "ivrel_identifier.h"
#include "ivrel_object.h"
#include "ivrel_selection_state.h"

struct Variable;

namespace ivrel {

// Flags of an element; a new one has kSelected | kLoadable.
inline constexpr uint32_t kAePositionsValid = 0x1;  // cached attribute positions valid
inline constexpr uint32_t kAeDeleting = 0x2;        // destruction has begun
inline constexpr uint32_t kAeMarked = 0x4;          // kept by the copy, shown by the print
inline constexpr uint32_t kAeSelected = 0x8;        // instance side
inline constexpr uint32_t kAeSelectState = 0x10;    // instance side
// The pool holds what the driver gives for the current selection state.
inline constexpr uint32_t kAeLoaded = kAeSelectState;
inline constexpr uint32_t kAeAllLoaded = 0x20;           // instance side
inline constexpr uint32_t kAeLinked = 0x40;              // instances linked
inline constexpr uint32_t kAeOwnedCards = 0x80;          // some card was stored as an owned block
inline constexpr uint32_t kAeInstancesLoaded = 0x100;    // a load is under way (instance side)
inline constexpr uint32_t kAeLinking = 0x200;            // linking of the instances under way
inline constexpr uint32_t kAeVirtual = 0x400;            // virtual element
inline constexpr uint32_t kAeFatherKnown = 0x800;        // father looked up
inline constexpr uint32_t kAeLoadable = 0x1000;          // instance side
inline constexpr uint32_t kAePoolWasEmpty = 0x2000;      // the pool was empty when the load began
inline constexpr uint32_t kAeParentAttach = 0x4000;      // parent attach
inline constexpr uint32_t kAePoolHeldByLoader = 0x8000;  // a load holds the pool: adds leave it attached
inline constexpr uint32_t kAeCheckIdAlways = 0x10000;    // the service's CHECK_ID_ALWAYS
inline constexpr uint32_t kAeParentSecurity = 0x20000;   // security on a parent (result)
inline constexpr uint32_t kAeParentSecurityKnown = 0x40000;
inline constexpr uint32_t kAeVirtualLoadFailed = 0x80000;  // the last load of a virtual element failed

// Whether security is set on the element or one of its fathers, as the
// rights checks need it: unknown when the fathers could not be looked up
// (reported).  AE_HaveSecurityOnParent answers unknown as true.
enum class ParentSecurity { None, Secured, Unknown };
ParentSecurity security_on_parent(ApplElem *element) noexcept;

// AE_GetFather of an element: the father with a reference, or nullptr; a
// father that could not be looked up sets failed (after AO_EVENT).
ApplElem *father_of(ApplElem *element, bool &failed) noexcept;

// Positions of the cached attribute positions (attrPos): the attributes
// derived from these base attributes, in this order.
enum AePosition : int32_t {
    kAePosId,
    kAePosName,
    kAePosVersion,
    kAePosValues,  // the last five only for local columns (base id 39)
    kAePosGenerationParameters,
    kAePosGlobalFlag,
    kAePosFlags,
    kAePosRawDatatype,
    kAePosCount
};

// One of the five lists of an element whose members hold a reference back
// to it: read as the collection it holds; changed only through set_list,
// which keeps the element's tally of those members (ApplElem::listed) in
// step.
class ElementList {
public:
    ElementList() = default;
    ElementList(const ElementList &) = delete;
    ElementList &operator=(const ElementList &) = delete;
    operator Collection *() const noexcept { return list_; }

private:
    friend void set_list(ApplElem *element, ElementList &field, Collection *list) noexcept;
    Collection *list_;
};

// Makes `list` (none: no list) the element's list in `field`, one of its
// five: the list given up leaves the element's tally, the new one enters it.
// The references stay as they are (the caller's to give or take).
void set_list(ApplElem *element, ElementList &field, Collection *list) noexcept;

}  // namespace ivrel

// Fields in the order of the element's layout.  Counted: the element holds
// one reference.  Each member of the five lists (predecessors, successors,
// references, attributes, pool) and a select-by-reference instance hold one
// back to the element.
struct ApplElem {
    ObjectHeader header;
    int32_t id;
    // What a release reads beside the count, and a walk over many elements
    // beside their kind, lies next to the header.  The members of the five
    // lists are kept by the lists themselves (see ivrel::set_list).
    std::atomic<int32_t> listed;
    // Counted, once looked up: the lookup runs on whichever thread asks
    // first, while a release on any thread counts the father among the
    // element's own references.
    std::atomic<ApplElem *> father;
    void *selectByRefInstance;  // counted InstElem; registered there
    // Whether selectByRefInstance is set, for a release on another thread
    // (internal references): written with the field by the element's owner.
    std::atomic<bool> selectByRefHeld;
    struct BaseElem *baseElem;        // counted
    char *name;                       // owned, may be absent
    ivrel::ElementList predecessors;  // "aePredecessorObj", made on first use
    ivrel::ElementList successors;    // "aeSuccessorObj"
    ivrel::ElementList references;    // "aeReferenceObj": the objects that point at this element
    ivrel::ElementList attributes;    // "aeAttrObj": the ApplAttr in their order
    Collection *cards;                // "aeCardObj": Variables with a Generic value
    ivrel::ElementList pool;          // loaded instances (instance side)
    Driver *driver;                   // counted
    struct Environment *environment;  // counted
    // Selection state (instance side).
    ElemSelectItem selectItem;  // name owned, value counted
    void *selection;            // counted Selection
    char *selectByRefRelation;  // owned (the instance lies near the top)
    ivrel::OwnerThread owner;
    struct AccessControlList *acl;        // counted
    int32_t level;                        // -1 until computed
    InitialRightSequence *initialRights;  // owned
    int32_t securityLevel;                // bits 1 element, 2 instances, 4 attributes
    int32_t attrPos[ivrel::kAePosCount];  // -1: none; valid while kAePositionsValid
    UserGroup *userGroup;                 // counted
    Arr *virtualInstances;                // owned (instance side)
    T_LONGLONG nextInstanceId;
    int32_t envRefPosition;    // -999 until looked up
    uint32_t driverSelection;  // 0 until copied from the environment
    DataType idDataType;       // 0 until looked up
    // The kAe... bits: set and cleared on any thread (a lookup of the
    // father, the end of a related element, a load), each change one atomic
    // step on the bits it changes.
    std::atomic<uint32_t> flags;
    // The model generation (model/application/model_generation.h) in which the answer
    // of kAeParentSecurity was computed; an answer of another one is stale.
    uint64_t parentSecurityGeneration;
    // The cards whose current value is an owned block (not counted: the card
    // list holds them); only these blocks are ever freed.
    Variable **ownedCards;
    int32_t ownedCardCount;
    int32_t ownedCardRoom;
    // The search aids of the pool (instance side): made by the pool's
    // routines, which give the routine that frees them with it.
    void *poolIndex;
    void (*freePoolIndex)(void *index) noexcept;
    // What the element's instances made of stored rows read of its
    // attributes (instance side): made by those routines, which give the
    // routine that frees it with it.
    std::atomic<void *> rowPlans;
    void (*freeRowPlans)(void *plans) noexcept;
};
