// The error table, built from one list of rows (error_table.inc) that feeds
// every lookup.
#include "internal/error_table.h"

#include "ivrel_errcodes.h"

#include <algorithm>
#include <array>

namespace ivrel {

namespace {

// The explanation must be a string literal, since it is joined at compile time to the stringized
// name and two tabs.
#define ERR_ROW(name, explanation) ErrorRow{name, #name, #name "\t\t" explanation},
constexpr ErrorRow kRows[] = {
#include "error_table.inc"
};
#undef ERR_ROW

constexpr int kRowCount = static_cast<int>(sizeof kRows / sizeof kRows[0]);

constexpr bool rows_sorted()
{
    // Equal neighbours pass; the binary search in error_row then yields the first of them.
    for (int i = 1; i < kRowCount; ++i)
        if ((kRows[i - 1].code & 0xffffu) > (kRows[i].code & 0xffffu)) return false;
    return true;
}
static_assert(rows_sorted(), "error table rows must ascend by event number");

}  // namespace

const ErrorRow *error_row(uint32_t code) noexcept
{
    // The upper 16 bits are ignored, so 0xC0000005 and 0x80000005 find the same row.
    const uint32_t number = code & 0xffffu;
    const ErrorRow *end = kRows + kRowCount;
    const ErrorRow *it = std::lower_bound(kRows, end, number,
                                          [](const ErrorRow &row, uint32_t n) { return (row.code & 0xffffu) < n; });
    // For a number without a row, the search stops at the next larger one or at the end.
    if (it == end || (it->code & 0xffffu) != number) return nullptr;
    return it;
}

const ErrorRow *error_rows(int *count) noexcept
{
    if (count) *count = kRowCount;
    return kRows;
}

}  // namespace ivrel
