// The commit of a session's transaction through the SQLite driver, beside
// the kernel's own puts of the same instances, in the same run.  The
// element: an id, a name, a double and a long.
//
//   CommitNewInstances  n new instances (made with their values and logged
//                       as created beforehand, untimed) written by
//                       AoSession_CommitTransaction: the put list, the
//                       passes, one store transaction, the completion;
//   PutInstances        the same instances put with ENV_PutInstElem (put
//                       mode 0x202: rights test, driver put, stored mark)
//                       and closed by the commit mark (ENV_EndCommit): the
//                       commit's peer;
//   PlainInsertMade     the same rows inserted by one prepared INSERT in one
//                       transaction, the rows' values made beforehand.
//
// The commit should stay within 1.5 times the puts, and ten times the
// instances within twelve times the time.  Counter: per_instance (seconds
// per instance).  Sessions are opened as a client opens them (INI catalog,
// AoService_Create, AoService_NewFactory, AoFactory_NewSession).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "internal/session.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "odsqlite_store.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

namespace {

constexpr const char *kModel = R"(
element Env base AoEnvironment
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Item base AoAny table ITEM
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute value type double
  attribute count type long
)";

const std::filesystem::path &work_folder() { return bench::work_folder("commit-bench"); }

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
}

sqlite3 *open_peer(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        std::abort();
    return db;
}

std::string make_store(const std::string &name)
{
    const std::string path = (work_folder() / name).string();
    odsqlite::write_store(odsqlite::parse_description(kModel), path, true);
    return path;
}

// A session of its own service on the store, given back at the end.
struct Opened {
    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplElem *item = nullptr;
    explicit Opened(const std::string &store)
    {
        const std::string catalog = (work_folder() / "commit.ini").string();
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = "
                               << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
                               << "\nOPENMODE = w\nIGNORE_SECURITY = yes\nRUN_SINGLETHREADED = yes\n";
        service = AoService_Create(("INIFILE=" + catalog).c_str());
        factory = service ? AoService_NewFactory(service, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench,PASSWORD=bench") : nullptr;
        item = session ? ENV_GetApplElemByName(session->env, "Item") : nullptr;
        if (!item)
            std::abort();
    }
    ~Opened()
    {
        releaseRef(item);
        AoSession_Close(session);
        AoSession_Delete(session);
        AoFactory_Delete(factory);
        AoService_Delete(service);
    }
};

// Instance i of the element with its values (i: 1..n), marked new.
InstElem *make_instance(ApplElem *item, int64_t i)
{
    char name[32];
    InstElem *instance = AE_CreateInstElem(item);
    if (!instance)
        std::abort();
    std::snprintf(name, sizeof name, "item%07lld", static_cast<long long>(i));
    IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(i), 0});
    IE_SetName(instance, name);
    InstAttr *value = IE_GetInstAttrByPos(instance, 2);
    const double v = static_cast<double>(i) * 0.5;
    IA_SetValue(value, &v);
    releaseRef(value);
    InstAttr *count = IE_GetInstAttrByPos(instance, 3);
    const int32_t c = static_cast<int32_t>(i % 1000);
    IA_SetValue(count, &c);
    releaseRef(count);
    IE_SetNew(instance, TRUE);
    return instance;
}

std::vector<InstElem *> make_instances(ApplElem *item, int64_t n)
{
    std::vector<InstElem *> instances;
    instances.reserve(static_cast<size_t>(n));
    for (int64_t i = 1; i <= n; ++i)
        instances.push_back(make_instance(item, i));
    return instances;
}

void per_instance(benchmark::State &state, int64_t n)
{
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void CommitNewInstances(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("commit" + std::to_string(n) + ".db");
    Opened opened(store);
    std::vector<InstElem *> instances = make_instances(opened.item, n);
    sqlite3 *db = open_peer(store);
    for (auto _ : state) {
        state.PauseTiming();
        exec(db, "DELETE FROM ITEM");
        if (!AoSession_StartTransaction_I(opened.session))
            std::abort();
        for (InstElem *instance : instances) {
            IE_SetNew(instance, TRUE);
            if (!AoSession_LogTransaction(opened.session, instance, nullptr, TRANSACTION_CREATED))
                std::abort();
        }
        state.ResumeTiming();
        if (!AoSession_CommitTransaction(opened.session))
            state.SkipWithError("commit failed");
    }
    sqlite3_close(db);
    for (InstElem *instance : instances)
        releaseRef(instance);
    per_instance(state, n);
}

void PutInstances(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("put" + std::to_string(n) + ".db");
    Opened opened(store);
    Environment *environment = opened.session->env;
    std::vector<InstElem *> instances = make_instances(opened.item, n);
    sqlite3 *db = open_peer(store);
    for (auto _ : state) {
        state.PauseTiming();
        exec(db, "DELETE FROM ITEM");
        for (InstElem *instance : instances)
            IE_SetNew(instance, TRUE);
        state.ResumeTiming();
        for (InstElem *instance : instances) {
            if (!ENV_PutInstElem(environment, instance, 0x202))
                std::abort();
        }
        if (!ENV_EndCommit(environment, TRUE))
            state.SkipWithError("commit mark failed");
    }
    sqlite3_close(db);
    for (InstElem *instance : instances)
        releaseRef(instance);
    per_instance(state, n);
}

struct Row {
    int64_t id;
    std::string name;
    double value;
    int64_t count;
};

void PlainInsertMade(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("plain" + std::to_string(n) + ".db");
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(n));
    char name[32];
    for (int64_t i = 1; i <= n; ++i) {
        std::snprintf(name, sizeof name, "item%07lld", static_cast<long long>(i));
        rows.push_back(Row{i, name, static_cast<double>(i) * 0.5, i % 1000});
    }
    sqlite3 *db = open_peer(store);
    for (auto _ : state) {
        state.PauseTiming();
        exec(db, "DELETE FROM ITEM");
        state.ResumeTiming();
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO ITEM (ID, name, value, count) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        for (const Row &row : rows) {
            sqlite3_bind_int64(insert, 1, row.id);
            sqlite3_bind_text(insert, 2, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, row.value);
            sqlite3_bind_int64(insert, 4, row.count);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
    }
    sqlite3_close(db);
    per_instance(state, n);
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(CommitNewInstances)->Apply(sizes);
BENCHMARK(PutInstances)->Apply(sizes);
BENCHMARK(PlainInsertMade)->Apply(sizes);

}  // namespace
