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

IVREL_EXTERN_C_BEGIN

/* The target instance (of several the first), with a reference for the
 * caller; NULL without a report when there is none.  While the attribute
 * has no target, its owner is not linked and its application attribute has
 * a reference, the ids are resolved first in the reference's target element
 * (AE_GetInstElemById, which looks in the pool and loads on a miss): a
 * DT_LONG (widened as unsigned) or DT_LONGLONG id other than 0 gives one
 * target instance; DS_LONG or DS_LONGLONG ids give a collection "Target
 * instances 1" of the instances found, in id order (ids without instance
 * are skipped; the walk ends at the first instance that cannot be
 * registered or kept, with AO_EVENT).  Each target registers the attribute
 * among its back-references. */
IVREL_API InstElem *IA_GetTargetInstElem(InstAttr *attribute) IVREL_NOEXCEPT;

/* The attribute's ids as a new array of IA_GetLength 64-bit ids, zeroed and
 * then filled from the value (the caller frees it with free()): DT_LONG and
 * DS_LONG ids widened as unsigned, DT_LONGLONG and DS_LONGLONG ids as they
 * are (low, high).  Places beyond the ids the value holds, and every place
 * for an attribute without value or of another data type, stay 0.  NULL
 * without a report for a count below 1; NULL with AO_NO_MEMORY. */
IVREL_API T_LONGLONG *IA_GetIdValue(InstAttr *attribute) IVREL_NOEXCEPT;

/* Sets the attribute's target: an instance, a Collection of instances, or
 * NULL.  The present target is dropped first (each target instance drops the
 * attribute from its back-references and is given back).  An instance of
 * another element than the reference's target element is refused:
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
 * memory AO_NO_MEMORY; then AO_EVENT and false (the target stays set).
 * Another kind of object than an instance or a collection:
 * AO_WRONG_OBJECT ("expected: IE, input: %d"), false, nothing changed. */
IVREL_API ivbool IA_SetTarget(InstAttr *attribute, void *target) IVREL_NOEXCEPT;

/* The attribute's single target that can still be used, with a reference
 * for the caller, or NULL without a report: a target instance counts when
 * the attribute's count is 1, a target collection when its member count
 * equals the attribute's count (its first member stands for it).  A target
 * whose element is gone, or that left its element's pool while another
 * instance of its id stands there, is dropped (NULL); one that left the
 * pool with no other of its id there is put back into it. */
IVREL_API InstElem *IA_GetAvailableTargetInstElem(InstAttr *attribute) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
