// The instance pool of an application element at 1,000, 100,000 and
// 1,000,000 instances: stored instances added in id order and in random
// order, new instances added, and lookups by id, name and position, each
// beside its standard-library peer (std::map by id, a vector by position, a
// walk of a vector of names, and std::unordered_map by name: the pool keeps
// a name index while the pool and its names do not change).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"

namespace {

// Measures one element's pool against standard containers holding the same number of entries.
// Model sets up the element, its two attributes and a driver, and hands out instances that the
// caller must release. The add benchmarks create instances untimed, time the adds, then empty the
// pool untimed for the next pass. The lookup benchmarks fill a pool or a container before the loop
// and step through a shuffled list of ids or positions. Fixed seeds make the shuffled orders
// repeatable.
void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

// A driver whose loads find nothing more: the element counts as loaded.
ivbool load_nothing(Environment *, void *) { return TRUE; }

// Apart from the name, load_nothing is the one entry filled in, so the benchmarks have to keep to
// element calls that ask nothing else of the driver.
const DriverTable kDriver{"bench", {}, nullptr, nullptr, &load_nothing, nullptr, nullptr, nullptr};

// An element "Test" with the attributes Id (base "id", DT_LONGLONG) and Name
// (base "name", DT_STRING), served by the driver above.
class Model {
public:
    // The base attributes come first because AA_Create takes them, and the element comes before
    // add(), which writes to element_.
    Model()
    {
        ids_ = BA_Create("id");
        names_ = BA_Create("name");
        element_ = AE_Create("Test", nullptr);
        add(AA_Create("Id", ids_), DT_LONGLONG);
        add(AA_Create("Name", names_), DT_STRING);
        root_ = AC_Create(nullptr);  // keeps the list of loaded drivers
        driver_ = DRV_Create(&kDriver);
        AE_SetDriver(element_, driver_);
        DetachObject(element_);
    }
    // Releases users before what they use: the element before its driver, the driver before the
    // root that lists it, and the base attributes last.
    ~Model()
    {
        releaseRef(element_);
        releaseRef(driver_);
        releaseRef(root_);
        releaseRef(names_);
        releaseRef(ids_);
    }
    // The members are raw references that the destructor releases, so a copied Model would release
    // them a second time.
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    ApplElem *element() const { return element_; }

    // n instances with the ids 1..n in the given order (0: new instances
    // without id), each named "instance<id>".
    std::vector<InstElem *> instances(const std::vector<int64_t> &ids, bool fresh) const
    {
        // The caller owns one reference to each instance made here and gives it back through
        // release_all().
        std::vector<InstElem *> made;
        made.reserve(ids.size());
        // Room to spare: "instance" is 8 characters and a 64-bit number at most 20 with its sign,
        // so 29 bytes with the terminator.
        char name[64];
        for (int64_t id : ids) {
            InstElem *instance = AE_CreateInstElem(element_);
            std::snprintf(name, sizeof name, "instance%lld", static_cast<long long>(id));
            IE_SetName(instance, name);
            // The id is split into its low and high 32 bits, low word first: 1,000,000 becomes
            // {1000000, 0}, and 4,294,967,301 would become {5, 1}. For new instances the number
            // survives only in the name.
            if (fresh)
                IE_SetNew(instance, TRUE);
            else
                IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32)});
            made.push_back(instance);
        }
        return made;
    }

    // Empties the pool again (the element's load state with it).
    void empty() const
    {
        AE_SetLoadable(element_, TRUE);
        // The pool reference obtained here is released below once the pool is empty; without a
        // pool there is nothing to remove.
        if (Collection *pool = AE_GetPool(element_)) {
            while (COL_GetCount(pool) > 0) {
                // The deletion acts on the current entry, so the position is set to the last one
                // in every round and the pool shrinks from its end. The object is fetched before
                // the deletion, while the position still leads to it.
                COL_MoveToBottom(pool);
                releaseRef(COL_GetObject(pool, TRUE));
                COL_DeleteObject(pool);
            }
            releaseRef(pool);
        }
    }

private:
    // Gives up the creator's reference once the element has the attribute, which is why the
    // constructor can pass the result of AA_Create straight in.
    void add(ApplAttr *attribute, DataType type)
    {
        AA_SetDataType(attribute, type);
        AE_AddAttribute(element_, attribute, TRUE);
        releaseRef(attribute);
    }

    BaseAttr *ids_ = nullptr;
    BaseAttr *names_ = nullptr;
    ApplElem *element_ = nullptr;
    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
};

// Starts at 1, so n = 3 gives 1, 2, 3. The position benchmarks rely on this and subtract 1 to get
// 0 to n - 1.
std::vector<int64_t> ids_in_order(int64_t n)
{
    std::vector<int64_t> ids(static_cast<size_t>(n));
    std::iota(ids.begin(), ids.end(), 1);
    return ids;
}

