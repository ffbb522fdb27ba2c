// Threads that read one measurement at once, in the kernel's multi-threaded
// mode (each case runs in a process of its own): each takes the
// measurement's value matrix and a column's values, again and again, on one
// session shared by all or on a session of its own.  The threads never wait
// for each other in a cycle that the kernel would have to find and break:
// no reader keeps objects it took while it waits for others.
#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/thread_internal.h"
#include "measurement_fixture.h"

namespace measurement_threads_test {

namespace {

using namespace measurementtest;
using sessiontest::end_session;
using sessiontest::StoreFixture;

// One read as a client makes it: the measurement by its id, its value
// matrix, the column "speed" and its values.  True when the values are the
// stored ones.
bool read_once(ApplicationStructure *structure)
{
    ApplicationElement *element = ApplicationStructure_GetElementByName(structure, "Measurement");
    if (!element)
        return false;
    const T_LONGLONG id{1, 0};
    InstanceElement *measurement = ApplicationElement_GetInstanceById(element, &id);
    ApplicationElement_Delete(element);
    if (!measurement)
        return false;
    bool right = false;
    if (ValueMatrix *matrix = Measurement_GetValueMatrix(measurement)) {
        ObjectList *speed = ValueMatrix_GetColumns(matrix, "speed");
        if (ObjectListGetCount(speed) == 1) {
            TS_ValueSeq *values = ValueMatrix_GetValueVector(matrix, static_cast<Column *>(speed->objects[0]), 0, 0);
            right = values && values->u && values->u->dataType == DT_DOUBLE && values->u->count == 5;
            for (int32_t i = 0; right && i < 5; ++i)
                right = static_cast<double *>(values->u->values)[i] == 10.0 + i;
            if (values)
                TS_ValueSeq_Delete(values);
        }
        ObjectListDelete(speed);
        ValueMatrix_Delete(matrix);
    }
    InstanceElement_Delete(measurement);
    return right;
}

struct Mode {
    const char *name;
    int threads;
    bool shared;  // one session for all threads, else one each
};

void PrintTo(const Mode &mode, std::ostream *out) { *out << mode.name; }

class MeasurementThreads : public testing::TestWithParam<Mode> {};

// Rounds of reads, each on sessions of a new service, as a service of the
// client's opens them: the threads meet the new environment's first reads
// together.
TEST_P(MeasurementThreads, ReadsNeverWaitInACycle)
{
    const Mode mode = GetParam();
    const std::string modelText = model();
    StoreFixture store{modelText.c_str(), kInstances};
    const auto catalog = store.catalog("", true);
    constexpr int kRounds = 8;
    constexpr int kReads = 25;
    const uint64_t brokenBefore = ivrel::waiting_cycles_broken();
    int wrong = 0;
    for (int round = 0; round < kRounds; ++round) {
        AoFactory *factory = store.factory(catalog);
        ASSERT_NE(factory, nullptr);
        std::vector<AoSession *> sessions;
        std::vector<ApplicationStructure *> structures;
        for (int s = 0; s < (mode.shared ? 1 : mode.threads); ++s) {
            AoSession *session = AoFactory_NewSession(factory, "USER=alice,PASSWORD=wonderland");
            ASSERT_NE(session, nullptr);
            sessions.push_back(session);
            structures.push_back(AoSession_GetApplicationStructure(session));
            ASSERT_NE(structures.back(), nullptr);
        }
        ASSERT_TRUE(isMultithreaded());
        std::atomic<int> ready{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < mode.threads; ++t)
            threads.emplace_back([&, t] {
                ApplicationStructure *structure = structures[mode.shared ? 0 : static_cast<size_t>(t)];
                ready.fetch_add(1);
                while (ready.load() < mode.threads)
                    std::this_thread::yield();
                for (int r = 0; r < kReads; ++r)
                    if (!read_once(structure))
                        failed.fetch_add(1);
            });
        for (std::thread &thread : threads)
            thread.join();
        wrong += failed.load();
        for (ApplicationStructure *structure : structures)
            ApplicationStructure_Delete(structure);
        for (AoSession *session : sessions)
            end_session(session);
        AoFactory_Delete(factory);
    }
    EXPECT_EQ(wrong, 0) << "reads that did not give the stored values";
    EXPECT_EQ(ivrel::waiting_cycles_broken(), brokenBefore) << "waiting cycles the kernel had to break";
}

INSTANTIATE_TEST_SUITE_P(Sessions, MeasurementThreads,
                         testing::Values(Mode{"FourOnOneSession", 4, true}, Mode{"EightOnOneSession", 8, true},
                                         Mode{"FourOnASessionEach", 4, false}),
                         [](const testing::TestParamInfo<Mode> &info) { return std::string(info.param.name); });

}  // namespace

}  // namespace measurement_threads_test
