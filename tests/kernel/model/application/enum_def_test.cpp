// Enumeration definitions: names of at most 30 characters, items kept in
// value order with unique names and values, the read-only refusals, the
// copy, and the argument checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ivrel_enum_def.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_string_list.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace enum_def_test {

namespace {

using namespace ivtest;

// Exercises the ED_ calls on enumeration definitions, both the changes they make and the refusals
// they report. Each test starts from a fresh, empty enumeration called "colours", changes it, and
// reads it back through names_of, which gives the list order, or items_of, which looks up the
// value of each listed name. Refusals are checked by return value and by the last report, so
// ERR_Reset comes before a direct check to keep an earlier report from being mistaken for the new
// one. The fixture deletes its own enumeration after the test; a test that creates or copies
// another one must delete it itself.
class EnumDefTest : public KernelTest {
protected:
    void TearDown() override { ED_Delete(e_); }

    // Adds items of the given values, named "v<value>".
    void add_values(std::initializer_list<int32_t> values)
    {
        // Insertion follows the order given, so callers can add out of value order on purpose. A
        // failed ASSERT here leaves only this helper, and the calling test runs on.
        for (int32_t value : values)
            ASSERT_TRUE(ED_AddItemValue(e_, ("v" + std::to_string(value)).c_str(), value)) << value;
    }

    // Created while the fixture object is constructed, so it exists before SetUp runs. GoogleTest
    // builds a new fixture for each test, so no items or flags carry over.
    EnumDef *e_ = ED_Create("colours");
};

// Gives the item names in list order. A null list yields an empty vector, and a null entry becomes
// "<null>" so that it shows up in a comparison.
std::vector<std::string> names_of(EnumDef *e)
{
    // The list belongs to the caller: the names are copied into strings first, because
    // StringListDelete releases it before the return.
    StringList *list = ED_ListItemNames(e);
    std::vector<std::string> names;
    for (int32_t i = 0; list && i < list->count; ++i)
        names.push_back(list->stream[i] ? list->stream[i] : "<null>");
    StringListDelete(list);
    return names;
}

// The items as (name, value) pairs in list order, read through the API.
std::vector<std::pair<std::string, int32_t>> items_of(EnumDef *e)
{
    std::vector<std::pair<std::string, int32_t>> items;
    // The value is looked up by name, so an item with a negative value would appear here as -1.
    // Use this helper only where the values are zero or greater.
    for (const std::string &name : names_of(e))
        items.emplace_back(name, ED_GetItem(e, name.c_str()));
    return items;
}

// The two sides of the length limit: 30 characters must pass and 31 must be refused.
const std::string k30(30, 'n');
const std::string k31(31, 'n');

TEST_F(EnumDefTest, NamesOfThirtyCharactersAreTheLongestAccepted)
{
    EnumDef *longest = ED_Create(k30.c_str());
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(take(ED_GetName(longest, FALSE)), k30);
    EXPECT_TRUE(ED_SetName(longest, k30.c_str()));
    ED_Delete(longest);

    // Creating and renaming share one limit and one report text, so the same expected string
    // serves both.
    const std::string refusal = "Enumerationname <" + k31 + "> to long, max 30";
    ERR_Reset();
    EXPECT_EQ(ED_Create(k31.c_str()), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_INVALID_LENGTH, refusal}));
    ERR_Reset();
    EXPECT_FALSE(ED_SetName(e_, k31.c_str()));
    EXPECT_EQ(last_report(), (Reported{AO_INVALID_LENGTH, refusal}));
    // A refused name leaves the old one in place.
    EXPECT_EQ(take(ED_GetName(e_, FALSE)), "colours");
}

TEST_F(EnumDefTest, NewEnumerationAndUnnamedOne)
{
    EXPECT_EQ(ED_GetIndex(e_), -1);
    EXPECT_EQ(ED_GetCount(e_), 0);
    EXPECT_FALSE(ED_IsReadOnly(e_));
    EXPECT_FALSE(ED_IsVirtual(e_));
    EXPECT_EQ(ED_GetNextValue(e_), 0);
    // An enumeration without items still gives a list, with count 0, rather than null.
    StringList *none = ED_ListItemNames(e_);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    StringListDelete(none);

    // A null name is accepted at creation. Reading it with TRUE then returns null and reports the
    // missing name.
    EnumDef *unnamed = ED_Create(nullptr);
    ASSERT_NE(unnamed, nullptr);
    ERR_Reset();
    EXPECT_EQ(ED_GetName(unnamed, TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_ATTROBJ, "enumeration definition"}));
    ED_Delete(unnamed);
}

