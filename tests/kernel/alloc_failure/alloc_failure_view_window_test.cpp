// Running out of memory while a view column is applied to its column, while
// the views of columns and submatrices are listed and added, and while view
// copies find what they stand for: each call either does its work or fails
// with a report, the objects stay whole, and everything a step got is given
// back (the sanitizer build's leak check sees no leak).
#include "allocation_walk.h"

#include "measurement/columns.h"
#include "instances/inst_elem.h"
#include "measurement/submatrix.h"
#include "measurement/view.h"
#include "ivrel_access_window.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "ivrel_view.h"
#include "ivrel_view_reference.h"
#include "support/test_support.h"
#include "support/view_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace alloc_failure_view_window_test {

namespace {

using namespace ivtest::alloc_walk;
using ivtest::view_column;

class ViewWindowAllocationFailure : public ivtest::KernelTest {
protected:
    void TearDown() override { DetachObjects(nullptr); }
};

TEST_F(ViewWindowAllocationFailure, ApplyViewOfNumbersAndTexts)
{
    walk([&](int64_t n) {
        const int32_t numbers[] = {1, 2, 3, 4, 5};
        const char texts[] = "a\0bb\0ccc";
        struct Step {
            DataType type;
            const void *values;
            int32_t count;
            int32_t size;
        };
        for (const Step &step : {Step{DT_LONG, numbers, 5, int32_t(sizeof numbers)}, Step{DT_STRING, texts, 3, 9}}) {
            LocalColumn *target = LC_Create("target", step.type, step.count, step.values);
            LC_SetSequenceRepresentation(target, 0);
            LocalColumn *view = view_column(step.type, 1, 2, 2, step.values);
            for (int32_t mode : {2, 8, 1}) {
                const int32_t before = SEQ_GetCount(target->rawValues);
                if (with_failure_at(n, [&] { return LC_ApplyView(target, view, mode); })) {
                    EXPECT_EQ(SEQ_GetCount(target->rawValues), mode == 2   ? before + 2
                                                               : mode == 8 ? before
                                                                           : before - 2);
                } else {
                    expect_reported();
                    EXPECT_EQ(SEQ_GetCount(target->rawValues), before);
                }
            }
            // Whatever happened, the target holds its first value still.
            EXPECT_EQ(std::memcmp(SEQ_GetValue(target->rawValues), step.values, step.type == DT_LONG ? 4 : 2), 0);
            releaseRef(view);
            releaseRef(target);
        }
    });
}

TEST_F(ViewWindowAllocationFailure, ViewListsAndViewReferences)
{
    walk([&](int64_t n) {
        const double values[] = {1.0, 2.0, 3.0, 4.0};
        LocalColumn *source = LC_Create("source", DT_DOUBLE, 4, values);
        LC_SetSequenceRepresentation(source, 0);
        SubMat *submatrix = SM_Create(1, 0, "sm");
        View *view = VI_Create("v");
        View *other = VI_Create("other");
        ASSERT_TRUE(VI_AddObject(view, source, 1, 2));
        ASSERT_TRUE(LC_AddView(source, other));

        // Listing the column's two views.
        if (ObjectList *views = with_failure_at(n, [&] { return LC_ListViews(source); })) {
            EXPECT_EQ(views->count, 2);
            ObjectListDelete(views);
        } else {
            expect_reported();
        }

        // A submatrix takes a view and lists it.
        if (with_failure_at(n, [&] { return SM_AddView(submatrix, view); })) {
            if (ObjectList *views = with_failure_at(n, [&] { return SM_ListViews(submatrix); })) {
                EXPECT_EQ(views->count, 1);
                ObjectListDelete(views);
            } else {
                expect_reported();
            }
            EXPECT_TRUE(SM_RemoveView(submatrix, view));
        } else {
            expect_reported();
            EXPECT_EQ(view->listed, 2);
        }

        // The view copy finds its source.
        ViewItem *item = VI_FindItem(view, source);
        ASSERT_NE(item, nullptr);
        auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
        VI_DeleteItem(item);
        if (LocalColumn *reference = with_failure_at(n, [&] { return LC_GetViewReference(copy); })) {
            EXPECT_EQ(reference, source);
            releaseRef(reference);
        } else {
            expect_reported();
        }
        // The lookup that tells a failure from none finds it or fails with
        // a report, never answers none.
        LocalColumn *found = nullptr;
        if (with_failure_at(n, [&] { return LC_FindViewReference(copy, &found); })) {
            EXPECT_EQ(found, source);
            if (found)
                releaseRef(found);
        } else {
            EXPECT_EQ(found, nullptr);
            expect_reported();
        }

        // A view submatrix finds its submatrix: an item made by hand over
        // the two submatrices, both registering the view.
        SubMat *copySubmatrix = SM_Create(1, 0, "sm");
        SM_SetIsView(copySubmatrix, 1);
        View *byHand = VI_Create("by hand");
        ViewItem *made = VI_CreateItem(source, 0);
        releaseRef(made->reference);
        releaseRef(made->value);
        SM_IncreaseRef(submatrix);
        SM_IncreaseRef(copySubmatrix);
        made->reference = submatrix;
        made->value = copySubmatrix;
        byHand->items = COL_Create("viTableObj");
        ASSERT_TRUE(COL_AppendObject(byHand->items, made, TRUE));
        VI_DeleteItem(made);
        ASSERT_TRUE(SM_AddView(submatrix, byHand));
        ASSERT_TRUE(SM_AddView(copySubmatrix, byHand));
        if (SubMat *found = with_failure_at(n, [&] { return SM_GetViewReference(copySubmatrix); })) {
            EXPECT_EQ(found, submatrix);
            SM_Delete(found);
        } else {
            expect_reported();
        }
        EXPECT_TRUE(SM_RemoveView(submatrix, byHand));
        EXPECT_TRUE(SM_RemoveView(copySubmatrix, byHand));
        VI_Delete(byHand);
        SM_Delete(copySubmatrix);

        releaseRef(copy);
        EXPECT_TRUE(LC_RemoveView(source, other));
        VI_Delete(other);
        VI_Delete(view);
        SM_Delete(submatrix);
        releaseRef(source);
    });
}

// A view column loaded from an implicit source (its values expanded first)
// and from a raw one (its generation parameters copied): loaded with its
// window, or not loaded after a report.
TEST_F(ViewWindowAllocationFailure, ViewColumnLoadedFromImplicitAndRawSources)
{
    walk([&](int64_t n) {
        const double line[] = {1.0, 2.0};  // start 1, increment 2
        const int32_t raw[] = {1, 2, 3, 4, 5, 6};
        struct Source {
            LocalColumn *column;
            double firstValue;  // of the window {2, 3}
        };
        LocalColumn *implicit = LC_Create("line", DT_DOUBLE, 2, line);
        LC_SetSequenceRepresentation(implicit, 2);
        LocalColumn *rawLinear = LC_Create("raw", DT_LONG, 6, raw);
        LC_SetSequenceRepresentation(rawLinear, 4);
        LC_SetParaValue(rawLinear, 2, line);
        for (const Source &source : {Source{implicit, 5.0}, Source{rawLinear, 3.0}}) {
            View *view = VI_Create("window");
            ASSERT_TRUE(VI_AddObject(view, source.column, 2, 3));
            source.column->numberOfPoints = 10;  // the expansion count of the implicit column
            ViewItem *item = VI_FindItem(view, source.column);
            ASSERT_NE(item, nullptr);
            auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
            VI_DeleteItem(item);
            if (with_failure_at(n, [&] { return LC_Load(copy); })) {
                ASSERT_EQ(SEQ_GetCount(copy->rawValues), 3);
                const void *values = SEQ_GetValue(copy->rawValues);
                const double first = source.column == implicit ? *static_cast<const double *>(values)
                                                               : *static_cast<const int32_t *>(values);
                EXPECT_EQ(first, source.firstValue);
                if (source.column == rawLinear) {
                    EXPECT_EQ(LC_GetParaCount(copy), 2);
                }
            } else {
                expect_reported();
                EXPECT_FALSE(LC_IsLoaded(copy));
            }
            releaseRef(copy);
            VI_Delete(view);
        }
        releaseRef(implicit);
        releaseRef(rawLinear);
    });
}

// The first view of an instance, a column or a submatrix makes its view
// list: in multi-threaded mode, where the list is given up by the thread
// after the append, a failed append leaves the object without a list (made
// again by the next call) and the view as it was.
TEST_F(ViewWindowAllocationFailure, FirstViewOfAnObjectInMultiThreadedMode)
{
    View *view = VI_Create("v");
    ASSERT_NE(view, nullptr);
    walk([&](int64_t n) {
        InstElem *instance = IE_Create(nullptr);
        LocalColumn *column = LC_Create("c", DT_LONG, 0, nullptr);
        SubMat *submatrix = SM_Create(1, 0, "sm");
        ASSERT_TRUE(instance && column && submatrix);
        struct Kind {
            const char *what;
            std::function<ivbool()> add;
            std::function<Collection *()> list;
            std::function<ivbool()> remove;
        };
        const Kind kinds[] = {
            {"instance", [&] { return IE_AddView(instance, view); }, [&] { return ivrel::more_of(instance).views; },
             [&] { return IE_RemoveView(instance, view); }},
            {"column", [&] { return LC_AddView(column, view); }, [&] { return column->views; },
             [&] { return LC_RemoveView(column, view); }},
            {"submatrix", [&] { return SM_AddView(submatrix, view); }, [&] { return submatrix->views; },
             [&] { return SM_RemoveView(submatrix, view); }},
        };
        SetMultithreaded(TRUE);
        for (const Kind &kind : kinds) {
            SCOPED_TRACE(kind.what);
            if (with_failure_at(n, kind.add)) {
                ASSERT_NE(kind.list(), nullptr);
                EXPECT_EQ(COL_GetCount(kind.list()), 1);
                EXPECT_EQ(view->listed, 1);
                EXPECT_TRUE(kind.remove());
            } else {
                expect_reported();
                EXPECT_EQ(kind.list(), nullptr);
            }
            EXPECT_EQ(view->listed, 0);
        }
        ThreadDetach();
        SetMultithreaded(FALSE);
        releaseRef(instance);
        releaseRef(column);
        SM_Delete(submatrix);
    });
    VI_Delete(view);
}

}  // namespace

}  // namespace alloc_failure_view_window_test
