// What the root object asks of a driver record beyond the exported routines.
#pragma once

#include "ivrel_driver.h"

namespace ivrel {

// True when the driver calls exactly the entries of the table (words 5 to
// 10), so that the table adds nothing to the driver.  False for a missing
// driver or table.
bool driver_has_entries_of(const Driver *driver, const DriverTable *table) noexcept;

}  // namespace ivrel
