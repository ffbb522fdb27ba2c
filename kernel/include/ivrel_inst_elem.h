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
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct InstElem InstElem;
typedef struct InstAttr InstAttr;

/* What the storage driver is to load when the kernel next passes the
 * instance to its get-object entry (IE_GetLoadMode).  The kernel sets the
 * word just before the call and puts 0 back after it. */
typedef enum InstElemLoadMode {
    IE_LOAD_ALL = 0,            /* the whole instance: values, relations, submatrices */
    IE_LOAD_INITIAL_RIGHTS = 1, /* the initial rights (IE_SetInitialRights) */
    IE_LOAD_ACL = 2,            /* the access-control list (IE_SetAccessControlList) */
    IE_LOAD_INST_ATTRS = 3,     /* the instance attributes */
    IE_LOAD_LARGE_VALUE = 4,    /* one large attribute value */
    IE_LOAD_NM_TARGETS = 5,     /* the targets of an N:M reference attribute */
    IE_LOAD_NEXT_ID = 8         /* the next free id */
} InstElemLoadMode;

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

/* ---- id ---------------------------------------------------------------- */

/* The instance's 64-bit id.  While it is not known (both words 0) it is read
 * from the instance's attribute of base "id" (a DT_LONG value widened as
 * unsigned, else the value's two words); no such attribute: AO_NO_ID with
 * the element's name, and the id stays 0, as it does for an attribute
 * without value. */
IVREL_API T_LONGLONG IE_GetId(InstElem *instance) IVREL_NOEXCEPT;
/* The id's low 32 bits (read as IE_GetId does); 0 after a report. */
IVREL_API uint32_t IE_GetIdLow(InstElem *instance) IVREL_NOEXCEPT;
/* The id as decimal text ("0" while it is not known), cached by the
 * instance: share nonzero gives the instance's own text (valid until the id
 * changes), 0 a new copy the caller frees.  NULL after AO_NO_MEMORY (the
 * copy) or AO_EVENT (no text). */
IVREL_API char *IE_GetIdString(InstElem *instance, ivbool share) IVREL_NOEXCEPT;
/* Gives the instance a new id; true.  The same id changes nothing. */
IVREL_API ivbool IE_SetId(InstElem *instance, T_LONGLONG id) IVREL_NOEXCEPT;
/* IE_SetId with the 32-bit id widened as unsigned; its result. */
IVREL_API ivbool IE_SetIdLow(InstElem *instance, uint32_t id) IVREL_NOEXCEPT;

/* ---- name and comparisons ---------------------------------------------- */

/* The instance's name: the value of its attribute of base "name", the
 * attribute's own text (not a copy).  NULL with AO_EVENT when there is none
 * (after the report of the lookup: AO_NO_APPLELEM without element,
 * AO_NO_ATTROBJ without attributes). */
IVREL_API char *IE_GetName(InstElem *instance) IVREL_NOEXCEPT;
/* Stores a copy of the text as the value of the attribute of base "name"
 * (IA_SetValue); its result.  No such attribute or a refused value: AO_EVENT
 * and false. */
IVREL_API ivbool IE_SetName(InstElem *instance, const char *name) IVREL_NOEXCEPT;
/* The order of an element's pool: the whole 64-bit ids compared, -1, 0 or 1
 * (ids read first while not known).  Two instances both without id are
 * ordered by name, the second against the first (-1 when the second name
 * is smaller byte by byte, 1 when larger; 0 when equal or when either has no
 * name).  -999 after the report of a bad argument (AO_WRONG_OBJECT
 * "Expected: InstElem, input: %d"). */
IVREL_API int32_t IE_CompareId(InstElem *first, InstElem *second) IVREL_NOEXCEPT;
/* The pool's search key: the instance's id compared with the key as whole
 * 64-bit numbers, -1, 0 or 1 (the id read first while not known).  -999 for
 * a bad instance ("Expected: IE, input: %d") or a missing key
 * (AO_WRONG_ARGUMENTS). */
IVREL_API int32_t IE_CompareWithId(InstElem *instance, const T_LONGLONG *key) IVREL_NOEXCEPT;
/* 0 when the instance's name matches under the mode (0 exact, 1 case-blind,
 * 2 wildcard pattern: StringCompare); a missing name and "*" match every
 * instance.  An instance without a name value: AO_NO_NAME "Instance element
 * of application element %s" and -999; -999 for a bad instance. */
