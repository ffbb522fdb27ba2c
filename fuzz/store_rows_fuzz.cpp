// The SQLite driver's building of a model from the rows of a store: a store
// of the right schema whose model rows (SVCENT, SVCATTR, SVCENUM, SVCREF,
// SVCACL) come from the input, opened through a service as a program opens
// it, and the model walked: every element's path, father and children, its
// attributes, and every reference's target and inverse.
//
// The input is a list of rows.  Each row begins with a byte choosing the
// table; its values follow, each from a few bytes: numbers mostly small
// (so that ids meet), now and then at the edges of their range; texts
// mostly from a small set of names that meet each other and the base model
// (element, attribute, relation, base and enumeration names), now and then
// bytes of the input.  The rows are inserted as they come (a row whose key
// is taken already is left out), without the store's foreign keys, into a
// copy of an empty store made once; whatever they hold, the driver must
// refuse the store or build a model that can be walked.
#include <sqlite3.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store_fuzz_service.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_elem_tree.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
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

// The tables the rows go to, with what each value is: n a number, t a text,
// N an optional number, T an optional text.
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
};

// Writes the store of the rows; false when it cannot be made.
bool write_rows(const uint8_t *data, size_t size)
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
        const size_t which = rows.byte() % std::size(kTables);
        sqlite3_stmt *statement = statements[which];
        int index = 1;
        for (const char *kind = kTables[which].values; *kind; ++kind, ++index) {
            switch (*kind) {
            case 'n': bind_number(statement, index, rows); break;
            case 't': bind_text(statement, index, rows); break;
            case 'N': bind_optional_number(statement, index, rows); break;
            default: bind_optional_text(statement, index, rows); break;
            }
        }
        sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    for (sqlite3_stmt *statement : statements)
        sqlite3_finalize(statement);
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
    if (size > kMaxSize || !write_rows(data, size))
        return 0;
    if (SRV_Connect(g_service)) {
        if (SRV_OpenEnvironment(g_service, nullptr, "r"))
            walk(g_service);
        SRV_Disconnect(g_service);
    }
    return 0;
}
