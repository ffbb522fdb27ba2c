/* Instance elements (kernel object type 1014): the instances of an
 * application element held in kernel memory.
 *
 * The routines that take an instance report AO_NO_OBJECT for a missing
 * instance and AO_WRONG_OBJECT for another kind, and then return false, NULL
 * or an id of 0. */
#ifndef IVREL_INST_ELEM_H
#define IVREL_INST_ELEM_H

#include "ivrel_access_control.h"
#include "ivrel_appl_elem.h"
#include "ivrel_base.h"
#include "ivrel_datatypes.h"
#include "ivrel_identifier.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_view.h"

IVREL_EXTERN_C_BEGIN

typedef struct InstElem InstElem;
typedef struct InstAttr InstAttr;
#ifndef IVREL_TYPE_APPLATTR
#define IVREL_TYPE_APPLATTR
typedef struct ApplAttr ApplAttr;
#endif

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
/* Adds one reference; true.  At trace level 16 and above traces the new
 * count. */
IVREL_API ivbool IE_IncreaseRef(InstElem *instance) IVREL_NOEXCEPT;
/* The copy operation: a new instance (the caller's reference) of the same
 * element with a copy of every attribute (IA_Copy), the selected and new
 * marks, a copy of the access-control list and of the initial rights.  The
 * id is read from the copied id attribute; relations, submatrices, cards,
 * views and back-references are not copied.  NULL after AO_EVENT. */
IVREL_API InstElem *IE_Copy(InstElem *instance) IVREL_NOEXCEPT;
/* A thread routine (BeginThread): gives back the instance's reference
 * (IE_Delete), then ends the thread (EndThread); does not return.  Like
 * EndThread it is declared without IVREL_NOEXCEPT, because the end of the
 * thread unwinds through it. */
IVREL_API void IE_DeleteThread(void *instance);
/* The print operation: traces "INSTELEM <id>, <element>", the numbers and
 * ids of the predecessors and successors (ten to a line), then prints the
 * attributes, the submatrices and the access-control list.  The last print
 * operation's result, or true; true also after the report of a bad instance
 * (with the trace lines "IE_Print: No Object." or "IE_Print: Wrong Object
 * Type."); false after AO_NO_MEMORY. */
IVREL_API ivbool IE_Print(InstElem *instance) IVREL_NOEXCEPT;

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
 * copy, or the instance's room for the cached text) or AO_EVENT (no text). */
IVREL_API char *IE_GetIdString(InstElem *instance, ivbool share) IVREL_NOEXCEPT;
/* Gives the instance a new id; true, or false in the one case named last.  The same id changes nothing (the id
 * text stays cached).  The instance's id attribute, when it holds a value,
 * takes the new id (DT_LONG its low 32 bits) and is marked defined; when
 * the new id is not 0 and differs from the one the attribute held, every
 * attribute among the instance's back-references follows: a DT_LONG or
 * DT_LONGLONG value becomes the new id, in a DS_LONG or DS_LONGLONG
 * sequence the first value equal to the old id.  The element's pool is
 * marked re-keyed (COL_SetKeyChanged) when the instance is in it; the id of
 * an instance not pooled (made, not yet added, or taken out) is no key of
 * the pool and leaves it alone.  False with AO_EVENT, the id unchanged,
 * when the attributes of an instance made of a stored row cannot be made
 * (AO_NO_MEMORY). */
IVREL_API ivbool IE_SetId(InstElem *instance, T_LONGLONG id) IVREL_NOEXCEPT;
/* IE_SetId with the 32-bit id widened as unsigned; its result. */
IVREL_API ivbool IE_SetIdLow(InstElem *instance, uint32_t id) IVREL_NOEXCEPT;

/* ---- name and comparisons ---------------------------------------------- */

/* The instance's name: the value of its attribute of base "name", the
 * attribute's own text (not a copy).  NULL with AO_EVENT when there is none
 * (after the report of the lookup: AO_NO_APPLELEM without element,
 * AO_NO_ATTROBJ without attributes).  An instance made of a stored row
 * answers from the row as its id does, without making its attributes (see
 * IE_GetAttrValueByPos). */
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

/* ---- relations, source object, cards ---------------------------------------- */

