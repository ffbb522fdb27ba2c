// Ownership of shared objects between threads.  In multi-threaded mode an
// application element, collection, local column or access-control list
// belongs to one thread at a time; a thread that needs one waits while
// another live thread owns it, in steps of 50 ms that end early when an
// owner gives objects up, and after every step looks for threads that wait
// for each other in a cycle and breaks the cycle.
//
// Breaking a cycle takes objects from a thread that is itself inside a wait.
// That thread obtains them again before its wait ends, so it never goes on
// using an object that another thread was given meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/errors/boundary.h"
#include "foundation/containers/collection_removals.h"
#include "foundation/containers/collection_scope.h"
#include "objects/kind_ops.h"
#include "objects/lock_guard.h"
#include "foundation/threads/native_lock.h"
#include "objects/object_check.h"
#include "objects/pointer_set.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_object_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/clock.h"
#include "platform/never_destroyed.h"
#include "platform/thread.h"

namespace {

// Counts the appends to the threads' attached collections, each counted
// after its append.  A thread that found its collection empty notes the
// count it read before it looked; while the count stays that, nothing has
// been appended to its collection since, and ThreadDetach has nothing to
// look at (the exit of every call of the API library comes there).
std::atomic<uint64_t> g_attachEpoch{1};
thread_local uint64_t t_heldNothingAt = 0;

// The appends the calling thread made (ivrel::attach_appends).
thread_local uint64_t t_appends = 0;

void count_append() noexcept
{
    ++t_appends;
    g_attachEpoch.fetch_add(1, std::memory_order_release);
}

// The wake of waiting attaches.  Every time owner fields were cleared the
// count of releases moves on; an attach that found its object owned reads
// the count before it looks and sleeps until the count has moved or its step
// has ended.  A releaser signals only while a sleeper is counted: it counts
// itself in under the mutex before it compares, so that either it sees the
// new count or the releaser sees it and signals once it waits.
std::atomic<uint64_t> g_releases{0};
std::atomic<int32_t> g_sleepers{0};
std::atomic<uint64_t> g_earlyWakes{0};

std::mutex &wake_mutex() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}
std::condition_variable &wake_signal() noexcept
{
    static plat::NeverDestroyed<std::condition_variable> signal;
    return signal.get();
}

// Owner fields the calling thread cleared (WakeOnRelease).
thread_local uint64_t t_ownersCleared = 0;

void note_owner_cleared() noexcept { ++t_ownersCleared; }

// Wakes the waiting attaches at the end of its scope when the calling thread
// cleared owner fields in it.  Declared before the scope's lock guard, so
// that the waiters are woken once the lock is left.
class WakeOnRelease {
public:
    WakeOnRelease() noexcept : before_(t_ownersCleared) {}
    ~WakeOnRelease()
    {
        if (t_ownersCleared != before_)
            ivrel::wake_waiting_attaches();
    }
    WakeOnRelease(const WakeOnRelease &) = delete;
    WakeOnRelease &operator=(const WakeOnRelease &) = delete;

private:
    uint64_t before_;
};

// Sleeps `ms` milliseconds, or less when owner fields are cleared after the
// count of releases was `seen`; true when woken so.  With a test's sleep
// hook set, sleeps through the hook.
bool sleep_until_release(uint64_t seen, uint32_t ms) noexcept
{
    if (plat::sleep_hooked()) {
        plat::sleep_ms(ms);
        return false;
    }
    std::unique_lock<std::mutex> lock(wake_mutex());
    g_sleepers.fetch_add(1);
    const bool woken =
        wake_signal().wait_for(lock, std::chrono::milliseconds(ms), [seen] { return g_releases.load() != seen; });
    g_sleepers.fetch_sub(1);
    if (woken)
        g_earlyWakes.fetch_add(1, std::memory_order_relaxed);
    return woken;
}

}  // namespace

void ivrel::wake_waiting_attaches() noexcept
{
    g_releases.fetch_add(1);
    if (g_sleepers.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(wake_mutex());
    }
    wake_signal().notify_all();
}

uint64_t ivrel::attach_wakes() noexcept { return g_earlyWakes.load(std::memory_order_relaxed); }

namespace ivrel {

std::atomic<bool> g_deleteYield{false};

namespace {

// The operations of an ownable kind: it has an owner field.
const KindOps *ownable_ops(uint32_t type)
{
    const KindOps *ops = kind_ops(type);
    return ops && ops->owner && ops->set_owner ? ops : nullptr;
}

}  // namespace

bool is_ownable(uint32_t type) noexcept { return ownable_ops(type) != nullptr; }

uint64_t attach_appends() noexcept { return t_appends; }

uint32_t owner_of(void *object) noexcept
{
    const KindOps *ops = ownable_ops(getObjType(object));
    return ops ? ops->owner(object) : 0;
}

void set_owner(void *object, uint32_t threadId) noexcept
{
    if (const KindOps *ops = ownable_ops(getObjType(object)))
        ops->set_owner(object, threadId);
}

// The root element of an environment, through the environment kind; none
// while that kind is not built.
void *environment_element(void *environment) noexcept
{
    const KindOps *environments = kind_ops(OBJ_ENVIRONMENT);
    return environments && environments->root_element ? environments->root_element(environment) : nullptr;
}

}  // namespace ivrel

namespace {

using ivrel::is_ownable;
using ivrel::owner_of;
using ivrel::set_owner;
using ivrel::ThreadRecord;

constexpr uint32_t kWaitStepMs = 50;
constexpr int32_t kFirstReportLimit = 1500;
// A waiting thread looks for a waiting cycle after every this many sleeps
// (50 ms), long before it reports its wait: a cycle never ends by itself,
// and until it is broken every thread in it, and every thread waiting for
// those, stands still.  The search is one pass over the registry.
constexpr int32_t kCycleSearchPeriods = 1;

// The lines of long waits and of waiting cycles go to a trace file only:
// without one they would reach the program's standard error.
bool tracing() { return ivrel::trace_configured(); }

// The element pool of an environment, as its root element.
void *environment_pool(void *environment)
{
    const ivrel::KindOps *environments = ivrel::kind_ops(OBJ_ENVIRONMENT);
    return environments && environments->element_pool ? environments->element_pool(environment) : nullptr;
}

// The name of an element, collection or local column for the trace.
const char *name_of(void *object)
{
    const ivrel::KindOps *ops = ivrel::kind_ops(getObjType(object));
    const char *name = ops && ops->name ? ops->name(object) : nullptr;
    return name ? name : "(null)";
}

unsigned long address(const void *object) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(object)); }

