/* The SQLite storage driver's table under a name that odsqlite.so does not
 * export, for a program that links the driver's objects: in C++ such a
 * program cannot name the entry routine odsqlite where the store code's
 * namespace of that name is seen. */
#ifndef ODSQLITE_TABLE_H
#define ODSQLITE_TABLE_H

#include "ivrel_base.h"

IVREL_EXTERN_C_BEGIN

struct DriverTable;

/* What the entry routine odsqlite() answers: the driver's static table. */
const struct DriverTable *odsqlite_driver_table(void) IVREL_NOEXCEPT;

IVREL_EXTERN_C_END

#endif
