// Views and view items over local columns: items, windows, names, cursor,
// copies, prints, changes, destruction, a view column loaded from the window
// of the column it shows, and the values of a view read into a matrix.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "measurement/columns.h"
#include "measurement/view.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_value_matrix.h"
#include "ivrel_view.h"
#include "reports.h"
#include "support/test_support.h"

namespace view_test {

namespace {

using namespace ivtest;

// An explicit, loaded column of count DT_LONG values 1, 2, ...
LocalColumn *long_column(const char *name, int32_t count)
{
    // One element is kept even for count 0, but then its address goes unused: the column is
    // created with a null value pointer.
    std::vector<int32_t> values(static_cast<size_t>(count > 0 ? count : 1));
    for (int32_t i = 0; i < count; ++i)
        values[static_cast<size_t>(i)] = i + 1;
    LocalColumn *column = LC_Create(name, DT_LONG, count, count > 0 ? values.data() : nullptr);
    LC_SetSequenceRepresentation(column, 0);
    // With no values handed over, the loaded mark is set by hand, so that an empty column starts
    // in the same loaded state as a filled one.
    if (count == 0)
        LC_SetLoaded(column, 1);
    return column;
}

// Reads the raw values as 32-bit integers, so the column's raw values have to be DT_LONG. An empty
// sequence is never asked for its value pointer; it gives an empty vector, which the tests compare
// with an empty expected list.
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
    // Finding an item takes a reference on it, which VI_DeleteItem below gives back.
    // VI_GetValueObj takes another on the copy itself, so the caller can go on using the copy
    // after the item is given up and must end with releaseRef.
    ViewItem *item = VI_FindItem(view, column);
    if (!item)
        return nullptr;
    auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
    VI_DeleteItem(item);
    return copy;
}

class ViewTest : public KernelTest {
protected:
    // A failed ASSERT returns from the test body at once, but gtest still runs TearDown. Resetting
    // the trace level here keeps a raised level out of the next test.
    void TearDown() override
    {
        DetachObjects(nullptr);
        SetDebugLevel(0);
    }
};

// Each case adds a fresh column to a fresh view, may shrink the column afterwards, and then loads
// the view copy. The load has to give min(points, count - first) values, counted from the source
// as it is at load time.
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
    // Running past the end: 10 values from point 7 leave 10 - 7 = 3 of the 20 asked for. Shrunk
    // under the window: six points from 2 were granted on 10 values, but with 5 left the load
    // gives 5 - 2 = 3, namely 3, 4, 5. A first point equal to the count is already beyond the
    // values and is reported, except for point 0 of an empty source.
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
        // The shrink comes after VI_AddObject on purpose: the item keeps the window cut to the old
        // count, so the load must compare it with the source again. Only the first shrinkTo of the
        // ten values are taken.
        if (c.shrinkTo >= 0) {
            const std::vector<int32_t> fewer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            ASSERT_TRUE(LC_SetValue(source, c.shrinkTo, fewer.data()));
        }
        // The report has to quote the count found at load time, which after a shrink is not the
        // count the window was cut to.
        const int32_t sourceCount = c.shrinkTo >= 0 ? c.shrinkTo : c.sourceCount;
        LocalColumn *copy = copy_of(view, source);
        ASSERT_NE(copy, nullptr);
        // The copy knows that it is a view but holds no values yet; they arrive with LC_Load and
        // not with VI_AddObject.
        EXPECT_TRUE(LC_IsView(copy));
        EXPECT_FALSE(LC_IsLoaded(copy));
        ERR_Reset();
        // The source's values stand in a buffer of their own: a read past
        // them is caught by the address sanitizer.
        Reports reports;
        // The load succeeds even when the first point lies beyond the values: the copy is then
        // loaded and empty, and the report is the only sign of it.
        EXPECT_TRUE(LC_Load(copy));
        EXPECT_TRUE(LC_IsLoaded(copy));
        EXPECT_EQ(long_values(copy), c.expected);
        EXPECT_EQ(SEQ_GetCount(copy->rawValues), static_cast<int32_t>(c.expected.size()));
        // Comparing with the flag checks both directions: the text must appear in the reported
        // cases and must be absent in the others. For a start at 12 in 10 values it reads "First
        // point 12 beyond the 10 values of the source of local column speed".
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
    // The count is the number of texts, not of bytes; each text ends at its own zero byte.
    LocalColumn *words = LC_Create("words", DT_STRING, 4, texts);
    LC_SetSequenceRepresentation(words, 0);
    View *view = VI_Create(nullptr);
    ASSERT_TRUE(VI_AddObject(view, words, 1, 5));
    LocalColumn *copy = copy_of(view, words);
    ASSERT_TRUE(LC_Load(copy));
    // Five texts are asked for from index 1, but 4 - 1 = 3 are left.
    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 3);
    // The 12 bytes are 3 for "bb", 4 for "ccc" and 5 for "dddd", each with its zero byte. The last
    // zero is the literal's own terminator. A string compare would stop after "bb".
    EXPECT_EQ(std::memcmp(SEQ_GetValue(copy->rawValues), "bb\0ccc\0dddd", 12), 0);
    releaseRef(copy);
    VI_Delete(view);
    releaseRef(words);

    // An implicit linear source of 10 points: start 1, increment 2.  The
    // copy gets the expanded values of its window and becomes explicit.
    const double parameters[] = {1.0, 2.0};
    LocalColumn *line = LC_Create("line", DT_DOUBLE, 2, parameters);
    // Representation 2 makes the two raw values parameters instead of points, so the raw count of
    // 2 says nothing about the length of the column.
    LC_SetSequenceRepresentation(line, 2);
    view = VI_Create("v");
    ASSERT_TRUE(VI_AddObject(view, line, 3, 4));
    line->numberOfPoints = 10;  // the expansion count of a column in a view
    copy = copy_of(view, line);
    ASSERT_TRUE(LC_Load(copy));
    ASSERT_EQ(SEQ_GetCount(copy->rawValues), 4);
    const auto *values = static_cast<const double *>(SEQ_GetValue(copy->rawValues));
    // Point i has the value 1 + 2 * i, so points 3 to 6 give 7, 9, 11 and 13.
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{7.0, 9.0, 11.0, 13.0}));
    // The copy now holds points instead of parameters. If it stayed implicit, a later reader would
    // take 7 and 9 for a start and an increment.
    EXPECT_EQ(copy->implicit, 0);
    EXPECT_EQ(LC_GetSequenceRepresentation(copy), 0);
    releaseRef(copy);
    VI_Delete(view);
    releaseRef(line);
}

