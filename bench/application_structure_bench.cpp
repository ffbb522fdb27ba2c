// A session's application structure over stores made for the purpose, each
// figure beside its peer from the kernel in the same run:
//
//   Roads       a model of 2,000 elements and about 6,000 relation objects
//               (each element's reference to the one before it has an
//               inverse reference; every other element's reference to the
//               third before it has none, so the structure adds an inverse
//               object).  Every element found through its kernel element
//               (ApplicationStructure_GetElementByIvrelApplElem) and the
//               relation objects of every kernel reference
//               (ApplicationStructure_GetRelationsByIvrelApplRef), beside the
//               kernel's ENV_GetApplElemById on the same elements.
//               Counters: road_ns and kernel_ns per lookup, ratio.
//   Create      ApplicationStructure_Create on the open environment of a
//               store of 1,000 and 10,000 elements (the teardown timed
//               apart), beside opening that environment from the same store
//               (AC_Create, SRV_Connect, SRV_OpenEnvironment).  Counters:
//               create_ms, open_ms, ratio (create over open).
//
// The session is opened as a client opens it (INI catalog, AoService,
// AoFactory, AoSession) with security ignored.
#include "bench_support.h"

#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_service.h"
#include "odsqlite_store.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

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

odsqlite::AttrDesc reference(const std::string &name, const std::string &target, const char *inverse)
{
    odsqlite::AttrDesc a;
    a.name = name;
    a.is_reference = true;
    a.target = target;
    a.inverse = inverse;
    a.min = 0;
    a.max = 1;
    return a;
}

// Element i (from 0, after the environment element): an id, a name, two
// plain values, a reference "prev" to element i - 1 (the environment element
// for the first) with the inverse "next", and for even i a reference "back"
// to element i - 3 without inverse.
odsqlite::ModelDesc make_model(int32_t size)
{
    static constexpr const char *kKinds[8] = {"AoTest",     "AoSubTest",           "AoUnitUnderTest", "AoUnit",
                                              "AoQuantity", "AoPhysicalDimension", "AoTestEquipment", "AoAny"};
    odsqlite::ModelDesc model;
    odsqlite::ElementDesc environment;
    environment.name = "Env";
    environment.base_id = odsqlite::base_element_id("AoEnvironment");
    environment.attributes = {plain("id", DT_LONGLONG, "id"), plain("name", DT_STRING, "name")};
    environment.attributes[0].column = "ID";
    model.elements.push_back(environment);
    auto name = [](int32_t i) { return i < 0 ? std::string("Env") : "E" + std::to_string(i); };
    for (int32_t i = 0; i < size - 1; ++i) {
        odsqlite::ElementDesc e;
        e.name = name(i);
        e.base_id = odsqlite::base_element_id(kKinds[i % 8]);
        e.attributes.push_back(plain("id", DT_LONGLONG, "id"));
        e.attributes.back().column = "ID";
        e.attributes.push_back(plain("name", DT_STRING, "name"));
        e.attributes.push_back(plain("value0", DT_LONG));
        e.attributes.push_back(plain("value1", DT_DOUBLE));
        e.attributes.push_back(reference("prev", name(i - 1), i == 0 ? "first" : "next"));
        if (i % 2 == 0 && i >= 3)
            e.attributes.push_back(reference("back", name(i - 3), ""));
        model.elements.push_back(e);
    }
    return odsqlite::completed_model(model);
}

const std::filesystem::path &work_folder() { return bench::work_folder("application-structure-bench"); }

// The store of each size, made once; its catalog with the service "Bench".
std::string catalog_of(int32_t size)
{
    static std::map<int32_t, std::string> catalogs;
    auto it = catalogs.find(size);
    if (it != catalogs.end())
        return it->second;
    const std::string store = (work_folder() / ("store" + std::to_string(size) + ".sqlite")).string();
    odsqlite::write_store(make_model(size), store, true);
    const std::string path = (work_folder() / ("catalog" + std::to_string(size) + ".ini")).string();
    std::ofstream out(path);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
    out << "\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
        << "\nNOSECURITYACTIVE = YES\nIGNORE_SECURITY = yes\nRUN_SINGLETHREADED = yes\n";
    out.close();
    return catalogs.emplace(size, path).first->second;
}

// A session of the store's service, opened as a client opens it.
struct Session {
    AoService *entry = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;

