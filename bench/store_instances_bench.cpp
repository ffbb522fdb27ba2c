// Instances of one element through the SQLite driver, each paired in the
// same run with a plain SQLite program doing the same work with prepared
// statements.  The element: an id, a name, a double and a long.
//
//   LoadInstances  AE_LoadInstances of the element (a pool emptied before
//                  each run, untimed, and the delete thread's teardown of
//                  the old one waited for: the load's own time, as the
//                  plain read's is its reading, without the rows' release
//                  cost beyond one buffer): the driver reads every row and
//                  the kernel pools an instance with its four values per row;
//   PlainRead      the same SELECT stepped through, every column read into a
//                  row record of a vector (opened with SQLITE_OPEN_NOMUTEX
//                  as the driver opens its store, as every peer here is);
//   LoadAndRead    LoadInstances and then every value of every pooled
//                  instance read once (IE_GetAttrValueByPos, in the pool's
//                  order through AE_GetInstElem), timed together; the pool's
//                  release after it is timed apart (its CPU time on every
//                  thread, the delete thread's teardown included, as
//                  release_cpu_per_instance);
//   PlainReadAll   PlainRead and then every value of every row read once;
//   PutInstances   the instances (made with their values beforehand,
//                  untimed) inserted through the kernel (ENV_PutInstElem,
//                  put mode 0x202: rights test, driver put, stored mark)
//                  between two commit marks (the environment instance put
//                  with 0x100);
//   MakeAndPutInstances
//                  the same, the instances made and given their values in
//                  the timed loop as well (given back untimed);
//   NewAndPutInstances
//                  the same with new instances as a program makes them
//                  (AE_NewInstElem: pooled, then given the driver's next
//                  id), each given its values and put in the timed loop
//                  (taken out of the pool and given back untimed);
//   PlainInsert    the same rows inserted by one prepared INSERT in one
//                  transaction, each row's values made in the loop (the
//                  peer of MakeAndPutInstances and NewAndPutInstances);
//   PlainInsertMade
//                  the same with the rows' values made beforehand, untimed
//                  (the peer of PutInstances);
//   NewAndPutInstancesWarm
//                  NewAndPutInstances, one round, on a heap that already
//                  holds the pages the round needs: the program keeps its
//                  freed memory (mallopt, for the rest of the run: it is
//                  registered last) and touches 2 KiB of heap per instance
//                  once, untimed.  The kernel's and driver's own work
//                  without the first touch of fresh pages (about 1.2 KiB
//                  per instance), which PlainInsert's page cache pays only
//                  in its first round; where a page fault is dear (a
//                  virtual machine's can cost tens of microseconds) that
//                  first touch is most of the cold figure.
//
// Counters: per_instance (seconds per instance); for LoadInstances and the
// NewAndPut ones also faults_per_instance (minor page faults of the timed
// work per instance); for the reading cases heap_per_instance (the heap in
// use after the read, over the heap before, per instance: what holding the
// rows costs) and peak_rss_per_instance (the growth of the process's peak
// resident size during the case, per instance: meaningful when the case runs
// first in its process, e.g. alone by --benchmark_filter).  Every case shows
// real time beside CPU time (the load cases measure the CPU time of every
// thread of the process).  The ratio of each pair is the first's time over
// the second's.
#include <sqlite3.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "odsqlite_store.h"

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

const std::filesystem::path &work_folder() { return bench::work_folder("store-instances-bench"); }

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
}

