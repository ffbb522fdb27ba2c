/* The instance pool of an application element: the instances the kernel has
 * loaded or created for it, one reference to each held by the pool, kept in
 * the order of their ids (IE_CompareId).
 *
 * The routines check their element first: a missing one reports AO_NO_OBJECT
 * ("Application element"), another kind AO_WRONG_OBJECT ("expected: AE,
 * input: %d"; the lookups AE_GetInstElem, AE_GetInstElemById,
 * AE_GetAvailableInstElemById, AE_CheckInstElemById and AE_GetInstElemByName
 * write "Expected: AE, input: %d"); an instance argument is checked the same
 * way ("Instance element", "expected: IE, input: %d").  The routine then
 * answers false, 0 or NULL.
 *
 * Unless said otherwise a routine attaches the element to the calling thread
 * when another thread owns it; adds, removals and lookups also hold the pool
 * for the length of the call.  Every instance or pool handed out carries a
 * new reference that the caller gives back with releaseRef. */
#ifndef IVREL_INSTANCE_POOL_H
#define IVREL_INSTANCE_POOL_H

#include <stdint.h>

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"

IVREL_EXTERN_C_BEGIN

/* One row of an element's virtual-id table: the key id and name that a
 * virtual instance stands for, and the id handed out for them.  The name
 * belongs to the row; rows live as long as the element. */
typedef struct VirtualIeKeyInfo {
    T_LONGLONG keyId;
    char *name;
    T_LONGLONG virtualId;
} VirtualIeKeyInfo;

/* The element's pool itself (not a copy) with a reference for the caller,
 * given back with releaseRef; NULL without a report while the element has no
 * pool.  The element is attached to the calling thread unless that thread
 * owns it already. Refused through an environment whose login was
 * refused (marked by SRV_OpenEnvironment until the close): AO_ACCESS_DENIED
 * ("Reading the instances of <element> through environment <name>, whose
 * login was refused"), NULL. */
IVREL_API Collection *AE_GetPool(ApplElem *element) IVREL_NOEXCEPT;

/* Adds the instance to the element's pool, which is made on first need (a
 * collection named after the element, ordered by IE_CompareId).  byRef 1
 * pools the instance itself with a reference added, 0 a copy made by its
 * copy operation.  Unless the pool was empty when the running load began, an
 * instance already pooled is not added twice: a new instance (IE_IsNew) is
 * looked for as that very object, a stored one by its id; a live instance
 * found that way makes the add succeed without change (one that waits for
 * delete is traced and does not count).  After an append the instance takes
 * the element (IE_SetApplElem) and the element's linked bit is cleared.
 * False after a report: an instance that waits for delete
 * (AO_IMPLEMENTATION_PROBLEM "Add of instance element which is waiting for
 * delete, AE = %s, IE-Id = %ld"), a second instance of the environment
 * element (AO_ONLY_ONE_ENV), a failed append; each followed by AO_EVENT.
 * While a load holds the pool the add neither attaches nor detaches it. */
IVREL_API ivbool AE_AddInstElem(ApplElem *element, InstElem *instance, ivbool byRef) IVREL_NOEXCEPT;

/* The storage driver's add: as AE_AddInstElem, but every instance, new ones
 * too, is looked for by id (IE_CompareId), and on an element with instance
 * security (security level bit 2) whose environment gives an access-key
 * list, an instance whose access-control list grants those keys no READ
 * right is left out: true with *added 0 (so is one whose stored list holds
 * a grant the store cannot give, after the driver's AO_SVCTABLE_ERROR).  The
 * keys are the environment's own list, else those of its user group, taken
 * after the instance's list was loaded (a load may make the keycodes of its
 * grants); when the environment has either but the keys cannot be made
 * (AO_NO_MEMORY or AO_EVENT), or the list's load fails otherwise, the
 * instance is not admitted: false after AO_EVENT.  *added (may be NULL) is
 * 1 only when the instance went into the pool. */
