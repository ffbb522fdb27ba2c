/* Loading an element's instances through the storage driver, single objects
 * through it, the next free instance id, and dropping stored instances for a
 * reload.
 *
 * The routines check their element first: a missing one reports AO_NO_OBJECT
 * ("Application element"; "ApplElem" for the driver-selection pair), another
 * kind AO_WRONG_OBJECT ("expected: AE, input: %d"); they then answer false, 0
 * or NULL. */
#ifndef IVREL_INSTANCE_LOADING_H
#define IVREL_INSTANCE_LOADING_H

#include <stdint.h>

#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_identifier.h"
#include "ivrel_inst_elem.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

/* Fills the element's pool for its current selection state through the
 * driver's get-object entry, unless the element is loaded, all loaded, being
 * loaded or virtual, or not loadable (no store holds its instances yet: a
 * new element of a model change before its commit), then true without a
 * call.  The pool is made first if
 * missing and held by the load for the driver's call; a select-by-reference
 * instance that is new skips the driver (nothing stored refers to it).
 * Success marks the element loaded, and all loaded when no select item,
 * selection, user group or reference instance is set (else all loaded is
 * cleared unless the cached driver-selection word has bit 0x1).  With the
 * parent-attach bit the element's father chain is attached with it.  False
 * after a report: no driver (AO_NO_DRIVER), a failed driver call, and, not
 * available yet, the instances of a virtual element (AO_NOT_IMPLEMENTED);
 * each followed by AO_EVENT.  With the link flag, an element with a pool
 * that is not linked yet is linked afterwards (AE_LinkInstElems, whose
 * result is then the result); after a failed load the linking is skipped. */
IVREL_API ivbool AE_LoadInstances(ApplElem *element, ivbool link) IVREL_NOEXCEPT;

/* Pools the instances of a virtual element (the kernel's own submatrix and
 * local-column elements) from the measurement data; AE_LoadInstances calls
 * it on every load of such an element.  A submatrix element (base element
 * 38) pools, for every measurement it shows, the instance of each of its
 * submatrices (SM_CreateVirtualInstElem): the measurement selected by
 * reference; for a local-column instance selected by reference, the
 * submatrix of its column alone; the measurements whose id meets the select
 * item on an attribute referring to a measurement element; else those of
 * every measurement element of the environment.  A local-column element
 * (39) pools, for every submatrix it shows that SM_Link links, the instance
 * of each of its columns (LC_CreateVirtualInstElem): the submatrix of a
 * submatrix instance selected by reference, or those of the measurement a
 * measurement-quantity instance refers to (AO_NOT_FOUND "Instance of
 * measurement" without one); the same for an instance whose id the select
 * item (condition 1) names on an attribute referring to such an element;
 * else the submatrices of every listed instance of the environment's first
 * submatrix element when that one is stored, or of every measurement of
 * the environment (loaded first); none of them reports AO_EVENT.  The
 * element's loaded bits stay clear.  Attaches the element and the
 * environment's measurement elements.  The result of the last link or
 * pooling; false when there was nothing to walk, when a linked submatrix's
 * columns cannot be listed (AO_EVENT) or after the report of a bad
 * element. */
IVREL_API ivbool AE_LoadVirtual(ApplElem *element) IVREL_NOEXCEPT;

/* Asks the element's driver to load one object (an instance in a load mode,
 * a local column, a submatrix, a user group): DRV_GetObject with the
 * element's environment.  No driver: AO_NO_DRIVER, false; a failed call:
 * AO_EVENT, false.  A measurement instance that had no submatrix collection
 * before a failed call and has one after it loses it again (IE_ClearSubMat):
 * it held only what the driver got to, and the next load asks for all. */
IVREL_API ivbool AE_LoadObject(ApplElem *element, void *object) IVREL_NOEXCEPT;

/* Drops the stored instances of a loadable element from its pool: the pool
 * is replaced by one holding only the unstored instances and the
 * select-by-reference instance, the old one released through the deferred
 * release; loaded and all loaded are cleared.  A measurement element (base 3)
 * reloads the environment's virtual submatrix elements too, a submatrix
 * element (38) its virtual local-column elements.  An element that is not
 * loadable is left alone.  True; false after AO_EVENT when an instance to
 * keep cannot be put into the new pool: the element then keeps its old
 * pool whole (no unstored instance is lost) and no cascade runs. */
IVREL_API ivbool AE_ReLoadInstances(ApplElem *element, ivbool flag) IVREL_NOEXCEPT;

/* The next free instance id of the element, from its id counter (shared with
 * the virtual ids): a virtual element or one that is not loadable counts on;
 * a loadable one first moves the counter past the greatest id the store
 * holds (a load of the instances above the counter, repeated while it finds
 * greater ids).  The search runs over every stored instance of the element:
 * its selection state (select item, selection, select-by-reference
 * instance, user group) is saved, cleared for the search and restored.  0
 * when the service setting LOAD_NEXT_ID is "no"; 0 after AO_EVENT when the
 * setting cannot be read, the selection state cannot be saved, or a load of
 * the search fails (the greatest stored id is then unknown, and an id that
 * collided with a stored instance would overwrite it). */
IVREL_API T_LONGLONG AE_LoadNextId(ApplElem *element) IVREL_NOEXCEPT;

/* Loads the element with linking (AE_LoadInstances with the link flag) and
 * lists nothing: NULL, after AO_EVENT when the load failed, else after
 * AO_NOT_IMPLEMENTED ("AE_ListInstances"); AE_ListInstElems lists. */
IVREL_API ObjectList *AE_ListInstances(ApplElem *element) IVREL_NOEXCEPT;

