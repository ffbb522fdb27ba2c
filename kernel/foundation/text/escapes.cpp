// Backslash escapes and HTML entities of Latin-1 texts, both directions.
#include "ivrel_error.h"
#include "ivrel_escapes.h"
#include "objects/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using ivrel::report;

// The five-character escapes "\<..>" and their bytes.  The space form is
// written in mode 1 only, but always read.
struct FiveCharEscape {
    unsigned char byte;
    const char *form;
};
constexpr FiveCharEscape kFiveCharEscapes[] = {
    {0x20, "\\<sp>"}, {0xB0, "\\<^0>"}, {0xC4, "\\<Ae>"}, {0xD6, "\\<Oe>"}, {0xDC, "\\<Ue>"},
    {0xDF, "\\<sz>"}, {0xE4, "\\<ae>"}, {0xF6, "\\<oe>"}, {0xFC, "\\<ue>"},
};

// Control characters 0x08 to 0x0D and the letters of their escapes (mode 0).
constexpr char kControlLetters[] = "btnvfr";

// The named HTML entities and their bytes.
struct Entity {
    unsigned char byte;
    const char *name;
};
constexpr Entity kEntities[] = {
    {'"', "quot"},  {'&', "amp"},   {'<', "lt"},     {'>', "gt"},    {0xA7, "sect"}, {0xC4, "Auml"},
    {0xD6, "Ouml"}, {0xDC, "Uuml"}, {0xDF, "szlig"}, {0xE4, "auml"}, {0xF6, "ouml"}, {0xFC, "uuml"},
};

// The longest entity name that can be decoded ("szlig"; "#255" is shorter).
constexpr size_t kLongestEntityName = 5;

const char *five_char_form(unsigned char byte)
{
    for (const FiveCharEscape &e : kFiveCharEscapes)
        if (e.byte == byte)
            return e.form;
    return nullptr;
}

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c)
{
    if (is_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// True when p starts with 'x' or 'X' and two hexadecimal digits: a "\0"
// before it would be read back as a hexadecimal escape.
bool looks_like_hex_escape_tail(const unsigned char *p)
{
    return (p[0] == 'x' || p[0] == 'X') && hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0;
}

char *put_hex_escape(char *out, unsigned char byte)
{
    std::snprintf(out, 6, "\\0x%02x", byte);
    return out + 5;
}

const Entity *entity_of_byte(unsigned char byte)
{
    for (const Entity &e : kEntities)
        if (e.byte == byte)
            return &e;
    return nullptr;
}

// Byte of the entity named by the n characters at name; 0 when unknown.
// Besides the names, a decimal character reference "#n" of a byte (1..255)
// is read, the form the encoder gives other bytes from 0x80 on.
unsigned char entity_byte(const char *name, size_t n)
{
    for (const Entity &e : kEntities)
        if (std::strlen(e.name) == n && std::memcmp(e.name, name, n) == 0)
            return e.byte;
    if (n >= 2 && n <= 4 && name[0] == '#') {
        int value = 0;
        for (size_t i = 1; i < n; ++i) {
            if (!is_digit(static_cast<unsigned char>(name[i])))
                return 0;
            value = value * 10 + (name[i] - '0');
        }
        if (value >= 1 && value <= 255)
            return static_cast<unsigned char>(value);
    }
    return 0;
}

}  // namespace

extern "C" IVREL_API char *CvtCharToEsc(const char *text, int32_t mode, ivbool noneWhenUnchanged) noexcept
{
    if (!text)
        return nullptr;
    const bool literal_mode = mode == 0;  // any other mode is the strict one
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    const size_t length = std::strlen(text);
    if (length == 0 && noneWhenUnchanged)
        return nullptr;

    char *result = static_cast<char *>(std::malloc(length * 5 + 1));
    if (!result) {
        report(AO_NO_MEMORY, "cvtchartoesc", __LINE__, "CvtCharToEsc");
        return nullptr;
    }
    char *out = result;
    bool changed = false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = in[i];
        const char *form = nullptr;
        if (c == '_') {
            *out++ = '_';
            continue;
        }
        if (literal_mode && c >= 0x08 && c <= 0x0D) {
            *out++ = '\\';
            *out++ = kControlLetters[c - 0x08];
        } else if ((c != ' ' || !literal_mode) && (form = five_char_form(c)) != nullptr) {
            std::memcpy(out, form, 5);
            out += 5;
        } else if (c < 0x20 || c >= 0x7F) {
            out = put_hex_escape(out, c);
        } else if (literal_mode) {
            const bool quoted = c == '"' || c == '\\';
            if (quoted)
                *out++ = '\\';
            *out++ = static_cast<char>(c);
            if (!quoted && c != ' ')  // a space counts as needing an escape
                continue;
        } else if (is_alpha(c) || (is_digit(c) && i > 0)) {
            *out++ = static_cast<char>(c);
            continue;
        } else if (c == '<' || (i == 0 && c == '0' && looks_like_hex_escape_tail(in + 1))) {
            // "\<" and a leading "\0x.." would read back as other escapes.
            out = put_hex_escape(out, c);
        } else {
            *out++ = '\\';
            *out++ = static_cast<char>(c);
        }
        changed = true;
    }
    *out = '\0';
    if (!changed && noneWhenUnchanged) {
        std::free(result);
        return nullptr;
    }
    return result;
}

