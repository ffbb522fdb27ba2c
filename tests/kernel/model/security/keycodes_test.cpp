// The keycode table's order, and its life between the first KeycodeBegin
// and the last KeycodeDelete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/security/keycode_table.h"
#include "objects/lock_guard.h"
#include "ivrel_access_keys.h"
#include "ivrel_asamc.h"
#include "ivrel_error.h"
#include "ivrel_growable_array.h"
#include "ivrel_keycode.h"
#include "ivrel_lock.h"
#include "ivrel_trace.h"
#include "support/test_support.h"

namespace keycodes_test {

namespace {

using namespace ivtest;

KeycodeRow row(int32_t keycode, int64_t group, int32_t rights)
{
    const auto bits = static_cast<uint64_t>(group);
    return KeycodeRow{keycode, T_LONGLONG{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}, rights};
}

int sign(int32_t value) { return (value > 0) - (value < 0); }

bool table_exists()
{
    ivrel::LockGuard guard(KeycodeLock);
    return ivrel::keycode_rows() != nullptr;
}

// Rows order by the whole 64-bit group id, then by rights; KeycodeCompareGroup
// looks at the group only.  Ids that differ only above the low word, or that
// a 32-bit difference would overflow, keep their order.
TEST(KeycodeOrder, RowsOrderByGroupThenRights)
{
    struct Case {
        KeycodeRow a, b;
        int byRow, byGroup;
    } const cases[] = {
        {row(1, 5, 1), row(2, 5, 3), -1, 0},
        {row(2, 5, 3), row(1, 5, 1), 1, 0},
        {row(1, 5, 1), row(9, 5, 1), 0, 0},
        {row(1, 5, 16), row(2, 6, 1), -1, -1},
        {row(1, 0x7fffffff, 1), row(2, 0x80000000LL, 1), -1, -1},
        {row(1, 0x100000001LL, 1), row(2, 1, 1), 1, 1},
        {row(1, 1, -1), row(2, 1, 1), -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.keycode << " against " << c.b.keycode);
        EXPECT_EQ(sign(KeycodeCompare(&c.a, &c.b)), c.byRow);
        EXPECT_EQ(sign(KeycodeCompareGroup(&c.a, &c.b)), c.byGroup);
    }
}

// A row without a group (id 0 or negative) sorts first and equals no other
// row, not even one just like it; the order stays strict, so a table of
// such rows sorts well.
TEST(KeycodeOrder, RowsWithoutGroupSortFirstAndEqualNoOtherRow)
{
    const KeycodeRow none = row(3, 0, 1), sameAgain = row(3, 0, 1), negative = row(4, -1, 1), grouped = row(5, 1, 1);
    EXPECT_EQ(KeycodeCompare(&none, &none), 0);
    EXPECT_NE(KeycodeCompare(&none, &sameAgain), 0);
    EXPECT_NE(KeycodeCompareGroup(&none, &sameAgain), 0);
    EXPECT_EQ(sign(KeycodeCompare(&none, &sameAgain)), -sign(KeycodeCompare(&sameAgain, &none)));
    EXPECT_LT(KeycodeCompare(&negative, &grouped), 0);
    EXPECT_GT(KeycodeCompareGroup(&grouped, &none), 0);
    EXPECT_LT(KeycodeCompare(nullptr, &none), 0);

    // Every pair of a mixed set: antisymmetric and transitive with sorting.
    std::vector<KeycodeRow> rows = {
        row(7, 2, 1), row(1, 0, 2), row(6, 1, 4), row(2, -8, 1), row(5, 1, 1), row(3, 0, 2), row(8, 0x100000000LL, 1)};
    std::vector<const KeycodeRow *> order;
    for (const KeycodeRow &r : rows)
        order.push_back(&r);
    for (const KeycodeRow *a : order)
        for (const KeycodeRow *b : order)
            EXPECT_EQ(sign(KeycodeCompare(a, b)), -sign(KeycodeCompare(b, a)));
    std::sort(order.begin(), order.end(),
              [](const KeycodeRow *a, const KeycodeRow *b) { return KeycodeCompare(a, b) < 0; });
    std::vector<int32_t> keycodes;
    for (const KeycodeRow *r : order)
        keycodes.push_back(r->keycode);
    EXPECT_EQ(keycodes, (std::vector<int32_t>{1, 2, 3, 5, 6, 7, 8}));
}

// The table lives from the first user to the last: each root is one.  It is
// made with its order, so that its rows sort by KeycodeCompare.
TEST(KeycodeTable, LivesWhileItHasUsers)
{
    ASSERT_FALSE(table_exists()) << "a root of another test is alive";
    EXPECT_TRUE(KeycodeBegin());
    ASSERT_TRUE(table_exists());
    {
        ivrel::LockGuard guard(KeycodeLock);
        Arr *rows = ivrel::keycode_rows();
        for (KeycodeRow r : {row(1, 9, 1), row(2, 3, 2), row(3, 3, 1)})
            ArrAppend(rows, &r, ARR_MODE_COPY);
        ArrSort(rows);
        std::vector<int32_t> keycodes;
        for (int32_t i = 0; i < rows->count; ++i)
            keycodes.push_back(static_cast<KeycodeRow *>(rows->items[i])->keycode);
        EXPECT_EQ(keycodes, (std::vector<int32_t>{3, 2, 1}));
    }

    AsamC *root = AC_Create(nullptr);
    KeycodeDelete();
    EXPECT_TRUE(table_exists());
    AC_Delete(root);
    EXPECT_FALSE(table_exists());
    KeycodeDelete();  // one too many: nothing to free
    EXPECT_FALSE(table_exists());
    EXPECT_TRUE(KeycodeBegin());
    {
        ivrel::LockGuard guard(KeycodeLock);
        EXPECT_EQ(ivrel::keycode_rows()->count, 0);
    }
    KeycodeDelete();
    EXPECT_FALSE(table_exists());
}

constexpr int32_t kRead = 1, kUpdate = 2;

using Keys = std::vector<std::pair<int32_t, int32_t>>;

// The used slots of a list as {keycode, rights}; the list is deleted.
Keys keys_of(AccessKeyList *list)
{
    Keys keys;
    for (int32_t i = 0; list && i < list->count; ++i)
        keys.emplace_back(list->keys[i].keycode, list->keys[i].rights);
    AccessKeyListDelete(list);
    return keys;
}

int32_t get(int64_t group, int32_t rights)
{
    const auto bits = static_cast<uint64_t>(group);
    return KeycodeGet(static_cast<uint32_t>(bits), static_cast<int32_t>(bits >> 32), rights);
}

AccessKeyList *rights_of(int64_t group)
{
    const auto bits = static_cast<uint64_t>(group);
    return KeycodeGetRights(static_cast<uint32_t>(bits), static_cast<int32_t>(bits >> 32));
}

int32_t row_count()
{
    ivrel::LockGuard guard(KeycodeLock);
    Arr *rows = ivrel::keycode_rows();
    return rows ? rows->count : 0;
}

// Holds the table for one test; each test uses groups of its own, since
// the table and its counter are the process's.
class KeycodeUse : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KeycodeBegin()); }
    void TearDown() override { KeycodeDelete(); }
};

