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

#include "ivrel_identifier.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_object_list.h"
#include "varnek_ods_records.h"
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

/* ---- lookups and lists for clients ----
 *
 * Each answer is an object the structure keeps for a kernel object (the
 * same object every time), or a list of them.  Two rules run through all:
 * under the session's user group an element without the READ right is
 * absent (a lookup gives NULL after the rights check's AO_ACCESS_DENIED, a
 * list leaves it out), and a session whose group cannot be had gets no
 * answer; below the session's ODS version 4.09 (AoSession_GetOdsVersion)
 * the environment element (base element 1) is hidden (a lookup gives NULL
 * after the warning AO_NOT_FOUND "Suppress Environment", a list leaves it
 * out).  An object list is the caller's (ObjectListDelete), each entry with
 * a reference of its own; a string list and its texts are the caller's
 * (StringListDelete).  A call that gives no answer reports its cause and
 * then AO_EVENT; AO_NO_MEMORY when a list cannot be made.  Patterns are
 * wildcard patterns ('*', '?'; NULL or "*": all). */

/* The element object of the element whose id is the low word of
 * *applElemId, with a reference for the caller.  NULL: AO_WRONG_ARGUMENTS
 * ("No applElemId ar ApplicationStructure_GetElementById") for no id,
 * AO_NOT_FOUND ("Application element with Id <id>") for an unknown one. */
VARNEK_API ApplicationElement *ApplicationStructure_GetElementById(ApplicationStructure *structure,
                                                                   const T_LONGLONG *applElemId) VARNEK_NOEXCEPT;
/* The element object of the element of exactly that name, with a reference
 * for the caller.  NULL: AO_BAD_PARAMETER ("No name defined at
 * ApplicationStructure_GetElementByName") for no name, AO_NOT_FOUND
 * ("Application element with name <name> in environment <environment>")
 * for an unknown one. */
VARNEK_API ApplicationElement *ApplicationStructure_GetElementByName(ApplicationStructure *structure,
                                                                     const char *name) VARNEK_NOEXCEPT;
/* A new list of the element objects whose names match the pattern
 * (case-sensitive), in the model's order; it may hold no entry when every
 * match is left out by the rules.  NULL when no element matches (warning
 * AO_NOT_FOUND "Application element with pattern <pattern>"). */
VARNEK_API ObjectList *ApplicationStructure_GetElements(ApplicationStructure *structure,
                                                        const char *pattern) VARNEK_NOEXCEPT;
/* A new list of the element objects derived from the base element of that
 * name (case-blind; a wildcard pattern is matched against the lower-cased
 * names), in the model's order; it may hold no entry.  NULL when there is
 * none (AO_NOT_FOUND "Application Element of type <baseType>"). */
VARNEK_API ObjectList *ApplicationStructure_GetElementsByBaseType(ApplicationStructure *structure,
                                                                  const char *baseType) VARNEK_NOEXCEPT;
/* A new list of the top-level element objects: the pattern is first taken
 * as a base type name (as above), and when no element is of such a base
 * type, as an element name pattern.  Of those elements the ones without a
 * father element (the hidden environment element left out) and the ones
 * whose father is the environment element are kept.  NULL when the pattern
 * matches nothing, or with AO_NOT_FOUND ("Top level application element
 * with pattern <pattern>") when no match is at the top level. */
VARNEK_API ObjectList *ApplicationStructure_GetTopLevelElements(ApplicationStructure *structure,
                                                                const char *pattern) VARNEK_NOEXCEPT;
/* A new list of the relation objects from elem1 to elem2, in the
 * structure's order, each with a reference for the caller; a relation
 * defined from elem2 to elem1 is found through its inverse object.  An
 * empty list (count 0) when there is none.  NULL: AO_WRONG_ARGUMENTS ("No
 * application elements") for a missing element, AO_WRONG_OBJECT for
 * another kind, the rights check's refusal when either element may not be
 * read. */
VARNEK_API ObjectList *ApplicationStructure_GetRelations(ApplicationStructure *structure, ApplicationElement *elem1,
                                                         ApplicationElement *elem2) VARNEK_NOEXCEPT;
/* The enumeration object of the enumeration of exactly that name, with a
 * reference for the caller; an enumeration of the model not met before is
 * wrapped and kept from now on.  NULL: AO_BAD_PARAMETER ("The name of the
 * enumeration definition is not available (null)", "The name of the
 * enumeration definition must not empty") for no or an empty name,
 * AO_NOT_FOUND ("Enumeration Definition with name <name>") for an unknown
 * one. */
VARNEK_API EnumerationDefinition *ApplicationStructure_GetEnumerationDefinition(ApplicationStructure *structure,
                                                                                const char *name) VARNEK_NOEXCEPT;
/* A new string list of the names of the elements that match the pattern,
 * in the model's order; it may hold no entry.  NULL as for
 * ApplicationStructure_GetElements, and when a name cannot be copied. */
VARNEK_API StringList *ApplicationStructure_ListElements(ApplicationStructure *structure,
                                                         const char *pattern) VARNEK_NOEXCEPT;
/* A new string list of the names of the elements of that base type, as
 * ApplicationStructure_GetElementsByBaseType chooses them. */
VARNEK_API StringList *ApplicationStructure_ListElementsByBaseType(ApplicationStructure *structure,
                                                                   const char *baseType) VARNEK_NOEXCEPT;
