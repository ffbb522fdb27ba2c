// The API library's instances at the sizes clients meet:
//   PoolMapping         kernel instances mapped to their InstanceElements
//                       through an element's pool: into an empty pool and
//                       again into the pool that holds them all (ratio
//                       full/empty), and single lookups in a pool of 1,000
//                       and of 1,000,000 objects (ratio large/small),
//                       beside the same lookups in a standard hash map of
//                       as many entries, each to a counter of its own
//                       (bare_*: the floor any index sets); the lookups'
//                       processor time beside their wall time (cpu_*);
//   InstancesById       ApplicationStructure_GetInstancesById of n and of 10n
//                       ids of one element of a store of 1,000,000
//                       instances, each in a fresh session, beside a plain
//                       SQLite program that reads the same n rows by id with
//                       one prepared statement (ratios api/sqlite and
//                       10n/n);
//   ListInstanceNames   ApplicationElement_ListInstances over the 1,000,000
//                       stored instances in a fresh session, beside loading
//                       them (AE_ListInstElems) in another fresh session
//                       (ratio names/load, and the heap each adds).
// Sessions are opened as a client opens them (INI catalog, AoService_Create,
// AoService_NewFactory, AoFactory_NewSession).
#include "bench_support.h"

#include "internal/session.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection_state.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "odsqlite_store.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_instance_element.h"
#include "varnek_name_iterator.h"
#include "varnek_ods_records.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The seconds of processor time the calling thread has used: on a machine
// shared with other work a phase's wall time also counts the time the
// thread waited for the processor, its processor time does not.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

T_LONGLONG id_of(uint64_t id) { return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)}; }

// ---- the pool, in memory -------------------------------------------------------

// An element of an environment whose service asks for instance pools, with
// n kernel instances (ids 1..n above 2^32, so every id needs its high word).
struct PoolModel {
    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
    ApplElem *kernel = nullptr;
    ApplicationStructure *structure = nullptr;
    std::vector<InstElem *> instances;

    explicit PoolModel(int32_t n)
    {
        root = AC_Create(nullptr);
        service = SRV_Create("Bench", root);
        SRV_SetInfo(service, "VARNEK_USE_INSTANCE_POOL", "yes");
        environment = ENV_Create("Env", service);
        kernel = AE_Create("Test", nullptr);
        BaseAttr *ids = BA_Create("id");
        BaseAttr *names = BA_Create("name");
        for (auto [name, base, type] : {std::tuple{"Id", ids, DT_LONGLONG}, std::tuple{"Name", names, DT_STRING}}) {
            ApplAttr *a = AA_Create(name, base);
            AA_SetDataType(a, type);
            AE_AddAttribute(kernel, a, TRUE);
            releaseRef(a);
        }
        releaseRef(ids);
        releaseRef(names);
        ENV_AddApplElem(environment, kernel);
        instances.reserve(size_t(n));
        char name[32];
        for (int32_t i = 1; i <= n; ++i) {
            InstElem *instance = AE_CreateInstElem(kernel);
            IE_SetId(instance, id_of((uint64_t{1} << 32) + uint64_t(i)));
            std::snprintf(name, sizeof name, "i%07d", static_cast<int>(i));
            IE_SetName(instance, name);
            instances.push_back(instance);
        }
        structure = ApplicationStructure_Create(environment);
    }
    ~PoolModel()
    {
        for (InstElem *instance : instances)
            releaseRef(instance);
        ApplicationStructure_Delete(structure);
        releaseRef(kernel);
        ENV_Delete(environment);
        SRV_Delete(service);
        AC_Delete(root);
    }

    // A new element object bound to the structure (its own pool).
    ApplicationElement *element() const
    {
        ApplicationElement *made = ApplicationElement_Create(kernel);
        ApplicationElement_SetStructure(made, structure);
        return made;
    }
};

// Maps instances[first..last) onto the element's objects; the seconds taken.
double map_all(ApplicationElement *element, const std::vector<InstElem *> &instances, size_t count)
{
    const auto start = Clock::now();
    for (size_t i = 0; i < count; ++i) {
        InstanceElement *object = ApplicationElement_GetInstanceByIvrelInstElem(element, instances[i]);
        benchmark::DoNotOptimize(object);
        InstanceElement_Delete(object);
    }
    return seconds_since(start);
}