TEST_F(EnumDefTest, AddItemTakesTheValueAfterTheGreatest)
{
    // The first item of an empty enumeration gets 0. After 1 and 5 are added the greatest value is
    // 5, so the next item gets 6; the gap from 2 to 4 is not filled.
    ASSERT_TRUE(ED_AddItem(e_, "first"));
    EXPECT_EQ(ED_GetItem(e_, "first"), 0);
    add_values({1, 5});
    EXPECT_EQ(ED_GetNextValue(e_), 6);
    ASSERT_TRUE(ED_AddItem(e_, "next"));
    EXPECT_EQ(ED_GetItem(e_, "next"), 6);
    EXPECT_EQ(take(ED_GetItemName(e_, 6)), "next");

    ERR_Reset();
    EXPECT_FALSE(ED_AddItem(e_, "next"));
    EXPECT_EQ(last_report(), (Reported{AO_DUPLICATE_NAME, "item with name next"}));
    // The four are first, v1, v5 and next; the refused duplicate added nothing.
    EXPECT_EQ(ED_GetCount(e_), 4);
}

TEST_F(EnumDefTest, ItemsStayInValueOrder)
{
    add_values({5, 1, 3});
    EXPECT_EQ(names_of(e_), (std::vector<std::string>{"v1", "v3", "v5"}));
    EXPECT_EQ(take(ED_GetItemName(e_, 3)), "v3");
    // 4 lies between the used values 3 and 5, so the lookup must match exactly and not return a
    // neighbour.
    EXPECT_EQ(ED_GetItemName(e_, 4), nullptr);
    // One insertion for each kind of place: -2 goes to the front, 4 between 3 and 5, and 9 to the
    // end.
    add_values({-2, 4, 9});
    EXPECT_EQ(names_of(e_), (std::vector<std::string>{"v-2", "v1", "v3", "v4", "v5", "v9"}));
}

TEST_F(EnumDefTest, ValuesAndNamesAreUnique)
{
    add_values({1, 2});
    ERR_Reset();
    EXPECT_FALSE(ED_AddItemValue(e_, "other", 2));
    // Must stay ahead of the next call, which does leave a report: a duplicate value is refused
    // silently, a duplicate name is not.
    EXPECT_FALSE(ERR_isOccured()) << "a value in use is refused without a report";
    EXPECT_FALSE(ED_AddItemValue(e_, "v1", 7));
    EXPECT_EQ(last_report(), (Reported{AO_DUPLICATE_NAME, "item with name v1 and value 7"}));
    // Names compare exactly.
    EXPECT_TRUE(ED_AddItemValue(e_, "V1", 7));
    // V1 could take 7 because the refused attempt to add v1 with 7 did not use up the value.
    EXPECT_EQ(items_of(e_), (std::vector<std::pair<std::string, int32_t>>{{"v1", 1}, {"v2", 2}, {"V1", 7}}));
}

TEST_F(EnumDefTest, NegativeValuesAreNotFoundByName)
{
    ASSERT_TRUE(ED_AddItemValue(e_, "minus", -4));
    // -1 stands for "not found", so the result for minus is the same as for a name that is absent.
    // Only the lookup by value tells them apart.
    EXPECT_EQ(ED_GetItem(e_, "minus"), -1);
    EXPECT_EQ(ED_GetItem(e_, "absent"), -1);
    EXPECT_EQ(take(ED_GetItemName(e_, -4)), "minus");
    // The greatest value plus one holds below zero too: -4 + 1 = -3. The start at 0 applies only
    // when there are no items.
    EXPECT_EQ(ED_GetNextValue(e_), -3);
    // The item is there all the same: its name stays unique and it can be
    // renamed and given another value.
    ERR_Reset();
    EXPECT_FALSE(ED_AddItem(e_, "minus"));
    EXPECT_EQ(ERR_GetLast(), AO_DUPLICATE_NAME);
    EXPECT_TRUE(ED_RenameItem(e_, "minus", "plus"));
    EXPECT_TRUE(ED_SetValue(e_, "plus", 4));
    EXPECT_EQ(ED_GetItem(e_, "plus"), 4);
}