// The numbering of a process that has handed out no keycode yet: the same
// pair gets the same keycode, a group's keys come in rights order, rows
// without a group are never found, and a table made again goes on counting.
TEST(KeycodeNumbering, ANewProcessCountsFromOneAndNeverStartsAgain)
{
    if (ran_in_own_process())
        return;
    ASSERT_TRUE(KeycodeBegin());
    EXPECT_EQ(get(5, kRead), 1);
    EXPECT_EQ(get(5, kRead | kUpdate), 2);
    EXPECT_EQ(get(5, kRead), 1);
    EXPECT_EQ(keys_of(rights_of(5)), (Keys{{1, kRead}, {2, kRead | kUpdate}}));

    for (int64_t group : {0LL, -1LL}) {
        SCOPED_TRACE(group);
        const int32_t first = get(group, kRead);
        EXPECT_EQ(get(group, kRead), first + 1);
        EXPECT_EQ(rights_of(group), nullptr);
    }
    KeycodeDelete();
    EXPECT_EQ(rights_of(5), nullptr);
    ASSERT_TRUE(KeycodeBegin());
    EXPECT_EQ(get(5, kRead), 7);
    KeycodeDelete();
}

// A group of more rows than a new list holds: all of them, in rights order.
TEST_F(KeycodeUse, RightsOfAGroupWithManyRows)
{
    constexpr int64_t group = 0x7100;
    Keys expected;
    for (int32_t rights = 40; rights >= 20; --rights)
        expected.emplace(expected.begin(), get(group, rights), rights);
    get(group + 1, 1);
    get(0x100000000LL + group, 1);  // the same low word: another group all the same
    EXPECT_EQ(keys_of(rights_of(group)), expected);
    EXPECT_EQ(keys_of(rights_of(group + 2)), Keys{});
}

