/* ApplicationAttribute: one attribute of an application element as a client
 * sees it.  It wraps one kernel application attribute (held with a
 * reference) and knows the ApplicationElement that handed it out (held with
 * a reference while bound).  The element makes a new object each time it
 * hands out an attribute; copies and the transaction log refer to the
 * kernel attribute, never to the object.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "ApplicationAttribute", another object AO_WRONG_OBJECT with
 * "expected: ApplicationAttribute, input: <type code>"; the routine then
 * gives its failure value (false or NULL).  Counts are atomic. */
#ifndef VARNEK_APPLICATION_ATTRIBUTE_H
#define VARNEK_APPLICATION_ATTRIBUTE_H

#include "ivrel_appl_attr.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new object (one reference, the caller's) over the kernel attribute,
 * which it takes with a reference of its own; NULL makes a new kernel
 * attribute without name and base attribute.  Bound to no element.  NULL
 * with AO_NO_MEMORY when the record cannot be made, with AO_EVENT when the
 * kernel attribute cannot be made, with AO_WRONG_OBJECT ("expected: AA,
 * input: %d") for another kind of object. */
VARNEK_API ApplicationAttribute *ApplicationAttribute_Create(ApplAttr *attribute) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one gives
 * back the element object, then the kernel attribute, and frees the object.
 * False only for a missing or wrong object. */
VARNEK_API ivbool ApplicationAttribute_Delete(ApplicationAttribute *attribute) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool ApplicationAttribute_IncreaseRef(ApplicationAttribute *attribute) VARNEK_NOEXCEPT;
/* The print operation: traces "Application Attribute: %s (%p)\n" with the
 * kernel attribute's own name ("NULL" for an unnamed one); true.  A missing
 * object traces "No object, expect ApplicationAttribute.\n", a wrong one
 * "Wrong object type %s.\n" with the argument check's text; above trace
 * level 20 both are also reported (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool ApplicationAttribute_Print(ApplicationAttribute *attribute) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over the
 * same kernel attribute, taken with a reference, bound to no element.  NULL
 * with AO_NO_MEMORY. */
VARNEK_API ApplicationAttribute *ApplicationAttribute_Copy(ApplicationAttribute *attribute) VARNEK_NOEXCEPT;
/* Binds the object to the element object (NULL: none): takes a reference on
 * the new element and gives back the one on the old; the same element again
 * changes nothing.  True; false for a missing or wrong object or an element
 * argument of another kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool ApplicationAttribute_SetApplicationElement(ApplicationAttribute *attribute,
                                                             ApplicationElement *element) VARNEK_NOEXCEPT;
/* The kernel attribute with a new reference for the caller (releaseRef);
 * NULL for a missing or wrong object. */
VARNEK_API ApplAttr *ApplicationAttribute_GetAoApplAttr(ApplicationAttribute *attribute) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
