/* AoSession: one client's working context on an opened environment.
 *
 * A session holds its environment, the environment's service and root, its
 * factory and its application structure, each with a reference.  The
 * structure holds a reference back on the session: a session's count does
 * not reach zero while it is bound, and AoSession_Close cuts that reference.
 *
 * Every routine first checks its session: a missing one reports AO_NO_OBJECT
 * with "AoSession", another object AO_WRONG_OBJECT with "expected:
 * AoSession, input: <type code>"; the routine then gives its failure value
 * (false, 0 or NULL).  Texts returned are the caller's (free()). */
#ifndef VARNEK_SESSION_H
#define VARNEK_SESSION_H

#include "ivrel_appl_elem.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "varnek_blob.h"
#include "varnek_ods_records.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new session on the environment (one reference, the caller's), with the
 * next session id of the process (from 1; a failed creation takes one too).
 * It reads from the environment's service: CREATE_SEPARATE_ENV (at the
 * process's first session only; "yes": every session works on its own copy
 * of the environment), its ODS version (ODSVERSION, else VERSION, as a
 * decimal number; else 4.0), copies of USER and PASSWORD, and
 * IGNORE_SECURITY.  Security is off when that is "yes" (any case) or when the
 * service's own section of the INI catalog says NOSECURITYACTIVE = YES
 * (SRV_GetCatalogNoSecurityActive): the session then checks no user, needs
 * no user element in the store and loads no user group.  Otherwise the user
 * is checked
 * (ENV_CheckUser) before anything is made on the environment: a refused
 * login reports its cause (AO_CONNECT_REFUSED after the reason) and AO_EVENT,
 * and leaves no session and nothing written.  Then the session's
 * application structure is made and bound to it.  The line
 * "AoSession_Create: <environment> with user <user> <id>" goes to the second
 * log.  NULL with AO_NO_MEMORY, or with AO_EVENT for an environment without
 * service, a user or password that cannot be read, a failed structure. */
VARNEK_API AoSession *AoSession_Create(Environment *environment) VARNEK_NOEXCEPT;
/* Closes the session, every application element of its environment held by
 * the calling thread meanwhile.  An open transaction is aborted when the
 * service variable SESSION_CLOSE_COMMIT is "no" (any case), committed
 * otherwise (AoSession_CommitTransaction; a failed commit is undone and the
 * close fails).  CLEAR_LOCALCOLUMN_MEMORY
 * "yes" unloads the root's local-column values; with the instance cache off,
 * CLEAR_INSTANCE_CACHE "yes" drops every element's stored instances.  Then
 * the members are given back: environment, its name, user and password
 * copies, the application structure and element access (each unbound from
 * the session first, which cuts their references back), the user group, the
 * service and the log; the trace is flushed.  The session object stays (its
 * holders release it).  True when every step worked; false after the failing
 * step's report and AO_EVENT, also when a later step worked.  A missing or
 * wrong session: AO_NO_OBJECT / AO_WRONG_OBJECT, false.
 * After the close every further operation on the session and on the objects
 * it handed out (its structure, element access, elements, attributes,
 * relations, enumerations, instances, value matrices, columns and links,
 * its base structure with its base elements, attributes and relations, and
 * the iterators of names, name-values, instances and query results), the
 * second close among them, is refused: AO_SESSION_NOT_ACTIVE ("Session <id>
 * is closed") and the operation's failure result.  So are the session's
 * AoSession_GetSessionId, AoSession_CheckTransaction,
 * AoSession_LogTransaction and the exports that link the library's objects
 * to each other, when a client calls them.  Their releases (_Delete, an
 * iterator's Destroy) and their _IncreaseRef, _Copy and _Print stay. */
