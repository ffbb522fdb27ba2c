// A selection evaluated in the kernel over a pool of 1,000,000 instances
// beside SQLite evaluating the same filter over the same rows in an
// in-memory database: an equality on one attribute and a range on another,
// joined by AND and by OR, each without and with one sort key.
//
// The kernel runs in the three modes a program meets: single-threaded (no
// service connected), multi-threaded as a connected service leaves it (the
// run mode allows threads, a thread has started, the caller is registered
// and gives up what it holds after each call as the API's exit does) and
// with SetMultithreaded alone; the "rows" cases run over a pool loaded as a
// storage driver loads it (each instance keeps its stored row, no attribute
// object made), single-threaded and connected.  Each kernel round makes an object list of
// the matching instances (a reference each).  SQLite runs without an index
// (the pool has none either) and with an index on each filtered column;
// each SQLite round reads the matching ids into a reused vector.  A scan of
// a std::vector of the same rows, into a reused vector of ids (sorted by
// value for the sorted cases), is the physical floor.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_driver.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_selection_evaluation.h"
#include "ivrel_selection_state.h"
#include "ivrel_thread.h"
#include "ivrel_value_compare.h"

namespace {

constexpr int64_t kRows = 1000000;
constexpr int32_t kKind = 7;        // 1 row in 100
constexpr double kBelow = 50000.0;  // 5 rows in 100

// The row of id i: its kind and value.
int32_t kind_of(int64_t i) { return static_cast<int32_t>(i % 100); }
double value_of(int64_t i) { return static_cast<double>((i * 7919) % kRows); }

// A driver whose loads find nothing more: the pool is the element's whole.
ivbool load_nothing(Environment *, void *) { return TRUE; }
const DriverTable kDriver{"bench", {}, nullptr, nullptr, &load_nothing, nullptr, nullptr, nullptr};

// An element "Test" (Id, Kind DT_LONG, Value DT_DOUBLE) with a pool of
// kRows instances: with their attribute objects made, or (`stored`) each
// made of its stored row as a storage driver's load makes it.
class Pool {
public:
    explicit Pool(bool stored)
    {
        ids_ = BA_Create("id");
        element_ = AE_Create("Test", nullptr);
        add(AA_Create("Id", ids_), DT_LONGLONG);
        add(AA_Create("Kind", nullptr), DT_LONG);
        value_ = add(AA_Create("Value", nullptr), DT_DOUBLE);
        root_ = AC_Create(nullptr);
        driver_ = DRV_Create(&kDriver);
        AE_SetDriver(element_, driver_);
        const int32_t count = AE_GetApplAttrCount(element_);
        for (int64_t i = 1; i <= kRows && stored; ++i) {
            const int32_t kind = kind_of(i);
            const double value = value_of(i);
            const void *values[] = {nullptr, &kind, &value};
            const auto bits = static_cast<uint64_t>(i);
            InstElem *instance = AE_CreateStoredInstElem(
                element_, T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}, values, 3);
            AE_AddInstElem(element_, instance, TRUE);
            releaseRef(instance);
        }
        for (int64_t i = 1; i <= kRows && !stored; ++i) {
            InstElem *instance = IE_Create(element_);
            for (int32_t a = 0; a < count; ++a) {
                ApplAttr *model = AE_GetApplAttrByPos(element_, a);
                InstAttr *attribute = IA_Create(nullptr, model);
                releaseRef(model);
                IE_AddAttribute(instance, attribute, TRUE);
                releaseRef(attribute);
            }
            set(instance, 0, &i);
            const int32_t kind = kind_of(i);
            set(instance, 1, &kind);
            const double value = value_of(i);
            set(instance, 2, &value);
            AE_AddInstElem(element_, instance, TRUE);
            releaseRef(instance);
        }
        // The pool holds every stored instance: the loads of the conditions
        // do not ask the driver again.
        AE_SetAllLoaded(element_, TRUE);
    }
    ~Pool()
    {
        AE_SetSelection(element_, nullptr);
        AE_ResetSelectInstElem(element_);
        AE_SetLoadable(element_, TRUE);
        releaseRef(value_);
        releaseRef(element_);
        releaseRef(driver_);
        releaseRef(root_);
        releaseRef(ids_);
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    ApplElem *element() const { return element_; }
    ApplAttr *value() const { return value_; }

private:
    ApplAttr *add(ApplAttr *attribute, DataType type)
    {
        AA_SetDataType(attribute, type);
        AE_AddAttribute(element_, attribute, TRUE);
        return attribute;  // the caller's reference
    }
    static void set(InstElem *instance, int32_t position, const void *value)
    {
        InstAttr *attribute = IE_GetInstAttrByPos(instance, position);
        IA_SetValue(attribute, value);
        releaseRef(attribute);
    }

    BaseAttr *ids_ = nullptr;
    ApplElem *element_ = nullptr;
    ApplAttr *value_ = nullptr;
    AsamC *root_ = nullptr;
    Driver *driver_ = nullptr;
};

Pool &pool(bool stored)
{
    // Each built once for every kernel case that runs over it.
    if (stored) {
        static Pool *rows = new Pool(true);
        return *rows;
    }
    static Pool *made = new Pool(false);
    return *made;
}

// The kernel's run modes.
enum class Mode { Single, Connected, SetMulti };

std::atomic<int> g_started{0};
void started(void *) { g_started.fetch_add(1); }

// Puts the kernel in the mode for the life of the object.
class InMode {
public:
    explicit InMode(Mode mode) : mode_(mode)
    {
        if (mode == Mode::Connected) {
            // As connecting a service does: threads allowed, one started
            // (its start switches the mode), the caller registered.
            SetRunSinglthreaded(FALSE);
            const int before = g_started.load();
            BeginThread(started, nullptr);
            while (!isMultithreaded() && g_started.load() == before)
                threadsleep(1);
            SetMultithreaded(TRUE);
            ThreadStart();
        } else if (mode == Mode::SetMulti) {
            SetMultithreaded(TRUE);
        }
    }
    ~InMode()
    {
        if (mode_ == Mode::Single)
            return;
        ThreadDetach();
        if (mode_ == Mode::Connected)
            ThreadEnd();
        SetMultithreaded(FALSE);
        SetRunSinglthreaded(TRUE);
    }
    // The end of one call of a program: what the thread holds is given up.
    void call_done() const
    {
        if (mode_ != Mode::Single)
            ThreadDetach();
    }
    InMode(const InMode &) = delete;
    InMode &operator=(const InMode &) = delete;

private:
    Mode mode_;
};

void Kernel_Select(benchmark::State &state, int32_t joint, bool sorted, Mode mode, bool stored = false)
{
    Pool &p = pool(stored);
    const InMode inMode(mode);
    Selection *selection = SEL_Create("bench");
    Generic *kind = GEN_Create(DT_LONG, &kKind, nullptr);
    Generic *below = GEN_Create(DT_DOUBLE, &kBelow, nullptr);
    SEL_AppendItem(selection, "Kind", SELCOND_EQ, kind);
    SEL_AppendItem(selection, nullptr, joint, nullptr);
    SEL_AppendItem(selection, "Value", SELCOND_LT, below);
    if (sorted) {
        const SelectOrder order{p.value(), 1};
        SEL_AppendSortOrder(selection, &order);
    }
    int64_t found = 0;
    for (auto _ : state) {
        ObjectList *list = SEL_Execute(selection, p.element(), FALSE);
        found = ObjectListGetCount(list);
        ObjectListDelete(list);
        inMode.call_done();
    }
    state.counters["found"] = static_cast<double>(found);
    AE_SetSelection(p.element(), nullptr);
    AE_ResetSelectInstElem(p.element());
    releaseRef(below);
    releaseRef(kind);
    releaseRef(selection);
}

// The same rows in an in-memory SQLite database, without an index (the
// pool has none either) or with one on each filtered column.
sqlite3 *make_database(bool indexed)
{
    {
        sqlite3 *made = nullptr;
        sqlite3_open_v2(":memory:", &made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_exec(made, "CREATE TABLE t(id INTEGER PRIMARY KEY, kind INTEGER, value REAL)", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(made, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(made, "INSERT INTO t VALUES(?,?,?)", -1, &insert, nullptr);
        for (int64_t i = 1; i <= kRows; ++i) {
            sqlite3_bind_int64(insert, 1, i);
            sqlite3_bind_int(insert, 2, kind_of(i));
            sqlite3_bind_double(insert, 3, value_of(i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(made, "COMMIT", nullptr, nullptr, nullptr);
        if (indexed) {
            sqlite3_exec(made, "CREATE INDEX t_kind ON t(kind)", nullptr, nullptr, nullptr);
            sqlite3_exec(made, "CREATE INDEX t_value ON t(value)", nullptr, nullptr, nullptr);
            sqlite3_exec(made, "ANALYZE", nullptr, nullptr, nullptr);
        }
        return made;
    }
}

sqlite3 *database(bool indexed)
{
    static sqlite3 *plain = make_database(false);
    static sqlite3 *withIndexes = indexed ? make_database(true) : nullptr;
    if (indexed && !withIndexes)
        withIndexes = make_database(true);
    return indexed ? withIndexes : plain;
}

void Sqlite_Select(benchmark::State &state, int32_t joint, bool sorted, bool indexed)
{
    char sql[160];
    std::snprintf(sql, sizeof sql, "SELECT id FROM t WHERE kind = ? %s value < ?%s",
                  joint == SELCOND_AND ? "AND" : "OR", sorted ? " ORDER BY value" : "");
    sqlite3_stmt *query = nullptr;
    if (sqlite3_prepare_v2(database(indexed), sql, -1, &query, nullptr) != SQLITE_OK) {
        state.SkipWithError("prepare");
        return;
    }
    std::vector<int64_t> ids;
    for (auto _ : state) {
        ids.clear();
        sqlite3_bind_int(query, 1, kKind);
        sqlite3_bind_double(query, 2, kBelow);
        while (sqlite3_step(query) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(query, 0));
        sqlite3_reset(query);
    }
    state.counters["found"] = static_cast<double>(ids.size());
    sqlite3_finalize(query);
}

// The same rows in a std::vector: one pass that keeps the ids of the rows
// that pass, sorted by value for the sorted cases.
struct Row {
    int64_t id;
    int32_t kind;
    double value;
};

const std::vector<Row> &rows()
{
    static const std::vector<Row> all = [] {
        std::vector<Row> made;
        made.reserve(kRows);
        for (int64_t i = 1; i <= kRows; ++i)
            made.push_back({i, kind_of(i), value_of(i)});
        return made;
    }();
    return all;
}

void Vector_Scan(benchmark::State &state, int32_t joint, bool sorted)
{
    const std::vector<Row> &all = rows();
    std::vector<const Row *> kept;
    std::vector<int64_t> ids;
    for (auto _ : state) {
        kept.clear();
        ids.clear();
        for (const Row &row : all) {
            const bool a = row.kind == kKind, b = row.value < kBelow;
            if (joint == SELCOND_AND ? (a && b) : (a || b))
                kept.push_back(&row);
        }
        if (sorted)
            std::stable_sort(kept.begin(), kept.end(), [](const Row *x, const Row *y) { return x->value < y->value; });
        for (const Row *row : kept)
            ids.push_back(row->id);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["found"] = static_cast<double>(ids.size());
}

#define SELECTION_CASES(name, joint, sorted)                                                                           \
    BENCHMARK_CAPTURE(Kernel_Select, name##_single, joint, sorted, Mode::Single)->Unit(benchmark::kMillisecond);       \
    BENCHMARK_CAPTURE(Kernel_Select, name##_connected, joint, sorted, Mode::Connected)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(Kernel_Select, name##_setmulti, joint, sorted, Mode::SetMulti)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(Kernel_Select, name##_rows_single, joint, sorted, Mode::Single, true)                            \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(Kernel_Select, name##_rows_connected, joint, sorted, Mode::Connected, true)                      \
        ->Unit(benchmark::kMillisecond);                                                                               \
    BENCHMARK_CAPTURE(Sqlite_Select, name, joint, sorted, false)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(Sqlite_Select, name##_indexed, joint, sorted, true)->Unit(benchmark::kMillisecond);              \
    BENCHMARK_CAPTURE(Vector_Scan, name, joint, sorted)->Unit(benchmark::kMillisecond)

SELECTION_CASES(and, SELCOND_AND, false);
SELECTION_CASES(or, SELCOND_OR, false);
SELECTION_CASES(and_sorted, SELCOND_AND, true);
SELECTION_CASES(or_sorted, SELCOND_OR, true);

}  // namespace
