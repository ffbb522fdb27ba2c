/*
 * Exercises lists of C strings and their packed form, a run of NUL-terminated texts in one block.
 * make_list and entries convert between a StringList and a vector, so that whole lists can be
 * compared. A list owns its texts: StringListDelete frees them, so the tests fill lists with heap
 * copies or let the append call make the copy. An entry may be missing (null), and packing or
 * cloning turns such an entry into an empty text.
 */
#include "ivrel_error.h"
#include "ivrel_string_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

namespace string_lists_test {

namespace {

using namespace ivtest;

// A list of copies of the texts; nullptr stays a missing entry.
StringList *make_list(const std::vector<const char *> &texts)
{
    // texts needs at least one element, since StringListCreate returns null for a count of 0.
    StringList *list = StringListCreate(static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        list->stream[i] = texts[i] ? strdup(texts[i]) : nullptr;
    return list;
}

std::vector<std::string> entries(const StringList *list)
{
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count; ++i)
        out.push_back(list->stream[i] ? list->stream[i] : "<null>");
    return out;
}

// The explicit size keeps the inner NULs. The six bytes hold three texts, ab, an empty one and c,
// at offsets 0, 3 and 4.
const std::string kPacked("ab\0\0c\0", 6);

TEST(StringLists, CreateAndDelete)
{
    EXPECT_EQ(StringListCreate(0), nullptr);
    EXPECT_EQ(StringListCreate(-3), nullptr);
    StringList *list = StringListCreate(3);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(StringListGetCount(list), 3);
    // A new list keeps its pointer array 16 bytes in, right behind the head.
    EXPECT_EQ(reinterpret_cast<char *>(list->stream), reinterpret_cast<char *>(list) + 16);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->stream[i], nullptr);
    list->stream[1] = strdup("owned");
    StringListDelete(list);  // frees the text too (the leak checker watches)
    StringListDelete(nullptr);
}

TEST(StringLists, PackingAndUnpacking)
{
    StringList *list = make_list({"ab", nullptr, "c"});
    int32_t size = -1;
    char *packed = StringList2StringSequence(list, &size);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(std::string(packed, 6), kPacked);

    StringList *unpacked = StringSequence2StringList(packed, size);
    EXPECT_EQ(entries(unpacked), (std::vector<std::string>{"ab", "", "c"}));
    StringList *firstTwo = StringSequenceCount2StringList(packed, 2);
    EXPECT_EQ(entries(firstTwo), (std::vector<std::string>{"ab", ""}));
    StringListDelete(unpacked);
    StringListDelete(firstTwo);
    std::free(packed);

    int32_t untouched = 99;
    EXPECT_EQ(StringList2StringSequence(nullptr, &untouched), nullptr);
    EXPECT_EQ(StringList2StringSequence(list, nullptr), nullptr);
    EXPECT_EQ(untouched, 99);
    EXPECT_EQ(StringSequence2StringList(nullptr, 6), nullptr);
    EXPECT_EQ(StringSequence2StringList(kPacked.data(), 0), nullptr);
    EXPECT_EQ(StringSequence2StringList("abc", 3), nullptr);  // no NUL within the size
    EXPECT_EQ(StringSequenceCount2StringList(kPacked.data(), 0), nullptr);
    StringListDelete(list);
}

TEST(StringLists, SequenceWalks)
{
    const char *seq = kPacked.data();
    EXPECT_EQ(StringSequenceCountToSize(seq, 1), 3);
    EXPECT_EQ(StringSequenceCountToSize(seq, 2), 4);
    EXPECT_EQ(StringSequenceCountToSize(seq, 3), 6);
    EXPECT_EQ(StringSequenceCountToSize(seq, 0), 0);
    EXPECT_EQ(StringSequenceCountToSize(nullptr, 2), 0);

    // Only texts whose NUL lies within the size count: 3 bytes hold ab and its NUL, while 2 bytes
    // cut that NUL off.
    EXPECT_EQ(StringSequenceSizeToCount(seq, 6), 3);
    EXPECT_EQ(StringSequenceSizeToCount(seq, 3), 1);
    EXPECT_EQ(StringSequenceSizeToCount(seq, 2), 0);
    EXPECT_EQ(StringSequenceSizeToCount(seq, 0), 0);

    struct Case {
        int32_t index;
        int32_t size;
        int offset;  // -1: none
    };
    for (const Case c :
         {Case{0, 6, 0}, Case{1, 6, 3}, Case{2, 6, 4}, Case{3, 6, -1}, Case{2, 4, -1}, Case{-1, 6, -1}}) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " size " << c.size);
        // The result points into the sequence and is no copy. Index 2 with size 4 finds nothing,
        // because that text begins at offset 4, just past the end.
        const char *text = StringSequenceGetString(seq, c.index, c.size);
        if (c.offset < 0)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_EQ(text, seq + c.offset);
    }
    EXPECT_EQ(StringSequenceGetString(nullptr, 0, 6), nullptr);
}