// Registered keycodes: the counter moves past them, so that a new pair never
// gets one; a keycode already standing for another pair is refused and the
// table keeps its row; the same row again adds nothing.
TEST_F(KeycodeUse, RegisteredKeycodesAreNeverHandedOutAgain)
{
    constexpr int64_t group = 0x7200;
    const int32_t handedOut = get(group, kRead);
    const int32_t registered = handedOut + 1000;
    ASSERT_TRUE(KeycodeCreate(registered, group, kUpdate));
    const int32_t next = get(group, 4);
    EXPECT_GT(next, registered);
    EXPECT_EQ(get(group, kUpdate), registered);

    const int32_t rows = row_count();
    EXPECT_TRUE(KeycodeCreate(registered, group, kUpdate));
    EXPECT_EQ(row_count(), rows);
    ASSERT_TRUE(KeycodeCreate(registered - 10, group, 8));  // below the counter: kept as given
    EXPECT_EQ(get(group, 8), registered - 10);
    EXPECT_EQ(row_count(), rows + 1);

    ERR_Reset();
    const std::string expected = "KeycodeCreate: keycode " + std::to_string(handedOut) + " stands for group " +
                                 std::to_string(group) + ", rights 1, not group " + std::to_string(group + 1) +
                                 ", rights 1";
    expect_failing_calls({
        failing_call(
            "another pair", [&] { return KeycodeCreate(handedOut, group + 1, kRead); }, FALSE, AO_WRONG_ARGUMENTS,
            expected.c_str()),
        failing_call(
            "other rights", [&] { return KeycodeCreate(next, group, kRead); }, FALSE, AO_WRONG_ARGUMENTS,
            ("KeycodeCreate: keycode " + std::to_string(next) + " stands for group " + std::to_string(group) +
             ", rights 4, not group " + std::to_string(group) + ", rights 1")
                .c_str()),
        failing_call(
            "keycode 0", [] { return KeycodeCreate(0, 1, 1); }, FALSE, AO_WRONG_ARGUMENTS, "KeycodeCreate: keycode 0"),
    });
    EXPECT_EQ(row_count(), rows + 1);
    const KeycodeRow *row = KeycodeSearch(handedOut);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->groupId.low, static_cast<uint32_t>(group));
    EXPECT_EQ(row->rights, kRead);

    // A negative group id is sign-extended: a row of no group.
    const int32_t ungrouped = next + 50;
    ASSERT_TRUE(KeycodeCreate(ungrouped, -3, kRead));
    ASSERT_NE(row = KeycodeSearch(ungrouped), nullptr);
    EXPECT_EQ(row->groupId.high, 0xffffffffu);
    EXPECT_EQ(KeycodeSearch(0x7fffffff), nullptr);
}

// Leaves the process's keycode counter as it found it.
struct SavedCounter {
    int64_t saved = ivrel::keycode_counter();
    ~SavedCounter() { ivrel::keycode_set_counter(saved); }
};

// A stored keycode at the end of the numbers does not use them up: new
// pairs take the lowest numbers no row uses, from the bottom again; a
// keycode below 1 or one that contradicts its row stays refused.
TEST_F(KeycodeUse, TheLastKeycodeRegisteredLeavesTheFreeNumbers)
{
    SavedCounter counter;
    constexpr int64_t group = 0x7400;
    ASSERT_TRUE(KeycodeCreate(INT32_MAX, group, kRead));
    std::set<int32_t> handedOut;
    for (int32_t i = 0; i < 1000; ++i) {
        const int32_t keycode = get(group + 1 + i, kUpdate);
        ASSERT_GT(keycode, 0) << i;
        ASSERT_NE(keycode, INT32_MAX);
        ASSERT_TRUE(handedOut.insert(keycode).second) << keycode << " handed out twice";
        const KeycodeRow *row = KeycodeSearch(keycode);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->groupId.low, static_cast<uint32_t>(group + 1 + i));
        EXPECT_EQ(row->rights, kUpdate);
    }
    EXPECT_EQ(get(group + 1, kUpdate), *handedOut.begin()) << "the same pair, the same keycode";
    EXPECT_EQ(get(group, kRead), INT32_MAX);
    // From the bottom: every number below the first one handed out is used.
    ASSERT_LT(*handedOut.begin(), 1000000);
    for (int32_t below = 1; below < *handedOut.begin(); ++below)
        EXPECT_NE(KeycodeSearch(below), nullptr) << below;

    expect_failing_calls({
        failing_call(
            "keycode 0", [] { return KeycodeCreate(0, 1, 1); }, FALSE, AO_WRONG_ARGUMENTS, "KeycodeCreate: keycode 0"),
        failing_call(
            "another pair", [&] { return KeycodeCreate(INT32_MAX, group + 1, kRead); }, FALSE, AO_WRONG_ARGUMENTS,
            ("KeycodeCreate: keycode 2147483647 stands for group " + std::to_string(group) + ", rights 1, not group " +
             std::to_string(group + 1) + ", rights 1")
                .c_str()),
    });
}

