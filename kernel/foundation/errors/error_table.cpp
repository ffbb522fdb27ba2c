// The error table, built from one list of rows (error_table.inc) that feeds
// every lookup: the names and descriptions, and the message table of the
// event log.
#include "foundation/errors/error_table.h"

#include "ivrel_error_codes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ivrel {

namespace {

#define ERR_ROW(name, explanation) ErrorRow{name, #name, #name "\t\t" explanation},
constexpr ErrorRow kRows[] = {
#include "error_table.inc"
};
#undef ERR_ROW

constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

constexpr bool rows_sorted()
{
    for (int i = 1; i < kRowCount; ++i)
        if ((kRows[i - 1].code & 0xffffu) > (kRows[i].code & 0xffffu))
            return false;
    return true;
}
static_assert(rows_sorted(), "error table rows must ascend by event number");

// The lines every message ends with: where and by whom the event was reported.
constexpr const char *kMessageTrailer =
    "%n%nFile:%t%t%1%nVersion of file:%t%2%nLine in file:%t%3%nProgram:%t%t%5%nVersion of program:%t%6%n";

// Appends text in message-table notation: tabs become "%t", '%' becomes "%%".
void append_escaped(std::string &out, const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\t')
            out += "%t";
        else if (text[i] == '%')
            out += "%%";
        else
            out += text[i];
    }
}

}  // namespace

const ErrorRow *error_row(uint32_t code) noexcept
{
    const uint32_t number = code & 0xffffu;
    const ErrorRow *end = kRows + kRowCount;
    const ErrorRow *it =
        std::lower_bound(kRows, end, number, [](const ErrorRow &row, uint32_t n) { return (row.code & 0xffffu) < n; });
    if (it == end || (it->code & 0xffffu) != number)
        return nullptr;
    return it;
}

const ErrorRow *error_rows(int *count) noexcept
{
    if (count)
        *count = kRowCount;
    return kRows;
}

std::string event_message_template(uint32_t code)
{
    // A message table holds each message under its full code.
    const ErrorRow *row = error_row(code);
    while (row && row < kRows + kRowCount && (row->code & 0xffffu) == (code & 0xffffu) && row->code != code)
        ++row;
    std::string entry;
    if (!row || row == kRows + kRowCount || row->code != code) {
        char head[64];
        std::snprintf(head, sizeof head, "Event 0x%08x%%n%%nParameter:%%t%%4", code);
        entry = head;
        entry += kMessageTrailer;
        return entry;
    }
    // Description: name, two tabs, explanation; then, where the event has a
    // parameter, a tab, the label, the mark and what may follow the mark.
    const char *text = row->description + std::strlen(row->name) + 2;
    const char *mark = std::strchr(text, kParameterMark);
    const char *labelTab =
        mark ? static_cast<const char *>(std::memchr(text, '\t', static_cast<size_t>(mark - text))) : nullptr;
    entry = row->name;
    entry += "%n%n";
    if (!mark) {
        append_escaped(entry, text, std::strlen(text));
    } else {
        const char *explanationEnd = labelTab ? labelTab : mark;
        append_escaped(entry, text, static_cast<size_t>(explanationEnd - text));
        entry += "%n%n";
        const char *label = labelTab ? labelTab + 1 : mark;
        append_escaped(entry, label, static_cast<size_t>(mark - label));
        if (mark > label && mark[-1] == ':')
            entry += "%t";
        entry += "%4";
        append_escaped(entry, mark + 1, std::strlen(mark + 1));
    }
    entry += kMessageTrailer;
    return entry;
}

std::string format_event_message(const std::string &entry, const char *const inserts[6])
{
    std::string out;
    out.reserve(entry.size() + 256);
    for (size_t i = 0; i < entry.size(); ++i) {
        char c = entry[i];
        if (c != '%' || i + 1 == entry.size()) {
            out += c;
            continue;
        }
        char next = entry[++i];
        if (next == 'n')
            out += '\n';
        else if (next == 't')
            out += '\t';
        else if (next >= '1' && next <= '6') {
            const char *insert = inserts ? inserts[next - '1'] : nullptr;
            if (insert)
                out += insert;
        } else
            out += next;  // "%%" and any other escaped character
    }
    return out;
}

}  // namespace ivrel
