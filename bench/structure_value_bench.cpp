// A session's application structure as one value
// (AoSession_GetApplicationStructureValue) over a store of 10,000 elements
// made for the purpose, beside its peer from the kernel in the same run:
// the same elements, attributes and references walked through
// ENV_ListApplElems, AE_ListAttributes and AE_ListReferences, each object's
// name read (the elements' and attributes' names, the references' names and
// targets).
//
//   Value        a session that ignores security (no user group).
//   ValueGroup   a session of a user whose group may read every element by
//                its access-control list (each element and attribute is
//                checked).
//   ValuePaired, ValuePairedGroup
//                the same over a model whose references name their inverse
//                ("next"), as a stored model's relations do: each element
//                also holds the inverse reference to the element after it,
//                and every relation record has an inverse.
//
// Counters: value_ms, kernel_ms, ratio (value over kernel) by the clock;
// value_cpu_ms, kernel_cpu_ms, ratio_cpu by the thread's processor time,
// which other work on a busy machine does not inflate; elements, relations,
// inverses (relation records with an inverse name).  The value and the walk
// take turns at running first.
//
//   ValueFull, ValueGroupFull, ValuePairedFull, ValuePairedGroupFull
//                the four beside a second peer, the full walk, in the same
//                turns: the same walk reading through the kernel's getters
//                every field a value record holds, each text read to its
//                end (element ids, names and base names; the attributes'
//                names, base names, data types, lengths, flags and unit ids;
//                the references' targets' ids, names, inverse names, base
//                names, relation types and both ranges).  Counters full_ms,
//                full_cpu_ms, ratio_full, ratio_full_cpu (value over the
//                full walk) in place of the kernel_ and ratio ones.  The model: the users' elements and N - 3
// elements of eight base types, each with an id, a name, two plain values
// and a reference to the element before it (named "prev"; in the paired
// model with the inverse "next").  Sessions are
// opened as a client opens them (INI catalog, AoService, AoFactory,
// AoSession).
#include "bench_support.h"

#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_object_list.h"
#include "odsqlite_store.h"
#include "varnek_application_structure.h"
#include "varnek_factory.h"
#include "varnek_ods_records.h"
#include "varnek_service.h"
#include "varnek_session.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int32_t kElements = 10000;

std::string model_text(int32_t size, bool paired)
{
    static constexpr const char *kKinds[8] = {"AoTest",     "AoSubTest",           "AoUnitUnderTest", "AoUnit",
                                              "AoQuantity", "AoPhysicalDimension", "AoTestEquipment", "AoAny"};
    std::ostringstream out;
    out << "element Env base AoEnvironment id 1 table ENVIRONMENT\n"
           "  attribute id type longlong base id column ID\n"
           "  attribute name type string base name length 50\n"
           "element User base AoUser table USERS\n"
           "  attribute id type longlong base id column ID\n"
           "  attribute name type string base name length 50\n"
           "  attribute password type string base password length 64\n"
           "element Group base AoUserGroup table GROUPS\n"
           "  attribute id type longlong base id column ID\n"
           "  attribute name type string base name length 50\n"
           "  attribute superuser type short base superuser_flag\n"
           "  reference users to User base users inverse groups range 0 -1\n";
    for (int32_t i = 0; i < size - 3; ++i) {
        out << "element E" << i << " base " << kKinds[i % 8] << " security 1\n"
            << "  attribute id type longlong base id column ID\n"
            << "  attribute name type string base name length 50\n"
            << "  attribute value0 type long\n"
            << "  attribute value1 type double\n"
            << "  reference prev to " << (i == 0 ? std::string("Env") : "E" + std::to_string(i - 1))
            << (paired ? " inverse next" : "") << "\n"
            << "  acl 10 1\n";
    }
    return out.str();
}

constexpr const char *kInstances = R"(
instances User
  row 1 name=bob password=hunter2
instances Group
  row 10 name=staff superuser=0
  link users 10 1
)";

const std::filesystem::path &work_folder() { return bench::work_folder("structure-value-bench"); }

// The store of each model, made once, and a catalog of it with the lines
// given.
std::string catalog(const std::string &lines, bool paired)
{
    static std::string stores[2];
    static int catalogs = 0;
    std::string &store = stores[paired ? 1 : 0];
    if (store.empty()) {
        store = (work_folder() / (paired ? "paired.sqlite" : "store.sqlite")).string();
        odsqlite::write_store(odsqlite::parse_description(model_text(kElements, paired)), store, true,
                              odsqlite::parse_instances(kInstances));
    }
    const std::string path = (work_folder() / ("catalog" + std::to_string(catalogs++) + ".ini")).string();
    std::ofstream out(path);
    out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
    out << "\n[SERVICE Bench]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR << "\nDATABASE = " << store
        << "\nRUN_SINGLETHREADED = yes\n"
        << lines;
    return path;
}

