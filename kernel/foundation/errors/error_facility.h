// State of the error facility shared between its record half
// (error_facility.cpp) and its sinks (error_sinks.cpp).
#pragma once

#include "ivrel_lock.h"

#include <cstdint>

namespace ivrel {

// The facility's state is guarded by ErrorLock, or by the facility's own
// lock while there is no ErrorLock (before the first ERR_Init and after
// ERR_Close): reports of several threads are serialised even then.
//
// Enters the lock in force and returns it, for a LockGuard to adopt:
//     ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
// A thread that finds the lock changed while it waited for it (ERR_Init put
// ErrorLock in place, ERR_Close took it away) leaves it and enters the new
// one, so the state is never under two locks at once.
IvrelLock *err_enter() noexcept;

// Puts ErrorLock in place when there is none (ERR_Init).
void err_put_lock_in_place() noexcept;
// Takes ErrorLock away once its holder has left it (ERR_Close,
// ERR_CleanThread).  The lock is kept for the next ERR_Init, never deleted:
// another thread may be just about to enter it.
void err_take_lock_away() noexcept;

// The program name and version given to ERR_Init (cut to 59 and 19
// characters; "Unknown" and "0.00" when none is given).
const char *err_program_name() noexcept;
const char *err_program_version() noexcept;
void err_set_program(const char *name, const char *version) noexcept;

// Sets the repeat count and the code of the last report to 0.
void err_reset_repeat() noexcept;

// Gives every per-thread record up: a thread's next report takes a fresh
// one.  The records stay allocated for the life of the process, their slots
// reused, since ERR_GetThreadError hands them out and a thread may still
// hold its own.
void err_forget_records() noexcept;

}  // namespace ivrel