// The view copy of a column: the column's name and data type, the view bit,
// no values, and what says how its values arise (sequence representation
// with its implicit word, independent word, id, submatrix, loadable bit, the
// raw values' own data type).
TEST_F(ViewTest, ColumnCopyCarriesWhatSaysHowItsValuesArise)
{
    struct Case {
        const char *what;
        int32_t representation;
        int32_t independent;
        uint32_t id;
        bool loadable;
        bool inSubmatrix;
        DataType rawType;  // 0: that of the column
    };
    const Case cases[] = {
        {"explicit, independent, loadable, in a submatrix", 0, 1, 77, true, true, 0},
        {"implicit linear, dependent", 2, 0, 5, false, false, 0},
        {"raw values narrower than the column", 0, 0, 9, true, false, DT_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double parameters[] = {1.0, 2.0, 3.0};
        // The column starts without values so that the raw data type can still be chosen. The case
        // with a raw type of its own stays without values; the others get three doubles.
        LocalColumn *source = LC_Create("speed", DT_DOUBLE, 0, nullptr);
        if (c.rawType)
            ASSERT_TRUE(SEQ_SetDataType(source->rawValues, c.rawType));
        else
            ASSERT_TRUE(LC_SetValue(source, 3, parameters));
        ASSERT_TRUE(LC_SetSequenceRepresentation(source, c.representation));
        ASSERT_TRUE(LC_SetIndependent(source, c.independent));
        ASSERT_TRUE(LC_SetId(source, c.id, 0));
        ASSERT_TRUE(LC_SetLoadable(source, c.loadable ? 1 : 0));
        SubMat *submatrix = c.inSubmatrix ? SM_Create(3, 0, "sm") : nullptr;
        if (submatrix) {
            ASSERT_TRUE(SM_AddLocalColumn(submatrix, source, TRUE));
        }

        // The item is made directly, without a view, so the checks below see what VI_CreateItem
        // alone puts into the copy.
        ViewItem *item = VI_CreateItem(source, 2);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->reference, source);
        // Reading the field takes no reference, unlike VI_GetValueObj. The copy is therefore
        // borrowed here: it is not released, and it must not be used after VI_DeleteItem below.
        auto *copy = static_cast<LocalColumn *>(item->value);
        ASSERT_EQ(getObjType(copy), OBJ_LOCALCOLUMN);
        EXPECT_NE(copy, source);
        EXPECT_STREQ(copy->name, "speed");
        EXPECT_EQ(LC_GetDataType(copy), DT_DOUBLE);
        EXPECT_TRUE(LC_IsView(copy));
        EXPECT_FALSE(LC_IsLoaded(copy));
        EXPECT_EQ(LC_GetSequenceRepresentation(copy), c.representation);
        EXPECT_EQ(copy->implicit, source->implicit);
        EXPECT_EQ(LC_GetIndependent(copy), c.independent);
        EXPECT_EQ(LC_GetId(copy).low, c.id);
        EXPECT_EQ(LC_GetId(copy).high, 0u);
        EXPECT_EQ(LC_IsLoadable(copy) != FALSE, c.loadable);
        // Outside a submatrix both sides are null, so this also checks that no submatrix is made
        // up for the copy.
        EXPECT_EQ(copy->subMat, submatrix);
        EXPECT_EQ(SEQ_GetDataType(copy->rawValues), c.rawType ? c.rawType : DT_DOUBLE);
        // The item holds the source with a reference of its own.
        EXPECT_EQ(source->header.refCount, c.inSubmatrix ? 3 : 2);
        VI_DeleteItem(item);
        // What remains is the test's own reference and, where there is a submatrix, the one it
        // took when the column was added.
        EXPECT_EQ(source->header.refCount, c.inSubmatrix ? 2 : 1);
        if (submatrix) {
            DetachObject(source);
            releaseRef(submatrix);
        }
        releaseRef(source);
    }
}

// Above trace level 10 a read prints every view copy it loaded; at 10 and
// below it prints nothing.
TEST_F(ViewTest, ReadDataPrintsTheCopiesAboveTraceLevelTen)
{
    LocalColumn *column = long_column("speed", 3);
    View *view = VI_Create("traced");
    // A window of 0 points stands for all points of the column, here all three.
    ASSERT_TRUE(VI_AddObject(view, column, 0, 0));
    // The two levels lie on either side of the limit: 10 must still be silent, 11 must print the
    // single copy once.
    for (const auto &[level, prints] : {std::pair{10, 0}, std::pair{11, 1}}) {
        SCOPED_TRACE(level);
        // A new capture for each level keeps the lines of one round out of the count of the next.
        TraceCapture trace;
        SetDebugLevel(level);
        ValMat *matrix = VI_ReadData(view);
        // The level goes back before the assertions, so that a failing one cannot leave tracing on
        // and the releases below print nothing.
        SetDebugLevel(0);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(trace.count("LocalColumn Name = speed"), prints);
        releaseRef(matrix);
    }
    VI_Delete(view);
    releaseRef(column);
}