VARNEK_API ivbool AoSession_Close(AoSession *session) VARNEK_NOEXCEPT;
/* Security loading (here and in AoSession_GetUserGroup and
 * AoSession_SetPassword), once per session while it has no user group and
 * neither ignores security nor has logged in: a session without USER reports
 * AO_ACCESS_DENIED ("No login") and fails; otherwise the user logs in on the
 * session's environment (ENV_LoadSecurityInfo, whose reports tell the cause)
 * and the session takes the user's group from the environment, which keeps
 * none.  The login and the taking of the group run under a lock of the
 * environment, so sessions sharing it each get their own user's group.  A
 * failed loading is tried again at the next request.
 *
 * The session's application structure with a reference for the caller
 * (ApplicationStructure_Delete gives it back).  A session without
 * environment name opens the first environment of its service (OPENMODE,
 * default "r"; whether security is off decided again) and works on a new structure over
 * it from then on.  Otherwise the security loading runs when it is due.  NULL
 * with AO_EVENT after the cause's report (a failed loading, a failed open).
 * Traced: entry at level 3, the session at 5, the result at 4. */
VARNEK_API ApplicationStructure *AoSession_GetApplicationStructure(AoSession *session) VARNEK_NOEXCEPT;
/* The user group of the session's user, with a reference for the caller
 * (UG_Delete), which every rights check uses; NULL means no restriction (a
 * superuser, or security off as AoSession_Create decides it).  The security loading runs when it is
 * due; when it fails (AO_EVENT after the cause) the result is a new group
 * whose only id belongs to no real group, owned by the caller, so that every
 * check refuses; the session keeps nothing and tries again next time.  A
 * missing or wrong session is reported and gets such a group as well.  Only
 * when memory runs out and no group can be made at all is the result NULL
 * with AO_NO_MEMORY (a group made beforehand stands in where it can).
 * Untraced. */
VARNEK_API UserGroup *AoSession_GetUserGroup(AoSession *session) VARNEK_NOEXCEPT;
/* The instance of the session's user (a new InstanceElement, one reference
 * for the caller, InstanceElement_Delete): in the first element of base
 * type "AoUser", the instance whose name equals the session's USER exactly.
 * The session's structure is opened first when there is none (as
 * AoSession_GetApplicationStructure).  Under the user's group the user
 * element and the instance need the READ right.  NULL with AO_EVENT after
 * the cause's report: no user element, no USER, no or several instances of
 * that name (AO_NOT_FOUND, AO_NOT_UNIQUE), a refused right
 * (AO_ACCESS_DENIED).  Traced: entry at level 3, the session at 5, the
 * result with the instance's print at 4. */
VARNEK_API InstanceElement *AoSession_GetUser(AoSession *session) VARNEK_NOEXCEPT;
/* The session's instance access with a reference for the caller
 * (ApplElemAccess_Delete), made on the first request over the session's
 * environment and bound to the session (a session without environment name
 * first opens one as AoSession_GetApplicationStructure).  NULL with AO_EVENT
 * when it cannot be made.  Traced as AoSession_GetApplicationStructure. */
VARNEK_API ApplElemAccess *AoSession_GetApplElemAccess(AoSession *session) VARNEK_NOEXCEPT;
/* The session's base structure with a reference for the caller
 * (BaseStructure_Delete), made on the first request over the service's root
 * object; from ODS version 4.09 on it reports the environment's base
 * element.  NULL with AO_EVENT when it cannot be made.  Traced as
 * AoSession_GetApplicationStructure. */
VARNEK_API BaseStructure *AoSession_GetBaseStructure(AoSession *session) VARNEK_NOEXCEPT;
/* The service's name, a new text; an empty text for a session without
 * service.  NULL with AO_EVENT when it cannot be had. */
VARNEK_API char *AoSession_GetName(AoSession *session) VARNEK_NOEXCEPT;
/* The service's TYPE, a new text; an empty text when the service has none.
 * NULL with AO_EVENT when it cannot be read. */
