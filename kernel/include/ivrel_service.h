/* Services (kernel object type 1018): one '[SERVICE name]' section of the
 * INI catalog brought to life, with its keys, its storage driver and its one
 * environment.
 *
 * A service holds one reference on its root object, one on its driver (none
 * until it is connected) and one on its environment (none until one is
 * set; a driver's connect gives it one).  Its keys are the
 * Variables of its key collection, whose name is the service's name; key
 * names are compared ignoring case.  A key whose name contains "PASSWORD"
 * (any case) is never traced with its value, nor is a value that a PASSWORD
 * system variable took part in through $(NAME) expansion, nor any value
 * (of a system or environment variable) expanded into a PASSWORD key's text:
 * the trace names such variables only.
 *
 * Every routine checks the service first: a missing one reports AO_NO_OBJECT
 * ("Service"), another kind AO_WRONG_OBJECT ("expected: SRV, input: %d"; the
 * key, filter and compare routines write "Expected: SRV, input: %d"); the
 * routine then answers false, NULL, 0 or -999 as its result type gives.
 * Objects handed out carry one reference for the caller (given back with
 * releaseRef); texts and records handed out are malloc'ed and the caller's. */
#ifndef IVREL_SERVICE_H
#define IVREL_SERVICE_H

#include "ivrel_asamc.h" /* AsamC, Service */
#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

#ifndef IVREL_TYPE_ENVIRONMENT
#define IVREL_TYPE_ENVIRONMENT
typedef struct Environment Environment;
#endif

/* A new service with one reference, the caller's, and a reference of its own
 * on the root (NULL: none); its key collection, named after the service, is
 * empty and not attached to the creating thread.  NULL after AO_NO_MEMORY, or
 * after AO_WRONG_OBJECT for a root of another kind. */
IVREL_API Service *SRV_Create(const char *name, AsamC *root) IVREL_NOEXCEPT;
/* The copy operation: a new service (one reference, the caller's) of the
 * same root with a copy of every key (each Variable's copy operation, values
 * and read-only marks included) and of the cached DRIVER_FACTOR and
 * LOAD_SUBMATRIX; no driver, environment, user value or cached
 * CHECK_ID_ALWAYS.  The copy's key collection is detached from the thread.
 * NULL with AO_EVENT when the service or any key cannot be copied: a copy
 * never lacks a key of its source. */
IVREL_API Service *SRV_Copy(Service *service) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference.  The service is destroyed
 * when no reference is left but its environment's back reference (1 while
 * its environment holds it, else 0): it is disconnected (SRV_Disconnect), its
 * keys are deleted, its environment is told it has no service any more
 * (ENV_SetService with none) and given back, and so are its root and its
 * driver.  True, also for a service already being destroyed. */
IVREL_API ivbool SRV_Delete(Service *service) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool SRV_IncreaseRef(Service *service) IVREL_NOEXCEPT;
/* The print operation: writes the key collection to the trace (COL_Print: a
 * PASSWORD key is written without its value) and answers its result.  A
 * missing or wrong service is also written to the trace ("SRV_Print: No SRV
 * object." / "SRV_Print: Wrong Type SRV object."). */
IVREL_API ivbool SRV_Print(Service *service) IVREL_NOEXCEPT;
/* COL_CompareName of the service's name with the key (mode bit 0 ignores
 * case, bit 1 allows wildcards): 0 on a match, else nonzero.  A service
 * without key collection matches a NULL key or "*" and otherwise gives -999
 * with AO_NO_NAME ("Service"). */
IVREL_API int32_t SRV_CompareName(Service *service, const char *key, int32_t mode) IVREL_NOEXCEPT;
/* The service's name: share nonzero the service's own text (valid until the
 * service is destroyed), 0 a new copy the caller frees.  NULL with AO_EVENT
 * when the service has no name or the copy fails. */
IVREL_API char *SRV_GetName(Service *service, ivbool share) IVREL_NOEXCEPT;
/* Sets the heading format with which SRV_Print writes the service's name
 * (COL_SetNameFormat); true, false with AO_EVENT when it cannot be set. */
IVREL_API ivbool SRV_SetNameFormat(Service *service, const char *format) IVREL_NOEXCEPT;
/* The root object with a reference for the caller; NULL with
 * AO_NO_ENVIRONMENT ("AsamC") when the service has none. */
IVREL_API AsamC *SRV_GetAsamC(Service *service) IVREL_NOEXCEPT;
/* Replaces the root (NULL: none), taking a reference on the new one and
 * giving back the old one's; true.  A root of another kind: AO_WRONG_OBJECT
 * ("expected: AC, input: %d"), false, nothing changed. */