// Searches a view of two items by column, by copy and by a foreign object, then follows the
// reference counts of items and view until the view is deleted. A's window is cut from 20 points
// to 1000 - 990 = 10.
TEST_F(ViewTest, ItemsAreFoundByEitherObjectAndWindowsAreCut)
{
    LocalColumn *a = long_column("A", 1000);
    LocalColumn *b = long_column("B", 5);
    View *view = VI_Create("two");
    ASSERT_TRUE(VI_AddObject(view, a, 990, 20));
    ASSERT_TRUE(VI_AddObject(view, b, 0, 0));

    ViewItem *itemA = VI_FindItem(view, a);
    ASSERT_NE(itemA, nullptr);
    // The count is read while the found reference is still held, so it is one higher than the
    // item's resting count. The item can still be read after VI_DeleteItem because the view keeps
    // it.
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
    // Searching by the copy gives the same item again and takes a second reference on it, hence
    // the two VI_DeleteItem calls on one pointer below.
    ViewItem *again = VI_FindItem(view, copyB);
    EXPECT_EQ(again, itemB);
    auto *reference = static_cast<LocalColumn *>(VI_GetReferenceObj(again));
    EXPECT_EQ(reference, b);
    releaseRef(reference);
    VI_DeleteItem(again);
    VI_DeleteItem(itemB);
    // The raw values belong to the copy but are neither the reference nor the value of an item, so
    // the search does not look into them.
    EXPECT_EQ(VI_FindItem(view, copyB->rawValues), nullptr);

    // A window that starts past the column's end holds no points.
    ViewItem *item = VI_CreateItem(b, 5);
    // A start at 7 in a column of 5 values is accepted: the call returns true and leaves a window
    // of 0 points.
    ASSERT_TRUE(VI_SetAccessItem(item, 7, 3));
    EXPECT_EQ(item->numberOfPoints, 0);
    VI_DeleteItem(item);
    releaseRef(copyB);

    // Both objects of each item hold the view: one outside reference more.
    EXPECT_EQ(view->header.refCount, 5);
    // The count of 5 is two items with two objects each, plus the test's reference. Column A lists
    // the view once, because A's copy keeps a view list of its own.
    EXPECT_EQ(COL_GetCount(a->views), 1);
    // An entry taken out of a list no longer counts as the view's own: the
    // outside reference still keeps it.
    ASSERT_TRUE(LC_RemoveView(a, view));
    EXPECT_EQ(view->header.refCount, 4);
    // Of the 4 references left, 3 are list entries, so 4 - 3 = 1 is the outside one. VI_Delete
    // relies on this difference: with a stale listed count it would misjudge whether the last
    // outside reference is going.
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
    // The sequence serves as the object of the wrong kind throughout; 1017 in the texts is its
    // type number. Through the casts the routines receive something that is no View or ViewItem,
    // so they have to check the type before they use any field.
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
    // The texts of the item routines that take another kind.
    struct Case {
        const char *what;
        // Lambdas without captures convert to this plain function pointer. Each casts the object
        // to the type its routine takes and turns the result into "accepted or not", whether the
        // routine returns a flag, an item or a name.
        bool (*call)(void *);
        const char *text;
    };
    const Case cases[] = {
        {"VI_DeleteItem", [](void *o) { return VI_DeleteItem(static_cast<ViewItem *>(o)) != FALSE; },
         "expected: VI-Item, input: 1017"},
        {"VI_IncreaseRefItem", [](void *o) { return VI_IncreaseRefItem(static_cast<ViewItem *>(o)) != FALSE; },
         "expected: VI-Item, input: 1017"},
        {"VI_CopyItem", [](void *o) { return VI_CopyItem(static_cast<ViewItem *>(o)) != nullptr; },
         "expected: VI, input: 1017"},
        {"VI_SetAccessItem", [](void *o) { return VI_SetAccessItem(static_cast<ViewItem *>(o), 0, 1) != FALSE; },
         "expected: VI, input: 1017"},
        {"VI_SetAccess", [](void *o) { return VI_SetAccess(static_cast<View *>(o), 0, 1) != FALSE; },
         "expected: VI, input: 1017"},
        {"VI_GetName", [](void *o) { return VI_GetName(static_cast<View *>(o), TRUE) != nullptr; },
         "expected: VI, input: 1017"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reset makes sure that last_report shows the report of this call and not one left by
        // the case before.
        ERR_Reset();
        EXPECT_FALSE(c.call(sequence));
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, c.text}));
    }
    View *view = VI_Create(nullptr);
    EXPECT_FALSE(VI_AddObject(view, nullptr, 0, 1));
    EXPECT_TRUE(reports.has("AO_NO_OBJECT", "Any"));
    // The cause is reported first where it is found, then the calling routine adds AO_EVENT. That
    // is why the cause is searched for in the list while the event is expected at its end.
    EXPECT_EQ(reports.all().back().first, "AO_EVENT");
    // The column has not been in any view yet, so it has no view list at all, and that is reported
    // with the column's name. Below, a list exists but lacks the other view: the result is again
    // false, but without a report.
    EXPECT_FALSE(LC_RemoveView(column, view));
    EXPECT_TRUE(reports.has("AO_NO_COLLECTION", "c"));
    ASSERT_TRUE(LC_AddView(column, view));
    View *other = VI_Create(nullptr);
    ERR_Reset();
    EXPECT_FALSE(LC_RemoveView(column, other));
    EXPECT_FALSE(ERR_isOccured());
    // The entry was made by LC_AddView without an item behind it, so the test takes it out by hand
    // before it deletes the view.
    EXPECT_TRUE(LC_RemoveView(column, view));
    VI_Delete(other);
    VI_Delete(view);
    releaseRef(column);
    releaseRef(sequence);
}

