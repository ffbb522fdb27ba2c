// The SQLite driver's building of a model from the rows of a store, and its
// reading of instances, their access-control lists and initial rights: a
// store of the right schema whose model rows (SVCENT, SVCATTR, SVCENUM,
// SVCREF, SVCACL, SVCINI, SVCINIREF), rows of instance lists (SVCACLI) and
// instance rows come from the input, opened
// through a service as a program opens it, and the model walked: every
// element's path, father and children, its attributes, and every
// reference's target and inverse, and the initial rights of every element
// and the marks of its relations checked against the rows; then every
// instance that an instance row, an SVCACLI or an SVCINI row names is
// looked up by id and asked for its list and its initial rights.
//
// The input is a list of rows.  Each row begins with a byte choosing the
// table; its values follow, each from a few bytes: numbers mostly small
// (so that ids meet), now and then at the edges of their range; texts
// mostly from a small set of names that meet each other and the base model
// (element, attribute, relation, base and enumeration names), now and then
// bytes of the input.  The rows are inserted as they come (a row whose key
// is taken already is left out), without the store's foreign keys, into a
// copy of an empty store made once.  Every element row then gets its table
// (DBTNAME) with an "ID" column and the columns its attribute rows name
// (DBCNAME), where those names make one, and the instance rows (element id,
// instance id, up to four values: NULL, numbers, texts or bytes, for the
// table's columns in order) go into it; every relation row's link table
// gets its "IID1" and "IID2" columns and the link rows of the input (table
// name, two instance ids).  Whatever the rows hold, the driver must refuse
// the store or build a model that can be walked, and give an instance's
// list, when the kernel asks for it, as the instance's SVCACLI rows say,
// and its instance attributes as its SVCINSTATTR rows (element, instance,
// number, name, data type, unit, any value) say, or none when the driver
// refuses a row.
// Then the rights checks run on every such instance for a user in every
// group the SVCACLI rows name: whatever fathers the rows give (also fathers
// that lead in a circle) each check ends, and an instance whose list the
// kernel asked for and the driver could not give (a row it does not take)
// is refused by every check, the rights test of a put included.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "store_fuzz_service.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_service.h"
#include "ivrel_user_group.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"

namespace {

constexpr size_t kMaxSize = 1 << 14;

std::string g_store;
std::vector<unsigned char> g_empty_store;  // the bytes of a store with the schema and no rows
Service *g_service = nullptr;

// Reads the values of the rows from the front of the input.
class Rows {
public:
    Rows(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    // A number: mostly -2..13, or an edge of the 32-bit range, or 16 bits
    // of the input.
    int64_t number()
    {
        const uint8_t b = byte();
        if (b < 0xF0)
            return static_cast<int64_t>(b % 16) - 2;
        switch (b & 7) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return 65535;
        case 3: return static_cast<int64_t>(INT32_MAX) + 1;
        case 4: return INT64_MIN;
        default: {
            const int64_t high = byte();
            return (high << 8) | byte();
        }
        }
    }

    // A text: one of the names, or up to 15 bytes of the input.
    std::string text()
    {
        static constexpr const char *kNames[] = {"E1",
                                                 "E2",
                                                 "E3",
                                                 "e1",
                                                 "Env",
                                                 "id",
                                                 "name",
                                                 "ID",
                                                 "version",
                                                 "parent_test",
                                                 "children",
                                                 "measurement",
                                                 "unit",
                                                 "tags",
                                                 "tests",
                                                 "status",
                                                 "colour",
                                                 "T1",
                                                 "T2",
                                                 "L1",
                                                 "datatype",
                                                 "datatype_enum",
                                                 "seq_rep_enum",
                                                 "description",
                                                 "quantity",
                                                 "phys_dimension",
                                                 "x",
                                                 "submatrices",
                                                 "measurement_quantities",
                                                 "",
                                                 "A B",
                                                 "E1@tags"};
        constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
        const uint8_t b = byte();
        if (b < 0xE0)
            return kNames[b % kCount];
        std::string raw;
        for (int n = b & 15; n > 0 && !done(); --n)
            raw += static_cast<char>(byte());
        return raw;
    }