IVREL_API ivbool AE_AddInstElemReq(ApplElem *element, InstElem *instance, ivbool byRef, uint8_t *added) IVREL_NOEXCEPT;

/* The storage driver's add of a load's instances in one call:
 * AE_AddInstElemReq(element, instances[i], TRUE, &added[i]) for i from 0 up
 * to count - 1, in that order, with the same pool order, id index, marks
 * and reports, the pool taken once for all of them.  added (may be NULL)
 * has room for count flags; each is 1 only when its instance went into the
 * pool.  True when every add succeeded.  False after AO_WRONG_ARGUMENTS
 * "AE_AddInstElemsReq" for a negative count or instances missing for a
 * count above 0 (nothing added); at the first instance that is no instance
 * (AO_NO_OBJECT/AO_WRONG_OBJECT as AE_AddInstElemReq reports them) or
 * whose add fails (its report): the instances before it stay pooled, the
 * rest are not looked at (their flags 0).  Nothing added or removed changes
 * the callers' references. */
IVREL_API ivbool AE_AddInstElemsReq(ApplElem *element, InstElem *const *instances, int32_t count,
                                    uint8_t *added) IVREL_NOEXCEPT;

/* Takes that very instance object out of the pool (its reference given
 * back) and clears the element's all-loaded bit.  True also when the element
 * has no pool or the instance is not in it (the bit then stays); false after
 * AO_EVENT when the removal fails. */
IVREL_API ivbool AE_RemoveInstElem(ApplElem *element, InstElem *instance) IVREL_NOEXCEPT;

/* A new instance of the element, not pooled, with one instance attribute
 * per application attribute in the element's order (each of the attribute's
 * data type).  NULL after AO_EVENT when the element has no attributes or a
 * step fails.  Does not attach the element. */
IVREL_API InstElem *AE_CreateInstElem(ApplElem *element) IVREL_NOEXCEPT;

/* A storage driver's instance of one stored row, made in one step: the
 * instance as AE_CreateInstElem makes it (not pooled, one reference for the
 * caller), given the id as IE_SetId gives it, then values[i] (when not NULL)
 * as IA_SetValue gives it to the attribute at position i, in the order of
 * the positions, for the first `count` positions; then marked stored as
 * IE_SetStored(TRUE) marks it.  Each value is the attribute's value pointer
 * for its data type (a text's address for DT_STRING and DT_DATE).  The
 * values are copied; the caller keeps its own.  NULL after AO_WRONG_ARGUMENTS
 * for a negative count, values missing for a count above 0, or a count above
 * the element's attribute count; after AO_EVENT when making the instance or
 * a value's setter failed (the setter's report first: AO_INVALID_LENGTH for
 * a text longer than its attribute allows, AO_NO_MEMORY); nothing is left
 * behind then.  Does not attach the element.  The instance may keep the
 * values in its own record and make its attribute objects when they are
 * first asked for (any routine that reads, lists or changes its attributes):
 * they are then the attributes described above, of the element's attributes
 * as they were at this call, and only from then on do they hold references
 * back to the instance; the id and the stored state answer before.  A first
 * use that runs out of memory reports AO_NO_MEMORY and finds no attributes;
 * the values stay for the next. */
IVREL_API InstElem *AE_CreateStoredInstElem(ApplElem *element, T_LONGLONG id, const void *const *values,
                                            int32_t count) IVREL_NOEXCEPT;

/* Creates an instance (AE_CreateInstElem), names it, marks it new, pools it
 * and gives it the next id (IE_LoadNextId); an instance whose later step
 * failed (reported by that step) is still returned.  Where the element
 * refers to the environment element, the new instance's reference names the
 * environment's instance.  NULL for a NULL name (AO_BAD_PARAMETER "No name
 * given for new instance of element %s") or when the instance cannot be
 * made. */
IVREL_API InstElem *AE_NewInstElem(ApplElem *element, const char *name) IVREL_NOEXCEPT;

