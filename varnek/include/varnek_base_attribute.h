/* BaseAttribute: one base attribute of the ASAM ODS base model as a client
 * sees it.  It wraps one kernel base attribute (held with a reference) and
 * knows the BaseElement object it was asked from (held with a reference
 * while bound).  Base attributes are made anew on each request.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "BaseAttribute", another object AO_WRONG_OBJECT with "expected:
 * BaseAttribute, input: <type code>"; the routine then gives its failure
 * value (false or NULL).  Counts are atomic. */
#ifndef VARNEK_BASE_ATTRIBUTE_H
#define VARNEK_BASE_ATTRIBUTE_H

#include "ivrel_base_model.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new object (one reference, the caller's) over the kernel base attribute,
 * which it takes with a reference of its own; NULL makes a new kernel base
 * attribute without name.  Bound to no base element.  NULL with AO_NO_MEMORY
 * when the record cannot be made, with AO_EVENT when the kernel base
 * attribute cannot be made, with AO_WRONG_OBJECT ("expected: BA, input: %d")
 * for another kind of object. */
VARNEK_API BaseAttribute *BaseAttribute_Create(BaseAttr *attribute) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one gives
 * back the kernel base attribute, then the base element object, and frees
 * the object.  False only for a missing or wrong object. */
VARNEK_API ivbool BaseAttribute_Delete(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool BaseAttribute_IncreaseRef(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* The print operation: traces "Base Attribute: %s (%p)\n" with the kernel
 * base attribute's name; true.  A missing object traces "No objectexpect
 * BaseAttribute.\n", a wrong one "Wrong object type %s.\n" with the argument
 * check's text; above trace level 20 both are also reported (AO_NO_OBJECT,
 * AO_WRONG_OBJECT); false. */
VARNEK_API ivbool BaseAttribute_Print(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over the
 * same kernel base attribute, taken with a reference, bound to no base
 * element.  NULL with AO_NO_MEMORY. */
VARNEK_API BaseAttribute *BaseAttribute_Copy(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* Binds the object to the base element object (NULL: none): takes a
 * reference on the new one and gives back the one on the old; the same
 * element again changes nothing.  True; false for a missing or wrong object
 * or an element argument of another kind (AO_WRONG_OBJECT), nothing
 * changed. */
VARNEK_API ivbool BaseAttribute_SetBaseElement(BaseAttribute *attribute, BaseElement *element) VARNEK_NOEXCEPT;
/* The kernel base attribute with a new reference for the caller
 * (releaseRef); NULL for a missing or wrong object. */
VARNEK_API BaseAttr *BaseAttribute_GetAoBaseAttr(BaseAttribute *attribute) VARNEK_NOEXCEPT;

/* ---- getters ----
 *
 * Each is traced: the entry line "<operation>()\n" above level 2, the
 * attribute's print line above level 4, and from level 4 the return line
 * "Return <operation>(): " with the result (%d for flags, %s for the name
 * and the data type's name, an object's print line). */

/* The base attribute's name, a new text (free()).  NULL with AO_EVENT after
 * the kernel's report (no name, AO_NO_MEMORY). */
VARNEK_API char *BaseAttribute_GetName(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* The data type code: DT_LONGLONG for the base attribute "id" (any case),
 * whatever type the base model gives it; else the base model's.  DT_UNKNOWN
 * (0) for a missing or wrong object. */
VARNEK_API DataType BaseAttribute_GetDataType(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* The obligatory and the unique mark; false for a missing or wrong
 * object. */
VARNEK_API ivbool BaseAttribute_IsObligatory(BaseAttribute *attribute) VARNEK_NOEXCEPT;
VARNEK_API ivbool BaseAttribute_IsUnique(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* A new BaseElement object (one reference for the caller), bound to no
 * structure, over the base element the attribute belongs to.  NULL with
 * AO_EVENT after AO_NO_BASEELEM ("Base attribute <name>") for an attribute
 * of no base element, after AO_NO_MEMORY. */
VARNEK_API BaseElement *BaseAttribute_GetBaseElement(BaseAttribute *attribute) VARNEK_NOEXCEPT;
/* A new EnumerationDefinition object (one reference for the caller),
 * bound to no application structure, over the base model's enumeration
 * that the DT_ENUM attribute names, as the root object of the structure of
 * the attribute's base element holds it.  NULL with AO_EVENT after: the
 * kernel's warning for an attribute of another data type or without
 * enumeration name, AO_NO_OBJECT ("BaseStructure") for an attribute whose
 * base element object belongs to no structure, AO_NOT_FOUND ("Enumeration
 * Definition with name <name>") for an enumeration the root does not hold,
 * AO_NO_MEMORY. */
VARNEK_API EnumerationDefinition *BaseAttribute_GetEnumerationDefinition(BaseAttribute *attribute) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
