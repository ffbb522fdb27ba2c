// The texts of ASAM paths: escaping, and segments built from escaped texts
// read back to those texts; the paths built for instances whose ancestors,
// names or versions are missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "instance_fixture.h"
#include "instances/asam_path.h"
#include "ivrel_asam_path.h"
#include "ivrel_base_model.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "support/test_support.h"

namespace asam_path_test {

namespace {

using namespace ivtest;

std::string escaped(const char *text)
{
    char *made = ivrel::insertEscape(text);
    // A null result becomes a visible text, since building a std::string from a null pointer is
    // undefined.
    std::string s = made ? made : "<null>";
    std::free(made);
    return s;
}

TEST(InsertEscape, PutsABackslashBeforeEveryCharacterAPathUses)
{
    // Five characters are escaped: both brackets, slash, semicolon and the backslash itself. The
    // literals double each backslash for C++, so the row "\\]" is the two characters \] and
    // expects four, \\\]. Wildcards and quotes pass unchanged.
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"", ""},
        {"plain name 1.0", "plain name 1.0"},
        {"[", "\\["},
        {"a[b]c/d;e\\f", "a\\[b\\]c\\/d\\;e\\\\f"},
        {"\\]", "\\\\\\]"},
        {"*?'\"%", "*?'\"%"},
        {"//;;", "\\/\\/\\;\\;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escaped(c.text), c.expected) << c.text;

    ERR_Reset();
    // Called directly, as the helper above would turn the null pointer into a text.
    EXPECT_EQ(ivrel::insertEscape(nullptr), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_ARGUMENTS, "insertEscape"}));
}

// Segments of escaped texts, two to a path, are read back segment by
// segment to the texts they were built of, however the special characters
// stand (an escaped backslash before a closing bracket or a semicolon
// among them).
TEST(AsamPathTexts, EscapedSegmentsReadBackToTheirTexts)
{
    struct Segment {
        const char *element, *instance;
        // No value means that the segment has no semicolon and the version is read back as null.
        // An empty text still writes the semicolon and is read back as "".
        std::optional<const char *> version;
    };
    const Segment segments[] = {
        {"E", "n", "1"},
        {"a[b]", "x/y", "v;w"},
        {"back\\", "name\\", "\\"},
        {"]/[", "/[", std::nullopt},
        {"x\\]y", "\\]\\;", ";"},
        {"", "", ""},
        {"/", "]", std::nullopt},
        {"E;1", "n;2", "3]/[F]"},
        {"\\\\", "\\\\\\", "\\;\\]\\/\\["},
    };
    // The second row becomes /[a\[b\]]x\/y;v\;w: only the plain brackets, slash and semicolon are
    // structure, and the escaped ones belong to the texts.
    auto build = [](const Segment &s) {
        std::string text = "/[" + escaped(s.element) + "]" + escaped(s.instance);
        if (s.version)
            text += ";" + escaped(*s.version);
        return text;
    };
    for (const Segment &first : segments) {
        // Every segment is followed by every other and by itself, so each kind of ending meets
        // each kind of beginning.
        for (const Segment &second : segments) {
            const std::string path = build(first) + build(second);
            SCOPED_TRACE(path);
            ERR_Reset();
            // AsamGetInstDesc wants a writable text, so it gets a copy, while path stays as built
            // for the trace. The copy has to live until the last check, because reading goes on in
            // it from rest.
            std::vector<char> text(path.begin(), path.end());
            text.push_back('\0');
            char *element = nullptr, *instance = nullptr, *version = nullptr;
            char *rest = AsamGetInstDesc(text.data(), &element, &instance, &version);
            const Segment *expectedParts[] = {&first, &second};
            // The outputs are overwritten by the second call, so the first segment must be checked
            // before the next one is read.
            for (int part = 0; part < 2; ++part) {
                const Segment *expected = expectedParts[part];
                ASSERT_NE(element, nullptr);
                ASSERT_NE(instance, nullptr);
                EXPECT_STREQ(element, expected->element);
                EXPECT_STREQ(instance, expected->instance);
                if (expected->version) {
                    ASSERT_NE(version, nullptr);
                    EXPECT_STREQ(version, *expected->version);
                } else {
                    EXPECT_EQ(version, nullptr);
                }
                if (part == 0) {
                    ASSERT_NE(rest, nullptr);
                    // The slash between the segments is already skipped, so the next call starts
                    // at the bracket; a segment has to be readable with or without its leading
                    // slash.
                    EXPECT_EQ(*rest, '[');
                    rest = AsamGetInstDesc(rest, &element, &instance, &version);
                }
            }
            // Null is the sign that no segment follows, which ends a loop over a path.
            EXPECT_EQ(rest, nullptr);
            EXPECT_FALSE(ERR_isOccured()) << last_report();
        }
    }
}

