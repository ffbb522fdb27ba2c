/* Instance elements (kernel object type 1014): the instances of an
 * application element held in kernel memory.
 *
 * The routines that take an instance report AO_NO_OBJECT for a missing
 * instance and AO_WRONG_OBJECT for another kind, and then return false, NULL
 * or an id of 0. */
#ifndef IVREL_INST_ELEM_H
#define IVREL_INST_ELEM_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

typedef struct InstElem InstElem;
typedef struct InstAttr InstAttr;

/* A new instance with one reference, the caller's, of the element (a
 * reference to it is kept), or an empty instance without element; its id is 0
 * until set.  NULL after AO_NO_MEMORY. */
IVREL_API InstElem *IE_Create(ApplElem *element) IVREL_NOEXCEPT;
/* Gives back one reference; the last one destroys the instance, giving back
 * its element's reference.  In multi-threaded mode, once the delete thread
 * runs, another thread hands that last reference to it (releaseRefThread).
 * True, also for an instance already being destroyed. */
IVREL_API ivbool IE_Delete(InstElem *instance) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool IE_IncreaseRef(InstElem *instance) IVREL_NOEXCEPT;

/* The instance's 64-bit id; both words 0 while it is not known. */
IVREL_API T_LONGLONG IE_GetId(InstElem *instance) IVREL_NOEXCEPT;
/* Gives the instance a new id; true. */
IVREL_API ivbool IE_SetId(InstElem *instance, T_LONGLONG id) IVREL_NOEXCEPT;
/* The instance's element with a reference for the caller (given back with
 * releaseRef); NULL without a report when it has none. */
IVREL_API ApplElem *IE_GetApplElem(InstElem *instance) IVREL_NOEXCEPT;

/* Appends the attribute to the instance's attribute collection (made on
 * first use) with the collection's by-reference flag (nonzero: the attribute
 * itself with a reference; 0: a copy, which needs a copy operation the
 * attribute does not have yet), then makes the instance its owner
 * (IA_SetInstElem: the attribute holds a reference to the instance and
 * leaves a previous owner's collection).  Each attribute in the collection
 * holds the instance, so the instance is destroyed when only its attributes
 * still hold it; its teardown frees them.  True when stored; false after the
 * report of a bad instance or attribute (AO_NO_OBJECT "Instance attribute",
 * AO_WRONG_OBJECT "expected: IA, input: %d"), or with AO_EVENT when the
 * collection cannot be made or take the attribute or the owner cannot be
 * set. */
IVREL_API ivbool IE_AddAttribute(InstElem *instance, InstAttr *attribute, ivbool byRef) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