    // A text or, now and then, NULL (empty optional).
    bool is_null() { return (byte() & 3) == 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// Binds the next value of the row to the parameter.
void bind_number(sqlite3_stmt *statement, int index, Rows &rows)
{
    sqlite3_bind_int64(statement, index, rows.number());
}

void bind_text(sqlite3_stmt *statement, int index, Rows &rows)
{
    const std::string text = rows.text();
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bind_optional_number(sqlite3_stmt *statement, int index, Rows &rows)
{
    if (rows.is_null())
        sqlite3_bind_null(statement, index);
    else
        bind_number(statement, index, rows);
}

void bind_optional_text(sqlite3_stmt *statement, int index, Rows &rows)
{
    if (rows.is_null())
        sqlite3_bind_null(statement, index);
    else
        bind_text(statement, index, rows);
}

// NULL, a number, a text or bytes.
void bind_any(sqlite3_stmt *statement, int index, Rows &rows)
{
    switch (rows.byte() % 4) {
    case 0: sqlite3_bind_null(statement, index); break;
    case 1: bind_number(statement, index, rows); break;
    case 2: bind_text(statement, index, rows); break;
    default: {
        const std::string bytes = rows.text();
        sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

// The tables the rows go to, with what each value is: n a number, t a text,
// N an optional number, T an optional text, v any value (NULL, a number, a
// text or bytes).  The table bytes past them
// choose an instance row or a row of a link table.
struct Table {
    const char *insert;
    const char *values;
};
constexpr Table kTables[] = {
    {"INSERT OR IGNORE INTO SVCENT (AID, ANAME, BID, DBTNAME, SECURITY) VALUES (?, ?, ?, ?, ?)", "ntntn"},
    {"INSERT OR IGNORE INTO SVCATTR (AID, ATTRNR, AANAME, BANAME, FAID, FUNIT, ADTYPE, AFLEN, DBCNAME, ENUMNAME, "
     "INVNAME, RELMIN, RELMAX, FLAGS) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
     "nntTNNnntTTNNn"},
    {"INSERT OR IGNORE INTO SVCENUM (ENUMID, ENUMNAME, ITEM, ITEMNAME) VALUES (?, ?, ?, ?)", "ntnt"},
    {"INSERT OR IGNORE INTO SVCREF (AID1, AID2, REFNAME, INVNAME, BANAME, TABLENAME, RELMIN, RELMAX) "
     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
     "nntTTtNN"},
    {"INSERT OR IGNORE INTO SVCACL (AID, AANAME, USERGROUPID, RIGHTS) VALUES (?, ?, ?, ?)", "nTnn"},
    {"INSERT OR IGNORE INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (?, ?, ?, ?)", "nnnn"},
    {"INSERT OR IGNORE INTO SVCINI (AID, IID, USERGROUPID, RIGHTS, REFAID) VALUES (?, ?, ?, ?, ?)", "nnnnn"},
    {"INSERT OR IGNORE INTO SVCINIREF (AID, REFNAME) VALUES (?, ?)", "nt"},
    {"INSERT OR IGNORE INTO SVCINSTATTR (AID, IID, ATTRNR, AANAME, ADTYPE, FUNIT, AVALUE) VALUES (?, ?, ?, ?, ?, ?, ?)",
     "nnnTnNv"},
};
constexpr size_t kInstanceRow = std::size(kTables);  // the table bytes after the tables
constexpr size_t kLinkRow = kInstanceRow + 1;
constexpr size_t kKinds = kLinkRow + 1;  // table bytes are taken modulo this

// One value of an instance row, bound as it came.
struct Value {
    enum Kind { kNull, kNumber, kText, kBytes } kind = kNull;
    int64_t number = 0;
    std::string text;
};

// An instance row: its element, its id and the values of its table's
// columns after "ID", in their order.
struct InstanceRow {
    int64_t element = 0;
    int64_t id = 0;
    std::vector<Value> values;
};

// A row of a link table: the table's name and the two instance ids.
struct LinkRow {
    std::string table;
    int64_t first = 0;
    int64_t second = 0;
};

// One initial right of an SVCINI row: user group, rights, reference element.
using InitialRight = std::tuple<int64_t, int64_t, int64_t>;

// What the input put into the store: the instance and link rows, the
// grants of the SVCACLI rows by (element id, instance id), the initial
// rights of the SVCINI rows by (element id, instance id; 0: the element's
// own), and the relation names of the SVCINIREF rows by element id.
struct Stored {
    std::vector<InstanceRow> instances;
    std::vector<LinkRow> links;
    std::map<std::pair<int64_t, int64_t>, std::set<std::pair<int64_t, int64_t>>> grants;
    std::map<std::pair<int64_t, int64_t>, std::set<InitialRight>> initial;
    std::map<int64_t, std::set<std::string>> marked;
    // The names of the SVCINSTATTR rows by (element id, instance id), in
    // the order of their numbers.
    std::map<std::pair<int64_t, int64_t>, std::vector<std::string>> attributes;
};

InstanceRow read_instance(Rows &rows)
{
    InstanceRow row;
    row.element = rows.number();
    row.id = rows.number();
    for (int n = rows.byte() % 5; n > 0; --n) {
        Value value;
        switch (rows.byte() % 4) {
        case 0: break;
        case 1:
            value.kind = Value::kNumber;
            value.number = rows.number();
            break;
        case 2:
            value.kind = Value::kText;
            value.text = rows.text();
            break;
        default:
            value.kind = Value::kBytes;
            value.text = rows.text();
            break;
        }
        row.values.push_back(std::move(value));
    }
    return row;
}

// An SQL name in double quotes.
std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

std::string upper(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Gives every element row its table: "ID" and the distinct columns its
// attribute rows name (one column per name, whatever its case).  A name that
// makes no table (taken by a table of the store, or no name SQLite takes)
// leaves the element without one.  The columns of each element's table after
// "ID", by element id, into `columns`.
void make_tables(sqlite3 *db, std::map<int64_t, std::vector<std::string>> &columns)
{
    sqlite3_stmt *elements = nullptr;
    sqlite3_stmt *names = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT AID, DBTNAME FROM SVCENT", -1, &elements, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT DBCNAME FROM SVCATTR WHERE AID = ? ORDER BY ATTRNR", -1, &names, nullptr) !=
            SQLITE_OK)
        std::abort();
    while (sqlite3_step(elements) == SQLITE_ROW) {
        const int64_t element = sqlite3_column_int64(elements, 0);
        const auto *table = reinterpret_cast<const char *>(sqlite3_column_text(elements, 1));
        if (!table)
            continue;
        std::vector<std::string> own;
        std::set<std::string> seen{"ID"};
        sqlite3_bind_int64(names, 1, element);
        while (sqlite3_step(names) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(names, 0));
            if (name && seen.insert(upper(name)).second)
                own.emplace_back(name);
        }
        sqlite3_reset(names);
        std::string create = "CREATE TABLE " + quoted(table) + " (\"ID\" INTEGER PRIMARY KEY";
        for (const std::string &name : own)
            create += ", " + quoted(name);
        create += ")";
        if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            columns[element] = std::move(own);
    }
    sqlite3_finalize(elements);
    sqlite3_finalize(names);
}

// Inserts the instance rows into their elements' tables (a row of an element
// without table, or whose id is taken, is left out).
void insert_instances(sqlite3 *db, const std::vector<InstanceRow> &instances)
{
    std::map<int64_t, std::vector<std::string>> columns;
    make_tables(db, columns);
    for (const InstanceRow &row : instances) {
        auto found = columns.find(row.element);
        if (found == columns.end())
            continue;
        const std::vector<std::string> &names = found->second;
        sqlite3_stmt *table = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT DBTNAME FROM SVCENT WHERE AID = ?", -1, &table, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_bind_int64(table, 1, row.element);
        std::string insert;
        if (sqlite3_step(table) == SQLITE_ROW) {
            const size_t count = std::min(names.size(), row.values.size());
            std::string marks = "?";
            insert = "INSERT OR IGNORE INTO " + quoted(reinterpret_cast<const char *>(sqlite3_column_text(table, 0))) +
                     " (\"ID\"";
            for (size_t i = 0; i < count; ++i) {
                insert += ", " + quoted(names[i]);
                marks += ", ?";
            }
            insert += ") VALUES (" + marks + ")";
        }
        sqlite3_finalize(table);
        sqlite3_stmt *statement = nullptr;
        if (insert.empty() || sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            continue;
        }
        sqlite3_bind_int64(statement, 1, row.id);
        const int bound = sqlite3_bind_parameter_count(statement);
        for (int i = 2; i <= bound; ++i) {
            const Value &value = row.values[static_cast<size_t>(i - 2)];
            switch (value.kind) {
            case Value::kNull: sqlite3_bind_null(statement, i); break;
            case Value::kNumber: sqlite3_bind_int64(statement, i, value.number); break;
            case Value::kText:
                sqlite3_bind_text(statement, i, value.text.data(), static_cast<int>(value.text.size()),
                                  SQLITE_TRANSIENT);
                break;
            case Value::kBytes:
                sqlite3_bind_blob(statement, i, value.text.data(), static_cast<int>(value.text.size()),
                                  SQLITE_TRANSIENT);
                break;
            }
        }
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
}

// Gives every relation row its link table ("IID1", "IID2"), where the name
// makes one, and inserts the link rows into the tables they name.
void insert_links(sqlite3 *db, const std::vector<LinkRow> &links)
{
    sqlite3_stmt *tables = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT DISTINCT TABLENAME FROM SVCREF", -1, &tables, nullptr) != SQLITE_OK)
        std::abort();
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const auto *table = reinterpret_cast<const char *>(sqlite3_column_text(tables, 0));
        if (!table)
            continue;
        const std::string create = "CREATE TABLE " + quoted(table) +
                                   " (\"IID1\" INTEGER NOT NULL, \"IID2\" INTEGER NOT NULL, PRIMARY KEY (\"IID1\", "
                                   "\"IID2\"))";
        sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(tables);
    for (const LinkRow &link : links) {
        const std::string insert =
            "INSERT OR IGNORE INTO " + quoted(link.table) + " (\"IID1\", \"IID2\") VALUES (?, ?)";
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(statement, 1, link.first);
            sqlite3_bind_int64(statement, 2, link.second);
            sqlite3_step(statement);
        }
        sqlite3_finalize(statement);
    }
}

// Writes the store of the rows into `stored`; false when it cannot be made.
bool write_rows(const uint8_t *data, size_t size, Stored &stored)
{
    FILE *out = std::fopen(g_store.c_str(), "wb");
    if (!out)
        std::abort();
    if (std::fwrite(g_empty_store.data(), 1, g_empty_store.size(), out) != g_empty_store.size())
        std::abort();
    std::fclose(out);

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(g_store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        std::abort();
    // A scratch file: no journal and no waiting for the disk.
    sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *statements[std::size(kTables)] = {};
    for (size_t i = 0; i < std::size(kTables); ++i) {
        if (sqlite3_prepare_v2(db, kTables[i].insert, -1, &statements[i], nullptr) != SQLITE_OK)
            std::abort();
    }
    Rows rows(data, size);
    while (!rows.done()) {
        const size_t which = rows.byte() % kKinds;
        if (which == kInstanceRow) {
            stored.instances.push_back(read_instance(rows));
            continue;
        }
        if (which == kLinkRow) {
            LinkRow link;
            link.table = rows.text();
            link.first = rows.number();
            link.second = rows.number();
            stored.links.push_back(std::move(link));
            continue;
        }
        sqlite3_stmt *statement = statements[which];
        int index = 1;
        for (const char *kind = kTables[which].values; *kind; ++kind, ++index) {
            switch (*kind) {
            case 'n': bind_number(statement, index, rows); break;
            case 't': bind_text(statement, index, rows); break;
            case 'N': bind_optional_number(statement, index, rows); break;
            case 'v': bind_any(statement, index, rows); break;
            default: bind_optional_text(statement, index, rows); break;
            }
        }
        sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    for (sqlite3_stmt *statement : statements)
        sqlite3_finalize(statement);
    insert_instances(db, stored.instances);
    insert_links(db, stored.links);
    // The grants as the store keeps them.
    sqlite3_stmt *grants = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT AID, IID, USERGROUPID, RIGHTS FROM SVCACLI", -1, &grants, nullptr) != SQLITE_OK)
        std::abort();
    while (sqlite3_step(grants) == SQLITE_ROW)
        stored.grants[{sqlite3_column_int64(grants, 0), sqlite3_column_int64(grants, 1)}].emplace(
            sqlite3_column_int64(grants, 2), sqlite3_column_int64(grants, 3));
    sqlite3_finalize(grants);
    // The initial rights and relation marks as the store keeps them.
    sqlite3_stmt *initial = nullptr;
    sqlite3_stmt *marked = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT AID, IID, USERGROUPID, RIGHTS, REFAID FROM SVCINI", -1, &initial, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT AID, REFNAME FROM SVCINIREF", -1, &marked, nullptr) != SQLITE_OK)
        std::abort();
    while (sqlite3_step(initial) == SQLITE_ROW)
        stored.initial[{sqlite3_column_int64(initial, 0), sqlite3_column_int64(initial, 1)}].emplace(
            sqlite3_column_int64(initial, 2), sqlite3_column_int64(initial, 3), sqlite3_column_int64(initial, 4));
    while (sqlite3_step(marked) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(marked, 1));
        stored.marked[sqlite3_column_int64(marked, 0)].emplace(name ? name : "");
    }
    sqlite3_finalize(initial);
    // The instance attributes as the store keeps them.
    sqlite3_stmt *attributes = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT AID, IID, AANAME FROM SVCINSTATTR ORDER BY AID, IID, ATTRNR", -1, &attributes,
                           nullptr) != SQLITE_OK)
        std::abort();
    while (sqlite3_step(attributes) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(attributes, 2));
        stored.attributes[{sqlite3_column_int64(attributes, 0), sqlite3_column_int64(attributes, 1)}].emplace_back(
            name ? name : "");
    }
    sqlite3_finalize(attributes);
    sqlite3_finalize(marked);
    const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Every element of the opened environment: its path, father and children,
// its attributes, and each reference's target and inverse.
void walk(Service *service)
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return;
    ObjectList *elements = ENV_ListApplElems(environment);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (!element)
            continue;
        std::free(AE_GetAsamPath(element));
        if (ApplElem *father = AE_GetFather(element))
            releaseRef(father);
        ObjectListDelete(AE_ListChildren(element));
        ObjectList *attributes = AE_ListAttributes(element);
        for (int32_t j = 0; attributes && j < attributes->count; ++j) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[j]);
            if (!attribute)
                continue;
            std::free(AA_GetName(attribute, 0));
            ApplRef *ref = AA_GetReference(attribute);
            if (!ref)
                continue;
            if (ApplElem *target = AR_GetTargetApplElem(ref))
                releaseRef(target);
            if (ApplRef *inverse = AR_GetInvReference(ref))
                releaseRef(inverse);
            releaseRef(ref);
        }
        ObjectListDelete(attributes);
        ObjectListDelete(AE_ListReferences(element));
    }
    ObjectListDelete(elements);
    releaseRef(environment);
}

