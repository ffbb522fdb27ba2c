// Large measurements and large result sets through the API library, each
// job beside the program a user would write on SQLite instead, in one run:
//
//   FirstPage/<rows>   ApplElemAccess_GetInstances of 3 columns with
//                      how_many 1,000 on <rows> instances, beside the same
//                      SELECT with LIMIT 1000 (the rows read into vectors);
//   Append/<rows>      <rows> rows of 3 DT_DOUBLE columns appended in
//                      portions of 100,000 (ValueMatrix_SetValue APPEND,
//                      each portion committed), beside the same bytes
//                      written as blobs with a prepared INSERT (each portion
//                      committed);
//   Insert/<rows>      ApplElemAccess_InsertInstances of <rows> rows of an
//                      element of an id and five columns (a name, two
//                      doubles, two longs) without an open transaction
//                      (the call's own, committed), beside the same rows by
//                      one prepared INSERT in one transaction; the values
//                      made beforehand on both sides;
//   FirstRead/<rows>   the three DT_DOUBLE columns of a submatrix of <rows>
//                      rows (made once per row count by appends in
//                      portions) read whole, one ValueMatrix_GetValueVector
//                      each, all three results kept until the end, beside
//                      the same bytes read from blobs (portions of 100,000
//                      values, as the blob writer stores them) into three
//                      vectors;
//   JavaRead/<rows>    the same read from Java (ValueMatrix.getValueVector
//                      through the binding, a Java program of its own run
//                      with the virtual machine's defaults), beside the C
//                      read of FirstRead: the ratio is Java over C.
//
// Every job runs in a process of its own (this program started again with
// "--job"), so that its peak memory is its own high-water mark (ru_maxrss
// of the finished process); the set-up of a job (the store made, the
// session opened) is not timed but is in its peak.  The two sides of a pair
// run one after the other, alternating which goes first.  Counters per
// pair: the API's and the peer's CPU seconds (user and system of the timed
// part, which the machine's other load disturbs less than wall time) and
// wall seconds, their ratios, and both peaks in MB with their ratio; each
// the median over the repetitions.  The benchmark's own time is the API's
// wall time.
#include "bench_support.h"

#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_measurement.h"
#include "varnek_name_value.h"
#include "varnek_query_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"
#include "varnek_value_matrix.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Also the size that first_page_sqlite checks its row count against, while its SELECT spells the
// same 1000 as a literal. Change both together, or the SQLite side fails its check.
constexpr int32_t kPage = 1000;
// The append and blob loops step by this amount until they reach the row count, so row counts have
// to be multiples of it. 1,000,000 rows make 10 portions; 250,000 would write 300,000 and fail the
// row count check in append_api. One column of a portion is 800,000 bytes of doubles.
constexpr int32_t kPortion = 100'000;

// Set in main before the benchmarks run and used by run_job for its exec. A job process exits
// before main reaches that assignment, so a job cannot start jobs of its own.
std::string self_path;

// ---- the job processes ------------------------------------------------------------

