// Copying a range of explicit DT_DOUBLE values out of a loaded local column,
// beside memcpy of the same values: through the column's values
// (LC_GetValue), through SEQ_GetValueRange on a Sequence of them, and
// element by element through LC_Loop.
#include "bench_support.h"

#include "ivrel_datatypes.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_thread.h"

#include <cstring>
#include <vector>

namespace {

// The range copied: the middle half of 4n values.
struct Data {
    // With n = 1000 there are 4000 values, and the copied range is indices 1000 to 1999.
    explicit Data(int32_t n) : values(size_t(4 * n)), out(size_t(n)), first(n), count(n)
    {
        // Each value differs from its neighbours, so a range copied from the wrong offset shows up
        // in copied().
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 0.5 * double(i);
    }
    bool copied() const
    {
        // Compares the two ends only: for n = 1000, 500.0 in front and 999.5 at the back. The
        // range must hold at least one value, as front() and back() need a non-empty vector.
        return out.front() == values[size_t(first)] && out.back() == values[size_t(first + count - 1)];
    }
    std::vector<double> values;
    std::vector<double> out;
    int32_t first;
    int32_t count;
};

void bytes_processed(benchmark::State &state, const Data &data)
{
    // Counts the bytes of the copied range, not of the whole column: 8000 per iteration for n =
    // 1000.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.count * int64_t(sizeof(double)));
    // Runs after the timed loop, so it judges what the last iteration left in out.
    if (!data.copied())
        state.SkipWithError("wrong values copied");
}

// The caller ends the column with LC_Delete once its loop is done.
LocalColumn *column_of(const Data &data)
{
    LocalColumn *column = LC_Create("bench", DT_DOUBLE, int32_t(data.values.size()), data.values.data());
    DetachObject(column);
    return column;
}

void Memcpy_Range(benchmark::State &state)
{
    Data data(int32_t(state.range(0)));
    for (auto _ : state) {
        std::memcpy(data.out.data(), data.values.data() + data.first, size_t(data.count) * sizeof(double));
        benchmark::ClobberMemory();
    }
    bytes_processed(state, data);
}

void LC_GetValue_Range(benchmark::State &state)
{
    Data data(int32_t(state.range(0)));
    LocalColumn *column = column_of(data);
    for (auto _ : state) {
        // Fetched anew in each iteration, so that the call's own cost is timed along with the
        // copy.
        const auto *values = static_cast<const double *>(LC_GetValue(column));
        std::memcpy(data.out.data(), values + data.first, size_t(data.count) * sizeof(double));
        benchmark::ClobberMemory();
    }
    bytes_processed(state, data);
    LC_Delete(column);
}

void SEQ_GetValueRange_Range(benchmark::State &state)
{
    Data data(int32_t(state.range(0)));
    Sequence *sequence = SEQ_Create(DT_DOUBLE, int32_t(data.values.size()), data.values.data(), nullptr, 0);
    for (auto _ : state) {
        int32_t size = 0;
        // The end index is inclusive here, 1000 to 1999 for n = 1000; size comes back in bytes and
        // goes to memcpy as it is.
        const void *range = SEQ_GetValueRange(sequence, data.first, data.first + data.count - 1, &size);
        std::memcpy(data.out.data(), range, size_t(size));
        benchmark::ClobberMemory();
    }
    bytes_processed(state, data);
    releaseRef(sequence);
}

struct Copy {
    double *to;
};

// Writes through the context's pointer and advances it, so values land in call order; nothing here
// checks the end of out.
void copy_one(void *element, void *context)
{
    auto *copy = static_cast<Copy *>(context);
    *copy->to++ = *static_cast<const double *>(element);
}

void LC_Loop_Range(benchmark::State &state)
{
    Data data(int32_t(state.range(0)));
    LocalColumn *column = column_of(data);
    for (auto _ : state) {
        // Made afresh each iteration because copy_one moves the pointer; a reused one would run
        // past out in the second.
        Copy copy{data.out.data()};
        // The end passed is one past the last element, 2000 for n = 1000, unlike the inclusive end
        // given to SEQ_GetValueRange.
        LC_Loop(column, copy_one, &copy, data.first, data.first + data.count);
        benchmark::ClobberMemory();
    }
    bytes_processed(state, data);
    LC_Delete(column);
}

BENCHMARK(Memcpy_Range)->Apply(bench::sizes);
BENCHMARK(LC_GetValue_Range)->Apply(bench::sizes);
BENCHMARK(SEQ_GetValueRange_Range)->Apply(bench::sizes);
BENCHMARK(LC_Loop_Range)->Apply(bench::sizes);

}  // namespace
