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
// Through a session of the API over a store, every side warm (its
// submatrix loaded):
//
//   Vector                      ValueMatrix_GetValueVector of a column of
//                               10,000,000 DT_DOUBLE points, the result
//                               given back;
//   LcGetValue                  LC_GetValue of the same local column and one
//                               pass over its values (their sum);
//   Memcpy                      a copy of the same 80,000,000 bytes into a
//                               new buffer, given back;
//   Window/<points>             ValueMatrix_GetValueVector of 1,000 points
//                               from the middle of a column of <points>;
//   Append/<points>             <points> appended to an empty submatrix in
//                               portions of 10,000 (ValueMatrix_SetValue,
//                               APPEND; emptied and the transaction opened
//                               and committed untimed);
//   PutAppend/<points>          the store's share of it: the same portions
//                               appended to the same emptied submatrix
//                               through the kernel alone, each as the API
//                               puts it (a view of the new rows, its copy's
//                               column given the values, ENV_PutSubMat in
//                               update mode, the submatrix's number of
//                               rows), without the API's checks, matrix and
//                               "number_of_rows".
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
#include "ivrel_env_paths.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_local_column.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_env_instances.h"
#include "ivrel_view.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_column.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_name_value.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"
#include "varnek_value_matrix.h"

namespace {

// Also the stride of the interleaved shape: the submatrix number is the offset within each group
// of ten values, so this count enters the values themselves, not just the size of the list.
constexpr int32_t kSubmatrices = 10;

// Submatrices in memory with an independent column "time", and the
// quantity instance named after it.
struct Merging {
    // Held from the constructor to the destructor, because the quantity, its element and the
    // element's attribute are built on one another.
    BaseAttr *names = nullptr;
    ApplElem *element = nullptr;
    InstElem *quantity = nullptr;
    ObjectList *list = nullptr;
    // The creation references of the "time" columns, kept so that CopyIndependent can walk the
    // columns directly, without asking the submatrices for them.
    std::vector<LocalColumn *> columns;

    // Shape 0 gives every submatrix the same values 0, 0.5, 1 and so on, so a merge finds the same
    // grid ten times. Shape 1 gives submatrix s the values i * 10 + s: point 2 of submatrix 3 is
    // 23, a value no other submatrix has, and together the ten cover 0 to 10 * points - 1 without
    // a duplicate.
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
            // The one buffer is refilled for each submatrix, after LC_Create has been given the
            // previous contents; this relies on the column keeping its own copy of the values.
            for (int32_t i = 0; i < points; ++i)
                values[static_cast<size_t>(i)] = shape == 0 ? i * 0.5 : i * kSubmatrices + s;
            SubMat *submatrix = SM_Create(static_cast<uint32_t>(s + 1), 0, "sm");
            LocalColumn *column = LC_Create("time", DT_DOUBLE, points, values.data());
            // A failed step ends the program, since a list with a gap in it would make the
            // measurement meaningless.
            if (!submatrix || !column || !SM_AddLocalColumn(submatrix, column, TRUE))
                std::abort();
            // The column's creation reference goes into the vector instead of being released after
            // the add, as make_submatrix does. The submatrix's creation reference goes into the
            // list in the same way.
            columns.push_back(column);
            list->objects[s] = submatrix;
        }
    }
    ~Merging()
    {
        // These are the references kept by the constructor, apart from those the submatrices hold;
        // the list is deleted after them, and the name attribute goes last because the element was
        // built with it.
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
    // Does by hand what has to be given back per entry: the reference to the submatrix and the row
    // map made by the fill.
    for (int32_t s = 0; s < matrix->submatrixCount; ++s) {
        releaseRef(matrix->entries[s].submatrix);
        std::free(matrix->entries[s].rowMap);
    }
    std::free(matrix->entries);
    // The array is gone, so the pointer and the count are cleared together; ValueMatrix_Delete
    // then finds a matrix without entries and has no submatrix to touch.
    matrix->entries = nullptr;
    matrix->submatrixCount = 0;
    ValueMatrix_Delete(matrix);
}

