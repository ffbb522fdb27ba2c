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
 * case).  Creation first brings the model into shape:
 *   - an environment without elements gets its environment element, named
 *     like the environment and derived from AoEnvironment (base element 1),
 *     with one attribute per base attribute ("Id" of DT_LONG for the base
 *     attribute "id"), and one instance of it ("Id" 1, "Name" the service's
 *     name); both are written to the store at once (ENV_PutApplElem and
 *     ENV_PutInstElem with mode 2), not through the session's transaction;
 *   - a model with an AoMeasurement element gets a virtual AoSubmatrix and
 *     a virtual AoLocalColumn element where it has none, and is linked
 *     again.
 * Then every element is wrapped into an ApplicationElement, every kernel
 * reference with a target into an ApplicationRelation, followed directly by
 * its inverse object when the reference has no inverse reference, and every
 * enumeration into an EnumerationDefinition; each wrapper is kept by the
 * structure and holds a reference back on it.  Above trace level 9 a
 * relation whose source or target element is not found is traced
 * ("ApplicationStructure_Create: no elem1 for relation %s\n", "... no elem2
 * ...").  The element and relation collections end detached from the
 * calling thread.
 * NULL, after the report of its cause and AO_EVENT, nothing kept in memory:
 * a missing environment; the environment element refused (the store's
 * report: a store opened "r" refuses with AO_ACCESS_DENIED, and nothing is
 * written), or made without its instance (the element stays stored);
 * virtual elements that cannot be made or linked; a wrapper that cannot be
 * made; AO_NO_MEMORY when the record cannot be made. */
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

/* The structure's session with a new reference for the caller
 * (AoSession_Delete); NULL when it has none.  Traces
 * "ApplicationStructure_GetSession()\n" above level 2, the structure above
 * level 4 and "Return ApplicationStructure_GetSession():\n" with the session
 * from level 4. */
VARNEK_API AoSession *ApplicationStructure_GetSession(ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* The structure's kernel environment with a new reference for the caller
 * (ENV_Delete).  No trace. */
VARNEK_API Environment *ApplicationStructure_GetEnvironment(ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* True when the structure's elements keep instance pools (the service's
 * VARNEK_USE_INSTANCE_POOL was "yes" at creation); false otherwise and for a
 * missing or wrong object. */
VARNEK_API ivbool ApplicationStructure_GetInfoUsePool(ApplicationStructure *structure) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