T_LONGLONG id_of(int64_t id)
{
    const auto whole = static_cast<uint64_t>(id);
    return T_LONGLONG{static_cast<uint32_t>(whole), static_cast<uint32_t>(whole >> 32)};
}

// The (element id, instance id) pairs that an instance row, an SVCACLI row
// or an SVCINI row of an instance names.
std::set<std::pair<int64_t, int64_t>> named_instances(const Stored &stored)
{
    std::set<std::pair<int64_t, int64_t>> named;
    for (const InstanceRow &row : stored.instances)
        named.emplace(row.element, row.id);
    for (const auto &entry : stored.grants)
        named.insert(entry.first);
    for (const auto &entry : stored.initial) {
        if (entry.first.second != 0)
            named.insert(entry.first);
    }
    return named;
}

// Whether every initial right is one the driver takes: a group above 0,
// rights from 0 to INT32_MAX, a reference element id from 0 to UINT32_MAX.
bool initial_taken(const std::set<InitialRight> &rights)
{
    for (const auto &[group, bits, reference] : rights) {
        if (group < 1 || bits < 0 || bits > INT32_MAX || reference < 0 || reference > UINT32_MAX)
            return false;
    }
    return true;
}

// Whether the sequence holds exactly the rows' initial rights.
bool same_initial(const InitialRightSequence *sequence, const std::set<InitialRight> &rights)
{
    std::set<InitialRight> held;
    for (int32_t i = 0; sequence && i < sequence->count; ++i) {
        const InitialRightEntry &entry = sequence->entries[i];
        held.emplace(static_cast<int64_t>((uint64_t{entry.groupIdHigh} << 32) | entry.groupIdLow),
                     int64_t{entry.rights}, int64_t{entry.refElemId});
    }
    return held == rights && sequence && static_cast<size_t>(sequence->count) == rights.size();
}

