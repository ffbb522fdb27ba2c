// A submatrix of 10 DT_DOUBLE columns of 1,000,000 rows through the SQLite
// driver, each paired in the same run with a plain SQLite program moving
// the same blobs with prepared statements.
//
//   ReadSubmatrix   the submatrix (its columns made without values
//                   beforehand, untimed) loaded as a whole (SM_Load: room in
//                   the memory budget, then the measurement element's
//                   driver): the driver reads each column's row and its
//                   values into the column's own buffer;
//   PlainRead       the same 10 blobs selected by a prepared statement and
//                   copied into fresh buffers of their own each round, as the
//                   load fills fresh column buffers;
//   PlainReadReused the same, copied into the same buffers every round: the
//                   copy without the first touch of fresh pages;
//   WriteSubmatrix  the loaded submatrix written back (DRV_PutObject, put
//                   mode 8, as the environment's put hands it on): the
//                   driver replaces each column's row and values in one
//                   transaction;
//   PlainWrite      the same 10 blobs replaced (delete and insert) in one
//                   transaction.
//
// Counters: per_value (seconds per value) and faults_per_round (the minor
// page faults of the timed thread per round: the first touches of fresh
// buffers, reported apart so that a ratio can be read without them).  The
// ratio of each pair is the first's time over the second's.
#include <sqlite3.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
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
#include "ivrel_env_lookup.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "odsqlite_store.h"

namespace {

constexpr const char *kModel = R"(
element Env base AoEnvironment
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Mea base AoMeasurement table MEA
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

constexpr int32_t kColumns = 10;
constexpr int32_t kRows = 1'000'000;

const std::filesystem::path &work_folder() { return bench::work_folder("measurement-store-bench"); }

void exec(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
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

std::vector<double> column_values(int32_t column)
{
    std::vector<double> values(kRows);
    for (int32_t i = 0; i < kRows; ++i)
        values[i] = column * 1000.0 + i * 0.001;
    return values;
}

// A submatrix of measurement 1 with kColumns columns of ids 1.., loaded
// with values or without; its last column with a reference in *last when
// asked for.
SubMat *make_submatrix(InstElem *measurement, bool with_values, LocalColumn **last = nullptr)
{
    SubMat *submatrix = SM_Create(1, 0, "bench");
    SM_SetUniqueId(submatrix, 1, 0);
    SM_SetInstElem(submatrix, measurement);
    for (int32_t c = 1; c <= kColumns; ++c) {
        char name[16];
        std::snprintf(name, sizeof name, "c%d", static_cast<int>(c));
        std::vector<double> values = with_values ? column_values(c) : std::vector<double>();
        LocalColumn *column =
            LC_Create(name, DT_DOUBLE, with_values ? kRows : 0, with_values ? values.data() : nullptr);
        LC_SetId(column, static_cast<uint32_t>(c), 0);
        if (!SM_AddLocalColumn(submatrix, column, 1))
            std::abort();
        if (last && c == kColumns)
            *last = column;
        else
            releaseRef(column);
    }
    return submatrix;
}

// The store with measurement 1 and the submatrix's values, opened for
// writing through the driver library.
struct Opened {
    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
    Driver *driver = nullptr;
    ApplElem *element = nullptr;
    InstElem *measurement = nullptr;
    std::string store;
    explicit Opened(const std::string &name)
    {
        store = (work_folder() / name).string();
        odsqlite::write_store(odsqlite::parse_description(kModel), store, true,
                              odsqlite::parse_instances("instances Mea\n  row 1 name=m1\n", "bench"));
        root = AC_Create(write_catalog(store).c_str());
        service = root ? AC_GetService(root, "Bench", TRUE) : nullptr;
        if (!service || !SRV_Connect(service) || !SRV_OpenEnvironment(service, "Bench", "w"))
            std::abort();
        environment = SRV_GetEnvironment(service);
        driver = ENV_GetDriver(environment);
        element = ENV_GetApplElemByName(environment, "Mea");
        measurement = element ? AE_GetInstElemById(element, T_LONGLONG{1, 0}) : nullptr;
        if (!measurement)
            std::abort();
        SubMat *full = make_submatrix(measurement, true);
        if (!DRV_PutObject(driver, environment, full, 2))
            std::abort();
        releaseRef(full);
    }
    ~Opened()
    {
        releaseRef(measurement);
        releaseRef(element);
        releaseRef(driver);
        releaseRef(environment);
        SRV_Disconnect(service);
        releaseRef(service);
        AC_Delete(root);
    }
};

// The minor page faults of the calling thread so far.
double minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt);
}

