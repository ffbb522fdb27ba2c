/* Application references (kernel object type 1002): the relation part of a
 * reference attribute.  A reference names its target element (by name, id or
 * the element itself), the relation's type, relationship and ranges, the base
 * reference it derives from and the name of its inverse at the target.
 *
 * Every routine checks its reference first: a missing one reports
 * AO_NO_OBJECT ("Application reference", or "ApplRef" for the routines marked
 * [R]), another kind AO_WRONG_OBJECT ("expected: AR, input: <code>", or
 * "Expected: ..." for the routines marked [E]); the routine then returns its
 * failure value (NULL, false, 0 or -1).
 *
 * Objects handed out carry one reference for the caller, who gives it back
 * with releaseRef.  Text results with a share flag: nonzero gives the
 * reference's own text (valid while the reference keeps it), 0 a new copy
 * (malloc) that the caller frees.
 *
 * Relation types: FATHER_CHILD 0, INFO 1, INHERITANCE 2, -1 not set.
 * Relationships: FATHER 0, CHILD 1, INFO_TO 2, INFO_FROM 3, INFO_REL 4,
 * SUPERTYPE 5, SUBTYPE 6.  A range word of 0xFFFE is "not set"
 * (AR_RANGE_NOT_SET); a maximum of 0xFFFF is "many". */
#ifndef IVREL_APPL_REF_H
#define IVREL_APPL_REF_H

#include "ivrel_base.h"
#include "ivrel_base_model.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_APPLREF
#define IVREL_TYPE_APPLREF
typedef struct ApplRef ApplRef;
#endif
struct ApplAttr;
struct ApplElem;
struct AccessControlList;

/* A range word that has not been set. */
#define AR_RANGE_NOT_SET 0xFFFEu

/* ---- life cycle ---- */

/* A new reference with one reference (the caller's): a copy of the relation
 * name when it is not empty, a copy of the target element name (NULL: none),
 * relation type -1, all range words not set, selected.  NULL with
 * AO_NO_MEMORY. */
IVREL_API ApplRef *AR_Create(const char *relName, const char *targetName) IVREL_NOEXCEPT;
/* A new reference with the relation name, target name, relation type,
 * relationship, the obligatory, inverse-side and initial-rights flags, the
 * base reference (a reference taken), the range, the inverse range (as
 * AR_GetInvRelationRange gives it) and a copy of the inverse name.  Target
 * id, target element, attribute and access-control list are not copied.
 * NULL with AO_EVENT. */
IVREL_API ApplRef *AR_Copy(ApplRef *ref) IVREL_NOEXCEPT;
/* [E] Gives back one reference.  With a target element set, the target's
 * referencing-objects list holds one reference back to it: the reference is
 * destroyed when its count drops to 1 with a target (0 without); it then
 * leaves the target's list and gives back its target, attribute, base
 * reference and access-control list.  True (the result of leaving the
 * target's list when destroyed), also for a reference already being
 * destroyed. */
IVREL_API ivbool AR_Delete(ApplRef *ref) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool AR_IncreaseRef(ApplRef *ref) IVREL_NOEXCEPT;
/* Writes the reference (relationship, name, ranges, inverse name and range)
 * as one trace line, then its base reference and its access-control list.
 * The result of the list's print when there is one, else true; false with
 * AO_NO_MEMORY when the line cannot be made. */
IVREL_API ivbool AR_Print(ApplRef *ref) IVREL_NOEXCEPT;
/* [E] 0 when the relation name matches the key, else nonzero.  Only the part
 * of the key before its first '@' counts.  Mode bit 2: pattern, else bit 1:
 * ignoring case, else exact.  A NULL key matches every named reference; an
 * unnamed reference matches only a NULL key or "*", otherwise -999 (nothing
 * reported).  -999 on a missing or wrong object. */
IVREL_API int32_t AR_CompareName(ApplRef *ref, const char *key, int32_t mode) IVREL_NOEXCEPT;

/* ---- names ---- */

/* The relation name (share rules above); NULL when none. */
IVREL_API char *AR_GetName(ApplRef *ref, ivbool share) IVREL_NOEXCEPT;
/* Frees the old relation name, then stores a copy of the text (NULL or
 * empty: none).  True; false with AO_NO_MEMORY (the name is then none). */
