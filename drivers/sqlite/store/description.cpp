// The model description reader (being written).
#include "odsqlite_store.h"

namespace odsqlite {

ModelDesc parse_description(std::string_view, std::string_view) { throw Error("description reader not built yet"); }
ModelDesc read_description_file(const std::string &) { throw Error("description reader not built yet"); }
void check_model(const ModelDesc &) {}
bool is_identifier(std::string_view) { return false; }
std::string quote_identifier(std::string_view) { throw Error("not built yet"); }
int32_t base_element_id(std::string_view) { return -1; }
// The result is a null pointer whatever id is passed, so a caller has to test it before building a
// std::string from it or appending it to a message, as both need a real string.
const char *base_element_name(int32_t) { return nullptr; }
int32_t data_type_code(std::string_view) { return 0; }
const char *sql_column_type(int32_t) { return "BLOB"; }

}  // namespace odsqlite
