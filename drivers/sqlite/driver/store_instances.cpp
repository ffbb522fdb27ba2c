// Instances in the store: loads, next ids, puts and commit marks (see
// store_instances.h).  Values reach SQL only as bound parameters; table and
// column names only as checked identifiers (quote_identifier).
#include "store_instances.h"
#include "store_model.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_value_compare.h"
#include "kernel_ref.h"
#include "odsqlite_store.h"
#include "odsqlite_values.h"
#include "store_columns.h"
#include "store_instance_attributes.h"
#include "store_selection.h"
#include "store_submatrices.h"
#include "store_values.h"

namespace odsqlite::driver {

namespace {

constexpr int32_t kPutDelete = 1;
constexpr int32_t kPutInsert = 2;
constexpr int32_t kPutUpdate = 8;
constexpr int32_t kCommitMark = 0x100;
constexpr int32_t kCommitDrop = 0x101;
constexpr int32_t kInCommit = 0x200;

std::string upper(std::string_view text)
{
    std::string s(text);
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int64_t whole_id(T_LONGLONG id) { return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low); }
T_LONGLONG split_id(int64_t id)
{
    return T_LONGLONG{static_cast<uint32_t>(static_cast<uint64_t>(id)),
                      static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
}

// A prepared statement of this file: prepared once per layout and reused.
class Prepared {
public:
    Prepared(sqlite3 *db, const std::string &sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            throw SqlError{sqlite3_errmsg(db)};
    }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
    ~Prepared() { sqlite3_finalize(stmt_); }
    sqlite3_stmt *get() const { return stmt_; }
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            fail();
    }
    bool step() const
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        const std::string message = sqlite3_errmsg(db_);
        sqlite3_reset(stmt_);
        throw SqlError{message};
    }
    void reset() const
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    // Makes the statement ready to step again, its bindings kept: for a put,
    // whose every step binds all parameters anew.
    void rewind() const { sqlite3_reset(stmt_); }

private:
    [[noreturn, gnu::cold, gnu::noinline]] void fail() const { throw SqlError{sqlite3_errmsg(db_)}; }

    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// One stored attribute of an element: the kernel's position and the column.
struct Column {
    int32_t position = 0;  // in the kernel's attribute list, from 0
    std::string name;      // upper case: the kernel's attribute name
    std::string column;    // DBCNAME
    bool is_id = false;    // the "ID" column
    int64_t target = 0;    // a reference: the target element's AID; 0: plain
};

// A relation kept in a link table (SVCREF): this element's side.
struct Link {
    std::string table;
    std::string relation;  // upper case: the relation name seen from this element
    int64_t other = 0;     // AID of the other element
    bool first = true;     // this element's ids are IID1
    // The kernel's position of the reference attribute whose values (the
    // targets' ids, DS_LONGLONG or DS_LONG) the link table holds; -1: none.
    // The side the store keeps (first) writes the pairs; the other side
    // reads them only.
    int32_t position = -1;
};

}  // namespace

// The ids of one table that this connection gave out or wrote, and its
// last read of the greatest id the table holds.  Kept by table (two
// elements may share one) and apart from the layouts, which are dropped and
// made again after a model change or a rolled-back commit: an id once given
// out is never given out again, also when its instance was never stored.
struct TableIds {
    int64_t last = 0;  // the greatest id given out or inserted by this connection
    bool read = false;
    bool read_in_transaction = false;  // read while a transaction held the store
    uint64_t read_after = 0;           // Connection::writes_ended at the read
    int64_t read_at = 0;               // by id_trust_clock(), for a read outside a transaction
};

// What the driver keeps of one element: its table, columns and the
// statements of its puts; built on the first use.
struct ElementLayout {
    int64_t id = 0;
    std::string table;
    std::vector<Column> columns;  // stored columns, the id column among them
    std::vector<Link> links;
    int32_t id_position = -1;              // the kernel's position of the id attribute
    std::string select_list;               // "ID", then the columns (not the id's again)
    std::vector<const Column *> selected;  // the columns of select_list after "ID"
    // The kernel's positions of the selected columns, in their order, and
    // behind them the place of the first attribute behind the element's own
    // (set by each put); the views a put reads their values into (one per
    // position, reused by every put under the connection's lock).
    mutable std::vector<int32_t> selected_positions;
    mutable std::vector<InstAttrValueView> views;
    // The last put's instance answered from its stored row (views without
    // attributes): the next put reads the place behind only when needed.
    mutable bool last_put_from_row = false;
    std::unique_ptr<Prepared> insert, update, remove, by_id, max_id;
    TableIds *ids = nullptr;  // of the element's table, kept by the store

