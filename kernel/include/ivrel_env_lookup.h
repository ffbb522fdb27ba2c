/* Lookups of an environment's application elements and enumeration
 * definitions.  Every routine checks the environment first: a missing one
 * reports AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT
 * ("Expected: ENV, input: %d"); the routine then answers NULL.  Objects
 * handed out carry one reference for the caller (given back with
 * releaseRef). */
#ifndef IVREL_ENV_LOOKUP_H
#define IVREL_ENV_LOOKUP_H

#include "ivrel_base.h"
#include "ivrel_appl_elem.h"
#include "ivrel_enum_def.h" /* EnumDef */
#include "ivrel_object_list.h"
#include "ivrel_service.h" /* Environment */

IVREL_EXTERN_C_BEGIN

/* Element lookups over the pool, in pool order; the element found carries a
 * reference for the caller.  By exact name: a miss reports AO_NOT_FOUND
 * ("Application element with name %s in environment %s").  By id: a miss
 * reports AO_NOT_FOUND ("Application element with Id %d").  Without a pool:
 * NULL, nothing reported. */
IVREL_API ApplElem *ENV_GetApplElemByName(Environment *environment, const char *name) IVREL_NOEXCEPT;
IVREL_API ApplElem *ENV_GetApplElemById(Environment *environment, int32_t id) IVREL_NOEXCEPT;
/* (E) A new object list (ObjectListDelete) of the pooled elements whose base
 * element has that id (no base element counts as 0); id 0 lists every
 * element.  No match: AO_NOT_FOUND ("Application element with base id %d"),
 * NULL; no pool: AO_NO_APPLELEMS (the environment's name), NULL. */
IVREL_API ObjectList *ENV_ListApplElemsByBeId(Environment *environment, int32_t baseId) IVREL_NOEXCEPT;
/* (E) The single element of the base id: the only one, or among several the
 * only one with a plain (non-reference) attribute derived from "id" (two
 * such: AO_NOT_UNIQUE, NULL).  Base ids 4, 11, 13, 38, 39 and 40 are cached
 * until the next ENV_AddApplElem.  NULL when there is none. */
IVREL_API ApplElem *ENV_GetApplElemByBeId(Environment *environment, int32_t baseId) IVREL_NOEXCEPT;
/* The element of base id 13 (units), as ENV_GetApplElemByBeId. */
IVREL_API ApplElem *ENV_GetAoUnitApplElem(Environment *environment) IVREL_NOEXCEPT;

/* (E) The environment's definition of exactly that name (reference for the
 * caller); else the service's root object's one, which is then added to the
 * environment; NULL when neither has one (the root object reports its
 * miss), AO_EVENT when it cannot be added. */
IVREL_API EnumDef *ENV_GetEnumDef(Environment *environment, const char *name) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