VARNEK_API char *AoSession_GetType(AoSession *session) VARNEK_NOEXCEPT;
/* The service's DESCRIPTION, as AoSession_GetType. */
VARNEK_API char *AoSession_GetDescription(AoSession *session) VARNEK_NOEXCEPT;
/* The session's ODS version; one that could not be read at creation (0) is
 * read again (ODSVERSION, else VERSION, else 4.0).  0 on a bad argument.
 * Not traced. */
VARNEK_API float AoSession_GetOdsVersion(AoSession *session) VARNEK_NOEXCEPT;
/* The session's id (1 upward, unique in the process); 0 on a bad argument.
 * Not traced. */
VARNEK_API int32_t AoSession_GetSessionId(AoSession *session) VARNEK_NOEXCEPT;
/* A new empty blob, one reference for the caller (Blob_Delete).  NULL with
 * AO_EVENT after AO_NO_MEMORY.  Traced as AoSession_GetApplicationStructure. */
VARNEK_API Blob *AoSession_CreateBlob(AoSession *session) VARNEK_NOEXCEPT;
/* Changes the password of the user named userName (NULL or empty: the
 * session's user) inside the open transaction: the value of the user
 * instance's attribute of base "password" becomes the new password, or its
 * MD5 digest when USE_CRYPTED_PASSWORD is "yes" or the new password itself
 * has the form of a digest (32 lower-case hexadecimal characters, which the
 * login reads as a digest); the change is logged {attribute, copy, 8} and
 * written by the commit, undone by an abort.  The security loading runs
 * first when it is due.  While the session has a user group (and does not
 * ignore security) only the session's own user (exact name) may be changed,
 * and a stored password must match oldPassword as the login compares it (a
 * stored digest only with oldPassword's digest).  True also when the model
 * has no user element or no password attribute (nothing changed).  False
 * with AO_EVENT after: AO_BAD_PARAMETER ("No newPassword defined at
 * AoSession_SetPassword"; "username: <name> " when there is no such user),
 * a failed loading, AO_TRANSACTION_NOT_ACTIVE, AO_ACCESS_DENIED ("Not allowed
 * to set the passowrd of user <name>", "Wrong password for user <user>"),
 * AO_NO_MEMORY; nothing is changed then.  No password is traced: entry at
 * level 3, the session and "username: <name>" at 5, the result at 4. */
VARNEK_API ivbool AoSession_SetPassword(AoSession *session, const char *userName, const char *oldPassword,
                                        const char *newPassword) VARNEK_NOEXCEPT;
/* Sets (set true: a deep copy of rights) or clears (set false) the initial
 * rights that the commit gives every instance created in the transaction;
 * the previous sequence is freed.  True; false with AO_EVENT when the copy
 * fails (the session then has none).  Traced: entry at 3, the session at 5,
 * the sequence and "set: %d" at 16, the result at 4. */
VARNEK_API ivbool AoSession_SetCurrentInitialRights(AoSession *session, InitialRightSequence *rights,
                                                    ivbool set) VARNEK_NOEXCEPT;
/* Keeps the object (any object with the common header) in the session's
 * collection "usedObjects" with a reference of the session's own, until
 * AoSession_DeleteUsedObjs or the session's end.  True; false with
 * AO_BAD_PARAMETER ("No object defined at AoSession_AddObject") for NULL,
 * with AO_EVENT when the collection cannot be made or take it. */
VARNEK_API ivbool AoSession_AddObject(AoSession *session, void *object) VARNEK_NOEXCEPT;
/* A new object list (ObjectListDelete) of the kept objects in order, each
 * with a reference; NULL without a report when the session keeps none, with
 * AO_EVENT when the list cannot be made. */
VARNEK_API ObjectList *AoSession_ListObjects(AoSession *session) VARNEK_NOEXCEPT;
/* Gives back the kept objects and the collection (through the delete thread
 * in multi-threaded mode).  True, also when there are none. */
