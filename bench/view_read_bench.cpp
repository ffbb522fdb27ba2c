// Reading a window of a DT_DOUBLE column through a view into a value matrix
// (VI_ReadData: one new value per point), at windows of 10^3 to 10^6
// points, beside the bare making of one Generic per point.  The cost per
// point (1 / items_per_second) must stay the same as the window grows.
// Each program run measures its sizes after one read of the same size.
#include "bench_support.h"

#include "ivrel_datatypes.h"
#include "ivrel_generic.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_thread.h"
#include "ivrel_value_matrix.h"
#include "ivrel_view.h"

#include <vector>

namespace {

void windows(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

// A loaded column of n + 10 values, shown by a view from point 10 on.
struct Shown {
    explicit Shown(int32_t n) : values(size_t(n) + 10)
    {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 0.5 * double(i);
        column = LC_Create("bench", DT_DOUBLE, int32_t(values.size()), values.data());
        LC_SetSequenceRepresentation(column, 0);
        view = VI_Create("bench");
        VI_AddObject(view, column, 10, n);
        // One read first: the runs then measure reads into a heap grown to
        // their size, not the first touch of its pages (which a single
        // iteration at 10^6 points would otherwise be mostly made of).
        releaseRef(VI_ReadData(view));
    }
    ~Shown()
    {
        VI_Delete(view);
        releaseRef(column);
        DetachObjects(nullptr);
    }
    std::vector<double> values;
    LocalColumn *column = nullptr;
    View *view = nullptr;
};

// The last point of the window, read back from the matrix.
bool read_back(ValMat *matrix, const Shown &shown, int32_t n)
{
    const int32_t index[] = {4, 0, 0, 0, n - 1};
    const auto *value = static_cast<const double *>(VM_GetValue(matrix, index));
    return value && *value == shown.values[size_t(n) + 9];
}

// The window read into a matrix each time; the view copy keeps its values
// from the first read on.
void VI_ReadData_Window(benchmark::State &state)
{
    const auto n = int32_t(state.range(0));
    Shown shown(n);
    bool right = true;
    for (auto _ : state) {
        ValMat *matrix = VI_ReadData(shown.view);
        right = right && matrix && read_back(matrix, shown, n);
        releaseRef(matrix);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    if (!right)
        state.SkipWithError("wrong values read");
}

// The same with the view copy loaded again from its source each time.
void VI_ReadData_WindowReloaded(benchmark::State &state)
{
    const auto n = int32_t(state.range(0));
    Shown shown(n);
    bool right = true;
    for (auto _ : state) {
        VI_SetChanged(shown.view, shown.column);
        ValMat *matrix = VI_ReadData(shown.view);
        right = right && matrix && read_back(matrix, shown, n);
        releaseRef(matrix);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    if (!right)
        state.SkipWithError("wrong values read");
}

// The peer: one Generic per point made from the values and kept in a
// vector, then given back.
void GEN_Create_PerPoint(benchmark::State &state)
{
    const auto n = int32_t(state.range(0));
    Shown shown(n);
    std::vector<Generic *> cells(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int32_t p = 0; p < n; ++p)
            cells[size_t(p)] = GEN_Create(DT_DOUBLE, &shown.values[size_t(p) + 10], nullptr);
        benchmark::ClobberMemory();
        for (Generic *cell : cells)
            releaseRef(cell);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

}  // namespace

BENCHMARK(VI_ReadData_Window)->Apply(windows);
BENCHMARK(VI_ReadData_WindowReloaded)->Apply(windows);
BENCHMARK(GEN_Create_PerPoint)->Apply(windows);
