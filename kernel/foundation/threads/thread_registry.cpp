// The thread registry: which threads work in the kernel, what each one holds
// and waits for, and the two words the API libraries keep per thread; the run
// mode, the multi-threaded flag and the thread utilities.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/containers/collection_removals.h"
#include "objects/lock_guard.h"
#include "foundation/threads/native_lock.h"
#include "objects/object_check.h"
#include "foundation/threads/thread_internal.h"
#include "ivrel_collection.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"

#include "platform/clock.h"
#include "platform/thread.h"
#include "platform/threads.h"

namespace ivrel {

ThreadRegistry g_registry{nullptr, 0, 0, 0, -1, 0, 0};
static_assert(std::is_trivially_destructible_v<ThreadRegistry>, "the registry outlives the static destructors");
std::atomic<uint32_t> g_sectionUser{0};
std::atomic<uint32_t> g_endingThread{0};

namespace {

// What the calling thread knows of its own record without RegistryLock, in
// one record so that a reader of several fields looks its thread's copy up
// once.
struct CallerRecord {
    // The state the thread last gave its record (ThreadSetState), set in
    // the same hold of RegistryLock.  Only the thread itself changes its
    // record's state, and a record starts running (also one made again
    // after the thread left the registry), so a thread that reads running
    // here has a running record or none.
    int32_t state;
    // Whether a wait may be recorded in the caller's record: set as the
    // thread records a wait of its own, cleared as its waits are cleared.
    // The waits one thread records for another are counted apart
    // (g_foreignWaits), as that thread cannot be told.
    bool waitsRecorded;
    // The generation its record was made in (caller_record_clear): 0 for
    // none or one without its attached collection.  Only the thread itself
    // makes and ends its record; ThreadClean ends every record and starts a
    // new generation (g_generation).
    uint64_t generation;
    // The records ThreadStart made for the thread: ThreadEnd sees by it
    // whether giving back the references registered the thread anew.
    uint64_t recordsMade;
};

thread_local CallerRecord t_caller{THREAD_STATE_RUNNING, false, 0, 0};

std::atomic<uint64_t> g_generation{1};
std::atomic<uint64_t> g_foreignWaits{0};

constexpr int32_t kTableGrowth = 32;
constexpr uint32_t kWaitStepMs = 50;

std::atomic<int32_t> g_runMode{RUN_MODE_UNSET};
std::atomic<bool> g_multithreaded{false};
std::atomic<uint32_t> g_loadingThread{0};

struct StartBlock {
    IvrelThreadRoutine routine;
    void *argument;
};

void thread_start_routine(void *raw)
{
    StartBlock block = *static_cast<StartBlock *>(raw);
    std::free(raw);
    thread_attach_step();
    block.routine(block.argument);
}

}  // namespace

// Creates one of a record's collections: owned by the creator from the start
// and never attached by the collection functions; its objects leave it in
// any order, each at the same cost.
Collection *make_record_collection() noexcept
{
    Collection *collection = COL_Create("attached");
    if (collection) {
        COL_SetAttachFlag(collection);
        collection_leaves_holes(collection);
    }
    return collection;
}

namespace {

}  // namespace

// Gives up an ownable object that the ending thread (*argument) owns.
ivbool give_up_owned(void *object, void *argument)
{
    const uint32_t self = *static_cast<const uint32_t *>(argument);
    if (object && is_ownable(getObjType(object)) && owner_of(object) == self)
        set_owner(object, 0);
    return TRUE;
}

RegistrySection::RegistrySection() noexcept : RegistrySection(plat::thread_id()) {}

RegistrySection::RegistrySection(uint32_t self) noexcept : lock_(RegistryLock)
{
    plat::lock_enter(native_lock(lock_));
    previous_ = g_sectionUser.exchange(self);
}

RegistrySection::~RegistrySection()
{
    g_sectionUser.store(previous_);
    plat::lock_leave(native_lock(lock_));
}

bool caller_running() noexcept { return t_caller.state == THREAD_STATE_RUNNING; }

bool caller_record_clear() noexcept
{
    const CallerRecord &caller = t_caller;
    return caller.generation != 0 && caller.generation == g_generation.load(std::memory_order_acquire) &&
           caller.state == THREAD_STATE_RUNNING && !caller.waitsRecorded &&
           g_foreignWaits.load(std::memory_order_acquire) == 0;
}

void note_wait_recorded(uint32_t threadId) noexcept
{
    if (threadId == plat::thread_id())
        t_caller.waitsRecorded = true;
    else
        g_foreignWaits.fetch_add(1);
}

void note_waits_cleared() noexcept { t_caller.waitsRecorded = false; }

ThreadRecord *find_record(uint32_t threadId) noexcept
{
    ThreadRegistry &reg = g_registry;
    if (!reg.table || threadId == 0)
        return nullptr;
    reg.lookups++;
    if (reg.cacheId == threadId && reg.cacheIndex >= 0 && reg.cacheIndex < reg.capacity &&
        reg.table[reg.cacheIndex].threadId == threadId) {
        reg.hits++;
        return &reg.table[reg.cacheIndex];
    }
    for (int32_t i = 0; i < reg.capacity; ++i) {
        if (reg.table[i].threadId == threadId) {
            reg.cacheId = threadId;
            reg.cacheIndex = i;
            return &reg.table[i];
        }
    }
    return nullptr;
}

uintptr_t begin_thread(IvrelThreadRoutine routine, void *argument, bool joinable) noexcept
{
    auto *block = static_cast<StartBlock *>(std::malloc(sizeof(StartBlock)));
    int error = ENOMEM;
    uintptr_t handle = 0;
    if (block && routine) {
        *block = StartBlock{routine, argument};
        error = plat::thread_start(thread_start_routine, block, joinable, &handle);
    } else if (!routine) {
        error = EINVAL;
    }
    if (handle == 0) {
        std::free(block);
        char text[64];
        std::snprintf(text, sizeof text, "Error Number %d", error);
        IVREL_REPORT(AO_ERROR_THREAD_CREATE, text);
    }
    return handle;
}

int32_t run_mode() noexcept { return g_runMode.load(); }
void set_run_mode(int32_t mode) noexcept { g_runMode.store(mode); }
void set_multithreaded(bool on) noexcept { g_multithreaded.store(on); }
uint32_t loading_thread() noexcept { return g_loadingThread.load(); }
void set_loading_thread(uint32_t threadId) noexcept { g_loadingThread.store(threadId); }

}  // namespace ivrel