IVREL_API ivbool AR_SetName(ApplRef *ref, const char *name) IVREL_NOEXCEPT;
/* For the inverse side of a relation (AR_IsInverseRef) the relation name of
 * its inverse reference when there is one; otherwise the own relation name.
 * Share rules above; NULL when none. */
IVREL_API char *AR_GetRelName(ApplRef *ref, ivbool share) IVREL_NOEXCEPT;
/* The stored inverse name, the reference's own text (not to be freed); NULL
 * when none. */
IVREL_API const char *AR_GetInvName(ApplRef *ref) IVREL_NOEXCEPT;
/* As AR_SetName for the inverse name; traced at debug level 14 and above. */
IVREL_API ivbool AR_SetInvName(ApplRef *ref, const char *name) IVREL_NOEXCEPT;
/* The target element name.  With neither a stored name nor a target element,
 * the element with the stored target id in the environment of the
 * attribute's element gives it (stored from then on).  Then the stored name
 * (share rules above), else the target element's name (AE_GetName, which
 * reports AO_NO_OBJECT when there is no target). */
IVREL_API char *AR_GetTargetApplElemName(ApplRef *ref, ivbool share) IVREL_NOEXCEPT;
/* Replaces the stored target name by a copy (NULL clears it); true, false
 * with AO_NO_MEMORY. */
IVREL_API ivbool AR_SetTargetApplElemName(ApplRef *ref, const char *name) IVREL_NOEXCEPT;

/* ---- target ---- */

/* The stored target id; when it is 0 and a target element is set, the
 * target's id, stored from then on; else 0. */
IVREL_API int32_t AR_GetTargetId(ApplRef *ref) IVREL_NOEXCEPT;
/* Stores the id; true. */
IVREL_API ivbool AR_SetTargetId(ApplRef *ref, int32_t id) IVREL_NOEXCEPT;
/* The stored target element with a reference, nothing looked up; NULL when
 * none. */
IVREL_API struct ApplElem *AR_GetAvailableTargetApplElem(ApplRef *ref) IVREL_NOEXCEPT;
/* The stored target element with a reference.  With none stored, the element
 * of the stored target id (when not 0), else of the stored target name, in
 * the environment of the attribute's element, returned with a reference but
 * not stored; NULL without attribute, element, environment or match (the
 * environment's lookup reports its miss). */
IVREL_API struct ApplElem *AR_GetTargetApplElem(ApplRef *ref) IVREL_NOEXCEPT;
/* [E] Sets the target element (NULL: none) and resolves the relation.  The
 * old target loses this reference from its referencing objects and is given
 * back.  A new target is kept with a reference, holds this reference in its
 * referencing objects and gives its name when the reference has no target
 * name.  Without a base reference one is then derived (flag "derived here"):
 * from the base reference of the inverse at the target, else (with
 * SEARCH_FOR_BASE_REF on) from the base model's relation between the two
 * base elements; a one-id reference of a sub-test to a test or sub-test first
 * rebases its element on the test base element (warning AO_NOT_FOUND "Base
 * element SubTest" when the base model has none); of two FATHER references
 * sharing one base reference the one a known test/sub-test shape marks gives
 * it up; relations between elements of one base element pick the father or
 * child side from the model's shape.  Without a base reference the relation
 * is INFO, its relationship and range from the attribute's data type (one
 * id: INFO_TO, maximum 1; a sequence: INFO_FROM, many; another type: warning
 * AO_NOT_IMPLEMENTED).  Unset ranges are filled from the base reference and
 * from the target's references back to the element, and the reference is
 * paired with its inverse (inverse names set, at most one side of a pair
 * made virtual, N:M INFO pairs become INFO_REL).  True unless the argument
 * check fails or the target's list cannot take the reference (AO_EVENT). */
IVREL_API ivbool AR_SetTargetApplElem(ApplRef *ref, struct ApplElem *target) IVREL_NOEXCEPT;
/* [E] Enters the relation from element (the holder) to target into the
 * element lists, by the relationship: FATHER makes element a successor of
 * target and target a predecessor of element; CHILD the other way round;
 * INFO_TO makes target a successor of element and element one of target's
 * referencing objects; INFO_FROM and INFO_REL make target one of element's
 * referencing objects and element a predecessor of target; any other
 * relationship: warning AO_INVALID_RELATION "from <element> to <target>" and
 * no list changes.  A reference enters once: a second call returns false and
 * changes nothing.  True when both lists took the relation (also for an
 * unknown relationship); when one cannot (AO_EVENT from the list), neither
 * keeps it, the result is false and the reference may enter later.  A
 * missing element or target: AO_WRONG_ARGUMENTS "AR_UpdateApplElems",
 * false. */