/* Appends the second instance to the first's predecessors, successors, or
 * the object to its back-references (each collection made on first use),
 * with a reference; one side of a link only.  False after the report of a
 * bad argument (a missing object of IE_AddReference: "any object") or with
 * AO_EVENT when the collection cannot be made or take it. */
IVREL_API ivbool IE_AddPredecessor(InstElem *instance, InstElem *predecessor) IVREL_NOEXCEPT;
IVREL_API ivbool IE_AddSuccessor(InstElem *instance, InstElem *successor) IVREL_NOEXCEPT;
IVREL_API ivbool IE_AddReference(InstElem *instance, void *object) IVREL_NOEXCEPT;
/* Links the two instances by the relationship code: 0 father (partner as
 * predecessor, then the instance as the partner's successor), 1 child (the
 * reverse), 2 info to (partner as successor, then the instance as the
 * partner's back-reference), 3 info from (the same from the partner); with
 * bothWays codes 2 and 3 also link the other way (even when the first half
 * failed); 4 nothing.  The result of the last add; any other code only warns
 * AO_INVALID_RELATION ("from <element> to <element>") and gives true.  A bad
 * partner is reported as "Instance element (partner)" or "expected: IE,
 * input: %d (partner)". */
IVREL_API ivbool IE_SetRelation(InstElem *instance, InstElem *partner, int32_t relationship,
                                ivbool bothWays) IVREL_NOEXCEPT;
/* IE_AddPredecessor with the father; its result (AO_EVENT when false). */
IVREL_API ivbool IE_SetFather(InstElem *instance, InstElem *father) IVREL_NOEXCEPT;
/* Takes the first slot holding the member out of the instance's attributes,
 * predecessors, successors, back-references, views or submatrices (the
 * collection gives back its reference); true when it was there, false
 * without a report when not (and without the collection; the attributes'
 * and views' removals then report AO_NO_COLLECTION), true at once while the
 * instance is torn down.  A bad instance is reported first ("Expected: IE,
 * input: %d"; IE_RemoveView names a missing one "Instance Elemement"), then
 * a bad member ("Instance attribute", "Instance element predecessor",
 * "Instance element successor", "Instance element reference", "View";
 * "Expected: IA/IE/VI, input: %d").  A view's entry is counted out of the
 * view's own references (IE_AddView) before the collection gives it back;
 * the teardown of an instance counts out every entry of its views. */
IVREL_API ivbool IE_RemoveAttribute(InstElem *instance, InstAttr *attribute) IVREL_NOEXCEPT;
IVREL_API ivbool IE_RemovePredecessor(InstElem *instance, InstElem *predecessor) IVREL_NOEXCEPT;
IVREL_API ivbool IE_RemoveSuccessor(InstElem *instance, InstElem *successor) IVREL_NOEXCEPT;
IVREL_API ivbool IE_RemoveReference(InstElem *instance, void *object) IVREL_NOEXCEPT;
IVREL_API ivbool IE_RemoveView(InstElem *instance, void *view) IVREL_NOEXCEPT;
/* Takes the submatrix of the same id out of the measurement instance's
 * submatrices; when it names its own AoSubmatrix instance (unique id), that
 * instance leaves the successors and the measurement its predecessors, and
 * that removal is the result.  A view's submatrix: AO_EVENT, false.  No
 * submatrices or none of that id: AO_NO_SUBMAT ("Measurement instance with
 * Id %s[ and submatrix with Id %s]"), true.  A bad submatrix: "Sub matrix",
 * "Expected: SM, input: %d". */
IVREL_API ivbool IE_RemoveSubMat(InstElem *instance, SubMat *submatrix) IVREL_NOEXCEPT;
/* Makes the SubMat or LocalColumn (NULL: none) the object the virtual
 * instance stands for, with a reference; the old one is given back through
 * the delete thread (releaseRefThread).  True; false after AO_NO_MEMORY,
 * nothing changed, when the instance's room for rarely used fields cannot
 * be made (only an object given needs it). */
