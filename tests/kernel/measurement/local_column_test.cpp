// Local columns: creation, copy, print, name and ids, plain fields, cards, the
// submatrix they join and their place in the root object's memory budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_environment.h"
#include "ivrel_error_codes.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_service.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_variable.h"
#include "support/test_support.h"

namespace local_column_test {

namespace {

using namespace ivtest;

// A column of count DT_LONG values 1, 2, ...; detached from the thread.
LocalColumn *long_column(const char *name, int32_t count)
{
    // The vector dies when the function returns, yet the tests read the values later, so the
    // helper counts on LC_Create taking its own copy of them.
    std::vector<int32_t> values(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = i + 1;
    LocalColumn *column = LC_Create(name, DT_LONG, count, values.data());
    DetachObject(column);
    return column;
}

// After each test the thread's objects are detached and the debug level is back at 0, so nothing a
// test attached or switched on reaches the next one.
class LocalColumnTest : public KernelTest {
protected:
    void TearDown() override
    {
        DetachObjects(nullptr);
        SetDebugLevel(0);
    }
};

// The data pointer given to LC_Create decides the load state. With nullptr the count of 7 is kept,
// but there are no values and the column is not loaded; with values it is loaded from the start.
TEST_F(LocalColumnTest, CreateKeepsTheCountAndMarksGivenValuesLoaded)
{
    LocalColumn *bare = LC_Create(nullptr, DT_DOUBLE, 7, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(LC_GetRawCount(bare), 7);
    EXPECT_FALSE(LC_IsLoaded(bare));
    EXPECT_EQ(SEQ_GetValue(bare->rawValues), nullptr);
    // Clears the error first, so that the code read below can come only from LC_GetName.
    ERR_Reset();
    EXPECT_EQ(LC_GetName(bare, TRUE), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_NAME);
    // A column whose memory was merely zeroed would not pass here, since the representation starts
    // at -1.
    EXPECT_EQ(bare->sequenceRepresentation, -1);
    EXPECT_EQ(bare->globalFlag, ivrel::lc::kGlobalFlagUnknown);

    LocalColumn *loaded = long_column("c", 3);
    EXPECT_TRUE(LC_IsLoaded(loaded));
    EXPECT_EQ(loaded->timestamp, 0);  // not registered before it joins a submatrix
    EXPECT_EQ(static_cast<int32_t *>(SEQ_GetValue(loaded->rawValues))[2], 3);
    EXPECT_EQ(LC_GetDataType(loaded), DT_LONG);
    EXPECT_STREQ(LC_GetDataTypeName(loaded), "DT_LONG");
    // 3 values of 4 bytes each, the width of DT_LONG.
    EXPECT_EQ(LC_GetRawSize(loaded), 12);
    LC_Delete(bare);
    LC_Delete(loaded);
}

// The result works like that of strcmp: 0 is a match, another number a miss, and -999 says that
// the comparison could not be made. Mode 0 compares exactly, mode 1 ignores case, and mode 2 reads
// * in the key as a wildcard.
TEST_F(LocalColumnTest, CompareName)
{
    LocalColumn *nameless = LC_Create(nullptr, DT_LONG, 0, nullptr);
    LocalColumn *named = LC_Create("Speed_1", DT_LONG, 0, nullptr);
    struct Case {
        LocalColumn *column;
        const char *key;
        int32_t mode;
        bool match;
        int32_t error;  // expected result when it is neither a match nor a miss
        uint32_t code;
    };
    // A nameless column matches a null key and a bare * even in mode 0, while the key x ends in
    // -999 with AO_NO_NAME. For a named column it is the null key that gives -999. Sp* finds
    // Speed_1 in mode 2, but in mode 0 it is plain text and misses.
    const Case cases[] = {
        {nameless, nullptr, 0, true, 0, 0},
        {nameless, "*", 0, true, 0, 0},
        {nameless, "x", 0, false, -999, AO_NO_NAME},
        {named, "Speed_1", 0, true, 0, 0},
        {named, "speed_1", 0, false, 0, 0},
        {named, "speed_1", 1, true, 0, 0},
        {named, "Sp*", 2, true, 0, 0},
        {named, "Sp*", 0, false, 0, 0},
        {named, nullptr, 0, false, -999, 0},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE needs a text, and two of the keys are null.
        SCOPED_TRACE(c.key ? c.key : "(null)");
        ERR_Reset();
        const int32_t result = LC_CompareName(c.column, c.key, c.mode);
        if (c.match) {
            EXPECT_EQ(result, 0);
        } else if (c.error) {
            EXPECT_EQ(result, c.error);
        } else {
            // A miss is checked only as not 0, because its sign and size are left open; the error
            // rows must hit their exact number.
            EXPECT_NE(result, 0);
        }
        if (c.code) {
            EXPECT_EQ(ERR_GetLast(), c.code);
        }
    }
    EXPECT_TRUE(LC_SetName(named, nullptr));  // a NULL name makes it nameless
    EXPECT_EQ(LC_CompareName(named, "*", 0), 0);
    EXPECT_TRUE(LC_SetName(named, "again"));
    EXPECT_EQ(take(LC_GetName(named, FALSE)), "again");
    LC_Delete(nameless);
    LC_Delete(named);
}

// A row holds a call, the value it must return, and the code and text it must report. The wording
// for a missing object differs between the functions (local column, Local column, LocalColumn,
// Local Column), so a row cannot borrow the text of its neighbour.
TEST_F(LocalColumnTest, BadObjectsAreReportedWithTheirNames)
{
    // The 1000 in the first word comes back in the expected texts as the input kind, so the kind
    // has to be checked before the rest of the memory is read as a column.
    int notAColumn[8] = {1000};  // an object header of another kind
    expect_failing_calls({
        failing_call(
            "LC_GetId", [] { return LC_GetId(nullptr).low; }, 0u, AO_NO_OBJECT, "local column"),
        failing_call(
            "LC_SetIdLow", [] { return LC_SetIdLow(nullptr, 1); }, FALSE, AO_NO_OBJECT, "Local column"),
        failing_call(
            "LC_GetCount", [] { return LC_GetCount(nullptr); }, 0, AO_NO_OBJECT, "LocalColumn"),
        failing_call(
            "LC_SetCard", [] { return LC_SetCard(nullptr, "a", 1, FALSE); }, FALSE, AO_NO_OBJECT, "Local Column"),
        failing_call(
            "LC_IncreaseRef", [] { return LC_IncreaseRef(nullptr); }, FALSE, AO_NO_OBJECT, "Local column"),
        failing_call(
            "LC_CompareName", [&] { return LC_CompareName(reinterpret_cast<LocalColumn *>(notAColumn), "a", 0); }, -999,
            AO_WRONG_OBJECT, "Expected: LC, input: 1000"),
        failing_call(
            "LC_GetRawCount", [&] { return LC_GetRawCount(reinterpret_cast<LocalColumn *>(notAColumn)); }, 0,
            AO_WRONG_OBJECT, "expected: LC, input: 1000"),
    });
}

// LC_GetIdString returns text kept with the column, so the test asks for it before and after a
// change: a setter that left the cached text alone would still show the previous id.
TEST_F(LocalColumnTest, IdsAndTheirCachedText)
{
    LocalColumn *column = long_column("c", 1);
    EXPECT_STREQ(LC_GetIdString(column), "0");
    EXPECT_TRUE(LC_SetId(column, 42, 1));
    EXPECT_EQ(LC_GetId(column).low, 42u);
    EXPECT_EQ(LC_GetId(column).high, 1u);
    // The high half counts in units of 2 to the 32nd: 1 * 4294967296 + 42.
    EXPECT_STREQ(LC_GetIdString(column), "4294967338");  // the old text is not kept
    EXPECT_EQ(LC_GetIdLow(column), 42);
    // The low setter also clears the high half. If the 1 from above stayed, the text would be
    // 4294967303 and not 7.
    EXPECT_TRUE(LC_SetIdLow(column, 7));
    EXPECT_EQ(LC_GetId(column).high, 0u);
    EXPECT_STREQ(LC_GetIdString(column), "7");
    LC_Delete(column);
}

TEST_F(LocalColumnTest, UnitIdOfZeroOrTheSameChangesNothing)
{
    LocalColumn *column = long_column("c", 1);
    EXPECT_TRUE(LC_SetUnitId(column, 5, 0, 1));
    // The linked bit is set by hand, so that a setter which clears it can be told from one that
    // leaves it.
    LC_SetLinked(column, 1);
    // Both 0 and the unit already held return TRUE without touching the id or the linked bit, so a
    // caller cannot read from the result whether anything changed.
    for (uint32_t id : {0u, 5u}) {
        EXPECT_TRUE(LC_SetUnitId(column, id, 0, 1));
        EXPECT_EQ(LC_GetUnitId(column).low, 5u);
        EXPECT_NE(column->state & ivrel::lc::kLinked, 0u);
    }
    EXPECT_TRUE(LC_SetUnitId(column, 6, 0, 1));  // another unit: to be linked again
    EXPECT_EQ(column->state & ivrel::lc::kLinked, 0u);
    EXPECT_EQ(LC_GetUnitId(column).low, 6u);  // links first (nothing to find: the id stays)
    EXPECT_TRUE(LC_SetQuantityId(column, 9, 0, 1));
    EXPECT_EQ(LC_GetQuantityId(column).low, 9u);
    LC_Delete(column);
}

// The quantity and unit ids go into the measurement quantity's attributes
// that refer to AoQuantity and AoUnit, in the width of each attribute.
TEST_F(LocalColumnTest, QuantityAndUnitIdsAreWrittenIntoTheMeasurementQuantity)
{
    // The route from an attribute to its base element has three steps: the attribute's reference,
    // the target application element of that reference, and the base element given to AE_Create.
    // Both routes are built in full, because they tell which attribute takes which id.
    BaseElem *quantityBase = BE_Create("AoQuantity");
    BaseElem *unitBase = BE_Create("AoUnit");
    ASSERT_TRUE(BE_SetId(quantityBase, 11));
    ASSERT_TRUE(BE_SetId(unitBase, 13));
    ApplElem *quantities = AE_Create("Quantities", quantityBase);
    ApplElem *units = AE_Create("Units", unitBase);
    ApplElem *measured = AE_Create("MeaQuantity", nullptr);
    ApplRef *toQuantity = AR_Create("quantity_rel", "Quantities");
    ApplRef *toUnit = AR_Create("unit_rel", "Units");
    ASSERT_TRUE(AR_SetTargetApplElem(toQuantity, quantities));
    ASSERT_TRUE(AR_SetTargetApplElem(toUnit, units));
    ApplAttr *quantityAttr = AA_Create("Quantity", nullptr);
    ApplAttr *unitAttr = AA_Create("Unit", nullptr);
    // The widths differ, so both ways of storing an id are covered: the 32-bit attribute receives
    // 21, the 64-bit one receives both halves of the unit id.
    ASSERT_TRUE(AA_SetDataType(quantityAttr, DT_LONG));
    ASSERT_TRUE(AA_SetDataType(unitAttr, DT_LONGLONG));
    ASSERT_TRUE(AA_SetReference(quantityAttr, toQuantity));
    ASSERT_TRUE(AA_SetReference(unitAttr, toUnit));
    ASSERT_TRUE(AE_AddAttribute(measured, quantityAttr, TRUE));
    ASSERT_TRUE(AE_AddAttribute(measured, unitAttr, TRUE));
    InstElem *quantity = IE_Create(measured);
    InstAttr *quantityValue = IA_Create(nullptr, quantityAttr);
    InstAttr *unitValue = IA_Create(nullptr, unitAttr);
    ASSERT_TRUE(IE_AddAttribute(quantity, quantityValue, TRUE));
    ASSERT_TRUE(IE_AddAttribute(quantity, unitValue, TRUE));

    LocalColumn *column = long_column("c", 1);
    ASSERT_TRUE(LC_SetMeasurementQty(column, quantity));
    EXPECT_TRUE(LC_SetQuantityId(column, 21, 0, 1));
    EXPECT_EQ(LC_GetQuantityId(column).low, 21u);
    EXPECT_EQ(*static_cast<int32_t *>(IA_GetValue(quantityValue)), 21);
    EXPECT_TRUE(LC_SetUnitId(column, 9, 2, 1));
    // High half 2 and low half 9 make 2 * 4294967296 + 9 = 8589934601, which would not fit into a
    // DT_LONG.
    EXPECT_EQ(*static_cast<int64_t *>(IA_GetValue(unitValue)), (int64_t{2} << 32) | 9);
    // A unit id of 0 or the same one writes nothing.
    const int64_t other = 77;
    // 77 goes straight into the attribute, past the column. A write by either of the two setters
    // below would replace it, so finding 77 again proves that they wrote nothing.
    ASSERT_TRUE(IA_SetValue(unitValue, &other));
    EXPECT_TRUE(LC_SetUnitId(column, 0, 0, 1));
    EXPECT_TRUE(LC_SetUnitId(column, 9, 2, 1));
    EXPECT_EQ(*static_cast<int64_t *>(IA_GetValue(unitValue)), 77);

    // The column gives up the quantity before anything is released. After that the order runs from
    // user to used: attribute values, instance, attributes, references, application elements, base
    // elements.
    LC_SetMeasurementQty(column, nullptr);
    LC_Delete(column);
    for (InstAttr *value : {quantityValue, unitValue})
        releaseRef(value);
    releaseRef(quantity);
    for (ApplAttr *attr : {quantityAttr, unitAttr})
        releaseRef(attr);
    for (ApplRef *ref : {toQuantity, toUnit})
        releaseRef(ref);
    for (ApplElem *element : {measured, units, quantities})
        releaseRef(element);
    for (BaseElem *base : {quantityBase, unitBase})
        releaseRef(base);
}

// A column has two types: its own dataType field and the type of its raw values. LC_SetDataType
// changes the raw one only. LC_GetDataType gives the field when it is set and falls back to the
// raw type when the field is 0.
TEST_F(LocalColumnTest, DataTypeFieldAndRawType)
{
    LocalColumn *column = LC_Create("c", 0, 2, nullptr);  // 0: the raw values' type
    EXPECT_EQ(LC_GetDataType(column), 0);
    EXPECT_TRUE(LC_SetDataType(column, DT_SHORT));
    EXPECT_EQ(LC_GetDataType(column), DT_SHORT);
    EXPECT_EQ(column->dataType, 0);  // the field given at creation stays
    LC_Delete(column);

    // With DT_DOUBLE in the field, LC_GetDataType goes on giving DT_DOUBLE after the raw type
    // became DT_FLOAT, while LC_GetDataTypeName names the raw type. The two answers can thus
    // differ for the same column.
    column = LC_Create("d", DT_DOUBLE, 2, nullptr);
    EXPECT_TRUE(LC_SetDataType(column, DT_FLOAT));
    EXPECT_EQ(LC_GetDataType(column), DT_DOUBLE);
    EXPECT_STREQ(LC_GetDataTypeName(column), "DT_FLOAT");
    LC_Delete(column);
}

// A card is an integer word kept under a name. The last argument of LC_SetCard says whether that
// word is the address of a heap block which the column must free.
TEST_F(LocalColumnTest, Cards)
{
    LocalColumn *column = long_column("c", 1);
    ERR_Reset();
    // A card that was never set gives 0, just as one set to 0 would, so only the reported
    // AO_NO_CARD tells the two apart.
    EXPECT_EQ(LC_GetCard(column, "never"), 0);
    EXPECT_EQ(last_report(), (Reported{AO_NO_CARD, "never"}));
    EXPECT_FALSE(LC_SetCard(column, nullptr, 1, FALSE));

    EXPECT_TRUE(LC_SetCard(column, "plain", 17, FALSE));
    EXPECT_TRUE(LC_SetCard(column, "plain", -3, FALSE));  // the same card again
    EXPECT_EQ(LC_GetCard(column, "plain"), -3);
    // Setting the card twice replaced its word in place, so there is one card and not two.
    EXPECT_EQ(COL_GetCount(column->cards), 1);
    // Owned blocks: the column frees a replaced one and, at its end, the one
    // it holds, but never the word of a plain card (the sanitizers see both).
    auto first = reinterpret_cast<intptr_t>(std::malloc(16));
    auto second = reinterpret_cast<intptr_t>(std::malloc(16));
    EXPECT_TRUE(LC_SetCard(column, "owned", first, TRUE));
    EXPECT_TRUE(LC_SetCard(column, "owned", second, TRUE));
    EXPECT_EQ(LC_GetCard(column, "owned"), second);
    // This bit stands for the whole column, not for one card, so LC_Delete must still tell owned
    // cards from plain ones. The 12345 stored next is no heap address and must not be freed.
    EXPECT_NE(column->state & ivrel::lc::kOwnedCards, 0u);
    EXPECT_TRUE(LC_SetCard(column, "plain", 12345, FALSE));
    LC_Delete(column);
}

TEST_F(LocalColumnTest, CountOfAnEmptyExplicitColumnComesFromItsSubmatrix)
{
    SubMat *submatrix = SM_Create(1, 0, "block");
    LocalColumn *full = LC_Create("full", DT_LONG, 100, nullptr);
    LocalColumn *empty = LC_Create("empty", DT_LONG, 0, nullptr);
    // The full column joins first and gives the submatrix its 100 points. The empty one is
    // accepted although 0 differs from 100, because an explicit column without a count takes the
    // number of points from the submatrix.
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, full, TRUE));
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, empty, TRUE));
    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 100);
    EXPECT_EQ(LC_GetCount(empty), 100);
    EXPECT_EQ(LC_GetRawCount(empty), 100);
    EXPECT_EQ(SEQ_GetValue(empty->rawValues), nullptr);  // a count without values
    EXPECT_STREQ(empty->subMatName, "block");
    // LC_GetSubMat hands out a reference, which the caller has to release.
    SubMat *held = LC_GetSubMat(empty);
    EXPECT_EQ(held, submatrix);
    releaseRef(held);

    // A column of another length does not join.
    LocalColumn *other = LC_Create("other", DT_LONG, 99, nullptr);
    ERR_Reset();
    EXPECT_FALSE(SM_AddLocalColumn(submatrix, other, TRUE));
    // 99 does not fit the 100 points. The report names the submatrix, not the column that was
    // turned away.
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_NUMBER_IN_COLUMN, "block"}));
    // An implicit column joins whatever its count, and counts the points.
    other->implicit = 1;
    EXPECT_TRUE(SM_AddLocalColumn(submatrix, other, TRUE));
    // The column was created with 99, but once implicit it answers with the 100 points.
    EXPECT_EQ(LC_GetCount(other), 100);

    LC_Delete(full);
    LC_Delete(empty);
    LC_Delete(other);
    DetachObjects(nullptr);
    SM_Delete(submatrix);
}