IVREL_API ivbool AR_UpdateApplElems(ApplRef *ref, struct ApplElem *target, struct ApplElem *element) IVREL_NOEXCEPT;

/* ---- attribute ---- */

/* The attribute that carries the reference, with a reference; NULL when
 * none. */
IVREL_API struct ApplAttr *AR_GetApplAttr(ApplRef *ref) IVREL_NOEXCEPT;
/* [E] Gives back the old attribute and keeps the new one (NULL: none) with a
 * reference; true. */
IVREL_API ivbool AR_SetApplAttr(ApplRef *ref, struct ApplAttr *attr) IVREL_NOEXCEPT;
/* Position of the reference's attribute in its element's attribute list (the
 * lookup by position reports AO_NOT_FOUND when it runs past the end); -1 when
 * not found or without attribute or element. */
IVREL_API int32_t AR_GetRefPos(ApplRef *ref) IVREL_NOEXCEPT;

/* ---- base reference ---- */

/* The base reference with a reference; NULL when none. */
IVREL_API BaseRef *AR_GetBaseRef(ApplRef *ref) IVREL_NOEXCEPT;
/* The base reference's own name (not to be freed); NULL without a base
 * reference (AO_NO_NAME from the base reference when it has none). */
IVREL_API const char *AR_GetBaseRefName(ApplRef *ref) IVREL_NOEXCEPT;
/* [E] Gives back the old base reference and keeps the new one (NULL: none)
 * with a reference.  When no range word is set yet and the base reference
 * has a range, the range becomes the base range; an attribute that carries
 * the reference then gets its data type fitted (one id or a sequence of ids,
 * by the element's id data type), and the result is that of setting it.
 * Otherwise true. */
IVREL_API ivbool AR_SetBaseRef(ApplRef *ref, BaseRef *baseRef) IVREL_NOEXCEPT;

/* ---- relation type, relationship, ranges ---- */

/* The base reference's relation type when one is set, else the stored one;
 * -1 on bad input. */
IVREL_API int32_t AR_GetRelationType(ApplRef *ref) IVREL_NOEXCEPT;
/* Stores the type; with a base reference only its own type is accepted, any
 * other gives AO_HAS_BASE_RELATION (naming the attribute, else the relation
 * name) and false. */
IVREL_API ivbool AR_SetRelationType(ApplRef *ref, int32_t type) IVREL_NOEXCEPT;
/* The base reference's relationship when one is set, else the stored one; -1
 * on bad input. */
IVREL_API int32_t AR_GetRelationship(ApplRef *ref) IVREL_NOEXCEPT;
/* As AR_SetRelationType, for the relationship. */
IVREL_API ivbool AR_SetRelationship(ApplRef *ref, int32_t relationship) IVREL_NOEXCEPT;
/* The base reference's inverse relationship when one is set, else the
 * inverse of the stored relationship (FATHER/CHILD, INFO_TO/INFO_FROM,
 * SUPERTYPE/SUBTYPE swap, INFO_REL stays); any other code:
 * AO_UNKNOWN_RELATIONSHIP, -1. */
IVREL_API int32_t AR_GetInvRelationship(ApplRef *ref) IVREL_NOEXCEPT;
/* [R] The stored range (valid as long as the reference), first filled where
 * not set: with a base reference whose range words are both unset, the base
 * reference's own range is returned instead; without one, from the
 * attribute's data type (minimum 1 when obligatory, else 0; maximum many for
 * DS_LONG/DS_LONGLONG, else 1).  NULL on bad input. */
IVREL_API RelationRange *AR_GetRelationRange(ApplRef *ref) IVREL_NOEXCEPT;
/* [R] Stores the range.  With a base reference, its range must admit the new
 * one (base minimum <= new minimum, base maximum many or equal), else
 * AO_HAS_BASE_RELATION and false; a base reference without a range: false.
 * An attribute with an element then gets the element's id data type, or its
 * sequence type for a maximum of many: the result is that of setting it.
 * NULL range: AO_WRONG_ARGUMENTS, false. */
