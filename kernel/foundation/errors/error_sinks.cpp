// Sinks of the error facility: the event source and the log file
// "asam_err.log", with the echo of events into the trace.  ERR_Init and
// ERR_Close set the sinks up and take them down.
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_string.h"
#include "ivrel_trace.h"
#include "ivrel_url.h"

#include "foundation/errors/error_facility.h"
#include "foundation/errors/error_table.h"
#include "objects/held.h"
#include "objects/lock_guard.h"
#include "objects/report.h"

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/files.h"
#include "platform/syserr.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace {

constexpr const char *kEventSourceName = "Ivrel";
constexpr const char *kLogName = "asam_err.log";
constexpr int32_t kDefaultMaxLines = 100000;
constexpr size_t kMaxNameLength = 19;         // computer and user name
constexpr size_t kMaxRevisionNumber = 31;     // revision sent to the event log
constexpr size_t kMaxSystemMessage = 489;     // Win32ErrorMessage
constexpr int32_t kEchoStartCapacity = 1024;  // first buffer of a trace echo

// Plain data only: ERR_Close may run from the library's unload, after the
// static destructors.
struct Sinks {
    plat::EventSource *source = nullptr;
    char *logPath = nullptr;     // malloc'ed
    char *backupPath = nullptr;  // malloc'ed
    FILE *log = nullptr;
    int32_t lineCount = 0;
    int32_t lineLimit = kDefaultMaxLines;
    int32_t logEvents = 0;
    char computer[kMaxNameLength + 1] = "";
    char user[kMaxNameLength + 1] = "";
};

Sinks g_sinks;
static_assert(std::is_trivially_destructible_v<Sinks>, "the sinks outlive the static destructors");

