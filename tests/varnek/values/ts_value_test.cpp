// TS_Value and TS_ValueSeq: the record layout, their members' references,
// flags, copies and the checks of every routine.
#include "objects/kind_ops.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_stream.h"
#include "support/test_support.h"
#include "varnek_ts_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace ts_value_test {

namespace {

using ivtest::Reported;

// Makes a stream whose count is the number of values given. The caller owns it until
// TS_ValueSeq_SetFlags takes it over; several tests pass the result straight on and keep no
// pointer.
ShortStream *flags_of(std::initializer_list<int16_t> values)
{
    ShortStream *flags = ShortStreamCreate(static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), flags->stream);
    return flags;
}

// In both records the union pointer follows the 48-byte header and takes 8 bytes, which puts the
// flag or the flags pointer at 56.
TEST(TS_Value, TheJavaBindingsLayout)
{
    EXPECT_EQ(offsetof(TS_Value, u), 48u);
    EXPECT_EQ(offsetof(TS_Value, flag), 56u);
    EXPECT_EQ(offsetof(TS_ValueSeq, u), 48u);
    EXPECT_EQ(offsetof(TS_ValueSeq, flags), 56u);
}

TEST(TS_Value, BothKindsStandInTheOperationsTable)
{
    for (uint32_t type : {OBJ_TS_VALUE, OBJ_TS_VALUESEQ}) {
        const ivrel::KindOps *ops = ivrel::kind_ops(type);
        // The entry is read right below, so a null result has to end the test here.
        ASSERT_NE(ops, nullptr) << type;
        EXPECT_EQ(ops->type, type);
        EXPECT_EQ(ops->owner, nullptr) << "a value belongs to no thread";
    }
}

// Covers the two ways to make a value: an empty one that is filled later, and a complete one that
// builds its own union from type, length and data.
TEST(TS_Value, CreatedCompleteItReadsItsUnionAndFlag)
{
    TS_Value *empty = TS_Value_Create();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(getObjType(empty), static_cast<uint32_t>(OBJ_TS_VALUE));
    EXPECT_EQ(empty->header.refCount, 1);
    ERR_Reset();
    // A value without a union answers null and reports nothing, so callers need the error state to
    // tell this from a refused call.
    EXPECT_EQ(TS_Value_GetUnion(empty), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(TS_Value_GetFlag(empty), 0);
    EXPECT_TRUE(TS_Value_SetFlag(empty, 15));
    EXPECT_EQ(TS_Value_GetFlag(empty), 15);
    TS_Value_Delete(empty);

    const int32_t five = 5;
    TS_Value *value = TS_Value_CreateComplete(DT_LONG, 1, &five, 15);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(TS_Value_GetFlag(value), 15);
    TS_Union *u = TS_Value_GetUnion(value);
    ASSERT_NE(u, nullptr);
    // TS_Value_GetUnion hands the caller a reference of its own, which makes two with the one the
    // value holds. The caller has to give it back.
    EXPECT_EQ(u->header.refCount, 2);
    EXPECT_EQ(TS_Union_GetLong(u), 5);
    TS_Union_Delete(u);
    // Reading u after the delete works only because the value still holds the union.
    EXPECT_EQ(u->header.refCount, 1);
    TS_Value_Delete(value);

    // A union that cannot be made: no value.
    ERR_Reset();
    EXPECT_EQ(TS_Value_CreateComplete(DT_LONG, -1, &five, 15), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);  // the union's refusal stays the last error
}

// The counts are followed step by step. Setting a union adds a reference for the value, so the
// caller keeps its own and still has to give it back.
TEST(TS_Value, SetUnionTakesItsReferenceBeforeGivingBackTheOld)
{
    TS_Value *value = TS_Value_Create();
    TS_Union *a = TS_Union_Create();
    TS_Union *b = TS_Union_Create();
    TS_Union_IncreaseRef(b);  // the test's second reference: b outlives the value
    EXPECT_TRUE(TS_Value_SetUnion(value, a));
    EXPECT_EQ(a->header.refCount, 2);
    // Setting the same union again leaves the count at 2. Taking the new reference first matters
    // when the value holds the only one: giving that back first would destroy the union just
    // before it is stored again.
    EXPECT_TRUE(TS_Value_SetUnion(value, a));
    EXPECT_EQ(a->header.refCount, 2);
    TS_Union_Delete(a);  // now held by the value alone

    EXPECT_TRUE(TS_Value_SetUnion(value, b));  // a is destroyed (the sanitizers see a leak otherwise)
    // Three references: the one from creation, the second one taken by the test, and the one of
    // the value.
    EXPECT_EQ(b->header.refCount, 3);
    // Null is accepted as a union and simply empties the value.
    EXPECT_TRUE(TS_Value_SetUnion(value, nullptr));
    EXPECT_EQ(b->header.refCount, 2);
    EXPECT_EQ(value->u, nullptr);

    // Another record is refused and nothing changes.
    TS_Value_SetUnion(value, b);
    ERR_Reset();
    // The value itself is passed as a union, so the report shows its own kind number, 10002. The
    // kind is checked before the old union is given back, which is why b is still held.
    EXPECT_FALSE(TS_Value_SetUnion(value, reinterpret_cast<TS_Union *>(value)));
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_WRONG_STRUCTURE, "expected: TS_Union, input: 10002"}));
    EXPECT_EQ(value->u, b);
    TS_Value_Delete(value);  // gives back its reference of b
    EXPECT_EQ(b->header.refCount, 2);
    // These are the test's two references, and the second call destroys b.
    TS_Union_Delete(b);
    TS_Union_Delete(b);
}

