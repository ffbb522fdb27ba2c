/* AoSession: one client's working context on an opened environment. */
#ifndef VARNEK_SESSION_H
#define VARNEK_SESSION_H

#include "ivrel_appl_elem.h"
#include "ivrel_initial_rights.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "varnek_blob.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

VARNEK_API AoSession *AoSession_Create(Environment *environment) VARNEK_NOEXCEPT;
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
 * default "r"; IGNORE_SECURITY read again) and works on a new structure over
 * it from then on.  Otherwise the security loading runs when it is due.  NULL
 * with AO_EVENT after the cause's report (a failed loading, a failed open).
 * Traced: entry at level 3, the session at 5, the result at 4. */
VARNEK_API ApplicationStructure *AoSession_GetApplicationStructure(AoSession *session) VARNEK_NOEXCEPT;
/* The user group of the session's user, with a reference for the caller
 * (UG_Delete), which every rights check uses; NULL means no restriction (a
 * superuser, or IGNORE_SECURITY "yes").  The security loading runs when it is
 * due; when it fails (AO_EVENT after the cause) the result is a new group
 * whose only id belongs to no real group, owned by the caller, so that every
 * check refuses; the session keeps nothing and tries again next time.  A
 * missing or wrong session is reported and gets such a group as well.  Only
 * when memory runs out and no group can be made at all is the result NULL
 * with AO_NO_MEMORY (a group made beforehand stands in where it can).
 * Untraced. */
VARNEK_API UserGroup *AoSession_GetUserGroup(AoSession *session) VARNEK_NOEXCEPT;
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
VARNEK_API char *AoSession_GetName(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API char *AoSession_GetType(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API char *AoSession_GetDescription(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API float AoSession_GetOdsVersion(AoSession *session) VARNEK_NOEXCEPT;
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
VARNEK_API ivbool AoSession_SetFactory(AoSession *session, AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_SetAuthentication(AoSession *session, const char *authentication) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_Delete(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_IncreaseRef(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_Print(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API AoSession *AoSession_Copy(AoSession *session) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
