// Every case of a test program runs in the same process.  The error facility
// counts runs of one reported code across reports, process-wide, and
// suppresses or summarises long runs in the log: this listener starts each
// case without a run, as in a process of its own, so that no case sees the
// reports of another.
#include "support/test_support.h"

#include "foundation/errors/error_facility.h"
#include "objects/lock_guard.h"

namespace {

class FreshReportRun : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override
    {
        ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
        ivrel::err_reset_repeat();
    }
};

[[maybe_unused]] const bool g_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshReportRun);
    return true;
}();

}  // namespace
