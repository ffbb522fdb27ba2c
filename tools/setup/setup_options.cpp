// Option parsing of the installation start-up program.  The options are one
// line: each a hyphen, a key, a blank and a value that runs up to the next
// blank-hyphen or the end of the line.
#include "setup_app.h"

#include <climits>
#include <cstring>
#include <string>

namespace setup {

namespace {

// Takes off blanks but not tabs; a text of blanks alone becomes empty. The result points into the
// caller's text and is valid as long as that is.
std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Changes the letters A to Z alone, independent of the locale.
std::string lower_case(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

using OptionRoutine = void (*)(SetupApp &, std::string_view);

struct Option {
    const char *key;
    OptionRoutine store;
};

// The keys must be in lower case, because ParseOptions lowers the typed key before it compares.
const Option kOptions[] = {
    {"startup", options::startup},   {"jar", options::jar},     {"requiredjavaversion", options::requiredjavaversion},
    {"pollfile", options::pollfile}, {"title", options::title}, {"timeout", options::timeout},
};

}  // namespace

int32_t LeadingNumber(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capped at 2147483648, one above INT32_MAX, so that the lowest negative number still
        // fits. The cap applies after each digit, which keeps the next multiplication by ten far
        // inside 64 bits.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Only the positive side can be one too high: "2147483648" gives 2147483647, while
    // "-2147483648" stays as it is.
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

namespace options {

void startup(SetupApp &app, std::string_view value) { app.startup_file = app.ResolvePath(value); }
void jar(SetupApp &app, std::string_view value) { app.java_archive = app.ResolvePath(value); }
void requiredjavaversion(SetupApp &app, std::string_view value) { app.required_java_version = value; }
void pollfile(SetupApp &app, std::string_view value) { app.poll_file = value; }
void title(SetupApp &app, std::string_view value) { app.title = value; }
void timeout(SetupApp &app, std::string_view value) { app.timeout_ms = LeadingNumber(value); }

}  // namespace options

std::string SetupApp::ResolvePath(std::string_view value) const
{
    const bool absolute =
        (!value.empty() && (value[0] == '/' || value[0] == '\\')) || (value.size() >= 2 && value[1] == ':');
    if (absolute)
        return std::string(value);
    // With the program directory "/opt/kit", "app.jar" becomes "/opt/kit/app.jar".
    std::string path = program_directory;
    path += '/';
    path += value;
    return path;
}

// Walks the line from one option to the next; text before the first hyphen is passed over. For
// "-jar a.jar -timeout 5000" the first round has the key "jar" and the value "a.jar", and the
// second starts at the hyphen before "timeout".
void SetupApp::ParseOptions(std::string_view line)
{
    size_t hyphen = line.find('-');
    while (hyphen != std::string_view::npos) {
        const size_t key_start = hyphen + 1;
        const size_t blank = line.find(' ', key_start);
        if (blank == std::string_view::npos)
            return;  // a key without a value: dropped
        const std::string key = lower_case(line.substr(key_start, blank - key_start));
        // The search needs a blank before the hyphen, so "my-app.jar" stays whole. It starts at
        // the blank behind the key, so in "-title -jar x" the title gets an empty value and "jar"
        // is still read as a key.
        const size_t end = line.find(" -", blank);
        const std::string_view value =
            trim_blanks(line.substr(blank, end == std::string_view::npos ? std::string_view::npos : end - blank));
        // An unknown key matches nothing and is skipped together with its value. A key given twice
        // keeps its last value, as each routine overwrites its field.
        for (const Option &option : kOptions)
            if (key == option.key) {
                option.store(*this, value);
                break;
            }
        if (end == std::string_view::npos)
            return;
        // end is the position of the blank, so the next hyphen is one further on.
        hyphen = end + 1;
    }
}

}  // namespace setup
