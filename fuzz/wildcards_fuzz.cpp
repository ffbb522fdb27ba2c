// Name patterns (ivrel_string.h): strmatch, StringCompare, strmkwildcard,
// strchkwildcard, strsubwildcard and strparsecmp.
//
// Properties:
// - strmatch gives, for every text, pattern and flag set, the answer of a
//   plain recursive matcher written here from the rules of the header and
//   the matcher's description ('?' one character, '*' any run and, behind a
//   star, the '?' and '*' that follow it, '\' escapes, the five flags);
// - a pattern made by strmkwildcard matches its text and no other;
// - StringCompare is strmatch, the case-blind or the exact comparison by mode;
// - strchkwildcard tells whether a text holds '?', '*', '\' or an apostrophe;
// - translating a pattern into another syntax and back (strsubwildcard)
//   keeps what it matches, and every quote character comes out doubled;
// - strparsecmp gives the answer of a one-pass shape matcher written here.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ivrel_string.h"

namespace {

constexpr size_t kMaxLength = 256;  // texts and patterns are cut to this

// The matcher as described: a recursive walk of the pattern, in the manner
// of the classic fnmatch; the star tries each place of the text where the
// pattern character after it (and its group of '?' and '*') stands.  Results
// of the recursion are remembered per (pattern place, text place, period
// flag), which keeps patterns with many stars fast without changing answers.
class ReferenceMatcher {
public:
    ReferenceMatcher(const std::string &text, const std::string &pattern, int32_t flags)
        : text_(text), pattern_(pattern), flags_(flags), memo_((pattern.size() + 1) * (text.size() + 1) * 2, kUnknown)
    {
    }

    bool match() { return walk(0, 0, flags_); }

private:
    static constexpr signed char kUnknown = -1;

    unsigned char t(size_t i) const { return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0; }
    unsigned char p(size_t i) const { return i < pattern_.size() ? static_cast<unsigned char>(pattern_[i]) : 0; }
    unsigned char fold(unsigned char c) const
    {
        return (flags_ & STRMATCH_CASEFOLD) ? static_cast<unsigned char>(std::tolower(c)) : c;
    }
    bool leading(size_t n, int32_t flags) const { return n == 0 || ((flags & STRMATCH_PATHNAME) && t(n - 1) == '/'); }

    bool walk(size_t pi, size_t ni, int32_t flags)
    {
        signed char &known = memo_[((pi * (text_.size() + 1)) + ni) * 2 + ((flags & STRMATCH_PERIOD) ? 1 : 0)];
        if (known == kUnknown)
            known = walk_uncached(pi, ni, flags) ? 1 : 0;
        return known == 1;
    }

    bool walk_uncached(size_t pi, size_t ni, int32_t flags)
    {
        for (;;) {
            unsigned char c = p(pi++);
            if (c == '\0')
                return t(ni) == '\0' || ((flags & STRMATCH_LEADING_DIR) && t(ni) == '/');
            c = fold(c);
            switch (c) {
            case '?':
                if (t(ni) == '\0')
                    return false;
                if ((flags & STRMATCH_PATHNAME) && t(ni) == '/')
                    return false;
                if ((flags & STRMATCH_PERIOD) && t(ni) == '.' && leading(ni, flags))
                    return false;
                break;
            case '*': {
                if ((flags & STRMATCH_PERIOD) && t(ni) == '.' && leading(ni, flags))
                    return false;
                for (c = p(pi++); c == '?' || c == '*'; c = p(pi++)) {
                    if ((flags & STRMATCH_PATHNAME) && t(ni) == '/')
                        return false;
                    if (c == '?') {
                        if (t(ni) == '\0')
                            return false;
                        ++ni;
                    }
                }
                if (c == '\0')
                    return true;
                unsigned char c1 = (!(flags & STRMATCH_NOESCAPE) && c == '\\') ? p(pi) : c;
                c1 = fold(c1);
                --pi;  // the rest of the pattern starts at c
                for (; t(ni) != '\0'; ++ni)
                    if ((c == '[' || fold(t(ni)) == c1) && walk(pi, ni, flags & ~STRMATCH_PERIOD))
                        return true;
                return false;
            }
            case '\\':
                if (!(flags & STRMATCH_NOESCAPE)) {
                    c = p(pi++);
                    if (c == '\0')
                        return false;
                    c = fold(c);
                }
                [[fallthrough]];
            default:
                if (fold(t(ni)) != c)
                    return false;
                break;
            }
            ++ni;
        }
    }

