// Running out of memory while submatrices are made, copied, named, printed,
// given cards, columns and a new number of rows, searched, listed, loaded
// through a store and unloaded: each call either does its work or fails with
// a report, the submatrix stays whole, and everything a step got is given
// back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "model/services/asamc.h"
#include "measurement/columns.h"
#include "measurement/submatrix.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_asamc.h"
#include "ivrel_base_model.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace alloc_failure_submatrix_test {

namespace {

using namespace ivtest::alloc_walk;

// A column of three DT_LONG values first, first + 1, first + 2, loadable.
LocalColumn *long_column(const char *name, int32_t first)
{
    const int32_t values[3] = {first, first + 1, first + 2};
    LocalColumn *made = LC_Create(name, DT_LONG, 3, values);
    LC_SetLoadable(made, 1);
    return made;
}

// A submatrix "block" with the columns "Temp", "Speed" (independent) and
// "Torque" of three values.
SubMat *block()
{
    // The values of each column start where first stands: 1 for "Temp", 11 for "Speed" and 21 for
    // "Torque", so "Torque" holds 21, 22 and 23. Later checks rely on these numbers.
    SubMat *submatrix = SM_Create(5, 0, "block");
    int32_t first = 1;
    for (const char *name : {"Temp", "Speed", "Torque"}) {
        LocalColumn *column = long_column(name, first);
        // Only the second pass has first at 11, so this marks "Speed" alone.
        if (first == 11)
            LC_SetIndependent(column, 1);
        EXPECT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));
        // Drops the creator's reference. From here on the column lives through the submatrix, and
        // releasing the submatrix must give it back.
        releaseRef(column);
        first += 10;
    }
    return submatrix;
}

class SubmatrixAllocationFailure : public ivtest::KernelTest {
protected:
    // A round that ends early at a failed ASSERT skips its own DetachObjects call; this one still
    // runs.
    void TearDown() override { DetachObjects(nullptr); }
};

// Every guarded call in a round gets the same n, counted afresh for that call. A call with fewer
// than n allocations therefore runs undisturbed and has to succeed, while a longer one is still
// being cut short.
TEST_F(SubmatrixAllocationFailure, CreateCopyNamePrintAndCards)
{
    ivtest::TraceCapture trace;  // the print's lines
    walk([&](int64_t n) {
        SubMat *made = with_failure_at(n, [&] { return SM_Create(1, 0, "made"); });
        if (made)
            EXPECT_EQ(SM_GetCount(made), 0);
        else
            expect_reported();
        releaseRef(made);

        // Built outside with_failure_at, so a shortage can only hit the call under test and never
        // the preparation.
        SubMat *source = block();
        SubMat *copy = with_failure_at(n, [&] { return SM_Copy(source); });
        if (copy) {
            EXPECT_EQ(SM_GetCount(copy), 3);
            EXPECT_STREQ(SM_GetName(copy, TRUE), "block");
        } else {
            expect_reported();
        }
        releaseRef(copy);
        // Checked after a failed copy as well as a good one: copying must not take columns from
        // the source.
        EXPECT_EQ(SM_GetCount(source), 3);

        // The second pass renames a submatrix that may already carry the name from the first, so
        // replacing a changed name is covered too.
        for (const char *name : {"renamed", "again"}) {
            if (!with_failure_at(n, [&] { return SM_SetName(source, name); })) {
                expect_reported();
                EXPECT_NE(SM_GetName(source, TRUE), nullptr);  // the old name stays
            }
        }
        // With FALSE the caller gets a text of its own and must free it; the names fetched with
        // TRUE above are only borrowed.
        if (char *name = with_failure_at(n, [&] { return SM_GetName(source, FALSE); }))
            std::free(name);
        else
            expect_reported();
        if (!with_failure_at(n, [&] { return SM_Print(source); }))
            expect_reported();
        // The result is ignored because the id has to be 9 for every n. block() creates with 5, so
        // the check cannot pass on the old value.
        with_failure_at(n, [&] { return SM_SetId(source, 9, 0); });
        EXPECT_EQ(SM_GetIdLow(source), 9);

        // "first" comes twice, so the third pass sets a card whose name may already hold an owned
        // block. If the earlier block were not freed on replacement, the leak check would show it.
        for (const char *name : {"first", "second", "first"}) {
            auto *owned = static_cast<char *>(std::malloc(8));
            // TRUE hands the malloc block over with the card. After a success it must not be freed
            // here, or it would be freed twice.
            if (!with_failure_at(n,
                                 [&] { return SM_SetCard(source, name, reinterpret_cast<intptr_t>(owned), TRUE); })) {
                expect_reported();
                std::free(owned);  // a block not taken stays the caller's
            }
        }
        // The value 3 is a plain number and not a pointer, so it goes in with FALSE: nothing may
        // try to free it.
        if (with_failure_at(n, [&] { return SM_SetCard(source, "plain", 3, FALSE); }))
            EXPECT_EQ(SM_GetCard(source, "plain"), 3);
        else
            expect_reported();
        releaseRef(source);
        DetachObjects(nullptr);
    });
}

