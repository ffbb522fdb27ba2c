// Deferred release: in multi-threaded mode, giving up a reference through
// releaseRefThread only queues the object, and the delete thread releases the
// queued objects in batches, so that large destructions run off the callers'
// threads; it pauses 150 ms when it has nothing left to do.
//
// The delete thread never waits for an object that a program thread holds:
// a destruction that needs one is set aside with its reference and tried
// again in the next cycle.  The queue is bounded: a thread that releases
// while it is full waits as long as the delete thread works it off, holding
// nothing the delete thread could need (it never waits inside a destruction
// of its own), and goes on when the delete thread stands still.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "objects/object_check.h"
#include "foundation/threads/thread_internal.h"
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
// From this many queued entries on a release wakes the delete thread from its
// pause: objects handed over faster than a pause lets through are not kept
// waiting (with all they hold) until it ends.
constexpr int32_t kWakeEvery = 64;
std::atomic<int32_t> g_cyclePauseMs{kCyclePauseMs};
// Queued objects above which a releasing thread waits for the delete thread.
constexpr int32_t kQueueBound = 50000;
// How long a releasing thread waits for the delete thread to take the next
// object before it gives up waiting (the delete thread then stands still,
// for instance in a wait for the releasing thread).
constexpr auto kStillPause = std::chrono::milliseconds(300);
// How often the delete thread tries for the queue before it leaves it to its
// next cycle.
constexpr int kQueueTries = 10000;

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

// Held by the delete thread for each whole cycle: a fork waits for the cycle
// to end, so that the child finds none of the kernel's locks held by it.
std::mutex &cycle_mutex() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}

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

// The objects set aside by the delete thread, each with the reference that
// travelled with it.  Never destroyed, like the signal.
std::mutex &deferred_mutex() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}
std::vector<void *> &deferred() noexcept
{
    static plat::NeverDestroyed<std::vector<void *>> objects;
    return objects.get();
}

// The queued objects (counted beside the queue, readable without it), the
// bound, and the steps of the delete thread, which wake the releasing
// threads that wait for room.
std::atomic<int32_t> g_queued{0};
std::atomic<int32_t> g_bound{kQueueBound};
uint64_t g_steps = 0;  // guarded by pause_mutex()
// The steps when a releasing thread last found the delete thread standing
// still: until it takes a step again, nobody waits for it.
uint64_t g_stillAt = UINT64_MAX;  // guarded by pause_mutex()
std::condition_variable &room_signal() noexcept
{
    static plat::NeverDestroyed<std::condition_variable> signal;
    return signal.get();
}

void count_step()
{
    {
        std::lock_guard<std::mutex> lock(pause_mutex());
        ++g_steps;
    }
    room_signal().notify_all();
}

bool queue_full() { return g_queued.load() > g_bound.load(); }

// A releasing thread waits while the queue is full and the delete thread
// takes objects from it; not the delete thread itself, nor a thread inside
// a destruction (it holds DeleteLock, which the delete thread needs).
void wait_for_room()
{
    if (!queue_full() || g_deleteThreadId.load() == 0 || g_deleteThreadId.load() == plat::thread_id() ||
        ivrel::t_destructions > 0)
        return;
    std::unique_lock<std::mutex> lock(pause_mutex());
    uint64_t seen = g_steps;
    while (queue_full() && !g_stopRequested && g_stillAt != seen) {
        if (!room_signal().wait_for(lock, kStillPause, [&] { return g_steps != seen || g_stopRequested; })) {
            g_stillAt = seen;  // the delete thread stands still
            return;
        }
        seen = g_steps;
    }
}

// Gives back the references of the objects set aside (the calling thread
// releases them; on the delete thread they may be set aside again).
void release_deferred()
{
    std::vector<void *> objects;
    {
        std::lock_guard<std::mutex> lock(deferred_mutex());
        objects.swap(deferred());
    }
    for (void *object : objects) {
        releaseRef(object);
        if (ivrel::on_delete_thread())
            ThreadDetach();
    }
}

bool stop_requested()
{
    std::lock_guard<std::mutex> lock(pause_mutex());
    return g_stopRequested;
}

// The delete thread takes the queue without the sleeps of a waiting attach:
// the releasing threads hold it only for an append.  False when it stays
// held (the batch then ends; the next cycle tries again).
bool take_queue(Collection *queue)
{
    for (int i = 0; i < kQueueTries; ++i) {
        if (ivrel::try_attach_object(queue))
            return true;
        std::this_thread::yield();
    }
    return false;
}

