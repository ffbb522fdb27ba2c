/* BaseRelation: one base reference of the ASAM ODS base model as a client
 * sees it, from its base element to its target base element.  It wraps one
 * kernel base reference (held with a reference).  The BaseStructure keeps
 * one such object per kernel base reference asked for and binds it to
 * itself while it keeps it; objects made directly over a kernel base
 * reference belong to no structure.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "BaseRelation" ("baseRelation" in BaseRelation_GetInverse), another
 * object AO_WRONG_OBJECT with "expected: BaseRelation, input: <type code>";
 * the routine then gives its failure value.  Counts are atomic.
 *
 * The getters, unless they say otherwise, are traced: the entry line
 * "<operation>()\n" above level 2, the relation's print line above level 4,
 * and from level 4 the return line "Return <operation>(): " with the result
 * (%d for codes and flags, %s for names, the print line of an object or a
 * range).  Every failure after the argument check ends with AO_EVENT after
 * its cause.  Relationship codes are the ODS_* codes of
 * varnek_ods_records.h (ODS_FATHER ... ODS_SUBTYPE), relation types
 * ODS_FATHER_CHILD, ODS_INFO and ODS_INHERITANCE. */
#ifndef VARNEK_BASE_RELATION_H
#define VARNEK_BASE_RELATION_H

#include "ivrel_base_model.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new object (one reference, the caller's) over the kernel base
 * reference, which it takes with a reference of its own; NULL makes a new
 * kernel base reference without name.  It belongs to no structure.  NULL
 * with AO_NO_MEMORY when the record cannot be made, with AO_EVENT when the
 * kernel base reference cannot be made, with AO_WRONG_OBJECT ("expected:
 * BR, input: %d") for another kind of object. */
VARNEK_API BaseRelation *BaseRelation_Create(BaseRef *reference) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one gives
 * back the kernel base reference (and a structure the object is still bound
 * to) and frees the object.  False only for a missing or wrong object. */
VARNEK_API ivbool BaseRelation_Delete(BaseRelation *relation) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool BaseRelation_IncreaseRef(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The print operation: traces "Base Relation: %s (%p) from %s to %s\n" with
 * the kernel base reference's name, the object's address and the names of
 * its base element and target base element (empty where there is none);
 * true.  A missing object traces "No object, expect BaseRelation.\n", a
 * wrong one "Wrong object type %s.\n" with the argument check's text; above
 * trace level 20 both are also reported (AO_NO_OBJECT, AO_WRONG_OBJECT);
 * false. */
VARNEK_API ivbool BaseRelation_Print(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over the
 * same kernel base reference, taken with a reference, bound to no
 * structure.  NULL with AO_NO_MEMORY. */
VARNEK_API BaseRelation *BaseRelation_Copy(BaseRelation *relation) VARNEK_NOEXCEPT;
/* Binds the object to the structure (NULL: none): takes a reference on the
 * new structure and gives back the one on the old; the same structure again
 * changes nothing.  True; false for a missing or wrong object or a structure
 * argument of another kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool BaseRelation_SetBaseStructure(BaseRelation *relation, BaseStructure *structure) VARNEK_NOEXCEPT;
/* The kernel base reference with a new reference for the caller
 * (releaseRef); NULL for a missing or wrong object. */
VARNEK_API BaseRef *BaseRelation_GetAoBaseRef(BaseRelation *relation) VARNEK_NOEXCEPT;

/* The relation's name, a new text (free()).  NULL with AO_EVENT after
 * AO_NO_NAME ("Base relation") or AO_NO_MEMORY. */
VARNEK_API char *BaseRelation_GetRelationName(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The name of the inverse relation (of the paired inverse reference when
 * it has a name, else the one the base model gives), a new text (free()).
 * NULL with AO_EVENT after AO_NO_INVERSE_REFERENCE or AO_NO_MEMORY. */
VARNEK_API char *BaseRelation_GetInverseRelationName(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The relation's range {minimum, maximum} (65535: many), the kernel base
 * reference's own record: valid while the relation lives, not freed by the
 * caller.  NULL for a missing or wrong object. */
VARNEK_API RelationRange *BaseRelation_GetRelationRange(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The inverse reference's range, as above.  NULL with AO_EVENT after
 * AO_NO_INVERSE_REFERENCE for a relation without inverse. */
VARNEK_API RelationRange *BaseRelation_GetInverseRelationRange(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The relationship code, and the inverse relationship (ODS_FATHER and
 * ODS_CHILD, ODS_INFO_TO and ODS_INFO_FROM, ODS_SUPERTYPE and ODS_SUBTYPE
 * swapped).  3 (the failure value) for a missing or wrong object, and after
 * AO_EVENT when the kernel knows none (AO_UNKNOWN_RELATIONSHIP). */
VARNEK_API int32_t BaseRelation_GetRelationship(BaseRelation *relation) VARNEK_NOEXCEPT;
VARNEK_API int32_t BaseRelation_GetInverseRelationship(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The relation type; 1 (the failure value) for a missing or wrong object,
 * and after AO_EVENT when the kernel knows none. */
VARNEK_API int32_t BaseRelation_GetRelationType(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The obligatory mark; false for a missing or wrong object.  Not traced. */
VARNEK_API ivbool BaseRelation_IsObligatory(BaseRelation *relation) VARNEK_NOEXCEPT;
/* A new BaseElement object (one reference for the caller), bound to no
 * structure, over the relation's base element (Elem1) or its target base
 * element (Elem2): a new object at every call.  NULL with AO_EVENT after
 * AO_NO_OBJECT ("Ivrel base reference") for an object without kernel base
 * reference, AO_NO_BASEELEM ("Base relation <name>") for a reference
 * without that element, AO_NO_MEMORY. */
VARNEK_API BaseElement *BaseRelation_GetElem1(BaseRelation *relation) VARNEK_NOEXCEPT;
VARNEK_API BaseElement *BaseRelation_GetElem2(BaseRelation *relation) VARNEK_NOEXCEPT;
/* The inverse relation, as the structure the relation is bound to keeps it
 * (one reference for the caller): the base reference the base model pairs
 * with this one, else the first base reference of the target element that
 * leads back to this relation's base element.  NULL with AO_EVENT after
 * AO_NO_OBJECT ("BaseStructure") for a relation bound to no structure, the
 * kernel's report when the target element has no reference back.  Not
 * traced. */
VARNEK_API BaseRelation *BaseRelation_GetInverse(BaseRelation *relation) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
