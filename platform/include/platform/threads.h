// Starting and ending threads, and the notice that a marked thread ends
// (the stand-in for the thread-detach notification of a library).
#pragma once

#include <cstdint>

namespace plat {

using ThreadRoutine = void (*)(void *argument);

// Starts a thread running routine(argument).  A detached thread cleans up
// after itself; a joinable one must be joined with thread_join.  On success
// *handle receives the thread's handle (never 0) and the result is 0; on
// failure the result is the system's error number and *handle is 0.
int thread_start(ThreadRoutine routine, void *argument, bool joinable, uintptr_t *handle) noexcept;

// Waits for a joinable thread to end; false when the handle is not joinable.
bool thread_join(uintptr_t handle) noexcept;

// Ends the calling thread (its end notice runs).  Not noexcept: the thread
// is unwound.
[[noreturn]] void thread_exit();

// Thread-end notice: `notice` runs on a marked thread when it ends.  The
// notice is installed once per process; a thread marks or unmarks itself.
// Returns false when the notice could not be installed.
bool thread_end_notice_install(void (*notice)()) noexcept;
void thread_end_notice_mark(bool marked) noexcept;

// Test hook: when set to a nonzero error number, thread_start fails with it
// without starting a thread.  0 restores normal starts.
void set_thread_start_failure(int error_number) noexcept;

}  // namespace plat