struct Session {
    AoService *entry = nullptr;
    AoFactory *factory = nullptr;
    AoSession *session = nullptr;

    Session(const std::string &catalogFile, const char *auth)
    {
        entry = AoService_Create(("INIFILE=" + catalogFile).c_str());
        factory = entry ? AoService_NewFactory(entry, "Bench", nullptr) : nullptr;
        session = factory ? AoFactory_NewSession(factory, auth) : nullptr;
        // The user's security is loaded before anything is timed.
        if (ApplicationStructure *structure = session ? AoSession_GetApplicationStructure(session) : nullptr)
            ApplicationStructure_Delete(structure);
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

// The calling thread's processor time in seconds.
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The peer: every element, attribute and reference walked through the
// kernel, each one's name read; the number of names read.
int64_t kernel_walk(Environment *environment)
{
    int64_t seen = 0;
    ObjectList *elements = ENV_ListApplElems(environment);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        seen += AE_GetName(element, TRUE) != nullptr;
        ObjectList *attributes = AE_ListAttributes(element);
        for (int32_t k = 0; attributes && k < attributes->count; ++k)
            seen += AA_GetName(static_cast<ApplAttr *>(attributes->objects[k]), TRUE) != nullptr;
        ObjectList *references = AE_ListReferences(element);
        for (int32_t k = 0; references && k < references->count; ++k) {
            auto *reference = static_cast<ApplRef *>(references->objects[k]);
            ApplElem *target = AR_GetTargetApplElem(reference);
            seen += target && AR_GetName(reference, TRUE) != nullptr;
            releaseRef(target);
        }
        ObjectListDelete(references);
        ObjectListDelete(attributes);
    }
    ObjectListDelete(elements);
    return seen;
}

std::size_t text_length(const char *text) { return text ? std::strlen(text) : 0; }

int64_t range_sum(const RelationRange *range) { return range ? range->minimum + range->maximum : 0; }

// The second peer: every field a value record holds, read through the
// kernel's getters; a sum of what was read.
int64_t kernel_walk_full(Environment *environment)
{
    int64_t seen = 0;
    ObjectList *elements = ENV_ListApplElems(environment);
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        auto *element = static_cast<ApplElem *>(elements->objects[i]);
        seen += AE_GetId(element);
        seen += static_cast<int64_t>(text_length(AE_GetName(element, TRUE)));
        seen += static_cast<int64_t>(text_length(AE_GetBaseElemName(element, TRUE)));
        ObjectList *attributes = AE_ListAttributes(element);
        for (int32_t k = 0; attributes && k < attributes->count; ++k) {
            auto *attribute = static_cast<ApplAttr *>(attributes->objects[k]);
            seen += static_cast<int64_t>(text_length(AA_GetName(attribute, TRUE)));
            seen += static_cast<int64_t>(text_length(AA_GetBaseAttrName(attribute, TRUE)));
            seen += AA_GetDataType(attribute) + AA_GetLength(attribute) + AA_IsObligatory(attribute) +
                    AA_IsUnique(attribute);
            seen += AA_GetUnitId(attribute).low;
        }
        ObjectList *references = AE_ListReferences(element);
        for (int32_t k = 0; references && k < references->count; ++k) {
            auto *reference = static_cast<ApplRef *>(references->objects[k]);
            ApplElem *target = AR_GetTargetApplElem(reference);
            seen += target ? AE_GetId(target) : 0;
            releaseRef(target);
            seen += static_cast<int64_t>(text_length(AR_GetName(reference, TRUE)));
            seen += static_cast<int64_t>(text_length(AR_GetInvName(reference)));
            seen += static_cast<int64_t>(text_length(AR_GetBaseRefName(reference)));
            seen += AR_GetRelationType(reference);
            seen += range_sum(AR_GetRelationRange(reference)) + range_sum(AR_GetInvRelationRange(reference));
        }
        ObjectListDelete(references);
        ObjectListDelete(attributes);
    }
    ObjectListDelete(elements);
    return seen;
}

// The peer a run compares with.
enum class Peer { Names, Full };

