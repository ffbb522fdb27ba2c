// One reference added and given back (increaseRef, releaseRef) on kernel
// objects, from one thread and from eight threads on eight objects, beside
// the same pair on a plain std::atomic<int32_t>.
#include "bench_support.h"

#include "ivrel_datatypes.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"

#include <atomic>
#include <vector>

namespace {

constexpr int kObjects = 8;

// Made by the first thread of a run, before the others start.
std::vector<void *> g_objects;

void RefPair(benchmark::State &state)
{
    if (state.thread_index() == 0) {
        for (int i = 0; i < kObjects; ++i)
            g_objects.push_back(SEQ_Create(DT_LONG, 0, nullptr, nullptr, 0));
    }
    const int64_t pairs = state.range(0);
    for (auto _ : state) {
        void *object = g_objects[size_t(state.thread_index() % kObjects)];
        for (int64_t i = 0; i < pairs; ++i) {
            increaseRef(object);
            releaseRef(object);
        }
    }
    state.SetItemsProcessed(state.iterations() * pairs);
    if (state.thread_index() == 0) {
        for (void *object : g_objects)
            releaseRef(object);
        g_objects.clear();
    }
}

struct alignas(64) Counter {
    std::atomic<int32_t> count{1};
};
Counter g_counters[kObjects];

void AtomicPair(benchmark::State &state)
{
    const int64_t pairs = state.range(0);
    for (auto _ : state) {
        std::atomic<int32_t> &count = g_counters[state.thread_index() % kObjects].count;
        for (int64_t i = 0; i < pairs; ++i) {
            count.fetch_add(1, std::memory_order_relaxed);
            if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
                benchmark::DoNotOptimize(count.load());
        }
    }
    state.SetItemsProcessed(state.iterations() * pairs);
}

BENCHMARK(RefPair)->Apply(bench::sizes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(AtomicPair)->Apply(bench::sizes)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
