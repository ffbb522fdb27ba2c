// Reading the application model from a store and writing changes of it.
#pragma once

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "store_connection.h"

namespace odsqlite::driver {

// Builds the environment's application model from the store: enumerations
// (SVCENUM), elements (SVCENT), their attributes and references (SVCATTR),
// and the many-to-many relations (SVCREF), each table read in one pass.  A
// model left in the environment by an earlier open is taken out first.
// False after a report when the store does not hold a usable model (unknown
// base element or element id, a table or column name that is not a plain
// identifier); whatever was built is taken out again.  Throws SqlError.
bool build_model(Connection &connection, Environment *environment);

// Writes the change of the element (mode bits: 2 inserts, 1 deletes, 8
// updates) in one transaction.  False after a report when the change is
// refused.  Throws SqlError (the transaction is rolled back).
bool put_element(Connection &connection, Environment *environment, ApplElem *element, int32_t mode);
// The same for an enumeration: its SVCENUM rows are written (insert, update)
// or deleted.
bool put_enumeration(Connection &connection, EnumDef *enumeration, int32_t mode);

}  // namespace odsqlite::driver
