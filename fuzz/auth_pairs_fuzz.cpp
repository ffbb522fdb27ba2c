// The authentication string of a session request (the API library's
// factory): its pairs are those of a reader written here from the rule, and
// only the keys a client may set reach the service's setter, each with its
// pair's value; the reopen and co-session answers follow the pairs.
// Input: the string, then an option byte that names the catalog's
// REOPEN_VARIABLE (none, or one of a few keys, some of which a client may
// not otherwise set).
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "internal/auth_pairs.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The rule, read character by character.
Pairs reference_pairs(const std::string &text)
{
    Pairs pairs;
    size_t at = 0;
    const size_t n = text.size();
    while (at < n) {
        size_t equals = at;
        while (equals < n && text[equals] != '=')
            ++equals;
        if (equals == n)
            break;
        size_t nameStart = at;
        while (nameStart < equals && space(text[nameStart]))
            ++nameStart;
        const std::string name = text.substr(nameStart, equals - nameStart);
        const size_t valueStart = equals + 1;
        auto skip = [&](size_t from) {
            while (from < n && space(text[from]))
                ++from;
            return from;
        };
        if (valueStart < n && text[valueStart] == ',') {
            pairs.emplace_back(name, "");
            at = skip(valueStart + 1);
            continue;
        }
        bool comma = false;
        size_t lastComma = 0, end = n;
        for (size_t i = valueStart; i < n; ++i) {
            if (text[i] == ',') {
                comma = true;
                lastComma = i;
            } else if (text[i] == '=' && comma) {
                end = i;
                break;
            }
        }
        if (end == n) {
            pairs.emplace_back(name, text.substr(valueStart));
            break;
        }
        pairs.emplace_back(name, text.substr(valueStart, lastComma - valueStart));
        at = skip(lastComma + 1);
    }
    return pairs;
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

Pairs g_stored;

ivbool record(Service *, const char *key, const char *value) noexcept
{
    g_stored.emplace_back(key, value);
    return TRUE;
}

std::string show(const Pairs &pairs)
{
    std::string out;
    for (const auto &[name, value] : pairs)
        out += fuzz::show(name) + "=" + fuzz::show(value) + " ";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (fuzz::quiet_kernel(), true);
    (void)quiet;
    fuzz::Input input(data, size);
    const char *reopenKeys[] = {nullptr, "FRESH", "IGNORE_SECURITY", "USER"};
    const char *reopenKey = reopenKeys[input.option() % 4];
    const std::string text = input.text();

    const Pairs expected = reference_pairs(text);
    Pairs read;
    size_t position = 0;
    varnek::AuthPair pair;
    while (varnek::next_auth_pair(text, position, pair)) {
        FUZZ_CHECK(pair.name.data() >= text.data() && pair.name.data() + pair.name.size() <= text.data() + text.size(),
                   fuzz::show(text));
        read.emplace_back(std::string(pair.name), std::string(pair.value));
        FUZZ_CHECK(read.size() <= text.size() + 1, fuzz::show(text));
    }
    FUZZ_CHECK(read == expected, fuzz::show(text) + " read " + show(read) + " rule " + show(expected));

    Pairs allowed;
    bool reopen = false, coSessions = false;
    for (const auto &[name, value] : expected) {
        const std::string key = upper(name);
        if (key == "USER" || key == "PASSWORD" || key == "CREATE_COSESSION_ALLOWED" ||
            (reopenKey && key == reopenKey)) {
            allowed.emplace_back(name, value);
            reopen = reopen || (reopenKey && name == reopenKey);
            coSessions = coSessions || (name == "CREATE_COSESSION_ALLOWED" && upper(value) == "TRUE");
        }
    }
    g_stored.clear();
    varnek::AuthOutcome outcome;
    FUZZ_CHECK(varnek::store_auth_pairs(nullptr, text.c_str(), reopenKey, outcome, record), fuzz::show(text));
    FUZZ_CHECK(g_stored == allowed, fuzz::show(text) + " stored " + show(g_stored) + " allowed " + show(allowed));
    FUZZ_CHECK(outcome.reopen == reopen, fuzz::show(text));
    FUZZ_CHECK(outcome.coSessionsAllowed == coSessions, fuzz::show(text));
    return 0;
}