IVREL_API ivbool SRV_SetAsamC(Service *service, AsamC *root) IVREL_NOEXCEPT;
/* The base element of the service's root with that id (AC_GetBaseElemById),
 * with a reference for the caller.  NULL for a missing service (AO_NO_OBJECT
 * "Service") or another kind (AO_WRONG_OBJECT "expected: SRV, ..."), for a
 * service without root (AO_NO_ENVIRONMENT, AO_EVENT) and when the root has
 * no such element (AO_NOT_FOUND). */
IVREL_API BaseElem *SRV_GetBaseElemById(Service *service, int32_t id) IVREL_NOEXCEPT;
/* The key collection with a reference for the caller, attached to the
 * calling thread (the caller detaches it when done).  The other routines
 * attach the key collection while they use it and detach it afterwards,
 * unless the calling thread held it already.  NULL with
 * AO_NO_COLLECTION ("Service keys") for a service without one. */
IVREL_API Collection *SRV_GetCollection(Service *service) IVREL_NOEXCEPT;
/* COL_FindObjects over the keys with compare(key variable, key, mode):
 * firstOnly nonzero answers the first match (with a reference for the
 * caller), 0 a new collection "findObject" of every match (the caller deletes
 * it).  The key collection is detached afterwards.  NULL with AO_EVENT when
 * nothing is found or there are no keys. */
IVREL_API void *SRV_FindObjects(Service *service, void *key, ArrKeyCompareFunc compare, int32_t mode,
                                ivbool firstOnly) IVREL_NOEXCEPT;

/* ---- the environment ---- */

/* The environment with a reference for the caller; NULL, without a report,
 * while the service has none. */
IVREL_API Environment *SRV_GetEnvironment(Service *service) IVREL_NOEXCEPT;
/* Makes the environment the service's, with a reference of the service's
 * own, and gives back the reference on the one it replaces; true.  A missing
 * environment: AO_NO_OBJECT ("Environment"), another kind AO_WRONG_OBJECT
 * ("expected: ENV, input: %d"); false, nothing changed. */
IVREL_API ivbool SRV_SetEnvironment(Service *service, Environment *environment) IVREL_NOEXCEPT;
/* Gives the service its one environment: share nonzero keeps the
 * environment itself with a reference; true.  The environment the service
 * holds already: true, nothing changed.  Another one while the service has
 * one: AO_ONLY_ONE_ENV ("No second environment at the service."), false.
 * Share 0 would keep a copy of the environment, whose copy operation does
 * not exist yet: the warning AO_NOT_IMPLEMENTED ("SRV_AddEnvironment: copy
 * of an environment"), false, nothing kept.  A missing or wrong environment
 * as for SRV_SetEnvironment. */
IVREL_API ivbool SRV_AddEnvironment(Service *service, Environment *environment, ivbool share) IVREL_NOEXCEPT;
/* A new string list (the caller's, StringListDelete) with the one entry of
 * the environment's name when the pattern is NULL or "*" or the name matches
 * it as a wildcard pattern; NULL without a report when it does not match.
 * NULL with AO_NO_ENVIRONMENT (the service's name) for a service without
 * environment, with AO_EVENT when the name cannot be had, with AO_NO_MEMORY
 * when the list cannot be made. */
IVREL_API StringList *SRV_ListEnvironments(Service *service, const char *pattern) IVREL_NOEXCEPT;

/* ---- values kept for callers and cached keys ---- */

/* A word kept for the caller and never read by the kernel (0 at creation,
 * not copied); the setter answers true. */
IVREL_API uintptr_t SRV_GetUserValue(Service *service) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_SetUserValue(Service *service, uintptr_t value) IVREL_NOEXCEPT;
/* Whether the key CHECK_ID_ALWAYS equals "yes" ignoring case (false when
 * absent), read at the first call and answered from then on as first read,
 * whatever later changes of the key.  In this and the next two getters, a
 * key whose text cannot be made (memory) gives the default for this call
 * only. */
IVREL_API ivbool SRV_GetCheckIdAlways(Service *service) IVREL_NOEXCEPT;
/* The factor of the key DRIVER_FACTOR: its leading decimal integer (0 when
 * it has none, clamped to 32 bits), 1 when the key is absent.  A value other
 * than 0 is kept and answered until SRV_SetInfo or SRV_RemoveInfo changes a
 * key; 0 is read again at the next call. */
