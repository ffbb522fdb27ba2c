// The extended query's rows and aggregates at a million rows.
//   - An ElemResultSetExtSeqIterator over one text column of 1,000,000 rows
//     walked in portions of 1,000 beside one portion of every row: the
//     portions read on where the last one ended, so the walk costs about
//     what the single portion costs.
//   - ApplElemAccess_GetInstancesExt with COUNT and MAX grouped over a
//     million rows of one SQLite store opened as a client opens it, beside a
//     plain SQLite program running the same GROUP BY on the same store.
// Compare the rows side by side in one run.  Measured (RelWithDebInfo,
// pinned to one core of a busy machine, medians of three runs, CPU time):
// portions of 1,000 at 1.05x the single portion; the grouped query at 0.94x
// the plain GROUP BY (wall time 1.12x).
#include "bench_support.h"

#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_selection.h"
#include "ivrel_sequence.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_elem_result_set_ext_seq_iterator.h"
#include "varnek_factory.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Used by both halves: as the number of texts behind the iterator, as the number of rows in TEST,
// and as the portion that fetches everything in one call.
constexpr int kRows = 1000000;

// ---- the iterator ------------------------------------------------------------------

struct Texts {
    // Stays null if any step of the constructor fails; walk checks it before use.
    ElemResultSetExtSeqIterator *it = nullptr;
    // Builds the iterator from memory alone, with no store behind it, so the walk measures only
    // the handing out of rows. Sequence and Selection are given up again at the end, on failure as
    // well, while the iterator lives on.
    Texts()
    {
        std::string packed;
        for (int r = 0; r < kRows; ++r) {
            packed += "row text " + std::to_string(r);
            // The texts lie one after another in a single buffer, each closed by a zero byte: row
            // 0 takes 11 bytes, "row text 0" and its terminator. The byte is appended as a
            // character, because appending it as a C string would add nothing.
            packed += '\0';
        }
        Sequence *values = SEQ_Create(DT_STRING, kRows, packed.data(), nullptr, 10);
        Selection *selection = SEL_Create("bench");
        if (values && selection && SEL_AppendSelectedAttrValue(selection, 5, 0, values, "name", DT_STRING, nullptr))
            it = ElemResultSetExtSeqIterator_Create(selection, 0);
        if (values)
            releaseRef(values);
        if (selection)
            SEL_Delete(selection);
    }
};

// Both walks share this one iterator, and the million texts are packed only once, before the first
// timed loop.
Texts &texts()
{
    static Texts t;
    return t;
}

// Reads the whole iterator in steps of portion. Both sizes in use divide kRows, so the sum comes
// out exactly: 1000 parts of 1000 rows, or one part of 1000000.
void walk(benchmark::State &state, int32_t portion)
{
    ElemResultSetExtSeqIterator *it = texts().it;
    if (!it || ElemResultSetExtSeqIterator_GetCount(it) != kRows) {
        state.SkipWithError("no iterator");
        return;
    }
    for (auto _ : state) {
        // The previous pass, or the other benchmark, has left the iterator at its end. Without the
        // reset the next pass would get no part at all and stop with "rows missing".
        ElemResultSetExtSeqIterator_Reset(it);
        int64_t rows = 0;
        // A null marks the end of the rows. Each part is deleted before the next is fetched, so
        // only one is held at a time.
        while (ElemResultSetExtSequence *part = ElemResultSetExtSeqIterator_NextN(it, portion)) {
            rows += portion;
            ElemResultSetExtSequenceDelete(part);
        }
        if (rows < kRows) {
            state.SkipWithError("rows missing");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_NextN_Portions1000(benchmark::State &state) { walk(state, 1000); }
void BM_NextN_AllRows(benchmark::State &state) { walk(state, kRows); }

// ---- the grouped query -------------------------------------------------------------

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
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute size type long
  attribute ratio type double
)";

// Only root is needed here. Its group is a superuser, so the grouped query runs without a user
// group.
constexpr const char *kInstances = R"(
instances Environment
  row 1 name=bench
instances User
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 11 name=admins superuser=1
  link users 11 3
)";

// Has to ask for the same as the records in BM_GetInstancesExt_CountMaxGrouped. With size = x %
// 1000 there are 1000 groups of 1000 rows. Group 0 holds x = 1000, 2000 and so on up to 1000000,
// so its count is 1000 and its maximum 1000000 / 7.0, about 142857.14.
constexpr const char *kGroupBy = "SELECT \"size\", COUNT(\"name\"), MAX(\"ratio\") FROM \"TEST\" GROUP BY \"size\"";

// One store for both grouped benchmarks: the plain one opens the file by its path in store, the
// other goes through root. root stays null when the filling or any step of the login fails.
struct Store {
    AsamC *keeper = nullptr;
    std::string store;
    ApplElemAccess *root = nullptr;

    Store()
    {
        const std::filesystem::path &dir = bench::work_folder("get-instances-ext-bench");
        store = (dir / "store.sqlite").string();
        odsqlite::write_store(odsqlite::parse_description(kModel, "bench model"), store, true,
                              odsqlite::parse_instances(kInstances));
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open(store.c_str(), &db) == SQLITE_OK;
        const std::string fill =
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(kRows) +
            ") INSERT INTO \"TEST\" (\"ID\", \"name\", \"size\", \"ratio\") SELECT x, 'test' || x, "
            "x % 1000, x / 7.0 FROM c";
        // The statements run in one transaction and stop at the first failure. In that case COMMIT
        // is not reached, and the close below discards the rows.
        for (const std::string &sql : {std::string("BEGIN"), fill, std::string("COMMIT")})
            ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!ok)
            return;
        const std::string catalog = (dir / "catalog.ini").string();
        // The stream ends with this statement, which puts the whole catalog on disk before
        // AC_Create opens it.
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = " << store
                               << "\nRUN_SINGLETHREADED = yes\n";
        keeper = AC_Create(catalog.c_str());
        if (!keeper || !AC_SetDriver(keeper, odsqlite_driver_table()))
            return;
        AoService *service = AoService_Create(("INIFILE=" + catalog).c_str());
        AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        AoSession *session = factory ? AoFactory_NewSession(factory, "USER=root,PASSWORD=builder") : nullptr;
        root = session ? AoSession_GetApplElemAccess(session) : nullptr;
    }
};

