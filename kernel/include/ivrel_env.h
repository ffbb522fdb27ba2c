/* Environments (kernel object type 1010): the opened application structure
 * of one service, which its storage driver builds when the service connects
 * and opens it.
 *
 * What exists so far is the environment's life: its creation with a
 * provisional root element, its references, its service and its name.  An
 * environment holds one reference on its service and one on its root
 * element.  The element pool, the enumeration list, the measurement group
 * and the cached elements of the record stay empty until the routines that
 * fill them exist; the driver, the security state (access keys, user group,
 * initial rights), the copy operation (ENV_Copy) and the print operation
 * (ENV_Print) are not there yet.
 *
 * Every routine that takes an environment checks it first: a missing one
 * reports AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT
 * ("expected: ENV, input: %d"; ENV_SetService writes "Expected: ENV, input:
 * %d"); the routine then answers false or NULL.  Objects handed out carry one
 * reference for the caller (given back with releaseRef). */
#ifndef IVREL_ENV_H
#define IVREL_ENV_H

#include "ivrel_base.h"
#include "ivrel_service.h" /* Environment, Service */

IVREL_EXTERN_C_BEGIN

/* A new environment of the service with one reference, the caller's, a
 * reference of its own on the service (NULL: none) and a provisional root
 * element named `name` (NULL: unnamed), which is not in the element pool.
 * The root has no base element yet: the base element of the environment
 * joins it once the base model exists.  The new environment is not yet the
 * service's (SRV_AddEnvironment or SRV_SetEnvironment).  NULL after
 * AO_NO_MEMORY or AO_EVENT when a part cannot be made, after AO_WRONG_OBJECT
 * ("expected: SRV, input: %d") for a service of another kind. */
IVREL_API Environment *ENV_Create(const char *name, Service *service) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference.  The environment is
 * destroyed when no reference is left but the back references of the
 * elements in its pool: it gives back its cached elements, its root element,
 * the elements of its pool and enumeration list (each detached from the
 * thread) and its service.  True, also for an environment already being
 * destroyed. */
IVREL_API ivbool ENV_Delete(Environment *environment) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool ENV_IncreaseRef(Environment *environment) IVREL_NOEXCEPT;

/* The service with a reference for the caller; NULL, without a report, for
 * an environment without one. */
IVREL_API Service *ENV_GetService(Environment *environment) IVREL_NOEXCEPT;
/* Makes the service (NULL: none) the environment's, with a reference of its
 * own, and gives back the reference on the old one; true.  A service of
 * another kind: AO_WRONG_OBJECT ("expected: SRV, input: %d"), false, nothing
 * changed. */
IVREL_API ivbool ENV_SetService(Environment *environment, Service *service) IVREL_NOEXCEPT;
/* The name of the root element: share nonzero its own text (valid while the
 * root stays), 0 a new copy the caller frees.  No root: AO_NO_NAME
 * ("Environment application element not (yet) available."), NULL; an
 * unnamed root or a copy that fails: AO_EVENT, NULL. */
IVREL_API char *ENV_GetName(Environment *environment, ivbool share) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
