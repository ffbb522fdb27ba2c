/* Services (kernel object type 1018): one '[SERVICE name]' section of the
 * INI catalog brought to life, with its keys, its storage driver and its one
 * environment. */
#ifndef IVREL_SERVICE_H
#define IVREL_SERVICE_H

#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct Service Service;
typedef struct AsamC AsamC;
typedef struct Environment Environment;

IVREL_API Service *SRV_Create(const char *name, AsamC *root) IVREL_NOEXCEPT;
IVREL_API Service *SRV_Copy(Service *service) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_Delete(Service *service) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_IncreaseRef(Service *service) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_Print(Service *service) IVREL_NOEXCEPT;
IVREL_API int32_t SRV_CompareName(Service *service, const char *key, int32_t mode) IVREL_NOEXCEPT;
IVREL_API char *SRV_GetName(Service *service, ivbool share) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_SetNameFormat(Service *service, const char *format) IVREL_NOEXCEPT;
IVREL_API AsamC *SRV_GetAsamC(Service *service) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_SetAsamC(Service *service, AsamC *root) IVREL_NOEXCEPT;
IVREL_API Collection *SRV_GetCollection(Service *service) IVREL_NOEXCEPT;
IVREL_API void *SRV_FindObjects(Service *service, void *key, ArrKeyCompareFunc compare, int32_t mode,
                                ivbool firstOnly) IVREL_NOEXCEPT;
IVREL_API Environment *SRV_GetEnvironment(Service *service) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_SetEnvironment(Service *service, Environment *environment) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_AddEnvironment(Service *service, Environment *environment, ivbool share) IVREL_NOEXCEPT;
IVREL_API StringList *SRV_ListEnvironments(Service *service, const char *pattern) IVREL_NOEXCEPT;
IVREL_API uintptr_t SRV_GetUserValue(Service *service) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_SetUserValue(Service *service, uintptr_t value) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_GetCheckIdAlways(Service *service) IVREL_NOEXCEPT;
IVREL_API int32_t SRV_GetDrvFactor(Service *service) IVREL_NOEXCEPT;
IVREL_API int32_t SRV_GetLoadSubmatrix(Service *service) IVREL_NOEXCEPT;

/* ---- keys ---- */

IVREL_API char *SRV_GetInfo(Service *service, const char *key) IVREL_NOEXCEPT;
IVREL_API ValueStruct *SRV_GetInfoStruct(Service *service, const char *key) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_SetInfo(Service *service, const char *key, const char *value) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_SetInfoStruct(Service *service, const char *key, const ValueStruct *value) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_RemoveInfo(Service *service, const char *key) IVREL_NOEXCEPT;
IVREL_API ivbool SRV_FilterInfo(Service *service, const char *key) IVREL_NOEXCEPT;

/* ---- connection ---- */

IVREL_API ivbool SRV_Disconnect(Service *service) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
