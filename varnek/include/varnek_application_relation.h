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
 * first taken out of the structure's collection and index; the model itself
 * is not changed).  A call during the tear-down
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
 * reference, which then becomes the linked inverse; else, for a stored
 * relation with a reverse side, the structure's object over the kernel's
 * inverse reference (not linked).  NULL with AO_EVENT when there is none.
 * No trace. */
VARNEK_API ApplicationRelation *ApplicationRelation_GetInverse(ApplicationRelation *relation) VARNEK_NOEXCEPT;

/* ---- getters ------------------------------------------------------------------
 *
 * No transaction needed.  The exported getters trace their name with "()"
 * from trace level 3, the relation's print line from 5 and the result from
 * 4 ("Return <name>(): ..."). */

/* The relation's name, a new text (free()): the kernel reference's name, or
 * when it has none the reference attribute's; for an inverse object over
 * its partner's kernel reference the inverse name that reference keeps (as
 * the name setters leave it), else the name of the element that holds the
 * reference attribute.  NULL with AO_EVENT when there is none. */
VARNEK_API char *ApplicationRelation_GetRelationName(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The name of the reverse direction, a new text (free()): the attribute name
 * of the kernel reference's inverse reference when it has one; else, for an
 * inverse object, the kernel reference's own name (or its attribute's), for
 * a forward object the inverse name the kernel reference keeps (as the name
 * setters leave it; not when its inverse object lies over another kernel
 * reference), else the name of the element that holds the reference
 * attribute.  A name with an at sign is given from the character after its
 * first one on; no name gives an empty text.  NULL with AO_NO_MEMORY. */
