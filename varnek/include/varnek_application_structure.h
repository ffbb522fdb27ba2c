/* ApplicationStructure: the application model of a session's environment as
 * a client sees it.  Every element, relation and enumeration of the model is
 * wrapped once into an API object kept by the structure; each wrapper holds
 * a reference back to the structure, so the structure is torn down when its
 * count falls to the number of wrappers it keeps (not to zero).
 *
 * Every routine first checks its structure: a missing one reports
 * AO_NO_OBJECT with "ApplicationStructure", another object AO_WRONG_OBJECT
 * with "expected: ApplicationStructure, input: <type code>"; the routine then
 * gives its failure value (false or NULL). */
#ifndef VARNEK_APPLICATION_STRUCTURE_H
#define VARNEK_APPLICATION_STRUCTURE_H

#include "ivrel_service.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new structure over the environment (one reference, the caller's), which
 * it holds with a reference of its own; the use-instance-pool flag is set
 * when the environment's service says VARNEK_USE_INSTANCE_POOL = yes (any
 * case).  Its element and relation collections are made empty and detached
 * from the calling thread.  A missing environment gives a structure without
 * environment.  NULL with AO_NO_MEMORY when the record cannot be made, with
 * AO_EVENT when its collections cannot be made. */
VARNEK_API ApplicationStructure *ApplicationStructure_Create(Environment *environment) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  When the count
 * falls to the number of wrappers the structure keeps, it is torn down: each
 * wrapper is unbound and given back, then the collections, the session and
 * the environment.  A call during the tear-down returns true and changes
 * nothing.  False only for a missing or wrong object. */
VARNEK_API ivbool ApplicationStructure_Delete(ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool ApplicationStructure_IncreaseRef(ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* The print operation: traces "Application Structure: %s (%p)\n" with the
 * environment's name ("NULL" without one); true.  A missing object traces
 * "No object expect ApplicationStructure.\n", a wrong one "Wrong object type
 * %s.\n" with the argument check's text; above trace level 20 both are also
 * reported (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool ApplicationStructure_Print(ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* The copy operation: a new structure (one reference, the caller's) over the
 * same environment and session, each taken with a reference, without
 * wrappers or collections and with cleared flags.  NULL with AO_NO_MEMORY. */
VARNEK_API ApplicationStructure *ApplicationStructure_Copy(ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* Binds the structure to the session (NULL: none): takes a reference on the
 * new session and gives back the one on the old; the same session again
 * changes nothing.  Giving back a session that is being torn down does
 * nothing more.  True; false for a missing or wrong structure or a session
 * argument of another kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool ApplicationStructure_SetSession(ApplicationStructure *structure, AoSession *session) VARNEK_NOEXCEPT;

/* ---- the structure check ---- */

/* Compares every element of the model with its base element, reporting
 * every problem found and going on after it; true when the model passes.
 * True at once when the service's NO_APPLICATIONSTRUCTURE_CHECK is "yes"
 * (any case).  First pass, per element in the structure's order: no base
 * element object (warning AO_NO_BASEELEMENT with the element's name); an
 * obligatory base attribute no attribute is derived from (AO_MISSING_ATTRIBUTE
 * "base attribute %s at element %s"); an obligatory base reference to a base
 * element the model has elements of, which neither the element nor (through
 * the inverse base reference) any such element carries, unless the target
 * is the environment, the element's own base element is the environment,
 * AoAny or 43, the reference is a child reference, or a father reference
 * while the element has one (AO_MISSING_RELATION "base reference %s at
 * element %s").  After a failed first pass the check ends false.  Second
 * pass, per element with a base element, over the attributes
 * ApplicationElement_GetAttributes gives: a base attribute its base element
 * does not have (warning AO_WRONG_BASEATTR) or one already claimed by
 * another attribute of the element (AO_DUPLICATE_BASE_ATTRIBUTE), both with
 * "Element %s,  appl. attr. %s with base attr. %s".  Above trace level 9 each
 * obligatory base attribute and reference checked is traced. */
VARNEK_API ivbool ApplicationStructure_Check(ApplicationStructure *structure) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