// The object whose owner field stands for the given one: the object itself
// for the four kinds, the root element for an environment (with a reference
// in *held), none for other kinds or an environment without element.
void *ownership_target(void *object, void **held)
{
    *held = nullptr;
    const uint32_t type = getObjType(object);
    if (is_ownable(type))
        return object;
    if (type != OBJ_ENVIRONMENT)
        return nullptr;
    *held = ivrel::environment_element(object);
    return *held;
}

// The words naming an element, collection or local column in the trace
// lines; none for other kinds.
const char *kind_words(void *object, bool listWording)
{
    switch (getObjType(object)) {
    case OBJ_APPLELEM: return "application element";
    case OBJ_COLLECTION: return "collection";
    case OBJ_LOCALCOLUMN: return listWording ? "localcolumn" : "local column";
    default: return nullptr;
    }
}

// Waiting line of an attach pass that reports.
void trace_waiting(uint32_t self, void *object, uint32_t owner, bool listWording)
{
    if (!tracing())
        return;
    const uint32_t type = getObjType(object);
    if (type == OBJ_ACCESSCONTROLLIST)
        IVREL_Debug("Thread <%x> waiting for access control list (%lx) used by thread <%x>.\n", 0, self,
                    address(object), owner);
    else if (type == OBJ_LOCALCOLUMN)
        IVREL_Debug("Thread <%x> waiting for %s %s (%lx) used by thread <%x>.\n", 0, self,
                    kind_words(object, listWording), name_of(object), address(object), owner);
    else if (const char *words = kind_words(object, listWording))
        IVREL_Debug("Thread <%x> waiting for %s %s used by thread <%x>.\n", 0, self, words, name_of(object), owner);
}

// Line of the deadlock resolution for an object taken from a thread.
void trace_taken(void *object, uint32_t thread)
{
    if (!tracing())
        return;
    if (getObjType(object) == OBJ_ACCESSCONTROLLIST)
        IVREL_Debug("Deadlock solving: detach access control list (%lx) from thread <%x>\n", 0, address(object),
                    thread);
    else if (const char *words = kind_words(object, false))
        IVREL_Debug("Deadlock solving: detach %s <%s> from thread <%x>\n", 0, words, name_of(object), thread);
}

// One line of the deadlock listing.
void trace_listed(void *object)
{
    const uint32_t type = getObjType(object);
    if (type == OBJ_ACCESSCONTROLLIST)
        IVREL_Debug("   AccessControlList (%p)\n", 0, object);
    else if (kind_words(object, false))
        IVREL_Debug("   %s %s (%p)\n", 0, getObjTypeName(object), name_of(object), object);
    else
        IVREL_Debug("   Object with unsupported object type %d\n", 0, static_cast<int>(type));
}

int32_t registered_threads()
{
    ivrel::RegistrySection section;
    return ivrel::g_registry.used;
}

// Removes an object from the collection of objects taken from a thread
// (RegistryLock held by the caller).
void forget_taken(ThreadRecord *rec, void *object)
{
    if (rec && rec->taken && COL_GetCount(rec->taken) > 0)
        COL_RemoveAllObjects(rec->taken, object);
}

// Counts the objects ever taken from a thread to break a cycle; counted
// before the object is recorded as taken (RegistryLock held).  While it is
// 0, no thread's collection of taken objects has ever had a member.
std::atomic<uint64_t> g_takenEver{0};

// Counts the waiting cycles the search has broken.
std::atomic<uint64_t> g_cyclesBroken{0};

// Adds an object to the collection of objects taken from a thread
// (RegistryLock held by the caller).
void remember_taken(ThreadRecord *rec, void *object)
{
    if (!rec)
        return;
    g_takenEver.fetch_add(1, std::memory_order_relaxed);
    if (!rec->taken)
        rec->taken = ivrel::make_record_collection();
    if (rec->taken && !COL_ObjectIn(rec->taken, object))
        COL_AppendObject(rec->taken, object, 1);
}

// The caller obtains again what was taken from it to break a waiting cycle
// (AttachLock held).  True when it owns all of it; otherwise nothing changes,
// *blocked is one of the objects that a live thread owns and *blocker that
// thread.
bool retake(uint32_t self, uint32_t *blocker, void **blocked)
{
    ObjectList *taken = nullptr;
    {
        ivrel::RegistrySection section(self);
        ThreadRecord *rec = ivrel::find_record(self);
        if (!rec || !rec->taken || COL_GetCount(rec->taken) == 0)
            return true;
        taken = COL_GetObjectList(rec->taken, 0, 0);
    }
    if (!taken)
        return true;
    bool free = true;
    for (int32_t i = 0; i < taken->count && free; ++i) {
        const uint32_t owner = owner_of(taken->objects[i]);
        if (owner != 0 && owner != self && ThreadAlive(owner)) {
            *blocker = owner;
            *blocked = taken->objects[i];
            free = false;
        }
    }
    if (free) {
        for (int32_t i = 0; i < taken->count; ++i) {
            void *object = taken->objects[i];
            if (!object || owner_of(object) == self)
                continue;
            set_owner(object, self);
            ThreadAppendObject(self, object);
        }
        ivrel::RegistrySection section(self);
        if (ThreadRecord *rec = ivrel::find_record(self))
            COL_DeleteAllObjects(rec->taken);
    }
    ObjectListDelete(taken);
    return free;
}

// The sleeps of the delete thread in an attach (ivrel::delete_thread_waits).
std::atomic<uint64_t> g_deleteThreadWaits{0};

// Bookkeeping of one waiting call.
struct WaitBook {
    int32_t periods = 0;
    int64_t waitedMs = 0;
    int32_t limit = kFirstReportLimit;
    bool reporting = false;
    uint64_t seen = 0;  // the count of releases read before the last look
    uint32_t left = 0;  // milliseconds of a step that a wake cut short
    // Read before each look at the objects: a release after it ends the
    // sleep that follows.
    void look() noexcept { seen = g_releases.load(); }
};

