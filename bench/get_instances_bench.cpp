// ApplElemAccess_GetInstances returning 100,000 rows of 5 columns from one
// SQLite store opened as a client opens it, beside a plain SQLite program
// running the same SELECT on the same store and beside AE_LoadAttrValueList
// alone (the kernel's result columns of the same selection), and the same
// query under a user group on an element with rights per instance (every
// row readable by the group) beside the query without a group (a
// superuser).  Compare the rows side by side in one run.
#include "bench_support.h"

#include "internal/appl_elem_access.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_factory.h"
#include "varnek_name_iterator.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Sets both the rows that fill inserts and the items reported per iteration, so the printed rate
// stays in rows per second when it is changed.
constexpr int kRows = 100000;

// Test is the element being queried, and its id 5 is repeated in the SVCACLI rows of fill, in
// Query::aid and in BM_LoadAttrValueList. The other elements supply the users and groups that the
// sessions log in with.
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST security 2
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute size type long
  attribute ratio type double
  attribute note type string length 40
)";

// The links put alice (1) into staff (10) and root (3) into admins (11). Only admins has the
// superuser flag, so root's query runs without a group while alice's runs under group 10, the
// group that receives the rights in fill.
constexpr const char *kInstances = R"(
instances Environment
  row 1 name=bench
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 11 3
)";

// Writes the Test rows and one SVCACLI row for each of them in a single transaction. The tables
// have to exist already, so write_store comes first. Once a statement fails the rest are skipped,
// and closing the connection rolls back what was inserted.
bool fill(const std::string &store)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(store.c_str(), &db) == SQLITE_OK;
    const std::string rows = std::to_string(kRows);
    // The values follow from x. Row 1014, for example, gets the name test1014, size 14, ratio 1014
    // / 7.0 (about 144.86) and the note note0, since 1014 is a multiple of 13. The second insert
    // adds 5, 1014, 10, 1 to SVCACLI for the same row.
    for (const std::string &sql :
         {std::string("BEGIN"),
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + rows +
              ") INSERT INTO \"TEST\" (\"ID\", \"name\", \"size\", \"ratio\", \"note\") SELECT x, 'test' || x, x % "
              "1000, x / 7.0, 'note' || (x % 13) FROM c",
          "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + rows +
              ") INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) SELECT 5, x, 10, 1 FROM c",
          std::string("COMMIT")})
        ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Keeps one store with two accesses to it, one for each user. If the setup fails before the logins
// both stay null, and the benchmarks that need them skip themselves.
struct Opened {
    AsamC *keeper = nullptr;
    std::string store;
    ApplElemAccess *root = nullptr;
    ApplElemAccess *alice = nullptr;

    // Builds a service, factory and session of its own for each login, so the two users share the
    // catalog and the store but no session. A null at any step comes out as a null access.
    ApplElemAccess *open(const std::string &catalog, const char *auth)
    {
        AoService *service = AoService_Create(("INIFILE=" + catalog).c_str());
        AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        AoSession *session = factory ? AoFactory_NewSession(factory, auth) : nullptr;
        return session ? AoSession_GetApplElemAccess(session) : nullptr;
    }

    Opened()
    {
        const std::filesystem::path &dir = bench::work_folder("get-instances-bench");
        store = (dir / "store.sqlite").string();
        odsqlite::write_store(odsqlite::parse_description(kModel, "bench model"), store, true,
                              odsqlite::parse_instances(kInstances));
        if (!fill(store))
            return;
        const std::string catalog = (dir / "catalog.ini").string();
        // The temporary stream closes at the end of the statement, so the catalog is complete on
        // disk before AC_Create reads it.
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = " << store
                               << "\nRUN_SINGLETHREADED = yes\n";
        keeper = AC_Create(catalog.c_str());
        if (!keeper || !AC_SetDriver(keeper, odsqlite_driver_table()))
            return;
        root = open(catalog, "USER=root,PASSWORD=builder");
        alice = open(catalog, "USER=alice,PASSWORD=wonderland");
    }
};

Opened &opened()
{
    static Opened o;
    return o;
}