// Inserts rows 1..n by a prepared statement in one transaction: the plain
// program's insert, also used to fill the stores.
void plain_insert(sqlite3 *db, int64_t n)
{
    exec(db, "BEGIN IMMEDIATE");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO ITEM (ID, name, value, count) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    char name[32];
    for (int64_t i = 1; i <= n; ++i) {
        const int length = std::snprintf(name, sizeof name, "item%07lld", static_cast<long long>(i));
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text(insert, 2, name, length, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, static_cast<double>(i) * 0.5);
        sqlite3_bind_int64(insert, 4, i % 1000);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
}

// A peer's connection to the store, opened as the driver opens its own.
sqlite3 *open_peer(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        std::abort();
    return db;
}

// A store of the model, filled with n rows.
std::string make_store(const std::string &name, int64_t n)
{
    const std::string path = (work_folder() / name).string();
    odsqlite::write_store(odsqlite::parse_description(kModel), path, true);
    sqlite3 *db = open_peer(path);
    plain_insert(db, n);
    sqlite3_close(db);
    return path;
}

std::string write_catalog(const std::string &store)
{
    const std::string path = (work_folder() / "bench.ini").string();
    std::ofstream out(path);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n"
        << "\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
        << "\nNOSECURITYACTIVE = YES\n";
    return path;
}

// An opened service on the store, given back at the end.
struct Opened {
    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
    ApplElem *item = nullptr;
    explicit Opened(const std::string &store)
    {
        root = AC_Create(write_catalog(store).c_str());
        service = root ? AC_GetService(root, "Bench", TRUE) : nullptr;
        if (!service || !SRV_Connect(service) || !SRV_OpenEnvironment(service, "Bench", "w"))
            std::abort();
        environment = SRV_GetEnvironment(service);
        item = ENV_GetApplElemByName(environment, "Item");
        if (!item)
            std::abort();
    }
    ~Opened()
    {
        releaseRef(item);
        releaseRef(environment);
        SRV_Disconnect(service);
        releaseRef(service);
        AC_Delete(root);
    }
};

// The environment's instance whose put of mode 0x100 opens and closes a
// commit.
struct CommitMark {
    Environment *environment;
    ApplElem *element;
    InstElem *instance;
    explicit CommitMark(Environment *env) : environment(env)
    {
        element = ENV_GetApplElemByName(environment, "Env");
        instance = element ? AE_CreateInstElem(element) : nullptr;
        if (!instance)
            std::abort();
    }
    ~CommitMark()
    {
        releaseRef(instance);
        releaseRef(element);
    }
    void put() const;
};

void per_instance(benchmark::State &state, int64_t n)
{
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Bytes of heap in use now (allocated blocks and mapped chunks).
double heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Peak resident size of the process so far, in bytes.
double peak_rss()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// CPU time of every thread of the process so far, in seconds.
double process_cpu()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void memory_counters(benchmark::State &state, int64_t n, double heap, double peak)
{
    state.counters["heap_per_instance"] = benchmark::Counter(heap / static_cast<double>(n));
    state.counters["peak_rss_per_instance"] = benchmark::Counter(peak / static_cast<double>(n));
}

// Minor page faults of the process so far.
long page_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Waits (at most two seconds) until the delete thread has given back what
// was handed to it: in multi-threaded mode the old pool of a reload and its
// instances go there, and its teardown would otherwise run during the next
// load.  The queue empties when the thread takes its last entry; the batch
// it took is done before its next round, 150 ms later.
void wait_for_deferred_release()
{
    if (!isMultithreaded())
        return;
    for (int waited = 0; waited < 200 && GetNumberOfObjectsToDelete() > 0; ++waited)
        usleep(10000);
    usleep(300000);
}

void LoadInstances(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("load" + std::to_string(n) + ".db", n);
    Opened opened(store);
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AE_ReLoadInstances(opened.item, 0);
        // The old pool's teardown on the delete thread needs the element,
        // which the reload left with this thread.
        DetachObject(opened.item);
        wait_for_deferred_release();
        const long before = page_faults();
        state.ResumeTiming();
        if (!AE_LoadInstances(opened.item, 0))
            std::abort();
        state.PauseTiming();
        faults += page_faults() - before;
        Collection *pool = AE_GetPool(opened.item);
        if (COL_GetCount(pool) != n)
            std::abort();
        releaseRef(pool);
        state.ResumeTiming();
    }
    per_instance(state, n);
    // Pages first touched by the loads, per instance loaded.
    state.counters["faults_per_instance"] =
        benchmark::Counter(static_cast<double>(faults) / static_cast<double>(n), benchmark::Counter::kAvgIterations);
}

// Every value of every pooled instance read once, in the pool's order; the
// sum of what was read (so that nothing is left out).
double read_every_value(ApplElem *item, int64_t n)
{
    double sum = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(n); ++i) {
        InstElem *instance = AE_GetInstElem(item, i);
        if (!instance)
            std::abort();
        const auto *id = static_cast<const T_LONGLONG *>(IE_GetAttrValueByPos(instance, 0));
        const auto *name = static_cast<const char *>(IE_GetAttrValueByPos(instance, 1));
        const auto *value = static_cast<const double *>(IE_GetAttrValueByPos(instance, 2));
        const auto *count = static_cast<const int32_t *>(IE_GetAttrValueByPos(instance, 3));
        if (!id || !name || !value || !count)
            std::abort();
        sum += static_cast<double>(id->low) + static_cast<double>(name[4]) + *value + *count;
        releaseRef(instance);
    }
    return sum;
}