// The values of column items read into a matrix: the window as loaded, never
// more than the source holds, and every point of a window that does not
// start at 0.
TEST_F(ViewTest, ReadDataGivesEachColumnItsWindowAsLoaded)
{
    struct Window {
        int32_t sourceCount;
        int32_t first;
        int32_t points;
        std::vector<int32_t> expected;
    };
    struct Case {
        const char *what;
        std::vector<Window> items;
        int32_t pointDimension;
        bool reported = false;  // the load of a window past the values says so
    };
    // The point dimension is the largest number of points loaded by an item: 3 and 5 points give
    // 5, and 8 of 10 values leave 2. It does not fall below 1, so the window past the end gives a
    // matrix with one point and no cell in it.
    const Case cases[] = {
        {"five points", {{5, 0, 5, {1, 2, 3, 4, 5}}}, 5},
        {"all points", {{6, 0, 0, {1, 2, 3, 4, 5, 6}}}, 6},
        {"window not at the start", {{10, 3, 4, {4, 5, 6, 7}}}, 4},
        {"window past the end", {{10, 8, 5, {9, 10}}}, 2},
        {"first point past the end", {{5, 7, 2, {}}}, 1, true},
        {"two items of two lengths", {{10, 0, 3, {1, 2, 3}}, {10, 5, 5, {6, 7, 8, 9, 10}}}, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        View *view = VI_Create("read");
        std::vector<LocalColumn *> sources;
        for (const Window &w : c.items) {
            sources.push_back(long_column("v", w.sourceCount));
            ASSERT_TRUE(VI_AddObject(view, sources.back(), w.first, w.points));
        }
        // Cleared after the items are added, so that a report made while a window is being set
        // does not count as one of the read.
        ERR_Reset();
        ValMat *matrix = VI_ReadData(view);
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(ERR_isOccured() != 0, c.reported) << last_report();
        // The matrix has a fixed name and does not take over that of the view, which is "read"
        // here.
        EXPECT_STREQ(VM_GetName(matrix, TRUE), "ViewData");
        // The dimensions are items, 1, 1, points. VM_GetDimension counts them from 1, hence the k
        // - 1 into this array.
        const int32_t dims[] = {static_cast<int32_t>(c.items.size()), 1, 1, c.pointDimension};
        for (int32_t k = 1; k <= 4; ++k)
            EXPECT_EQ(VM_GetDimension(matrix, k), dims[k - 1]) << "dimension " << k;
        for (size_t i = 0; i < c.items.size(); ++i) {
            const std::vector<int32_t> &expected = c.items[i].expected;
            for (int32_t p = 0; p < c.pointDimension; ++p) {
                // The first element is the number of dimensions, followed by one index for each,
                // counted from 0: item, 0, 0, point.
                const int32_t index[] = {4, static_cast<int32_t>(i), 0, 0, p};
                auto *cell = static_cast<Generic *>(VM_GetObject(matrix, index, TRUE));
                // A shorter item leaves the rest of its row without cells. With 3 and 5 points,
                // item 0 has none at points 3 and 4.
                if (static_cast<size_t>(p) >= expected.size()) {
                    EXPECT_EQ(cell, nullptr) << "item " << i << " point " << p;
                    continue;
                }
                ASSERT_NE(cell, nullptr) << "item " << i << " point " << p;
                EXPECT_EQ(GEN_GetDataType(cell), DT_LONG);
                EXPECT_EQ(*static_cast<const int32_t *>(GEN_GetValue(cell)), expected[static_cast<size_t>(p)]);
                // The matrix holds the only other reference.
                EXPECT_EQ(reinterpret_cast<GenericObjectHeader *>(cell)->refCount, 2);
                // VM_GetObject gave the test a reference on the cell, the second one counted
                // above, so each cell is given back here.
                releaseRef(cell);
            }
        }
        releaseRef(matrix);
        VI_Delete(view);
        for (LocalColumn *source : sources)
            releaseRef(source);
    }
}

// A column whose raw values have another data type than the column: each
// value is read as what it is, never as a wider value past its end.
TEST_F(ViewTest, ReadDataTakesTheTypeOfTheValues)
{
    const int16_t raw[] = {7, -3, 12};
    LocalColumn *source = LC_Create("scaled", DT_DOUBLE, 0, nullptr);
    // The raw type is set before the values: LC_SetValue takes an untyped pointer and a count, so
    // the three shorts can only be measured by the type already set. They fill 6 bytes, less than
    // a single double.
    ASSERT_TRUE(SEQ_SetDataType(source->rawValues, DT_SHORT));
    ASSERT_TRUE(LC_SetValue(source, 3, raw));
    LC_SetSequenceRepresentation(source, 0);
    View *view = VI_Create("raw");
    ASSERT_TRUE(VI_AddObject(view, source, 0, 3));
    ValMat *matrix = VI_ReadData(view);
    ASSERT_NE(matrix, nullptr);
    for (int32_t p = 0; p < 3; ++p) {
        const int32_t index[] = {4, 0, 0, 0, p};
        auto *cell = static_cast<Generic *>(VM_GetObject(matrix, index, TRUE));
        ASSERT_NE(cell, nullptr);
        // The cell must have the raw type DT_SHORT although the column says DT_DOUBLE, since the
        // column's type would give the bytes another meaning.
        EXPECT_EQ(GEN_GetDataType(cell), DT_SHORT);
        EXPECT_EQ(*static_cast<const int16_t *>(GEN_GetValue(cell)), raw[p]);
        releaseRef(cell);
    }
    releaseRef(matrix);
    VI_Delete(view);
    releaseRef(source);
}

TEST_F(ViewTest, ReadDataNeedsItems)
{
    Reports reports;
    View *view = VI_Create("empty");
    // A view without items has no collection yet, and the report names the view. A null view is
    // told apart from it by its own report.
    EXPECT_EQ(VI_ReadData(view), nullptr);
    EXPECT_TRUE(reports.has("AO_NO_COLLECTION", "empty"));
    EXPECT_EQ(VI_ReadData(nullptr), nullptr);
    EXPECT_TRUE(reports.has("AO_NO_OBJECT", "View"));
    VI_Delete(view);
}

TEST_F(ViewTest, NamesAreReadSetAndCompared)
{
    Reports reports;
    View *named = VI_Create("Speed_1");
    View *nameless = VI_Create(nullptr);
    EXPECT_STREQ(VI_GetName(named, TRUE), "Speed_1");
    // With FALSE the name comes as a separate heap string that the caller has to free. With TRUE
    // it is the view's own string, which must not be freed.
    char *copy = VI_GetName(named, FALSE);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, VI_GetName(named, TRUE));
    EXPECT_STREQ(copy, "Speed_1");
    free(copy);
    EXPECT_EQ(VI_GetName(nameless, TRUE), nullptr);
    EXPECT_TRUE(reports.has("AO_NO_NAME", "View"));

    struct Case {
        View *view;
        const char *key;
        int32_t mode;
        int32_t result;  // 0 match, 1 no match, -999
        const char *reported;
    };
    // Mode 0 compares exactly, so "speed_1" and "Sp*" both miss "Speed_1"; mode 1 ignores case,
    // and mode 2 takes the star as a wildcard. A null key or a lone "*" matches even a nameless
    // view in mode 0, while any other key cannot be compared there and gives -999.
    const Case cases[] = {
        {nameless, nullptr, 0, 0, nullptr},
        {nameless, "*", 0, 0, nullptr},
        {nameless, "x", 0, -999, "AO_NO_NAME"},
        {named, "Speed_1", 0, 0, nullptr},
        {named, "speed_1", 0, 1, nullptr},
        {named, "speed_1", 1, 0, nullptr},
        {named, "Sp*", 2, 0, nullptr},
        {named, "Sp*", 0, 1, nullptr},
        {nullptr, "x", 0, -999, "AO_NO_OBJECT"},
        {reinterpret_cast<View *>(named->name), "x", 0, -999, "AO_WRONG_OBJECT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key ? c.key : "<null>") + " mode " + std::to_string(c.mode));
        ERR_Reset();
        const int32_t result = VI_CompareName(c.view, c.key, c.mode);
        // A plain mismatch may be any value but 0, so 1 in the table is a marker and is not
        // compared itself. Since -999 would pass too, the error check below is what tells a
        // mismatch from a failure.
        if (c.result == 1)
            EXPECT_NE(result, 0);
        else
            EXPECT_EQ(result, c.result);
        EXPECT_EQ(ERR_isOccured() != 0, c.reported != nullptr);
    }
    // The name object itself was passed as a view in the last case; 1012 is its type number.
    EXPECT_TRUE(reports.has("AO_WRONG_OBJECT", "Expected: VI, input: 1012"));

    // A name is set on a named view and made for a nameless one.
    ASSERT_TRUE(VI_SetName(named, "Other"));
    EXPECT_STREQ(VI_GetName(named, TRUE), "Other");
    // The format set by VI_Create survives the change of name, because the existing name object is
    // reused. The name object made for the nameless view gets no format.
    EXPECT_STREQ(GEN_GetFormat(named->name), "%s = ");
    ASSERT_TRUE(VI_SetName(nameless, "Late"));
    EXPECT_STREQ(VI_GetName(nameless, TRUE), "Late");
    EXPECT_EQ(GEN_GetFormat(nameless->name), nullptr);
    EXPECT_EQ(VI_CompareName(nameless, "Late", 0), 0);
    VI_Delete(named);
    VI_Delete(nameless);
}

TEST_F(ViewTest, CursorMovesOverTheItems)
{
    LocalColumn *columns[] = {long_column("A", 3), long_column("B", 3), long_column("C", 3)};
    View *view = VI_Create("moves");
    Reports reports;
    // A view without items cannot place its cursor, so this has to run before the columns are
    // added.
    EXPECT_EQ(VI_MoveToTop(view), nullptr);
    EXPECT_TRUE(reports.has("AO_NO_COLLECTION", "moves"));
    for (LocalColumn *column : columns)
        ASSERT_TRUE(VI_AddObject(view, column, 0, 0));

    struct Case {
        const char *what;
        ViewItem *(*move)(View *, int32_t);
        int32_t argument;
        int32_t expected;  // index of the column, -1 none
    };
    // The cases share one cursor and depend on their order: top 0, one on 1, bottom 2, back two 0,
    // absolute 1. The last one fails from any valid position, since 4 steps from 0, 1 or 2 pass
    // the last index 2.
    const Case cases[] = {
        {"top", [](View *v, int32_t) { return VI_MoveToTop(v); }, 0, 0},
        {"one on", [](View *v, int32_t n) { return VI_MoveRelative(v, n); }, 1, 1},
        {"bottom", [](View *v, int32_t) { return VI_MoveToBottom(v); }, 0, 2},
        {"back two", [](View *v, int32_t n) { return VI_MoveRelative(v, n); }, -2, 0},
        {"absolute", [](View *v, int32_t n) { return VI_MoveAbsolute(v, n); }, 1, 1},
        {"outside", [](View *v, int32_t n) { return VI_MoveAbsolute(v, n); }, 5, -1},
        {"past the end", [](View *v, int32_t n) { return VI_MoveRelative(v, n); }, 4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reports moveReports;
        ViewItem *item = c.move(view, c.argument);
        if (c.expected < 0) {
            EXPECT_EQ(item, nullptr);
            ASSERT_FALSE(moveReports.all().empty());
            EXPECT_EQ(moveReports.all().back().first, "AO_EVENT");
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->reference, columns[c.expected]);
        // A move returns the item with a reference, just as a search does.
        VI_DeleteItem(item);
    }
    VI_Delete(view);
    for (LocalColumn *column : columns)
        releaseRef(column);
}

TEST_F(ViewTest, WindowsOfTheViewReachEveryItem)
{
    LocalColumn *a = long_column("A", 100);
    LocalColumn *b = long_column("B", 20);
    View *view = VI_Create("w");
    Reports reports;
    // The view has no items to pass the window to, so the call fails: first the cause is reported,
    // then the event of the outer call.
    EXPECT_FALSE(VI_SetAccess(view, 1, 2));
    EXPECT_TRUE(reports.has("AO_NO_OBJECT", "Collection"));
    EXPECT_EQ(reports.all().back().first, "AO_EVENT");
    ASSERT_TRUE(VI_AddObject(view, a, 0, 0));
    ASSERT_TRUE(VI_AddObject(view, b, 0, 0));

    // The view's own fields only.
    ASSERT_TRUE(VI_SetFirstPoint(view, 4));
    ASSERT_TRUE(VI_SetNumberOfPoints(view, 9));
    EXPECT_EQ(view->firstPoint, 4);
    EXPECT_EQ(view->numberOfPoints, 9);
    ViewItem *itemA = VI_FindItem(view, a);
    ViewItem *itemB = VI_FindItem(view, b);
    // Setting the fields of the view one by one leaves the items alone; only VI_SetAccess below
    // passes a window on.
    EXPECT_EQ(itemA->firstPoint, 0);

    // Every item takes the window, each cut to its own column.
    ASSERT_TRUE(VI_SetAccess(view, 10, 30));
    EXPECT_EQ(view->firstPoint, 10);
    // The view keeps the 30 points as asked. The cut is made in each item: A has 100 values and
    // takes all 30, B has 20 and gets 20 - 10 = 10.
    EXPECT_EQ(view->numberOfPoints, 30);
    EXPECT_EQ(itemA->firstPoint, 10);
    EXPECT_EQ(itemA->numberOfPoints, 30);
    EXPECT_EQ(itemB->firstPoint, 10);
    EXPECT_EQ(itemB->numberOfPoints, 10);
    auto *copyB = static_cast<LocalColumn *>(itemB->value);
    ASSERT_TRUE(LC_Load(copyB));
    EXPECT_EQ(long_values(copyB), (std::vector<int32_t>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));

    // A first point past a column's values leaves its item empty, with a
    // report.
    ERR_Reset();
    ASSERT_TRUE(VI_SetAccess(view, 50, 5));
    EXPECT_TRUE(reports.has("AO_OUT_OF_RANGE", "First point 50 beyond the 20 values of local column B"));
    EXPECT_EQ(itemA->numberOfPoints, 5);
    // The item keeps the first point it was given, though it is beyond the column, and shows the
    // empty window through its 0 points.
    EXPECT_EQ(itemB->firstPoint, 50);
    EXPECT_EQ(itemB->numberOfPoints, 0);
    // The copy held ten values from the load before. Loading it again has to drop them, or the
    // empty window would still show old points.
    ASSERT_TRUE(LC_Load(copyB));
    EXPECT_TRUE(long_values(copyB).empty());
    VI_DeleteItem(itemA);
    VI_DeleteItem(itemB);
    VI_Delete(view);
    releaseRef(a);
    releaseRef(b);
}

// An item whose copy refuses the window stops the view's window there: the
// items before it took the window, those after it keep theirs, and the call
// fails.
TEST_F(ViewTest, WindowOfTheViewStopsAtAnItemThatRefusesIt)
{
    LocalColumn *columns[] = {long_column("A", 20), long_column("B", 20), long_column("C", 20)};
    View *view = VI_Create("stops");
    for (LocalColumn *column : columns)
        ASSERT_TRUE(VI_AddObject(view, column, 0, 5));
    ViewItem *items[3];
    for (int i = 0; i < 3; ++i)
        items[i] = VI_FindItem(view, columns[i]);
    // The middle item shows an object that takes no window.
    Sequence *refusing = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 1);
    // The item's own copy is kept aside and put back before anything is released. Otherwise the
    // item would give up the refusing sequence, which the test releases itself, and the copy would
    // be lost.
    void *copyB = items[1]->value;
    items[1]->value = refusing;
    Reports reports;
    EXPECT_FALSE(VI_SetAccessItem(items[1], 3, 4));
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back().first, "AO_EVENT");
    ERR_Reset();
    EXPECT_FALSE(VI_SetAccess(view, 2, 6));
    EXPECT_TRUE(reports.has("AO_WRONG_OBJECT", "expected: IE, LC or SM, input: 1017"));
    EXPECT_EQ(reports.all().back().first, "AO_EVENT");
    items[1]->value = copyB;
    // The failed call is not rolled back: the view has the new window although not every item took
    // it.
    EXPECT_EQ(view->firstPoint, 2);
    EXPECT_EQ(view->numberOfPoints, 6);
    // The middle item has the new window in its own fields although its object refused it; the
    // last one still has the 0 and 5 from when it was added.
    const int32_t expected[3][2] = {{2, 6}, {2, 6}, {0, 5}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->firstPoint, expected[i][0]);
        EXPECT_EQ(items[i]->numberOfPoints, expected[i][1]);
        auto *copy = static_cast<LocalColumn *>(items[i]->value);
        EXPECT_EQ(copy->firstPoint, i == 1 ? 0 : expected[i][0]) << "the refusing item's copy was not asked";
        VI_DeleteItem(items[i]);
    }
    releaseRef(refusing);
    VI_Delete(view);
    for (LocalColumn *column : columns)
        releaseRef(column);
}

