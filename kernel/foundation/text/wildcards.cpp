// Name patterns: the kernel's matcher ('?', '*', '\'), the routines that
// build, test and translate patterns, and the shape matcher strparsecmp.
#include "ivrel_error.h"
#include "ivrel_string.h"
#include "objects/report.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

using ivrel::report;

// A wrong argument is reported under the routine's name, as source and as
// parameter.
void report_wrong_arguments(const char *routine, int line) { report(AO_WRONG_ARGUMENTS, routine, line, routine); }

// New heap copy of a built text.
char *heap_copy(const std::string &text, const char *routine, int line)
{
    char *result = static_cast<char *>(std::malloc(text.size() + 1));
    if (!result) {
        report(AO_NO_MEMORY, routine, line);
        return nullptr;
    }
    std::memcpy(result, text.data(), text.size());
    result[text.size()] = '\0';
    return result;
}

// The matcher of strmatch.  A pattern is a first segment and then groups of
// a star, the '?' and '*' right after it (each '?' takes one character; with
// '/' as separator none may stand on a '/') and a further segment.  A segment
// has a fixed length in the text, and whatever follows a star may start
// anywhere behind it, so the earliest place where a
// segment (with the group behind it) fits is always the best one: one
// pass with a search per segment gives the answer of the full backtracking
// walk, without its exponential cost on patterns with many stars.
class Matcher {
public:
    Matcher(const char *text, int32_t flags) : text_(reinterpret_cast<const unsigned char *>(text)), flags_(flags) {}

    bool match(const char *pattern) const
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(pattern);
        size_t t = 0;
        // The first segment sits at the text's start; only it and the first
        // star obey the leading-period rule.
        if (!segment(p, t, has(STRMATCH_PERIOD), &p, &t))
            return false;
        if (*p == '\0')
            return end_fits(t);
        if (has(STRMATCH_PERIOD) && text_[t] == '.' && leading(t))
            return false;
        if (!group_fits(p, t, &t))
            return false;
        p = behind_group(p);
        while (*p != '\0') {
            const unsigned char *segmentEnd = nullptr;
            size_t after = 0;
            size_t next = 0;
            bool found = false;
            for (size_t s = t; text_[s] != '\0' && !found; ++s) {
                if (!segment(p, s, false, &segmentEnd, &after))
                    continue;
                if (*segmentEnd == '\0')
                    found = end_fits(after);
                else
                    found = group_fits(segmentEnd, after, &next);
            }
            if (!found)
                return false;
            if (*segmentEnd == '\0')
                return true;
            p = behind_group(segmentEnd);
            t = next;
        }
        return true;  // a star at the pattern's end takes the rest
    }

private:
    bool has(int32_t flag) const { return (flags_ & flag) != 0; }

    // A '.' here counts as leading: at the text's start, or after a '/'
    // when '/' separates names.
    bool leading(size_t t) const { return t == 0 || (has(STRMATCH_PATHNAME) && text_[t - 1] == '/'); }

    bool end_fits(size_t t) const { return text_[t] == '\0' || (has(STRMATCH_LEADING_DIR) && text_[t] == '/'); }

    bool same(unsigned char patternChar, unsigned char textChar) const
    {
        if (has(STRMATCH_CASEFOLD))
            return std::tolower(patternChar) == std::tolower(textChar);
        return patternChar == textChar;
    }

    // The pattern behind a star and the '?' and '*' right after it.
    static const unsigned char *behind_group(const unsigned char *star)
    {
        do
            ++star;
        while (*star == '*' || *star == '?');
        return star;
    }

    // The '?' and '*' right behind a star, against the text at t:
    // each '?' takes one character, and when '/' separates names a '/' where
    // any of them stands fails.  Gives the text position behind them.
    bool group_fits(const unsigned char *star, size_t t, size_t *after) const
    {
        for (const unsigned char *q = star + 1; *q == '*' || *q == '?'; ++q) {
            if (has(STRMATCH_PATHNAME) && text_[t] == '/')
                return false;
            if (*q == '?') {
                if (text_[t] == '\0')
                    return false;
                ++t;
            }
        }
        *after = t;
        return true;
    }

    // Matches the segment at p (up to an unescaped '*' or the end) against
    // the text at t; gives the segment's end and the text position behind it.
    bool segment(const unsigned char *p, size_t t, bool period, const unsigned char **end, size_t *after) const
    {
        for (;; ++p, ++t) {
            unsigned char pc = *p;
            if (pc == '\0' || pc == '*') {
                *end = p;
                *after = t;
                return true;
            }
            unsigned char tc = text_[t];
            if (tc == '\0')
                return false;
            if (pc == '?') {
                if (has(STRMATCH_PATHNAME) && tc == '/')
                    return false;
                if (period && tc == '.' && leading(t))
                    return false;
                continue;
            }
            if (pc == '\\' && !has(STRMATCH_NOESCAPE)) {
                pc = *++p;
                if (pc == '\0')
                    return false;  // a trailing escape never matches
            }
            if (!same(pc, tc))
                return false;
        }
    }

    const unsigned char *text_;
    int32_t flags_;
};