/* Fills the result columns (value lists) of the element's Selection.  An
 * element without a selection gets one, "attrListSel", selecting every
 * attribute but the N:M references and carrying the element's select item
 * as its condition (the select item is cleared).  With a driver (unless the
 * select-by-reference instance is new: true at once) the pool is held for
 * the work; by the driver-selection word the driver fills the columns (bit
 * 0x80 or 0x100: its get-object entry is called with the element while the
 * load-in-progress bit is set), or the driver evaluates the selection in a
 * listing (0x4) and the columns are built from the listed instances, or
 * the kernel evaluates it (SEL_Execute; no matching instance counts as
 * success, its AO_NO_INSTELEM cleared).  Without a driver the kernel
 * evaluates it (0x4) or builds the columns from the listing.  A listing or
 * evaluation that gives no instance for another cause than its own
 * AO_NO_INSTELEM (a failed load or rights check, no memory) fails the call:
 * no empty columns stand for rows that could not be read.  False after
 * AO_EVENT when a step fails. */
IVREL_API ivbool AE_LoadAttrValueList(ApplElem *element) IVREL_NOEXCEPT;

/* Sets (nonzero) or clears the element's all-loaded bit; true. */
IVREL_API ivbool AE_SetAllLoaded(ApplElem *element, ivbool flag) IVREL_NOEXCEPT;
/* Sets (nonzero) or clears the element's loadable bit; true. */
IVREL_API ivbool AE_SetLoadable(ApplElem *element, ivbool flag) IVREL_NOEXCEPT;
/* Whether a listing of the element now has its driver load the
 * instances its selection state admits: true when the element has a driver,
 * is loadable and not virtual, and none of its loaded, all-loaded and
 * load-in-progress bits is set (a listing then answers from the pool as it
 * is).  False, after the report of a bad element, for a missing one.  Does
 * not attach. */
IVREL_API ivbool AE_ListingLoads(ApplElem *element) IVREL_NOEXCEPT;
/* The element's cached driver-selection word; while it is 0 it is fetched
 * from the environment on every call (0 without environment).  Does not
 * attach. */
IVREL_API uint32_t AE_GetDriverSelection(ApplElem *element) IVREL_NOEXCEPT;
/* Sets the element's cached driver-selection word; true.  Does not attach. */
IVREL_API ivbool AE_SetDriverSelection(ApplElem *element, uint32_t word) IVREL_NOEXCEPT;

/* Gives an instance without id its id: from the driver in load mode 8 when
 * the driver assigns next ids (driver selection bit 0x800), else
 * IE_SetId(instance, AE_LoadNextId(element)).  True when the instance has an
 * id afterwards (at once for one that has an id); false after AO_EVENT. */
IVREL_API ivbool IE_LoadNextId(InstElem *instance) IVREL_NOEXCEPT;
/* Has the driver add the instance attributes it keeps for the instance:
 * when its driver-selection word has 0x40, in load mode 3 (AE_LoadObject),
 * once per instance.  True when they are loaded or there is nothing to
 * load (then marked loaded at once); false with AO_EVENT when the load
 * failed (asked again next time). */
IVREL_API ivbool IE_LoadInstAttr(InstElem *instance) IVREL_NOEXCEPT;

/* ---- contents of one instance ------------------------------------------ */

/* Has every attribute value of the instance loaded: true at once for an
 * instance without id (IE_GetId 0), a new one (IE_IsNew) or one whose
 * values were all loaded before.  The instance attributes are loaded first
 * (IE_LoadInstAttr), then each attribute with an application attribute
 * from the first position up to the first empty one (IA_LoadObject), until
 * one fails.  Success marks the values loaded (asked no more); a failure
 * reports AO_EVENT and gives false (asked again next time). */
IVREL_API ivbool IE_LoadAllAttrs(InstElem *instance) IVREL_NOEXCEPT;
/* Has the driver load the instance in its present load mode
 * (AE_LoadObject with the instance's element) when it has an id; true at
 * once for a new instance and for one whose load is under way, so that a
 * call made while the driver fills the instance does not reach the driver
 * again; true without a call for an instance without id.  The driver's
 * result; AO_EVENT when it failed. */
IVREL_API ivbool IE_LoadObject(InstElem *instance) IVREL_NOEXCEPT;
/* A new object list (given back with ObjectListDelete) of the successors,
 * each with a reference; NULL without a successors collection.  Unless the
 * instance is linked or its successors were listed before, they are loaded
 * first: for every successor element S of its element (AE_ListSuccessors),
 * through S's first non-virtual reference attribute to the instance's
 * element, the S instances whose value there holds the instance's id (the
 * element's selection state saved, restricted to the instance for the
 * load and restored; for a reference of the element to itself only when
 * its relationship is FATHER or INFO_TO, else the instances the instance's
 * own value names), else through the first reference attribute of the
 * instance's element to S, the S instances its own value names (ids of 0
 * name nothing; a value of another data type than DT_LONG, DS_LONG,
 * DT_LONGLONG or DS_LONGLONG is reported as AO_WRONG_DATATYPE and
 * ignored).  Each found one is related by the reference's relationship,
 * from the side that holds the reference (IE_SetRelation, N:M references
 * both ways; a relation already there is not written again).  Success
 * marks the successors listed, and the instance linked when its
 * predecessors were listed too.  A failed load: AO_EVENT, NULL, and the
 * next call loads again. */
IVREL_API ObjectList *IE_ListSuccessors(InstElem *instance) IVREL_NOEXCEPT;
/* A new object list of the views that hold the instance, each with a
 * reference; NULL without a report when it has no views collection, with
 * AO_EVENT when the list cannot be made. */
IVREL_API ObjectList *IE_ListViews(InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
