// The bulk insert of the element access through the SQLite driver beside a
// plain SQLite program inserting the same rows, in the same run.  The
// element: an id and five columns (a name, two doubles, two longs).
//
//   BulkInsert   ApplElemAccess_InsertInstances of n rows of the five
//                columns without an open transaction: the call's own
//                transaction, the instances made and pooled, ids drawn,
//                the commit through the driver (one store transaction);
//                the columns are made beforehand, the session opened on a
//                fresh store beforehand (both untimed);
//   PlainInsert  the same rows by one prepared INSERT in one transaction,
//                the values made beforehand.
//
// Goal: BulkInsert within 3 times PlainInsert at 100,000 rows.  Counter:
// per_row (seconds per row).  The text column is read row after row by the
// value structure's bookmark, never from its start for every row.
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
#include "ivrel_object.h"
#include "odsqlite_store.h"
#include "varnek_appl_elem_access.h"
#include "varnek_factory.h"
#include "varnek_ods_records.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace {

// Both benchmarks make their stores from this text, so they insert into the same ITEM table. The
// id 5 of Item must stay equal to kItem, and the attribute names must match those Columns passes
// to add() and those in PlainInsert's INSERT, so a rename has to be made in all three places.
constexpr const char *kModel = R"(
element Env base AoEnvironment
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

constexpr int32_t kItem = 5;

const std::filesystem::path &work_folder() { return bench::work_folder("bulk-bench"); }

// Makes a store of the model under the given name and returns its path. A file left by an earlier
// call with that name is removed first, so its rows cannot clash with the ids inserted next.
std::string make_store(const std::string &name)
{
    const std::string path = (work_folder() / name).string();
    std::filesystem::remove(path);
    odsqlite::write_store(odsqlite::parse_description(kModel), path, true);
    return path;
}

// A writable session on a store, with the objects it hangs from. The constructor either fills all
// four pointers or aborts the program, so neither the users nor the destructor test for null.
struct Opened {
    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplElemAccess *access = nullptr;
    explicit Opened(const std::string &store)
    {
        // Every Opened writes this same catalog file, replacing the text before it. The stream is
        // a temporary that closes at the end of the statement, so the text is written out before
        // AoService_Create gets the path.
        const std::string catalog = (work_folder() / "bulk.ini").string();
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = "
                               << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
                               << "\nOPENMODE = w\nIGNORE_SECURITY = yes\nRUN_SINGLETHREADED = yes\n";
        service = AoService_Create(("INIFILE=" + catalog).c_str());
        factory = service ? AoService_NewFactory(service, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench,PASSWORD=bench") : nullptr;
        access = session ? AoSession_GetApplElemAccess(session) : nullptr;
        if (!access)
            std::abort();
    }
    ~Opened()
    {
        ApplElemAccess_Delete(access);
        AoSession_Close(session);
        AoSession_Delete(session);
        AoFactory_Delete(factory);
        AoService_Delete(service);
    }
};

// The rows' values, made once.
struct Rows {
    std::vector<std::string> names;
    std::vector<double> values;
    std::vector<int32_t> counts;
    std::vector<int32_t> weights;
    std::vector<double> ratios;
    explicit Rows(int64_t n)
    {
        char name[32];
        // Row 1234 gets the name item0001234, the value 617.0, the count 234, the weight 3702 and
        // the ratio 1234 / 7. The weight stays well inside int32_t at the sizes run here: the last
        // row of 100,000 gives 299,997.
        for (int64_t i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "item%07lld", static_cast<long long>(i));
            names.emplace_back(name);
            values.push_back(static_cast<double>(i) * 0.5);
            counts.push_back(static_cast<int32_t>(i % 1000));
            weights.push_back(static_cast<int32_t>(i * 3));
            ratios.push_back(static_cast<double>(i) / 7.0);
        }
    }
};

