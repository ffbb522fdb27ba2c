// Growable array, collections, object lists and string lists at 1,000,
// 10,000 and 100,000 elements, each beside its standard-library peer.
#include "bench_support.h"

#include "ivrel_collection.h"
#include "ivrel_growable_array.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_string.h"
#include "ivrel_string_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using bench::sizes;

// ---- sorting ---------------------------------------------------------------

std::vector<int32_t> random_values(int32_t n)
{
    std::vector<int32_t> values(static_cast<size_t>(n));
    std::iota(values.begin(), values.end(), 0);
    std::mt19937 random(12345);
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

enum class Input { Random, OrganPipe };

// Either input holds every value from 0 to n - 1 exactly once; only the order differs. For n = 6
// the organ pipe is 0, 2, 4, 5, 3, 1. The end check in ArrSort_Ints and the indexing in
// objects_in_order both rest on this.
std::vector<int32_t> input_values(Input input, int32_t n)
{
    return input == Input::Random ? random_values(n) : bench::organ_pipe(n);
}

// Receives pointers to the ints. The result comes from comparisons and not from x - y, which could
// overflow for values far apart.
int32_t compare_ints(void *a, void *b)
{
    const int32_t x = *static_cast<int32_t *>(a), y = *static_cast<int32_t *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void ArrSort_Ints(benchmark::State &state, Input input)
{
    const int32_t n = int32_t(state.range(0));
    std::vector<int32_t> values = input_values(input, n);
    Arr *array = ArrCreate(sizeof(int32_t));
    ArrSet(array, ARR_OPT_COMPARE, reinterpret_cast<intptr_t>(&compare_ints));
    for (int32_t &v : values)
        ArrAppend(array, &v, ARR_MODE_BYREF);
    std::vector<void *> initial(array->items, array->items + array->count);
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the unsorted pointers straight back into the array's slots, so every round sorts
        // the same input. This bypasses the array's own functions, so the sorted mark has to be
        // cleared by hand; one left from the round before would no longer be true.
        std::copy(initial.begin(), initial.end(), array->items);
        ArrSet(array, ARR_OPT_SORTED, 0);
        state.ResumeTiming();
        ArrSort(array);
    }
    // The values are 0 to n - 1, so after sorting 1,000 of them the first must be 0 and the last
    // 999.
    if (*static_cast<int32_t *>(array->items[0]) != 0 || *static_cast<int32_t *>(array->items[n - 1]) != n - 1)
        state.SkipWithError("not sorted");
    // The ints belong to the vector values and not to the array, so the item delete callback set
    // before the array is destroyed frees nothing and just returns 1.
    ArrSet(array, ARR_OPT_ITEMDELETE, reinterpret_cast<intptr_t>(+[](void *) -> ivbool { return 1; }));
    ArrDestroy(array);
}

// The peer sorts pointers too, through the same compare_ints, so both sides pay for the same
// indirection and the same comparison. Assigning initial to slots restores the input order
// untimed.
void StdSort_Ints(benchmark::State &state, Input input)
{
    const int32_t n = int32_t(state.range(0));
    std::vector<int32_t> values = input_values(input, n);
    std::vector<void *> initial;
    for (int32_t &v : values)
        initial.push_back(&v);
    std::vector<void *> slots;
    for (auto _ : state) {
        state.PauseTiming();
        slots = initial;
        state.ResumeTiming();
        std::sort(slots.begin(), slots.end(), [](void *a, void *b) { return compare_ints(a, b) < 0; });
    }
}

// Orders by the bytes of the names. The names from named_objects are padded with zeros to seven
// digits, so this is also the order of their numbers: object0000009 comes before object0000010,
// which would be the other way round without the padding.
int32_t compare_names(void *a, void *b)
{
    return std::strcmp(COL_GetName(static_cast<Collection *>(a), 1), COL_GetName(static_cast<Collection *>(b), 1));
}

// Named objects in the order of the input (value i is the object named i).
std::vector<void *> objects_in_order(const std::vector<void *> &objects, Input input)
{
    std::vector<void *> ordered;
    // Each input value serves as an index, so every object appears once. The result borrows the
    // pointers and takes no references; objects must outlive it.
    for (int32_t v : input_values(input, int32_t(objects.size())))
        ordered.push_back(objects[size_t(v)]);
    return ordered;
}

void COL_Sort_Names(benchmark::State &state, Input input)
{
    const int32_t n = int32_t(state.range(0));
    std::vector<void *> objects = bench::named_objects(n);
    const std::vector<void *> ordered = objects_in_order(objects, input);
    Collection *col = COL_Create("sorted");
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying, refilling and marking the key as changed belong together in the untimed part:
        // the timed sort then starts from the input order again and not from the result of the
        // round before.
        COL_DeleteAllObjects(col);
        for (void *object : ordered)
            COL_AppendObject(col, object, 1);
        COL_SetKeyChanged(col);
        state.ResumeTiming();
        COL_Sort(col, &compare_names);
    }
    COL_Delete(col);
    // Gives back the references that named_objects made, once the collection that used the objects
    // is gone.
    bench::release(objects);
}

