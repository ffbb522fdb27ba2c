// Text utilities (ivrel_string.h): cutting, substituting, saving, comparing,
// appending and hexadecimal reading.
//
// Each routine is compared with a version written here from its
// description: strcut (markers, white space flags, no text for an empty
// cut), strsubstitute (non-overlapping occurrences from the left), StrSave
// (length, flags, tabs to the next stop of 8), strcasecompare (the folding
// table), htoi (the last eight digits, other characters 0), strtail, and
// strappend, whose text is always the pieces appended so far with its slack
// of 10 bytes behind it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ivrel_string.h"

namespace {

// The set is spelled out as blank plus codes 9 to 13, so it does not follow the locale, and a byte
// above 0x7F, even as a negative char, is no white space.
bool white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string show_result(const char *text) { return text ? fuzz::show(text) : std::string("none"); }

// The expected cut is a range [from, to) that the markers and then the flags narrow. For "a<b >c"
// with "<", ">" and both flags, from is 2 and to is 4, then the blank at 3 is dropped and "b" is
// left.
void check_cut(const std::string &text, const std::string &start, const std::string &end, int32_t flags)
{
    char *got = strcut(text.c_str(), start.c_str(), end.c_str(), flags);
    size_t from = 0, to = text.size();
    bool none = false;
    // An empty marker sets no bound, so that side stays at the start or end of the text; a marker
    // that is given but not found means no result.
    if (!start.empty()) {
        const size_t at = text.find(start);
        if (at == std::string::npos)
            none = true;
        else
            from = at + start.size();
    }
    if (!none && !end.empty()) {
        // The search starts behind the start marker, so both markers may be the same text: "|x|"
        // cut with "|" and "|" gives "x".
        const size_t at = text.find(end, from);
        if (at == std::string::npos)
            none = true;
        else
            to = at;
    }
    if (!none) {
        if (flags & STRCUT_SKIP_LEADING)
            while (from < to && white(text[from]))
                ++from;
        if (flags & STRCUT_DROP_TRAILING)
            while (to > from && white(text[to - 1]))
                --to;
        // A cut left empty, such as "<>" between "<" and ">", expects a null pointer just as a
        // missing marker does.
        none = from == to;
    }
    const std::string detail = "strcut(" + fuzz::show(text) + ", " + fuzz::show(start) + ", " + fuzz::show(end) + ", " +
                               std::to_string(flags) + ") = " + show_result(got);
    if (none)
        FUZZ_CHECK(got == nullptr, detail);
    else
        FUZZ_CHECK(got && text.substr(from, to - from) == got, detail);
    // The result belongs to the caller; freeing the null of an empty cut does nothing.
    std::free(got);
}

// Builds the expected text from the stretches between occurrences. In "aaa" with "aa" to "b", the
// match at 0 moves on to 2, where only "a" is left, so the result is "ba" with a count of 1.
void check_substitute(const std::string &text, const std::string &search, const std::string &replacement)
{
    char *got = strsubstitute(text.c_str(), search.c_str(), replacement.c_str());
    std::string want;
    size_t count = 0, at = 0;
    // An empty search text would be found at the same place each time without moving on, and the
    // loop would not end.
    if (!text.empty() && !search.empty()) {
        for (size_t found; (found = text.find(search, at)) != std::string::npos; at = found + search.size(), ++count)
            want += text.substr(at, found - at) + replacement;
        want += text.substr(at);
    }
    const std::string detail = "strsubstitute(" + fuzz::show(text) + ", " + fuzz::show(search) + ", " +
                               fuzz::show(replacement) + ") = " + show_result(got);
    // With nothing replaced the routine must give a null pointer, not a copy; an empty text or
    // search text ends up here too.
    if (count == 0)
        FUZZ_CHECK(got == nullptr, detail);
    else
        FUZZ_CHECK(got && want == got, detail);
    std::free(got);
}

void check_save(const std::string &text, int32_t length, int32_t flags)
{
    CountedText *saved = StrSave(text.c_str(), length, flags);
    FUZZ_CHECK(saved != nullptr, fuzz::show(text));
    // A length below 1 means the whole text, and one beyond the end is cut down to the text's
    // size.
    size_t from = 0, to = length >= 1 ? std::min(text.size(), static_cast<size_t>(length)) : text.size();
    // Trimming works on what the length has left: "ab  cd" with length 3 is "ab " and loses its
    // blank when trailing white space is dropped.
    if (flags & STRSAVE_SKIP_LEADING)
        while (from < to && white(text[from]))
            ++from;
    if (flags & STRSAVE_DROP_TRAILING)
        while (to > from && white(text[to - 1]))
            --to;
    std::string want;
    size_t column = 0;
    for (size_t i = from; i < to; ++i) {
        if ((flags & STRSAVE_EXPAND_TABS) && text[i] == '\t') {
            // Columns count from the first character kept, after the trimming. In "ab\tc" the tab
            // stands at column 2 and becomes 6 blanks; at column 8 it would become 8.
            const size_t width = 8 - column % 8;
            want.append(width, ' ');
            column += width;
        } else {
            want += text[i];
            // Both line end characters restart the tab stops; any other byte counts as one column,
            // also within a multi-byte character.
            column = text[i] == '\n' || text[i] == '\r' ? 0 : column + 1;
        }
    }
    // The quotes go on last, so the opening one does not shift the tab stops, and quotes inside
    // the text stay as they are.
    if (flags & STRSAVE_QUOTE)
        want = "\"" + want + "\"";
    const std::string detail = "StrSave(" + fuzz::show(text) + ", " + std::to_string(length) + ", " +
                               std::to_string(flags) + ") = " + fuzz::show(saved->text);
    FUZZ_CHECK(saved->length == static_cast<int32_t>(want.size()) && want == saved->text, detail);
    std::free(saved);
}

// Two ranges fold by adding 0x20, so 0x41 becomes 0x61 and 0xC1 becomes 0xE1, while 0xC0 and 0xDB
// stay as they are.
unsigned char fold(unsigned char c) { return (c >= 0x41 && c <= 0x5A) || (c >= 0xC1 && c <= 0xDA) ? c + 0x20 : c; }

// The exact difference of the first unequal folded bytes is expected, not just its sign. The end
// of a text reads as 0, so "ab" against "abc" gives 0 - 0x63 = -99.
void check_compare(const std::string &a, const std::string &b)
{
    int want = 0;
    for (size_t i = 0;; ++i) {
        const unsigned char x = i < a.size() ? fold(static_cast<unsigned char>(a[i])) : 0;
        const unsigned char y = i < b.size() ? fold(static_cast<unsigned char>(b[i])) : 0;
        if (x != y) {
            want = x - y;
            break;
        }
        if (!x)
            break;
    }
    FUZZ_CHECK(strcasecompare(a.c_str(), b.c_str()) == want, fuzz::show(a) + " vs " + fuzz::show(b));
    // A null text sorts before a given one, even before an empty one.
    FUZZ_CHECK(strcasecompare(nullptr, a.c_str()) == -1 && strcasecompare(a.c_str(), nullptr) == 1, "");
}

void check_hex(const std::string &text)
{
    uint32_t want = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        // The shift pushes the oldest digit out of the 32 bits, so "123456789" gives 0x23456789,
        // and a character that is no digit still takes a place: "1g2" gives 0x102.
        want = want << 4 | digit;
    }
    FUZZ_CHECK(htoi(text.c_str()) == want && htol(text.c_str()) == want, fuzz::show(text));
}