// One sleep of a waiting attach, which ends early when owners give objects
// up after the caller's last look.  True when the caller is to record what
// it waits for and search for a waiting cycle: at the end of every
// kCycleSearchPeriods steps, and when the wait limit was passed (the wait is
// then reported).  A step cut short by a wake counts nothing: the caller
// looks again and sleeps the rest of it.
bool wait_step(WaitBook &book, uint32_t self)
{
    if (self == GetDeleteThreadId())
        g_deleteThreadWaits.fetch_add(1, std::memory_order_relaxed);
    ThreadSetState(THREAD_STATE_WAITING);
    uint32_t ms = book.left;
    if (ms == 0) {
        ms = kWaitStepMs;
        if (ivrel::g_deleteYield.load()) {
            const int32_t threads = registered_threads();
            if (threads > 0)
                ms += static_cast<uint32_t>(book.waitedMs % threads);
        }
    }
    const int64_t began = plat::steady_ms();
    if (sleep_until_release(book.seen, ms)) {
        const int64_t slept = plat::steady_ms() - began;
        if (slept >= 0 && slept < static_cast<int64_t>(ms)) {
            book.left = ms - static_cast<uint32_t>(slept);
            book.reporting = false;
            return false;
        }
    }
    book.left = 0;
    book.periods++;
    book.waitedMs += kWaitStepMs;
    book.reporting = false;
    if (book.periods <= book.limit)
        return book.periods % kCycleSearchPeriods == 0;
    if (tracing()) {
        IVREL_Debug("The thread <%x> is waiting %d sleep periods.\n", 0, self, book.periods);
        ThreadDebug();
    }
    book.limit *= 2;
    book.reporting = true;
    return true;
}

// An attach of a thread other than the delete thread ends the delete
// thread's yield.  The flag is written only when it is set: the common
// attach, with no long waiter about, writes no shared word.
void clear_delete_yield(uint32_t self)
{
    if (ivrel::g_deleteYield.load() && self != GetDeleteThreadId())
        ivrel::g_deleteYield.store(false);
}

// The end of every attach: the state from before the call comes back.
void finish_attach(int32_t savedState, uint32_t self)
{
    ThreadSetState(savedState);
    clear_delete_yield(self);
}

// True when giving up an object of an ownable kind would change nothing,
// known without a lock: the caller does not own it and nothing was ever
// taken from any thread.  Only the caller sets an owner field to its own id,
// so an object it does not own stays so meanwhile; objects are taken only
// from waiting or parked threads, never from the caller while it runs, and
// what was taken from it before was counted before it set itself running
// again (RegistryLock orders both).  give_up would then find no taken
// object to forget and no ownership to give up.
bool nothing_to_give_up(void *object, const ivrel::KindOps *ops, uint32_t self)
{
    return g_takenEver.load(std::memory_order_acquire) == 0 && ops->owner(object) != self && ivrel::caller_running();
}

// Gives up the caller's ownership of one object of an ownable kind, whose
// operations are `ops` (AttachLock held; the caller holds a reference to
// the object).
void give_up(void *object, const ivrel::KindOps *ops, uint32_t self)
{
    ivrel::RegistrySection section(self);
    ThreadRecord *rec = ivrel::find_record(self);
    forget_taken(rec, object);
    if (ops->owner(object) != self)
        return;
    ops->set_owner(object, 0);
    note_owner_cleared();
    if (rec && rec->attached)
        ivrel::collection_remove_object(rec->attached, object);
}

// Gives up the caller's ownership of one object (AttachLock held; the
// caller holds a reference to the object).
void give_up(void *object, uint32_t self)
{
    if (const ivrel::KindOps *ops = ivrel::ownable_ops(getObjType(object))) {
        give_up(object, ops, self);
        return;
    }
    // Of no ownable kind: only a taken mark to forget.
    ivrel::RegistrySection section(self);
    forget_taken(ivrel::find_record(self), object);
}

// The calling thread's record when it may take a free object at once: it is
// registered with its attached collection, in a known state, and nothing
// was taken from it (RegistryLock held).  nullptr when the general path of
// AttachObject must run.
ThreadRecord *record_for_taking_at_once(uint32_t self)
{
    ThreadRecord *rec = ivrel::find_record(self);
    if (!rec || !rec->attached || rec->state < 0 || rec->state > 4 || (rec->taken && COL_GetCount(rec->taken) > 0))
        return nullptr;
    return rec;
}

// What an attach sets in the caller's record when the caller runs: it waits
// for no one (RegistryLock held).  The collection of the objects it waited for is to be
// given back once the locks are left.
Collection *clear_waits_if_running(ThreadRecord *rec)
{
    if (rec->state != THREAD_STATE_RUNNING)
        return nullptr;
    ivrel::note_waits_cleared();
    rec->waitingFor = 0;
    Collection *released = rec->waitedFor;
    rec->waitedFor = nullptr;
    return released;
}

// The end of an attach that took its object at once (the locks left).
void finish_at_once(Collection *released, uint32_t self)
{
    releaseRef(released);
    clear_delete_yield(self);
}

// The common attach in one hold of each lock: the object is free or the
// caller's already, and the caller may take it at once
// (record_for_taking_at_once).  The effects are those of the general path
// of AttachObject (owner, attached collection, the state set back with its
// waiting fields, the delete yield flag).  False when the general path must
// run; nothing has changed then.
bool attach_at_once(void *target, const ivrel::KindOps *ops, uint32_t self)
{
    Collection *released = nullptr;
    {
        ivrel::NativeLockGuard attach(AttachLock);
        const uint32_t owner = ops->owner(target);
        if (owner != 0 && owner != self)
            return false;
        ivrel::RegistrySection section(self);
        ThreadRecord *rec = record_for_taking_at_once(self);
        if (!rec)
            return false;
        if (owner == 0) {
            ops->set_owner(target, self);
            ivrel::collection_append_member(rec->attached, target);
            count_append();
        }
        released = clear_waits_if_running(rec);
    }
    finish_at_once(released, self);
    return true;
}

