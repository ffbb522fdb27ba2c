// A session's transaction log: n instance changes made and logged, beside
// the abort that undoes them, at 10,000, 100,000 and 1,000,000 changes.
// Two kinds of change: new instances of an element (the abort takes them
// out of the element's pool) and removed ones (the abort puts them back).
//
// The abort should stay within twice the time of making the changes, and
// ten times the changes within twelve times the time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_lock.h"
#include "varnek_transaction.h"

namespace {

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
}

// A session record with nothing but its log: the log and the abort need no
// more.
struct Session {
    AoSession record{};
    Session()
    {
        record.header.ObjType = OBJ_API_AOSESSION;
        record.header.refCount = 1;
    }
    ~Session()
    {
        if (record.log)
            ArrDestroy(record.log);
    }
};

// An element with an id attribute, its pool filled or empty.
struct Element {
    ApplElem *element = nullptr;
    BaseAttr *idBase = nullptr;
    ApplAttr *id = nullptr;
    Element()
    {
        if (!RefCountLock)
            RefCountLock = CriticalSectionInitialize();
        element = AE_Create("Test", nullptr);
        idBase = BA_Create("id");
        id = AA_Create("Id", idBase);
        AA_SetDataType(id, DT_LONGLONG);
        AE_AddAttribute(element, id, TRUE);
    }
    ~Element()
    {
        releaseRef(element);
        releaseRef(id);
        releaseRef(idBase);
    }
    InstElem *instance(int64_t n) const
    {
        InstElem *instance = AE_CreateInstElem(element);
        const auto bits = static_cast<uint64_t>(n);
        IE_SetId(instance, T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
        return instance;
    }
};

// n new instances pooled and logged.
void create(Session &s, Element &e, int64_t n)
{
    for (int64_t i = 1; i <= n; ++i) {
        InstElem *instance = e.instance(i);
        AE_AddInstElem(e.element, instance, TRUE);
        AoSession_LogTransaction(&s.record, instance, nullptr, TRANSACTION_CREATED);
        releaseRef(instance);
    }
}

void BM_CreateAndLog(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        auto e = std::make_unique<Element>();
        AoSession_StartTransaction_I(&s->record);
        state.ResumeTiming();
        create(*s, *e, state.range(0));
        state.PauseTiming();
        varnek::abort_transaction(&s->record);
        s.reset();
        e.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateAndLog)->Apply(sizes);

void BM_AbortCreated(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        auto e = std::make_unique<Element>();
        AoSession_StartTransaction_I(&s->record);
        create(*s, *e, state.range(0));
        state.ResumeTiming();
        if (!varnek::abort_transaction(&s->record))
            state.SkipWithError("abort failed");
        state.PauseTiming();
        s.reset();
        e.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AbortCreated)->Apply(sizes);

// n stored instances in the pool, for removals.
std::vector<InstElem *> fill(Element &e, int64_t n)
{
    std::vector<InstElem *> instances;
    instances.reserve(static_cast<size_t>(n));
    for (int64_t i = 1; i <= n; ++i) {
        InstElem *instance = e.instance(i);
        IE_SetStored(instance, TRUE);
        AE_AddInstElem(e.element, instance, TRUE);
        instances.push_back(instance);
    }
    return instances;
}

void remove(Session &s, Element &e, const std::vector<InstElem *> &instances)
{
    for (InstElem *instance : instances) {
        AE_RemoveInstElem(e.element, instance);
        AoSession_LogTransaction(&s.record, nullptr, instance, TRANSACTION_REMOVED);
    }
}

void BM_RemoveAndLog(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        auto e = std::make_unique<Element>();
        std::vector<InstElem *> instances = fill(*e, state.range(0));
        AoSession_StartTransaction_I(&s->record);
        state.ResumeTiming();
        remove(*s, *e, instances);
        state.PauseTiming();
        varnek::abort_transaction(&s->record);
        for (InstElem *instance : instances)
            releaseRef(instance);
        s.reset();
        e.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveAndLog)->Apply(sizes);

void BM_AbortRemoved(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Session>();
        auto e = std::make_unique<Element>();
        std::vector<InstElem *> instances = fill(*e, state.range(0));
        AoSession_StartTransaction_I(&s->record);
        remove(*s, *e, instances);
        state.ResumeTiming();
        if (!varnek::abort_transaction(&s->record))
            state.SkipWithError("abort failed");
        state.PauseTiming();
        for (InstElem *instance : instances)
            releaseRef(instance);
        s.reset();
        e.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AbortRemoved)->Apply(sizes);

}  // namespace
