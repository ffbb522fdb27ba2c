#include "ivrel_error.h"
#include "ivrel_string.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace wildcards_test {

namespace {

using namespace ivtest;

void expect_wrong_arguments(const char *routine)
{
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS) << routine;
    EXPECT_EQ(last_parameter(), routine);
}

TEST(PatternMatch, SyntaxAndFlags)
{
    struct Case {
        const char *text, *pattern;
        int32_t flags, expected;
    };
    const Case cases[] = {
        // '?', '*', literals; no bracket expressions
        {"abc", "a*", 0, 0},
        {"abc", "a?", 0, 1},
        {"abc", "a??", 0, 0},
        {"ab", "a??", 0, 1},
        {"", "", 0, 0},
        {"", "*", 0, 0},
        {"", "?", 0, 1},
        {"abc", "*c", 0, 0},
        {"abc", "*b", 0, 1},
        {"abcabd", "*ab?", 0, 0},  // the earlier "ab" leaves text behind
        {"mississippi", "m*s*i*pi", 0, 0},
        {"mississippi", "m*s*x*pi", 0, 1},
        {"[x]", "[x]", 0, 0},
        {"x", "[x]", 0, 1},
        {"a[b", "*[b", 0, 0},
        // escapes
        {"a*c", "a\\*c", 0, 0},
        {"abc", "a\\*c", 0, 1},
        {"a?c", "a\\?c", 0, 0},
        {"abc", "a\\?c", 0, 1},
        {"a\\b", "a\\\\b", 0, 0},
        {"a", "a\\", 0, 1},  // a trailing escape never matches
        {"a\\", "a\\", 0, 1},
        {"xa*", "*\\*", 0, 0},
        {"xab", "*\\*", 0, 1},
        {"a\\b", "a\\b", 2, 0},  // no escapes: '\' is ordinary
        {"ab", "a\\b", 2, 1},
        {"a\\", "a\\", 2, 0},
        // stars absorb following '?' and '*'
        {"abc", "*?", 0, 0},
        {"", "*?", 0, 1},
        {"ab", "a*??", 0, 1},
        {"abc", "a*??", 0, 0},
        {"abc", "a**?*c", 0, 0},
        // case folding
        {"ABC", "a*", 16, 0},
        {"ABC", "a*", 0, 1},
        {"abc", "A*", 16, 0},
        {"xAbC", "*b?", 16, 0},
        // '/' separates names for '?' only
        {"a/b", "a?b", 1, 1},
        {"a/b", "a?b", 0, 0},
        {"dir/file", "*", 1, 0},
        {"dir/file", "*file", 1, 0},
        {"dir/file", "d*e", 1, 0},
        {"/bc", "*?c", 1, 1},  // the '?' after a star is not '/'
        {"a/bc", "*?c", 1, 0},
        {"ab/bxc", "*b*?c", 1, 0},  // a later 'b' gets past the '/'
        {"ab/bxc", "*b*?c", 0, 0},
        {"ab/b/c", "*b*?c", 1, 1},
        // ... and no '*' right behind a star stands on a '/' either
        {"a/b", "a**b", 1, 1},
        {"a/b", "a**b", 0, 0},
        {"/x", "**", 1, 1},
        {"/x", "*", 1, 0},
        {"ab/c", "a*?*c", 1, 1},
        {"ab/bxc", "*b**c", 1, 0},  // a later 'b' keeps the group off the '/'
        // leading periods
        {".profile", "*", 4, 1},
        {".profile", "?profile", 4, 1},
        {".profile", ".*", 4, 0},
        {".profile", "*", 0, 0},
        {"a/.b", "a/*", 5, 1},
        {"a/.b", "a/?b", 5, 1},
        {"a/.b", "a/*", 4, 0},  // without '/' as separator not leading
        {"x.b", "*.b", 4, 0},
        {"x/.b", "x*b", 5, 0},  // only a star at the period's place checks
        // leading directories
        {"dir/sub", "dir", 8, 0},
        {"dir/sub", "dir", 0, 1},
        {"dirsub", "dir", 8, 1},
        {"dir/sub/x", "*sub", 8, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strmatch(c.text, c.pattern, c.flags), c.expected)
            << "'" << c.text << "' '" << c.pattern << "' " << c.flags;
}

TEST(PatternMatch, ManyStarsStayFast)
{
    // A walk that retries every star at every position would try about
    // 300^16 / 16! ways here: it would not end within the test's time.
    const std::string text(300, 'a');
    const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_EQ(strmatch(text.c_str(), pattern.c_str(), 0), 1);
    EXPECT_EQ(strmatch((text + "b").c_str(), pattern.c_str(), 0), 0);
}

TEST(PatternMatch, MissingArgumentsAreReported)
{
    ERR_Reset();
    EXPECT_EQ(strmatch(nullptr, "*", 0), 1);
    expect_wrong_arguments("strmatch");
    ERR_Reset();
    EXPECT_EQ(strmatch("a", nullptr, 0), 1);
    expect_wrong_arguments("strmatch");
}

TEST(StringCompareModes, ExactCaseBlindPatternAndAbsentTexts)
{
    struct Case {
        const char *text, *second;
        int32_t mode, expected;
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0},   {"Abc", "aBC", 0, -1},    {"b", "a", 0, 1},
        {"abc", "a*", 0, 1},  // exact: '*' is only a byte
        {"Abc", "aBC", 1, 0},   {"a", "B", 1, 'a' - 'b'}, {"abc", "a*", 2, 0},
        {"abc", "x*", 2, 1},    {"ABC", "a*", 3, 1},  // a pattern is matched with case
        {"\xE4", "\xC4", 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StringCompare(c.text, c.second, c.mode), c.expected) << c.text << " " << c.second << " " << c.mode;

    ERR_Reset();
    EXPECT_EQ(StringCompare(nullptr, "*", 2), 0);
    EXPECT_EQ(StringCompare(nullptr, nullptr, 0), 0);
    EXPECT_EQ(StringCompare("x", nullptr, 2), STRCMP_NO_COMPARISON);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(StringCompare(nullptr, "x", 0), STRCMP_NO_COMPARISON);
    EXPECT_EQ(ERR_GetLast(), AO_NO_VALUE);
    EXPECT_EQ(last_parameter(), " ");
}

TEST(PatternBuilding, MakeAndCheck)
{
    struct Case {
        const char *text;
        const char *pattern;
    };
    const Case cases[] = {
        {"a*b\\c", "a\\*b\\\\c"},
        {"?", "\\?"},
        {"", ""},
        {"plain[1]", "plain[1]"},
    };
    for (const Case &c : cases) {
        char *pattern = strmkwildcard(c.text);
        ASSERT_NE(pattern, nullptr);
        EXPECT_STREQ(pattern, c.pattern);
        EXPECT_EQ(strmatch(c.text, pattern, 0), 0) << c.text;  // matches its text only
        std::string other = std::string(c.text) + "x";
        EXPECT_EQ(strmatch(other.c_str(), pattern, 0), 1) << c.text;
        std::free(pattern);
    }
    char *pattern = strmkwildcard("a*b\\c");
    EXPECT_EQ(strmatch("axb\\c", pattern, 0), 1);
    EXPECT_EQ(strmatch("a*b\\\\c", pattern, 0), 1);
    std::free(pattern);

    struct Check {
        const char *text;
        ivbool expected;
    };
    const Check checks[] = {
        {"abc", FALSE}, {"", FALSE}, {"[x]%_", FALSE}, {"a?", TRUE}, {"*", TRUE}, {"a\\b", TRUE}, {"it's", TRUE},
    };
    for (const Check &c : checks)
        EXPECT_EQ(strchkwildcard(c.text), c.expected) << c.text;

    ERR_Reset();
    EXPECT_EQ(strmkwildcard(nullptr), nullptr);
    expect_wrong_arguments("strmkwildcard");
    ERR_Reset();
    EXPECT_EQ(strchkwildcard(nullptr), FALSE);
    expect_wrong_arguments("strchkwildcard");
}

TEST(PatternTranslation, BetweenKernelAndOtherSyntaxes)
{
    struct Case {
        const char *text;
        char single, run, escape;
        int32_t direction;
        const char *expected;
    };
    const Case cases[] = {
        // into a LIKE syntax escaping with '\'
        {"a*b?c_d'e", '_', '%', '\\', 0, "a%b_c\\_d''e"},
        {"50%", '_', '%', '\\', 0, "50\\%"},
        {"a\\?b", '_', '%', '\\', 0, "a?b"},  // a literal '?' is not special there
        {"a\\*b", '_', '%', '\\', 0, "a*b"},
        {"a\\\\b", '_', '%', '\\', 0, "a\\\\b"},  // same escapes: TE then SE
        {"a\\xb", '_', '%', '\\', 0, "a\\xb"},
        {"ab\\", '_', '%', '\\', 0, "ab\\"},  // escape at the very end
        // into a syntax escaping with '!'
        {"a!b", '_', '%', '!', 0, "a!!b"},
        {"a\\\\b", '_', '%', '!', 0, "a\\b"},  // different escapes: SE alone
        {"a\\xb", '_', '%', '!', 0, "a!xb"},
        {"ab\\", '_', '%', '!', 0, "ab!"},
        // into a syntax escaping with brackets
        {"a*b?c_d", '_', '%', '[', 0, "a%b_c[_]d"},
        {"a[b", '_', '%', '[', 0, "a[[]b"},
        {"5%", '_', '%', '[', 0, "5[%]"},
        {"\\x", '_', '%', '[', 0, "[x]"},
        // back into the kernel's syntax
        {"a%b_c\\_d", '_', '%', '\\', 1, "a*b?c_d"},
        {"a?b*", '_', '%', '\\', 1, "a\\?b\\*"},  // kernel specials made literal
        {"a\\%b", '_', '%', '\\', 1, "a%b"},
        {"a\\\\b", '_', '%', '\\', 1, "a\\\\b"},
        {"a[_]b[%]", '_', '%', '[', 1, "a_b%"},  // bracket escapes drop their ']'
        {"a[x]", '_', '%', '[', 1, "a\\x"},
        {"a[[]b", '_', '%', '[', 1, "a[b"},
        {"a\\b", '_', '%', '[', 1, "a\\\\b"},  // the kernel escape made literal
        // same syntax: only quotes doubled
        {"a*b\\?'", '?', '*', '\\', 0, "a*b\\?''"},
        {"it's", '?', '*', '\\', 1, "it''s"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(strsubwildcard(c.text, c.single, c.run, c.escape, '\'', c.direction)),
                  std::optional<std::string>(c.expected))
            << c.text << " escape " << c.escape << " direction " << c.direction;

    ERR_Reset();
    EXPECT_EQ(strsubwildcard(nullptr, '_', '%', '\\', '\'', 0), nullptr);
    expect_wrong_arguments("strsubwildcard");
}

TEST(PatternTranslation, QuotesStayPairedInEveryResult)
{
    // Whatever the text, a quote character in the result comes doubled, so
    // that the result cannot end a quoted literal of the target language.
    const char *texts[] = {"\\'", "a\\'b", "'", "x''", "[']", "a['b", "\\"};
    const char escapes[] = {'\\', '[', '!'};
    for (const char *text : texts)
        for (char escape : escapes)
            for (int32_t direction : {0, 1}) {
                auto result = take(strsubwildcard(text, '_', '%', escape, '\'', direction));
                ASSERT_TRUE(result.has_value());
                size_t at = 0;
                while ((at = result->find('\'', at)) != std::string::npos) {
                    ASSERT_LT(at + 1, result->size()) << text << " -> " << *result;
                    EXPECT_EQ((*result)[at + 1], '\'') << text << " -> " << *result;
                    at += 2;
                }
            }
}

TEST(ShapeMatch, DirectivesCountsAndLiterals)
{
    struct Case {
        const char *text, *shape;
        int32_t expected;
    };
    const Case cases[] = {
        {"2004-01-31", "%4d-%2d-%2d", 0},
        {"2004-1-31", "%4d-%2d-%2d", 1},
        {"2004-01-311", "%4d-%2d-%2d", 1},
        {"ab12", "%+l%*d", 0},
        {"ab", "%+l%1d", 1},
        {"a", "%d", 0},  // no count: one character not of the class
        {"1", "%d", 1},
        {"", "%d", 1},
        {"", "%*d", 0},
        {"12", "%*d%1l", 1},
        {"12", "%+l", 1},
        {"abc", "%+l", 0},
        {"abc1", "%+l", 1},  // the shape ends, the text does not
        {"abc-", "%+l-", 0},
        {"123", "%2d", 1},
        {"12", "%0d12", 0},
        {"ff0A", "%4h", 0},
        {"fg", "%2h", 1},
        {"a !", "%3a", 0},
        {"a,b", "%1l%1n%1l", 0},
        {"\x01\x02", "%2x", 0},
        {"\x01", "%a", 0},
        {"1-", "%l%l", 0},
        {"1A", "%l%l", 1},
        {"50%", "%2d%", 0},  // '%' at the end is ordinary
        {"5%%", "%1d%%", 0},
        {"%q", "%q", 0},  // not a class letter: ordinary
        {"%3q", "%3q", 0},
        {"x", "%q", 1},
        {"abc", "abc", 0},
        {"abc", "abd", 1},
        {"ab", "abc", 1},
        {"12", "%99999999999999999999999d", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strparsecmp(c.text, c.shape), c.expected) << "'" << c.text << "' '" << c.shape << "'";

    ERR_Reset();
    EXPECT_EQ(strparsecmp(nullptr, "%d"), 1);
    expect_wrong_arguments("strparsecmp");
}

}  // namespace

}  // namespace wildcards_test
