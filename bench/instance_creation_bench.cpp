// Many instances made from columns of values (ApplicationElement_
// CreateInstances) on an element whose name attribute is unique and
// committed, at 10,000 and 100,000 rows, beside a plain SQLite program inserting the same rows
// into a table with a unique index.  Ten times the rows should take at most
// twelve times as long.  Each run starts from a fresh store of the model.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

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
#include "ivrel_object_list.h"
#include "ivrel_stream.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_name_value.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace {

// Attribute and element names here are also spelled out further down: "Test" is the element looked
// up, and "name" and "count" are the columns supplied. The id is not supplied by the columns, so a
// rename in one place must be carried to the other.
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50 column NAME unique
  attribute count type long column COUNT
)";

// Shared by both benchmarks so that they run at the same row counts. One iteration per size means
// that each figure is a single sample and that the costly setup is done once.
void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
}

// Writes a store holding one Environment row and no Test rows, so the names inserted in a run can
// only clash with each other. The run number goes into the file name: run 2 writes store2.sqlite.
std::string fresh_store(int64_t run)
{
    const std::filesystem::path &dir = bench::work_folder("instance-creation-bench");
    const std::string file = (dir / ("store" + std::to_string(run) + ".sqlite")).string();
    odsqlite::write_store(odsqlite::parse_description(kModel, "bench model"), file, true,
                          odsqlite::parse_instances("instances Environment\n  row 1 name=bench\n", "bench"));
    return file;
}

// The two columns of n rows: names "i0000001"..., counts 1...
NameValueSeqUnitStream *columns(int32_t n)
{
    TS_UnionSeq *names = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(names, DT_STRING);
    std::string packed;
    char name[32];
    for (int32_t i = 1; i <= n; ++i) {
        std::snprintf(name, sizeof name, "i%07d", static_cast<int>(i));
        // The + 1 keeps each terminating zero, since the strings lie back to back with nothing
        // else to part them. A name of 8 characters takes 9 bytes, so 10,000 rows fill 90,000
        // bytes.
        packed.append(name, std::strlen(name) + 1);
    }
    // The packed text is copied to the heap because the std::string releases its buffer on return,
    // while the sequence is used by the caller afterwards.
    char *block = static_cast<char *>(std::malloc(packed.size()));
    std::memcpy(block, packed.data(), packed.size());
    TS_UnionSeq_SetArray(names, block, n);
    auto *counts = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n)));
    for (int32_t i = 0; i < n; ++i)
        counts[i] = i + 1;
    TS_UnionSeq *numbers = TS_UnionSeq_Create();
    TS_UnionSeq_SetDataType(numbers, DT_LONG);
    TS_UnionSeq_SetArray(numbers, counts, n);
    // The size must equal the number of pairs in the loop below, which writes one slot for each
    // without a bounds check.
    NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(2);
    int32_t at = 0;
    for (auto [attribute, seq] : {std::pair{"name", names}, std::pair{"count", numbers}}) {
        TS_ValueSeq *value = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(value, seq);
        // Each local handle is released once the next wrapper has been given it. The record is
        // not, because its pointer is stored directly in the stream, which the caller deletes.
        TS_UnionSeq_Delete(seq);
        NameValueSeqUnit *record = NameValueSeqUnit_Create();
        NameValueSeqUnit_SetName(record, attribute);
        NameValueSeqUnit_SetValue(record, value);
        TS_ValueSeq_Delete(value);
        stream->stream[at++] = record;
    }
    return stream;
}

void CreateInstances(benchmark::State &state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    // Static, because the library calls this function anew for each size and the numbering must go
    // on rather than start again at 1.
    static int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string file = fresh_store(++runs);
        const std::string catalog = file + ".ini";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the catalog is opened below.
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = " << file
                               << "\nRUN_SINGLETHREADED = yes\nOPENMODE = w\nIGNORE_SECURITY = yes\n";
        AsamC *keeper = AC_Create(catalog.c_str());
        // The driver table is set before the service is created from the same catalog, and keeper
        // is deleted last, after everything opened in between.
        AC_SetDriver(keeper, odsqlite_driver_table());
        AoService *service = AoService_Create(("INIFILE=" + catalog).c_str());
        // From here each step yields null if the one before it did, so the single test of the last
        // pointer below covers the whole chain. "Store" must match the catalog's SERVICE section.
        AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        AoSession *session = factory ? AoFactory_NewSession(factory, "USER=bench,PASSWORD=none") : nullptr;
        ApplicationStructure *structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
        ApplicationElement *test = structure ? ApplicationStructure_GetElementByName(structure, "Test") : nullptr;
        NameValueSeqUnitStream *input = columns(n);
        if (!test || !AoSession_StartTransaction(session)) {
            state.SkipWithError("no session");
            break;
        }
        state.ResumeTiming();
        // Only the creation and the commit are timed, matching the peer, whose timed part also
        // ends with its COMMIT.
        ObjectList *made = ApplicationElement_CreateInstances(test, input);
        const bool committed = made && AoSession_CommitTransaction(session);
        state.PauseTiming();
        if (!made || made->count != n || !committed)
            state.SkipWithError("creation or commit failed");
        // Teardown runs untimed and from the inside out: results and input, then element,
        // structure, session, factory and service.
        ObjectListDelete(made);
        NameValueSeqUnitStreamDelete(input);
        ApplicationElement_Delete(test);
        ApplicationStructure_Delete(structure);
        AoSession_Close(session);
        AoSession_Delete(session);
        AoFactory_Delete(factory);
        AoService_Delete(service);
        AC_Delete(keeper);
        // The timer has to be running again here, since the next pass and the end of the loop both
        // pause it.
        state.ResumeTiming();
    }
}
BENCHMARK(CreateInstances)->Apply(sizes);

// The peer: the same rows into a table with a unique index, one transaction.
void SqliteInsert(benchmark::State &state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    static int64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string file =
            (bench::work_folder("instance-creation-bench") / ("plain" + std::to_string(++runs) + ".sqlite")).string();
        sqlite3 *db = nullptr;
        sqlite3_open(file.c_str(), &db);
        // UNIQUE makes SQLite keep an index on NAME, while an INTEGER PRIMARY KEY is the row id
        // itself and adds no second index.
        sqlite3_exec(db, "CREATE TABLE TEST (ID INTEGER PRIMARY KEY, NAME TEXT UNIQUE, COUNT INTEGER)", nullptr,
                     nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO TEST (ID, NAME, COUNT) VALUES (?, ?, ?)", -1, &insert, nullptr);
        char name[32];
        for (int32_t i = 1; i <= n; ++i) {
            std::snprintf(name, sizeof name, "i%07d", static_cast<int>(i));
            sqlite3_bind_int64(insert, 1, i);
            // SQLITE_STATIC makes SQLite read the buffer in place, so name must stay unchanged
            // until the step is done; the next pass overwrites it only after the reset.
            sqlite3_bind_text(insert, 2, name, -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // Finalized before the close below, as sqlite3_close refuses a connection that still has
        // open statements.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(SqliteInsert)->Apply(sizes);

}  // namespace
