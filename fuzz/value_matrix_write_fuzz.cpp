// Writes through the value matrix of a submatrix, chosen by the input,
// checked against a model of the rows kept here: after each write the
// matrix, a matrix made afresh in the same session and the submatrix
// instance's "number_of_rows" equal the model (or the write was refused with
// a report and nothing changed); after the input's writes are committed a
// new service reads the store, which equals the model too.
//
// The input is a list of writes of several bytes each: the operation (insert,
// append, update, remove, or the removal of points of named columns), the
// start, the count, which records are given, the length and data type of
// each, and the values.  The submatrix has two explicit columns of doubles,
// "a" and "b"; it is brought back to three rows whenever it grows long.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "ivrel_string.h"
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

// The code below looks up "Submatrix" and "number_of_rows" by name, and kInstances fills the
// elements by these names, so a rename here must be repeated in those places.
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
element Measurement base AoMeasurement id 7 table MEASUREMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to SubTest base test inverse children range 1 1
element MeasurementQuantity base AoMeasurementQuantity id 8 table MEA_QUANTITY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute datatype type enum base datatype enum datatype_enum
  reference measurement to Measurement base measurement inverse measurement_quantities range 1 1
element Submatrix base AoSubmatrix id 9 table SUBMATRIX
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute number_of_rows type long base number_of_rows
  reference measurement to Measurement base measurement inverse submatrices range 1 1
element LocalColumn base AoLocalColumn id 10 table LOCAL_COLUMN
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute global_flag type short base global_flag
  attribute independent type short base independent
  attribute sequence_representation type enum base sequence_representation enum seq_rep_enum
  attribute generation_parameters type ds_double base generation_parameters
  attribute raw_datatype type enum base raw_datatype enum datatype_enum
  attribute values type ds_double base values
  reference submatrix to Submatrix base submatrix inverse local_columns range 1 1
  reference measurement_quantity to MeasurementQuantity base measurement_quantity inverse local_columns range 1 1
)";

// The starting state must agree with the initial g_model: three rows, a = 1,2,3 and b = 10,20,30,
// number_of_rows = 3. Row 1 of Submatrix is the instance that submatrix() fetches by id.
constexpr const char *kInstances = R"(
instances Environment
  row 1 name=fuzz
instances Test
  row 1 name=test
instances SubTest
  row 1 name=sub parent_test=1
instances Measurement
  row 1 name=m test=1
instances MeasurementQuantity
  row 1 name=a datatype=7 measurement=1
  row 2 name=b datatype=7 measurement=1
instances Submatrix
  row 1 name=s number_of_rows=3 measurement=1
instances LocalColumn
  row 1 name=a independent=1 sequence_representation=0 raw_datatype=7 values=1,2,3 submatrix=1 measurement_quantity=1
  row 2 name=b independent=0 sequence_representation=0 raw_datatype=7 values=10,20,30 submatrix=1 measurement_quantity=2
)";

// The index of a name here is also its index in g_model and in the given records, and its bit in
// the shape byte of write().
constexpr const char *kNames[] = {"a", "b"};

std::string g_catalog;
// Made once in set_up() and kept while the process runs, whereas the service, session and element
// handles below are replaced at the end of each input.
AsamC *g_keeper = nullptr;
AoService *g_service = nullptr;
AoFactory *g_factory = nullptr;
AoSession *g_session = nullptr;
ApplicationStructure *g_structure = nullptr;
ApplicationElement *g_element = nullptr;

// The rows the store should hold, one vector per column.
std::vector<double> g_model[2] = {{1, 2, 3}, {10, 20, 30}};

// Each step runs only if the one before it gave a handle, so a failure anywhere leaves g_element
// null and the single check at the end reports it. It needs g_catalog, and overwrites the handles
// without releasing them, so close_session() must come first when a session is open.
void open_session()
{
    g_service = AoService_Create(("INIFILE=" + g_catalog).c_str());
    g_factory = g_service ? AoService_NewFactory(g_service, "Fuzz", nullptr) : nullptr;
    g_session = g_factory ? AoFactory_NewSession(g_factory, "USER=fuzz,PASSWORD=none") : nullptr;
    g_structure = g_session ? AoSession_GetApplicationStructure(g_session) : nullptr;
    g_element = g_structure ? ApplicationStructure_GetElementByName(g_structure, "Submatrix") : nullptr;
    FUZZ_CHECK(g_element != nullptr, "session not opened: " + fuzz::take(ERR_GetLastParameter()));
}

