// The authentication string of a session request: its pairs, which of them
// a client may store in the service, and storing them.
#pragma once

#include <cstddef>
#include <string_view>

#include "ivrel_service.h"

namespace varnek {

// One pair of an authentication string, as views into the text.
struct AuthPair {
    std::string_view name;
    std::string_view value;
};

// The pair that starts at `position` of the text; false at the end of the
// text or when no "=" remains.  `position` moves to the next pair.
//   - The name runs from the position to the next "="; white space at its
//     start is skipped, at its end kept.
//   - A "," right after the "=" gives an empty value; the next pair starts
//     after the comma, white space skipped.
//   - Otherwise the value runs to the last comma before the next "=" that
//     has a comma between the value's start and itself; the next pair starts
//     after that comma, white space skipped.  Without such an "=" the value
//     is the whole rest of the text (kept as it is) and this is the last
//     pair.
// So a value may hold commas and equals signs: a comma ends a value only
// when a name and an "=" follow it.
bool next_auth_pair(std::string_view text, size_t &position, AuthPair &pair) noexcept;

// True for a key that a client may set through its authentication string:
// USER, PASSWORD, CREATE_COSESSION_ALLOWED (ignoring case, as the service's
// keys are compared) and the key that the catalog's REOPEN_VARIABLE names
// (`reopenKey`, none: no such key).
bool auth_key_allowed(std::string_view name, const char *reopenKey) noexcept;

// What storing the pairs of a string found.
struct AuthOutcome {
    bool reopen = false;             // a pair named exactly like `reopenKey`
    bool coSessionsAllowed = false;  // CREATE_COSESSION_ALLOWED = TRUE (any case)
};

// The routine that stores one pair (SRV_SetInfo; tests give their own).
using InfoSetter = ivbool (*)(Service *service, const char *key, const char *value) noexcept;

// Stores the allowed pairs of the string one by one with `set`; a pair of
// another key is not stored (the warning AO_UNKNOWN_KEYWORD_VALUE names the
// key, never the value).  False, after the report, when a pair cannot be
// stored or memory runs out: then no session may be opened with the string.
bool store_auth_pairs(Service *service, const char *auth, const char *reopenKey, AuthOutcome &outcome,
                      InfoSetter set = SRV_SetInfo) noexcept;

// The names of the string's pairs, joined by ", ", for the trace (values are
// never traced); false when memory runs out.
bool auth_pair_names(const char *auth, char *&names) noexcept;

}  // namespace varnek
