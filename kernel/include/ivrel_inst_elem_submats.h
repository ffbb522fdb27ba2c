/* The measurement objects of instances: the submatrices of a measurement
 * instance (base element AoMeasurement, 3) with their loading, their getters
 * and its access window; the local columns of a measurement quantity; the
 * submatrix of an AoSubmatrix instance (38) and the local column of an
 * AoLocalColumn instance (39).
 *
 * A missing instance reports AO_NO_OBJECT ("Instance element"), another kind
 * AO_WRONG_OBJECT ("expected: IE, input: %d"; IE_PrepareSubMat "Expected: IE,
 * input: %d"), a missing submatrix argument AO_NO_OBJECT ("Sub matrix"); the
 * routine then answers false, 0 or NULL.  The routines that want a
 * measurement report an instance without element as AO_NO_APPLELEM, an
 * element without base element as AO_NO_BASEELEM ("Application element:
 * %s"), one of another base element as AO_NO_MEA_BASEELEM ("Application
 * element: %s").  A measurement that still has no submatrices after loading
 * reports AO_NO_SUBMAT ("Measurement instance with Id %s").
 *
 * "Loads" below: while the instance has no submatrix collection, the
 * local-column elements of its environment are attached to the calling thread
 * (ENV_AttachLocalColumnApplElems) and the driver is asked to load the
 * instance (AE_LoadObject), which it answers with IE_AddSubMat or
 * IE_AddSubMatCheck; a refused load reports AO_EVENT.  The submatrix
 * collection is attached to the calling thread while it is read. */
#ifndef IVREL_INST_ELEM_SUBMATS_H
#define IVREL_INST_ELEM_SUBMATS_H

#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object_list.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"

IVREL_EXTERN_C_BEGIN

/* ---- filling (for storage drivers) ---------------------------------------- */

/* Appends the submatrix to the measurement's submatrix collection "smObj"
 * (made on first use): byRef nonzero the submatrix itself with a reference,
 * 0 a copy (SM_Copy); the appended one takes the instance as its measurement
 * instance (SM_SetInstElem).  True when added; AO_NO_SUBMAT and false when
 * the collection cannot be made or take it. */
IVREL_API ivbool IE_AddSubMat(InstElem *instance, SubMat *submatrix, ivbool byRef) IVREL_NOEXCEPT;
/* As IE_AddSubMat, but only a submatrix that is not in the collection yet
 * (that very object) is appended, after the trace line "IE_AddSubMatCheck
 * add submatrix %p to ieObj %p" from debug level 1; its measurement
 * instance is not set.  A submatrix there already: AO_EVENT, false. */
IVREL_API ivbool IE_AddSubMatCheck(InstElem *instance, SubMat *submatrix, ivbool byRef) IVREL_NOEXCEPT;
/* Gives the measurement an empty submatrix collection when it has none
 * (left to no thread).  True when the instance is a measurement and has a
 * collection afterwards; the element reports as above, then AO_EVENT,
 * false. */
IVREL_API ivbool IE_PrepareSubMat(InstElem *instance) IVREL_NOEXCEPT;
/* Has the driver load the submatrices of a stored instance once: an
 * instance without id, a new one and one loaded already need nothing
 * (true).  The local-column elements are attached, the root object above
 * the environment makes room in its local-column budget for the instance
 * (AC_CheckLocalColumnMemory), then the driver loads it (AE_LoadObject) and
 * the instance is marked loaded.  False with AO_EVENT when a step fails
 * (the mark stays clear, so the next call asks again). */
IVREL_API ivbool IE_LoadSubMats(InstElem *instance) IVREL_NOEXCEPT;
/* Drops the submatrices of a measurement that has some and is not new
 * (IE_IsNew: neither marked new nor without id): from the
 * last on each is unloaded (SM_UnLoad), taken out, loses its measurement
 * instance, its own AoSubmatrix instance lets go of it when it stands for
 * it (IE_SetSourceObj with NULL), and it is given back through the delete
 * thread; then the collection goes the same way and the loaded mark is
 * cleared, so that the next getter loads them again (a column instance
 * keeps its column, which the next submatrix of its AoSubmatrix instance
 * takes over).  True (at once for any other instance). */