TEST_F(LocalColumnTest, SubmatrixWhoseExplicitColumnsAreAllEmptyHasNoPoints)
{
    // The empty columns ask the submatrix for its points, the submatrix asks
    // them for their counts: the answer is 0 points, not an endless round.
    SubMat *submatrix = SM_Create(1, 0, "hollow");
    LocalColumn *first = LC_Create("first", DT_LONG, 0, nullptr);
    LocalColumn *second = LC_Create("second", DT_DOUBLE, 0, nullptr);
    LocalColumn *implicit = LC_Create("implicit", DT_DOUBLE, 0, nullptr);
    // An implicit column gets its count from the submatrix, so this one must not supply a number
    // of points either.
    implicit->implicit = 1;
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, first, TRUE));
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, implicit, TRUE));
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, second, TRUE));
    EXPECT_EQ(LC_GetCount(first), 0);
    EXPECT_EQ(LC_GetCount(second), 0);
    EXPECT_EQ(LC_GetCount(implicit), 0);
    EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 0);
    EXPECT_EQ(SM_GetNumberOfPoints(submatrix), 0);
    EXPECT_EQ(LC_GetRawCount(first), 0);  // no count made up

    // Once a column has values, the maximum follows them and the empty
    // columns take that count.
    EXPECT_TRUE(LC_SetValue(second, 7, nullptr));
    // The nullptr above set a count of 7 without data, so the count alone is enough to raise the
    // maximum; nothing has to be loaded for it.
    EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 7);
    EXPECT_EQ(LC_GetCount(first), 7);
    EXPECT_EQ(LC_GetCount(implicit), 7);

    LC_Delete(first);
    LC_Delete(second);
    LC_Delete(implicit);
    DetachObjects(nullptr);
    SM_Delete(submatrix);
}

