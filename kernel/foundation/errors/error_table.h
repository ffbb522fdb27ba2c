// The kernel's error table: names and descriptions of the event codes, and
// the message table that the event log shows, built from the same rows.
#pragma once

#include <cstdint>
#include <string>

namespace ivrel {

struct ErrorRow {
    uint32_t code;            // full code, severity included
    const char *name;         // e.g. "AO_NO_OBJECT"
    const char *description;  // name, two tabs, explanation (label and \x04 mark where a parameter belongs)
};

// The character that marks where an event's parameter belongs in a description.
constexpr char kParameterMark = '\x04';

// The row answering for the code's event number (low 16 bits); the first row
// of that number wins.  nullptr when the table has no row for it.
const ErrorRow *error_row(uint32_t code) noexcept;

// All rows, in ascending order of event number, and their count.
const ErrorRow *error_rows(int *count) noexcept;

// The message-table entry of a full code (severity included), in the notation
// of message tables: "%n" a line break, "%t" a tab, "%%" a percent sign and
// "%1" to "%6" the insertion strings (source file, revision, line, parameter,
// program, program version).  Codes outside the table get a generic entry.
std::string event_message_template(uint32_t code);

// Expands a message-table entry with the six insertion strings (a missing one
// counts as empty).
std::string format_event_message(const std::string &entry, const char *const inserts[6]);

}  // namespace ivrel
