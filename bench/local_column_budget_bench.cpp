// Local columns read in a loop within the root object's memory budget.
//
// ReadColumnsWithinBudget: a budget of 64 MB and 1,000 columns of 1 MB read
// in turn, each read loading its column through a driver (a double in this
// program that copies 1 MB of doubles into the column, as a store would):
// every read makes room by unloading the column used longest ago.  After
// every read the memory the loaded columns hold, summed afresh over all
// columns, must stay within the budget; the benchmark fails otherwise.
// PlainCopiesWithinBudget is its peer: the same copies and frees without the
// kernel.
//
// MakeRoomPerLoad/n: the cost of making room alone, with about n columns
// loaded (n = 100, 1,000, 10,000; the columns are 64 MB / n each, so the
// budget holds about n of them).  Each load asks the budget for room and
// registers the column without copying values.  The time per load must not
// grow with n; "steps" counts the columns the budget unloaded per load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_datatypes.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"

namespace {

constexpr int64_t kBudget = int64_t{64} << 20;
constexpr int32_t kDoublesPerMegabyte = 131072;

// The driver double: fills a column with its count of doubles.
const std::vector<double> &megabyte()
{
    static const std::vector<double> values(kDoublesPerMegabyte, 1.25);
    return values;
}

ivbool fill_column(Environment *, void *object)
{
    if (getObjType(object) != OBJ_LOCALCOLUMN)
        return FALSE;
    auto *column = static_cast<LocalColumn *>(object);
    return LC_SetValue(column, kDoublesPerMegabyte, megabyte().data());
}

const DriverTable kStore = {"budget_bench", {}, nullptr, nullptr, fill_column, nullptr, nullptr, nullptr};

// A root with a budget of 64 MB, a measurement whose element loads through
// the driver double, and a submatrix of loadable columns of the service.
class Store {
public:
    Store()
    {
        root_ = AC_Create(nullptr);
        AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "64");
        service_ = SRV_Create("S", root_);
        environment_ = ENV_Create("store", service_);
        element_ = AE_Create("Measurement", nullptr);
        AE_SetEnvironment(element_, environment_);
        driver_ = DRV_Create(&kStore);
        AE_SetDriver(element_, driver_);
        measurement_ = IE_Create(element_);
        submatrix_ = SM_Create(1, 0, "block");
        SM_SetInstElem(submatrix_, measurement_);
    }
    ~Store()
    {
        AC_ClearLocalColumnMemory(root_);
        for (LocalColumn *column : columns_)
            releaseRef(column);
        DetachObjects(nullptr);
        SM_Delete(submatrix_);
        releaseRef(measurement_);
        AE_SetDriver(element_, nullptr);
        releaseRef(driver_);
        AE_SetEnvironment(element_, nullptr);
        releaseRef(element_);
        releaseRef(environment_);
        releaseRef(service_);
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
    }
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // n loadable, not loaded columns of count doubles.
    void add_columns(int32_t n, int32_t count, bool inSubmatrix)
    {
        for (int32_t i = 0; i < n; ++i) {
            LocalColumn *column = LC_Create(("c" + std::to_string(i)).c_str(), DT_DOUBLE, count, nullptr);
            increaseRef(service_);
            LC_SetService(column, service_);
            LC_SetLoadable(column, 1);
            if (inSubmatrix)
                SM_AddLocalColumn(submatrix_, column, TRUE);
            columns_.push_back(column);
        }
        DetachObjects(nullptr);
    }

    // The memory the loaded columns hold, summed afresh.
    int64_t loaded_memory() const
    {
        int64_t sum = 0;
        for (LocalColumn *column : columns_)
            if (LC_IsLoaded(column))
                sum += LC_GetUsedMemory(column);
        return sum;
    }
    int32_t loaded_columns() const
    {
        int32_t n = 0;
        for (LocalColumn *column : columns_)
            n += LC_IsLoaded(column) ? 1 : 0;
        return n;
    }

    AsamC *root() const { return root_; }
    const std::vector<LocalColumn *> &columns() const { return columns_; }

private:
    AsamC *root_ = nullptr;
    Service *service_ = nullptr;
    Environment *environment_ = nullptr;
    ApplElem *element_ = nullptr;
    Driver *driver_ = nullptr;
    InstElem *measurement_ = nullptr;
    SubMat *submatrix_ = nullptr;
    std::vector<LocalColumn *> columns_;
};