/* The pooled instance at the 0-based position in the pool's order, after a
 * load of the element unless it is loaded already (AE_LoadInstances without
 * linking; a failure is reported as AO_EVENT and the lookup goes on).  The
 * pool's order is the order in which the instances joined it: a load puts
 * what the driver gives behind the instances the pool kept (after
 * AE_ReLoadInstances its new instances and the select-by-reference
 * instance come first), an added instance goes to the end.  Only a sort
 * brings it into id order (IE_CompareId): that of AE_ReLoadInstances, of
 * the next-id search, or the one a lookup by id (also an add's test for a
 * duplicate) or a removal makes of an unsorted pool of more than 32
 * instances.  NULL past the end or without
 * pool.  Refused as AE_GetPool is, NULL. */
IVREL_API InstElem *AE_GetInstElem(ApplElem *element, int32_t position) IVREL_NOEXCEPT;

/* The instance of that 64-bit id: from the pool, else, unless the element is
 * all loaded, loaded by id through the driver with the element's selection
 * state saved and restored around the load (with the instance cache off a
 * pool of more than 500 instances is first emptied of its stored ones).
 * Instances met that wait for delete are dropped from the pool.  A failed
 * load is reported as AO_EVENT and the lookup goes on; a selection state
 * that cannot be saved is left as it is and nothing is loaded (AO_EVENT).
 * NULL when none.  Refused as AE_GetPool is, NULL. */
IVREL_API InstElem *AE_GetInstElemById(ApplElem *element, T_LONGLONG id) IVREL_NOEXCEPT;

/* The pooled instance of that id without any load; one found that waits for
 * delete is dropped from the pool and NULL returned.  Refused as AE_GetPool
 * is, NULL. */
IVREL_API InstElem *AE_GetAvailableInstElemById(ApplElem *element, T_LONGLONG id) IVREL_NOEXCEPT;

/* True when the pool holds a live instance of that id; one found that waits
 * for delete is dropped from the pool (false).  No pool: false.  Refused as
 * AE_GetPool is, false. */
IVREL_API ivbool AE_CheckInstElemById(ApplElem *element, T_LONGLONG id) IVREL_NOEXCEPT;

/* True when the pool holds a live instance equal to the given one under
 * IE_CompareId (the same id; for instances without id, the same name).  One
 * found that waits for delete is traced ("Instance found in pool which is
 * waiting for delete at AE %s") and gives false; it stays pooled.  Refused
 * as AE_GetPool is, false. */
IVREL_API ivbool AE_InstElemInPool(ApplElem *element, InstElem *instance) IVREL_NOEXCEPT;

/* The first pooled instance, in the pool's order (AE_GetInstElem), whose
 * name matches: mode bit 2
 * (value 2) matches the name as a strmatch pattern, else bit 1 (value 1)
 * compares case-blind, else the names must be equal.  When none matches and
 * the element is not all loaded, the instances of that name are loaded
 * (selection state saved and restored, as AE_GetInstElemById does it) and
 * the pool is searched again.  A
 * NULL name: AO_INVALID_REQUEST "No ieName for AE_GetInstElemByName", NULL.
 * Refused as AE_GetPool is, NULL. */
IVREL_API InstElem *AE_GetInstElemByName(ApplElem *element, const char *name, int32_t mode) IVREL_NOEXCEPT;

/* The virtual id that stands for the pair (key id, name) on the element:
 * the same pair always gives the same id; a new pair takes the next value of
 * the element's id counter (shared with AE_LoadNextId).  Key ids are compared
 * whole, names byte for byte.  0 after AO_EVENT when the pair cannot be
 * kept.  Does not attach the element. */
IVREL_API T_LONGLONG AE_GetVirtualIeId(ApplElem *element, T_LONGLONG keyId, const char *name) IVREL_NOEXCEPT;

/* The element's own row (not a copy) for that virtual id; NULL when the
 * element has no virtual ids or none is that one.  Does not attach. */
IVREL_API VirtualIeKeyInfo *AE_GetKeyInfoForVirtualIeId(ApplElem *element, T_LONGLONG virtualId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
