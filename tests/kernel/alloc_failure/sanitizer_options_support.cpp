// The thread sanitizer's settings for this program.  After every step a walk
// checks that another thread can take every kernel lock; that thread is
// detached (one stuck on a lock cannot be joined), so it is still there when
// the case's process ends, and the sanitizer then waits a second at exit
// (atexit_sleep_ms) for it: a second for each case of the program, each in a
// process of its own.  Those threads have only taken and left locks by then,
// so the wait is left out.
extern "C" __attribute__((visibility("default"), used)) const char *__tsan_default_options()
{
    return "atexit_sleep_ms=0";
}