// Collects the members of a thread's collection (RegistryLock held).
ObjectList *members_of(Collection *collection)
{
    return collection && COL_GetCount(collection) > 0 ? COL_GetObjectList(collection, 0, 0) : nullptr;
}

// Takes the last occurrence of each object out of a thread's attached
// collection (RegistryLock held; the caller holds a reference to every
// object).  Each removal leaves a hole in the collection, so that giving up
// any number of a thread's objects, in any order, costs their number.
void remove_attached(ThreadRecord *rec, const std::vector<void *> &objects)
{
    if (!rec || !rec->attached)
        return;
    for (void *object : objects)
        COL_RemoveObject(rec->attached, object);
}

// give_up for many objects at once (AttachLock held).
void give_up_all(const std::vector<void *> &objects, uint32_t self)
{
    ivrel::RegistrySection section(self);
    ThreadRecord *rec = ivrel::find_record(self);
    std::vector<void *> dropped;
    try {
        dropped.reserve(objects.size());
    } catch (const std::bad_alloc &) {
        for (void *object : objects)
            give_up(object, self);
        return;
    }
    for (void *object : objects) {
        forget_taken(rec, object);
        if (owner_of(object) != self)
            continue;
        set_owner(object, 0);
        note_owner_cleared();
        dropped.push_back(object);
    }
    remove_attached(rec, dropped);
}

void attach_list(ObjectList *list);
void detach_list(ObjectList *list);
void detect_deadlock();

// The depth of the calling thread's whole-model passes and the objects they
// keep (a reference each), made by the first object kept and gone when the
// outermost pass ends.  Plain thread-locals: one with a destructor would be
// registered for the thread's end at its first use, which ends the process
// when that registration finds no memory.
thread_local int32_t t_passDepth = 0;
thread_local std::vector<void *> *t_passKept = nullptr;

// Gives up the calling thread's ownership of the objects (each with a
// reference held by the caller), as DetachObjectList does.
void give_up_together(const std::vector<void *> &objects)
{
    if (objects.empty() || !isMultithreaded())
        return;
    WakeOnRelease wake;
    ivrel::NativeLockGuard attach(AttachLock);
    give_up_all(objects, plat::thread_id());
}

}  // namespace

ivrel::ModelPass::ModelPass() noexcept { ++t_passDepth; }

ivrel::ModelPass::~ModelPass()
{
    if (--t_passDepth > 0)
        return;
    std::vector<void *> *kept = t_passKept;
    t_passKept = nullptr;
    if (!kept)
        return;
    give_up_together(*kept);
    for (void *object : *kept)
        releaseRef(object);
    delete kept;
}

ivrel::StepTakes::StepTakes() noexcept : before_(nullptr), active_(isMultithreaded())
{
    if (!active_)
        return;
    ivrel::RegistrySection section;
    ThreadRecord *rec = ivrel::find_record(plat::thread_id());
    if (!rec || !rec->attached || COL_GetCount(rec->attached) == 0)
        return;  // the thread holds nothing: all it takes is new
    before_ = members_of(rec->attached);
    active_ = before_ != nullptr;  // what it held is not known
}

ivrel::StepTakes::~StepTakes()
{
    ObjectList *after = nullptr;
    if (active_) {
        ivrel::RegistrySection section;
        ThreadRecord *rec = ivrel::find_record(plat::thread_id());
        after = rec ? members_of(rec->attached) : nullptr;
    }
    if (after) {
        ivrel::PointerSet held;
        const int32_t heldCount = before_ ? before_->count : 0;
        if (held.reserve(static_cast<size_t>(heldCount))) {
            for (int32_t i = 0; i < heldCount; ++i)
                if (before_->objects[i])
                    held.enter(before_->objects[i]);
            try {
                std::vector<void *> taken;
                for (int32_t i = 0; i < after->count; ++i) {
                    void *object = after->objects[i];
                    if (object && is_ownable(getObjType(object)) && !held.contains(object))
                        taken.push_back(object);
                }
                give_up_together(taken);
            } catch (const std::bad_alloc &) {
                // Kept until the end of the call.
            }
        }
    }
    ObjectListDelete(after);
    ObjectListDelete(before_);
}

bool ivrel::in_model_pass() noexcept { return t_passDepth > 0 && isMultithreaded(); }

void ivrel::give_up_after_pass(void *object) noexcept
{
    // Outside multi-threaded mode there is nothing to keep or give up.
    if (object && isMultithreaded())
        give_up_after_pass(object, plat::thread_id());
}

void ivrel::give_up_after_pass(void *object, uint32_t self) noexcept
{
    if (object && t_passDepth > 0 && isMultithreaded()) {
        try {
            if (!t_passKept)
                t_passKept = new std::vector<void *>;
            t_passKept->push_back(object);
            increaseRef(object);
            return;
        } catch (const std::bad_alloc &) {
            // Given up at once, as outside a pass.
        }
    }
    ivrel::detach_object_as(object, self);
}

extern "C" IVREL_API void AttachObject(void *object) noexcept
{
    if (!isMultithreaded() || !object)
        return;
    ivrel::attach_object_as(object, plat::thread_id());
}

void ivrel::attach_object_as(void *object, uint32_t self) noexcept
{
    if (!isMultithreaded() || !object)
        return;
    if (const ivrel::KindOps *ops = ivrel::ownable_ops(ivrel::kind_of(object));
        ops && attach_at_once(object, ops, self))
        return;
    const int32_t savedState = ThreadGetState(0);
    void *held = nullptr;
    void *target = ownership_target(object, &held);
    if (!target) {
        if (getObjType(object) == OBJ_ENVIRONMENT)
            IVREL_EVENT();
        finish_attach(savedState, self);
        return;
    }
    WaitBook book;
    for (;;) {
        bool done = false;
        void *blockedOn = target;  // the object the caller waits for
        book.look();
        {
            WakeOnRelease wake;
            ivrel::NativeLockGuard attach(AttachLock);
            const uint32_t owner = owner_of(target);
            bool tookNow = false;
            if (owner == self) {
                done = true;
            } else if (owner == 0 || !ThreadAlive(owner)) {
                set_owner(target, self);
                ThreadAppendObject(self, target);
                tookNow = done = true;
            } else {
                ThreadSetWaitFor(owner);
                if (book.reporting) {
                    trace_waiting(self, target, owner, false);
                    if (owner == GetDeleteThreadId())
                        ivrel::g_deleteYield.store(true);
                }
            }
            uint32_t blocker = 0;
            if (done && !retake(self, &blocker, &blockedOn)) {
                if (tookNow)
                    give_up(target, self);
                ThreadSetWaitFor(blocker);
                done = false;
            }
            // A thread that has what it waited for waits for nobody from
            // now on, before another's cycle search can see it: a search
            // must never take objects from a thread that runs again.
            if (done && book.periods > 0)
                ThreadSetWaitFor(0);
        }
        if (done || !isMultithreaded())
            break;
        if (wait_step(book, self)) {
            ThreadAppendWaitingObject(self, blockedOn);
            ThreadDetectDeadlock();
        }
    }
    finish_attach(savedState, self);
    releaseRef(held);
}

