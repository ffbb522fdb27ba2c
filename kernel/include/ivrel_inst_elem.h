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

IVREL_EXTERN_C_END

#endif
