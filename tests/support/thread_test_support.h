// Helpers shared by the tests of the thread registry, object ownership, the
// deferred release and the library's start-up: a probe object that records
// its destruction, gates between threads, and switches of the process-wide
// modes that restore themselves (the general helpers are in
// support/test_support.h).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

#include "foundation/threads/thread_internal.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "support/test_support.h"

namespace threadtest {

// A one-way gate: threads wait until it is opened.
class Gate {
public:
    void open()
    {
        // Signalled under the lock: a woken waiter may destroy the gate.
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        signal_.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        signal_.wait(lock, [this] { return open_; });
    }
    bool is_open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool open_ = false;
};

// An object of a kind that no ownership rule knows: it counts its references
// like a kernel object and records when and on which thread its last
// reference was given back.  Its memory stays valid for inspection; a gate,
// when set, holds the destroying thread until it is opened; a routine, when
// set, runs on the destroying thread as a destructor's work would.
struct Probe {
    ObjectHeader header;
    std::atomic<int> destroyed{0};
    std::atomic<uint32_t> destroyer{0};
    Gate *holdOnDestroy = nullptr;
    std::atomic<bool> inDestroy{false};
    void (*onDestroy)(Probe *probe) = nullptr;
    void *context = nullptr;

    Probe()
    {
        header.ObjType = OBJ_VARIABLE;
        header.copy = nullptr;
        header.deleteObj = &Probe::release;
        header.print = nullptr;
        header.increaseRef = &Probe::add;
        header.refCount = 1;
    }
    int32_t count()
    {
        CriticalSectionEnter(RefCountLock);
        const int32_t n = header.refCount;
        CriticalSectionLeave(RefCountLock);
        return n;
    }
    static ivbool add(void *object)
    {
        auto *probe = static_cast<Probe *>(object);
        CriticalSectionEnter(RefCountLock);
        probe->header.refCount++;
        CriticalSectionLeave(RefCountLock);
        return TRUE;
    }
    static ivbool release(void *object)
    {
        auto *probe = static_cast<Probe *>(object);
        CriticalSectionEnter(RefCountLock);
        const bool last = --probe->header.refCount == 0;
        CriticalSectionLeave(RefCountLock);
        if (last) {
            probe->destroyer.store(plat::thread_id());
            if (probe->holdOnDestroy) {
                probe->inDestroy.store(true);
                probe->holdOnDestroy->wait();
            }
            if (probe->onDestroy)
                probe->onDestroy(probe);
            probe->destroyed.fetch_add(1);
        }
        return TRUE;
    }
};

// Waits (really) until the condition holds; false after about ten seconds.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 10000; ++i) {
        if (condition())
            return true;
        usleep(1000);
    }
    return condition();
}

// The kernel in multi-threaded mode for the length of a test.  A delete
// thread that a deferred release started meanwhile is stopped once it has
// worked off its queue, so that the next test of the program finds none.
class MultiThreaded {
public:
    MultiThreaded() { SetMultithreaded(TRUE); }
    ~MultiThreaded()
    {
        // The queue is made as the delete thread is started, while the
        // thread names itself only once it runs: either tells that it was
        // started.  The queue is read as its owner while the mode still
        // makes the two threads take turns on it.
        const auto started = [] { return GetDeleteThreadId() != 0 || ivrel::delete_queue() != nullptr; };
        if (started())
            for (int i = 0; i < 1000 && GetNumberOfObjectsToDelete() > 0; ++i)
                usleep(10000);
        SetMultithreaded(FALSE);
        if (!started())
            return;
        ivrel::stop_delete_thread();
        ivrel::drop_delete_queue();
    }
};

// Sleeps of the kernel replaced by a test routine for the length of a test.
class SleepHook {
public:
    explicit SleepHook(plat::SleepHook hook) { plat::set_sleep_hook(hook); }
    ~SleepHook() { plat::set_sleep_hook(nullptr); }
};

// The record of a thread, read under the registry lock.
inline ivrel::ThreadRecord record_of(uint32_t threadId)
{
    ivrel::RegistrySection section;
    const ivrel::ThreadRecord *rec = ivrel::find_record(threadId);
    return rec ? *rec : ivrel::ThreadRecord{};
}

inline int32_t registered_threads()
{
    ivrel::RegistrySection section;
    return ivrel::g_registry.used;
}

inline int32_t registry_capacity()
{
    ivrel::RegistrySection section;
    return ivrel::g_registry.capacity;
}

// The error facility's lock, so that threads may report at the same time.
class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!ErrorLock)
            ErrorLock = CriticalSectionInitialize();
    }
};

inline ::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace threadtest
