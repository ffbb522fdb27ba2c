/* Application elements (kernel object type 1001): the elements of an
 * environment's application model. */
#ifndef IVREL_APPL_ELEM_H
#define IVREL_APPL_ELEM_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct ApplElem ApplElem;
struct BaseElem;

/* A new element with a copy of the name (or none) and a reference to the base
 * element (or none); it takes the next serial id and is attached to the
 * creating thread.  NULL after AO_NO_MEMORY. */
IVREL_API ApplElem *AE_Create(const char *name, struct BaseElem *baseElem) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the element when only its own lists
 * still refer to it. */
IVREL_API ivbool AE_Delete(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_IncreaseRef(ApplElem *element) IVREL_NOEXCEPT;
/* Writes the element to the trace. */
IVREL_API ivbool AE_Print(ApplElem *element) IVREL_NOEXCEPT;

/* share nonzero: the element's own text; 0: a new copy the caller frees. */
IVREL_API char *AE_GetName(ApplElem *element, ivbool share) IVREL_NOEXCEPT;
/* 0 when the name matches the key (mode 0 exact, 1 ignoring case, 2
 * wildcard); an unnamed element matches only no key or "*"; -999 on bad input. */
IVREL_API int32_t AE_CompareName(ApplElem *element, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* The element's id; 0 on bad input. */
IVREL_API int32_t AE_GetId(ApplElem *element) IVREL_NOEXCEPT;

/* The thread that owns the element, 0 when free.  No lock of its own. */
IVREL_API uint32_t AE_GetUsedByThread(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetUsedByThread(ApplElem *element, uint32_t threadId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
