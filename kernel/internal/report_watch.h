// Whether a call reported anything, told apart from reports the thread made
// before it: callers that must tell a failure from an answer that is only
// empty (a lookup that found nothing) watch the calls in between.
#pragma once

#include "ivrel_error.h"

namespace ivrel {

// Notes whether the calling thread reports anything while the watch lives;
// the thread's mark of earlier reports comes back at its end.  Watches nest.
class ReportWatch {
public:
    ReportWatch() noexcept : record_(ERR_GetThreadError())
    {
        before_ = record_ && record_->occurred;
        if (record_)
            record_->occurred = 0;
    }
    ~ReportWatch()
    {
        if (record_ && before_)
            record_->occurred = 1;
    }
    ReportWatch(const ReportWatch &) = delete;
    ReportWatch &operator=(const ReportWatch &) = delete;

    bool reported() const noexcept { return record_ && record_->occurred; }

private:
    ThreadErrorRecord *record_;
    bool before_ = false;
};

}  // namespace ivrel