    const std::string &text_;
    const std::string &pattern_;
    int32_t flags_;
    std::vector<signed char> memo_;
};

// The shape matcher as described: one pass, no backtracking.
bool in_class(char letter, unsigned char c)
{
    switch (letter) {
    case 'a': return std::isprint(c);
    case 'd': return std::isdigit(c);
    case 'h': return std::isxdigit(c);
    case 'l': return std::isalpha(c);
    case 'n': return std::ispunct(c);
    case 'x': return !std::isprint(c);
    default: return false;
    }
}

bool is_class(char letter) { return letter && std::strchr("adhlnx", letter); }

int reference_parsecmp(const std::string &text, const std::string &shape)
{
    size_t ti = 0, si = 0;
    auto tc = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    auto sc = [&](size_t i) { return i < shape.size() ? shape[i] : '\0'; };
    for (;;) {
        if (sc(si) == '%') {
            size_t q = si + 1;
            char count = '1';  // '1' one NOT of the class, 'n' exactly n, '+', '*'
            unsigned long long n = 0;
            if (std::isdigit(static_cast<unsigned char>(sc(q)))) {
                count = 'n';
                for (; std::isdigit(static_cast<unsigned char>(sc(q))); ++q)
                    n = n > text.size() ? n : n * 10 + static_cast<unsigned>(sc(q) - '0');
            } else if (sc(q) == '+' || sc(q) == '*') {
                count = sc(q++);
            }
            if (is_class(sc(q))) {
                const char letter = sc(q);
                si = q + 1;
                if (count == '1') {
                    if (tc(ti) == '\0' || in_class(letter, tc(ti)))
                        return 1;
                    ++ti;
                } else if (count == 'n') {
                    for (unsigned long long i = 0; i < n; ++i, ++ti)
                        if (tc(ti) == '\0' || !in_class(letter, tc(ti)))
                            return 1;
                } else {
                    const size_t start = ti;
                    while (tc(ti) != '\0' && in_class(letter, tc(ti)))
                        ++ti;
                    if (count == '+' && ti == start)
                        return 1;
                }
                continue;
            }
        }
        if (sc(si) == '\0')
            return tc(ti) == '\0' ? 0 : 1;
        if (static_cast<unsigned char>(sc(si)) != tc(ti))
            return 1;
        ++si;
        ++ti;
    }
}

std::string cut(std::string text)
{
    if (text.size() > kMaxLength)
        text.resize(kMaxLength);
    return text;
}

int32_t reference_strmatch(const std::string &text, const std::string &pattern, int32_t flags)
{
    return ReferenceMatcher(text, pattern, flags).match() ? 0 : 1;
}

void check_strmatch(const std::string &text, const std::string &pattern, int32_t flags)
{
    const int32_t got = strmatch(text.c_str(), pattern.c_str(), flags);
    const int32_t want = reference_strmatch(text, pattern, flags);
    FUZZ_CHECK(got == want, "strmatch(" + fuzz::show(text) + ", " + fuzz::show(pattern) + ", " + std::to_string(flags) +
                                ") = " + std::to_string(got) + ", expected " + std::to_string(want));
}

void check_mkwildcard(const std::string &text, const std::string &other)
{
    char *pattern = strmkwildcard(text.c_str());
    FUZZ_CHECK(pattern != nullptr, fuzz::show(text));
    FUZZ_CHECK(strmatch(text.c_str(), pattern, 0) == 0, fuzz::show(text) + " ~ " + fuzz::show(pattern));
    FUZZ_CHECK((strmatch(other.c_str(), pattern, 0) == 0) == (other == text),
               fuzz::show(other) + " ~ " + fuzz::show(pattern));
    std::free(pattern);
}

int sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

void check_compare(const std::string &text, const std::string &second, int32_t mode)
{
    const int32_t got = StringCompare(text.c_str(), second.c_str(), mode);
    if (mode & STRCMP_PATTERN)
        FUZZ_CHECK(got == strmatch(text.c_str(), second.c_str(), 0), fuzz::show(text) + " " + fuzz::show(second));
    else if (mode & STRCMP_IGNORE_CASE)
        FUZZ_CHECK(got == strcasecompare(text.c_str(), second.c_str()), fuzz::show(text) + " " + fuzz::show(second));
    else
        FUZZ_CHECK(got == sign(std::strcmp(text.c_str(), second.c_str())), fuzz::show(text) + " " + fuzz::show(second));
    FUZZ_CHECK(StringCompare(nullptr, "*", mode) == 0 && StringCompare(text.c_str(), nullptr, mode) == -999, "");
}

void check_chkwildcard(const std::string &text)
{
    const bool special = text.find_first_of("?*\\'") != std::string::npos;
    FUZZ_CHECK((strchkwildcard(text.c_str()) != 0) == special, fuzz::show(text));
}

size_t count_of(const std::string &text, char c)
{
    size_t n = 0;
    for (char x : text)
        n += x == c;
    return n;
}

// Into another syntax and back: the same texts match.  The quote character
// (none here) would be doubled on each way.
void check_translation(const std::string &pattern, const std::string &probe, char escape)
{
    char *other = strsubwildcard(pattern.c_str(), '_', '%', escape, '\0', 0);
    FUZZ_CHECK(other != nullptr, fuzz::show(pattern));
    char *back = strsubwildcard(other, '_', '%', escape, '\0', 1);
    FUZZ_CHECK(back != nullptr, fuzz::show(other));
    for (const std::string *text : {&probe, &pattern}) {
        const int32_t before = strmatch(text->c_str(), pattern.c_str(), 0);
        const int32_t after = strmatch(text->c_str(), back, 0);
        FUZZ_CHECK(before == after, "text " + fuzz::show(*text) + ": " + fuzz::show(pattern) + " -> " +
                                        fuzz::show(other) + " -> " + fuzz::show(back));
    }
    std::free(back);
    std::free(other);
}

void check_quotes(const std::string &text, char single, char run, char escape, int32_t direction)
{
    const char quote = '\'';
    char *translated = strsubwildcard(text.c_str(), single, run, escape, quote, direction);
    FUZZ_CHECK(translated != nullptr, fuzz::show(text));
    const bool quoteIsSyntax =
        quote == single || quote == run || quote == escape || std::strchr("?*\\", quote) != nullptr;
    if (!quoteIsSyntax)
        FUZZ_CHECK(count_of(translated, quote) == 2 * count_of(text, quote),
                   fuzz::show(text) + " -> " + fuzz::show(translated));
    std::free(translated);
}

void check_parsecmp(const std::string &text, const std::string &shape)
{
    const int32_t got = strparsecmp(text.c_str(), shape.c_str());
    const int32_t want = reference_parsecmp(text, shape);
    FUZZ_CHECK(got == want, "strparsecmp(" + fuzz::show(text) + ", " + fuzz::show(shape) +
                                ") = " + std::to_string(got) + ", expected " + std::to_string(want));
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
    const int32_t flags = input.option() & 31;
    const uint8_t mode = input.option();
    const char single = static_cast<char>(input.option());
    const char run = static_cast<char>(input.option());
    const char escape = static_cast<char>(input.option());
    const std::string text = cut(input.text());
    const std::string pattern = cut(input.text());
    const std::string other = cut(input.text());

    check_strmatch(text, pattern, flags);
    check_strmatch(text, pattern, 0);
    check_strmatch(other, pattern, flags ^ STRMATCH_PATHNAME);
    check_mkwildcard(text, other);
    check_compare(text, pattern, mode & 3);
    check_chkwildcard(pattern);
    check_translation(pattern, text, '\\');
    check_translation(pattern, text, '[');
    check_quotes(pattern, single ? single : '_', run ? run : '%', escape, mode & 4 ? 1 : 0);
    check_parsecmp(text, pattern);
    check_parsecmp(other, pattern);
    return 0;
}
