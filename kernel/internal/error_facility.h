// State of the error facility shared between its record half
// (error_facility.cpp) and its sinks (error_sinks.cpp).
#pragma once

#include "ivrel_lock.h"

#include <cstdint>
#include <mutex>

namespace ivrel {

// The facility's own mutex, which stands in for ErrorLock while there is
// none (before the first ERR_Init and after ERR_Close): reports of several
// threads are serialised even then.
std::recursive_mutex &err_fallback_mutex() noexcept;

// Holds ErrorLock, or the fallback mutex when ErrorLock does not exist.
class ErrorGuard {
public:
    ErrorGuard() noexcept : lock_(ErrorLock)
    {
        if (lock_) CriticalSectionEnter(lock_);
        else err_fallback_mutex().lock();
    }
    ~ErrorGuard()
    {
        if (lock_) CriticalSectionLeave(lock_);
        else err_fallback_mutex().unlock();
    }
    ErrorGuard(const ErrorGuard &) = delete;
    ErrorGuard &operator=(const ErrorGuard &) = delete;

private:
    IvrelLock *lock_;
};

// The program name and version given to ERR_Init (cut to 59 and 19
// characters; "Unknown" and "0.00" when none is given).
const char *err_program_name() noexcept;
const char *err_program_version() noexcept;
void err_set_program(const char *name, const char *version) noexcept;

// Sets the repeat count and the code of the last report to 0.
void err_reset_repeat() noexcept;

// Frees every per-thread record and the record table.
void err_free_records() noexcept;

}  // namespace ivrel
