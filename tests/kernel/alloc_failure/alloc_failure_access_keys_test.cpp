// Running out of memory in the keycode table, access-key lists, rights
// sequences and initial rights, one allocation at a time: a call either does
// all it should or fails with a report and leaves what it works on as it
// was; everything a step got is given back, so that the sanitizer build's
// leak check sees no leak.
#include "allocation_walk.h"

#include "model/security/keycode_table.h"
#include "objects/lock_guard.h"
#include "ivrel_access_keys.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_keycode.h"
#include "ivrel_stream.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace alloc_failure_access_keys_test {

namespace {

using namespace ivtest::alloc_walk;

// Takes the table's lock itself and holds it until the return, so that the row pointer and its
// count are read under one lock. A table without rows counts as 0.
int32_t row_count()
{
    ivrel::LockGuard guard(KeycodeLock);
    Arr *rows = ivrel::keycode_rows();
    return rows ? rows->count : 0;
}

using Keys = std::vector<std::pair<int32_t, int32_t>>;

// Copies the keys out in list order, so comparing two results checks order as well as values. A
// null list gives an empty result.
Keys keys_of(const AccessKeyList *list)
{
    Keys keys;
    for (int32_t i = 0; list && i < list->count; ++i)
        keys.emplace_back(list->keys[i].keycode, list->keys[i].rights);
    return keys;
}

// Builds a list with no failure injected; the caller has to delete it. A capacity equal to the
// number of keys leaves the list full, so that the next add has to grow it.
AccessKeyList *list_of(const Keys &keys, int32_t capacity)
{
    AccessKeyList *list = AccessKeyListCreate(capacity);
    for (const auto &[keycode, rights] : keys) {
        const AccessKey key{keycode, rights};
        AccessKeyListAddElement(list, &key);
    }
    return list;
}

class AccessKeysAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        // If the assertion here fails, GoogleTest skips the test body but still calls TearDown.
        KernelTest::SetUp();
        ASSERT_TRUE(KeycodeBegin());
    }
    void TearDown() override { KeycodeDelete(); }
};

// A new row that cannot be stored leaves the table and the counter as they
// were; a group's keys and the iteration's snapshot fail with a report.
TEST_F(AccessKeysAllocationFailure, KeycodeTable)
{
    // Being constexpr, this can be used by the lambdas below that capture nothing.
    constexpr uint32_t group = 0x7600;
    int32_t last = 0;
    // Seeds 20 rights for the group and keeps the last keycode handed out, from which the next
    // step predicts its own.
    for (int32_t rights = 1; rights <= 20; ++rights)
        last = KeycodeGet(group, 0, rights);
    walk([&](int64_t n) {
        const int32_t rows = row_count();
        // Differs at each step and lies above the seeded 1 to 20, so every request needs a new row
        // instead of finding an old one.
        const auto rights = static_cast<int32_t>(100 + n);
        int32_t made = with_failure_at(n, [&] { return KeycodeGet(group, 0, rights); });
        if (made == -1) {
            expect_reported();
            EXPECT_EQ(row_count(), rows);
            // The same request again, now without a failure. If last was 50, this must give 51; 52
            // would mean that the failed call had used up a number.
            made = KeycodeGet(group, 0, rights);
        }
        EXPECT_EQ(made, last + 1) << "the counter moved on a failure";
        last = made;
    });

    walk([&](int64_t n) {
        const int32_t rows = row_count();
        // The offset of 1000 keeps these chosen keycodes clear of those the counter has handed
        // out, and group + 1 keeps their rows out of the key count taken below.
        const auto keycode = static_cast<int32_t>(last + 1000 + n);
        if (!with_failure_at(n, [&] { return KeycodeCreate(keycode, group + 1, 1); })) {
            expect_reported();
            EXPECT_EQ(row_count(), rows);
            EXPECT_EQ(KeycodeSearch(keycode), nullptr);
        } else {
            ASSERT_NE(KeycodeSearch(keycode), nullptr);
        }
    });

    // The reference count, taken without a failure: the 20 seeded rights plus one for each step of
    // the first walk.
    AccessKeyList *all = KeycodeGetRights(group, 0);
    const auto inGroup = static_cast<int32_t>(keys_of(all).size());
    AccessKeyListDelete(all);
    walk([&](int64_t n) {
        AccessKeyList *keys = with_failure_at(n, [] { return KeycodeGetRights(group, 0); });
        if (!keys)
            expect_reported();
        else
            EXPECT_EQ(keys->count, inGroup);
        // Also reached with null after a failed call.
        AccessKeyListDelete(keys);
    });
    ASSERT_GT(inGroup, 16);

    walk([&](int64_t n) {
        const KeycodeRow *first = with_failure_at(n, [] { return KeycodeGetFirst(); });
        if (!first) {
            expect_reported();
            // Ends this step, not the walk: without a first row there is nothing to iterate.
            return;
        }
        // Starts at 1 because KeycodeGetFirst has already returned a row.
        int32_t seen = 1;
        while (KeycodeGetNext())
            ++seen;
        EXPECT_EQ(seen, row_count());
    });
}

