/* The root object (kernel object type 1003): the kernel's entry point for one
 * INI catalog, with its system variables, services, base model and local-column
 * memory budget; and the process-wide list of loaded storage drivers. */
#ifndef IVREL_ASAMC_H
#define IVREL_ASAMC_H

#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

typedef struct AsamC AsamC;
typedef struct Service Service;

IVREL_API AsamC *AC_Create(const char *catalogName) IVREL_NOEXCEPT;
IVREL_API ivbool AC_Delete(AsamC *root) IVREL_NOEXCEPT;
IVREL_API ivbool AC_IncreaseRef(AsamC *root) IVREL_NOEXCEPT;
IVREL_API ivbool AC_Print(AsamC *root) IVREL_NOEXCEPT;
IVREL_API AsamC *AC_Copy(AsamC *root) IVREL_NOEXCEPT;
IVREL_API char *AC_GetBaseModelVersion(AsamC *root) IVREL_NOEXCEPT;
IVREL_API ivbool AC_SetBaseModelVersion(AsamC *root, const char *version) IVREL_NOEXCEPT;
IVREL_API Service *AC_GetService(AsamC *root, const char *name, ivbool share) IVREL_NOEXCEPT;
IVREL_API StringList *AC_ListServices(AsamC *root, const char *pattern) IVREL_NOEXCEPT;
IVREL_API Collection *AC_GetLoadedDrivers(int32_t mode) IVREL_NOEXCEPT;

/* ---- the INI catalog ---- */

IVREL_API ivbool AC_LoadInitFile(AsamC *root, const char *path) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
