// Reading a window of a 10,000,000-point DT_DOUBLE column by loading a view
// column over it (LC_Load takes the window from the loaded source), beside
// memcpy of the same bytes into a fresh buffer.  Each round the view column
// gives up its values (LC_SetChanged frees them) and loads them again; the
// peer frees its buffer and copies into a new one, so that both pay the same
// allocation and page faults.
#include "bench_support.h"

#include "ivrel_datatypes.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_thread.h"
#include "ivrel_view.h"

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

void Memcpy_Window(benchmark::State &state)
{
    const auto first = int32_t(state.range(0));
    const auto count = int32_t(state.range(1));
    const std::vector<double> &values = source_values();
    double *buffer = nullptr;
    for (auto _ : state) {
        std::free(buffer);
        buffer = static_cast<double *>(std::malloc(size_t(count) * sizeof(double)));
        std::memcpy(buffer, values.data() + first, size_t(count) * sizeof(double));
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    if (buffer[count - 1] != values[size_t(first + count - 1)])
        state.SkipWithError("wrong values copied");
    std::free(buffer);
    bytes_processed(state, count);
}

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
    for (auto _ : state) {
        LC_SetChanged(column);
        if (!LC_Load(column)) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    const auto *loaded = static_cast<const double *>(LC_GetValuePtr(column));
    if (LC_GetRawCount(column) != count || !loaded || loaded[0] != values[size_t(first)] ||
        loaded[count - 1] != values[size_t(first + count - 1)])
        state.SkipWithError("wrong values loaded");
    bytes_processed(state, count);
    releaseRef(column);
    VI_Delete(view);
    releaseRef(source);
    DetachObjects(nullptr);
}

BENCHMARK(Memcpy_Window)->Apply(windows);
BENCHMARK(LC_Load_ViewWindow)->Apply(windows);

}  // namespace