TEST_F(SubmatrixAllocationFailure, ColumnsCursorListsAndElements)
{
    walk([&](int64_t n) {
        SubMat *submatrix = block();
        LocalColumn *extra = long_column("Extra", 40);
        // The result is kept because it decides the count expected next: 4 with the extra column,
        // 3 when the add failed.
        const ivbool added = with_failure_at(n, [&] { return SM_AddLocalColumn(submatrix, extra, FALSE); });
        if (!added)
            expect_reported();
        EXPECT_EQ(SM_GetCount(submatrix), added ? 4 : 3);
        if (!with_failure_at(n, [&] { return SM_RemoveColumn(submatrix, extra); }))
            expect_reported();
        // Holds whatever the two calls returned: a failed add left three columns, and a removal
        // that reports a shortage must still have taken the column out.
        EXPECT_EQ(SM_GetCount(submatrix), 3);

        // Runs unguarded, so the cursor is set in every round before the calls below that name no
        // column. The returned reference is not needed and is given back at once.
        releaseRef(SM_MoveToTop(submatrix));
        if (!with_failure_at(n, [&] { return SM_ModifyColumn(submatrix, extra, FALSE); }))
            expect_reported();
        // Modifying works on a column already there, so the count stays at 3 whether the call
        // succeeded or not.
        EXPECT_EQ(SM_GetCount(submatrix), 3);
        releaseRef(extra);

        if (LocalColumn *copy = with_failure_at(n, [&] { return SM_GetColumn(submatrix, FALSE); }))
            releaseRef(copy);
        else
            expect_reported();
        if (LocalColumn *copy = with_failure_at(n, [&] { return SM_GetColumnByName(submatrix, "Speed", 0, FALSE); }))
            releaseRef(copy);
        else
            expect_reported();
        // This gives a member and not a copy, but it still comes with a reference that has to be
        // released.
        if (LocalColumn *member = with_failure_at(n, [&] { return SM_MoveAbsolute(submatrix, 2); }))
            releaseRef(member);
        else
            expect_reported();
        // The count itself is the only sign of failure, so every value other than 3 must come with
        // a report.
        if (with_failure_at(n, [&] { return SM_GetExplicitLocalColumnCount(submatrix); }) != 3)
            expect_reported();

        // The null pattern asks for all columns. The cast gives both entries the type const char
        // *, without which the braced list has no common type to deduce.
        for (const char *pattern : {static_cast<const char *>(nullptr), "T*"}) {
            if (ObjectList *list = with_failure_at(n, [&] { return SM_ListColumns(submatrix, pattern); }))
                ObjectListDelete(list);
            else
                expect_reported();
            if (StringList *names = with_failure_at(n, [&] { return SM_ListColumnNames(submatrix, pattern); }))
                StringListDelete(names);
            else
                expect_reported();
        }
        if (ObjectList *list = with_failure_at(n, [&] { return SM_ListIndependentColumns(submatrix); })) {
            // Only "Speed" was marked independent by block().
            EXPECT_EQ(list->count, 1);
            ObjectListDelete(list);
        } else {
            expect_reported();
        }

        const int32_t seven = 7;
        // The pointer from SM_GetElement is read in place and not freed, unlike the ValueStruct
        // below, which belongs to the caller.
        if (with_failure_at(n, [&] { return SM_SetElement(submatrix, 1, 0, &seven); }))
            EXPECT_EQ(*static_cast<int32_t *>(SM_GetElement(submatrix, 1, 0)), 7);
        else
            expect_reported();
        if (ValueStruct *value = with_failure_at(n, [&] { return SM_GetElementStruct(submatrix, 2, 2); })) {
            // Indexes count from 0: the third value of the third column, "Torque", is 21 + 2 = 23.
            EXPECT_EQ(*static_cast<int32_t *>(value->values), 23);
            std::free(value);
        } else {
            expect_reported();
        }
        releaseRef(submatrix);
        DetachObjects(nullptr);
    });
}

