/* Environments (kernel object type 1010): the opened application structure
 * of one service, which its storage driver builds when the service connects
 * and opens it.
 *
 * An environment holds one reference on its service, one on its root element
 * (the element of base element 1, whose name names the environment), one on
 * each element of its pool and each definition of its enumeration list, and
 * one on its driver.  Each pooled element holds one reference back.  The
 * security state (access keys, user group, initial rights) is not there
 * yet.  The put operations write structure and security changes through
 * the driver's PutObject entry (DRV_PutObject).
 *
 * Every routine that takes an environment checks it first: a missing one
 * reports AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT
 * ("expected: ENV, input: %d"; the routines marked (E) write "Expected: ENV,
 * input: %d"); the routine then answers false, NULL or 0.  Objects handed out
 * carry one reference for the caller (given back with releaseRef).
 *
 * An environment whose open refused its login (SRV_OpenEnvironment) is
 * unusable until it is closed: ENV_AddApplElem, ENV_RemoveApplElem (but
 * while the environment is being destroyed), ENV_AddEnumDef and
 * ENV_RemoveEnumDef change nothing and answer false after AO_ACCESS_DENIED,
 * and every put operation is refused by the driver call (DRV_PutObject).
 * A copy (ENV_Copy) is refused as well. */
#ifndef IVREL_ENV_H
#define IVREL_ENV_H

#include "ivrel_base.h"
#include "ivrel_appl_elem.h"
#include "ivrel_base_model.h" /* BaseElem */
#include "ivrel_enum_def.h"   /* EnumDef */
#include "ivrel_object_list.h"
#include "ivrel_service.h" /* Environment, Service */
#include "ivrel_env_lookup.h"

IVREL_EXTERN_C_BEGIN

/* A new environment of the service with one reference, the caller's, a
 * reference of its own on the service (NULL: none) and a provisional root
 * element named `name` (NULL: unnamed), which is not in the element pool and
 * whose environment is not set.  The root's base element is the service's
 * base element of id 1 (SRV_GetBaseElemById); without a service, or when
 * the service's root has none, the root has no base element (the lookup's
 * report stays in the error list).  The new environment is not yet the
 * service's (SRV_AddEnvironment or SRV_SetEnvironment).  NULL after
 * AO_NO_MEMORY or AO_EVENT when a part cannot be made, after AO_WRONG_OBJECT
 * ("expected: SRV, input: %d") for a service of another kind. */
IVREL_API Environment *ENV_Create(const char *name, Service *service) IVREL_NOEXCEPT;
/* The copy operation: a new environment (one reference, the caller's) of
 * the same service with a copy of the open mode, the open flag (no other
 * flag), the DriverSelection word, the driver (a reference of its own) and
 * the user value.  Its root is a copy of the source's root (AE_Copy).  With a
 * source pool, the copy's pool "aePool from Copy" holds the root copy and a
 * copy of every other pooled element in pool order, each with the copy as
 * its environment and the copy's driver (an element that cannot be copied
 * is skipped; a pool that cannot be made: AO_EVENT, the copy goes on
 * without).  The enumeration list is copied with COL_Copy.  The copied model
 * is then linked (ENV_LinkApplElems; its result does not fail the copy).  The element cache, the
 * measurement group and the option states start empty.  The copy holds a
 * reference on the environment it was copied from (ENV_GetSource) until it
 * is destroyed.  NULL after AO_EVENT when the new environment or its root
 * copy cannot be made. */
IVREL_API Environment *ENV_Copy(Environment *environment) IVREL_NOEXCEPT;
/* The environment this one is a copy of (ENV_Copy), with a reference for
 * the caller; NULL, without a report, for one that is no copy.  A storage
 * driver finds the store of a copy it never opened through it. */
IVREL_API Environment *ENV_GetSource(Environment *environment) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference.  The environment is
 * destroyed when no reference is left but the back references of the
 * elements in its pool: it gives back its cached elements, its root element,
 * the elements of its pool and enumeration list (each detached from the
 * thread) and its service.  True, also for an environment already being
 * destroyed. */
IVREL_API ivbool ENV_Delete(Environment *environment) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool ENV_IncreaseRef(Environment *environment) IVREL_NOEXCEPT;
/* The print operation: traces the element pool through its print operation
 * and then the access keys in force through AccessKeyListPrint (without
 * keys, its "There is no access key list." line); the pool print's result,
 * true without a pool.  A missing environment or
 * one of another kind traces "ENV_Print: No ENV Object.\n" or "ENV_Print:
 * Wrong Object Type.\n" before the usual report. */
