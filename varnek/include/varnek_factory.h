/* AoFactory: one configured ODS service of the INI catalog; it opens the
 * sessions on that service's environment. */
#ifndef VARNEK_FACTORY_H
#define VARNEK_FACTORY_H

#include "ivrel_asamc.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

VARNEK_API AoFactory *AoFactory_Create(Service *service) VARNEK_NOEXCEPT;
VARNEK_API AoSession *AoFactory_NewSession(AoFactory *factory, const char *auth) VARNEK_NOEXCEPT;
VARNEK_API AoSession *AoSession_CreateCoSession(AoSession *session) VARNEK_NOEXCEPT;
VARNEK_API char *AoFactory_GetName(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API char *AoFactory_GetType(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API char *AoFactory_GetDescription(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API char *AoFactory_GetInterfaceVersion(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoFactory_SetIsServer(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoFactory_Delete(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoFactory_IncreaseRef(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoFactory_Print(AoFactory *factory) VARNEK_NOEXCEPT;
VARNEK_API AoFactory *AoFactory_Copy(AoFactory *factory) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
