#include "ivrel_error.h"
#include "ivrel_string.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace string_utils_test {

namespace {

using namespace ivtest;

const std::optional<std::string> none = std::nullopt;

TEST(StringCopies, CloneConcatAndCaseCopies)
{
    struct Case {
        const char *what;
        char *result;
        std::string expected;
    };
    const Case cases[] = {
        {"clone absent", strclone(nullptr), ""},
        {"clone", strclone("a b\tc"), "a b\tc"},
        {"concat absent", strconcat(nullptr, nullptr), ""},
        {"concat", strconcat("ab", "cd"), "abcd"},
        {"concat one absent", strconcat(nullptr, "cd"), "cd"},
        {"concat3", strconcat3("a", nullptr, "c"), "ac"},
        {"concat3 all", strconcat3("x", "-", "y"), "x-y"},
        {"lower", strlowercase("AbC1\xC4"), "abc1\xC4"},
        {"lower absent", strlowercase(nullptr), ""},
        {"upper", strupcase("aBc1\xE4"), "ABC1\xE4"},
        {"upper absent", strupcase(nullptr), ""},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.result, nullptr) << c.what;
        EXPECT_EQ(take(c.result), c.expected) << c.what;
    }
    // A clone is a copy of its own, never the argument.
    char original[] = "abc";
    char *copy = strclone(original);
    EXPECT_NE(copy, original);
    original[0] = 'x';
    EXPECT_EQ(take(copy), "abc");
}

TEST(StringAppend, GrowsWithSlackAndDoubles)
{
    int32_t capacity = 0;
    char *text = strappend(nullptr, "ab", &capacity);
    EXPECT_EQ(std::string(text), "ab");
    EXPECT_EQ(capacity, 12);
    text = strappend(text, "cdefghij", &capacity);  // need 10: not below 12 - 10
    EXPECT_EQ(std::string(text), "abcdefghij");
    EXPECT_EQ(capacity, 24);
    char *before = text;
    text = strappend(text, "k", &capacity);  // need 11 < 14: in place
    EXPECT_EQ(text, before);
    EXPECT_EQ(capacity, 24);
    text = strappend(text, nullptr, &capacity);  // nothing to add
    EXPECT_EQ(take(text), "abcdefghijk");

    capacity = 0;
    EXPECT_EQ((text = strappend(nullptr, "abc", &capacity), capacity), 13);
    std::free(text);

    // A text made elsewhere (capacity 0) is copied into a grown block and
    // the old block freed; many appends keep every byte.
    capacity = 0;
    text = strclone("start");
    std::string expected = "start";
    for (int i = 0; i < 500; ++i) {
        std::string piece = std::to_string(i) + ",";
        text = strappend(text, piece.c_str(), &capacity);
        expected += piece;
        ASSERT_NE(text, nullptr);
        ASSERT_GE(capacity, static_cast<int32_t>(expected.size()) + 10);
    }
    EXPECT_EQ(take(text), expected);

    // Appending a text to itself, in place and while growing.
    capacity = 0;
    text = strappend(nullptr, "abcd", &capacity);  // capacity 14
    text = strappend(text, text, &capacity);       // need 8: grows, reads the old block
    EXPECT_EQ(std::string(text), "abcdabcd");
    text = strappend(text, text + 4, &capacity);  // need 12 < 18: in place
    EXPECT_EQ(take(text), "abcdabcdabcd");

    // An absent text with a stale capacity starts a new block.
    capacity = 100;
    text = strappend(nullptr, "x", &capacity);
    EXPECT_EQ(capacity, 11);
    EXPECT_EQ(take(text), "x");
}

TEST(StringAppend, MissingCapacityIsReportedAndKeepsTheText)
{
    ERR_Reset();
    char *text = strclone("keep");
    EXPECT_EQ(strappend(text, "more", nullptr), text);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_parameter(), "strappend");
    EXPECT_EQ(take(text), "keep");
}

