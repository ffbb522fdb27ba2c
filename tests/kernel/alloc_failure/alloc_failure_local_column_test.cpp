// Running out of memory while local columns are copied, named, printed,
// given cards, values, flags and values in another unit, read by element,
// cursor, loop and text, join a submatrix and the root object's loaded list:
// each call either does its work or fails with a report, the column stays
// whole, and everything a step got is given back (the sanitizer build's leak
// check sees no leak).
#include "allocation_walk.h"

#include "model/application/appl_elem.h"
#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_stream.h"
#include "ivrel_string_list.h"
#include "ivrel_variable.h"
#include "ivrel_submatrix.h"
#include "support/generic_test_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace alloc_failure_local_column_test {

namespace {

using namespace ivtest::alloc_walk;

// Runs local column calls while an allocation fails and checks that each one either delivers or
// reports. The fixture gives each test a fresh root object with a memory budget, and the tests
// hang their columns on it through a service. A test hands walk a body that builds its objects
// unguarded and wraps just the calls under test in with_failure_at. On success the body checks the
// result; on failure it demands a report and, where it matters, that no half-made state is left.
// What a round makes it must release, detach and unlist again, because the next n starts from the
// same root and the same model.
class LocalColumnAllocationFailure : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
    }
    void TearDown() override
    {
        // The list is drained here as well as in the tests, since a failed ASSERT leaves a test
        // body early and can leave columns listed on the root.
        drop_loaded_list();
        AC_Delete(root_);
        SysDestroyEnv();
        DetachObjects(nullptr);
    }

    // A loaded column of three doubles of the root's service.
    LocalColumn *column()
    {
        // The making is not wrapped in with_failure_at, so a round starts from a whole column
        // whatever n is. The caller owns the reference it gets and ends it with releaseRef.
        const double values[3] = {1, 2, 3};
        LocalColumn *made = LC_Create("c", DT_DOUBLE, 3, values);
        LC_SetService(made, SRV_Create("S", root_));
        return made;
    }

    // The loaded columns hold their services, which hold the root: the list
    // gives its columns back before the root goes.
    void drop_loaded_list()
    {
        // The head is read anew on each pass because the removal moves it. The loop ends when no
        // column is listed, and an empty list is left as it is.
        while (root_->oldestListed)
            AC_RemoveLoadedLocalColumn(root_, root_->oldestListed);
    }

    // Made in SetUp and deleted in TearDown. The services made by the tests point to it, so it has
    // to outlive the columns that hold them.
    AsamC *root_ = nullptr;
};

// Each step works on the same source column, so a step that failed must leave it fit for the next
// one. The flags are set unguarded first, which gives the copy something beyond the values to
// carry over.
TEST_F(LocalColumnAllocationFailure, CopyNameIdsPrintAndCards)
{
    ivtest::TraceCapture trace;  // the print's lines
    walk([&](int64_t n) {
        LocalColumn *source = column();
        const int16_t flags[3] = {1, 2, 3};
        // The stream merely points at the array on the stack, so neither is ever freed here. The
        // cast is there because the stream's pointer is not const.
        ShortStream stream{3, const_cast<int16_t *>(flags)};
        ASSERT_TRUE(LC_SetFlags(source, &stream));
        LocalColumn *copy = with_failure_at(n, [&] { return LC_Copy(source); });
        // The third flag is checked, so a copy that took the values but dropped or cut the flags
        // would not pass as a success.
        if (copy) {
            EXPECT_EQ(copy->flags->stream[2], 3);
        } else {
            expect_reported();
        }
        // This line is reached on both paths, so copy may be null here.
        releaseRef(copy);

        if (!with_failure_at(n, [&] { return LC_SetName(source, "renamed"); })) {
            expect_reported();
            EXPECT_STREQ(source->name, "c");  // the old name stays
        }
        LC_SetId(source, 12, 0);
        // The id has the low part 12 and the high part 0, which must read as "12". The text is not
        // freed here, unlike the unit name in the quantity test further down.
        if (char *text = with_failure_at(n, [&] { return LC_GetIdString(source); })) {
            EXPECT_STREQ(text, "12");
        } else {
            expect_reported();
        }
        if (!with_failure_at(n, [&] { return LC_Print(source); }))
            expect_reported();

        // The name "first" comes twice, so the third pass replaces a card that already holds a
        // block. The TRUE hands the block to the column, which then has to free the replaced block
        // as well as those it still holds at the end.
        for (const char *name : {"first", "second", "first"}) {
            auto *block = static_cast<char *>(malloc(8));
            if (!with_failure_at(n,
                                 [&] { return LC_SetCard(source, name, reinterpret_cast<intptr_t>(block), TRUE); })) {
                expect_reported();
                // A refused card leaves the block with the test. Freeing it after a success would
                // free it twice, as the column owns it by then.
                free(block);
            }
        }
        // This card is the plain number 3, not an address. The FALSE keeps the column from freeing
        // it as if it were a block.
        if (!with_failure_at(n, [&] { return LC_SetCard(source, "plain", 3, FALSE); }))
            expect_reported();
        else
            EXPECT_EQ(LC_GetCard(source, "plain"), 3);
        releaseRef(source);
    });
}