// A list that cannot grow stays as it was; a list or key that cannot be
// made is reported.
TEST_F(AccessKeysAllocationFailure, AccessKeyLists)
{
    const Keys three{{3, 1}, {2, 1}, {1, 1}};
    walk([&](int64_t n) {
        // Three keys in a capacity of 3, so the add below cannot succeed without growing the list.
        AccessKeyList *list = list_of(three, 3);
        const AccessKey key{9, 9};
        if (!with_failure_at(n, [&] { return AccessKeyListAddElement(list, &key); })) {
            expect_reported();
            EXPECT_EQ(list->capacity, 3);
            EXPECT_EQ(keys_of(list), three);
        }
        // Index 40 is far past the 3 or 4 keys present, so this call must grow the list too.
        // Success would need a count of at least 41, hence the check for less than 40 on failure.
        if (!with_failure_at(n, [&] { return AccessKeyListSetElement(list, 40, &key); })) {
            expect_reported();
            EXPECT_LT(list->count, 40);
        }
        AccessKeyList *other = list_of(three, 3);
        // Taken afresh because the contents by now depend on which of the two calls above
        // succeeded.
        const Keys before = keys_of(list);
        if (!with_failure_at(n, [&] { return AccessKeyListOr(list, other); })) {
            expect_reported();
            EXPECT_EQ(keys_of(list), before);
        }
        AccessKeyList *clone = with_failure_at(n, [&] { return AccessKeyListClone(list); });
        if (!clone)
            expect_reported();
        else
            EXPECT_EQ(keys_of(clone), keys_of(list));
        AccessKeyList *made = with_failure_at(n, [] { return AccessKeyListCreate(4); });
        if (!made)
            expect_reported();
        AccessKey *single = with_failure_at(n, [] { return AccessKeyCreate(1, 1); });
        if (!single)
            expect_reported();
        AccessControlListEntry *entry = with_failure_at(n, [] { return AccessControlListEntryCreate(0, 0, 0, 5); });
        if (!entry)
            expect_reported();
        ACLSequence *sequence = with_failure_at(n, [] { return ACLSequenceCreate(3); });
        if (!sequence)
            expect_reported();
        // Runs whatever failed above, so some of these pointers may be null. The entry goes back
        // through plain free, which ignores null.
        ACLSequenceDelete(sequence);
        free(entry);
        AccessKeyDelete(single);
        AccessKeyListDelete(made);
        AccessKeyListDelete(clone);
        AccessKeyListDelete(other);
        AccessKeyListDelete(list);
    });
}

// The keys of the user's groups: all of them or none.
TEST_F(AccessKeysAllocationFailure, EnvironmentAccessKeys)
{
    constexpr uint32_t group = 0x7700;
    for (int32_t rights = 1; rights <= 20; ++rights)
        KeycodeGet(group, 0, rights);
    Environment *environment = ENV_Create("env", nullptr);
    ASSERT_NE(environment, nullptr);
    LongStream *ids = LongStreamCreate(2);
    ids->stream[0] = static_cast<int32_t>(group);
    // The same group twice: its 20 keys count once for each id, which makes 40 of the 41 expected
    // below. A partly filled list would show as a smaller count.
    ids->stream[1] = static_cast<int32_t>(group);
    walk([&](int64_t n) {
        AccessKeyList *keys = with_failure_at(n, [&] { return ENV_GetAccessKeyList(environment, ids); });
        if (!keys)
            expect_reported();
        else
            EXPECT_EQ(keys->count, 41);
        AccessKeyListDelete(keys);
    });
    LongStreamDelete(ids);
    ENV_Delete(environment);
}

// A sequence that cannot grow stays as it was.
TEST_F(AccessKeysAllocationFailure, InitialRights)
{
    walk([&](int64_t n) {
        InitialRightSequence *sequence = InitialRightSequenceCreate(1);
        // Fills the single slot, so the update with 2 below has to grow the sequence. A failed
        // assertion leaves this step, not the whole test.
        ASSERT_TRUE(InitialRightSequenceUpdate(sequence, 1, 0, 1, 0, INITIAL_RIGHTS_SET));
        if (!with_failure_at(n, [&] { return InitialRightSequenceUpdate(sequence, 2, 0, 1, 0, INITIAL_RIGHTS_SET); })) {
            expect_reported();
            EXPECT_EQ(sequence->count, 1);
            EXPECT_EQ(sequence->capacity, 1);
        }
        const InitialRightEntry entry{5, 0, 2, 0};
        // 1 or 2, depending on whether the update above succeeded.
        const int32_t count = sequence->count;
        if (!with_failure_at(n, [&] { return InitialRightSequenceAddElement(sequence, &entry); })) {
            expect_reported();
            EXPECT_EQ(sequence->count, count);
        }
        InitialRightSequence *clone = with_failure_at(n, [&] { return InitialRightSequenceClone(sequence); });
        if (!clone)
            expect_reported();
        else
            EXPECT_EQ(clone->count, sequence->count);
        const int32_t before = sequence->count;
        // Skipped when there is no clone to append. The clone is as long as the sequence, so a
        // sequence of 3 would grow to 6, and a failure must leave it at 3 with no part of the
        // clone added.
        if (clone && !with_failure_at(n, [&] { return InitialRightSequenceAppend(sequence, clone); })) {
            expect_reported();
            EXPECT_EQ(sequence->count, before);
        }
        InitialRightEntry *made = with_failure_at(n, [] { return InitialRightEntryCreate(1, 0, 1, 0); });
        if (!made)
            expect_reported();
        free(made);
        InitialRightSequenceDelete(clone);
        InitialRightSequenceDelete(sequence);
    });
}

}  // namespace

}  // namespace alloc_failure_access_keys_test