// The model built from a store that holds initial rights: every element's
// own initial rights are its SVCINI rows of instance id 0, and a relation
// used for initial rights is one an SVCINIREF row of its element names.
// Every named instance with SVCINI rows of its own has them as its initial
// rights when the driver takes every row, and none when it takes not all.
void check_initial_rights(Service *service, const Stored &stored)
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return;
    ObjectList *elements = ENV_ListApplElems(environment);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        if (!element)
            continue;
        const int64_t id = AE_GetId(element);
        const auto found = stored.initial.find({id, 0});
        const InitialRightSequence *own = AE_GetInitialRights(element);
        if (found == stored.initial.end())
            FUZZ_CHECK(!own || own->count == 0, "initial rights without rows at element " + std::to_string(id));
        else
            FUZZ_CHECK(same_initial(own, found->second), "initial rights of element " + std::to_string(id));
        ObjectList *references = AE_ListReferences(element);
        for (int32_t j = 0; references && j < references->count; ++j) {
            auto *ref = static_cast<ApplRef *>(references->objects[j]);
            if (!ref || !AR_UseForInitialRights(ref))
                continue;
            const char *name = AR_GetName(ref, 1);
            const auto marks = stored.marked.find(id);
            FUZZ_CHECK(name && marks != stored.marked.end() && marks->second.count(name),
                       "relation " + std::string(name ? name : "") + " of element " + std::to_string(id) +
                           " used for initial rights without its row");
        }
        ObjectListDelete(references);
    }
    ObjectListDelete(elements);
    for (const auto &[key, rights] : stored.initial) {
        const auto [element_id, id] = key;
        if (id == 0 || element_id < INT32_MIN || element_id > INT32_MAX)
            continue;
        ApplElem *element = ENV_GetApplElemById(environment, static_cast<int32_t>(element_id));
        InstElem *instance = element ? AE_GetInstElemById(element, id_of(id)) : nullptr;
        releaseRef(element);
        if (!instance)
            continue;
        const InitialRightSequence *own = IE_GetInitialRights(instance);
        if (initial_taken(rights))
            FUZZ_CHECK(same_initial(own, rights), "initial rights of instance " + std::to_string(id) + " of element " +
                                                      std::to_string(element_id));
        else
            FUZZ_CHECK(!own, "initial rights of instance " + std::to_string(id) + " from rows not all taken");
        releaseRef(instance);
    }
    releaseRef(environment);
}

