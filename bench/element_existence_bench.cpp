// Whether an application element has instances, as creating an attribute
// or changing an attribute's data type asks it: on an element of 1,000,000
// stored instances beside the same test on one of 1,000, in the same run,
// over one SQLite store opened as a client opens it (INI catalog,
// AoService_Create, AoService_NewFactory, AoFactory_NewSession).  The test
// alone (the pool, then one row asked of the store); the whole
// ApplicationElement_CreateAttribute with the abort that takes the
// attribute out again; and ApplicationAttribute_SetDataType, refused
// (AO_WRONG_DATATYPE) for the instances after asking the store for one row.
// Compare the rows of the two sizes: the larger costs about what the
// smaller costs.
#include "bench_support.h"

#include "internal/application_element.h"
#include "internal/structure.h"
#include "ivrel_asamc.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "odsqlite_store.h"
#include "odsqlite_table.h"
#include "varnek_application_attribute.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

#include <sqlite3.h>

#include <fstream>
#include <string>

namespace {

// Big and Small differ only in name, id and table, so a gap between their timings comes from the
// number of rows. fill names the tables and the columns ID and name in its SQL, and DataTypeTest
// asks for the attribute note by name; a change here has to be carried over to both.
constexpr const char *kModel = R"(
element Big base AoTest id 5 table BIG
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute note type string length 40
element Small base AoTest id 6 table SMALL
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute note type string length 40
)";

// Loads both tables with plain SQL, in a single transaction, once write_store has created them.
// After the first failure ok stays false and no later statement runs, COMMIT included, so closing
// the connection rolls the inserts back.
bool fill(const std::string &store)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(store.c_str(), &db) == SQLITE_OK;
    // The recursive query tests x before adding one, so the condition x < 1000 still produces 1000
    // itself: SMALL gets the ids 1 to 1000 and the names small1 to small1000.
    for (const char *sql : {"BEGIN",
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000) "
                            "INSERT INTO \"BIG\" (\"ID\", \"name\") SELECT x, 'big' || x FROM c",
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000) "
                            "INSERT INTO \"SMALL\" (\"ID\", \"name\") SELECT x, 'small' || x FROM c",
                            "COMMIT"})
        ok = ok && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite wants the handle closed even when opening it failed, hence no early return above.
    sqlite3_close(db);
    return ok;
}

// Holds the whole chain from catalog to elements. Each member is made from the one before it, and
// a failure leaves it and the later ones null. The benchmarks need only look at big or small to
// learn whether the setup worked.
struct Opened {
    AsamC *keeper = nullptr;
    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplicationStructure *structure = nullptr;
    ApplicationElement *big = nullptr;
    ApplicationElement *small = nullptr;

    Opened()
    {
        const std::filesystem::path &dir = bench::work_folder("element-existence-bench");
        const std::string store = (dir / "store.sqlite").string();
        odsqlite::write_store(odsqlite::parse_description(kModel, "bench model"), store, true);
        if (!fill(store))
            return;
        const std::string catalog = (dir / "catalog.ini").string();
        // The stream is a temporary, destroyed at the end of this statement. The catalog is
        // therefore flushed and closed before AC_Create reads it.
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Store]\nDRIVER = odsqlite\nDATABASE = " << store
                               << "\nRUN_SINGLETHREADED = yes\nIGNORE_SECURITY = yes\n";
        // The driver's table, given in-process (its objects are linked in).
        keeper = AC_Create(catalog.c_str());
        if (!keeper || !AC_SetDriver(keeper, odsqlite_driver_table()))
            return;
        const std::string options = "INIFILE=" + catalog;
        // From here on a null passes down the chain: without a service there is no factory, no
        // session and no structure, and element() then returns null too.
        service = AoService_Create(options.c_str());
        factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench,PASSWORD=none") : nullptr;
        structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
        big = element("Big");
        small = element("Small");
    }
    // Finds the kernel's element by name and asks the structure for the ApplicationElement that
    // belongs to it. The reference taken by the lookup is given back whether or not one is found.
    // The destructor deletes what is returned.
    ApplicationElement *element(const char *name)
    {
        if (!structure)
            return nullptr;
        ApplElem *kernel = ENV_GetApplElemByName(structure->env, name);
        ApplicationElement *found =
            kernel ? ApplicationStructure_GetElementByIvrelApplElem(structure, kernel) : nullptr;
        if (kernel)
            releaseRef(kernel);
        return found;
    }
    // Takes the chain down in reverse order, skipping what was never made, so it also serves a
    // constructor that returned early. The structure is detached from the session and deleted
    // while the session still exists.
    ~Opened()
    {
        for (ApplicationElement *e : {big, small})
            if (e)
                ApplicationElement_Delete(e);
        if (structure) {
            ApplicationStructure_SetSession(structure, nullptr);
            ApplicationStructure_Delete(structure);
        }
        if (session)
            AoSession_Delete(session);
        if (factory)
            AoFactory_Delete(factory);
        if (service)
            AoService_Delete(service);
        if (keeper)
            AC_Delete(keeper);
    }
};