double cpu_now()
{
    timespec t{};
    // The process clock counts user and system time of the whole process, threads included, but
    // not time spent waiting, for example on the disk.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_now()
{
    timespec t{};
    // The monotonic clock is not moved by changes to the system's time of day, so the difference
    // of two readings is a valid duration.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The timed part of a job: started, then stopped with its figures written
// for the parent.
struct Timed {
    // Constructing the object starts the timing, since both members read their clocks as
    // initializers. Declare it after the set-up, directly before the first measured call.
    double cpu = cpu_now();
    double wall = wall_now();
    // Ends the timed part and sends the line "cpu wall" that run_job parses with sscanf. Work
    // after this call stays out of both times but still counts in the job's peak memory.
    // std::to_string writes six decimals, so the figures resolve to a microsecond.
    void stop(int fd)
    {
        // Both clocks are read before the text is built and written, which keeps the reporting out
        // of the figures.
        const double c = cpu_now() - cpu;
        const double w = wall_now() - wall;
        const std::string line = std::to_string(c) + " " + std::to_string(w) + "\n";
        if (write(fd, line.data(), line.size()) < 0)
            _exit(3);
    }
};

// Ends the job with a non-zero status, which run_job turns into its failure mark. The code and
// parameter printed are the API library's last error; for a SQLite step the text in what is the
// part that tells where it stopped. _exit skips destructors and exit handlers, so nothing is
// flushed or closed here.
[[noreturn]] void fail(const char *what)
{
    char *parameter = ERR_GetLastParameter();
    std::fprintf(stderr, "%s failed: %x %s\n", what, static_cast<unsigned>(ERR_GetLast()), parameter ? parameter : "");
    _exit(2);
}

// What one job reports: the two times come through the pipe, the peak from the kernel's accounting
// of the finished process. A cpu of -1 marks a failed job, which callers test with cpu < 0.
struct Figures {
    double cpu = 0;
    double wall = 0;
    double peak_mb = 0;
};

// Runs this program as "--job <name> <rows> <folder>" and gives its figures.
Figures run_job(const std::string &name, int64_t rows, const std::string &folder)
{
    // The child writes its figures to fds[1] and the parent reads them from fds[0]. The pipe is
    // made without close-on-exec, so the write end stays open across the exec below.
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The program started by exec shares no variables with this one, so the descriptor travels
        // as a decimal argument and main turns it back into a number.
        const std::string fd = std::to_string(fds[1]);
        const std::string count = std::to_string(rows);
        execl(self_path.c_str(), self_path.c_str(), "--job", name.c_str(), count.c_str(), folder.c_str(), fd.c_str(),
              static_cast<char *>(nullptr));
        // Reached only when execl fails, as a successful exec does not return. The status is
        // non-zero, so the parent counts the job as failed.
        _exit(127);
    }
    // The parent must give up its own write end. With it open, the read loop below would never see
    // the end of the data, even after the child has finished.
    close(fds[1]);
    std::string text;
    char buffer[128];
    // Reads until the child's end of the pipe is closed, which collects the line however it is
    // split. A job that fails before stop() leaves the text empty.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, because it also fills in the resource usage of exactly this
    // child. getrusage for children would give the largest peak of all finished children, so a
    // small job would show the peak of a larger one before it.
    wait4(pid, &status, 0, &usage);
    Figures f;
    // A job counts as good when it exited normally with status 0 and sent two numbers. A job that
    // crashed after writing its line is still rejected by the status.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%lf %lf", &f.cpu, &f.wall) != 2)
        f.cpu = f.wall = -1;
    // Linux gives ru_maxrss in units of 1024 bytes, so this yields MB of 1024 * 1024 bytes:
    // 204,800 becomes 200. The peak is filled in for failed jobs too.
    f.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return f;
}

// Takes its vector by value, so the sort leaves the caller's order alone. For an even count it
// gives the upper of the two middle values: 1, 2, 3, 4 gives v[2] = 3. With 5 repetitions it is
// the third smallest.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs the API job and its peer once per iteration, alternating their
// order, and reports the medians side by side.
void pair(benchmark::State &state, const char *api, const char *peer, const std::string &folder)
{
    // The row count is the argument registered with Arg(). The folder must already fit it: the
    // first-page and read jobs expect a finished store there, while the append and insert jobs
    // make their own folders below it.
    const int64_t rows = state.range(0);
    std::vector<double> cpu, wall, peerCpu, peerWall, peak, peerPeak;
    // Whoever runs second may find a warmer file cache or a busier disk, and alternating spreads
    // that over both sides. With an odd number of repetitions the API side goes first once more:
    // three times out of five.
    bool apiFirst = true;
    for (auto _ : state) {
        Figures a, p;
        if (apiFirst) {
            a = run_job(api, rows, folder);
            p = run_job(peer, rows, folder);
        } else {
            p = run_job(peer, rows, folder);
            a = run_job(api, rows, folder);
        }
        apiFirst = !apiFirst;
        // One failed side ends the whole pair, since a median over half a pair would compare
        // nothing. The counters below are then not set.
        if (a.cpu < 0 || p.cpu < 0) {
            state.SkipWithError("a job failed");
            return;
        }
        // The benchmarks are registered with UseManualTime, so this is the time the library
        // reports. The start of the processes and their set-up stay out of it.
        state.SetIterationTime(a.wall);
        cpu.push_back(a.cpu);
        wall.push_back(a.wall);
        peak.push_back(a.peak_mb);
        peerCpu.push_back(p.cpu);
        peerWall.push_back(p.wall);
        peerPeak.push_back(p.peak_mb);
    }
    state.counters["api_cpu_s"] = median(cpu);
    state.counters["peer_cpu_s"] = median(peerCpu);
    // A ratio of two medians, not the median of the ratios per repetition. API times of 0.2, 0.4
    // and 0.3 against peer times of 0.1, 0.1 and 0.2 give 0.3 / 0.1 = 3. The lower bound of 1e-9
    // keeps a peer time of zero from dividing by zero.
    state.counters["cpu_ratio"] = median(cpu) / std::max(median(peerCpu), 1e-9);
    state.counters["api_wall_s"] = median(wall);
    state.counters["peer_wall_s"] = median(peerWall);
    state.counters["wall_ratio"] = median(wall) / std::max(median(peerWall), 1e-9);
    state.counters["api_peak_MB"] = median(peak);
    state.counters["peer_peak_MB"] = median(peerPeak);
    state.counters["peak_ratio"] = median(peak) / std::max(median(peerPeak), 1e-9);
}

// ---- stores and sessions ----------------------------------------------------------

void write_catalog(const std::string &catalog, const std::string &store)
{
    // The stream is a temporary, so the file is flushed and closed when this statement ends and a
    // session can read it directly afterwards. The section name "Store" is the service name that
    // Session asks for.
    std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                           << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = " << store
                           << "\nOPENMODE = w\nRUN_SINGLETHREADED = yes\nIGNORE_SECURITY = yes\n";
}

// A session on the store of the folder, as a client opens one.
struct Session {
    // There is no destructor, so leaving the scope closes nothing. The measuring jobs leave that
    // to the end of their process; make_read_store, which goes on working after its session,
    // closes it by hand.
    AsamC *keeper = nullptr;
    AoSession *session = nullptr;

    explicit Session(const std::string &folder)
    {
        const std::string catalog = folder + "/catalog.ini";
        // The driver table is handed over directly here, before the service is made from the same
        // catalog, so the catalog of the C jobs names no driver directory. The Java program's
        // catalog does.
        keeper = AC_Create(catalog.c_str());
        if (!keeper || !AC_SetDriver(keeper, odsqlite_driver_table()))
            fail("the driver");
        AoService *service = AoService_Create(("INIFILE=" + catalog).c_str());
        // Each step runs only if the one before gave an object, so the single test of the session
        // below catches a failure in any of the three.
        AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench") : nullptr;
        if (!session)
            fail("the session");
    }
};

// -- first page

constexpr const char *kQueryModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute size type long
  attribute ratio type double
)";

