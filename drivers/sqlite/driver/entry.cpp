// The exported entry routine.  It has a file of its own: its name is also
// the name of the store code's namespace, which no file that defines the
// routine may see.
#include "odsqlite.h"
#include "odsqlite_table.h"

extern "C" const struct DriverTable *odsqlite(void) noexcept { return odsqlite_driver_table(); }