// The steps build on each other: new values, then a changed first element, then the conversion
// that reads that element. The flags come last and do not touch the values.
TEST_F(LocalColumnAllocationFailure, ValuesFlagsAndConvertedValues)
{
    gentest::UnitConversion conversion{
        [](Environment *, T_LONGLONG, T_LONGLONG, double *factor, double *offset) -> ivbool {
            *factor = 2.0;
            *offset = 0.0;
            return TRUE;
        }};
    walk([&](int64_t n) {
        LocalColumn *target = column();
        // The column is in unit 5 and is later asked for unit 6, so the values can't be handed out
        // as they are and a converted array is needed.
        LC_SetUnitId(target, 5, 0, 1);
        const double four[4] = {4, 5, 6, 7};
        // Index 0, which the next step writes, exists either way: the column has four values after
        // a success and still its three old ones after a failure.
        if (with_failure_at(n, [&] { return LC_SetValue(target, 4, four); })) {
            EXPECT_EQ(LC_GetRawCount(target), 4);
        } else {
            expect_reported();
        }
        const double eight = 8;
        if (!with_failure_at(n, [&] { return LC_SetElement(target, 0, &eight); }))
            expect_reported();
        // The environment is a mere non-null marker. The conversion above never looks at it, and
        // nothing may dereference it.
        void *converted =
            with_failure_at(n, [&] { return LC_GetValueInUnit(target, 6, 0, reinterpret_cast<Environment *>(0x1)); });
        if (converted) {
            // The first element was set to 8, so the result is 8 * 2 + 0 = 16. This also rests on
            // the element write above having worked: an unchanged 4 would give 8. The next check
            // shows that the column's own values still hold 8, so the conversion fills an array of
            // its own.
            EXPECT_EQ(static_cast<double *>(converted)[0], 16.0);
            EXPECT_EQ(*static_cast<double *>(LC_GetValuePtr(target)), 8.0);
        } else {
            expect_reported();
            // A failed conversion must not leave an array behind, or a later request could take it
            // for finished values.
            EXPECT_EQ(target->unitValues, nullptr);
        }
        const int16_t flags[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        ShortStream stream{12, const_cast<int16_t *>(flags)};
        if (!with_failure_at(n, [&] { return LC_SetFlags(target, &stream); }))
            expect_reported();
        if (!with_failure_at(n, [&] { return LC_StrPrintFlag(target); }))
            expect_reported();
        // With the flags taken away, the reader has no stored stream to hand out. It must still
        // give a result or report why it can't.
        LC_SetFlags(target, nullptr);
        if (!with_failure_at(n, [&] { return LC_GetFlags(target); }))
            expect_reported();
        releaseRef(target);
    });
}

// Every other value, element, cursor, format and text routine, and the flag
// readers: each gives its result or fails with a report.
TEST_F(LocalColumnAllocationFailure, ElementsCursorFormatAndTexts)
{
    // Despite its name this helper accepts a success silently. It demands a report just when the
    // pointer is null, and it frees nothing, so results the test owns are freed separately.
    const auto failed = [](const void *result) {
        if (!result)
            expect_reported();
    };
    // The same check for calls that answer with a truth value instead of a pointer.
    const auto refused = [](ivbool done) {
        if (!done)
            expect_reported();
    };
    walk([&](int64_t n) {
        LocalColumn *target = column();
        failed(with_failure_at(n, [&] { return LC_GetValue(target); }));
        ValueStruct *whole = with_failure_at(n, [&] { return LC_GetValueStruct(target); });
        failed(whole);
        if (whole) {
            EXPECT_EQ(whole->count, 3);
        }
        // One free is enough for a struct of doubles, whereas the byte string elements in the
        // statistics test need their values freed first. After a failure the pointer is null,
        // which free ignores.
        std::free(whole);
        ValueStruct *one = with_failure_at(n, [&] { return LC_GetElementStruct(target, 1); });
        failed(one);
        if (one) {
            EXPECT_EQ(*static_cast<double *>(one->values), 2.0);
        }
        std::free(one);
        failed(with_failure_at(n, [&] { return LC_GetElement(target, 2); }));
        failed(with_failure_at(n, [&] { return LC_GetValueInUnitElement(target, 0); }));
        const double nine = 9;
        // The first value turns from 1 into 9. The search below and the loop's total both count on
        // it.
        refused(with_failure_at(n, [&] { return LC_ModifyElement(target, 0, &nine); }));
        // Starting at -1 makes a search that claims success without writing the index visible,
        // since the value sits at index 0.
        int32_t at = -1;
        if (with_failure_at(n, [&] { return LC_FindElement(target, 0, &nine, &at); })) {
            EXPECT_EQ(at, 0);
        } else {
            expect_reported();
        }
        refused(with_failure_at(n, [&] { return LC_SetFormat(target, "%g", 5); }));
        int32_t perLine = 0;
        // A null format passes without a report being demanded. The text is compared only if there
        // is one.
        if (const char *format = with_failure_at(n, [&] { return LC_GetFormat(target, &perLine); })) {
            EXPECT_STREQ(format, "%g");
        }
        failed(with_failure_at(n, [&] { return LC_GetCurrent(target); }));
        failed(with_failure_at(n, [&] { return LC_GetCurrentRaw(target); }));
        // The moves stay within the three values: to 1, one further, to the top and to the bottom,
        // and the raw cursor likewise goes to 1 and back by one. A null therefore means a failed
        // call and not a cursor that ran off the end.
        failed(with_failure_at(n, [&] { return LC_MoveAbsolute(target, 1, 0); }));
        failed(with_failure_at(n, [&] { return LC_MoveRelative(target, 1, 0); }));
        failed(with_failure_at(n, [&] { return LC_MoveToTop(target, 0); }));
        failed(with_failure_at(n, [&] { return LC_MoveToBottom(target, 0); }));
        failed(with_failure_at(n, [&] { return LC_MoveAbsoluteRaw(target, 1, 0); }));
        failed(with_failure_at(n, [&] { return LC_MoveRelativeRaw(target, -1, 0); }));
        failed(with_failure_at(n, [&] { return LC_MoveToTopRaw(target, 0); }));
        failed(with_failure_at(n, [&] { return LC_MoveToBottomRaw(target, 0); }));
        double total = 0;
        const SeqLoopFunc add = [](void *element, void *sum) {
            *static_cast<double *>(sum) += *static_cast<double *>(element);
        };
        if (with_failure_at(n, [&] { return LC_Loop(target, add, &total, 0, 0); })) {
            EXPECT_EQ(total, 14.0);  // 9, 2, 3
        } else {
            expect_reported();
        }
        // The values are compared rather than subtracted: a difference such as 0.5 cut to an
        // integer would be 0 and make two different values look equal.
        const SeqCompareFunc ascending = [](const void *a, const void *b) {
            const double x = *static_cast<const double *>(a), y = *static_cast<const double *>(b);
            return x < y ? -1 : x > y ? 1 : 0;
        };
        refused(with_failure_at(n, [&] { return LC_Sort(target, ascending); }));
        failed(with_failure_at(n, [&] { return LC_StrPrintValue(target); }));
        // No flags were set on this column, so an empty answer from these three readers may be
        // right. The results are dropped, and the calls just have to get through the failure and
        // leak nothing.
        with_failure_at(n, [&] { return LC_GetFlagElement(target, 1); });
        with_failure_at(n, [&] { return LC_GetGlobalFlag(target); });
        with_failure_at(n, [&] { return LC_GetGlobalFlagPtr(target); });
        // Success is demanded for whichever n is used, so setting the global flag must not depend
        // on an allocation that can fail.
        EXPECT_TRUE(with_failure_at(n, [&] { return LC_SetGlobalFlag(target, 7); }));

        double two[2] = {5, 6};
        const ValueStruct pair{DT_DOUBLE, 2, two};
        refused(with_failure_at(n, [&] { return LC_SetElementStruct(target, 1, &pair); }));
        refused(with_failure_at(n, [&] { return LC_SetValueStruct(target, &pair); }));
        refused(with_failure_at(n, [&] { return LC_CreateArray(target); }));
        // The buffer holds two doubles, 16 bytes on the usual platforms, and comes from malloc
        // because it changes hands. Once the column accepts it the column owns it, until the
        // values are taken back below.
        void *buffer = std::malloc(2 * sizeof(double));
        ASSERT_NE(buffer, nullptr);
        if (!with_failure_at(n, [&] { return LC_SetValuePtr(target, 2 * sizeof(double), buffer); })) {
            expect_reported();
            std::free(buffer);  // not taken over
        }
        // Taking the buffer back allocates nothing: it never fails.
        size_t taken = 0;
        // Pointer and size must agree: a null goes with size 0 and a buffer with a size above 0.
        // This holds even if the buffer above was refused, as the column may still have other
        // values to give. What comes back belongs to the test and is freed with free.
        void *back = with_failure_at(n, [&] { return LC_TakeValuePtr(target, &taken); });
        EXPECT_EQ(back != nullptr, taken > 0);
        std::free(back);
        releaseRef(target);

        // The column starts with no values and no count. The string list brings both, so a success
        // must show two values.
        LocalColumn *texts = LC_Create("t", DT_STRING, 0, nullptr);
        char first[] = "a", second[] = "b";
        // The entries are plain char pointers, so they need writable arrays; a string literal
        // would not convert to them.
        char *entries[] = {first, second};
        const StringList list{2, entries};
        if (with_failure_at(n, [&] { return LC_SetStringList(texts, &list); })) {
            EXPECT_EQ(LC_GetRawCount(texts), 2);
        } else {
            expect_reported();
        }
        releaseRef(texts);
        DetachObjects(nullptr);
        // A column still listed here would be carried into the next round, so the list is emptied
        // at the end of the round and not just in TearDown.
        drop_loaded_list();
    });
}

// The submatrix and the root's list are two holders of a column, each joined under failure. The
// test keeps its own references throughout and gives them up only at the end of the round.
TEST_F(LocalColumnAllocationFailure, SubmatrixAndLoadedList)
{
    walk([&](int64_t n) {
        SubMat *submatrix = SM_Create(1, 0, "block");
        LocalColumn *member = column();
        // The TRUE puts this very column into the submatrix; the second call passes FALSE. Both
        // run in the same round, so the second meets a submatrix with or without the first member.
        const ivbool joined = with_failure_at(n, [&] { return SM_AddLocalColumn(submatrix, member, TRUE); });
        if (!joined)
            expect_reported();
        // A copy joins in the column's place.
        const ivbool copied = with_failure_at(n, [&] { return SM_AddLocalColumn(submatrix, member, FALSE); });
        if (!copied)
            expect_reported();
        LocalColumn *loose = column();
        // The loaded state is cleared first, otherwise the guarded call would find the column
        // loaded already and have nothing to do.
        LC_SetLoaded(loose, 0);
        // The result is not looked at, since the state itself counts: the column must be loaded
        // afterwards even if something ran out of memory on the way.
        with_failure_at(n, [&] { return LC_SetLoaded(loose, 1); });
        EXPECT_TRUE(LC_IsLoaded(loose));
        releaseRef(loose);
        releaseRef(member);
        DetachObjects(nullptr);
        releaseRef(submatrix);
        drop_loaded_list();
    });
}

// The quantity and unit ids written into the measurement quantity's
// reference attributes: the column keeps the id whatever happens, and the
// attribute holds it unless the lookup failed with a report.
TEST_F(LocalColumnAllocationFailure, QuantityAndUnitIdsInTheMeasurementQuantity)
{
    // The model of three elements is built once, outside the walk, and serves all rounds. Only the
    // instances and columns that refer to it are made anew each time.
    BaseElem *quantityBase = BE_Create("AoQuantity");
    BaseElem *unitBase = BE_Create("AoUnit");
    BE_SetId(quantityBase, 11);
    BE_SetId(unitBase, 13);
    ApplElem *quantities = AE_Create("Quantities", quantityBase);
    ApplElem *units = AE_Create("Units", unitBase);
    ApplElem *measured = AE_Create("MeaQuantity", nullptr);
    ApplRef *toQuantity = AR_Create("quantity_rel", "Quantities");
    ApplRef *toUnit = AR_Create("unit_rel", "Units");
    AR_SetTargetApplElem(toQuantity, quantities);
    AR_SetTargetApplElem(toUnit, units);
    ApplAttr *quantityAttr = AA_Create("Quantity", nullptr);
    ApplAttr *unitAttr = AA_Create("Unit", nullptr);
    // The two attributes differ in width on purpose of coverage: the quantity id goes into a
    // 32-bit value and the unit id into a 64-bit one. The reads below must use the matching
    // pointer types.
    AA_SetDataType(quantityAttr, DT_LONG);
    AA_SetDataType(unitAttr, DT_LONGLONG);
    AA_SetReference(quantityAttr, toQuantity);
    AA_SetReference(unitAttr, toUnit);
    AE_AddAttribute(measured, quantityAttr, TRUE);
    AE_AddAttribute(measured, unitAttr, TRUE);
    walk([&](int64_t n) {
        InstElem *quantity = IE_Create(measured);
        InstAttr *quantityValue = IA_Create(nullptr, quantityAttr);
        InstAttr *unitValue = IA_Create(nullptr, unitAttr);
        IE_AddAttribute(quantity, quantityValue, TRUE);
        IE_AddAttribute(quantity, unitValue, TRUE);
        LocalColumn *target = column();
        // The column has to know its measurement quantity before the ids are set, as they are
        // written through to that instance's attributes.
        LC_SetMeasurementQty(target, quantity);
        // The call answers true even if the attribute could not be written. That is why the
        // attribute is read back: any value other than 21 calls for a report.
        EXPECT_TRUE(with_failure_at(n, [&] { return LC_SetQuantityId(target, 21, 0, 1); }));
        EXPECT_EQ(target->quantityId.low, 21u);
        if (*static_cast<int32_t *>(IA_GetValue(quantityValue)) != 21)
            expect_reported();
        EXPECT_TRUE(with_failure_at(n, [&] { return LC_SetUnitId(target, 9, 0, 1); }));
        EXPECT_EQ(target->unitId.low, 9u);
        if (*static_cast<int64_t *>(IA_GetValue(unitValue)) != 9)
            expect_reported();
        // The column and its measurement quantity as instances.
        if (char *unit = with_failure_at(n, [&] { return LC_GetUnitName(target); }))
            std::free(unit);
        else
            expect_reported();
        // The getter must hand out the same instance for whichever n is used. It comes with a
        // reference of its own, which is released right after the check.
        InstElem *held = with_failure_at(n, [&] { return LC_GetMeasurementQty(target); });
        EXPECT_EQ(held, quantity);
        releaseRef(held);
        with_failure_at(n, [&] { return LC_GetMeasurementQtyId(target); });
        // No virtual instance was made for this column, so null is the right answer here and not a
        // sign of failure.
        EXPECT_EQ(with_failure_at(n, [&] { return LC_GetAvailableVirtualInstElem(target); }), nullptr);
        // This column has neither a measurement quantity nor a submatrix. Linking it is refused
        // with a report whether or not an allocation fails.
        LocalColumn *lone = column();
        EXPECT_FALSE(with_failure_at(n, [&] { return LC_Link(lone); }));
        EXPECT_TRUE(ERR_isOccured());
        releaseRef(lone);
        SubMat *submatrix = SM_Create(1, 0, "sm");
        // A submatrix without an instance has the id 0, and finding that out must not depend on
        // memory.
        EXPECT_EQ(with_failure_at(n, [&] { return SM_GetInstElemId(submatrix); }).low, 0u);
        LocalColumn *member = column();
        if (SM_AddLocalColumn(submatrix, member, TRUE)) {
            EXPECT_FALSE(with_failure_at(n, [&] { return SM_Link(submatrix); }));  // no measurement to link to
            EXPECT_TRUE(ERR_isOccured());
        }
        releaseRef(member);
        releaseRef(submatrix);
        // The tie made at the start of the round is undone while both sides still exist; only then
        // are they released.
        LC_SetMeasurementQty(target, nullptr);
        releaseRef(target);
        releaseRef(quantityValue);
        releaseRef(unitValue);
        releaseRef(quantity);
        DetachObjects(nullptr);
    });
    // Users go before what they use: the attributes first, then the references they point to, then
    // the elements those lead to, and the bases last.
    for (ApplAttr *attr : {quantityAttr, unitAttr})
        releaseRef(attr);
    for (ApplRef *ref : {toQuantity, toUnit})
        releaseRef(ref);
    for (ApplElem *element : {measured, units, quantities})
        releaseRef(element);
    for (BaseElem *base : {quantityBase, unitBase})
        releaseRef(base);
}

// The memory budget: registering (the list made on first use), the need of a
// column whose service lacks its size key, making room, marking changed and
// clearing.  Whatever fails, the memory counted is what the listed columns
// hold.
TEST_F(LocalColumnAllocationFailure, MemoryBudget)
{
    // The rule of the memory budget: the root's counter equals the sum over the list, walked from
    // the oldest column to the newest. An empty list calls for 0. It is checked after each step
    // that may add or drop a column, failed or not.
    const auto counted_right = [&] {
        int64_t sum = 0;
        for (LocalColumn *c = root_->oldestListed; c; c = c->newerListed)
            sum += LC_GetUsedMemory(c);
        EXPECT_EQ(root_->memoryInUse, sum);
    };
    walk([&](int64_t n) {
        std::vector<LocalColumn *> columns;
        for (int i = 0; i < 4; ++i) {
            // The count is 4 * 131072 = 524288 doubles of 8 bytes, 4194304 bytes or 4 MiB. Three
            // such columns exceed the budget of 10 MiB set in SetUp.
            LocalColumn *made = LC_Create("c", DT_DOUBLE, 4 * 131072, nullptr);  // 4 MiB each
            LC_SetService(made, SRV_Create("S", root_));
            LC_SetLoadable(made, 1);
            columns.push_back(made);
        }
        // The loaded bit is set directly because LC_SetLoaded would list the column by itself, and
        // the guarded registration below would have nothing left to do.
        columns[0]->state |= ivrel::lc::kLoaded;
        if (!with_failure_at(n, [&] { return AC_AddLoadedLocalColumn(root_, columns[0]); })) {
            expect_reported();
            // A registration that failed must leave no trace on the column, or it would count as
            // listed without being in the list.
            EXPECT_EQ(columns[0]->listedIn, nullptr);
        }
        counted_right();
        LC_SetLoaded(columns[1], 1);
        LC_SetLoaded(columns[2], 1);

        LocalColumn *text = LC_Create("t", DT_STRING, 10, nullptr);
        LC_SetService(text, SRV_Create("S", root_));
        // The expected need is 10 texts of 256 bytes each, 2560 bytes. It must come out the same
        // when the lookup runs out of memory.
        EXPECT_EQ(with_failure_at(n, [&] { return LC_GetRequiredMemory(text); }), 2560);

        // 12 MiB listed at most, 5 MiB needed in 10 MiB.
        EXPECT_TRUE(with_failure_at(n, [&] { return AC_CheckLocalColumnMemory(root_, columns[3]); }));
        counted_right();
        // The budget of 10 MiB less the 5 MiB needed leaves 5 MiB. With 4 MiB a column just one
        // may stay, since two would hold 8 MiB, so two of three listed columns have to go.
        EXPECT_LE(root_->memoryInUse, 5 * 1048576);

        const double values[2] = {1, 2};
        LC_SetValue(text, 2, values);
        if (!with_failure_at(n, [&] { return LC_SetChanged(columns[2]); }))
            expect_reported();
        counted_right();

        // Clearing may stop half-way when memory runs out. Then some columns can still be listed,
        // and the count checked below must match just those.
        if (with_failure_at(n, [&] { return AC_ClearLocalColumnMemory(root_); })) {
            EXPECT_EQ(root_->oldestListed, nullptr);
        } else {
            expect_reported();
        }
        counted_right();

        // The columns leave the list before its collection is deleted, so none of them still
        // refers to a list that is gone.
        drop_loaded_list();
        if (root_->loadedColumns) {  // the next round makes the list anew
            COL_Delete(root_->loadedColumns);
            root_->loadedColumns = nullptr;
        }
        releaseRef(text);
        for (LocalColumn *c : columns)
            releaseRef(c);
        DetachObjects(nullptr);
    });
}

}  // namespace

