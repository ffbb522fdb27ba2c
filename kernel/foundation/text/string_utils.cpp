// Text utilities: copying, joining, cutting, case-folding and comparing the
// kernel's heap texts.  Every text returned here is malloc'ed for the caller.
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "objects/report.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Reports name the routine's own source ("strclone", "strsave", ...).
using ivrel::report;

// Builds, edits and compares NUL-ended texts. The copying routines measure first, allocate one
// block of the exact size and then fill it, so the measuring and the filling must agree. NULL
// mostly counts as an empty text through length_of, while strcut and strsubstitute refuse it as
// the text to work on. strtail and strcharsubstitute change the caller's text in place, and
// strappend takes its text over and may replace the block. Failed allocations are reported under a
// routine name and give NULL.
bool is_white(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

size_t length_of(const char *text) { return text ? std::strlen(text) : 0; }

// New text made of the given pieces (NULL pieces count as empty).
char *join(const char *source, int line, const char *const *pieces, size_t count)
{
    // Starts at 1 for the closing NUL, so even a join of nothing but NULL pieces yields a valid
    // empty text.
    size_t total = 1;
    for (size_t i = 0; i < count; ++i)
        total += length_of(pieces[i]);
    char *result = static_cast<char *>(std::malloc(total));
    if (!result) {
        report(AO_NO_MEMORY, source, line);
        return nullptr;
    }
    char *out = result;
    for (size_t i = 0; i < count; ++i) {
        size_t n = length_of(pieces[i]);
        if (n)
            std::memcpy(out, pieces[i], n);
        out += n;
    }
    *out = '\0';
    return result;
}

// New copy of text with every byte mapped through map.
char *mapped_copy(const char *source, int line, const char *text, int (*map)(int))
{
    size_t n = length_of(text);
    char *result = static_cast<char *>(std::malloc(n + 1));
    if (!result) {
        report(AO_NO_MEMORY, source, line);
        return nullptr;
    }
    // The cast matters where char is signed: tolower and toupper are undefined for negative values
    // other than EOF.
    for (size_t i = 0; i < n; ++i)
        result[i] = static_cast<char>(map(static_cast<unsigned char>(text[i])));
    result[n] = '\0';
    return result;
}

// Case-folding for strcasecompare: 'A'..'Z' and 0xC1..0xDA go 0x20 higher.
constexpr unsigned char fold(unsigned char c)
{
    // The result does not depend on the locale, unlike that of strlowercase and strupcase. No byte
    // other than 0 folds to 0, which strcasecompare needs to find the end.
    return ((c >= 0x41 && c <= 0x5A) || (c >= 0xC1 && c <= 0xDA)) ? static_cast<unsigned char>(c + 0x20) : c;
}

// strcmp promises only the sign of its result, so callers get a fixed -1, 0 or 1.
int32_t sign_of(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

constexpr int kAppendSlack = 10;  // bytes strappend keeps free behind a text
constexpr int kTabWidth = 8;      // tab stops of StrSave

}  // namespace

extern "C" {

// NULL gives a new empty text, so a NULL result means only that memory ran out.
IVREL_API char *strclone(const char *text) noexcept
{
    const char *pieces[] = {text};
    return join("strclone", __LINE__, pieces, 1);
}

// Takes over text, which must be malloc'ed or NULL: callers go on with the returned pointer only.
// When no block can be had, text is freed and NULL returned. A capacity of 10 or less marks a
// block not grown here; a larger one must be the block's true size, since the append in place
// relies on it.
IVREL_API char *strappend(char *text, const char *add, int32_t *capacity) noexcept
{
    if (!capacity) {
        report(AO_WRONG_ARGUMENTS, "strappend", __LINE__, "strappend");
        return text;
    }
    const size_t slack = kAppendSlack;
    const size_t limit = INT32_MAX;
    const size_t textLength = length_of(text);
    const size_t need = textLength + length_of(add);
    const bool grownBefore = text && *capacity > kAppendSlack;
    // The order of the tests matters: the subtraction is reached only for a capacity above the
    // slack, so it cannot wrap below zero.
    if (!grownBefore || need >= static_cast<size_t>(*capacity) - slack) {
        // A text not grown by us gets need + slack; a grown one doubles its
        // block until need fits with the slack kept.  0: beyond the 32-bit count.
        size_t newCapacity = 0;
        // "abc" plus "de" at capacity 0 needs 5 bytes and gets 15. One more character makes 6,
        // which is not below 15 - 10, so the block doubles to 30.
        if (!grownBefore) {
            if (need <= limit - slack)
                newCapacity = need + slack;
        } else {
            size_t c = static_cast<size_t>(*capacity);
            // Doubling stops before it would pass INT32_MAX; a text that still needs more room
            // gets the limit itself, if it fits there with the slack.
            while (need >= c - slack && c <= limit / 2)
                c *= 2;
            if (need < c - slack)
                newCapacity = c;
            else if (need < limit - slack)
                newCapacity = limit;
        }
        char *grown = newCapacity ? static_cast<char *>(std::malloc(newCapacity)) : nullptr;
        if (!grown) {
            report(AO_NO_MEMORY, "strappend", __LINE__);
            std::free(text);
            return nullptr;
        }
        // add may lie inside the old block: fill the new one before freeing.
        if (textLength)
            std::memcpy(grown, text, textLength);
        if (need > textLength)
            std::memcpy(grown + textLength, add, need - textLength);
        grown[need] = '\0';
        std::free(text);
        *capacity = static_cast<int32_t>(newCapacity);
        return grown;
    }
    // add may be a tail of text: its bytes end where the copy begins, and both lengths were taken
    // before the old NUL is overwritten.
    if (need > textLength)
        std::memcpy(text + textLength, add, need - textLength);
    text[need] = '\0';
    return text;
}

IVREL_API char *strconcat(const char *first, const char *second) noexcept
{
    const char *pieces[] = {first, second};
    return join("strconcat", __LINE__, pieces, 2);
}

IVREL_API char *strconcat3(const char *first, const char *second, const char *third) noexcept
{
    const char *pieces[] = {first, second, third};
    return join("strconcat3", __LINE__, pieces, 3);
}

// Gives the part between two markers, where a NULL or empty marker stands for that end of the
// text. A marker that is not found gives NULL, and so does an empty part. With both flags, "a=[ x
// ]" cut from "[" to "]" gives "x".
IVREL_API char *strcut(const char *text, const char *start, const char *end, int32_t flags) noexcept
{
    if (!text) {
        report(AO_WRONG_ARGUMENTS, "strcut", __LINE__, "strcut");
        return nullptr;
    }
    const char *from = text;
    if (start && *start) {
        from = std::strstr(text, start);
        if (!from)
            return nullptr;
        from += std::strlen(start);
    }
    const char *to;
    if (end && *end) {
        // The search starts behind the start marker, so an earlier end marker is ignored and equal
        // markers work as a pair.
        to = std::strstr(from, end);
        if (!to)
            return nullptr;
    } else {
        to = from + std::strlen(from);
    }
    // Both trims stop where from and to meet, so a part of nothing but white space ends up empty
    // and gives NULL.
    if (flags & STRCUT_SKIP_LEADING)
        while (from < to && is_white(static_cast<unsigned char>(*from)))
            ++from;
    if (flags & STRCUT_DROP_TRAILING)
        while (to > from && is_white(static_cast<unsigned char>(to[-1])))
            --to;
    if (from == to)
        return nullptr;
    size_t n = static_cast<size_t>(to - from);
    char *result = static_cast<char *>(std::malloc(n + 1));
    if (!result) {
        report(AO_NO_MEMORY, "strcut", __LINE__);
        return nullptr;
    }
    std::memcpy(result, from, n);
    result[n] = '\0';
    return result;
}

// Trims fewer characters than is_white knows: "a\r\n" becomes "a\r", as a carriage return stops
// it.
IVREL_API void strtail(char *text) noexcept
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n'))
        --n;
    text[n] = '\0';
}

IVREL_API char *strlowercase(const char *text) noexcept
{
    return mapped_copy("strlower", __LINE__, text, [](int c) { return std::tolower(c); });
}

IVREL_API char *strupcase(const char *text) noexcept
{
    return mapped_copy("strupcase", __LINE__, text, [](int c) { return std::toupper(c); });
}

// NULL also means that nothing was found, so the caller must keep the original text for that case.
// Matches are taken from left to right without overlap, and inserted replacements are not searched
// again.
IVREL_API char *strsubstitute(const char *text, const char *search, const char *replacement) noexcept
{
    if (!text || !*text || !search || !*search)
        return nullptr;
    size_t searchLength = std::strlen(search);
    size_t replacementLength = length_of(replacement);
    size_t count = 0;
    for (const char *p = std::strstr(text, search); p; p = std::strstr(p + searchLength, search))
        ++count;
    if (count == 0)
        return nullptr;
    size_t textLength = std::strlen(text);
    // Subtracting first cannot wrap, as the matches lie within the text. Replacing "," by "; " in
    // "a,b,c" needs 5 - 2 + 4 + 1 = 8 bytes.
    size_t total = textLength - searchLength * count + replacementLength * count + 1;
    char *result = static_cast<char *>(std::malloc(total));
    if (!result) {
        report(AO_NO_MEMORY, "strsubstitute", __LINE__);
        return nullptr;
    }
    char *out = result;
    const char *rest = text;
    // Must step exactly as the counting loop did, by the full search length, since the block was
    // sized from that count.
    for (const char *p = std::strstr(rest, search); p; p = std::strstr(rest, search)) {
        std::memcpy(out, rest, static_cast<size_t>(p - rest));
        out += p - rest;
        if (replacementLength)
            std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        rest = p + searchLength;
    }
    std::strcpy(out, rest);
    return result;
}

// Returns the pointer it was given, not a new text, so there is nothing extra to free.
IVREL_API char *strcharsubstitute(char *text, char from, char to) noexcept
{
    if (!text || from == '\0' || from == to)
        return text;
    for (char *p = text; *p; ++p)
        if (*p == from)
            *p = to;
    return text;
}

// NULL sorts before any text, even an empty one, and two NULLs are equal. Otherwise the result is
// the difference of the first folded bytes that differ, not just a sign: "a" against "C" gives
// 0x61 - 0x63 = -2.
IVREL_API int32_t strcasecompare(const char *first, const char *second) noexcept
{
    if (!first)
        return second ? -1 : 0;
    if (!second)
        return 1;
    const unsigned char *a = reinterpret_cast<const unsigned char *>(first);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(second);
    for (;; ++a, ++b) {
        unsigned char fa = fold(*a);
        unsigned char fb = fold(*b);
        if (fa != fb)
            return static_cast<int32_t>(fa) - static_cast<int32_t>(fb);
        if (!*a)
            return 0;
    }
}

// Case counts here. The length fields are not consulted, so the comparison ends at the first NUL.
IVREL_API int32_t StrCompare(const CountedText *first, const CountedText *second) noexcept
{
    // A missing counted text compares as an empty text.
    const char *a = first ? first->text : "";
    const char *b = second ? second->text : "";
    return sign_of(std::strcmp(a, b));
}

// A length of 1 or more caps the bytes read, and anything lower takes the whole text. Trimming
// follows the cut: "ab  cd" with length 4 and trailing trim saves "ab". NULL saves an empty text,
// which the quote flag still turns into two quotes.
IVREL_API CountedText *StrSave(const char *text, int32_t length, int32_t flags) noexcept
{
    const char *from = text ? text : "";
    const char *to =
        text ? from + (length >= 1 ? strnlen(from, static_cast<size_t>(length)) : std::strlen(from)) : from;
    if (text && (flags & STRSAVE_SKIP_LEADING))
        while (from < to && is_white(static_cast<unsigned char>(*from)))
            ++from;
    if (text && (flags & STRSAVE_DROP_TRAILING))
        while (to > from && is_white(static_cast<unsigned char>(to[-1])))
            --to;

    // Size of the saved bytes: TABs grow to the next tab stop under flag 4.
    const bool expand = text && (flags & STRSAVE_EXPAND_TABS);
    const bool quote = (flags & STRSAVE_QUOTE) != 0;
    size_t bytes = 0;
    size_t column = 0;
    for (const char *p = from; p < to; ++p) {
        size_t width = 1;
        // A TAB at column 3 becomes 5 blanks, one at column 8 a full 8. So "a\tb" takes 1 + 7 + 1
        // = 9 bytes. Columns count from the trimmed start and leave out the opening quote.
        if (expand && *p == '\t')
            width = kTabWidth - column % kTabWidth;
        bytes += width;
        column = (*p == '\n' || *p == '\r') ? 0 : column + width;
    }
    if (quote)
        bytes += 2;
    CountedText *saved = nullptr;
    // A size beyond the 32-bit length field skips the allocation and is reported like a lack of
    // memory.
    if (bytes <= static_cast<size_t>(INT32_MAX))
        saved = static_cast<CountedText *>(std::malloc(offsetof(CountedText, text) + bytes + 1));
    if (!saved) {
        report(AO_NO_MEMORY, "strsave", __LINE__);
        return nullptr;
    }
    // The stored length includes the quotes but not the closing NUL.
    saved->length = static_cast<int32_t>(bytes);
    char *out = saved->text;
    if (quote)
        *out++ = '"';
    // Column handling has to mirror the measuring pass, or the text would outgrow its block.
    column = 0;
    for (const char *p = from; p < to; ++p) {
        if (expand && *p == '\t') {
            size_t width = kTabWidth - column % kTabWidth;
            std::memset(out, ' ', width);
            out += width;
            column += width;
        } else {
            *out++ = *p;
            column = (*p == '\n' || *p == '\r') ? 0 : column + 1;
        }
    }
    if (quote)
        *out++ = '"';
    *out = '\0';
    return saved;
}

IVREL_API uint32_t htoi(const char *text) noexcept
{
    uint32_t value = 0;
    if (!text)
        return 0;
    for (const char *p = text; *p; ++p) {
        uint32_t digit = 0;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<uint32_t>(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            digit = static_cast<uint32_t>(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            digit = static_cast<uint32_t>(*p - 'A' + 10);
        // Any other character counts as digit 0 and still shifts: "0x1F" gives 0x1F, but "1x2"
        // gives 0x102. Beyond eight characters the leading digits drop out at the top, so
        // "123456789" gives 0x23456789.
        value = (value << 4) + digit;
    }
    return value;
}

IVREL_API uint32_t htol(const char *text) noexcept { return htoi(text); }

}  // extern "C"