    const Column *find(const std::string &name) const
    {
        const std::string key = upper(name);
        for (const Column &c : columns) {
            if (c.name == key)
                return &c;
        }
        return nullptr;
    }
};

struct InstanceStore {
    std::map<int64_t, std::unique_ptr<ElementLayout>> layouts;
    // The layout found last, by its element's id: a run of calls for one
    // element finds it without the map.  Forgotten with the layouts.
    ElementLayout *last = nullptr;
    int64_t last_id = 0;
    std::map<std::string, TableIds> ids;  // by the table's name in upper case
    // The ids of one instance's pairs in a link table as they are read,
    // before its attribute takes them.  The list keeps its room between
    // loads: it holds as many ids as the largest relation read so far, and
    // a large relation read again writes into memory touched before.
    std::vector<T_LONGLONG> link_ids;
};

namespace {

[[gnu::noinline, gnu::cold]] InstanceStore &make_store(Connection &connection)
{
    connection.instances = std::make_shared<InstanceStore>();
    return *connection.instances;
}

inline InstanceStore &store_of(Connection &connection)
{
    if (!connection.instances) [[unlikely]]
        return make_store(connection);
    return *connection.instances;
}

// The name the store keeps a kernel attribute by: a reference's relation
// name, else the attribute's name.
std::string kernel_name(ApplAttr *attribute)
{
    Held<ApplRef> ref{AA_GetReference(attribute)};
    const char *name = ref ? AR_GetName(ref.get(), 1) : AA_GetName(attribute, 1);
    return name ? std::string(name) : std::string();
}

// The layout of the element with that id when it is not the one found
// last: kept, or built now.
[[gnu::noinline]] const ElementLayout &find_layout(Connection &connection, InstanceStore &store, ApplElem *element,
                                                   const int64_t id)
{
    auto found = store.layouts.find(id);
    if (found != store.layouts.end()) {
        store.last = found->second.get();
        store.last_id = id;
        return *found->second;
    }

    auto layout = std::make_unique<ElementLayout>();
    layout->id = id;
    {
        Statement row(connection.db, "SELECT DBTNAME FROM SVCENT WHERE AID = ?");
        row.bind(1, id);
        if (!row.step())
            throw odsqlite::Error("Application element " + std::to_string(id) + " is not in the store");
        layout->table = row.text(0);
    }
    quote_identifier(layout->table);  // throws for a name that is no plain identifier

    struct Stored {
        std::string column;
        int64_t target;
    };
    std::map<std::string, Stored> stored;
    {
        Statement rows(connection.db, "SELECT AANAME, DBCNAME, FAID FROM SVCATTR WHERE AID = ?");
        rows.bind(1, id);
        while (rows.step())
            stored[upper(rows.text(0))] = {rows.text(1), rows.is_null(2) ? 0 : rows.integer(2)};
    }
    {
        Statement rows(connection.db,
                       "SELECT AID1, AID2, REFNAME, INVNAME, TABLENAME FROM SVCREF "
                       "WHERE AID1 = ? OR AID2 = ?");
        rows.bind(1, id).bind(2, id);
        while (rows.step()) {
            const bool first = rows.integer(0) == id;
            Link link{rows.text(4), upper(first ? rows.text(2) : rows.text(3)),
                      first ? rows.integer(1) : rows.integer(0), first};
            quote_identifier(link.table);
            // A relation of the element with itself has both sides here.
            const bool itself = first && rows.integer(1) == id;
            Link inverse{link.table, upper(rows.text(3)), id, false};
            layout->links.push_back(std::move(link));
            if (itself)
                layout->links.push_back(std::move(inverse));
        }
    }

    ObjectList *list = AE_ListAttributes(element);
    std::unique_ptr<ObjectList, void (*)(ObjectList *)> attributes(list, [](ObjectList *l) { ObjectListDelete(l); });
    const int32_t count = list ? list->count : 0;
    for (int32_t i = 0; i < count; ++i) {
        auto *attribute = static_cast<ApplAttr *>(list->objects[i]);
        const std::string name = upper(kernel_name(attribute));
        auto it = stored.find(name);
        if (name.empty() || it == stored.end()) {
            // A relation kept in a link table: the stored side first.
            Link *kept = nullptr;
            for (Link &link : layout->links) {
                if (!name.empty() && link.relation == name && link.position < 0 &&
                    (!kept || (link.first && !kept->first)))
                    kept = &link;
            }
            const int32_t type = AA_GetDataType(attribute);
            if (kept && (type == DS_LONGLONG || type == DS_LONG))
                kept->position = i;
            continue;  // else an inverse the kernel made
        }
        Column column{i, name, it->second.column, upper(it->second.column) == "ID", it->second.target};
        quote_identifier(column.column);
        if (column.is_id)
            layout->id_position = i;
        layout->columns.push_back(std::move(column));
    }

    layout->select_list = "\"ID\"";
    for (const Column &c : layout->columns) {
        if (c.is_id)
            continue;
        layout->select_list += ", " + quote_identifier(c.column);
        layout->selected.push_back(&c);
        layout->selected_positions.push_back(c.position);
    }
    layout->selected_positions.push_back(-1);
    layout->views.resize(layout->selected_positions.size());
    const std::string table = quote_identifier(layout->table);
    std::string names = "\"ID\"", marks = "?", sets;
    for (const Column *c : layout->selected) {
        names += ", " + quote_identifier(c->column);
        marks += ", ?";
        sets += std::string(sets.empty() ? "" : ", ") + quote_identifier(c->column) + " = ?";
    }
    layout->insert =
        std::make_unique<Prepared>(connection.db, "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
    if (!sets.empty())
        layout->update =
            std::make_unique<Prepared>(connection.db, "UPDATE " + table + " SET " + sets + " WHERE \"ID\" = ?");
    layout->remove = std::make_unique<Prepared>(connection.db, "DELETE FROM " + table + " WHERE \"ID\" = ?");
    layout->by_id = std::make_unique<Prepared>(
        connection.db, "SELECT " + layout->select_list + " FROM " + table + " WHERE \"ID\" = ?");
    layout->max_id = std::make_unique<Prepared>(connection.db, "SELECT max(\"ID\") FROM " + table);
    layout->ids = &store.ids[upper(layout->table)];
    ElementLayout &made = *layout;
    store.layouts[id] = std::move(layout);
    store.last = &made;
    store.last_id = id;
    return made;
}

// The element's layout: the one found last when it is the element's.
inline const ElementLayout &layout_of(Connection &connection, ApplElem *element)
{
    InstanceStore &store = store_of(connection);
    const int64_t id = AE_GetId(element);
    if (store.last && store.last_id == id) [[likely]]
        return *store.last;
    return find_layout(connection, store, element, id);
}

// The instance's attributes in order, taken once for a row (each with a
// reference, given back with the list).
struct Attributes {
    ObjectList *list;
    explicit Attributes(InstElem *instance) : list(IE_ListAttributes(instance)) {}
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    ~Attributes() { ObjectListDelete(list); }
    InstAttr *at(int32_t position) const
    {
        return list && position >= 0 && position < list->count ? static_cast<InstAttr *>(list->objects[position])
                                                               : nullptr;
    }
};

// ---- values ------------------------------------------------------------------

// One row's plain values where the kernel's value pointers point.
union Number {
    int16_t i16;
    uint8_t u8;
    int32_t i32;
    float f32;
    double f64;
    T_LONGLONG i64;
};

// One stored value as the kernel's value pointer takes it.
struct Cell {
    bool present = false;
    int32_t type = 0;
    std::string text;
    Number number{};

    const void *pointer() const
    {
        if (!present)
            return nullptr;
        if (type == DT_STRING || type == DT_DATE)
            return text.c_str();
        return &number;
    }
};

bool supported_type(int32_t type)
{
    switch (type) {
    case DT_STRING:
    case DT_DATE:
    case DT_SHORT:
    case DT_BOOLEAN:
    case DT_BYTE:
    case DT_LONG:
    case DT_ID:
    case DT_ENUM:
    case DT_LONGLONG:
    case DT_FLOAT:
    case DT_DOUBLE: return true;
    default: return false;
    }
}

// The attribute's name for reports.
std::string attribute_text(InstAttr *attribute)
{
    const char *name = IA_GetName(attribute, 1);
    return std::string("attribute ") + (name ? name : "");
}

// How a load reads a column of a type the store keeps plainly (None: it
// reads no value), worked out from the data type once per load.
enum class Reader : uint8_t { None, Text, Short, Byte, Long, LongLong, Float, Double };

Reader reader_of(int32_t type)
{
    switch (type) {
    case DT_STRING:
    case DT_DATE: return Reader::Text;
    case DT_SHORT: return Reader::Short;
    case DT_BOOLEAN:
    case DT_BYTE: return Reader::Byte;
    case DT_LONG:
    case DT_ID:
    case DT_ENUM: return Reader::Long;
    case DT_LONGLONG: return Reader::LongLong;
    case DT_FLOAT: return Reader::Float;
    case DT_DOUBLE: return Reader::Double;
    default: return Reader::None;
    }
}

// Why a stored plain value is none of its attribute's type.
enum class Fault : uint8_t { None, Kind, Range };

// The value pointer of the stored value read as the reader says (a number
// in *number, a text in SQLite's own buffer); none for NULL and for a type
// the store does not keep plainly.  A value of another storage class than
// the type is kept as (anything but an integer where integers are kept, but
// a text where texts are, but a real or integer where reals are) or beyond
// the range of the type (70000 for DT_SHORT, 1e30 for DT_LONG, 1e300 for
// DT_FLOAT) gives none and sets *fault.  A BLOB where reals are kept is a
// NaN kept as its bits (stored_nan), and any other BLOB such a fault.  The storage class comes with the
// value at once (the value is read through the connection's own lock), so
// checking it costs the common path nothing but a comparison.  Throws
// std::bad_alloc when SQLite cannot make a text.
const void *read_stored(sqlite3_value *value, Reader reader, Number *number, Fault *fault)
{
    const int kind = sqlite3_value_type(value);
    if (kind == SQLITE_NULL || reader == Reader::None)
        return nullptr;
    switch (reader) {
    case Reader::Text:
        if (kind != SQLITE_TEXT)
            break;
        if (const unsigned char *t = sqlite3_value_text(value))
            return t;
        throw std::bad_alloc();
    case Reader::Short:
    case Reader::Byte:
    case Reader::Long:
    case Reader::LongLong: {
        if (kind != SQLITE_INTEGER)
            break;
        const int64_t v = sqlite3_value_int64(value);
        bool within = true;
        if (reader == Reader::Short) {
            within = v >= INT16_MIN && v <= INT16_MAX;
            number->i16 = static_cast<int16_t>(v);
        } else if (reader == Reader::Byte) {
            within = v >= 0 && v <= UINT8_MAX;
            number->u8 = static_cast<uint8_t>(v);
        } else if (reader == Reader::Long) {
            within = v >= INT32_MIN && v <= INT32_MAX;
            number->i32 = static_cast<int32_t>(v);
        } else {
            number->i64 = split_id(v);
        }
        if (within)
            return number;
        *fault = Fault::Range;
        return nullptr;
    }
    case Reader::Float:
    case Reader::Double: {
        if (kind == SQLITE_BLOB) {
            // Not a number, kept as its bits.
            const void *blob = sqlite3_value_blob(value);
            const std::string_view bytes(static_cast<const char *>(blob),
                                         blob ? static_cast<size_t>(sqlite3_value_bytes(value)) : 0);
            if (reader == Reader::Double ? stored_nan(bytes, number->f64) : stored_nan(bytes, number->f32))
                return number;
            break;
        }
        if (kind != SQLITE_FLOAT && kind != SQLITE_INTEGER)
            break;
        const double v = sqlite3_value_double(value);
        if (reader == Reader::Double) {
            number->f64 = v;
            return number;
        }
        if (std::isfinite(v) && std::fabs(v) > static_cast<double>(FLT_MAX)) {
            *fault = Fault::Range;
            return nullptr;
        }
        number->f32 = static_cast<float>(v);
        return number;
    }
    case Reader::None: break;
    }
    *fault = Fault::Kind;
    return nullptr;
}

const char *plain_type_name(int32_t type)
{
    switch (type) {
    case DT_STRING: return "DT_STRING";
    case DT_DATE: return "DT_DATE";
    case DT_SHORT: return "DT_SHORT";
    case DT_BOOLEAN: return "DT_BOOLEAN";
    case DT_BYTE: return "DT_BYTE";
    case DT_LONG: return "DT_LONG";
    case DT_ID: return "DT_ID";
    case DT_ENUM: return "DT_ENUM";
    case DT_LONGLONG: return "DT_LONGLONG";
    case DT_FLOAT: return "DT_FLOAT";
    case DT_DOUBLE: return "DT_DOUBLE";
    default: return "its type";
    }
}

// Reports (AO_SVCTABLE_ERROR) a stored value of column `index` of the row
// that is none of its attribute's type, naming the element, the instance,
// the attribute and the column.
void report_stored_fault(sqlite3_stmt *stmt, int index, Fault fault, int32_t type, const ElementLayout &layout,
                         ApplElem *element)
{
    const char *name = element ? AE_GetName(element, TRUE) : nullptr;
    const Column *stored = index == 0 ? nullptr : layout.selected[static_cast<size_t>(index - 1)];
    const std::string column = stored ? stored->column : std::string("ID");
    Held<ApplAttr> attribute{element ? AE_GetApplAttrByPos(element, stored ? stored->position : layout.id_position)
                                     : nullptr};
    const char *attribute_name = attribute ? AA_GetName(attribute.get(), TRUE) : nullptr;
    std::string what;
    if (fault == Fault::Range) {
        const unsigned char *t = sqlite3_column_text(stmt, index);
        what = std::string(t ? reinterpret_cast<const char *>(t) : "the value") + " is beyond the range of " +
               plain_type_name(type);
    } else {
        const int kind = sqlite3_column_type(stmt, index);
        const char *stored = kind == SQLITE_TEXT      ? "a text"
                             : kind == SQLITE_FLOAT   ? "a real number"
                             : kind == SQLITE_INTEGER ? "an integer"
                                                      : "a blob";
        what = std::string(stored) + " where " + plain_type_name(type) + " values are kept";
    }
    ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Value of attribute " + std::string(attribute_name ? attribute_name : "") +
                                           " (column " + column + ") of instance " +
                                           std::to_string(sqlite3_column_int64(stmt, 0)) + " of element " +
                                           (name ? name : "") + " (table " + layout.table + "): " + what);
}

// Reads column `index` of the row as a value of the type into the cell
// (nothing present for NULL and for a type the store does not keep
// plainly).  False after the report of a stored value that is none of the
// type (report_stored_fault; the element is the instance's).
bool read_cell(sqlite3_stmt *stmt, int index, int32_t type, const ElementLayout &layout, InstElem *instance, Cell &cell)
{
    cell.type = type;
    Number number{};
    Fault fault = Fault::None;
    const Reader reader = supported_type(type) ? reader_of(type) : Reader::None;
    const void *value = read_stored(sqlite3_column_value(stmt, index), reader, &number, &fault);
    if (fault != Fault::None) {
        Held<ApplElem> element{IE_GetApplElem(instance)};
        report_stored_fault(stmt, index, fault, type, layout, element.get());
        return false;
    }
    if (!value)
        return true;
    cell.present = true;
    if (reader == Reader::Text)
        cell.text.assign(static_cast<const char *>(value), static_cast<size_t>(sqlite3_column_bytes(stmt, index)));
    else
        cell.number = number;
    return true;
}

// What a put's reports name: "instance <id> of <table>", made only for a
// report.
struct PutTarget {
    int64_t id;
    const std::string &table;
    std::string text() const { return "instance " + std::to_string(id) + " of " + table; }
};

// Binds the value of the attribute (NULL while it has none).  Byte strings,
// blobs, complex values, external references and sequences are bound as
// BLOBs in the store's encoding (odsqlite_values.h; a defined sequence
// without values is an empty BLOB); a real that is not a number as a BLOB
// of its bits (nan_bytes).  Texts are bound in place, without a
// copy: the attribute keeps them through the step, and every step of a put
// binds all its parameters anew, so that no binding of an earlier row is
// ever read.  False after a report for a value of a type the store does not
// keep (DS_ID) or one that cannot be encoded.
bool bind_value(const Prepared &stmt, int index, const InstAttrValueView &view, const PutTarget &target)
{
    sqlite3_stmt *s = stmt.get();
    const int32_t type = view.dataType;
    const void *value = view.value;
    // The plain types first: none of them is encoded.
    switch (type) {
    case DT_STRING:
    case DT_DATE:
        stmt.check(value ? sqlite3_bind_text(s, index, static_cast<const char *>(value), -1, SQLITE_STATIC)
                         : sqlite3_bind_null(s, index));
        return true;
    case DT_SHORT:
        stmt.check(value ? sqlite3_bind_int64(s, index, *static_cast<const int16_t *>(value))
                         : sqlite3_bind_null(s, index));
        return true;
    case DT_BOOLEAN:
    case DT_BYTE:
        stmt.check(value ? sqlite3_bind_int64(s, index, *static_cast<const uint8_t *>(value))
                         : sqlite3_bind_null(s, index));
        return true;
    case DT_LONG:
    case DT_ID:
    case DT_ENUM:
        stmt.check(value ? sqlite3_bind_int64(s, index, *static_cast<const int32_t *>(value))
                         : sqlite3_bind_null(s, index));
        return true;
    case DT_LONGLONG:
        stmt.check(value ? sqlite3_bind_int64(s, index, whole_id(*static_cast<const T_LONGLONG *>(value)))
                         : sqlite3_bind_null(s, index));
        return true;
    case DT_FLOAT:
    case DT_DOUBLE: {
        if (!value) {
            stmt.check(sqlite3_bind_null(s, index));
            return true;
        }
        const size_t size = type == DT_FLOAT ? sizeof(float) : sizeof(double);
        const double real = type == DT_FLOAT ? *static_cast<const float *>(value) : *static_cast<const double *>(value);
        if (std::isnan(real)) {
            // SQLite would keep NULL: the bits are kept instead.
            const std::string bytes = nan_bytes(value, size);
            stmt.check(sqlite3_bind_blob(s, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        } else {
            stmt.check(sqlite3_bind_double(s, index, real));
        }
        return true;
    }
    default: break;
    }
    if (view.flag && encoded_type(type)) {
        std::string bytes, why;
        if (!encode_attribute_value(view.attribute, bytes, why)) {
            ODSQLITE_REPORT(AO_WRONG_ARGUMENTS,
                            "Value of " + attribute_text(view.attribute) + " in " + target.text() + ": " + why);
            return false;
        }
        if (bytes.empty())
            stmt.check(sqlite3_bind_zeroblob(s, index, 0));
        else
            stmt.check(sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
        return true;
    }
    if (!value) {
        stmt.check(sqlite3_bind_null(s, index));
        return true;
    }
    ODSQLITE_REPORT(AO_NOT_IMPLEMENTED,
                    "odsqlite: a value of data type " + std::to_string(type) + " in " + target.text());
    return false;
}

// Gives the attribute the stored value of an encoded type in column
// `index` of the row.  False after a report (AO_SVCTABLE_ERROR) for stored
// bytes that are no value of the attribute's type.
bool read_encoded(sqlite3_stmt *stmt, int index, InstAttr *attribute, const ElementLayout &layout)
{
    const void *blob = sqlite3_column_blob(stmt, index);
    const int size = sqlite3_column_bytes(stmt, index);
    const std::string_view bytes(static_cast<const char *>(blob), blob ? static_cast<size_t>(size) : 0);
    std::string why;
    if (decode_attribute_value(attribute, bytes, why))
        return true;
    if (!why.empty())
        ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Value of " + attribute_text(attribute) + " of instance " +
                                               std::to_string(sqlite3_column_int64(stmt, 0)) + " in " + layout.table +
                                               ": " + why);
    return false;
}

// Gives the instance the values of the row (the columns of select_list).
bool fill_instance(const ElementLayout &layout, InstElem *instance, sqlite3_stmt *stmt)
{
    const int64_t id = sqlite3_column_int64(stmt, 0);
    if (!IE_SetId(instance, split_id(id)))
        return false;
    const Attributes attributes(instance);
    if (layout.id_position >= 0) {
        InstAttr *attribute = attributes.at(layout.id_position);
        if (!attribute)
            return false;
        Cell cell;
        if (!read_cell(stmt, 0, IA_GetDataType(attribute), layout, instance, cell))
            return false;
        if (cell.present && !IA_SetValue(attribute, cell.pointer()))
            return false;
    }
    for (size_t i = 0; i < layout.selected.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        if (sqlite3_column_type(stmt, index) == SQLITE_NULL)
            continue;
        InstAttr *attribute = attributes.at(layout.selected[i]->position);
        if (!attribute)
            return false;
        if (encoded_type(IA_GetDataType(attribute))) {
            if (!read_encoded(stmt, index, attribute, layout))
                return false;
            continue;
        }
        Cell cell;
        if (!read_cell(stmt, index, IA_GetDataType(attribute), layout, instance, cell))
            return false;
        if (cell.present && !IA_SetValue(attribute, cell.pointer()))
            return false;
    }
    return IE_SetStored(instance, 1) != 0;
}

// What a load reads of each row, worked out once per load: the position
// of each column's attribute in the select list's order (the id column
// first, -1 without id attribute) and the attribute's data type.
struct RowPlan {
    struct Slot {
        int32_t position;
        int32_t type;
        Reader reader;
    };
    std::vector<Slot> slots;
    const ElementLayout *layout = nullptr;  // for reports
    int32_t positions = 0;                  // the values a row gives: up to the last position read
    // A column of an encoded type: its rows are filled by fill_instance.
    bool encoded = false;
};

RowPlan row_plan(const ElementLayout &layout, ApplElem *element)
{
    RowPlan plan;
    plan.layout = &layout;
    ObjectList *list = AE_ListAttributes(element);
    std::unique_ptr<ObjectList, void (*)(ObjectList *)> attributes(list, [](ObjectList *l) { ObjectListDelete(l); });
    auto type_at = [list](int32_t position) {
        return list && position >= 0 && position < list->count
                   ? static_cast<int32_t>(AA_GetDataType(static_cast<ApplAttr *>(list->objects[position])))
                   : 0;
    };
    auto slot_at = [&type_at](int32_t position) {
        const int32_t type = type_at(position);
        return RowPlan::Slot{position, type, reader_of(type)};
    };
    plan.slots.push_back(slot_at(layout.id_position));
    for (const Column *c : layout.selected)
        plan.slots.push_back(slot_at(c->position));
    for (const RowPlan::Slot &slot : plan.slots) {
        plan.positions = std::max(plan.positions, slot.position + 1);
        if (slot.position >= 0 && encoded_type(slot.type))
            plan.encoded = true;
    }
    return plan;
}

// A stored instance of the row, made by the kernel in one step from the
// row's values (fill_instance's work for rows without encoded values).
// `values` has room for plan.positions pointers (those no column gives
// stay none) and `numbers` for one per column.  None after the kernel's
// report, or after the report of a stored value that is none of its
// attribute's type (report_stored_fault).
InstElem *make_from_row(const RowPlan &plan, ApplElem *element, sqlite3_stmt *stmt, std::vector<const void *> &values,
                        std::vector<Number> &numbers)
{
    Fault fault = Fault::None;
    for (size_t i = 0; i < plan.slots.size(); ++i) {
        const RowPlan::Slot &slot = plan.slots[i];
        if (slot.position < 0)
            continue;
        const int index = static_cast<int>(i);
        values[static_cast<size_t>(slot.position)] =
            read_stored(sqlite3_column_value(stmt, index), slot.reader, &numbers[i], &fault);
        if (fault != Fault::None) {
            report_stored_fault(stmt, index, fault, slot.type, *plan.layout, element);
            return nullptr;
        }
    }
    const int64_t id = sqlite3_column_int64(stmt, 0);
    return AE_CreateStoredInstElem(element, split_id(id), values.data(), static_cast<int32_t>(values.size()));
}

// ---- relations kept in link tables -------------------------------------------

const char *own_column(const Link &link) { return link.first ? "\"IID1\"" : "\"IID2\""; }
const char *other_column(const Link &link) { return link.first ? "\"IID2\"" : "\"IID1\""; }

// The ids the attribute's defined value holds (DS_LONGLONG, or DS_LONG
// widened as unsigned), read in place from the kernel's copy of the value;
// 0 (no target) is passed over by the readers.
class LinkTargets {
public:
    explicit LinkTargets(InstAttr *attribute) : held_(IA_GetValueStruct(attribute)) {}
    LinkTargets(const LinkTargets &) = delete;
    LinkTargets &operator=(const LinkTargets &) = delete;
    ~LinkTargets() { std::free(held_); }

    // False when the kernel could not give the value.
    bool ok() const { return held_ != nullptr; }
    int32_t count() const { return held_ && held_->values ? held_->count : 0; }
    int64_t at(int32_t i) const
    {
        const char *values = static_cast<const char *>(held_->values);
        if (held_->dataType == DS_LONGLONG) {
            T_LONGLONG value;
            std::memcpy(&value, values + static_cast<size_t>(i) * sizeof value, sizeof value);
            return whole_id(value);
        }
        uint32_t value;
        std::memcpy(&value, values + static_cast<size_t>(i) * sizeof value, sizeof value);
        return value;
    }

private:
    ValueStruct *held_;
};

// Gives the attribute the ids as its value (a defined sequence, empty
// without ids).  A DS_LONGLONG value takes the ids as they were read; a
// DS_LONG value is made of their low words.  False after a report for an
// id that a DS_LONG value cannot hold.
bool set_link_targets(InstAttr *attribute, const std::vector<T_LONGLONG> &ids, const ElementLayout &layout)
{
    const auto count = static_cast<int32_t>(ids.size());
    if (IA_GetDataType(attribute) == DS_LONGLONG)
        return IA_SetLength(attribute, count) && IA_SetValue(attribute, count ? ids.data() : nullptr);
    std::vector<uint32_t> values;
    values.reserve(ids.size());
    for (const T_LONGLONG &id : ids) {
        if (id.high != 0) {
            ODSQLITE_REPORT(AO_SVCTABLE_ERROR, "Id " + std::to_string(whole_id(id)) + " in link table of " +
                                                   attribute_text(attribute) + " at " + layout.table +
                                                   " beyond 32 bits");
            return false;
        }
        values.push_back(id.low);
    }
    return IA_SetLength(attribute, count) && IA_SetValue(attribute, count ? values.data() : nullptr);
}

// Gives the instances (each with its id) the values of their relations kept
// in link tables: the other side's ids in the order the pairs were stored.
// A few instances are looked up one by one, many in one pass over the link
// table.  False after a report.  Throws SqlError.
bool fill_links(Connection &connection, const ElementLayout &layout,
                const std::vector<std::pair<int64_t, InstElem *>> &instances)
{
    constexpr size_t kOneByOne = 16;
    for (const Link &link : layout.links) {
        if (link.position < 0 || instances.empty())
            continue;
        // The ids are kept in the kernel's 64-bit form as they are read: a
        // DS_LONGLONG value takes them without a copy in between.  A few
        // instances are looked up one by one, many in one pass.
        const std::string table = quote_identifier(link.table);
        if (instances.size() <= kOneByOne) {
            // An instance's pairs are read in the order of the table's key
            // (the index SQLite finds them by); when that is not the order
            // they were stored in, they are read again sorted by it.  The
            // ids go into the connection's list kept for the purpose,
            // which the attribute then takes: a sort in SQL, a count read
            // first, or a fresh list grown step by step for each load,
            // cost a first read of many pairs a multiple of the read
            // itself.
            const std::string where = " FROM " + table + " WHERE " + own_column(link) + " = ?";
            Statement pairs(connection.db, std::string("SELECT rowid, ") + other_column(link) + where);
            std::optional<Statement> in_order;
            std::vector<T_LONGLONG> &ids = store_of(connection).link_ids;
            for (const auto &[id, instance] : instances) {
                ids.clear();
                pairs.bind(1, id);
                bool ordered = true;
                for (int64_t last = INT64_MIN; ordered && pairs.step();) {
                    const int64_t rowid = pairs.integer(0);
                    ordered = rowid > last;
                    last = rowid;
                    ids.push_back(split_id(pairs.integer(1)));
                }
                pairs.reset();
                if (!ordered) {
                    if (!in_order)
                        in_order.emplace(connection.db,
                                         std::string("SELECT ") + other_column(link) + where + " ORDER BY rowid");
                    ids.clear();
                    in_order->bind(1, id);
                    while (in_order->step())
                        ids.push_back(split_id(in_order->integer(0)));
                    in_order->reset();
                }
                Held<InstAttr> attribute{IE_GetInstAttrByPos(instance, link.position)};
                if (!attribute || !set_link_targets(attribute.get(), ids, layout))
                    return false;
            }
            continue;
        }
        std::unordered_map<int64_t, std::vector<T_LONGLONG>> targets;
        for (const auto &[id, instance] : instances)
            targets.try_emplace(id);
        Statement pairs(connection.db, std::string("SELECT ") + own_column(link) + ", " + other_column(link) +
                                           " FROM " + table + " ORDER BY rowid");
        while (pairs.step()) {
            auto it = targets.find(pairs.integer(0));
            if (it != targets.end())
                it->second.push_back(split_id(pairs.integer(1)));
        }
        for (const auto &[id, instance] : instances) {
            Held<InstAttr> attribute{IE_GetInstAttrByPos(instance, link.position)};
            if (!attribute || !set_link_targets(attribute.get(), targets[id], layout))
                return false;
        }
    }
    return true;
}

// Writes the relations of the instance that the store keeps in link tables
// from the values it has: the instance's pairs are replaced by its targets
// (each pair once), stored in the order of the value.  The pairs go in
// statements of many rows each, so that SQLite's work per statement is
// shared by many pairs.  A relation whose value is undefined (never loaded
// nor set) keeps its stored pairs.  Part of the caller's transaction.
// False after a report.  Throws SqlError.
bool put_links(Connection &connection, const ElementLayout &layout, InstElem *instance, int64_t id)
{
    constexpr size_t kRowsPerInsert = 256;  // parameters: the instance's id and one per row
    for (const Link &link : layout.links) {
        if (link.position < 0 || !link.first)
            continue;
        Held<InstAttr> attribute{IE_GetInstAttrByPos(instance, link.position)};
        if (!attribute || !IA_GetFlag(attribute.get()))
            continue;
        const LinkTargets targets(attribute.get());
        if (!targets.ok()) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        const std::string table = quote_identifier(link.table);
        Statement clear(connection.db, "DELETE FROM " + table + " WHERE \"IID1\" = ?");
        clear.bind(1, id);
        clear.run();
        // The insert of `rows` pairs: (?1, ?2), (?1, ?3), ...
        auto insert_of = [&](int32_t rows) {
            std::string sql = "INSERT OR IGNORE INTO " + table + " (\"IID1\", \"IID2\") VALUES ";
            for (int32_t r = 0; r < rows; ++r)
                sql += (r ? ", (?1, ?" : "(?1, ?") + std::to_string(r + 2) + ")";
            return std::make_unique<Statement>(connection.db, sql);
        };
        std::unique_ptr<Statement> full;
        std::vector<int64_t> rows;
        rows.reserve(kRowsPerInsert);
        auto send = [&](Statement &add) {
            add.bind(1, id);
            for (size_t r = 0; r < rows.size(); ++r)
                add.bind(static_cast<int>(r) + 2, rows[r]);
            add.run();
            add.reset();
            rows.clear();
        };
        const int32_t count = targets.count();
        for (int32_t i = 0; i < count; ++i) {
            if (const int64_t target = targets.at(i)) {
                rows.push_back(target);
                if (rows.size() == kRowsPerInsert) {
                    if (!full)
                        full = insert_of(kRowsPerInsert);
                    send(*full);
                }
            }
        }
        if (!rows.empty())
            send(*insert_of(static_cast<int32_t>(rows.size())));
    }
    return true;
}

// Whether a put of the element writes link tables.
bool writes_links(const ElementLayout &layout)
{
    for (const Link &link : layout.links) {
        if (link.position >= 0 && link.first)
            return true;
    }
    return false;
}

// ---- the element's selection state as SQL ---------------------------------------

// The select-by-reference part of a load: the SQL text with its
// parameters.
struct Query {
    std::string where;
    std::vector<int64_t> parameters;
    bool nothing = false;  // no stored instance is admitted

    void add(const std::string &clause)
    {
        where += where.empty() ? " WHERE " : " AND ";
        where += clause;
    }
};

// Whether the relation name kept by the selection state names the
// reference stored at the position: the kernel keeps the name of the
// reference attribute, which for an attribute without a name of its own is
// "<target>@<relation>", the store the relation name.
bool names_reference(ApplElem *element, int32_t position, const std::string &stored, const std::string &relation)
{
    if (relation.empty() || stored == relation)
        return true;
    if (position < 0)
        return false;
    Held<ApplAttr> attribute{AE_GetApplAttrByPos(element, position)};
    const char *name = attribute ? AA_GetName(attribute.get(), 1) : nullptr;
    return name && upper(name) == relation;
}

// The ids the instance's attribute at the position holds as it stands in
// memory (0 left out; none for an undefined value).  Throws Error when the
// kernel cannot give them.
std::vector<int64_t> held_ids(InstElem *instance, int32_t position)
{
    std::vector<int64_t> ids;
    Held<InstAttr> attribute{IE_GetInstAttrByPos(instance, position)};
    const int32_t count = attribute && IA_GetFlag(attribute.get()) ? IA_GetLength(attribute.get()) : 0;
    if (count <= 0)
        return ids;
    T_LONGLONG *values = IA_GetIdValue(attribute.get());
    if (!values)
        throw odsqlite::Error("The ids of " + attribute_text(attribute.get()) + " cannot be read");
    std::unique_ptr<T_LONGLONG, void (*)(void *)> owned(values, std::free);
    for (int32_t i = 0; i < count; ++i) {
        if (const int64_t id = whole_id(values[i]))
            ids.push_back(id);
    }
    return ids;
}

// The select-by-reference part: the instances related to the reference
// instance R, first through this element's reference to R's element (a
// column or a link table; by the relation name when one is set), else
// through R's reference to this element.  No relation admits nothing.  A
// relation of the element with itself is taken both ways, as the kernel's
// own filter takes it: the instances that hold R's id and those R holds,
// R itself left out.
void reference_part(Connection &connection, const ElementLayout &layout, ApplElem *element, Query &query,
                    const std::string &alias = std::string())
{
    const std::string prefix = alias.empty() ? std::string() : alias + ".";
    Held<InstElem> reference{AE_GetSelectRef(element)};
    if (!reference)
        return;
    Held<ApplElem> other{IE_GetApplElem(reference.get())};
    if (!other) {
        query.nothing = true;
        return;
    }
    const int64_t other_id = AE_GetId(other.get());
    const int64_t reference_id = whole_id(IE_GetId(reference.get()));
    const bool self = other_id == layout.id;
    const char *relation_name = AE_GetSelectRelName(element, 1);
    const std::string relation = relation_name ? upper(relation_name) : std::string();
    for (const Column &c : layout.columns) {
        if (c.target == other_id && names_reference(element, c.position, c.name, relation)) {
            if (!self) {
                query.add(prefix + quote_identifier(c.column) + " = ?");
                query.parameters.push_back(reference_id);
                return;
            }
            std::string either = "(" + prefix + quote_identifier(c.column) + " = ?";
            query.parameters.push_back(reference_id);
            for (int64_t held : held_ids(reference.get(), c.position)) {
                either += " OR " + prefix + "\"ID\" = ?";
                query.parameters.push_back(held);
            }
            query.add(either + ")");
            query.add(prefix + "\"ID\" <> ?");
            query.parameters.push_back(reference_id);
            return;
        }
    }
    for (const Link &link : layout.links) {
        if (link.other == other_id && names_reference(element, link.position, link.relation, relation)) {
            const std::string table = quote_identifier(link.table);
            std::string related = prefix + "\"ID\" IN (SELECT " + own_column(link) + " FROM " + table + " WHERE " +
                                  other_column(link) + " = ?)";
            query.parameters.push_back(reference_id);
            if (self) {
                related = "(" + related + " OR " + prefix + "\"ID\" IN (SELECT " + other_column(link) + " FROM " +
                          table + " WHERE " + own_column(link) + " = ?))";
                query.parameters.push_back(reference_id);
            }
            query.add(related);
            if (self) {
                query.add(prefix + "\"ID\" <> ?");
                query.parameters.push_back(reference_id);
            }
            return;
        }
    }
    // Backward: R's own reference to this element holds the id.
    if (!self) {
        const ElementLayout &theirs = layout_of(connection, other.get());
        for (const Column &c : theirs.columns) {
            if (c.target != layout.id || !names_reference(other.get(), c.position, c.name, relation))
                continue;
            Held<InstAttr> attribute{IE_GetInstAttrByPos(reference.get(), c.position)};
            const void *value = attribute && IA_GetFlag(attribute.get()) ? IA_GetValue(attribute.get()) : nullptr;
            if (!value) {
                query.nothing = true;
                return;
            }
            const int32_t type = IA_GetDataType(attribute.get());
            const int64_t target = type == DT_LONG ? *static_cast<const int32_t *>(value)
                                                   : whole_id(*static_cast<const T_LONGLONG *>(value));
            query.add(prefix + "\"ID\" = ?");
            query.parameters.push_back(target);
            return;
        }
    }
    query.nothing = true;
}

// ---- the element's selection, evaluated in SQL (store_selection.h) -----------

// The stored column of the attribute at the position: the id, a selected
// column, or a relation kept in a link table (its value is the loaded
// targets, no column); none for an attribute the store does not keep.
std::optional<StoredColumn> column_at(const ElementLayout &layout, int32_t position)
{
    if (position == layout.id_position)
        return StoredColumn{"\"ID\"", true};
    for (const Column *c : layout.selected) {
        if (c->position == position)
            return StoredColumn{quote_identifier(c->column), true};
    }
    for (const Link &link : layout.links) {
        if (link.position == position)
            return StoredColumn{std::string(), false};
    }
    return std::nullopt;
}

// The plan of the element's load: the element's selection when the driver
// evaluates selections and the element has one; the select item when the
// driver filters and no condition item takes its place.
SelectionPlan load_plan(const Connection &connection, const ElementLayout &layout, ApplElem *element,
                        bool use_selection, bool filters)
{
    Held<void> selection{use_selection ? AE_GetSelection(element) : nullptr};
    const ColumnOf column_of = [&layout](int32_t position) { return column_at(layout, position); };
    // The reference filter's parameters share the statement.
    const int limit = sqlite3_limit(connection.db, SQLITE_LIMIT_VARIABLE_NUMBER, -1) - 8;
    return plan_load(element, selection.get(), filters, column_of, limit);
}

// ---- load mode 4: large values ---------------------------------------------------

// Gives the instance the stored values of its attributes of data type
// DT_COMPLEX or above that are not loaded yet (the kernel asks for one of
// them, without saying which; values set meanwhile stay).  A stored NULL
// leaves the attribute without a value, loaded.  AO_NOT_FOUND when the
// instance has no stored row.
bool load_large_values(const ElementLayout &layout, InstElem *instance)
{
    const int64_t id = whole_id(IE_GetId(instance));
    const Prepared &select = *layout.by_id;
    select.reset();
    select.check(sqlite3_bind_int64(select.get(), 1, id));
    if (!select.step()) {
        select.reset();
        ODSQLITE_REPORT(AO_NOT_FOUND,
                        "Instance " + std::to_string(id) + " of application element " + layout.table + " in the store");
        return false;
    }
    const Attributes attributes(instance);
    bool ok = true;
    for (size_t i = 0; ok && i < layout.selected.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        InstAttr *attribute = attributes.at(layout.selected[i]->position);
        if (!attribute || layout.selected[i]->target != 0 || IA_GetDataType(attribute) < DT_COMPLEX ||
            IA_IsLoaded(attribute))
            continue;
        if (sqlite3_column_type(select.get(), index) == SQLITE_NULL) {
            ok = IA_SetLoaded(attribute, 1) != 0;
        } else if (encoded_type(IA_GetDataType(attribute))) {
            ok = read_encoded(select.get(), index, attribute, layout);
        } else {
            Cell cell;
            ok = read_cell(select.get(), index, IA_GetDataType(attribute), layout, instance, cell) &&
                 (!cell.present || IA_SetValue(attribute, cell.pointer()));
        }
    }
    select.reset();
    return ok;
}

}  // namespace

// ---- entries -------------------------------------------------------------------

bool declare_selection(Connection &connection, Service *service, Environment *environment)
{
    uint32_t word = kSelectionWord;
    KernelText setting{SRV_GetInfo(service, "DRIVER_SELECTION")};
    if (setting && *setting) {
        const char *text = setting.get();
        char *end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(text, &end, 0);
        if (errno || end == text || *end || text[0] == '-' || value > UINT32_MAX ||
            (value & ~static_cast<unsigned long long>(kSelectionBits))) {
            ODSQLITE_REPORT(AO_WRONG_ARGUMENTS,
                            "DRIVER_SELECTION " + std::string(text) +
                                " of odsqlite (a word of the bits 0x1, 0x4, 0x10, 0x40, 0x80, 0x800 and 0x2000)");
            return false;
        }
        word = static_cast<uint32_t>(value);
    }
    connection.selection_word = word;
    // The conditions of loads call them (store_selection.h).
    register_selection_functions(connection.db);
    // 0 would leave the environment its default word 1 (the kernel filters).
    if (word == 0)
        connection.selection_word = word = kSelectionKernelFilters;
    if (!ENV_SetDriverSelection(environment, word))
        return false;
    // Every element of the model is stored: its instances can be loaded
    // again (the kernel's reload and next-id search ask the store).
    ObjectList *list = ENV_ListApplElems(environment);
    std::unique_ptr<ObjectList, void (*)(ObjectList *)> elements(list, [](ObjectList *l) { ObjectListDelete(l); });
    for (int32_t i = 0; list && i < list->count; ++i)
        AE_SetLoadable(static_cast<ApplElem *>(list->objects[i]), 1);
    return true;
}

namespace {

// Whether a sequence of ids or whole numbers (DS_LONG, DS_LONGLONG) of
// `count` values meets the condition as the kernel's filter compares it, by
// its elements: one element meets a condition that asks for a match, every
// element a negated one (NEQ, NOTINSET, NOTLIKE), so that none is equal.
// Without elements a negated condition holds, any other as for no value.
bool sequence_holds(int32_t type, const void *values, int32_t count, int32_t condition, void *operand)
{
    const int32_t element = type == DS_LONG ? DT_LONG : DT_LONGLONG;
    const int32_t plain = ConditionCaseblind(condition, nullptr);
    const bool every = plain == SELCOND_NEQ || plain == SELCOND_NOTINSET || plain == SELCOND_NOTLIKE;
    if (!values || count < 1)
        return every || CompareValueWithObject(nullptr, element, condition, operand) != 0;
    const size_t size = element == DT_LONG ? sizeof(int32_t) : sizeof(T_LONGLONG);
    const auto *bytes = static_cast<const unsigned char *>(values);
    for (int32_t i = 0; i < count; ++i) {
        const bool held =
            CompareValueWithObject(bytes + static_cast<size_t>(i) * size, element, condition, operand) != 0;
        if (held != every)
            return held;
    }
    return every;
}

// The instances (made, not pooled) of the stored rows that the element's
// selection state admits: with use_selection the element's selection, with
// filters the select item (when no condition item takes its place) and the
// select-by-reference instance.  In the order of the selection's sort
// orders; unordered gets the warning of a first sort key without an order.
// False after a report.
bool make_admitted(Connection &connection, const ElementLayout &layout, ApplElem *element, bool use_selection,
                   bool filters, std::vector<Held<InstElem>> &made, std::string &unordered)
{
    const SelectionPlan plan = load_plan(connection, layout, element, use_selection, filters);
    Query query;
    if (filters)
        reference_part(connection, layout, element, query);
    if (query.nothing)
        return true;
    std::string sql =
        "SELECT " + layout.select_list + plan.extra_columns + " FROM " + quote_identifier(layout.table) + query.where;
    if (!plan.where.empty())
        sql += (query.where.empty() ? " WHERE " : " AND ") + plan.where;
    sql += plan.order_by;
    Prepared select(connection.db, sql);
    int next = bind_all(select.get(), 1, plan.extra_parameters);
    for (size_t i = 0; i < query.parameters.size(); ++i)
        select.check(sqlite3_bind_int64(select.get(), next++, query.parameters[i]));
    bind_all(select.get(), next, plan.where_parameters);
    // Every admitted row is made an instance first and pooled after: the
    // relations kept in link tables are read for all of them at once, and
    // conditions SQL cannot state are tested once the instances hold their
    // values (as the kernel's filter tests them); giving an instance of the
    // element its id before it is pooled keeps each add from searching the
    // whole pool again.
    sqlite3_stmt *row = select.get();
    const int first_extra = static_cast<int>(layout.selected.size()) + 1;
    const int extras = plan.per_row() ? plan.extra_count() : 0;
    std::vector<uint8_t> extra_values;  // the extra columns of every made row
    const RowPlan rows = row_plan(layout, element);
    std::vector<const void *> values(static_cast<size_t>(rows.positions), nullptr);
    std::vector<Number> numbers(rows.slots.size());
    while (select.step()) {
        Held<InstElem> instance{rows.encoded ? AE_CreateInstElem(element)
                                             : make_from_row(rows, element, row, values, numbers)};
        if (!instance || (rows.encoded && !fill_instance(layout, instance.get(), row))) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        for (int i = 0; i < extras; ++i)
            extra_values.push_back(sqlite3_column_int64(row, first_extra + i) != 0 ? 1 : 0);
        made.push_back(std::move(instance));
    }
    if (!layout.links.empty()) {
        std::vector<std::pair<int64_t, InstElem *>> with_ids;
        with_ids.reserve(made.size());
        for (const Held<InstElem> &instance : made)
            with_ids.emplace_back(whole_id(IE_GetId(instance.get())), instance.get());
        if (!fill_links(connection, layout, with_ids)) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
    }
    if (plan.per_row()) {
        // An undefined value counts as no value, as in the kernel's filter.
        // The tests read the row at hand: made once for all rows.
        size_t kept = 0, r = 0;
        InstElem *instance = nullptr;
        const ExtraValue extra = [&](int i) { return extra_values[r * static_cast<size_t>(extras) + i] != 0; };
        const RowTest test = [&instance](int32_t position, int32_t type, int32_t condition, void *operand) {
            Held<InstAttr> attribute{IE_GetInstAttrByPos(instance, position)};
            const void *value = attribute && IA_GetFlag(attribute.get()) ? IA_GetValue(attribute.get()) : nullptr;
            const int32_t held_type = attribute ? IA_GetDataType(attribute.get()) : type;
            if (held_type == DS_LONG || held_type == DS_LONGLONG)
                return sequence_holds(held_type, value, value ? IA_GetLength(attribute.get()) : 0, condition, operand);
            return CompareValueWithObject(value, held_type, condition, operand) != 0;
        };
        for (r = 0; r < made.size(); ++r) {
            instance = made[r].get();
            if (plan.admits(extra, test))
                made[kept++] = std::move(made[r]);
        }
        made.resize(kept);
    }
    unordered = plan.unordered;
    return true;
}

}  // namespace

bool load_element(Connection &connection, ApplElem *element)
{
    const ElementLayout &layout = layout_of(connection, element);
    std::vector<Held<InstElem>> made;
    std::string unordered;
    if (!make_admitted(connection, layout, element, (connection.selection_word & kSelectionEvaluates) != 0,
                       !(connection.selection_word & kSelectionKernelFilters), made, unordered))
        return false;
    if (made.size() > 1 && !unordered.empty())
        ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, unordered);
    // Pooled in the order made, a run of them at a time: the driver gives
    // each run back right after the pool took it, while the instances are
    // still at hand rather than in a pass of its own over all of them.
    constexpr size_t kRun = 128;
    InstElem *run[kRun];
    size_t from = 0;
    do {
        const size_t to = std::min(made.size(), from + kRun);
        for (size_t i = from; i < to; ++i)
            run[i - from] = made[i].get();
        if (!AE_AddInstElemsReq(element, run, static_cast<int32_t>(to - from), nullptr)) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        for (size_t i = from; i < to; ++i)
            made[i].reset();
        from = to;
    } while (from < made.size());
    return true;
}

namespace {

// Greatest ids read from the store since the process started.
std::atomic<uint64_t> g_greatest_id_reads{0};

// How long a greatest id read outside a transaction is trusted.
constexpr std::chrono::nanoseconds kGreatestIdTrusted = std::chrono::milliseconds{10};

// The clock that times the trust of a greatest id read outside a
// transaction.  The coarse monotonic clock costs a few nanoseconds a read
// against tens for the precise one, and lags the true time by less than its
// resolution: the time since a read is at most the coarse difference and
// that resolution (`margin`), which is what is held against the trust.  A
// coarse clock that cannot be read or is not fine enough for the trust
// leaves the precise clock, without a margin.
class IdTrustClock {
public:
    IdTrustClock() noexcept
    {
        timespec resolution{};
        timespec probe{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &resolution) == 0 &&
            clock_gettime(CLOCK_MONOTONIC_COARSE, &probe) == 0) {
            const int64_t ns = nanoseconds(resolution);
            if (ns > 0 && ns <= kGreatestIdTrusted.count() / 2) {
                clock_ = CLOCK_MONOTONIC_COARSE;
                margin_ = ns;
            }
        }
    }