extern "C" IVREL_API char *CvtEscToChar(const char *text, int32_t length, int32_t *decodedLength) noexcept
{
    if (decodedLength)
        *decodedLength = 0;
    if (length == 0 && text)
        length = static_cast<int32_t>(std::strlen(text));
    if (!text || length < 1)
        return nullptr;

    char *result = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (!result) {
        report(AO_NO_MEMORY, "cvtesctochar", __LINE__, "CvtEscToChar");
        return nullptr;
    }
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    char *out = result;
    const size_t n = static_cast<size_t>(length);
    size_t i = 0;
    while (i < n) {
        if (in[i] != '\\') {
            *out++ = static_cast<char>(in[i++]);
            continue;
        }
        const size_t left = n - i;  // the backslash included
        if (left >= 4 && in[i + 1] == '<') {
            const FiveCharEscape *match = nullptr;
            if (left >= 5)
                for (const FiveCharEscape &e : kFiveCharEscapes)
                    if (std::memcmp(in + i, e.form, 5) == 0)
                        match = &e;
            if (match) {
                *out++ = static_cast<char>(match->byte);
                i += 5;
            } else {
                *out++ = '\\';  // not a form: the backslash stands, '<' follows as it is
                ++i;
            }
            continue;
        }
        if (left >= 5 && in[i + 1] == '0' && (in[i + 2] == 'x' || in[i + 2] == 'X') && hex_value(in[i + 3]) >= 0 &&
            hex_value(in[i + 4]) >= 0) {
            *out++ = static_cast<char>(hex_value(in[i + 3]) * 16 + hex_value(in[i + 4]));
            i += 5;
            continue;
        }
        if (left == 1) {
            *out++ = '\0';  // a trailing backslash
            ++i;
            continue;
        }
        const unsigned char c = in[i + 1];
        const char *letter = c ? std::strchr(kControlLetters, c) : nullptr;
        *out++ = letter ? static_cast<char>(0x08 + (letter - kControlLetters)) : static_cast<char>(c);
        i += 2;
    }
    *out = '\0';
    if (decodedLength)
        *decodedLength = static_cast<int32_t>(out - result);
    return result;
}

extern "C" IVREL_API char *CvtCharToHTML(const char *text, int32_t /*reserved*/, int32_t *resultLength) noexcept
{
    if (resultLength)
        *resultLength = 0;
    if (!text)
        text = "";
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    const size_t length = std::strlen(text);
    // "&#255;" is the longest numeric form, "&szlig;" the longest named one.
    char *result = static_cast<char *>(std::malloc(length * 7 + 1));
    if (!result) {
        report(AO_NO_MEMORY, "cvtchartohtml", __LINE__, "CvtCharToHTML");
        return nullptr;
    }
    char *out = result;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = in[i];
        const Entity *entity =
            (c >= 0x80 || c == '"' || c == '&' || c == '<' || c == '>') ? entity_of_byte(c) : nullptr;
        if (entity)
            out += std::sprintf(out, "&%s;", entity->name);
        else if (c >= 0x80)
            out += std::sprintf(out, "&#%d;", c);  // keeps every other Latin-1 byte
        else
            *out++ = static_cast<char>(c);
    }
    *out = '\0';
    if (resultLength)
        *resultLength = static_cast<int32_t>(out - result);
    return result;
}

extern "C" IVREL_API char *CvtHTMLToChar(char *text, int32_t /*reserved*/, int32_t *resultLength,
                                         int32_t inPlace) noexcept
{
    if (resultLength)
        *resultLength = 0;
    if (!text)
        return nullptr;
    char *s = text;
    if (inPlace != 1) {
        const size_t size = std::strlen(text) + 1;
        s = static_cast<char *>(std::malloc(size));
        if (!s) {
            report(AO_NO_MEMORY, "cvthtmltochar", __LINE__, "CvtHTMLToChar");
            return nullptr;
        }
        std::memcpy(s, text, size);
    }
    const char *amp = std::strchr(s, '&');
    if (amp && std::strchr(amp, ';')) {
        size_t r = 0, w = 0;
        while (s[r]) {
            if (s[r] == '&') {
                // No name is longer than kLongestEntityName, so only a ';'
                // within that reach can end a known one (this keeps a text
                // full of '&' from being searched to its end at every '&').
                const char *name = s + r + 1;
                const auto *semi =
                    static_cast<const char *>(std::memchr(name, ';', strnlen(name, kLongestEntityName + 1)));
                if (semi) {
                    const unsigned char byte = entity_byte(name, static_cast<size_t>(semi - name));
                    if (byte) {
                        s[w++] = static_cast<char>(byte);
                        r = static_cast<size_t>(semi - s) + 1;
                        continue;
                    }
                }
            }
            s[w++] = s[r++];
        }
        s[w] = '\0';
    }
    if (resultLength)
        *resultLength = static_cast<int32_t>(std::strlen(s));
    return s;
}

extern "C" IVREL_API int32_t IsUmlaut(uint16_t character) noexcept
{
    switch (character & 0xFF) {
    case 0xC4:
    case 0xD6:
    case 0xDC:
    case 0xDF:
    case 0xE4:
    case 0xF6:
    case 0xFC: return 1;
    default: return 0;
    }
}
