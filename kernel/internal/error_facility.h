// State of the error facility shared between its record half
// (error_facility.cpp) and its sinks (error_sinks.cpp).
#pragma once

#include "ivrel_lock.h"

#include <cstdint>

namespace ivrel {

// The facility's own lock, which stands in for ErrorLock while there is none
// (before the first ERR_Init and after ERR_Close): reports of several
// threads are serialised even then.  ERR_Init creates ErrorLock under it.
// Made on first use and never deleted.
IvrelLock *err_own_lock() noexcept;

// The lock that guards the facility's state: ErrorLock, or the facility's
// own lock when ErrorLock does not exist.  Held with a LockGuard.
inline IvrelLock *err_lock() noexcept
{
    IvrelLock *lock = ErrorLock;
    return lock ? lock : err_own_lock();
}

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