// Whether the kernel asks the driver for the instance's list, and whether
// the instance's SVCACLI rows (`rows` of them) are all grants the driver
// takes; a list asked for whose rows are not is not known.
bool list_asked(ApplElem *element)
{
    return (AE_GetSecurityLevel(element) & 2) && (AE_GetDriverSelection(element) & 0x10);
}

bool rows_taken(const Stored &stored, int64_t element_id, int64_t id, size_t &rows)
{
    const auto found = stored.grants.find({element_id, id});
    rows = found == stored.grants.end() ? 0 : found->second.size();
    if (rows == 0)
        return false;
    for (const auto &[group, rights] : found->second) {
        if (group < 1 || rights < 0 || rights > INT32_MAX)
            return false;
    }
    return true;
}

// Every instance that an instance row or an SVCACLI row names, looked up
// by id and asked for its access-control list.  A list the driver gives
// holds one entry per SVCACLI row of the instance, each standing for the
// row's user group and rights; and it gives one whenever the kernel asks it
// (the element has instance security and the driver loads instance lists)
// and the instance's rows are all grants it takes (a group above 0, rights
// from 0 to INT32_MAX).
void check_instances(Service *service, const Stored &stored)
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return;
    for (const auto &[element_id, id] : named_instances(stored)) {
        if (element_id < INT32_MIN || element_id > INT32_MAX)
            continue;
        ApplElem *element = ENV_GetApplElemById(environment, static_cast<int32_t>(element_id));
        if (!element)
            continue;
        InstElem *instance = AE_GetInstElemById(element, id_of(id));
        if (!instance) {
            releaseRef(element);
            continue;
        }
        const auto found = stored.grants.find({element_id, id});
        size_t rows = 0;
        const bool taken = rows_taken(stored, element_id, id, rows);
        const bool asked = list_asked(element);
        releaseRef(element);
        AccessControlList *list = IE_GetAccessControlList(instance);
        FUZZ_CHECK(list || !(asked && taken), "no list for the " + std::to_string(rows) + " rows of instance " +
                                                  std::to_string(id) + " of element " + std::to_string(element_id));
        if (list) {
            const int32_t count = ACL_GetCount(list);
            FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) == rows,
                       std::to_string(count) + " entries for " + std::to_string(rows) + " rows of instance " +
                           std::to_string(id) + " of element " + std::to_string(element_id));
            for (int32_t i = 0; i < count; ++i) {
                const AccessControlListEntry *entry = ACL_GetEntry(list, i);
                const KeycodeRow *key = entry ? KeycodeSearch(entry->keycode) : nullptr;
                FUZZ_CHECK(key != nullptr, "an entry of no keycode in the list of instance " + std::to_string(id));
                const auto group = static_cast<int64_t>((uint64_t{key->groupId.high} << 32) | key->groupId.low);
                FUZZ_CHECK(found->second.count({group, key->rights}) == 1,
                           "user group " + std::to_string(group) + " with rights " + std::to_string(key->rights) +
                               " in the list of instance " + std::to_string(id) + " of element " +
                               std::to_string(element_id));
            }
            ACL_Delete(list);
        }
        releaseRef(instance);
    }
    releaseRef(environment);
}