// Releases in the reverse order of open_session(), each object before the one it was obtained
// from. Matrices and instances taken from the session are not known here; the caller deletes them
// beforehand.
void close_session()
{
    ApplicationElement_Delete(g_element);
    ApplicationStructure_Delete(g_structure);
    AoSession_Close(g_session);
    AoSession_Delete(g_session);
    AoFactory_Delete(g_factory);
    AoService_Delete(g_service);
    g_element = nullptr;
    g_structure = nullptr;
    g_session = nullptr;
    g_factory = nullptr;
    g_service = nullptr;
}

// The order matters: the store is written first, then the catalog file that names it, then the
// driver is set, and only then can open_session() find the service "Fuzz". Any failure aborts,
// since no input could be checked without the store.
void set_up()
{
    fuzz::quiet_kernel();
    const std::string folder = fuzz::temporary_folder();
    const std::string store = folder + "/matrix.sqlite";
    try {
        odsqlite::write_store(odsqlite::parse_description(kModel), store, true, odsqlite::parse_instances(kInstances));
    } catch (...) {
        std::abort();
    }
    g_catalog = folder + "/matrix.ini";
    FILE *out = std::fopen(g_catalog.c_str(), "w");
    if (!out)
        std::abort();
    std::fprintf(out,
                 "[IVREL]\nBASE_MODEL_URL = %s/asam_ods_base_model.htm\n\n[SERVICE Fuzz]\nDRIVER = odsqlite\n"
                 "DATABASE = %s\nRUN_SINGLETHREADED = yes\nOPENMODE = w\nIGNORE_SECURITY = yes\n",
                 IVREL_DATA, store.c_str());
    // Closing flushes the text to disk; AC_Create and later AoService_Create are given the path of
    // this file.
    std::fclose(out);
    g_keeper = AC_Create(g_catalog.c_str());
    if (!g_keeper || !AC_SetDriver(g_keeper, odsqlite_driver_table()))
        std::abort();
    open_session();
}

InstanceElement *submatrix()
{
    // The id 1 of the only Submatrix row in kInstances, low part first.
    const T_LONGLONG id{1, 0};
    InstanceElement *s = ApplicationElement_GetInstanceById(g_element, &id);
    FUZZ_CHECK(s != nullptr, "submatrix not found");
    return s;
}

ValueMatrix *matrix_of(InstanceElement *s)
{
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(s);
    FUZZ_CHECK(matrix != nullptr, "no matrix: " + fuzz::take(ERR_GetLastParameter()));
    return matrix;
}

// Gives the whole column as a vector. A null or empty sequence becomes an empty vector, which
// equals the model only when the model has no rows; otherwise the comparison in check_matrix()
// fails.
std::vector<double> read(ValueMatrix *matrix, const char *name)
{
    ObjectList *columns = ValueMatrix_GetColumns(matrix, name);
    FUZZ_CHECK(ObjectListGetCount(columns) == 1, std::string("no column ") + name);
    auto *column = static_cast<Column *>(columns->objects[0]);
    // Start 0 with count 0 asks for all rows: the result is compared with the complete model
    // column.
    TS_ValueSeq *seq = ValueMatrix_GetValueVector(matrix, column, 0, 0);
    ObjectListDelete(columns);
    std::vector<double> out;
    if (seq && seq->u && seq->u->count > 0) {
        FUZZ_CHECK(seq->u->dataType == DT_DOUBLE && seq->u->values, std::string("not doubles in ") + name);
        const auto *values = static_cast<const double *>(seq->u->values);
        out.assign(values, values + seq->u->count);
    }
    TS_ValueSeq_Delete(seq);
    return out;
}

int64_t number_of_rows(InstanceElement *s)
{
    NameValueUnit *value = InstanceElement_GetValue(s, "number_of_rows");
    FUZZ_CHECK(value && value->value && value->value->u, "no number_of_rows");
    const int64_t rows = value->value->u->value.longVal;
    NameValueUnit_Delete(value);
    return rows;
}