void check_tail(const std::string &text)
{
    // strtail shortens the text in place, so it works on a copy and the original stays for the
    // comparison.
    std::string buffer = text;
    strtail(buffer.data());
    size_t n = text.size();
    // This set is narrower than white(): a '\r' stops the trimming, so "a\r\n" keeps "a\r".
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\n'))
        --n;
    FUZZ_CHECK(text.substr(0, n) == buffer.c_str(), fuzz::show(text));
}

void check_append(const std::string &pieces)
{
    char *text = nullptr;
    int32_t capacity = 0;
    std::string want;
    size_t at = 0;
    // The <= lets an empty piece through at the end: "a," appends "a" and then "", and an empty
    // input still appends one empty piece.
    while (at <= pieces.size()) {
        size_t end = pieces.find(',', at);
        if (end == std::string::npos)
            end = pieces.size();
        const std::string piece = pieces.substr(at, end - at);
        // The first call starts from a null text with capacity 0; later the returned pointer
        // replaces the old one, and capacity carries over from call to call.
        text = strappend(text, piece.c_str(), &capacity);
        want += piece;
        FUZZ_CHECK(text && want == text, fuzz::show(want));
        FUZZ_CHECK(static_cast<size_t>(capacity) >= want.size() + 10, std::to_string(capacity));
        at = end + 1;
    }
    // A text appended to itself.
    text = strappend(text, text, &capacity);
    // Source and target were the same buffer in this call, so growing it must not lose the text
    // still to be copied.
    FUZZ_CHECK(text && want + want == text, fuzz::show(want));
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const int32_t flags = input.option();
    // The signed byte gives lengths from -128 to 127, so the values below 1 that mean the whole
    // text turn up as well.
    const int32_t length = static_cast<int8_t>(input.option());
    const std::string text = input.text();
    const std::string first = input.text();
    const std::string second = input.text();

    // One option value serves two routines: its low two bits select the strcut flags, its low four
    // those of StrSave. The texts are shared in the same way, first being start marker, search
    // text and the other side of the comparison.
    check_cut(text, first, second, flags & 3);
    check_substitute(text, first, second);
    check_save(text, length, flags & 15);
    check_compare(text, first);
    check_hex(text);
    check_tail(text);
    check_append(text);
    return 0;
}