// New keycodes take the lowest number from the counter on that no row uses,
// and past the last number the lowest free one below the counter.
TEST_F(KeycodeUse, NewKeycodesTakeTheLowestFreeNumberFromTheCounter)
{
    SavedCounter counter;
    constexpr int64_t group = 0x7500;
    const int32_t start = 1500000000;
    ivrel::keycode_set_counter(start);
    ASSERT_TRUE(KeycodeCreate(start + 1, group, 1));
    ASSERT_TRUE(KeycodeCreate(start + 3, group, 2));
    ivrel::keycode_set_counter(start);
    EXPECT_EQ(get(group, 4), start);
    EXPECT_EQ(get(group, 8), start + 2) << "past the registered keycode";
    EXPECT_EQ(get(group, 16), start + 4);

    ASSERT_TRUE(KeycodeCreate(INT32_MAX - 1, group, 32));
    ivrel::keycode_set_counter(INT32_MAX - 1);
    const int32_t last = get(group, 64);
    EXPECT_EQ(last, INT32_MAX);
    const int32_t wrapped = get(group, 128);
    ASSERT_GT(wrapped, 0);
    ASSERT_LT(wrapped, start);
    for (int32_t below = 1; below < wrapped; ++below)
        EXPECT_NE(KeycodeSearch(below), nullptr) << below;
}

// The iteration goes over the rows in table order as they were when it
// began; an abandoned one holds nothing: another thread changes the table
// meanwhile, and a new iteration starts afresh.
TEST_F(KeycodeUse, IterationRunsOverASnapshotInTableOrder)
{
    constexpr int64_t group = 0x7300;
    get(group, 2);
    get(group, 1);
    std::vector<const KeycodeRow *> rows;
    for (const KeycodeRow *r = KeycodeGetFirst(); r; r = KeycodeGetNext())
        rows.push_back(r);
    ASSERT_EQ(static_cast<int32_t>(rows.size()), row_count());
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(KeycodeCompare(rows[i - 1], rows[i]), 0) << i;
    EXPECT_EQ(KeycodeGetNext(), nullptr);  // ended: stays ended

    ASSERT_NE(KeycodeGetFirst(), nullptr);
    int32_t added = 0;
    std::thread other([&] { added = get(group, 4); });
    other.join();
    EXPECT_GT(added, 0);
    size_t seen = 1;
    while (const KeycodeRow *r = KeycodeGetNext()) {
        EXPECT_NE(r->keycode, added);
        ++seen;
    }
    EXPECT_EQ(seen, rows.size());

    ASSERT_NE(KeycodeGetFirst(), nullptr);  // abandoned at once
    size_t again = 0;
    for (const KeycodeRow *r = KeycodeGetFirst(); r; r = KeycodeGetNext())
        ++again;
    EXPECT_EQ(again, rows.size() + 1);
}

// The trace of the table, and of no table.
TEST(KeycodePrint, TracesEveryRowOrSaysThereIsNone)
{
    if (ran_in_own_process())
        return;
    EXPECT_EQ(trace_text([] { KeycodePrint(); }), "No entries in the list.\n");
    ASSERT_TRUE(KeycodeBegin());
    get(0x100000005LL, 3);
    get(5, 1);
    EXPECT_EQ(trace_text([] { KeycodePrint(); }), "\nkeycode, usergroup, right\n2, 5, 1\n1, 4294967301, 3\n");
    KeycodeDelete();
}

// Threads register and ask for keycodes at once: one pair keeps one
// keycode, different pairs never share one, and registered keycodes stay
// apart from those handed out.  The registrations come from the top, as
// keycodes handed out earlier would: after the first one, the counter is
// past them all.
TEST(KeycodeThreads, ConcurrentGetsAndRegistrationsNeverCollide)
{
    ASSERT_TRUE(KeycodeBegin());
    constexpr int64_t group = 0x7400;
    constexpr int32_t kPairs = 300;
    const int32_t base = get(group, 0) + 100000;
    std::vector<int32_t> first(kPairs), second(kPairs);
    std::atomic<int32_t> refused{0};
    std::thread registering([&] {
        for (int32_t i = 0; i < kPairs; ++i) {
            if (!KeycodeCreate(base + (kPairs - 1 - i) * 7, group + 1, kPairs - 1 - i))
                ++refused;
            first[i] = get(group, i + 1);
        }
    });
    std::thread getting([&] {
        for (int32_t i = kPairs - 1; i >= 0; --i)
            second[i] = get(group, i + 1);
    });
    registering.join();
    getting.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(first, second);
    std::set<int32_t> keycodes(first.begin(), first.end());
    for (int32_t i = 0; i < kPairs; ++i)
        keycodes.insert(base + i * 7);
    EXPECT_EQ(keycodes.size(), 2u * kPairs);
    for (int32_t i = 0; i < kPairs; ++i) {
        const KeycodeRow *row = KeycodeSearch(base + i * 7);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->rights, i);
    }
    KeycodeDelete();
}

}  // namespace

}  // namespace keycodes_test