// A copied value gets a duplicate of the union rather than another reference to it, so changing or
// deleting one value leaves the other intact.
TEST(TS_Value, CopiesHoldTheirOwnUnion)
{
    TS_Union *u = TS_Union_Create();
    char text[] = "temperature";
    ASSERT_TRUE(TS_Union_SetString(u, text));
    TS_Union *owning = TS_Union_Copy(u);  // a borrowed text is borrowed again
    TS_Union_Delete(u);
    // TS_Union_SetString only borrows, so an owned text is set up by hand. It needs a heap block,
    // because with ownsData at 1 the union releases the text itself.
    owning->value.stringVal = strdup("temperature");
    owning->ownsData = 1;

    TS_Value *value = TS_Value_Create();
    TS_Value_SetUnion(value, owning);
    // From here the value alone keeps the union alive.
    TS_Union_Delete(owning);
    TS_Value_SetFlag(value, 7);
    TS_Value *copy = TS_Value_Copy(value);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TS_Value_GetFlag(copy), 7);
    ASSERT_NE(copy->u, nullptr);
    EXPECT_NE(copy->u, value->u);
    EXPECT_NE(copy->u->value.stringVal, value->u->value.stringVal);
    EXPECT_STREQ(copy->u->value.stringVal, "temperature");
    EXPECT_EQ(copy->u->ownsData, 1);
    TS_Value_Delete(value);
    // The original and its text are gone by now, so this reads the copy's own block.
    EXPECT_STREQ(TS_Union_GetString(copy->u), "temperature");

    // Through the header's copy operation as well; a value without union
    // copies to one without, after the union copy's refusal.
    TS_Value_SetUnion(copy, nullptr);
    ERR_Reset();
    // The header carries a generic copy function, so the result has to be cast back to the record
    // type.
    auto *again = static_cast<TS_Value *>(copy->header.copy(copy));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->u, nullptr);
    EXPECT_EQ(again->flag, 7);
    // The copy succeeded, yet the last error is that of the union copy, which was given null.
    // Judge this call by its result, not by the error state.
    EXPECT_EQ(ivtest::last_report(), (Reported{AO_NO_STRUCTURE, "TS_Union"}));
    releaseRef(again);
    releaseRef(copy);
}

