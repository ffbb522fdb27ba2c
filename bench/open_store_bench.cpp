// Making and opening stores of 1,000, 10,000, 30,000 and 100,000 elements
// (100 as well for the open), each paired in the same run with a plain SQLite
// program doing the same work.  The model: about eleven attributes an
// element, two of them references with inverses, one reference with many
// targets and one enumeration of four items per ten elements.
//
//   StoreCreate  odsqlite::write_store (what odsqlite-init does), and beside
//                it a plain program making the same store as write_store
//                makes it: every CREATE TABLE first, then the rows through
//                one prepared INSERT statement per table with bound values,
//                then the indexes, in one transaction;
//   StoreOpen    the whole open through the SQLite driver: AC_Create,
//                SRV_Connect, SRV_OpenEnvironment (NOSECURITYACTIVE=YES)
//                and a walk of every element and attribute (reference
//                targets and inverses too), and beside it a plain program
//                opening the same file and stepping through every row of
//                the four model tables, every column read; giving the
//                model back is timed apart;
//   KernelOpen   the kernel alone: the model built through the kernel's
//                constructors as the SQLite driver builds it, then linked
//                (ENV_LinkApplElems) and checked (ENV_CheckRelations);
//   StoreQueries the driver's own queries alone, stepped through.
//
// StoreCreate and StoreOpen time the calling thread's CPU time.  Counters:
// per_element (the system's time per element), plain_per_element (the plain
// program's) and ratio (the first over the second); teardown_per_element
// for giving a model back.  StoreOpen times the first open of the process
// apart (first_per_element, first_ratio: it touches fresh heap) and counts
// heap_per_element (the heap the opened and walked model holds, from the C
// library's allocation statistics, per element), sqlite_heap_per_element
// (SQLite's share of it: the driver's connection with the schema),
// model_heap_per_element (the rest), row_bytes_per_element (the bytes of the
// model tables' rows: text by its length, numbers by eight bytes),
// model_heap_ratio (model heap over row bytes), store_bytes_per_element (the
// store file's size per element) and heap_ratio (heap over file size).
// Both sides of StoreOpen begin with SQLite's parse of the store's schema
// (opening the file and preparing a first statement); it is timed apart
// (schema_per_element) and ratio_without_schema is the ratio with it taken
// from both sides.
#include "bench_support.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object_list.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"

#include "odsqlite_store.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---- the model -----------------------------------------------------------------

constexpr uint16_t kMany = 0xFFFF;

uint16_t range_word(int32_t value) { return value < 0 || value >= kMany ? kMany : static_cast<uint16_t>(value); }

odsqlite::AttrDesc plain(const std::string &name, int32_t type, const char *base = "")
{
    odsqlite::AttrDesc a;
    a.name = name;
    a.base = base;
    a.data_type = type;
    if (type == DT_STRING)
        a.length = 50;
    return a;
}

odsqlite::AttrDesc reference(const std::string &name, const std::string &target, const char *inverse, int32_t min,
                             int32_t max)
{
    odsqlite::AttrDesc a;
    a.name = name;
    a.is_reference = true;
    a.target = target;
    a.inverse = inverse;
    a.min = min;
    a.max = max;
    return a;
}

