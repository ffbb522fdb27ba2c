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

extern "C" void *trampoline(void *raw)
{
    StartBlock block = *static_cast<StartBlock *>(raw);
    delete static_cast<StartBlock *>(raw);
    block.routine(block.argument);
    return nullptr;
}

std::atomic<int> g_start_failure{0};

pthread_key_t g_end_key;
std::atomic<void (*)()> g_end_notice{nullptr};
pthread_once_t g_key_once = PTHREAD_ONCE_INIT;
bool g_key_made = false;

extern "C" void end_key_destructor(void *)
{
    if (void (*notice)() = g_end_notice.load()) notice();
}

void make_key() { g_key_made = pthread_key_create(&g_end_key, end_key_destructor) == 0; }

}  // namespace

int thread_start(ThreadRoutine routine, void *argument, bool joinable, uintptr_t *handle) noexcept
{
    if (handle) *handle = 0;
    if (!routine) return EINVAL;
    if (int forced = g_start_failure.load()) return forced;
    auto *block = new (std::nothrow) StartBlock{routine, argument};
    if (!block) return ENOMEM;
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        delete block;
        return rc;
    }
    pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    rc = pthread_create(&thread, &attr, trampoline, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        return rc;
    }
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "thread handle must fit a pointer-sized word");
    if (handle) *handle = static_cast<uintptr_t>(thread);
    return 0;
}

bool thread_join(uintptr_t handle) noexcept
{
    if (handle == 0) return false;
    return pthread_join(static_cast<pthread_t>(handle), nullptr) == 0;
}

void thread_exit() { pthread_exit(nullptr); }

bool thread_end_notice_install(void (*notice)()) noexcept
{
    pthread_once(&g_key_once, make_key);
    if (!g_key_made) return false;
    g_end_notice.store(notice);
    return true;
}

void thread_end_notice_mark(bool marked) noexcept
{
    pthread_once(&g_key_once, make_key);
    if (!g_key_made) return;
    // Any non-null value makes the destructor run when the thread ends.
    static char marker;
    pthread_setspecific(g_end_key, marked ? &marker : nullptr);
}

void set_thread_start_failure(int error_number) noexcept { g_start_failure.store(error_number); }

}  // namespace plat
