// The relations of an element with many references, in a model of 10,000
// elements made for the purpose, at 1,000 and 10,000 references:
//
//   RelatedElements   ApplicationElement_GetAllRelatedElements on the hub
//                     (a test whose references lead to sub-tests, each
//                     element once), beside the kernel's own list of what is
//                     connected with it (AE_ListConnected).
//   RelationsByBase   ApplicationElement_GetRelationsByBaseName("children")
//                     on the hub (every reference is derived from that base
//                     relation; each relation object once), beside the
//                     kernel's AE_ListApplRefByBaseRefName.
//
// Counters: api_us and kernel_us per call (wall), api_cpu_us (the calling
// thread's CPU time in the API call), ratio, and the number of objects
// given.  Ten times the references should cost at most about ten times as
// long (compare the api_us and api_cpu_us of the two sizes).  The session is opened as a
// client opens it (INI catalog, AoService, AoFactory, AoSession) with
// security ignored.  RELATION_BENCH_ITERATIONS sets the calls a run (20).
#include "bench_support.h"

#include "internal/application_element.h"
#include "internal/relation.h"
#include "internal/session.h"
#include "internal/structure.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "odsqlite_store.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

namespace {

constexpr int32_t kElements = 10000;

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

std::vector<odsqlite::AttrDesc> id_and_name()
{
    std::vector<odsqlite::AttrDesc> out{plain("id", DT_LONGLONG, "id"), plain("name", DT_STRING, "name")};
    out[0].column = "ID";
    return out;
}

// The environment element, the hub "Hub" (AoTest) with `references`
// references "r<i>" derived from "children" to the sub-tests "S<i>", and
// plain elements "A<i>" (AoAny) up to 10,000 elements in all.
odsqlite::ModelDesc make_model(int32_t references)
{
    odsqlite::ModelDesc model;
    odsqlite::ElementDesc environment;
    environment.name = "Env";
    environment.base_id = odsqlite::base_element_id("AoEnvironment");
    environment.attributes = id_and_name();
    model.elements.push_back(environment);
    odsqlite::ElementDesc hub;
    hub.name = "Hub";
    hub.base_id = odsqlite::base_element_id("AoTest");
    hub.attributes = id_and_name();
    for (int32_t i = 0; i < references; ++i) {
        odsqlite::AttrDesc r;
        r.name = "r" + std::to_string(i);
        r.base = "children";
        r.is_reference = true;
        r.target = "S" + std::to_string(i);
        r.min = 0;
        r.max = -1;
        hub.attributes.push_back(r);
    }
    model.elements.push_back(hub);
    for (int32_t i = 0; i < references; ++i) {
        odsqlite::ElementDesc e;
        e.name = "S" + std::to_string(i);
        e.base_id = odsqlite::base_element_id("AoSubTest");
        e.attributes = id_and_name();
        model.elements.push_back(e);
    }
    for (int32_t i = 0; static_cast<int32_t>(model.elements.size()) < kElements; ++i) {
        odsqlite::ElementDesc e;
        e.name = "A" + std::to_string(i);
        e.base_id = odsqlite::base_element_id("AoAny");
        e.attributes = id_and_name();
        model.elements.push_back(e);
    }
    return odsqlite::completed_model(model);
}

const std::filesystem::path &work_folder() { return bench::work_folder("relation-bench"); }

std::string catalog_of(int32_t references)
{
    static std::map<int32_t, std::string> catalogs;
    auto it = catalogs.find(references);
    if (it != catalogs.end())
        return it->second;
    const std::string store = (work_folder() / ("store" + std::to_string(references) + ".sqlite")).string();
    odsqlite::write_store(make_model(references), store, true);
    const std::string path = (work_folder() / ("catalog" + std::to_string(references) + ".ini")).string();
    std::ofstream out(path);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
    out << "\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
        << "\nNOSECURITYACTIVE = YES\nIGNORE_SECURITY = yes\nRUN_SINGLETHREADED = yes\n";
    out.close();
    return catalogs.emplace(references, path).first->second;
}

struct Session {
    AoService *entry = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplicationElement *hub = nullptr;

    explicit Session(const std::string &catalog)
    {
        entry = AoService_Create(("INIFILE=" + catalog).c_str());
        factory = entry ? AoService_NewFactory(entry, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench") : nullptr;
        hub =
            session && session->structure ? ApplicationStructure_GetElementByName(session->structure, "Hub") : nullptr;
    }
    ~Session()
    {
        if (hub)
            ApplicationElement_Delete(hub);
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

// The calling thread's CPU time in seconds.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

template <typename Api, typename Kernel>
void run(benchmark::State &state, Api api, Kernel kernel)
{
    Session s(catalog_of(static_cast<int32_t>(state.range(0))));
    if (!s.hub) {
        state.SkipWithError("no session");
        return;
    }
    double apiTime = 0, kernelTime = 0, apiCpu = 0;
    int64_t calls = 0, given = 0, listed = 0;
    for (auto _ : state) {
        const double cpuStart = thread_seconds();
        auto start = Clock::now();
        ObjectList *result = api(s.hub);
        auto between = Clock::now();
        apiCpu += thread_seconds() - cpuStart;
        ObjectList *peer = kernel(s.hub->element);
        auto done = Clock::now();
        given = result ? result->count : -1;
        listed = peer ? peer->count : -1;
        ObjectListDelete(result);
        ObjectListDelete(peer);
        apiTime += seconds(start, between);
        kernelTime += seconds(between, done);
        ++calls;
    }
    if (given < 0)
        state.SkipWithError("no result");
    state.counters["given"] = static_cast<double>(given);
    state.counters["kernel_listed"] = static_cast<double>(listed);
    state.counters["api_us"] = apiTime * 1e6 / static_cast<double>(calls);
    state.counters["kernel_us"] = kernelTime * 1e6 / static_cast<double>(calls);
    state.counters["api_cpu_us"] = apiCpu * 1e6 / static_cast<double>(calls);
    state.counters["ratio"] = apiTime / kernelTime;
}

// 20 calls a run; RELATION_BENCH_ITERATIONS asks for another number (many
// more calls, say, so that a profile of the run sees mostly the calls rather
// than the store's making).
int64_t iterations()
{
    const char *asked = std::getenv("RELATION_BENCH_ITERATIONS");
    const long long number = asked ? std::atoll(asked) : 0;
    return number > 0 ? number : 20;
}

void RelatedElements(benchmark::State &state)
{
    run(state, ApplicationElement_GetAllRelatedElements, AE_ListConnected);
}
BENCHMARK(RelatedElements)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(iterations());

void RelationsByBase(benchmark::State &state)
{
    run(
        state, [](ApplicationElement *hub) { return ApplicationElement_GetRelationsByBaseName(hub, "children"); },
        [](ApplElem *hub) { return AE_ListApplRefByBaseRefName(hub, "children", STRCMP_IGNORE_CASE); });
}
BENCHMARK(RelationsByBase)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(iterations());

}  // namespace
