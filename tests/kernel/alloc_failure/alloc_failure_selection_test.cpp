// Running out of memory while a selection is built and read, and while
// join definitions are copied: each call either does its work or reports
// and leaves the selection without the new entry; everything a step got is
// given back (the sanitizer build's leak check sees no leak), and the
// objects the selection held are given back with it.
#include "allocation_walk.h"

#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_selection.h"
#include "ivrel_sequence.h"
#include "ivrel_stream.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace alloc_failure_selection_test {

namespace {

using namespace ivtest::alloc_walk;

// Generics carry their reference count in a header of their own layout, so the type has to be
// checked before the cast. The tests compare these counts before and after a round to see that a
// deleted selection gave up what it held.
int32_t count_of(void *object)
{
    if (getObjType(object) == OBJ_GENERIC)
        return static_cast<GenericObjectHeader *>(object)->refCount;
    return static_cast<ObjectHeader *>(object)->refCount;
}

// Builds the model once per test. The fixture owns env_, ref_, values_, operand_ and variable_,
// which TearDown gives back; meas_, chan_ and attr_ are borrowed pointers and must not be released
// again.
class SelectionAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        env_ = ENV_Create("env", nullptr);
        meas_ = element("Meas", 7);
        chan_ = element("Chan", 8);
        attr_ = AA_Create("Value", nullptr);
        AA_SetDataType(attr_, DT_LONG);
        AE_AddAttribute(meas_, attr_, TRUE);
        // Gives up the creator's reference. From here attr_ lives through meas_, which lives
        // through env_, so it stays valid until TearDown releases the environment.
        releaseRef(attr_);
        ref_ = AR_Create("channels", "Chan");
        ApplAttr *refAttr = AA_Create("channels", nullptr);
        AA_SetDataType(refAttr, DT_LONGLONG);
        AA_SetReference(refAttr, ref_);
        AE_AddAttribute(meas_, refAttr, TRUE);
        releaseRef(refAttr);
        AR_SetTargetApplElem(ref_, chan_);
        const int32_t numbers[] = {1, 2, 3};
        values_ = SEQ_Create(DT_LONG, 3, numbers, nullptr, 0);
        operand_ = GEN_Create(DT_STRING, "x*", nullptr);
        variable_ = VAR_Create("Numbers");
        VAR_SetValue(variable_, values_, TRUE);
        // Clears whatever the setup left in the error state, so that a report found later comes
        // from the step under test.
        ERR_Reset();
    }
    void TearDown() override
    {
        VAR_Delete(variable_);
        releaseRef(operand_);
        releaseRef(values_);
        releaseRef(ref_);
        releaseRef(env_);
    }

    ApplElem *element(const char *name, int32_t id)
    {
        ApplElem *e = AE_Create(name, nullptr);
        AE_SetId(e, id);
        ENV_AddApplElem(env_, e);
        releaseRef(e);
        // The pointer is still good after the release because the environment holds the element;
        // it must not outlive env_.
        return e;
    }

    Environment *env_ = nullptr;
    ApplElem *meas_ = nullptr, *chan_ = nullptr;
    ApplAttr *attr_ = nullptr;
    ApplRef *ref_ = nullptr;
    Sequence *values_ = nullptr;
    Generic *operand_ = nullptr;
    Variable *variable_ = nullptr;
};

// Runs an append: on success the count grows by one, on failure the call
// reported and the count stays.
template <typename Append, typename Count>
void expect_appended_or_reported(int64_t n, const char *what, Append append, Count count)
{
    // Names the call in a failure message, as every append below goes through these same lines.
    SCOPED_TRACE(what);
    // Taken right before the call, since earlier appends of the round may have failed and no fixed
    // number could be expected.
    const int32_t before = count();
    if (with_failure_at(n, append)) {
        EXPECT_EQ(count(), before + 1);
    } else {
        expect_reported();
        EXPECT_EQ(count(), before);
    }
}