IVREL_API ivbool IE_SetSourceObj(InstElem *instance, void *source) IVREL_NOEXCEPT;
/* Stores a pointer-sized word under the card name (case-sensitive) for a
 * storage driver, making the card collection "ieCardObj" and the card on
 * first use.  With owned nonzero the word is the address of a malloc'ed
 * block that the instance takes over: it is freed when the card gets
 * another word or the instance is torn down (refused: the block stays the
 * caller's).  Words stored without owned are never freed.  No name: false
 * without a report; AO_EVENT or AO_NO_MEMORY and false on failure. */
IVREL_API ivbool IE_SetCard(InstElem *instance, const char *name, intptr_t word, ivbool owned) IVREL_NOEXCEPT;
/* The word of the card of that name.  No such card or no card collection:
 * warning AO_NO_CARD ("ApplElem %s, Instance ID %s, cardName %s"), 0; a
 * card without word: AO_EVENT, 0. */
IVREL_API intptr_t IE_GetCard(InstElem *instance, const char *name) IVREL_NOEXCEPT;
/* The target's cards become a copy of the source's (each card copied; the
 * blocks of owned cards stay the source's); a card collection the target
 * had is given back.  True when the target has cards afterwards, else
 * AO_EVENT (after AO_NO_MEMORY when the target's room for rarely used
 * fields cannot be made) and false. */
IVREL_API ivbool IE_CopyCard(InstElem *source, InstElem *target) IVREL_NOEXCEPT;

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

/* Marks: modified, being written (updating), the value-less copy of a
 * view item (view; a missing instance is named "InstElem"); each := flag,
 * true. */
