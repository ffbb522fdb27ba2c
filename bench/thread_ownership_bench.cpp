// Objects owned by a thread, and models given back, at growing sizes.
//
//   AttachDetach      multi-threaded mode: n free objects (collections and
//                     access-control lists in turn) attached to the calling
//                     thread one by one, then detached in random order; beside
//                     it the peer, a std::unordered_set that takes the same
//                     pointers in and out in the same orders.
//   ModelBuild/Give   a model of n elements of eleven attributes each (two of
//                     them references, one enumeration attribute; one
//                     many-to-many reference per ten elements) built through
//                     the kernel's exports as a storage driver builds it,
//                     linked and checked; ModelGiveBack times deleting the
//                     environment alone.  Each in single-threaded mode
//                     (Single) and multi-threaded mode (Multi).  Beside them
//                     the peer, the same elements and attributes as plain
//                     C++ records (PlainModel).
//
// Counters: per_object / per_element (seconds each) and, for the model,
// bytes_per_element: heap bytes the model holds once built (malloc's count),
// against rows_bytes_per_element, the bytes of the same rows as plain records.
#include "bench_support.h"

#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_enum_def.h"
#include "ivrel_env.h"
#include "ivrel_env_link.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Iterations(1) pins each size to a single timed pass, so the library does not repeat the run to
// reach its minimum time and the figure is one sample.
void owner_sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
}

void model_sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
}