// Element i (from 0, after the environment element) is of kind i % 10, with
// an id, a name, six plain values, an enumeration attribute (its block's
// enumeration of four items) and two references of at most one target, to
// elements i - 1 and i - 3 (the environment element for the first), each
// with an inverse; element 10k has one more, to element 10k + 5, with many
// targets.
odsqlite::ModelDesc make_model(int32_t size)
{
    static constexpr const char *kKinds[10] = {
        "AoTest", "AoSubTest",  "AoSubTest",           "AoMeasurement",   "AoMeasurementQuantity",
        "AoUnit", "AoQuantity", "AoPhysicalDimension", "AoUnitUnderTest", "AoUnitUnderTestPart"};
    odsqlite::ModelDesc model;
    odsqlite::ElementDesc environment;
    environment.name = "Env";
    environment.base_id = odsqlite::base_element_id("AoEnvironment");
    environment.attributes = {plain("id", DT_LONGLONG, "id"), plain("name", DT_STRING, "name")};
    environment.attributes[0].column = "ID";
    model.elements.push_back(environment);

    auto name = [](int32_t i) { return i < 0 ? std::string("Env") : "E" + std::to_string(i); };
    const int32_t count = size - 1;
    for (int32_t i = 0; i < count; ++i) {
        if (i % 10 == 0) {
            odsqlite::EnumDesc states;
            states.name = "state" + std::to_string(i / 10);
            states.items = {{0, "off"}, {1, "on"}, {2, "broken"}, {3, "gone"}};
            model.enums.push_back(states);
        }
        odsqlite::ElementDesc e;
        e.name = name(i);
        e.base_id = odsqlite::base_element_id(kKinds[i % 10]);
        e.attributes.push_back(plain("id", DT_LONGLONG, "id"));
        e.attributes.back().column = "ID";
        e.attributes.push_back(plain("name", DT_STRING, "name"));
        e.attributes.back().flags = odsqlite::kObligatory;
        for (int v = 0; v < 6; ++v) {
            static constexpr int32_t kTypes[3] = {DT_LONG, DT_DOUBLE, DT_STRING};
            e.attributes.push_back(plain("value" + std::to_string(v), kTypes[v % 3]));
        }
        odsqlite::AttrDesc state = plain("state", DT_ENUM);
        state.enum_name = model.enums.back().name;
        e.attributes.push_back(state);
        // The environment element is the target of the first ones: one
        // inverse of each name there.
        e.attributes.push_back(reference("ref_a", name(i - 1), "from_a", 0, 1));
        e.attributes.push_back(reference("ref_b", name(i < 3 ? -1 : i - 3),
                                         i == 0  ? "from_b"
                                         : i < 3 ? ""
                                                 : "from_b",
                                         0, 1));
        if (i % 10 == 0)
            e.attributes.push_back(reference("links", name(i + 5 < count ? i + 5 : -1), "linked_by", 0, -1));
        model.elements.push_back(e);
    }
    return odsqlite::completed_model(model);
}

// The model of each size, made once.
const odsqlite::ModelDesc &model_of(int32_t size)
{
    static std::map<int32_t, odsqlite::ModelDesc> models;
    auto it = models.find(size);
    if (it == models.end())
        it = models.emplace(size, make_model(size)).first;
    return it->second;
}

// ---- the kernel's share ------------------------------------------------------------

void set_flags(ApplAttr *attribute, int32_t flags)
{
    AA_SetObligatory(attribute, (flags & odsqlite::kObligatory) != 0);
    AA_SetUnique(attribute, (flags & odsqlite::kUnique) != 0);
    AA_SetAutogenerate(attribute, (flags & odsqlite::kAutogenerated) != 0);
}