void copy_name(char *dst, const char *src)
{
    if (!src)
        src = "";
    size_t n = std::min(std::strlen(src), kMaxNameLength);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// printf into a new string.
[[gnu::format(printf, 1, 2)]] std::string text_format(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

char severity_letter(uint32_t code)
{
    if (ERR_isError(code))
        return 'E';
    if (ERR_isWarning(code))
        return 'W';
    return 'I';
}

// The source file name without its directory: the text after the last
// directory separator ('\\' or '/'), else after the last ']'.
const char *short_source(const char *source)
{
    if (!source)
        return "No program";
    const char *cut = nullptr;
    for (const char *p = source; *p; ++p)
        if (*p == '\\' || *p == '/')
            cut = p;
    if (!cut)
        cut = std::strrchr(source, ']');
    return cut ? cut + 1 : source;
}

// The revision number sent to the event log: from "$Revision: 1.7 $" the
// text between the blank after the keyword and the closing '$', without
// blanks; any other text as given, without leading blanks.
std::string revision_number(const char *revision)
{
    std::string out;
    if (!revision)
        return out;
    if (const char *keyword = std::strstr(revision, "$Revision:")) {
        const char *blank = std::strchr(keyword, ' ');
        if (blank) {
            const char *end = std::strchr(blank + 1, '$');
            if (!end)
                end = blank + std::strlen(blank);
            for (const char *p = blank; p < end; ++p)
                if (*p != ' ')
                    out += *p;
        }
    } else {
        while (*revision == ' ')
            ++revision;
        out = revision;
    }
    if (out.size() > kMaxRevisionNumber)
        out.resize(kMaxRevisionNumber);
    return out;
}

// Whether the event log receives an event at the given effective level.
bool event_log_wants(uint32_t code, int32_t level)
{
    if (code == AO_CONNECT_EVENTLOG || code == AO_CLOSE_EVENTLOG)
        return true;
    if (ERR_isError(code))
        return true;
    if (ERR_isWarning(code))
        return level > 1;
    return level > 3;
}

void write_event_log(uint32_t code, const char *source, const char *revision, const char *line, const char *parameter,
                     const char *program, const char *version)
{
    const std::string revisionNumber = revision_number(revision);
    const char *inserts[6] = {source ? source : "",       revisionNumber.c_str(), line ? line : "",
                              parameter ? parameter : "", program ? program : "", version ? version : ""};
    const plat::EventType type = ERR_isError(code)     ? plat::EventType::Error
                                 : ERR_isWarning(code) ? plat::EventType::Warning
                                                       : plat::EventType::Information;
    const std::string text = ivrel::format_event_message(ivrel::event_message_template(code), inserts);
    // An event the event log refuses is told in a configured trace, never on
    // the program's standard error.
    if (!plat::event_report(g_sinks.source, type, code, text) && GetDebugLevel() > 0) {
        char *reason = Win32ErrorMessage(plat::last_error());
        IVREL_Debug("System Error: %s\n", 0, reason ? reason : "");
        std::free(reason);
    }
}

// The backup name of a log: its own extension replaced by ".bak" (a name
// without extension gets ".bak" appended).  Only the file name is looked at,
// so a folder such as "x.logs" cannot change it.
std::string backup_path(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart || dot == nameStart)
        return path + ".bak";
    return path.substr(0, dot) + ".bak";
}

void drop_paths()
{
    std::free(g_sinks.logPath);
    std::free(g_sinks.backupPath);
    g_sinks.logPath = nullptr;
    g_sinks.backupPath = nullptr;
}

// Opens the error log at `path`: an existing log is first copied to the
// backup and then emptied; a new one is created.  When the backup cannot be
// written, the old lines stay and new ones are appended, so nothing is lost.
// Only a regular log is copied and emptied, and only into a backup that is
// absent or a regular file: a device, FIFO, socket or link under either name
// is never read, emptied or replaced, and the log is written to as it is.
bool open_error_log(const std::string &path)
{
    const std::string backup = backup_path(path);
    bool emptyIt = false;
    if (plat::file_is_regular(path.c_str()) && plat::file_is_replaceable(backup.c_str())) {
        // A log that cannot be opened for reading has nothing to keep.
        const plat::CopyStatus copied = plat::file_copy(path.c_str(), backup.c_str(), 0600);
        emptyIt = copied == plat::CopyStatus::Copied || copied == plat::CopyStatus::SourceNotOpened;
    }
    FILE *stream = plat::file_open_append(path.c_str(), emptyIt);
    if (!stream)
        return false;
    char *logPath = strdup(path.c_str());
    char *backupPath = strdup(backup.c_str());
    if (!logPath || !backupPath) {
        std::free(logPath);
        std::free(backupPath);
        std::fclose(stream);
        return false;
    }
    drop_paths();
    g_sinks.log = stream;
    g_sinks.logPath = logPath;
    g_sinks.backupPath = backupPath;
    g_sinks.lineCount = 0;
    return true;
}

// The configured path of the error log: ERR_PATH/asam_err.log when ERR_PATH
// is set, else the file of "///IVREL_ROOT/log/asam_err.log".  Empty when no
// name can be formed.
std::string configured_log_path()
{
    // The kernel's texts are freed also when a copy runs out of memory.
    using Text = ivrel::OwnedText;
    std::string configured;
    const Text dir(SysGetEnv("ERR_PATH", nullptr));
    if (dir && *dir) {
        configured = dir.get();
        configured += '/';
        configured += kLogName;
    } else {
        configured = "///IVREL_ROOT/log/";
        configured += kLogName;
    }
    const Text native(SysNativePath(configured.c_str()));
    return native ? std::string(native.get()) : std::string();
}

// Sets the log file up; a log already open under the same name stays open
// (a second ERR_Init must not push this run's first lines over the backup of
// the previous run).
void set_up_log_file()
{
    const std::string path = configured_log_path();
    if (g_sinks.log && !path.empty() && g_sinks.logPath && path == g_sinks.logPath)
        return;
    if (g_sinks.log) {
        std::fclose(g_sinks.log);
        g_sinks.log = nullptr;
    }
    if (!path.empty() && open_error_log(path))
        return;
    if (open_error_log(kLogName))
        return;
    drop_paths();
}

void write_log_line(uint32_t code, const char *source, const char *revision, const char *line, const char *parameter,
                    const char *program, const char *version)
{
    // Only the regular file the log has open is rotated, into a backup that
    // is absent or a regular file; otherwise the line goes to the open log
    // and the count stays above the limit, so that the next line looks again.
    if (g_sinks.lineLimit != 0 && g_sinks.lineCount > g_sinks.lineLimit &&
        plat::file_may_rotate(g_sinks.logPath, g_sinks.log, g_sinks.backupPath)) {
        std::fclose(g_sinks.log);
        g_sinks.log = nullptr;
        plat::file_remove(g_sinks.backupPath);
        // Emptied only when its lines are safe in the backup.
        const bool moved = plat::file_rename(g_sinks.logPath, g_sinks.backupPath);
        g_sinks.log = plat::file_open_append(g_sinks.logPath, moved);
        g_sinks.lineCount = 0;
        if (!g_sinks.log)
            return;
    }
    // Above the limit the count stays where it is (a log that is not rotated).
    if (g_sinks.lineLimit == 0 ? g_sinks.lineCount < INT32_MAX : g_sinks.lineCount <= g_sinks.lineLimit)
        g_sinks.lineCount++;
    FILE *f = g_sinks.log;
    std::fprintf(f, "%c,", severity_letter(code));
    plat::LocalTime now{};
    if (plat::local_time(&now))
        std::fprintf(f, "\"%4.4d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d\",", now.year, now.month, now.day, now.hour, now.minute,
                     now.second);
    else
        std::fputs("\" \",", f);
    std::fprintf(f, "\"%-16.16s\",", program ? program : "");
    std::fprintf(f, "%5.5u,", static_cast<unsigned>(code & 0xffffu));
    std::fprintf(f, "\"%-12.12s\",\"%-12.12s\",", g_sinks.computer, g_sinks.user);
    std::fprintf(f, "\"V%s \", ", version ? version : "");
    std::fprintf(f, "\"%-32.32s %s %s\"", short_source(source), revision ? revision : "", line ? line : "");
    if (parameter)
        std::fprintf(f, ", \"%s\"\n", parameter);
    else
        std::fputs(", \"\"\n", f);
    std::fflush(f);
}

void echo_to_trace(uint32_t code, const char *source, const char *revision, const char *line, const char *parameter,
                   int32_t level)
{
    const int rank = ERR_isError(code) ? 0 : ERR_isWarning(code) ? 1 : 2;
    if (rank >= g_sinks.logEvents)
        return;
    const char *name = ERR_GetMessage(code, 0);
    const std::string head = text_format("%c, %s (%5.5u), file: %-32.32s rev: %s line: %s", severity_letter(code),
                                         name ? name : "", static_cast<unsigned>(code & 0xffffu), short_source(source),
                                         revision ? revision : "", line ? line : "");
    int32_t capacity = kEchoStartCapacity;
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
    if (!text)
        return;
    text[0] = '\0';
    text = strappend(text, head.c_str(), &capacity);
    if (text && parameter) {
        text = strappend(text, " parameter: ", &capacity);
        if (text)
            text = strappend(text, parameter, &capacity);
    }
    if (text && level > 5) {
        const char *description = ERR_GetMessage(code, 1);
        text = strappend(text, "\nErrormessage: ", &capacity);
        if (text && description)
            text = strappend(text, description, &capacity);
    }
    if (!text)
        return;
    IVREL_Debug("Message: %s\n", 0, text);
    std::free(text);
}

// The start strings joined by single blanks, with the value of every
// "key=value" whose key holds "PASSWORD" (in any case) replaced by "****".
std::string start_command(int32_t count, char **strings)
{
    std::string joined;
    for (int32_t i = 0; strings && i < count; ++i) {
        if (i > 0)
            joined += ' ';
        joined += strings[i] ? strings[i] : "";
    }
    auto is_separator = [](char c) { return c == ' ' || c == ';' || c == ',' || c == '&'; };
    std::string masked;
    size_t keyStart = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        char c = joined[i];
        masked += c;
        if (is_separator(c)) {
            keyStart = i + 1;
            continue;
        }
        if (c != '=')
            continue;
        std::string key = joined.substr(keyStart, i - keyStart);
        for (char &k : key)
            k = static_cast<char>(std::toupper(static_cast<unsigned char>(k)));
        if (key.find("PASSWORD") == std::string::npos)
            continue;
        size_t end = i + 1;
        while (end < joined.size() && !is_separator(joined[end]))
            ++end;
        masked += "****";
        i = end - 1;
    }
    return masked;
}