// The element's pool given back (the delete thread tears it down in
// multi-threaded mode) and waited for; the process's CPU time it took.
double release_pool(ApplElem *item)
{
    const double before = process_cpu();
    AE_ReLoadInstances(item, 0);
    // The old pool's teardown on the delete thread needs the element,
    // which the reload left with this thread.
    DetachObject(item);
    wait_for_deferred_release();
    return process_cpu() - before;
}

void LoadAndRead(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("load" + std::to_string(n) + ".db", n);
    Opened opened(store);
    release_pool(opened.item);
    double released = 0, heap = 0;
    const double peakBefore = peak_rss();
    for (auto _ : state) {
        const double heapBefore = heap_in_use();
        if (!AE_LoadInstances(opened.item, 0))
            std::abort();
        benchmark::DoNotOptimize(read_every_value(opened.item, n));
        state.PauseTiming();
        heap = heap_in_use() - heapBefore;
        released += release_pool(opened.item);
        state.ResumeTiming();
    }
    per_instance(state, n);
    memory_counters(state, n, heap, peak_rss() - peakBefore);
    state.counters["release_cpu_per_instance"] =
        benchmark::Counter(released / static_cast<double>(n), benchmark::Counter::kAvgIterations);
}

struct Row {
    int64_t id;
    std::string name;
    double value;
    int32_t count;
};

void plain_read(benchmark::State &state, bool readAll)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("read" + std::to_string(n) + ".db", n);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    double heap = 0;
    const double peakBefore = peak_rss();
    for (auto _ : state) {
        const double heapBefore = heap_in_use();
        std::vector<Row> rows;
        sqlite3_stmt *select = nullptr;
        sqlite3_prepare_v2(db, "SELECT ID, name, value, count FROM ITEM", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            const unsigned char *name = sqlite3_column_text(select, 1);
            rows.push_back(Row{sqlite3_column_int64(select, 0), name ? reinterpret_cast<const char *>(name) : "",
                               sqlite3_column_double(select, 2), sqlite3_column_int(select, 3)});
        }
        sqlite3_finalize(select);
        if (static_cast<int64_t>(rows.size()) != n)
            std::abort();
        if (readAll) {
            double sum = 0;
            for (const Row &row : rows)
                sum += static_cast<double>(row.id) + static_cast<double>(row.name[4]) + row.value + row.count;
            benchmark::DoNotOptimize(sum);
        }
        benchmark::DoNotOptimize(rows.data());
        state.PauseTiming();
        heap = heap_in_use() - heapBefore;
        state.ResumeTiming();
    }
    sqlite3_close(db);
    per_instance(state, n);
    memory_counters(state, n, heap, peak_rss() - peakBefore);
}

void PlainRead(benchmark::State &state) { plain_read(state, false); }

