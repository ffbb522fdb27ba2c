// Running out of memory while views are made, take items over local
// columns, submatrices and measurement instances, find them, load a view
// column from its source, are copied, named, windowed, told of changes,
// read into a value matrix and printed: each call either does its work or
// fails with a report, and everything a step got is given back (the
// sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "measurement/columns.h"
#include "measurement/view.h"
#include "ivrel_appl_elem.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "ivrel_value_matrix.h"
#include "ivrel_view.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace alloc_failure_view_test {

namespace {

using namespace ivtest::alloc_walk;

// Reruns whole view scenarios under a counter n, where each wrapped call meets its own nth
// allocation failing. The objects a scenario rests on are built outside with_failure_at, so a
// refusal comes from the call being tried, and it is usually checked with expect_reported straight
// away. Later steps work on whatever earlier refusals left behind, which is why several of them
// first ask whether an item or the view's collection exists. A round gives back its own references
// before it ends, on the early return too.
class ViewAllocationFailure : public ivtest::KernelTest {
protected:
    void TearDown() override { DetachObjects(nullptr); }
};

TEST_F(ViewAllocationFailure, ViewsItemsAndViewColumnLoads)
{
    walk([&](int64_t n) {
        const int32_t values[6] = {1, 2, 3, 4, 5, 6};
        LocalColumn *source = LC_Create("source", DT_LONG, 6, values);
        LC_SetSequenceRepresentation(source, 0);
        // Three texts packed one after another, each with its terminator: 2 + 3 + 4 = 9 bytes, the
        // last zero coming from the literal itself.
        const char texts[] = "a\0bb\0ccc";
        LocalColumn *words = LC_Create("words", DT_STRING, 3, texts);
        LC_SetSequenceRepresentation(words, 0);

        View *view = with_failure_at(n, [&] { return VI_Create("window"); });
        if (!view) {
            expect_reported();
            // Without a view the round ends here, so both columns must be released on this path as
            // well.
            releaseRef(source);
            releaseRef(words);
            return;
        }
        // The window starts at offset 1 and asks for 4 values. The numbers give 2, 3, 4, 5, while
        // the texts have only two left after the first, so their window is cut to 2.
        for (LocalColumn *shown : {source, words}) {
            // A half-made item stays in the view, but its copy may miss its
            // view list, without which it cannot find its source.
            if (!with_failure_at(n, [&] { return VI_AddObject(view, shown, 1, 4); })) {
                expect_reported();
                continue;
            }
            ViewItem *item = with_failure_at(n, [&] { return VI_FindItem(view, shown); });
            if (!item)
                continue;
            // The copy comes with a reference of its own, released below apart from the item.
            auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
            if (with_failure_at(n, [&] { return LC_Load(copy); })) {
                EXPECT_TRUE(LC_IsLoaded(copy));
                if (shown == source) {
                    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 4);
                    EXPECT_EQ(static_cast<const int32_t *>(SEQ_GetValue(copy->rawValues))[3], 5);
                } else {
                    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 2);
                    // Seven bytes cover both remaining texts with their terminators: 3 for bb and
                    // 4 for ccc.
                    EXPECT_EQ(std::memcmp(SEQ_GetValue(copy->rawValues), "bb\0ccc", 7), 0);
                }
            } else {
                expect_reported();
                // A failed load must leave the copy unloaded, not holding part of its window.
                EXPECT_FALSE(LC_IsLoaded(copy));
            }
            releaseRef(copy);
            VI_DeleteItem(item);
        }
        // An item made outside any view still wraps the column in a view column, and the caller
        // has to delete it.
        ViewItem *loose = with_failure_at(n, [&] { return VI_CreateItem(source, 3); });
        if (loose)
            EXPECT_TRUE(LC_IsView(static_cast<LocalColumn *>(loose->value)));
        else
            expect_reported();
        // Also reached with null when the creation was refused.
        VI_DeleteItem(loose);

        View *other = VI_Create(nullptr);
        // A successful registration is undone at once, so that the column no longer lists the
        // other view when that view is deleted.
        if (with_failure_at(n, [&] { return LC_AddView(source, other); }))
            EXPECT_TRUE(LC_RemoveView(source, other));
        else
            expect_reported();
        VI_Delete(other);
        VI_Delete(view);
        releaseRef(source);
        releaseRef(words);
    });
}