IVREL_API ivbool AR_SetRelationRange(ApplRef *ref, const RelationRange *range) IVREL_NOEXCEPT;
/* [R] The stored inverse range (valid as long as the reference), filled
 * first when its minimum is not set and a target element is set: from the
 * inverse reference's range (whose own inverse range then becomes this
 * reference's range), else {0, many} without a base reference, else the base
 * reference's inverse range.  NULL on bad input. */
IVREL_API RelationRange *AR_GetInvRelationRange(ApplRef *ref) IVREL_NOEXCEPT;
/* [R] Stores the inverse range; with a base reference, its inverse range must
 * admit the new one as in AR_SetRelationRange (AO_HAS_BASE_RELATION, false);
 * a base reference without an inverse range: false.  NULL range:
 * AO_WRONG_ARGUMENTS, false. */
IVREL_API ivbool AR_SetInvRelationRange(ApplRef *ref, const RelationRange *range) IVREL_NOEXCEPT;
/* [R] True when the maxima of AR_GetRelationRange and AR_GetInvRelationRange
 * are both many. */
IVREL_API ivbool AR_isNtoMReference(ApplRef *ref) IVREL_NOEXCEPT;
/* [R] The inverse reference at the target element, with a reference: by the
 * inverse name (the target's reference to this element with that attribute or
 * relation name, else any of the target's references of that name, whose
 * miss is reported as AO_NOT_FOUND), or without one, the best of the target's
 * references back to this element.  Of a pair with both maxima set, the
 * one-id side stays real and the other side's attribute becomes virtual
 * (when neither is virtual yet).  NULL without attribute, element, target or
 * match. */
IVREL_API ApplRef *AR_GetInvReference(ApplRef *ref) IVREL_NOEXCEPT;

/* [R] The inverse reference at the target element, with a reference,
 * created when there is none.  With an inverse name, the target's reference
 * back to this element with that attribute or relation name (nothing
 * created).  Without one, the first of the target's references back to this
 * element, whose attribute name becomes this reference's inverse name.  With
 * none, a virtual attribute named by the inverse name (when none:
 * "inv_<element>_<attribute>", cut to 30 characters) is appended to the
 * target, carrying a new reference back to this element with this relation
 * name, range {0, many} and the inverse relation (the base reference's
 * inverse, else the stored relation type and the inverse relationship).
 * NULL with AO_EVENT without attribute, element or target, or when nothing
 * could be found or made. */
IVREL_API ApplRef *AR_CreateInvReference(ApplRef *ref) IVREL_NOEXCEPT;

/* ---- flags ---- */

/* [R] Obligatory flag; the setter takes any nonzero as true and answers
 * true. */
IVREL_API ivbool AR_IsObligatory(ApplRef *ref) IVREL_NOEXCEPT;
IVREL_API ivbool AR_SetObligatory(ApplRef *ref, ivbool flag) IVREL_NOEXCEPT;
/* [R] Whether this is the inverse side of its relation; setter as above. */
IVREL_API ivbool AR_IsInverseRef(ApplRef *ref) IVREL_NOEXCEPT;
IVREL_API ivbool AR_SetIsInverseRef(ApplRef *ref, ivbool flag) IVREL_NOEXCEPT;
/* Whether the reference is selected (set at creation). */
IVREL_API ivbool AR_IsSelected(ApplRef *ref) IVREL_NOEXCEPT;
/* [R] Whether the relation is used for initial rights; setter as above. */
IVREL_API ivbool AR_UseForInitialRights(ApplRef *ref) IVREL_NOEXCEPT;
IVREL_API ivbool AR_SetUseForInitialRights(ApplRef *ref, ivbool flag) IVREL_NOEXCEPT;

/* ---- rights ---- */

/* The access-control list with a reference; NULL when none. */
IVREL_API struct AccessControlList *AR_GetAccessControlList(ApplRef *ref) IVREL_NOEXCEPT;
/* Gives back the old list and keeps the new one (NULL: none) with a
 * reference; true. */
IVREL_API ivbool AR_SetAccessControlList(ApplRef *ref, struct AccessControlList *acl) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