TEST_F(EnumDefTest, RenameKeepsValueAndPlace)
{
    add_values({1, 2, 3});
    ASSERT_TRUE(ED_RenameItem(e_, "v1", "one"));
    EXPECT_EQ(items_of(e_), (std::vector<std::pair<std::string, int32_t>>{{"one", 1}, {"v2", 2}, {"v3", 3}}));

    // The first entry uses the name "one", so this table depends on the rename above. Renaming an
    // item to its own name counts as a duplicate, unlike setting the value it already has.
    const FailingCall calls[] = {
        failing_call(
            "new name in use", [&] { return ED_RenameItem(e_, "one", "v2"); }, FALSE, AO_DUPLICATE_NAME,
            "item with name v2"),
        failing_call(
            "same name", [&] { return ED_RenameItem(e_, "v3", "v3"); }, FALSE, AO_DUPLICATE_NAME, "item with name v3"),
        failing_call(
            "no such item", [&] { return ED_RenameItem(e_, "v9", "nine"); }, FALSE, AO_BAD_PARAMETER,
            "item <v9> not found."),
    };
    expect_failing_calls(calls);
    EXPECT_EQ(names_of(e_), (std::vector<std::string>{"one", "v2", "v3"}));
}

TEST_F(EnumDefTest, RemoveItemKeepsTheOthers)
{
    add_values({1, 2, 3});
    ASSERT_TRUE(ED_RemoveItem(e_, "v2"));
    EXPECT_EQ(items_of(e_), (std::vector<std::pair<std::string, int32_t>>{{"v1", 1}, {"v3", 3}}));
    const FailingCall calls[] = {
        failing_call(
            "no such item", [&] { return ED_RemoveItem(e_, "v2"); }, FALSE, AO_BAD_PARAMETER, "item <v2> not found."),
        failing_call(
            "no name", [&] { return ED_RemoveItem(e_, nullptr); }, FALSE, AO_BAD_PARAMETER, "ED_RemoveItem"),
    };
    expect_failing_calls(calls);
    // Set only now, since the removals above need a writable enumeration to reach their own
    // errors.
    ASSERT_TRUE(ED_SetReadOnly(e_, TRUE));
    ERR_Reset();
    EXPECT_FALSE(ED_RemoveItem(e_, "v1"));
    EXPECT_EQ(last_report(), (Reported{AO_ACCESS_DENIED, "Remove item of readonly enumeration <colours>"}));
    EXPECT_EQ(ED_GetCount(e_), 2);
}

TEST_F(EnumDefTest, SetValueMovesTheItemToItsPlace)
{
    add_values({1, 3, 5, 7});
    // An item's own value does not count as in use by another, so this succeeds and moves nothing.
    EXPECT_TRUE(ED_SetValue(e_, "v3", 3)) << "the value it has";
    EXPECT_EQ(names_of(e_), (std::vector<std::string>{"v1", "v3", "v5", "v7"}));

    // Going from 3 to 6 carries v3 past v5 but not past v7.
    ASSERT_TRUE(ED_SetValue(e_, "v3", 6));
    EXPECT_EQ(items_of(e_), (std::vector<std::pair<std::string, int32_t>>{{"v1", 1}, {"v5", 5}, {"v3", 6}, {"v7", 7}}));
    // v7 goes to the front with 0 and v1 to the end with 9, while v5 changes from 5 to 4 and keeps
    // its place between 0 and 6. The greatest value is then 9, hence the next value 10.
    ASSERT_TRUE(ED_SetValue(e_, "v7", 0));
    ASSERT_TRUE(ED_SetValue(e_, "v1", 9));
    ASSERT_TRUE(ED_SetValue(e_, "v5", 4));
    EXPECT_EQ(items_of(e_), (std::vector<std::pair<std::string, int32_t>>{{"v7", 0}, {"v5", 4}, {"v3", 6}, {"v1", 9}}));
    EXPECT_EQ(ED_GetNextValue(e_), 10);

    ERR_Reset();
    EXPECT_FALSE(ED_SetValue(e_, "v5", 6)) << "the value of another item";
    // 2 is a free value, so only the missing name can cause this refusal. It makes no report,
    // whereas ED_RenameItem reports a missing item.
    EXPECT_FALSE(ED_SetValue(e_, "absent", 2));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(names_of(e_), (std::vector<std::string>{"v7", "v5", "v3", "v1"}));
    EXPECT_EQ(ED_GetItem(e_, "v5"), 4);
}