IVREL_API ivbool IE_SetModified(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool IE_SetIsUpdating(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;
IVREL_API ivbool IE_SetIsView(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;
/* New and modified := not flag; a true flag also clears the modified mark
 * of every attribute.  True. */
IVREL_API ivbool IE_SetStored(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;
/* Forgets that the submatrices were loaded, so that the next load asks the
 * driver again; true, also when they were not loaded or the instance has
 * no submatrix collection.  An empty submatrix collection gives false
 * after AO_EVENT. */
IVREL_API ivbool IE_SetChanged(InstElem *instance) IVREL_NOEXCEPT;
/* Clears the submatrices-loaded mark; true. */
IVREL_API ivbool IE_UnLoadSubMats(InstElem *instance) IVREL_NOEXCEPT;

/* ---- load mode (for storage drivers) -------------------------------------- */

/* Stores the load mode; true.  A mode other than IE_LOAD_ALL and
 * IE_LOAD_NEXT_ID is kept in the instance's room for rarely used fields:
 * false after AO_NO_MEMORY, the mode unchanged, when that cannot be made
 * (the same for the two below). */
IVREL_API ivbool IE_SetLoadMode(InstElem *instance, InstElemLoadMode mode) IVREL_NOEXCEPT;
/* Load mode IE_LOAD_ACL (flag set) or IE_LOAD_ALL; true. */
IVREL_API ivbool IE_SetLoadAccessControlList(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;
/* Load mode IE_LOAD_INITIAL_RIGHTS (flag set) or IE_LOAD_ALL; true. */
IVREL_API ivbool IE_SetLoadInitialRights(InstElem *instance, ivbool flag) IVREL_NOEXCEPT;

/* ---- access-control list and initial rights -------------------------------- */

/* The instance's access-control list with a reference for the caller, or
 * NULL without a report.  While it has none and no load is under way, the
 * driver is asked once per call in load mode IE_LOAD_ACL (AE_LoadObject),
 * when the element has instance security (bit 2) and the driver loads
 * instance lists (capability bit 0x10); the driver answers with
 * IE_SetAccessControlList.  A load that fails is reported (the driver's
 * report, then AO_EVENT) and answers NULL as well: then it is not known
 * whether the instance has a list, and the kernel's rights checks refuse
 * (ENV_PutInstElem, UG_CheckInstElem, IE_CheckAccessRight); so do they
 * after AO_NO_MEMORY, NULL, when the driver could not be asked for want of
 * memory. */
IVREL_API AccessControlList *IE_GetAccessControlList(InstElem *instance) IVREL_NOEXCEPT;
/* Replaces the access-control list (a reference of its own; NULL: none);
 * true.  False after AO_NO_MEMORY, nothing changed and no reference taken,
 * when the instance's room for rarely used fields cannot be made (only a
 * list given needs it). */
IVREL_API ivbool IE_SetAccessControlList(InstElem *instance, AccessControlList *acl) IVREL_NOEXCEPT;
/* The instance's own initial rights (not a copy), or NULL.  While it has
 * none the driver is asked in load mode IE_LOAD_INITIAL_RIGHTS
 * (AE_LoadObject; AO_EVENT when it fails); it answers with
 * IE_SetInitialRights.  NULL after AO_NO_MEMORY when the instance's room
 * for rarely used fields cannot be made. */
IVREL_API InitialRightSequence *IE_GetInitialRights(InstElem *instance) IVREL_NOEXCEPT;
/* Deletes the present initial rights and takes over the given sequence
 * (not copied; NULL: none); true.  False after AO_NO_MEMORY, nothing
 * changed and the sequence still the caller's, when the instance's room for
 * rarely used fields cannot be made (only a sequence given needs it). */
IVREL_API ivbool IE_SetInitialRights(InstElem *instance, InitialRightSequence *rights) IVREL_NOEXCEPT;

/* ---- element ------------------------------------------------------------- */

/* Moves the instance to another element.  NULL: the instance leaves its
 * element.  An instance without element takes the new one.  Otherwise the
 * two elements' attributes are compared: as many attributes that all agree
 * (AA_Compare) rebind the instance's attributes to the new element's; a
 * different number is warned (AO_FOUND_DIFFERENCE "Number of attributes old
 * %ld new %ld") and the attributes are rebuilt after the new element's, each
 * taking value and flags from an old attribute of the same name and data
 * type (the others are dropped).  True; false with AO_EVENT when the
 * attributes differ or cannot be listed, and the instance keeps its
 * element.  The base element id follows the element. */
IVREL_API ivbool IE_SetApplElem(InstElem *instance, ApplElem *element) IVREL_NOEXCEPT;
/* The instance's element with a reference for the caller (given back with
 * releaseRef); NULL without a report when it has none. */
IVREL_API ApplElem *IE_GetApplElem(InstElem *instance) IVREL_NOEXCEPT;
/* The bytes the instance's submatrices will need when loaded: the sum of
 * SM_GetRequiredMemory over them, 0 when there are none.  A measurement
 * (base element AoMeasurement) without submatrix collection has the driver
 * load them first (AE_LoadObject); an element without base element reports
 * AO_NO_BASEELEM.  Missing instance: AO_NO_OBJECT. */
IVREL_API int64_t IE_GetRequiredMemory(InstElem *instance) IVREL_NOEXCEPT;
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
 * position outside, AO_EVENT for an empty slot.  The attributes of an
 * instance made of a stored row are made first; when they cannot be
 * (AO_NO_MEMORY), NULL after that report and AO_EVENT, not AO_NO_ATTROBJ:
 * here and in the two lookups below, AO_NO_ATTROBJ means that the
 * instance has no attributes. */
IVREL_API InstAttr *IE_GetInstAttrByPos(InstElem *instance, int32_t position) IVREL_NOEXCEPT;
/* The attribute at the position of the element's attribute whose base
 * attribute has that name under the mode (AE_GetApplAttrPosByBaseAttrName),
 * with a reference for the caller.  NULL with AO_NO_APPLELEM without
 * element, after the element's AO_NOT_FOUND, or as IE_GetInstAttrByPos. */
IVREL_API InstAttr *IE_GetAttrByBaseAttrName(InstElem *instance, const char *baseName, int32_t mode) IVREL_NOEXCEPT;
/* The value pointer (IA_GetValue) of that attribute, owned by the attribute
 * and valid while it keeps its value.  NULL with AO_NO_APPLELEM without
 * element; without attributes with the trace line (from debug level 1)
 * "IE_GetAttrValueByBaseAttrName: %lx" and AO_NO_ATTROBJ ("Instance of
 * application element %s"); with AO_EVENT when there is no such attribute
 * or value.  A stored row's value answers as for IE_GetAttrValueByPos. */
IVREL_API void *IE_GetAttrValueByBaseAttrName(InstElem *instance, const char *baseName, int32_t mode) IVREL_NOEXCEPT;
/* A new object list (given back with ObjectListDelete) of the attributes in
 * order, each with a reference; NULL without a report without attributes. */
IVREL_API ObjectList *IE_ListAttributes(InstElem *instance) IVREL_NOEXCEPT;

/* Puts the attribute at the position of the element's application
 * attribute of exactly its name: into an empty place or behind the others
 * when that position is not yet filled; in front of an attribute of
 * another name there (which moves back by one); in place of an attribute
 * of the same name there (the collection gives back its reference to the
 * old one); nothing when the attribute is there already.  An attribute
 * named like no application attribute, or an instance whose element has no
 * attribute list, gets it appended; an instance without attributes gets it
 * as IE_AddAttribute does.  byRef as for IE_AddAttribute.  Clears the
 * instance's linked mark, and makes the instance the stored attribute's
 * owner (IA_SetInstElem) unless it is already.  True when stored; false
 * after the report of a bad argument (as IE_AddAttribute) or with AO_EVENT. */
IVREL_API ivbool IE_InsertAttribute(InstElem *instance, InstAttr *attribute, ivbool byRef) IVREL_NOEXCEPT;
/* The first attribute, in collection order, whose name matches under the
 * mode (IA_CompareName: 0 exact, 1 case-blind, 2 wildcard pattern), with a
 * reference for the caller.  At the first miss the instance attributes the
 * driver keeps are loaded (IE_LoadInstAttr, once per instance) and only the
 * attributes that added are searched.  NULL with AO_NO_ATTROBJ without
 * attributes (a stored row's that cannot be made: as IE_GetInstAttrByPos);
 * a miss: AO_NOT_FOUND ("Attribute with name %s at instance
 * element with Id %s of application element %s"), after AO_EVENT when the
 * load failed.  When the name matches (under the mode) the relation name of
 * a reference the instance has an attribute for, under another name (the
 * joined "<target>@<relation>"), the text goes on with "; the attribute of
 * its reference %s is named %s". */
IVREL_API InstAttr *IE_GetInstAttrByName(InstElem *instance, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The first attribute whose application attribute is that very object,
 * with a reference for the caller.  NULL with AO_NO_ATTROBJ without
 * attributes (a stored row's that cannot be made: as IE_GetInstAttrByPos);
 * a miss: AO_NOT_FOUND ("Attribute of application attribute %s
 * at instance element with Id %s of application element %s"). */
IVREL_API InstAttr *IE_GetInstAttrByApplAttr(InstElem *instance, ApplAttr *applAttr) IVREL_NOEXCEPT;
/* The attribute at the position of the element's first reference attribute
 * whose target element has that base element id
 * (AE_GetAttrPosByRefToElemByBeId), with a reference for the caller.  NULL
 * with AO_NO_APPLELEM without element; with AO_EVENT (after the element's
 * AO_NOT_FOUND, or as IE_GetInstAttrByPos) when there is none. */
IVREL_API InstAttr *IE_GetAttrByRefToElemByBeId(InstElem *instance, int32_t baseId) IVREL_NOEXCEPT;
/* The value pointer (IA_GetValue) of the attribute at that position, owned
 * by the attribute and valid while it keeps its value.  NULL with
 * AO_WRONG_ARGUMENTS ("IE_GetAttrValueByPos") for a negative position; with
 * AO_EVENT when there is no such attribute (after IE_GetInstAttrByPos's
 * report) or no value.  An instance made of a stored row whose attributes
 * are not made yet answers a value the row holds from the row, without
 * making them (the value then lies in the instance's own record, valid
 * while the instance lives and its attributes are not changed). */
IVREL_API void *IE_GetAttrValueByPos(InstElem *instance, int32_t position) IVREL_NOEXCEPT;
/* The element's application attribute of that name under the mode
 * (AE_GetApplAttrByName, which reports a miss), with a reference for the
 * caller.  NULL with AO_NO_APPLELEM without element. */
IVREL_API ApplAttr *IE_GetApplAttrByName(InstElem *instance, const char *name, int32_t mode) IVREL_NOEXCEPT;
/* The first attribute, walking from position 0 up to the first empty
 * place, whose target instance (IA_GetTargetInstElem, which resolves the
 * ids on demand) is that very instance, with a reference for the caller.
 * NULL with AO_NO_ATTROBJ without attributes, AO_NOT_FOUND ("Instance
 * attribute") when none refers to it; a target that is no instance is
 * reported as "Instance element" or "expected: IE, input: %d (ref)". */
IVREL_API InstAttr *IE_GetInstAttrByRef(InstElem *instance, InstElem *target) IVREL_NOEXCEPT;
/* The position of that attribute; -1 after the same reports. */
IVREL_API int32_t IE_GetInstAttrPosByRef(InstElem *instance, InstElem *target) IVREL_NOEXCEPT;

/* One attribute of an instance as a writer reads it (IE_ViewAttrValues).
 * Nothing in it is counted: the attribute and its value stay the
 * instance's, valid while the instance keeps the attribute and the
 * attribute its value. */
typedef struct InstAttrValueView {
    InstAttr *attribute; /* the attribute at the position; NULL: none there, or (dataType not 0) an
                          * instance that still keeps the stored row it was loaded from answered
                          * from the row without making its attributes */
    const void *value;   /* its value pointer (IA_GetValue) while its value flags are set; else NULL */
    DataType dataType;   /* its data type (IA_GetDataType); 0 without attribute */
    uint16_t flag;       /* its value flags (IA_GetFlag); 0 without attribute */
} InstAttrValueView;
/* Fills views[i] with the attribute at positions[i] of the instance's
 * attribute collection, for i from 0 below count, in one hold of the
 * collection and without taking references (a writer of many instances
 * reads each one's values this way).  A position outside the collection, or
 * an instance without attributes, gives an empty view (every field NULL or
 * 0) without a report.  An instance made of a stored row whose attributes
 * are not made yet answers from the row: each view then holds the value,
 * type and flags the attribute would hold, without the attribute (NULL;
 * its data type is not 0), and no attribute is made; a DT_COMPLEX or
 * DT_DCOMPLEX view asked for makes the attributes.  True; false with AO_WRONG_ARGUMENTS
 * ("IE_ViewAttrValues") for a negative count, or for missing positions or
 * views while count is above 0, and after the bad-instance reports; false
 * with AO_EVENT when the attributes of an instance made of a stored row
 * cannot be made (AO_NO_MEMORY); the views are then left as they were. */
IVREL_API ivbool IE_ViewAttrValues(InstElem *instance, const int32_t *positions, int32_t count,
                                   InstAttrValueView *views) IVREL_NOEXCEPT;

/* Whether the user group has at least one of the rights (low 16 bits of the
 * mask; READ 1, UPDATE 2, INSERT 4, DELETE 8, GRANT 16) on the instance.
 * An element without security (level 0) leaves the decision to the father
 * instance (IE_GetFather): none grants, else this check on the father; a
 * father lookup that fails, or finds several fathers, refuses after its
 * reports and AO_EVENT (it is not known which father decides); a father
 * that a FATHER reference names but no lookup finds (one left out of the
 * pool for the environment's user), or one left out so whose CHILD
 * reference's column holds the instance's id, refuses with
 * AO_ACCESS_DENIED ("Access to <instance> refused: its father is not
 * readable").  An
 * element without instance security (bit 2): false.  Otherwise the
 * instance's access-control list (IE_GetAccessControlList; none: false)
 * decides for the group's access keys (UG_GetAccessKeyList; none: false
 * after AO_EVENT, the key list's report the cause: a check that could not
 * decide, which callers tell from a denial) by ACL_CheckAccessRight.  False with
 * AO_WRONG_ARGUMENTS ("IE_CheckAccessRight") for a missing group or a mask
 * without rights, AO_NO_OBJECT ("AO_InstElem") for a missing instance,
 * AO_NO_APPLELEM for an instance without element (also a father without
 * one), AO_EVENT for an element whose level cannot be read, AO_ACCESS_DENIED
 * ("Instance element is its own father") for fathers that lead back to an
 * instance met before (a father reference to the instance itself among
 * them). */
IVREL_API ivbool IE_CheckAccessRight(InstElem *instance, UserGroup *group, uint32_t rights) IVREL_NOEXCEPT;

/* The father instance, with a reference for the caller; NULL without a
 * report when there is none: for the environment instance (base element 1)
 * and an instance whose element has no father element (AE_GetFather).  It
 * is the instance that the first reference attribute of relationship
 * FATHER refers to (its id looked up in the reference's target element,
 * AE_GetInstElemById, which may load it); else, for an instance with an id,
 * the only instance of another element whose CHILD reference attribute
 * holds that id (the other element's selection state is saved, cleared for
 * the listing and restored; several: AO_TO_MUCH_FATHER "%ld Father for %s
 * %ld", NULL).  The instance itself is never its father. */
IVREL_API InstElem *IE_GetFather(InstElem *instance) IVREL_NOEXCEPT;

/* Links the instance's reference attribute at the position to the
 * candidates (an object list of instances that stays the caller's) that its
 * value names, in both directions by the relationship code: 0 the target
 * becomes the instance's predecessor and the instance the target's
 * successor; 1 the reverse; 2 the target becomes the instance's successor
 * and the instance the target's back-reference; 3 the instance becomes the
 * target's successor and the target the instance's back-reference (a
 * relation already there is not written twice); any other code warns
 * AO_INVALID_RELATION ("from %s to %s") and still sets the target.  A
 * DT_STRING value names the candidate whose name attribute (base name
 * "name", position taken from the first candidate's element) holds the same
 * text; a DT_LONG value the candidate whose id has that low word; a
 * DT_LONGLONG value the candidate of that id; the first such candidate in
 * list order is taken.  A DS_LONG or DS_LONGLONG value links every stored id
 * that a candidate has (a collection "Target instances" of them, one member
 * per id found, in the order of the ids), and the stored ids stay as they
 * are, those without candidate among them.  The target (or collection)
 * becomes the attribute's target, each target instance registering the
 * attribute among its back-references; the stored value is not rewritten.
 * True at once for a linked instance, for an attribute that already holds
 * its target (IA_GetAvailableTargetInstElem) and for a first value of 0.
 * False after a report: no attribute at the position (AO_NO_ATTROBJ with the
 * element name), no value or length 0 (AO_NO_VALUE "%s\n" with the element
 * name, AO_EVENT), no candidate named (AO_NO_REFERENCE_FOUND "%s pos %ld
 * value %d": element name, position, first value word), another data type
 * (AO_INVALID_DATATYPE "Datatype %s of reference attribute"), or a relation
 * or target that cannot be written (AO_EVENT). */
IVREL_API ivbool IE_LinkInstance(InstElem *instance, int32_t position, int32_t relationship,
                                 ObjectList *candidates) IVREL_NOEXCEPT;

/* ---- related instances and views -------------------------------------- */

/* IE_AddSuccessor with the child; AO_EVENT when it fails. */
IVREL_API ivbool IE_AddChild(InstElem *instance, InstElem *child) IVREL_NOEXCEPT;
/* A new instance of the element (IE_Create) appended to the instance's
 * successors: two references, the caller's and the one the successors hold.
 * NULL after the report of a bad argument (AO_NO_OBJECT "Application
 * element", AO_WRONG_OBJECT "expected: AE, input: %d"), or with AO_EVENT
 * when it cannot be made or appended. */
IVREL_API InstElem *IE_CreateSuccessor(InstElem *instance, ApplElem *element) IVREL_NOEXCEPT;
/* The successor at the 0-based position, with a reference for the caller.
 * While the instance has no successors collection, the instances of every
 * successor element of its element (AE_ListSuccessors) are loaded with
 * linking first (AE_LoadInstances with the link flag; a failed load is
 * reported as AO_EVENT and the others go on), which adds those that refer
 * to it.  None at the position: AO_EVENT, NULL.  IE_GetChild adds a second
 * AO_EVENT to a failure. */
IVREL_API InstElem *IE_GetSuccessor(InstElem *instance, int32_t position) IVREL_NOEXCEPT;
IVREL_API InstElem *IE_GetChild(InstElem *instance, int32_t position) IVREL_NOEXCEPT;
/* IE_ListSuccessors. */
IVREL_API ObjectList *IE_ListChildren(InstElem *instance) IVREL_NOEXCEPT;
/* A new object list (given back with ObjectListDelete) of the predecessors,
 * each with a reference.  Unless the instance is linked or its predecessors
 * were listed before, they are loaded first: for every predecessor element P
 * of its element (AE_ListPredecessors), through P's first non-virtual
 * reference attribute to the instance's element, the P instances whose
 * value there holds the instance's id (a reference of the element to itself
 * of relationship FATHER or INFO_TO: the instances the instance's own value
 * names), else through the first reference attribute of the instance's
 * element to P, the P instances its own value names; each found one is
 * related by the reference's relationship (IE_SetRelation, N:M references
 * both ways; a relation already there is not written again).  Success marks
 * the predecessors listed, and the instance linked when its successors were
 * listed too.  A failed load: AO_EVENT, NULL, and the next call loads
 * again.  No predecessors collection afterwards: AO_EVENT, NULL. */
IVREL_API ObjectList *IE_ListPredecessors(InstElem *instance) IVREL_NOEXCEPT;
/* The predecessor at the 0-based position of IE_ListPredecessors, with a
 * reference for the caller; none there: AO_EVENT, NULL. */
IVREL_API InstElem *IE_GetPredecessor(InstElem *instance, int32_t position) IVREL_NOEXCEPT;
/* A new object list of the objects among the back-references, each with a
 * reference; NULL without a report when there are none.  Except for the
 * environment instance (base element 1) the loaded instances of the
 * instance's element are linked first (AE_LinkInstElems; a failure:
 * AO_EVENT, NULL).  A list that cannot be made: AO_EVENT, NULL. */
IVREL_API ObjectList *IE_ListReferences(InstElem *instance) IVREL_NOEXCEPT;
/* Appends the view to the views that hold the instance ("usedInViews", made
 * on first use), with a reference that the view counts as one of its list
 * entries (it is destroyed when only such entries still hold it; IE_RemoveView
 * takes the entry out again).  A bad view: AO_NO_OBJECT "View",
 * AO_WRONG_OBJECT "expected: VI, input: %d".  False with AO_NO_MEMORY when
 * the instance's room for rarely used fields cannot be made, with
 * AO_NO_COLLECTION when the collection cannot be made, with AO_EVENT when it
 * cannot take the view. */
IVREL_API ivbool IE_AddView(InstElem *instance, View *view) IVREL_NOEXCEPT;
/* For the view copy of an instance (IE_IsView) that has views: the
 * reference object of the first view item, in the order of the views, whose
 * view copy is this very instance (VI_FindItem, VI_GetReferenceObj), with a
 * reference for the caller.  NULL without a report otherwise. */
IVREL_API void *IE_GetViewReference(InstElem *instance) IVREL_NOEXCEPT;
/* Resolves every reference of the instance in both directions.  True at
 * once for an instance that is linked or being linked.  The instance's
 * element and every element connected to it are attached to the calling
 * thread first (above trace level 17 "Link inst. elem. [%s]%s\n" is
 * written).  Outward, for each attribute in order that holds no usable
 * target yet and has a non-virtual reference: a DT_LONG or DT_LONGLONG id
 * other than 0 is looked up in the target element (AE_GetInstElemById,
 * which loads it), related by the reference's relationship (IE_SetRelation,
 * N:M both ways, not twice) and becomes the attribute's target (IA_SetTarget);
 * an id without instance: AO_EVENT.  The ids of a DS_LONG or DS_LONGLONG
 * value are looked up in order (an id without instance: AO_NOT_FOUND
 * "Instance with Id %d at application element %s", with %ld for
 * DS_LONGLONG, and skipped); the instances found are related and become the
 * attribute's targets (a collection "refIns") while the stored ids all stay.
 * Inward, when everything so far succeeded and the instance has an id: for
 * every predecessor or successor element R of its element and every
 * non-virtual reference attribute of R to the element, the R instances
 * whose value there equals the id (R's selection state saved, cleared and
 * restored) that have no usable target there are related to the instance;
 * a DT_LONG or DT_LONGLONG attribute gets it as its target (a sequence keeps
 * its ids and finds its targets on demand).  The instance is marked linked
 * afterwards whatever the outcome.  An instance is never related to
 * itself, and the selection state of an element that cannot be saved is
 * left alone (the link fails).  False when a link failed, or with
 * AO_NO_ATTROBJ for an instance without attributes. */
IVREL_API ivbool IE_LinkInstElem(InstElem *instance) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
