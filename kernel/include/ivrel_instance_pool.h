/* The instance pool of an application element: the instances the kernel has
 * loaded or created for it, one reference to each held by the pool.
 *
 * The routines check their element first: a missing one reports AO_NO_OBJECT
 * ("Application element"), another kind AO_WRONG_OBJECT ("expected: AE,
 * input: %d"); the routine then answers NULL. */
#ifndef IVREL_INSTANCE_POOL_H
#define IVREL_INSTANCE_POOL_H

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_collection.h"

IVREL_EXTERN_C_BEGIN

/* The element's pool itself (not a copy) with a reference for the caller,
 * given back with releaseRef; NULL without a report while the element has no
 * pool.  The element is attached to the calling thread unless that thread
 * owns it already. */
IVREL_API Collection *AE_GetPool(ApplElem *element) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