// Each round builds a selection from nothing and goes through every step even when earlier ones
// failed, so later steps also meet half-filled selections. The round ends by deleting the
// selection and comparing reference counts.
TEST_F(SelectionAllocationFailure, BuildingAndReading)
{
    // Read before the walk, so every round is held to the same starting counts and a reference
    // lost or kept in one round shows up there.
    const int32_t attrHeld = count_of(attr_);
    const int32_t valuesHeld = count_of(values_);
    const int32_t operandHeld = count_of(operand_);
    walk([&](int64_t n) {
        Selection *selection = with_failure_at(n, [] { return SEL_Create("query"); });
        if (!selection) {
            expect_reported();
            // Made again without a failure, so that the round still has a selection for the
            // remaining steps.
            selection = SEL_Create("query");
            // Inside the lambda this returns from the current round only, not from the test.
            ASSERT_NE(selection, nullptr);
        }
        auto items = [&] { return SEL_GetCount(selection); };
        auto selected = [&] { return SEL_GetSelectAttrCount(selection); };
        auto columns = [&] { return SEL_GetSelectAttrValueCount(selection); };
        auto orders = [&] { return SEL_GetSortOrderCount(selection); };
        auto joins = [&] { return SEL_GetJoinDefCount(selection); };

        expect_appended_or_reported(
            n, "SEL_AppendItem", [&] { return SEL_AppendItem(selection, "Name", SELCOND_LIKE, operand_); }, items);
        // An operator item has neither name nor value but counts as an item like the others.
        expect_appended_or_reported(
            n, "SEL_AppendItem operator", [&] { return SEL_AppendItem(selection, nullptr, SELCOND_AND, nullptr); },
            items);
        expect_appended_or_reported(
            n, "SEL_AppendAttrItem attribute",
            [&] { return SEL_AppendAttrItem(selection, attr_, SELCOND_INSET, values_); }, items);
        // The first argument is a text generic here and an attribute in the step before: the call
        // accepts both kinds of object.
        expect_appended_or_reported(
            n, "SEL_AppendAttrItem text", [&] { return SEL_AppendAttrItem(selection, operand_, SELCOND_EQ, nullptr); },
            items);
        expect_appended_or_reported(
            n, "SEL_AppendSelectedAttr", [&] { return SEL_AppendSelectedAttr(selection, attr_); }, selected);
        expect_appended_or_reported(
            n, "SEL_AppendSelectedAttrAggr",
            [&] { return SEL_AppendSelectedAttrAggr(selection, 7, 0, attr_, SQL_AGGR_COUNT, "count"); }, selected);
        expect_appended_or_reported(
            n, "SEL_AppendSelectedAttrUnitId", [&] { return SEL_AppendSelectedAttrUnitId(selection, attr_, 4, 0); },
            selected);
        expect_appended_or_reported(
            n, "SEL_AppendSelectedAttrAggrUnitId",
            [&] { return SEL_AppendSelectedAttrAggrUnitId(selection, 7, 0, attr_, SQL_AGGR_MAX, 4, 0, "largest"); },
            selected);
        expect_appended_or_reported(
            n, "SEL_AppendSelectedAttrValueUnitId",
            [&] {
                // The stream is made inside the step, so its creation runs under the failure too.
                // The test keeps no pointer to it and frees nothing, so the append has to take
                // care of the stream on success and on failure alike.
                return SEL_AppendSelectedAttrValueUnitId(selection, 7, 0, values_, "Value", DT_LONG,
                                                         ShortStreamCreate(3), 4, 0);
            },
            columns);
        expect_appended_or_reported(
            n, "SEL_AppendSelectedAttrValue",
            [&] { return SEL_AppendSelectedAttrValue(selection, 7, 0, values_, "Value", DT_LONG, nullptr); }, columns);
        // The variable holds a sequence of three numbers, yet appending it adds one column, not
        // three.
        expect_appended_or_reported(
            n, "SEL_AppendAttrValues", [&] { return SEL_AppendAttrValues(selection, variable_); }, columns);
        const SelectOrder order{attr_, 1};
        expect_appended_or_reported(
            n, "SEL_AppendSortOrder", [&] { return SEL_AppendSortOrder(selection, &order); }, orders);
        expect_appended_or_reported(
            n, "SEL_AppendJoinDef", [&] { return SEL_AppendJoinDef(selection, ref_, SEL_JOIN_OUTER, 0); }, joins);
        {
            // The same reference again updates the one entry it has.
            SCOPED_TRACE("SEL_AppendJoinDef again");
            // This is 0 or 1, as the append above may have failed. Success must give 1 either way:
            // an existing entry changes from outer to default, a missing one is added. The helper
            // does not fit, as it would expect 1 to become 2.
            const int32_t before = joins();
            if (with_failure_at(n, [&] { return SEL_AppendJoinDef(selection, ref_, SEL_JOIN_DEFAULT, 8); })) {
                EXPECT_EQ(joins(), 1);
                EXPECT_EQ(SEL_GetJoinDef(selection, 0)->joiningType, SEL_JOIN_DEFAULT);
            } else {
                expect_reported();
                EXPECT_EQ(joins(), before);
            }
        }
        if (!with_failure_at(n, [&] { return SEL_AppendGroupAttr(selection, attr_); })) {
            SCOPED_TRACE("SEL_AppendGroupAttr");
            expect_reported();
        }

        // The lists: whole or none with a report.
        for (auto list : {SEL_ListSelectedAttr, SEL_ListGroupAttr, SEL_ListAttrValues}) {
            // A null list is accepted when no allocation failed, for instance after failed
            // appends; only when the failure struck must there be a report.
            ObjectList *made = with_failure_at(n, [&] { return list(selection); });
            if (made) {
                ObjectListDelete(made);
            } else if (ivtest::failing::hit()) {
                EXPECT_TRUE(ERR_isOccured());
            }
        }

        // Reading: the total count and the trace line need no memory of
        // their own.
        EXPECT_EQ(with_failure_at(n, [&] { return SEL_GetTotalCount(selection); }), items());
        const std::string printed =
            ivtest::trace_text([&] { EXPECT_TRUE(with_failure_at(n, [&] { return SEL_Print(selection); })); });
        EXPECT_EQ(printed, "SEL_Print: Not implemented\n");

        // The copy is deleted within the round, before the reference counts are compared at the
        // end.
        Selection *copy = with_failure_at(n, [&] { return SEL_Copy(selection); });
        if (copy)
            SEL_Delete(copy);
        else
            expect_reported();

        if (with_failure_at(n, [&] { return SEL_ClearItems(selection); })) {
            // The items are gone whether the clear succeeds or fails. After a failed clear the
            // selection refuses appends and reads until another clear succeeds.
            EXPECT_EQ(SEL_GetCount(selection), 0);
        } else {
            SCOPED_TRACE("SEL_ClearItems");
            // Checked before the calls below, which may change the error state.
            expect_reported();
            EXPECT_EQ(SEL_GetCount(selection), 0);
            EXPECT_FALSE(SEL_AppendItem(selection, "Name", SELCOND_EQ, nullptr));
            EXPECT_EQ(SEL_GetNext(selection), nullptr);
            EXPECT_TRUE(SEL_ClearItems(selection));
        }
        EXPECT_TRUE(SEL_Delete(selection));
        EXPECT_EQ(count_of(attr_), attrHeld);
        EXPECT_EQ(count_of(values_), valuesHeld);
        EXPECT_EQ(count_of(operand_), operandHeld);
    });
}