namespace {

// The own AoSubmatrix instance made in a virtual element and found again:
// either the submatrix and the instance stand for each other, or the call
// failed with a report and the submatrix has no own instance.
TEST_F(LocalColumnAllocationFailure, VirtualSubmatrixInstance)
{
    BaseElem *base = BE_Create("AoSubmatrix");
    BE_SetId(base, 38);
    ApplElem *submatrices = AE_Create("Submatrices", base);
    BaseAttr *nameBase = BA_Create("name");
    BaseAttr *rowsBase = BA_Create("number_of_rows");
    ApplAttr *name = AA_Create("Name", nameBase);
    ApplAttr *rows = AA_Create("Rows", rowsBase);
    AA_SetDataType(name, DT_STRING);
    AA_SetDataType(rows, DT_LONG);
    AE_AddAttribute(submatrices, name, TRUE);
    AE_AddAttribute(submatrices, rows, TRUE);
    AE_SetVirtual(submatrices, TRUE);
    walk([&](int64_t n) {
        SubMat *submatrix = SM_Create(1, 0, "sm");
        InstElem *made = with_failure_at(n, [&] { return SM_CreateVirtualInstElem(submatrix, submatrices); });
        if (made) {
            EXPECT_EQ(submatrix->ownInstance, made);
            // A second request must not make another instance: it returns the first one with a
            // further reference, even under failure. Both references are released, again and made
            // each once.
            InstElem *again = with_failure_at(n, [&] { return SM_CreateVirtualInstElem(submatrix, submatrices); });
            EXPECT_EQ(again, made);
            releaseRef(again);
            // The submatrix and its instance point at each other. Both directions are cut before
            // the release, so neither is left pointing at an object that is gone.
            SM_SetVirtualInstElem(submatrix, nullptr);
            IE_SetSourceObj(made, nullptr);
            releaseRef(made);
        } else {
            expect_reported();
            EXPECT_EQ(submatrix->ownInstance, nullptr);
        }
        releaseRef(submatrix);
        DetachObjects(nullptr);
    });
    releaseRef(submatrices);
    for (ApplAttr *attr : {name, rows})
        releaseRef(attr);
    for (BaseAttr *attr : {nameBase, rowsBase})
        releaseRef(attr);
    releaseRef(base);
}

}  // namespace