    // Nanoseconds from an arbitrary start.
    int64_t now() const noexcept
    {
        timespec time{};
        clock_gettime(clock_, &time);
        return nanoseconds(time);
    }

    // Whether a read made at `read` (by now()) is still trusted at `now`.
    bool trusted(int64_t read, int64_t now) const noexcept
    {
        return now - read + margin_ < static_cast<int64_t>(kGreatestIdTrusted.count());
    }

private:
    static int64_t nanoseconds(const timespec &time) noexcept
    {
        return static_cast<int64_t>(time.tv_sec) * 1000000000 + static_cast<int64_t>(time.tv_nsec);
    }

    clockid_t clock_ = CLOCK_MONOTONIC;
    int64_t margin_ = 0;
};

const IdTrustClock &id_trust_clock() noexcept
{
    static const IdTrustClock clock;
    return clock;
}

// Gives the instance the next id of its element's table: one above every id
// the table holds and every id this connection gave out or inserted.  The
// table's greatest id is read again unless the last read still holds: one
// made inside a transaction holds for the rest of it (no other connection
// can store rows meanwhile: the store is held for the transaction, or it
// shows the transaction's own snapshot), one made outside a transaction for
// a short while; neither holds once a write of this connection ended since.
// The ids this connection inserts itself are counted as they go in.  The
// clock is read only for a read that is timed: one made, or to be made,
// outside a transaction.
bool give_next_id(Connection &connection, const ElementLayout &layout, InstElem *instance)
{
    TableIds &ids = *layout.ids;
    const IdTrustClock &clock = id_trust_clock();
    const bool in_transaction = sqlite3_get_autocommit(connection.db) == 0;
    // The clock, read once when a read outside a transaction is timed.
    int64_t now = 0;
    bool timed = false;
    auto time = [&]() noexcept {
        if (!timed) {
            now = clock.now();
            timed = true;
        }
        return now;
    };
    const bool holds = ids.read && ids.read_after == connection.writes_ended &&
                       (ids.read_in_transaction ? in_transaction : clock.trusted(ids.read_at, time()));
    if (!holds) {
        const Prepared &maximum = *layout.max_id;
        maximum.rewind();
        const int64_t stored = maximum.step() && sqlite3_column_type(maximum.get(), 0) != SQLITE_NULL
                                   ? sqlite3_column_int64(maximum.get(), 0)
                                   : 0;
        maximum.rewind();
        g_greatest_id_reads.fetch_add(1, std::memory_order_relaxed);
        ids.last = std::max(ids.last, stored);
        ids.read = true;
        ids.read_in_transaction = in_transaction;
        ids.read_after = connection.writes_ended;
        ids.read_at = in_transaction ? 0 : time();
    }
    ids.last += 1;
    return IE_SetId(instance, split_id(ids.last)) != 0;
}

}  // namespace

uint64_t greatest_id_reads() noexcept { return g_greatest_id_reads.load(std::memory_order_relaxed); }

bool load_instance(Connection &connection, InstElem *instance)
{
    Held<ApplElem> element{IE_GetApplElem(instance)};
    if (!element) {
        ODSQLITE_REPORT(AO_NO_APPLELEM, "Instance element to load");
        return false;
    }
    const ElementLayout &const_layout = layout_of(connection, element.get());
    auto &layout = const_cast<ElementLayout &>(const_layout);
    const InstElemLoadMode mode = IE_GetLoadMode(instance);
    switch (mode) {
    case IE_LOAD_ALL: {
        const int64_t id = whole_id(IE_GetId(instance));
        const Prepared &select = *layout.by_id;
        select.reset();
        select.check(sqlite3_bind_int64(select.get(), 1, id));
        if (!select.step()) {
            select.reset();
            ODSQLITE_REPORT(AO_NOT_FOUND, "Instance " + std::to_string(id) + " of application element " + layout.table +
                                              " in the store");
            return false;
        }
        const bool filled = fill_instance(layout, instance, select.get());
        select.reset();
        return filled && fill_links(connection, layout, {{id, instance}}) && load_submatrices(instance);
    }
    case IE_LOAD_LARGE_VALUE: return load_large_values(layout, instance);
    case IE_LOAD_ACL: return load_instance_access_control(connection, instance);
    case IE_LOAD_INITIAL_RIGHTS: return load_instance_initial_rights(connection, instance);
    case IE_LOAD_INST_ATTRS: return load_instance_attributes(connection, instance);
    case IE_LOAD_NEXT_ID: return give_next_id(connection, layout, instance);
    default:
        ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "odsqlite: load mode " + std::to_string(static_cast<int>(mode)));
        return false;
    }
}