// One genuine TS_Union, kind 10000, plays the wrong record for both types. A null pointer is
// reported with the name of the record, a wrong kind with the expected name and the number found.
TEST(TS_Value, EveryRoutineChecksItsRecord)
{
    TS_Union *u = TS_Union_Create();
    auto *wrongValue = reinterpret_cast<TS_Value *>(u);
    auto *wrongSeq = reinterpret_cast<TS_ValueSeq *>(u);
    const char *value = "expected: TS_Value, input: 10000";
    const char *seq = "expected: TS_ValueSeq, input: 10000";
    const ivtest::FailingCall calls[] = {
        ivtest::failing_call(
            "copy", [&] { return TS_Value_Copy(nullptr); }, nullptr, AO_NO_STRUCTURE, "TS_Value"),
        ivtest::failing_call(
            "delete", [&] { return TS_Value_Delete(wrongValue); }, FALSE, AO_WRONG_STRUCTURE, value),
        ivtest::failing_call(
            "increase", [&] { return TS_Value_IncreaseRef(wrongValue); }, FALSE, AO_WRONG_STRUCTURE, value),
        ivtest::failing_call(
            "get flag", [&] { return TS_Value_GetFlag(wrongValue); }, 0, AO_WRONG_STRUCTURE, value),
        ivtest::failing_call(
            "set flag", [&] { return TS_Value_SetFlag(nullptr, 1); }, FALSE, AO_NO_STRUCTURE, "TS_Value"),
        ivtest::failing_call(
            "get union", [&] { return TS_Value_GetUnion(wrongValue); }, nullptr, AO_WRONG_STRUCTURE, value),
        ivtest::failing_call(
            "set union", [&] { return TS_Value_SetUnion(wrongValue, u); }, FALSE, AO_WRONG_STRUCTURE, value),
        ivtest::failing_call(
            "seq copy", [&] { return TS_ValueSeq_Copy(wrongSeq); }, nullptr, AO_WRONG_STRUCTURE, seq),
        ivtest::failing_call(
            "seq delete", [&] { return TS_ValueSeq_Delete(nullptr); }, FALSE, AO_NO_STRUCTURE, "TS_ValueSeq"),
        ivtest::failing_call(
            "seq increase", [&] { return TS_ValueSeq_IncreaseRef(wrongSeq); }, FALSE, AO_WRONG_STRUCTURE, seq),
        ivtest::failing_call(
            "seq get flags", [&] { return TS_ValueSeq_GetFlags(wrongSeq); }, nullptr, AO_WRONG_STRUCTURE, seq),
        ivtest::failing_call(
            "seq set flags", [&] { return TS_ValueSeq_SetFlags(wrongSeq, nullptr); }, FALSE, AO_WRONG_STRUCTURE, seq),
        ivtest::failing_call(
            "seq get union", [&] { return TS_ValueSeq_GetUnion(nullptr); }, nullptr, AO_NO_STRUCTURE, "TS_ValueSeq"),
        ivtest::failing_call(
            "seq set union", [&] { return TS_ValueSeq_SetUnion(wrongSeq, nullptr); }, FALSE, AO_WRONG_STRUCTURE, seq),
    };
    ivtest::expect_failing_calls(calls);
    // The refused delete, increase and set calls all received this union, so an unchanged count
    // shows that none of them touched it.
    EXPECT_EQ(u->header.refCount, 1);
    TS_Union_Delete(u);
}

