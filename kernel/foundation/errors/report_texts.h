// The texts of a report as the error facility receives and keeps them: a
// report passes them on to the sinks when it is written, and the facility
// keeps those of the last report of a run for the run's summary.  Every
// report passes here, most of them in runs that are not written: what is
// kept is copied only where it changed, and measured only where its length
// is not known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ivrel::report_texts {

inline constexpr size_t kUnknownLength = SIZE_MAX;

// A text handed to a report: its characters (nullptr for none), its length
// when the reporter knows it, and whether it lasts as long as the library
// (__FILE__, the revision), so that a copy of it need not be made again.
struct ReportText {
    const char *text = nullptr;
    size_t length = kUnknownLength;
    bool lasting = false;
};

// Copies at most `limit` characters of the text into `dst` (of size
// limit + 1; nullptr copied as ""), measuring it only when its length is not
// known.
inline void copy_cut(char *dst, const ReportText &from, size_t limit) noexcept
{
    const char *src = from.text ? from.text : "";
    size_t n = from.text && from.length != kUnknownLength ? from.length : std::strlen(src);
    if (n > limit)
        n = limit;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// A copy of a report's text, cut to its buffer: not made again where the
// buffer already holds the same lasting text.
template <size_t N>
struct KeptText {
    char text[N] = {0};
    const char *origin = nullptr;  // the lasting text copied, else nullptr

    void keep(const ReportText &from) noexcept
    {
        if (from.lasting && from.text == origin)
            return;
        copy_cut(text, from, N - 1);
        origin = from.lasting ? from.text : nullptr;
    }
};

// The line number as "%d" writes it, without the formatter.  `text` has room
// for any int32_t (11 characters and the end).
inline void decimal_text(int32_t value, char *text) noexcept
{
    char digits[12];
    int count = 0;
    // The magnitude, also of INT32_MIN.
    uint32_t rest = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (value < 0)
        *text++ = '-';
    while (count > 0)
        *text++ = digits[--count];
    *text = '\0';
}

// The line of a report: a text, or a number (ERR_Put), written out only
// where it is needed.
struct ReportLine {
    const char *text = nullptr;  // the text, when not numbered
    int32_t number = 0;
    bool numbered = false;

    // The text; a number written into `buffer` (of 12 characters or more).
    const char *text_in(char *buffer) const noexcept
    {
        if (!numbered)
            return text;
        decimal_text(number, buffer);
        return buffer;
    }
};

// The kept line: written out again only when the number changed.
struct KeptLine {
    KeptText<128> kept;
    int32_t number = 0;
    bool numbered = false;

    void keep(const ReportLine &from) noexcept
    {
        if (!from.numbered) {
            kept.keep({from.text});
            numbered = false;
            return;
        }
        if (numbered && number == from.number)
            return;
        decimal_text(from.number, kept.text);
        kept.origin = nullptr;
        number = from.number;
        numbered = true;
    }
    const char *text() const noexcept { return kept.text; }
};

}  // namespace ivrel::report_texts
