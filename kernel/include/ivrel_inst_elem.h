/* Instance elements (kernel object type 1014): the instances of an
 * application element held in kernel memory. */
#ifndef IVREL_INST_ELEM_H
#define IVREL_INST_ELEM_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_identifier.h"

IVREL_EXTERN_C_BEGIN

typedef struct InstElem InstElem;

/* A new instance of the element (a reference to it is kept), or an empty
 * instance without element.  NULL after AO_NO_MEMORY. */
IVREL_API InstElem *IE_Create(ApplElem *element) IVREL_NOEXCEPT;
/* Gives back one reference; the last one destroys the instance (on the delete
 * thread once that runs). */
IVREL_API ivbool IE_Delete(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_IncreaseRef(InstElem *instance) IVREL_NOEXCEPT;

/* The instance's 64-bit id; both words 0 while it is not known. */
IVREL_API T_LONGLONG IE_GetId(InstElem *instance) IVREL_NOEXCEPT;
/* Gives the instance a new id; true. */
IVREL_API ivbool IE_SetId(InstElem *instance, T_LONGLONG id) IVREL_NOEXCEPT;
/* The instance's element with a reference for the caller, or none. */
IVREL_API ApplElem *IE_GetApplElem(InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
