// The related instances of one instance by relation name: GetRelInst of a
// tag with 100,000 tests related many to many, beside a plain SQLite query
// of the same link table, once with the tag in the pool and once cold (the
// first call after the tags and tests left the pools); and SetRelInst
// (UPDATE) of 10,000 and of 100,000 ids, committed (ten times the ids should
// take at most twelve times as long), with the calling thread's CPU time of
// the call and of the commit apart as counters (ms per iteration).  One
// SQLite store opened as a client opens it.  Compare the rows side by side in
// one run.
#include "bench_support.h"

#include "internal/appl_elem_access.h"
#include "ivrel_asamc.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_instance_loading.h"
#include "ivrel_object.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

#include <sqlite3.h>

#include <sys/resource.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kTests = 100000;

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
element Tag base AoAny id 7 table TAG
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference tests to Test inverse tags range 0 -1
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=bench
instances User
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 11 name=admins superuser=1
  link users 11 3
instances Tag
  row 1 name=all
  row 2 name=set
)";

std::string link_table(sqlite3 *db)
{
    std::string table;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT TABLENAME FROM SVCREF WHERE AID1 = 7", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        table = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return table;
}

// 100,000 tests, every one related to tag 1.
bool fill(const std::string &store, std::string &table)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(store.c_str(), &db) == SQLITE_OK;
    table = ok ? link_table(db) : std::string();
    ok = ok && !table.empty();
    const std::string rows = std::to_string(kTests);
    for (const std::string &sql : {std::string("BEGIN"),
                                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + rows +
                                       ") INSERT INTO \"TEST\" (\"ID\", \"name\") SELECT x, 'test' || x FROM c",
                                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + rows +
                                       ") INSERT INTO \"" + table + "\" (IID1, IID2) SELECT 1, x FROM c",
                                   std::string("COMMIT")})
        ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct Opened {
    AsamC *keeper = nullptr;
    std::string store;
    std::string table;
    ApplElemAccess *root = nullptr;

    Opened()
    {
        const std::filesystem::path &dir = bench::work_folder("rel-inst-bench");
        store = (dir / "store.sqlite").string();
        odsqlite::write_store(odsqlite::parse_description(kModel, "bench model"), store, true,
                              odsqlite::parse_instances(kInstances));
        if (!fill(store, table))
            return;
        const std::string catalog = (dir / "catalog.ini").string();
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = " << store
                               << "\nRUN_SINGLETHREADED = yes\nOPENMODE = w\n";
        keeper = AC_Create(catalog.c_str());
        if (!keeper || !AC_SetDriver(keeper, odsqlite_driver_table()))
            return;
        AoService *service = AoService_Create(("INIFILE=" + catalog).c_str());
        AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        AoSession *session = factory ? AoFactory_NewSession(factory, "USER=root,PASSWORD=builder") : nullptr;
        root = session ? AoSession_GetApplElemAccess(session) : nullptr;
    }
};

Opened &opened()
{
    static Opened o;
    return o;
}

T_LONGLONG id_of(uint64_t n) { return T_LONGLONG{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)}; }

void BM_PlainSqlite_LinkTable(benchmark::State &state)
{
    sqlite3 *db = nullptr;
    if (opened().table.empty() ||
        sqlite3_open_v2(opened().store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("no store");
        return;
    }
    const std::string query = "SELECT IID2 FROM \"" + opened().table + "\" WHERE IID1 = ?";
    for (auto _ : state) {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr);
        sqlite3_bind_int64(stmt, 1, 1);
        std::vector<int64_t> ids;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        if (ids.size() != kTests) {
            state.SkipWithError("wrong count");
            break;
        }
        benchmark::DoNotOptimize(ids.data());
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kTests);
}

void BM_GetRelInst_ManyToMany(benchmark::State &state)
{
    ApplElemAccess *access = opened().root;
    if (!access) {
        state.SkipWithError("no session");
        return;
    }
    T_LONGLONG aid = id_of(7), iid = id_of(1);
    ElemId elem{&aid, &iid};
    for (auto _ : state) {
        LongLongStream *ids = ApplElemAccess_GetRelInst(access, &elem, "tests");
        if (!ids || ids->count != kTests) {
            state.SkipWithError("wrong result");
            LongLongStreamDelete(ids);
            break;
        }
        LongLongStreamDelete(ids);
    }
    state.SetItemsProcessed(state.iterations() * kTests);
}

