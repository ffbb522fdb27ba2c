/* Measurements and submatrices: InstanceElement objects of base elements
 * AoMeasurement (3) and AoSubmatrix (38), whose measurement data a client
 * reaches through these routines: the value matrix of a measurement (one
 * submatrix, or the merge of all its submatrices on their common
 * independent column) or of a submatrix, and the columns of a submatrix.
 *
 * Each routine traces entry and result and first checks its instance: a
 * missing one reports AO_NO_OBJECT ("Measurement" or "SubMatrix"), another
 * object AO_WRONG_OBJECT ("expected: InstanceElement, input: %d").  An
 * instance whose element cannot be had reports AO_NO_APPLELEM ("For
 * instance of Measurement" / "For instance of SubMatrix"); one of another
 * base element AO_NO_MEA_BASEELEM or AO_NO_SUB_BASEELEM.  The local-column
 * elements of the environment are attached to the calling thread for the
 * call.  With the kernel's instance cache off, the instance is fetched
 * again from its element first and the stored measurement-data instances
 * of the environment are dropped, so that the store is asked again. */
#ifndef VARNEK_MEASUREMENT_H
#define VARNEK_MEASUREMENT_H

#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new value matrix (one reference, the caller's) over the measurement.
 * One submatrix: its rows with the identity row map.  Several: every
 * submatrix must have exactly one independent local column, all of one
 * measurement quantity, else AO_MORE_INDEP_CHANNEL ("Instance of
 * AoMeasurement with id %ld and name %s") and NULL; the rows are then the
 * merge of the submatrices on that column (ValueMatrix).  A measurement with
 * submatrix links: AO_NOT_IMPLEMENTED ("Submatrix links at GetValueMatrix"),
 * NULL; without submatrices: AO_NO_SUBMAT, NULL; a failed fill: the
 * matrix is deleted, NULL. */
VARNEK_API ValueMatrix *Measurement_GetValueMatrix(InstanceElement *measurement) VARNEK_NOEXCEPT;
/* A new value matrix (one reference, the caller's) over the submatrix
 * instance: its kernel submatrix's rows with the identity row map.  NULL
 * after the reports, then AO_EVENT. */
VARNEK_API ValueMatrix *SubMatrix_GetValueMatrix(InstanceElement *submatrix) VARNEK_NOEXCEPT;
/* A new object list (ObjectListDelete) of new Column objects, one per local
 * column of the submatrix whose name matches the pattern (NULL or "*": all)
 * and which has a measurement quantity, in column order, each given the
 * instance's ApplicationStructure; no value matrix pools them.  A listing
 * that matches nothing gives a list of count 0.  NULL after the reports
 * (no kernel submatrix, a refused listing, AO_NO_MEMORY). */
VARNEK_API ObjectList *SubMatrix_GetColumns(InstanceElement *submatrix, const char *pattern) VARNEK_NOEXCEPT;
/* A new string list (StringListDelete) of the names of the columns of
 * SubMatrix_GetColumns, in order.  No column, or a failed listing: AO_EVENT
 * and NULL. */
VARNEK_API StringList *SubMatrix_ListColumns(InstanceElement *submatrix, const char *pattern) VARNEK_NOEXCEPT;

/* ---- submatrix links ------------------------------------------------------------
 *
 * The link routines check the instance as above; an instance whose element
 * cannot be had reports AO_EVENT, one of another base element
 * AO_NO_MEA_BASEELEM.  They neither attach nor refresh anything. */

/* A new link (SMatLink_Create) over the measurement, appended to the
 * measurement's link collection "SubMatLink" (made with the first link),
 * which holds a reference of its own; the caller receives the creation
 * reference.  The link's reference on the measurement counts as the
 * measurement's own while the link is in the collection.  NULL after the
 * checks' reports, AO_NO_MEMORY, or AO_EVENT when the link cannot be
 * entered (it is deleted then). */
VARNEK_API SMatLink *Measurement_CreateSMatLink(InstanceElement *measurement) VARNEK_NOEXCEPT;
/* A new object list (ObjectListDelete) of the measurement's links in order,
 * each with a reference for the caller.  Without links: AO_NO_SMATLINK and a
 * list of count 0.  NULL after the checks' reports, or AO_EVENT when the
 * list cannot be made. */
VARNEK_API ObjectList *Measurement_GetSMatLinks(InstanceElement *measurement) VARNEK_NOEXCEPT;
/* Takes the link out of the measurement's link collection, which gives back
 * its reference; the answer of that removal (true).  From then on the
 * link's reference on the measurement is an ordinary one, given back when
 * the link goes.  A link not in the collection (also NULL) reports the
 * warning AO_NOT_FOUND "SubMatLink to delete." and gives true; so does a
 * measurement without links, without a report.  False after the checks'
 * reports. */
VARNEK_API ivbool Measurement_DeleteSMatLink(InstanceElement *measurement, SMatLink *link) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