// A view is destroyed when its items' objects hold the only references
// left: three items and one outside reference make a count of 7.
TEST_F(ViewTest, DeletingTheLastOutsideReferenceDestroysTheView)
{
    LocalColumn *columns[] = {long_column("A", 4), long_column("B", 4), long_column("C", 4)};
    View *view = VI_Create("three");
    // The test holds a reference on each copy, so the copies can still be looked at once the view
    // is gone.
    std::vector<LocalColumn *> copies;
    for (LocalColumn *column : columns) {
        ASSERT_TRUE(VI_AddObject(view, column, 0, 0));
        copies.push_back(copy_of(view, column));
    }
    EXPECT_EQ(view->header.refCount, 7);
    // This raises the count to 8, six of them from the items' objects. The first VI_Delete takes
    // it to 7 and must leave the view alive; the second removes the last outside reference.
    VI_IncreaseRef(view);
    VI_Delete(view);
    EXPECT_EQ(view->header.refCount, 7) << "two outside references: one left";
    // The view must not be read after this call, so the checks below turn to the columns and
    // copies, whose lists must no longer name it.
    EXPECT_TRUE(VI_Delete(view));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(COL_GetCount(columns[i]->views), 0);
        EXPECT_EQ(COL_GetCount(copies[i]->views), 0);
        // Only the test's reference remains on the copy.
        EXPECT_EQ(copies[i]->header.refCount, 1);
        releaseRef(copies[i]);
        releaseRef(columns[i]);
    }
}

