// The readers of a client's option texts in the API library
// (varnek/internal/options.h): the options of AoService_Create with their
// value rule, and the pairs of AoService_NewFactory.
//
// Both readers run over an exact heap copy of the input's first text, so
// that a read past its end is an address-sanitizer finding.  Their pairs
// must equal those of the reference readers below, written from the rules
// with indexes rather than pointers.  The options are then recorded as
// AoService_Create records them: every accepted name holds its last value in
// the kernel's table (SysGetEnv), the process environment (getenv) is as it
// was, a refused name (empty, holding "=" or a control character) never
// reaches the table, and INIFILE and ERR_DEVICE are noted.
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "internal/options.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool space(unsigned char c) { return c <= 0x20 || c == 0x7f; }
bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The option walk and value rule of AoService_Create.
Pairs reference_options(const std::string &t)
{
    Pairs out;
    size_t i = 0;
    for (;;) {
        while (i < t.size() && space(static_cast<unsigned char>(t[i])))
            ++i;
        if (i == t.size())
            return out;
        const size_t eq = t.find('=', i);
        if (eq == std::string::npos)
            return out;
        size_t nameLength = eq - i;
        while (nameLength > 1 && space(static_cast<unsigned char>(t[i + nameLength - 1])))
            --nameLength;
        const std::string name = t.substr(i, nameLength);
        size_t v = eq + 1;
        while (v < t.size() && space(static_cast<unsigned char>(t[v])))
            ++v;
        if (v == t.size()) {
            out.emplace_back(name, "");
            return out;
        }
        size_t stop;
        if (t[v] == '\'' || t[v] == '"') {
            stop = t.find(t[v], v + 1);
            if (stop == std::string::npos) {
                out.emplace_back(name, t.substr(v + 1));
                return out;
            }
            out.emplace_back(name, t.substr(v + 1, stop - v - 1));
        } else {
            stop = v;
            while (stop < t.size() && t[stop] != ',' && !control(static_cast<unsigned char>(t[stop])))
                ++stop;
            out.emplace_back(name, t.substr(v, stop - v));
            if (stop == t.size())
                return out;
        }
        i = stop + 1;
        while (i < t.size() && (t[i] == ',' || space(static_cast<unsigned char>(t[i]))))
            ++i;
    }
}

// The pair walk of AoService_NewFactory.
Pairs reference_pairs(const std::string &t)
{
    Pairs out;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    while (i < t.size()) {
        if (blank(t[i]) || t[i] == ',') {
            ++i;
            continue;
        }
        const size_t name = i;
        while (i < t.size() && !blank(t[i]) && t[i] != '=')
            ++i;
        const std::string n = t.substr(name, i - name);
        while (i < t.size() && (blank(t[i]) || t[i] == '='))
            ++i;
        const size_t value = i;
        while (i < t.size() && !blank(t[i]) && t[i] != ',')
            ++i;
        if (!n.empty() && i > value)
            out.emplace_back(n, t.substr(value, i - value));
    }
    return out;
}

bool refused(const std::string &name)
{
    if (name.empty())
        return true;
    for (unsigned char c : name)
        if (c == '=' || control(c))
            return true;
    return false;
}

std::optional<std::string> process_value(const std::string &name)
{
    const char *value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> kernel_value(const std::string &name)
{
    char *value = SysGetEnv(name.c_str(), nullptr);
    if (!value)
        return std::nullopt;
    std::string text = value;
    std::free(value);
    return text;
}

template <typename Walk>
Pairs walked(const char *text)
{
    Pairs out;
    Walk walk(text);
    std::string_view name, value;
    while (walk.next(&name, &value))
        out.emplace_back(name, value);
    return out;
}

std::string shown(const Pairs &pairs)
{
    std::string text;
    for (const auto &[name, value] : pairs)
        text += fuzz::show(name) + "=" + fuzz::show(value) + " ";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    fuzz::Input input(data, size);
    const std::string text = input.text();
    char *exact = static_cast<char *>(std::malloc(text.size() + 1));
    if (!exact)
        return 0;
    std::memcpy(exact, text.c_str(), text.size() + 1);

    const Pairs options = reference_options(text);
    const Pairs got = walked<varnek::OptionWalk>(exact);
    FUZZ_CHECK(got == options, fuzz::show(text) + " gives " + shown(got) + "instead of " + shown(options));
    const Pairs pairs = reference_pairs(text);
    const Pairs gotPairs = walked<varnek::PairWalk>(exact);
    FUZZ_CHECK(gotPairs == pairs, fuzz::show(text) + " gives " + shown(gotPairs) + "instead of " + shown(pairs));

    // What the table and the process environment must show afterwards.
    std::map<std::string, std::string> last;
    std::map<std::string, std::optional<std::string>> before;
    std::optional<std::string> iniFile;
    bool errorDevice = false;
    for (const auto &[name, value] : options) {
        if (refused(name))
            continue;
        last[name] = value;
        before.emplace(name, process_value(name));
        if (name == "INIFILE")
            iniFile = value;
        else if (name == "ERR_DEVICE")
            errorDevice = true;
    }

    SysDestroyEnv();
    varnek::ServiceOptions taken;
    FUZZ_CHECK(varnek::apply_service_options(exact, &taken), fuzz::show(text));
    for (const auto &[name, value] : last) {
        FUZZ_CHECK(kernel_value(name) == value, fuzz::show(name) + " is not " + fuzz::show(value) + " in the table");
        FUZZ_CHECK(process_value(name) == before[name], fuzz::show(name) + " changed the process environment");
    }
    for (const auto &[name, value] : options) {
        if (!refused(name))
            continue;
        // Not in the table: SysGetEnv finds what the table-free lookup finds.
        char *outside = SysGetEnvInt(name.c_str(), nullptr);
        const std::optional<std::string> expected =
            outside ? std::optional<std::string>(outside) : std::optional<std::string>();
        std::free(outside);
        FUZZ_CHECK(kernel_value(name) == expected, "refused " + fuzz::show(name) + " reached the table");
    }
    FUZZ_CHECK(taken.iniFileGiven == iniFile.has_value() && taken.iniFile == iniFile.value_or(""), fuzz::show(text));
    FUZZ_CHECK(taken.restartErrors == errorDevice, fuzz::show(text));
    SysDestroyEnv();
    ERR_Reset();
    std::free(exact);
    return 0;
}