IVREL_API ivbool IE_ClearSubMat(InstElem *instance) IVREL_NOEXCEPT;

/* ---- lists and getters ------------------------------------------------------ */

/* A new object list (ObjectListDelete) of the measurement's submatrices, in
 * order, each with a reference.  Loads; when the driver gives none, the
 * submatrices are found through the model: every element of base
 * AoSubmatrix that is not virtual lists its instances related to this one
 * (its selection state saved and restored) and each gives its submatrix
 * (IE_GetSubMatFromInstElem, which files it under this instance).  NULL
 * when there is still no collection, after AO_EVENT when the list cannot be
 * made, and after the element's report (AO_NO_MEA_BASEELEM for another
 * element). */
IVREL_API ObjectList *IE_ListSubMats(InstElem *instance) IVREL_NOEXCEPT;
/* A new string list (StringListDelete) of new copies of the names of the
 * measurement's submatrices that match the pattern with wildcards, in
 * order.  Loads; still none: AO_NO_SUBMAT, NULL.  NULL without a report when
 * none matches; with AO_NO_VALUES_ARRAY for an empty collection; with
 * AO_NO_MEMORY or AO_EVENT (a nameless match) when the list cannot be
 * filled. */
IVREL_API StringList *IE_ListSubMatNames(InstElem *instance, const char *pattern) IVREL_NOEXCEPT;
/* The measurement's submatrix at the position (from 0) with a reference.
 * Loads, also for a new instance; no collection: AO_NO_SUBMAT; nothing at
 * the position: AO_EVENT; NULL. */
IVREL_API SubMat *IE_GetSubMat(InstElem *instance, int32_t position) IVREL_NOEXCEPT;
/* The measurement's first submatrix of that 64-bit id (SM_GetId): byRef
 * nonzero the submatrix with a reference, 0 a new copy (SM_Copy).  Loads
 * unless the instance is new.  No match: NULL without a report; no
 * collection: NULL, silently for a new instance, else AO_NO_SUBMAT. */
IVREL_API SubMat *IE_GetSubMatById(InstElem *instance, uint32_t idLow, uint32_t idHigh, ivbool byRef) IVREL_NOEXCEPT;
/* The measurement's first submatrix of exactly that name (SM_CompareName
 * mode 0), itself with a reference or a copy as IE_GetSubMatById.  Loads
 * unless the instance is marked new or has no id.  No match: NULL, silently
 * for a new instance, else AO_NOT_FOUND ("Subamtrix %s at measurement
 * instance %s with Id %s").  No collection: NULL, silently for a new
 * instance, AO_NOT_FOUND ("Subamtrix %s at NEW measurement instance %s")
 * for one without id, else AO_NO_SUBMAT. */
IVREL_API SubMat *IE_GetSubMatByName(InstElem *instance, const char *name, ivbool byRef) IVREL_NOEXCEPT;
/* The measurement's first submatrix whose maximum number of points
 * (SM_GetMaxNumberOfPoints) equals the number, with a reference.  Loads,
 * also for a new instance.  No match: NULL without a report; no collection:
 * NULL, silently for a new instance, else AO_NO_SUBMAT. */
IVREL_API SubMat *IE_GetSubMatByNumberOfValues(InstElem *instance, int32_t numberOfPoints) IVREL_NOEXCEPT;
/* The number of submatrices, 0 when there are none; a measurement loads
 * first, another instance is not reported. */
IVREL_API int32_t IE_GetSubMatCount(InstElem *instance) IVREL_NOEXCEPT;
/* The position (from 0) of that very submatrix among the measurement's
 * submatrices, without loading.  -1 when it is not among them and after
 * every report (another element: AO_NO_MEA_BASEELEM; no collection:
 * AO_NO_SUBMAT), so that a failure is never taken for the first place. */
IVREL_API int32_t IE_GetSubMatPos(InstElem *instance, SubMat *submatrix) IVREL_NOEXCEPT;
/* The submatrix collection itself with a reference (releaseRef), or NULL
 * without a report; nothing is loaded. */
IVREL_API Collection *IE_GetAvailableSubMatPool(InstElem *instance) IVREL_NOEXCEPT;
/* The first point and the number of points of the instance's access window
 * (the window last given to all its submatrices through SetAccess).  A
 * measurement without submatrix collection has the driver load it first
 * (AE_LoadObject, the local-column elements not attached); an instance
 * still without collection: AO_NO_SUBMAT, 0. */