// The matrix holds the model's rows.
void check_matrix(ValueMatrix *matrix, const char *what)
{
    // The length of column a stands for both, because the model keeps its two columns equally
    // long: inserts and appends need both records, and removals cut both columns.
    const auto rows = static_cast<int32_t>(g_model[0].size());
    FUZZ_CHECK(ValueMatrix_GetRowCount(matrix) == rows, std::string(what) + ": row count " +
                                                            std::to_string(ValueMatrix_GetRowCount(matrix)) +
                                                            ", expected " + std::to_string(rows));
    for (int c = 0; c < 2; ++c)
        FUZZ_CHECK(read(matrix, kNames[c]) == g_model[c], std::string(what) + ": values of " + kNames[c]);
}

// The writing matrix, a new one and "number_of_rows" hold the model's rows.
void check_session(InstanceElement *s, ValueMatrix *matrix, const char *what)
{
    check_matrix(matrix, what);
    // A second matrix from the same instance shows whether the write reached the session, and not
    // just the state of the matrix that made it.
    ValueMatrix *fresh = matrix_of(s);
    check_matrix(fresh, (std::string(what) + ", new matrix").c_str());
    ValueMatrix_Delete(fresh);
    FUZZ_CHECK(number_of_rows(s) == static_cast<int64_t>(g_model[0].size()),
               std::string(what) + ": number_of_rows " + std::to_string(number_of_rows(s)));
}

// A record of the name with `count` values of the type.
NameValueSeqUnit *record(const char *name, int32_t type, const std::vector<double> &values)
{
    NameValueSeqUnit *r = NameValueSeqUnit_Create();
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_UnionSeq *u = TS_UnionSeq_Create();
    FUZZ_CHECK(r && seq && u, "records");
    NameValueSeqUnit_SetName(r, name);
    // The union takes over the arrays (owned), which go with the record.
    const auto count = static_cast<int32_t>(values.size());
    void *array = nullptr;
    if (type == DT_LONG) {
        // One element more than needed, so that a record without values still asks for a nonzero
        // size; malloc(0) may return null, which the check below would take for a failure.
        auto *longs = static_cast<int32_t *>(std::malloc((values.size() + 1) * sizeof(int32_t)));
        for (size_t i = 0; longs && i < values.size(); ++i)
            longs[i] = static_cast<int32_t>(values[i]);
        array = longs;
    } else {
        auto *doubles = static_cast<double *>(std::malloc((values.size() + 1) * sizeof(double)));
        if (doubles)
            std::copy(values.begin(), values.end(), doubles);
        array = doubles;
    }
    FUZZ_CHECK(array && TS_UnionSeq_SetDataType(u, type) && TS_UnionSeq_SetArray(u, array, count), "record values");
    // The local handles are let go as soon as they are set, first the union and then the sequence,
    // so the caller has only the record to care for.
    TS_ValueSeq_SetUnion(seq, u);
    TS_UnionSeq_Delete(u);
    NameValueSeqUnit_SetValue(r, seq);
    TS_ValueSeq_Delete(seq);
    return r;
}

struct Given {
    bool present = false;
    int32_t type = DT_DOUBLE;
    std::vector<double> values;
};

// What a write of the set type with these records does to the model, or
// false when it must be refused.
bool apply_set(int32_t setType, int32_t start, const std::vector<int> &order, const Given (&given)[2],
               std::vector<double> (&model)[2])
{
    const auto rows = static_cast<int64_t>(model[0].size());
    // The first record in the stream decides the number of rows. Inserting 3 values of a followed
    // by 2 of b is refused, as b is too short for n = 3; with b first n is 2, and the third value
    // of a is ignored.
    const int32_t n = order.empty() ? 0 : static_cast<int32_t>(given[order[0]].values.size());
    // An insert may start at `rows`, which adds behind the last row. An append does not look at
    // start at all.
    if (setType == 0 && (start < 0 || start > rows))
        return false;
    // The whole range must exist already, so an update never lengthens a column. The sum is taken
    // in 64 bits so that it can't overflow.
    if ((setType == 2 || setType == 3) && (start < 0 || start + static_cast<int64_t>(n) > rows))
        return false;
    // A removal takes only the row count from its records, so their other lengths and types don't
    // matter. For the rest a shorter record is refused; a longer one is accepted by insert and
    // update, but not by append.
    for (int c : order) {
        if (setType == 3)
            continue;
        const auto count = static_cast<int32_t>(given[c].values.size());
        if (count < n || (setType == 1 && count != n))
            return false;
        // The data type counts only when there are rows to write: an empty record of DT_LONG is
        // not refused for its type.
        if (n > 0 && given[c].type != DT_DOUBLE)
            return false;
    }
    // With one column missing, the two columns would end up with different lengths.
    if ((setType == 0 || setType == 1) && (!given[0].present || !given[1].present))
        return false;
    // Writing no rows is accepted and changes nothing, but only after the checks above: an empty
    // insert at a start past the end is still refused.
    if (n == 0)
        return true;
    for (int c = 0; c < 2; ++c) {
        std::vector<double> &column = model[c];
        const std::vector<double> &values = given[c].values;
        switch (setType) {
        case 0: column.insert(column.begin() + start, values.begin(), values.begin() + n); break;
        case 1: column.insert(column.end(), values.begin(), values.begin() + n); break;
        case 2:
            if (given[c].present)
                std::copy(values.begin(), values.begin() + n, column.begin() + start);
            break;
        // Rows go from both columns, even when a record names only one of them.
        default: column.erase(column.begin() + start, column.begin() + start + n);
        }
    }
    return true;
}