// The two flags turn the count into time / (iterations * points): 10 iterations of 10,000,000
// points in 1 s give 1e-8, that is 10 ns per point. The argument is therefore the points of one
// iteration, not of the whole run.
void per_point(benchmark::State &state, double points)
{
    state.counters["per_point"] =
        benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The first argument is the number of points per submatrix, the second the shape. The cost is
// divided by the points put in, not by the rows that come out, so both shapes and CopyIndependent
// share one divisor.
void MergeSubmatrices(benchmark::State &state)
{
    const auto points = static_cast<int32_t>(state.range(0));
    Merging merging(points, static_cast<int>(state.range(1)));
    int32_t rows = 0;
    for (auto _ : state) {
        ValueMatrix *matrix = varnek::ValueMatrices::create();
        if (!ValueMatrix_FillFromAoSubMatList(matrix, merging.list, merging.quantity))
            std::abort();
        // Taken before the matrix is dropped. The counter shows whether the shape did what it
        // should: with 1,000,000 points, shape 0 leads to 1,000,000 rows and shape 1 to
        // 10,000,000.
        rows = matrix->rowCount;
        // Giving the matrix back is not part of the merge. The same submatrices serve the next
        // iteration, which is why drop must leave their values in place.
        state.PauseTiming();
        drop(matrix);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    per_point(state, static_cast<double>(points) * kSubmatrices);
}

// Takes the same arguments as MergeSubmatrices so that the results pair up. The shape changes the
// values but not the amount copied: 10 columns of 1,000,000 doubles are 80,000,000 bytes per
// iteration.
void CopyIndependent(benchmark::State &state)
{
    const auto points = static_cast<int32_t>(state.range(0));
    Merging merging(points, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // The copies stay alive until all ten are made, so a buffer freed early cannot be handed
        // out again for the next column.
        std::vector<void *> copies;
        for (LocalColumn *column : merging.columns) {
            ValueStruct *values = LC_GetValueStruct(column);
            void *copy = std::malloc(static_cast<size_t>(values->count) * sizeof(double));
            std::memcpy(copy, values->values, static_cast<size_t>(values->count) * sizeof(double));
            benchmark::DoNotOptimize(copy);
            copies.push_back(copy);
            // Frees the descriptor alone; the values it points to still belong to the column and
            // are read again in the next iteration.
            std::free(values);
        }
        for (void *copy : copies)
            std::free(copy);
    }
    per_point(state, static_cast<double>(points) * kSubmatrices);
}

// ---- a stored submatrix ------------------------------------------------------------------

constexpr int32_t kColumns = 10;
// Serves both as the number of values written per column and as the row count that
// MatrixOverStored insists on after the fill.
constexpr int32_t kRows = 1'000'000;

// The name "Mea" ties three places together: this description, the instance row written by Stored
// and the lookup by name in its constructor. Changing it in one place makes the set-up abort.
constexpr const char *kModel = R"(
element Env base AoEnvironment
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Mea base AoMeasurement table MEA
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

// Called in two ways. With values it makes the submatrix that Stored writes; without, it makes an
// empty one with the same ids and column names, whose rows must then come from the store. The
// caller owns the returned reference.
SubMat *make_submatrix(InstElem *measurement, bool withValues)
{
    SubMat *submatrix = SM_Create(1, 0, "bench");
    // The same id in both uses: this is how the empty submatrix stands for the one already stored.
    SM_SetUniqueId(submatrix, 1, 0);
    SM_SetInstElem(submatrix, measurement);
    std::vector<double> values(withValues ? kRows : 0);
    // Columns count from 1, giving the names "c1" to "c10" and the ids 1 to 10.
    for (int32_t c = 1; c <= kColumns; ++c) {
        // Without values the vector is empty and this loop does not run. With them, row 500 of
        // column 2 is 2 * 1000 + 500 * 0.001 = 2000.5, so columns differ from each other at the
        // same row.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = c * 1000.0 + static_cast<double>(i) * 0.001;
        char name[16];
        std::snprintf(name, sizeof name, "c%d", static_cast<int>(c));
        LocalColumn *column = LC_Create(name, DT_DOUBLE, withValues ? kRows : 0, withValues ? values.data() : nullptr);
        LC_SetId(column, static_cast<uint32_t>(c), 0);
        if (!SM_AddLocalColumn(submatrix, column, 1))
            std::abort();
        // The submatrix holds the column after the add, so the creation reference is not needed
        // any longer.
        releaseRef(column);
    }
    return submatrix;
}

// A store with one measurement and one submatrix of 10 columns, and the open kernel session over
// it. Building it writes 80,000,000 bytes of values, so the benchmarks make it once, ahead of
// their timed loop.
struct Stored {
    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
    ApplElem *element = nullptr;
    InstElem *measurement = nullptr;

    // The steps depend on each other: the store is written before the catalog that names it is
    // read, the driver is set before the service is asked for, and the measurement must be found
    // before a submatrix can be attached to it. Any failure aborts, so a finished object has every
    // member set.
    explicit Stored(const char *name)
    {
        const std::filesystem::path &dir = bench::work_folder("value-matrix-bench");
        const std::string store = (dir / name).string();
        // Each benchmark passes a file name of its own, "matrix.db" or "load.db", within one
        // shared folder; the catalog file is rewritten each time to point to the current one.
        odsqlite::write_store(odsqlite::parse_description(kModel), store, true,
                              odsqlite::parse_instances("instances Mea\n  row 1 name=m1\n", "bench"));
        const std::string catalog = (dir / "bench.ini").string();
        // The stream is a temporary and closes at the end of this statement, so the catalog is
        // completely on disk before AC_Create reads it.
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
        // Id 1 is the row "m1" from the instances text given to write_store.
        measurement = element ? AE_GetInstElemById(element, T_LONGLONG{1, 0}) : nullptr;
        if (!measurement)
            std::abort();
        SubMat *full = make_submatrix(measurement, true);
        if (!DRV_PutObject(driver, environment, full, 2))
            std::abort();
        // The submatrix with the values is let go once written; the benchmarks work on fresh empty
        // ones and have to read from the store.
        releaseRef(full);
        releaseRef(driver);
    }
    // Runs against the order of construction: the objects of the environment first, then the
    // disconnect while the service is still held, and the root last.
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
        // A new empty submatrix per iteration, because one that has been filled would already have
        // its values and the next fill would load nothing.
        SubMat *submatrix = make_submatrix(stored.measurement, false);
        state.ResumeTiming();
        ValueMatrix *matrix = varnek::ValueMatrices::create();
        // The row count proves that the load took place: the submatrix started with columns of 0
        // values, so 1,000,000 rows can come only from the store.
        if (!ValueMatrix_FillFromAoSubMat(matrix, submatrix) || matrix->rowCount != kRows)
            std::abort();
        ObjectList *columns = SM_ListColumns(submatrix, "*");
        // Handing each pointer to DoNotOptimize keeps the call; the values are reached here, not
        // read through one by one.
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

// The floor for MatrixOverStored: the same empty submatrix and the same divisor of 10,000,000
// points, but SM_Load alone between the timer calls, with no matrix and no walk over the columns.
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

// ---- through a session of the API ----------------------------------------------------------

constexpr int32_t kLong = 10'000'000;
// Length of the short column. Window starts in its middle, at 5,000, so it must stay at least
// twice kWindow.
constexpr int32_t kShort = 10'000;
// The sizes given to Append and PutAppend must be multiples of this. With 25,000 the loop would
// write three portions, 30,000 rows, and the check of the row count would end the program.
constexpr int32_t kPortion = 10'000;
// Both column lengths are read with this same window, so a difference in time comes from the
// length of the column and not from the amount returned.
constexpr int32_t kWindow = 1'000;

// Every reference has the range 1 1, so each row of the instances text has to name its parent: a
// test above the subtest, the subtest above the measurement, and a submatrix and a quantity for
// each column.
constexpr const char *kApiModel = R"(
element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 2 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element SubTest base AoSubTest id 3 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
element Mea base AoMeasurement id 4 table MEA
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to SubTest base test inverse children range 1 1
element Quantity base AoMeasurementQuantity id 5 table MQ
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute datatype type enum base datatype enum datatype_enum
  reference measurement to Mea base measurement inverse measurement_quantities range 1 1
element Sub base AoSubmatrix id 6 table SM
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute number_of_rows type long base number_of_rows
  reference measurement to Mea base measurement inverse submatrices range 1 1
element Column base AoLocalColumn id 7 table LC
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute independent type short base independent
  attribute sequence_representation type enum base sequence_representation enum seq_rep_enum
  attribute raw_datatype type enum base raw_datatype enum datatype_enum
  attribute values type ds_double base values
  reference submatrix to Sub base submatrix inverse local_columns range 1 1
  reference measurement_quantity to Quantity base measurement_quantity inverse local_columns range 1 1
)";

// Submatrix 1 "long" and 2 "short" are filled by the set-up (one point
// each, the rest appended); 3 "grow" takes the appends.  Each has one
// column of doubles.
constexpr const char *kApiInstances = R"(
instances Env
  row 1 name=bench
instances Test
  row 1 name=t
instances SubTest
  row 1 name=s parent_test=1
instances Mea
  row 1 name=m test=1
instances Quantity
  row 1 name=x datatype=7 measurement=1
  row 2 name=y datatype=7 measurement=1
  row 3 name=z datatype=7 measurement=1
instances Sub
  row 1 name=long number_of_rows=1 measurement=1
  row 2 name=short number_of_rows=1 measurement=1
  row 3 name=grow number_of_rows=1 measurement=1
instances Column
  row 1 name=x independent=1 sequence_representation=0 raw_datatype=7 values=0 submatrix=1 measurement_quantity=1
  row 2 name=y independent=1 sequence_representation=0 raw_datatype=7 values=0 submatrix=2 measurement_quantity=2
  row 3 name=z independent=1 sequence_representation=0 raw_datatype=7 values=0 submatrix=3 measurement_quantity=3
)";

// Ends the program with the last report when a set-up step failed.
void check(bool ok, const char *what)
{
    if (ok)
        return;
    // The text belongs to the caller and is freed below; it may be null, which "%s" must not be
    // given, hence the empty string in its place.
    char *parameter = ERR_GetLastParameter();
    std::fprintf(stderr, "%s failed: %x %s\n", what, static_cast<unsigned>(ERR_GetLast()), parameter ? parameter : "");
    std::free(parameter);
    std::abort();
}

// A record of `count` doubles named `name` (the stream's).
NameValueSeqUnitStream *doubles(const char *name, int32_t count, double from)
{
    // Allocated with malloc and not freed here: the array goes over to the sequence with
    // TS_UnionSeq_SetArray. The values rise by 1, so count 3 from 0.5 gives 0.5, 1.5, 2.5.
    auto *array = static_cast<double *>(std::malloc(static_cast<size_t>(count) * sizeof(double)));
    for (int32_t i = 0; i < count; ++i)
        array[i] = from + i;
    TS_UnionSeq *u = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(u, DT_DOUBLE);
    TS_UnionSeq_SetArray(u, array, count);
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_ValueSeq_SetUnion(seq, u);
    // The handle is given back as soon as the next layer has been given the union; the value
    // sequence below is treated in the same way after the record has it.
    TS_UnionSeq_Delete(u);
    NameValueSeqUnit *record = NameValueSeqUnit_Create();
    NameValueSeqUnit_SetName(record, name);
    NameValueSeqUnit_SetValue(record, seq);
    TS_ValueSeq_Delete(seq);
    NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(1);
    // The record is not deleted here, since it now belongs to the stream; the caller gives back
    // everything with NameValueSeqUnitStreamDelete.
    stream->stream[0] = record;
    return stream;
}

// A session over the store, as a client opens it, with the value matrix of
// each submatrix and its column.
struct Api {
    // Opened from the same catalog as the API's service, to carry the driver table, and held until
    // the rest has been given back.
    AsamC *keeper = nullptr;
    AoService *entry = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplicationStructure *structure = nullptr;
    // Index s stands for the stored id s + 1 in all three arrays: 0 is "long", 1 is "short", 2 is
    // "grow".
    InstanceElement *submatrices[3] = {};
    ValueMatrix *matrices[3] = {};
    Column *columns[3] = {};

    // Opens the store from service to factory to session to structure, then fetches the three
    // submatrices and grows the first two to their full length. All of it goes through check, so a
    // failed step ends the program and no benchmark sees a half-made object.
    Api()
    {
        const std::filesystem::path &dir = bench::work_folder("value-matrix-api-bench");
        const std::string store = (dir / "api.db").string();
        odsqlite::write_store(odsqlite::parse_description(kApiModel), store, true,
                              odsqlite::parse_instances(kApiInstances, "bench"));
        const std::string catalog = (dir / "api.ini").string();
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Bench]\nDRIVER = odsqlite\nDATABASE = " << store
                               << "\nOPENMODE = w\nRUN_SINGLETHREADED = yes\nIGNORE_SECURITY = yes\n";
        keeper = AC_Create(catalog.c_str());
        check(keeper && AC_SetDriver(keeper, odsqlite_driver_table()), "the driver");
        entry = AoService_Create(("INIFILE=" + catalog).c_str());
        // Each step runs only if the one before gave a result; a failure anywhere leaves structure
        // null, so the one check below covers the whole chain.
        factory = entry ? AoService_NewFactory(entry, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench") : nullptr;
        structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
        check(structure != nullptr, "the session");
        ApplicationElement *sub = ApplicationStructure_GetElementByName(structure, "Sub");
        check(sub != nullptr, "the element");
        const char *names[] = {"x", "y", "z"};
        for (int s = 0; s < 3; ++s) {
            const T_LONGLONG id{static_cast<uint32_t>(s + 1), 0};
            submatrices[s] = ApplicationElement_GetInstanceById(sub, &id);
            matrices[s] = submatrices[s] ? SubMatrix_GetValueMatrix(submatrices[s]) : nullptr;
            ObjectList *list = matrices[s] ? ValueMatrix_GetColumns(matrices[s], names[s]) : nullptr;
            // Exactly one column must carry the name; none or several count as a failure.
            columns[s] = ObjectListGetCount(list) == 1 ? static_cast<Column *>(list->objects[0]) : nullptr;
            check(columns[s] != nullptr, "the column");
            // Must come before the list is deleted, as the list gives up its own reference to the
            // column.
            Column_IncreaseRef(columns[s]);
            ObjectListDelete(list);
        }
        ApplicationElement_Delete(sub);
        // The long and the short column, written as a client writes them.
        for (const auto &[s, points] : {std::pair{0, kLong}, std::pair{1, kShort}}) {
            // One point fewer than the target, because the instances text already gives each
            // submatrix one row: 1 + 9,999,999 makes the 10,000,000 that the readers check for.
            NameValueSeqUnitStream *values = doubles(names[s], points - 1, 0.5);
            check(AoSession_StartTransaction(session) && ValueMatrix_SetValue(matrices[s], 1, 0, values) &&
                      AoSession_CommitTransaction(session),
                  "the values");
            NameValueSeqUnitStreamDelete(values);
        }
    }
    ~Api()
    {
        // Columns, matrices and submatrices go before the session they were obtained from; the
        // session is closed before its handle is deleted, and the driver's holder goes last.
        for (int s = 0; s < 3; ++s) {
            Column_Delete(columns[s]);
            ValueMatrix_Delete(matrices[s]);
            InstanceElement_Delete(submatrices[s]);
        }
        ApplicationStructure_Delete(structure);
        AoSession_Close(session);
        AoSession_Delete(session);
        AoFactory_Delete(factory);
        AoService_Delete(entry);
        AC_Delete(keeper);
    }

    // Hands out the matrix's own pointer without a reference, so it must not be released and lasts
    // no longer than the matrix. PutAppend replaces matrix 2 in every iteration and therefore asks
    // again each time.
    SubMat *kernel_submatrix(int s) const { return matrices[s]->entries[0].submatrix; }
    // The kernel's local column of submatrix s (a reference).
    LocalColumn *local(int s) const
    {
        ObjectList *list = SM_ListColumns(kernel_submatrix(s), "*");
        auto *column = static_cast<LocalColumn *>(list->objects[0]);
        // Taken while the list still holds the column; the other way round, deleting the list
        // could drop the last reference. The caller releases this one.
        increaseRef(column);
        ObjectListDelete(list);
        return column;
    }
    // Reads the column once, so that its submatrix is loaded.
    void load(int s)
    {
        // Start 0 with count 0 asks for the whole column; vector_read makes the same call and gets
        // kLong values.
        TS_ValueSeq *warm = ValueMatrix_GetValueVector(matrices[s], columns[s], 0, 0);
        if (!warm)
            std::abort();
        TS_ValueSeq_Delete(warm);
    }
};

// Built at the first call and shared by the benchmarks that use the API, so writing 10,000,000
// points happens once, and not at all if none of them is selected. Append and PutAppend change
// "grow" alone, which leaves "long" and "short" as the readers expect them.
Api &api()
{
    static Api made;
    return made;
}

void bytes_per_second(benchmark::State &state, int64_t points)
{
    // The product is taken in 64 bits: kLong alone makes 80,000,000 bytes per iteration, and some
    // 27 iterations would already exceed 32 bits.
    state.SetBytesProcessed(state.iterations() * points * static_cast<int64_t>(sizeof(double)));
    per_point(state, static_cast<double>(points));
}

// The load before the loop keeps the first read from the store out of the timing.
void vector_read(benchmark::State &state)
{
    Api &a = api();
    a.load(0);
    for (auto _ : state) {
        TS_ValueSeq *read = ValueMatrix_GetValueVector(a.matrices[0], a.columns[0], 0, 0);
        // The check guards the comparison: a shorter result would make the read look faster than
        // its peers.
        if (!read || read->u->count != kLong)
            std::abort();
        TS_ValueSeq_Delete(read);
    }
    bytes_per_second(state, kLong);
}

void Vector(benchmark::State &state) { vector_read(state); }

// LC_GetValue gives a pointer into the column and makes nothing to be freed; summing the values
// adds the memory traffic of one full pass, which makes the time comparable to a copy.
void lc_read(benchmark::State &state)
{
    Api &a = api();
    a.load(0);
    LocalColumn *column = a.local(0);
    for (auto _ : state) {
        const auto *values = static_cast<const double *>(LC_GetValue(column));
        if (!values || LC_GetCount(column) != kLong)
            std::abort();
        double sum = 0;
        for (int32_t i = 0; i < kLong; ++i)
            sum += values[i];
        // Without a use of the sum the compiler could remove the whole loop over the values.
        benchmark::DoNotOptimize(sum);
    }
    releaseRef(column);
    bytes_per_second(state, kLong);
}

void LcGetValue(benchmark::State &state) { lc_read(state); }

void Memcpy(benchmark::State &state)
{
    Api &a = api();
    a.load(0);
    LocalColumn *column = a.local(0);
    // Fetched once, outside the loop, and usable until the column's reference is released after
    // it.
    const void *values = LC_GetValue(column);
    const size_t bytes = static_cast<size_t>(kLong) * sizeof(double);
    for (auto _ : state) {
        // Allocation and free are timed on purpose, as Vector also makes a new result and gives it
        // back in each iteration.
        void *copy = std::malloc(bytes);
        std::memcpy(copy, values, bytes);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
    releaseRef(column);
    bytes_per_second(state, kLong);
}

void Window(benchmark::State &state)
{
    Api &a = api();
    // Picks the submatrix whose length matches the argument; any value other than kLong falls to
    // the short one, so a new size would need a submatrix of its own.
    const int s = state.range(0) == kLong ? 0 : 1;
    a.load(s);
    // Half the length: 5,000,000 for the long column and 5,000 for the short one, where the window
    // covers rows 5,000 to 5,999.
    const auto start = static_cast<int32_t>(state.range(0) / 2);
    for (auto _ : state) {
        TS_ValueSeq *read = ValueMatrix_GetValueVector(a.matrices[s], a.columns[s], start, kWindow);
        if (!read || read->u->count != kWindow)
            std::abort();
        TS_ValueSeq_Delete(read);
    }
    per_point(state, kWindow);
}

// Empties submatrix "grow" and opens a transaction (untimed).
void empty_grow(Api &a)
{
    // On a new store this is 1, the row from the instances text; later it is what the previous
    // append left. With 0 rows there is nothing to remove and the first transaction is skipped.
    const int32_t rows = ValueMatrix_GetRowCount(a.matrices[2]);
    if (rows > 0) {
        StringList *names = StringListCreate(1);
        // A heap copy, because StringListDelete frees the names along with the list.
        names->stream[0] = strdup("z");
        if (!AoSession_StartTransaction(a.session) || !ValueMatrix_RemoveValueMeaPoint(a.matrices[2], names, 0, rows) ||
            !AoSession_CommitTransaction(a.session))
            std::abort();
        StringListDelete(names);
    }
    // The removal has been committed on its own; this second transaction is left open for the
    // appends, and the caller must commit it before the next call here starts another.
    if (!AoSession_StartTransaction(a.session))
        std::abort();
}

void Append(benchmark::State &state)
{
    Api &a = api();
    const auto points = static_cast<int32_t>(state.range(0));
    // One record serves every portion of every iteration: SetValue leaves it with the caller, who
    // deletes it after the loop.
    NameValueSeqUnitStream *portion = doubles("z", kPortion, 1);
    for (auto _ : state) {
        state.PauseTiming();
        empty_grow(a);
        state.ResumeTiming();
        // 100,000 points take 10 calls and 1,000,000 take 100, so comparing the two sizes shows
        // whether a portion costs more as the column grows.
        for (int32_t done = 0; done < points; done += kPortion)
            if (!ValueMatrix_SetValue(a.matrices[2], 1, 0, portion))
                std::abort();
        state.PauseTiming();
        // An exact match shows both that every portion arrived and that the emptying before it
        // worked, since leftover rows would add to the count. The commit ends the transaction
        // opened by empty_grow.
        if (ValueMatrix_GetRowCount(a.matrices[2]) != points || !AoSession_CommitTransaction(a.session))
            std::abort();
        state.ResumeTiming();
    }
    NameValueSeqUnitStreamDelete(portion);
    per_point(state, points);
}

// Rebuilds in kernel calls what one append has to store, portion by portion. The submatrix is
// untouched by the API meanwhile, so the matrix is made anew after each iteration to bring the
// API's picture up to date.
void PutAppend(benchmark::State &state)
{
    Api &a = api();
    const auto points = static_cast<int32_t>(state.range(0));
    std::vector<double> portion(static_cast<size_t>(kPortion));
    // The values 1 to 10,000, the same as in the record that Append uses.
    for (int32_t i = 0; i < kPortion; ++i)
        portion[static_cast<size_t>(i)] = 1 + i;
    InstElem *instance = InstanceElement_GetAoInstElem(a.submatrices[2]);
    ApplElem *element = IE_GetApplElem(instance);
    Environment *environment = AE_GetEnvironment(element);
    for (auto _ : state) {
        state.PauseTiming();
        empty_grow(a);
        // Asked for inside the loop because the end of the iteration deletes the matrix that this
        // pointer comes from.
        SubMat *submatrix = a.kernel_submatrix(2);
        // The first free row, and so the start of the next view. It moves on by one portion at a
        // time: 0, 10,000, 20,000 after an emptying that left no rows.
        int32_t rows = SM_GetMaxNumberOfPoints(submatrix);
        // Paired with the detach after the portions; both stand outside the timed part and span
        // all puts of the iteration.
        ENV_AttachLocalColumnApplElems(environment, nullptr);
        state.ResumeTiming();
        for (int32_t done = 0; done < points; done += kPortion) {
            View *view = VI_Create("Append view");
            ViewItem *item = nullptr;
            // The item is assigned within the condition; if any of the three steps fails, check
            // does not return, so the item is not null below.
            if (!view || !VI_AddObject(view, submatrix, rows, kPortion) || !(item = VI_MoveToTop(view)))
                check(false, "the view");
            // The copy comes with a reference of its own, which is why the item can be released at
            // once and the copy is released after the put.
            auto *copy = static_cast<SubMat *>(VI_GetValueObj(item));
            releaseRef(item);
            LocalColumn *column = SM_GetColumnByName(copy, "z", 1, TRUE);
            // The number of values must equal the number of rows in the view, kPortion in both
            // places.
            check(column && LC_SetDataType(column, DT_DOUBLE) && LC_SetValue(column, kPortion, portion.data()) &&
                      LC_SetLoadable(column, 0),
                  "the view's column");
            releaseRef(column);
            // The put pairs the copy with the instance: the instance gets
            // back the submatrix it stood for, as the API does.
            void *source = IE_GetSourceObj(instance);
            check(ENV_PutSubMat(environment, copy, 8), "the put");
            void *now = IE_GetSourceObj(instance);
            // If the put left the source object alone, nothing has to be set back; the two
            // references are released in either case, because each IE_GetSourceObj gave one.
            if (now != source)
                IE_SetSourceObj(instance, source);
            if (now)
                releaseRef(now);
            if (source)
                releaseRef(source);
            rows += kPortion;
            // Follows the put, so the submatrix counts the new rows only once they are written;
            // the next view then starts right behind them.
            check(SM_UpdateNumberOfPoints(submatrix, rows), "the rows");
            releaseRef(copy);
            VI_Delete(view);
        }
        state.PauseTiming();
        ENV_DetachLocalColumnApplElems(environment, nullptr);
        // The matrix and "number_of_rows" learn the rows as the API's
        // append leaves them, so that the next round empties them all.
        check(AoSession_CommitTransaction(a.session), "the commit");
        // Deleting the old matrix ends the use of the submatrix pointer taken above. The new one
        // reads its row count afresh, and empty_grow relies on that count to remove everything in
        // the next iteration.
        ValueMatrix_Delete(a.matrices[2]);
        a.matrices[2] = SubMatrix_GetValueMatrix(a.submatrices[2]);
        check(a.matrices[2] && ValueMatrix_GetRowCount(a.matrices[2]) == points, "the rows written");
        state.ResumeTiming();
    }
    releaseRef(environment);
    releaseRef(element);
    releaseRef(instance);
    per_point(state, points);
}

}  // namespace

// The second argument is the shape; CopyIndependent below is registered with the same pairs, so
// each merge has a peer of equal size.
BENCHMARK(MergeSubmatrices)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(CopyIndependent)->Args({1'000'000, 0})->Args({1'000'000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(MatrixOverStored)->Unit(benchmark::kMillisecond);
BENCHMARK(SmLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Vector)->Unit(benchmark::kMillisecond);
BENCHMARK(LcGetValue)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
// The window is 1,000 points for both lengths, hence microseconds where the others report
// milliseconds.
BENCHMARK(Window)->Arg(kLong)->Arg(kShort)->Unit(benchmark::kMicrosecond);
// Both sizes are multiples of kPortion, as the exact check of the row count demands, and PutAppend
// takes the same two so that the ratio can be formed.
BENCHMARK(Append)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(PutAppend)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
