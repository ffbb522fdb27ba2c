/* ApplicationElement: one application element of the model as a client sees
 * it.  It wraps one kernel element (held with a reference) and knows the
 * ApplicationStructure that keeps it (also held with a reference while it
 * is bound); the structure makes one such object per kernel element when it
 * is created, so that a client always meets the same object for the same
 * kernel element.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "ApplicationElement", another object AO_WRONG_OBJECT with "expected:
 * ApplicationElement, input: <type code>"; the routine then gives its
 * failure value (false or NULL). */
#ifndef VARNEK_APPLICATION_ELEMENT_H
#define VARNEK_APPLICATION_ELEMENT_H

#include "ivrel_access_keys.h"
#include "ivrel_appl_elem.h"
#include "ivrel_identifier.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "ivrel_inst_elem.h"
#include "ivrel_stream.h"
#include "varnek_name_iterator.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* Getters and attribute operations trace as every exported operation: the
 * operation's name at level 3, the element and the arguments at 5, the
 * result at 4.  Operations that need the kernel element report a missing
 * one as AO_NO_OBJECT ("Ivrel application element"). */

/* A new element object (one reference, the caller's), unbound, over the
 * kernel element, which it takes with a reference of its own; NULL makes a
 * new kernel element without name and base element.  Above trace level 12
 * traces "ApplicationElement_Create aeObj = %s (%p)\n".  NULL with
 * AO_NO_MEMORY when the record cannot be made, with AO_EVENT when the new
 * kernel element cannot be made. */
VARNEK_API ApplicationElement *ApplicationElement_Create(ApplElem *element) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The object is torn
 * down when only the objects of its instance pool still refer to it (each
 * holds a reference back): the pooled objects are unbound, the pool handed
 * to the kernel's deferred release, its base element object, its structure
 * and its kernel element given back.  A call during the tear-down returns true and changes nothing.
 * False only for a missing or wrong object. */
