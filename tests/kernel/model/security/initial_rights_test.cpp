// Initial-right entries and sequences, and the environment's current
// initial rights.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_stream.h"
#include "support/test_support.h"

namespace initial_rights_test {

namespace {

using namespace ivtest;

// {group id low word, rights, reference element id} of every slot up to the
// capacity.
using Entries = std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>;

// The high word of the group id is left out, so a test that depends on it checks groupIdHigh
// itself. The sequence must exist.
Entries slots_of(const InitialRightSequence *sequence)
{
    Entries entries;
    for (int32_t i = 0; i < sequence->capacity; ++i) {
        const InitialRightEntry &e = sequence->entries[i];
        entries.emplace_back(e.groupIdLow, e.rights, e.refElemId);
    }
    return entries;
}

// Each right is a bit of its own, so updates can combine them: adding 4 to 3 gives 7, and removing
// 1 from 7 leaves 6.
constexpr uint32_t kRead = 1, kUpdate = 2, kInsert = 4;

// A table of updates applied in turn to one sequence of capacity 3, with
// the slots after each.
TEST(InitialRightSequence, UpdatesSetAddAndRemoveByKey)
{
    // The rows build on one another, so their order matters: count and slots are what the sequence
    // holds after the row's update. Group and element together form the key, so group 3 has
    // separate entries for elements 0 and 9. The last row removes 6 from rights 6; an entry left
    // with no rights is dropped and the later ones move up. That update also meets a full sequence
    // and grows it from 3 slots to 3 + 16 = 19, even though its key is already present.
    struct Step {
        const char *what;
        uint32_t group, rights, element;
        int32_t mode;
        int32_t count;
        Entries slots;
    } const steps[] = {
        {"add to an empty sequence", 3, kRead, 0, INITIAL_RIGHTS_ADD, 1, {{3, 1, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"remove it again", 3, kRead, 0, INITIAL_RIGHTS_REMOVE, 0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"set", 3, kRead | kUpdate, 0, INITIAL_RIGHTS_SET, 1, {{3, 3, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"same group, other element", 3, kInsert, 9, INITIAL_RIGHTS_ADD, 2, {{3, 3, 0}, {3, 4, 9}, {0, 0, 0}}},
        {"add to a key present", 3, kInsert, 0, INITIAL_RIGHTS_ADD, 2, {{3, 7, 0}, {3, 4, 9}, {0, 0, 0}}},
        {"remove part", 3, kRead, 0, INITIAL_RIGHTS_REMOVE, 2, {{3, 6, 0}, {3, 4, 9}, {0, 0, 0}}},
        {"third key", 5, kRead, 0, INITIAL_RIGHTS_SET, 3, {{3, 6, 0}, {3, 4, 9}, {5, 1, 0}}},
        {"remove all of the first: the others move up",
         3,
         kUpdate | kInsert,
         0,
         INITIAL_RIGHTS_REMOVE,
         2,
         {{3, 4, 9},
          {5, 1, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0},
          {0, 0, 0}}},
    };
    InitialRightSequence *sequence = InitialRightSequenceCreate(3);
    ASSERT_NE(sequence, nullptr);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_TRUE(InitialRightSequenceUpdate(sequence, s.group, 0, s.rights, s.element, s.mode));
        EXPECT_EQ(sequence->count, s.count);
        EXPECT_EQ(slots_of(sequence), s.slots);
    }
    // Removing rights of a key that is not present changes nothing but
    // leaves no entry behind.
    const Entries before = slots_of(sequence);
    // The snapshot covers all 19 slots, so the comparison below would also notice growth or a
    // value left behind the count.
    EXPECT_TRUE(InitialRightSequenceUpdate(sequence, 8, 0, kRead, 0, INITIAL_RIGHTS_REMOVE));
    EXPECT_EQ(sequence->count, 2);
    EXPECT_EQ(slots_of(sequence), before);
    InitialRightSequenceDelete(sequence);
}

// The high word belongs to the key; an unknown mode is reported and the
// slot it took stays counted with no rights.
TEST(InitialRightSequence, HighWordsAndUnknownModes)
{
    // With one slot, the second update has to grow the sequence. Both use low word 3 and differ in
    // the high word, 1 against 0, so they make two entries instead of one.
    InitialRightSequence *sequence = InitialRightSequenceCreate(1);
    ASSERT_TRUE(InitialRightSequenceUpdate(sequence, 3, 1, kRead, 0, INITIAL_RIGHTS_SET));
    ASSERT_TRUE(InitialRightSequenceUpdate(sequence, 3, 0, kUpdate, 0, INITIAL_RIGHTS_SET));
    EXPECT_EQ(sequence->count, 2);
    EXPECT_EQ(sequence->entries[0].groupIdHigh, 1u);
    EXPECT_EQ(sequence->entries[1].rights, kUpdate);

    expect_failing_calls({
        failing_call(
            "mode 3", [&] { return InitialRightSequenceUpdate(sequence, 4, 0, kRead, 0, 3); }, FALSE,
            AO_UNSUPPORTED_MODE, "set type 3"),
        failing_call(
            "capacity 0", [] { return InitialRightSequenceCreate(0); }, nullptr, AO_WRONG_ARGUMENTS,
            "InitialRightSequenceCreate"),
        failing_call(
            "append to none", [&] { return InitialRightSequenceAppend(nullptr, sequence); }, FALSE, AO_WRONG_ARGUMENTS,
            "InitialRightSequenceAppend"),
    });
    // The count went from 2 to 3 through the refused mode 3 call; the refused append had no target
    // and added nothing.
    EXPECT_EQ(sequence->count, 3);
    EXPECT_EQ(sequence->entries[2].groupIdLow, 4u);
    EXPECT_EQ(sequence->entries[2].rights, 0u);
    EXPECT_FALSE(InitialRightSequenceUpdate(nullptr, 4, 0, kRead, 0, INITIAL_RIGHTS_SET));
    // An append needs both sides: a missing source fails here just as the missing target did
    // above.
    EXPECT_FALSE(InitialRightSequenceAppend(sequence, nullptr));
    InitialRightSequenceDelete(sequence);
}

// Adding and appending grow by 16 zero slots past what is needed; entries
// are copied.
TEST(InitialRightSequence, AddAppendCloneAndEntries)
{
    InitialRightEntry *entry = InitialRightEntryCreate(7, 0, kRead, 2);
    ASSERT_NE(entry, nullptr);
    InitialRightSequence *sequence = InitialRightSequenceCreate(1);
    ASSERT_TRUE(InitialRightSequenceAddElement(sequence, entry));
    // Adding does not look for an equal key as an update does: the same entry goes in twice, and
    // the second one outgrows the single slot, giving 1 + 16 = 17.
    ASSERT_TRUE(InitialRightSequenceAddElement(sequence, entry));
    EXPECT_EQ(sequence->count, 2);
    EXPECT_EQ(sequence->capacity, 17);

    // Fifteen entries go into sixteen slots, so other does not grow while it is filled.
    InitialRightSequence *other = InitialRightSequenceCreate(16);
    for (uint32_t group = 1; group <= 15; ++group)
        InitialRightSequenceUpdate(other, group, 0, kUpdate, 0, INITIAL_RIGHTS_SET);
    ASSERT_TRUE(InitialRightSequenceAppend(sequence, other));  // 2 + 15 reach the capacity
    EXPECT_EQ(sequence->count, 17);
    // Seventeen entries would just fit the 17 slots, yet the append grows as soon as the sum
    // reaches the capacity: 17 + 16 = 33.
    EXPECT_EQ(sequence->capacity, 33);
    EXPECT_EQ(sequence->entries[16].groupIdLow, 15u);
    // Slot 17 is the first one behind the count and has to be zero.
    EXPECT_EQ(sequence->entries[17].groupIdLow, 0u);
    EXPECT_EQ(InitialRightSequenceGetCount(sequence), 17);

    InitialRightSequence *clone = InitialRightSequenceClone(sequence);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(slots_of(clone), slots_of(sequence));

    InitialRightEntry copy{};
    InitialRightEntryCopy(&copy, entry);
    EXPECT_EQ(copy.groupIdLow, 7u);
    EXPECT_EQ(copy.refElemId, 2u);
    // Either side of the copy may be missing; both calls have to return without reading or writing
    // through the null pointer.
    InitialRightEntryCopy(nullptr, entry);
    InitialRightEntryCopy(&copy, nullptr);
    // The sequence holds copies, so the entry can go before the sequence does. It is released with
    // free and thus has to come from the malloc family.
    free(entry);
    InitialRightSequenceDelete(clone);
    InitialRightSequenceDelete(other);
    InitialRightSequenceDelete(sequence);
}

TEST(InitialRightSequence, PrintsEveryEntry)
{
    // Two entries in four slots: the print stops at the count. High word 1 and low word 2 join to
    // 4294967296 + 2 = 4294967298.
    InitialRightSequence *sequence = InitialRightSequenceCreate(4);
    InitialRightSequenceUpdate(sequence, 2, 1, kRead, 0, INITIAL_RIGHTS_SET);
    InitialRightSequenceUpdate(sequence, 5, 0, kUpdate, 12, INITIAL_RIGHTS_SET);
    EXPECT_EQ(trace_text([&] { InitialRightSequencePrint(sequence); }),
              "Initial right list.\n[0] groupId 4294967298, rights 1, refAid 0\n[1] groupId 5, rights 2, refAid 12\n");
    EXPECT_EQ(trace_text([] { InitialRightSequencePrint(nullptr); }), "No Initial right list.\n");
    InitialRightSequenceDelete(sequence);
}

// The environment owns the sequence set: it frees one it replaces and the
// one still set when it goes (the sanitizers see a double free or a leak).
TEST(EnvInitialRights, TheEnvironmentOwnsTheSequenceSet)
{
    Environment *environment = ENV_Create("env", nullptr);
    ASSERT_NE(environment, nullptr);
    EXPECT_EQ(ENV_GetInitialRights(environment), nullptr);
    InitialRightSequence *first = InitialRightSequenceCreate(2);
    ASSERT_TRUE(ENV_SetInitialRights(environment, first));
    // The getter hands out the held sequence itself, not a clone, so the caller must not delete
    // it.
    EXPECT_EQ(ENV_GetInitialRights(environment), first);
    ASSERT_TRUE(ENV_SetInitialRights(environment, first));  // the same again: kept
    InitialRightSequence *second = InitialRightSequenceCreate(2);
    ASSERT_TRUE(ENV_SetInitialRights(environment, second));  // the first is freed
    EXPECT_EQ(ENV_GetInitialRights(environment), second);
    ASSERT_TRUE(ENV_SetInitialRights(environment, nullptr));  // the second is freed
    EXPECT_EQ(ENV_GetInitialRights(environment), nullptr);
    ASSERT_TRUE(ENV_SetInitialRights(environment, InitialRightSequenceCreate(1)));
    ENV_Delete(environment);  // frees the one still set

    // A refused set takes no ownership, so kept stays with the test through both failing sets and
    // is deleted at the end. The last row passes the sequence itself as the environment, which has
    // to be reported as a wrong object.
    InitialRightSequence *kept = InitialRightSequenceCreate(1);
    expect_failing_calls({
        failing_call(
            "get from none", [] { return ENV_GetInitialRights(nullptr); }, nullptr, AO_NO_OBJECT, "Environment"),
        failing_call(
            "set on none", [&] { return ENV_SetInitialRights(nullptr, kept); }, FALSE, AO_NO_OBJECT, "Environment"),
        failing_call(
            "set on a sequence", [&] { return ENV_SetInitialRights(reinterpret_cast<Environment *>(kept), kept); },
            FALSE, AO_WRONG_OBJECT, "Expected: ENV, input: 0"),
    });
    InitialRightSequenceDelete(kept);
}

}  // namespace

}  // namespace initial_rights_test