Store &store()
{
    static Store s;
    return s;
}

void BM_GetInstancesExt_CountMaxGrouped(benchmark::State &state)
{
    ApplElemAccess *access = store().root;
    if (!access) {
        state.SkipWithError("no session");
        return;
    }
    // The records below refer to each other by address, down to this id of Test. They are all
    // locals of the function, so they outlive the loop that uses them.
    T_LONGLONG aid{5, 0};
    // Writable arrays, because the records take names as plain char pointers, which string
    // literals do not convert to.
    char size[] = "size", name[] = "name", ratio[] = "ratio";
    AIDName names[3] = {{&aid, size}, {&aid, name}, {&aid, ratio}};
    // The last number of each item picks its aggregate, in step with kGroupBy: size without one,
    // name counted, and the maximum of ratio.
    SelAIDNameUnitId items[3] = {{&names[0], nullptr, 0}, {&names[1], nullptr, 1}, {&names[2], nullptr, 4}};
    SelAIDNameUnitIdSequence anu{3, items};
    // Grouping reuses the record of size, so the plain column and the group column cannot drift
    // apart.
    AIDNameSequence groups{1, &names[0]};
    QueryStructureExt query{&anu, nullptr, nullptr, nullptr, &groups};
    for (auto _ : state) {
        ResultSetExtSequence *result = ApplElemAccess_GetInstancesExt(access, &query, 0);
        if (!result || !result->sequence[0].firstElems) {
            state.SkipWithError("no result");
            return;
        }
        ResultSetExtSequenceDelete(result);
    }
    // Counts the million rows read, not the 1000 groups returned. BM_PlainSqlite_CountMaxGrouped
    // does the same, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_PlainSqlite_CountMaxGrouped(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(store().store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("no store");
        return;
    }
    // The statement is prepared, read into vectors and finalized in every pass, so that the
    // baseline too covers a query from its text to a result in memory.
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, kGroupBy, -1, &stmt, nullptr);
        std::vector<int32_t> sizes, counts;
        std::vector<double> maxima;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sizes.push_back(sqlite3_column_int(stmt, 0));
            counts.push_back(sqlite3_column_int(stmt, 1));
            maxima.push_back(sqlite3_column_double(stmt, 2));
        }
        // Finalizing in each pass also lets the close after the loop succeed, since sqlite3_close
        // refuses a connection that still has open statements.
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(maxima.data());
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Each pair is registered with its baseline first, and results are printed in that order: the
// single portion before the portions of 1000, plain SQLite before the extended query.
BENCHMARK(BM_NextN_AllRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextN_Portions1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSqlite_CountMaxGrouped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetInstancesExt_CountMaxGrouped)->Unit(benchmark::kMillisecond);

}  // namespace
