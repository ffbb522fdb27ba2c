/* The root object (kernel object type 1003): the kernel's entry point for one
 * INI catalog, with its system variables, services, base model and local-column
 * memory budget; and the process-wide list of loaded storage drivers.
 *
 * The routines that take a root report AO_NO_OBJECT ("ASAM C") for a missing
 * root and AO_WRONG_OBJECT ("expected: AC, input: <code>") for another kind,
 * and then return false or NULL. */
#ifndef IVREL_ASAMC_H
#define IVREL_ASAMC_H

#include "ivrel_base.h"
#include "ivrel_collection.h"
#include "ivrel_string_list.h"

IVREL_EXTERN_C_BEGIN

/* Opaque kinds that several headers name: each is declared once, whichever
 * header comes first (C99 allows a typedef only once). */
#ifndef IVREL_TYPE_ASAMC
#define IVREL_TYPE_ASAMC
typedef struct AsamC AsamC;
#endif
#ifndef IVREL_TYPE_SERVICE
#define IVREL_TYPE_SERVICE
typedef struct Service Service;
#endif

/* A new root with one reference, the caller's.  catalogName is the name of
 * an environment variable that holds the catalog's path, or else the path
 * itself; NULL or "" read no catalog.  The root holds the read-only system
 * variable OSTYPE (the environment's OSTYPE, "WIN32" when unset), the
 * catalog's system variables and services, and IVREL_ROOT settled between the
 * environment and the catalog: an IVREL_ROOT of the environment becomes the
 * system variable, or else the catalog's value is exported to the
 * environment (SysSetEnv).  The catalog's MAX_LC_MEMORY (megabytes),
 * MAX_NUMBER_LC, FREE_NUMBER_LC (half of MAX_NUMBER_LC when absent) and
 * DEBUGLEVEL, read as leading decimal integers held to 32 bits, and
 * MULTITHREADABLE ("yes", any case, sets the kernel's multi-threaded flag;
 * any other value leaves it) take effect at once.  The root starts the
 * process-wide keycode table and takes one creation of the list of loaded
 * drivers (AC_GetLoadedDrivers).  A catalog that cannot be read is reported
 * as AO_NO_INIT_FILE with its file name and the root is made without it.
 * NULL with AO_NO_MEMORY when the record cannot be had, and with AO_EVENT
 * when a part of the root cannot be made or an IVREL_ROOT of the environment
 * is refused by a read-only catalog entry. */
IVREL_API AsamC *AC_Create(const char *catalogName) IVREL_NOEXCEPT;
/* Gives back one reference.  Every service of the root holds a reference
 * back to it, so the root is destroyed when only those remain: the services
 * lose their root (SRV_SetAsamC with none) and the root gives back its
 * collections, the environment override table (SysDestroyEnv), its use of
 * the keycode table and its creation of the list of loaded drivers.  True,
 * also for a root already being destroyed. */
IVREL_API ivbool AC_Delete(AsamC *root) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool AC_IncreaseRef(AsamC *root) IVREL_NOEXCEPT;
/* Writes the system variables and then the services to the trace through
 * their collections' print (values of variables whose name holds "PASSWORD"
 * are not shown); true.  A missing or wrong root is also traced
 * ("AC_Print: No Object.", "AC_Print: Wrong Object Type."). */
IVREL_API ivbool AC_Print(AsamC *root) IVREL_NOEXCEPT;
/* A new root (one reference, the caller's) that reads no catalog and holds
 * copies of the source's system variables and services (the services belong
 * to the new root), its catalog file name and its memory and column limits.
 * NULL with AO_EVENT when a part cannot be made or copied. */
IVREL_API AsamC *AC_Copy(AsamC *root) IVREL_NOEXCEPT;
/* A new copy (caller frees) of the base-model version, or of "23" when none
 * is set.  NULL with AO_NO_MEMORY. */
IVREL_API char *AC_GetBaseModelVersion(AsamC *root) IVREL_NOEXCEPT;
/* Keeps a copy of the version (NULL: none); the version already kept: true,
 * nothing done.  False with AO_NO_MEMORY when the copy fails (the old
 * version stays). */
IVREL_API ivbool AC_SetBaseModelVersion(AsamC *root, const char *version) IVREL_NOEXCEPT;
/* The first service whose name equals name ignoring case: share nonzero the
 * root's service itself with a reference for the caller, 0 a new copy
 * (SRV_Copy) that the caller releases.  Either holds a reference on the root.
 * NULL with AO_NOT_FOUND ("Service not found in inifile: <name>", also
 * traced as "Error:\t...") when there is none, AO_NO_SERVICE for a missing
 * name, AO_EVENT when the copy fails. */
IVREL_API Service *AC_GetService(AsamC *root, const char *name, ivbool share) IVREL_NOEXCEPT;
/* A new string list (caller frees with StringListDelete) with the names of
 * the services that match the wildcard pattern (case-sensitive; NULL matches
 * every name), in catalog order.  NULL with AO_NO_SERVICE (the pattern as
 * parameter) when the root has no service at all, AO_NO_SRV_FOUND (the
 * pattern) when none matches, AO_NO_MEMORY when the list cannot be made. */
IVREL_API StringList *AC_ListServices(AsamC *root, const char *pattern) IVREL_NOEXCEPT;
/* The process-wide collection "Loaded Drivers", shared by all roots and
 * counted by creations.  mode 1: takes one creation (the first makes the
 * list, later ones add a reference to it) and answers the list, which the
 * creation keeps alive; mode -1: gives one creation back and answers NULL
 * (the last one gives back the list, with the references it holds on the
 * drivers, and the next creation makes a new list); mode 0: the list with a
 * reference for the caller; any other mode: the list without a reference.
 * NULL with AO_EVENT when the list cannot be made, when there is none (modes
 * other than 1 and -1) and for a give-back without creation. */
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
