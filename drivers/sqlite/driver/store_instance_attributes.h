// The instance attributes of instances in the store (SVCINSTATTR): the
// named values of one instance that no application attribute describes,
// each kept as its name, data type, unit id and value (a plain SQLite value
// as an instance table keeps a value of that type, or a BLOB in the
// encoding of odsqlite_values.h; NULL: no value), in the order the instance
// holds them.  A store without the table keeps none; the first write of
// one adds it.
#pragma once

#include <cstdint>

#include "ivrel_appl_elem.h"
#include "ivrel_inst_elem.h"
#include "store_connection.h"

namespace odsqlite::driver {

// Load mode 3: gives the instance the instance attributes the store keeps
// for it, appended in their stored order, each with its value, data type
// and unit and not marked modified.  A stored attribute named (in any case)
// like one the instance has already, or like an earlier stored one, is
// passed over: the instance's own is the newer.  True for an instance
// without id or without stored ones; false after a report
// (AO_SVCTABLE_ERROR naming the instance and the attribute) for a row
// without name, of a data type the store does not keep, or whose value is
// none of its type, and then the instance is left as it was.  Throws
// SqlError.
bool load_instance_attributes(Connection &connection, InstElem *instance);

// Whether the put of the instance (inserted: a new row) writes its
// instance attributes: when the instance holds one (`held`: the caller saw
// an attribute behind the element's own, IE_ViewAttrValues) or, for an
// update, the store keeps some for it.  When it does, the instance's stored attributes are loaded
// first (IE_LoadInstAttr, once per instance), so that a put never writes
// over stored attributes the instance has not seen.  False also after a
// report (reported: true in `failed`).  Throws SqlError.
bool instance_attributes_to_write(Connection &connection, ApplElem *element, InstElem *instance, int64_t id,
                                  bool inserted, bool held, bool &failed);

// Replaces the stored instance attributes of the instance by those it
// holds (its attributes without application attribute, in their order),
// adding the table when the store lacks it.  Part of the caller's
// transaction.  False after a report: an attribute without name
// (AO_NO_NAME), a value of a type the store does not keep (DS_ID, ...:
// AO_NOT_IMPLEMENTED) or that cannot be encoded (AO_WRONG_ARGUMENTS).
// Throws SqlError.
bool write_instance_attributes(Connection &connection, InstElem *instance, int64_t element_id, int64_t id);

// Takes the stored instance attributes of one instance out of the store
// (part of the caller's transaction; nothing for a store without the
// table).  Throws SqlError.
void forget_instance_attributes(sqlite3 *db, int64_t element_id, int64_t id);

}  // namespace odsqlite::driver