using ivrel::g_registry;
using ivrel::RegistrySection;
using ivrel::ThreadRecord;

extern "C" IVREL_API void ThreadStart(void) noexcept
{
    const uint32_t self = plat::thread_id();
    {
        RegistrySection section;
        if (g_registry.used >= g_registry.capacity) {
            const int32_t capacity = g_registry.capacity + ivrel::kTableGrowth;
            auto *table = static_cast<ThreadRecord *>(
                std::realloc(g_registry.table, sizeof(ThreadRecord) * static_cast<size_t>(capacity)));
            if (!table) {
                IVREL_REPORT(AO_NO_MEMORY, "ThreadStart");
                return;
            }
            std::memset(table + g_registry.capacity, 0,
                        sizeof(ThreadRecord) * static_cast<size_t>(capacity - g_registry.capacity));
            g_registry.table = table;
            g_registry.capacity = capacity;
        }
        for (int32_t i = 0; i < g_registry.capacity; ++i)
            if (g_registry.table[i].threadId == self)
                return;
        for (int32_t i = 0; i < g_registry.capacity; ++i) {
            ThreadRecord &rec = g_registry.table[i];
            if (rec.threadId != 0)
                continue;
            rec = ThreadRecord{};
            rec.threadId = self;
            rec.attached = ivrel::make_record_collection();
            ivrel::t_caller.generation = rec.attached ? ivrel::g_generation.load() : 0;
            ivrel::t_caller.waitsRecorded = false;
            ivrel::t_caller.recordsMade++;
            g_registry.used++;
            g_registry.cacheId = self;
            g_registry.cacheIndex = i;
            break;
        }
    }
    // The thread leaves the registry when it ends.
    plat::thread_end_notice_mark(true);
}

