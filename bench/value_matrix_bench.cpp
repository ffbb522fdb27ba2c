// Value matrices of the API library, each beside its peer in the same run.
//
//   MergeSubmatrices/<points>   10 submatrices of <points> DT_DOUBLE points
//                               merged on their independent column
//                               (ValueMatrix_FillFromAoSubMatList): the
//                               columns' values copied out, the row maps
//                               made; shape 0 all on one grid (the rows are
//                               the points of one), shape 1 interleaved (the
//                               rows are all points);
//   CopyIndependent/<points>    one pass that copies the same independent
//                               values into fresh buffers, as the merge
//                               copies them;
//   MatrixOverStored            a value matrix over a stored submatrix of 10
//                               columns of 1,000,000 DT_DOUBLE (its columns
//                               made without values, untimed) filled from
//                               the store (ValueMatrix_FillFromAoSubMat,
//                               which loads it to count its rows) and every
//                               column's values reached;
//   SmLoad                      the kernel's SM_Load of the same submatrix.
//
// Counter per_point: seconds per point.  The ratio of each pair is the
// first's time over the second's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "internal/measurement.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"

namespace {

constexpr int32_t kSubmatrices = 10;

// Submatrices in memory with an independent column "time", and the
// quantity instance named after it.
struct Merging {
    BaseAttr *names = nullptr;
    ApplElem *element = nullptr;
    InstElem *quantity = nullptr;
    ObjectList *list = nullptr;
    std::vector<LocalColumn *> columns;