// A change written through one view's copy reaches the reference column and
// the copy in every other view; a change of the reference column reaches
// the copy.
TEST_F(ViewTest, ChangesReachTheReferenceAndTheOtherViews)
{
    LocalColumn *column = long_column("shared", 8);
    View *first = VI_Create("first");
    View *second = VI_Create("second");
    ASSERT_TRUE(VI_AddObject(first, column, 0, 4));
    ASSERT_TRUE(VI_AddObject(second, column, 2, 4));
    LocalColumn *copy1 = copy_of(first, column);
    LocalColumn *copy2 = copy_of(second, column);
    ASSERT_TRUE(LC_Load(copy1));
    ASSERT_TRUE(LC_Load(copy2));

    // The change comes from copy1, so the column and copy2 now hold old values and are marked as
    // not loaded. Only the writer has the current ones.
    EXPECT_TRUE(VI_SetChanged(first, copy1));
    EXPECT_FALSE(LC_IsLoaded(column));
    EXPECT_FALSE(LC_IsLoaded(copy2));
    EXPECT_TRUE(LC_IsLoaded(copy1)) << "the written copy keeps its values";

    // The column needs values again before copy2 can load from it. The temporary vector lives
    // until the end of the statement, which covers the call that reads from it.
    ASSERT_TRUE(LC_SetValue(column, 8, std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}.data()));
    ASSERT_TRUE(LC_Load(copy2));
    EXPECT_TRUE(VI_SetChanged(second, column));
    EXPECT_FALSE(LC_IsLoaded(copy2));
    EXPECT_TRUE(LC_IsLoaded(column));
    // This change was passed to the second view with the column as its source, so it marks that
    // view's copy. The first view's copy is not reached.
    EXPECT_TRUE(LC_IsLoaded(copy1));

    // An object of none of the view's items: false, no report.
    LocalColumn *stranger = long_column("stranger", 2);
    ERR_Reset();
    EXPECT_FALSE(VI_SetChanged(first, stranger));
    EXPECT_FALSE(VI_SetChanged(first, nullptr));
    EXPECT_FALSE(ERR_isOccured());
    releaseRef(stranger);
    releaseRef(copy1);
    releaseRef(copy2);
    VI_Delete(first);
    VI_Delete(second);
    releaseRef(column);
}

