// A change of the application model committed to the SQLite store, beside
// the kernel's own put of the same element, in the same run.  The element:
// derived from AoTest, 20 attributes (its obligatory ones among them) and 2
// relations to the stored element Target.
//
//   StructureChangeCommitted  the whole change through the API in a
//                             transaction: ApplicationStructure_CreateElement,
//                             the name, the other attributes
//                             (ApplicationElement_CreateAttribute, name,
//                             data type), two relations
//                             (ApplicationStructure_CreateRelation, its
//                             elements and name), then
//                             AoSession_CommitTransaction;
//   StructureCommitOnly       the same change made untimed, the commit
//                             alone timed;
//   PutApplElem               the same element built in the kernel untimed,
//                             ENV_PutApplElem (create) timed: the peer.
//
// The committed change should stay within 2 times the put.  Each iteration
// adds a new element (and its table) to the store.  Sessions are opened as
// a client opens them (INI catalog, AoService_Create, AoService_NewFactory,
// AoFactory_NewSession).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_base_model.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "odsqlite_store.h"
#include "varnek_application_attribute.h"
#include "varnek_application_element.h"
#include "varnek_application_relation.h"
#include "varnek_application_structure.h"
#include "varnek_base_element.h"
#include "varnek_base_structure.h"
#include "varnek_factory.h"
#include "varnek_service.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