// Works on its own copy, so the caller's order stays as it was. The fixed default seed gives
// Pool_Add and Map_Add the same random order.
std::vector<int64_t> shuffled(std::vector<int64_t> ids, unsigned seed = 12345)
{
    std::mt19937 random(seed);
    std::shuffle(ids.begin(), ids.end(), random);
    return ids;
}

// Clearing the vector afterwards leaves no pointers behind that could be released twice.
void release_all(std::vector<InstElem *> &instances)
{
    for (InstElem *instance : instances)
        releaseRef(instance);
    instances.clear();
}

// ---- adding ----------------------------------------------------------------------

enum class Order { ById, Random, New };

void Pool_Add(benchmark::State &state, Order order)
{
    const int64_t n = state.range(0);
    Model model;
    std::vector<int64_t> ids = ids_in_order(n);
    if (order == Order::Random)
        ids = shuffled(ids);
    for (auto _ : state) {
        // Creating and naming the instances stays off the clock, so the measured part is the loop
        // of AE_AddInstElem calls.
        state.PauseTiming();
        std::vector<InstElem *> instances = model.instances(ids, order == Order::New);
        state.ResumeTiming();
        for (InstElem *instance : instances)
            AE_AddInstElem(model.element(), instance, TRUE);
        // The pool is emptied before the instances lose the references held here. empty() also
        // resets the load state, so a further pass would start like the first.
        state.PauseTiming();
        model.empty();
        release_all(instances);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Map_Add(benchmark::State &state, Order order)
{
    const int64_t n = state.range(0);
    std::vector<int64_t> ids = ids_in_order(n);
    if (order == Order::Random)
        ids = shuffled(ids);
    // Sized once and never grown, so the addresses stored in the map stay valid.
    std::vector<int64_t> values(ids.size());
    for (auto _ : state) {
        std::map<int64_t, int64_t *> pool;
        for (size_t i = 0; i < ids.size(); ++i)
            pool.emplace(ids[i], &values[i]);
        benchmark::DoNotOptimize(pool.size());
        // Freeing the nodes is kept off the clock, as emptying the pool is in Pool_Add; the
        // destructor then finds an empty map.
        state.PauseTiming();
        pool.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// One pass is fixed because the library would otherwise repeat until enough measured time had
// gathered, and each pass also costs the untimed making of up to 1,000,000 instances.
BENCHMARK_CAPTURE(Pool_Add, stored_by_id, Order::ById)->Apply(sizes)->Iterations(1);
BENCHMARK_CAPTURE(Map_Add, stored_by_id, Order::ById)->Apply(sizes)->Iterations(1);
BENCHMARK_CAPTURE(Pool_Add, stored_random, Order::Random)->Apply(sizes)->Iterations(1);
BENCHMARK_CAPTURE(Map_Add, stored_random, Order::Random)->Apply(sizes)->Iterations(1);
// Has no map beside it, since new instances carry no id that could serve as a key.
BENCHMARK_CAPTURE(Pool_Add, new_instances, Order::New)->Apply(sizes)->Iterations(1);

// ---- lookups ---------------------------------------------------------------------

// A loaded pool of n stored instances added in random order.
class Filled {
public:
    explicit Filled(int64_t n) : ids_(shuffled(ids_in_order(n)))
    {
        instances_ = model_.instances(ids_, false);
        for (InstElem *instance : instances_)
            AE_AddInstElem(model_.element(), instance, TRUE);
        AE_LoadInstances(model_.element(), FALSE);
        // The first look at the positions pays the sort the out-of-order
        // adds left owing (once, as the collection's search would have).
        releaseRef(AE_GetInstElem(model_.element(), 0));
    }
    // Empties the pool while the model and the vectors still exist, then drops the references kept
    // since the constructor.
    ~Filled()
    {
        model_.empty();
        release_all(instances_);
    }
    ApplElem *element() const { return model_.element(); }
    const std::vector<int64_t> &ids() const { return ids_; }

private:
    // Declared first, so the model is built before the constructor body needs its element and
    // destroyed after the two vectors.
    Model model_;
    std::vector<int64_t> ids_;
    std::vector<InstElem *> instances_;
};

// Lookups per iteration. With n = 1,000 an iteration seeks every id ten times; with n = 1,000,000
// it covers a hundredth of them, and k carries on from there in the next iteration.
constexpr int64_t kLookups = 10000;

void Pool_LookupById(benchmark::State &state)
{
    const int64_t n = state.range(0);
    Filled pool(n);
    // A second shuffle with another seed keeps the lookups from following the order in which the
    // instances were added.
    const std::vector<int64_t> wanted = shuffled(pool.ids(), 99);
    int64_t k = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kLookups; ++i, ++k) {
            const int64_t id = wanted[static_cast<size_t>(k % n)];
            // The high word can be 0 because ids end at n, at most 1,000,000 here; ids from 2^32
            // on would need the split used in Model::instances().
            InstElem *found = AE_GetInstElemById(pool.element(), T_LONGLONG{static_cast<uint32_t>(id), 0});
            benchmark::DoNotOptimize(found);
            // Every lookup hands back a reference, so its release belongs to the measured cost.
            releaseRef(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void Map_LookupById(benchmark::State &state)
{
    const int64_t n = state.range(0);
    const std::vector<int64_t> ids = shuffled(ids_in_order(n));
    std::vector<int64_t> values(ids.size());
    std::map<int64_t, int64_t *> pool;
    for (size_t i = 0; i < ids.size(); ++i)
        pool.emplace(ids[i], &values[i]);
    // Same start order and seed as in Pool_LookupById, so both seek the same ids in the same
    // sequence.
    const std::vector<int64_t> wanted = shuffled(ids, 99);
    int64_t k = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kLookups; ++i, ++k)
            benchmark::DoNotOptimize(pool.find(wanted[static_cast<size_t>(k % n)]));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void Pool_LookupByPosition(benchmark::State &state)
{
    const int64_t n = state.range(0);
    Filled pool(n);
    const std::vector<int64_t> wanted = shuffled(ids_in_order(n), 98);
    int64_t k = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kLookups; ++i, ++k) {
            // Turns an id from 1 to n into a position from 0 to n - 1; the largest, 999,999, fits
            // an int32_t.
            const auto position = static_cast<int32_t>(wanted[static_cast<size_t>(k % n)] - 1);
            InstElem *found = AE_GetInstElem(pool.element(), position);
            benchmark::DoNotOptimize(found);
            releaseRef(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void Vector_LookupByPosition(benchmark::State &state)
{
    const int64_t n = state.range(0);
    std::vector<int64_t> values = ids_in_order(n);
    const std::vector<int64_t> wanted = shuffled(ids_in_order(n), 98);
    int64_t k = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kLookups; ++i, ++k)
            benchmark::DoNotOptimize(values[static_cast<size_t>(wanted[static_cast<size_t>(k % n)] - 1)]);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

// A name lookup walks the pool in id order: names from all over it.
constexpr int64_t kNameLookups = 10;

void Pool_LookupByName(benchmark::State &state)
{
    const int64_t n = state.range(0);
    Filled pool(n);
    const std::vector<int64_t> wanted = shuffled(pool.ids(), 97);
    char name[64];
    int64_t k = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kNameLookups; ++i, ++k) {
            // Building the name is timed here and in both peers, so the three results include a
            // similar small overhead.
            std::snprintf(name, sizeof name, "instance%lld",
                          static_cast<long long>(wanted[static_cast<size_t>(k % n)]));
            InstElem *found = AE_GetInstElemByName(pool.element(), name, 0);
            benchmark::DoNotOptimize(found);
            releaseRef(found);
        }
    }
    state.SetItemsProcessed(state.iterations() * kNameLookups);
}

// The names lie in id order and the search is linear: finding "instance700" takes 700 comparisons,
// so the time grows with n.
void Vector_LookupByName(benchmark::State &state)
{
    const int64_t n = state.range(0);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(n));
    for (int64_t id : ids_in_order(n))
        names.push_back("instance" + std::to_string(id));
    const std::vector<int64_t> wanted = shuffled(ids_in_order(n), 97);
    int64_t k = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kNameLookups; ++i, ++k) {
            const std::string name = "instance" + std::to_string(wanted[static_cast<size_t>(k % n)]);
            benchmark::DoNotOptimize(std::find(names.begin(), names.end(), name));
        }
    }
    state.SetItemsProcessed(state.iterations() * kNameLookups);
}

void Map_LookupByName(benchmark::State &state)
{
    const int64_t n = state.range(0);
    std::unordered_map<std::string, int64_t> names;
    names.reserve(static_cast<size_t>(n));
    for (int64_t id : ids_in_order(n))
        names.emplace("instance" + std::to_string(id), id);
    // Shuffled from the same order with the same seed as in Vector_LookupByName, so both peers
    // seek the same names in turn.
    const std::vector<int64_t> wanted = shuffled(ids_in_order(n), 97);
    int64_t k = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < kNameLookups; ++i, ++k) {
            const std::string name = "instance" + std::to_string(wanted[static_cast<size_t>(k % n)]);
            benchmark::DoNotOptimize(names.find(name));
        }
    }
    state.SetItemsProcessed(state.iterations() * kNameLookups);
}

// The lookups leave the number of iterations to the library: they do not alter the pool, and
// filling it happens before the timed loop.
BENCHMARK(Pool_LookupById)->Apply(sizes);
BENCHMARK(Map_LookupById)->Apply(sizes);
BENCHMARK(Pool_LookupByPosition)->Apply(sizes);
BENCHMARK(Vector_LookupByPosition)->Apply(sizes);
BENCHMARK(Pool_LookupByName)->Apply(sizes);
BENCHMARK(Vector_LookupByName)->Apply(sizes);
BENCHMARK(Map_LookupByName)->Apply(sizes);

}  // namespace
