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

IVREL_EXTERN_C_END

#endif
