/* BaseElement: one base element of the ASAM ODS base model as a client sees
 * it.  It wraps one kernel base element (held with a reference).  The
 * BaseStructure keeps one such object per kernel base element asked for and
 * binds it to itself while it keeps it; objects made directly over a kernel
 * base element belong to no structure.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "BaseElement", another object AO_WRONG_OBJECT with "expected:
 * BaseElement, input: <type code>"; the routine then gives its failure value
 * (false or NULL).  Counts are atomic. */
#ifndef VARNEK_BASE_ELEMENT_H
#define VARNEK_BASE_ELEMENT_H

#include "ivrel_base_model.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new object (one reference, the caller's) over the kernel base element,
 * which it takes with a reference of its own; NULL makes a new kernel base
 * element without name.  It belongs to no structure.  NULL with AO_NO_MEMORY
 * when the record cannot be made, with AO_EVENT when the kernel base element
 * cannot be made, with AO_WRONG_OBJECT ("expected: BE, input: %d") for
 * another kind of object. */
VARNEK_API BaseElement *BaseElement_Create(BaseElem *element) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one gives
 * back the kernel base element (and a structure the object is still bound
 * to) and frees the object.  False only for a missing or wrong object. */
VARNEK_API ivbool BaseElement_Delete(BaseElement *element) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool BaseElement_IncreaseRef(BaseElement *element) VARNEK_NOEXCEPT;
/* The print operation: traces "Base Element: %s (%p)\n" with the kernel base
 * element's name; true.  A missing object traces "No object expect
 * BaseElement.\n", a wrong one "Wrong object type %s.\n" with the argument
 * check's text; above trace level 20 both are also reported (AO_NO_OBJECT,
 * AO_WRONG_OBJECT); false. */
VARNEK_API ivbool BaseElement_Print(BaseElement *element) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over the
 * same kernel base element, taken with a reference, bound to no structure.
 * NULL with AO_NO_MEMORY. */
VARNEK_API BaseElement *BaseElement_Copy(BaseElement *element) VARNEK_NOEXCEPT;
/* Binds the object to the structure (NULL: none): takes a reference on the
 * new structure and gives back the one on the old; the same structure again
 * changes nothing.  True; false for a missing or wrong object or a structure
 * argument of another kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool BaseElement_SetBaseStructure(BaseElement *element, BaseStructure *structure) VARNEK_NOEXCEPT;
/* The kernel base element with a new reference for the caller (releaseRef);
 * NULL for a missing or wrong object. */
VARNEK_API BaseElem *BaseElement_GetAoBaseElem(BaseElement *element) VARNEK_NOEXCEPT;
/* The base attributes whose names match the pattern (NULL: all; the pattern
 * is taken in lower case, "*" and "?" as wildcards), as a new object list
 * (ObjectListDelete) of new BaseAttribute objects, each bound to this
 * element and with one reference for the list, in the base model's order;
 * two calls give different objects over the same kernel base attributes.
 * NULL with AO_EVENT after the cause: the kernel's report when no base
 * attribute matches, AO_NO_MEMORY when an object cannot be made.  Traced: entry at
 * level 3, the element and "pattern: %s\n" at 5, the result at 4. */
VARNEK_API ObjectList *BaseElement_GetAttributes(BaseElement *element, const char *pattern) VARNEK_NOEXCEPT;

/* ---- getters ----
 *
 * Unless a routine says otherwise, each is traced: the entry line
 * "<operation>()\n" above level 2, the element's print line and the
 * argument ("pattern: %s\n", "relShip: %d\n", "relType: %d\n") above level
 * 4, and from level 4 the return line "Return <operation>(): " with the
 * result (%d for codes and flags, %s for texts, a list's print line).
 * Every failure after the argument check ends with AO_EVENT after its
 * cause.  Relationship codes are the ODS_* codes of varnek_ods_records.h,
 * relation types ODS_FATHER_CHILD, ODS_INFO, ODS_INHERITANCE. */

/* The base element's name, which is its ASAM ODS base type ("AoTest"), a
 * new text (free()).  NULL with AO_EVENT after AO_NO_MEMORY. */
VARNEK_API char *BaseElement_GetType(BaseElement *element) VARNEK_NOEXCEPT;
/* True for an element without father (the environment's base element
 * among them) and for one whose father is the environment's base element
 * (id 1); false for any other, and for a missing or wrong object. */
VARNEK_API ivbool BaseElement_IsTopLevel(BaseElement *element) VARNEK_NOEXCEPT;
/* The names of the base attributes BaseElement_GetAttributes selects, a
 * new string list (StringListDelete).  NULL with AO_EVENT after the
 * kernel's report when no base attribute matches, after AO_NO_MEMORY. */
VARNEK_API StringList *BaseElement_ListAttributes(BaseElement *element, const char *pattern) VARNEK_NOEXCEPT;
/* One entry per base reference of the element, in the base model's order:
 * the relation object that the element's structure keeps for it (a
 * reference for the list; ObjectListDelete).  An element bound to no
 * structure (made over a kernel element, or taken from a base relation)
 * gets a list of empty entries.  A list of count 0 for an element without
 * base references.  NULL with AO_EVENT after AO_NO_MEMORY or a failure of
 * the structure's cache. */
VARNEK_API ObjectList *BaseElement_GetAllRelations(BaseElement *element) VARNEK_NOEXCEPT;
/* The relation objects of the element's structure, in the base model's
 * order, for the base references of that relation type; the list's count
 * is the number found (0 for an element bound to no structure).  NULL with
 * AO_EVENT as BaseElement_GetAllRelations. */
VARNEK_API ObjectList *BaseElement_GetRelationsByType(BaseElement *element, int32_t relType) VARNEK_NOEXCEPT;
/* New BaseElement objects, bound to no structure, over the target elements
 * of the base references whose relationship passes the filter
 * (CheckRelationship: ODS_ALL_REL every one, ODS_INFO_REL ODS_INFO_TO and
 * ODS_INFO_FROM, any other code only itself), in the base model's order; a
 * list of count 0 when none does.  NULL with AO_EVENT after AO_NO_MEMORY. */
VARNEK_API ObjectList *BaseElement_GetRelatedElementsByRelationship(BaseElement *element,
                                                                    int32_t relShip) VARNEK_NOEXCEPT;
/* The names of the same target elements, a new string list
 * (StringListDelete).  The trace file is flushed after the return line. */
VARNEK_API StringList *BaseElement_ListRelatedElementsByRelationship(BaseElement *element,
                                                                     int32_t relShip) VARNEK_NOEXCEPT;
/* The names of the target elements of all base references, a new string
 * list (StringListDelete); not traced. */
VARNEK_API StringList *BaseElement_ListAllRelatedElements(BaseElement *element) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
