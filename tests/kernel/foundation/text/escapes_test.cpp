/*
 * Checks the conversions between raw Latin-1 bytes and their backslash or HTML-entity forms, and
 * the umlaut test for a 16-bit character. Small wrappers turn the converters' C strings into
 * std::string, with kNone for a null result, so that the tables can list plain pairs of input and
 * expected text. Where a converter reports a length, its wrapper checks that or reads the result
 * by it. Round trips then run encoder and decoder together over the bytes from 1 to 255.
 */
#include "ivrel_escapes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace escapes_test {

namespace {

using namespace ivtest;

const std::string kNone = "<none>";

std::string escape(const std::string &text, int32_t mode, ivbool noneWhenUnchanged = FALSE)
{
    char *r = CvtCharToEsc(text.c_str(), mode, noneWhenUnchanged);
    return take(r).value_or(kNone);
}

// A length of 0 means the whole text. n starts at -1 so that a null result passes only if the
// converter itself wrote 0. The result is read by n rather than up to a NUL, since \0x00 decodes
// to a NUL byte.
std::string unescape(const std::string &text, int32_t length = 0)
{
    int32_t n = -1;
    char *r = CvtEscToChar(text.c_str(), length, &n);
    if (!r) {
        EXPECT_EQ(n, 0);
    }
    return take(r, static_cast<size_t>(n)).value_or(kNone);
}

std::string to_html(const char *text)
{
    int32_t n = -1;
    char *r = CvtCharToHTML(text, 0, &n);
    std::string s = take(r).value_or(kNone);
    if (r) {
        EXPECT_EQ(static_cast<size_t>(n), s.size());
    }
    return s;
}

std::string from_html(const std::string &text)
{
    int32_t n = -1;
    // The const_cast holds because a last argument of 0 makes the converter work on a copy; with 1
    // it would write into the string's own buffer.
    char *r = CvtHTMLToChar(const_cast<char *>(text.c_str()), 0, &n, 0);
    std::string s = take(r).value_or(kNone);
    EXPECT_EQ(static_cast<size_t>(n), r ? s.size() : 0u);
    return s;
}

// Every byte but NUL, once.
std::string all_bytes()
{
    std::string s;
    // The counter is an int, since an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int c = 1; c < 256; ++c)
        s += static_cast<char>(c);
    return s;
}

TEST(BackslashEscapes, Encoding)
{
    struct Case {
        std::string text;
        int32_t mode;
        ivbool noneWhenUnchanged;
        std::string expected;
    };
    // The literals are split after \xdf because a hex escape takes in every hex digit that
    // follows, and the e would join it. Mode 1 also escapes spaces, and a digit where it leads the
    // text: 1a-b becomes \1a\-b while a1_b stays. A plain backslash before 0x41 would give \0x41,
    // which decodes to A, so the 0 itself is written as \0x30.
    const Case cases[] = {
        {"Gr\xfc\xdf"
         "e 5\xb0",
         0, FALSE, "Gr\\<ue>\\<sz>e 5\\<^0>"},
        {"Gr\xfc\xdf"
         "e 5\xb0",
         1, FALSE, "Gr\\<ue>\\<sz>e\\<sp>5\\<^0>"},
        {"\xc4\xd6\xdc\xe4\xf6", 1, FALSE, "\\<Ae>\\<Oe>\\<Ue>\\<ae>\\<oe>"},
        {"a\"b\\c", 0, FALSE, "a\\\"b\\\\c"},
        {"1a-b", 1, FALSE, "\\1a\\-b"},
        {"a1_b", 1, TRUE, kNone},
        {"abc", 0, TRUE, kNone},
        {"a b", 0, TRUE, "a b"},  // a space counts as changed in mode 0
        {"", 0, TRUE, kNone},
        {"", 0, FALSE, ""},
        {"abc", 1, FALSE, "abc"},
        {"\x7f", 0, FALSE, "\\0x7f"},
        {"\xe9\x01", 0, FALSE, "\\0xe9\\0x01"},
        {"\b\t\n\v\f\r", 0, FALSE, "\\b\\t\\n\\v\\f\\r"},
        {"\t\r", 1, FALSE, "\\0x09\\0x0d"},
        {"<a>", 0, TRUE, kNone},
        // Forms that would read back as other escapes are written in hexadecimal.
        {"a<bcd", 1, FALSE, "a\\0x3cbcd"},
        {"0x41", 1, FALSE, "\\0x30x41"},
        {"0abc", 1, FALSE, "\\0abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escape(c.text, c.mode, c.noneWhenUnchanged), c.expected) << c.text << " mode " << c.mode;
    EXPECT_EQ(CvtCharToEsc(nullptr, 0, FALSE), nullptr);
}

TEST(BackslashEscapes, Decoding)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // A backslash before a character with no special meaning is dropped, as in \q, and so is one
    // before 0x without hex digits. At the end of the text it takes the terminator as its
    // character, so the ab case gives three bytes, the last a NUL.
    const Case cases[] = {
        {"\\q", "q"},
        {"\\n", "\n"},
        {"\\\\n", "\\n"},
        {"\\b\\f\\r\\t\\v", "\b\f\r\t\v"},
        {"\\0X7F", "\x7f"},
        {"\\0xa0z", "\xa0z"},
        {"\\0x00", std::string(1, '\0')},
        {"\\0xg1", "0xg1"},
        {"\\<Ae>x", "\xc4x"},
        {"\\<sp>", " "},
        {"\\<xy>z", "\\<xy>z"},  // not a form: the backslash stays
        {"\\<a", "<a"},          // too short for a form
        {"ab\\", std::string("ab\0", 3)},
        {"\\\"", "\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(unescape(c.text), c.expected) << c.text;

    EXPECT_EQ(unescape("abcdef", 3), "abc");
    EXPECT_EQ(unescape("ab\\ncd", 3), std::string("ab\0", 3));  // the length cuts the escape
    EXPECT_EQ(unescape("abc", -1), kNone);
    EXPECT_EQ(unescape(""), kNone);
    int32_t n = -1;
    EXPECT_EQ(CvtEscToChar(nullptr, 0, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(BackslashEscapes, RoundTripInBothModes)
{
    const std::string texts[] = {
        all_bytes(), "0x41", "0X4f rest", "a<bcd", "<ae>", "\\<Ae>", "5\xb0 C", "_", "1", "x\\0x41", "\"q\"",
    };
    for (int32_t mode : {0, 1})
        for (const std::string &t : texts) {
            const std::string encoded = escape(t, mode);
            for (unsigned char c : encoded)
                EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "mode " << mode;
            EXPECT_EQ(unescape(encoded), t) << "mode " << mode << ": " << encoded;
        }
}

TEST(HtmlEntities, BothDirections)
{
    EXPECT_EQ(to_html("a<b & c$"), "a&lt;b &amp; c$");
    EXPECT_EQ(to_html("\"x\">\xa7\xc4\xd6\xdc\xdf\xe4\xf6\xfc"),
              "&quot;x&quot;&gt;&sect;&Auml;&Ouml;&Uuml;&szlig;&auml;&ouml;&uuml;");
    EXPECT_EQ(to_html("plain"), "plain");
    EXPECT_EQ(to_html(nullptr), "");
    // Other bytes from 0x80 on are kept as decimal references.
    EXPECT_EQ(to_html("caf\xe9"), "caf&#233;");

    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"a&lt;b &amp; c$", "a<b & c$"},
        {"&q;", "&q;"},
        {"x&uuml", "x&uuml"},
        {"&Auml;&auml;", "\xc4\xe4"},
        {"&AUML;", "&AUML;"},  // names are case-sensitive
        {"&amp;lt;", "&lt;"},  // one pass only
        {"&a &amp;", "&a &"},
        {"a;b&", "a;b&"},
        {"&#233;&#0;&#256;&#x41;", "\xe9&#0;&#256;&#x41;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(from_html(c.text), c.expected) << c.text;

    const std::string all = all_bytes();
    EXPECT_EQ(from_html(to_html(all.c_str())), all);

    // A long run of '&' before the first ';' is decoded in one pass.
    const std::string ampersands(1 << 20, '&');
    // Only the '&' of lt; and szlig; open entities, and the 1048576 before them stay as they are.
    // Looking for the ';' anew from each of those would take time that grows with the square of
    // the run.
    EXPECT_EQ(from_html(ampersands + "&lt;&szlig;"), ampersands + "<\xdf");
}

TEST(HtmlEntities, DecodingInPlaceOrInACopy)
{
    char text[] = "x&gt;y";
    int32_t n = -1;
    char *copy = CvtHTMLToChar(text, 0, &n, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, "x>y");
    EXPECT_STREQ(text, "x&gt;y");
    std::free(copy);

    // In place, the result is the argument itself and must not be freed. This call comes after the
    // copying one, which needs the text still encoded.
    EXPECT_EQ(CvtHTMLToChar(text, 0, &n, 1), text);
    EXPECT_STREQ(text, "x>y");
    EXPECT_EQ(n, 3);

    EXPECT_EQ(CvtHTMLToChar(nullptr, 0, &n, 0), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(Umlauts, LowByteCounts)
{
    struct Case {
        uint16_t c;
        int32_t expected;
    };
    // 0x01C4 counts because its low byte is 0xC4; 0xC400 does not, as its low byte is 0.
    const Case cases[] = {{0xDF, 1}, {0xC4, 1}, {0xFC, 1}, {0x01C4, 1}, {'a', 0}, {0xC5, 0}, {0xB0, 0}, {0xC400, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(IsUmlaut(c.c), c.expected) << std::hex << c.c;
}

}  // namespace

}  // namespace escapes_test