// The folder of the stores: SCALE_BENCH_FOLDER when set (kept, so that a
// job can be run alone, e.g. under a profiler, with "--job <name> <rows>
// <folder> 1"), else a temporary one removed at exit.
std::string base_folder()
{
    const char *given = std::getenv("SCALE_BENCH_FOLDER");
    // A variable that is set but empty counts as not set; otherwise the job folders would be made
    // directly under the root directory.
    return given && *given ? std::string(given) : bench::work_folder("scale-bench").string();
}

// The store of the query jobs: <rows> tests, made once per row count.
std::string query_folder(int64_t rows)
{
    const std::string folder = base_folder() + "/query" + std::to_string(rows);
    // The catalog is written last, after the table is filled, so its presence marks a finished
    // store. With a kept folder, later runs reuse it.
    if (std::filesystem::exists(folder + "/catalog.ini"))
        return folder;
    std::filesystem::create_directories(folder);
    const std::string store = folder + "/store.sqlite";
    odsqlite::write_store(odsqlite::parse_description(kQueryModel, "bench model"), store, true,
                          odsqlite::parse_instances("instances Environment\n  row 1 name=bench\n"));
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(store.c_str(), &db) == SQLITE_OK;
    // The rows are made inside SQLite, not through the API, as this is set-up. The recursive query
    // counts x from 1 to rows: row 1500 gets the name test1500, size 500 and ratio 1500 / 7.0,
    // about 214.29. The 7.0 makes it a division of reals; a plain 7 would cut off the fraction.
    const std::string fill = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                             std::to_string(rows) +
                             ") INSERT INTO \"TEST\" (\"ID\", \"name\", \"size\", \"ratio\") SELECT x, 'test' || x, "
                             "x % 1000, x / 7.0 FROM c";
    // One INSERT outside a transaction is a transaction of its own, so a million rows cost one
    // commit and an interrupted fill leaves the table without them.
    ok = ok && sqlite3_exec(db, fill.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!ok)
        std::abort();
    write_catalog(folder + "/catalog.ini", store);
    return folder;
}

void first_page_api(const std::string &folder, int fd)
{
    // Opened before the timer, so the timed part covers the query and the release of its result,
    // not the log-on or the reading of the model.
    Session s(folder);
    ApplElemAccess *access = AoSession_GetApplElemAccess(s.session);
    // The 5 is the id of the element Test in kQueryModel. The three names point at this one
    // variable, so it has to outlive the query.
    T_LONGLONG aid{5, 0};
    AIDName names[3] = {
        {&aid, const_cast<char *>("name")}, {&aid, const_cast<char *>("size")}, {&aid, const_cast<char *>("ratio")}};
    AIDNameUnitId items[3] = {{&names[0], nullptr}, {&names[1], nullptr}, {&names[2], nullptr}};
    AIDNameUnitIdSequence seq{3, items};
    // Zero-initialized, so apart from the selected columns the query has no condition, order or
    // grouping set.
    QueryStructure q{};
    q.anuSeq = &seq;
    Timed timed;
    ElemResultSetSequence *result = access ? ApplElemAccess_GetInstances(access, &q, kPage) : nullptr;
    if (!result || result->sequence[0].attrValues.count != 3)
        fail("the query");
    // The table has more rows than the page, so a column can come with an iterator for the rest.
    // It is deleted here, ahead of the result itself, and inside the timed part.
    for (int32_t c = 0; c < 3; ++c)
        if (NameValueUnitIdIterator *rest = result->sequence[0].attrValues.sequence[c].rest)
            NameValueUnitIdIterator_Delete(rest);
    ElemResultSetSequenceDelete(result);
    timed.stop(fd);
}

