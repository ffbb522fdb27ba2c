// The readers of a client's option texts: the options of AoService_Create
// (name = value, values quoted or up to a comma) and the pairs of
// AoService_NewFactory (name and value separated by blanks or "=").  Header
// code, so that the fuzz target and the tests run the very readers the
// library runs.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "ivrel_environment.h"
#include "ivrel_error.h"

namespace varnek {

// ---- the options of AoService_Create -------------------------------------------
//
// The text is a row of options "name = value".  An option begins at the
// first character that is neither white space nor a control character; its
// name runs to the next "=" (an "=" right there gives an empty name), white
// space and control characters at its end cut off but its first character
// kept.  A word without "=" is so the beginning of the next option's name
// (which then holds the comma); text without a further "=" ends the walk.
//
// The value, from the character after "=", white space and control
// characters skipped:
//   - nothing left: the empty value, and the walk ends;
//   - a single or double quote: up to the next quote of the same kind
//     (quotes left out); none: the whole rest, and the walk ends;
//   - else up to the first comma or control character (a blank does not end
//     it); none: the whole rest, and the walk ends.
// The next option follows the character that ended the value, commas, white
// space and control characters skipped.

// White space or a control character (C locale, bytes as unsigned).
inline bool option_space(unsigned char c) noexcept { return c < 0x20 || c == 0x7f || c == ' '; }

inline bool option_control(unsigned char c) noexcept { return c < 0x20 || c == 0x7f; }

class OptionWalk {
public:
    // The text is read, never written; it outlives the walk.  None: no option.
    explicit OptionWalk(const char *text) noexcept : at_(text) {}

    // The next option's name and value (views into the text); false when
    // the walk is over.
    bool next(std::string_view *name, std::string_view *value) noexcept
    {
        if (!at_)
            return false;
        while (*at_ && option_space(static_cast<unsigned char>(*at_)))
            ++at_;
        const char *equals = *at_ ? std::strchr(at_, '=') : nullptr;
        if (!equals) {
            at_ = nullptr;
            return false;
        }
        const char *nameEnd = equals;
        while (nameEnd > at_ + 1 && option_space(static_cast<unsigned char>(nameEnd[-1])))
            --nameEnd;
        *name = std::string_view(at_, static_cast<size_t>(nameEnd - at_));

        const char *start = equals + 1;
        while (*start && option_space(static_cast<unsigned char>(*start)))
            ++start;
        const char *end = nullptr;  // the character that ended the value
        if (*start == '\'' || *start == '"') {
            end = std::strchr(start + 1, *start);
            ++start;
        } else if (*start) {
            end = start;
            while (*end && *end != ',' && !option_control(static_cast<unsigned char>(*end)))
                ++end;
            if (!*end)
                end = nullptr;
        }
        if (!end) {
            *value = std::string_view(start);
            at_ = nullptr;
            return true;
        }
        *value = std::string_view(start, static_cast<size_t>(end - start));
        at_ = end + 1;
        while (*at_ && (*at_ == ',' || option_space(static_cast<unsigned char>(*at_))))
            ++at_;
        return true;
    }

private:
    const char *at_;  // none once the walk is over
};

// What the options of AoService_Create ask of the service besides their
// variables.
struct ServiceOptions {
    std::string iniFile;         // the last INIFILE's value
    bool iniFileGiven = false;   // an INIFILE option came
    bool restartErrors = false;  // an ERR_DEVICE option came
};

// Records every option of the text in the kernel's override table alone
// (SysSetEnvOverride: the kernel and the drivers see it through SysGetEnv,
// the process environment never), and notes INIFILE (its value) and
// ERR_DEVICE, names compared case-sensitively.  A name the table refuses
// (empty, holding "=" or a control character) is left out after the
// kernel's warning; the walk goes on.  No value is traced or reported.
// False, with AO_NO_MEMORY, when a value cannot be kept: the walk stops
// there and the options before it stay in force.
inline bool apply_service_options(const char *text, ServiceOptions *out) noexcept
{
    OptionWalk walk(text);
    std::string_view name, value;
    while (walk.next(&name, &value)) {
        try {
            const std::string nameText(name);
            const std::string valueText(value);
            SysSetEnvOverride(nameText.c_str(), valueText.c_str());
            if (nameText == "INIFILE") {
                out->iniFile = valueText;
                out->iniFileGiven = true;
            } else if (nameText == "ERR_DEVICE") {
                out->restartErrors = true;
            }
        } catch (const std::bad_alloc &) {
            ERR_Put(AO_NO_MEMORY, __FILE__, IVREL_REVISION, __LINE__, "AoService_Create options");
            return false;
        }
    }
    return true;
}

// ---- the pairs of AoService_NewFactory --------------------------------------------
//
// Blanks (space, tab) and commas separate the pairs; a name runs to the next
// blank, "=" or the end; blanks and "=" follow; the value runs to the next
// blank, comma or the end.  No quoting: a value holds no blank and no comma.
// A pair whose name or value is empty is passed over.

inline bool pair_blank(char c) noexcept { return c == ' ' || c == '\t'; }

class PairWalk {
public:
    explicit PairWalk(const char *text) noexcept : at_(text ? text : "") {}

    // The next pair with a name and a value (views into the text); false at
    // the end of the text.
    bool next(std::string_view *name, std::string_view *value) noexcept
    {
        for (;;) {
            while (*at_ && (pair_blank(*at_) || *at_ == ','))
                ++at_;
            if (!*at_)
                return false;
            const char *nameStart = at_;
            while (*at_ && !pair_blank(*at_) && *at_ != '=')
                ++at_;
            const char *nameEnd = at_;
            while (*at_ && (pair_blank(*at_) || *at_ == '='))
                ++at_;
            const char *valueStart = at_;
            while (*at_ && !pair_blank(*at_) && *at_ != ',')
                ++at_;
            if (nameEnd > nameStart && at_ > valueStart) {
                *name = std::string_view(nameStart, static_cast<size_t>(nameEnd - nameStart));
                *value = std::string_view(valueStart, static_cast<size_t>(at_ - valueStart));
                return true;
            }
        }
    }

private:
    const char *at_;
};

// The names of the pairs, joined by ", ", for the trace (values left out).
inline std::string pair_names(const char *text)
{
    std::string names;
    PairWalk walk(text);
    std::string_view name, value;
    while (walk.next(&name, &value)) {
        if (!names.empty())
            names += ", ";
        names += name;
    }
    return names;
}

}  // namespace varnek
