// Starting and ending threads, and the notice that a marked thread ends
// (the stand-in for the thread-detach notification of a library).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace plat {

using ThreadRoutine = void (*)(void *argument);

// Starts a thread running routine(argument).  A detached thread cleans up
// after itself; a joinable one must be joined with thread_join.  On success
// *handle receives the thread's handle (never 0) and the result is 0; on
// failure the result is the system's error number and *handle is 0.
int thread_start(ThreadRoutine routine, void *argument, bool joinable, uintptr_t *handle) noexcept;

// Waits for a joinable thread to end; false when the handle is not joinable.
bool thread_join(uintptr_t handle) noexcept;

// Routines that run around every fork of the process: `before` in the
// forking thread before the fork, `parent` in it after the fork, `child` in
// the child's one thread.  False when they could not be registered.
bool at_fork(void (*before)(), void (*parent)(), void (*child)()) noexcept;

// Ends the calling thread (its end notice runs).  Not noexcept: the thread
// is unwound.
[[noreturn]] void thread_exit();

// A routine that runs on a thread that armed the hook, when the thread ends
// (a key of thread-specific data whose destructor runs it).  Removing the
// hook forgets every armed thread: one that ends later runs nothing, whether
// the routine's code is still in the process or not (a library that has been
// unloaded).  Arming it again after that makes it anew.
class ThreadEndHook {
public:
    explicit constexpr ThreadEndHook(void (*routine)()) noexcept : routine_(routine) {}
    ThreadEndHook(const ThreadEndHook &) = delete;
    ThreadEndHook &operator=(const ThreadEndHook &) = delete;

    // The calling thread runs the routine when it ends (armed), or not.
    // False when the hook could not be made.
    bool arm(bool armed = true) noexcept;
    // Makes the hook without arming the calling thread; false when it could
    // not be made.
    bool make() noexcept;
    void remove() noexcept;

private:
    static void run(void *hook) noexcept;

    void (*routine_)();
    std::mutex mutex_;
    std::atomic<bool> made_{false};
    std::atomic<unsigned> key_{0};
};

// Thread-end notice: `notice` runs on a marked thread when it ends.  The
// notice is installed once per load of the library; a thread marks or unmarks
// itself.  Returns false when the notice could not be installed.  Removing it
// (when the library is unloaded) forgets every mark, as ThreadEndHook does.
bool thread_end_notice_install(void (*notice)()) noexcept;
void thread_end_notice_mark(bool marked) noexcept;
void thread_end_notice_remove() noexcept;

// Test hook: when set to a nonzero error number, thread_start fails with it
// without starting a thread.  0 restores normal starts.
void set_thread_start_failure(int error_number) noexcept;

// Test hook: when set, every thread that thread_start starts from then on
// runs `hold` first, before its routine (a test keeps a new thread from
// starting its work until it lets it).  nullptr restores normal starts.
void set_thread_start_hold(void (*hold)()) noexcept;

}  // namespace plat