TEST_F(SelectionAllocationFailure, JoinDefinitions)
{
    JoinDefSequence *source = JoinDefSequenceCreate(2);
    ASSERT_NE(source, nullptr);
    // The two arguments appear in the printed text as "0.1", joined by a dot.
    source->entries[0].fromAID = T_LONGLONGCreate(0, 1);
    source->entries[0].toAID = T_LONGLONGCreate(0, 2);
    // A heap copy, because it is given back with the sequence and not by the test.
    source->entries[0].refName = strdup("channels");
    // Only toAID is set, so that copying and printing also meet an entry without fromAID and
    // refName.
    source->entries[1].toAID = T_LONGLONGCreate(0, 3);
    walk([&](int64_t n) {
        // Unlike the other calls, a failed create is not required to report; it is enough that an
        // allocation did fail.
        JoinDefSequence *made = with_failure_at(n, [] { return JoinDefSequenceCreate(3); });
        if (made)
            JoinDefSequenceDelete(made);
        else
            EXPECT_TRUE(ivtest::failing::hit());

        JoinDefSequence *copy = with_failure_at(n, [&] { return JoinDefSequenceCopy(source); });
        if (copy) {
            EXPECT_STREQ(copy->entries[0].refName, "channels");
            JoinDefSequenceDelete(copy);
        } else {
            SCOPED_TRACE("JoinDefSequenceCopy");
            expect_reported();
        }

        // Starts zeroed and lives on the stack, so only its fields are freed below. That happens
        // after a failed copy too, so the copy must leave fields that can be freed.
        JoinDef single{};
        if (!with_failure_at(n, [&] { return JoinDefCopy(&single, &source->entries[0]); })) {
            SCOPED_TRACE("JoinDefCopy");
            expect_reported();
        }
        JoinDefFreeFields(&single);

        // The prints write every line whatever memory is left.
        const std::string printed = ivtest::trace_text([&] {
            with_failure_at(n, [&] {
                JoinDefSequencePrint(source);
                return 0;
            });
        });
        EXPECT_NE(printed.find("length of sequence: 2\nJoinDef: ("), std::string::npos) << printed;
        EXPECT_NE(printed.find("fromAID: 0.1\ntoAID: 0.2\nrefName: channels\njoiningType: 0\n"), std::string::npos)
            << printed;
        // The second entry has no refName, so joiningType follows toAID directly. Its 0 was never
        // set here and relies on the entries being created zeroed.
        EXPECT_NE(printed.find("toAID: 0.3\njoiningType: 0\n"), std::string::npos) << printed;
    });
    JoinDefSequenceDelete(source);
}

}  // namespace

}  // namespace alloc_failure_selection_test
