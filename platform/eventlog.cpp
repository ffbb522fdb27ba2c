/*
 * Reports events either to syslog or as lines appended to a file. event_register makes the choice
 * from an environment variable and keeps it in the EventSource; event_report and event_deregister
 * then follow it by testing whether the file name is empty. Failures, including exceptions, become
 * a null or false result with errno set.
 */
#include "platform/eventlog.h"
#include "platform/env.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace plat {

struct EventSource {
    std::string ident;  // syslog keeps a pointer to it
    std::string file;   // empty: syslog
};

EventSource *event_register(const char *source_name) noexcept
{
    try {
        auto *src = new EventSource;
        src->ident = source_name ? source_name : "";
        std::string file = env_get("IVREL_EVENTLOG_FILE");
        if (!file.empty()) {
            // Opened and closed at once to prove that the file can be appended to, creating it if
            // needed; each report opens it again by name.
            int fd = file_append_descriptor(file.c_str());
            if (fd < 0) {
                // delete and close may change errno, so the cause of the failure is kept across
                // them.
                int saved = errno;
                delete src;
                errno = saved;
                return nullptr;
            }
            ::close(fd);
            src->file = file;
        } else {
            openlog(src->ident.c_str(), LOG_PID, LOG_USER);
        }
        return src;
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

namespace {
// One line per report: line ends inside the text become " | ".
std::string one_line(const std::string &text)
{
    std::string line;
    line.reserve(text.size() + 16);
    for (char c : text) {
        // Dropping the carriage return turns "a\r\nb" into "a | b".
        if (c == '\r')
            continue;
        if (c == '\n')
            line += " | ";
        else
            line += c;
    }
    return line;
}
}  // namespace

bool event_report(EventSource *source, EventType type, uint32_t code, const std::string &text) noexcept
{
    if (!source) {
        errno = EINVAL;
        return false;
    }
    try {
        const char *kind = type == EventType::Error ? "Error" : type == EventType::Warning ? "Warning" : "Information";
        // Eight digits and the terminator: code 31 gives "0000001f".
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", code);
        const std::string body = one_line(text);
        if (source->file.empty()) {
            int prio = type == EventType::Error ? LOG_ERR : type == EventType::Warning ? LOG_WARNING : LOG_INFO;
            syslog(prio, "%s 0x%s %s", kind, hex, body.c_str());
            // syslog returns no result, so this path cannot report a failure.
            return true;
        }
        int fd = file_append_descriptor(source->file.c_str());
        if (fd < 0)
            return false;
        const std::string line = source->ident + " " + kind + " 0x" + hex + " " + body + "\n";
        // The line goes out in a single write, and a short write is reported as failure rather
        // than continued.
        bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        int saved = errno;
        ::close(fd);
        errno = saved;
        return ok;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

void event_deregister(EventSource *source) noexcept
{
    if (!source)
        return;
    // syslog still points at ident until closelog, so the delete has to come after it.
    if (source->file.empty())
        closelog();
    delete source;
}

}  // namespace plat