IVREL_API int32_t SRV_GetDrvFactor(Service *service) IVREL_NOEXCEPT;
/* 2 when the key LOAD_SUBMATRIX equals "yes" ignoring case, else 1 (also
 * when absent); kept until SRV_SetInfo or SRV_RemoveInfo changes a key. */
IVREL_API int32_t SRV_GetLoadSubmatrix(Service *service) IVREL_NOEXCEPT;

/* Kernel security for the service's open (SRV_OpenEnvironment): the login
 * of its USER.  It is off when the service's section of the INI catalog
 * says NOSECURITYACTIVE = YES (the literal word, any case, as the catalog
 * reader read it; a $(NAME) reference does not count) or when library code
 * switched it off with SRV_SetNoSecurityActive, for instance the API's
 * factory, which then checks each session's user itself with
 * ENV_CheckUser and ENV_LoadSecurityInfo.  A key NOSECURITYACTIVE set with
 * SRV_SetInfo (authentication pairs, context variables, any text a client
 * sends) never switches it off.  A copy of the service (SRV_Copy) keeps
 * both switches.  The setter answers true; the getter whether security is
 * off. */
IVREL_API ivbool SRV_SetNoSecurityActive(Service *service, ivbool off) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_GetNoSecurityActive(Service *service) IVREL_NOEXCEPT;
/* Whether the service's section of the INI catalog itself switches kernel
 * security off (NOSECURITYACTIVE = YES, read as above); the library's switch
 * (SRV_SetNoSecurityActive) does not count.  A copy keeps it.  False for a
 * missing or wrong service (reported as every SRV_ routine reports it). */
IVREL_API ivbool SRV_GetCatalogNoSecurityActive(Service *service) IVREL_NOEXCEPT;

/* ---- keys ---- */

/* The key's value as a new text the caller frees, its $(NAME) references
 * replaced by the values of the root's system variables (which expand in
 * turn and may come from the process environment; an unknown name is
 * replaced by nothing; other keys of the service never take part).
 *   - The key "IVREL_NUMBER_OF_OBJECTS_TO_DELETE" (exact) answers the number
 *     of objects waiting in the deferred-release queue, "0" without one.
 *   - An absent key answers NULL, after a trace line at level 4 and above;
 *     only the key "DEBUGLEVEL" (exact) then answers the root's system
 *     variable of that name (AO_EVENT when that has none).
 *   - A key without value answers NULL without a report; a value that is not
 *     a DT_STRING Generic with a text answers NULL with AO_WRONG_DATATYPE
 *     ("Expected: DT_STRING, input: <type>") or AO_WRONG_OBJECT ("Expect
 *     Generic").
 *   - NULL after the expansion's own report when it fails (AO_NO_MEMORY, a
 *     reference cycle); NULL with AO_WRONG_ARGUMENTS for a missing key.
 * At trace level 14 and above the answer is traced, except for a key whose
 * name contains "PASSWORD" and for an answer that a PASSWORD system variable
 * took part in. */
IVREL_API char *SRV_GetInfo(Service *service, const char *key) IVREL_NOEXCEPT;
/* The key's value unexpanded, as a new ValueStruct {type, 1, value pointer}
 * of which the caller frees the struct only: the value pointer is the key's
 * own value, valid until the key changes.  The key
 * "IVREL_NUMBER_OF_OBJECTS_TO_DELETE" gives {DT_STRING, 1, text} with the
 * text inside the struct's own block, so freeing the struct frees both.  NULL
 * for an absent key (trace line as SRV_GetInfo), a key without value, a value
 * that is not a Generic (AO_WRONG_OBJECT "Expect Generic"), a missing key
 * (AO_WRONG_ARGUMENTS) and when memory runs out (AO_NO_MEMORY).  No DEBUGLEVEL
 * fallback. */
IVREL_API ValueStruct *SRV_GetInfoStruct(Service *service, const char *key) IVREL_NOEXCEPT;
/* Stores a new DT_STRING Generic of the text as the key's value; an absent
 * key is created (and the key collection "srvList" when the service has
 * none).  A changed key makes SRV_GetDrvFactor and SRV_GetLoadSubmatrix read
 * their keys again (not SRV_GetCheckIdAlways).  True; false with AO_EVENT
 * after the failure's own report: a read-only key refuses (AO_IS_READONLY)
 * and nothing changes, not even the cached keys; memory that runs out.
 * A missing key or text: AO_WRONG_ARGUMENTS, false. */