uint64_t ivrel::waiting_cycles_broken() noexcept { return g_cyclesBroken.load(std::memory_order_relaxed); }

uint64_t ivrel::delete_thread_waits() noexcept { return g_deleteThreadWaits.load(std::memory_order_relaxed); }

bool ivrel::try_attach_object(void *object) noexcept
{
    if (!isMultithreaded() || !object)
        return true;
    const uint32_t self = plat::thread_id();
    void *held = nullptr;
    void *target = ownership_target(object, &held);
    if (!target)
        return true;
    bool owned = true;
    {
        ivrel::NativeLockGuard attach(AttachLock);
        const uint32_t owner = owner_of(target);
        if (owner == 0 || (owner != self && !ThreadAlive(owner))) {
            set_owner(target, self);
            ThreadAppendObject(self, target);
        } else if (owner != self) {
            owned = false;
        }
    }
    releaseRef(held);
    return owned;
}

bool ivrel::brief_take_changes_nothing() noexcept
{
    return g_takenEver.load(std::memory_order_acquire) == 0 && ivrel::caller_record_clear();
}

bool ivrel::may_take_briefly(uint32_t self, Collection **released) noexcept
{
    *released = nullptr;
    // Known without the registry: nothing was ever taken from a thread, and
    // the caller's record would not change.
    if (brief_take_changes_nothing())
        return true;
    ivrel::RegistrySection section(self);
    ThreadRecord *rec = record_for_taking_at_once(self);
    if (!rec)
        return false;
    *released = clear_waits_if_running(rec);
    return true;
}

void ivrel::end_brief_take(uint32_t self, Collection *released) noexcept { finish_at_once(released, self); }

extern "C" IVREL_API void AttachObjectList(ObjectList *list) noexcept
{
    if (!isMultithreaded() || !list || list->count < 1)
        return;
    ivrel::guarded("AttachObjectList", [&] { attach_list(list); });
}

namespace {

void attach_list(ObjectList *list)
{
    const uint32_t self = plat::thread_id();
    // Given back outside AttachLock: at most an element and a member for each
    // entry in a pass, and an element for each when the pass must wait.  The
    // room is had before anything changes.
    std::vector<void *> released;
    released.reserve(static_cast<size_t>(list->count) * 3);
    const int32_t savedState = ThreadGetState(0);
    WaitBook book;
    bool tookAny = false;
    for (;;) {
        released.clear();
        bool blocked = false;
        void *blockedOnTaken = nullptr;  // an object taken from the caller earlier
        ObjectList *taken = nullptr;
        book.look();
        {
            WakeOnRelease wake;
            ivrel::NativeLockGuard attach(AttachLock);
            taken = ObjectListCreate(list->count);
            int32_t placed = 0;
            for (int32_t i = 0; i < list->count && !blocked; ++i) {
                void *member = list->objects[i];
                if (!member)
                    continue;
                void *held = nullptr;
                void *target = ownership_target(member, &held);
                if (held)
                    released.push_back(held);
                if (!target) {
                    if (getObjType(member) == OBJ_ENVIRONMENT) {
                        IVREL_EVENT();
                    } else {
                        list->objects[i] = nullptr;
                        released.push_back(member);
                    }
                    continue;
                }
                const uint32_t owner = owner_of(target);
                if (owner == self)
                    continue;
                if (owner == 0 || !ThreadAlive(owner)) {
                    set_owner(target, self);
                    if (taken)
                        ObjectListSet(taken, target, placed++);
                    tookAny = true;
                    continue;
                }
                ThreadSetWaitFor(owner);
                if (book.reporting) {
                    trace_waiting(self, target, owner, true);
                    if (owner == GetDeleteThreadId())
                        ivrel::g_deleteYield.store(true);
                }
                blocked = true;
            }
            uint32_t blocker = 0;
            if (!blocked && !retake(self, &blocker, &blockedOnTaken)) {
                ThreadSetWaitFor(blocker);
                blocked = true;
            }
            if (blocked) {
                // A waiting thread holds none of the objects it asks for, not
                // even those it held before the call.
                for (int32_t i = 0; i < list->count; ++i) {
                    void *held = nullptr;
                    void *target = list->objects[i] ? ownership_target(list->objects[i], &held) : nullptr;
                    if (held)
                        released.push_back(held);
                    if (target && owner_of(target) == self) {
                        set_owner(target, 0);
                        note_owner_cleared();
                        ThreadRemoveObject(self, target);
                    }
                }
            } else if (tookAny) {
                ThreadAppendObjectList(self, taken ? taken : list);
            }
            if (!blocked && book.periods > 0)
                ThreadSetWaitFor(0);  // as in AttachObject
        }
        ObjectListDelete(taken);
        for (void *object : released)
            releaseRef(object);
        if (!blocked || !isMultithreaded())
            break;
        if (wait_step(book, self)) {
            ThreadAppendWaitingObjectList(self, list);
            if (blockedOnTaken)
                ThreadAppendWaitingObject(self, blockedOnTaken);
            ThreadDetectDeadlock();
        }
    }
    finish_attach(savedState, self);
}

}  // namespace