// Builds the model in the environment with the calls the SQLite driver makes
// for the rows of its tables, in the same order.
void build_model(AsamC *root, Environment *environment, const odsqlite::ModelDesc &model)
{
    for (const odsqlite::EnumDesc &e : model.enums) {
        EnumDef *definition = ED_Create(e.name.c_str());
        for (const odsqlite::EnumItem &item : e.items)
            ED_AddItemValue(definition, item.name.c_str(), item.value);
        ENV_AddEnumDef(environment, definition);
        releaseRef(definition);
    }
    struct Built {
        ApplElem *element;
        BaseElem *base;
    };
    std::unordered_map<std::string, Built> built;
    std::unordered_map<int32_t, BaseElem *> bases;
    for (const odsqlite::ElementDesc &e : model.elements) {
        BaseElem *&base = bases[e.base_id];
        if (!base)
            base = AC_GetBaseElemById(root, e.base_id);
        ApplElem *element = AE_Create(e.name.c_str(), base);
        AE_SetId(element, e.id);
        AE_SetSecurityLevel(element, e.security);
        ENV_AddApplElem(environment, element);
        built[e.name] = {element, base};
    }
    auto add_reference = [&](const Built &element, const odsqlite::AttrDesc &a, DataType type) {
        const Built &target = built.at(a.target);
        ApplAttr *attribute = AA_Create(nullptr, nullptr);
        ApplRef *ref = AR_Create(a.name.c_str(), a.target.c_str());
        if (type != DT_UNKNOWN)
            AA_SetDataType(attribute, type);
        set_flags(attribute, a.flags);
        AR_SetTargetId(ref, AE_GetId(target.element));
        if (!a.inverse.empty())
            AR_SetInvName(ref, a.inverse.c_str());
        AA_SetReference(attribute, ref);
        AE_AddAttribute(element.element, attribute, TRUE);
        if (!a.base.empty()) {
            if (BaseRef *base = BE_GetBaseRefByName(element.base, a.base.c_str(), 1)) {
                AR_SetBaseRef(ref, base);
                releaseRef(base);
            }
        }
        const RelationRange range{range_word(a.min), range_word(a.max)};
        AR_SetRelationRange(ref, &range);
        releaseRef(ref);
        releaseRef(attribute);
    };
    // SVCATTR in element order, then the many-to-many relations of SVCREF.
    for (const odsqlite::ElementDesc &e : model.elements) {
        const Built &element = built.at(e.name);
        for (const odsqlite::AttrDesc &a : e.attributes) {
            if (a.is_reference) {
                if (a.max == 1)
                    add_reference(element, a, static_cast<DataType>(a.data_type));
                continue;
            }
            BaseAttr *base = a.base.empty() ? nullptr : BE_GetBaseAttrByName(element.base, a.base.c_str(), 1);
            ApplAttr *attribute = AA_Create(a.name.c_str(), base);
            AA_SetDataType(attribute, static_cast<DataType>(a.data_type));
            if (a.length > 0)
                AA_SetLength(attribute, a.length);
            set_flags(attribute, a.flags);
            if (!a.enum_name.empty())
                AA_SetEnumDefName(attribute, a.enum_name.c_str());
            AE_AddAttribute(element.element, attribute, TRUE);
            releaseRef(attribute);
            if (base)
                releaseRef(base);
        }
    }
    for (const odsqlite::ElementDesc &e : model.elements)
        for (const odsqlite::AttrDesc &a : e.attributes)
            if (a.is_reference && a.max != 1)
                add_reference(built.at(e.name), a, DT_UNKNOWN);
    for (auto &[name, b] : built)
        releaseRef(b.element);
    for (auto &[id, base] : bases)
        if (base)
            releaseRef(base);
}

// A temporary folder for the catalog and the stores, removed at exit.
const std::filesystem::path &work_folder() { return bench::work_folder("open-store-bench"); }

