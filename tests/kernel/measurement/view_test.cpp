// Views and view items over local columns, and a view column loaded from the
// window of the column it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "internal/columns.h"
#include "internal/view.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_thread.h"
#include "ivrel_view.h"
#include "reports.h"
#include "support/test_support.h"

namespace {

using namespace ivtest;

// An explicit, loaded column of count DT_LONG values 1, 2, ...
LocalColumn *long_column(const char *name, int32_t count)
{
    std::vector<int32_t> values(static_cast<size_t>(count > 0 ? count : 1));
    for (int32_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = i + 1;
    LocalColumn *column = LC_Create(name, DT_LONG, count, count > 0 ? values.data() : nullptr);
    LC_SetSequenceRepresentation(column, 0);
    if (count == 0)
        LC_SetLoaded(column, 1);
    return column;
}

std::vector<int32_t> long_values(LocalColumn *column)
{
    std::vector<int32_t> found;
    const int32_t count = SEQ_GetCount(column->rawValues);
    const auto *values = static_cast<const int32_t *>(count > 0 ? SEQ_GetValue(column->rawValues) : nullptr);
    for (int32_t i = 0; values && i < count; ++i)
        found.push_back(values[i]);
    return found;
}

// The view copy of the view's item over the column, with a reference.
LocalColumn *copy_of(View *view, LocalColumn *column)
{
    ViewItem *item = VI_FindItem(view, column);
    if (!item)
        return nullptr;
    auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
    VI_DeleteItem(item);
    return copy;
}

class ViewTest : public KernelTest {
protected:
    void TearDown() override
    {
        DetachObjects(nullptr);
        SetDebugLevel(0);
    }
};

TEST_F(ViewTest, ViewColumnTakesTheWindowAsFarAsTheSourceHoldsValues)
{
    struct Case {
        const char *what;
        int32_t sourceCount;
        int32_t first;
        int32_t points;
        std::vector<int32_t> expected;
        bool reported;          // the first point lies beyond the values
        int32_t shrinkTo = -1;  // the source's count after the window was set
    };
    const Case cases[] = {
        {"inside", 10, 2, 3, {3, 4, 5}, false},
        {"whole", 4, 0, 4, {1, 2, 3, 4}, false},
        {"running past the end", 10, 7, 20, {8, 9, 10}, false},
        {"starting past the end", 10, 12, 5, {}, true},
        {"starting at the end", 10, 10, 5, {}, true},
        {"empty source", 0, 0, 5, {}, false},
        // The source holds fewer values than when the window was cut.
        {"source shrunk under the window", 10, 2, 6, {3, 4, 5}, false, 5},
        {"source shrunk before the window", 10, 7, 2, {}, true, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *source = long_column("speed", c.sourceCount);
        View *view = VI_Create("window");
        ASSERT_TRUE(VI_AddObject(view, source, c.first, c.points));
        if (c.shrinkTo >= 0) {
            const std::vector<int32_t> fewer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            ASSERT_TRUE(LC_SetValue(source, c.shrinkTo, fewer.data()));
        }
        const int32_t sourceCount = c.shrinkTo >= 0 ? c.shrinkTo : c.sourceCount;
        LocalColumn *copy = copy_of(view, source);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(LC_IsView(copy));
        EXPECT_FALSE(LC_IsLoaded(copy));
        ERR_Reset();
        // The source's values stand in a buffer of their own: a read past
        // them is caught by the address sanitizer.
        Reports reports;
        EXPECT_TRUE(LC_Load(copy));
        EXPECT_TRUE(LC_IsLoaded(copy));
        EXPECT_EQ(long_values(copy), c.expected);
        EXPECT_EQ(SEQ_GetCount(copy->rawValues), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(reports.has("AO_OUT_OF_RANGE", "First point " + std::to_string(c.first) + " beyond the " +
                                                     std::to_string(sourceCount) +
                                                     " values of the source of local column speed"),
                  c.reported);
        // The source keeps its values.
        EXPECT_EQ(SEQ_GetCount(source->rawValues), sourceCount);
        releaseRef(copy);
        VI_Delete(view);
        releaseRef(source);
    }
}

TEST_F(ViewTest, TextsAndImplicitSourcesAreCopiedByTheirOwnRules)
{
    // Four packed texts; the window from the second runs past the end.
    const char texts[] = "a\0bb\0ccc\0dddd";
    LocalColumn *words = LC_Create("words", DT_STRING, 4, texts);
    LC_SetSequenceRepresentation(words, 0);
    View *view = VI_Create(nullptr);
    ASSERT_TRUE(VI_AddObject(view, words, 1, 5));
    LocalColumn *copy = copy_of(view, words);
    ASSERT_TRUE(LC_Load(copy));
    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 3);
    EXPECT_EQ(std::memcmp(SEQ_GetValue(copy->rawValues), "bb\0ccc\0dddd", 12), 0);
    releaseRef(copy);
    VI_Delete(view);
    releaseRef(words);

    // An implicit linear source of 10 points: start 1, increment 2.  The
    // copy gets the expanded values of its window and becomes explicit.
    const double parameters[] = {1.0, 2.0};
    LocalColumn *line = LC_Create("line", DT_DOUBLE, 2, parameters);
    LC_SetSequenceRepresentation(line, 2);
    view = VI_Create("v");
    ASSERT_TRUE(VI_AddObject(view, line, 3, 4));
    line->numberOfPoints = 10;  // the expansion count of a column in a view
    copy = copy_of(view, line);
    ASSERT_TRUE(LC_Load(copy));
    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 4);
    const auto *values = static_cast<const double *>(SEQ_GetValue(copy->rawValues));
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{7.0, 9.0, 11.0, 13.0}));
    EXPECT_EQ(copy->implicit, 0);
    EXPECT_EQ(LC_GetSequenceRepresentation(copy), 0);
    releaseRef(copy);
    VI_Delete(view);
    releaseRef(line);
}

