// The installation start-up program's options and Java versions
// (tools/setup).
//
// The options line is parsed, and every field is checked against what the
// parsing promises: values hold no blank-hyphen and no blank at either end,
// paths are taken as they stand or put below the program directory, and the
// time-out is the value's leading number.  Java versions are compared with a
// plain version written here (digit runs as numbers, other bytes as bytes),
// and the order is checked to be antisymmetric and transitive.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "setup_app.h"

namespace {

#define CHECK(condition, detail)                                                                                       \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            fuzz::fail(__FILE__, __LINE__, #condition, (detail));                                                      \
    } while (0)

const char kProgramDirectory[] = "/opt/kit";

void check_value(const std::string &value, const std::string &line)
{
    CHECK(value.find(" -") == std::string::npos, fuzz::show(value) + " from " + fuzz::show(line));
    CHECK(value.empty() || (value.front() != ' ' && value.back() != ' '), fuzz::show(value));
}

void check_path(const std::string &path, const std::string &line)
{
    if (path.empty())
        return;
    const bool absolute = path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
    CHECK(absolute, fuzz::show(path) + " from " + fuzz::show(line));
    // A path under the program's folder is a relative value joined to it, or
    // an absolute value given so ("/opt/kit/  x": the blanks after the
    // folder's slash are the value's own, which a joined value never has).
    const bool under = path.rfind(std::string(kProgramDirectory) + "/", 0) == 0;
    if (under && path[sizeof kProgramDirectory] != ' ')
        check_value(path.substr(sizeof kProgramDirectory), line);
    else
        check_value(path, line);
}

// A token of a version: a number (its digits without leading zeros) or one
// byte.
struct Token {
    bool number;
    std::string text;
    char first;  // the first byte as written
};

std::vector<Token> tokens(std::string_view version)
{
    std::vector<Token> out;
    for (size_t i = 0; i < version.size();) {
        if (version[i] >= '0' && version[i] <= '9') {
            size_t end = i;
            while (end < version.size() && version[end] >= '0' && version[end] <= '9')
                ++end;
            std::string digits(version.substr(i, end - i));
            const char first = digits[0];
            digits.erase(0, digits.find_first_not_of('0') == std::string::npos ? digits.size() - 1
                                                                               : digits.find_first_not_of('0'));
            out.push_back({true, digits, first});
            i = end;
        } else {
            out.push_back({false, std::string(1, version[i]), version[i]});
            ++i;
        }
    }
    return out;
}

int reference_compare(std::string_view a, std::string_view b)
{
    const std::vector<Token> x = tokens(a);
    const std::vector<Token> y = tokens(b);
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i].number && y[i].number) {
            if (x[i].text.size() != y[i].text.size())
                return x[i].text.size() < y[i].text.size() ? -1 : 1;
            if (x[i].text != y[i].text)
                return x[i].text < y[i].text ? -1 : 1;
            continue;
        }
        const unsigned char p = static_cast<unsigned char>(x[i].first);
        const unsigned char q = static_cast<unsigned char>(y[i].first);
        if (p != q)
            return p < q ? -1 : 1;
        // Equal first bytes of a number and a byte cannot be: one is a digit.
    }
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return 0;
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const std::string line = input.text();
    const std::string a = input.text();
    const std::string b = input.text();
    const std::string c = input.text();

    setup::SetupApp app;
    app.program_directory = kProgramDirectory;
    app.SetDefaults();
    app.ParseOptions(line);
    check_value(app.title, line);
    check_value(app.poll_file, line);
    check_value(app.required_java_version, line);
    check_path(app.startup_file, line);
    check_path(app.java_archive, line);
    // Parsing is the same on a second run over the same line.
    setup::SetupApp again;
    again.program_directory = kProgramDirectory;
    again.SetDefaults();
    again.ParseOptions(line);
    CHECK(again.title == app.title && again.java_archive == app.java_archive &&
              again.startup_file == app.startup_file && again.timeout_ms == app.timeout_ms,
          fuzz::show(line));

    const int ab = setup::CompareJavaVersions(a, b);
    CHECK(sign(ab) == reference_compare(a, b), fuzz::show(a) + " / " + fuzz::show(b));
    CHECK(sign(ab) == -sign(setup::CompareJavaVersions(b, a)), fuzz::show(a) + " / " + fuzz::show(b));
    CHECK(setup::CompareJavaVersions(a, a) == 0, fuzz::show(a));
    const int bc = setup::CompareJavaVersions(b, c);
    if (ab <= 0 && bc <= 0)
        CHECK(setup::CompareJavaVersions(a, c) <= 0, fuzz::show(a) + " / " + fuzz::show(b) + " / " + fuzz::show(c));
    return 0;
}