// Reports the time for one item in seconds. The invariant rate multiplies items by iterations and
// divides by the measured time, and kInvert turns that over: 1000 items in one pass of 2 ms give
// 500,000 per second, shown as 2e-6. For benchmarks with UseManualTime the measured time is the
// one they set themselves.
void per_item(benchmark::State &state, const char *counter, int64_t items)
{
    state.SetItemsProcessed(state.iterations() * items);
    state.counters[counter] = benchmark::Counter(
        static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- attaching and detaching ------------------------------------------------------

void AttachDetach(benchmark::State &state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    // The mode is switched before the first object is made and switched back only after the last
    // one is released, so no object here lives across a change of mode.
    SetMultithreaded(TRUE);
    ThreadStart();
    std::vector<void *> objects;
    objects.reserve(static_cast<size_t>(n));
    // Odd positions hold access-control lists and even ones collections, so 1000 objects are 500
    // of each.
    for (int32_t i = 0; i < n; ++i)
        objects.push_back(i % 2 ? static_cast<void *>(ACL_Create()) : static_cast<void *>(COL_Create("o")));
    // Making the objects happens in multi-threaded mode too; this call comes before the loop so
    // that the timed attaching starts from free objects.
    ThreadDetach();
    std::vector<void *> order(objects);
    // The fixed seed gives the same order on every run. The peer shuffles a vector of the same
    // length with the same seed, so both take their objects out by the same positions.
    std::shuffle(order.begin(), order.end(), std::mt19937(27));
    for (auto _ : state) {
        // Each pass detaches exactly what it attached, which leaves the objects as the next pass
        // would need them.
        for (void *object : objects)
            AttachObject(object);
        for (void *object : order)
            DetachObject(object);
    }
    // Gives up the references from ACL_Create and COL_Create; the vector holds plain pointers and
    // frees nothing itself.
    for (void *object : objects)
        releaseRef(object);
    ThreadDetach();
    SetMultithreaded(FALSE);
    per_item(state, "per_object", n);
}
BENCHMARK(AttachDetach)->Apply(owner_sizes);

// The pointers are one-byte allocations, wanted only for their distinct addresses. The set is made
// and destroyed inside the loop without reserving room, so its rehashing while it grows is part of
// the time.
void AttachDetachPeer(benchmark::State &state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<void *> objects;
    objects.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        objects.push_back(new char);
    std::vector<void *> order(objects);
    std::shuffle(order.begin(), order.end(), std::mt19937(27));
    for (auto _ : state) {
        std::unordered_set<void *> held;
        for (void *object : objects)
            held.insert(object);
        for (void *object : order)
            held.erase(object);
        benchmark::DoNotOptimize(held.size());
    }
    for (void *object : objects)
        delete static_cast<char *>(object);
    per_item(state, "per_object", n);
}
BENCHMARK(AttachDetachPeer)->Apply(owner_sizes);

// ---- models ----------------------------------------------------------------------

// A temporary catalog naming the base model.
const std::string &catalog()
{
    // Written once, on the first call. The process id in the name keeps benchmarks running side by
    // side from sharing a file, and the stream closes as the lambda ends, so the text is on disk
    // before a caller gets the path.
    static const std::string path = [] {
        const auto file =
            std::filesystem::temp_directory_path() / ("thread-ownership-bench-" + std::to_string(getpid()) + ".ini");
        std::ofstream out(file);
        out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n";
        return file.string();
    }();
    return path;
}

struct Kind {
    const char *name;
    const char *base;
};
// The position in this table is the kind number: references_of switches on it and gives its
// targets by it, and build_model indexes its bases and block by it. Reordering the rows means
// changing those numbers too.
constexpr Kind kKinds[10] = {{"Test", "AoTest"},
                             {"SubTest", "AoSubTest"},
                             {"Step", "AoSubTest"},
                             {"Meas", "AoMeasurement"},
                             {"MeaQ", "AoMeasurementQuantity"},
                             {"Unit", "AoUnit"},
                             {"Quant", "AoQuantity"},
                             {"Dim", "AoPhysicalDimension"},
                             {"Uut", "AoUnitUnderTest"},
                             {"UutPart", "AoUnitUnderTestPart"}};

// The reference of an element kind to another of its block: name, target
// kind, inverse name, many-to-many.
struct RefDesc {
    // Also the name by which build_model looks for the base reference, so a changed name can leave
    // the reference without one.
    const char *name;
    // An index into kKinds, meaning the element of that kind in the same block.
    int target;
    const char *inverse;
    // Chooses the range: 0 to 0xFFFF when true, exactly 1 to 1 when false.
    bool many;
};

// Kinds 0, 7 and 8 have no references of their own and kind 3 has two. For example, kind 4 (MeaQ)
// points to kind 3 (Meas), so MeaQ5 refers to Meas5.
std::vector<RefDesc> references_of(int kind)
{
    switch (kind) {
    case 1: return {{"parent_test", 0, "children", false}};
    case 2: return {{"parent_test", 1, "children", false}};
    case 3: return {{"test", 2, "children", false}, {"units_under_test", 8, "measurements", true}};
    case 4: return {{"measurement", 3, "measurement_quantities", false}};
    case 5: return {{"phys_dimension", 7, "units", false}};
    case 6: return {{"default_unit", 5, "quantities", false}};
    case 9: return {{"parent_unit_under_test", 8, "children", false}};
    default: return {};
    }
}

constexpr int kPlainAttributes = 8;  // id, name, six values; then the enumeration and the references
// Taken in turn by i % 3, so the six values are long, double, string, long, double, string.
constexpr DataType kValueTypes[3] = {DT_LONG, DT_DOUBLE, DT_STRING};

// Kind 3 in block 12 is Meas12. The kind names differ and hold no digits, so no two pairs of kind
// and block give the same name.
std::string element_name(int kind, int32_t block) { return kKinds[kind].name + std::to_string(block); }

struct Model {
    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
};

// Builds, links and checks a model of n elements (the environment element
// first) in a new environment.
Environment *build_model(AsamC *root, Service *service, int32_t n)
{
    Environment *environment = ENV_Create("Env", service);
    // Looked up once for the whole model and held until the last block is done; entry k belongs to
    // kKinds[k].
    std::vector<BaseElem *> bases;
    for (const Kind &kind : kKinds)
        bases.push_back(AC_GetBaseElemByName(root, kind.base));
    BaseElem *envBase = AC_GetBaseElemByName(root, "AoEnvironment");
    ApplElem *top = AE_Create("Env", envBase);
    // The environment element takes id 1, so the others run from 2 to n.
    AE_SetId(top, 1);
    ENV_AddApplElem(environment, top);
    releaseRef(top);
    releaseRef(envBase);

    // Rounds the n - 1 remaining elements up to whole blocks of ten. For n = 1000 that is (999 +
    // 9) / 10 = 100 blocks, the last with nine elements; for n = 1 it is none.
    const int32_t blocks = (n - 1 + 9) / 10;
    int32_t made = 1;
    std::vector<ApplElem *> block(10, nullptr);
    // Adds one attribute that is not a reference. Without a base name baseAttr stays null and is
    // still passed to releaseRef, so this relies on releaseRef accepting null.
    auto add_plain = [&](ApplElem *element, BaseElem *base, const char *name, const char *baseName, DataType type) {
        BaseAttr *baseAttr = baseName ? BE_GetBaseAttrByName(base, baseName, 1) : nullptr;
        ApplAttr *attribute = AA_Create(name, baseAttr);
        AA_SetDataType(attribute, type);
        if (type == DT_STRING)
            AA_SetLength(attribute, 50);
        AE_AddAttribute(element, attribute, TRUE);
        releaseRef(attribute);
        releaseRef(baseAttr);
    };
    auto add_reference = [&](ApplElem *element, BaseElem *base, const RefDesc &r, ApplElem *target,
                             const std::string &targetName) {
        // The attribute is made without a name or base attribute; the name goes to the ApplRef it
        // carries.
        ApplAttr *attribute = AA_Create(nullptr, nullptr);
        ApplRef *ref = AR_Create(r.name, targetName.c_str());
        // The target is given by both name and id, so it must already have its id when this runs.
        AR_SetTargetId(ref, AE_GetId(target));
        AR_SetInvName(ref, r.inverse);
        AA_SetReference(attribute, ref);
        AE_AddAttribute(element, attribute, TRUE);
        if (BaseRef *baseRef = BE_GetBaseRefByName(base, r.name, 1)) {
            AR_SetBaseRef(ref, baseRef);
            releaseRef(baseRef);
        }
        const RelationRange range{static_cast<uint16_t>(r.many ? 0 : 1), static_cast<uint16_t>(r.many ? 0xFFFF : 1)};
        AR_SetRelationRange(ref, &range);
        releaseRef(ref);
        releaseRef(attribute);
    };
    for (int32_t b = 0; b < blocks; ++b) {
        // One enumeration serves the whole block; the elements' state attributes refer to it by
        // name.
        EnumDef *states = ED_Create(("state" + std::to_string(b)).c_str());
        ED_AddItemValue(states, "off", 0);
        ED_AddItemValue(states, "on", 1);
        ED_AddItemValue(states, "broken", 2);
        ED_AddItemValue(states, "unknown", 3);
        ENV_AddEnumDef(environment, states);
        // Clears the pointers released at the end of the previous block. Otherwise a short last
        // block would release the leftover ones a second time.
        std::fill(block.begin(), block.end(), nullptr);
        // Both limits are needed: kind ends a full block, made ends the model within one. The two
        // advance together, so made + 1 is the next free id.
        for (int kind = 0; kind < 10 && made < n; ++kind, ++made) {
            ApplElem *element = AE_Create(element_name(kind, b).c_str(), bases[kind]);
            AE_SetId(element, made + 1);
            ENV_AddApplElem(environment, element);
            // Keeps the reference from AE_Create until the block is finished, since later kinds
            // read this element's id as their target.
            block[kind] = element;
            add_plain(element, bases[kind], "id", "id", DT_LONGLONG);
            add_plain(element, bases[kind], "name", "name", DT_STRING);
            for (int i = 0; i < kPlainAttributes - 2; ++i)
                add_plain(element, bases[kind], ("value" + std::to_string(i)).c_str(), nullptr, kValueTypes[i % 3]);
            ApplAttr *state = AA_Create("state", nullptr);
            AA_SetDataType(state, DT_ENUM);
            AA_SetEnumDefName(state, ED_GetName(states, TRUE));
            AE_AddAttribute(element, state, TRUE);
            releaseRef(state);
            // A slot is null while its kind has not been made in this block, and such a reference
            // is passed over because add_reference reads the target's id.
            for (const RefDesc &r : references_of(kind))
                if (block[r.target])
                    add_reference(element, bases[kind], r, block[r.target], element_name(r.target, b));
        }
        releaseRef(states);
        for (ApplElem *element : block)
            releaseRef(element);
    }
    for (BaseElem *base : bases)
        releaseRef(base);
    // Linking and checking wait until the last element is in, as the references so far hold only
    // the names and ids of their targets.
    ENV_SetOpenMode(environment, "r", TRUE);
    ENV_LinkApplElems(environment);
    ENV_CheckRelations(environment);
    return environment;
}

// A count for the whole process, so only the difference between two readings says anything about a
// model.
size_t heap_in_use() { return mallinfo2().uordblks; }

// Both phases run and are measured in every iteration whichever benchmark calls it; timeBuild only
// picks the one reported as the iteration's time. The counters for building and giving back are
// therefore set in all four variants.
void run_model(benchmark::State &state, bool multi, bool timeBuild)
{
    const auto n = static_cast<int32_t>(state.range(0));
    SetMultithreaded(multi ? TRUE : FALSE);
    if (multi)
        ThreadStart();
    AsamC *root = AC_Create(catalog().c_str());
    Service *service = root ? SRV_Create("Bench", root) : nullptr;
    if (!service) {
        state.SkipWithError("no root object");
        return;
    }
    SRV_SetNoSecurityActive(service, TRUE);
    double build = 0, giveBack = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // Read after the root and service exist, so the base model they loaded is not charged to
        // the elements.
        const size_t before = heap_in_use();
        const auto start = Clock::now();
        Environment *environment = build_model(root, service, n);
        // Inside the build time on purpose of comparison: in multi-threaded mode the thread's
        // detaching after the build counts as part of it, and likewise after the delete below.
        if (multi)
            ThreadDetach();
        const auto built = Clock::now();
        bytes = heap_in_use() - before;
        ENV_Delete(environment);
        if (multi)
            ThreadDetach();
        const auto given = Clock::now();
        build += seconds(start, built);
        giveBack += seconds(built, given);
        // UseManualTime takes its time from this call, so it must be made in each iteration.
        state.SetIterationTime(timeBuild ? seconds(start, built) : seconds(built, given));
    }
    releaseRef(service);
    AC_Delete(root);
    if (multi)
        ThreadDetach();
    SetMultithreaded(FALSE);
    const double iterations = static_cast<double>(state.iterations());
    // Averages over iterations, then elements: one build of 2 s at n = 100000 gives 2e-5 s. The
    // per_element counter below covers only the phase chosen by timeBuild.
    state.counters["build_per_element"] = build / iterations / n;
    state.counters["give_back_per_element"] = giveBack / iterations / n;
    state.counters["bytes_per_element"] = static_cast<double>(bytes) / n;
    per_item(state, "per_element", n);
}

void ModelBuildSingle(benchmark::State &state) { run_model(state, false, true); }
void ModelBuildMulti(benchmark::State &state) { run_model(state, true, true); }
void ModelGiveBackSingle(benchmark::State &state) { run_model(state, false, false); }
void ModelGiveBackMulti(benchmark::State &state) { run_model(state, true, false); }
BENCHMARK(ModelBuildSingle)->Apply(model_sizes)->UseManualTime();
BENCHMARK(ModelBuildMulti)->Apply(model_sizes)->UseManualTime();
BENCHMARK(ModelGiveBackSingle)->Apply(model_sizes)->UseManualTime();
BENCHMARK(ModelGiveBackMulti)->Apply(model_sizes)->UseManualTime();

// The peer: the same rows as plain records, built and given back.
struct PlainAttr {
    std::string name;
    std::string base;
    int32_t dataType;
    int32_t length;
    // Holds the target element's name, not a pointer; empty, like inverse, for attributes that are
    // not references.
    std::string target;
    std::string inverse;
};
struct PlainElem {
    std::string name;
    int32_t id;
    // Filled with the kind number from the loop, or 1 for the environment record; it is not looked
    // up in the base model.
    int32_t baseId;
    std::vector<PlainAttr> attributes;
};

// Timed by the library's own clock over the whole loop body, so building and destroying the
// records are one figure, where the kernel's model has a benchmark for each.
void PlainModel(benchmark::State &state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heap_in_use();
        std::vector<PlainElem> model;
        // Room for all n records at once, so the vector never regrows and moves them during the
        // build.
        model.reserve(static_cast<size_t>(n));
        model.push_back({"Env", 1, 1, {}});
        for (int32_t b = 0, made = 1; made < n; ++b) {
            for (int kind = 0; kind < 10 && made < n; ++kind, ++made) {
                PlainElem e{element_name(kind, b), made + 1, kind, {}};
                e.attributes.push_back({"id", "id", DT_LONGLONG, 0, "", ""});
                e.attributes.push_back({"name", "name", DT_STRING, 50, "", ""});
                for (int i = 0; i < kPlainAttributes - 2; ++i)
                    e.attributes.push_back({"value" + std::to_string(i), "", kValueTypes[i % 3], 50, "", ""});
                e.attributes.push_back({"state", "", DT_ENUM, 0, "", ""});
                // The target is recorded by its computed name alone, so no target record is looked
                // up here.
                for (const RefDesc &r : references_of(kind))
                    e.attributes.push_back({r.name, r.name, DT_LONGLONG, 0, element_name(r.target, b), r.inverse});
                model.push_back(std::move(e));
            }
        }
        // Read while the model is still alive; it is destroyed at the end of the loop body.
        bytes = heap_in_use() - before;
        benchmark::DoNotOptimize(model.data());
    }
    state.counters["bytes_per_element"] = static_cast<double>(bytes) / n;
    per_item(state, "per_element", n);
}
BENCHMARK(PlainModel)->Apply(model_sizes);

}  // namespace