TEST(StringCut, MarkersFlagsAndEmptyCuts)
{
    struct Case {
        const char *text, *start, *end;
        int32_t flags;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"key = value ;", "=", ";", 3, "value"},
        {"key = value ;", "=", ";", 0, " value "},
        {"key = value ;", "=", ";", 1, "value "},
        {"key = value ;", "=", ";", 2, " value"},
        {"abc", "x", nullptr, 0, none},
        {"a=", "=", nullptr, 0, none},
        {"a;b", nullptr, ";", 0, "a"},
        {"x;a=b;", "=", ";", 0, "b"},       // end searched from the cut's beginning
        {"a=b=c", "=", nullptr, 0, "b=c"},  // first start marker
        {"<<in>>", "<<", ">>", 0, "in"},    // markers of several characters
        {"a= ;", "=", ";", 3, none},        // only white space left
        {"abc", "", "", 0, "abc"},          // empty markers: none
        {"\t\n x \r\v", nullptr, nullptr, 3, "x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(strcut(c.text, c.start, c.end, c.flags)), c.expected)
            << c.text << " " << (c.start ? c.start : "-") << " " << (c.end ? c.end : "-") << " " << c.flags;

    ERR_Reset();
    EXPECT_EQ(strcut(nullptr, "=", nullptr, 0), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_parameter(), "strcut");
}

TEST(StringInPlace, TailAndCharacterSubstitution)
{
    struct Case {
        const char *text;
        const char *expected;
    };
    const Case tails[] = {
        {"ab \t\n", "ab"}, {"    ", ""}, {"", ""}, {" a", " a"}, {"a\r", "a\r"}, {"a\v", "a\v"}, {"a \tb ", "a \tb"},
    };
    for (const Case &c : tails) {
        std::string buffer = c.text;
        strtail(buffer.data());
        EXPECT_STREQ(buffer.c_str(), c.expected) << c.text;
    }
    // The scan stops at the first byte: the byte before the text is untouched.
    char guarded[] = " \t ";
    strtail(guarded + 1);
    EXPECT_EQ(guarded[0], ' ');
    EXPECT_STREQ(guarded + 1, "");
    strtail(nullptr);

    char path[] = "a.b.c";
    EXPECT_EQ(strcharsubstitute(path, '.', '/'), path);
    EXPECT_STREQ(path, "a/b/c");
    EXPECT_STREQ(strcharsubstitute(path, '\0', 'x'), "a/b/c");
    EXPECT_STREQ(strcharsubstitute(path, '/', '/'), "a/b/c");
    EXPECT_EQ(strcharsubstitute(nullptr, 'a', 'b'), nullptr);
}

TEST(StringSubstitute, ReplacesEveryOccurrenceOrGivesNoText)
{
    struct Case {
        const char *text, *search, *replacement;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"abc", "x", "y", none},
        {"aaa", "aa", "b", "ba"},     // non-overlapping, left to right
        {"abcabc", "abc", "", ""},    // everything replaced: an empty text, not none
        {"abc", "b", nullptr, "ac"},  // absent replacement counts as empty
        {"xaxbx", "x", "long", "longalongblong"},
        {"", "a", "b", none},
        {nullptr, "a", "b", none},
        {"abc", "", "b", none},
        {"abc", nullptr, "b", none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(strsubstitute(c.text, c.search, c.replacement)), c.expected)
            << (c.text ? c.text : "-") << " " << (c.search ? c.search : "-");
}

TEST(StringCaseCompare, FoldsAsciiAndPartOfLatin1)
{
    struct Case {
        const char *a, *b;
        int32_t expected;
    };
    const Case cases[] = {
        {"Name", "nAME", 0},
        {"a", "B", 'a' - 'b'},
        {"B", "a", 'b' - 'a'},
        {"ab", "a", 'b'},
        {"a", "ab", -'b'},
        {"\xC4", "\xE4", 0},  // 0xC1..0xDA fold
        {"\xDA", "\xFA", 0},
        {"\xD7", "\xF7", 0},
        {"\xDC", "\xFC", 0xDC - 0xFC},  // 0xDB..0xDE do not
        {"\xC0", "\xE0", 0xC0 - 0xE0},
        {"\xE9", "A", 0xE9 - 'a'},  // bytes are unsigned
        {"[", "a", '[' - 'a'},      // '[' sorts before the folded letters
        {nullptr, nullptr, 0},
        {nullptr, "", -1},
        {"", nullptr, 1},
        {"", "", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strcasecompare(c.a, c.b), c.expected) << (c.a ? c.a : "-") << " / " << (c.b ? c.b : "-");
}

TEST(CountedText, SaveLayoutFlagsAndCompare)
{
    struct Case {
        const char *text;
        int32_t length, flags;
        std::string expected;
    };
    const Case cases[] = {
        {"  x  ", 0, 1 | 2 | 8, "\"x\""},
        {"  x  ", 0, 0, "  x  "},
        {"  x  ", 0, 1, "x  "},
        {"  x  ", 0, 2, "  x"},
        {nullptr, 0, 0, ""},
        {nullptr, 0, 8, "\"\""},
        {nullptr, 0, 1 | 2 | 4, ""},
        {"abcdef", 3, 0, "abc"},
        {"abcdef", -1, 0, "abcdef"},
        {"ab", 10, 0, "ab"},  // the count never reads past the text
        {" \t ", 0, 1, ""},
        {"a\tb", 0, 0, "a\tb"},
        {"a\tb", 0, 4, "a       b"},  // to the next tab stop
        {"\tb", 0, 4, "        b"},
        {"abcdefgh\tc", 0, 4, "abcdefgh        c"},
        {"ab\n\tc", 0, 4, "ab\n        c"},  // a new line starts at column 0
        {"plain", 0, 4, "plain"},
        {" a\t", 0, 1 | 2 | 4 | 8, "\"a\""},
    };
    for (const Case &c : cases) {
        CountedText *saved = StrSave(c.text, c.length, c.flags);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->length, static_cast<int32_t>(c.expected.size())) << (c.text ? c.text : "-") << c.flags;
        EXPECT_EQ(std::string(saved->text), c.expected) << (c.text ? c.text : "-") << c.flags;
        std::free(saved);
    }

    // Layout: a 32-bit length, then the bytes and a NUL right behind it.
    CountedText *abc = StrSave("abc", 0, 0);
    unsigned char raw[8];
    std::memcpy(raw, abc, sizeof raw);
    int32_t length;
    std::memcpy(&length, raw, sizeof length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::memcmp(raw + 4, "abc", 4), 0);

    // Heap block of exactly two bytes with no NUL: a count of 5 stops at them.
    char *unterminated = static_cast<char *>(std::malloc(2));
    std::memcpy(unterminated, "xy", 2);
    CountedText *cut = StrSave(unterminated, 2, 0);
    EXPECT_EQ(std::string(cut->text), "xy");
    std::free(unterminated);

    // StrCompare orders by the text parts only.
    CountedText *abd = StrSave("abd", 0, 0);
    CountedText *b = StrSave("b", 0, 0);
    CountedText *empty = StrSave(nullptr, 0, 0);
    EXPECT_EQ(StrCompare(abc, abd), -1);
    EXPECT_EQ(StrCompare(abd, abc), 1);
    EXPECT_EQ(StrCompare(b, abc), 1);
    EXPECT_EQ(StrCompare(abc, abc), 0);
    abd->length = 3000;  // the lengths are not read
    EXPECT_EQ(StrCompare(abd, abd), 0);
    EXPECT_EQ(StrCompare(empty, nullptr), 0);
    EXPECT_EQ(StrCompare(nullptr, abc), -1);
    for (CountedText *t : {abc, abd, b, empty, cut})
        std::free(t);
}

TEST(HexText, DigitsCaseOthersAndOverflow)
{
    struct Case {
        const char *text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"1aF", 431},
        {"", 0},
        {nullptr, 0},
        {"FFFFFFFF", 0xFFFFFFFFu},
        {"123456789", 0x23456789u},  // only the last eight digits count
        {"0x10", 0x010u},            // no prefix: 'x' counts as 0
        {"g1", 0x01u},
        {"abcdef", 0xABCDEFu},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(htoi(c.text), c.expected) << (c.text ? c.text : "-");
        EXPECT_EQ(htol(c.text), c.expected) << (c.text ? c.text : "-");
    }
}

}  // namespace

}  // namespace string_utils_test