VARNEK_API ivbool AoSession_DeleteUsedObjs(AoSession *session) VARNEK_NOEXCEPT;
/* Binds the session to the factory (NULL: none): takes a reference on it and
 * gives back the one on the previous factory; true.  A factory argument of
 * another kind: AO_WRONG_OBJECT, false, nothing changed. */
VARNEK_API ivbool AoSession_SetFactory(AoSession *session, AoFactory *factory) VARNEK_NOEXCEPT;
/* Keeps a copy of the authentication string (NULL: none) for
 * AoSession_CreateCoSession, in place of the previous one; true.  False with
 * AO_NO_MEMORY, the previous one kept. */
VARNEK_API ivbool AoSession_SetAuthentication(AoSession *session, const char *authentication) VARNEK_NOEXCEPT;
/* The delete operation: gives back one reference; true.  The last one tears
 * the session down: its used objects, texts and initial rights go; its
 * structure and element access are unbound (their reference back on the
 * session given back) and released; so are its service, root, environment,
 * base structure, factory and transaction log.  A call during the tear-down
 * returns true and changes nothing ("AoSession_Delete, deleting session
 * %ld." traced from level 13). */
VARNEK_API ivbool AoSession_Delete(AoSession *session) VARNEK_NOEXCEPT;
/* Adds one reference; true. */
VARNEK_API ivbool AoSession_IncreaseRef(AoSession *session) VARNEK_NOEXCEPT;
/* The print operation: traces "AoSession: %s with user %s (%p) %ld" (the
 * environment's name and the user, "NULL" for none; the id); true.  A
 * missing or wrong object traces "No object expect AoSession." or "Wrong
 * object type ..." (reported too above level 20); false. */
VARNEK_API ivbool AoSession_Print(AoSession *session) VARNEK_NOEXCEPT;
/* The copy operation: a new session record (one reference, the caller's) on
 * the same service, with a reference on it; nothing else is copied (no
 * environment, user or structure).  NULL with AO_NO_MEMORY. */
VARNEK_API AoSession *AoSession_Copy(AoSession *session) VARNEK_NOEXCEPT;

/* ---- the application structure as one value ---- */

/* The session's application model as a new record (the caller's, freed with
 * ApplicationStructureValueDelete), read from the kernel's model:
 *   - applElems: one record per element the session's user group may read
 *     (READ; every element without a group), in the environment's order;
 *     the environment's element (base element 1) only from ODS version 4.09
 *     on.  aid is the element's id, beName and aeName copies of its base
 *     element's and its own name;
 *   - each element's attributes: its plain (non-reference) attributes the
 *     group may read, in order, never the password (the attribute of base
 *     attribute "password" of a user element, base element 34, for anyone).
 *     dType is DT_LONGLONG for the attribute of base attribute "id" (any
 *     case), whatever its stored type; unitId the attribute's unit id;
 *   - applRels: one record per reference attribute of a listed element whose
 *     target is a listed element, in element and attribute order, NULL when
 *     there is none: elem1 the holder's id, elem2 the target's, arName the
 *     relation name (else the attribute's name), invName, brName and
 *     invBrName those of the inverse reference and of the two base
 *     relations ("" where there is none), the relation type and the two
 *     ranges (16-bit signed, many as -1).
 * An environment without elements gives a record whose element sequence is
 * empty.  The session's structure is opened first when there is none, and
 * the security loading runs when it is due (AoSession_GetApplicationStructure).
 * The environment and its elements are held by the calling thread for the
 * call.  NULL with AO_EVENT after the cause: a failed opening or loading,
 * a session without environment (AO_NO_OBJECT "Environment"), a user group
 * that cannot be had (AO_ACCESS_DENIED), AO_NO_MEMORY; nothing half made is
 * handed out.  Traced: entry at level 3, the session at 5, at 4 "Return
 * AoSession_GetApplicationStructureValue():\n" and the record's print. */
VARNEK_API ApplicationStructureValue *AoSession_GetApplicationStructureValue(AoSession *session) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
