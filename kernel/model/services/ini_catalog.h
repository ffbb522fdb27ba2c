// Reading one line of the INI catalog: what kind of line it is and the texts
// it carries, apart from what the loader (AC_LoadInitFile) builds of them.
//
// The rules of a line, as the catalog's writers rely on them:
//   - a double quote toggles the quoted state, which starts unquoted at the
//     beginning of the line; inside quotes ';', '[', ']' and '=' are ordinary;
//   - the first ';' outside quotes ends the line;
//   - a line that holds, outside quotes, a '[' and later a ']' is a section
//     header, delimited by the last '[' and the last ']' after some '['
//     ("KEY = [x]" is a header);
//   - any other line with an '=' outside quotes is a key line: key and value
//     trimmed, one leading and one trailing double quote taken off the value,
//     then a trailing "readonly" and before it a data-type word;
//   - any other line is an element of a '[LIST]' section.
// Blanks are space, tab, newline, vertical tab, form feed and carriage return.
#pragma once

#include <string>
#include <string_view>

#include "ivrel_datatypes.h"

namespace ivrel::ini {

enum class LineKind {
    Ignored,  // empty or comment only, or a header too short to name a section
    Header,
    Key,
    Other,  // neither header nor key line: a list element in a '[LIST]' section
};

// The section words, compared ignoring case; None for any other first word.
enum class Section { None, Ivrel, Service, List };

struct CatalogLine {
    LineKind kind = LineKind::Ignored;

    // Header: the section its first word names, and the rest of the header
    // (one enclosing pair of double quotes taken off); empty when there is
    // no rest.
    Section section = Section::None;
    std::string name;

    // Key line: the key (quotes kept), the value, whether the value ended in
    // the read-only word and its data type (DT_STRING unless a type word
    // before the read-only word named another).
    std::string key;
    std::string value;
    bool readOnly = false;
    DataType type = DT_STRING;

    // Other line: the text from its first non-blank character to its end,
    // without the newline and a carriage return before it (other trailing
    // blanks stay); empty when the line holds only blanks.
    std::string element;
};

// One line as the reader gives it (at most 1023 characters, with its newline
// when it ended within them).  Throws std::bad_alloc when memory runs out.
CatalogLine scan_line(std::string_view line);

}  // namespace ivrel::ini