// The rights checks on every named instance for a user in every group the
// SVCACLI rows name (READ and UPDATE; the id list of each element checked
// too), with that user's group set on the environment for the put's rights
// test.  Each ends, whatever the fathers; an instance whose list was asked
// for and could not be given is refused by each.
void check_rights(Service *service, const Stored &stored)
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return;
    UserGroup *group = UG_Create(0);
    if (!group)
        std::abort();
    for (const auto &entry : stored.grants)
        for (const auto &grant : entry.second)
            UG_Add(group, id_of(grant.first).low, id_of(grant.first).high);
    ENV_SetUserGroupObject(environment, group);
    std::map<int64_t, std::vector<T_LONGLONG>> ids;
    for (const auto &[element_id, id] : named_instances(stored)) {
        if (element_id < INT32_MIN || element_id > INT32_MAX)
            continue;
        ApplElem *element = ENV_GetApplElemById(environment, static_cast<int32_t>(element_id));
        if (!element)
            continue;
        ids[element_id].push_back(id_of(id));
        InstElem *instance = AE_GetInstElemById(element, id_of(id));
        size_t rows = 0;
        const bool undecided = instance && list_asked(element) && !rows_taken(stored, element_id, id, rows) && rows > 0;
        releaseRef(element);
        if (!instance)
            continue;
        for (const uint32_t rights : {uint32_t{ACL_RIGHT_READ}, uint32_t{ACL_RIGHT_UPDATE}}) {
            const bool byGroup = UG_CheckInstElem(group, instance, rights) != 0;
            const bool byInstance = IE_CheckAccessRight(instance, group, rights) != 0;
            FUZZ_CHECK(!undecided || (!byGroup && !byInstance),
                       "rights " + std::to_string(rights) + " granted on instance " + std::to_string(id) +
                           " of element " + std::to_string(element_id) + " whose list could not be loaded");
        }
        const bool put = ENV_PutInstElem(environment, instance, 8) != 0;
        FUZZ_CHECK(!undecided || !put, "instance " + std::to_string(id) + " of element " + std::to_string(element_id) +
                                           " put although its list could not be loaded");
        releaseRef(instance);
    }
    for (auto &[element_id, list] : ids) {
        ApplElem *element = ENV_GetApplElemById(environment, static_cast<int32_t>(element_id));
        int32_t count = static_cast<int32_t>(list.size());
        if (element)
            UG_CheckIdList(group, element, &count, list.data(), ACL_RIGHT_READ);
        releaseRef(element);
    }
    ENV_SetUserGroupObject(environment, nullptr);
    UG_Delete(group);
    releaseRef(environment);
}

