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
VARNEK_API ApplicationStructure *AoSession_GetApplicationStructure(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API UserGroup *AoSession_GetUserGroup(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ApplElemAccess *AoSession_GetApplElemAccess(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API BaseStructure *AoSession_GetBaseStructure(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API char *AoSession_GetName(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API char *AoSession_GetType(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API char *AoSession_GetDescription(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API float AoSession_GetOdsVersion(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API int32_t AoSession_GetSessionId(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API Blob *AoSession_CreateBlob(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_SetPassword(AoSession *session, const char *userName, const char *oldPassword,
                                        const char *newPassword) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_SetCurrentInitialRights(AoSession *session, InitialRightSequence *rights,
                                                    ivbool set) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_AddObject(AoSession *session, void *object) VARNEK_NOEXCEPT;
VARNEK_API ObjectList *AoSession_ListObjects(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_DeleteUsedObjs(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_SetFactory(AoSession *session, AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_SetAuthentication(AoSession *session, const char *authentication) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_Delete(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_IncreaseRef(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoSession_Print(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API AoSession *AoSession_Copy(AoSession *session) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
