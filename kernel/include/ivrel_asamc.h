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
#include "ivrel_object_list.h"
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
 * as AO_NO_INIT_FILE with its file name and the root is made without it; it
 * keeps why (the file and the system's reason), for AC_GetService.
 * The base model is loaded from the file that BASE_MODEL_URL (of the
 * catalog, else of the environment) names, turned into a native path
 * (AC_ResolvePath for the catalog's URL, SysNativePath for the
 * environment's), through BE_LoadFromFile; without a URL, or when nothing
 * is loaded, AO_EVENT is reported after the loader's own reports and the
 * root is made without a base model (its version is then "23").  A URL whose
 * file gives no base model is reported before that AO_EVENT as
 * AO_UNABLE_OPEN_FILE with "Base model file <path> named by BASE_MODEL_URL =
 * <url> cannot be read: <why>" (the system's reason, "it holds no base
 * model" or "it names no local file"); the root keeps the text and
 * SRV_Connect of its services fails with it.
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
 * to the new root), its catalog file name and its memory and column limits,
 * and the source's base model: its pools hold the same base elements and
 * enumerations (one reference more each) and a copy of its version.
 * NULL with AO_EVENT when a part cannot be made or copied. */
IVREL_API AsamC *AC_Copy(AsamC *root) IVREL_NOEXCEPT;
/* A new copy (caller frees) of the base-model version, or of "23" when none
 * is set.  NULL with AO_NO_MEMORY. */
IVREL_API char *AC_GetBaseModelVersion(AsamC *root) IVREL_NOEXCEPT;
/* A new copy (caller frees) of the file name of the catalog the root read
 * (as AC_Create opened it: the value of the environment variable it was
 * named by, or the name itself).  NULL without a report when the root read
 * no catalog; NULL with AO_NO_MEMORY when the copy fails; a missing or wrong
 * root: AO_NO_OBJECT or AO_WRONG_OBJECT and NULL.  Drivers resolve relative
 * file names of a service against the catalog's folder with it. */
IVREL_API char *AC_GetCatalogFile(AsamC *root) IVREL_NOEXCEPT;
/* A new native path (caller frees) of a file name that the root's catalog
 * names (a store's DATABASE, BASE_MODEL_URL): the name made native by
 * SysNativePath; when that is relative and the root read a catalog, it is
 * taken from the catalog's folder (the folder part of AC_GetCatalogFile), so
 * that a program finds the same file from any current folder.  Without a
 * catalog a relative path stays relative to the current folder.  NULL after
 * SysNativePath's report (AO_UNABLE_OPEN_FILE with the reason: a missing or
 * empty name, a network name), with AO_NO_MEMORY, and for a missing or wrong
 * root (AO_NO_OBJECT, AO_WRONG_OBJECT). */
IVREL_API char *AC_ResolvePath(AsamC *root, const char *name) IVREL_NOEXCEPT;
/* Keeps a copy of the version (NULL: none); the version already kept: true,
 * nothing done.  False with AO_NO_MEMORY when the copy fails (the old
 * version stays). */
IVREL_API ivbool AC_SetBaseModelVersion(AsamC *root, const char *version) IVREL_NOEXCEPT;
/* The first service whose name equals name ignoring case: share nonzero the
 * root's service itself with a reference for the caller, 0 a new copy
 * (SRV_Copy) that the caller releases.  Either holds a reference on the root.
 * NULL with AO_NOT_FOUND ("Service not found in inifile: <name>", also
 * traced as "Error:\t..." at debug level 1 and above) when there is none,
 * AO_NO_SERVICE for a missing name, AO_EVENT when the copy fails.  When AC_Create read no catalog the
 * text goes on with why: ": the catalog \"<file>\" could not be read
 * (<system's reason>)", or ": no catalog file is named". */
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

struct DriverTable; /* ivrel_driver.h */

/* Makes a driver from a driver table that comes from no library file
 * (DRV_Create), so that a service whose DRIVER names it finds it without
 * loading a library; the creator's reference is given back at once and the
 * list of loaded drivers keeps the driver for the life of the list (while
 * any root lives).  True.  A driver of that name already loaded keeps its
 * own entries: when they differ from the table's, AO_DUPLICATE_NAME
 * ("Driver <name> is already loaded; its table is not replaced") and false;
 * when they are the same entries, true.  False after AO_EVENT for a missing
 * table or when the driver cannot be made (AO_NO_MEMORY). */
IVREL_API ivbool AC_SetDriver(AsamC *root, const struct DriverTable *table) IVREL_NOEXCEPT;

/* ---- the base model ---- */

#ifndef IVREL_TYPE_BASEELEM
#define IVREL_TYPE_BASEELEM
typedef struct BaseElem BaseElem;
#endif
#ifndef IVREL_TYPE_ENUMDEF
#define IVREL_TYPE_ENUMDEF
typedef struct EnumDef EnumDef;
#endif

/* The root's base model: a pool of base elements ("bePool") and one of the
 * base model's enumeration definitions ("edPool"), each made on first use
 * and holding a reference on every member; the base-model file's loader
 * (BE_LoadFromFile) fills them when the root is created.  The pools are
 * attached to the calling thread while a routine works on them and given up
 * afterwards, unless the thread held them before.
 *
 * The routines below report a missing root as AO_NO_OBJECT ("ASAM C";
 * "AsamC" for the two adding routines) and another kind as AO_WRONG_OBJECT
 * ("expected: AC, input: <type>"), and then return false or NULL. */

/* Appends the element to the pool of base elements; the pool takes its own
 * reference, the caller keeps its one.  True; false for a missing element
 * (AO_NO_OBJECT "BaseElem") or another kind ("expected: BE, input: <type>"),
 * when the pool cannot be made (AO_NO_COLLECTION "AsamC Object") or the
 * append fails (AO_EVENT). */
IVREL_API ivbool AC_AddBaseElem(AsamC *root, BaseElem *element) IVREL_NOEXCEPT;
/* The same for the enumeration pool ("EnumDef", "expected: ED, ..."). */
IVREL_API ivbool AC_AddEnumDef(AsamC *root, EnumDef *enumeration) IVREL_NOEXCEPT;
/* The root of the base structure, AC_GetBaseElemById(root, 1), with a
 * reference for the caller.  NULL, after that lookup's report, with
 * AO_NO_BASEELEM ("Asam C Service, Root of base structure"). */
IVREL_API BaseElem *AC_GetBaseElem(AsamC *root) IVREL_NOEXCEPT;
/* The first base element of the pool whose id is the id (BE_CompareId: 100
 * or more is taken as a kernel id), with a reference for the caller.  NULL
 * with AO_NOT_FOUND ("Base element with id <id>") when there is none. */
IVREL_API BaseElem *AC_GetBaseElemById(AsamC *root, int32_t id) IVREL_NOEXCEPT;
/* The first base element of the pool whose name equals the name ignoring
 * case, with a reference for the caller.  NULL with AO_NOT_FOUND ("Base
 * element with name <name>") when there is none or the name is NULL. */
IVREL_API BaseElem *AC_GetBaseElemByName(AsamC *root, const char *name) IVREL_NOEXCEPT;
/* A new object list (the caller gives it back with ObjectListDelete) of the
 * base elements of the pool for which BE_CompareName(element, pattern, mode)
 * is 0 (mode 0 exact, 1 ignoring case, 2 wildcard), in pool order, each
 * entry with a reference of its own; count 0 when none matches.  NULL with
 * AO_EVENT when the pool is empty or absent, AO_NO_MEMORY when the list
 * cannot be made. */
IVREL_API ObjectList *AC_ListBaseElemsByName(AsamC *root, const char *pattern, int32_t mode) IVREL_NOEXCEPT;
/* The first enumeration of the pool whose name equals the name exactly
 * (case-sensitive), with a reference for the caller.  NULL with AO_NO_OBJECT
 * ("ASAM C") for a NULL name, AO_NOT_FOUND ("Enumeration Definition with name
 * <name>") when there is none. */
IVREL_API EnumDef *AC_GetEnumDefByName(AsamC *root, const char *name) IVREL_NOEXCEPT;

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

/* ---- local-column memory budget --------------------------------------------
 *
 * With a budget of 0 (MAX_LC_MEMORY unset or 0) nothing is recorded, the
 * routines answer true and the clock 1.  A missing root is reported as
 * AO_NO_OBJECT ("AsamC"; the clock: "ASAM C"), a missing column as
 * AO_NO_OBJECT ("LocalColumn"), other kinds as AO_WRONG_OBJECT. */

struct LocalColumn;
/* Appends the column to the loaded list "lcList" (made on first use; the list
 * holds a reference) as its newest column and adds its used memory to the
 * memory in use.  A column the list holds already is not added again: it
 * becomes the newest and its counted memory follows its used memory.  A
 * column listed by another root leaves that list first.  False with
 * AO_NO_COLLECTION ("AsamC Object") or AO_EVENT. */
IVREL_API ivbool AC_AddLoadedLocalColumn(AsamC *root, struct LocalColumn *column) IVREL_NOEXCEPT;
/* Takes the column out of the loaded list (the list gives back its reference;
 * the column stays whole until the removal is done) and subtracts the memory
 * that was counted for it; true when it was not there or there is no list,
 * else the removal's result.  A listed column leaves also when the budget
 * was switched off meanwhile. */
IVREL_API ivbool AC_RemoveLoadedLocalColumn(AsamC *root, struct LocalColumn *column) IVREL_NOEXCEPT;
/* The next value of the columns' clock.  Before the clock reaches 0x3FFFFFFE
 * the loaded columns' stamps are renumbered from 1 on in their order and the
 * clock with them; with no column listed the clock starts again from 1.  0
 * after a report. */
IVREL_API int32_t AC_GetTimestamp(AsamC *root) IVREL_NOEXCEPT;
/* Makes room before the object's values are loaded; object: an InstElem
 * (IE_GetRequiredMemory), a SubMat (SM_GetRequiredMemory) or a LocalColumn
 * (LC_GetRequiredMemory, or its submatrix's need when its service says
 * LOAD_SUBMATRIX yes), the need multiplied by its service's DRIVER_FACTOR.
 * First, with more columns listed than MAX_NUMBER_LC (not 0), up to
 * FREE_NUMBER_LC of the oldest loadable columns are unloaded.  A need not
 * below the budget: AO_NO_MEMORY, false, nothing unloaded for it.  Otherwise
 * the least recently used columns are unloaded (a whole submatrix where the
 * service loads by submatrix; a column that is not loadable becomes the
 * newest instead) until the need fits, at most one pass more than columns
 * were listed; true, also when the budget could not be reached, and true at
 * once for a need of 0 and with the budget off.  Missing object: AO_NO_OBJECT
 * "Any object"; another kind: AO_WRONG_OBJECT "expected: IE, SM or LC, input:
 * %d", false.  Traces its steps above trace level 10. */
IVREL_API ivbool AC_CheckLocalColumnMemory(AsamC *root, void *object) IVREL_NOEXCEPT;
/* Unloads every column of the loaded list (LC_UnLoad; a column still loaded
 * afterwards gives up its values, flags and loaded mark) and empties the
 * list.  True when every column was cleared or there was nothing to clear;
 * false with AO_EVENT for each column that could not be cleared (it leaves
 * the list all the same) and when the list cannot be read. */
IVREL_API ivbool AC_ClearLocalColumnMemory(AsamC *root) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
