// Deferred release: in multi-threaded mode, giving up a reference through
// releaseRefThread only queues the object, and the delete thread releases the
// queued objects in batches, so that large destructions run off the callers'
// threads; it pauses 150 ms when it has nothing left to do.
#include <condition_variable>
#include <mutex>
#include <new>
#include <unordered_map>

#include "internal/object_check.h"
#include "internal/thread_internal.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/never_destroyed.h"
#include "platform/thread.h"
#include "platform/threads.h"

namespace {

constexpr int32_t kQueueBlockSize = 2048;
constexpr int32_t kHalvingThreshold = 2000;
constexpr int32_t kAnnounceQuota = 1001;
constexpr int32_t kCyclePauseMs = 150;
// Every this many queued entries a release wakes the delete thread from its
// pause: objects handed over faster than a pause lets through are not kept
// waiting (with all they hold) until it ends.
constexpr int32_t kWakeEvery = 64;
std::atomic<int32_t> g_cyclePauseMs{kCyclePauseMs};

// The queue "objectsToDelete" and the delete thread.  The pointers are
// atomic because the destructors of other threads read them; creating the
// queue, starting and stopping the thread happen under start_mutex().  The
// library's unloading stops the thread after the static destructors have
// run: the mutexes and the signal are never destroyed.
std::atomic<Collection *> g_queue{nullptr};
std::atomic<uint32_t> g_deleteThreadId{0};
std::mutex &start_mutex() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}
uintptr_t g_deleteThreadHandle = 0;

// The pause between cycles ends early when the thread is told to stop.
std::mutex &pause_mutex() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}
std::condition_variable &pause_signal() noexcept
{
    static plat::NeverDestroyed<std::condition_variable> signal;
    return signal.get();
}
bool g_stopRequested = false;  // guarded by pause_mutex()
bool g_wakeRequested = false;  // guarded by pause_mutex()

void wake_delete_thread()
{
    {
        std::lock_guard<std::mutex> lock(pause_mutex());
        g_wakeRequested = true;
    }
    pause_signal().notify_all();
}

// How many entries of the queue hold each object, so that the destruction of
// an object looks for it in the queue only when it is there (a walk through
// the queue for every destroyed object would make working off a long queue
// quadratic).  When an entry could not be counted, every destruction looks.
// Never destroyed, like the signal.
std::mutex &tally_mutex() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}
std::unordered_map<void *, int32_t> &tally() noexcept
{
    static plat::NeverDestroyed<std::unordered_map<void *, int32_t>> entries;
    return entries.get();
}
bool g_tallyIncomplete = false;  // guarded by tally_mutex()

void count_entry(void *object)
{
    std::lock_guard<std::mutex> lock(tally_mutex());
    try {
        tally()[object]++;
    } catch (const std::bad_alloc &) {
        g_tallyIncomplete = true;
    }
}

void uncount_entry(void *object)
{
    std::lock_guard<std::mutex> lock(tally_mutex());
    auto it = tally().find(object);
    if (it != tally().end() && --it->second <= 0)
        tally().erase(it);
}

// True when the queue may hold the object; its entries are no longer counted.
bool forget_entries(void *object)
{
    std::lock_guard<std::mutex> lock(tally_mutex());
    return tally().erase(object) > 0 || g_tallyIncomplete;
}

void forget_all_entries()
{
    std::lock_guard<std::mutex> lock(tally_mutex());
    tally().clear();
    g_tallyIncomplete = false;
}

bool stop_requested()
{
    std::lock_guard<std::mutex> lock(pause_mutex());
    return g_stopRequested;
}

// One cycle of the delete thread: a batch of the queue, from its end.  True
// when the batch ended at its quota, and not for a waiter that asked the
// thread to yield: the queue may hold more, and the next batch follows.
bool delete_cycle()
{
    Collection *queue = g_queue.load();
    if (!queue)
        return false;
    AttachObject(queue);
    int32_t quota = COL_GetCount(queue);
    if (quota > kHalvingThreshold)
        quota /= 2;
    const bool announce = GetDebugLevel() >= 3 && quota >= kAnnounceQuota;
    if (announce)
        IVREL_Debug("deleteThread: %d objects to delete\n", 0, quota);
    int32_t done = 0;
    void *object = nullptr;
    bool yielded = false;
    do {
        object = COL_MoveToBottom(queue);
        if (COL_GetCount(queue) > 0)
            COL_DeleteObject(queue);
        DetachObject(queue);
        if (object) {
            uncount_entry(object);
            if (getObjType(object) == OBJ_COLLECTION)
                done += COL_GetCount(static_cast<Collection *>(object));
            // The reading reference, then the one handed over by releaseRefThread.
            releaseRef(object);
            releaseRef(object);
        }
        done++;
        // A waiter asked for the objects of this thread: they are given up
        // now, and the batch ends.
        yielded = ivrel::g_deleteYield.load();
        ThreadDetach();
        if (yielded)
            break;
    } while (object && done < quota && !stop_requested());
    if (announce)
        IVREL_Debug("deleteThread: %d objects deleted\n", 0, done);
    return object && !yielded && done >= quota;
}