VARNEK_API ivbool ApplicationElement_Delete(ApplicationElement *element) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool ApplicationElement_IncreaseRef(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The print operation: traces "Application Element: %s (%p)\n" with the
 * kernel element's name ("NULL" without one); true.  A missing object
 * traces "No object expect ApplicationElement.\n", a wrong one "Wrong object
 * type %s.\n" with the argument check's text; above trace level 20 both are
 * also reported (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool ApplicationElement_Print(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over the
 * same kernel element and structure, each taken with a reference, with
 * cleared flags.  NULL with AO_NO_MEMORY. */
VARNEK_API ApplicationElement *ApplicationElement_Copy(ApplicationElement *element) VARNEK_NOEXCEPT;
/* Binds the object to the structure (NULL: none): takes a reference on the
 * new structure, copies its use-instance-pool flag and gives back the
 * reference on the old one; the same structure again changes nothing.
 * Giving back a structure that is being torn down does nothing more.  True;
 * false for a missing or wrong object or a structure argument of another
 * kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool ApplicationElement_SetStructure(ApplicationElement *element,
                                                  ApplicationStructure *structure) VARNEK_NOEXCEPT;
/* The kernel element with a new reference for the caller (releaseRef);
 * NULL for a missing or wrong object. */
VARNEK_API ApplElem *ApplicationElement_GetAoApplElem(ApplicationElement *element) VARNEK_NOEXCEPT;

/* The structure that keeps the element, with a new reference for the caller
 * (ApplicationStructure_Delete); NULL for an unbound object (nothing
 * reported). */
VARNEK_API ApplicationStructure *ApplicationElement_GetApplicationStructure(ApplicationElement *element)
    VARNEK_NOEXCEPT;
/* A new copy of the element's name (the caller frees it); NULL with AO_EVENT
 * after the kernel's report for an element without name.  Traces "Return
 * ApplicationElement_GetName(): %s\n". */
VARNEK_API char *ApplicationElement_GetName(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The element's id as a new T_LONGLONG (the caller frees it; each call makes
 * a new one), the 32-bit id sign-extended to 64 bits.  NULL with
 * AO_NO_MEMORY.  Traces "Return ApplicationElement_GetId(): %ld\n" or "...():
 * null\n". */
VARNEK_API T_LONGLONG *ApplicationElement_GetId(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The element's BaseElement object, with a new reference for the caller
 * (BaseElement_Delete): the object the session's BaseStructure keeps for
 * the kernel base element, asked for once and then kept by the element, so
 * that every call gives the same object.  NULL with AO_EVENT after the
 * cause: AO_NO_BASEELEM (the element's name) for an element without base
 * element, AO_NO_OBJECT ("ApplicationStructure", "AoSession") for an object
 * without structure or session, the base structure's report. */
VARNEK_API BaseElement *ApplicationElement_GetBaseElement(ApplicationElement *element) VARNEK_NOEXCEPT;

/* A new attribute of the element, without name and base attribute, as a new
 * ApplicationAttribute bound to the element (one reference, the caller's).
 * It is made in the open transaction of the structure's session and logged
 * as created {kernel attribute, none, 2}, so that an abort takes it out
 * again.  When the element has instances (the pool is looked at, then the
 * store is asked for at most one row), the warning AO_NOT_IMPLEMENTED
 * "Update of the existing instances" is given and the attribute made all the
 * same: the existing instances do not get it; a test that cannot tell is
 * reported and warned the same way.  NULL with AO_EVENT after the cause:
 * AO_NO_OBJECT ("AoSession") for an element without session,
 * AO_TRANSACTION_NOT_ACTIVE without a transaction, AO_ACCESS_DENIED ("Modify
 * the application structure, create attribute") under a user group, a
 * failed step (nothing is left in the element then). */
VARNEK_API ApplicationAttribute *ApplicationElement_CreateAttribute(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The attribute named aaName (case blind) as a new ApplicationAttribute bound
 * to the element (one reference, the caller's).  Under the session's user
 * group the element and the attribute need the READ right (the check's
 * report); without one the attribute derived from the base attribute
 * "password" of a user element (AoUser) is refused with AO_ACCESS_DENIED
 * "Access to the base attribute password".  NULL with AO_EVENT after the
 * cause: AO_BAD_PARAMETER ("No aaName defined at
 * ApplicationElement_GetAttributeByName"), the kernel's AO_NOT_FOUND, a
 * refusal.  Traces "aaName: %s\n". */
VARNEK_API ApplicationAttribute *ApplicationElement_GetAttributeByName(ApplicationElement *element,
                                                                       const char *aaName) VARNEK_NOEXCEPT;
/* As ApplicationElement_GetAttributeByName, for the attribute derived from
 * the base attribute named baName (case blind); "No baName defined at
 * ApplicationElement_GetAttributeByBaseName".  Traces "baName: %s\n". */
VARNEK_API ApplicationAttribute *ApplicationElement_GetAttributeByBaseName(ApplicationElement *element,
                                                                           const char *baName) VARNEK_NOEXCEPT;
/* The attributes whose names match the pattern (NULL: all; "*" and "?"
 * wildcards), as a new object list (ObjectListDelete) of new
 * ApplicationAttribute objects bound to the element, in the element's
 * order.  Reference attributes are never listed; under the session's user
 * group neither are the attributes without READ right, and without one
 * neither is the password of a user element (silently).  No match gives an
 * empty list (count 0).  NULL with AO_EVENT after the cause: the element
 * without READ right under the group (the check's report), a failed
 * listing, AO_NO_MEMORY.  Traces "pattern: %s\n". */
VARNEK_API ObjectList *ApplicationElement_GetAttributes(ApplicationElement *element,
                                                        const char *pattern) VARNEK_NOEXCEPT;
/* The names of the attributes ApplicationElement_GetAttributes gives, as a
 * new string list (StringListDelete) of copies, in the element's order; an
 * attribute without name yet is listed as "".  No match gives an empty list
 * (count 0); failures as ApplicationElement_GetAttributes. */
VARNEK_API StringList *ApplicationElement_ListAttributes(ApplicationElement *element,
                                                         const char *pattern) VARNEK_NOEXCEPT;
/* Takes the attribute out of the element in the open transaction of the
 * structure's session and logs it as removed {none, kernel attribute, 1}, so
 * that an abort puts it back.  When the element has instances the warning
 * AO_NOT_IMPLEMENTED "Remove of application attribute with existing
 * instances" is given and the attribute removed all the same.  True; false
 * with AO_EVENT after the cause: AO_WRONG_ARGUMENTS ("No attribute") for a
 * missing attribute, AO_WRONG_OBJECT for another object, AO_NO_OBJECT
 * ("AoSession"), AO_TRANSACTION_NOT_ACTIVE, AO_ACCESS_DENIED ("Modify the
 * application structure, remove attribute") under a user group, AO_NOT_FOUND
 * ("Attribute %s at element %s") for an attribute the element does not
 * hold, a failed removal or log step (the attribute then stays).  Traces
 * "Return ApplicationElement_RemoveAttribute(): %d\n". */
VARNEK_API ivbool ApplicationElement_RemoveAttribute(ApplicationElement *element,
                                                     ApplicationAttribute *attribute) VARNEK_NOEXCEPT;
/* ---- relations ---- */

/* A new object list (ObjectListDelete) of new relation objects, one per
 * kernel reference of the element that has a target element, in attribute
 * order, each unbound with the list's reference; an element without
 * references gives a list without entries.  A reference without target
 * element is skipped and traced "ApplicationElement_CreateAllRelations: no
 * target application element for relation %s of element %s\n".  Called while
 * the structure is made; no trace of its own.  NULL with AO_NO_OBJECT ("Ivrel
 * application element") for an object without kernel element, with
 * AO_NO_MEMORY or AO_EVENT when the list or an object cannot be made. */
VARNEK_API ObjectList *ApplicationElement_CreateAllRelations(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The element's relations and the elements it is related to.  Under the
 * session's user group an element without READ right is left out of every
 * answer (a group that cannot be had refuses: AO_ACCESS_DENIED, NULL), and
 * below ODS version 4.09 so is the environment element (base element 1).
 * Object lists (ObjectListDelete) hold one reference per entry; string
 * lists (StringListDelete) hold new texts.  Traced: the name with "()" from
 * level 3, the element and the argument from 5, the result from 4.  An
 * object without kernel element: AO_NO_OBJECT "Ivrel application element";
 * one not bound to a structure: AO_NO_OBJECT "ApplicationStructure"; then
 * AO_EVENT and NULL. */

/* The relation objects whose first element is this element, in the
 * structure's order (below 4.09 without those to the environment element);
 * a list without entries for none. */
VARNEK_API ObjectList *ApplicationElement_GetAllRelations(ApplicationElement *element) VARNEK_NOEXCEPT;
/* Those of ApplicationElement_GetAllRelations whose relation type (0
 * FATHER_CHILD, 1 INFO, 2 INHERITANCE) is `type`, in their order.  NULL,
 * without a report, for an element without relation objects. */
VARNEK_API ObjectList *ApplicationElement_GetRelationsByType(ApplicationElement *element, int32_t type) VARNEK_NOEXCEPT;
/* The first relation object over the element's kernel reference derived from
 * the base relation of that name (regardless of case), with a new
 * reference.  NULL with AO_EVENT when there is none. */
VARNEK_API ApplicationRelation *ApplicationElement_GetRelationByBaseName(ApplicationElement *element,
                                                                         const char *name) VARNEK_NOEXCEPT;
/* The relation objects over every kernel reference of the element derived
 * from the base relation of that name (regardless of case): per reference
 * the relation and, for one without inverse reference, its inverse object;
 * each object once, in the order of the references.  None derived from it:
 * a list without entries, unless the lookup of the references reported
 * (then NULL with AO_EVENT); reports made before the call do not count. */
VARNEK_API ObjectList *ApplicationElement_GetRelationsByBaseName(ApplicationElement *element,
                                                                 const char *name) VARNEK_NOEXCEPT;
/* The element objects connected with the element (a connected reference
 * stands for the element that holds it), each once, in the order first
 * met; a list without entries for none. */
VARNEK_API ObjectList *ApplicationElement_GetAllRelatedElements(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The names of those elements, each name once (exact comparison), in the
 * order first met; a list without entries for none. */
VARNEK_API StringList *ApplicationElement_ListAllRelatedElements(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The element objects related by `relationship` (0 FATHER, 1 CHILD, 2
 * INFO_TO, 3 INFO_FROM, 4 INFO_REL, 5 SUPERTYPE, 6 SUBTYPE, 7 ALL_REL; as
 * CheckRelationship decides: ALL_REL matches all, INFO_REL also INFO_TO and
 * INFO_FROM): first the holders of references to this element whose
 * inverse relationship matches, then the targets of the element's own
 * references whose relationship matches; each once. */
VARNEK_API ObjectList *ApplicationElement_GetRelatedElementsByRelationship(ApplicationElement *element,
                                                                           int32_t relationship) VARNEK_NOEXCEPT;
/* The names of those elements, in their order. */
VARNEK_API StringList *ApplicationElement_ListRelatedElementsByRelationship(ApplicationElement *element,
                                                                            int32_t relationship) VARNEK_NOEXCEPT;
/* ---- instances of the element ------------------------------------------------
 *
 * When the structure uses instance pools (VARNEK_USE_INSTANCE_POOL = yes),
 * the element keeps one InstanceElement per instance id in its pool ("Pool
 * with instance elements"), so that a client asking twice for an instance
 * gets the same object; the pool never holds two objects for one id.
 * Without a pool every request makes a new object.  The pool holds one
 * reference on each of its objects, each pooled object one on the element. */

/* Attaches the kernel element, and the pool when there is one, to the
 * calling thread (for an element of base AoSubmatrix or AoLocalColumn the
 * environment's local-column elements instead of the kernel element);
 * nothing while the object is being torn down or for a missing or wrong
 * object (reported). */
VARNEK_API void ApplicationElement_Attach(ApplicationElement *element) VARNEK_NOEXCEPT;
/* Detaches the pool and the kernel element from the calling thread, unless
 * the object is being torn down; a missing or wrong object is reported. */
VARNEK_API void ApplicationElement_Detach(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The InstanceElement of a kernel instance of the element, with a new
 * reference for the caller.  With a pool: the pooled object of the
 * instance's id when there is one, else a new object bound to the element,
 * appended to the pool and marked in pool.  Without one: a new object bound
 * to the element.  Attaches the element (and pool) to the calling thread
 * and leaves them attached: the caller detaches.  NULL after a report (the
 * object cannot be made or bound: its report, AO_EVENT), then the warning
 * AO_NOT_FOUND ("Instance element"). */
VARNEK_API InstanceElement *ApplicationElement_GetInstanceByIvrelInstElem(ApplicationElement *element,
                                                                          InstElem *instance) VARNEK_NOEXCEPT;
/* Recomputes the all-new flag: set without a pool or with an empty one,
 * cleared otherwise.  True; false for a missing or wrong object and for an
 * object without kernel element (AO_NO_OBJECT "Ivrel application
 * element"). */
VARNEK_API ivbool ApplicationElement_SetAllNewFlag(ApplicationElement *element) VARNEK_NOEXCEPT;
/* Takes the object out of the element's pool, giving back the pool's
 * reference on it; above trace level 15 traces "Remove the instance from
 * pool of application element %s, new count %ld
".  The removal's result
 * (false: the object was not pooled there); true when the element is being
 * torn down or has no pool.  False for a missing or wrong argument. */
VARNEK_API ivbool ApplicationElement_RemoveInstanceFromPool(ApplicationElement *element,
                                                            InstanceElement *instance) VARNEK_NOEXCEPT;
/* The instance of the 64-bit id, as its InstanceElement with a new reference
 * for the caller (loaded through the driver when not yet in the kernel).
 * Under the session's user group the element and the instance need READ
 * (a group that cannot be had refuses).  Traced ("ieId: %s\n").  NULL after
 * a report, then AO_EVENT: AO_BAD_PARAMETER ("No ieId defined at
 * ApplicationElement_GetInstanceById") for a missing id, the kernel's report
 * for an id that names no instance, AO_ACCESS_DENIED for a refused right. */
VARNEK_API InstanceElement *ApplicationElement_GetInstanceById(ApplicationElement *element,
                                                               const T_LONGLONG *ieId) VARNEK_NOEXCEPT;
/* The instance named exactly `name` ('*' and '?' are plain characters), as
 * its InstanceElement with a new reference for the caller; traced ("ieName:
 * '%s'\n").  NULL after a report, then AO_EVENT: AO_NO_OBJECT ("Ivrel
 * application element") without kernel element, AO_BAD_PARAMETER for a
 * missing name, AO_NOT_FOUND ("%s as instance at AE %s.") for no such
 * instance, AO_NOT_UNIQUE ("Name %s number found %ld of AE %s.") for
 * several, the refusal of a rights check under the session's user group. */
VARNEK_API InstanceElement *ApplicationElement_GetInstanceByName(ApplicationElement *element,
                                                                 const char *name) VARNEK_NOEXCEPT;
/* A new InstanceElementIterator (one reference, the caller's) over the
 * instances whose names match the pattern ('*' and '?' wildcards; NULL or
 * "*" all), in the kernel's order; the element's earlier selection is reset
 * first.  Under the session's user group only instances with READ are
 * listed.  A pattern that matches nothing gives an iterator over nothing.
 * Traced ("pattern: %s\n").  NULL after a report, then AO_EVENT:
 * AO_NO_OBJECT ("Ivrel application element") without kernel element, a
 * failed selection or listing. */
VARNEK_API InstanceElementIterator *ApplicationElement_GetInstances(ApplicationElement *element,
                                                                    const char *pattern) VARNEK_NOEXCEPT;
/* A new NameIterator (one reference, the caller's) over the names of the
 * instances that match the pattern, as ApplicationElement_GetInstances
 * selects them (the earlier selection is reset first); an instance without
 * name gives "".  Nothing matching gives an iterator over no names.  Traced
 * ("pattern: %s\n").  NULL after a report, then AO_EVENT: AO_NO_OBJECT
 * ("Ivrel pplication element", so spelled) without kernel element, a failed
 * selection or listing, AO_NO_MEMORY. */
VARNEK_API NameIterator *ApplicationElement_ListInstances(ApplicationElement *element,
                                                          const char *pattern) VARNEK_NOEXCEPT;

/* ---- creating and removing instances ----------------------------------------
 *
 * The changes need the structure's session with an open transaction
 * (AoSession_CheckTransaction: AO_TRANSACTION_NOT_ACTIVE otherwise) and are
 * logged there: {new instance, NULL, 2} per created instance, {NULL,
 * removed instance, 1} per removed one.  Under the session's user group the
 * rights are checked with the kernel's checks (their report).  Failures end
 * with AO_EVENT after the cause's report; the traced ones trace their entry,
 * arguments and result. */

/* Whether a new instance may take the name: the element's attribute of base
 * "name" (any case) must exist (else AO_EVENT); a name longer than its length
 * is refused (warning AO_INVALID_LENGTH "Length of instance name <%s> of
 * element %s is to big for %ld\n"); when it is unique, an instance named so
 * (the name taken literally: wildcard characters are escaped), whatever the
 * user group may read, refuses it (AO_DUPLICATE_NAME "%s of element %s\n").
 * The element's selection state is left as it was.  True when the name may
 * be used.  Not traced. */
VARNEK_API ivbool ApplicationElement_CheckInstanceName(ApplicationElement *element, const char *name) VARNEK_NOEXCEPT;
/* A new instance of the element with that name (AE_NewInstElem: new, pooled,
 * with the next id) as its pooled InstanceElement, one reference the
 * caller's; logged as created.  Under a user group the element needs
 * INSERT; the name must pass ApplicationElement_CheckInstanceName.  NULL
 * after AO_BAD_PARAMETER ("No ieName defined at
 * ApplicationElement_CreateInstance", nothing changed) and the reports
 * above; a new instance that cannot be handed out or logged is taken out of
 * the pool again. */
VARNEK_API InstanceElement *ApplicationElement_CreateInstance(ApplicationElement *element,
                                                              const char *name) VARNEK_NOEXCEPT;
/* New instances from columns of values: record i of the stream names an
 * attribute of the element (exactly) and holds one value per new instance,
 * with a flag per value (15 when the flags are missing or too few) and a
 * unit name.  The record of the element's "name" attribute gives the
 * instances' names (DT_STRING), n of them; every other record sets value i
 * on instance i through the kernel's checked setter (IA_SetValueInUnitCheckFlag:
 * rights, date form, uniqueness), converted from the record's unit (a unit
 * of the attribute's dimension; any unit of that name for an attribute
 * without unit) into the attribute's; a union with an index list gives each
 * instance the variable-length run of values that starts at its index.
 * Every record is checked before anything is made: AO_BAD_PARAMETER ("No name
 * at index %d", "No value at index %d", "No union for value at index %d")
 * and the kernel's AO_NOT_FOUND for an attribute the element lacks.  Under a
 * user group the element needs INSERT and every attribute named UPDATE.
 * The result is a new object list (ObjectListDelete) of the n pooled
 * InstanceElements in name order, each with one reference, all logged as
 * created; count 0 without entries for n 0.  NULL after the reports:
 * AO_BAD_PARAMETER ("No name attribute in input"), a name refused by
 * ApplicationElement_CheckInstanceName, a unit name that names no unit, a
 * value type other than the attribute's (AOP_DT_MISMATCH "Datatype of
 * value for attribute %s, attribute datatype = %s value datatype = %s"),
 * too few values (AO_OUT_OF_RANGE), the checked setter's reports,
 * AO_NO_MEMORY; no instance of a failed call is left in the pool or in the
 * log. */
VARNEK_API ObjectList *ApplicationElement_CreateInstances(ApplicationElement *element,
                                                          NameValueSeqUnitStream *attributes) VARNEK_NOEXCEPT;
/* Removes the instance of that id (AE_GetInstElemById) from its element's
 * pool and, with the recursive flag, the instances below it first: for each
 * child element the instances whose father reference holds the instance's
 * id, down the tree, each instance once (also none the transaction has
 * removed already); below a measurement (base 3) the submatrices first,
 * each with its local columns; nothing below a measurement or a submatrix
 * when the driver removes their children itself (driver selection bit
 * 0x400).  All elements of the environment are
 * attached for the call.  Under a user group the element needs UPDATE and
 * every instance to go needs DELETE, all checked before any goes.  Each
 * removal is logged; without the instance cache the elements connected
 * with the removed instances' elements are reloaded (AE_ReLoadInstances).
 * True when every removal, log entry and reload succeeded; false after
 * AO_BAD_PARAMETER ("No ieId defined at ApplicationElement_RemoveInstance"),
 * AO_NOT_FOUND ("Instance with id %s of application element %s") and the
 * reports of the rights checks, the searches and the removals. */
VARNEK_API ivbool ApplicationElement_RemoveInstance(ApplicationElement *element, const T_LONGLONG *ieId,
                                                    ivbool recursive) VARNEK_NOEXCEPT;

/* ---- changes of the element and its rights ----
 *
 * Each setter saves a copy of the kernel element (AE_Copy), changes the
 * element at once and logs {element, copy, code} in the session's open
 * transaction: commit writes the change, abort restores it from the copy.
 * A setter first needs the element's structure and session (AO_NO_OBJECT
 * "AoSession" without them) and an open transaction
 * (AO_TRANSACTION_NOT_ACTIVE).  The changes of the model (name, base
 * element, security level, initial-right mark) are refused under any user
 * group with AO_ACCESS_DENIED ("Modify the application structure, <what>");
 * the rights changes need the GRANT right on the element under a user group
 * (the rights check's report).  A change that cannot be logged is taken
 * back before the setter answers.  Every setter answers true when the change
 * is made and logged, false after the report of its cause and AO_EVENT
 * (nothing changed); a missing or wrong element: AO_NO_OBJECT /
 * AO_WRONG_OBJECT, false.  Traced: entry at 3, the element and the
 * arguments at 5, "Return <name>(): %d" at 4. */

/* Renames the element (TRANSACTION_MODIFIED); visible at once to the
 * structure's lookups by name.  Refused ("set name of element"), nothing
 * changed: AO_BAD_PARAMETER for no name ("The name of the application
 * element is not available (null)"), an empty one ("... must not empty"),
 * one of 32 characters or more ("The name of the application element is to
 * long, <name> max length 32"); AO_DUPLICATE_NAME ("Application element
 * with name <name>") when another element of the model bears the name
 * (exactly).  Its own name again is allowed and logged. */
VARNEK_API ivbool ApplicationElement_SetName(ApplicationElement *element, const char *aeName) VARNEK_NOEXCEPT;
/* Derives the element from another base element (NULL: none),
 * TRANSACTION_MODIFIED; ApplicationElement_GetBaseElement follows.  Refusal
 * text "set baseelement"; AO_WRONG_OBJECT for another kind of argument. */
VARNEK_API ivbool ApplicationElement_SetBaseElement(ApplicationElement *element, BaseElement *baseElem) VARNEK_NOEXCEPT;
/* Changes the security level (TRANSACTION_SECURITY_LEVEL): setType 0 sets
 * secLevel, 1 adds its bits, 2 removes them; another setType:
 * AO_WRONG_ARGUMENTS ("set type is unknown").  Refusal text "set security
 * level". */
VARNEK_API ivbool ApplicationElement_SetSecurityLevel(ApplicationElement *element, int32_t secLevel,
                                                      int32_t setType) VARNEK_NOEXCEPT;
/* Marks (set true) or unmarks the relation's reference as one that passes
 * initial rights on (TRANSACTION_INITIAL_RIGHT_REF).  The reference must be
 * held by this element: else the warning AO_INVALID_RELATION ("Not
 * connected to the correct element."), false.  No relation:
 * AO_BAD_PARAMETER.  Refusal text "set of the initial right relation". */
VARNEK_API ivbool ApplicationElement_SetInitialRightRelation(ApplicationElement *element, ApplicationRelation *applRel,
                                                             ivbool set) VARNEK_NOEXCEPT;
/* Changes what the user group (an instance of a user-group element, keyed
 * by its 64-bit id) may do with the element (TRANSACTION_ACL): setType 0
 * sets the rights, 1 adds, 2 removes them.  The element gets a new
 * access-control list with the change (made when it had none).  No user
 * group: AO_BAD_PARAMETER; another setType: AO_WRONG_ARGUMENTS ("set type is
 * unknown"). */
VARNEK_API ivbool ApplicationElement_SetRights(ApplicationElement *element, InstanceElement *usergroup, int32_t rights,
                                               int32_t setType) VARNEK_NOEXCEPT;
/* Changes the initial rights of the user group for instances referenced
 * from the element of id refAid (its low word) (TRANSACTION_INITIAL_RIGHTS):
 * setType as above.  No user group or no refAid: AO_BAD_PARAMETER; another
 * setType: AO_WRONG_ARGUMENTS ("set type is unknown"). */
VARNEK_API ivbool ApplicationElement_SetInitialRights(ApplicationElement *element, InstanceElement *usergroup,
                                                      int32_t rights, const T_LONGLONG *refAid,
                                                      int32_t setType) VARNEK_NOEXCEPT;
/* A new ACLSequence (the caller's, ACLSequenceDelete) with one entry per
 * entry of the element's access-control list, in its order: user group id
 * and rights; an entry whose keycode the keycode table does not know stays
 * zero.  Without a list, or with an empty one: count 0.  NULL after
 * AO_NO_MEMORY and AO_EVENT.  Traced: entry at 3, the element at 5, the
 * result at 4. */
VARNEK_API ACLSequence *ApplicationElement_GetRights(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The element's security level; -1 (all ones) after a report and AO_EVENT
 * (a missing or wrong element reports no AO_EVENT).  Traced: the result
 * with " %ld" at 4. */
VARNEK_API int32_t ApplicationElement_GetSecurityLevel(ApplicationElement *element) VARNEK_NOEXCEPT;
/* The element's own initial-right sequence (made empty on first use), lent:
 * the caller neither frees nor keeps it; it is valid until the element's
 * initial rights change next (a set, an abort) or the element goes.  NULL
 * after a report and AO_EVENT. */
VARNEK_API InitialRightSequence *ApplicationElement_GetInitialRights(ApplicationElement *element) VARNEK_NOEXCEPT;
/* A new object list (ObjectListDelete) of the relation objects, each with a
 * reference, whose references the element holds marked for initial rights
 * and whose source element is this element object; count 0 when none is
 * marked.  NULL without a report for an element without attributes; NULL
 * after a report and AO_EVENT when the structure's relations cannot be
 * read (AO_NO_OBJECT "ApplicationStructure" for an unbound element). */
VARNEK_API ObjectList *ApplicationElement_GetInitialRightRelations(ApplicationElement *element) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