// Texts that are no whole segment: the parts that can be read are given,
// each missing part is told by its own warning (both warnings when the
// element name does not end), and nothing of a later segment is given.
TEST(AsamPathTexts, MalformedSegmentsGiveWhatCanBeRead)
{
    // Both warnings end with the text that was looked at, after one leading slash is skipped. For
    // the empty text the prefix is thus the whole message.
    constexpr const char *kNoTerminator = "No application name terminator ']' in ";
    constexpr const char *kNoInstance = "No instance at ";
    struct Case {
        const char *text;
        std::optional<const char *> element, instance, version, rest;
        std::vector<std::string> warnings;  // in order
    };
    // Only a slash with a bracket behind it starts a new segment, so "n/x" is one name while
    // "/[F]m" is split off. The version runs on to that point, and a second semicolon stays in it:
    // "1;2". In "//[E]n" one slash is skipped and the other stands where the bracket should be, so
    // nothing is read. A single backslash at the end is dropped.
    const Case cases[] = {
        {"E]n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {std::string(kNoTerminator) + "E]n"}},
        {"//[E]n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {std::string(kNoTerminator) + "/[E]n"}},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {kNoTerminator}},
        {"/[E",
         "E",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {std::string(kNoTerminator) + "[E", std::string(kNoInstance) + "[E"}},
        {"[E\\]n",
         "E]n",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {std::string(kNoTerminator) + "[E\\]n", std::string(kNoInstance) + "[E\\]n"}},
        // The element name's end stands behind the next segment.
        {"/[E/[F]m", "E/[F]m", std::nullopt, std::nullopt, std::nullopt, {std::string(kNoInstance) + "[E/[F]m"}},
        {"[E]", "E", "", std::nullopt, std::nullopt, {}},
        {"/[E]n;", "E", "n", "", std::nullopt, {}},
        {"/[E]n;1;2/[F]m", "E", "n", "1;2", "[F]m", {}},
        {"/[E]n/x", "E", "n/x", std::nullopt, std::nullopt, {}},
        {"/[E]n\\", "E", "n", std::nullopt, std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The extra 1 takes the terminating zero along.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        TraceCapture trace;
        ERR_Reset();
        // Logging is turned on just for this call. ERR_GetLast knows only the latest report, so a
        // row with two warnings can be checked only through the trace.
        ERR_SetLogErrors(3);
        char *element = nullptr, *instance = nullptr, *version = nullptr;
        char *rest = AsamGetInstDesc(text.data(), &element, &instance, &version);
        ERR_SetLogErrors(0);
        // Both helpers turn a null pointer or a missing entry into nullopt, so texts are compared
        // by content and a missing part stays distinct from an empty one.
        const auto part = [](const char *got) { return got ? std::optional<std::string>(got) : std::nullopt; };
        const auto want = [](std::optional<const char *> text) {
            return text ? std::optional<std::string>(*text) : std::nullopt;
        };
        EXPECT_EQ(part(element), want(c.element));
        EXPECT_EQ(part(instance), want(c.instance));
        EXPECT_EQ(part(version), want(c.version));
        EXPECT_EQ(part(rest), want(c.rest));
        const std::string traced = trace.text();
        size_t at = 0;
        for (const std::string &warning : c.warnings) {
            // Each search starts where the last warning was found, so warnings in the wrong order
            // fail.
            at = traced.find(warning, at);
            EXPECT_NE(at, std::string::npos) << warning << " in " << traced;
        }
        // Catches warnings beyond the expected ones, which the search above would pass over.
        EXPECT_EQ(trace.count("AO_SYNTAX_ERROR_IN_ASAMPATH"), static_cast<int>(c.warnings.size())) << traced;
        if (!c.warnings.empty()) {
            EXPECT_EQ(ERR_GetLast(), AO_SYNTAX_ERROR_IN_ASAMPATH);
        } else {
            EXPECT_FALSE(ERR_isOccured()) << last_report();
        }
    }
    // A missing text: every output none.
    char stale[] = "x";
    char *element = stale, *instance = stale, *version = stale;
    EXPECT_EQ(AsamGetInstDesc(nullptr, &element, &instance, &version), nullptr);
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(version, nullptr);
}

// Instances outside an environment: the path is their own segment, after
// AO_EVENT for the ancestors that cannot be reached; the version part
// follows the element's version attribute.
class InstancePaths : public InstanceModel {
protected:
    std::optional<std::string> path(InstElem *instance)
    {
        // The reset makes the error state afterwards speak for this path alone. A null path
        // arrives as nullopt.
        ERR_Reset();
        return take(IE_GetAsamPath(instance));
    }
};

TEST_F(InstancePaths, OwnSegmentByVersionAttribute)
{
    // The element name holds a semicolon so that its escaping shows in the path too.
    ApplElem *versioned = element("V;1");
    ApplAttr *version = attribute(versioned, "Version", "version", DT_STRING);
    ApplElem *counted = element("C");
    attribute(counted, "Version", "version", DT_LONG);
    (void)version;

    InstElem *plain = make(1, "a/b");
    InstElem *withoutValue = make(2, "n", versioned);
    InstElem *withValue = make(3, "n", versioned);
    // The version is expected at position 3 on both elements; an attribute placed before it would
    // shift it, and the value would land elsewhere.
    InstAttr *value = IE_GetInstAttrByPos(withValue, 3);
    ASSERT_TRUE(IA_SetValue(value, "1;2"));
    releaseRef(value);
    InstElem *number = make(4, "n", counted);
    value = IE_GetInstAttrByPos(number, 3);
    const int32_t three = 3;
    // A text is passed as the pointer itself, a number by its address. In the path the number is
    // written in decimal, giving ";3".
    ASSERT_TRUE(IA_SetValue(value, &three));
    releaseRef(value);

    // An element without a version attribute gives no semicolon, but one whose attribute has no
    // value gives a semicolon with nothing behind it.
    const struct {
        InstElem *instance;
        const char *expected;
    } cases[] = {
        {plain, "/[Test]a\\/b"},
        {withoutValue, "/[V\\;1]n;"},
        {withValue, "/[V\\;1]n;1\\;2"},
        {number, "/[C]n;3"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(path(c.instance), c.expected);
        EXPECT_TRUE(ERR_isOccured()) << "no environment instance above";
    }
    for (InstElem *instance : {plain, withoutValue, withValue, number})
        releaseRef(instance);
}

TEST_F(InstancePaths, EnvironmentInstanceIsItsOwnSegment)
{
    BaseElem *base = BE_Create("AoEnvironment");
    BE_SetId(base, 1);
    ApplElem *top = element("Env");
    // The base element makes this instance the top of the path, so no ancestor is looked for and,
    // unlike in the test above, no error is left.
    ASSERT_TRUE(AE_SetBaseElem(top, base));
    InstElem *instance = make(1, "env", top);
    EXPECT_EQ(path(instance), "/[Env]env");
    EXPECT_FALSE(ERR_isOccured()) << last_report();
    releaseRef(instance);
    releaseRef(base);
}

TEST_F(InstancePaths, NoNameNoPath)
{
    InstElem *unnamed = make(1, nullptr);
    EXPECT_EQ(path(unnamed), std::nullopt);
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "Instance of application element with name Test"}));

    ApplElem *nameless = AE_Create(nullptr, nullptr);
    InstElem *ofNameless = IE_Create(nameless);
    EXPECT_EQ(path(ofNameless), std::nullopt);
    EXPECT_EQ(last_report().code, AO_NO_NAME);
    // rfind with position 0 matches only at the start, so the rest of the report is left open.
    EXPECT_EQ(last_report().parameter.rfind("Application element of type ", 0), 0u) << last_report();

    ERR_Reset();
    EXPECT_EQ(IE_GetAsamPath(nullptr), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "Instance element"}));
    EXPECT_EQ(IE_GetInstElemByAsamPath(nullptr, "/[a]b"), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "Instance element"}));

    // These were created directly and not through the fixture's element(), so the test drops its
    // own references, the instance before its element.
    releaseRef(ofNameless);
    releaseRef(nameless);
    releaseRef(unnamed);
}

}  // namespace

}  // namespace asam_path_test