bool same_blind(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The names of the instance's attributes with (model) and without
// (instance attributes) an application attribute.
void attribute_names(InstElem *instance, std::vector<std::string> &model, std::vector<std::string> &own)
{
    ObjectList *list = IE_ListAttributes(instance);
    for (int32_t i = 0; list && i < list->count; ++i) {
        auto *attribute = static_cast<InstAttr *>(list->objects[i]);
        const char *name = attribute ? IA_GetName(attribute, TRUE) : nullptr;
        ApplAttr *applied = attribute ? IA_GetApplAttr(attribute) : nullptr;
        (applied ? model : own).emplace_back(name ? name : "");
        if (applied)
            releaseRef(applied);
    }
    ObjectListDelete(list);
}

// Every instance an SVCINSTATTR row names, looked up by id and asked for
// its instance attributes: a load that fails adds none; one that succeeds
// adds one per row, in the rows' order, but for a row named (in any case)
// like an attribute the instance has or an earlier row.
void check_instance_attributes(Service *service, const Stored &stored)
{
    Environment *environment = SRV_GetEnvironment(service);
    if (!environment)
        return;
    for (const auto &[key, rows] : stored.attributes) {
        const auto [element_id, id] = key;
        if (element_id < INT32_MIN || element_id > INT32_MAX)
            continue;
        ApplElem *element = ENV_GetApplElemById(environment, static_cast<int32_t>(element_id));
        InstElem *instance = element ? AE_GetInstElemById(element, id_of(id)) : nullptr;
        releaseRef(element);
        if (!instance)
            continue;
        std::vector<std::string> model, before;
        attribute_names(instance, model, before);
        const bool loaded = IE_LoadInstAttr(instance) != 0;
        std::vector<std::string> own;
        model.clear();
        attribute_names(instance, model, own);
        if (!loaded) {
            FUZZ_CHECK(own == before, "instance attributes added by a failed load of instance " + std::to_string(id));
        } else if (before.empty()) {
            std::vector<std::string> expected;
            for (const std::string &name : rows) {
                auto taken = [&](const std::string &other) { return same_blind(other, name); };
                if (std::none_of(model.begin(), model.end(), taken) &&
                    std::none_of(expected.begin(), expected.end(), taken))
                    expected.push_back(name);
            }
            FUZZ_CHECK(own == expected, "instance attributes of instance " + std::to_string(id) + " of element " +
                                            std::to_string(element_id) + " other than its rows");
        }
        releaseRef(instance);
    }
    releaseRef(environment);
}

std::vector<unsigned char> read_file(const std::string &path)
{
    std::vector<unsigned char> bytes;
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        std::abort();
    unsigned char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    // The store lives in the target's own folder, removed at exit.
    const char *folder = fuzz::temporary_folder();
    g_store = std::string(folder) + "/store.sqlite";

    // The empty store: the schema of a store, no rows.
    const std::string empty = std::string(folder) + "/empty.sqlite";
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(empty.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, std::string(odsqlite::schema_sql()).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    sqlite3_close(db);
    g_empty_store = read_file(empty);
    unlink(empty.c_str());

    g_service = fuzz::store_service(g_store);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Stored stored;
    if (size > kMaxSize || !write_rows(data, size, stored))
        return 0;
    if (SRV_Connect(g_service)) {
        if (SRV_OpenEnvironment(g_service, nullptr, "r")) {
            walk(g_service);
            check_instances(g_service, stored);
            check_initial_rights(g_service, stored);
            check_instance_attributes(g_service, stored);
            check_rights(g_service, stored);
        }
        SRV_Disconnect(g_service);
    }
    return 0;
}
