// The record of an application reference, shared by the files that work on
// it: the reference itself (appl_ref.cpp) and the resolution of its target
// and inverse (appl_ref_target.cpp).  Code of other kinds goes through the
// exported routines.
#pragma once

#include <cstdint>

#include "ivrel_appl_ref.h"
#include "ivrel_object.h"

struct ApplAttr;
struct ApplElem;
struct AccessControlList;

struct ApplRef {
    ObjectHeader header;
    char *name;              // relation name, owned, never empty
    char *targetName;        // owned
    int32_t targetId;        // 0 when not known
    ApplAttr *attr;          // counted
    ApplElem *target;        // counted; its referencing objects hold this reference
    BaseRef *baseRef;        // counted
    AccessControlList *acl;  // counted
    int32_t relationType;
    int32_t relationship;
    RelationRange range;
    RelationRange invRange;
    char *invName;  // owned
    uint32_t flags;
};

namespace ivrel {

inline constexpr uint16_t kArNotSet = 0xFFFE;
inline constexpr uint16_t kArMany = 0xFFFF;

// Flags of a reference.
inline constexpr uint32_t kArObligatory = 0x1;
inline constexpr uint32_t kArInverseSide = 0x2;
inline constexpr uint32_t kArSelected = 0x10;
inline constexpr uint32_t kArInitialRights = 0x20;
inline constexpr uint32_t kArBaseDerived = 0x40;  // base reference derived when the target was set
inline constexpr uint32_t kArEntered = 0x80;      // entered into the element lists

// Relation types and relationships.
inline constexpr int32_t kArFatherChild = 0;
inline constexpr int32_t kArInfo = 1;
inline constexpr int32_t kArFather = 0;
inline constexpr int32_t kArChild = 1;
inline constexpr int32_t kArInfoTo = 2;
inline constexpr int32_t kArInfoFrom = 3;
inline constexpr int32_t kArInfoRel = 4;

// Resolves the relation once the target is stored (appl_ref_target.cpp):
// base reference, relation type, ranges and the pairing with the inverse.
void resolve_target(ApplRef *ref, ApplElem *target) noexcept;

// Of an inverse pair with both maxima set and neither side virtual yet, the
// side whose maximum is not many stays real and the other side becomes
// virtual (appl_ref.cpp).
void pair_virtual_side(ApplRef *ref, ApplRef *inverse) noexcept;

// Whether the reference leads to the element: what AR_GetTargetApplElem
// answers (the stored target, else the element of the stored target id or
// name, with the same reports) compared with it.  A stored target is
// compared without taking a reference to it, unless the reference count
// traces are on (debug level 16), whose lines a reference taken and given
// back would show.  (appl_ref.cpp)
bool leads_to(ApplRef *ref, ApplElem *element) noexcept;

// The reference part of an attribute, as AA_GetReference answers it (with
// its report for an object that is no attribute) but lent: the attribute
// holds it, and no reference is taken for the caller.  (appl_attr.cpp)
ApplRef *lent_reference(ApplAttr *attribute) noexcept;

// The element of an attribute, as AA_GetApplElem answers it (with its report
// for an object that is no attribute) but lent: the attribute holds it, and
// no reference is taken for the caller.  (appl_attr.cpp)
ApplElem *lent_element(ApplAttr *attribute) noexcept;

// Calls visit(reference, argument) for the reference part of each attribute
// of the element, in order, each lent: the element's attribute list is taken
// for the calling thread as AE_ListReferences takes it, and no reference is
// taken for the visit, which must leave the list as it is.  An element
// without attribute list is reported as AE_ListReferences reports it
// (AO_NO_ATTROBJ).  With the reference count traces on (debug level 16) the
// references are listed and given back through AE_ListReferences, so that
// the trace shows the same lines.  (appl_elem_lookup.cpp)
void visit_references(ApplElem *element, void (*visit)(ApplRef *reference, void *argument), void *argument) noexcept;

}  // namespace ivrel
