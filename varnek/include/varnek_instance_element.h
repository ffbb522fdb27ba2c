/* InstanceElement: one instance of an application element as a client sees
 * it, a reference-counted wrapper around one kernel instance (held with a
 * reference) and, once bound, its ApplicationElement (also held with a
 * reference).  It keeps copies of the instance's id and name and of its
 * element's name, taken when it is made.  A pooled object (in-pool mark) is
 * held by its element's instance pool with a reference of the pool's.
 *
 * Every routine first checks its object: a missing one reports AO_NO_OBJECT
 * with "InstanceElement", another object AO_WRONG_OBJECT with "expected:
 * InstanceElement, input: <type code>"; the routine then gives its failure
 * value (false or NULL). */
#ifndef VARNEK_INSTANCE_ELEMENT_H
#define VARNEK_INSTANCE_ELEMENT_H

#include "ivrel_identifier.h"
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
/* The delete operation: gives back one reference; true.  The object is torn
 * down when only its submatrix links still refer to it: the copied names
 * are freed, the links deleted, the kernel instance given back through the
 * kernel's deferred release (releaseRefThread), and a bound object first
 * leaves its element's pool (when marked in pool) and then gives the
 * element back the same way.  A call during the tear-down returns true and changes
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
 * changes nothing; otherwise the old element is cleared from the object,
 * asked to drop it from its pool (ApplicationElement_RemoveInstanceFromPool)
 * and its reference given back, and the new one taken.  When the new element's kernel element differs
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

/* The traced form of InstanceElement_Delete: "InstanceElement_Delete()\n"
 * above trace level 2, the object above 4, "Return InstanceElement_Delete():
 * %d\n" from 4; its result. */
VARNEK_API ivbool InstanceElement_Delete_E(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The interface's destroy: a pooled object (in-pool mark) is taken out of
 * its element's pool and the removal's result returned; otherwise true.  No
 * reference of the caller is given back.  Traced
 * ("InstanceElement_Destroy()\n", "Return InstanceElement_Destroy():
 * %d\n").  False for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_Destroy(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Unless the object is being torn down: for an instance of an AoMeasurement
 * element (base 3) the submatrices' values are marked unloaded
 * (IE_UnLoadSubMats).  Above trace level 12 traces the call.  True; false
 * for a missing or wrong object. */
VARNEK_API ivbool InstanceElement_Close(InstanceElement *instance) VARNEK_NOEXCEPT;
/* Sets the in-pool mark from bit 0 of `flag`; true.  False for a missing or
 * wrong object. */
VARNEK_API ivbool InstanceElement_SetInPool(InstanceElement *instance, int32_t flag) VARNEK_NOEXCEPT;
/* Keeps the object and its element's kernel pool on one kernel instance for
 * its id: an instance dropped from the pool is put back; a pooled instance
 * that waits for delete is replaced by the object's; another pooled live
 * instance is adopted by an unchanged object, and replaced by the object's
 * own when that holds unsaved changes.  Nothing for an instance without id
 * or element.  True (false only for a missing or wrong object). */
VARNEK_API ivbool InstanceElement_Rebind(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The id of the session the object's element belongs to, stored as the
 * calling thread's session id (ThreadSetSessionId); 0 when the object is
 * unbound or its element has no structure or session (nothing stored), and
 * for a missing or wrong object. */
VARNEK_API int32_t InstanceElement_MarkSessionId(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The ApplicationElement with a new reference for the caller; traced.  NULL
 * with AO_EVENT for an unbound object. */
VARNEK_API ApplicationElement *InstanceElement_GetApplicationElement(InstanceElement *instance) VARNEK_NOEXCEPT;
/* A new text (caller frees) with the instance's ASAM path (IE_GetAsamPath);
 * traced.  NULL after the kernel's report and AO_EVENT. */
VARNEK_API char *InstanceElement_GetAsamPath(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The base element number of the instance's element (a kept -1 is replaced
 * by the kernel instance's first); -1 for a missing or wrong object. */
VARNEK_API int32_t InstanceElement_GetBeId(InstanceElement *instance) VARNEK_NOEXCEPT;
/* A new T_LONGLONG (caller frees) with the instance's 64-bit id (read from
 * the kernel instance while the kept one is 0); traced ("Return
 * InstanceElement_GetId(): %s\n" with the id in decimal).  NULL with
 * AO_NO_MEMORY, then AO_EVENT. */
VARNEK_API T_LONGLONG *InstanceElement_GetId(InstanceElement *instance) VARNEK_NOEXCEPT;
/* A new text (caller frees) with the instance's name; "" for an instance
 * without name when no error was recorded.  The kernel element is attached
 * to the calling thread for the call.  Traced.  NULL after a report: the
 * kernel's (then AO_EVENT), AO_NO_MEMORY. */
VARNEK_API char *InstanceElement_GetName(InstanceElement *instance) VARNEK_NOEXCEPT;
/* The compare operation of an instance pool: the order of the two objects'
 * whole 64-bit instance ids (IE_CompareId of the second's kernel instance
 * against the first's): below 0 when the second id is smaller, 0 for the
 * same id, above 0 when it is larger.  The kept ids are filled first.  -999
 * after AO_NO_OBJECT ("Instance element") or AO_WRONG_OBJECT ("Expected:
 * InstanceElement, input: %d"). */
VARNEK_API int32_t InstanceElement_IdCompare(void *first, void *second) VARNEK_NOEXCEPT;
/* A new T_LONGLONG (caller frees): the second element's id minus the
 * first's as a 64-bit number, or, for one element, the second instance id
 * minus the first; 0 means the same instance.  Traced.  NULL after a report:
 * AO_NO_OBJECT ("Instance element"), AO_WRONG_OBJECT ("Expected:
 * InstanceElement, input: %d"), an unbound object or an instance without id
 * (AO_EVENT), AO_NO_MEMORY. */
VARNEK_API T_LONGLONG *InstanceElement_Compare(InstanceElement *first, InstanceElement *second) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
