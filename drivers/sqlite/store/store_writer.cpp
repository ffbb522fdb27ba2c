// The writer of new stores (being written).
#include "odsqlite_store.h"

namespace odsqlite {

void write_store(const ModelDesc &, const std::string &, bool) { throw Error("store writer not built yet"); }
std::string_view schema_sql() { return {}; }

}  // namespace odsqlite
