// Event-log stand-in: syslog with the event source as its ident, or, when the
// variable IVREL_EVENTLOG_FILE is set, one line per report appended to that
// file ("<source> <Error|Warning|Information> 0x<code> <text>").  Either way a
// report is one line: line ends inside the text become " | ".
#pragma once

#include <cstdint>
#include <string>

namespace plat {

enum class EventType { Error, Warning, Information };

struct EventSource;

// Registers an event source; nullptr on failure (with IVREL_EVENTLOG_FILE set,
// when that file cannot be opened).  errno tells why.
EventSource *event_register(const char *source_name) noexcept;

// Sends one report; the text is the message composed by the caller from its
// own message table.  False on failure, with errno set.
bool event_report(EventSource *source, EventType type, uint32_t code, const std::string &text) noexcept;

void event_deregister(EventSource *source) noexcept;

}  // namespace plat
