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
#include "ivrel_object_list.h"
#include "varnek_ods_records.h"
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

/* ---- instances by ASAM path and by id ------------------------------------------ */

/* The instance an ASAM path names, as its InstanceElement (through its
 * element's pool) with a new reference for the caller; traced ("asamPath:
 * %s\n").  Under the session's user group the instance's element and the
 * instance need READ.  NULL after a report, then AO_EVENT: the warning
 * AO_INVALID_ASAM_PATH with the path for a path that is malformed or names
 * no instance, AO_ACCESS_DENIED for a refused right, AO_NOT_FOUND ("Suppress
 * Environment") for the environment instance below ODS version 4.09. */
VARNEK_API InstanceElement *ApplicationStructure_GetInstanceByAsamPath(ApplicationStructure *structure,
                                                                       const char *asamPath) VARNEK_NOEXCEPT;
/* The instances of the {element id, instance id} entries, as a new object
 * list (ObjectListDelete) of their InstanceElements, each with a reference:
 * one selection per element, the result grouped by element in the order the
 * elements first appear, each group in the kernel's order.  Only the low
 * word of an element id counts.  Entries whose instance id is 0, whose
 * element is unknown or lacks READ under the session's user group, and ids
 * that name no instance, add nothing; the list's count is the number found.
 * Traced ("ieIds: \n" and the sequence).  NULL after a report, then
 * AO_EVENT: AO_INVALID_REQUEST ("ApplicationStructure_GetInstancesById: no
 * ieIds", "... no ieIds->entries" for a count above 0 without entries),
 * AO_NO_MEMORY.  A count of 0 gives an empty list.  A kernel that selects
 * more instances than entries were given: AO_IMPLEMENTATION_PROBLEM ("More
 * instances found then requested."), the extra ones left out. */
VARNEK_API ObjectList *ApplicationStructure_GetInstancesById(ApplicationStructure *structure,
                                                             const ElemIdSequence *ieIds) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
