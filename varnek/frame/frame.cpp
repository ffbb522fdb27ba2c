// The frame of the interface objects: the library lock, the exit bracket of
// the exported calls and the trace lines of an operation's entry and result.
#include "internal/frame.h"

#include <atomic>

#include "ivrel_error.h"
#include "ivrel_thread.h"

namespace {

std::atomic<IvrelLock *> g_libraryLock{nullptr};

thread_local int32_t t_depth = 0;

// The thread's last report before its outermost exported call, set aside
// for the call (see ApiCall).
thread_local ThreadErrorRecord *t_record = nullptr;
thread_local uint32_t t_lastBefore = ERR_NO_LAST_CODE;
thread_local bool t_occurredBefore = false;

}  // namespace

IvrelLock *varnek::library_lock() noexcept
{
    IvrelLock *lock = g_libraryLock.load(std::memory_order_acquire);
    if (lock)
        return lock;
    IvrelLock *made = CriticalSectionInitialize();
    if (!made)
        return nullptr;
    if (!g_libraryLock.compare_exchange_strong(lock, made, std::memory_order_acq_rel)) {
        CriticalSectionDelete(made);
        return lock;
    }
    return made;
}

void varnek::drop_library_lock() noexcept
{
    if (IvrelLock *lock = g_libraryLock.exchange(nullptr, std::memory_order_acq_rel))
        CriticalSectionDelete(lock);
}

IvrelLock *varnek::library_lock_if_any() noexcept { return g_libraryLock.load(std::memory_order_acquire); }

varnek::ApiCall::ApiCall() noexcept
{
    if (t_depth++ > 0)
        return;
    // What earlier calls left is no concern of this one: its steps, and the
    // kernel's routines that look at what is pending, see only its own
    // reports.
    t_record = ERR_GetThreadError();
    if (!t_record)
        return;
    t_lastBefore = t_record->lastCode;
    t_occurredBefore = t_record->occurred != 0;
    t_record->lastCode = ERR_NO_LAST_CODE;
    t_record->occurred = 0;
}

varnek::ApiCall::~ApiCall() noexcept
{
    if (--t_depth > 0)
        return;
    // A call that reported no cause of its own leaves the earlier one.
    // The record is the same unless the thread's registration ended in
    // the call.
    if (t_record && ERR_GetThreadError() == t_record) {
        if (t_record->lastCode == ERR_NO_LAST_CODE)
            t_record->lastCode = t_lastBefore;
        if (t_occurredBefore)
            t_record->occurred = 1;
    }
    t_record = nullptr;
    forget_call_session();
    ThreadDetach();
}

int32_t varnek::api_call_depth() noexcept { return t_depth; }

void varnek::print_object(const void *object) noexcept
{
    if (!object)
        return;
    const ObjectHeader *header = static_cast<const ObjectHeader *>(object);
    if (header->print)
        header->print(const_cast<void *>(object));
}

void varnek::trace_entry(const char *operation, ObjPrintFunc print, void *object) noexcept
{
    const int32_t level = GetDebugLevel();
    if (level < 3)
        return;
    IVREL_Debug("%s()\n", 0, operation);
    if (level >= 5 && print)
        print(object);
}

void varnek::trace_return(const char *operation, long result) noexcept
{
    if (traced(4))
        IVREL_Debug("Return %s(): %ld\n", 0, operation, result);
}

void varnek::trace_return_text(const char *operation, const char *result) noexcept
{
    if (traced(4))
        IVREL_Debug("Return %s(): %s\n", 0, operation, result ? result : "(null)");
}

void varnek::trace_return_object(const char *operation, ObjPrintFunc print, void *object) noexcept
{
    if (!traced(4))
        return;
    IVREL_Debug("Return %s():\n", 0, operation);
    if (print)
        print(object);
}