// A catalog naming the base model, and for a store the service "Bench" of
// the SQLite driver with security off.
std::string write_catalog(const std::string &name, const std::string &store)
{
    const std::string path = (work_folder() / name).string();
    std::ofstream out(path);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
    if (!store.empty())
        out << "\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
            << "\nNOSECURITYACTIVE = YES\n";
    return path;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Giving the model back, timed apart (seconds per element).
void teardown_per_element(benchmark::State &state, int32_t size, double seconds)
{
    state.counters["teardown_per_element"] =
        benchmark::Counter(seconds / static_cast<double>(state.iterations()) / size);
}

void per_element(benchmark::State &state, int32_t size)
{
    state.SetItemsProcessed(state.iterations() * size);
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(size), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void KernelOpen(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    const odsqlite::ModelDesc &model = model_of(size);
    AsamC *root = AC_Create(write_catalog("kernel.ini", "").c_str());
    Service *service = SRV_Create("Bench", root);
    if (!root || !service) {
        state.SkipWithError("no root object");
        return;
    }
    SRV_SetNoSecurityActive(service, TRUE);
    int32_t linked = 0;
    double teardown = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Environment *environment = ENV_Create("Env", service);
        build_model(root, environment, model);
        ENV_SetOpenMode(environment, "r", TRUE);
        linked = ENV_LinkApplElems(environment);
        ENV_CheckRelations(environment);
        const auto checked = Clock::now();
        ENV_Delete(environment);
        state.SetIterationTime(seconds(start, checked));
        teardown += seconds(checked, Clock::now());
    }
    if (!linked)
        state.SkipWithError("the model was not linked");
    per_element(state, size);
    teardown_per_element(state, size, teardown);
    releaseRef(service);
    AC_Delete(root);
}

// ---- the whole open through the driver -----------------------------------------------

// The store of each size, written once.  With OPEN_STORE_BENCH_STORES
// naming a folder, the stores are kept there and a store already there is
// used again (the largest take SQLite long to make).
const std::string &store_of(int32_t size)
{
    static std::map<int32_t, std::string> stores;
    auto it = stores.find(size);
    if (it == stores.end()) {
        const char *kept = std::getenv("OPEN_STORE_BENCH_STORES");
        const std::filesystem::path folder = kept && *kept ? std::filesystem::path(kept) : work_folder();
        const std::string path = (folder / ("model" + std::to_string(size) + ".sqlite")).string();
        if (!kept || !*kept || !std::filesystem::exists(path))
            odsqlite::write_store(model_of(size), path, true);
        it = stores.emplace(size, path).first;
    }
    return it->second;
}

// The calling thread's CPU time in seconds.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The counters of a pair: the system's time and the plain program's, in
// seconds summed over the iterations.
void pair_counters(benchmark::State &state, int32_t size, double system, double plain)
{
    const double n = static_cast<double>(state.iterations()) * size;
    state.counters["per_element"] = benchmark::Counter(system / n);
    state.counters["plain_per_element"] = benchmark::Counter(plain / n);
    state.counters["ratio"] = benchmark::Counter(plain > 0 ? system / plain : 0);
}

// Walks the opened model: every element, its attributes, and for each
// reference its target and its inverse.  The number of objects seen.
int64_t walk(Environment *environment)
{
    int64_t seen = 0;
    ObjectList *elements = ENV_ListApplElems(environment);
    if (!elements)
        return 0;
    for (int32_t i = 0; i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        benchmark::DoNotOptimize(AE_GetName(element, TRUE));
        ObjectList *attributes = AE_ListAttributes(element);
        if (!attributes)
            continue;
        for (int32_t j = 0; j < attributes->count; ++j) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[j]);
            benchmark::DoNotOptimize(AA_GetName(attribute, TRUE));
            ++seen;
            if (ApplRef *ref = AA_GetReference(attribute)) {
                if (ApplElem *target = AR_GetTargetApplElem(ref)) {
                    ++seen;
                    releaseRef(target);
                }
                if (ApplRef *inverse = AR_GetInvReference(ref)) {
                    ++seen;
                    releaseRef(inverse);
                }
                releaseRef(ref);
            }
        }
        ObjectListDelete(attributes);
        ++seen;
    }
    ObjectListDelete(elements);
    return seen;
}

// Every row of the query stepped through, every column read: the cells
// read, or -1 when the query does not prepare.
int64_t step_rows(sqlite3 *db, const char *query)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    int64_t cells = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
            else
                benchmark::DoNotOptimize(sqlite3_column_int64(statement, c));
            ++cells;
        }
    }
    sqlite3_finalize(statement);
    return cells;
}

// The plain program's read: the store opened, every row of the four model
// tables stepped through, every column read.
int64_t plain_read(const std::string &store)
{
    static constexpr const char *kTables[] = {"SELECT * FROM SVCENUM", "SELECT * FROM SVCENT", "SELECT * FROM SVCATTR",
                                              "SELECT * FROM SVCREF"};
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    int64_t cells = 0;
    for (const char *query : kTables) {
        const int64_t stepped = step_rows(db, query);
        if (stepped < 0) {
            sqlite3_close(db);
            return -1;
        }
        cells += stepped;
    }
    sqlite3_close(db);
    return cells;
}

// SQLite's parse of the store's schema: the file opened and one statement
// prepared (the first prepare reads the schema), then closed.
bool schema_parse(const std::string &store)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *statement = nullptr;
    const bool prepared = sqlite3_prepare_v2(db, "SELECT AID FROM SVCENT", -1, &statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return prepared;
}