void StdSort_Names(benchmark::State &state, Input input)
{
    const int32_t n = int32_t(state.range(0));
    std::vector<void *> objects = bench::named_objects(n);
    const std::vector<void *> ordered = objects_in_order(objects, input);
    std::vector<void *> slots;
    for (auto _ : state) {
        state.PauseTiming();
        slots = ordered;
        state.ResumeTiming();
        std::sort(slots.begin(), slots.end(), [](void *a, void *b) { return compare_names(a, b) < 0; });
    }
    bench::release(objects);
}

// Each kernel sort is followed by its standard-library peer on the same input and sizes. The
// second argument becomes part of the reported name, the third is passed as input.
BENCHMARK_CAPTURE(ArrSort_Ints, Random, Input::Random)->Apply(sizes);
BENCHMARK_CAPTURE(StdSort_Ints, Random, Input::Random)->Apply(sizes);
BENCHMARK_CAPTURE(ArrSort_Ints, OrganPipe, Input::OrganPipe)->Apply(sizes);
BENCHMARK_CAPTURE(StdSort_Ints, OrganPipe, Input::OrganPipe)->Apply(sizes);
BENCHMARK_CAPTURE(COL_Sort_Names, Random, Input::Random)->Apply(sizes);
BENCHMARK_CAPTURE(StdSort_Names, Random, Input::Random)->Apply(sizes);
BENCHMARK_CAPTURE(COL_Sort_Names, OrganPipe, Input::OrganPipe)->Apply(sizes);
BENCHMARK_CAPTURE(StdSort_Names, OrganPipe, Input::OrganPipe)->Apply(sizes);

// ---- collection membership ---------------------------------------------------

// N additions of distinct objects.
void COL_AddObject_All(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The collection starts empty in every round. Making and deleting it are untimed, so the
        // figure covers the n additions and whatever growth they cause.
        Collection *col = COL_Create("members");
        state.ResumeTiming();
        for (void *object : objects)
            COL_AddObject(col, object, 1);
        state.PauseTiming();
        COL_Delete(col);
        state.ResumeTiming();
    }
    bench::release(objects);
}

void HashSet_Insert_All(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_set<void *> set;
        for (void *object : objects)
            set.insert(object);
        benchmark::DoNotOptimize(set.size());
        state.PauseTiming();
        // Frees the set's entries while the timer is stopped; otherwise the destructor at the end
        // of the round would free them in the timed part.
        set = {};
        state.ResumeTiming();
    }
    bench::release(objects);
}

// N removals, oldest member first.
void COL_RemoveObject_OldestFirst(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // The removals leave the collection empty, so each round makes and fills a new one,
        // untimed. Filling and removing walk objects in the same order, so the member removed is
        // the first one left.
        Collection *col = COL_Create("members");
        for (void *object : objects)
            COL_AppendObject(col, object, 1);
        state.ResumeTiming();
        for (void *object : objects)
            COL_RemoveObject(col, object);
        state.PauseTiming();
        COL_Delete(col);
        state.ResumeTiming();
    }
    bench::release(objects);
}

void HashSet_Erase_OldestFirst(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::unordered_set<void *> set(objects.begin(), objects.end());
        state.ResumeTiming();
        for (void *object : objects)
            set.erase(object);
        // By now every entry has been erased in the timed loop, so the set's destructor has no
        // entries left to free.
        benchmark::DoNotOptimize(set.size());
    }
    bench::release(objects);
}

BENCHMARK(COL_AddObject_All)->Apply(sizes);
BENCHMARK(HashSet_Insert_All)->Apply(sizes);
BENCHMARK(COL_RemoveObject_OldestFirst)->Apply(sizes);
BENCHMARK(HashSet_Erase_OldestFirst)->Apply(sizes);

// ---- find by name --------------------------------------------------------------

