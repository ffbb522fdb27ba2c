/* Reference chains between the application elements of an environment, and
 * the environment's measurement group: the elements around measurements,
 * measurement quantities, submatrices and local columns, which a thread
 * attaches and detaches as one.  Every routine checks the environment first:
 * a missing one reports AO_NO_OBJECT ("Environment"), another kind
 * AO_WRONG_OBJECT ("expected: ENV, input: %d"); the routine then does
 * nothing and answers NULL. */
#ifndef IVREL_ENV_PATHS_H
#define IVREL_ENV_PATHS_H

#include "ivrel_base.h"
#include "ivrel_appl_elem.h"
#include "ivrel_collection.h"
#include "ivrel_join_def.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h" /* Environment */

IVREL_EXTERN_C_BEGIN

/* ---- reference chains ---- */

/* A chain of application references joining element a to element b: a new
 * object list (the caller's, given back with ObjectListDelete) of ApplRefs,
 * each with a reference for the caller.  The references are those stored on
 * the elements, in their own direction; references whose attribute is
 * virtual are not used, references with a base reference are preferred to
 * those without, a direct reference either way to any chain through other
 * elements.  A chain never passes through the element of base id 1 nor
 * through an element twice.  The chain found from a's side is returned
 * unless the one found from b's side is strictly shorter, which is then
 * returned reversed (ordered from a's side); when none is found from a's
 * side, the one found from b's side is returned as found.  NULL without a
 * report when a or b is missing or nothing joins them; AO_NO_MEMORY when the
 * search cannot start. */
IVREL_API ObjectList *ENV_ListRefsBetweenApplElems(Environment *environment, ApplElem *a, ApplElem *b) IVREL_NOEXCEPT;
/* A chain from a to b along the join definitions: a definition from a's id
 * to b's id gives a's reference to b (of the definition's reference name,
 * else the inverse of b's reference to a of that name; without a name any of
 * a's references to b); otherwise a definition from a's id to the id of some
 * element t not yet visited leads on from t to b the same way, and the chain
 * is a's reference to t followed by t's chain.  A reference with a virtual
 * attribute is replaced by its inverse.  A new object list of ApplRefs,
 * each with a reference (ObjectListDelete); NULL without a report when an
 * argument is missing or no chain is found. */
IVREL_API ObjectList *ENV_ListRefsBetweenApplElemsUseJoinDef(Environment *environment, ApplElem *a, ApplElem *b,
                                                             const JoinDefSequence *joinDefs) IVREL_NOEXCEPT;

/* ---- connected elements ---- */

/* Widens the collection in place (each addition with a reference, members
 * already present skipped): for every pair of application elements among
 * its members, the elements along the chain between them
 * (ENV_ListRefsBetweenApplElems: each reference's holder and target); for a
 * member of base id 38 (submatrix) or 39 (local column), the measurement
 * group; then, for every application element member, every element
 * connected to it (AE_ListConnected).  Members that are not application
 * elements stay and add nothing.  Nothing for a missing collection. */
IVREL_API void ENV_AttachConnected(Environment *environment, Collection *collection) IVREL_NOEXCEPT;

/* ---- measurement group ---- */

/* The measurement group: a new object list (ObjectListDelete) of distinct
 * application elements, each with a reference, followed by one empty entry
 * counted in the list's count.  The group holds the elements of base ids
 * 3, 4, 38, 39, 40, 11 and 13, in this order, each followed by the elements
 * connected to it.  It is built on the first call of this routine or of
 * ENV_AttachLocalColumnApplElems and kept by the environment until it is
 * deleted (one group per environment, also when several threads ask first
 * at once; a copy of the environment builds its own); elements added to the
 * environment later do not join it.  An environment without such elements
 * has a group of the empty entry alone.  NULL with AO_EVENT when the group
 * cannot be built or copied (a group that could not be built is not kept:
 * the next call builds it again). */
IVREL_API ObjectList *ENV_ListLocalColumnApplElems(Environment *environment) IVREL_NOEXCEPT;
/* Attaches the measurement group (built when needed) and the extra object
 * (when given) to the calling thread in one AttachObjectList call: all of
 * them at once, or the thread waits.  The extra object belongs to this call
 * only; the group's empty entry stays empty.  Nothing is attached when the
 * group cannot be had (AO_EVENT). */
IVREL_API void ENV_AttachLocalColumnApplElems(Environment *environment, void *extra) IVREL_NOEXCEPT;
/* Detaches the measurement group and the extra object (when given) from the
 * calling thread; without a group (never built), only the extra object.
 * Objects owned by another thread or by none are left alone. */
IVREL_API void ENV_DetachLocalColumnApplElems(Environment *environment, void *extra) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
