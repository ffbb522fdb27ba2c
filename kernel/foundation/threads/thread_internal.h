// Shared state of the thread registry, object ownership, the deferred release
// and the library's start-up: what those four files use of one another.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "objects/lock_guard.h"
#include "ivrel_collection.h"
#include "ivrel_lock.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

namespace ivrel {

// Whether a trace file is configured (defined with the trace).  The reports
// of long waits and waiting cycles go to it only: without one, the trace's
// lines would reach the program's standard error.
bool trace_configured() noexcept;
// Whether a line that the kernel traces at every level may be written: at
// level 1 and above, or into a configured trace file; at level 0 without one
// it would land in the program's standard error.
inline bool trace_wanted() noexcept { return GetDebugLevel() >= 1 || trace_configured(); }

// One registered thread.
struct ThreadRecord {
    uint32_t threadId;      // 0 = free record
    uint32_t waitingFor;    // owner of an object this thread waits for; 0 = nobody
    int32_t state;          // THREAD_STATE_*; 3 and 4 only from outside
    void *exception;        // pending exception, stored for the API libraries
    Collection *attached;   // objects the thread owns, one reference each
    Collection *waitedFor;  // objects it waited for at its last wait report
    int32_t sessionId;      // stored for the API libraries
    Collection *taken;      // objects taken from it to break a waiting cycle; it
                            // obtains them again before its next attach returns
};

// The process-wide registry; every field is guarded by RegistryLock.
struct ThreadRegistry {
    ThreadRecord *table;
    int32_t capacity;
    int32_t used;
    uint32_t cacheId;    // thread looked up last ...
    int32_t cacheIndex;  // ... and its record
    int32_t lookups;
    int32_t hits;
};

extern ThreadRegistry g_registry;
// Thread inside a registry operation (for the registry print); 0 = none.
extern std::atomic<uint32_t> g_sectionUser;
// Thread inside ThreadEnd; 0 = none.
extern std::atomic<uint32_t> g_endingThread;
// Set when a long waiter finds the delete thread owning what it wants.
extern std::atomic<bool> g_deleteYield;

// RegistryLock held for the scope, with the calling thread marked as the
// user of the registry (for the registry print).
class RegistrySection {
public:
    RegistrySection() noexcept;
    // The same for a caller that has its own thread id (plat::thread_id) at
    // hand already.
    explicit RegistrySection(uint32_t self) noexcept;
    ~RegistrySection();
    RegistrySection(const RegistrySection &) = delete;
    RegistrySection &operator=(const RegistrySection &) = delete;

private:
    IvrelLock *lock_;  // RegistryLock, entered for the scope
    uint32_t previous_;
};

// A new collection for a thread record ("attached", never attached itself,
// removals in any order at the same cost); nullptr when none can be made.
Collection *make_record_collection() noexcept;

// The record of a thread (RegistryLock held); the lookup cache first.
ThreadRecord *find_record(uint32_t threadId) noexcept;

// True when the calling thread's record is running or it has none, read
// without the lock: only the thread itself changes its record's state.  No
// other thread takes objects from a running thread (only waiting and parked
// threads give theirs up to break a cycle), and what was taken from it
// while it waited was taken before it set itself running again.
bool caller_running() noexcept;

// True when the calling thread's record is known, without the lock, to
// need no change for an attach of a free object but the object's record
// among its attached ones: it has a record with its attached collection,
// running, and no wait recorded in it (no thread it waits for, no objects
// it waited for).  False when that is not known: the record is then read
// under the lock.
bool caller_record_clear() noexcept;

// Notes, before a wait is recorded in a thread's record (its waitingFor or
// waitedFor), that the record may hold one now (RegistryLock held).
void note_wait_recorded(uint32_t threadId) noexcept;

// Notes that the calling thread's record holds no wait: it has just been
// cleared (RegistryLock held).
void note_waits_cleared() noexcept;

// Starts a thread whose start runs the library's thread-attach step; a
// joinable one is joined with plat::thread_join.  0 after
// AO_ERROR_THREAD_CREATE when it cannot start; the routine is then not run.
uintptr_t begin_thread(IvrelThreadRoutine routine, void *argument, bool joinable) noexcept;

// Run mode, multi-threaded flag and loading thread.
int32_t run_mode() noexcept;
void set_run_mode(int32_t mode) noexcept;
void set_multithreaded(bool on) noexcept;
uint32_t loading_thread() noexcept;
void set_loading_thread(uint32_t threadId) noexcept;

// What the library does when it is loaded and unloaded.
void process_attach() noexcept;
void process_detach() noexcept;
// What the library does when a thread of its own starts (the thread-attach
// notification): registers it in multi-threaded mode, or switches to it.
void thread_attach_step() noexcept;

// True for the kinds that belong to one thread at a time (collections,
// application elements, local columns, access-control lists): their
// operations (objects/kind_ops.h) read and set an owner field.
bool is_ownable(uint32_t type) noexcept;
// How many objects the calling thread has appended to the threads' attached
// collections so far (each attach of an object that was free, and each
// ThreadAppendObject): the work of ownership a caller can count.
uint64_t attach_appends() noexcept;
// How many waiting cycles the kernel has found and broken in this process.
uint64_t waiting_cycles_broken() noexcept;
// Wakes the attaches that wait for an object: to be called after owner
// fields were cleared (an object given up, a thread's record ended).
// Cheap while no attach waits.
void wake_waiting_attaches() noexcept;
// How many times a waiting attach was woken before its step of 50 ms ended.
uint64_t attach_wakes() noexcept;
// How many times in this process the delete thread slept in an attach,
// waiting for an object another thread held.
uint64_t delete_thread_waits() noexcept;
// Owner field of an ownable object.
uint32_t owner_of(void *object) noexcept;
void set_owner(void *object, uint32_t threadId) noexcept;
// Root element of an environment with a reference, or none.
void *environment_element(void *environment) noexcept;

// The kinds whose destruction is deferred (instances, submatrices, local
// columns; objects/kind.h): true when their destruction must be handed to
// the delete thread (multi-threaded mode, the delete thread runs and the
// caller is another thread).
bool hand_to_delete_thread() noexcept;
// Removes every occurrence of an object being destroyed from the queue.
void remove_from_delete_queue(void *object) noexcept;

// True on the delete thread.
bool on_delete_thread() noexcept;
// Takes an object (for an environment its root element) for the calling
// thread when no other live thread owns it, without waiting.  True when the
// caller owns it now (or nothing is to be owned: single-threaded mode, no
// object, a kind without owner); false, with nothing changed, while another
// live thread owns it.
bool try_attach_object(void *object) noexcept;
// The objects a destruction on the delete thread will change, taken for it
// one after another without waiting (try_attach_object), before anything
// changes.  Once a program thread holds one of them, nothing more is taken,
// and complete() gives back those taken here (objects the delete thread
// held before stay with it) and answers false: the destruction is then set
// aside.  Objects of kinds without owner and missing ones are passed over.
class TakeWithoutWaiting {
public:
    TakeWithoutWaiting() noexcept;
    TakeWithoutWaiting(const TakeWithoutWaiting &) = delete;
    TakeWithoutWaiting &operator=(const TakeWithoutWaiting &) = delete;