void first_page_sqlite(const std::string &folder, int fd)
{
    sqlite3 *db = nullptr;
    // Opening is set-up, as the session is on the API side; preparing the statement falls in the
    // timed part.
    if (sqlite3_open_v2((folder + "/store.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("the store");
    Timed timed;
    sqlite3_stmt *stmt = nullptr;
    // ORDER BY on the id makes the page the same rows in each run. The limit has to equal kPage,
    // which the check after the loop compares with.
    sqlite3_prepare_v2(db, "SELECT \"name\", \"size\", \"ratio\" FROM \"TEST\" ORDER BY \"ID\" LIMIT 1000", -1, &stmt,
                       nullptr);
    std::vector<std::string> names;
    std::vector<int32_t> sizes;
    std::vector<double> ratios;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // SQLite's text pointer is valid only until the next step, so the characters are copied
        // into a string of the vector's own.
        names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sizes.push_back(sqlite3_column_int(stmt, 1));
        ratios.push_back(sqlite3_column_double(stmt, 2));
    }
    sqlite3_finalize(stmt);
    if (names.size() != static_cast<size_t>(kPage))
        fail("the select");
    timed.stop(fd);
    sqlite3_close(db);
}

// -- append

constexpr const char *kMeasurementModel = R"(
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

// One submatrix of three columns of doubles, one point each.
constexpr const char *kMeasurementInstances = R"(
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
  row 1 name=grow number_of_rows=1 measurement=1
instances Column
  row 1 name=x independent=1 sequence_representation=0 raw_datatype=7 values=0 submatrix=1 measurement_quantity=1
  row 2 name=y independent=0 sequence_representation=0 raw_datatype=7 values=0 submatrix=1 measurement_quantity=2
  row 3 name=z independent=0 sequence_representation=0 raw_datatype=7 values=0 submatrix=1 measurement_quantity=3
)";

// A fresh folder of the job with its store.
std::string fresh_folder(const std::string &parent, const char *what)
{
    // mkdtemp replaces the six X in place with a unique ending and creates the directory, so it
    // needs the string's writable buffer. Each repetition thus gets a folder and store of its own,
    // and no append starts on a matrix that an earlier run has grown.
    std::string pattern = parent + "/" + what + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("the folder");
    return pattern;
}

// One portion of the three columns, each its own record.
NameValueSeqUnitStream *portion(double from)
{
    // Makes the stream that ValueMatrix_SetValue takes. The names x, y and z must match the
    // columns in kMeasurementInstances. The caller deletes the stream.
    NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(3);
    const char *names[] = {"x", "y", "z"};
    for (int c = 0; c < 3; ++c) {
        auto *array = static_cast<double *>(std::malloc(static_cast<size_t>(kPortion) * sizeof(double)));
        // Column c holds from + i + c: with from = 1, x runs from 1 to 100,000, y from 2 to
        // 100,001 and z from 3 to 100,002. make_read_store writes its blobs with the same formula.
        for (int32_t i = 0; i < kPortion; ++i)
            array[i] = from + i + c;
        TS_UnionSeq *u = TS_UnionSeq_Create();
        TS_UnionSeq_SetDataType(u, DT_DOUBLE);
        TS_UnionSeq_SetArray(u, array, kPortion);
        TS_ValueSeq *seq = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(seq, u);
        // The local handle is given up once the sequence has the union, and likewise the sequence
        // once the record has it. What remains hangs on the stream, so the caller has one thing to
        // delete.
        TS_UnionSeq_Delete(u);
        NameValueSeqUnit *record = NameValueSeqUnit_Create();
        NameValueSeqUnit_SetName(record, names[c]);
        NameValueSeqUnit_SetValue(record, seq);
        TS_ValueSeq_Delete(seq);
        stream->stream[c] = record;
    }
    return stream;
}

void append_api(int64_t rows, const std::string &parent, int fd)
{
    const std::string folder = fresh_folder(parent, "append-api");
    const std::string store = folder + "/store.sqlite";
    odsqlite::write_store(odsqlite::parse_description(kMeasurementModel), store, true,
                          odsqlite::parse_instances(kMeasurementInstances, "bench"));
    write_catalog(folder + "/catalog.ini", store);
    Session s(folder);
    ApplicationStructure *structure = AoSession_GetApplicationStructure(s.session);
    ApplicationElement *sub = structure ? ApplicationStructure_GetElementByName(structure, "Sub") : nullptr;
    // Row 1 of Sub in kMeasurementInstances, the submatrix "grow" with its one starting point per
    // column.
    const T_LONGLONG id{1, 0};
    InstanceElement *submatrix = sub ? ApplicationElement_GetInstanceById(sub, &id) : nullptr;
    ValueMatrix *matrix = submatrix ? SubMatrix_GetValueMatrix(submatrix) : nullptr;
    if (!matrix)
        fail("the matrix");
    // Built once before the timer and appended again in each round, so making the values is not
    // measured. The portions therefore repeat the same values.
    NameValueSeqUnitStream *values = portion(1);
    Timed timed;
    for (int64_t done = 0; done < rows; done += kPortion) {
        // The three calls run in this order and stop at the first that fails. Each portion has its
        // own transaction, as on the blob side: 1,000,000 rows make 10 commits on both.
        if (!AoSession_StartTransaction(s.session) || !ValueMatrix_SetValue(matrix, 1, 0, values) ||
            !AoSession_CommitTransaction(s.session))
            fail("an append");
    }
    // One more than the rows appended, because the store starts with one point: 1,000,000 rows
    // give 1,000,001. The check is inside the timed part.
    if (ValueMatrix_GetRowCount(matrix) != rows + 1)
        fail("the row count");
    timed.stop(fd);
    NameValueSeqUnitStreamDelete(values);
}

void append_blobs(int64_t rows, const std::string &parent, int fd)
{
    const std::string folder = fresh_folder(parent, "append-blobs");
    sqlite3 *db = nullptr;
    // The table is made before the timer, just as the API side's store is. The key (COL, SEQ) lets
    // read_blobs fetch one column's portions in order.
    if (sqlite3_open((folder + "/blobs.sqlite").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE VAL (COL INTEGER, SEQ INTEGER, DATA BLOB, PRIMARY KEY (COL, SEQ))", nullptr,
                     nullptr, nullptr) != SQLITE_OK)
        fail("the blob store");
    // One array serves all three columns and all portions. The amount of data equals the API
    // side's, though y and z get the values of x.
    std::vector<double> values(static_cast<size_t>(kPortion));
    for (int32_t i = 0; i < kPortion; ++i)
        values[static_cast<size_t>(i)] = 1 + i;
    Timed timed;
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO VAL (COL, SEQ, DATA) VALUES (?, ?, ?)", -1, &insert, nullptr);
    int64_t seq = 0;
    // seq numbers the portions from 0. For 1,000,000 rows the table ends with 10 portions of 3
    // columns, 30 blobs of 800,000 bytes.
    for (int64_t done = 0; done < rows; done += kPortion, ++seq) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int c = 0; c < 3; ++c) {
            sqlite3_bind_int(insert, 1, c);
            sqlite3_bind_int64(insert, 2, seq);
            // SQLITE_STATIC makes SQLite read the array in place without copying it. That holds
            // only while the array stays alive and unchanged until the step is done, which it does
            // here.
            sqlite3_bind_blob(insert, 3, values.data(), static_cast<int>(values.size() * sizeof(double)),
                              SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                fail("a blob");
            // A statement has to be reset before new values can be bound to it. Resetting keeps
            // the old bindings, and all three are replaced in the next round.
            sqlite3_reset(insert);
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("a commit");
    }
    sqlite3_finalize(insert);
    timed.stop(fd);
    sqlite3_close(db);
}

// -- bulk insert

constexpr const char *kInsertModel = R"(
element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Item base AoAny id 5 table ITEM
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute value type double
  attribute count type long
  attribute weight type long
  attribute ratio type double
)";