TEST_F(LocalColumnTest, PrintWritesTheWindowIdsAndValues)
{
    // Stands before the first print, so that the texts counted below are all caught.
    TraceCapture trace;
    LocalColumn *column = long_column("col", 2);
    LC_SetQuantityId(column, 4, 0, 1);
    LC_SetUnitId(column, 9, 0, 1);
    EXPECT_TRUE(LC_Print(column));
    // The window reads 0 to 0 although the column holds 2 values, so these numbers are not the
    // count.
    EXPECT_EQ(trace.count("LocalColumn Name = col from 0 to 0\nQuantity 4\n\nUnit 9\n\n"), 1);
    LocalColumn *nameless = LC_Create(nullptr, DT_LONG, 0, nullptr);
    EXPECT_TRUE(LC_Print(nameless));
    // Without a name the line changes its wording, and ids that were never set leave no Quantity
    // or Unit line.
    EXPECT_EQ(trace.count("LocalColumn: no name from 0 to 0\n\n"), 1);
    EXPECT_FALSE(LC_Print(nullptr));
    EXPECT_EQ(trace.count("LC_Print: No Object.\n"), 1);
    LC_Delete(column);
    LC_Delete(nameless);
}

// ---- the memory budget -------------------------------------------------------------------------

class ColumnBudget : public LocalColumnTest {
protected:
    void SetUp() override
    {
        LocalColumnTest::SetUp();
        root_ = AC_Create(nullptr);
        ASSERT_NE(root_, nullptr);
        // The limit must not be 0, because 0 switches the accounting off and no column would enter
        // the list.
        ASSERT_TRUE(AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "10"));
        // Errors raised while the root was built must not be taken for those of a test.
        ERR_Reset();
    }
    void TearDown() override
    {
        // The order matters: the list gives back its columns, then the root goes, then the
        // environment, and the base fixture comes last.
        drop_loaded_list();
        AC_Delete(root_);
        SysDestroyEnv();
        LocalColumnTest::TearDown();
    }

    // A loaded column of the root's service (its own service reference).
    LocalColumn *column_of_root(const char *name, int32_t count)
    {
        // The column is loaded before it has a service, so it is not in the root's list yet. A
        // test enters it by switching the loaded state off and on again, or by joining a
        // submatrix.
        LocalColumn *column = long_column(name, count);
        LC_SetService(column, SRV_Create("S", root_));
        return column;
    }
    // The list is made only when the first column enters, so a null pointer counts as 0.
    int32_t listed() { return root_->loadedColumns ? COL_GetCount(root_->loadedColumns) : 0; }

    // The loaded columns hold their services, which hold the root: the list
    // gives its columns back before the root goes.
    void drop_loaded_list()
    {
        // Each removal has to move oldestListed on to the next column; the loop ends when it
        // becomes null.
        while (root_->oldestListed)
            AC_RemoveLoadedLocalColumn(root_, root_->oldestListed);
    }

    AsamC *root_ = nullptr;
};