void faults_per_round(benchmark::State &state, double faults)
{
    state.counters["faults_per_round"] =
        benchmark::Counter(state.iterations() > 0 ? faults / static_cast<double>(state.iterations()) : 0);
}

void per_value(benchmark::State &state)
{
    state.counters["per_value"] =
        benchmark::Counter(static_cast<double>(kColumns) * kRows,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ReadSubmatrix(benchmark::State &state)
{
    Opened opened("read.db");
    double faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LocalColumn *last = nullptr;
        SubMat *submatrix = make_submatrix(opened.measurement, false, &last);
        state.ResumeTiming();
        const double before = minor_faults();
        if (!SM_Load(submatrix))
            std::abort();
        faults += minor_faults() - before;
        state.PauseTiming();
        if (!last || LC_GetRawCount(last) != kRows ||
            static_cast<const double *>(LC_GetValuePtr(last))[kRows - 1] != column_values(10)[kRows - 1])
            std::abort();
        releaseRef(last);
        releaseRef(submatrix);
        state.ResumeTiming();
    }
    per_value(state);
    faults_per_round(state, faults);
}

// The plain read: into fresh buffers each round, or into the same ones.
void plain_read(benchmark::State &state, bool reuse)
{
    Opened opened(reuse ? "plain_read_reused.db" : "plain_read.db");
    sqlite3 *db = nullptr;
    sqlite3_open_v2(opened.store.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT DATA FROM SVCVAL WHERE LCID = ?", -1, &select, nullptr);
    std::vector<double *> columns(kColumns, nullptr);
    std::vector<size_t> sizes(kColumns, 0);
    // The reused buffers are made and touched by one round before the timed
    // ones.
    auto read_round = [&] {
        for (int32_t c = 1; c <= kColumns; ++c) {
            sqlite3_bind_int64(select, 1, c);
            if (sqlite3_step(select) != SQLITE_ROW)
                std::abort();
            const auto size = static_cast<size_t>(sqlite3_column_bytes(select, 0));
            double *&buffer = columns[static_cast<size_t>(c - 1)];
            if (!buffer || sizes[static_cast<size_t>(c - 1)] != size) {
                std::free(buffer);
                buffer = static_cast<double *>(std::malloc(size));
                sizes[static_cast<size_t>(c - 1)] = size;
            }
            std::memcpy(buffer, sqlite3_column_blob(select, 0), size);
            sqlite3_reset(select);
        }
    };
    if (reuse)
        read_round();
    double faults = 0;
    for (auto _ : state) {
        const double before = minor_faults();
        read_round();
        benchmark::DoNotOptimize(columns.data());
        faults += minor_faults() - before;
        if (!reuse) {
            state.PauseTiming();
            for (double *&buffer : columns) {
                std::free(buffer);
                buffer = nullptr;
            }
            state.ResumeTiming();
        }
    }
    for (double *buffer : columns)
        std::free(buffer);
    sqlite3_finalize(select);
    sqlite3_close(db);
    per_value(state);
    faults_per_round(state, faults);
}

void PlainRead(benchmark::State &state) { plain_read(state, false); }
void PlainReadReused(benchmark::State &state) { plain_read(state, true); }

void WriteSubmatrix(benchmark::State &state)
{
    Opened opened("write.db");
    SubMat *submatrix = make_submatrix(opened.measurement, true);
    for (auto _ : state) {
        if (!DRV_PutObject(opened.driver, opened.environment, submatrix, 8))
            std::abort();
    }
    releaseRef(submatrix);
    per_value(state);
}

void PlainWrite(benchmark::State &state)
{
    Opened opened("plain_write.db");
    std::vector<std::vector<double>> columns;
    for (int32_t c = 1; c <= kColumns; ++c)
        columns.push_back(column_values(c));
    sqlite3 *db = nullptr;
    sqlite3_open(opened.store.c_str(), &db);
    sqlite3_stmt *remove = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM SVCVAL WHERE LCID = ?", -1, &remove, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO SVCVAL (LCID, SEQ, DATA) VALUES (?, 0, ?)", -1, &insert, nullptr);
    for (auto _ : state) {
        exec(db, "BEGIN IMMEDIATE");
        for (int32_t c = 1; c <= kColumns; ++c) {
            sqlite3_bind_int64(remove, 1, c);
            if (sqlite3_step(remove) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(remove);
            sqlite3_bind_int64(insert, 1, c);
            sqlite3_bind_blob64(insert, 2, columns[c - 1].data(), columns[c - 1].size() * sizeof(double),
                                SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        exec(db, "COMMIT");
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(remove);
    sqlite3_close(db);
    per_value(state);
}

BENCHMARK(ReadSubmatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReadReused)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteSubmatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond);

}  // namespace