// The store's driver: fills every column of a submatrix with three values.
ivbool fill(Environment *, void *object)
{
    if (getObjType(object) != OBJ_SUBMAT)
        return FALSE;
    // Runs inside the guarded SM_Load, so the list itself may be the allocation that fails. A null
    // list skips the loop and makes the result FALSE.
    ObjectList *columns = SM_ListColumns(static_cast<SubMat *>(object), nullptr);
    bool filled = columns != nullptr;
    const int32_t values[3] = {4, 5, 6};
    for (int32_t i = 0; columns && i < columns->count; ++i)
        filled = LC_SetValue(static_cast<LocalColumn *>(columns->objects[i]), 3, values) && filled;
    ObjectListDelete(columns);
    return filled ? TRUE : FALSE;
}

// Apart from the name, fill is the only entry given.
const DriverTable kFillTable = {"submatrix-fill", {}, nullptr, nullptr, fill, nullptr, nullptr, nullptr};

TEST_F(SubmatrixAllocationFailure, LoadUnloadRowsAndMarks)
{
    // Root, service, environment, element and measurement are made once and shared by all rounds;
    // only the submatrix is new each time. None of this setup runs with a failing allocation.
    AsamC *root = AC_Create(nullptr);
    ASSERT_TRUE(AC_SetSysVarValue(root, "MAX_LC_MEMORY", "10"));
    Service *service = SRV_Create("S", root);
    Environment *environment = ENV_Create("E", service);
    Driver *driver = DRV_Create(&kFillTable);
    ApplElem *element = AE_Create("Measurement", nullptr);
    ASSERT_TRUE(ENV_AddApplElem(environment, element));
    ASSERT_TRUE(AE_SetDriver(element, driver));
    InstElem *measurement = IE_Create(element);
    walk([&](int64_t n) {
        SubMat *submatrix = block();
        ASSERT_TRUE(SM_SetInstElem(submatrix, measurement));
        // block() makes its columns with values, so they are unloaded first to give SM_Load
        // something to fetch.
        ASSERT_TRUE(SM_UnLoad(submatrix));
        const ivbool loaded = with_failure_at(n, [&] { return SM_Load(submatrix); });
        if (!loaded)
            expect_reported();
        // The loaded bit must agree with the result in both directions, and the loading bit must
        // be gone even when the load broke off; a bit left behind would misstate the submatrix to
        // later calls.
        EXPECT_EQ((submatrix->state & ivrel::sm::kLoaded) != 0, loaded != FALSE);
        EXPECT_EQ(submatrix->state & ivrel::sm::kLoading, 0u);
        // The two sizes are not compared with anything; these calls only have to get through a
        // shortage.
        with_failure_at(n, [&] { return SM_GetRequiredMemory(submatrix); });
        with_failure_at(n, [&] { return SM_GetUsedMemory(submatrix); });
        if (!with_failure_at(n, [&] { return SM_SetChanged(submatrix); })) {
            expect_reported();
            // Still loaded as far as the submatrix knows when its columns
            // could not be marked.
            if (loaded) {
                EXPECT_NE(submatrix->state & ivrel::sm::kLoaded, 0u);
            }
        }
        if (with_failure_at(n, [&] { return SM_UnLoad(submatrix); }))
            EXPECT_EQ(root->memoryInUse, 0);
        else
            expect_reported();
        // Unloads again without a failing allocation. It finishes what a failed unload left, and
        // after a successful one it must be harmless, so memoryInUse is 0 either way.
        ASSERT_TRUE(SM_UnLoad(submatrix));
        EXPECT_EQ(root->memoryInUse, 0);
        if (!with_failure_at(n, [&] { return SM_UpdateNumberOfPoints(submatrix, 5); }))
            expect_reported();
        // Expected even after a reported failure: the new number of rows is kept although the call
        // could not complete its work.
        EXPECT_EQ(SM_GetMaxNumberOfPoints(submatrix), 5);
        if (!with_failure_at(n, [&] { return SM_SetStored(submatrix, TRUE); }))
            expect_reported();
        // Brings the accounting back to 0 before the submatrix goes, so that one round's memory is
        // not counted in the next.
        ASSERT_TRUE(SM_UnLoad(submatrix));
        EXPECT_EQ(root->memoryInUse, 0);
        releaseRef(submatrix);
        DetachObjects(nullptr);
    });
    // The shared objects are released in the reverse order of their creation, with the root last.
    releaseRef(measurement);
    releaseRef(element);
    releaseRef(driver);
    releaseRef(environment);
    releaseRef(service);
    // The collection may not exist, hence the test. It is reached through root, so it has to be
    // detached before AC_Delete.
    if (root->loadedColumns)
        DetachObject(root->loadedColumns);
    AC_Delete(root);
    SysDestroyEnv();
}

}  // namespace

}  // namespace alloc_failure_submatrix_test
