/*
 * Starts, joins and ends POSIX threads, and reports the end of threads marked for it. thread_start
 * passes routine and argument to trampoline in a heap block; end notices run through a
 * thread-specific key whose destructor calls end_notice. Install the notice first, then mark each
 * thread that should report. The start hold, the forced start failure and the notice are atomics
 * shared by the whole process.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace plat {

namespace {

struct StartBlock {
    ThreadRoutine routine;
    void *argument;
};

std::atomic<void (*)()> g_start_hold{nullptr};

extern "C" void *trampoline(void *raw)
{
    // The block is copied and freed first, because the routine may leave through thread_exit
    // without returning here.
    StartBlock block = *static_cast<StartBlock *>(raw);
    delete static_cast<StartBlock *>(raw);
    if (void (*hold)() = g_start_hold.load())
        hold();
    block.routine(block.argument);
    return nullptr;
}

std::atomic<int> g_start_failure{0};

std::atomic<void (*)()> g_end_notice{nullptr};

void end_notice()
{
    // Loaded once into a local, so a null stored by another thread between the test and the call
    // does no harm.
    if (void (*notice)() = g_end_notice.load())
        notice();
}

ThreadEndHook g_end_hook{end_notice};

}  // namespace

int thread_start(ThreadRoutine routine, void *argument, bool joinable, uintptr_t *handle) noexcept
{
    if (handle)
        *handle = 0;
    if (!routine)
        return EINVAL;
    if (int forced = g_start_failure.load())
        return forced;
    auto *block = new (std::nothrow) StartBlock{routine, argument};
    if (!block)
        return ENOMEM;
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        delete block;
        return rc;
    }
    pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    // On success the block belongs to the new thread, which may run before *handle is written; on
    // failure it is still owned here.
    rc = pthread_create(&thread, &attr, trampoline, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        return rc;
    }
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "thread handle must fit a pointer-sized word");
    if (handle)
        *handle = static_cast<uintptr_t>(thread);
    return 0;
}

bool thread_join(uintptr_t handle) noexcept
{
    if (handle == 0)
        return false;
    return pthread_join(static_cast<pthread_t>(handle), nullptr) == 0;
}

bool at_fork(void (*before)(), void (*parent)(), void (*child)()) noexcept
{
    return pthread_atfork(before, parent, child) == 0;
}

void thread_exit() { pthread_exit(nullptr); }

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned), "a thread-specific key must fit an unsigned");

bool ThreadEndHook::make() noexcept
{
    if (made_.load())
        return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!made_.load()) {
        pthread_key_t key;
        if (pthread_key_create(&key, run) != 0)
            return false;
        // key_ is stored before made_, so a thread that sees made_ set without taking the lock
        // finds the key in place.
        key_.store(key);
        made_.store(true);
    }
    return true;
}

void ThreadEndHook::run(void *hook) noexcept { static_cast<ThreadEndHook *>(hook)->routine_(); }

// Works on the calling thread's value only; pthreads skip the destructor for a null value, so
// disarming needs no other step.
bool ThreadEndHook::arm(bool armed) noexcept
{
    if (!make())
        return false;
    // The value handed to the key's destructor: the hook itself.
    return pthread_setspecific(key_.load(), armed ? this : nullptr) == 0;
}

void ThreadEndHook::remove() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A deleted key's destructor is not called for the threads that had a
    // value under it.
    if (made_.load())
        pthread_key_delete(key_.load());
    made_.store(false);
}

bool thread_end_notice_install(void (*notice)()) noexcept
{
    // The key comes first, so a failure leaves the notice as it was.
    if (!g_end_hook.make())
        return false;
    g_end_notice.store(notice);
    return true;
}

void thread_end_notice_mark(bool marked) noexcept { g_end_hook.arm(marked); }

void thread_end_notice_remove() noexcept
{
    g_end_notice.store(nullptr);
    g_end_hook.remove();
}

void set_thread_start_failure(int error_number) noexcept { g_start_failure.store(error_number); }

void set_thread_start_hold(void (*hold)()) noexcept { g_start_hold.store(hold); }

}  // namespace plat