// A copy of a view has the name and copies of the items, over the same
// reference objects with copies of their view copies; it takes no window
// and stands in no view list.
TEST_F(ViewTest, CopiesOfViewsAndItems)
{
    LocalColumn *a = long_column("A", 6);
    LocalColumn *b = long_column("B", 6);
    View *view = VI_Create("orig");
    ASSERT_TRUE(VI_AddObject(view, a, 1, 3));
    ASSERT_TRUE(VI_AddObject(view, b, 2, 2));
    // The window is set on the original so that the zeros checked in the copy show that it was
    // left out, and not that there was none.
    ASSERT_TRUE(VI_SetAccess(view, 1, 3));
    // The copy is made through the function pointer in the object's header, the way generic code
    // copies an object whose type it does not know. The header stands at the start of the view,
    // which the cast relies on.
    View *copy = static_cast<View *>(static_cast<ObjectHeader *>(static_cast<void *>(view))->copy(view));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, view);
    EXPECT_STREQ(VI_GetName(copy, TRUE), "orig");
    EXPECT_STREQ(GEN_GetFormat(copy->name), "%s = ");
    EXPECT_EQ(copy->firstPoint, 0);
    EXPECT_EQ(copy->numberOfPoints, 0);
    // The original is also counted by the lists of its items' objects. The copy stands in no list,
    // so the caller's reference is the only one.
    EXPECT_EQ(copy->header.refCount, 1);
    ASSERT_EQ(COL_GetCount(copy->items), 2);
    EXPECT_EQ(COL_GetCount(a->views), 1);
    for (LocalColumn *column : {a, b}) {
        ViewItem *original = VI_FindItem(view, column);
        // The search goes through the items of the view and not through the column's view list, so
        // it works for the copy as well.
        ViewItem *item = VI_FindItem(copy, column);
        ASSERT_NE(item, nullptr);
        EXPECT_NE(item, original);
        EXPECT_EQ(item->reference, column);
        EXPECT_NE(item->value, original->value);
        EXPECT_EQ(getObjType(item->value), OBJ_LOCALCOLUMN);
        EXPECT_EQ(item->firstPoint, 0);
        EXPECT_EQ(item->numberOfPoints, 0);
        VI_DeleteItem(item);
        VI_DeleteItem(original);
    }
    ERR_Reset();
    // With one reference and no list entries the copy goes at once. It must not try to leave lists
    // it never entered, and A must still list the original.
    EXPECT_TRUE(VI_Delete(copy));
    EXPECT_FALSE(ERR_isOccured()) << "the copy leaves no view list: " << last_report();
    EXPECT_EQ(COL_GetCount(a->views), 1);

    ViewItem *item = VI_FindItem(view, a);
    ViewItem *itemCopy = VI_CopyItem(item);
    ASSERT_NE(itemCopy, nullptr);
    EXPECT_EQ(itemCopy->reference, a);
    EXPECT_NE(itemCopy->value, item->value);
    // The count of the view copy is carried over, although the two items hold separate copies.
    EXPECT_EQ(LC_GetCount(static_cast<LocalColumn *>(itemCopy->value)),
              LC_GetCount(static_cast<LocalColumn *>(item->value)));
    // The original item is held by the view and by the search; none of that passes to the new
    // item, which belongs to the caller alone.
    EXPECT_EQ(itemCopy->header.refCount, 1);
    Reports reports;
    EXPECT_EQ(VI_CopyItem(nullptr), nullptr);
    EXPECT_TRUE(reports.has("AO_NO_OBJECT", "View item"));
    VI_DeleteItem(itemCopy);
    VI_DeleteItem(item);
    VI_Delete(view);
    releaseRef(a);
    releaseRef(b);
}