TEST_F(ColumnBudget, LoadedStateEntersAndLeavesTheList)
{
    LocalColumn *column = LC_Create("c", DT_LONG, 4, nullptr);
    LC_SetService(column, SRV_Create("S", root_));
    EXPECT_TRUE(LC_SetLoaded(column, 1));
    EXPECT_EQ(listed(), 1);
    // Only a lower bound is checked, since 0 means not registered and the exact clock value does
    // not matter here.
    EXPECT_GE(column->timestamp, 1);
    const int32_t stamp = column->timestamp;
    // Setting the same state again must not give a new stamp, or the column would look younger
    // than it is.
    EXPECT_TRUE(LC_SetLoaded(column, 1));  // no change
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(column->timestamp, stamp);
    EXPECT_TRUE(LC_SetLoaded(column, 0));
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(column->timestamp, 0);
    ERR_Reset();
    // The 0 of an unlisted column is returned and also reported as AO_NO_TIMESTAMP.
    EXPECT_EQ(LC_GetTimestamp(column), 0);
    EXPECT_EQ(ERR_GetLast(), AO_NO_TIMESTAMP);
    LC_Delete(column);
}

// The root's memoryInUse adds up the used memory of the listed columns. With this one column of 3
// values of 4 bytes it goes from 0 to 12, stays at 12 when the submatrix is set again, and returns
// to 0 on unloading.
TEST_F(ColumnBudget, JoiningASubmatrixRegistersALoadedColumnOnce)
{
    LocalColumn *column = column_of_root("c", 3);
    SubMat *submatrix = SM_Create(1, 0, "block");
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));
    EXPECT_EQ(listed(), 1);
    EXPECT_GE(column->timestamp, 1);
    EXPECT_EQ(root_->memoryInUse, LC_GetUsedMemory(column));
    EXPECT_EQ(LC_GetUsedMemory(column), 12);
    // Given its submatrix again, the column is not counted twice.
    EXPECT_TRUE(LC_SetSubMat(column, submatrix));
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(root_->memoryInUse, 12);
    LC_SetLoaded(column, 0);
    EXPECT_EQ(root_->memoryInUse, 0);
    LC_Delete(column);
    DetachObjects(nullptr);
    SM_Delete(submatrix);
}

