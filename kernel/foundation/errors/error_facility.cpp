// The error facility: every event of the system passes through ERR_Put, which
// suppresses runs of one code, writes the event to the sink and keeps it as
// the calling thread's last error.
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_trace.h"

#include "foundation/errors/error_facility.h"
#include "foundation/errors/error_table.h"
#include "objects/lock_guard.h"
#include "objects/report.h"
#include "report_texts.h"

#include "platform/never_destroyed.h"
#include "platform/thread.h"
#include "platform/threads.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <vector>

namespace {

constexpr int kMaxRepeat = 10;    // reports of one code written before suppression
constexpr int kTableGrowth = 32;  // record table grows by this many slots
using ivrel::kRevision;
using namespace ivrel::report_texts;

struct RepeatState {
    uint32_t previousCode = 0;
    int count = 0;
    uint32_t lastAnyCode = 0;
    KeptText<128> source, revision;
    KeptLine line;
    KeptText<500> parameter;
};

struct Facility {
    char programName[60] = "Unknown";
    char programVersion[20] = "0.00";
    RepeatState repeat;
    ThreadErrorRecord **records = nullptr;
    int capacity = 0;
    int inUse = 0;
};

Facility g_err;
static_assert(std::is_trivially_destructible_v<Facility>, "the facility outlives the static destructors");

// The texts of one report; the parameter kept is " " when it has none.
struct Report {
    ReportText source, revision;
    ReportLine line;
    ReportText parameter;
    ReportText kept_parameter() const { return parameter.text ? parameter : ReportText{" ", 1, true}; }
};

// The report kept as the last of its run.
void remember_previous(uint32_t code, const Report &report);

// Writes one of the facility's own warnings, naming this file and the line
// that asks for it.
void write_own(uint32_t code, const char *parameter, int line)
{
    char lineText[16];
    std::snprintf(lineText, sizeof lineText, "%d", line);
    ERR_Write(code, __FILE__, kRevision, lineText, parameter, g_err.programName, g_err.programVersion);
}

// Steps 2 to 4 of a report, under ErrorLock.  `count_events`: AO_EVENT counts
// towards a run (ERR_PutParams); `always_suppress`: reaching ten writes the
// suppression warning whatever the debug level (ERR_PutParams).
void report_locked(uint32_t code, const Report &report, bool count_events, bool always_suppress)
{
    RepeatState &r = g_err.repeat;
    char line[16];  // the report's line where it is written
    if (code == r.previousCode || code == AO_EVENT) {
        if (r.count < kMaxRepeat)
            ERR_Write(code, report.source.text, report.revision.text, report.line.text_in(line), report.parameter.text,
                      g_err.programName, g_err.programVersion);
        if (code != AO_EVENT || count_events) {
            if (r.count < INT_MAX)
                r.count++;  // a run of billions must not overflow
            if (r.count == kMaxRepeat) {
                if (always_suppress || GetDebugLevel() <= 9) {
                    char text[32];
                    std::snprintf(text, sizeof text, "Event %d", static_cast<int>(code & 0xffffu));
                    write_own(AO_SUPPRESS_REPORT, text, __LINE__);
                } else {
                    r.count = 1;
                }
            }
        }
    } else {
        if (r.count > kMaxRepeat) {
            char text[64];
            std::snprintf(text, sizeof text, "Event %d occured %d times", static_cast<int>(r.previousCode & 0xffffu),
                          r.count);
            write_own(AO_REPORT_ALL_EVENT, text, __LINE__);
            ERR_Write(r.previousCode, r.source.text, r.revision.text, r.line.text(), r.parameter.text,
                      g_err.programName, g_err.programVersion);
        }
        r.count = 1;
        ERR_Write(code, report.source.text, report.revision.text, report.line.text_in(line), report.parameter.text,
                  g_err.programName, g_err.programVersion);
    }
    remember_previous(code, report);
}

void remember_previous(uint32_t code, const Report &report)
{
    RepeatState &r = g_err.repeat;
    r.lastAnyCode = code;
    if (code == AO_EVENT)
        return;
    r.previousCode = code;
    r.source.keep(report.source);
    r.revision.keep(report.revision);
    r.line.keep(report.line);
    r.parameter.keep(report.kept_parameter());
}

ThreadErrorRecord *thread_record_locked() noexcept;

// Step 5: the caller's record (the facility's lock held).
void update_record(uint32_t code, const Report &report)
{
    ThreadErrorRecord *rec = thread_record_locked();
    if (!rec)
        return;
    rec->occurred = 1;
    if (code != AO_EVENT) {
        rec->lastCode = code;
        copy_cut(rec->parameter, report.kept_parameter(), sizeof rec->parameter - 1);
    }
}

// Steps 2 to 5 of a report.
void put_report(uint32_t code, const Report &report, bool count_events, bool always_suppress)
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    report_locked(code, report, count_events, always_suppress);
    update_record(code, report);
}

}  // namespace

