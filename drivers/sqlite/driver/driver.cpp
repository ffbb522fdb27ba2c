// The SQLite storage driver's table and entry routine.
#include "odsqlite.h"

extern "C" const struct DriverTable *odsqlite(void) noexcept { return nullptr; }
