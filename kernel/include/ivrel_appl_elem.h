/* Application elements (kernel object type 1001): the elements of an
 * environment's application model, each derived from a base element, with
 * its attributes, the element lists that make the model a tree, its cards
 * and its security fields.
 *
 * Every routine first checks its element: a missing one is reported as
 * AO_NO_OBJECT ("Application element"; "AO_ApplElem" for the two user-group
 * routines), another kind as AO_WRONG_OBJECT ("expected: AE, input: %d", the
 * routines marked E below writing "Expected: AE, input: %d"); the routine then
 * answers its failure value: false, 0, NULL, -1 or -999 as said.  A second
 * argument that must be an element is checked the same way.  The routines
 * marked A first attach the element to the calling thread when another
 * thread owns it.
 *
 * Objects handed out carry one reference for the caller (given back with
 * releaseRef) unless the routine says otherwise; texts follow the share flag:
 * nonzero gives the element's own text (valid while it is unchanged), 0 a new
 * copy the caller frees.
 *
 * Members of the element's attribute, successor, predecessor and
 * referencing-object lists and of its instance pool each hold a reference
 * back to the element: the element is destroyed when no reference but these
 * is left. */
#ifndef IVREL_APPL_ELEM_H
#define IVREL_APPL_ELEM_H

#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct ApplElem ApplElem;
struct BaseElem;
struct Environment;
struct AccessControlList;
/* Kinds whose routines live elsewhere; the element only holds them. */
typedef struct Driver Driver;
typedef struct UserGroup UserGroup;

/* ---- life cycle ---- */

/* A new element with one reference, the caller's, a copy of the name (or
 * none) and a reference of its own to the base element (or none); flags
 * 0x1008 (selected, loadable), level -1, no lists.  It takes the next serial
 * id and is attached to the creating thread.  NULL after AO_NO_MEMORY; NULL
 * after AO_OUT_OF_RANGE once the serial has handed out the largest 32-bit
 * id. */
IVREL_API ApplElem *AE_Create(const char *name, struct BaseElem *baseElem) IVREL_NOEXCEPT;
/* (A) The copy operation: a new element (one reference, the caller's) with
 * the copied element's id, name, base element, level, flags 0x4, 0x8, 0x10,
 * 0x400 and 0x1000 and DriverSelection word, copies of its attributes (each
 * made the copy's own), of its access-control list, initial rights and
 * cards.  Cards copied hold the same values but own no block.  The element
 * lists, father, driver, environment, instance side and user group are not
 * copied.  NULL after AO_EVENT. */
IVREL_API ApplElem *AE_Copy(ApplElem *element) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference.  When only the back
 * references of its own lists are left, the element is unhooked from every
 * element, reference and instance that refers to it, from its attributes and
 * its environment, gives back what it holds and is freed.  True, also for an
 * element already being destroyed; false with AO_EVENT when one of its lists
 * cannot be deleted (the element then stays, marked as being deleted). */
IVREL_API ivbool AE_Delete(ApplElem *element) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool AE_IncreaseRef(ApplElem *element) IVREL_NOEXCEPT;
/* (E) Writes the element (id, name, level, marked flag) as one trace line,
 * then its attribute list and its access-control list through their print
 * operations; the result of the last print, true when there is none.  False
 * on a missing or wrong object (also traced) or when the text cannot be made
 * (AO_NO_MEMORY). */
IVREL_API ivbool AE_Print(ApplElem *element) IVREL_NOEXCEPT;
/* Unless the element is being deleted: detaches its attribute, successor and
 * predecessor lists, its instance pool, its referencing-object list and the
 * element itself from the calling thread; true. */
IVREL_API ivbool AE_Detach(ApplElem *element) IVREL_NOEXCEPT;

/* ---- properties ---- */

/* The name (share flag).  NULL with AO_EVENT for an element without name or
 * when the copy fails. */
IVREL_API char *AE_GetName(ApplElem *element, ivbool share) IVREL_NOEXCEPT;
/* (A) Replaces the name by a copy of the text; true.  No text, or no copy:
 * AO_EVENT, false, the element left without a name. */
IVREL_API ivbool AE_SetName(ApplElem *element, const char *name) IVREL_NOEXCEPT;
/* (E) 0 when the name matches the key (mode 0 exact, 1 ignoring case, 2
 * wildcard), else nonzero (StringCompare); an unnamed element matches only no
 * key or "*" and otherwise gives -999 with AO_NO_NAME ("Application element
 * of type <base id>"); -999 on a missing or wrong object. */