// The five columns of the rows as the API takes them, given back at the
// end.
class Columns {
public:
    explicit Columns(const Rows &rows)
    {
        const auto n = static_cast<int32_t>(rows.names.size());
        // The order of these calls fixes the column index, from name at 0 to ratio at 4. A text is
        // handed over as its character pointer, a number as the address of its value.
        add("name", DT_STRING, n, [&](TS_UnionSeq *u, int32_t i) {
            return TS_UnionSeq_SetArrayElement(u, i, rows.names[static_cast<size_t>(i)].c_str());
        });
        add("value", DT_DOUBLE, n, [&](TS_UnionSeq *u, int32_t i) {
            return TS_UnionSeq_SetArrayElement(u, i, &rows.values[static_cast<size_t>(i)]);
        });
        add("count", DT_LONG, n, [&](TS_UnionSeq *u, int32_t i) {
            return TS_UnionSeq_SetArrayElement(u, i, &rows.counts[static_cast<size_t>(i)]);
        });
        add("weight", DT_LONG, n, [&](TS_UnionSeq *u, int32_t i) {
            return TS_UnionSeq_SetArrayElement(u, i, &rows.weights[static_cast<size_t>(i)]);
        });
        add("ratio", DT_DOUBLE, n, [&](TS_UnionSeq *u, int32_t i) {
            return TS_UnionSeq_SetArrayElement(u, i, &rows.ratios[static_cast<size_t>(i)]);
        });
        // The records only point at names_, unit_ and the value sequences. What get() returns is
        // therefore good only while this object lives and stays in place; a copy of it would still
        // point into the original.
        for (size_t c = 0; c < 5; ++c) {
            records_[c].attr = &names_[c];
            records_[c].unitId = &unit_;
            records_[c].values = values_[c];
        }
        sequence_ = {5, records_};
    }
    ~Columns()
    {
        for (TS_ValueSeq *v : values_)
            TS_ValueSeq_Delete(v);
    }
    const AIDNameValueSeqUnitIdSequence *get() const { return &sequence_; }

private:
    template <typename Fill>
    void add(const char *name, int32_t type, int32_t n, Fill fill)
    {
        TS_UnionSeq *u = TS_UnionSeq_Create();
        if (!u || !TS_UnionSeq_SetDataType(u, type) || !TS_UnionSeq_CreateArray(u, n))
            std::abort();
        for (int32_t i = 0; i < n; ++i)
            if (!fill(u, i))
                std::abort();
        TS_ValueSeq *v = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(v, u);
        TS_UnionSeq_Delete(u);
        // Taken before the push, the size is the place of the new column: 0 for the first call, 4
        // for the fifth. A sixth column would need larger arrays, a higher loop bound and a new
        // count in sequence_.
        const size_t c = values_.size();
        texts_[c] = name;
        names_[c] = AIDName{&aid_, texts_[c].data()};
        values_.push_back(v);
    }

    T_LONGLONG aid_{static_cast<uint32_t>(kItem), 0};
    T_LONGLONG unit_{0, 0};
    // Holds the characters that names_ points to. The array never moves its strings, so the
    // pointers from data() stay good; a growing vector could move short texts and leave those
    // pointers dangling.
    std::string texts_[5];
    AIDName names_[5]{};
    AIDNameValueSeqUnitId records_[5]{};
    std::vector<TS_ValueSeq *> values_;
    AIDNameValueSeqUnitIdSequence sequence_{};
};

void per_row(benchmark::State &state, int64_t n)
{
    // The rate of rows is inverted into time per row: 100,000 rows in 0.5 s are 200,000 per
    // second, shown as 0.000005 s.
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BulkInsert(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const Rows rows(n);
    for (auto _ : state) {
        state.PauseTiming();
        Columns *columns = new Columns(rows);
        Opened *opened = new Opened(make_store("bulk" + std::to_string(n) + ".db"));
        state.ResumeTiming();
        ElemIdSequence *ids = ApplElemAccess_InsertInstances(opened->access, columns->get());
        state.PauseTiming();
        // A missing result and a short one both count as failure. SkipWithError does not leave the
        // loop body, so the cleanup below still runs.
        if (!ids || ids->count != n)
            state.SkipWithError("insert failed");
        ElemIdSequenceDelete(ids);
        delete opened;
        delete columns;
        state.ResumeTiming();
    }
    per_row(state, n);
}

void PlainInsert(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const Rows rows(n);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string store = make_store("plain" + std::to_string(n) + ".db");
        sqlite3 *db = nullptr;
        // Without the create flag a missing store is an error here, not a new empty file. The
        // connection is used by this one thread only, as NOMUTEX requires.
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            std::abort();
        state.ResumeTiming();
        sqlite3_stmt *insert = nullptr;
        // One transaction spans all rows; without the BEGIN, SQLite would commit after every
        // single INSERT.
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, "INSERT INTO ITEM (ID, NAME, VALUE, COUNT, WEIGHT, RATIO) VALUES (?,?,?,?,?,?)", -1,
                               &insert, nullptr) != SQLITE_OK)
            std::abort();
        for (int64_t i = 0; i < n; ++i) {
            const auto r = static_cast<size_t>(i);
            sqlite3_bind_int64(insert, 1, i + 1);
            // SQLITE_STATIC makes SQLite use the text in place without a copy, which holds because
            // rows stays unchanged until the statement is finalized.
            sqlite3_bind_text(insert, 2, rows.names[r].c_str(), static_cast<int>(rows.names[r].size()), SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, rows.values[r]);
            sqlite3_bind_int(insert, 4, rows.counts[r]);
            sqlite3_bind_int(insert, 5, rows.weights[r]);
            sqlite3_bind_double(insert, 6, rows.ratios[r]);
            if (sqlite3_step(insert) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The commit is timed because the bulk call beside it also includes its own commit.
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    per_row(state, n);
}

// With the iteration count fixed, the library does not repeat rounds to reach its minimum time, so
// the costly untimed store setup is not multiplied.
BENCHMARK(BulkInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PlainInsert)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