TEST_F(ViewTest, ItemsAreFoundByEitherObjectAndWindowsAreCut)
{
    LocalColumn *a = long_column("A", 1000);
    LocalColumn *b = long_column("B", 5);
    View *view = VI_Create("two");
    ASSERT_TRUE(VI_AddObject(view, a, 990, 20));
    ASSERT_TRUE(VI_AddObject(view, b, 0, 0));

    ViewItem *itemA = VI_FindItem(view, a);
    ASSERT_NE(itemA, nullptr);
    const int32_t countA = itemA->header.refCount;
    VI_DeleteItem(itemA);
    ViewItem *itemB = VI_FindItem(view, b);
    ASSERT_NE(itemB, nullptr);
    EXPECT_EQ(itemB->reference, b);
    // Finding B leaves A's item with the count it had.
    EXPECT_EQ(itemA->header.refCount, countA - 1);
    EXPECT_EQ(itemA->firstPoint, 990);
    EXPECT_EQ(itemA->numberOfPoints, 10);
    // The copy finds its item too, and its reference object.
    auto *copyB = static_cast<LocalColumn *>(VI_GetValueObj(itemB));
    ViewItem *again = VI_FindItem(view, copyB);
    EXPECT_EQ(again, itemB);
    auto *reference = static_cast<LocalColumn *>(VI_GetReferenceObj(again));
    EXPECT_EQ(reference, b);
    releaseRef(reference);
    VI_DeleteItem(again);
    VI_DeleteItem(itemB);
    EXPECT_EQ(VI_FindItem(view, copyB->rawValues), nullptr);

    // A window that starts past the column's end holds no points.
    ViewItem *item = VI_CreateItem(b, 5);
    ASSERT_TRUE(VI_SetAccessItem(item, 7, 3));
    EXPECT_EQ(item->numberOfPoints, 0);
    VI_DeleteItem(item);
    releaseRef(copyB);

    // Both objects of each item hold the view: one outside reference more.
    EXPECT_EQ(view->header.refCount, 5);
    EXPECT_EQ(COL_GetCount(a->views), 1);
    // An entry taken out of a list no longer counts as the view's own: the
    // outside reference still keeps it.
    ASSERT_TRUE(LC_RemoveView(a, view));
    EXPECT_EQ(view->header.refCount, 4);
    EXPECT_EQ(view->listed, 3);
    VI_Delete(view);
    // The view is gone and has left the view lists.
    EXPECT_EQ(COL_GetCount(a->views), 0);
    EXPECT_EQ(COL_GetCount(b->views), 0);
    releaseRef(a);
    releaseRef(b);
}

TEST_F(ViewTest, WrongObjectsAreReported)
{
    Reports reports;
    Sequence *sequence = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 10);
    EXPECT_EQ(VI_CreateItem(sequence, 3), nullptr);
    EXPECT_TRUE(reports.has("AO_WRONG_OBJECT", "expected: LE, SM or LC, input: 1017"));
    EXPECT_EQ(VI_FindItem(reinterpret_cast<View *>(sequence), sequence), nullptr);
    EXPECT_TRUE(reports.has("AO_WRONG_OBJECT", "expected: VI, input: 1017"));
    EXPECT_EQ(VI_GetReferenceObj(nullptr), nullptr);
    EXPECT_TRUE(reports.has("AO_NO_OBJECT", "View item"));
    EXPECT_EQ(VI_GetValueObj(reinterpret_cast<ViewItem *>(sequence)), nullptr);
    EXPECT_TRUE(reports.has("AO_WRONG_OBJECT", "expected: VI-Item, input: 1017"));
    LocalColumn *column = long_column("c", 2);
    EXPECT_FALSE(LC_AddView(column, sequence));
    EXPECT_TRUE(reports.has("AO_WRONG_OBJECT", "expected: VI, input: 1017"));
    View *view = VI_Create(nullptr);
    EXPECT_FALSE(LC_RemoveView(column, view));
    EXPECT_TRUE(reports.has("AO_NO_COLLECTION", "c"));
    ASSERT_TRUE(LC_AddView(column, view));
    View *other = VI_Create(nullptr);
    ERR_Reset();
    EXPECT_FALSE(LC_RemoveView(column, other));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_TRUE(LC_RemoveView(column, view));
    VI_Delete(other);
    VI_Delete(view);
    releaseRef(column);
    releaseRef(sequence);
}

}  // namespace