// The same columns in the same order as the SELECT in BM_PlainSqlite; the comparison holds only
// while the two lists agree. Their number, 5, is also written out in Query and in the check of
// run_query.
constexpr const char *kColumns[] = {"id", "name", "size", "ratio", "note"};

// The query of the five columns.
struct Query {
    T_LONGLONG aid{5, 0};
    std::vector<AIDName> names;
    std::vector<AIDNameUnitId> items;
    AIDNameUnitIdSequence seq{};
    QueryStructure q{};
    // The records point into this same object: names to aid, items to names, seq to items and q to
    // seq. A copied Query would still point into the one it was copied from, so it has to be used
    // where it was built.
    Query()
    {
        names.reserve(5);
        for (const char *c : kColumns)
            names.push_back(AIDName{&aid, const_cast<char *>(c)});
        // Runs after names is complete, because growing that vector could move its elements away
        // from the addresses stored here.
        for (AIDName &n : names)
            items.push_back(AIDNameUnitId{&n, nullptr});
        seq = {5, items.data()};
        q.anuSeq = &seq;
    }
};

// The query is built once, before the timed loop, and is the same for both users. What separates
// the two benchmarks is therefore the session behind access.
void run_query(benchmark::State &state, ApplElemAccess *access)
{
    if (!access) {
        state.SkipWithError("no session");
        return;
    }
    Query query;
    for (auto _ : state) {
        ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, &query.q, 0);
        if (!result || result->sequence[0].attrValues.count != 5) {
            state.SkipWithError("no result");
            return;
        }
        // Freeing the result is part of the measured time, as freeing the vectors is in
        // BM_PlainSqlite.
        ElemResultSetSequenceDelete(result);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_GetInstances_NoGroup(benchmark::State &state) { run_query(state, opened().root); }
void BM_GetInstances_UnderGroup(benchmark::State &state) { run_query(state, opened().alice); }

void BM_PlainSqlite(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(opened().store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("no store");
        return;
    }
    // Preparing the statement, copying the rows and freeing the copies all happen inside the loop,
    // so the baseline also pays for building a result in memory.
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT \"ID\", \"name\", \"size\", \"ratio\", \"note\" FROM \"TEST\"", -1, &stmt,
                           nullptr);
        std::vector<int64_t> ids;
        std::vector<std::string> names, notes;
        std::vector<int32_t> sizes;
        std::vector<double> ratios;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(stmt, 0));
            // SQLite's text pointer lasts only until the next step, so the text is copied. It must
            // not be null for std::string; fill gives every row a name and a note.
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
            sizes.push_back(sqlite3_column_int(stmt, 2));
            ratios.push_back(sqlite3_column_double(stmt, 3));
            notes.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 4)));
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(ids.data());
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The kernel's result columns of the same selection, filled by the driver.
void BM_LoadAttrValueList(benchmark::State &state)
{
    ApplElemAccess *access = opened().root;
    if (!access) {
        state.SkipWithError("no session");
        return;
    }
    // Looked up once, outside the timing; the reference is given back after the loop.
    ApplElem *element = ENV_GetApplElemById(access->environment, 5);
    for (auto _ : state) {
        // A new selection is made in each pass, so the measured time includes resolving the five
        // names to attributes as well as loading the values.
        Selection *selection = SEL_Create("bench");
        for (const char *c : kColumns) {
            ApplAttr *a = AE_GetApplAttrByName(element, c, 0);
            SEL_AppendSelectedAttr(selection, a);
            releaseRef(a);
        }
        AE_SetSelection(element, selection);
        if (!AE_LoadAttrValueList(element)) {
            state.SkipWithError("no value lists");
            return;
        }
        // Detaches the selection before it is deleted; otherwise the element would be left
        // pointing at freed memory.
        AE_SetSelection(element, nullptr);
        SEL_Delete(selection);
    }
    releaseRef(element);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Benchmarks run in the order of registration, so the plain SQLite baseline is printed first.
BENCHMARK(BM_PlainSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAttrValueList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetInstances_NoGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetInstances_UnderGroup)->Unit(benchmark::kMillisecond);

}  // namespace