// One open, walk and giving back through the driver, and the plain read
// after it; thread CPU seconds of each part and the heap the model held.
struct OpenRun {
    bool opened = false;
    bool read = false;
    double system = 0;
    double teardown = 0;
    double plain = 0;
    double schema = 0;      // SQLite's schema parse alone
    double heap = 0;        // every allocation of the process, from the C library
    double sqliteHeap = 0;  // SQLite's own share of it (the driver's open connection)
    int64_t seen = 0;
};

OpenRun open_once(const std::string &catalog, const std::string &store)
{
    OpenRun run;
    const size_t heapBefore = mallinfo2().uordblks;
    const sqlite3_int64 sqliteBefore = sqlite3_memory_used();
    const double start = thread_seconds();
    AsamC *root = AC_Create(catalog.c_str());
    Service *service = root ? AC_GetService(root, "Bench", TRUE) : nullptr;
    run.opened = service && SRV_Connect(service) && SRV_OpenEnvironment(service, "Bench", "r");
    if (run.opened) {
        Environment *environment = SRV_GetEnvironment(service);
        run.seen = walk(environment);
        releaseRef(environment);
    }
    const double walked = thread_seconds();
    run.heap = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore);
    run.sqliteHeap = static_cast<double>(sqlite3_memory_used() - sqliteBefore);
    if (service)
        SRV_Disconnect(service);
    releaseRef(service);
    AC_Delete(root);
    const double given_back = thread_seconds();
    run.read = plain_read(store) > 0;
    const double plain_done = thread_seconds();
    run.read = schema_parse(store) && run.read;
    const double parsed = thread_seconds();
    run.system = walked - start;
    run.teardown = given_back - walked;
    run.plain = plain_done - given_back;
    run.schema = parsed - plain_done;
    return run;
}

// The bytes of the model tables' rows: text and blobs by their length,
// numbers by eight bytes.
double row_bytes(const std::string &store)
{
    static constexpr const char *kTables[] = {"SELECT * FROM SVCENUM", "SELECT * FROM SVCENT", "SELECT * FROM SVCATTR",
                                              "SELECT * FROM SVCREF"};
    sqlite3 *db = nullptr;
    double bytes = 0;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        for (const char *query : kTables) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK)
                continue;
            while (sqlite3_step(statement) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                    const int type = sqlite3_column_type(statement, c);
                    bytes += type == SQLITE_TEXT || type == SQLITE_BLOB ? sqlite3_column_bytes(statement, c)
                             : type == SQLITE_NULL                      ? 0
                                                                        : 8;
                }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return bytes;
}