TEST_F(ViewTest, PrintsTraceTheViewAndItsItems)
{
    LocalColumn *column = long_column("speed", 2);
    View *view = VI_Create("printed");
    ASSERT_TRUE(VI_AddObject(view, column, 0, 0));
    {
        TraceCapture trace;
        EXPECT_TRUE(VI_Print(view));
        // The line comes from the name's format "%s = ", filled in with "printed".
        EXPECT_EQ(trace.count("printed = "), 1);
        EXPECT_EQ(trace.count("VI_PrintItem Reference :\n"), 1);
        EXPECT_EQ(trace.count(" Value :\n"), 1);
        // The name appears twice because the item prints its reference and then its value, and the
        // view copy has the name of its column.
        EXPECT_EQ(trace.count("LocalColumn Name = speed"), 2);
    }
    View *nameless = VI_Create(nullptr);
    Sequence *sequence = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 1);
    struct Case {
        ivbool (*print)(void *);
        void *object;
        const char *line;
        uint32_t code;  // 0: none
    };
    // A missing name makes the print return false and write a line, but no error code is expected
    // for it. For the item routine the view itself serves as the object of the wrong kind.
    const Case cases[] = {
        {[](void *o) { return VI_Print(static_cast<View *>(o)); }, nameless, "VI_Print: No VI name.\n", 0},
        {[](void *o) { return VI_Print(static_cast<View *>(o)); }, nullptr, "VI_Print: No Object.\n", AO_NO_OBJECT},
        {[](void *o) { return VI_Print(static_cast<View *>(o)); }, sequence, "VI_Print: Wrong Object Type.\n",
         AO_WRONG_OBJECT},
        {[](void *o) { return VI_PrintItem(static_cast<ViewItem *>(o)); }, nullptr, "VI_PrintItem: No Object.\n",
         AO_NO_OBJECT},
        {[](void *o) { return VI_PrintItem(static_cast<ViewItem *>(o)); }, view, "VI_PrintItem: Wrong Object Type.\n",
         AO_WRONG_OBJECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TraceCapture trace;
        ERR_Reset();
        EXPECT_FALSE(c.print(c.object));
        EXPECT_EQ(trace.count(c.line), 1);
        // For code 0 nothing is checked here; the trace line and the false result are the whole
        // test of that case.
        if (c.code) {
            EXPECT_EQ(last_report().code, c.code);
        }
    }
    releaseRef(sequence);
    VI_Delete(nameless);
    VI_Delete(view);
    releaseRef(column);
}

}  // namespace

}  // namespace view_test
