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

/* Reads the INI catalog at path (a native file name) into the root: the
 * '[IVREL]' section into system variables, each '[SERVICE name]' section into
 * a service of the root's service list (created, or merged into one of the
 * same name ignoring case after AO_DUPLICATE_NAME), each '[LIST name]'
 * section into a system variable holding a string Sequence of its elements
 * (an empty list keeps an empty Collection; a second section of the name is
 * merged after AO_DUPLICATE_NAME).  A key line may end in a data-type word
 * and then "readonly" ("KEY = 100 DT_LONG readonly"); a repeated key replaces
 * the earlier value unless that one is read-only.  Afterwards ERR_MAX_LINES
 * and LOG_MAX_LINES, when the root has them, set the line limits of the
 * error log and the trace file.  AC_Create calls it once; the objects built
 * belong to the root.
 *
 * True when the file was opened and read to its end: AO_FILE_OPEN is
 * reported, and entries that could not be made (a value that does not
 * convert to its type, a read-only variable set again, memory running out)
 * are reported and followed by one AO_EVENT, without changing the result.
 * False for a missing root (AO_NO_OBJECT) or another object
 * (AO_WRONG_OBJECT), a missing or empty path or a file that cannot be opened
 * (AO_UNABLE_OPEN_FILE with the path, after FileOpen's own report) or read
 * to its end (AO_UNABLE_OPEN_FILE; what was read stays). */
IVREL_API ivbool AC_LoadInitFile(AsamC *root, const char *path) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