bool is_library(const char *program) { return std::strstr(program, ".dll") != nullptr; }

}  // namespace

extern "C" IVREL_API int32_t ERR_Init(const char *programName, const char *version, int32_t count,
                                      char **startStrings) noexcept
{
    try {
        ivrel::err_put_lock_in_place();
        bool sinkReady = false;
        bool library = false;
        {
            ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
            ivrel::err_set_program(programName, version);
            // Read here: another thread's start may change the name.
            library = is_library(ivrel::err_program_name());
            copy_name(g_sinks.computer, SysGetHostName());
            copy_name(g_sinks.user, SysGetUserName());

            char *device = SysGetEnv("ERR_DEVICE", nullptr);
            const bool toFile = device && strcasecompare(device, "FILE") == 0;
            std::free(device);
            if (toFile) {
                set_up_log_file();
            } else {
                if (!g_sinks.source)
                    g_sinks.source = plat::event_register(kEventSourceName);
                if (!g_sinks.source)
                    set_up_log_file();
            }
            sinkReady = g_sinks.source || g_sinks.log;
        }
        if (!library) {
            const std::string command = start_command(count, startStrings);
            ivrel::report(AO_CONNECT_EVENTLOG, __FILE__, __LINE__, count > 0 ? command.c_str() : nullptr);
        }
        ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
        ivrel::err_reset_repeat();
        return sinkReady ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" IVREL_API int32_t ERR_Write(uint32_t code, const char *source, const char *revision, const char *line,
                                       const char *parameter, const char *programName, const char *version) noexcept
{
    try {
        ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
        const int32_t level = std::max(GetDebugLevel(), g_sinks.logEvents);
        if (g_sinks.source && event_log_wants(code, level))
            write_event_log(code, source, revision, line, parameter, programName, version);
        if (g_sinks.log)
            write_log_line(code, source, revision, line, parameter, programName, version);
        echo_to_trace(code, source, revision, line, parameter, level);
    } catch (...) {
        // Out of memory while composing a message: the event is lost, the
        // caller goes on.
    }
    return 0;
}

extern "C" IVREL_API void ERR_SetMaxLines(int32_t lineLimit) noexcept
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    g_sinks.lineLimit = lineLimit;
}