// The copy takes over name, values, flags and the independent mark. It starts without the id, the
// unit, the loadable mark and the service, so the source gets a value for each of these first to
// make the difference visible.
TEST_F(ColumnBudget, CopyOfALoadedColumnIsRegisteredAndNotLoadable)
{
    LocalColumn *source = column_of_root("src", 3);
    LC_SetLoadable(source, 1);
    LC_SetId(source, 8, 0);
    LC_SetUnitId(source, 3, 0, 1);
    LC_SetIndependent(source, 1);
    const int16_t flags[3] = {15, 7, 15};
    // ShortStream holds a pointer to writable flags, hence the cast. The column gets a clone on
    // the heap and not this local stream, which ends with the test body.
    ShortStream stream{3, const_cast<int16_t *>(flags)};
    source->flags = ShortStreamClone(&stream);
    LocalColumn *copy = LC_Copy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(LC_GetName(copy, TRUE), "src");
    EXPECT_TRUE(LC_IsLoaded(copy));
    EXPECT_FALSE(LC_IsLoadable(copy));
    EXPECT_EQ(LC_GetId(copy).low, 0u);
    EXPECT_EQ(LC_GetUnitId(copy).low, 0u);
    EXPECT_EQ(LC_GetIndependent(copy), 1);
    EXPECT_EQ(static_cast<int32_t *>(SEQ_GetValue(copy->rawValues))[1], 2);
    // Two different addresses prove a deep copy; with a shared block, deleting both columns would
    // free it twice.
    EXPECT_NE(SEQ_GetValue(copy->rawValues), SEQ_GetValue(source->rawValues));
    ASSERT_NE(copy->flags, nullptr);
    EXPECT_NE(copy->flags, source->flags);
    EXPECT_EQ(copy->flags->stream[1], 7);
    EXPECT_EQ(listed(), 1);  // the copy; the source never entered
    EXPECT_GE(copy->timestamp, 1);
    EXPECT_EQ(copy->service, nullptr);
    LC_Delete(copy);
    LC_Delete(source);
}

