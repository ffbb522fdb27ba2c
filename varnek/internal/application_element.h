// The record of the ApplicationElement object and its kind, and the workers
// of its instance lookups that other operations of the library call.
#pragma once

#include <cstdint>

#include "internal/frame.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_inst_elem.h"
#include "varnek_application_element.h"

inline constexpr uint32_t kElementDeleting = 0x1;
inline constexpr uint32_t kElementAllNew = 0x2;
inline constexpr uint32_t kElementUsePool = 0x4;

struct ApplicationElement {
    ObjectHeader header;
    ApplElem *element;                // with a reference
    ApplicationStructure *structure;  // with a reference while bound, or none
    BaseElement *base;                // cached base element object, or none
    Collection *pool;                 // "Pool with instance elements", or none
    void *poolIndex;                  // the pool's id index (varnek::InstancePoolIndex), or none
    uint32_t flags;                   // kElementDeleting, kElementAllNew, kElementUsePool (atomic access)
    uint32_t closedSession;           // unbound from the structure of this closed session, or 0
};

namespace varnek {
struct ApplicationElementKind {
    using Record = ApplicationElement;
    using Operations = ivrel::Operations<ApplicationElement_Copy, ApplicationElement_Delete, ApplicationElement_Print,
                                         ApplicationElement_IncreaseRef>;
    static constexpr uint32_t type = OBJ_API_APPLICATIONELEMENT;
    static constexpr const char *shortWord = "ApplicationElement";
    static constexpr const char *missing = "ApplicationElement";
    // The instance pool's objects, each holding a reference back.
    static int32_t internal_references(ApplicationElement *element) noexcept;
    static void teardown(ApplicationElement *element) noexcept;
    static void trace_release(ApplicationElement *element, int32_t count, int32_t internal, bool last) noexcept;
    static void trace_increase(ApplicationElement *element, int32_t count) noexcept;
};
using ApplicationElements = ivrel::Kind<ApplicationElementKind>;
}  // namespace varnek

// The instance of the element named exactly `name` ('*' and '?' are plain
// characters), as a new InstanceElement bound to the element (one reference,
// the caller's).  Under the session's user group the element and the
// instance need the READ right; a group that cannot be had refuses.  None
// after a report: AO_NO_OBJECT ("Ivrel application element") without kernel
// element, AO_NOT_FOUND ("%s as instance at AE %s.") for no such instance,
// AO_NOT_UNIQUE ("Name %s number found %ld of AE %s.") for several, the
// refusal of the rights check; then AO_EVENT.
InstanceElement *ApplicationElement_GetInstanceByName_I(ApplicationElement *element, const char *name) noexcept;

// ---- getters and attribute workers ----------------------------------------------

// The structure that keeps the element, with a new reference; none without
// one (nothing reported).
ApplicationStructure *ApplicationElement_GetApplicationStructure_I(ApplicationElement *element) noexcept;
// A new copy of the kernel element's name; none after a report (AO_NO_OBJECT
// "Ivrel application element" without kernel element, the kernel's report
// for an element without name, then AO_EVENT).
char *ApplicationElement_GetName_I(ApplicationElement *element) noexcept;
// A new T_LONGLONG (free) with the kernel element's id; none after a report
// (AO_NO_OBJECT "Ivrel application element", AO_NO_MEMORY).
T_LONGLONG *ApplicationElement_GetId_I(ApplicationElement *element) noexcept;
// The element's BaseElement object with a new reference: the one cached, or
// the session's base structure's object for the kernel base element, then
// cached.  None after a report (then AO_EVENT).
BaseElement *ApplicationElement_GetBaseElement_I(ApplicationElement *element) noexcept;
// A new, unnamed attribute of the element inside the session's open
// transaction, logged as created; see ApplicationElement_CreateAttribute.
ApplicationAttribute *ApplicationElement_CreateAttribute_I(ApplicationElement *element) noexcept;

namespace varnek {
// Whether the kernel element has an instance, pooled or stored: the pool is
// looked at first, then the store is asked for at most one row.  True with
// `has` set; false after a report when neither could tell.
bool element_has_instances(ApplElem *element, bool &has) noexcept;

// ---- the instance pool (instances/instance_pool.cpp) ----------------------------

// At the element's teardown: every pooled object is unbound from the
// element (its in-pool mark stays), the pool is detached and handed to the
// deferred release, its index freed.
void drop_instance_pool(ApplicationElement *element) noexcept;
// The number of objects the element's pool holds (0 without a pool).
int32_t instance_pool_count(ApplicationElement *element) noexcept;
// Entries of the pools' indexes of objects without an id that were passed
// over while looking for another, by all pools of the process so far.
uint64_t instance_pool_entries_passed() noexcept;
}  // namespace varnek

// The untraced workers of ApplicationElement_GetAllRelations and
// ApplicationElement_GetRelatedElementsByRelationship (same results, no
// AO_EVENT of their own).
ObjectList *ApplicationElement_GetAllRelations_I(ApplicationElement *element) noexcept;
ObjectList *ApplicationElement_GetRelatedElementsByRelationship_I(ApplicationElement *element,
                                                                  int32_t relationship) noexcept;