// Creates the queue and starts the delete thread (start_mutex() held).  False
// when either fails; nothing is left behind then.
bool start_queue()
{
    Collection *queue = COL_Create("objectsToDelete");
    if (!queue)
        return false;
    COL_SetBlocksize(queue, kQueueBlockSize);
    DetachObject(queue);
    g_queue.store(queue);
    {
        std::lock_guard<std::mutex> lock(pause_mutex());
        g_stopRequested = false;
    }
    g_deleteThreadHandle = ivrel::begin_thread(deleteThread, nullptr, true);
    if (g_deleteThreadHandle == 0) {
        g_queue.store(nullptr);
        COL_Delete(queue);
        return false;
    }
    return true;
}

}  // namespace

namespace ivrel {

bool hand_to_delete_thread() noexcept
{
    const uint32_t deleter = g_deleteThreadId.load();
    return isMultithreaded() && deleter != 0 && deleter != plat::thread_id();
}

void remove_from_delete_queue(void *object) noexcept
{
    Collection *queue = g_queue.load();
    if (!queue || !object || !forget_entries(object))
        return;
    if (COL_GetCount(queue) > 0)
        COL_RemoveAllObjects(queue, object);
    DetachObject(queue);
}

void stop_delete_thread() noexcept
{
    std::lock_guard<std::mutex> start(start_mutex());
    if (g_deleteThreadHandle == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(pause_mutex());
        g_stopRequested = true;
    }
    pause_signal().notify_all();
    if (g_deleteThreadId.load() == plat::thread_id())
        return;  // cannot wait for itself
    plat::thread_join(g_deleteThreadHandle);
    g_deleteThreadHandle = 0;
    g_deleteThreadId.store(0);
}

Collection *delete_queue() noexcept { return g_queue.load(); }

int32_t set_delete_pause_ms(int32_t ms) noexcept { return g_cyclePauseMs.exchange(ms); }

void drop_delete_queue() noexcept
{
    std::lock_guard<std::mutex> start(start_mutex());
    Collection *queue = g_queue.exchange(nullptr);
    forget_all_entries();
    if (queue)
        COL_Delete(queue);
}

}  // namespace ivrel

extern "C" IVREL_API ivbool releaseRefThread(void *object) noexcept
{
    if (!object)
        return TRUE;
    if (!isMultithreaded())
        return releaseRef(object);
    Collection *queue = g_queue.load();
    if (!queue) {
        std::lock_guard<std::mutex> start(start_mutex());
        queue = g_queue.load();
        if (!queue) {
            if (!start_queue()) {
                IVREL_EVENT();
                releaseRef(object);
                return TRUE;
            }
            queue = g_queue.load();
        }
    }
    if (GetDebugLevel() > 13) {
        IVREL_Debug("Remember %p with ObjType %d to delete\n", 0, object, static_cast<int>(getObjType(object)));
        IVREL_Debug_Flush();
    }
    // Counted first: the delete thread may take the entry at once.
    count_entry(object);
    const bool queued = COL_AppendObject(queue, object, 1);
    const int32_t entries = queued ? COL_GetCount(queue) : 0;
    DetachObject(queue);
    if (entries > 0 && entries % kWakeEvery == 0)
        wake_delete_thread();
    if (!queued) {
        // The queue could not take it: the reference is given back at once
        // rather than lost.
        uncount_entry(object);
        IVREL_EVENT();
        releaseRef(object);
    }
    return TRUE;
}

extern "C" IVREL_API void deleteThread(void *) noexcept
{
    if (GetDebugLevel() > 2)
        IVREL_Debug("Info:\tStarting deleteThread.\n", 0);
    g_deleteThreadId.store(plat::thread_id());
    for (;;) {
        ThreadStart();
        // A backlog is worked off batch after batch; the pause comes when
        // the queue is empty or a waiter asked the thread to yield, and a
        // release that finds many entries queued ends it early.  With a
        // pause after every quota, a program that releases steadily would
        // outpace the thread, and the queue, with all that its objects hold,
        // would grow for as long as the program runs.
        const bool more = delete_cycle();
        ThreadEnd();
        std::unique_lock<std::mutex> lock(pause_mutex());
        if (!more)
            pause_signal().wait_for(lock, std::chrono::milliseconds(g_cyclePauseMs.load()),
                                    [] { return g_stopRequested || g_wakeRequested; });
        g_wakeRequested = false;
        if (g_stopRequested)
            break;
    }
}

extern "C" IVREL_API uint32_t GetDeleteThreadId(void) noexcept { return g_deleteThreadId.load(); }

extern "C" IVREL_API int32_t GetNumberOfObjectsToDelete(void) noexcept
{
    Collection *queue = g_queue.load();
    if (!queue)
        return 0;
    AttachObject(queue);
    const int32_t count = COL_GetCount(queue);
    DetachObject(queue);
    return count;
}
