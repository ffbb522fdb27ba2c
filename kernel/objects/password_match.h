// The comparison of a given password with a stored one, shared by the
// kernel's login and the API library's password change: a stored value of
// 32 lower-case hexadecimal characters is an MD5 digest (MD5_Password) and
// is compared with the given password's digest only, never with the given
// text itself; any other stored value with the given text.  Both compare in
// a time that does not depend on where the texts differ.  Header code: the
// API library reaches the kernel only through exported names (MD5_Password).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ivrel_md5.h"

namespace ivrel {

// A digest of a password: wiped before it is freed.
struct PasswordDigest {
    char *text;
    explicit PasswordDigest(char *made) noexcept : text(made) {}
    ~PasswordDigest()
    {
        if (text) {
            explicit_bzero(text, std::strlen(text));
            std::free(text);
        }
    }
    PasswordDigest(const PasswordDigest &) = delete;
    PasswordDigest &operator=(const PasswordDigest &) = delete;
    // Hands the text over (the taker wipes and frees it).
    char *release() noexcept
    {
        char *out = text;
        text = nullptr;
        return out;
    }
};

// The stored form of an MD5 digest: 32 lower-case hexadecimal characters.
inline bool password_digest_form(const char *stored) noexcept
{
    size_t i = 0;
    for (; stored[i]; ++i) {
        const char c = stored[i];
        if (i >= 32 || !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return i == 32;
}

// Equality of two texts whose time depends only on the stored text's
// length, not on where they differ.
inline bool password_same_text(const char *given, const char *stored) noexcept
{
    const size_t givenLength = std::strlen(given);
    const size_t storedLength = std::strlen(stored);
    unsigned difference = givenLength != storedLength ? 1u : 0u;
    for (size_t i = 0; i < storedLength; ++i) {
        const unsigned char g = i < givenLength ? static_cast<unsigned char>(given[i]) : 0u;
        difference |= g ^ static_cast<unsigned char>(stored[i]);
    }
    return difference == 0;
}

enum class PasswordMatch { Yes, No, Failed };

// Whether the given password matches the stored value.  Failed when the
// given password's digest cannot be made (MD5_Password reported).
inline PasswordMatch password_matches(const char *given, const char *stored) noexcept
{
    if (!password_digest_form(stored))
        return password_same_text(given, stored) ? PasswordMatch::Yes : PasswordMatch::No;
    PasswordDigest digest(MD5_Password(given));
    if (!digest.text)
        return PasswordMatch::Failed;
    return password_same_text(digest.text, stored) ? PasswordMatch::Yes : PasswordMatch::No;
}

}  // namespace ivrel