TEST(StringLists, TruncatedSequencesAreNotReadPastTheirSize)
{
    // The last text has lost its NUL: only the whole texts are taken.
    ExactBlock cut(std::string("ab\0cd", 5));
    StringList *list = StringSequence2StringList(cut.as<char>(), 5);
    EXPECT_EQ(entries(list), (std::vector<std::string>{"ab"}));
    StringListDelete(list);
    EXPECT_EQ(StringSequenceSizeToCount(cut.as<char>(), 5), 1);

    ERR_Reset();
    // Index 1 would be cd, which has no NUL within the five bytes, so the call reports an error
    // instead of giving a text without an end.
    EXPECT_EQ(StringSequenceGetString(cut.as<char>(), 1, 5), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    EXPECT_EQ(last_parameter(), "StringSequenceGetString");
}

TEST(StringLists, CloneGetAndAppend)
{
    StringList *list = make_list({"one", nullptr, "a\\tb"});
    StringList *copy = StringListClone(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(entries(copy), (std::vector<std::string>{"one", "", "a\\tb"}));
    EXPECT_NE(copy->stream[0], list->stream[0]);
    EXPECT_EQ(StringListClone(nullptr), nullptr);

    EXPECT_EQ(take(StringListGet(list, 2, 0)), "a\\tb");
    // A last argument of 1 decodes escapes, so the backslash and t of the stored text become one
    // tab.
    EXPECT_EQ(take(StringListGet(list, 2, 1)), "a\tb");
    // -1 and 3 are out of range, and 1 is the missing entry.
    for (int32_t index : {-1, 1, 3})
        EXPECT_EQ(StringListGet(list, index, 0), nullptr) << index;
    EXPECT_EQ(StringListGet(nullptr, 0, 0), nullptr);

    StringList *grown = copy;
    char *mine = strdup("by reference");
    // With 1 the list takes over the pointer, so it must come from the heap and must not be freed
    // here. With 0 it stores a copy, which is why a local array will do.
    ASSERT_TRUE(StringListAppend(&grown, mine, 1));
    const char caller[] = "copied";
    ASSERT_TRUE(StringListAppend(&grown, const_cast<char *>(caller), 0));
    EXPECT_EQ(grown->count, 5);
    EXPECT_EQ(grown->stream[3], mine);  // the text itself
    EXPECT_NE(grown->stream[4], caller);
    EXPECT_EQ(entries(grown), (std::vector<std::string>{"one", "", "a\\tb", "by reference", "copied"}));

    EXPECT_FALSE(StringListAppend(nullptr, mine, 0));
    EXPECT_FALSE(StringListAppend(&grown, nullptr, 0));
    // StringListCreate cannot make a list of count 0, but a match without hits can.
    StringList *empty = StringListMatch(nullptr, "*", 0);
    ASSERT_NE(empty, nullptr);
    StringList *before = empty;
    EXPECT_FALSE(StringListAppend(&empty, mine, 0));  // a list of count 0 stays
    EXPECT_EQ(empty, before);

    StringListDelete(empty);
    StringListDelete(grown);
    StringListDelete(list);
}

// Appending one text at a time costs the same at any count: the pointer
// array grows about log2(n) times (it grows when it moves or its room
// changes; the entries behind the list's head are no array of their own).
TEST(StringLists, LongListsAppendQuickly)
{
    constexpr int32_t n = 200000;
    StringList *list = StringListCreate(1);
    int32_t growths = 0;
    char **stream = list->stream;
    size_t room = 0;
    for (int32_t i = 0; i < n; ++i) {
        const std::string text = std::to_string(i);
        ASSERT_TRUE(StringListAppend(&list, const_cast<char *>(text.c_str()), 0));
        // While the entries still lie behind the head, stream is not the start of a heap block,
        // and malloc_usable_size may only be asked about one.
        if (list->stream == reinterpret_cast<char **>(list + 1))
            continue;
        // A block can grow without moving, so a change in usable size counts as growth too.
        if (list->stream != stream || malloc_usable_size(list->stream) != room) {
            ++growths;
            stream = list->stream;
            room = malloc_usable_size(list->stream);
        }
    }
    // log2(200000) is about 17.6, which allows 18 doublings, with two growths to spare.
    EXPECT_LE(growths, 2 + 18);
    // The list began with one null entry, so number i sits at index i + 1.
    ASSERT_EQ(list->count, n + 1);
    EXPECT_EQ(list->stream[0], nullptr);
    EXPECT_STREQ(list->stream[1], "0");
    EXPECT_STREQ(list->stream[n], std::to_string(n - 1).c_str());
    StringListDelete(list);
}

TEST(StringLists, MatchAlwaysGivesAList)
{
    StringList *list = make_list({"abc", nullptr, "bcd", "axe"});
    struct Case {
        const StringList *list;
        const char *pattern;
        std::vector<std::string> expected;
    };
    // Patterns cover the whole text: ?c? takes bcd but not abc, where c comes last. The missing
    // entry matches none of these, and without hits the list has count 0.
    const Case cases[] = {
        {list, "a*", {"abc", "axe"}},
        {list, "?c?", {"bcd"}},
        {list, "zz*", {}},
        {nullptr, "*", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        StringList *found = StringListMatch(c.list, c.pattern, 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->count, static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(entries(found), c.expected);
        StringListDelete(found);
    }
    StringListDelete(list);
}

TEST(StringLists, PrintDecodesEscapes)
{
    StringList *list = make_list({"x\\ny", nullptr});
    // The escape in x\ny prints as a real line break, and the missing entry counts towards the 2
    // but prints as a bare NULL.
    EXPECT_EQ(trace_text([&] { StringListPrint(list); }), "Number of strings in list: 2\n\t\"x\ny\"\nNULL\n");
    EXPECT_EQ(trace_text([] { StringListPrint(nullptr); }), "String list is not defined !\n");
    StringListDelete(list);
}

}  // namespace

}  // namespace string_lists_test
