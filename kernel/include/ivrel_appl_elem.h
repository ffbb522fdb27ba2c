/* Application elements (kernel object type 1001): the elements of an
 * environment's application model.
 *
 * The routines that take an element report AO_NO_OBJECT for a missing element
 * and AO_WRONG_OBJECT for another kind, and then return false, 0, NULL or
 * -999. */
#ifndef IVREL_APPL_ELEM_H
#define IVREL_APPL_ELEM_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

typedef struct ApplElem ApplElem;
struct BaseElem;

/* A new element with one reference, the caller's, a copy of the name (or
 * none) and a reference of its own to the base element (or none); it takes the
 * next serial id and is attached to the creating thread.  NULL after
 * AO_NO_MEMORY. */
IVREL_API ApplElem *AE_Create(const char *name, struct BaseElem *baseElem) IVREL_NOEXCEPT;
/* Gives back one reference; destroys the element (giving back its base
 * element's reference) when only its own lists still refer to it.  True, also
 * for an element already being destroyed. */
IVREL_API ivbool AE_Delete(ApplElem *element) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool AE_IncreaseRef(ApplElem *element) IVREL_NOEXCEPT;
/* Writes the element to the trace; true.  False on a missing or wrong object
 * (also traced) or when the text cannot be made (AO_NO_MEMORY). */
IVREL_API ivbool AE_Print(ApplElem *element) IVREL_NOEXCEPT;

/* share nonzero: the element's own text (valid while the element lives); 0: a
 * new copy the caller frees.  NULL with AO_EVENT for an element without name
 * or when the copy fails. */
IVREL_API char *AE_GetName(ApplElem *element, ivbool share) IVREL_NOEXCEPT;
/* 0 when the name matches the key (mode 0 exact, 1 ignoring case, 2
 * wildcard), else nonzero (StringCompare); an unnamed element matches only no
 * key or "*" and otherwise gives -999 with AO_NO_NAME; -999 on a missing or
 * wrong object. */
IVREL_API int32_t AE_CompareName(ApplElem *element, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* The element's id; 0 on a missing or wrong object. */
IVREL_API int32_t AE_GetId(ApplElem *element) IVREL_NOEXCEPT;

/* The thread that owns the element, 0 when free (or on a missing or wrong
 * object); the setter stores the id and answers true.  No lock of their own,
 * no attach (object ownership uses them). */
IVREL_API uint32_t AE_GetUsedByThread(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetUsedByThread(ApplElem *element, uint32_t threadId) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