bool put_instance(Connection &connection, InstElem *instance, int32_t mode)
{
    Held<ApplElem> element{IE_GetApplElem(instance)};
    if (!element) {
        ODSQLITE_REPORT(AO_NO_APPLELEM, "Instance element to put");
        return false;
    }
    const ElementLayout &layout = layout_of(connection, element.get());
    const int64_t id = whole_id(IE_GetId(instance));
    const PutTarget what{id, layout.table};
    if (id == 0) {
        ODSQLITE_REPORT(AO_NOT_FOUND, "Id of the instance to put in " + layout.table);
        return false;
    }
    const int32_t low = mode & 0xff;
    const auto count = static_cast<int32_t>(layout.selected.size());
    // The values of the selected columns and, behind them, the attribute at
    // `behind` (none: negative), read from the instance at once.
    auto read_views = [&](int32_t behind) {
        layout.selected_positions[static_cast<size_t>(count)] = behind;
        layout.views[static_cast<size_t>(count)] = InstAttrValueView{nullptr, nullptr, 0, 0};
        if (!IE_ViewAttrValues(instance, layout.selected_positions.data(), behind >= 0 ? count + 1 : count,
                               layout.views.data())) {
            ODSQLITE_REPORT(AO_EVENT, "");
            return false;
        }
        return true;
    };
    // The views read, bound from parameter `first` on.
    auto bind_all = [&](const Prepared &stmt, int first) {
        const InstAttrValueView *views = layout.views.data();
        const int32_t view_count = count;
        for (int32_t i = 0; i < view_count; ++i) {
            const InstAttrValueView &view = views[i];
            // A loaded instance that keeps its row answers without its
            // attribute objects: the view's type then tells the place.
            if (!view.attribute && !view.dataType) {
                ODSQLITE_REPORT(AO_NO_ATTROBJ,
                                "Attribute " + layout.selected[static_cast<size_t>(i)]->name + " of " + what.text());
                return false;
            }
            if (!bind_value(stmt, first + i, view, what))
                return false;
        }
        return true;
    };
    if (low & kPutDelete) {
        Transaction transaction(connection.db);
        const Prepared &remove = *layout.remove;
        remove.reset();
        remove.check(sqlite3_bind_int64(remove.get(), 1, id));
        remove.step();
        remove.reset();
        for (const Link &link : layout.links) {
            Statement links(connection.db, "DELETE FROM " + quote_identifier(link.table) + " WHERE " +
                                               (link.first ? "\"IID1\"" : "\"IID2\"") + " = ?");
            links.bind(1, id);
            links.run();
        }
        forget_instance_list(connection.db, AE_GetId(element.get()), id);
        forget_instance_attributes(connection.db, AE_GetId(element.get()), id);
        forget_stored_values(connection, AE_GetBeId(element.get()), id);
        transaction.commit();
        return true;
    }
    // The row, its link-table pairs and its instance attributes go in
    // together.  One read of the instance gives the row's values and tells
    // whether it holds instance attributes (they lie behind the element's
    // own); it is read again after those are loaded.
    bool attributes = false;
    if (low & (kPutInsert | kPutUpdate)) {
        // An instance that answers from its stored row (a view without
        // attribute but with a type) has no attribute objects, so none
        // behind the element's own: after such a put the next one reads the
        // selected columns alone, and reads again with the place behind when
        // its instance turns out to have attribute objects.
        bool held = false;
        const bool ask_behind = !layout.last_put_from_row || count == 0;
        if (!read_views(ask_behind ? AE_GetApplAttrCount(element.get()) : -1))
            return false;
        const bool from_row = count > 0 && !layout.views[0].attribute && layout.views[0].dataType != 0;
        layout.last_put_from_row = from_row;
        if (!from_row && !ask_behind && !read_views(AE_GetApplAttrCount(element.get())))
            return false;
        if (!from_row) {
            const InstAttrValueView &behind = layout.views[static_cast<size_t>(count)];
            held = behind.attribute != nullptr || behind.dataType != 0;
        }
        // A new row without an attribute behind the element's own writes
        // none: nothing to ask.
        const bool inserted = (low & kPutInsert) != 0;
        bool attributes_failed = false;
        attributes = (held || !inserted) && instance_attributes_to_write(connection, element.get(), instance, id,
                                                                         inserted, held, attributes_failed);
        if (attributes_failed || (attributes && !read_views(-1)))
            return false;
    }
    std::optional<Transaction> with_links;
    if ((low & (kPutInsert | kPutUpdate)) && (attributes || writes_links(layout)))
        with_links.emplace(connection.db);
    auto links_written = [&] {
        if (!with_links)
            return true;
        if (!put_links(connection, layout, instance, id))
            return false;
        if (attributes && !write_instance_attributes(connection, instance, AE_GetId(element.get()), id))
            return false;
        with_links->commit();
        return true;
    };
    // The insert and update statements end every use reset (a failed step
    // resets itself), their bindings kept: each put binds every parameter.
    if (low & kPutInsert) {
        const Prepared &insert = *layout.insert;
        insert.check(sqlite3_bind_int64(insert.get(), 1, id));
        const bool bound = bind_all(insert, 2);
        if (bound) {
            insert.step();
            insert.rewind();
            // Never given out as a next id: also when this put is rolled back.
            layout.ids->last = std::max(layout.ids->last, id);
        }
        return bound && (!with_links || links_written());
    }
    if (low & kPutUpdate) {
        if (!layout.update) {
            // Nothing but the id (and link tables) is stored.
            Statement stored(connection.db, "SELECT 1 FROM " + quote_identifier(layout.table) + " WHERE \"ID\" = ?");
            stored.bind(1, id);
            if (!stored.step()) {
                ODSQLITE_REPORT(AO_NOT_FOUND, "Stored " + what.text() + " to update");
                return false;
            }
            return links_written();
        }
        const Prepared &update = *layout.update;
        const bool bound = bind_all(update, 1);
        if (bound) {
            update.check(sqlite3_bind_int64(update.get(), static_cast<int>(layout.selected.size()) + 1, id));
            update.step();
            update.rewind();
        }
        if (bound && sqlite3_changes(connection.db) == 0) {
            ODSQLITE_REPORT(AO_NOT_FOUND, "Stored " + what.text() + " to update");
            return false;
        }
        return bound && links_written();
    }
    ODSQLITE_REPORT(AO_NOT_IMPLEMENTED, "odsqlite: put of an instance in mode " + std::to_string(mode));
    return false;
}