TEST_F(EnumDefTest, ReadOnlyRefusesChangesOfNameAndItems)
{
    // The items go in before the flag is set, as adding is refused afterwards.
    add_values({1, 2});
    ASSERT_TRUE(ED_SetReadOnly(e_, 3));  // the lowest bit counts
    ASSERT_TRUE(ED_IsReadOnly(e_));
    // Each operation has its own wording in the report, and the texts are compared as written
    // here.
    const FailingCall calls[] = {
        failing_call(
            "SetName", [&] { return ED_SetName(e_, "other"); }, FALSE, AO_ACCESS_DENIED,
            "Set name of readonly enumeration <colours>"),
        failing_call(
            "AddItem", [&] { return ED_AddItem(e_, "new"); }, FALSE, AO_ACCESS_DENIED,
            "Add item of readonly enumeration <colours>"),
        failing_call(
            "AddItemValue", [&] { return ED_AddItemValue(e_, "new", 8); }, FALSE, AO_ACCESS_DENIED,
            "Add value item of readonly enumeration <colours>"),
        failing_call(
            "RenameItem", [&] { return ED_RenameItem(e_, "v1", "one"); }, FALSE, AO_ACCESS_DENIED,
            "Set rename item of readonly enumeration <colours>"),
        failing_call(
            "SetValue", [&] { return ED_SetValue(e_, "v1", 8); }, FALSE, AO_ACCESS_DENIED,
            "Set value of readonly enumeration <colours>"),
    };
    expect_failing_calls(calls);
    EXPECT_EQ(take(ED_GetName(e_, FALSE)), "colours");
    EXPECT_EQ(items_of(e_), (std::vector<std::pair<std::string, int32_t>>{{"v1", 1}, {"v2", 2}}));

    // Read-only covers the name and the items. The index, the virtual flag and the read-only flag
    // itself can still be changed, or the enumeration could not be unlocked again.
    EXPECT_TRUE(ED_SetIndex(e_, 12));
    EXPECT_EQ(ED_GetIndex(e_), 12);
    EXPECT_TRUE(ED_SetVirtual(e_, TRUE));
    EXPECT_TRUE(ED_IsVirtual(e_));
    EXPECT_TRUE(ED_SetReadOnly(e_, 2));  // lowest bit clear
    EXPECT_FALSE(ED_IsReadOnly(e_));
    EXPECT_TRUE(ED_AddItem(e_, "new"));
}

TEST_F(EnumDefTest, CopyHasItsOwnItemsAndNoFlags)
{
    add_values({2, 4});
    ED_SetIndex(e_, 3);
    ED_SetReadOnly(e_, TRUE);
    ED_SetVirtual(e_, TRUE);
    EnumDef *copy = ED_Copy(e_);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(take(ED_GetName(copy, FALSE)), "colours");
    EXPECT_EQ(ED_GetIndex(copy), 3);
    EXPECT_FALSE(ED_IsReadOnly(copy));
    EXPECT_FALSE(ED_IsVirtual(copy));
    // These changes work although the source is read-only, because the flag was not copied. In the
    // copy v2 moves from 2 to 5 and so ends up behind v3 and v4, while the source keeps both its
    // items.
    ASSERT_TRUE(ED_AddItemValue(copy, "v3", 3));
    ASSERT_TRUE(ED_SetValue(copy, "v2", 5));
    EXPECT_EQ(names_of(copy), (std::vector<std::string>{"v3", "v4", "v2"}));
    EXPECT_EQ(items_of(e_), (std::vector<std::pair<std::string, int32_t>>{{"v2", 2}, {"v4", 4}}));
    ED_Delete(copy);
}