// The two members follow different rules: the flags have a single owner and pass to the sequence,
// while the union sequence is counted and shared with the caller.
TEST(TS_ValueSeq, FlagsAreTakenOverAndTheUnionSequenceReferenced)
{
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(getObjType(seq), static_cast<uint32_t>(OBJ_TS_VALUESEQ));
    ERR_Reset();
    EXPECT_EQ(TS_ValueSeq_GetUnion(seq), nullptr);
    EXPECT_EQ(TS_ValueSeq_GetFlags(seq), nullptr);
    EXPECT_FALSE(ERR_isOccured());

    ShortStream *flags = flags_of({15, 0, 15});
    EXPECT_TRUE(TS_ValueSeq_SetFlags(seq, flags));
    // The getter returns the stored pointer itself. It stays the property of the sequence and must
    // not be freed by the caller.
    EXPECT_EQ(TS_ValueSeq_GetFlags(seq), flags);
    EXPECT_TRUE(TS_ValueSeq_SetFlags(seq, TS_ValueSeq_GetFlags(seq)));  // kept, not freed
    EXPECT_EQ(TS_ValueSeq_GetFlags(seq)->stream[0], 15);
    // After this call the local pointer flags leads to freed memory and is not used again.
    EXPECT_TRUE(TS_ValueSeq_SetFlags(seq, flags_of({1})));  // frees the first

    int32_t longs[] = {10, 20, 30};
    TS_UnionSeq *values = TS_UnionSeq_Create();
    TS_UnionSeq_SetLong(values, 3, longs);
    EXPECT_TRUE(TS_ValueSeq_SetUnion(seq, values));
    EXPECT_EQ(values->header.refCount, 2);
    EXPECT_TRUE(TS_ValueSeq_SetUnion(seq, values));
    EXPECT_EQ(values->header.refCount, 2);
    // Unlike the flags getter, this one adds a reference, which is given back a few lines below.
    TS_UnionSeq *got = TS_ValueSeq_GetUnion(seq);
    EXPECT_EQ(got, values);
    EXPECT_EQ(values->header.refCount, 3);
    TS_UnionSeq_Delete(got);

    TS_UnionSeq *other = TS_UnionSeq_Create();
    EXPECT_TRUE(TS_ValueSeq_SetUnion(seq, other));
    // Replacing the union sequence gave back the old one, so only the test's own reference is
    // left.
    EXPECT_EQ(values->header.refCount, 1);
    // The sequence now holds other alone, so setting values again on the next line destroys it.
    TS_UnionSeq_Delete(other);
    EXPECT_TRUE(TS_ValueSeq_SetUnion(seq, values));
    TS_UnionSeq_Delete(values);

    // The last reference gives back the union sequence once and frees the
    // flags (the sanitizers see both).
    TS_ValueSeq_IncreaseRef(seq);
    // Two references before, one after, so the record can still be read on the next line. The
    // releaseRef that follows is the last and destroys it.
    TS_ValueSeq_Delete(seq);
    EXPECT_EQ(seq->header.refCount, 1);
    releaseRef(seq);
}

// Unlike TS_Union_Copy, which borrows again what was borrowed, copying a TS_ValueSeq duplicates
// even borrowed numbers, so the copy does not depend on the array here.
TEST(TS_ValueSeq, CopiesOwnTheirValuesAndFlags)
{
    double doubles[] = {1.5, 2.5};
    TS_UnionSeq *values = TS_UnionSeq_Create();
    TS_UnionSeq_SetDouble(values, 2, doubles);  // borrowed
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_ValueSeq_SetUnion(seq, values);
    // The sequence keeps the only reference, so deleting seq later also releases the source
    // values.
    TS_UnionSeq_Delete(values);
    TS_ValueSeq_SetFlags(seq, flags_of({15, 0}));

    TS_ValueSeq *copy = TS_ValueSeq_Copy(seq);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->u, nullptr);
    EXPECT_NE(copy->u, seq->u);
    EXPECT_EQ(copy->u->ownsData, 1);
    EXPECT_NE(copy->u->values, static_cast<void *>(doubles));
    ASSERT_NE(copy->flags, nullptr);
    EXPECT_NE(copy->flags, seq->flags);
    EXPECT_EQ(copy->flags->count, 2);
    EXPECT_EQ(copy->flags->stream[0], 15);
    TS_ValueSeq_Delete(seq);
    // The original sequence is deleted by now, and the second number is still readable from the
    // copy's own block.
    EXPECT_EQ(static_cast<double *>(copy->u->values)[1], 2.5);

    // Without flags: a copy without flags, after the flag copy's refusal.
    TS_ValueSeq_SetFlags(copy, nullptr);
    ERR_Reset();
    auto *again = static_cast<TS_ValueSeq *>(copy->header.copy(copy));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->flags, nullptr);
    EXPECT_NE(again->u, nullptr);
    // As with a value without a union, the copy is complete although an error is left behind, here
    // from copying null flags.
    EXPECT_EQ(ERR_GetLast(), AO_WRONG_ARGUMENTS);
    releaseRef(again);
    releaseRef(copy);
}

}  // namespace

}  // namespace ts_value_test
