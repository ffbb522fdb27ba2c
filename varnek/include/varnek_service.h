/* AoService: the entry object of the API.  A client makes one per process
 * from an option string, asks it for the names of the configured ODS
 * services and for a factory per service.  Clean_Varnek is the clean-up of a
 * host that unloads the libraries. */
#ifndef VARNEK_SERVICE_H
#define VARNEK_SERVICE_H

#include "ivrel_string_list.h"
#include "varnek_types.h"

IVREL_EXTERN_C_BEGIN

/* A new service (one reference, the caller's) over a new kernel root object.
 *
 * Starts the error facility for the program "Varnek" with the library's
 * version (again after the options when one of them is ERR_DEVICE), makes
 * the library lock when it is missing (after Clean_Varnek), takes the options
 * and makes the root object: AC_Create with the last INIFILE value, else
 * "IVREL_INI" (a variable that holds the catalog's path, or the path).
 *
 * options (may be NULL): "name = value" options.  An option begins at the
 * first character that is neither white space nor a control character; its
 * name runs to the next "=" (trailing white space and control characters
 * cut), so a word without "=" begins the next option's name and a last word
 * without one is ignored.  The value begins after "=" and white space; in
 * single or double quotes it runs to the matching quote (none: to the end)
 * and may hold commas and blanks; else it runs to the next comma or control
 * character (blanks belong to it).  Commas, white space and control
 * characters separate options.  Nothing after "=" gives the empty value.
 *
 * Every option is recorded in the kernel's own table of variables
 * (SysSetEnvOverride), where the kernel and the drivers read it
 * (SysGetEnv); it never enters the process environment.  A name the table
 * refuses (empty, holding "=" or a control character) is left out after
 * the warning AO_UNKNOWN_KEYWORD_VALUE, and the other options still count.
 * No option value is traced or reported.
 *
 * NULL with AO_NO_MEMORY when the record cannot be had or an option cannot
 * be kept (the options before it stay recorded; no root is made from a
 * catalog they did not finish naming), and with AO_EVENT after the root
 * object's own report when it cannot be made.  The error facility, once
 * started, and the options recorded stay so also when no service is made. */
VARNEK_API AoService *AoService_Create(const char *options) VARNEK_NOEXCEPT;
/* A new factory for the service of the catalog named serviceName (the
 * factory holds its own references; the caller owns the factory's one).
 *
 * options (may be NULL): pairs stored as system variables of the root
 * object (AC_SetSysVarValue) before the service is looked up, also when no
 * factory is made.  Blanks (space, tab) and commas separate pairs; a name
 * runs to a blank or "=", blanks and "=" follow, the value runs to a blank
 * or comma; no quoting; a pair with an empty name or value is passed over.
 *
 * Trace: "AoService_NewFactory()" from level 3; from level 5 the service,
 * "serviceName: <name>" and "options: <names>" (the names of the pairs
 * only); from level 4 "Return AoService_NewFactory():" and the factory.
 *
 * NULL: a missing service (AO_NO_OBJECT "AoService") or another object
 * (AO_WRONG_OBJECT "expected: AoService, input: <type>"); with AO_EVENT
 * after AC_GetService's report for an unknown name (AO_NOT_FOUND "Service
 * not found in inifile: <name>", with the catalog's trouble when it could
 * not be read) or a missing one (AO_NO_SERVICE), and after the factory's
 * report when it cannot be made. */
VARNEK_API AoFactory *AoService_NewFactory(AoService *service, const char *serviceName,
                                           const char *options) VARNEK_NOEXCEPT;
/* A new string list (the caller frees it with StringListDelete) of the
 * names of the catalog's services that match the wildcard pattern
 * (case-sensitive; NULL matches every name), in catalog order.
 *
 * Trace: "AoService_ListServices()" from level 3, the service and
 * "pattern: <pattern>" from 5; from level 4 "Return
 * AoService_ListServices():" and the list, or "Return
 * AoService_ListServices(): null".
 *
 * NULL: a missing or wrong service (AO_NO_OBJECT, AO_WRONG_OBJECT as
 * above); with AO_EVENT after AC_ListServices' report when the catalog has
 * no service (AO_NO_SERVICE), none matches (AO_NO_SRV_FOUND) or memory runs
 * out (AO_NO_MEMORY). */
VARNEK_API StringList *AoService_ListServices(AoService *service, const char *pattern) VARNEK_NOEXCEPT;
/* Gives back one reference; the last one gives back the root object's
 * reference (AC_Delete) and frees the record.  The service's delete
 * operation (releaseRef).  Calls during the tear-down do nothing.  Trace:
 * "AoService_Delete: adres <object> refCount <count>" from level 16,
 * "AoService_Delete: deleting adres <object>" from level 13.  True; false
 * for a missing or wrong service (AO_NO_OBJECT, AO_WRONG_OBJECT). */
VARNEK_API ivbool AoService_Delete(AoService *service) VARNEK_NOEXCEPT;
/* Adds one reference (increaseRef).  True; false for a missing or wrong
 * service (AO_NO_OBJECT, AO_WRONG_OBJECT). */
VARNEK_API ivbool AoService_IncreaseRef(AoService *service) VARNEK_NOEXCEPT;
/* Traces "Use object AoService (<object>)"; true.  A missing service traces
 * "No object expect AoService.", another object "Wrong object type
 * expected: AoService, input: <type>."; both false, and reported
 * (AO_NO_OBJECT, AO_WRONG_OBJECT) only from trace level 21.  The service's
 * print operation. */
VARNEK_API ivbool AoService_Print(AoService *service) VARNEK_NOEXCEPT;
/* A new service (one reference, the caller's) over the same root object,
 * which gets a reference more.  NULL: a missing or wrong service
 * (AO_NO_OBJECT, AO_WRONG_OBJECT), AO_NO_MEMORY.  The service's copy
 * operation. */
VARNEK_API AoService *AoService_Copy(AoService *service) VARNEK_NOEXCEPT;

/* For a host that unloads the libraries, after it released every API
 * object: flushes the trace, ends the calling thread's kernel registration,
 * deletes the library lock (AoService_Create makes it again) and takes the
 * kernel down (Clean_Ivrel).  Always true; nothing reported. */
VARNEK_API ivbool Clean_Varnek(void) VARNEK_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