namespace ivrel {

namespace {

// The facility's own lock.  Not made by CriticalSectionInitialize, whose
// report of a failure would come here.
IvrelLock *own_lock() noexcept
{
    static IvrelLock *const lock = lock_create_unreported();
    return lock;
}

// ErrorLock is read and written by several threads.
IvrelLock *error_lock() noexcept { return std::atomic_ref<IvrelLock *>(ErrorLock).load(); }
void set_error_lock(IvrelLock *lock) noexcept { std::atomic_ref<IvrelLock *>(ErrorLock).store(lock); }

IvrelLock *lock_in_force() noexcept
{
    IvrelLock *lock = error_lock();
    return lock ? lock : own_lock();
}

// Locks taken away, kept for reuse (guarded by the own lock).
std::vector<IvrelLock *> &retired_locks() noexcept
{
    static plat::NeverDestroyed<std::vector<IvrelLock *>> locks;
    return locks.get();
}

}  // namespace

IvrelLock *err_enter() noexcept
{
    for (;;) {
        IvrelLock *lock = lock_in_force();
        CriticalSectionEnter(lock);
        if (lock == lock_in_force())
            return lock;
        CriticalSectionLeave(lock);
    }
}

void err_put_lock_in_place() noexcept
{
    LockGuard own(own_lock());
    if (error_lock())
        return;
    IvrelLock *lock = nullptr;
    if (!retired_locks().empty()) {
        lock = retired_locks().back();
        retired_locks().pop_back();
    } else {
        lock = CriticalSectionInitialize();  // a failure is reported under the own lock
    }
    set_error_lock(lock);
}

void err_take_lock_away() noexcept
{
    LockGuard own(own_lock());
    IvrelLock *old = error_lock();
    if (!old)
        return;
    {
        LockGuard holders(old);  // the thread inside a report finishes it
        set_error_lock(nullptr);
    }
    try {
        retired_locks().push_back(old);
    } catch (...) {
        // Out of memory: the lock stays allocated, unreachable but intact.
    }
}

const char *err_program_name() noexcept { return g_err.programName; }
const char *err_program_version() noexcept { return g_err.programVersion; }

namespace {

// Writes a text cut to the buffer's room unless the buffer holds it already:
// ERR_GetProgName hands the buffer out, and the services of a process start
// the facility with the same name again while other threads read it.
template <size_t N>
void keep_text(char (&buffer)[N], const char *text) noexcept
{
    char cut[N];
    copy_cut(cut, {text}, N - 1);
    if (std::strcmp(cut, buffer) != 0)
        copy_cut(buffer, {text}, N - 1);
}

}  // namespace

void err_set_program(const char *name, const char *version) noexcept
{
    keep_text(g_err.programName, name ? name : "Unknown");
    keep_text(g_err.programVersion, version ? version : "0.00");
}

void err_reset_repeat() noexcept
{
    g_err.repeat.count = 0;
    g_err.repeat.lastAnyCode = 0;
}

void err_forget_records() noexcept
{
    for (int i = 0; i < g_err.capacity; ++i)
        if (ThreadErrorRecord *rec = g_err.records[i])
            *rec = ThreadErrorRecord{};
    g_err.inUse = 0;
}

}  // namespace ivrel

void ivrel::report_lasting(uint32_t code, const char *source, int32_t line, const char *parameter,
                           size_t length) noexcept
{
    const Report lasting{{source, kUnknownLength, true},
                         {kRevision, kUnknownLength, true},
                         {nullptr, line, true},
                         {parameter, length, false}};
    put_report(code, lasting, false, false);
}

extern "C" IVREL_API int32_t ERR_Put(uint32_t code, const char *source, const char *revision, int32_t line,
                                     const char *parameter) noexcept
{
    put_report(code, {{source}, {revision}, {nullptr, line, true}, {parameter}}, false, false);
    return 0;
}

extern "C" IVREL_API int32_t ERR_PutParams(uint32_t code, const char *source, const char *revision, const char *line,
                                           const char *parameter) noexcept
{
    put_report(code, {{source}, {revision}, {line}, {parameter}}, true, true);
    return 0;
}

namespace {

// A thread that took a record gives its slot back when it ends, whether or
// not it ever joined the thread registry (whose end step frees it too).  Not
// a thread_local with a destructor: one of those would keep the library in
// the process after a host unloads it, until the thread ends.  Removed with
// the records (ERR_CleanThread), as when the library is unloaded.
void release_slot() { ERR_ThreadEnd(); }
plat::ThreadEndHook g_slotRelease{release_slot};

void release_slot_at_thread_end() { g_slotRelease.arm(); }

}  // namespace