IVREL_API ivbool ENV_Print(Environment *environment) IVREL_NOEXCEPT;
/* A word kept for the caller, 0 at creation; the kernel never reads it.  The
 * setter stores it; true. */
IVREL_API uint32_t ENV_GetUserValue(Environment *environment) IVREL_NOEXCEPT;
IVREL_API ivbool ENV_SetUserValue(Environment *environment, uint32_t value) IVREL_NOEXCEPT;

/* The service with a reference for the caller; NULL, without a report, for
 * an environment without one. */
IVREL_API Service *ENV_GetService(Environment *environment) IVREL_NOEXCEPT;
/* Makes the service (NULL: none) the environment's, with a reference of its
 * own, and gives back the reference on the old one; true.  A service of
 * another kind: AO_WRONG_OBJECT ("expected: SRV, input: %d"), false, nothing
 * changed. */
IVREL_API ivbool ENV_SetService(Environment *environment, Service *service) IVREL_NOEXCEPT;
/* The name of the root element: share nonzero its own text (valid while the
 * root stays), 0 a new copy the caller frees.  No root: AO_NO_NAME
 * ("Environment application element not (yet) available."), NULL; an
 * unnamed root or a copy that fails: AO_EVENT, NULL. */
IVREL_API char *ENV_GetName(Environment *environment, ivbool share) IVREL_NOEXCEPT;

/* The root element (reference for the caller); NULL without one. */
IVREL_API ApplElem *ENV_GetApplElem(Environment *environment) IVREL_NOEXCEPT;
/* The root element's base element (reference for the caller); NULL, without
 * a report, without either. */
IVREL_API BaseElem *ENV_GetBaseElem(Environment *environment) IVREL_NOEXCEPT;
/* The driver (reference for the caller); NULL without one. */
IVREL_API Driver *ENV_GetDriver(Environment *environment) IVREL_NOEXCEPT;
/* (E) Replaces the driver (a reference of its own; NULL: none) and sets it
 * on every pooled element (AE_SetDriver), the pool attached meanwhile and
 * given up afterwards unless the caller held it before; an element that
 * refuses it is reported (AO_EVENT) and the others still get it.  False when
 * any element refused it. */
IVREL_API ivbool ENV_SetDriver(Environment *environment, Driver *driver) IVREL_NOEXCEPT;
/* The driver's capability word (DriverSelection): bit 0x4 the driver
 * evaluates selections, 0x10 it loads instance access-control lists, 0x100
 * it filters instance id lists by rights; 0 on bad input.  The setter stores
 * it; true. */
IVREL_API uint32_t ENV_GetDriverSelection(Environment *environment) IVREL_NOEXCEPT;
IVREL_API ivbool ENV_SetDriverSelection(Environment *environment, uint32_t word) IVREL_NOEXCEPT;
/* The element pool itself (reference for the caller); NULL before the first
 * element is added. */
IVREL_API Collection *ENV_GetPool(Environment *environment) IVREL_NOEXCEPT;
/* Whether the environment is open. */
IVREL_API ivbool ENV_IsOpen(Environment *environment) IVREL_NOEXCEPT;
/* Whether the stored open mode begins with a lower-case "w". */
IVREL_API ivbool ENV_IsWriteable(Environment *environment) IVREL_NOEXCEPT;
/* Stores a copy of the mode (NULL: none) and the open flag's low bit; an
 * open environment whose DriverSelection word is still 0 gets 1.  True;
 * false with AO_NO_MEMORY when the copy cannot be made (the old mode
 * stays). */
IVREL_API ivbool ENV_SetOpenMode(Environment *environment, const char *mode, ivbool open) IVREL_NOEXCEPT;

/* (E) Appends the element to the pool "aePool" (made on first use; failure
 * AO_NO_MEMORY, false) with a reference and makes this its environment
 * (AE_SetEnvironment, which takes its back reference); an element of base id
 * 1 becomes the root.  An element already pooled: AO_DUPLICATE_NAME
 * ("Application element with name %s"), true, nothing changed.  Adding
 * invalidates the cache of elements by base id.  A missing element:
 * AO_NO_OBJECT ("Application element"). */
IVREL_API ivbool ENV_AddApplElem(Environment *environment, ApplElem *element) IVREL_NOEXCEPT;
/* (E) Takes the element out of the pool (giving back the pool's reference);
 * true when it was there.  No pool: AO_NO_COLLECTION ("Application element
 * pool"), false; not pooled: AO_NOT_FOUND ("Application element with name
 * <%s>", not while the environment is being destroyed), false.  The root
 * and the element cache are not changed; the element keeps its
 * environment. */