    // Takes the object; nothing once one could not be taken.
    void take(void *object) noexcept;
    // Takes the collection, then calls `each` with each of its members (a
    // reference of the call's own each) while all could be taken.
    template <typename Each>
    void take_with_members(Collection *collection, Each each) noexcept
    {
        take(collection);
        ObjectList *members =
            free_ && collection && COL_GetCount(collection) > 0 ? COL_GetObjectList(collection, 0, 0) : nullptr;
        for (int32_t i = 0; i < ObjectListGetCount(members) && free_; ++i)
            if (void *member = members->objects[i])
                each(member);
        ObjectListDelete(members);
    }
    // True when every object named was taken; otherwise those taken here
    // are given back first.
    bool complete() noexcept;

private:
    uint32_t self_ = 0;
    bool free_ = true;
    std::vector<void *> taken_;  // taken here, to give back
};

// Sets aside, on the delete thread, an object whose destruction needs an
// object that a program thread holds: the reference handed over stays with
// it, and a later cycle gives it back again.  False when it cannot be set
// aside (no memory); the caller then destroys it as before.
bool defer_destruction(void *object) noexcept;
// The deferred kinds' destructions under way on the calling thread (they
// hold DeleteLock): a release there never waits for the delete thread.
inline thread_local int32_t t_destructions = 0;
// The number of queued objects above which a releasing thread waits for the
// delete thread to work the queue off (while it does); for tests.
void set_delete_queue_bound(int32_t bound) noexcept;

// Stops the delete thread and waits for it to end (not from itself).
void stop_delete_thread() noexcept;
// Deletes the queue (its references to the queued objects are given back).
void drop_delete_queue() noexcept;
// The queue "objectsToDelete"; none before the first deferred release.
Collection *delete_queue() noexcept;
// The delete thread's pause between cycles, in milliseconds (150; tests
// lengthen it); the previous pause.
int32_t set_delete_pause_ms(int32_t ms) noexcept;

}  // namespace ivrel