// The first open in the process is timed apart (first_per_element,
// first_ratio): it touches fresh heap, which the later ones find again while
// the C library keeps it.  The iterations time the later opens.
void StoreOpen(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    std::string catalog;
    std::string store;
    try {
        store = store_of(size);
        catalog = write_catalog("store" + std::to_string(size) + ".ini", store);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    const OpenRun first = open_once(catalog, store);
    OpenRun last = first;
    double system = 0;
    double plain = 0;
    double teardown = 0;
    double schema = 0;
    for (auto _ : state) {
        if (!last.opened || !last.read)
            break;
        last = open_once(catalog, store);
        system += last.system;
        teardown += last.teardown;
        plain += last.plain;
        schema += last.schema;
        state.SetIterationTime(last.system);
    }
    if (!last.opened) {
        char *parameter = ERR_GetLastParameter();
        state.SkipWithError(("the store did not open: " + std::string(parameter ? parameter : "")).c_str());
        std::free(parameter);
        return;
    }
    pair_counters(state, size, system, plain);
    teardown_per_element(state, size, teardown);
    const double rounds = static_cast<double>(state.iterations());
    state.counters["schema_per_element"] = benchmark::Counter(rounds > 0 ? schema / rounds / size : 0);
    state.counters["ratio_without_schema"] =
        benchmark::Counter(plain - schema > 0 ? (system - schema) / (plain - schema) : 0);
    state.counters["first_per_element"] = benchmark::Counter(first.system / size);
    state.counters["first_ratio"] = benchmark::Counter(first.plain > 0 ? first.system / first.plain : 0);
    state.counters["objects_walked"] = benchmark::Counter(static_cast<double>(last.seen));
    std::error_code failed;
    const auto fileBytes = static_cast<double>(std::filesystem::file_size(store, failed));
    const double rows = row_bytes(store);
    const double model = last.heap - last.sqliteHeap;
    state.counters["heap_per_element"] = benchmark::Counter(last.heap / size);
    state.counters["sqlite_heap_per_element"] = benchmark::Counter(last.sqliteHeap / size);
    state.counters["model_heap_per_element"] = benchmark::Counter(model / size);
    state.counters["row_bytes_per_element"] = benchmark::Counter(rows / size);
    state.counters["model_heap_ratio"] = benchmark::Counter(rows > 0 ? model / rows : 0);
    state.counters["store_bytes_per_element"] = benchmark::Counter(failed ? 0 : fileBytes / size);
    state.counters["heap_ratio"] = benchmark::Counter(failed || fileBytes <= 0 ? 0 : last.heap / fileBytes);
}

// ---- making a store ---------------------------------------------------------------

// One stored value of a row as the plain program binds it.
struct Cell {
    int type = SQLITE_NULL;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

// The store's content in the order that suits SQLite best: every table made
// first, then each table's rows, then the indexes, then the store version.
struct Dump {
    std::string tables;  // the CREATE TABLE statements
    struct Table {
        std::string name;
        int columns = 0;
        std::vector<std::vector<Cell>> rows;
    };
    std::vector<Table> content;
    std::string indexes;  // the CREATE INDEX statements and the version
};

Dump dump_of(const std::string &store)
{
    Dump dump;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *schema = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY rowid", -1,
                       &schema, nullptr);
    while (sqlite3_step(schema) == SQLITE_ROW) {
        const std::string type = reinterpret_cast<const char *>(sqlite3_column_text(schema, 0));
        const std::string sql = reinterpret_cast<const char *>(sqlite3_column_text(schema, 2));
        if (type == "table") {
            dump.tables += sql + ";\n";
            dump.content.push_back({reinterpret_cast<const char *>(sqlite3_column_text(schema, 1)), 0, {}});
        } else {
            dump.indexes += sql + ";\n";
        }
    }
    sqlite3_finalize(schema);
    for (Dump::Table &table : dump.content) {
        sqlite3_stmt *row = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table.name + "\"").c_str(), -1, &row, nullptr);
        table.columns = sqlite3_column_count(row);
        while (sqlite3_step(row) == SQLITE_ROW) {
            std::vector<Cell> cells(static_cast<size_t>(table.columns));
            for (int c = 0; c < table.columns; ++c) {
                Cell &cell = cells[static_cast<size_t>(c)];
                cell.type = sqlite3_column_type(row, c);
                if (cell.type == SQLITE_INTEGER)
                    cell.integer = sqlite3_column_int64(row, c);
                else if (cell.type == SQLITE_FLOAT)
                    cell.real = sqlite3_column_double(row, c);
                else if (cell.type != SQLITE_NULL)
                    cell.bytes.assign(static_cast<const char *>(sqlite3_column_blob(row, c)),
                                      static_cast<size_t>(sqlite3_column_bytes(row, c)));
            }
            table.rows.push_back(std::move(cells));
        }
        sqlite3_finalize(row);
    }
    sqlite3_stmt *version = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
    const int64_t user_version = sqlite3_step(version) == SQLITE_ROW ? sqlite3_column_int64(version, 0) : 0;
    sqlite3_finalize(version);
    sqlite3_close(db);
    dump.indexes += "PRAGMA user_version = " + std::to_string(user_version) + ";\n";
    return dump;
}

