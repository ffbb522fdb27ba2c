// Reading a window of a 10,000,000-point DT_DOUBLE column by loading a view
// column over it (LC_Load takes the window from the loaded source), beside
// memcpy of the same bytes.  Each round the view column gives up its values
// (LC_SetChanged frees them) and loads them again.  The peer copies into a
// fresh buffer each round (Memcpy_Window: the same allocation as the load)
// and into one buffer reused every round (Memcpy_Window_Reused: the copy
// alone).  faults_per_round counts the minor page faults of each round (the
// first touches of fresh pages), reported apart from the time.
#include "bench_support.h"

#include "ivrel_datatypes.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_thread.h"
#include "ivrel_view.h"

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSourcePoints = 10'000'000;

// The source column's values, made once.
const std::vector<double> &source_values()
{
    static const std::vector<double> values = [] {
        std::vector<double> v(static_cast<size_t>(kSourcePoints));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.25 * double(i);
        return v;
    }();
    return values;
}

// The minor page faults of the calling thread so far.
double minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_minflt);
}

void faults_per_round(benchmark::State &state, double faults)
{
    state.counters["faults_per_round"] =
        benchmark::Counter(state.iterations() > 0 ? faults / static_cast<double>(state.iterations()) : 0);
}

void bytes_processed(benchmark::State &state, int64_t count)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * count * int64_t(sizeof(double)));
    state.counters["points"] = double(count);
}

// The window {first, count} of the arguments.
void windows(benchmark::internal::Benchmark *b)
{
    b->Args({0, 1'000'000})
        ->Args({4'500'000, 1'000'000})
        ->Args({0, 10'000'000})
        ->Args({1'000'000, 9'000'000})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void memcpy_window(benchmark::State &state, bool reuse)
{
    const auto first = int32_t(state.range(0));
    const auto count = int32_t(state.range(1));
    const std::vector<double> &values = source_values();
    double *buffer = nullptr;
    if (reuse) {
        // The buffer's pages touched once before the rounds.
        buffer = static_cast<double *>(std::malloc(size_t(count) * sizeof(double)));
        std::memcpy(buffer, values.data() + first, size_t(count) * sizeof(double));
    }
    double faults = 0;
    for (auto _ : state) {
        const double before = minor_faults();
        if (!reuse || !buffer) {
            std::free(buffer);
            buffer = static_cast<double *>(std::malloc(size_t(count) * sizeof(double)));
        }
        std::memcpy(buffer, values.data() + first, size_t(count) * sizeof(double));
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
        faults += minor_faults() - before;
    }
    if (buffer[count - 1] != values[size_t(first + count - 1)])
        state.SkipWithError("wrong values copied");
    std::free(buffer);
    bytes_processed(state, count);
    faults_per_round(state, faults);
}

void Memcpy_Window(benchmark::State &state) { memcpy_window(state, false); }
void Memcpy_Window_Reused(benchmark::State &state) { memcpy_window(state, true); }

void LC_Load_ViewWindow(benchmark::State &state)
{
    const auto first = int32_t(state.range(0));
    const auto count = int32_t(state.range(1));
    const std::vector<double> &values = source_values();
    LocalColumn *source = LC_Create("source", DT_DOUBLE, kSourcePoints, values.data());
    LC_SetSequenceRepresentation(source, 0);
    View *view = VI_Create("window");
    if (!VI_AddObject(view, source, first, count)) {
        state.SkipWithError("no view");
        return;
    }
    ViewItem *item = VI_FindItem(view, source);
    auto *column = static_cast<LocalColumn *>(VI_GetValueObj(item));
    VI_DeleteItem(item);
    double faults = 0;
    for (auto _ : state) {
        const double before = minor_faults();
        LC_SetChanged(column);
        if (!LC_Load(column)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::ClobberMemory();
        faults += minor_faults() - before;
    }
    const auto *loaded = static_cast<const double *>(LC_GetValuePtr(column));
    if (LC_GetRawCount(column) != count || !loaded || loaded[0] != values[size_t(first)] ||
        loaded[count - 1] != values[size_t(first + count - 1)])
        state.SkipWithError("wrong values loaded");
    bytes_processed(state, count);
    faults_per_round(state, faults);
    releaseRef(column);
    VI_Delete(view);
    releaseRef(source);
    DetachObjects(nullptr);
}

BENCHMARK(Memcpy_Window)->Apply(windows);
BENCHMARK(Memcpy_Window_Reused)->Apply(windows);
BENCHMARK(LC_Load_ViewWindow)->Apply(windows);

}  // namespace
