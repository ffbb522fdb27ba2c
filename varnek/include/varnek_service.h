/* AoService: the entry object of the API.  A client makes one per process
 * from an option string, asks it for the names of the configured ODS
 * services and for a factory per service.  Clean_Varnek is the clean-up of a
 * host that unloads the libraries. */
#ifndef VARNEK_SERVICE_H
#define VARNEK_SERVICE_H

#include "ivrel_string_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

VARNEK_API AoService *AoService_Create(const char *options) VARNEK_NOEXCEPT;
VARNEK_API AoFactory *AoService_NewFactory(AoService *service, const char *serviceName,
                                           const char *options) VARNEK_NOEXCEPT;
VARNEK_API StringList *AoService_ListServices(AoService *service, const char *pattern) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoService_Delete(AoService *service) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoService_IncreaseRef(AoService *service) VARNEK_NOEXCEPT;
VARNEK_API ivbool AoService_Print(AoService *service) VARNEK_NOEXCEPT;
VARNEK_API AoService *AoService_Copy(AoService *service) VARNEK_NOEXCEPT;

VARNEK_API ivbool Clean_Varnek(void) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