namespace ivrel {
namespace {

// Ends the calling thread's record, if it has one, and gives back what the
// record held; true when that registered the thread anew (a teardown that
// attached).
bool end_record(uint32_t self) noexcept
{
    const uint64_t made = t_caller.recordsMade;
    // Given back outside both locks: the record's collections, and the root
    // element of every environment the thread held.  Nothing here allocates
    // but the two object lists, and the thread leaves the registry whether
    // or not they can be had.
    Collection *collections[3] = {nullptr, nullptr, nullptr};
    ObjectList *elements = nullptr;
    bool gaveUp = false;  // owner fields cleared: the waiting attaches are woken
    {
        // The owner fields change under AttachLock like in every attach and
        // detach; AttachLock comes before RegistryLock.
        ivrel::LockGuard attach(AttachLock);
        ivrel::LockGuard registry(RegistryLock);
        if (!g_registry.table)
            return false;
        ivrel::g_endingThread.store(self);
        {
            RegistrySection section;
            for (int32_t i = 0; i < g_registry.capacity; ++i) {
                ThreadRecord &rec = g_registry.table[i];
                if (rec.threadId != self)
                    continue;
                rec.state = THREAD_STATE_RUNNING;
                ivrel::t_caller.state = THREAD_STATE_RUNNING;
                ivrel::t_caller.generation = 0;
                rec.waitingFor = 0;
                ObjectList *members = rec.attached ? COL_GetObjectList(rec.attached, 0, 0) : nullptr;
                if (members) {
                    int32_t placed = 0;
                    for (int32_t m = 0; m < members->count; ++m) {
                        void *object = members->objects[m];
                        if (getObjType(object) == OBJ_ENVIRONMENT) {
                            void *element = ivrel::environment_element(object);
                            if (!element) {
                                IVREL_EVENT();
                                continue;
                            }
                            if (ivrel::owner_of(element) == self) {
                                ivrel::set_owner(element, 0);
                                gaveUp = true;
                            }
                            if (!elements)
                                elements = ObjectListCreate(members->count);
                            // The list takes a reference of its own; without
                            // the list the environment, which the members
                            // hold, still holds its element, so this one
                            // reference can go at once.
                            if (elements)
                                ObjectListSet(elements, element, placed++);
                            releaseRef(element);
                        } else if (ivrel::is_ownable(getObjType(object)) && ivrel::owner_of(object) == self) {
                            ivrel::set_owner(object, 0);
                            gaveUp = true;
                        }
                    }
                    ObjectListDelete(members);
                } else if (rec.attached) {
                    // No list of the members: they are given up where they
                    // lie (environments keep their element's owner then).
                    COL_Loop(rec.attached, ivrel::give_up_owned, &rec.threadId, 0, -1);
                    gaveUp = true;
                }
                collections[0] = rec.attached;
                collections[1] = rec.waitedFor;
                collections[2] = rec.taken;
                rec = ThreadRecord{};
                g_registry.used--;
            }
            if (g_registry.cacheId == self) {
                g_registry.cacheId = 0;
                g_registry.cacheIndex = -1;
            }
            if (g_registry.used <= 0) {
                std::free(g_registry.table);
                g_registry.table = nullptr;
                g_registry.capacity = 0;
                g_registry.used = 0;
            }
        }
        ivrel::g_endingThread.store(0);
    }
    if (gaveUp)
        ivrel::wake_waiting_attaches();
    // Giving the references back can destroy objects, whose destructors may
    // attach again: outside both locks.
    ObjectListDelete(elements);
    for (Collection *collection : collections)
        releaseRef(collection);
    return t_caller.recordsMade != made;
}

}  // namespace
}  // namespace ivrel

extern "C" IVREL_API void ThreadEnd(void) noexcept
{
    ERR_ThreadEnd();
    const uint32_t self = plat::thread_id();
    // An object whose last reference the record held is destroyed as the
    // record ends, and its teardown may attach again, which registers the
    // thread anew: that record is ended too, until none is made.  Each round
    // destroys what the last one attached, so the rounds come to an end.
    do {
        plat::thread_end_notice_mark(false);
    } while (ivrel::end_record(self));
}

extern "C" IVREL_API void ThreadClean(void) noexcept
{
    // The collections of every record are collected in the table itself and
    // given back once the lock is left; nothing is allocated on the way.
    ThreadRecord *table = nullptr;
    int32_t capacity = 0;
    {
        RegistrySection section;
        table = g_registry.table;
        capacity = g_registry.capacity;
        g_registry = ivrel::ThreadRegistry{nullptr, 0, 0, 0, -1, 0, 0};
        ivrel::g_generation.fetch_add(1);
    }
    for (int32_t i = 0; i < capacity; ++i) {
        releaseRef(table[i].attached);
        releaseRef(table[i].waitedFor);
        releaseRef(table[i].taken);
    }
    std::free(table);
}

extern "C" IVREL_API ivbool ThreadAlive(uint32_t threadId) noexcept
{
    if (threadId == 0)
        return FALSE;
    // The thread that is ending is alive until its record is gone; whether
    // any other is, its record tells.  The ending thread holds AttachLock
    // and then RegistryLock while it gives its objects up, so a caller that
    // holds AttachLock meets no ending thread here, and one that does not
    // waits for RegistryLock in the order of the locks.
    if (threadId == ivrel::g_endingThread.load())
        return TRUE;
    RegistrySection section;
    return ivrel::find_record(threadId) ? TRUE : FALSE;
}

extern "C" IVREL_API int32_t ThreadGetState(uint32_t threadId) noexcept
{
    if (threadId == 0)
        threadId = plat::thread_id();
    RegistrySection section;
    const ThreadRecord *rec = ivrel::find_record(threadId);
    return rec ? rec->state : 0;
}