extern "C" IVREL_API void AttachObjects(Collection *collection) noexcept
{
    if (!isMultithreaded())
        return;
    IVREL_CHECK_OBJ(collection, OBJ_COLLECTION, "Collection", "COL", );
    ObjectList *members = COL_GetObjectList(collection, 0, 0);
    if (members && members->count > 0) {
        DetachObject(collection);
        ObjectList *distinct = ObjectListUnique(members);
        AttachObjectList(distinct ? distinct : members);
        ObjectListDelete(distinct);
    }
    ObjectListDelete(members);
}

extern "C" IVREL_API void DetachObject(void *object) noexcept
{
    if (!isMultithreaded() || !object)
        return;
    const uint32_t type = getObjType(object);
    if (type < OBJ_APPLELEM || type > OBJ_ACCESSCONTROLLIST)
        return;
    ivrel::detach_object_as(object, plat::thread_id());
}

void ivrel::detach_object_as(void *object, uint32_t self) noexcept
{
    if (!isMultithreaded() || !object)
        return;
    const uint32_t type = ivrel::kind_of(object);
    if (type < OBJ_APPLELEM || type > OBJ_ACCESSCONTROLLIST)
        return;
    if (type != OBJ_ENVIRONMENT) {
        const ivrel::KindOps *ops = ivrel::ownable_ops(type);
        if (!ops || nothing_to_give_up(object, ops, self))
            return;
        increaseRef(object);
        {
            WakeOnRelease wake;
            ivrel::NativeLockGuard attach(AttachLock);
            give_up(object, ops, self);
        }
        releaseRef(object);
        return;
    }
    void *held[2] = {ivrel::environment_element(object), environment_pool(object)};
    {
        WakeOnRelease wake;
        ivrel::NativeLockGuard attach(AttachLock);
        for (void *target : held)
            if (target)
                give_up(target, self);
    }
    for (void *target : held)
        releaseRef(target);
}

extern "C" IVREL_API void DetachObjectList(ObjectList *list) noexcept
{
    if (!isMultithreaded() || !list || list->count < 1)
        return;
    ivrel::guarded("DetachObjectList", [&] { detach_list(list); });
}

namespace {

void detach_list(ObjectList *list)
{
    const uint32_t self = plat::thread_id();
    // An element and a pool for each environment at most; had before any
    // reference is taken.
    std::vector<void *> held;
    held.reserve(static_cast<size_t>(list->count) * 2);
    for (int32_t i = 0; i < list->count; ++i) {
        void *member = list->objects[i];
        const uint32_t type = getObjType(member);
        if (type == OBJ_ENVIRONMENT) {
            void *element = ivrel::environment_element(member);
            if (element)
                held.push_back(element);
            else
                IVREL_EVENT();
            if (void *pool = environment_pool(member))
                held.push_back(pool);
        } else if (is_ownable(type)) {
            increaseRef(member);
            held.push_back(member);
        }
    }
    {
        WakeOnRelease wake;
        ivrel::NativeLockGuard attach(AttachLock);
        give_up_all(held, self);
    }
    for (void *target : held)
        releaseRef(target);
}

}  // namespace

extern "C" IVREL_API void DetachObjects(Collection *collection) noexcept
{
    if (!isMultithreaded())
        return;
    IVREL_CHECK_OBJ(collection, OBJ_COLLECTION, "Collection", "COL", );
    ObjectList *members = COL_GetObjectList(collection, 0, 0);
    if (members && members->count > 0)
        DetachObjectList(members);
    ObjectListDelete(members);
    DetachObject(collection);
}

extern "C" IVREL_API void ThreadDetach(void) noexcept
{
    // Outside multi-threaded mode nothing is given up (every detach returns
    // at once), so nothing needs to be looked at.
    if (!isMultithreaded())
        return;
    const uint64_t epoch = g_attachEpoch.load(std::memory_order_acquire);
    if (t_heldNothingAt == epoch)
        return;
    const uint32_t self = plat::thread_id();
    Collection *attached = nullptr;
    {
        ivrel::RegistrySection section(self);
        ThreadRecord *rec = ivrel::find_record(self);
        if (!rec || !rec->attached)
            return;
        // A thread that holds nothing has nothing to give up (its record's
        // collection is never attached itself, and a collection whose slots
        // were all taken out has closed them).
        if (COL_GetCount(rec->attached) == 0) {
            t_heldNothingAt = epoch;
            return;
        }
        attached = rec->attached;
        COL_IncreaseRef(attached);
    }
    static const uint32_t kOrder[] = {OBJ_LOCALCOLUMN, OBJ_ACCESSCONTROLLIST, OBJ_APPLELEM, OBJ_COLLECTION};
    for (uint32_t kind : kOrder) {
        ObjectList *members = nullptr;
        {
            ivrel::RegistrySection section(self);
            members = members_of(attached);
        }
        if (!members)
            break;
        if (isMultithreaded()) {
            try {
                std::vector<void *> ofKind;
                for (int32_t i = 0; i < members->count; ++i)
                    if (getObjType(members->objects[i]) == kind)
                        ofKind.push_back(members->objects[i]);
                WakeOnRelease wake;
                ivrel::NativeLockGuard attach(AttachLock);
                give_up_all(ofKind, self);
            } catch (const std::bad_alloc &) {
                for (int32_t i = 0; i < members->count; ++i)
                    if (getObjType(members->objects[i]) == kind)
                        DetachObject(members->objects[i]);
            }
        }
        ObjectListDelete(members);
    }
    ObjectList *rest = nullptr;
    {
        ivrel::RegistrySection section(self);
        rest = members_of(attached);
    }
    if (rest)
        DetachObjectList(rest);
    ObjectListDelete(rest);
    DetachObject(attached);
    COL_Delete(attached);
}

namespace {

// Appends to a thread's attached collection; a thread without record
// registers the caller and tries once more.  The registry goes when its last
// thread leaves it: an owner recorded while no thread is registered is
// registered like any other, so that its detach finds what it holds.
template <typename Append>
ivbool append_attached(uint32_t threadId, Append append)
{
    ivrel::RegistrySection section;
    ThreadRecord *rec = ivrel::find_record(threadId);
    if (!rec) {
        ThreadStart();
        rec = ivrel::find_record(threadId);
    }
    if (!rec)
        return FALSE;
    const ivbool appended = append(rec->attached);
    count_append();
    return appended;
}

}  // namespace

