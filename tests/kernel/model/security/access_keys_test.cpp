// Access keys and their lists, access-control-list entries, the rights
// sequence, and the environment's access keys.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ivrel_access_keys.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_keycode.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "support/test_support.h"

namespace access_keys_test {

namespace {

using namespace ivtest;

using Keys = std::vector<std::pair<int32_t, int32_t>>;

// Every slot up to the capacity as {keycode, rights}.
Keys slots_of(const AccessKeyList *list)
{
    // The list must exist: unlike keys_of, this reads the capacity without a null check. Slots
    // behind the count are compared too, so a stray value left there fails a test.
    Keys keys;
    for (int32_t i = 0; i < list->capacity; ++i)
        keys.emplace_back(list->keys[i].keycode, list->keys[i].rights);
    return keys;
}

// The used slots.
Keys keys_of(const AccessKeyList *list)
{
    Keys keys;
    for (int32_t i = 0; list && i < list->count; ++i)
        keys.emplace_back(list->keys[i].keycode, list->keys[i].rights);
    return keys;
}

AccessKeyList *list_of(const Keys &keys, int32_t capacity)
{
    // The keys go in one by one in the given order, and zero keys are counted like the others.
    // More keys than the capacity would make the list grow. The caller deletes the result.
    AccessKeyList *list = AccessKeyListCreate(capacity);
    for (const auto &[keycode, rights] : keys) {
        const AccessKey key{keycode, rights};
        AccessKeyListAddElement(list, &key);
    }
    return list;
}

// Just the sign of a comparison counts, so the tests reduce it to -1, 0 or 1: 7 gives 1 - 0 = 1,
// and -3 gives 0 - 1 = -1.
int sign(int32_t value) { return (value > 0) - (value < 0); }

// Descending keycodes, then descending rights, compared three-way: extreme
// values keep their order.
TEST(AccessKeyOrder, DescendingKeycodesThenRights)
{
    // order is the expected sign of comparing a with b, where -1 puts a first: keycode 5 comes
    // before 3, and with equal keycodes rights 7 come before 1. The rows with INT32_MAX and
    // INT32_MIN rule out a plain subtraction, since their difference, 4294967295, does not fit
    // into 32 bits.
    struct Case {
        AccessKey a, b;
        int order;
    } const cases[] = {
        {{5, 1}, {3, 1}, -1},
        {{3, 1}, {5, 1}, 1},
        {{3, 1}, {3, 7}, 1},
        {{3, 7}, {3, 7}, 0},
        {{INT32_MAX, 0}, {INT32_MIN, 0}, -1},
        {{INT32_MIN, 0}, {INT32_MAX, 0}, 1},
        {{1, INT32_MIN}, {1, INT32_MAX}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.keycode << "/" << c.a.rights << " against " << c.b.keycode << "/"
                                        << c.b.rights);
        EXPECT_EQ(sign(AccessKeyCompare(&c.a, &c.b)), c.order);
    }
    const AccessKey key{1, 1};
    // A missing key compares greater than a real one and so sorts to the end; two missing keys are
    // equal.
    EXPECT_GT(AccessKeyCompare(nullptr, &key), 0);
    EXPECT_LT(AccessKeyCompare(&key, nullptr), 0);
    EXPECT_EQ(AccessKeyCompare(nullptr, nullptr), 0);

    AccessKey *made = AccessKeyCreate(4, 2);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->keycode, 4);
    EXPECT_EQ(made->rights, 2);
    AccessKeyDelete(made);
    AccessKeyDelete(nullptr);
}

// Bad sizes, missing lists and positions outside a list are refused with
// the operation's name.
TEST(AccessKeyList, RefusesBadArguments)
{
    AccessKeyList *list = AccessKeyListCreate(2);
    ASSERT_NE(list, nullptr);
    const AccessKey key{1, 1};
    AccessKeyList empty{};
    // Each row gives a label, the call, the value it must return, the error code and the text
    // expected with it. INT32_MAX - 3 is refused although it is not negative: growing to a
    // position takes 16 slots more, and 2147483644 + 16 exceeds the int32_t range. A get is
    // bounded by the capacity, so position 2 is the first one past a list of two slots.
    expect_failing_calls({
        failing_call(
            "capacity 0", [] { return AccessKeyListCreate(0); }, nullptr, AO_WRONG_ARGUMENTS, "AccessKeyListCreate"),
        failing_call(
            "clone of none", [] { return AccessKeyListClone(nullptr); }, nullptr, AO_WRONG_ARGUMENTS,
            "AccessKeyListClone"),
        failing_call(
            "clone without slots", [&] { return AccessKeyListClone(&empty); }, nullptr, AO_WRONG_ARGUMENTS,
            "AccessKeyListClone"),
        failing_call(
            "or into none", [&] { return AccessKeyListOr(nullptr, list); }, FALSE, AO_WRONG_ARGUMENTS,
            "AccessKeyListOr"),
        failing_call(
            "add to none", [&] { return AccessKeyListAddElement(nullptr, &key); }, FALSE, AO_WRONG_ARGUMENTS,
            "AccessKeyListAddElement"),
        failing_call(
            "set at -1", [&] { return AccessKeyListSetElement(list, -1, &key); }, FALSE, AO_WRONG_ARGUMENTS,
            "AccessKeyListSetElement"),
        failing_call(
            "set beyond any size", [&] { return AccessKeyListSetElement(list, INT32_MAX - 3, &key); }, FALSE,
            AO_WRONG_ARGUMENTS, "AccessKeyListSetElement"),
        failing_call(
            "get at -1", [&] { return AccessKeyListGetElement(list, -1); }, nullptr, AO_WRONG_ARGUMENTS,
            "AccessKeyListGetElement"),
        failing_call(
            "get at the capacity", [&] { return AccessKeyListGetElement(list, 2); }, nullptr, AO_WRONG_ARGUMENTS,
            "AccessKeyListGetElement"),
        failing_call(
            "get from none", [] { return AccessKeyListGetElement(nullptr, 0); }, nullptr, AO_WRONG_ARGUMENTS,
            "AccessKeyListGetElement"),
    });
    EXPECT_EQ(list->capacity, 2);
    EXPECT_EQ(list->count, 0);
    // A missing source adds nothing and succeeds, while a missing target is refused above.
    EXPECT_TRUE(AccessKeyListOr(list, nullptr));
    AccessKeyListDelete(list);
    AccessKeyListDelete(nullptr);
}

// Adding, setting and or-ing grow the list with zero slots; a set beyond
// the count moves it.
TEST(AccessKeyList, GrowsWithZeroSlots)
{
    AccessKeyList *list = list_of({{1, 1}, {2, 2}}, 2);
    ASSERT_EQ(list->capacity, 2);
    const AccessKey third{3, 3};
    ASSERT_TRUE(AccessKeyListAddElement(list, &third));
    EXPECT_EQ(list->capacity, 18);
    EXPECT_EQ(list->count, 3);

    // Position 20 lies outside the 18 slots. The new capacity is the position plus 16, so 36, and
    // the count becomes the position plus one, so 21.
    const AccessKey far{9, 4};
    ASSERT_TRUE(AccessKeyListSetElement(list, 20, &far));
    EXPECT_EQ(list->capacity, 36);
    EXPECT_EQ(list->count, 21);
    const AccessKey near{8, 8};
    ASSERT_TRUE(AccessKeyListSetElement(list, 1, &near));
    EXPECT_EQ(list->count, 21);
    // Slots 3 to 19, skipped by the set at 20, are zero yet lie below the count; slots 21 to 35
    // are zero and behind it.
    Keys expected(36, {0, 0});
    expected[0] = {1, 1};
    expected[1] = {8, 8};
    expected[2] = {3, 3};
    expected[20] = {9, 4};
    EXPECT_EQ(slots_of(list), expected);
    // The getter returns a pointer into the list's own array, not a copy, and accepts a position
    // behind the count as long as it is below the capacity.
    EXPECT_EQ(AccessKeyListGetElement(list, 35), &list->keys[35]);
    EXPECT_EQ(AccessKeyListGetCount(list), 21);
    AccessKeyListDelete(list);

    // Counts 3 and 4 into capacity 4: both counts and 16 more slots.
    AccessKeyList *into = list_of({{1, 1}, {2, 1}, {3, 1}}, 4);
    AccessKeyList *other = list_of({{4, 2}, {5, 2}, {6, 2}, {7, 2}}, 4);
    // Sorting first sets the flag, so that the or has something to clear: the appended keys break
    // the descending order.
    AccessKeyListSort(into);
    ASSERT_TRUE(AccessKeyListOr(into, other));
    EXPECT_EQ(into->count, 7);
    EXPECT_EQ(into->capacity, 23);
    EXPECT_EQ(into->sorted, 0);
    // Positions 0 to 2 hold keycodes 3, 2, 1 with rights 1, and positions 3 to 6 hold keycodes 4
    // to 7 with rights 2: i = 4 gives keycode 4 + 1 = 5.
    Keys orExpected(23, {0, 0});
    for (int32_t i = 0; i < 7; ++i)
        orExpected[i] = {i < 3 ? 3 - i : i + 1, i < 3 ? 1 : 2};  // the sorted three first
    EXPECT_EQ(slots_of(into), orExpected);
    AccessKeyListDelete(into);
    AccessKeyListDelete(other);
}

// Sorting puts the greatest keycode first and the zero key, with the empty
// slots, behind the count; a clone keeps everything.
TEST(AccessKeyList, SortLeavesTheZeroKeyBehindTheCount)
{
    // The zero key goes in first and is counted, so the list starts with count 4; the sort moves
    // it back and lowers the count to 3. The two keys with keycode 3 show the second criterion,
    // rights 4 before 1.
    AccessKeyList *list = list_of({{0, 0}, {3, 1}, {9, 2}, {3, 4}}, 6);
    AccessKeyListSort(list);
    EXPECT_EQ(list->sorted, 1);
    EXPECT_EQ(keys_of(list), (Keys{{9, 2}, {3, 4}, {3, 1}}));
    EXPECT_EQ(slots_of(list), (Keys{{9, 2}, {3, 4}, {3, 1}, {0, 0}, {0, 0}, {0, 0}}));

    // The clone needs a key array of its own, since both lists are deleted below.
    AccessKeyList *clone = AccessKeyListClone(list);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->keys, list->keys);
    EXPECT_EQ(slots_of(clone), slots_of(list));
    EXPECT_EQ(clone->count, 3);
    EXPECT_EQ(clone->sorted, 1);
    AccessKeyListDelete(clone);
    AccessKeyListDelete(list);
    AccessKeyListSort(nullptr);
}