// Row i's values, the same on both sides.
std::string item_name(int64_t i)
{
    char name[32];
    // Pads to at least seven digits: 42 gives item0000042. Larger numbers simply get longer, and
    // even the longest 64-bit value fits the 32 bytes.
    std::snprintf(name, sizeof name, "item%07lld", static_cast<long long>(i));
    return name;
}
double item_value(int64_t i) { return static_cast<double>(i) * 0.5; }
// Runs from 0 to 999 and starts again: row 1500 gets 500.
int32_t item_count(int64_t i) { return static_cast<int32_t>(i % 1000); }
// The product fits 32 bits up to i = 715,827,882; the 100,000 rows used here end at 299,997.
int32_t item_weight(int64_t i) { return static_cast<int32_t>(i * 3); }
double item_ratio(int64_t i) { return static_cast<double>(i) / 7.0; }

// A fresh folder with an empty store of the insert model.
std::string insert_store(const std::string &parent, const char *what)
{
    const std::string folder = fresh_folder(parent, what);
    // Both sides start from the same empty ITEM table, so a difference in the figures does not
    // come from the table's definition. The peer simply leaves the catalog unused.
    odsqlite::write_store(odsqlite::parse_description(kInsertModel), folder + "/store.sqlite", true,
                          odsqlite::parse_instances("instances Env\n  row 1 name=bench\n"));
    write_catalog(folder + "/catalog.ini", folder + "/store.sqlite");
    return folder;
}

// One column of the rows as the API takes them.
template <typename Fill>
TS_ValueSeq *insert_column(int32_t type, int32_t rows, Fill fill)
{
    TS_UnionSeq *u = TS_UnionSeq_Create();
    // The data type is set before the array is created, and the array gets its full length at
    // once; fill then sets the elements by index. fill reports success as a non-zero value, like
    // the calls it wraps.
    if (!u || !TS_UnionSeq_SetDataType(u, type) || !TS_UnionSeq_CreateArray(u, rows))
        fail("a column");
    for (int32_t i = 0; i < rows; ++i)
        if (!fill(u, i))
            fail("a column value");
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_ValueSeq_SetUnion(seq, u);
    TS_UnionSeq_Delete(u);
    return seq;
}