extern "C" IVREL_API ivbool ThreadAppendObject(uint32_t threadId, void *object) noexcept
{
    if (!object)
        return FALSE;
    return append_attached(threadId, [object](Collection *attached) {
        return ivrel::collection_append_member(attached, object) ? TRUE : FALSE;
    });
}

extern "C" IVREL_API ivbool ThreadAppendObjectList(uint32_t threadId, ObjectList *list) noexcept
{
    if (!list)
        return FALSE;
    return append_attached(threadId, [list](Collection *attached) { return COL_AppendObjectList(attached, list, 1); });
}

namespace {

// Adds one object to a thread's waited-for collection (RegistryLock held).
ivbool append_waiting(ThreadRecord *rec, void *object)
{
    ivrel::note_wait_recorded(rec->threadId);
    if (!rec->waitedFor && !(rec->waitedFor = ivrel::make_record_collection()))
        return FALSE;
    // A wait searched for cycles many times records each object once.
    if (COL_ObjectIn(rec->waitedFor, object))
        return TRUE;
    if (GetDebugLevel() > 9 && getObjType(object) == OBJ_APPLELEM)
        IVREL_Debug("Add to waitigForObjects AE %s used by %x\n", 0, name_of(object), owner_of(object));
    return COL_AppendObject(rec->waitedFor, object, 1);
}

}  // namespace

extern "C" IVREL_API ivbool ThreadAppendWaitingObject(uint32_t threadId, void *object) noexcept
{
    if (!object)
        return FALSE;
    ivrel::RegistrySection section;
    ThreadRecord *rec = ivrel::find_record(threadId);
    return rec ? append_waiting(rec, object) : FALSE;
}

extern "C" IVREL_API ivbool ThreadAppendWaitingObjectList(uint32_t threadId, ObjectList *list) noexcept
{
    if (!list)
        return FALSE;
    ivrel::RegistrySection section;
    ThreadRecord *rec = ivrel::find_record(threadId);
    if (!rec)
        return FALSE;
    ivbool result = TRUE;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->objects[i] && !append_waiting(rec, list->objects[i]))
            result = FALSE;
    return result;
}

extern "C" IVREL_API ivbool ThreadRemoveObject(uint32_t threadId, void *object) noexcept
{
    increaseRef(object);
    {
        ivrel::RegistrySection section;
        ThreadRecord *rec = ivrel::find_record(threadId);
        // Searched from the end, where the objects attached last lie.
        if (rec && rec->attached && object)
            COL_RemoveObject(rec->attached, object);
    }
    releaseRef(object);
    return TRUE;
}

namespace {

// Lists a collection of a chain member for the deadlock report.
void list_collection(Collection *collection)
{
    ObjectList *members = members_of(collection);
    if (!members)
        return;
    for (int32_t i = 0; i < members->count; ++i)
        trace_listed(members->objects[i]);
    ObjectListDelete(members);
}

// Threads in state 3 give up everything they hold, unless a thread is in
// state 4.  True when objects were taken from at least one thread.  The
// members' references go to `released` (both locks held).
bool release_parked_threads(std::vector<ObjectList *> &released)
{
    ivrel::ThreadRegistry &reg = ivrel::g_registry;
    for (int32_t i = 0; i < reg.capacity; ++i)
        if (reg.table[i].threadId != 0 && reg.table[i].state == 4)
            return false;
    bool took = false;
    for (int32_t i = 0; i < reg.capacity; ++i) {
        ThreadRecord &rec = reg.table[i];
        if (rec.threadId == 0 || rec.state != 3)
            continue;
        ObjectList *members = members_of(rec.attached);
        if (!members)
            continue;
        for (int32_t m = 0; m < members->count; ++m) {
            void *object = members->objects[m];
            if (!is_ownable(getObjType(object)) || owner_of(object) != rec.threadId)
                continue;
            trace_taken(object, rec.threadId);
            set_owner(object, 0);
            note_owner_cleared();
            remember_taken(&rec, object);
        }
        COL_DeleteAllObjects(rec.attached);
        released.push_back(members);
        took = true;
    }
    return took;
}

// True when the waiter waits for an object that the owner owns now: one of
// the objects recorded in its waited-for collection (both locks held; the
// references of the lists and elements read go to `lists` and `objects`,
// to be given back outside the locks).
bool waits_on(uint32_t waiter, uint32_t owner, std::vector<ObjectList *> &lists, std::vector<void *> &objects)
{
    ThreadRecord *rec = ivrel::find_record(waiter);
    ObjectList *wanted = rec ? members_of(rec->waitedFor) : nullptr;
    if (!wanted)
        return false;
    lists.push_back(wanted);
    // Room first: a reference taken below is never left without its slot.
    objects.reserve(objects.size() + static_cast<size_t>(wanted->count));
    bool found = false;
    for (int32_t i = 0; i < wanted->count && !found; ++i) {
        void *held = nullptr;
        void *target = ownership_target(wanted->objects[i], &held);
        if (held)
            objects.push_back(held);
        found = target && owner_of(target) == owner;
    }
    return found;
}

// True when every thread of the cycle at the end of the chain (from the
// thread `first` to the chain's last, which waits for `first`) waits for an
// object that the next one owns now (both locks held; as waits_on).
bool cycle_confirmed(const uint32_t *chain, int32_t length, uint32_t first, std::vector<ObjectList *> &lists,
                     std::vector<void *> &objects)
{
    int32_t start = 0;
    while (start < length && chain[start] != first)
        ++start;
    if (start >= length)
        return false;
    try {
        lists.reserve(lists.size() + static_cast<size_t>(length - start));
        for (int32_t k = start; k < length; ++k)
            if (!waits_on(chain[k], k + 1 < length ? chain[k + 1] : first, lists, objects))
                return false;
    } catch (const std::bad_alloc &) {
        IVREL_REPORT(AO_NO_MEMORY, "ThreadDetectDeadlock");
        return false;  // the next search confirms it
    }
    return true;
}

}  // namespace

extern "C" IVREL_API void ThreadDetectDeadlock(void) noexcept
{
    ivrel::guarded("ThreadDetectDeadlock", [] { detect_deadlock(); });
}