TEST_F(ViewAllocationFailure, CopiesNamesWindowsChangesAndReads)
{
    // Declared outside the walk so that one capture spans all rounds.
    ivtest::TraceCapture trace;  // the prints the test asks for
    walk([&](int64_t n) {
        const int32_t values[6] = {1, 2, 3, 4, 5, 6};
        LocalColumn *source = LC_Create("source", DT_LONG, 6, values);
        LC_SetSequenceRepresentation(source, 0);
        View *view = VI_Create("window");
        ASSERT_NE(view, nullptr);
        if (!with_failure_at(n, [&] { return VI_AddObject(view, source, 1, 4); }))
            expect_reported();

        if (!with_failure_at(n, [&] { return VI_SetName(view, "renamed"); }))
            expect_reported();
        // FALSE asks for a copy the caller frees. Expecting the new name relies on the rename
        // needing no more allocations than this copy, since both run with the same n.
        char *name = with_failure_at(n, [&] { return VI_GetName(view, FALSE); });
        if (name)
            EXPECT_STREQ(name, "renamed");
        else
            expect_reported();
        free(name);
        // Naming a view that has no name yet, unlike the rename above, which replaces one.
        View *nameless = VI_Create(nullptr);
        if (!with_failure_at(n, [&] { return VI_SetName(nameless, "late"); }))
            expect_reported();
        VI_Delete(nameless);

        View *copy = with_failure_at(n, [&] { return VI_Copy(view); });
        if (copy) {
            // Compared with the view itself rather than with 1, because the add above may have
            // been refused.
            EXPECT_EQ(COL_GetCount(copy->items), COL_GetCount(view->items));
            VI_Delete(copy);
        } else {
            expect_reported();
        }
        if (ViewItem *item = VI_MoveToTop(view)) {
            ViewItem *itemCopy = with_failure_at(n, [&] { return VI_CopyItem(item); });
            // The item copy must point at the very same column, not at a duplicate of it.
            if (itemCopy)
                EXPECT_EQ(itemCopy->reference, source);
            else
                expect_reported();
            VI_DeleteItem(itemCopy);
            if (!with_failure_at(n, [&] { return VI_PrintItem(item); }))
                expect_reported();
            VI_DeleteItem(item);
        }
        if (!with_failure_at(n, [&] { return VI_Print(view); }))
            expect_reported();
        // A refused add can leave the view without a collection, and then there is nothing to
        // window or read.
        if (view->items) {
            // A refusal may leave the items before it with the new window.
            if (!with_failure_at(n, [&] { return VI_SetAccess(view, 2, 3); }))
                expect_reported();
            ValMat *matrix = with_failure_at(n, [&] { return VI_ReadData(view); });
            if (matrix) {
                // The first entry is the number of dimensions, followed by four zero-based
                // positions. With the window moved to offset 2, the first value of 1 to 6 is 3. A
                // missing cell is accepted.
                const int32_t index[] = {4, 0, 0, 0, 0};
                if (void *cell = VM_GetValue(matrix, index)) {
                    EXPECT_EQ(*static_cast<const int32_t *>(cell), 3);
                }
                releaseRef(matrix);
            } else {
                expect_reported();
            }
            with_failure_at(n, [&] { return VI_SetChanged(view, source); });
        }
        VI_Delete(view);
        releaseRef(source);
    });
}

TEST_F(ViewAllocationFailure, ItemsOverSubmatricesAndInstances)
{
    // The base and application elements are shared by all rounds, so they are made before the walk
    // and released after it.
    BaseElem *base = BE_Create("Measurement");
    ASSERT_TRUE(BE_SetId(base, 3));
    ApplElem *element = AE_Create("Measurement", base);
    walk([&](int64_t n) {
        InstElem *run = IE_Create(element);
        SubMat *submatrix = SM_Create(1, 0, "a");
        const double values[4] = {1.0, 2.0, 3.0, 4.0};
        LocalColumn *column = LC_Create("x", DT_DOUBLE, 4, values);
        ASSERT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));
        DetachObject(column);
        // The submatrix now keeps the column, so the round gives up its own hold.
        releaseRef(column);
        ASSERT_TRUE(IE_AddSubMat(run, submatrix, TRUE));

        View *view = VI_Create("measured");
        // The casts give both pointers the one type a braced list needs. The submatrix is shown
        // twice, by itself and as part of the instance.
        for (void *shown : {static_cast<void *>(submatrix), static_cast<void *>(run)}) {
            if (!with_failure_at(n, [&] { return VI_AddObject(view, shown, 1, 2); }))
                expect_reported();
        }
        ViewItem *item = with_failure_at(n, [&] { return VI_CreateItem(run, 3); });
        if (item) {
            // The item's instance copy must bring along the one submatrix of the original.
            EXPECT_EQ(IE_GetSubMatCount(static_cast<InstElem *>(item->value)), 1);
            VI_DeleteItem(item);
        } else {
            expect_reported();
        }
        if (view->items) {
            // Without a store the copies cannot be loaded: the matrix, when
            // made, holds no values.
            ValMat *matrix = with_failure_at(n, [&] { return VI_ReadData(view); });
            releaseRef(matrix);
            View *copy = with_failure_at(n, [&] { return VI_Copy(view); });
            if (!copy)
                expect_reported();
            VI_Delete(copy);
        }
        VI_Delete(view);
        releaseRef(submatrix);
        releaseRef(run);
    });
    releaseRef(element);
    releaseRef(base);
}

}  // namespace

}  // namespace alloc_failure_view_test
