#include "platform/lock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <new>

namespace plat {

namespace {

// The states of a lock's word: free, held, held with threads that may be
// waiting for it.
constexpr uint32_t kFree = 0;
constexpr uint32_t kHeld = 1;
constexpr uint32_t kContended = 2;

void futex_wait(std::atomic<uint32_t> *word, uint32_t expected) noexcept
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake_one(std::atomic<uint32_t> *word) noexcept
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// A word that tells the calling thread from every other live thread, read
// without a call: on x86-64 the thread pointer, which the first word of the
// thread's control block holds (%fs:0, as the TLS model requires); elsewhere
// pthread_self.
uintptr_t caller_key() noexcept
{
#if defined(__x86_64__) && defined(__linux__)
    uintptr_t key;
    asm("mov %%fs:0, %0" : "=r"(key));
    return key;
#else
    return static_cast<uintptr_t>(pthread_self());
#endif
}

}  // namespace

// A re-entrant lock: a word that one atomic operation takes when it is free
// (waiters sleep on it in the kernel), the thread that holds it and how many
// times it entered.  The holder counts its own entries, so that only its
// first entry and its last leave touch the word.  The owner is written only
// by the holder, while it holds the word, and read by any thread: a thread
// finds its own id there only while it holds the lock.  A leave by a thread
// that does not hold the lock changes nothing, as with a re-entrant mutex.
struct Lock {
    std::atomic<uint32_t> word{kFree};
    uint32_t depth = 0;
    std::atomic<uintptr_t> owner{0};  // caller_key of the holder
};

Lock *lock_create() noexcept { return new (std::nothrow) Lock; }

void lock_enter(Lock *lock) noexcept
{
    if (!lock)
        return;
    const uintptr_t self = caller_key();
    if (lock->owner.load(std::memory_order_relaxed) == self) {
        ++lock->depth;
        return;
    }
    uint32_t seen = kFree;
    if (!lock->word.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
        // Taken: from now on the word says that someone may wait, so that
        // the holder's leave wakes one waiter.
        if (seen != kContended)
            seen = lock->word.exchange(kContended, std::memory_order_acquire);
        while (seen != kFree) {
            futex_wait(&lock->word, kContended);
            seen = lock->word.exchange(kContended, std::memory_order_acquire);
        }
    }
    lock->owner.store(self, std::memory_order_relaxed);
    lock->depth = 1;
}

void lock_leave(Lock *lock) noexcept
{
    if (!lock || lock->owner.load(std::memory_order_relaxed) != caller_key())
        return;
    if (--lock->depth > 0)
        return;
    lock->owner.store(0, std::memory_order_relaxed);
    if (lock->word.exchange(kFree, std::memory_order_release) == kContended)
        futex_wake_one(&lock->word);
}

void lock_destroy(Lock *lock) noexcept { delete lock; }

}  // namespace plat