TEST(AccessKeyList, PrintsEverySlot)
{
    // One key in two slots: the print runs to the capacity, so the unused slot appears as a row of
    // zeros.
    AccessKeyList *list = list_of({{7, 3}}, 2);
    EXPECT_EQ(trace_text([&] { AccessKeyListPrint(list); }),
              "AccessKeyList\nindex:\tkeycode\tright\n0:\t7\t3\n1:\t0\t0\n");
    EXPECT_EQ(trace_text([] { AccessKeyListPrint(nullptr); }), "There is no access key list.\n");
    AccessKeyListDelete(list);
}

TEST(AccessControlListEntry, HoldsItsKeycode)
{
    AccessControlListEntry *entry = AccessControlListEntryCreate(1, 2, 3, 42);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->keycode, 42);
    AccessControlListEntry *clone = AccessControlListEntryClone(entry);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, entry);
    EXPECT_EQ(clone->keycode, 42);
    EXPECT_EQ(AccessControlListEntryClone(nullptr), nullptr);
    // Entry and clone are separate blocks released with free, so both have to come from the malloc
    // family.
    free(clone);
    free(entry);
}

// The sequence is one block that the shared delete frees.
TEST(ACLSequence, ZeroEntriesPrintedAndFreedByTheSharedDelete)
{
    expect_failing_calls({failing_call(
        "count 0", [] { return ACLSequenceCreate(0); }, nullptr, AO_WRONG_ARGUMENTS, "ACLSequenceCreate")});
    ACLSequence *sequence = ACLSequenceCreate(2);
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->count, 2);
    EXPECT_EQ(sequence->entries[1].groupId, 0);
    // 0x100000002 is 4294967296 + 2, so the printed 4294967298 shows that the whole 64-bit id
    // reaches the trace.
    sequence->entries[0] = {0x100000002LL, 3};
    sequence->entries[1] = {7, 1};
    EXPECT_EQ(trace_text([&] { ACLSequencePrint(sequence); }),
              "Access control list.\n[0] usergroupId 4294967298, rights 3\n[1] usergroupId 7, rights 1\n");
    EXPECT_EQ(trace_text([] { ACLSequencePrint(nullptr); }), "No Access control list.\n");
    ACLSequenceDelete(sequence);
}