namespace {

// Counts the attributes that come from the base element as well. Both builders start their filling
// loop at the number already present, so the total is 20 as long as the base supplies no more than
// that. The relations come on top of it.
constexpr int32_t kAttributes = 20;
constexpr int32_t kRelations = 2;

// The name Target is used as a literal by the API lookup in Opened and by the kernel lookup in
// kernel_element, and both abort when it is absent.
constexpr const char *kModel = R"(
element Env base AoEnvironment
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Target base AoAny table TARGET
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

const std::filesystem::path &work_folder() { return bench::work_folder("structure-change-bench"); }

// Writes kModel to a store file in the work folder and returns its path for the DATABASE entry of
// the catalog. Each benchmark passes its own file name, so elements added by one don't enlarge the
// store of another.
std::string make_store(const std::string &name)
{
    const std::string path = (work_folder() / name).string();
    odsqlite::write_store(odsqlite::parse_description(kModel), path, true);
    return path;
}

// Owns the chain from service to session and the three model handles the benchmarks use. It must
// not be copied, because both copies would release the same handles in their destructors.
struct Opened {
    AoService *service = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;
    ApplicationStructure *structure = nullptr;
    BaseElement *base = nullptr;
    ApplicationElement *target = nullptr;
    explicit Opened(const std::string &store)
    {
        const std::string catalog = (work_folder() / "change.ini").string();
        // The stream is a temporary, so the catalog is flushed and closed at the end of this
        // statement, before AoService_Create is given its path. The section name Bench must match
        // the name passed to AoService_NewFactory.
        std::ofstream(catalog) << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA
                               << "/asam_ods_base_model.htm\n\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = "
                               << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
                               << "\nOPENMODE = w\nIGNORE_SECURITY = yes\nRUN_SINGLETHREADED = yes\nODSVERSION = 4.1\n";
        service = AoService_Create(("INIFILE=" + catalog).c_str());
        factory = service ? AoService_NewFactory(service, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, "USER=bench,PASSWORD=bench") : nullptr;
        structure = session ? AoSession_GetApplicationStructure(session) : nullptr;
        // Needed only to look up AoTest, so it is released at once, while the base element found
        // stays in use for the whole run.
        BaseStructure *bases = session ? AoSession_GetBaseStructure(session) : nullptr;
        base = bases ? BaseStructure_GetElementByType(bases, "AoTest") : nullptr;
        if (bases)
            BaseStructure_Delete(bases);
        target = structure ? ApplicationStructure_GetElementByName(structure, "Target") : nullptr;
        // A failed step leaves null and the later steps pass it on. A target that is not null
        // therefore proves structure, session, factory and service, and testing these two pointers
        // covers the whole chain.
        if (!target || !base)
            std::abort();
    }
    ~Opened()
    {
        // Handles go in the reverse of the order they were obtained: model handles while the
        // session is still open, then the session, closed before it is deleted, then factory and
        // service.
        ApplicationElement_Delete(target);
        BaseElement_Delete(base);
        ApplicationStructure_Delete(structure);
        AoSession_Close(session);
        AoSession_Delete(session);
        AoFactory_Delete(factory);
        AoService_Delete(service);
    }
};

// Reports the kernel's last error for the step and ends the process. Being noreturn, it lets
// callers use their pointers after the test without another branch.
[[noreturn]] void fail(const char *step)
{
    char *parameter = ERR_GetLastParameter();
    std::fprintf(stderr, "%s failed: 0x%x %s\n", step, static_cast<unsigned>(ERR_GetLast()),
                 parameter ? parameter : "");
    std::abort();
}

// The change through the API inside an open transaction: the new element
// named `name` with its attributes and relations.
void change(Opened &opened, const std::string &name)
{
    // This handle is kept until the end of the function, since each relation takes it as its first
    // element.
    ApplicationElement *made = ApplicationStructure_CreateElement(opened.structure, opened.base);
    if (!made || !ApplicationElement_SetName(made, name.c_str()))
        fail("new element");
    // Creation may already have given the element attributes, and a null list counts as none. With
    // 3 present, the loop adds value03 to value19, 17 attributes, alternating DT_DOUBLE for odd
    // and DT_LONG for even numbers.
    StringList *present = ApplicationElement_ListAttributes(made, "*");
    const int32_t have = present ? present->count : 0;
    StringListDelete(present);
    char attributeName[32];
    for (int32_t i = have; i < kAttributes; ++i) {
        ApplicationAttribute *attribute = ApplicationElement_CreateAttribute(made);
        std::snprintf(attributeName, sizeof attributeName, "value%02d", static_cast<int>(i));
        if (!attribute || !ApplicationAttribute_SetName(attribute, attributeName) ||
            !ApplicationAttribute_SetDataType(attribute, i % 2 ? DT_DOUBLE : DT_LONG))
            fail("attribute");
        ApplicationAttribute_Delete(attribute);
    }
    for (int32_t i = 0; i < kRelations; ++i) {
        // Named first: the pair's second kernel reference lands in Target,
        // under a name of its own.
        ApplicationRelation *relation = ApplicationStructure_CreateRelation(opened.structure);
        // The forward names target0 and target1 can repeat from one new element to the next, but
        // the inverse names all gather in Target. Including the element name keeps them apart:
        // relation 1 of Made7 gives b1Made7.
        char inverseName[32];
        std::snprintf(attributeName, sizeof attributeName, "target%d", static_cast<int>(i));
        std::snprintf(inverseName, sizeof inverseName, "b%d%s", static_cast<int>(i), name.c_str());
        if (!relation || !ApplicationRelation_SetRelationName(relation, attributeName) ||
            !ApplicationRelation_SetInverseRelationName(relation, inverseName) ||
            !ApplicationRelation_SetElem1(relation, made) || !ApplicationRelation_SetElem2(relation, opened.target))
            fail("relation");
        ApplicationRelation_Delete(relation);
    }
    ApplicationElement_Delete(made);
}

// Returns one more than the highest element id in the environment, or 1 when the list is null or
// empty. It walks all elements, so its cost grows with the iterations; kernel_element calls it
// outside the timed part.
int32_t next_id(Environment *environment)
{
    ObjectList *elements = ENV_ListApplElems(environment);
    int32_t highest = 0;
    for (int32_t i = 0; elements && i < elements->count; ++i)
        highest = std::max(highest, AE_GetId(static_cast<ApplElem *>(elements->objects[i])));
    ObjectListDelete(elements);
    return highest + 1;
}

// The same element built in the kernel: the obligatory attributes of
// AoTest, the others, and the two references to Target.
ApplElem *kernel_element(Environment *environment, BaseElem *base, const std::string &name)
{
    ApplElem *target = ENV_GetApplElemByName(environment, "Target");
    ApplElem *element = base ? AE_Create(name.c_str(), base) : nullptr;
    if (!element || !target || !AE_SetId(element, next_id(environment)))
        std::abort();
    int32_t made = 0;
    ObjectList *bases = BE_ListAttributes(base);
    for (int32_t i = 0; bases && i < bases->count; ++i) {
        auto *baseAttribute = static_cast<BaseAttr *>(bases->objects[i]);
        // Optional base attributes are left out, and made counts only those added, so the
        // numbering of the value attributes continues from there as in change().
        if (!BA_IsObligatory(baseAttribute))
            continue;
        ApplAttr *attribute = AA_Create(BA_GetName(baseAttribute, TRUE), baseAttribute);
        AE_AddAttribute(element, attribute, TRUE);
        // The local reference is given up once the attribute has been handed to the element.
        releaseRef(attribute);
        ++made;
    }
    ObjectListDelete(bases);
    char attributeName[32];
    for (int32_t i = made; i < kAttributes; ++i) {
        std::snprintf(attributeName, sizeof attributeName, "value%02d", static_cast<int>(i));
        ApplAttr *attribute = AA_Create(attributeName, nullptr);
        AA_SetDataType(attribute, i % 2 ? DT_DOUBLE : DT_LONG);
        AE_AddAttribute(element, attribute, TRUE);
        releaseRef(attribute);
    }
    for (int32_t i = 0; i < kRelations; ++i) {
        std::snprintf(attributeName, sizeof attributeName, "target%d", static_cast<int>(i));
        // In the kernel a relation is an attribute carrying an ApplRef. Its type is DT_LONGLONG,
        // like the id column of Target that it refers to.
        ApplAttr *attribute = AA_Create(attributeName, nullptr);
        ApplRef *reference = AR_Create(attributeName, "Target");
        AA_SetDataType(attribute, DT_LONGLONG);
        AA_SetReference(attribute, reference);
        AE_AddAttribute(element, attribute, TRUE);
        AR_SetTargetApplElem(reference, target);
        releaseRef(reference);
        releaseRef(attribute);
    }
    releaseRef(target);
    if (!ENV_AddApplElem(environment, element))
        std::abort();
    return element;
}

void StructureChangeCommitted(benchmark::State &state)
{
    // Store creation and session opening stay outside the loop and so outside the measured time.
    Opened opened(make_store("committed.db"));
    int64_t serial = 0;
    for (auto _ : state) {
        if (!AoSession_StartTransaction(opened.session))
            std::abort();
        // The serial rises before use, so the names run from Made1 upwards and none repeats within
        // the store.
        change(opened, "Made" + std::to_string(++serial));
        if (!AoSession_CommitTransaction(opened.session))
            state.SkipWithError("commit failed");
    }
}

void StructureCommitOnly(benchmark::State &state)
{
    Opened opened(make_store("commit-only.db"));
    int64_t serial = 0;
    for (auto _ : state) {
        // Starting the transaction and building the change both fall in the pause, which leaves
        // the commit as the measured work.
        state.PauseTiming();
        if (!AoSession_StartTransaction(opened.session))
            std::abort();
        change(opened, "Made" + std::to_string(++serial));
        state.ResumeTiming();
        if (!AoSession_CommitTransaction(opened.session))
            state.SkipWithError("commit failed");
    }
}

void PutApplElem(benchmark::State &state)
{
    Opened opened(make_store("put.db"));
    // Borrowed from the session and not released here, unlike base, which is released after the
    // loop while the session still exists.
    Environment *environment = opened.session->env;
    BaseElem *base = BaseElement_GetAoBaseElem(opened.base);
    int64_t serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ApplElem *element = kernel_element(environment, base, "Made" + std::to_string(++serial));
        state.ResumeTiming();
        if (!ENV_PutApplElem(environment, element, 2))
            state.SkipWithError("put failed");
        // Releasing the element is kept out of the measurement. The timer has to be running again
        // when the body ends, because the library stops it itself after the last iteration.
        state.PauseTiming();
        releaseRef(element);
        state.ResumeTiming();
    }
    releaseRef(base);
}

}  // namespace

// The fixed count keeps the library from choosing its own. All three benchmarks add the same 200
// elements, so their times are averaged over stores that grow by equal numbers.
BENCHMARK(StructureChangeCommitted)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(StructureCommitOnly)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(PutApplElem)->Unit(benchmark::kMicrosecond)->Iterations(200);
