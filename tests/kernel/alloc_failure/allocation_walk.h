// The walk of one family's calls through its allocations: round n runs the
// calls with their nth allocation failing, until a round in which no
// allocation failed.  After every round each kernel lock must be free for
// another thread, and nothing may have been written to the process's
// standard output or error: a failure is reported, never printed.
#pragma once

#include "failing_allocator.h"
#include "stream_capture.h"

#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace ivtest::alloc_walk {

inline constexpr int64_t kMaxSteps = 20000;

// Runs one call with its nth allocation failing, after a reset of the
// caller's reports.
template <typename Call>
decltype(auto) with_failure_at(int64_t n, Call &&call)
{
    ERR_Reset();
    return ivtest::failing::with_failure_at(n, std::forward<Call>(call));
}

// Whether another thread can take every kernel lock within a few seconds.
inline bool kernel_locks_free()
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> taken = done->get_future();
    std::thread([done] {
        for (IvrelLock *lock :
             {KeycodeLock, DeleteLock, AttachLock, RegistryLock, RefCountLock, ErrorLock, LogLock, TraceLock}) {
            CriticalSectionEnter(lock);
            CriticalSectionLeave(lock);
        }
        done->set_value();
    }).detach();  // a thread stuck on a lock cannot be joined
    return taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// The call failed because an allocation failed, and said so.
inline void expect_reported()
{
    EXPECT_TRUE(ivtest::failing::hit()) << "failed although no allocation failed";
    EXPECT_TRUE(ERR_isOccured()) << "failed without a report";
}

using Round = std::function<void(int64_t n)>;

inline void walk(const Round &round)
{
    ThreadStart();  // a step's first report must not be the one that registers
    SysGetUserName();
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const int64_t failedBefore = ivtest::failing::failures();
        ivtest::expect_quiet([&] { round(n); });
        const bool reached = ivtest::failing::failures() != failedBefore;
        if (!kernel_locks_free()) {
            ADD_FAILURE() << "a kernel lock is still held";
            std::_Exit(1);  // nothing more can be checked
        }
        if (testing::Test::HasFailure() || !reached)
            return;
        ASSERT_LT(n, kMaxSteps);
    }
}

}  // namespace ivtest::alloc_walk
