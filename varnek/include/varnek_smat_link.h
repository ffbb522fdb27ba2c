/* SMatLink: a submatrix link of a measurement instance (an InstanceElement
 * of base element AoMeasurement, 3).  A link exists only in this library:
 * it carries nothing but its measurement, which it holds with a reference,
 * and nothing of it is stored.  Links made by Measurement_CreateSMatLink sit
 * in the measurement's link collection, which holds a reference of each; a
 * measurement with links gets no value matrix.
 *
 * The routines check their object: a missing link reports AO_NO_OBJECT with
 * "SMatLink", another object AO_WRONG_OBJECT with "expected: SMatLink,
 * input: <type code>"; the routine then gives its failure value. */
#ifndef VARNEK_SMAT_LINK_H
#define VARNEK_SMAT_LINK_H

#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new link (one reference, the caller's) over the measurement, which it
 * holds with a reference of its own (none for a NULL measurement).  The
 * measurement is not checked and the link is not entered in its
 * collection.  NULL with AO_NO_MEMORY. */
VARNEK_API SMatLink *SMatLink_Create(InstanceElement *measurement) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true, also for a link
 * being torn down.  With the last one the link is freed; a link that still
 * knows its measurement (one never in, or taken out of, the measurement's
 * collection, or a copy) gives its reference on the measurement back then
 * (InstanceElement_Delete).  False for a missing or wrong object. */
VARNEK_API ivbool SMatLink_Delete(SMatLink *link) VARNEK_NOEXCEPT;
/* Adds one reference; true.  False for a missing or wrong object. */
VARNEK_API ivbool SMatLink_IncreaseRef(SMatLink *link) VARNEK_NOEXCEPT;
/* The print operation: traces "SMatLink\n"; true.  A missing object traces
 * "No object type SMatLink.\n" and reports AO_NO_OBJECT, a wrong one
 * "Wrong object type %s.\n" and reports AO_WRONG_OBJECT; false. */
VARNEK_API ivbool SMatLink_Print(SMatLink *link) VARNEK_NOEXCEPT;
/* The copy operation: a new link (one reference, the caller's) over the same
 * measurement with a reference of its own, in no collection.  NULL with
 * AO_NO_MEMORY. */
VARNEK_API SMatLink *SMatLink_Copy(SMatLink *link) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
