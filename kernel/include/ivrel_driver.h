/* Storage drivers (kernel object type 1009) and the driver table through
 * which the kernel calls them.
 *
 * A storage driver is a shared library "<DIRECTORY>/<DRIVER>.so" that
 * exports one entry routine named exactly like the driver:
 *
 *     extern "C" const DriverTable *<DRIVER>(void);
 *
 * The routine is called once, without arguments; the table it answers (and
 * the name text it points to) must stay valid for the life of the process.
 * The library is never unloaded.  A table that comes from no library can be
 * given to the kernel with AC_SetDriver (ivrel_asamc.h).
 *
 * The kernel keeps one Driver record per driver name in the process-wide
 * list of loaded drivers (AC_GetLoadedDrivers); the list holds one reference
 * on each record and every connected service one more.  The record holds a
 * copy of the table's words and the driver's own lock.  The kernel calls the
 * entries only through the DRV_ routines below: Connect, OpenEnvironment,
 * CloseEnvironment and Disconnect under the driver's lock (so two services
 * of one driver never connect, open, close or disconnect at the same time),
 * GetObject and PutObject without it.  A driver reaches the kernel only
 * through the kernel's exported routines.
 *
 * Every DRV_ routine that takes a driver checks it first: a missing one
 * reports AO_NO_OBJECT ("Driver"), another kind AO_WRONG_OBJECT ("expected:
 * DRV, input: %d"; DRV_OpenEnvironment, DRV_GetObject and DRV_CompareName
 * write "Expected: DRV, input: %d"); the routine then answers false, NULL or
 * STRCMP_NO_COMPARISON. */
#ifndef IVREL_DRIVER_H
#define IVREL_DRIVER_H

#include "ivrel_base.h"
#include "ivrel_appl_elem.h" /* Driver */
#include "ivrel_service.h"   /* Environment, Service */

IVREL_EXTERN_C_BEGIN

/* The driver table: eleven pointer-sized words in this order.  An empty
 * entry (NULL) is an operation the driver does not have.  Each entry answers
 * true (nonzero) on success. */
typedef struct DriverTable {
    /* Word 0: the driver's name, compared with a service's DRIVER key. */
    const char *name;
    /* Words 1 to 4: the driver's own; the kernel never reads them. */
    void *reserved[4];
    /* Word 5: connects the service.  After true the service holds its one
     * environment, which the driver made with ENV_Create(name, service) and
     * attached with SRV_AddEnvironment or SRV_SetEnvironment. */
    ivbool (*connect)(Service *service);
    /* Word 6: opens the environment with the open mode text (one beginning
     * with "w" makes it writeable).  After true the environment holds its
     * application model (elements, attributes, references naming their
     * targets, enumerations) built through the kernel's constructors. */
    ivbool (*openEnvironment)(Environment *environment, const char *mode);
    /* Word 7: fills the object (an application element, an instance, a local
     * column or a submatrix) through the kernel's setters. */
    ivbool (*getObject)(Environment *environment, void *object);
    /* Word 8: makes the store hold the change of the object (application
     * element, enumeration definition, instance, local column, submatrix,
     * access-control list, initial rights, security level).  In the low nine
     * bits of the mode 1 deletes, 2 inserts, 8 updates; further bits come
     * unchanged from the caller. */
    ivbool (*putObject)(Environment *environment, void *object, int32_t mode);
    /* Word 9: closes the environment. */
    ivbool (*closeEnvironment)(Environment *environment);
    /* Word 10: ends the connection of the service. */
    ivbool (*disconnect)(Service *service);
} DriverTable;

/* The entry routine a driver library exports under the driver's name. */
typedef const DriverTable *(*DriverEntryRoutine)(void);

/* The driver named `name` loaded from the library "<directory>/<name>.so",
 * with one reference for the caller.  The directory is a URL or file name
 * made native by SysNativePath; without one (NULL or "") the file
 * "<name>.so" is looked for along the dynamic loader's search path.  The
 * library is loaded (dlopen, RTLD_NOW | RTLD_LOCAL) and its entry routine
 * `name` called; with a table AO_DRIVER_LOAD_SUCCESSFUL ("<name> from file
 * <file>") is reported and the record is made by DRV_Create (which answers
 * the driver of that name when one is loaded already).  NULL after
 * AO_NO_DRIVERNAME (the directory) when the directory cannot be made
 * native, after AO_NO_SHAREOBJECT for a missing or empty name; after
 * AO_LOAD_DRIVER ("<name> from file <file>") followed by AO_ERROR_MSG with
 * the loader's message ("Cannot load library <file>." or "Cannot find
 * address for routine <name> in library <file>.") when the library cannot
 * be loaded, lacks the entry routine or the routine answers no table; both
 * are also traced from debug level 1.  A library once loaded stays loaded. */