extern "C" IVREL_API void ERR_SetLogErrors(int32_t level) noexcept
{
    ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
    g_sinks.logEvents = level;
}

extern "C" IVREL_API void ERR_Close(void) noexcept
{
    bool library = false;
    {
        ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
        library = is_library(ivrel::err_program_name());
    }
    if (!library)
        ivrel::report(AO_CLOSE_EVENTLOG, __FILE__, __LINE__);
    {
        ivrel::LockGuard guard(ivrel::err_enter(), ivrel::adopt_lock);
        plat::event_deregister(g_sinks.source);
        g_sinks.source = nullptr;
        if (g_sinks.log)
            std::fclose(g_sinks.log);
        g_sinks.log = nullptr;
        ivrel::err_forget_records();
        ivrel::err_reset_repeat();
        drop_paths();
    }
    ivrel::err_take_lock_away();
}

extern "C" IVREL_API char *Win32ErrorMessage(int32_t errorNumber) noexcept
{
    try {
        std::string text = plat::error_text(errorNumber);
        if (text.empty())
            return nullptr;
        if (text.size() > kMaxSystemMessage)
            text.resize(kMaxSystemMessage);
        char *out = static_cast<char *>(std::malloc(text.size() + 1));
        if (!out) {
            IVREL_REPORT(AO_NO_MEMORY, "Win32ErrorMessage");
            return nullptr;
        }
        std::memcpy(out, text.c_str(), text.size() + 1);
        return out;
    } catch (...) {
        IVREL_REPORT(AO_NO_MEMORY, "Win32ErrorMessage");
        return nullptr;
    }
}