extern "C" IVREL_API ThreadErrorRecord *ERR_GetThreadError(void) noexcept
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    return thread_record_locked();
}

namespace {

// The calling thread's record, taken when it has none yet (the table grown
// when full); the facility's lock held.  nullptr when memory runs out.
ThreadErrorRecord *thread_record_locked() noexcept
{
    const uint32_t self = plat::thread_id();
    if (g_err.inUse >= g_err.capacity) {
        int newCapacity = g_err.capacity + kTableGrowth;
        auto **table = static_cast<ThreadErrorRecord **>(
            std::realloc(g_err.records, sizeof(ThreadErrorRecord *) * static_cast<size_t>(newCapacity)));
        if (!table)
            return nullptr;  // the facility cannot report its own want
        g_err.records = table;
        for (int i = g_err.capacity; i < newCapacity; ++i)
            table[i] = static_cast<ThreadErrorRecord *>(std::calloc(1, sizeof(ThreadErrorRecord)));
        g_err.capacity = newCapacity;
    }
    for (int i = 0; i < g_err.capacity; ++i)
        if (g_err.records[i] && g_err.records[i]->threadId == self)
            return g_err.records[i];
    for (int i = 0; i < g_err.capacity; ++i) {
        ThreadErrorRecord *rec = g_err.records[i];
        if (!rec) {
            rec = g_err.records[i] = static_cast<ThreadErrorRecord *>(std::calloc(1, sizeof(ThreadErrorRecord)));
            if (!rec)
                return nullptr;
        }
        if (rec->threadId == 0) {
            rec->threadId = self;
            rec->lastCode = ERR_NO_LAST_CODE;
            rec->parameter[0] = '\0';
            rec->occurred = 0;
            g_err.inUse++;
            release_slot_at_thread_end();
            return rec;
        }
    }
    return nullptr;
}

}  // namespace

// The readers of the caller's record hold the facility's lock, so that a
// record given up by ERR_Close meanwhile is never read as another thread's.
extern "C" IVREL_API uint32_t ERR_GetLast(void) noexcept
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    ThreadErrorRecord *rec = thread_record_locked();
    if (rec && rec->occurred)
        return rec->lastCode;
    return ERR_NO_LAST_CODE;
}

extern "C" IVREL_API char *ERR_GetLastParameter(void) noexcept
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    ThreadErrorRecord *rec = thread_record_locked();
    const char *text = (rec && rec->occurred) ? rec->parameter : "";
    return strdup(text);
}

extern "C" IVREL_API ivbool ERR_isOccured(void) noexcept
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    ThreadErrorRecord *rec = thread_record_locked();
    return rec && rec->occurred ? 1 : 0;
}

extern "C" IVREL_API void ERR_Reset(void) noexcept
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    ThreadErrorRecord *rec = thread_record_locked();
    if (!rec)
        return;
    rec->occurred = 0;
    rec->lastCode = ERR_NO_LAST_CODE;
    rec->parameter[0] = '\0';  // the last parameter belongs to the last report
}

extern "C" IVREL_API ivbool ERR_isError(uint32_t code) noexcept { return (code >> 30) == 3u ? 1 : 0; }

extern "C" IVREL_API ivbool ERR_isWarning(uint32_t code) noexcept { return (code >> 30) == 2u ? 1 : 0; }

extern "C" IVREL_API ivbool ERR_isInformation(uint32_t code) noexcept { return (code >> 30) <= 1u ? 1 : 0; }

extern "C" IVREL_API const char *ERR_GetMessage(uint32_t code, int32_t which) noexcept
{
    if (code == 0) {
        ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
        ThreadErrorRecord *rec = thread_record_locked();
        if (rec && rec->occurred)
            code = rec->lastCode;
    }
    const ivrel::ErrorRow *row = ivrel::error_row(code);
    if (!row)
        return nullptr;
    return which == 0 ? row->name : row->description;
}

extern "C" IVREL_API const char *ERR_GetProgName(void) noexcept { return g_err.programName; }

extern "C" IVREL_API const char *ERR_GetProgVersion(void) noexcept { return g_err.programVersion; }

extern "C" IVREL_API void ERR_ThreadEnd(void) noexcept
{
    const uint32_t self = plat::thread_id();
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    for (int i = 0; i < g_err.capacity; ++i) {
        ThreadErrorRecord *rec = g_err.records[i];
        if (rec && rec->threadId == self) {
            rec->threadId = 0;
            g_err.inUse--;
            return;
        }
    }
}

extern "C" IVREL_API void ERR_CleanThread(void) noexcept
{
    g_slotRelease.remove();
    {
        ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
        ivrel::err_forget_records();
    }
    ivrel::err_take_lock_away();
}