void PlainReadAll(benchmark::State &state) { plain_read(state, true); }

// Instance i of the element with its values (i: 1..n).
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
    return instance;
}

void put(Environment *environment, InstElem *instance, int32_t mode)
{
    if (!ENV_PutInstElem(environment, instance, mode))
        std::abort();
}

void CommitMark::put() const { ::put(environment, instance, 0x100); }

// The instances 1..n put between two commit marks; made in the timed loop
// with `make`, else once beforehand.
void put_instances(benchmark::State &state, bool make)
{
    const int64_t n = state.range(0);
    const std::string store = make_store((make ? "make" : "put") + std::to_string(n) + ".db", 0);
    Opened opened(store);
    CommitMark mark(opened.environment);
    std::vector<InstElem *> instances;
    instances.reserve(static_cast<size_t>(n));
    if (!make) {
        for (int64_t i = 1; i <= n; ++i)
            instances.push_back(make_instance(opened.item, i));
    }
    sqlite3 *db = open_peer(store);
    for (auto _ : state) {
        state.PauseTiming();
        exec(db, "DELETE FROM ITEM");
        state.ResumeTiming();
        mark.put();
        if (make) {
            for (int64_t i = 1; i <= n; ++i) {
                InstElem *instance = make_instance(opened.item, i);
                put(opened.environment, instance, 0x202);
                instances.push_back(instance);
            }
        } else {
            for (InstElem *instance : instances)
                put(opened.environment, instance, 0x202);
        }
        mark.put();
        if (make) {
            state.PauseTiming();
            for (InstElem *instance : instances)
                releaseRef(instance);
            instances.clear();
            state.ResumeTiming();
        }
    }
    sqlite3_close(db);
    for (InstElem *instance : instances)
        releaseRef(instance);
    per_instance(state, n);
}

// The value and count of instance i (name and id come with the new
// instance).
void set_values(InstElem *instance, int64_t i)
{
    InstAttr *value = IE_GetInstAttrByPos(instance, 2);
    const double v = static_cast<double>(i) * 0.5;
    if (!value || !IA_SetValue(value, &v))
        std::abort();
    releaseRef(value);
    InstAttr *count = IE_GetInstAttrByPos(instance, 3);
    const int32_t c = static_cast<int32_t>(i % 1000);
    if (!count || !IA_SetValue(count, &c))
        std::abort();
    releaseRef(count);
}

// n new instances made, given their values and put in one commit; then
// taken out of the pool and given back (untimed).  The page faults of the
// timed part are added to `faults`.
void new_and_put_round(const Opened &opened, const CommitMark &mark, std::vector<InstElem *> &instances, int64_t n,
                       benchmark::State &state, long &faults)
{
    char name[32];
    const long before = page_faults();
    mark.put();
    for (int64_t i = 1; i <= n; ++i) {
        std::snprintf(name, sizeof name, "item%07lld", static_cast<long long>(i));
        InstElem *instance = AE_NewInstElem(opened.item, name);
        if (!instance)
            std::abort();
        set_values(instance, i);
        put(opened.environment, instance, 0x202);
        instances.push_back(instance);
    }
    mark.put();
    state.PauseTiming();
    faults += page_faults() - before;
    // From the last: each leaves the pool from its end.
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        if (!AE_RemoveInstElem(opened.item, *it))
            std::abort();
        releaseRef(*it);
    }
    instances.clear();
    // The instances' teardown on the delete thread needs the element, which
    // the removals left with this thread: given up, the teardown ends here,
    // untimed, instead of running beside the next round.
    DetachObject(opened.item);
    wait_for_deferred_release();
    state.ResumeTiming();
}

