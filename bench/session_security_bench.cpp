// The session's user group once loaded, as every rights check of the API
// asks for it: AoSession_GetUserGroup with the given-back reference, beside
// a plain reference pair (UG_IncreaseRef, UG_Delete) on the same group, in
// the same run.  A normal user's session on a store with users and groups,
// opened as a client opens it (INI catalog, AoService_Create,
// AoService_NewFactory, AoFactory_NewSession).  Counter ratio: the first
// over the second, both measured once per run over 1,000,000 calls.
#include "bench_support.h"

#include "ivrel_user_group.h"
#include "odsqlite_store.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <chrono>
#include <fstream>
#include <string>

namespace {

constexpr const char *kModel = R"(
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
)";

constexpr const char *kInstances = R"(
instances User
  row 1 name=bob password=hunter2
instances Group
  row 10 name=staff superuser=0
  link users 10 1
)";

constexpr int64_t kCalls = 1000000;

struct Opened {
    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    UserGroup *group = nullptr;

    Opened()
    {
        const std::filesystem::path &dir = bench::work_folder("session-security-bench");
        const std::string store = (dir / "store.sqlite").string();
        odsqlite::write_store(odsqlite::parse_description(kModel, "bench model"), store, true,
                              odsqlite::parse_instances(kInstances, "bench instances"));
        const std::string catalog = (dir / "catalog.ini").string();
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = "
                               << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store << "\nRUN_SINGLETHREADED = yes\n";
        const std::string options = "INIFILE=" + catalog;
        service = AoService_Create(options.c_str());
        factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bob,PASSWORD=hunter2") : nullptr;
        group = session ? AoSession_GetUserGroup(session) : nullptr;
    }
    ~Opened()
    {
        if (group)
            UG_Delete(group);
        if (session)
            AoSession_Delete(session);
        if (factory)
            AoFactory_Delete(factory);
        if (service)
            AoService_Delete(service);
    }
};

template <typename Call>
double seconds_for(Call &&call)
{
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < kCalls; ++i)
        call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void UserGroupOnceLoaded(benchmark::State &state)
{
    static Opened opened;
    if (!opened.group) {
        state.SkipWithError("no session with a user group");
        return;
    }
    double getter = 0, pair = 0;
    for (auto _ : state) {
        getter = seconds_for([&] {
            UserGroup *group = AoSession_GetUserGroup(opened.session);
            benchmark::DoNotOptimize(group);
            UG_Delete(group);
        });
        pair = seconds_for([&] {
            UG_IncreaseRef(opened.group);
            UG_Delete(opened.group);
        });
    }
    state.counters["getter_ns"] = getter * 1e9 / double(kCalls);
    state.counters["pair_ns"] = pair * 1e9 / double(kCalls);
    state.counters["ratio"] = pair > 0 ? getter / pair : 0;
}
BENCHMARK(UserGroupOnceLoaded)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