IVREL_API int32_t IE_GetFirstPoint(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API int32_t IE_GetNumberOfPoints(InstElem *instance) IVREL_NOEXCEPT;

/* ---- columns of a measurement quantity ---------------------------------------- */

/* A new object list (ObjectListDelete) of the local columns, each with a
 * reference, whose measurement quantity id (LC_GetMeasurementQtyId) is the
 * id of the measurement-quantity instance, taken from every submatrix of
 * the quantity's father (the measurement, IE_GetFather; IE_ListSubMats) in
 * submatrix order, then column order.  NULL with AO_EVENT when the quantity
 * has no father or id, or no column belongs to it; AO_NO_MEMORY when memory
 * runs out. */
IVREL_API ObjectList *IE_ListRelatedColumnsFromMeq(InstElem *quantity) IVREL_NOEXCEPT;

/* ---- the objects of instances ---------------------------------------------------- */

/* The submatrix of an AoSubmatrix instance, with a reference for the caller.
 * Another base element: AO_NO_SUB_BASEELEM, NULL.  The instance's source
 * object when it has one.  Otherwise, under the measurement the instance
 * refers to (its held target, else its id looked up in every element of
 * base AoMeasurement; the lookup becomes the target) and whose submatrices
 * are loaded for a stored pair: the first submatrix whose unique id is the
 * instance's id, or, for an instance without id, whose name is the
 * instance's.  None there: a new submatrix is made, of the id the
 * instance's name reads as a decimal number (else the measurement's count
 * of submatrices plus 1), named like the instance, of its unique id and its
 * "number_of_rows", added to the measurement (IE_AddSubMat) and paired with
 * the instance (source object and own instance, when the instance has no
 * source object yet); the columns of its AoLocalColumn successors
 * (IE_GetLocalColumnFromInstElem) that it lacks move into it from the
 * submatrices that held them.  While the calling thread makes the
 * instance's submatrix (the count may load the measurement's submatrices
 * through the driver, which asks for this instance's), a lookup for the
 * same instance makes none: it answers what the measurement holds of that
 * unique id or name, else NULL as below, so that one submatrix stands for
 * the instance.  A stored instance without measurement
 * reports AO_IMPLEMENTATION_PROBLEM ("Unable to find parent measurement for
 * submatrix").  Nothing found or made: NULL, silently for a new instance,
 * else AO_NOT_FOUND ("Submatrix from instance"). */
IVREL_API SubMat *IE_GetSubMatFromInstElem(InstElem *instance) IVREL_NOEXCEPT;
/* The local column of an AoLocalColumn instance, with a reference for the
 * caller.  Another base element: AO_NO_LCC_BASEELEM, NULL.  The instance's
 * source object when it has one.  Otherwise found: the column bound to the
 * instance's "values" attribute; the column named like the instance in the
 * submatrix of the AoSubmatrix instance it refers to, or in the submatrix
 * of that name of that instance's measurement; the column named like the
 * instance in the submatrix named like that AoSubmatrix instance under the
 * father of the measurement quantity it refers to (a found column takes the
 * instance's id).  Else made, named like the instance, with its id, in the
 * submatrix named like the AoSubmatrix instance of that instance's
 * measurement (or that instance's own submatrix): its data type from the
 * quantity's "datatype", its values, unit, sequence representation,
 * independent flag, generation parameters, flags and global flag from the
 * attributes of those base names (each attribute the column takes over is
 * bound to it), the quantity as its measurement quantity, loadable when the
 * instance is stored and the driver loads columns (driver selection 0x200);
 * it is left to no thread, and its root object's budget makes room for it.
 * The found or made column becomes the instance's source object (when it
 * has none) and the instance its own instance (LC_SetVirtualInstElem).  A
 * stored instance whose submatrix cannot be found reports
 * AO_IMPLEMENTATION_PROBLEM ("Unable to find parent submatrix for
 * localcolumn").  Nothing found or made: NULL, silently for a new instance,
 * else AO_NOT_FOUND ("Local column from instance %s with Id %s"). */
IVREL_API LocalColumn *IE_GetLocalColumnFromInstElem(InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