// Character classes of strparsecmp directives; nullptr for a letter that is
// not a class.
using ClassTest = bool (*)(unsigned char);

ClassTest class_of(char letter)
{
    switch (letter) {
    case 'a': return [](unsigned char c) { return std::isprint(c) != 0; };
    case 'd': return [](unsigned char c) { return std::isdigit(c) != 0; };
    case 'h': return [](unsigned char c) { return std::isxdigit(c) != 0; };
    case 'l': return [](unsigned char c) { return std::isalpha(c) != 0; };
    case 'n': return [](unsigned char c) { return std::ispunct(c) != 0; };
    case 'x': return [](unsigned char c) { return std::isprint(c) == 0; };
    default: return nullptr;
    }
}

// Builds the translation of strsubwildcard.  S1, SR, SE are the source
// syntax's single wildcard, run wildcard and escape, T1, TR, TE the target's.
class WildcardTranslator {
public:
    WildcardTranslator(char single, char run, char escape, char quote, bool intoKernel) : quote_(quote)
    {
        const char kernelSingle = '?', kernelRun = '*', kernelEscape = '\\';
        s1_ = intoKernel ? single : kernelSingle;
        sr_ = intoKernel ? run : kernelRun;
        se_ = intoKernel ? escape : kernelEscape;
        t1_ = intoKernel ? kernelSingle : single;
        tr_ = intoKernel ? kernelRun : run;
        te_ = intoKernel ? kernelEscape : escape;
    }

    std::string translate(const char *text)
    {
        out_.clear();
        if (se_ == te_ && s1_ == t1_ && sr_ == tr_) {
            for (const char *p = text; *p; ++p)
                literal(*p);
            return out_;
        }
        for (const char *p = text; *p; ++p) {
            char c = *p;
            if (c != se_) {
                if (c == te_)
                    escaped(te_);
                else if (c == s1_)
                    put(t1_);
                else if (c == t1_)
                    escaped(t1_);
                else if (c == sr_)
                    put(tr_);
                else if (c == tr_)
                    escaped(tr_);
                else
                    literal(c);
                continue;
            }
            char d = p[1];
            if (d == '\0') {  // an escape at the very end
                put(te_);
                break;
            }
            ++p;
            if (d == se_) {
                if (se_ == te_)
                    put(te_);
                literal(se_);
            } else if (d == s1_) {
                if (s1_ == t1_)
                    escaped(s1_);
                else
                    literal(s1_);
            } else if (d == sr_) {
                if (sr_ == tr_)
                    escaped(sr_);
                else
                    literal(sr_);
            } else {
                escaped(d);
            }
            // A bracket escape "[x]" of the source ends with its ']' (also
            // "[[]", a literal bracket).
            if (se_ == '[' && te_ != '[' && p[1] != '\0') {
                ++p;
                if (*p != ']')
                    literal(*p);
            }
        }
        return out_;
    }

private:
    void put(char c)
    {
        if (c != '\0')
            out_.push_back(c);
    }

    // A character of the text: the quote character is always doubled, so
    // that the result stays one quoted literal of the target language.
    void literal(char c)
    {
        put(c);
        if (c == quote_)
            put(c);
    }

    // x taken literally in the target: TE, x, and ']' closing the bracket
    // form when the target escapes with brackets and the source does not.
    void escaped(char x)
    {
        put(te_);
        literal(x);
        if (te_ == '[' && se_ != '[')
            put(']');
    }

    char s1_, sr_, se_, t1_, tr_, te_;
    char quote_;
    std::string out_;
};

}  // namespace