namespace {

// The own AoLocalColumn instance made in a virtual element, its parts bound
// to the column, and the values of an instance taken into a column: either
// the call did its work or it failed with a report, and nothing leaks.
TEST_F(LocalColumnAllocationFailure, VirtualColumnInstanceAndItsValues)
{
    BaseElem *base = BE_Create("AoLocalColumn");
    BE_SetId(base, 39);
    ApplElem *columns = AE_Create("Columns", base);
    std::vector<BaseAttr *> bases;
    std::vector<ApplAttr *> attributes;
    // The order matters: the attributes are added in this sequence, and the values and the flags
    // are fetched further down by their positions 1 and 2.
    const std::pair<const char *, DataType> parts[] = {{"name", DT_STRING},
                                                       {"values", DS_DOUBLE},
                                                       {"flags", DS_SHORT},
                                                       {"global_flag", DT_SHORT},
                                                       {"generation_parameters", DS_DOUBLE}};
    for (const auto &[partName, type] : parts) {
        bases.push_back(BA_Create(partName));
        attributes.push_back(AA_Create(partName, bases.back()));
        AA_SetDataType(attributes.back(), type);
        AE_AddAttribute(columns, attributes.back(), TRUE);
    }
    AE_SetVirtual(columns, TRUE);
    walk([&](int64_t n) {
        const double values[] = {1, 2, 3};
        LocalColumn *column = LC_Create("c", DT_DOUBLE, 3, values);
        // The id and the linked bit are written straight into the column, which saves the test a
        // real link to a stored instance.
        column->id = T_LONGLONG{4, 0};
        column->state |= ivrel::lc::kLinked;
        InstElem *made = with_failure_at(n, [&] { return LC_CreateVirtualInstElem(column, columns); });
        if (made) {
            EXPECT_EQ(column->ownInstance, made);
            InstElem *again = with_failure_at(n, [&] { return LC_CreateVirtualInstElem(column, columns); });
            EXPECT_EQ(again, made);
            releaseRef(again);
            LC_SetVirtualInstElem(column, nullptr);
            IE_SetSourceObj(made, nullptr);
            releaseRef(made);
        } else {
            expect_reported();
            EXPECT_EQ(column->ownInstance, nullptr);
        }

        // A client's values in a new instance of the column's element.
        InstElem *written = IE_Create(columns);
        // Going through the attributes in the same order keeps the positions of the parts. The
        // reference from the creation is given up at once, as the instance holds its own.
        for (ApplAttr *a : attributes) {
            InstAttr *value = IA_Create(nullptr, a);
            IE_AddAttribute(written, value, TRUE);
            releaseRef(value);
        }
        InstAttr *valuesAttr = IE_GetInstAttrByPos(written, 1);
        const double two[] = {7, 8};
        // The length goes in before the values because the setter gets a bare pointer and can't
        // tell from it that there are two. The same holds for the flags below.
        IA_SetLength(valuesAttr, 2);
        IA_SetValue(valuesAttr, two);
        InstAttr *flagsAttr = IE_GetInstAttrByPos(written, 2);
        const int16_t flags[] = {15, 0};
        IA_SetLength(flagsAttr, 2);
        IA_SetValue(flagsAttr, flags);
        if (with_failure_at(n, [&] { return LC_UpdateValuesFromInstElem(column, written); })) {
            // The column had three values and takes over the instance's two. After a success the
            // values attribute is also bound to the column, so asking it for its column gives this
            // very one, with a reference to release.
            EXPECT_EQ(LC_GetRawCount(column), 2);
            LocalColumn *bound = IA_GetLocalColumn(valuesAttr);
            EXPECT_EQ(bound, column);
            releaseRef(bound);
        } else {
            expect_reported();
        }
        releaseRef(flagsAttr);
        releaseRef(valuesAttr);
        releaseRef(written);
        releaseRef(column);
        DetachObjects(nullptr);
    });
    releaseRef(columns);
    for (ApplAttr *a : attributes)
        releaseRef(a);
    for (BaseAttr *b : bases)
        releaseRef(b);
    releaseRef(base);
}

}  // namespace