// Compares the outcome of the call with the model's verdict. The error state must have been reset
// before the call, or a report left by an earlier refusal would pass for one of this write.
void expect(bool done, bool accepted, const std::string &what)
{
    if (!done)
        FUZZ_CHECK(ERR_GetLast() != ERR_NO_LAST_CODE, what + ": refused without a report");
    FUZZ_CHECK(done == accepted, what + (done ? ": accepted, the model refuses" : ": refused: ") +
                                     (done ? std::string() : fuzz::take(ERR_GetLastParameter())));
}

// One write from the input through the matrix.
void write(fuzz::Input &input, InstanceElement *s, ValueMatrix *matrix)
{
    const uint8_t operation = input.option() % 5;
    const auto rows = static_cast<int32_t>(g_model[0].size());
    const uint8_t startByte = input.option();
    // With the top bit set the start is negative, -128 to -1. Otherwise it runs from 0 to rows +
    // 1: with 3 rows, 3 is the end, where an insert is still accepted, and 4 is just past it.
    const int32_t start = (startByte & 0x80) ? static_cast<int8_t>(startByte) : startByte % (rows + 2);
    const int32_t n = input.option() % 5;
    const uint8_t shape = input.option();
    // The expected result is built on a copy. If the write must be refused the copy stays as it
    // was, and check_session() then proves that the refusal changed nothing.
    std::vector<double> model[2] = {g_model[0], g_model[1]};
    std::string what = "operation " + std::to_string(operation) + " start " + std::to_string(start) + " n " +
                       std::to_string(n) + " shape " + std::to_string(shape);
    ERR_Reset();
    if (operation == 4) {
        // Points of named columns: the names must cover every column.
        std::vector<const char *> chosen;
        // Bits 0 and 1 choose a and b; bit 2 adds "c", a column the submatrix doesn't have.
        for (int bit = 0; bit < 3; ++bit)
            if (shape & (1 << bit))
                chosen.push_back(bit == 2 ? "c" : kNames[bit]);
        StringList *names = chosen.empty() ? nullptr : StringListCreate(static_cast<int32_t>(chosen.size()));
        for (size_t i = 0; names && i < chosen.size(); ++i)
            names->stream[i] = strdup(chosen[i]);
        // Exactly a and b must be named, and at least one row: unlike a removal by records, a
        // count of 0 is refused here.
        const bool accepted = (shape & 7) == 3 && start >= 0 && start < rows && n >= 1 && start + n <= rows;
        const ivbool done = ValueMatrix_RemoveValueMeaPoint(matrix, names, start, n);
        StringListDelete(names);
        if (accepted)
            for (auto &column : model)
                column.erase(column.begin() + start, column.begin() + start + n);
        expect(done, accepted, what);
    } else {
        // Records: which are given and in which order, their lengths (n, or
        // one more or less) and data types.
        Given given[2];
        std::vector<int> order;
        for (int c = 0; c < 2; ++c) {
            given[c].present = (shape >> c) & 1;
            const int32_t length = (shape >> (2 + 2 * c)) & 3;  // 0, 1: n; 2: n + 1; 3: n - 1
            const int32_t count = length == 2 ? n + 1 : length == 3 ? (n > 0 ? n - 1 : 0) : n;
            // The top two bits pick the record of the wrong type: 1 makes a DT_LONG, 2 makes b,
            // while 0 and 3 leave both as doubles.
            given[c].type = ((shape >> 6) & 3) == c + 1 ? DT_LONG : DT_DOUBLE;
            // Doubles get a half added, so a byte 7 becomes 7.5 and a loss of the fraction on the
            // way would show. DT_LONG values stay whole for the cast in record(). The bytes are
            // taken for absent records too.
            for (int32_t i = 0; i < count; ++i)
                given[c].values.push_back(input.option() + 0.5 * (given[c].type == DT_DOUBLE));
            if (given[c].present)
                order.push_back(c);
        }
        // Both bits set also mean that b has n - 1 values, so the shorter record comes first.
        // Shape 0x33 with n = 3 gives b two values and a three; in the order b, a an insert adds
        // two rows, while an append is refused for the unequal lengths.
        if ((shape & 0x30) == 0x30 && order.size() == 2)
            std::swap(order[0], order[1]);
        // No records: no stream at all, which is refused.
        NameValueSeqUnitStream *stream =
            order.empty() ? nullptr : NameValueSeqUnitStreamCreate(static_cast<int32_t>(order.size()));
        FUZZ_CHECK(order.empty() || stream != nullptr, "stream");
        for (size_t i = 0; i < order.size(); ++i)
            stream->stream[i] = record(kNames[order[i]], given[order[i]].type, given[order[i]].values);
        // apply_set() reads the first entry of the order, so an empty order must be ruled out
        // before the call.
        const bool accepted = !order.empty() && apply_set(operation, start, order, given, model);
        const ivbool done = ValueMatrix_SetValue(matrix, operation, start, stream);
        NameValueSeqUnitStreamDelete(stream);
        expect(done, accepted, what);
    }
    g_model[0] = model[0];
    g_model[1] = model[1];
    check_session(s, matrix, what.c_str());
}

}  // namespace