void insert_api(int64_t rows, const std::string &parent, int fd)
{
    const std::string folder = insert_store(parent, "insert-api");
    Session s(folder);
    ApplElemAccess *access = AoSession_GetApplElemAccess(s.session);
    if (!access)
        fail("the access");
    // The API takes its counts as 32-bit values, so the row count must fit one.
    const auto n = static_cast<int32_t>(rows);
    // The columns are filled before the timer, as the vectors of insert_sqlite are. They stay in
    // memory during the insert and so count in the peak.
    TS_ValueSeq *columns[5] = {insert_column(DT_STRING, n,
                                             [](TS_UnionSeq *u, int32_t i) {
                                                 // A string element is passed as the character
                                                 // pointer itself, whereas the numeric columns pass
                                                 // the address of a value whose C++ type must match
                                                 // the declared data type.
                                                 return TS_UnionSeq_SetArrayElement(u, i, item_name(i).c_str());
                                             }),
                               insert_column(DT_DOUBLE, n,
                                             [](TS_UnionSeq *u, int32_t i) {
                                                 const double v = item_value(i);
                                                 return TS_UnionSeq_SetArrayElement(u, i, &v);
                                             }),
                               insert_column(DT_LONG, n,
                                             [](TS_UnionSeq *u, int32_t i) {
                                                 const int32_t v = item_count(i);
                                                 return TS_UnionSeq_SetArrayElement(u, i, &v);
                                             }),
                               insert_column(DT_LONG, n,
                                             [](TS_UnionSeq *u, int32_t i) {
                                                 const int32_t v = item_weight(i);
                                                 return TS_UnionSeq_SetArrayElement(u, i, &v);
                                             }),
                               insert_column(DT_DOUBLE, n, [](TS_UnionSeq *u, int32_t i) {
                                   const double v = item_ratio(i);
                                   return TS_UnionSeq_SetArrayElement(u, i, &v);
                               })};
    // The 5 is the id of the element Item in kInsertModel.
    T_LONGLONG aid{5, 0};
    T_LONGLONG unit{0, 0};
    const char *names[5] = {"name", "value", "count", "weight", "ratio"};
    // The records point into this array, and its entries at aid, so all of them have to stay in
    // scope until the insert has returned.
    AIDName attrs[5];
    AIDNameValueSeqUnitId records[5];
    for (int c = 0; c < 5; ++c) {
        attrs[c] = AIDName{&aid, const_cast<char *>(names[c])};
        records[c] = AIDNameValueSeqUnitId{&attrs[c], &unit, columns[c]};
    }
    const AIDNameValueSeqUnitIdSequence values{5, records};
    Timed timed;
    // No id column is passed, so the ids are given out by the call and come back in its result.
    // The count check makes sure that there is one for each row.
    ElemIdSequence *ids = ApplElemAccess_InsertInstances(access, &values);
    if (!ids || ids->count != n)
        fail("the insert");
    ElemIdSequenceDelete(ids);
    timed.stop(fd);
    for (TS_ValueSeq *column : columns)
        TS_ValueSeq_Delete(column);
}

