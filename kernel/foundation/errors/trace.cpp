// The trace, the second log file and small developer aids (timing log, test
// directory, process id, sleeping).
#include "ivrel_dates.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"

#include "foundation/errors/boundary.h"
#include "objects/held.h"
#include "objects/lock_guard.h"
#include "foundation/threads/thread_internal.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/never_destroyed.h"
#include "platform/syserr.h"
#include "platform/thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

namespace {

constexpr int32_t kDefaultTraceLines = 32768;
constexpr size_t kTestDirectorySize = 1024;

std::atomic<int32_t> g_debug_level{0};
std::atomic<int32_t> g_trace_line_limit{kDefaultTraceLines};

// Guarded by TraceLock.  Plain data only: the library's unload closes the
// trace after the static destructors have run.
struct Trace {
    char *path = nullptr;  // malloc'ed; none: the trace goes to standard error
    bool named = false;    // a file was named, even if its path could not be kept
    FILE *stream = nullptr;
    int32_t lineCount = 0;
    bool hasPrevious = false;
    int32_t previousMs = 0;
};
Trace g_trace;
static_assert(std::is_trivially_destructible_v<Trace>, "the trace outlives the static destructors");

// Guarded by LogLock; read without it only to skip a line while no second
// log is open.
std::atomic<FILE *> g_second_log{nullptr};
// LogLock is created, entered and deleted only while this is held: a writer
// can then never wait on a LogLock that IVREL_Log_Close is deleting.
std::mutex &log_lock_creation() noexcept
{
    static plat::NeverDestroyed<std::mutex> lock;
    return lock.get();
}

// Timing log; deliberately without a lock.
std::atomic<bool> g_timing_started{false};
std::atomic<int32_t> g_timing_previous_ms{0};

int32_t millisecond_of_day(const plat::LocalTime &t)
{
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

int32_t now_millisecond_of_day(plat::LocalTime *out = nullptr)
{
    plat::LocalTime now{};
    plat::local_time(&now);
    if (out)
        *out = now;
    return millisecond_of_day(now);
}

// Closes the trace file and drops its path.  Called under TraceLock.
void close_trace()
{
    if (g_trace.stream)
        std::fclose(g_trace.stream);
    g_trace.stream = nullptr;
    std::free(g_trace.path);
    g_trace.path = nullptr;
    g_trace.named = false;
}

// The stream the next trace line goes to, opening or rotating the trace file
// as needed; nullptr without a trace file (the line goes to standard error)
// and while the configured file cannot be opened (the line is lost: the
// failed opening was reported when the file was named, and the next line
// tries again).  Called under TraceLock.
FILE *trace_stream()
{
    Trace &t = g_trace;
    if (!t.stream && t.path) {
        t.stream = plat::file_open_append(t.path);
        if (!t.stream)
            return nullptr;
    }
    if (!t.stream)
        return nullptr;
    const int32_t limit = g_trace_line_limit.load(std::memory_order_relaxed);
    if (limit == 0)
        return t.stream;
    if (t.lineCount <= limit) {
        t.lineCount++;
        return t.stream;
    }
    // Only the regular file the trace has open is moved to "<path>.bak" (an
    // older regular backup is replaced).  A device, FIFO, socket or link under
    // the name, a file put there by someone else, or a backup name held by
    // anything but a regular file: the trace goes on writing to its stream and
    // counts anew, so that it looks again after another limit's worth of
    // lines (not at every line: a trace on a device pays no check per line).
    const size_t length = std::strlen(t.path);
    char *backup = static_cast<char *>(std::malloc(length + 5));
    if (!backup)
        return t.stream;
    std::memcpy(backup, t.path, length);
    std::memcpy(backup + length, ".bak", 5);
    const bool rotate = plat::file_may_rotate(t.path, t.stream, backup);
    if (rotate) {
        std::fclose(t.stream);
        plat::file_rename(t.path, backup);
    }
    std::free(backup);
    if (!rotate) {
        t.lineCount = 0;
        return t.stream;
    }
    t.stream = plat::file_open_append(t.path);
    t.lineCount = 0;
    return t.stream;
}

// The native path of a configured name; empty when none can be formed (the
// reason is then reported by SysNativePath).
std::string native_path(const char *url)
{
    // Freed also when the copy below runs out of memory.
    const ivrel::OwnedText native(SysNativePath(url));
    return native ? std::string(native.get()) : std::string();
}

void open_trace(const char *url);
void open_second_log(const char *url);

// Reports the outcome of opening a trace or log file; called outside the locks.
void report_open(const std::string &path, bool opened, int error)
{
    if (opened) {
        IVREL_REPORT(AO_FILE_OPEN, path.c_str());
        return;
    }
    const std::string reason = plat::error_text(error);
    IVREL_REPORT(AO_WIN32_ERROR, reason.c_str());
    IVREL_REPORT(AO_UNABLE_OPEN_FILE, path.c_str());
}

}  // namespace

bool ivrel::trace_configured() noexcept
{
    ivrel::LockGuard guard(TraceLock);
    return g_trace.stream || g_trace.path;
}

extern "C" IVREL_API int32_t GetDebugLevel(void) noexcept { return g_debug_level.load(std::memory_order_relaxed); }

extern "C" IVREL_API void SetDebugLevel(int32_t level) noexcept
{
    const int32_t current = GetDebugLevel();
    if (level != current && (current > 1 || level >= 2))
        IVREL_Debug("Info:\tSwitched to debuglevel %d.\n", 0, level);
    g_debug_level.store(level, std::memory_order_relaxed);
}

extern "C" IVREL_API void IVREL_Debug(const char *format, int32_t reserved, ...) noexcept
{
    ivrel::LockGuard guard(TraceLock);
    plat::LocalTime now{};
    const int32_t ms = now_millisecond_of_day(&now);
    const int32_t diff = g_trace.hasPrevious ? ms - g_trace.previousMs : 0;
    g_trace.previousMs = ms;
    g_trace.hasPrevious = true;

    // Without a trace file the lines go to standard error: standard output
    // belongs to the program that uses the library.  A configured file that
    // cannot be opened sends none there.
    FILE *stream = trace_stream();
    if (!stream && g_trace.named)
        return;
    FILE *out = stream ? stream : stderr;
    std::fprintf(out, "%2.2d %2.2d:%2.2d:%2.2d diff: %d\tThread %x\t", now.day, now.hour, now.minute, now.second, diff,
                 plat::thread_id());
    if (format) {
        va_list args;
        va_start(args, reserved);
        std::vfprintf(out, format, args);
        va_end(args);
    }
    std::fflush(out);
}

extern "C" IVREL_API void IVREL_Debug_Open(const char *url) noexcept
{
    ivrel::guarded("IVREL_Debug_Open", [&] { open_trace(url); });
}

namespace {
void open_trace(const char *url)
{
    {
        // A name given is the trace's place from now on, even when it cannot
        // be made a path or kept (that is reported): its lines never go to
        // standard error.
        ivrel::LockGuard guard(TraceLock);
        close_trace();
        g_trace.named = url && *url;
    }
    const std::string path = url ? native_path(url) : std::string();
    bool tried = false;
    bool opened = false;
    int error = 0;
    {
        ivrel::LockGuard guard(TraceLock);
        if (path.empty())
            return;
        close_trace();
        g_trace.named = true;
        g_trace.path = strdup(path.c_str());
        if (!g_trace.path)
            throw std::bad_alloc();
        g_trace.stream = plat::file_open_append(path.c_str());
        error = errno;
        tried = true;
        opened = g_trace.stream != nullptr;
        g_trace.lineCount = 0;
    }
    if (tried)
        report_open(path, opened, error);
}
}  // namespace

extern "C" IVREL_API void IVREL_Debug_Close(void) noexcept
{
    ivrel::LockGuard guard(TraceLock);
    close_trace();
    g_trace.lineCount = 0;
}

extern "C" IVREL_API void IVREL_Debug_Flush(void) noexcept
{
    ivrel::LockGuard guard(TraceLock);
    if (g_trace.stream)
        std::fflush(g_trace.stream);
}

extern "C" IVREL_API void IVREL_Debug_SetMaxLines(int32_t lineLimit) noexcept
{
    g_trace_line_limit.store(lineLimit, std::memory_order_relaxed);
}

namespace {
// Enters LogLock, created when there is none; the caller's guard adopts it.
IvrelLock *enter_log_lock() noexcept
{
    std::lock_guard<std::mutex> creation(log_lock_creation());
    if (!LogLock)
        LogLock = CriticalSectionInitialize();
    CriticalSectionEnter(LogLock);
    return LogLock;
}

void close_second_log()
{
    if (FILE *old = g_second_log.exchange(nullptr))
        std::fclose(old);
}
}  // namespace

extern "C" IVREL_API void IVREL_Log_Open(const char *url) noexcept
{
    ivrel::guarded("IVREL_Log_Open", [&] { open_second_log(url); });
}

namespace {
void open_second_log(const char *url)
{
    const std::string path = url ? native_path(url) : std::string();
    bool opened = false;
    int error = 0;
    {
        ivrel::LockGuard section(enter_log_lock(), ivrel::adopt_lock);
        close_second_log();
        if (path.empty())
            return;
        FILE *stream = plat::file_open_append(path.c_str());
        error = errno;
        opened = stream != nullptr;
        g_second_log = stream;
    }
    report_open(path, opened, error);
}
}  // namespace

extern "C" IVREL_API void IVREL_Log_Close(void) noexcept
{
    std::lock_guard<std::mutex> creation(log_lock_creation());
    {
        ivrel::LockGuard section(LogLock);  // waits for the line being written
        close_second_log();
    }
    CriticalSectionDelete(LogLock);
    LogLock = nullptr;
}

extern "C" IVREL_API void IVREL_Log(const char *format, int32_t reserved, ...) noexcept
{
    if (!g_second_log)
        return;
    ivrel::LockGuard section(enter_log_lock(), ivrel::adopt_lock);
    FILE *log = g_second_log;
    if (!log)
        return;
    const char *day = getDay();
    const char *time = getTime();
    std::fprintf(log, "%s %s\tThread %x\t", day ? day : "", time ? time : "", plat::thread_id());
    if (format) {
        va_list args;
        va_start(args, reserved);
        std::vfprintf(log, format, args);
        va_end(args);
    }
    std::fflush(log);
}

extern "C" IVREL_API void LogTime(const char *text, int32_t count1, int32_t count2) noexcept
{
    const int32_t now = now_millisecond_of_day();
    if (!g_timing_started.exchange(true)) {
        if (FILE *f = plat::file_open_append("time.log")) {
            std::fputs("Start messung\n", f);
            std::fclose(f);
        }
    } else if (FILE *f = plat::file_open_append("time.log")) {
        std::fprintf(f, "%d\t%s, count 1 = %d, Count2 = %d\n", now - g_timing_previous_ms.load(), text ? text : "",
                     count1, count2);
        std::fclose(f);
    }
    g_timing_previous_ms.store(now);
}

extern "C" IVREL_API void StatisticClose(void) noexcept {}

extern "C" IVREL_API void changeToTestDirectory(const char *programPath) noexcept
{
    char *buffer = static_cast<char *>(std::malloc(kTestDirectorySize));
    if (!buffer) {
        IVREL_REPORT(AO_NO_MEMORY, "changeToTestDirectory");
        return;
    }
    char *root = SysGetEnv("IVREL_ROOT", nullptr);
    const char *rootText = root ? root : "\\ivrel";
    const char *program = programPath ? programPath : "";
    for (const char *p = program; *p; ++p)
        if (*p == '\\' || *p == '/')
            program = p + 1;
    std::snprintf(buffer, kTestDirectorySize, "%s\\test\\%s", rootText, program);
    // The extension is cut from the program's name only, never from a
    // folder of the root.
    const size_t nameStart = std::min(std::strlen(rootText) + 6, std::strlen(buffer));
    if (char *dot = std::strrchr(buffer + nameStart, '.'))
        *dot = '\0';
    std::free(root);
    for (char *p = buffer; *p; ++p)
        if (*p == '\\')
            *p = '/';
    char *directory = SysNativePath(buffer);
    std::free(buffer);
    if (!directory)
        return;
    plat::change_directory(directory);  // not checked: the trace line below tells where
    if (GetDebugLevel() > 0)
        IVREL_Debug("Directory '%s'\n", 0, directory);
    std::free(directory);
}

extern "C" IVREL_API int32_t getPid(void) noexcept { return plat::process_id(); }

extern "C" IVREL_API void systemsleep(int32_t seconds) noexcept
{
    int64_t remaining = static_cast<int64_t>(std::max<int32_t>(seconds, 0)) * 1000;
    do {
        const uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(remaining, 0x7fffffff));
        plat::sleep_ms(chunk);
        remaining -= chunk;
    } while (remaining > 0);
}