namespace {

// How a write of a commit is named in the report of its rollback.
std::string write_name(void *object)
{
    switch (getObjType(object)) {
    case OBJ_INSTELEM: {
        auto *instance = static_cast<InstElem *>(object);
        Held<ApplElem> element{IE_GetApplElem(instance)};
        const char *name = element ? AE_GetName(element.get(), TRUE) : nullptr;
        return std::string("instance ") + std::to_string(whole_id(IE_GetId(instance))) + " of " +
               (name ? name : "(no element)");
    }
    case OBJ_SUBMAT: return "a submatrix";
    case OBJ_LOCALCOLUMN: return "a local column";
    default: return "an object";
    }
}

// Marks the own instance of the column modified: its stored row is as it
// was before a rolled-back update (none: nothing to mark).
void mark_column_modified(LocalColumn *column) noexcept
{
    if (Held<InstElem> own{LC_GetAvailableVirtualInstElem(column)})
        IE_SetModified(own.get(), TRUE);
}

// The kernel marked the write of the commit done after its put; the store
// does not keep it now.  An inserted instance is new again, an
// updated one modified, a deleted one back in its element's pool (unless
// it is a view or its place was taken).  An inserted local column or
// submatrix is not stored (its own instance new); an updated one has its
// stored row still, so its columns' own instances are marked modified; a
// deleted one is stored still and keeps its mark.
void take_back_mark(void *object, int32_t mode) noexcept
{
    switch (getObjType(object)) {
    case OBJ_INSTELEM: {
        auto *instance = static_cast<InstElem *>(object);
        if (mode & kPutDelete) {
            Held<ApplElem> element{IE_GetApplElem(instance)};
            if (element && !IE_IsView(instance)) {
                Held<InstElem> pooled{AE_GetAvailableInstElemById(element.get(), IE_GetId(instance))};
                if (!pooled)
                    AE_AddInstElem(element.get(), instance, TRUE);
            }
        } else if (mode & kPutInsert) {
            IE_SetNew(instance, TRUE);
        } else {
            IE_SetModified(instance, TRUE);
        }
        break;
    }
    case OBJ_SUBMAT: {
        auto *submatrix = static_cast<SubMat *>(object);
        if (mode & kPutDelete)
            break;
        if (mode & kPutInsert) {
            SM_SetStored(submatrix, FALSE);
            break;
        }
        if (ObjectList *columns = SM_ListColumns(submatrix, nullptr)) {
            for (int32_t i = 0; i < columns->count; ++i)
                mark_column_modified(static_cast<LocalColumn *>(columns->objects[i]));
            ObjectListDelete(columns);
        }
        break;
    }
    case OBJ_LOCALCOLUMN: {
        auto *column = static_cast<LocalColumn *>(object);
        if (mode & kPutDelete)
            break;
        if (mode & kPutInsert)
            LC_SetStored(column, 0);
        else
            mark_column_modified(column);
        break;
    }
    default: break;
    }
}

// Takes back the marks of every write of the commit, last to first, and
// gives the writes up.
void take_back_marks(CommitWrites &writes) noexcept
{
    writes.visit(
        [](CommitWrite &write) {
            take_back_mark(write.object.get(), write.mode);
            return true;
        },
        true);
    writes.clear();
}

// A put of the running commit failed, or its closing mark (the cause
// reported, or about to be by the entry that catches it): the commit is
// rolled back whole, its writes' marks are taken back and named, and its
// later puts are refused until its closing mark.
void fail_commit(Connection &connection, const char *after, const std::string &cause = {},
                 uint32_t code = AO_TRANSACTION_NOT_ACTIVE) noexcept
{
    const bool was_open = connection.commit_open;
    connection.commit_open = false;
    connection.commit_failed = true;
    if (was_open && !sqlite3_get_autocommit(connection.db))
        sqlite3_exec(connection.db, "ROLLBACK", nullptr, nullptr, nullptr);
    // The report is made up first and made last: what taking the marks
    // back reports does not bury the rollback's cause.
    std::string text;
    try {
        text = "Commit of " + connection.path + " rolled back after " + after;
        const size_t count = connection.commit_writes.size();
        if (count) {
            constexpr size_t kNamed = 10;
            text += ", with its " + std::to_string(count) + " earlier write" + (count == 1 ? "" : "s") + ": ";
            size_t named = 0;
            connection.commit_writes.visit([&](CommitWrite &write) {
                text += (named ? ", " : "") + write_name(write.object.get());
                return ++named < kNamed;
            });
            if (count > kNamed)
                text += " and " + std::to_string(count - kNamed) + " more";
        }
        if (!cause.empty())
            text += " (" + cause + ")";
    } catch (...) {
        text.clear();
    }
    take_back_marks(connection.commit_writes);
    // The commit may have changed the model's tables.
    forget_layouts(connection);
    ODSQLITE_REPORT(code, text);
}

// The last report's parameter (the cause a failed put reported); empty for
// none.
std::string failed_put_cause() noexcept
{
    KernelText cause{ERR_GetLastParameter()};
    try {
        if (cause && *cause && std::string_view(cause.get()) != " ")
            return cause.get();
    } catch (...) {
        // No cause named then.
    }
    return {};
}

// The last report's code when it names a failure (a warning or an error),
// else the rollback's own code.
uint32_t failed_put_code() noexcept
{
    const uint32_t code = ERR_GetLast();
    if (code == ERR_NO_LAST_CODE || ERR_isInformation(code))
        return AO_TRANSACTION_NOT_ACTIVE;
    return code;
}

}  // namespace