TEST_F(ColumnBudget, UnloadDropsTheValuesOfALoadableColumnOnly)
{
    LocalColumn *column = column_of_root("c", 3);
    // Switching off and on enters the column into the list, which its creation did not do.
    LC_SetLoaded(column, 0);
    LC_SetLoaded(column, 1);
    ASSERT_EQ(listed(), 1);
    // LC_UnLoad returns TRUE even when it keeps the values, so the caller has to ask LC_IsLoaded
    // for the outcome.
    EXPECT_TRUE(LC_UnLoad(column));  // not loadable: kept
    EXPECT_TRUE(LC_IsLoaded(column));
    LC_SetLoadable(column, 1);
    EXPECT_TRUE(LC_UnLoad(column));
    EXPECT_FALSE(LC_IsLoaded(column));
    // The count of 3 outlives the values, so the column still knows its length while it is
    // unloaded.
    EXPECT_EQ(LC_GetRawCount(column), 3);
    EXPECT_EQ(SEQ_GetValue(column->rawValues), nullptr);
    EXPECT_EQ(listed(), 0);
    EXPECT_EQ(column->timestamp, 0);
    LC_Delete(column);
}

TEST_F(ColumnBudget, ClockIsRenumberedBeforeItRunsOut)
{
    EXPECT_EQ(AC_GetTimestamp(root_), 1);
    LocalColumn *older = column_of_root("a", 1);
    LocalColumn *newer = column_of_root("b", 1);
    LC_SetLoaded(older, 0);
    LC_SetLoaded(newer, 0);
    // The clock is set by hand just below its limit, so the two columns get 0x3FFFFFF1 and
    // 0x3FFFFFF2.
    root_->columnClock = 0x3FFFFFF0;
    LC_SetLoaded(older, 1);
    LC_SetLoaded(newer, 1);
    EXPECT_EQ(older->timestamp, 0x3FFFFFF1);
    // The next call finds the clock at its limit and moves all stamps down by 0x3FFFFFF0, one less
    // than the oldest stamp. The columns go to 1 and 2, the clock to 14, and the call returns 15.
    // The order of the columns and the gaps between the stamps are kept.
    root_->columnClock = 0x3FFFFFFE;
    const int32_t next = AC_GetTimestamp(root_);
    EXPECT_EQ(older->timestamp, 1);
    EXPECT_EQ(newer->timestamp, 2);
    EXPECT_EQ(next, 0x3FFFFFFE - 0x3FFFFFF0 + 1);
    LC_Delete(older);  // the list holds them still
    LC_Delete(newer);

    AC_SetSysVarValue(root_, "MAX_LC_MEMORY", "0");  // accounting off
    // With the accounting off the call gives 1 and not 16, which would have been next.
    EXPECT_EQ(AC_GetTimestamp(root_), 1);
    LocalColumn *column = column_of_root("c", 1);
    LC_SetLoaded(column, 0);
    LC_SetLoaded(column, 1);
    // These two are the older and newer columns from above; the new one stayed out.
    EXPECT_EQ(listed(), 2);
    LC_Delete(column);
}

