/* The SQLite storage driver's entry routine.
 *
 * odsqlite.so is the storage driver of a service whose DRIVER is "odsqlite":
 * the kernel loads <DIRECTORY>/odsqlite.so and calls odsqlite() once, without
 * arguments.  The store is the SQLite database file that the service's key
 * DATABASE names (made by odsqlite-init). */
#ifndef ODSQLITE_H
#define ODSQLITE_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

struct DriverTable;

/* The driver's table, named "odsqlite": connect, open, get, put, close and
 * disconnect.  The table is static and valid for the life of the process;
 * the same table at every call. */
__attribute__((visibility("default"))) const struct DriverTable *odsqlite(void) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