bool put_under_mark(Connection &connection, int32_t mode, void *marked, PutCall put)
{
    if ((mode & 0x1ff) == kCommitDrop) {
        abandon_commit(connection);
        return true;
    }
    if ((mode & 0x1ff) == kCommitMark) {
        if (connection.commit_failed) {
            connection.commit_failed = false;
            ODSQLITE_REPORT(
                AO_TRANSACTION_NOT_ACTIVE,
                "Commit of " + connection.path + " was rolled back after a failed put: nothing of it is kept");
            return false;
        }
        if (connection.commit_open) {
            try {
                execute(connection.db, "COMMIT");
            } catch (...) {
                fail_commit(connection, "its closing mark failed");
                connection.commit_failed = false;  // this mark ends it
                throw;
            }
            connection.commit_open = false;
            connection.commit_writes.clear();
        }
        return true;
    }
    if (!(mode & kInCommit) && !connection.commit_open) {
        // Without a running commit (also after one failed: its transaction
        // is rolled back then) the put runs in a transaction of its own and
        // is kept as it answers.
        return put();
    }
    if (connection.commit_failed) {
        ODSQLITE_REPORT(AO_TRANSACTION_NOT_ACTIVE, "Commit of " + connection.path +
                                                       " was rolled back after a failed put: its later puts are "
                                                       "refused until its closing mark");
        return false;
    }
    // A put without the commit bit while a commit runs is written inside
    // the commit's transaction: it is kept or rolled back with the commit,
    // and its mark with it.  Its own failure undoes only itself (its own
    // savepoint), as it would outside a commit, unless SQLite rolled back
    // the whole transaction on it.
    const bool joins = (mode & kInCommit) != 0;
    const auto commit_lost = [&] { return joins || sqlite3_get_autocommit(connection.db); };
    bool ok = false;
    try {
        if (!connection.commit_open) {
            execute(connection.db, "BEGIN IMMEDIATE");
            connection.commit_open = true;
        }
        // Room for the write's entry first: once the put is done, keeping
        // it cannot fail.
        if (marked)
            connection.commit_writes.make_room();
        ok = put();
    } catch (...) {
        if (commit_lost())
            fail_commit(connection, "a failed put");
        throw;
    }
    if (!ok) {
        // The put reported its cause: the rollback's report names it too,
        // under the cause's code, which stays the last one.
        if (commit_lost())
            fail_commit(connection, "a failed put", failed_put_cause(), failed_put_code());
        return false;
    }
    if (marked) {
        increaseRef(marked);
        connection.commit_writes.push_back(CommitWrite{Held<void>(marked), mode});
    }
    return true;
}