IVREL_API int32_t IE_CompareName(InstElem *instance, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* 0 when the two instances have as many attributes and agree in every
 * attribute (IA_Compare) but those of base "id" and "name".  Otherwise the
 * difference is reported as AO_FOUND_DIFFERENCE: different counts give the
 * first count minus the second, an instance without attributes -999, a
 * differing attribute IA_Compare's result.  -999 for a bad instance. */
IVREL_API int32_t IE_Compare(InstElem *first, InstElem *second) IVREL_NOEXCEPT;

/* ---- state ---------------------------------------------------------------- */

/* The flags: being torn down, waiting for delete, selected, linked,
 * modified, view copy, updating.  False after the report of a bad instance. */
IVREL_API ivbool IE_IsDeleting(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_IsWaitingForDelete(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_IsSelected(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_IsLinked(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_IsModified(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_IsView(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_IsUpdating(InstElem *instance) IVREL_NOEXCEPT;
/* True for an instance marked new (not yet stored), and for one whose id is
 * still 0 after reading it (IE_GetId). */
IVREL_API ivbool IE_IsNew(InstElem *instance) IVREL_NOEXCEPT;
/* True when the instance is neither new nor modified. */
IVREL_API ivbool IE_IsStored(InstElem *instance) IVREL_NOEXCEPT;
/* The new mark := flag; a true flag also sets the updating mark.  True. */
IVREL_API ivbool IE_SetNew(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;
/* The linked mark := flag; clearing it also marks the element not linked
 * (AE_SetLinked).  True. */
IVREL_API ivbool IE_SetLinked(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;

/* ---- element ------------------------------------------------------------- */

/* The instance's element with a reference for the caller (given back with
 * releaseRef); NULL without a report when it has none. */
IVREL_API ApplElem *IE_GetApplElem(InstElem *instance) IVREL_NOEXCEPT;
/* The SubMat or LocalColumn a virtual instance stands for, with a reference
 * for the caller; NULL without a report when there is none. */
IVREL_API void *IE_GetSourceObj(InstElem *instance) IVREL_NOEXCEPT;
/* The base element number of the instance's element, taken from the
 * element again while it is -1; -1 for an instance without element; 0
 * after a report. */
IVREL_API int32_t IE_GetBeId(InstElem *instance) IVREL_NOEXCEPT;
/* The reference count; 0 after a report. */
IVREL_API int32_t IE_GetRefCount(InstElem *instance) IVREL_NOEXCEPT;
/* Whether the instance's element may be written (AE_IsWriteable). */
IVREL_API ivbool IE_IsWriteable(InstElem *instance) IVREL_NOEXCEPT;
/* For storage drivers during a get-object call: what the kernel asks them
 * to load (InstElemLoadMode), and whether that is the initial rights (1) or
 * the access-control list (2).  0 or false after a report. */
IVREL_API InstElemLoadMode IE_GetLoadMode(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_GetLoadInitialRights(InstElem *instance) IVREL_NOEXCEPT;
IVREL_API ivbool IE_GetLoadAccessControlList(InstElem *instance) IVREL_NOEXCEPT;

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
/* The attribute at that position of the attribute collection, with a
 * reference for the caller.  NULL with AO_NO_ATTROBJ without attributes,
 * AO_OUT_OF_RANGE ("Number of attributes, index %ld, max %ld") for a
 * position outside, AO_EVENT for an empty slot. */
IVREL_API InstAttr *IE_GetInstAttrByPos(InstElem *instance, int32_t position) IVREL_NOEXCEPT;
/* The attribute at the position of the element's attribute whose base
 * attribute has that name under the mode (AE_GetApplAttrPosByBaseAttrName),
 * with a reference for the caller.  NULL with AO_NO_APPLELEM without
 * element, after the element's AO_NOT_FOUND, or as IE_GetInstAttrByPos. */
IVREL_API InstAttr *IE_GetAttrByBaseAttrName(InstElem *instance, const char *baseName, int32_t mode) IVREL_NOEXCEPT;
/* The value pointer (IA_GetValue) of that attribute, owned by the attribute
 * and valid while it keeps its value.  NULL with AO_NO_APPLELEM without
 * element; without attributes with the trace line
 * "IE_GetAttrValueByBaseAttrName: %lx" and AO_NO_ATTROBJ ("Instance of
 * application element %s"); with AO_EVENT when there is no such attribute
 * or value. */
IVREL_API void *IE_GetAttrValueByBaseAttrName(InstElem *instance, const char *baseName, int32_t mode) IVREL_NOEXCEPT;
/* A new object list (given back with ObjectListDelete) of the attributes in
 * order, each with a reference; NULL without a report without attributes. */
IVREL_API ObjectList *IE_ListAttributes(InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