IVREL_API int32_t AE_CompareName(ApplElem *element, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* The element's id; 0 on a missing or wrong object. */
IVREL_API int32_t AE_GetId(ApplElem *element) IVREL_NOEXCEPT;
/* (A) Sets the id and raises the process-wide serial above it, so that no
 * later element takes an id at or below it; true.  An id of INT32_MAX, after
 * which no id would be left, is refused: AO_OUT_OF_RANGE, false, nothing
 * changed. */
IVREL_API ivbool AE_SetId(ApplElem *element, int32_t id) IVREL_NOEXCEPT;
/* The base element (reference for the caller); NULL without one. */
IVREL_API struct BaseElem *AE_GetBaseElem(ApplElem *element) IVREL_NOEXCEPT;
/* (E) Replaces the base element (a reference of its own; NULL: none); true.
 * Another kind than a base element: AO_WRONG_OBJECT, false. */
IVREL_API ivbool AE_SetBaseElem(ApplElem *element, struct BaseElem *baseElem) IVREL_NOEXCEPT;
/* The base element's name (share flag); NULL with AO_EVENT without one. */
IVREL_API char *AE_GetBaseElemName(ApplElem *element, ivbool share) IVREL_NOEXCEPT;
/* The base element's ASAM id; 0 without a base element or on bad input. */
IVREL_API int32_t AE_GetBeId(ApplElem *element) IVREL_NOEXCEPT;
/* The environment (reference for the caller); NULL without one. */
IVREL_API struct Environment *AE_GetEnvironment(ApplElem *element) IVREL_NOEXCEPT;
/* (A, E) Moves the element to the environment (NULL: none): it leaves the
 * old environment's pool, whose reference it gives back, and takes a
 * reference to the new one, copying its service's CHECK_ID_ALWAYS into flag
 * 0x10000.  Adding it to the new pool is ENV_AddApplElem's business.  True. */
IVREL_API ivbool AE_SetEnvironment(ApplElem *element, struct Environment *environment) IVREL_NOEXCEPT;
/* (A, E) Replaces the driver (a reference of its own; NULL: none); true. */
IVREL_API ivbool AE_SetDriver(ApplElem *element, Driver *driver) IVREL_NOEXCEPT;
/* Whether the element's environment was opened for writing. */
IVREL_API ivbool AE_IsWriteable(ApplElem *element) IVREL_NOEXCEPT;
/* Flag 0x400; (A) setting it also sets the next instance id to 1. */
IVREL_API ivbool AE_IsVirtual(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetVirtual(ApplElem *element, ivbool flag) IVREL_NOEXCEPT;
/* Flag 0x40 (instances linked); (A) for the setter. */
IVREL_API ivbool AE_IsLinked(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetLinked(ApplElem *element, ivbool flag) IVREL_NOEXCEPT;
/* Flag 0x4000 (parent attach); true. */
IVREL_API ivbool AE_SetParentAttach(ApplElem *element, ivbool flag) IVREL_NOEXCEPT;

/* The thread that owns the element, 0 when free (or on a missing or wrong
 * object); the setter stores the id and answers true.  No lock of their own,
 * no attach (object ownership uses them). */
IVREL_API uint32_t AE_GetUsedByThread(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetUsedByThread(ApplElem *element, uint32_t threadId) IVREL_NOEXCEPT;

/* ---- element lists ---- */

/* (A) Append the other element (AE_AddReference: any object; missing:
 * AO_NO_OBJECT "Any object") with a reference to the predecessor, successor
 * or referencing-object list, made on first use (failure: AO_EVENT, false).
 * Members already present are not looked for.  Adding a predecessor makes the
 * father be looked up again.  The result of the append (AO_EVENT when it
 * fails). */
IVREL_API ivbool AE_AddPredecessor(ApplElem *element, ApplElem *other) IVREL_NOEXCEPT;
IVREL_API ivbool AE_AddSuccessor(ApplElem *element, ApplElem *other) IVREL_NOEXCEPT;
IVREL_API ivbool AE_AddReference(ApplElem *element, void *object) IVREL_NOEXCEPT;
/* (E) Take the first entry that is exactly that object out of the list
 * (giving back the list's reference); true only when one was removed; no
 * list: false without a report.  A missing other: AO_NO_OBJECT
 * ("Application element predecessor", "... successor", "... reference").
 * Removing a predecessor, found or not, makes the father be looked up
 * again. */
IVREL_API ivbool AE_RemovePredecessor(ApplElem *element, ApplElem *other) IVREL_NOEXCEPT;
IVREL_API ivbool AE_RemoveSuccessor(ApplElem *element, ApplElem *other) IVREL_NOEXCEPT;
IVREL_API ivbool AE_RemoveReference(ApplElem *element, void *object) IVREL_NOEXCEPT;
/* The predecessor at the 0-based index (reference for the caller); none
 * there: AO_EVENT, NULL; no list: NULL without a report. */
IVREL_API ApplElem *AE_GetPredecessor(ApplElem *element, int32_t index) IVREL_NOEXCEPT;
/* A new object list (caller deletes it with ObjectListDelete) of the
 * predecessors or successors in order, repeats removed; NULL without a
 * list, or with AO_NO_MEMORY when memory runs out. */
IVREL_API ObjectList *AE_ListPredecessors(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ObjectList *AE_ListSuccessors(ApplElem *element) IVREL_NOEXCEPT;
/* A new collection "connected" (one reference, the caller's) holding the
 * predecessors, the successors and the referencing objects in this order,
 * repeats kept; AO_EVENT, NULL when it cannot be made. */
IVREL_API Collection *AE_GetConnected(ApplElem *element) IVREL_NOEXCEPT;
/* A new object list: the successors, then the predecessors and referencing
 * objects not yet in it.  Referencing objects include application references:
 * callers check each member's kind.  NULL when there is none, and NULL
 * after AO_NO_MEMORY when a list cannot be made (never a part of the
 * answer). */
IVREL_API ObjectList *AE_ListConnected(ApplElem *element) IVREL_NOEXCEPT;
/* (A) COL_Loop over the successors with the callback and argument, the list
 * and its members attached to the calling thread meanwhile; the loop's
 * result (AO_EVENT when false); false without successors. */
IVREL_API ivbool AE_Loop(ApplElem *element, ArrLoopFunc callback, void *argument) IVREL_NOEXCEPT;

/* ---- cards: named pointer-sized values a storage driver keeps ---- */

/* (A) Stores the value under the name (case-sensitive), making the card
 * list "aeCardObj" and the card on first use; failures: AO_EVENT, false.
 * With owned nonzero the value is the address of a malloc'ed block that the
 * element takes over: it frees the block when the element is destroyed or
 * the card gets another value; refused (false), the block stays the
 * caller's.  A value stored without owned is never freed.
 * Without a name: false (an owned flag still sets flag 0x80). */
IVREL_API ivbool AE_SetCard(ApplElem *element, const char *name, intptr_t value, ivbool owned) IVREL_NOEXCEPT;
/* The card's value; a card without value: AO_EVENT, 0; no such card:
 * warning AO_NO_CARD with the name, 0.  An owned block stays the element's. */
IVREL_API intptr_t AE_GetCard(ApplElem *element, const char *name) IVREL_NOEXCEPT;

/* ---- security ---- */

/* The security level (bits 1 element, 2 instances, 4 attributes); -1 on bad
 * input.  The setter stores it; true. */
IVREL_API int32_t AE_GetSecurityLevel(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetSecurityLevel(ApplElem *element, int32_t level) IVREL_NOEXCEPT;
/* (A) The access-control list (reference for the caller), NULL without one;
 * the setter replaces it (a reference of its own; NULL: none); true. */
IVREL_API struct AccessControlList *AE_GetAccessControlList(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetAccessControlList(ApplElem *element, struct AccessControlList *list) IVREL_NOEXCEPT;
/* (A) The element's initial rights, made empty with room for 16 entries on
 * first use (failure: AO_EVENT, NULL).  The sequence stays the element's: the
 * caller neither frees nor keeps it beyond the element's life. */
IVREL_API InitialRightSequence *AE_GetInitialRights(ApplElem *element) IVREL_NOEXCEPT;
/* (A) Deletes the element's sequence and takes over the given one (NULL:
 * none); true. */
IVREL_API ivbool AE_SetInitialRights(ApplElem *element, InitialRightSequence *rights) IVREL_NOEXCEPT;
/* The user group (reference for the caller), NULL without one; (E) the
 * setter replaces it (a reference of its own; NULL clears); true. */
IVREL_API UserGroup *AE_GetUserGroupObject(ApplElem *element) IVREL_NOEXCEPT;
IVREL_API ivbool AE_SetUserGroupObject(ApplElem *element, UserGroup *group) IVREL_NOEXCEPT;
/* (E) Checks the element and answers true; changes nothing. */
IVREL_API ivbool AE_SecureAttributes(ApplElem *element) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