VARNEK_API char *ApplicationRelation_GetInverseRelationName(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The range of the relation's direction, pointing into the kernel reference
 * (not freed; valid while the reference lives): the kernel reference's range,
 * for an inverse object its inverse range.  NULL with AO_EVENT. */
VARNEK_API RelationRange *ApplicationRelation_GetRelationRange(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The range of the reverse direction, as above the other way round. */
VARNEK_API RelationRange *ApplicationRelation_GetInverseRelationRange(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The relationship of the relation's direction (0 FATHER, 1 CHILD, 2
 * INFO_TO, 3 INFO_FROM, 4 INFO_REL, 5 SUPERTYPE, 6 SUBTYPE): the kernel
 * reference's, for an inverse object its inverse relationship.  -1 with
 * AO_EVENT when it has none. */
VARNEK_API int32_t ApplicationRelation_GetRelationship(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The relationship of the reverse direction, as above the other way round. */
VARNEK_API int32_t ApplicationRelation_GetInverseRelationship(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The relation type (0 FATHER_CHILD, 1 INFO, 2 INHERITANCE) of the kernel
 * reference, the same for both directions; 3 for none and for a missing or
 * wrong object. */
VARNEK_API int32_t ApplicationRelation_GetRelationType(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The source element (for an inverse object the kernel reference's target)
 * with a new reference for the caller, cached on first use.  Under the
 * session's user group the element needs the READ right.  NULL with
 * AO_EVENT when it cannot be found or read. */
VARNEK_API ApplicationElement *ApplicationRelation_GetElem1(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The target element (for an inverse object the element of the reference
 * attribute), as above. */
VARNEK_API ApplicationElement *ApplicationRelation_GetElem2(ApplicationRelation *relation) VARNEK_NOEXCEPT;
/* The base relation the kernel reference derives from (for an inverse
 * object, that base relation's inverse), as the session's BaseStructure
 * object, with a new reference.  NULL for a relation without one (AO_EVENT
 * only when a report was made on the way). */
VARNEK_API BaseRelation *ApplicationRelation_GetBaseRelation(ApplicationRelation *relation) VARNEK_NOEXCEPT;

/* ---- setters ------------------------------------------------------------------
 *
 * Each needs the relation bound to a structure whose session has an open
 * transaction and no user group: otherwise AO_NO_OBJECT (no structure or
 * session), AO_ACCESS_DENIED "Modify the application structure, modify
 * attribute" (also when the group cannot be had), or
 * AO_TRANSACTION_NOT_ACTIVE; then AO_EVENT and false, nothing changed.
 * Every changed kernel reference is saved (AR_Copy) before it changes and
 * logged as modified {reference, copy, 8}, which the commit writes and the
 * abort undoes; a change that cannot be completed or logged is taken back
 * before the call answers false (with the cause's report and AO_EVENT).
 * A relation and an inverse object over the same kernel reference share
 * that one reference: a setter then changes it once, seen from the object's
 * direction.  Traced: the name with "()" from level 3, the object and the
 * argument from 5, "Return <name>(): %d" from 4. */

/* The name of the relation's direction: the kernel reference (and its
 * reference attribute) of that direction gets the name, the other
 * direction's reference keeps it as its inverse name.  Without an inverse
 * object, the other direction's reference is the kernel reference's
 * inverse reference when it has one, so that the two keep finding each
 * other.  Up to 31
 * characters: NULL gives AO_BAD_PARAMETER "No name of the application
 * relation", 32 or more "The name of the application relation is to long,
 * <name> max length 32"; a name another attribute of the holding element
 * has already (regardless of case): AO_DUPLICATE_NAME "Application
 * attribute <name> at element <element>".  True when set. */
VARNEK_API ivbool ApplicationRelation_SetRelationName(ApplicationRelation *relation, const char *name) VARNEK_NOEXCEPT;
/* The name of the reverse direction, as above the other way round. */
VARNEK_API ivbool ApplicationRelation_SetInverseRelationName(ApplicationRelation *relation,
                                                             const char *name) VARNEK_NOEXCEPT;
/* The range of the relation's direction (copied): the own kernel
 * reference's range, then the inverse object's kernel reference's inverse
 * range.  A relation derived from a base relation: AO_HAS_BASE_RELATION;
 * NULL range: AO_BAD_PARAMETER; a range the kernel refuses: its report.
 * True when set. */
VARNEK_API ivbool ApplicationRelation_SetRelationRange(ApplicationRelation *relation,
                                                       const RelationRange *range) VARNEK_NOEXCEPT;
/* The range of the reverse direction, as above the other way round. */
VARNEK_API ivbool ApplicationRelation_SetInverseRelationRange(ApplicationRelation *relation,
                                                              const RelationRange *range) VARNEK_NOEXCEPT;
/* The relation type (0 FATHER_CHILD, 1 INFO, 2 INHERITANCE); another code:
 * AO_INVALID_RELATION_TYPE; a relation derived from a base relation:
 * AO_HAS_BASE_RELATION.  True when set. */
VARNEK_API ivbool ApplicationRelation_SetRelationType(ApplicationRelation *relation, int32_t type) VARNEK_NOEXCEPT;
/* The relationship of the relation's direction (0 to 6); another code:
 * AO_INVALID_RELATIONSHIP; a relation derived from a base relation:
 * AO_HAS_BASE_RELATION.  True when set. */
VARNEK_API ivbool ApplicationRelation_SetRelationship(ApplicationRelation *relation,
                                                      int32_t relationship) VARNEK_NOEXCEPT;
/* Derives the relation from the base relation: when the base relation's
 * two base elements differ and the relation has both ends, it is used as
 * given when it runs from the base element of the source to that of the
 * target, its inverse when it runs the other way; otherwise the warning
 * AO_INVALID_RELATION "Relation <name> is not between two elements of the
 * type <b1> and <b2>, beId1 <source base id> and beId2 <target base id>"
 * and false.  An inverse object with a kernel reference of its own gets the
 * base relation's inverse.  A father/child base relation to an element of
 * base id 0 also takes the source's reference attribute to the environment
 * element away (the element logged as modified).  A missing relation:
 * AO_NO_OBJECT "applicationRelation".  True when set. */
VARNEK_API ivbool ApplicationRelation_SetBaseRelation(ApplicationRelation *relation,
                                                      BaseRelation *baseRelation) VARNEK_NOEXCEPT;
/* The first element of the relation's direction becomes the element: for a
 * forward object the holder of the reference attribute
 * (ApplicationRelation_SetSourceElem), for an inverse object the target
 * (ApplicationRelation_SetTargetElem); then the inverse object's kernel
 * reference, when it has one of its own, changes at its other end.  An
 * element of another structure: AO_NOT_IN_SAME_STRUCTURE.  Without an
 * inverse object the own change stands (AO_EVENT, true).  A missing
 * relation: AO_NO_OBJECT "applicationRelation". */
VARNEK_API ivbool ApplicationRelation_SetElem1(ApplicationRelation *relation,
                                               ApplicationElement *element) VARNEK_NOEXCEPT;
/* The second element of the relation's direction, as above the other way
 * round. */
VARNEK_API ivbool ApplicationRelation_SetElem2(ApplicationRelation *relation,
                                               ApplicationElement *element) VARNEK_NOEXCEPT;
/* Moves the reference attribute to the element (NULL: only takes it away):
 * the old attribute leaves its element (logged as removed) and a new
 * attribute of the old one's data type (an id's, DT_LONGLONG, without an
 * old one), named like the relation ("AUTOGEN"
 * for a relation without name), carries the kernel reference in the
 * element (logged as created).  The element holding it already: true,
 * nothing changed.  An element with an attribute of that name already:
 * AO_DUPLICATE_NAME.  True when moved. */
VARNEK_API ivbool ApplicationRelation_SetSourceElem(ApplicationRelation *relation,
                                                    ApplicationElement *element) VARNEK_NOEXCEPT;
/* The target of the kernel reference becomes the element (which also takes
 * the base reference, relationship and ranges the kernel derives);
 * logged as a change of the reference.  NULL element: AO_BAD_PARAMETER.
 * True when set. */
VARNEK_API ivbool ApplicationRelation_SetTargetElem(ApplicationRelation *relation,
                                                    ApplicationElement *element) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