void insert_sqlite(int64_t rows, const std::string &parent, int fd)
{
    const std::string folder = insert_store(parent, "insert-sqlite");
    sqlite3 *db = nullptr;
    if (sqlite3_open((folder + "/store.sqlite").c_str(), &db) != SQLITE_OK)
        fail("the store");
    std::vector<std::string> names;
    std::vector<double> values, ratios;
    std::vector<int32_t> counts, weights;
    for (int64_t i = 0; i < rows; ++i) {
        // Kept in vectors until the end, both to leave the making of values out of the time and
        // because the text bindings below point into these strings.
        names.push_back(item_name(i));
        values.push_back(item_value(i));
        counts.push_back(item_count(i));
        weights.push_back(item_weight(i));
        ratios.push_back(item_ratio(i));
    }
    Timed timed;
    sqlite3_stmt *insert = nullptr;
    if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db,
                           "INSERT INTO \"ITEM\" (\"ID\", \"name\", \"value\", \"count\", \"weight\", "
                           "\"ratio\") VALUES (?, ?, ?, ?, ?, ?)",
                           -1, &insert, nullptr) != SQLITE_OK)
        fail("the insert");
    for (int64_t i = 0; i < rows; ++i) {
        const auto r = static_cast<size_t>(i);
        // The table starts empty, so the ids are simply 1 to rows; the API side leaves them to the
        // library.
        sqlite3_bind_int64(insert, 1, i + 1);
        // Bound without a copy: names is not changed after the timer starts, so the pointers stay
        // valid through each step.
        sqlite3_bind_text(insert, 2, names[r].c_str(), static_cast<int>(names[r].size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, values[r]);
        sqlite3_bind_int(insert, 4, counts[r]);
        sqlite3_bind_int(insert, 5, weights[r]);
        sqlite3_bind_double(insert, 6, ratios[r]);
        if (sqlite3_step(insert) != SQLITE_DONE)
            fail("a row");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // The commit is where the rows reach the database file for good, so it belongs to the timed
    // part, as it does inside the API's own call.
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("the commit");
    timed.stop(fd);
    sqlite3_close(db);
}

// -- first read of whole columns

// The submatrix of the append jobs grown to <rows> more rows, in a folder
// of its own, and the same bytes as blobs; made once per row count.
void make_read_store(int64_t rows, const std::string &folder, int fd)
{
    const std::string store = folder + "/store.sqlite";
    odsqlite::write_store(odsqlite::parse_description(kMeasurementModel), store, true,
                          odsqlite::parse_instances(kMeasurementInstances, "bench"));
    write_catalog(folder + "/catalog.ini", store);
    {
        Session s(folder);
        ApplicationStructure *structure = AoSession_GetApplicationStructure(s.session);
        ApplicationElement *sub = structure ? ApplicationStructure_GetElementByName(structure, "Sub") : nullptr;
        const T_LONGLONG id{1, 0};
        InstanceElement *submatrix = sub ? ApplicationElement_GetInstanceById(sub, &id) : nullptr;
        ValueMatrix *matrix = submatrix ? SubMatrix_GetValueMatrix(submatrix) : nullptr;
        if (!matrix)
            fail("the matrix");
        for (int64_t done = 0; done < rows; done += kPortion) {
            // Unlike in append_api the values go on from portion to portion: the second one starts
            // x at 100,000. The portion is built anew for each round and deleted after its commit.
            NameValueSeqUnitStream *values = portion(static_cast<double>(done));
            if (!AoSession_StartTransaction(s.session) || !ValueMatrix_SetValue(matrix, 1, 0, values) ||
                !AoSession_CommitTransaction(s.session))
                fail("an append");
            NameValueSeqUnitStreamDelete(values);
        }
        // This process goes on to write the blobs, so the session is closed by hand here rather
        // than at the end of the process.
        AoSession_Close(s.session);
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open((folder + "/blobs.sqlite").c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE VAL (COL INTEGER, SEQ INTEGER, DATA BLOB, PRIMARY KEY (COL, SEQ)); BEGIN",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("the blob store");
    std::vector<double> values(static_cast<size_t>(kPortion));
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO VAL (COL, SEQ, DATA) VALUES (?, ?, ?)", -1, &insert, nullptr);
    int64_t seq = 0;
    for (int64_t done = 0; done < rows; done += kPortion, ++seq) {
        for (int c = 0; c < 3; ++c) {
            // The same formula as portion(done), so both stores hold the same numbers. The blobs
            // lack the matrix's starting point: they have rows values per column, the matrix rows
            // + 1.
            for (int32_t i = 0; i < kPortion; ++i)
                values[static_cast<size_t>(i)] = static_cast<double>(done + i + c);
            sqlite3_bind_int(insert, 1, c);
            sqlite3_bind_int64(insert, 2, seq);
            sqlite3_bind_blob(insert, 3, values.data(), static_cast<int>(values.size() * sizeof(double)),
                              SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                fail("a blob");
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("a commit");
    sqlite3_close(db);
#ifdef SCALE_BENCH_JAVA
    // The Java program's catalog names the driver's folder: the binding's
    // kernel loads the driver as a client's does.
    std::ofstream(folder + "/catalog-java.ini")
        << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n\n[SERVICE Store]\n"
        << "DRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
        << "\nOPENMODE = w\nRUN_SINGLETHREADED = yes\nIGNORE_SECURITY = yes\n";
#endif
    // Sends a line with times near zero. run_job needs two numbers from any job and would
    // otherwise take this finished set-up for a failure.
    Timed().stop(fd);
}

std::string read_folder(int64_t rows)
{
    const std::string folder = base_folder() + "/read" + std::to_string(rows);
    // The blob file is created after the matrix has been filled and its session closed, so a
    // folder without it holds at most an unfinished matrix. That is removed and built anew below.
    if (std::filesystem::exists(folder + "/blobs.sqlite"))
        return folder;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Built in a job process of its own, so the library's session and its memory do not stay in
    // the benchmark process. Of the figures only the failure mark is used.
    if (run_job("read-store", rows, folder).cpu < 0)
        std::abort();
    return folder;
}

void read_api(int64_t rows, const std::string &folder, int fd)
{
    Session s(folder);
    ApplicationStructure *structure = AoSession_GetApplicationStructure(s.session);
    ApplicationElement *sub = structure ? ApplicationStructure_GetElementByName(structure, "Sub") : nullptr;
    const T_LONGLONG id{1, 0};
    InstanceElement *submatrix = sub ? ApplicationElement_GetInstanceById(sub, &id) : nullptr;
    ValueMatrix *matrix = submatrix ? SubMatrix_GetValueMatrix(submatrix) : nullptr;
    Column *columns[3] = {};
    const char *names[3] = {"x", "y", "z"};
    // With no matrix the loop is skipped and the test after it reports the failure.
    for (int c = 0; matrix && c < 3; ++c) {
        ObjectList *found = ValueMatrix_GetColumns(matrix, names[c]);
        // Takes the column only if the name matched exactly one. The extra reference keeps the
        // column valid after the list that delivered it is deleted.
        if (ObjectListGetCount(found) == 1 && (columns[c] = static_cast<Column *>(found->objects[0])))
            increaseRef(columns[c]);
        ObjectListDelete(found);
        if (!columns[c])
            fail("a column");
    }
    if (!matrix)
        fail("the matrix");
    // The results are kept until after the timer stops, so the peak holds all three columns
    // together, as the three vectors of read_blobs do.
    TS_ValueSeq *read[3] = {};
    Timed timed;
    // Start 0 and count 0 ask for the whole column. The length must be rows + 1, since the matrix
    // starts with one point before the appends.
    for (int c = 0; c < 3; ++c)
        if (!(read[c] = ValueMatrix_GetValueVector(matrix, columns[c], 0, 0)) ||
            TS_UnionSeq_GetLength(read[c]->u) != rows + 1)
            fail("a read");
    timed.stop(fd);
    for (int c = 0; c < 3; ++c)
        TS_ValueSeq_Delete(read[c]);
}

void read_blobs(int64_t rows, const std::string &folder, int fd)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((folder + "/blobs.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("the blob store");
    Timed timed;
    sqlite3_stmt *select = nullptr;
    // Without ORDER BY the portions could come in another order and the values of a column would
    // be out of sequence.
    sqlite3_prepare_v2(db, "SELECT DATA FROM VAL WHERE COL = ? ORDER BY SEQ", -1, &select, nullptr);
    std::vector<double> columns[3];
    for (int c = 0; c < 3; ++c) {
        // Reserving the full length avoids regrowing, which would copy the values and raise the
        // peak by holding the old and new buffers together. 10,000,000 rows take 80,000,000 bytes
        // per column.
        columns[c].reserve(static_cast<size_t>(rows));
        sqlite3_bind_int(select, 1, c);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // The pointer belongs to the statement and is valid until the next step or reset, so
            // the values are copied out at once. 800,000 bytes give n = 100,000.
            const auto *data = static_cast<const double *>(sqlite3_column_blob(select, 0));
            const auto n = static_cast<size_t>(sqlite3_column_bytes(select, 0)) / sizeof(double);
            columns[c].insert(columns[c].end(), data, data + n);
        }
        // Needed before the next column number can be bound.
        sqlite3_reset(select);
        if (columns[c].size() != static_cast<size_t>(rows))
            fail("the blobs");
    }
    sqlite3_finalize(select);
    timed.stop(fd);
    sqlite3_close(db);
}

#ifdef SCALE_BENCH_JAVA
// The Java program in place of this process, so that the job's peak is the
// virtual machine's.
void read_java(int64_t rows, const std::string &folder, int fd)
{
    const std::string classPath = SCALE_BENCH_CLASS_PATH;
    const std::string libraryPath = std::string("-Djava.library.path=") + SCALE_BENCH_JAVA_LIBRARY_DIR;
    const std::string catalog = folder + "/catalog-java.ini";
    // The Java program gets the matrix's length, which includes the starting point.
    const std::string count = std::to_string(rows + 1);
    const std::string out = std::to_string(fd);
    // The pipe's descriptor stays open across this exec as well, and its number goes along as the
    // last argument. The process keeps its id, so run_job waits for the virtual machine without
    // knowing of the change.
    execl(SCALE_BENCH_JAVA, SCALE_BENCH_JAVA, "-cp", classPath.c_str(), libraryPath.c_str(), "ReadColumns",
          catalog.c_str(), count.c_str(), out.c_str(), static_cast<char *>(nullptr));
    fail("the Java program");
}
#endif

// ---- the pairs --------------------------------------------------------------------

void FirstPage(benchmark::State &state)
{
    // The store is made, or found, before pair starts, so making it is in no job's time or peak.
    pair(state, "first-page-api", "first-page-sqlite", query_folder(state.range(0)));
}

void Append(benchmark::State &state) { pair(state, "append-api", "append-blobs", base_folder()); }

void FirstRead(benchmark::State &state) { pair(state, "read-api", "read-blobs", read_folder(state.range(0))); }

#ifdef SCALE_BENCH_JAVA
// The Java read takes the API's place in the pair: the api_ counters hold Java's figures and the
// peer_ counters those of the C read.
void JavaRead(benchmark::State &state) { pair(state, "read-java", "read-api", read_folder(state.range(0))); }
#endif

void Insert(benchmark::State &state) { pair(state, "insert-api", "insert-sqlite", base_folder()); }

BENCHMARK(FirstPage)->Arg(1'000'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
// Three repetitions instead of five, and each job writes a store of its own, so the disk space
// grows with the repetitions. Both row counts are multiples of kPortion.
BENCHMARK(Append)->Arg(1'000'000)->Arg(10'000'000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Insert)->Arg(100'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FirstRead)->Arg(1'000'000)->Arg(10'000'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
#ifdef SCALE_BENCH_JAVA
BENCHMARK(JavaRead)->Arg(10'000'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

// The names must match those given to pair and run_job. An unknown name returns 1, which becomes
// the exit status and so a failed job, not a silent zero.
int job(const std::string &name, int64_t rows, const std::string &folder, int fd)
{
    if (name == "first-page-api")
        first_page_api(folder, fd);
    else if (name == "first-page-sqlite")
        first_page_sqlite(folder, fd);
    else if (name == "append-api")
        append_api(rows, folder, fd);
    else if (name == "append-blobs")
        append_blobs(rows, folder, fd);
    else if (name == "insert-api")
        insert_api(rows, folder, fd);
    else if (name == "insert-sqlite")
        insert_sqlite(rows, folder, fd);
    else if (name == "read-store")
        make_read_store(rows, folder, fd);
    else if (name == "read-api")
        read_api(rows, folder, fd);
    else if (name == "read-blobs")
        read_blobs(rows, folder, fd);
#ifdef SCALE_BENCH_JAVA
    else if (name == "read-java")
        read_java(rows, folder, fd);
#endif
    else
        return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Six arguments are the program, --job, the name, the rows, the folder and the descriptor. The
    // test comes before the benchmark library sees the arguments. _exit leaves without running
    // exit handlers or static destructors, so a job does no clean-up that belongs to the parent.
    if (argc == 6 && std::strcmp(argv[1], "--job") == 0)
        _exit(job(argv[2], std::atoll(argv[3]), argv[4], std::atoi(argv[5])));
    char path[4096];
    // readlink does not end the text with a zero, so the string is built from the returned length.
    // Where the link cannot be read, argv[0] has to do, which execl takes as a path without
    // searching PATH.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    self_path = n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string(argv[0]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