extern "C" {

IVREL_API int32_t strmatch(const char *text, const char *pattern, int32_t flags) noexcept
{
    if (!text || !pattern) {
        report_wrong_arguments("strmatch", __LINE__);
        return 1;
    }
    return Matcher(text, flags).match(pattern) ? 0 : 1;
}

IVREL_API int32_t StringCompare(const char *text, const char *pattern, int32_t mode) noexcept
{
    if (!text) {
        if (!pattern || std::strcmp(pattern, "*") == 0)
            return 0;
        report(AO_NO_VALUE, "StringCompare", __LINE__);
        return STRCMP_NO_COMPARISON;
    }
    if (!pattern)
        return STRCMP_NO_COMPARISON;
    if (mode & STRCMP_PATTERN)
        return strmatch(text, pattern, 0);
    if (mode & STRCMP_IGNORE_CASE)
        return strcasecompare(text, pattern);
    int result = std::strcmp(text, pattern);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

IVREL_API char *strmkwildcard(const char *text) noexcept
{
    if (!text) {
        report_wrong_arguments("strmkwildcard", __LINE__);
        return nullptr;
    }
    size_t n = std::strlen(text);
    size_t specials = 0;
    for (const char *p = text; *p; ++p)
        if (*p == '?' || *p == '*' || *p == '\\')
            ++specials;
    char *result = static_cast<char *>(std::malloc(n + specials + 1));
    if (!result) {
        report(AO_NO_MEMORY, "strmkwildcard", __LINE__);
        return nullptr;
    }
    char *out = result;
    for (const char *p = text; *p; ++p) {
        if (*p == '?' || *p == '*' || *p == '\\')
            *out++ = '\\';
        *out++ = *p;
    }
    *out = '\0';
    return result;
}

IVREL_API ivbool strchkwildcard(const char *text) noexcept
{
    if (!text) {
        report_wrong_arguments("strchkwildcard", __LINE__);
        return FALSE;
    }
    return std::strpbrk(text, "?*\\'") ? TRUE : FALSE;
}

IVREL_API char *strsubwildcard(const char *text, char single, char run, char escape, char quote,
                               int32_t direction) noexcept
{
    if (!text) {
        report_wrong_arguments("strsubwildcard", __LINE__);
        return nullptr;
    }
    try {
        WildcardTranslator translator(single, run, escape, quote, direction != 0);
        return heap_copy(translator.translate(text), "strsubwildcard", __LINE__);
    } catch (const std::bad_alloc &) {
        report(AO_NO_MEMORY, "strsubwildcard", __LINE__);
        return nullptr;
    }
}

IVREL_API int32_t strparsecmp(const char *text, const char *shape) noexcept
{
    if (!text || !shape) {
        report_wrong_arguments("strparsecmp", __LINE__);
        return 1;
    }
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    const char *s = shape;
    const size_t textLength = std::strlen(text);
    for (;;) {
        if (*s == '%') {
            // '%', an optional count and a class letter.
            const char *q = s + 1;
            enum { One, Exactly, OneOrMore, AnyNumber } count = One;
            size_t n = 0;
            if (std::isdigit(static_cast<unsigned char>(*q))) {
                count = Exactly;
                for (; std::isdigit(static_cast<unsigned char>(*q)); ++q)
                    if (n <= textLength)
                        n = n * 10 + static_cast<size_t>(*q - '0');
            } else if (*q == '+') {
                count = OneOrMore;
                ++q;
            } else if (*q == '*') {
                count = AnyNumber;
                ++q;
            }
            ClassTest in_class = class_of(*q);
            if (in_class) {
                s = q + 1;
                switch (count) {
                case One:
                    if (*t == '\0' || in_class(*t))
                        return 1;
                    ++t;
                    break;
                case Exactly:
                    for (size_t i = 0; i < n; ++i, ++t)
                        if (*t == '\0' || !in_class(*t))
                            return 1;
                    break;
                case OneOrMore:
                case AnyNumber: {
                    const unsigned char *runStart = t;
                    while (*t != '\0' && in_class(*t))
                        ++t;
                    if (count == OneOrMore && t == runStart)
                        return 1;
                    break;
                }
                }
                continue;
            }
            // Not a directive: the '%' is an ordinary character.
        }
        if (*s == '\0')
            return *t == '\0' ? 0 : 1;
        if (static_cast<unsigned char>(*s) != *t)
            return 1;
        ++s;
        ++t;
    }
}

}  // extern "C"
