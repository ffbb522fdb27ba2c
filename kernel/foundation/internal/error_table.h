// The kernel's error table: names and descriptions of the event codes.
#pragma once

#include <cstdint>

namespace ivrel {

struct ErrorRow {
    uint32_t code;            // full code, severity included
    const char *name;         // e.g. "AO_NO_OBJECT"
    const char *description;  // name, two tabs, explanation (label and \x04 mark where a parameter belongs)
};

// The row answering for the code's event number (low 16 bits); the first row
// of that number wins.  nullptr when the table has no row for it.
const ErrorRow *error_row(uint32_t code) noexcept;

// All rows, in ascending order of event number, and their count.
const ErrorRow *error_rows(int *count) noexcept;

}  // namespace ivrel
