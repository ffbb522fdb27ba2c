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

#include "ivrel_appl_elem.h"
#include "ivrel_object_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new element object (one reference, the caller's), unbound, over the
 * kernel element, which it takes with a reference of its own; NULL makes a
 * new kernel element without name and base element.  Above trace level 12
 * traces "ApplicationElement_Create aeObj = %s (%p)\n".  NULL with
 * AO_NO_MEMORY when the record cannot be made, with AO_EVENT when the new
 * kernel element cannot be made. */
VARNEK_API ApplicationElement *ApplicationElement_Create(ApplElem *element) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one
 * tears the object down: its structure and its kernel element are given
 * back.  A call during the tear-down returns true and changes nothing.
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

IVREL_EXTERN_C_END

#endif