// The plain program: a new database file made from the dump in one
// transaction, each table's rows through one prepared INSERT statement.
bool plain_create(const Dump &dump, const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, dump.tables.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const Dump::Table &table : dump.content) {
        if (!ok || table.rows.empty())
            continue;
        std::string sql = "INSERT INTO \"" + table.name + "\" VALUES(";
        for (int c = 0; c < table.columns; ++c)
            sql += c ? ",?" : "?";
        sql += ")";
        sqlite3_stmt *insert = nullptr;
        ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
        for (size_t r = 0; ok && r < table.rows.size(); ++r) {
            const std::vector<Cell> &cells = table.rows[r];
            for (int c = 0; c < table.columns; ++c) {
                const Cell &cell = cells[static_cast<size_t>(c)];
                switch (cell.type) {
                case SQLITE_INTEGER: sqlite3_bind_int64(insert, c + 1, cell.integer); break;
                case SQLITE_FLOAT: sqlite3_bind_double(insert, c + 1, cell.real); break;
                case SQLITE_TEXT:
                    sqlite3_bind_text(insert, c + 1, cell.bytes.data(), static_cast<int>(cell.bytes.size()),
                                      SQLITE_STATIC);
                    break;
                case SQLITE_BLOB:
                    sqlite3_bind_blob(insert, c + 1, cell.bytes.data(), static_cast<int>(cell.bytes.size()),
                                      SQLITE_STATIC);
                    break;
                default: sqlite3_bind_null(insert, c + 1); break;
                }
            }
            ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
    }
    ok = ok && sqlite3_exec(db, dump.indexes.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && ok;
}

void StoreCreate(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    const odsqlite::ModelDesc &model = model_of(size);
    Dump dump;
    try {
        dump = dump_of(store_of(size));
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::string made = (work_folder() / ("made" + std::to_string(size) + ".sqlite")).string();
    const std::string plain_made = (work_folder() / ("plain" + std::to_string(size) + ".sqlite")).string();
    double system = 0;
    double plain = 0;
    bool ok = true;
    for (auto _ : state) {
        std::filesystem::remove(made);
        std::filesystem::remove(plain_made);
        const double start = thread_seconds();
        try {
            odsqlite::write_store(model, made, true);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
        const double written = thread_seconds();
        ok = plain_create(dump, plain_made);
        const double plain_done = thread_seconds();
        system += written - start;
        plain += plain_done - written;
        state.SetIterationTime(written - start);
        if (!ok)
            break;
    }
    std::filesystem::remove(made);
    std::filesystem::remove(plain_made);
    if (!ok) {
        state.SkipWithError("the plain program failed on the dump");
        return;
    }
    pair_counters(state, size, system, plain);
}

// ---- the driver's SQLite time ---------------------------------------------------------

// The queries of the driver's open, in its order.
constexpr const char *kOpenQueries[] = {
    "SELECT ENUMID, ENUMNAME, ITEM, ITEMNAME FROM SVCENUM ORDER BY ENUMID, ITEM",
    "SELECT AID, ANAME, BID, DBTNAME, SECURITY FROM SVCENT ORDER BY AID",
    "SELECT AID, ATTRNR, AANAME, BANAME, FAID, FUNIT, ADTYPE, AFLEN, DBCNAME, ENUMNAME, INVNAME, RELMIN, RELMAX, "
    "FLAGS FROM SVCATTR ORDER BY AID, ATTRNR",
    "SELECT AID1, AID2, REFNAME, INVNAME, BANAME, TABLENAME, RELMIN, RELMAX FROM SVCREF ORDER BY AID1, REFNAME",
};

void StoreQueries(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    std::string store;
    try {
        store = store_of(size);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    int64_t cells = 0;
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            state.SkipWithError("the store did not open");
            return;
        }
        for (const char *query : kOpenQueries) {
            const int64_t stepped = step_rows(db, query);
            if (stepped > 0)
                cells += stepped;
        }
        sqlite3_close(db);
    }
    benchmark::DoNotOptimize(cells);
    per_element(state, size);
}

void open_sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(100)->Arg(1000)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(StoreCreate)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime();
// SQLite's own work per CREATE TABLE grows with the tables made so far:
// one run each (30,000 elements take minutes for both, 100,000 an hour or
// more).
BENCHMARK(StoreCreate)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(StoreOpen)->Apply(open_sizes)->UseManualTime();
BENCHMARK(KernelOpen)->Apply(open_sizes)->UseManualTime();
BENCHMARK(StoreQueries)->Apply(open_sizes);

}  // namespace