    Merging(int32_t points, int shape)
    {
        names = BA_Create("name");
        element = AE_Create("Quantities", nullptr);
        ApplAttr *a = AA_Create("Name", names);
        AA_SetDataType(a, DT_STRING);
        AE_AddAttribute(element, a, TRUE);
        releaseRef(a);
        quantity = AE_CreateInstElem(element);
        IE_SetName(quantity, "time");
        list = ObjectListCreate(kSubmatrices);
        std::vector<double> values(static_cast<size_t>(points));
        for (int32_t s = 0; s < kSubmatrices; ++s) {
            for (int32_t i = 0; i < points; ++i)
                values[static_cast<size_t>(i)] = shape == 0 ? i * 0.5 : i * kSubmatrices + s;
            SubMat *submatrix = SM_Create(static_cast<uint32_t>(s + 1), 0, "sm");
            LocalColumn *column = LC_Create("time", DT_DOUBLE, points, values.data());
            if (!submatrix || !column || !SM_AddLocalColumn(submatrix, column, TRUE))
                std::abort();
            columns.push_back(column);
            list->objects[s] = submatrix;
        }
    }
    ~Merging()
    {
        for (LocalColumn *c : columns)
            releaseRef(c);
        ObjectListDelete(list);
        releaseRef(quantity);
        releaseRef(element);
        releaseRef(names);
    }
};

// Gives the matrix back without unloading its submatrices (the in-memory
// columns have nowhere to load from again).
void drop(ValueMatrix *matrix)
{
    for (int32_t s = 0; s < matrix->submatrixCount; ++s) {
        releaseRef(matrix->entries[s].submatrix);
        std::free(matrix->entries[s].rowMap);
    }
    std::free(matrix->entries);
    matrix->entries = nullptr;
    matrix->submatrixCount = 0;
    ValueMatrix_Delete(matrix);
}

void per_point(benchmark::State &state, double points)
{
    state.counters["per_point"] =
        benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void MergeSubmatrices(benchmark::State &state)
{
    const auto points = static_cast<int32_t>(state.range(0));
    Merging merging(points, static_cast<int>(state.range(1)));
    int32_t rows = 0;
    for (auto _ : state) {
        ValueMatrix *matrix = varnek::ValueMatrices::create();
        if (!ValueMatrix_FillFromAoSubMatList(matrix, merging.list, merging.quantity))
            std::abort();
        rows = matrix->rowCount;
        state.PauseTiming();
        drop(matrix);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    per_point(state, static_cast<double>(points) * kSubmatrices);
}

void CopyIndependent(benchmark::State &state)
{
    const auto points = static_cast<int32_t>(state.range(0));
    Merging merging(points, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        std::vector<void *> copies;
        for (LocalColumn *column : merging.columns) {
            ValueStruct *values = LC_GetValueStruct(column);
            void *copy = std::malloc(static_cast<size_t>(values->count) * sizeof(double));
            std::memcpy(copy, values->values, static_cast<size_t>(values->count) * sizeof(double));
            benchmark::DoNotOptimize(copy);
            copies.push_back(copy);
            std::free(values);
        }
        for (void *copy : copies)
            std::free(copy);
    }
    per_point(state, static_cast<double>(points) * kSubmatrices);
}

// ---- a stored submatrix ------------------------------------------------------------------

constexpr int32_t kColumns = 10;
constexpr int32_t kRows = 1'000'000;

constexpr const char *kModel = R"(
element Env base AoEnvironment
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Mea base AoMeasurement table MEA
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

SubMat *make_submatrix(InstElem *measurement, bool withValues)
{
    SubMat *submatrix = SM_Create(1, 0, "bench");
    SM_SetUniqueId(submatrix, 1, 0);
    SM_SetInstElem(submatrix, measurement);
    std::vector<double> values(withValues ? kRows : 0);
    for (int32_t c = 1; c <= kColumns; ++c) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = c * 1000.0 + static_cast<double>(i) * 0.001;
        char name[16];
        std::snprintf(name, sizeof name, "c%d", static_cast<int>(c));
        LocalColumn *column = LC_Create(name, DT_DOUBLE, withValues ? kRows : 0, withValues ? values.data() : nullptr);
        LC_SetId(column, static_cast<uint32_t>(c), 0);
        if (!SM_AddLocalColumn(submatrix, column, 1))
            std::abort();
        releaseRef(column);
    }
    return submatrix;
}

struct Stored {
    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
    ApplElem *element = nullptr;
    InstElem *measurement = nullptr;

    explicit Stored(const char *name)
    {
        const std::filesystem::path &dir = bench::work_folder("value-matrix-bench");
        const std::string store = (dir / name).string();
        odsqlite::write_store(odsqlite::parse_description(kModel), store, true,
                              odsqlite::parse_instances("instances Mea\n  row 1 name=m1\n", "bench"));
        const std::string catalog = (dir / "bench.ini").string();
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Bench]\nDRIVER = odsqlite\nDATABASE = " << store
                               << "\nNOSECURITYACTIVE = YES\nRUN_SINGLETHREADED = yes\n";
        root = AC_Create(catalog.c_str());
        if (!root || !AC_SetDriver(root, odsqlite_driver_table()))
            std::abort();
        service = AC_GetService(root, "Bench", TRUE);
        if (!service || !SRV_Connect(service) || !SRV_OpenEnvironment(service, "Bench", "w"))
            std::abort();
        environment = SRV_GetEnvironment(service);
        Driver *driver = ENV_GetDriver(environment);
        element = ENV_GetApplElemByName(environment, "Mea");
        measurement = element ? AE_GetInstElemById(element, T_LONGLONG{1, 0}) : nullptr;
        if (!measurement)
            std::abort();
        SubMat *full = make_submatrix(measurement, true);
        if (!DRV_PutObject(driver, environment, full, 2))
            std::abort();
        releaseRef(full);
        releaseRef(driver);
    }
    ~Stored()
    {
        releaseRef(measurement);
        releaseRef(element);
        releaseRef(environment);
        SRV_Disconnect(service);
        releaseRef(service);
        AC_Delete(root);
    }
};

void MatrixOverStored(benchmark::State &state)
{
    Stored stored("matrix.db");
    for (auto _ : state) {
        state.PauseTiming();
        SubMat *submatrix = make_submatrix(stored.measurement, false);
        state.ResumeTiming();
        ValueMatrix *matrix = varnek::ValueMatrices::create();
        if (!ValueMatrix_FillFromAoSubMat(matrix, submatrix) || matrix->rowCount != kRows)
            std::abort();
        ObjectList *columns = SM_ListColumns(submatrix, "*");
        for (int32_t c = 0; c < columns->count; ++c)
            benchmark::DoNotOptimize(LC_GetValue(static_cast<LocalColumn *>(columns->objects[c])));
        ObjectListDelete(columns);
        state.PauseTiming();
        ValueMatrix_Delete(matrix);
        releaseRef(submatrix);
        state.ResumeTiming();
    }
    per_point(state, static_cast<double>(kColumns) * kRows);
}

void SmLoad(benchmark::State &state)
{
    Stored stored("load.db");
    for (auto _ : state) {
        state.PauseTiming();
        SubMat *submatrix = make_submatrix(stored.measurement, false);
        state.ResumeTiming();
        if (!SM_Load(submatrix))
            std::abort();
        state.PauseTiming();
        releaseRef(submatrix);
        state.ResumeTiming();
    }
    per_point(state, static_cast<double>(kColumns) * kRows);
}

}  // namespace

BENCHMARK(MergeSubmatrices)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(CopyIndependent)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(MatrixOverStored)->Unit(benchmark::kMillisecond);
BENCHMARK(SmLoad)->Unit(benchmark::kMillisecond);