// The environment's access keys: the keys of given groups, else a clone of
// the list it holds, else those of its user group's ids.
class EnvAccessKeys : public testing::Test {
protected:
    void SetUp() override
    {
        // The keycode table is begun first, since the KeycodeGet calls below record their group
        // and rights pairs in it. readA is requested before the others and is expected to get the
        // lowest keycode, which puts it last in a sorted list.
        ASSERT_TRUE(KeycodeBegin());
        environment = ENV_Create("env", nullptr);
        ASSERT_NE(environment, nullptr);
        readA = KeycodeGet(kGroupA, 0, 1);
        writeA = KeycodeGet(kGroupA, 0, 3);
        readB = KeycodeGet(kGroupB, 0, 1);
    }
    void TearDown() override
    {
        ENV_Delete(environment);
        KeycodeDelete();
    }
    static constexpr uint32_t kGroupA = 0x7500, kGroupB = 0x7501;
    Environment *environment = nullptr;
    int32_t readA = 0, writeA = 0, readB = 0;
};

TEST_F(EnvAccessKeys, KeysOfGroupsTheHeldListOrTheUserGroup)
{
    EXPECT_EQ(ENV_GetAccessKeyList(environment, nullptr), nullptr);

    LongStream *ids = LongStreamCreate(3);
    ids->stream[0] = static_cast<int32_t>(kGroupB);
    ids->stream[1] = static_cast<int32_t>(kGroupA);
    ids->stream[2] = 0x7502;  // no keys
    AccessKeyList *keys = ENV_GetAccessKeyList(environment, ids);
    // A built list opens with the zero key, which counts as a used slot. The groups follow in the
    // order of the stream, B before A, each with its rights ascending.
    EXPECT_EQ(keys_of(keys), (Keys{{0, 0}, {readB, 1}, {readA, 1}, {writeA, 3}}));
    EXPECT_EQ(keys->capacity, 5);
    ids->count = 0;
    EXPECT_EQ(ENV_GetAccessKeyList(environment, ids), nullptr);
    LongStreamDelete(ids);

    UserGroup *group = UG_Create(2);
    ASSERT_TRUE(UG_Add(group, kGroupA, 0));
    ASSERT_TRUE(ENV_SetUserGroupObject(environment, group));
    // The test gives up its own group here, yet the next call still finds the group's keys, so the
    // environment must not depend on the caller's object.
    UG_Delete(group);
    AccessKeyList *ofUser = ENV_GetAccessKeyList(environment, nullptr);
    EXPECT_EQ(keys_of(ofUser), (Keys{{0, 0}, {readA, 1}, {writeA, 3}}));
    AccessKeyListDelete(ofUser);

    // A list set is sorted and owned; the getter hands out clones of it.
    ASSERT_TRUE(ENV_SetAccessKeyList(environment, keys));
    // keys can still be read after the hand-over because the environment holds this very list. The
    // sort put the zero key behind the count, so four used slots became three.
    EXPECT_EQ(keys->sorted, 1);
    // The user group is still set but has just group A, so a clone that contains readB shows that
    // the held list takes precedence.
    AccessKeyList *clone = ENV_GetAccessKeyList(environment, nullptr);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, keys);
    EXPECT_EQ(keys_of(clone), keys_of(keys));
    EXPECT_EQ(keys_of(clone).back(), (std::pair<int32_t, int32_t>{readA, 1}));
    // From here on keys is dangling. The clone passes to the environment, so the test does not
    // delete it.
    ASSERT_TRUE(ENV_SetAccessKeyList(environment, clone));  // the first list is freed
    ASSERT_TRUE(ENV_SetAccessKeyList(environment, clone));  // the same again: kept
    EXPECT_EQ(keys_of(clone).size(), 3u);
    {
        // The environment's print shows the keys in force.
        TraceCapture trace;
        EXPECT_TRUE(ENV_Print(environment));
        EXPECT_EQ(trace.count("AccessKeyList\nindex:\tkeycode\tright\n"), 1);
        EXPECT_EQ(trace.count("There is no access key list.\n"), 0);
    }
    ASSERT_TRUE(ENV_SetUserGroupObject(environment, nullptr));
    // the environment frees the list it still holds
}

TEST_F(EnvAccessKeys, RefusesAMissingOrWrongEnvironment)
{
    // The stream doubles as the wrong object when it is cast to an environment. A refused set
    // takes no ownership, so the test deletes list itself.
    LongStream *ids = LongStreamCreate(1);
    AccessKeyList *list = AccessKeyListCreate(1);
    expect_failing_calls({
        failing_call(
            "get from none", [&] { return ENV_GetAccessKeyList(nullptr, ids); }, nullptr, AO_NO_OBJECT, "Environment"),
        failing_call(
            "get from a stream", [&] { return ENV_GetAccessKeyList(reinterpret_cast<Environment *>(ids), ids); },
            nullptr, AO_WRONG_OBJECT, "expected: ENV, input: 1"),
        failing_call(
            "set on none", [&] { return ENV_SetAccessKeyList(nullptr, list); }, FALSE, AO_NO_OBJECT, "Environment"),
    });
    LongStreamDelete(ids);
    AccessKeyListDelete(list);
}

}  // namespace

}  // namespace access_keys_test