// The first GetRelInst after the tags and tests left the kernel's pools
// (reloaded, outside the timing): the tag and its related ids come from
// the store.
void BM_GetRelInst_ManyToMany_Cold(benchmark::State &state)
{
    ApplElemAccess *access = opened().root;
    ApplElem *tags = access ? ENV_GetApplElemById(access->environment, 7) : nullptr;
    ApplElem *tests = access ? ENV_GetApplElemById(access->environment, 5) : nullptr;
    if (!tags || !tests) {
        state.SkipWithError("no session");
        return;
    }
    T_LONGLONG aid = id_of(7), iid = id_of(1);
    ElemId elem{&aid, &iid};
    for (auto _ : state) {
        state.PauseTiming();
        const bool dropped = AE_ReLoadInstances(tags, FALSE) && AE_ReLoadInstances(tests, FALSE);
        state.ResumeTiming();
        LongLongStream *ids = dropped ? ApplElemAccess_GetRelInst(access, &elem, "tests") : nullptr;
        if (!ids || ids->count != kTests) {
            state.SkipWithError("wrong result");
            LongLongStreamDelete(ids);
            break;
        }
        LongLongStreamDelete(ids);
    }
    releaseRef(tags);
    releaseRef(tests);
    state.SetItemsProcessed(state.iterations() * kTests);
}

// The calling thread's CPU time in ms.
double thread_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The page faults of the calling thread so far: fresh memory costs more
// than the work done in it, so the benchmark shows what it takes.
double thread_faults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt + usage.ru_majflt);
}

// Tag 2 is set to the first n tests and committed; taken back to none
// (committed) outside the timing.
void BM_SetRelInst_Update(benchmark::State &state)
{
    ApplElemAccess *access = opened().root;
    if (!access) {
        state.SkipWithError("no session");
        return;
    }
    const auto n = static_cast<int32_t>(state.range(0));
    LongLongStream *ids = LongLongStreamCreate(n);
    for (int32_t i = 0; i < n; ++i)
        ids->stream[i] = id_of(static_cast<uint64_t>(i) + 1);
    LongLongStream *none = LongLongStreamCreate(1);
    none->count = 0;
    T_LONGLONG aid = id_of(7), iid = id_of(2);
    ElemId elem{&aid, &iid};
    AoSession *session = access->session;
    // The first call with ids whose tests are not pooled yet loads each of
    // them from the store: done once per size before the timing, so that
    // every repetition times the same work.
    static int32_t pooled = 0;
    if (n > pooled) {
        const bool warm =
            AoSession_StartTransaction(session) && ApplElemAccess_SetRelInst(access, &elem, "tests", ids, 2) &&
            AoSession_CommitTransaction(session) && AoSession_StartTransaction(session) &&
            ApplElemAccess_SetRelInst(access, &elem, "tests", none, 2) && AoSession_CommitTransaction(session);
        if (!warm) {
            state.SkipWithError("not committed");
            LongLongStreamDelete(none);
            LongLongStreamDelete(ids);
            return;
        }
        pooled = n;
    }
    for (auto _ : state) {
        const double started = thread_ms();
        const double faults = thread_faults();
        bool done = AoSession_StartTransaction(session) && ApplElemAccess_SetRelInst(access, &elem, "tests", ids, 2);
        const double set = thread_ms();
        const double setFaults = thread_faults();
        done = done && AoSession_CommitTransaction(session);
        state.counters["set_cpu_ms"] += set - started;
        state.counters["commit_cpu_ms"] += thread_ms() - set;
        state.counters["set_faults"] += setFaults - faults;
        state.counters["commit_faults"] += thread_faults() - setFaults;
        state.PauseTiming();
        const bool back = AoSession_StartTransaction(session) &&
                          ApplElemAccess_SetRelInst(access, &elem, "tests", none, 2) &&
                          AoSession_CommitTransaction(session);
        state.ResumeTiming();
        if (!done || !back) {
            state.SkipWithError("not committed");
            break;
        }
    }
    LongLongStreamDelete(none);
    LongLongStreamDelete(ids);
    for (const char *name : {"set_cpu_ms", "commit_cpu_ms", "set_faults", "commit_faults"})
        state.counters[name] = benchmark::Counter(state.counters[name], benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_PlainSqlite_LinkTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRelInst_ManyToMany)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRelInst_ManyToMany_Cold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRelInst_Update)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