// The program keeps the memory it frees (for the rest of the run), and its
// heap is given `bytes` of pages touched once: what is then allocated from
// them costs no page fault.
void keep_heap_touched(size_t bytes)
{
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    constexpr size_t kPiece = size_t{8} << 20;
    std::vector<void *> pieces;
    for (size_t taken = 0; taken < bytes; taken += kPiece) {
        void *piece = std::malloc(kPiece);
        if (!piece)
            std::abort();
        std::memset(piece, 1, kPiece);
        pieces.push_back(piece);
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        std::free(*it);
}

void new_and_put(benchmark::State &state, bool warm)
{
    const int64_t n = state.range(0);
    const std::string store = make_store((warm ? "warm" : "new") + std::to_string(n) + ".db", 0);
    Opened opened(store);
    CommitMark mark(opened.environment);
    std::vector<InstElem *> instances;
    instances.reserve(static_cast<size_t>(n));
    sqlite3 *db = open_peer(store);
    long faults = 0;
    if (warm)
        keep_heap_touched(static_cast<size_t>(n) * 2048);
    for (auto _ : state) {
        state.PauseTiming();
        exec(db, "DELETE FROM ITEM");
        state.ResumeTiming();
        new_and_put_round(opened, mark, instances, n, state, faults);
    }
    sqlite3_close(db);
    per_instance(state, n);
    state.counters["faults_per_instance"] =
        benchmark::Counter(static_cast<double>(faults) / static_cast<double>(n), benchmark::Counter::kAvgIterations);
}

void NewAndPutInstances(benchmark::State &state) { new_and_put(state, false); }

void NewAndPutInstancesWarm(benchmark::State &state) { new_and_put(state, true); }

void PutInstances(benchmark::State &state) { put_instances(state, false); }

void MakeAndPutInstances(benchmark::State &state) { put_instances(state, true); }

void PlainInsert(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("insert" + std::to_string(n) + ".db", 0);
    sqlite3 *db = open_peer(store);
    for (auto _ : state) {
        state.PauseTiming();
        exec(db, "DELETE FROM ITEM");
        state.ResumeTiming();
        plain_insert(db, n);
    }
    sqlite3_close(db);
    per_instance(state, n);
}

// The rows 1..n made beforehand, inserted as plain_insert does.
struct MadeRow {
    int64_t id;
    std::string name;
    double value;
    int64_t count;
};

void PlainInsertMade(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::string store = make_store("insertmade" + std::to_string(n) + ".db", 0);
    std::vector<MadeRow> rows;
    rows.reserve(static_cast<size_t>(n));
    char name[32];
    for (int64_t i = 1; i <= n; ++i) {
        std::snprintf(name, sizeof name, "item%07lld", static_cast<long long>(i));
        rows.push_back(MadeRow{i, name, static_cast<double>(i) * 0.5, i % 1000});
    }
    sqlite3 *db = open_peer(store);
    for (auto _ : state) {
        state.PauseTiming();
        exec(db, "DELETE FROM ITEM");
        state.ResumeTiming();
        exec(db, "BEGIN IMMEDIATE");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO ITEM (ID, name, value, count) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        for (const MadeRow &row : rows) {
            sqlite3_bind_int64(insert, 1, row.id);
            sqlite3_bind_text(insert, 2, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_STATIC);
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

void sizes(benchmark::internal::Benchmark *b) { b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond); }

// The reading cases also at a million rows.
void read_sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(LoadInstances)->Apply(sizes)->MeasureProcessCPUTime();
BENCHMARK(PlainRead)->Apply(sizes);
BENCHMARK(LoadAndRead)->Apply(read_sizes)->MeasureProcessCPUTime();
BENCHMARK(PlainReadAll)->Apply(read_sizes);
BENCHMARK(PutInstances)->Apply(sizes);
BENCHMARK(PlainInsertMade)->Apply(sizes);
BENCHMARK(MakeAndPutInstances)->Apply(sizes);
BENCHMARK(NewAndPutInstances)->Apply(sizes);
BENCHMARK(PlainInsert)->Apply(sizes);
// Last: it keeps the heap whole for the rest of the run.
BENCHMARK(NewAndPutInstancesWarm)->Apply(sizes)->Iterations(1);

}  // namespace