// Every member found once by its name, in a collection without a compare
// callback (so the search cannot sort it).
void COL_FindByName_All(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    std::vector<std::string> names;
    Collection *col = COL_Create("named");
    for (void *object : objects) {
        COL_AppendObject(col, object, 1);
        names.emplace_back(COL_GetName(static_cast<Collection *>(object), 1));
    }
    const auto compare = reinterpret_cast<ArrKeyCompareFunc>(reinterpret_cast<void (*)()>(&COL_CompareName));
    for (auto _ : state) {
        for (const std::string &name : names) {
            void *found = COL_FindObjects(col, const_cast<char *>(name.c_str()), compare, nullptr, 1);
            // The break leaves only the loop over the names and keeps a null away from releaseRef;
            // the error mark makes the library report the run as failed.
            if (!found) {
                state.SkipWithError("not found");
                break;
            }
            // The search hands out a reference with the object it finds. Kept, these would add up
            // by one for each name in every round.
            releaseRef(found);
        }
    }
    COL_Delete(col);
    bench::release(objects);
}

void HashMap_FindByName_All(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    std::vector<std::string> names;
    // Built once before the timed loop, so only lookups are measured. The names are distinct, so
    // no emplace is turned away, and the keys are copies while the object pointers are borrowed.
    std::unordered_map<std::string, void *> byName;
    for (void *object : objects) {
        names.emplace_back(COL_GetName(static_cast<Collection *>(object), 1));
        byName.emplace(names.back(), object);
    }
    for (auto _ : state)
        for (const std::string &name : names)
            benchmark::DoNotOptimize(byName.find(name));
    bench::release(objects);
}

BENCHMARK(COL_FindByName_All)->Apply(sizes);
BENCHMARK(HashMap_FindByName_All)->Apply(sizes);

// ---- object lists and string lists -------------------------------------------------

// A list of one entry grown to N distinct entries.
void ObjectListInsert_All(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ObjectList *list = ObjectListCreate(1);
        ObjectListSet(list, objects[0], 0);
        state.ResumeTiming();
        // Starts at 1 because objects[0] already fills the only slot of the new list: for 1,000
        // objects, 999 insertions are timed.
        for (size_t i = 1; i < objects.size(); ++i)
            ObjectListInsert(list, objects[i]);
        state.PauseTiming();
        ObjectListDelete(list);
        state.ResumeTiming();
    }
    bench::release(objects);
}

void VectorAndHashSet_Insert_All(benchmark::State &state)
{
    std::vector<void *> objects = bench::named_objects(int32_t(state.range(0)));
    for (auto _ : state) {
        std::unordered_set<void *> set;
        std::vector<void *> list;
        // The set decides whether an object is new and the vector keeps the order of arrival. An
        // object met twice would be listed once; here all are distinct, so the list ends with n
        // entries.
        for (void *object : objects)
            if (set.insert(object).second)
                list.push_back(object);
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        set = {};
        list = {};
        state.ResumeTiming();
    }
    bench::release(objects);
}

std::vector<std::string> texts(int32_t n)
{
    std::vector<std::string> all;
    for (int32_t i = 0; i < n; ++i)
        all.push_back("text number " + std::to_string(i));
    return all;
}

// A list of one entry grown by N copied texts.
void StringListAppend_All(benchmark::State &state)
{
    const std::vector<std::string> all = texts(int32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        StringList *list = StringListCreate(1);
        state.ResumeTiming();
        // The address of list is passed, so the call can put another list in its place. The delete
        // below must therefore use the variable as it stands after the loop, not a pointer saved
        // earlier.
        for (const std::string &text : all)
            StringListAppend(&list, const_cast<char *>(text.c_str()), 0);
        state.PauseTiming();
        StringListDelete(list);
        state.ResumeTiming();
    }
}

void Vector_AppendCopies_All(benchmark::State &state)
{
    const std::vector<std::string> all = texts(int32_t(state.range(0)));
    for (auto _ : state) {
        std::vector<char *> list;
        for (const std::string &text : all)
            list.push_back(strdup(text.c_str()));
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        // The copies come from strdup, so each one has to go back through free; the vector itself
        // would release only its pointers.
        for (char *text : list)
            std::free(text);
        state.ResumeTiming();
    }
}

BENCHMARK(ObjectListInsert_All)->Apply(sizes);
BENCHMARK(VectorAndHashSet_Insert_All)->Apply(sizes);
BENCHMARK(StringListAppend_All)->Apply(sizes);
BENCHMARK(Vector_AppendCopies_All)->Apply(sizes);

}  // namespace
