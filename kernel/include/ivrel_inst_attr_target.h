/* The target instances of a reference attribute: an instance attribute whose
 * application attribute has a reference (AA_GetReference) holds the id, or
 * the ids, of instances of the reference's target element; the instances
 * themselves are found on demand and kept by the attribute, and each
 * registers the attribute among its back-references (IE_AddReference), so
 * that an instance that dies can clear the attributes that point at it.
 *
 * A missing attribute reports AO_NO_OBJECT ("Instance attribute"), another
 * kind AO_WRONG_OBJECT ("expected: IA, input: %d"); the routine then
 * answers NULL. */
#ifndef IVREL_INST_ATTR_TARGET_H
#define IVREL_INST_ATTR_TARGET_H

#include "ivrel_base.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

/* The target instance (of several the first), with a reference for the
 * caller; NULL without a report when there is none.  The value is loaded
 * first while it is not (IA_LoadObject; a failure is reported as AO_EVENT
 * and the call goes on with what the attribute holds).  While the attribute
 * has no target, its owner is not linked and its application attribute has
 * a reference, the ids are resolved first in the reference's target element
 * (AE_GetInstElemById, which looks in the pool and loads on a miss): a
 * DT_LONG (widened as unsigned) or DT_LONGLONG id other than 0 gives one
 * target instance; a DS_LONG or DS_LONGLONG attribute gets a collection
 * "Target instances 1" of the instances found, in the order of the stored
 * ids (ids without instance are skipped; the walk ends at the first
 * instance that cannot be registered or kept, with AO_EVENT).  Each target
 * registers the attribute among its back-references, once per place it
 * takes in the collection.  While the owner is linked the present target is
 * taken as it is. */
IVREL_API InstElem *IA_GetTargetInstElem(InstAttr *attribute) IVREL_NOEXCEPT;

/* The attribute's ids as a new array of IA_GetLength 64-bit ids (after the
 * load IA_GetTargetInstElem makes), zeroed and
 * then filled from the value (the caller frees it with free()): DT_LONG and
 * DS_LONG ids widened as unsigned, DT_LONGLONG and DS_LONGLONG ids as they
 * are (low, high).  Places beyond the ids the value holds, and every place
 * for an attribute without value or of another data type, stay 0.  NULL
 * without a report for a count below 1; NULL with AO_NO_MEMORY. */
IVREL_API T_LONGLONG *IA_GetIdValue(InstAttr *attribute) IVREL_NOEXCEPT;

/* Sets the attribute's target: an instance, a Collection of instances, or
 * NULL.  The present target is dropped first (each target instance drops the
 * attribute from its back-references and is given back).  An instance of
 * another element than the reference's target element (also any instance
 * with an element, when the reference names no target element) is refused:
 * AO_INVALID_RELATION ("reference to element %s target is of element %s"),
 * AO_EVENT, false, and the attribute is left without target.  NULL: the
 * attribute keeps its value, is marked loaded, true.  Otherwise the target
 * is kept with a reference of the attribute's own and every target instance
 * registers the attribute among its back-references; the value becomes the
 * target's ids: for an instance its id (DT_LONG and DS_LONG the low word,
 * DT_LONGLONG and DS_LONGLONG the 64-bit id; count 1); for a collection, on
 * a DS_LONG or DS_LONGLONG attribute, the members' ids in member order
 * (count: the member count; an empty collection leaves no value).  Value
 * flags become 15 and the owner is marked not linked.  Another data type
 * reports AO_INVALID_DATATYPE ("Datatype %s of reference attribute %s"), no
 * memory AO_NO_MEMORY; then AO_EVENT and false (the target stays set).  A
 * target instance that cannot register the attribute makes the call fail
 * with AO_EVENT, no target kept and the value left as it was.
 * Another kind of object than an instance or a collection:
 * AO_WRONG_OBJECT ("expected: IE, input: %d"), false, nothing changed. */
IVREL_API ivbool IA_SetTarget(InstAttr *attribute, void *target) IVREL_NOEXCEPT;

/* The attribute's single target that can still be used, with a reference
 * for the caller, or NULL without a report: a target instance counts when
 * the attribute's count is 1, a target collection when its member count
 * equals the attribute's count (its first member stands for it).  A target
 * whose element is gone, or that left its element's pool while another
 * instance of its id stands there, is dropped (NULL); one that is not in
 * the pool (also when the element has none) with no other of its id there
 * is put back into it (AE_AddInstElem). */
IVREL_API InstElem *IA_GetAvailableTargetInstElem(InstAttr *attribute) IVREL_NOEXCEPT;

/* The target instances as a new object list (ObjectList, each entry with a
 * reference; the caller gives it back with ObjectListDelete), resolved
 * anew from the ids whatever target was set: the value is loaded first
 * while it is not (a failed load: AO_EVENT, NULL), a set target is dropped
 * (IA_SetTarget with NULL) and the owner is marked not linked.  With a
 * reference to a target element: a DT_LONG or DT_LONGLONG id other than 0
 * is looked up by id (AE_GetInstElemById) and a found instance becomes the
 * target; the ids of a DS_LONG or DS_LONGLONG attribute with a defined
 * value are selected in one listing of the target element (its attribute of
 * base name "id" in the set of the ids, the element's selection state put
 * aside and restored around it; an element without such an attribute gives
 * no target), and the instances listed become the members of a new
 * collection "Target instances", in the listing's order.  Every target
 * registers the attribute among its back-references.  Ids without instance
 * are left out without a report.  The list is empty without target, holds
 * the one instance or the collection's members.  NULL after AO_EVENT when a
 * step failed (a registration, the listing, the collection, the list). */
IVREL_API ObjectList *IA_GetTargetInstElemList(InstAttr *attribute) IVREL_NOEXCEPT;

/* The target field itself, an instance or a Collection of instances, with a
 * reference for the caller; NULL without a report when there is none.  The
 * value is loaded first while it is not; an attribute without target whose
 * application attribute has a reference and whose first id is not 0 is
 * resolved first as IA_GetTargetInstElemList does (a failure: AO_EVENT). */
IVREL_API void *IA_GetTargetObject(InstAttr *attribute) IVREL_NOEXCEPT;

/* Takes the instance out of the attribute's target; what an instance that
 * is torn down calls for every attribute among its back-references.  No
 * target: false without a report.  A single target instance (whichever
 * instance is given) drops the attribute from its back-references and is
 * given back; the result is that of the drop.  A target collection loses
 * the first place that holds the given instance (that instance drops one
 * registration of the attribute, which changes nothing on an instance that
 * is being torn down); the result tells whether a place was taken out.  The
 * owner is marked not linked; the stored ids stay as they are. */
IVREL_API ivbool IA_RemoveTarget(InstAttr *attribute, InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