// Beyond a few dozen items the list answers name searches from an index:
// renames and moves must not leave it answering from old names.
TEST_F(EnumDefTest, LongListsFindItemsAfterRenamesAndMoves)
{
    // Values are doubled so that the odd ones stay free: v70 has 140, and v79 has the greatest
    // value, 158.
    for (int32_t value = 0; value < 80; ++value)
        ASSERT_TRUE(ED_AddItemValue(e_, ("v" + std::to_string(value)).c_str(), 2 * value));
    EXPECT_EQ(ED_GetItem(e_, "v70"), 140);
    ASSERT_TRUE(ED_RenameItem(e_, "v70", "renamed"));
    EXPECT_EQ(ED_GetItem(e_, "renamed"), 140);
    EXPECT_EQ(ED_GetItem(e_, "v70"), -1);
    // The free value 1 falls between v0 with 0 and v1 with 2, so the item moves from far down the
    // list to position 1.
    ASSERT_TRUE(ED_SetValue(e_, "renamed", 1));
    EXPECT_EQ(ED_GetItem(e_, "renamed"), 1);
    EXPECT_EQ(names_of(e_)[1], "renamed");
    // The rename freed the old name, so it can be added again, with 158 + 1 = 159. The lookup must
    // find this new item and not the renamed one.
    EXPECT_TRUE(ED_AddItem(e_, "v70"));
    EXPECT_EQ(ED_GetItem(e_, "v70"), 159);
}

TEST_F(EnumDefTest, PrintWritesTheHeadingAndTheItems)
{
    add_values({1});
    ED_SetIndex(e_, 4);
    const std::string trace = trace_text([&] { EXPECT_TRUE(ED_Print(e_)); });
    // Only these pieces of the trace are required; other output around them does not fail the
    // test.
    EXPECT_NE(trace.find("ENUMDEF colours index 4\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("v1"), std::string::npos) << trace;
}

TEST_F(EnumDefTest, ArgumentChecks)
{
    Variable *other = VAR_Create("other");
    // A real kernel object of another type, cast so that the call reaches the type check. The
    // report names the type number found, here OBJ_VARIABLE.
    auto *wrong = reinterpret_cast<EnumDef *>(other);
    const std::string wrongText = "expected: ED, input: " + std::to_string(OBJ_VARIABLE);
    // The result on error differs by call: the two flag queries give TRUE for a null object, and
    // ED_GetItem gives -2, which keeps a bad argument distinct from the -1 for a name not found.
    const FailingCall calls[] = {
        failing_call(
            "Copy", [] { return ED_Copy(nullptr); }, nullptr, AO_NO_OBJECT, "enumeration definition"),
        failing_call(
            "Delete", [] { return ED_Delete(nullptr); }, FALSE, AO_NO_OBJECT, "enumeration definition"),
        failing_call(
            "IncreaseRef", [] { return ED_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT, "EnumDef"),
        failing_call(
            "IsReadOnly", [] { return ED_IsReadOnly(nullptr); }, TRUE, AO_NO_OBJECT, "enumeration definition"),
        failing_call(
            "IsVirtual", [] { return ED_IsVirtual(nullptr); }, TRUE, AO_NO_OBJECT, "enumeration definition"),
        failing_call(
            "GetItem", [] { return ED_GetItem(nullptr, "a"); }, -2, AO_NO_OBJECT, "Enumeration Definition"),
        failing_call(
            "GetIndex", [] { return ED_GetIndex(nullptr); }, -1, AO_NO_OBJECT, "Enumeration Definition"),
        failing_call(
            "GetCount", [] { return ED_GetCount(nullptr); }, 0, AO_NO_OBJECT, "Enumeration Definition"),
        failing_call(
            "SetName", [] { return ED_SetName(nullptr, "a"); }, FALSE, AO_NO_OBJECT, "Enumeration Definition"),
        failing_call(
            "AddItem wrong", [&] { return ED_AddItem(wrong, "a"); }, FALSE, AO_WRONG_OBJECT, wrongText.c_str()),
        failing_call(
            "GetNextValue wrong", [&] { return ED_GetNextValue(wrong); }, 0, AO_WRONG_OBJECT, wrongText.c_str()),
        failing_call(
            "GetItem without name", [&] { return ED_GetItem(e_, nullptr); }, -2, AO_BAD_PARAMETER, "ED_GetItem"),
    };
    expect_failing_calls(calls);
    // Deleted through its true type, not through the cast pointer.
    VAR_Delete(other);
}

}  // namespace

}  // namespace enum_def_test