extern "C" IVREL_API void ThreadSetState(int32_t state) noexcept
{
    Collection *released = nullptr;
    {
        RegistrySection section;
        if (!g_registry.table)
            return;
        if (state > 4 && ivrel::trace_wanted())
            IVREL_Debug("Unknown threadstate found %d\n", 0, state);
        ThreadRecord *rec = ivrel::find_record(plat::thread_id());
        if (!rec)
            return;
        if (state == THREAD_STATE_RUNNING) {
            rec->waitingFor = 0;
            released = rec->waitedFor;
            rec->waitedFor = nullptr;
            ivrel::t_caller.waitsRecorded = false;
        }
        rec->state = state;
        ivrel::t_caller.state = state;
    }
    releaseRef(released);
}

extern "C" IVREL_API void ThreadSetWaitFor(uint32_t threadId) noexcept
{
    RegistrySection section;
    if (ThreadRecord *rec = ivrel::find_record(plat::thread_id())) {
        if (threadId != 0)
            ivrel::t_caller.waitsRecorded = true;
        rec->waitingFor = threadId;
    }
}

extern "C" IVREL_API void *ThreadGetException(uint32_t threadId) noexcept
{
    if (threadId == 0)
        threadId = plat::thread_id();
    RegistrySection section;
    const ThreadRecord *rec = ivrel::find_record(threadId);
    return rec ? rec->exception : nullptr;
}

extern "C" IVREL_API ivbool ThreadSetException(uint32_t threadId, void *exception) noexcept
{
    if (threadId == 0)
        threadId = plat::thread_id();
    RegistrySection section;
    ThreadRecord *rec = ivrel::find_record(threadId);
    if (!rec)
        return FALSE;
    rec->exception = exception;
    return TRUE;
}

extern "C" IVREL_API int32_t ThreadGetSessionId(void) noexcept
{
    RegistrySection section;
    const ThreadRecord *rec = ivrel::find_record(plat::thread_id());
    return rec ? rec->sessionId : 0;
}

extern "C" IVREL_API void ThreadSetSessionId(int32_t sessionId) noexcept
{
    RegistrySection section;
    if (ThreadRecord *rec = ivrel::find_record(plat::thread_id()))
        rec->sessionId = sessionId;
}

extern "C" IVREL_API void ThreadWaitReady(int32_t timeoutMs) noexcept
{
    const uint32_t self = plat::thread_id();
    const uint32_t loader = ivrel::loading_thread();
    int64_t waited = 0;
    for (;;) {
        bool others = false;
        {
            RegistrySection section;
            for (int32_t i = 0; i < g_registry.capacity && !others; ++i) {
                const uint32_t id = g_registry.table[i].threadId;
                others = id != 0 && id != loader && id != self;
            }
        }
        if (!others)
            return;
        if (waited >= timeoutMs) {
            ThreadDebug();
            return;
        }
        plat::sleep_ms(ivrel::kWaitStepMs);
        waited += ivrel::kWaitStepMs;
    }
}

extern "C" IVREL_API void ThreadDebug(void) noexcept
{
    if (uint32_t user = ivrel::g_sectionUser.load())
        IVREL_Debug("Thread section is used by thread %u\n", 0, user);
    RegistrySection section;
    IVREL_Debug("The current thread is %x.\n", 0, plat::thread_id());
    IVREL_Debug("The number of threads are %d the maximum threads are %d\n", 0, g_registry.used, g_registry.capacity);
    IVREL_Debug("Cache hits %d of %d times access\n", 0, g_registry.hits, g_registry.lookups);
    for (int32_t i = 0; i < g_registry.capacity; ++i) {
        const ThreadRecord &rec = g_registry.table[i];
        if (rec.threadId == 0)
            continue;
        IVREL_Debug("Index: %x Thread %x, number of objects %d in state %d waiting for thread <%x>\n", 0, i,
                    rec.threadId, COL_GetCount(rec.attached), rec.state, rec.waitingFor);
    }
}

extern "C" IVREL_API uintptr_t BeginThread(IvrelThreadRoutine routine, void *argument) noexcept
{
    return ivrel::begin_thread(routine, argument, false);
}

// Not noexcept: the thread's end unwinds through this frame.
extern "C" IVREL_API void EndThread(void) { plat::thread_exit(); }

extern "C" IVREL_API void threadsleep(int32_t milliseconds) noexcept
{
    plat::sleep_ms(milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0u);
}

extern "C" IVREL_API ivbool isMultithreaded(void) noexcept { return ivrel::g_multithreaded.load() ? TRUE : FALSE; }

extern "C" IVREL_API void SetMultithreaded(ivbool flag) noexcept { ivrel::g_multithreaded.store(flag != 0); }

extern "C" IVREL_API int32_t SetRunSinglthreaded(ivbool flag) noexcept
{
    const int32_t mode = flag ? RUN_MODE_SINGLE : RUN_MODE_MULTI;
    ivrel::g_runMode.store(mode);
    return mode;
}