IVREL_API ivbool SRV_SetInfo(Service *service, const char *key, const char *value) IVREL_NOEXCEPT;
/* SRV_SetInfo with a Generic of the struct's data type holding a copy of the
 * value its value pointer gives (the count is not read; the key collection
 * made for a service without one is "srvlist").  A missing struct:
 * AO_WRONG_ARGUMENTS, false. */
IVREL_API ivbool SRV_SetInfoStruct(Service *service, const char *key, const ValueStruct *value) IVREL_NOEXCEPT;
/* Removes the first key of that name (ignoring case), which makes the
 * cached DRIVER_FACTOR and LOAD_SUBMATRIX be read again; true, also when the
 * key or the whole key collection is absent.  A read-only key stays
 * (otherwise SRV_SetInfo could make it anew): AO_IS_READONLY with the key,
 * false.  False with AO_EVENT when the key cannot be removed;
 * AO_WRONG_ARGUMENTS and false for a missing key. */
IVREL_API ivbool SRV_RemoveInfo(Service *service, const char *key) IVREL_NOEXCEPT;
/* Whether a client may be shown the key (names compared ignoring case): never
 * a key whose name contains "PASSWORD".  Otherwise, when the key
 * FILTER_VARIABLES names a system variable, the key is hidden when it equals
 * one of that variable's values (all entries of a '[LIST]', else its one
 * value); when it names none, the key is hidden when it equals the
 * FILTER_VARIABLES value itself.  A filter that cannot be read (memory, or
 * a named system variable without a usable value) hides the key.  Traced at
 * level 14 and above.  A missing key: AO_WRONG_ARGUMENTS, false. */
IVREL_API ivbool SRV_FilterInfo(Service *service, const char *key) IVREL_NOEXCEPT;

/* ---- connection ----
 *
 * A service reaches its data store through the storage driver its key
 * DRIVER names (ivrel_driver.h).  Connecting, opening, closing and
 * disconnecting run the driver's entries under the driver's lock; the
 * routines themselves are meant to be called for one service by one thread
 * at a time (the API library calls them under its factory's lock).  A key
 * whose text cannot be made (memory, a reference cycle) is reported and
 * counts as absent, except where a routine below says otherwise.  No
 * routine writes the service's password anywhere. */

/* Connects the service to its storage driver.  True at once, nothing done,
 * for a service that is connected already.  Otherwise:
 *   0. A root whose catalog named a base model that could not be loaded
 *      (AC_Create) fails the connect at once with AO_UNABLE_OPEN_FILE and
 *      the root's text ("Base model file <path> named by BASE_MODEL_URL =
 *      <url> cannot be read: <why>"): no store's model can be built
 *      without it.
 *   1. The run mode: a key RUN_SINGLETHREADED with any value sets it to
 *      single-threaded.  Without the key it is set to multi-threaded
 *      allowed, a short thread is started whose start switches the kernel
 *      into multi-threaded mode (it writes "Dummy thread is running." to the
 *      trace at debug level 3 and above), and the call waits until that
 *      switch has happened, so that the driver is connected in the mode the
 *      rest of the session runs in.
 *   2. The driver: the loaded driver whose name equals DRIVER exactly (one
 *      given with AC_SetDriver counts as loaded), else the one DRV_Load
 *      loads from the key DIRECTORY (no key: the current directory).
 *   3. The driver's connect entry (DRV_Connect), which must give the service
 *      its environment.  After true the service holds a reference on the
 *      driver until it is disconnected.
 * False, the service left unconnected: AO_NO_DRIVER (the service's name)
 * without a DRIVER key; AO_UNABLE_LOAD_DRIVER (the driver's name) after the
 * loader's reports; AO_EVENT when the driver's connect answers false, or
 * when RUN_SINGLETHREADED, DRIVER or DIRECTORY is there but cannot be read
 * (then before the run mode or the driver is touched).  A missing service:
 * AO_NO_OBJECT ("Service"); another kind: AO_WRONG_OBJECT ("expected: SRV,
 * input: %d"). */