namespace {

// A virtual submatrix element pools the instance of its measurement's
// submatrix: either the load did its work or it failed with a report, and
// nothing leaks.
TEST_F(LocalColumnAllocationFailure, VirtualElementLoad)
{
    BaseElem *measurementBase = BE_Create("AoMeasurement");
    BE_SetId(measurementBase, 3);
    BaseElem *submatrixBase = BE_Create("AoSubmatrix");
    BE_SetId(submatrixBase, 38);
    ApplElem *measurements = AE_Create("Measurements", measurementBase);
    ApplElem *submatrices = AE_Create("Submatrices", submatrixBase);
    BaseAttr *idBase = BA_Create("id");
    BaseAttr *nameBase = BA_Create("name");
    std::vector<ApplAttr *> attributes;
    for (ApplElem *e : {measurements, submatrices}) {
        // The base attributes for id and name are shared by both elements, while each element gets
        // its own pair of attributes: four in all after these loops.
        for (auto [name, base, type] : {std::tuple{"Id", idBase, DT_LONG}, std::tuple{"Name", nameBase, DT_STRING}}) {
            attributes.push_back(AA_Create(name, base));
            AA_SetDataType(attributes.back(), type);
            AE_AddAttribute(e, attributes.back(), TRUE);
        }
    }
    AE_SetVirtual(submatrices, TRUE);
    // The loaded flags are set by hand because the one measurement is put into the pool by hand
    // further down.
    measurements->flags |= ivrel::kAeLoaded | ivrel::kAeAllLoaded;
    Environment *environment = ENV_Create("E", nullptr);
    ENV_AddApplElem(environment, measurements);
    ENV_AddApplElem(environment, submatrices);
    InstElem *measurement = IE_Create(measurements);
    // The positions 0 and 1 are the id and the name added above. The attribute fetched by position
    // comes with a reference, which is released once the value is made.
    for (int32_t i = 0; i < 2; ++i) {
        ApplAttr *a = AE_GetApplAttrByPos(measurements, i);
        InstAttr *value = IA_Create(nullptr, a);
        releaseRef(a);
        IE_AddAttribute(measurement, value, TRUE);
        releaseRef(value);
    }
    // The id and the name are set after the loop, when the instance has the attributes for them.
    IE_SetId(measurement, T_LONGLONG{7, 0});
    IE_SetName(measurement, "m");
    AE_AddInstElem(measurements, measurement, TRUE);
    // Marks the submatrix list as loaded, since the rounds below fill it themselves.
    measurement->flags |= ivrel::kIeSubMatsLoaded;
    walk([&](int64_t n) {
        // The submatrix and the measurement are tied in both directions, and the end of the round
        // undoes both. A submatrix left behind would add an instance to the next round's pool.
        SubMat *submatrix = SM_Create(1, 0, "sm");
        SM_SetInstElem(submatrix, measurement);
        IE_AddSubMat(measurement, submatrix, TRUE);
        if (with_failure_at(n, [&] { return AE_LoadVirtual(submatrices); })) {
            ASSERT_NE(submatrix->ownInstance, nullptr);
            EXPECT_EQ(COL_GetCount(submatrices->pool), 1);
        } else {
            expect_reported();
        }
        // The cleanup goes by the instance and not by the load's result, because a load that
        // failed late may have made the instance already.
        if (auto *own = static_cast<InstElem *>(submatrix->ownInstance)) {
            InstElem *held = own;
            // The extra reference keeps the instance alive while the pool and the submatrix let go
            // of it; otherwise it could vanish before its source is cleared. The last release
            // gives this reference back.
            increaseRef(held);
            AE_RemoveInstElem(submatrices, held);
            SM_SetVirtualInstElem(submatrix, nullptr);
            IE_SetSourceObj(held, nullptr);
            releaseRef(held);
        }
        IE_RemoveSubMat(measurement, submatrix);
        SM_SetInstElem(submatrix, nullptr);
        releaseRef(submatrix);
        DetachObjects(nullptr);
    });

    // After a load that failed half-way the element lists nothing: the
    // instances pooled before would pass for all there are.
    auto unpool = [&](SubMat *submatrix) {
        if (auto *own = static_cast<InstElem *>(submatrix->ownInstance)) {
            InstElem *held = own;
            increaseRef(held);
            AE_RemoveInstElem(submatrices, held);
            SM_SetVirtualInstElem(submatrix, nullptr);
            IE_SetSourceObj(held, nullptr);
            releaseRef(held);
        }
        IE_RemoveSubMat(measurement, submatrix);
        SM_SetInstElem(submatrix, nullptr);
        releaseRef(submatrix);
    };
    // This submatrix is loaded without a failure and stays for the whole walk, so the listing
    // starts with one instance pooled.
    SubMat *first = SM_Create(1, 0, "first");
    SM_SetInstElem(first, measurement);
    IE_AddSubMat(measurement, first, TRUE);
    ASSERT_TRUE(AE_LoadVirtual(submatrices));
    DetachObjects(nullptr);
    walk([&](int64_t n) {
        SubMat *second = SM_Create(2, 0, "second");
        SM_SetInstElem(second, measurement);
        IE_AddSubMat(measurement, second, TRUE);
        // The list is handed out through the captured variable, so the guarded call can answer
        // with a plain truth value. It stays null after a failure.
        ObjectList *listed = nullptr;
        if (with_failure_at(n, [&] { return (listed = AE_ListInstElems(submatrices)) != nullptr; }))
            EXPECT_EQ(ObjectListGetCount(listed), 2);
        else
            expect_reported();
        ObjectListDelete(listed);
        // Only the second submatrix goes at the end of a round; the first keeps its place for the
        // next one. A full listing is therefore 1 + 1 = 2 instances.
        unpool(second);
        DetachObjects(nullptr);
    });
    unpool(first);
    DetachObjects(nullptr);

    // A virtual local-column element selected by reference to a submatrix's
    // instance pools the instances of that submatrix's columns.
    BaseElem *columnBase = BE_Create("AoLocalColumn");
    BE_SetId(columnBase, 39);
    ApplElem *columns = AE_Create("Columns", columnBase);
    for (auto [name, base, type] : {std::tuple{"Id", idBase, DT_LONG}, std::tuple{"Name", nameBase, DT_STRING}}) {
        attributes.push_back(AA_Create(name, base));
        AA_SetDataType(attributes.back(), type);
        AE_AddAttribute(columns, attributes.back(), TRUE);
    }
    AE_SetVirtual(columns, TRUE);
    ENV_AddApplElem(environment, columns);
    SubMat *submatrix = SM_Create(1, 0, "sm");
    SM_SetInstElem(submatrix, measurement);
    IE_AddSubMat(measurement, submatrix, TRUE);
    // The instance is made directly and without a failure, as it only serves to select by. Its
    // reference is kept until after the walk.
    InstElem *submatrixInstance = SM_CreateVirtualInstElem(submatrix, submatrices);
    ASSERT_NE(submatrixInstance, nullptr);
    const double values[] = {1, 2};
    LocalColumn *column = LC_Create("Temp", DT_DOUBLE, 2, values);
    column->state |= ivrel::lc::kLinked;
    SM_AddLocalColumn(submatrix, column, TRUE);
    // The selection is made once and holds for all rounds, so each load looks for columns of this
    // one submatrix. With its single column a success pools exactly one instance.
    ASSERT_TRUE(AE_SelectInstElemByRef(columns, submatrixInstance));
    walk([&](int64_t n) {
        if (with_failure_at(n, [&] { return AE_LoadVirtual(columns); })) {
            ASSERT_NE(column->ownInstance, nullptr);
            EXPECT_EQ(COL_GetCount(columns->pool), 1);
        } else {
            expect_reported();
        }
        // As with the submatrices, the pool is emptied even after a failed load, so that the next
        // round again starts from none.
        if (auto *own = static_cast<InstElem *>(column->ownInstance)) {
            InstElem *held = own;
            increaseRef(held);
            AE_RemoveInstElem(columns, held);
            LC_SetVirtualInstElem(column, nullptr);
            IE_SetSourceObj(held, nullptr);
            releaseRef(held);
        }
        DetachObjects(nullptr);
    });
    // The selection refers to the submatrix's instance, so it is taken back before that instance
    // is untied and released.
    AE_SelectInstElemByRef(columns, nullptr);
    SM_SetVirtualInstElem(submatrix, nullptr);
    IE_SetSourceObj(submatrixInstance, nullptr);
    releaseRef(submatrixInstance);
    IE_RemoveSubMat(measurement, submatrix);
    SM_SetInstElem(submatrix, nullptr);
    releaseRef(column);
    releaseRef(submatrix);
    releaseRef(measurement);
    releaseRef(environment);
    releaseRef(columns);
    releaseRef(submatrices);
    releaseRef(measurements);
    for (ApplAttr *a : attributes)
        releaseRef(a);
    // The base elements and base attributes are of different types, and the casts give the list
    // one common type to loop over.
    for (void *b : {static_cast<void *>(idBase), static_cast<void *>(nameBase), static_cast<void *>(measurementBase),
                    static_cast<void *>(submatrixBase), static_cast<void *>(columnBase)})
        releaseRef(b);
}

}  // namespace

}  // namespace alloc_failure_local_column_test