constexpr int32_t kLarge = 1000000;
constexpr int32_t kSmall = 1000;
constexpr size_t kLookups = 1000000;

// The floor of a lookup by kernel instance at each size: the same scattered
// lookups in a standard hash map from the instance to a counter of its own
// (allocated per instance, as each pooled object is), the counter raised and
// lowered.  The seconds per lookup in a map of `size` entries (wall time,
// and processor time in `cpu`).
double bare_lookups(const std::vector<InstElem *> &instances, size_t size, double &cpu)
{
    std::unordered_map<const InstElem *, std::unique_ptr<int64_t>> map;
    map.reserve(size);
    for (size_t i = 0; i < size; ++i)
        map.emplace(instances[i], std::make_unique<int64_t>(0));
    const auto start = Clock::now();
    const double cpuStart = thread_seconds();
    for (size_t i = 0; i < kLookups; ++i) {
        int64_t &count = *map.find(instances[(i * 7919) % size])->second;
        ++count;
        benchmark::DoNotOptimize(count);
        --count;
    }
    cpu = (thread_seconds() - cpuStart) / double(kLookups);
    return seconds_since(start) / double(kLookups);
}

void PoolMapping(benchmark::State &state)
{
    PoolModel model(kLarge);
    double empty = 0, full = 0, small = 0, large = 0, smallOrdered = 0, largeOrdered = 0;
    double smallCpu = 0, largeCpu = 0;
    for (auto _ : state) {
        ApplicationElement *element = model.element();
        empty = map_all(element, model.instances, model.instances.size());
        full = map_all(element, model.instances, model.instances.size());
        // Lookups in the pool of 1,000,000: scattered, and in pool order ...
        auto start = Clock::now();
        double cpuStart = thread_seconds();
        for (size_t i = 0; i < kLookups; ++i) {
            InstanceElement *object = ApplicationElement_GetInstanceByIvrelInstElem(
                element, model.instances[(i * 7919) % model.instances.size()]);
            InstanceElement_Delete(object);
        }
        largeCpu = thread_seconds() - cpuStart;
        large = seconds_since(start);
        start = Clock::now();
        for (size_t i = 0; i < kLookups; ++i) {
            InstanceElement *object =
                ApplicationElement_GetInstanceByIvrelInstElem(element, model.instances[i % model.instances.size()]);
            InstanceElement_Delete(object);
        }
        largeOrdered = seconds_since(start);
        ApplicationElement_SetStructure(element, nullptr);
        ApplicationElement_Delete(element);
        // ... and in one of 1,000.
        ApplicationElement *few = model.element();
        map_all(few, model.instances, kSmall);
        start = Clock::now();
        cpuStart = thread_seconds();
        for (size_t i = 0; i < kLookups; ++i) {
            InstanceElement *object =
                ApplicationElement_GetInstanceByIvrelInstElem(few, model.instances[(i * 7919) % size_t(kSmall)]);
            InstanceElement_Delete(object);
        }
        smallCpu = thread_seconds() - cpuStart;
        small = seconds_since(start);
        start = Clock::now();
        for (size_t i = 0; i < kLookups; ++i) {
            InstanceElement *object =
                ApplicationElement_GetInstanceByIvrelInstElem(few, model.instances[i % size_t(kSmall)]);
            InstanceElement_Delete(object);
        }
        smallOrdered = seconds_since(start);
        ApplicationElement_SetStructure(few, nullptr);
        ApplicationElement_Delete(few);
    }
    state.counters["empty_s"] = empty;
    state.counters["full_s"] = full;
    state.counters["full_over_empty"] = empty > 0 ? full / empty : 0;
    state.counters["lookup_small_ns"] = small * 1e9 / double(kLookups);
    state.counters["lookup_large_ns"] = large * 1e9 / double(kLookups);
    state.counters["large_over_small"] = small > 0 ? large / small : 0;
    state.counters["ordered_small_ns"] = smallOrdered * 1e9 / double(kLookups);
    state.counters["ordered_large_ns"] = largeOrdered * 1e9 / double(kLookups);
    state.counters["ordered_large_over_small"] = smallOrdered > 0 ? largeOrdered / smallOrdered : 0;
    state.counters["cpu_lookup_small_ns"] = smallCpu * 1e9 / double(kLookups);
    state.counters["cpu_lookup_large_ns"] = largeCpu * 1e9 / double(kLookups);
    state.counters["cpu_large_over_small"] = smallCpu > 0 ? largeCpu / smallCpu : 0;
    double bareSmallCpu = 0, bareLargeCpu = 0;
    const double bareSmall = bare_lookups(model.instances, size_t(kSmall), bareSmallCpu);
    const double bareLarge = bare_lookups(model.instances, model.instances.size(), bareLargeCpu);
    state.counters["bare_small_ns"] = bareSmall * 1e9;
    state.counters["bare_large_ns"] = bareLarge * 1e9;
    state.counters["bare_large_over_small"] = bareSmall > 0 ? bareLarge / bareSmall : 0;
    state.counters["cpu_bare_small_ns"] = bareSmallCpu * 1e9;
    state.counters["cpu_bare_large_ns"] = bareLargeCpu * 1e9;
    state.counters["cpu_bare_large_over_small"] = bareSmallCpu > 0 ? bareLargeCpu / bareSmallCpu : 0;
}
BENCHMARK(PoolMapping)->Iterations(1)->Unit(benchmark::kSecond);