// The store, the session and g_model live on from one input to the next, so each input starts from
// the rows the last one left. Its writes share one transaction, and the session opened for the
// final check serves the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 256)
        return 0;
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz::Input input(data, size);
    FUZZ_CHECK(AoSession_StartTransaction(g_session), "no transaction");
    InstanceElement *s = submatrix();
    ValueMatrix *matrix = matrix_of(s);
    // The limit is tested once per input, before its writes. Each of the four can add up to 5 rows
    // (n = 4 and both records one longer), so the matrix may reach 44 rows.
    if (g_model[0].size() > 24) {
        // Back to three rows, through the matrix as well.
        const auto n = static_cast<int32_t>(g_model[0].size() - 3);
        NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(1);
        // Only the number of values matters for a removal, not the zeros. With 27 rows, n is 24
        // and rows 3 to 26 go, which leaves the first three.
        stream->stream[0] = record("a", DT_DOUBLE, std::vector<double>(static_cast<size_t>(n), 0));
        FUZZ_CHECK(ValueMatrix_SetValue(matrix, 3, 3, stream), "rows not removed");
        NameValueSeqUnitStreamDelete(stream);
        for (auto &column : g_model)
            column.resize(3);
        check_session(s, matrix, "shortened");
    }
    // Every write takes at least four bytes: operation, start, count and shape. Five bytes thus
    // give two writes, and an empty input gives none but still commits and reopens.
    for (size_t i = 0; i < 4 && i * 4 < size; ++i)
        write(input, s, matrix);
    // The matrix and the instance belong to the session that is closed below, so they are deleted
    // first and fetched anew from the next one.
    ValueMatrix_Delete(matrix);
    InstanceElement_Delete(s);
    FUZZ_CHECK(AoSession_CommitTransaction(g_session), "not committed: " + fuzz::take(ERR_GetLastParameter()));

    // The store as a new service reads it.
    close_session();
    open_session();
    s = submatrix();
    matrix = matrix_of(s);
    check_matrix(matrix, "after reopening");
    // The stored attribute is compared separately, since check_matrix() looks only at the matrix's
    // own row count and values.
    FUZZ_CHECK(number_of_rows(s) == static_cast<int64_t>(g_model[0].size()), "stored number_of_rows");
    ValueMatrix_Delete(matrix);
    InstanceElement_Delete(s);
    return 0;
}
