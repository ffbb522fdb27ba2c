/* Lookups of an environment's application elements and enumeration
 * definitions.  Every routine checks the environment first: a missing one
 * reports AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT
 * ("Expected: ENV, input: %d"); the routine then answers NULL.  Objects
 * handed out carry one reference for the caller (given back with
 * releaseRef); every list is new and belongs to the caller.  The routines
 * marked (E) write "Expected" in the AO_WRONG_OBJECT text, the others
 * "expected".  Name compare modes: 0 exact, 1 case-blind, 2 wildcard
 * pattern (case-sensitive). */
#ifndef IVREL_ENV_LOOKUP_H
#define IVREL_ENV_LOOKUP_H

#include "ivrel_base.h"
#include "ivrel_appl_elem.h"
#include "ivrel_enum_def.h" /* EnumDef */
#include "ivrel_object_list.h"
#include "ivrel_service.h" /* Environment */
#include "ivrel_string_list.h"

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
/* The element of base id 13 (units): the environment's cached one, else as
 * ENV_GetApplElemByBeId (a reference for the caller; NULL when the model has
 * none).  Not marked (E): a wrong kind is "expected: ENV, input: %d". */
IVREL_API ApplElem *ENV_GetAoUnitApplElem(Environment *environment) IVREL_NOEXCEPT;

/* (E) The environment's definition of exactly that name (reference for the
 * caller); else the service's root object's one, which is then added to the
 * environment; NULL when neither has one (the root object reports its
 * miss), AO_EVENT when it cannot be added. */
IVREL_API EnumDef *ENV_GetEnumDef(Environment *environment, const char *name) IVREL_NOEXCEPT;

/* (E) The element named by the ASAM path "/[<environment>]<instance>/[<element>]...":
 * the first segment must name this environment (its root element's name);
 * another name gives the information AO_DIFFERENT_ENV_NAMES ("Differ
 * environment names <%s> and <%s>") and, for a one-segment path, NULL.  One
 * segment: the root element.  Otherwise the second segment's element is
 * looked up by exact name in this environment (a miss: AO_INVALID_ASAM_PATH
 * with the path) and further segments descend from it through its
 * successors (AE_GetApplElemByAsamPath; no result: AO_INVALID_ASAM_PATH).  A
 * first segment without element name: AO_INVALID_ASAM_PATH; a second one:
 * NULL without a report; no root name: AO_EVENT, NULL. */
IVREL_API ApplElem *ENV_GetApplElemByAsamPath(Environment *environment, const char *path) IVREL_NOEXCEPT;
/* Every pooled element in pool order (a reference each).  No pool or an
 * empty one: AO_NO_APPLELEMS (the environment's name), NULL. */
IVREL_API ObjectList *ENV_ListApplElems(Environment *environment) IVREL_NOEXCEPT;
/* (E) The pooled elements whose base element's name is the given one,
 * case-blind; a name holding '?' or '*' is a wildcard pattern matched
 * against the lower-cased base-element names, itself lower-cased.  NULL or
 * "*": every element.  No match: AO_NOT_FOUND ("Application Element of type
 * %s"), NULL; no pool or (for every element) an empty one: AO_NO_APPLELEMS,
 * NULL; AO_NO_MEMORY when the list cannot be made. */
IVREL_API ObjectList *ENV_ListApplElemsByBeName(Environment *environment, const char *baseName) IVREL_NOEXCEPT;
/* (E) NULL or "*": every pooled element (a list of count 0 for an empty
 * pool); else the elements whose names match the wildcard pattern
 * (case-sensitive).  No match: NULL, nothing reported; no pool:
 * AO_NO_APPLELEMS, NULL. */
IVREL_API ObjectList *ENV_ListApplElemsByName(Environment *environment, const char *pattern) IVREL_NOEXCEPT;
/* (E) As ENV_ListApplElemsByName with the caller's compare mode. */
IVREL_API ObjectList *ENV_ListApplElemsByPattern(Environment *environment, const char *pattern,
                                                 int32_t mode) IVREL_NOEXCEPT;
/* (E) The root element's name compare (AE_CompareName: 0 on a match).
 * Without a root element: 0 for a NULL name or "*", else AO_NO_NAME
 * ("Environment") and -999; -999 on a bad environment. */
IVREL_API int32_t ENV_CompareName(Environment *environment, const char *name, int32_t mode) IVREL_NOEXCEPT;

/* (E) The definition at the 0-based position of the environment's list
 * (reference for the caller); NULL out of range or without a list, nothing
 * reported. */
IVREL_API EnumDef *ENV_GetEnumDefByNumber(Environment *environment, int32_t position) IVREL_NOEXCEPT;
/* (E) The number of listed definitions; 0 without a list (or on a bad
 * environment). */
IVREL_API int32_t ENV_GetEnumDefCount(Environment *environment) IVREL_NOEXCEPT;
/* Every listed definition in list order (a reference each); a list of count
 * 0 without definitions; NULL with AO_NO_MEMORY. */
IVREL_API ObjectList *ENV_ListEnumDefs(Environment *environment) IVREL_NOEXCEPT;
/* New copies of every listed definition's name in list order (the caller
 * deletes the list with StringListDelete); a string list of count 0 without
 * definitions; NULL with AO_NO_MEMORY. */
IVREL_API StringList *ENV_ListEnumDefNames(Environment *environment) IVREL_NOEXCEPT;
/* The listed definitions that are not virtual (ED_IsVirtual), in list order
 * (a reference each); a list of count 0 when there are none. */
IVREL_API ObjectList *ENV_ListNoneVirtualEnumDefs(Environment *environment) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