// ---- the store ----------------------------------------------------------------

constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50 column NAME
)";

constexpr int32_t kStored = 1000000;

struct Store {
    std::string file;
    std::string catalog;

    Store()
    {
        const std::filesystem::path &dir = bench::work_folder("instance-element-bench");
        file = (dir / "store.sqlite").string();
        odsqlite::write_store(odsqlite::parse_description(kModel, "bench model"), file, true,
                              odsqlite::parse_instances("instances Environment\n  row 1 name=bench\n", "bench"));
        sqlite3 *db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO TEST (ID, NAME) VALUES (?, ?)", -1, &insert, nullptr);
        char name[32];
        for (int32_t i = 1; i <= kStored; ++i) {
            std::snprintf(name, sizeof name, "i%07d", static_cast<int>(i));
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_text(insert, 2, name, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        catalog = (dir / "catalog.ini").string();
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = "
                               << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << file
                               << "\nRUN_SINGLETHREADED = yes\nVARNEK_USE_INSTANCE_POOL = yes\nIGNORE_SECURITY = yes\n";
    }
};

const Store &store()
{
    static Store made;
    return made;
}

struct Session {
    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplicationStructure *structure = nullptr;

    Session()
    {
        const std::string options = "INIFILE=" + store().catalog;
        service = AoService_Create(options.c_str());
        factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench,PASSWORD=bench") : nullptr;
        structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
    }
    ~Session()
    {
        if (structure)
            ApplicationStructure_Delete(structure);
        if (session) {
            AoSession_Close(session);
            AoSession_Delete(session);
        }
        if (factory)
            AoFactory_Delete(factory);
        if (service)
            AoService_Delete(service);
    }
    ApplElem *kernel(const char *name) const
    {
        // The session's environment, read from its record.
        return session && session->env ? ENV_GetApplElemByName(session->env, name) : nullptr;
    }
};

// Every `step`th id of 1..kStored, count of them.
std::vector<int64_t> wanted_ids(int32_t count)
{
    std::vector<int64_t> ids;
    const int32_t step = kStored / count;
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(int64_t(i) * step + 1);
    return ids;
}

double api_by_ids(const std::vector<int64_t> &ids, int32_t &found)
{
    Session opened;
    ElemIdSequence *request = ElemIdSequenceCreate(static_cast<int32_t>(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i) {
        request->sequence[i].aid = T_LONGLONGCreate(0, 5);
        request->sequence[i].iid = T_LONGLONGCreate(0, static_cast<uint32_t>(ids[i]));
    }
    const auto start = Clock::now();
    ObjectList *list = ApplicationStructure_GetInstancesById(opened.structure, request);
    const double seconds = seconds_since(start);
    found = list ? list->count : -1;
    ObjectListDelete(list);
    ElemIdSequenceDelete(request);
    return seconds;
}

double sqlite_by_ids(const std::vector<int64_t> &ids, int32_t &found)
{
    const auto start = Clock::now();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(store().file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM TEST WHERE ID = ?", -1, &select, nullptr);
    found = 0;
    for (int64_t id : ids) {
        sqlite3_bind_int64(select, 1, id);
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            ++found;
        }
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    return seconds_since(start);
}

void InstancesById(benchmark::State &state)
{
    store();
    const auto count = static_cast<int32_t>(state.range(0));
    const std::vector<int64_t> few = wanted_ids(count);
    const std::vector<int64_t> many = wanted_ids(count * 10);
    double api = 0, peer = 0, apiMany = 0;
    int32_t foundApi = 0, foundPeer = 0, foundMany = 0;
    for (auto _ : state) {
        api = api_by_ids(few, foundApi);
        peer = sqlite_by_ids(few, foundPeer);
        apiMany = api_by_ids(many, foundMany);
    }
    state.counters["found_api"] = foundApi;
    state.counters["found_sqlite"] = foundPeer;
    state.counters["found_1M"] = foundMany;
    state.counters["api_s"] = api;
    state.counters["sqlite_s"] = peer;
    state.counters["api_over_sqlite"] = peer > 0 ? api / peer : 0;
    state.counters["api_10x_s"] = apiMany;
    state.counters["10x_over_1x"] = api > 0 ? apiMany / api : 0;
}
// 100,000 ids (and 1,000,000); 900 ids (and 9,000), within the store
// driver's parameter limit for the smaller count.
BENCHMARK(InstancesById)->Arg(100000)->Arg(900)->Iterations(1)->Unit(benchmark::kSecond);

size_t heap_in_use() { return mallinfo2().uordblks; }

// The names of every instance listed in a fresh session; the seconds
// taken, the heap the listing added and the count listed.
double list_names(double &heap, int32_t &listed)
{
    Session opened;
    ApplElem *kernel = opened.kernel("Test");
    ApplicationElement *element = ApplicationElement_Create(kernel);
    ApplicationElement_SetStructure(element, opened.structure);
    const size_t before = heap_in_use();
    const auto start = Clock::now();
    NameIterator *it = ApplicationElement_ListInstances(element, "*");
    const double seconds = seconds_since(start);
    heap = double(heap_in_use()) - double(before);
    listed = it ? NameIterator_GetCount(it) : -1;
    if (it)
        NameIterator_Delete(it);
    ApplicationElement_SetStructure(element, nullptr);
    ApplicationElement_Delete(element);
    releaseRef(kernel);
    return seconds;
}

// Every instance loaded in a fresh session; as list_names.
double load_all(double &heap, int32_t &loaded)
{
    Session opened;
    ApplElem *kernel = opened.kernel("Test");
    const size_t before = heap_in_use();
    const auto start = Clock::now();
    ObjectList *list = AE_ListInstElems(kernel);
    const double seconds = seconds_since(start);
    heap = double(heap_in_use()) - double(before);
    loaded = ObjectListGetCount(list);
    ObjectListDelete(list);
    releaseRef(kernel);
    return seconds;
}

// Rounds of each, in turns, the first of them a load that is not counted:
// whichever ran first in a fresh process would pay alone for the first
// touch of the heap's pages, which on a virtual machine costs more than the
// work itself.  The fastest round of each counts.
void ListInstanceNames(benchmark::State &state)
{
    store();
    constexpr int kRounds = 3;
    double names = 0, load = 0;
    double namesHeap = 0, loadHeap = 0;
    int32_t listed = 0, loaded = 0;
    for (auto _ : state) {
        double heap = 0;
        load_all(heap, loaded);
        for (int round = 0; round < kRounds; ++round) {
            const double n = list_names(heap, listed);
            if (round == 0 || n < names)
                names = n;
            namesHeap = heap;
            const double l = load_all(heap, loaded);
            if (round == 0 || l < load)
                load = l;
            loadHeap = heap;
        }
    }
    state.counters["names"] = listed;
    state.counters["loaded"] = loaded;
    state.counters["names_s"] = names;
    state.counters["load_s"] = load;
    state.counters["names_over_load"] = load > 0 ? names / load : 0;
    state.counters["names_heap_MB"] = namesHeap / 1e6;
    state.counters["load_heap_MB"] = loadHeap / 1e6;
}
BENCHMARK(ListInstanceNames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