namespace {

// The lists and references a search took, given back when it ends (after
// its locks, also when it ends early for want of memory): a destructor may
// attach.
struct TakenBySearch {
    std::vector<ObjectList *> lists;
    std::vector<void *> objects;
    TakenBySearch() = default;
    TakenBySearch(const TakenBySearch &) = delete;
    TakenBySearch &operator=(const TakenBySearch &) = delete;
    ~TakenBySearch()
    {
        for (ObjectList *list : lists)
            ObjectListDelete(list);
        for (void *object : objects)
            releaseRef(object);
    }
};

void detect_deadlock()
{
    TakenBySearch taken;
    std::vector<ObjectList *> &released = taken.lists;
    std::vector<void *> &releasedObjects = taken.objects;
    {
        WakeOnRelease wake;
        ivrel::NativeLockGuard attach(AttachLock);
        ivrel::RegistrySection section;
        ivrel::ThreadRegistry &reg = ivrel::g_registry;
        if (!reg.table)
            return;
        // A list of every parked thread, or the one list of what the waiter
        // wants: room for them before anything changes.
        released.reserve(static_cast<size_t>(reg.capacity) + 1);
        if (!release_parked_threads(released)) {
            // The tables of the search, one slot per record (a chain one
            // more); freed on every way out, also when room for the taken
            // objects cannot be had below.
            const int32_t n = std::max<int32_t>(reg.capacity, 0);
            const size_t slots = static_cast<size_t>(n) + 1;
            using Table = std::unique_ptr<uint32_t[], decltype(&std::free)>;
            const Table idsHeld(static_cast<uint32_t *>(std::calloc(slots, sizeof(uint32_t))), &std::free);
            const Table waitsHeld(static_cast<uint32_t *>(std::calloc(slots, sizeof(uint32_t))), &std::free);
            const Table chainHeld(static_cast<uint32_t *>(std::calloc(slots, sizeof(uint32_t))), &std::free);
            uint32_t *ids = idsHeld.get();
            uint32_t *waits = waitsHeld.get();
            uint32_t *chain = chainHeld.get();
            if (!ids || !waits || !chain) {
                IVREL_REPORT(AO_NO_MEMORY, "ThreadDetectDeadlock");
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    ids[i] = reg.table[i].threadId;
                    waits[i] = ids[i] != 0 && reg.table[i].state == THREAD_STATE_WAITING ? reg.table[i].waitingFor : 0;
                }
                // Threads that wait for nobody cannot be part of a cycle.
                for (bool changed = true; changed;) {
                    changed = false;
                    for (int32_t i = 0; i < n; ++i) {
                        if (ids[i] == 0 || waits[i] != 0)
                            continue;
                        const uint32_t gone = ids[i];
                        ids[i] = 0;
                        for (int32_t j = 0; j < n; ++j)
                            if (waits[j] == gone)
                                waits[j] = 0;
                        changed = true;
                    }
                }
                uint32_t a = 0, b = 0;
                int32_t length = 0;
                for (int32_t s = 0; s < n && a == 0; ++s) {
                    if (ids[s] == 0)
                        continue;
                    length = 0;
                    chain[length++] = ids[s];
                    uint32_t target = waits[s];
                    for (int32_t j = 0; j < n && a == 0 && length < n + 1; ++j) {
                        if (ids[j] == 0 || ids[j] != target)
                            continue;
                        chain[length++] = ids[j];
                        target = waits[j];
                        for (int32_t k = 0; k < length; ++k)
                            if (chain[k] == target) {
                                a = ids[j];
                                b = target;
                                break;
                            }
                    }
                }
                // The waits of the snapshot are those of the threads' last
                // passes: one whose object has been given up since is no
                // cycle, whatever the fields still say.
                if (a != 0 && !cycle_confirmed(chain, length, b, released, releasedObjects))
                    a = 0;
                if (a != 0 && tracing()) {
                    IVREL_Debug("Deadlock found, thread <%x> is waiting for objects used by thread <%x>\n", 0, a, b);
                    IVREL_Debug("List of waiting threads in the deadloclList:\n", 0);
                    for (int32_t k = 0; k < length; ++k)
                        IVREL_Debug("Thread <%x>\n", 0, chain[k]);
                    for (int32_t k = 0; k < length; ++k) {
                        ThreadRecord *rec = ivrel::find_record(chain[k]);
                        IVREL_Debug("Attached to Thread <%x> are the objects:\n", 0, chain[k]);
                        if (rec)
                            list_collection(rec->attached);
                        IVREL_Debug("Thread <%x> is waiting for the objects:\n", 0, chain[k]);
                        if (rec)
                            list_collection(rec->waitedFor);
                    }
                }
                if (a != 0) {
                    g_cyclesBroken.fetch_add(1, std::memory_order_relaxed);
                    char text[500];
                    std::snprintf(text, sizeof text, "thread <%x> is waiting for objects used by thread <%x>", a, b);
                    IVREL_REPORT(AO_DEADLOCK_DETECT, text);
                    ThreadRecord *waiter = ivrel::find_record(a);
                    ThreadRecord *blocker = ivrel::find_record(b);
                    // An element and a taken object for each wanted one.
                    if (waiter)
                        releasedObjects.reserve(releasedObjects.size() +
                                                static_cast<size_t>(COL_GetCount(waiter->waitedFor)) * 2);
                    released.reserve(released.size() + 1);
                    ObjectList *wanted = waiter ? members_of(waiter->waitedFor) : nullptr;
                    for (int32_t i = 0; wanted && i < wanted->count; ++i) {
                        void *held = nullptr;
                        void *target = ownership_target(wanted->objects[i], &held);
                        if (held)
                            releasedObjects.push_back(held);
                        if (!target || owner_of(target) != b)
                            continue;
                        trace_taken(target, b);
                        set_owner(target, 0);
                        note_owner_cleared();
                        if (blocker && blocker->attached && COL_ObjectIn(blocker->attached, target)) {
                            increaseRef(target);
                            releasedObjects.push_back(target);
                            COL_RemoveObject(blocker->attached, target);
                        }
                        remember_taken(blocker, target);
                    }
                    if (wanted)
                        released.push_back(wanted);
                }
            }
        }
    }
    IVREL_Debug_Flush();
}

}  // namespace
