// Whether a call reported anything, told apart from reports the thread made
// before it: callers that must tell a failure from an answer that is only
// empty (a lookup that found nothing) watch the calls in between.
#pragma once

#include <cstdint>
#include <cstring>

#include "ivrel_error.h"

namespace ivrel {

// What a thread's error record says of its reports (whether one occurred,
// the last code and parameter), kept to be put back later.  The record's
// thread id is neither copied nor written: the facility's lookups of other
// threads read it.
class ReportState {
public:
    void keep(const ThreadErrorRecord &record) noexcept
    {
        occurred_ = record.occurred;
        lastCode_ = record.lastCode;
        std::memcpy(parameter_, record.parameter, sizeof parameter_);
    }
    void restore(ThreadErrorRecord &record) const noexcept
    {
        record.occurred = occurred_;
        record.lastCode = lastCode_;
        std::memcpy(record.parameter, parameter_, sizeof parameter_);
    }
    bool occurred() const noexcept { return occurred_ != 0; }

private:
    uint8_t occurred_ = 0;
    uint32_t lastCode_ = ERR_NO_LAST_CODE;
    char parameter_[sizeof(ThreadErrorRecord::parameter)] = {};
};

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

    // Whether reports can be told apart at all: without the thread's
    // record (no memory) nothing is noted.
    bool known() const noexcept { return record_ != nullptr; }
    bool reported() const noexcept { return record_ && record_->occurred; }

private:
    ThreadErrorRecord *record_;
    bool before_ = false;
};

// A ReportWatch that also tells the cause a call reports (its last code
// other than AO_EVENT) from the thread's earlier one: the thread's last code
// is cleared for the call and comes back at the end when the call reported
// no cause of its own.  Without the thread's record (no memory) nothing can
// be told apart: known() is false.
class CauseWatch {
public:
    CauseWatch() noexcept : record_(ERR_GetThreadError())
    {
        if (!record_)
            return;
        before_ = record_->occurred != 0;
        last_ = record_->lastCode;
        record_->occurred = 0;
        record_->lastCode = ERR_NO_LAST_CODE;
    }
    ~CauseWatch()
    {
        if (!record_)
            return;
        if (record_->lastCode == ERR_NO_LAST_CODE)
            record_->lastCode = last_;
        if (before_)
            record_->occurred = 1;
    }
    CauseWatch(const CauseWatch &) = delete;
    CauseWatch &operator=(const CauseWatch &) = delete;

    bool known() const noexcept { return record_ != nullptr; }
    bool reported() const noexcept { return record_ && record_->occurred; }
    // The call's own cause; ERR_NO_LAST_CODE when it reported none.
    uint32_t cause() const noexcept { return record_ ? record_->lastCode : ERR_NO_LAST_CODE; }
    // Whether the call reported a failure: a cause that is no note (an
    // information code), or none beside AO_EVENT; also when nothing can be
    // told apart.
    bool failed() const noexcept
    {
        if (!record_)
            return true;
        return record_->occurred && (record_->lastCode == ERR_NO_LAST_CODE || !ERR_isInformation(record_->lastCode));
    }

private:
    ThreadErrorRecord *record_;
    bool before_ = false;
    uint32_t last_ = ERR_NO_LAST_CODE;
};

// The calling thread's last report as it stands, to be given back when what
// a call reported after it turns out to be no failure of the call (a lookup
// that misses before another way of looking finds the object).  Without the
// thread's record (no memory) nothing is kept and nothing given back.
class ReportUndo {
public:
    ReportUndo() noexcept : record_(ERR_GetThreadError())
    {
        if (record_)
            saved_.keep(*record_);
    }
    ReportUndo(const ReportUndo &) = delete;
    ReportUndo &operator=(const ReportUndo &) = delete;

    // Gives the thread its last report back as it was at construction.
    void undo() noexcept
    {
        if (record_)
            saved_.restore(*record_);
    }

private:
    ThreadErrorRecord *record_;
    ReportState saved_;
};

}  // namespace ivrel