void abandon_commit(Connection &connection) noexcept
{
    connection.commit_failed = false;
    if (connection.commit_open) {
        connection.commit_open = false;
        if (!sqlite3_get_autocommit(connection.db))
            sqlite3_exec(connection.db, "ROLLBACK", nullptr, nullptr, nullptr);
        forget_layouts(connection);
    }
    take_back_marks(connection.commit_writes);
}

// ---- for value-list loads (store_value_lists.cpp) --------------------------------

std::string stored_table(Connection &connection, ApplElem *element)
{
    return quote_identifier(layout_of(connection, element).table);
}

std::optional<StoredColumn> stored_column(Connection &connection, ApplElem *element, int32_t position)
{
    return column_at(layout_of(connection, element), position);
}

std::optional<StoredLink> stored_link(Connection &connection, ApplElem *element, int32_t position)
{
    const ElementLayout &layout = layout_of(connection, element);
    for (const Link &link : layout.links) {
        if (link.position == position)
            return StoredLink{quote_identifier(link.table), own_column(link), other_column(link)};
    }
    return std::nullopt;
}

bool reference_filter(Connection &connection, ApplElem *element, const std::string &alias, std::string &where,
                      std::vector<int64_t> &parameters)
{
    const ElementLayout &layout = layout_of(connection, element);
    Query query;
    reference_part(connection, layout, element, query, alias);
    if (query.nothing)
        return false;
    if (!query.where.empty())
        where = query.where.substr(std::string(" WHERE ").size());
    parameters = std::move(query.parameters);
    return true;
}

std::optional<std::vector<int64_t>> admitted_ids(Connection &connection, ApplElem *element)
{
    const ElementLayout &layout = layout_of(connection, element);
    std::vector<Held<InstElem>> made;
    std::string unordered;
    if (!make_admitted(connection, layout, element, true, true, made, unordered))
        return std::nullopt;
    std::vector<int64_t> ids;
    ids.reserve(made.size());
    for (const Held<InstElem> &instance : made)
        ids.push_back(whole_id(IE_GetId(instance.get())));
    return ids;
}

void forget_layouts(Connection &connection) noexcept
{
    if (connection.instances) {
        connection.instances->last = nullptr;
        connection.instances->layouts.clear();
    }
}

}  // namespace odsqlite::driver