/* A new string list of the names of the top-level elements among those
 * whose names match the pattern (the pattern is not taken as a base type
 * name); the father rule and the reports as for
 * ApplicationStructure_GetTopLevelElements. */
VARNEK_API StringList *ApplicationStructure_ListTopLevelElements(ApplicationStructure *structure,
                                                                 const char *pattern) VARNEK_NOEXCEPT;
/* A new string list of the names of the model's enumerations, in the
 * model's order; count 0 when there are none.  NULL with AO_NO_MEMORY. */
VARNEK_API StringList *ApplicationStructure_ListEnumerations(ApplicationStructure *structure) VARNEK_NOEXCEPT;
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

/* ---- changes of the model ----
 *
 * Each change is made at once on the environment's kernel objects and on the
 * structure's wrappers, and logged in the session's open transaction
 * (commit writes it, abort undoes it and the wrappers follow).  Every change
 * is refused under a user group with AO_ACCESS_DENIED ("Modify the
 * application structure, <what>": "create element", "create relation",
 * "remove element", "remove relation"; both enumeration changes "create
 * element"), and needs an open transaction (AO_TRANSACTION_NOT_ACTIVE) and
 * the structure's session (AO_NO_OBJECT "AoSession").  A change that fails
 * after it began is undone before it reports: nothing of it stays in the
 * model, the structure or the log.  A failure reports its cause, then
 * AO_EVENT.  Traced: entry at 3, the structure and the argument at 5, the
 * result at 4 (" %d" for the removals). */

/* A new, unnamed element derived from the base element, with a reference
 * for the caller; kept by the structure.  Its id is 1 above the highest of
 * the model (1 in an empty one).  Below ODS version 4.09 an element of a
 * top-level base element gets a "Session" attribute (DT_LONG) whose
 * reference names the environment element.  For each obligatory base
 * attribute an attribute of that name derived from it is created (each
 * logged).  Logged as {kernel element, none, TRANSACTION_CREATED}.  NULL:
 * AO_BAD_PARAMETER for no base element, the reports of the kernel. */
VARNEK_API ApplicationElement *ApplicationStructure_CreateElement(ApplicationStructure *structure,
                                                                  BaseElement *baseElem) VARNEK_NOEXCEPT;
/* A new relation over a new, empty kernel reference, joined with a second
 * object as its inverse, both kept by the structure; the first with a
 * reference for the caller, who then sets its elements, names, ranges and
 * type.  Logged as the new kernel reference, created: it is written with
 * the element that holds it at commit, and taken out again by an abort. */
VARNEK_API ApplicationRelation *ApplicationStructure_CreateRelation(ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* A new enumeration of that name, added to the model and kept by the
 * structure, with a reference for the caller; its index is 1 above the
 * highest of the model's enumerations.  Logged as {kernel enumeration,
 * none, TRANSACTION_CREATED}.  NULL: AO_BAD_PARAMETER for no name ("The name
 * of the enumeration definition is not available (null)"), an empty one
 * ("... must not empty"), one longer than 30 characters ("The name of the
 * enumeration definition is to long, <name> max length 30"); the model's
 * AO_DUPLICATE_NAME for a name it has. */
VARNEK_API EnumerationDefinition *ApplicationStructure_CreateEnumerationDefinition(ApplicationStructure *structure,
                                                                                   const char *name) VARNEK_NOEXCEPT;
/* Removes the element from the model and from the structure; logged as
 * {none, kernel element, TRANSACTION_REMOVED}.  The caller's element object
 * stays valid (unbound) until released.  False, nothing changed:
 * AO_BAD_PARAMETER for no element, AO_NOT_FOUND ("Application element with
 * name <name>") for one the structure does not keep, AO_HAS_INSTANCES
 * ("Application element <name>") while it has instances, AO_HAS_REFERENCES
 * ("Application element <name> is referenced by <relation> at element
 * <element>") while another element refers to it. */
VARNEK_API ivbool ApplicationStructure_RemoveElement(ApplicationStructure *structure,
                                                     ApplicationElement *applElem) VARNEK_NOEXCEPT;
/* Removes the relation from the model: the attribute that carries its
 * kernel reference leaves the element that holds it, and every relation
 * object over that reference (the relation and its inverse object) leaves
 * the structure; logged as {none, the carrying attribute, TRANSACTION_REMOVED}
 * (an abort puts the attribute back and the structure makes the pair of
 * objects again).  A relation never joined to an element only leaves the
 * structure.  The caller's object stays valid (unbound) until released.
 * False: AO_BAD_PARAMETER for no relation, the kernel's reports. */
VARNEK_API ivbool ApplicationStructure_RemoveRelation(ApplicationStructure *structure,
                                                      ApplicationRelation *applRel) VARNEK_NOEXCEPT;
/* Removes the enumeration of that name from the model and the structure;
 * logged as {none, kernel enumeration, TRANSACTION_REMOVED}.  False,
 * nothing changed: the name checks of the creation (without the length),
 * the lookup's AO_NOT_FOUND, AO_HAS_REFERENCES ("Enumeration definition
 * <name> is used by attribute <attribute> at element <element>") while an
 * attribute takes its values from it. */
VARNEK_API ivbool ApplicationStructure_RemoveEnumerationDefinition(ApplicationStructure *structure,
                                                                   const char *name) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