IVREL_API ivbool ENV_RemoveApplElem(Environment *environment, ApplElem *element) IVREL_NOEXCEPT;

/* Options, read from the service's information values (case-blind), once
 * unless said otherwise.  SEARCH_FOR_BASE_REF: true unless "NO" (true on a bad
 * environment).  GUESS_FOR_INV_REF: true once seen "YES", read again at every
 * call until then (true on a bad environment).  LOAD_NEXT_ID and
 * USE_UNIQUE_REFNAME: the state 1 for "no", 2 otherwise (also when absent),
 * 0 on a bad environment. */
IVREL_API ivbool ENV_GetSearchForRelation(Environment *environment) IVREL_NOEXCEPT;
IVREL_API ivbool ENV_GetGuessForRelation(Environment *environment) IVREL_NOEXCEPT;
IVREL_API uint16_t ENV_GetLoadNextId(Environment *environment) IVREL_NOEXCEPT;
IVREL_API uint16_t ENV_GetUseUniqueRefName(Environment *environment) IVREL_NOEXCEPT;

/* (E) Appends the enumeration definition to the list "edPool" (made on
 * first use; failure AO_NO_MEMORY) with a reference; true.  The same
 * definition or one of the same name already listed: AO_DUPLICATE_NAME
 * ("Enumeration definition with name %s"), false. */
IVREL_API ivbool ENV_AddEnumDef(Environment *environment, EnumDef *definition) IVREL_NOEXCEPT;
/* (E) Takes the first listed definition whose name equals `name` byte for
 * byte out of the list, giving back the list's reference; true.  A miss
 * (also for a NULL name): AO_NOT_FOUND ("EnumDef with name %s to remove."),
 * false; no list: AO_NO_MEMORY, false. */
IVREL_API ivbool ENV_RemoveEnumDef(Environment *environment, const char *name) IVREL_NOEXCEPT;

/* ---- put operations: the kernel's writes through the storage driver ----
 *
 * Each hands the object and the mode, unchanged, to the PutObject entry of
 * the environment's driver (DRV_PutObject) and answers false after its
 * refusal (AO_EVENT).  In the low nine bits of the mode 1 deletes, 2
 * inserts, 8 updates.  Without a driver: AO_NO_DRIVER, false.  A put the
 * driver accepted stays done even when a step after it fails. */

/* (E) Puts the element.  After the driver's true: an insert (mode bit 0x2)
 * adds an element not yet pooled (ENV_AddApplElem) and sets the
 * environment's driver on the element (AE_SetDriver), whose answer is the
 * answer (false after AO_EVENT); otherwise a delete (bit 0x1) takes the
 * element out of the pool (ENV_RemoveApplElem, its answer not used), and
 * out of the environment's root when it is the root, and answers true; any
 * other mode answers true.  A missing element:
 * AO_NO_OBJECT ("Application element"), false.  While the environment's
 * access keys are in force (ENV_SetAccessKeyList) the driver is not called:
 * AO_ACCESS_DENIED ("Modify of application structure"), AO_EVENT, false. */
IVREL_API ivbool ENV_PutApplElem(Environment *environment, ApplElem *element, int32_t mode) IVREL_NOEXCEPT;
/* (E) Puts the enumeration definition.  After the driver's true: an insert
 * (0x2) of a definition not yet listed lists it (ENV_AddEnumDef, whose
 * answer is the answer: another definition of its name already listed gives
 * AO_DUPLICATE_NAME and false), the definition itself already listed
 * answers true; otherwise a delete (0x1) takes the definition of that name
 * out of the list (ENV_RemoveEnumDef, its answer not used); true.  A false
 * answer is followed by AO_EVENT.  A missing definition: AO_NO_OBJECT
 * ("Enumeration Definition"), false.  Refused while access keys are in
 * force, as ENV_PutApplElem. */
IVREL_API ivbool ENV_PutEnumDef(Environment *environment, EnumDef *definition, int32_t mode) IVREL_NOEXCEPT;
/* (E) Put the object whose access-control list, initial rights, initial
 * right reference setting or security level changed: the driver's answer.
 * A missing object: AO_NO_OBJECT ("AnyObj"), false. */
IVREL_API ivbool ENV_PutAccessControlList(Environment *environment, void *object, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ivbool ENV_PutInitialRights(Environment *environment, void *object, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ivbool ENV_PutInitialRightRef(Environment *environment, void *object, int32_t mode) IVREL_NOEXCEPT;
IVREL_API ivbool ENV_PutSecurityLevel(Environment *environment, void *object, int32_t mode) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