IVREL_API Driver *DRV_Load(const char *name, const char *directory) IVREL_NOEXCEPT;
/* The driver of the table's name, with one reference for the caller.  When
 * a driver of exactly that name is already in the list of loaded drivers,
 * AO_EVENT is reported and that driver is answered; the table is not used.
 * Otherwise a new record (the table's words copied, a lock of its own) is
 * appended to the list, which takes its own reference.  NULL after AO_EVENT
 * for a missing table or when there is no list of loaded drivers (no root
 * exists), after AO_NO_MEMORY or AO_EVENT when the record or its lock
 * cannot be made or appended. */
IVREL_API Driver *DRV_Create(const DriverTable *table) IVREL_NOEXCEPT;
/* The delete operation: gives back one reference; the last one deletes the
 * lock and frees the record (the library and its table stay).  True. */
IVREL_API ivbool DRV_Delete(Driver *driver) IVREL_NOEXCEPT;
/* Adds one reference; true. */
IVREL_API ivbool DRV_IncreaseRef(Driver *driver) IVREL_NOEXCEPT;
/* Traces "Driver <name>:\n"; true.  A missing or wrong driver is also traced
 * ("DRV_Print: No DRV object.", "DRV_Print: Wrong Object Type.") before the
 * check's report, and answers true as well. */
IVREL_API ivbool DRV_Print(Driver *driver) IVREL_NOEXCEPT;
/* Compares the driver's name with the name, byte for byte: 0 equal, -1 or 1
 * by the first different byte.  A driver without a name equals no name;
 * with a name it is greater than no name (1).  A driver without a name and
 * a name: AO_NO_NAME ("Driver"), STRCMP_NO_COMPARISON.  Fits the key compare
 * of a collection search (COL_FindObjects, the extra word unused). */
IVREL_API int32_t DRV_CompareName(Driver *driver, const char *name) IVREL_NOEXCEPT;

/* Under the driver's lock: the Connect entry's answer.  No Connect entry:
 * AO_CONNECT_FAILED (the driver's name), false. */
IVREL_API ivbool DRV_Connect(Driver *driver, Service *service) IVREL_NOEXCEPT;
/* An environment already open: true at once, the driver is not called.
 * Otherwise, under the driver's lock, the OpenEnvironment entry; after its
 * true the environment records the mode and is marked open
 * (ENV_SetOpenMode), its model is linked (a model without elements has
 * nothing to link) and it is bound to this driver (ENV_SetDriver).  True
 * when all of these succeeded: a model that cannot be linked fails the
 * open, although the environment stays open at the driver and bound to it.
 * False after AO_NO_OPENENV (the driver's name) without an OpenEnvironment
 * entry, after AO_EVENT when the entry or a step after it fails. */
IVREL_API ivbool DRV_OpenEnvironment(Driver *driver, Environment *environment, const char *mode) IVREL_NOEXCEPT;
/* Without the driver's lock: the GetObject entry's answer (false after
 * AO_EVENT).  No GetObject entry: AO_NO_GET_OBJECT (the driver's name),
 * false.  Through an environment whose open refused its login
 * (SRV_OpenEnvironment) the entry is not called: AO_ACCESS_DENIED, AO_EVENT,
 * false. */
IVREL_API ivbool DRV_GetObject(Driver *driver, Environment *environment, void *object) IVREL_NOEXCEPT;
/* Without the driver's lock: the PutObject entry's answer with the mode
 * passed unchanged (false after AO_EVENT).  No PutObject entry:
 * AO_NO_PUT_OBJECT (the driver's name), false.  Refused as DRV_GetObject
 * through an environment whose open refused its login. */
IVREL_API ivbool DRV_PutObject(Driver *driver, Environment *environment, void *object, int32_t mode) IVREL_NOEXCEPT;
/* Under the driver's lock: the CloseEnvironment entry; after its true the
 * environment's open mode is cleared and it is marked closed (and no longer
 * refused for a login refused at its open).  False
 * without a report when there is no CloseEnvironment entry, after AO_EVENT
 * when the entry answers false. */
IVREL_API ivbool DRV_CloseEnvironment(Driver *driver, Environment *environment) IVREL_NOEXCEPT;
/* Under the driver's lock: the Disconnect entry's answer.  No Disconnect
 * entry: AO_NO_DISCONNECT (the driver's name), false. */
IVREL_API ivbool DRV_Disconnect(Driver *driver, Service *service) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
