/* InstanceElement: one instance of an application element as a client sees
 * it, a reference-counted wrapper around one kernel instance (held with a
 * reference) and, once bound, its ApplicationElement (also held with a
 * reference).  It keeps copies of the instance's id and name and of its
 * element's name, taken when it is made.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "InstanceElement", another object AO_WRONG_OBJECT with "expected:
 * InstanceElement, input: <type code>"; the routine then gives its failure
 * value (false or NULL). */
#ifndef VARNEK_INSTANCE_ELEMENT_H
#define VARNEK_INSTANCE_ELEMENT_H

#include "ivrel_inst_elem.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new unbound object (one reference, the caller's) over the kernel
 * instance, which it takes with a reference of its own, keeping copies of
 * its id, its name and its element's name; NULL makes a new kernel instance
 * without element and keeps nothing.  The base element id is kept as given
 * (-1: not known).  NULL with AO_NO_MEMORY when the record or a copy cannot
 * be made, with AO_EVENT when the new kernel instance cannot be made. */
VARNEK_API InstanceElement *InstanceElement_Create(InstElem *instance, int32_t baseId) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one
 * tears the object down: the kernel instance and the ApplicationElement are
 * given back through the kernel's deferred release (releaseRefThread), the
 * copied names freed.  A call during the tear-down returns true and changes
 * nothing.  False only for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_Delete(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Adds one reference; above trace level 15 traces "InstanceElement_IncreaseRef
 * (%ld) refCount %ld.\n"; true.  False for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_IncreaseRef(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The print operation: traces "InstanceElement: %s ApplElem %s iid %s (%p)\n"
 * with the instance's name, its element's name, the kept id and the
 * address, or "InstanceElement: null\n" without kernel instance; true.  A
 * missing object traces "No object, expect InstanceElement.\n", a wrong one
 * "Wrong object type %s.\n" with the argument check's text; above trace
 * level 20 both are also reported (AO_NO_OBJECT, AO_WRONG_OBJECT); false. */
VARNEK_API ivbool InstanceElement_Print(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The copy operation: a new object (one reference, the caller's) over a
 * copy of the kernel instance (IE_Copy), bound to the same
 * ApplicationElement (a reference taken) with the same base element id; the
 * id, the names and the flags are not copied.  NULL with AO_NO_MEMORY when
 * the record cannot be made, with AO_EVENT when the kernel copy fails. */
VARNEK_API InstanceElement *InstanceElement_Copy(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Binds the object to the element (NULL: none): the same element again
 * changes nothing; otherwise the reference on the old element is given back
 * and the new one taken.  When the new element's kernel element differs
 * from the kernel instance's element, the instance is moved to it
 * (IE_SetApplElem, whose result is returned) and the base element id
 * becomes that element's.  Above trace level 15 traces
 * "InstanceElement_SetApplicationElement new appl elem %ld, for instance
 * with Id %ld.\n".  True; false for a missing or wrong object or an element
 * argument of another kind (AO_WRONG_OBJECT), nothing changed. */
VARNEK_API ivbool InstanceElement_SetApplicationElement(InstanceElement *instance,
                                                        ApplicationElement *element) VARNEK_NOEXCEPT;
/* The kernel instance with a new reference for the caller (releaseRef);
 * NULL for a missing or wrong object and for an object without one. */
VARNEK_API InstElem *InstanceElement_GetAoInstElem(InstanceElement *instance) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