TEST_F(ColumnBudget, ClockWithNothingListedStartsAgainAtTheLimit)
{
    // No column was ever listed (no list yet), or every one left again: at
    // the limit the clock starts from 1 rather than running on towards
    // overflow.
    for (bool listedOnce : {false, true}) {
        if (listedOnce) {
            LocalColumn *column = column_of_root("a", 1);
            LC_SetLoaded(column, 0);
            LC_SetLoaded(column, 1);
            ASSERT_EQ(listed(), 1);
            LC_SetLoaded(column, 0);
            LC_Delete(column);
            ASSERT_NE(root_->loadedColumns, nullptr);
            ASSERT_EQ(listed(), 0);
        } else {
            // This case has to run first: once a column has been listed, loadedColumns stays set
            // even when the list is empty.
            ASSERT_EQ(root_->loadedColumns, nullptr);
        }
        root_->columnClock = 0x3FFFFFFE;
        // The restart puts the clock at 1 and the call then advances it, so the first stamp handed
        // out is 2.
        EXPECT_EQ(AC_GetTimestamp(root_), 2) << listedOnce;
        EXPECT_EQ(AC_GetTimestamp(root_), 3) << listedOnce;
    }
}

}  // namespace

namespace {

TEST_F(LocalColumnTest, LoadWithoutDriverPath)
{
    // A column whose instance is not stored yet has nothing to load.
    LocalColumn *unstored = LC_Create("new", DT_LONG, 3, nullptr);
    InstElem *instance = IE_Create(nullptr);
    ASSERT_TRUE(IE_IsNew(instance));
    LC_SetVirtualInstElem(unstored, instance);
    ERR_Reset();
    // Nothing to load counts as success: the call returns TRUE without an error, though the column
    // stays unloaded. Callers must not take TRUE to mean that values are there.
    EXPECT_TRUE(LC_Load(unstored));
    EXPECT_FALSE(LC_IsLoaded(unstored));
    EXPECT_FALSE(ERR_isOccured());
    LC_SetVirtualInstElem(unstored, nullptr);
    releaseRef(instance);
    LC_Delete(unstored);

    // Without a measurement instance the load fails, and says so.
    SubMat *submatrix = SM_Create(1, 0, "block");
    LocalColumn *orphan = LC_Create("orphan", DT_LONG, 3, nullptr);
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, orphan, TRUE));
    ERR_Reset();
    EXPECT_FALSE(LC_Load(orphan));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_FALSE(LC_IsLoaded(orphan));
    // A failed load must take back the loading mark as well, or the column would keep claiming
    // that a load is under way.
    EXPECT_EQ(orphan->state & ivrel::lc::kLoading, 0u);
    EXPECT_EQ(LC_GetElement(orphan, 0), nullptr);  // a read that needs the values
    LC_Delete(orphan);
    DetachObjects(nullptr);
    SM_Delete(submatrix);
}

}  // namespace

}  // namespace local_column_test