void ReadColumnsWithinBudget(benchmark::State &state)
{
    Store store;
    store.add_columns(1000, kDoublesPerMegabyte, true);
    size_t next = 0;
    int64_t highest = 0;
    // The budget is full before the timing starts: every timed read unloads.
    for (; next < 100; ++next)
        LC_GetValue(store.columns()[next]);
    for (auto _ : state) {
        LocalColumn *column = store.columns()[next];
        next = (next + 1) % store.columns().size();
        const void *values = LC_GetValue(column);
        if (!values) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(values);
        state.PauseTiming();
        const int64_t held = store.loaded_memory();
        state.ResumeTiming();
        highest = std::max(highest, held);
        if (held > kBudget) {
            state.SkipWithError("the loaded columns hold more than the budget");
            break;
        }
    }
    state.counters["highest_MB"] = static_cast<double>(highest) / 1048576.0;
    state.counters["loaded"] = store.loaded_columns();
    state.SetBytesProcessed(state.iterations() * int64_t{kDoublesPerMegabyte} * 8);
}
BENCHMARK(ReadColumnsWithinBudget)->Unit(benchmark::kMicrosecond);

// The peer of ReadColumnsWithinBudget: the same memory traffic without the
// kernel, 1 MB copied into a fresh buffer per read, the 64 newest kept and the
// oldest freed.
void PlainCopiesWithinBudget(benchmark::State &state)
{
    std::vector<double *> kept(64, nullptr);
    size_t next = 0;
    const auto read = [&] {
        std::free(kept[next]);
        auto *buffer = static_cast<double *>(std::malloc(kDoublesPerMegabyte * sizeof(double)));
        std::memcpy(buffer, megabyte().data(), kDoublesPerMegabyte * sizeof(double));
        benchmark::DoNotOptimize(buffer);
        kept[next] = buffer;
        next = (next + 1) % kept.size();
    };
    for (int i = 0; i < 100; ++i)  // full before the timing starts, as above
        read();
    for (auto _ : state)
        read();
    for (double *buffer : kept)
        std::free(buffer);
    state.SetBytesProcessed(state.iterations() * int64_t{kDoublesPerMegabyte} * 8);
}
BENCHMARK(PlainCopiesWithinBudget)->Unit(benchmark::kMicrosecond);

void MakeRoomPerLoad(benchmark::State &state)
{
    const auto n = static_cast<int32_t>(state.range(0));
    const auto count = static_cast<int32_t>(kBudget / n / 8);
    Store store;
    // More columns than fit, so that each load finds its column unloaded
    // and the oldest loaded one has to go.
    store.add_columns(n + n / 4 + 2, count, false);
    const std::vector<LocalColumn *> &columns = store.columns();
    size_t next = 0;
    const auto load = [&] {
        LocalColumn *column = columns[next];
        next = (next + 1) % columns.size();
        return AC_CheckLocalColumnMemory(store.root(), column) && LC_SetLoaded(column, 1);
    };
    for (size_t i = 0; i < columns.size(); ++i)  // fill the budget first
        load();
    const int32_t loadedBefore = store.loaded_columns();
    int64_t loads = 0;
    for (auto _ : state) {
        if (!load()) {
            state.SkipWithError("a load was refused");
            break;
        }
        // The memory is summed afresh over all columns now and then: the sum
        // walks every column, which the loads must not.
        if (++loads % 256 == 0) {
            state.PauseTiming();
            const bool within = store.loaded_memory() <= kBudget;
            state.ResumeTiming();
            if (!within) {
                state.SkipWithError("the loaded columns hold more than the budget");
                break;
            }
        }
    }
    if (store.loaded_memory() > kBudget)
        state.SkipWithError("the loaded columns hold more than the budget");
    const int32_t loadedAfter = store.loaded_columns();
    // Every load adds one column; the rest of the change was unloaded.
    state.counters["loaded"] = loadedAfter;
    state.counters["steps"] =
        benchmark::Counter(static_cast<double>(loads + loadedBefore - loadedAfter), benchmark::Counter::kAvgIterations);
}
BENCHMARK(MakeRoomPerLoad)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