void run(benchmark::State &state, const std::string &lines, const char *auth, bool paired = false,
         Peer peer = Peer::Names)
{
    Session s(catalog(lines, paired), auth);
    if (!s.session) {
        state.SkipWithError("no session");
        return;
    }
    double value = 0, kernel = 0, valueCpu = 0, kernelCpu = 0;
    int64_t rounds = 0, walked = 0;
    int32_t elements = 0, relations = 0, inverses = 0;
    ApplicationStructureValue *read = nullptr;
    const auto read_value = [&] {
        const double fromCpu = thread_seconds();
        const auto from = Clock::now();
        read = AoSession_GetApplicationStructureValue(s.session);
        value += seconds(from, Clock::now());
        valueCpu += thread_seconds() - fromCpu;
    };
    const auto walk = [&] {
        const double fromCpu = thread_seconds();
        const auto from = Clock::now();
        walked += peer == Peer::Full ? kernel_walk_full(s.session->env) : kernel_walk(s.session->env);
        kernel += seconds(from, Clock::now());
        kernelCpu += thread_seconds() - fromCpu;
    };
    for (auto _ : state) {
        // Each runs first in every other round: what one leaves in the
        // caches favours the other alike.
        if (rounds % 2 == 0) {
            read_value();
            walk();
        } else {
            walk();
            read_value();
        }
        if (!read) {
            state.SkipWithError("no value");
            return;
        }
        elements = read->applElems ? read->applElems->count : 0;
        relations = read->applRels ? read->applRels->count : 0;
        inverses = 0;
        for (int32_t i = 0; i < relations; ++i)
            inverses += read->applRels->sequence[i].invName && *read->applRels->sequence[i].invName;
        ApplicationStructureValueDelete(read);
        ++rounds;
    }
    benchmark::DoNotOptimize(walked);
    state.counters["elements"] = elements;
    state.counters["relations"] = relations;
    state.counters["inverses"] = inverses;
    state.counters["value_ms"] = value * 1e3 / static_cast<double>(rounds);
    const bool full = peer == Peer::Full;
    state.counters[full ? "full_ms" : "kernel_ms"] = kernel * 1e3 / static_cast<double>(rounds);
    state.counters[full ? "ratio_full" : "ratio"] = value / kernel;
    state.counters["value_cpu_ms"] = valueCpu * 1e3 / static_cast<double>(rounds);
    state.counters[full ? "full_cpu_ms" : "kernel_cpu_ms"] = kernelCpu * 1e3 / static_cast<double>(rounds);
    state.counters[full ? "ratio_full_cpu" : "ratio_cpu"] = valueCpu / kernelCpu;
}

void Value(benchmark::State &state) { run(state, "IGNORE_SECURITY = yes\n", "USER=bob"); }
BENCHMARK(Value)->Unit(benchmark::kMillisecond)->Iterations(20);

void ValueGroup(benchmark::State &state) { run(state, "", "USER=bob,PASSWORD=hunter2"); }
BENCHMARK(ValueGroup)->Unit(benchmark::kMillisecond)->Iterations(20);

void ValuePaired(benchmark::State &state) { run(state, "IGNORE_SECURITY = yes\n", "USER=bob", true); }
BENCHMARK(ValuePaired)->Unit(benchmark::kMillisecond)->Iterations(20);

void ValuePairedGroup(benchmark::State &state) { run(state, "", "USER=bob,PASSWORD=hunter2", true); }
BENCHMARK(ValuePairedGroup)->Unit(benchmark::kMillisecond)->Iterations(20);

void ValueFull(benchmark::State &state) { run(state, "IGNORE_SECURITY = yes\n", "USER=bob", false, Peer::Full); }
BENCHMARK(ValueFull)->Unit(benchmark::kMillisecond)->Iterations(20);

void ValueGroupFull(benchmark::State &state) { run(state, "", "USER=bob,PASSWORD=hunter2", false, Peer::Full); }
BENCHMARK(ValueGroupFull)->Unit(benchmark::kMillisecond)->Iterations(20);

void ValuePairedFull(benchmark::State &state) { run(state, "IGNORE_SECURITY = yes\n", "USER=bob", true, Peer::Full); }
BENCHMARK(ValuePairedFull)->Unit(benchmark::kMillisecond)->Iterations(20);

void ValuePairedGroupFull(benchmark::State &state) { run(state, "", "USER=bob,PASSWORD=hunter2", true, Peer::Full); }
BENCHMARK(ValuePairedGroupFull)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
