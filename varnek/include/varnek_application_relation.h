/* ApplicationRelation: one relation of the application model as a client
 * sees it.  It wraps a kernel application reference (held with a reference)
 * held by a reference attribute of its source element and pointing at its
 * target element.  Each direction of a relation can have an object of its
 * own: the object of the reverse direction carries the is-inverse flag, and
 * the two objects are linked, each holding a reference to the other; an
 * object with an inverse linked is therefore torn down when its count falls
 * to 1, one without when it falls to 0.  The ApplicationStructure makes,
 * keeps and binds these objects.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "ApplicationRelation", another object AO_WRONG_OBJECT with
 * "expected: ApplicationRelation, input: <type code>"; the routine then
 * gives its failure value (false or NULL). */
#ifndef VARNEK_APPLICATION_RELATION_H
#define VARNEK_APPLICATION_RELATION_H

#include "ivrel_appl_ref.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new relation object (one reference, the caller's), unbound and without
 * inverse, over the kernel reference, which it takes with a reference of its
 * own; NULL makes a new kernel reference without name and target.  NULL with
 * AO_NO_MEMORY when the record or the new kernel reference cannot be made. */
VARNEK_API ApplicationRelation *ApplicationRelation_Create(ApplRef *reference) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  At the threshold
 * (1 with an inverse linked, else 0) the object is torn down: the inverse's
 * link back is cleared and the inverse given back, then the kernel
 * reference, the cached elements and the structure (an object still bound is
 * first taken out of the structure's index).  A call during the tear-down
 * returns true and changes nothing.  False only for a missing or wrong
 * object. */
VARNEK_API ivbool ApplicationRelation_Delete(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool ApplicationRelation_IncreaseRef(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over the
 * same kernel reference, taken with a reference; structure, cached
 * elements, inverse and flags are not copied.  NULL with AO_NO_MEMORY. */
VARNEK_API ApplicationRelation *ApplicationRelation_Copy(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The print operation: traces "Application Relation: %s (%p)\n" with the
 * relation's name ("NULL" without one); above trace level 9 also "Relation
 * between %s and %s.\n" with the names of the cached source and target
 * elements ("null" for one not cached yet) and, for an inverse object, "An
 * inverse relation\n"; true.  A missing object traces "No object expect
 * ApplicationRelation.\n", a wrong one "Wrong object type %s.\n" with the
 * argument check's text; above trace level 20 both are also reported
 * (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool ApplicationRelation_Print(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The kernel reference with a new reference for the caller (AR_Delete);
 * NULL for a missing or wrong object. */
VARNEK_API ApplRef *ApplicationRelation_GetAoApplRef(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* Binds the object to the structure (NULL: none): takes a reference on the
 * new structure and gives back the one on the old; the same structure again
 * changes nothing.  True; false for a missing or wrong object or a structure
 * argument of another kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool ApplicationRelation_SetStructure(ApplicationRelation *relation,
                                                   ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* The object of the reverse direction for a kernel reference that has no
 * inverse kernel reference: a new object over the same kernel reference and
 * structure (references taken) with the is-inverse flag, its source element
 * the relation's target element and its target element the relation's
 * source element, linked with the relation (each holds a reference to the
 * other).  The result's count is 2: the caller's and the link's.  NULL
 * without a report when the relation already has an inverse object or its
 * kernel reference has an inverse reference; NULL with AO_NO_MEMORY when the
 * record cannot be made, with AO_EVENT when an element cannot be found. */
VARNEK_API ApplicationRelation *ApplicationRelation_CreateInvRelation(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* Links the two objects as each other's inverse: each gives back the
 * reference on its previous inverse and takes one on the other; when
 * neither has the is-inverse flag, `inverse` gets it.  Already linked: true,
 * nothing changed.  True; false for a missing or wrong object (either
 * argument) or an object linked with itself (AO_BAD_PARAMETER), nothing
 * changed. */
VARNEK_API ivbool ApplicationRelation_SetInverse(ApplicationRelation *relation,
                                                 ApplicationRelation *inverse) VARNEK_NOEXCEPT;
/* The is-inverse flag (true for the object of the reverse direction); false
 * also for a missing or wrong object.  No trace. */
VARNEK_API ivbool ApplicationRelation_IsInverse(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The inverse object with a new reference for the caller: the linked one;
 * else the first other object the structure keeps over the same kernel
 * reference, which then becomes the linked inverse.  NULL with AO_EVENT
 * when there is none.  No trace. */
VARNEK_API ApplicationRelation *ApplicationRelation_GetInverse(ApplicationRelation *relation) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
