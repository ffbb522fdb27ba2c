// The pairs of an authentication string: the reader, the keys a client may
// set, and storing them into the service a session is opened on.
#include "internal/auth_pairs.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "internal/values.h"
#include "ivrel_error.h"

namespace {

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Gives text.size() when only white space is left, which next_auth_pair takes as the end of the
// text.
size_t skip_space(std::string_view text, size_t position) noexcept
{
    while (position < text.size() && is_space(text[position]))
        ++position;
    return position;
}

bool equal_ignoring_case(std::string_view a, const char *b) noexcept
{
    const size_t length = strlen(b);
    // The lengths are compared first: the view need not end in a zero, and "USERS" would otherwise
    // pass for "USER".
    return a.size() == length && strncasecmp(a.data(), b, length) == 0;
}

}  // namespace

// The caller starts position at 0 and hands it back untouched. In "PASSWORD=a,b,USER=c" the first
// call gives the value "a,b" and leaves position at 13, the "U".
bool varnek::next_auth_pair(std::string_view text, size_t &position, AuthPair &pair) noexcept
{
    if (position >= text.size())
        return false;
    const size_t equals = text.find('=', position);
    if (equals == std::string_view::npos)
        return false;
    const size_t nameStart = skip_space(text.substr(0, equals), position);
    pair.name = text.substr(nameStart, equals - nameStart);
    const size_t valueStart = equals + 1;
    // A value cannot begin with a comma: without this case "USER=," would give "," as the value
    // instead of an empty one.
    if (valueStart < text.size() && text[valueStart] == ',') {
        pair.value = text.substr(valueStart, 0);
        position = skip_space(text, valueStart + 1);
        return true;
    }
    // The next "=" with a comma between the value's start and itself.
    const size_t comma = text.find(',', valueStart);
    // Searching from the comma keeps an earlier "=" in the value: "PASSWORD=x=y,USER=z" gives
    // "x=y".
    const size_t nextEquals = comma == std::string_view::npos ? comma : text.find('=', comma);
    if (nextEquals == std::string_view::npos) {
        pair.value = text.substr(valueStart);
        position = text.size();
        return true;
    }
    // Commas before this one belong to the value. The search cannot fail, since the comma found
    // above lies before nextEquals.
    const size_t lastComma = text.rfind(',', nextEquals);
    pair.value = text.substr(valueStart, lastComma - valueStart);
    position = skip_space(text, lastComma + 1);
    return true;
}

bool varnek::auth_key_allowed(std::string_view name, const char *reopenKey) noexcept
{
    return equal_ignoring_case(name, "USER") || equal_ignoring_case(name, "PASSWORD") ||
           equal_ignoring_case(name, "CREATE_COSESSION_ALLOWED") || (reopenKey && equal_ignoring_case(name, reopenKey));
}

// Stops at the first pair the setter refuses; pairs set before it are not taken back here. The
// outcome's flags are only raised, so the caller must initialise them.
bool varnek::store_auth_pairs(Service *service, const char *auth, const char *reopenKey, AuthOutcome &outcome,
                              InfoSetter set) noexcept
{
    if (!auth)
        return true;
    const std::string_view text(auth);
    try {
        std::string name, value;
        size_t position = 0;
        AuthPair pair;
        while (next_auth_pair(text, position, pair)) {
            name.assign(pair.name);
            // An unknown key is no failure: it is reported and the pairs after it are still
            // stored.
            if (!auth_key_allowed(pair.name, reopenKey)) {
                const std::string report = "Authentication key " + name + " is not stored";
                VARNEK_REPORT(AO_UNKNOWN_KEYWORD_VALUE, report.c_str());
                continue;
            }
            // Copied because the setter takes zero-terminated strings, which a piece cut from the
            // text is not.
            value.assign(pair.value);
            if (reopenKey && pair.name == reopenKey)
                outcome.reopen = true;
            if (pair.name == "CREATE_COSESSION_ALLOWED" && equal_ignoring_case(pair.value, "TRUE"))
                outcome.coSessionsAllowed = true;
            if (!set(service, name.c_str(), value.c_str())) {
                VARNEK_REPORT(AO_EVENT, nullptr);
                return false;
            }
        }
    } catch (const std::bad_alloc &) {
        VARNEK_REPORT(AO_NO_MEMORY, nullptr);
        return false;
    }
    return true;
}

// Lists names without checking them against the allowed keys: "USER=a,X=b" gives "USER, X". A null
// auth gives an empty string and true. The caller releases names with free().
bool varnek::auth_pair_names(const char *auth, char *&names) noexcept
{
    names = nullptr;
    try {
        std::string joined;
        if (auth) {
            const std::string_view text(auth);
            size_t position = 0;
            AuthPair pair;
            while (next_auth_pair(text, position, pair)) {
                if (!joined.empty())
                    joined += ", ";
                joined += pair.name;
            }
        }
        names = strdup(joined.c_str());
    } catch (const std::bad_alloc &) {
    }
    // Null after a caught bad_alloc or a failed strdup alike.
    return names != nullptr;
}