// One cycle of the delete thread: a batch of the queue, from its end.  True
// when the batch ended at its quota, and not for a waiter that asked the
// thread to yield: the queue may hold more, and the next batch follows.
bool delete_cycle()
{
    release_deferred();
    Collection *queue = g_queue.load();
    if (!queue || !take_queue(queue))
        return false;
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
        if (!take_queue(queue))
            break;
        object = COL_MoveToBottom(queue);
        if (COL_GetCount(queue) > 0)
            COL_DeleteObject(queue);
        DetachObject(queue);
        if (object) {
            g_queued.fetch_sub(1);
            count_step();
            uncount_entry(object);
            // Its members count when no program thread holds it.
            if (getObjType(object) == OBJ_COLLECTION && ivrel::try_attach_object(object))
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

// A child made by fork has no delete thread: the state of the parent's is
// left behind (the parent's queue and the objects set aside keep their
// references, which no thread of the child works off), so that the child's
// first deferred release makes a queue and a delete thread of its own.  The
// locks are taken around the fork, so that none is left held by a thread
// that the child does not have, and made new in the child.  The fork falls
// between two cycles of the delete thread when the cycle ends within a short
// wait: a cycle may wait for an object that the forking thread holds, and
// would never end while the fork waited for it (the child makes new locks
// either way; it only finds the kernel's state mid-cycle then).
constexpr int kForkCycleTries = 100;
constexpr auto kForkCycleStep = std::chrono::milliseconds(2);
bool g_forkHoldsCycle = false;  // written and read by the forking thread only

void before_fork()
{
    start_mutex().lock();
    g_forkHoldsCycle = cycle_mutex().try_lock();
    for (int i = 0; !g_forkHoldsCycle && i < kForkCycleTries; ++i) {
        std::this_thread::sleep_for(kForkCycleStep);
        g_forkHoldsCycle = cycle_mutex().try_lock();
    }
    pause_mutex().lock();
    tally_mutex().lock();
    deferred_mutex().lock();
}

void after_fork_in_parent()
{
    deferred_mutex().unlock();
    tally_mutex().unlock();
    pause_mutex().unlock();
    if (g_forkHoldsCycle)
        cycle_mutex().unlock();
    start_mutex().unlock();
}

void after_fork_in_child()
{
    g_queue.store(nullptr);
    g_deleteThreadId.store(0);
    g_deleteThreadHandle = 0;
    g_stopRequested = false;
    g_wakeRequested = false;
    g_queued.store(0);
    g_steps = 0;
    g_stillAt = UINT64_MAX;
    new (&tally()) std::unordered_map<void *, int32_t>;
    g_tallyIncomplete = false;
    new (&deferred()) std::vector<void *>;
    // A waiter of the parent's signals does not exist here.
    new (&pause_signal()) std::condition_variable;
    new (&room_signal()) std::condition_variable;
    new (&deferred_mutex()) std::mutex;
    new (&tally_mutex()) std::mutex;
    new (&pause_mutex()) std::mutex;
    new (&cycle_mutex()) std::mutex;
    new (&start_mutex()) std::mutex;
}

// Creates the queue and starts the delete thread (start_mutex() held).  False
// when either fails; nothing is left behind then.
bool start_queue()
{
    static const bool forkHandled = plat::at_fork(before_fork, after_fork_in_parent, after_fork_in_child);
    (void)forkHandled;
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

bool on_delete_thread() noexcept
{
    const uint32_t deleter = g_deleteThreadId.load();
    return deleter != 0 && deleter == plat::thread_id();
}

TakeWithoutWaiting::TakeWithoutWaiting() noexcept : self_(plat::thread_id())
{
    try {
        taken_.reserve(16);
    } catch (const std::bad_alloc &) {
        // Listed one by one below.
    }
}

void TakeWithoutWaiting::take(void *object) noexcept
{
    if (!free_ || !object || !isMultithreaded())
        return;
    const bool had = owner_of(object) == self_;
    if (!try_attach_object(object)) {
        free_ = false;
        return;
    }
    if (had || !is_ownable(getObjType(object)))
        return;
    try {
        taken_.push_back(object);
    } catch (const std::bad_alloc &) {
        // Not listed: it stays with the delete thread until its step ends
        // (it gives up all it holds then); nothing has changed meanwhile.
    }
}

bool TakeWithoutWaiting::complete() noexcept
{
    if (free_)
        return true;
    for (void *object : taken_)
        DetachObject(object);
    return false;
}

bool defer_destruction(void *object) noexcept
{
    std::lock_guard<std::mutex> lock(deferred_mutex());
    try {
        deferred().push_back(object);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void set_delete_queue_bound(int32_t bound) noexcept
{
    g_bound.store(bound > 0 ? bound : kQueueBound);
    room_signal().notify_all();
}

void remove_from_delete_queue(void *object) noexcept
{
    Collection *queue = g_queue.load();
    if (!queue || !object || !forget_entries(object))
        return;
    const int32_t before = COL_GetCount(queue);
    if (before > 0) {
        COL_RemoveAllObjects(queue, object);
        g_queued.fetch_sub(before - COL_GetCount(queue));
    }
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
    room_signal().notify_all();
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
    g_queued.store(0);
    if (queue)
        COL_Delete(queue);
    release_deferred();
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
    wait_for_room();
    // Counted first: the delete thread may take the entry at once.
    count_entry(object);
    g_queued.fetch_add(1);
    const bool queued = COL_AppendObject(queue, object, 1);
    const int32_t entries = queued ? COL_GetCount(queue) : 0;
    DetachObject(queue);
    if (entries >= kWakeEvery)
        wake_delete_thread();
    if (!queued) {
        // The queue could not take it: the reference is given back at once
        // rather than lost.
        g_queued.fetch_sub(1);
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
        bool more = false;
        {
            std::lock_guard<std::mutex> cycle(cycle_mutex());
            ThreadStart();
            more = delete_cycle();
            ThreadEnd();
        }
        std::unique_lock<std::mutex> lock(pause_mutex());
        // A backlog is worked off batch after batch; the pause comes when
        // the queue is empty or a waiter asked the thread to yield, and a
        // release that finds many entries queued ends it early.  With a
        // pause after every quota, a program that releases steadily would
        // outpace the thread, and the queue, with all that its objects hold,
        // would grow for as long as the program runs.  A full queue is
        // worked off without pauses, unless a waiter asked for the objects
        // of this thread: the pause lets it in.
        const bool pause = !more && (!queue_full() || ivrel::g_deleteYield.load());
        if (pause && !g_stopRequested)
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
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> lock(deferred_mutex());
        count = static_cast<int32_t>(deferred().size());
    }
    Collection *queue = g_queue.load();
    if (!queue)
        return count;
    AttachObject(queue);
    count += COL_GetCount(queue);
    DetachObject(queue);
    return count;
}