    explicit Session(const std::string &catalog)
    {
        entry = AoService_Create(("INIFILE=" + catalog).c_str());
        factory = entry ? AoService_NewFactory(entry, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench") : nullptr;
    }
    ~Session()
    {
        if (session) {
            AoSession_Close(session);
            AoSession_Delete(session);
        }
        if (factory)
            AoFactory_Delete(factory);
        if (entry)
            AoService_Delete(entry);
    }
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void Roads(benchmark::State &state)
{
    Session s(catalog_of(2000));
    if (!s.session) {
        state.SkipWithError("no session");
        return;
    }
    ApplicationStructure *structure = s.session->structure;
    Environment *environment = s.session->env;
    ObjectList *elements = ENV_ListApplElems(environment);
    std::vector<ApplElem *> kernels;
    std::vector<int32_t> ids;
    std::vector<ApplRef *> refs;
    std::vector<int32_t> refHolders;
    std::vector<ObjectList *> referenceLists;
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        kernels.push_back(element);
        ids.push_back(AE_GetId(element));
        ObjectList *own = AE_ListReferences(element);
        for (int32_t r = 0; own && r < own->count; ++r) {
            refs.push_back(static_cast<ApplRef *>(own->objects[r]));
            refHolders.push_back(AE_GetId(element));
        }
        referenceLists.push_back(own);
    }
    const int32_t relationObjects = structure->relations ? COL_GetCount(structure->relations) : 0;
    double road = 0, kernel = 0;
    int64_t lookups = 0, misses = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (ApplElem *element : kernels) {
            ApplicationElement *found = ApplicationStructure_GetElementByIvrelApplElem(structure, element);
            misses += found ? 0 : 1;
            ApplicationElement_Delete(found);
        }
        for (ApplRef *ref : refs) {
            ObjectList *found = ApplicationStructure_GetRelationsByIvrelApplRef(structure, ref);
            misses += found && found->count > 0 ? 0 : 1;
            ObjectListDelete(found);
        }
        auto roads = Clock::now();
        for (int32_t id : ids) {
            ApplElem *found = ENV_GetApplElemById(environment, id);
            misses += found ? 0 : 1;
            releaseRef(found);
        }
        for (int32_t id : refHolders) {
            ApplElem *found = ENV_GetApplElemById(environment, id);
            releaseRef(found);
        }
        auto done = Clock::now();
        road += seconds(start, roads);
        kernel += seconds(roads, done);
        lookups += static_cast<int64_t>(kernels.size() + refs.size());
    }
    for (ObjectList *list : referenceLists)
        ObjectListDelete(list);
    ObjectListDelete(elements);
    if (misses)
        state.SkipWithError("a lookup found nothing");
    state.counters["elements"] = static_cast<double>(kernels.size());
    state.counters["relation_objects"] = relationObjects;
    state.counters["road_ns"] = road * 1e9 / static_cast<double>(lookups);
    state.counters["kernel_ns"] = kernel * 1e9 / static_cast<double>(lookups);
    state.counters["ratio"] = road / kernel;
}
BENCHMARK(Roads)->Unit(benchmark::kMillisecond)->Iterations(20);

void Create(benchmark::State &state)
{
    const auto size = static_cast<int32_t>(state.range(0));
    const std::string catalog = catalog_of(size);
    Session s(catalog);
    if (!s.session) {
        state.SkipWithError("no session");
        return;
    }
    double create = 0, open = 0, teardown = 0;
    int64_t rounds = 0;
    bool ok = true;
    for (auto _ : state) {
        auto start = Clock::now();
        ApplicationStructure *structure = ApplicationStructure_Create(s.session->env);
        auto made = Clock::now();
        ok = ok && structure;
        if (structure)
            ApplicationStructure_Delete(structure);
        auto gone = Clock::now();
        // The peer: the environment opened from the same store.
        AsamC *root = AC_Create(catalog.c_str());
        Service *service = root ? AC_GetService(root, "Bench", TRUE) : nullptr;
        ok = ok && service && SRV_Connect(service) && SRV_OpenEnvironment(service, "Bench", "r");
        auto opened = Clock::now();
        if (service)
            SRV_Disconnect(service);
        releaseRef(service);
        AC_Delete(root);
        create += seconds(start, made);
        teardown += seconds(made, gone);
        open += seconds(gone, opened);
        ++rounds;
    }
    if (!ok)
        state.SkipWithError("a structure or an open failed");
    state.counters["create_ms"] = create * 1e3 / static_cast<double>(rounds);
    state.counters["teardown_ms"] = teardown * 1e3 / static_cast<double>(rounds);
    state.counters["open_ms"] = open * 1e3 / static_cast<double>(rounds);
    state.counters["ratio"] = create / open;
}
BENCHMARK(Create)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
