// Comparison of Java version texts ("1.4.2", "1.8.0_91", "17.0.2").
#include "setup_app.h"

namespace setup {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The run of digits that starts at i, without its leading zeros; i moves
// behind the run.
std::string_view digit_run(std::string_view text, size_t &i)
{
    // Only a view is cut out, with no conversion to a number, so a run of any length is handled
    // without overflow.
    const size_t start = i;
    while (i < text.size() && is_digit(text[i]))
        ++i;
    std::string_view run = text.substr(start, i - start);
    // The last digit is kept, so "000" becomes "0" and "08" becomes "8".
    while (run.size() > 1 && run.front() == '0')
        run.remove_prefix(1);
    return run;
}

}  // namespace

int CompareJavaVersions(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            const std::string_view x = digit_run(a, i);
            const std::string_view y = digit_run(b, j);
            // Without leading zeros the longer run is the larger number: "10" beats "9". Runs of
            // equal length compare correctly as text.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            const int order = x.compare(y);
            if (order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up and all before was equal: "1.8.0_91" sorts after "1.8.0", and an empty
    // version before any other.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

}  // namespace setup