IVREL_API ivbool SRV_Connect(Service *service) IVREL_NOEXCEPT;
/* Opens the environment of a connected service; the name is not used, the
 * mode goes to the driver (one beginning with "w" makes the environment
 * writeable).  In order:
 *   1. A key LOG_EVENTS sets the log-events level to its leading decimal
 *      integer (ERR_SetLogErrors).
 *   2. A key LOGFILE opens the second log on that file (IVREL_Log_Open).
 *   3. The driver opens the environment (DRV_OpenEnvironment: the driver
 *      builds the application model, the kernel records the mode and links
 *      the model; a model that cannot be linked fails the open).  An
 *      environment open already is not opened again by the driver: its
 *      model is linked once more instead (only what is still unresolved),
 *      so that a model left unlinked by an earlier open never counts as
 *      opened.
 *   4. At debug level 10 and above the relations are checked
 *      (ENV_CheckRelations, trace lines only).
 *   5. Kernel security, unless it is off (SRV_GetNoSecurityActive):
 *      "Info:\tIvrel kernel security is activated." is traced at debug level
 *      1 and above.  Without USER the warning AO_NO_DRIVER_INFO ("Ivrel
 *      kernel security is activated, but no username is specified
 *      (USER=...); NOSECURITYACTIVE = YES opens the service without
 *      login.") is reported and traced and the open fails at once, without
 *      a look at PASSWORD (a USER that cannot be read fails it without this
 *      warning); with it the user is traced at debug level 6 and above.
 *      Without PASSWORD the warning AO_NO_DRIVER_INFO ("... but no
 *      password is specified (PASSWORD=...).") is reported and traced, and
 *      the login goes on without a password.  The user logs in (ENV_LoadSecurityInfo with
 *      USER and PASSWORD, which gives the environment the user's group);
 *      then the elements the user may not see leave the model
 *      (ENV_SecureApplElems).  When this step fails, the instances the
 *      login's checks pooled in the user and user-group elements are
 *      dropped (AE_ReLoadInstances), and the environment is marked as
 *      refused: until it is closed every get and put through it
 *      (DRV_GetObject, DRV_PutObject, hence every ENV_Put... routine), every
 *      read of its elements' pools (AE_GetPool, AE_GetInstElem...,
 *      AE_ListInstElems, AE_ListAllInstElems) and every change of its model
 *      or its new instances' lists through the kernel's environment routines
 *      is refused with AO_ACCESS_DENIED.
 *      Only this step sets the mark; a copy of the environment
 *      (ENV_Copy) carries it.
 *   6. The date-format check is switched on when CHECKDATEFORMAT equals
 *      "YES" ignoring case, off otherwise (activateCheckDateFormat).
 * True when opened.  False: AO_NO_DRIVER (the service's name) for a service
 * that is not connected; AO_NO_ENVIRONMENT (the service's name) and
 * AO_EVENT for one without environment; AO_EVENT after the driver's open,
 * the link or the security step failed.  After a failure in step 3 (link)
 * or 5 the environment stays open at the driver (SRV_CloseEnvironment
 * closes it).  Argument check as SRV_Connect. */
IVREL_API ivbool SRV_OpenEnvironment(Service *service, const char *name, const char *mode) IVREL_NOEXCEPT;
/* Closes the second log (IVREL_Log_Close) and then the service's
 * environment at its driver (DRV_CloseEnvironment, which clears the open
 * mode): its answer.  False without a report when the environment is not
 * open; AO_NO_DRIVER (the service's name) for a service that is not
 * connected; AO_NO_ENVIRONMENT (the service's name) for one without
 * environment.  Argument check as SRV_Connect. */
IVREL_API ivbool SRV_CloseEnvironment(Service *service) IVREL_NOEXCEPT;
/* Puts every application element of the source service's environment, in
 * pool order, into the target service's environment with the put mode
 * (ENV_PutApplElem, which hands it to the target's driver); the names are
 * not used.  Every put is tried; true when all succeeded, false with
 * AO_EVENT for each one that failed.  Copying the instances, submatrices
 * and local columns does not exist yet.  False: AO_NO_OBJECT ("Service")
 * for a missing service, AO_WRONG_OBJECT ("Expected: SRV, input: %d") for
 * another kind, AO_NO_ENVIRONMENT ("Service") when either service has no
 * environment, AO_EVENT when the source has no element. */
IVREL_API ivbool SRV_CopyEnvironment(Service *target, const char *targetName, Service *source, const char *sourceName,
                                     int32_t mode) IVREL_NOEXCEPT;
/* Ends the service's connection to its storage driver.  A service that is
 * not connected answers true and nothing changes.  A connected service
 * closes its environment (SRV_CloseEnvironment, its answer not used), calls
 * the driver's disconnect entry (DRV_Disconnect), gives back its reference
 * on the driver and forgets it, and answers the disconnect's result; the
 * service keeps its environment.  Argument check as SRV_Connect. */
IVREL_API ivbool SRV_Disconnect(Service *service) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