// The library may call a benchmark function several times to settle the number of iterations. The
// static makes the filling of a million rows happen once, at the first call, before any timed
// loop.
Opened &opened()
{
    static Opened o;
    return o;
}

// 1000000 selects Big and any other argument Small, so the Arg values registered below have to
// agree with the row counts in fill.
ApplicationElement *of_size(const benchmark::State &state)
{
    return state.range(0) == 1000000 ? opened().big : opened().small;
}

void ExistenceTest(benchmark::State &state)
{
    ApplicationElement *element = of_size(state);
    if (!element) {
        state.SkipWithError("no store");
        return;
    }
    for (auto _ : state) {
        // Set back in each pass, so that a true from an earlier pass cannot hide a test that found
        // nothing.
        bool has = false;
        if (!varnek::element_has_instances(element->element, has) || !has) {
            state.SkipWithError("no instance found");
            return;
        }
    }
}
BENCHMARK(ExistenceTest)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void CreateAttributeAndAbort(benchmark::State &state)
{
    ApplicationElement *element = of_size(state);
    if (!element) {
        state.SkipWithError("no store");
        return;
    }
    for (auto _ : state) {
        AoSession_StartTransaction(opened().session);
        ApplicationAttribute *made = ApplicationElement_CreateAttribute(element);
        AoSession_AbortTransaction(opened().session);
        // Checked only after the abort, so that a failed creation does not leave the transaction
        // open.
        if (!made) {
            state.SkipWithError("no attribute made");
            return;
        }
        // The abort does not free the caller's ApplicationAttribute; deleting it in each pass
        // keeps them from piling up over the run.
        ApplicationAttribute_Delete(made);
    }
}
BENCHMARK(CreateAttributeAndAbort)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void DataTypeTest(benchmark::State &state)
{
    ApplicationElement *element = of_size(state);
    ApplicationAttribute *note = element ? ApplicationElement_GetAttributeByName(element, "note") : nullptr;
    // One transaction spans all passes, which keeps its start and its abort out of the measured
    // time. It is started only if the attribute was found.
    if (!note || !AoSession_StartTransaction(opened().session)) {
        state.SkipWithError("no store");
        return;
    }
    for (auto _ : state) {
        // A pass counts only when the change from string to DT_LONG fails with exactly this error.
        // A change that succeeds, or one refused for another reason, ends the run.
        if (ApplicationAttribute_SetDataType(note, DT_LONG) || ERR_GetLast() != AO_WRONG_DATATYPE) {
            state.SkipWithError("the change was not refused for the instances");
            // Leaves the loop instead of returning, so that the abort and the delete below still
            // run.
            break;
        }
    }
    AoSession_AbortTransaction(opened().session);
    ApplicationAttribute_Delete(note);
}
BENCHMARK(DataTypeTest)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
