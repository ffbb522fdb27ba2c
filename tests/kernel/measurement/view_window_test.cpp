// Access windows of columns and submatrices, the view lists and view bits of
// both, the objects that view copies stand for, and a view column's values
// applied back to the column it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "measurement/columns.h"
#include "foundation/values/sequence_record.h"
#include "measurement/submatrix.h"
#include "measurement/view.h"
#include "ivrel_access_window.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_generic.h"
#include "ivrel_local_column.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_sequence.h"
#include "ivrel_sequence_representation.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "ivrel_thread.h"
#include "ivrel_view.h"
#include "ivrel_view_reference.h"
#include "reports.h"
#include "support/test_support.h"
#include "support/view_test_support.h"

namespace view_window_test {

namespace {

using namespace ivtest;

// An explicit, loaded column of the values.
LocalColumn *double_column(const char *name, const std::vector<double> &values)
{
    LocalColumn *column =
        LC_Create(name, DT_DOUBLE, static_cast<int32_t>(values.size()), values.empty() ? nullptr : values.data());
    LC_SetSequenceRepresentation(column, 0);
    return column;
}

std::vector<double> double_values(LocalColumn *column)
{
    const int32_t count = SEQ_GetCount(column->rawValues);
    const auto *values = static_cast<const double *>(count > 0 ? SEQ_GetValue(column->rawValues) : nullptr);
    return values ? std::vector<double>(values, values + count) : std::vector<double>{};
}

// A view holding one item over the reference object whose view copy is
// `copy` (both held by the item), registered in both objects' view lists.
// Made by hand, so that the walks over view lists can be shown for any kind
// of object.
View *view_over(void *reference, void *copy)
{
    View *view = VI_Create("by hand");
    LocalColumn *placeholder = LC_Create("placeholder", DT_LONG, 0, nullptr);
    ViewItem *item = VI_CreateItem(placeholder, 0);
    releaseRef(placeholder);
    releaseRef(item->reference);
    releaseRef(item->value);
    increaseRef(reference);
    increaseRef(copy);
    item->reference = reference;
    item->value = copy;
    view->items = COL_Create("viTableObj");
    COL_AppendObject(view->items, item, TRUE);
    VI_DeleteItem(item);
    for (void *object : {reference, copy}) {
        if (getObjType(object) == OBJ_SUBMAT)
            SM_AddView(static_cast<SubMat *>(object), view);
        else
            LC_AddView(static_cast<LocalColumn *>(object), view);
    }
    return view;
}

// The texts packed, each ended by its NUL.
std::string packed(std::initializer_list<const char *> texts)
{
    std::string bytes;
    for (const char *text : texts)
        bytes.append(text, strlen(text) + 1);
    return bytes;
}

std::vector<double> sequence_of(int32_t from, int32_t to)
{
    std::vector<double> values;
    for (int32_t v = from; v <= to; ++v)
        values.push_back(v);
    return values;
}

class ViewWindowTest : public KernelTest {
protected:
    void TearDown() override
    {
        DetachObjects(nullptr);
        SetDebugLevel(0);
    }
};

// ---- access windows ----------------------------------------------------------------------------

TEST_F(ViewWindowTest, WindowOfAColumnMovesItsValuesOutOrMakesRoom)
{
    struct Case {
        const char *what;
        int32_t rawCount;
        AccessWindow window;
        int32_t expectedRawCount;
        bool valuesKept;
        bool loaded;
    };
    const Case cases[] = {
        {"a window that moves", 100, {10, 20}, 100, true, false},
        {"more points than the raw values", 100, {0, 200}, 200, false, false},
        {"fewer points in place", 100, {0, 30}, 100, true, true},
        {"all points", 100, {0, 0}, 100, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *column = double_column("c", std::vector<double>(static_cast<size_t>(c.rawCount), 1.5));
        ASSERT_TRUE(LC_IsLoaded(column));
        AccessWindow window = c.window;
        EXPECT_TRUE(SetAccess(column, &window));
        EXPECT_EQ(LC_GetFirstPoint(column), c.window.firstPoint);
        EXPECT_EQ(column->numberOfPoints, c.window.numberOfPoints);
        EXPECT_EQ(LC_IsLoaded(column) != 0, c.loaded);
        EXPECT_EQ(SEQ_GetCount(column->rawValues), c.expectedRawCount);
        EXPECT_EQ(column->rawValues->values != nullptr, c.valuesKept);
        releaseRef(column);
    }
}

TEST_F(ViewWindowTest, NumberOfPointsZeroMeansTheRawCount)
{
    LocalColumn *column = double_column("n", std::vector<double>(37, 0.25));
    EXPECT_EQ(LC_GetNumberOfPoints(column), 37);
    AccessWindow window{5, 12};
    ASSERT_TRUE(SetAccess(column, &window));
    EXPECT_EQ(LC_GetNumberOfPoints(column), 12);
    EXPECT_EQ(LC_GetFirstPoint(column), 5);

    // Without a raw value sequence neither can be told.
    Sequence *raw = column->rawValues;
    column->rawValues = nullptr;
    Reports reports;
    EXPECT_EQ(LC_GetFirstPoint(column), 0);
    EXPECT_EQ(LC_GetNumberOfPoints(column), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {{"AO_NO_COLLECTION", "n"},
                                                                       {"AO_NO_COLLECTION", "n"}};
    EXPECT_EQ(reports.all(), expected);
    column->rawValues = raw;
    releaseRef(column);
}

TEST_F(ViewWindowTest, SubmatrixPassesItsWindowToEveryColumnAndOtherKindsRefuseIt)
{
    SubMat *submatrix = SM_Create(1, 0, "sm");
    LocalColumn *a = double_column("a", std::vector<double>(50, 1.0));
    LocalColumn *b = double_column("b", std::vector<double>(50, 2.0));
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, a, TRUE));
    ASSERT_TRUE(SM_AddLocalColumn(submatrix, b, TRUE));
    AccessWindow window{7, 60};
    EXPECT_TRUE(SetAccess(submatrix, &window));
    EXPECT_EQ(submatrix->firstPoint, 7);
    EXPECT_EQ(submatrix->numberOfPoints, 60);
    for (LocalColumn *column : {a, b}) {
        EXPECT_EQ(LC_GetFirstPoint(column), 7);
        EXPECT_EQ(LC_GetNumberOfPoints(column), 60);
        EXPECT_FALSE(LC_IsLoaded(column));
        EXPECT_EQ(SEQ_GetCount(column->rawValues), 60);
    }

    // A submatrix without column collection cannot take a window.
    Collection *columns = submatrix->columns;
    submatrix->columns = nullptr;
    {
        Reports reports;
        EXPECT_FALSE(SetAccess(submatrix, &window));
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].first, "AO_EVENT");
    }
    submatrix->columns = columns;

    // A view is no object with a window.
    View *view = VI_Create("v");
    {
        Reports reports;
        EXPECT_FALSE(SetAccess(view, &window));
        const auto all = reports.all();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].first, "AO_WRONG_OBJECT");
        EXPECT_EQ(all[0].second, "expected: IE, LC or SM, input: 1022");
        EXPECT_EQ(all[1].first, "AO_EVENT");
    }
    {
        Reports reports;
        EXPECT_FALSE(SetAccess(nullptr, &window));
        EXPECT_TRUE(reports.has("AO_NO_OBJECT", "Any"));
    }
    {
        // No window to take: the submatrix keeps its own.
        Reports reports;
        EXPECT_FALSE(SetAccess(submatrix, nullptr));
        EXPECT_TRUE(reports.has("AO_WRONG_ARGUMENTS", "SetAccess"));
        EXPECT_EQ(submatrix->firstPoint, 7);
    }
    VI_Delete(view);
    releaseRef(a);
    releaseRef(b);
    SM_Delete(submatrix);
}

// ---- view lists and view bits ------------------------------------------------------------------

// The view routines of either kind, so that one table of steps serves both.
struct ViewListOps {
    const char *kind;
    void *(*make)();
    void (*drop)(void *);
    ivbool (*add)(void *, void *);
    ivbool (*remove)(void *, void *);
    ObjectList *(*list)(void *);
    ivbool (*setIsView)(void *, int32_t);
    ivbool (*isView)(void *);
    Collection *(*views)(void *);
};

const ViewListOps kViewListOps[] = {
    {
        "local column",
        [] {
            return static_cast<void *>(double_column("col", {1.0, 2.0}));
        },
        [](void *o) { releaseRef(o); },
        [](void *o, void *v) { return LC_AddView(static_cast<LocalColumn *>(o), v); },
        [](void *o, void *v) { return LC_RemoveView(static_cast<LocalColumn *>(o), v); },
        [](void *o) { return LC_ListViews(static_cast<LocalColumn *>(o)); },
        [](void *o, int32_t f) { return LC_SetIsView(static_cast<LocalColumn *>(o), f); },
        [](void *o) { return LC_IsView(static_cast<LocalColumn *>(o)); },
        [](void *o) { return static_cast<LocalColumn *>(o)->views; },
    },
    {
        "submatrix",
        [] { return static_cast<void *>(SM_Create(3, 0, "col")); },
        [](void *o) { SM_Delete(static_cast<SubMat *>(o)); },
        [](void *o, void *v) { return SM_AddView(static_cast<SubMat *>(o), v); },
        [](void *o, void *v) { return SM_RemoveView(static_cast<SubMat *>(o), v); },
        [](void *o) { return SM_ListViews(static_cast<SubMat *>(o)); },
        [](void *o, int32_t f) { return SM_SetIsView(static_cast<SubMat *>(o), f); },
        [](void *o) { return SM_IsView(static_cast<SubMat *>(o)); },
        [](void *o) { return static_cast<SubMat *>(o)->views; },
    },
};

TEST_F(ViewWindowTest, ViewListsHoldTheirViewsAsTheViewsOwnReferences)
{
    for (const ViewListOps &ops : kViewListOps) {
        SCOPED_TRACE(ops.kind);
        void *object = ops.make();
        View *first = VI_Create("first");
        View *second = VI_Create("second");
        {
            // No list yet: nothing to list, and a removal names the owner.
            Reports reports;
            EXPECT_EQ(ops.list(object), nullptr);
            EXPECT_TRUE(reports.all().empty());
            EXPECT_FALSE(ops.remove(object, first));
            EXPECT_TRUE(reports.has("AO_NO_COLLECTION", "col"));
        }
        ASSERT_TRUE(ops.add(object, first));
        ASSERT_TRUE(ops.add(object, second));
        EXPECT_EQ(first->listed, 1);
        EXPECT_EQ(first->header.refCount, 2);

        ObjectList *views = ops.list(object);
        ASSERT_NE(views, nullptr);
        ASSERT_EQ(views->count, 2);
        EXPECT_EQ(views->objects[0], first);
        EXPECT_EQ(views->objects[1], second);
        // Each entry of the list carries a reference of the caller's.
        EXPECT_EQ(first->header.refCount, 3);
        ObjectListDelete(views);
        EXPECT_EQ(first->header.refCount, 2);

        // A view the object does not have: false without a report.
        View *absent = VI_Create("absent");
        ERR_Reset();
        EXPECT_FALSE(ops.remove(object, absent));
        EXPECT_FALSE(ERR_isOccured());
        VI_Delete(absent);

        EXPECT_TRUE(ops.remove(object, first));
        EXPECT_EQ(first->listed, 0);
        EXPECT_EQ(first->header.refCount, 1);
        EXPECT_EQ(COL_GetCount(ops.views(object)), 1);
        VI_Delete(first);

        // The caller's reference is the last outside one: taking the entry
        // out leaves the view to it.
        EXPECT_TRUE(ops.remove(object, second));
        EXPECT_EQ(second->header.refCount, 1);
        VI_Delete(second);
        EXPECT_EQ(COL_GetCount(ops.views(object)), 0);
        EXPECT_EQ(ops.list(object), nullptr);

        EXPECT_FALSE(ops.isView(object));
        EXPECT_TRUE(ops.setIsView(object, 3));
        EXPECT_TRUE(ops.isView(object));
        EXPECT_TRUE(ops.setIsView(object, 2));
        EXPECT_FALSE(ops.isView(object));
        ops.drop(object);
    }
}

TEST_F(ViewWindowTest, ObjectDestroyedWithAViewInItsListLeavesTheViewToItsHolder)
{
    for (const ViewListOps &ops : kViewListOps) {
        SCOPED_TRACE(ops.kind);
        void *object = ops.make();
        View *view = VI_Create("held");
        ASSERT_TRUE(ops.add(object, view));
        ops.drop(object);
        // The entry went with the object: the caller's reference is the
        // view's only one, and no longer counts as the list's.
        EXPECT_EQ(view->listed, 0);
        EXPECT_EQ(view->header.refCount, 1);
        VI_Delete(view);
    }
}

TEST_F(ViewWindowTest, ViewRoutinesReportMissingAndWrongObjects)
{
    Sequence *sequence = SEQ_Create(DT_LONG, 0, nullptr, nullptr, 10);
    SubMat *submatrix = SM_Create(1, 0, "sm");
    LocalColumn *column = double_column("c", {1.0});
    View *view = VI_Create("v");
    struct Case {
        const char *what;
        std::function<bool()> call;
        const char *code;
        const char *parameter;
    };
    const Case cases[] = {
        {"SM_AddView without view", [&] { return SM_AddView(submatrix, nullptr) != 0; }, "AO_NO_OBJECT", "View"},
        {"SM_AddView wrong view", [&] { return SM_AddView(submatrix, sequence) != 0; }, "AO_WRONG_OBJECT",
         "expected: VI, input: 1017"},
        {"SM_RemoveView without submatrix", [&] { return SM_RemoveView(nullptr, view) != 0; }, "AO_NO_OBJECT",
         "Submatrix"},
        {"SM_RemoveView wrong submatrix",
         [&] { return SM_RemoveView(reinterpret_cast<SubMat *>(sequence), view) != 0; }, "AO_WRONG_OBJECT",
         "Expected: SM, input: 1017"},
        {"SM_RemoveView wrong view", [&] { return SM_RemoveView(submatrix, sequence) != 0; }, "AO_WRONG_OBJECT",
         "Expected: VI, input: 1017"},
        {"SM_ListViews without submatrix", [&] { return SM_ListViews(nullptr) != nullptr; }, "AO_NO_OBJECT",
         "Submatrix"},
        {"LC_ListViews without column", [&] { return LC_ListViews(nullptr) != nullptr; }, "AO_NO_OBJECT",
         "Local column"},
        {"LC_AddView without column", [&] { return LC_AddView(nullptr, view) != 0; }, "AO_NO_OBJECT", "LocalColumn"},
        {"LC_AddView without view", [&] { return LC_AddView(column, nullptr) != 0; }, "AO_NO_OBJECT", "View"},
        {"LC_AddView wrong view", [&] { return LC_AddView(column, sequence) != 0; }, "AO_WRONG_OBJECT",
         "expected: VI, input: 1017"},
        {"LC_RemoveView without column", [&] { return LC_RemoveView(nullptr, view) != 0; }, "AO_NO_OBJECT",
         "Local column"},
        {"LC_RemoveView wrong column",
         [&] { return LC_RemoveView(reinterpret_cast<LocalColumn *>(sequence), view) != 0; }, "AO_WRONG_OBJECT",
         "Expected: LC, input: 1017"},
        {"LC_RemoveView without view", [&] { return LC_RemoveView(column, nullptr) != 0; }, "AO_NO_OBJECT", "View"},
        {"LC_RemoveView wrong view", [&] { return LC_RemoveView(column, sequence) != 0; }, "AO_WRONG_OBJECT",
         "Expected: VI, input: 1017"},
        {"SM_RemoveView without view", [&] { return SM_RemoveView(submatrix, nullptr) != 0; }, "AO_NO_OBJECT", "View"},
        {"SM_IsView without submatrix", [&] { return SM_IsView(nullptr) != 0; }, "AO_NO_OBJECT", "Submatrix"},
        {"LC_IsView without column", [&] { return LC_IsView(nullptr) != 0; }, "AO_NO_OBJECT", "Submatrix"},
        {"LC_GetViewReference without column", [&] { return LC_GetViewReference(nullptr) != nullptr; }, "AO_NO_OBJECT",
         "local column"},
        {"SM_GetViewReference without submatrix", [&] { return SM_GetViewReference(nullptr) != nullptr; },
         "AO_NO_OBJECT", "local column"},
        {"LC_GetFirstPoint wrong column", [&] { return LC_GetFirstPoint(reinterpret_cast<LocalColumn *>(view)) != 0; },
         "AO_WRONG_OBJECT", "expected: LC, input: 1022"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reports reports;
        EXPECT_FALSE(c.call());
        const auto all = reports.all();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].first, c.code);
        EXPECT_EQ(all[0].second, c.parameter);
    }
    VI_Delete(view);
    releaseRef(column);
    SM_Delete(submatrix);
    releaseRef(sequence);
}

// ---- the objects view copies stand for ----------------------------------------------------------

TEST_F(ViewWindowTest, ViewColumnFindsTheColumnItStandsFor)
{
    LocalColumn *source = double_column("speed", {1.0, 2.0, 3.0, 4.0});
    View *view = VI_Create("window");
    ASSERT_TRUE(VI_AddObject(view, source, 1, 2));
    ViewItem *item = VI_FindItem(view, source);
    auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
    VI_DeleteItem(item);

    ERR_Reset();
    LocalColumn *reference = LC_GetViewReference(copy);
    EXPECT_EQ(reference, source);
    releaseRef(reference);
    // The source is in the view too, but is no view copy.
    EXPECT_EQ(LC_GetViewReference(source), nullptr);
    LC_SetIsView(source, 1);
    EXPECT_EQ(LC_GetViewReference(source), nullptr);
    LC_SetIsView(source, 0);
    // A copy whose view bit is cleared stands for nothing.
    LC_SetIsView(copy, 0);
    EXPECT_EQ(LC_GetViewReference(copy), nullptr);
    EXPECT_FALSE(ERR_isOccured());
    LC_SetIsView(copy, 1);

    // The lookup that tells none from a failure: true with the column or
    // with none, the caller's reports as they were.
    struct Found {
        LocalColumn *column;
        LocalColumn *expected;
        int viewBit;
    };
    for (const Found &f : {Found{copy, source, 1}, Found{copy, nullptr, 0}, Found{source, nullptr, 1}}) {
        LC_SetIsView(f.column, f.viewBit);
        LocalColumn *found = source;
        EXPECT_TRUE(LC_FindViewReference(f.column, &found));
        EXPECT_EQ(found, f.expected);
        if (found)
            releaseRef(found);
        LC_SetIsView(f.column, f.column == copy ? 1 : 0);
    }
    EXPECT_FALSE(ERR_isOccured());
    ERR_Put(AO_NO_MEMORY, "view_window_test", "1", 1, "earlier");
    LocalColumn *found = nullptr;
    EXPECT_TRUE(LC_FindViewReference(copy, &found));
    EXPECT_EQ(found, source);
    releaseRef(found);
    EXPECT_TRUE(ERR_isOccured()) << "the caller's report stays";
    ERR_Reset();
    EXPECT_FALSE(LC_FindViewReference(copy, nullptr));
    EXPECT_FALSE(LC_FindViewReference(nullptr, &found));
    EXPECT_EQ(found, nullptr);
    ERR_Reset();

    // The second of two views holds the item of the copy.
    View *other = VI_Create("other");
    ASSERT_TRUE(LC_AddView(copy, other));
    // The copy's list holds "other" and then "window": a view without the
    // copy's item is passed over.
    ASSERT_TRUE(LC_RemoveView(copy, view));
    ASSERT_TRUE(LC_AddView(copy, view));
    reference = LC_GetViewReference(copy);
    EXPECT_EQ(reference, source);
    releaseRef(reference);

    ASSERT_TRUE(LC_RemoveView(copy, other));
    releaseRef(copy);
    VI_Delete(other);
    VI_Delete(view);
    releaseRef(source);
}

TEST_F(ViewWindowTest, ViewSubmatrixAndItsColumnsFindWhatTheyStandFor)
{
    SubMat *reference = SM_Create(7, 0, "sm");
    LocalColumn *a = double_column("a", {1.0, 2.0});
    LocalColumn *b = double_column("b", {3.0, 4.0});
    SM_AddLocalColumn(reference, a, TRUE);
    SM_AddLocalColumn(reference, b, TRUE);

    SubMat *copy = SM_Create(7, 0, "sm");
    SM_SetIsView(copy, 1);
    LocalColumn *copyB = LC_Create("b", DT_DOUBLE, 2, nullptr);
    LC_SetIsView(copyB, 1);
    SM_AddLocalColumn(copy, copyB, TRUE);
    View *view = view_over(reference, copy);

    SubMat *found = SM_GetViewReference(copy);
    EXPECT_EQ(found, reference);
    SM_Delete(found);
    EXPECT_EQ(SM_GetViewReference(reference), nullptr);

    // A column of the view submatrix has no views of its own: the column of
    // its name in the submatrix the view submatrix stands for.
    LocalColumn *column = LC_GetViewReference(copyB);
    EXPECT_EQ(column, b);
    releaseRef(column);
    // Without a namesake there is none.
    LC_SetName(copyB, "c");
    EXPECT_EQ(LC_GetViewReference(copyB), nullptr);

    // A view submatrix without views and without measurement instance
    // stands for nothing.
    SubMat *loose = SM_Create(8, 0, "loose");
    SM_SetIsView(loose, 1);
    EXPECT_EQ(SM_GetViewReference(loose), nullptr);
    SM_Delete(loose);

    // Out of both lists first: the view's own teardown need not know
    // submatrices.
    EXPECT_TRUE(SM_RemoveView(reference, view));
    EXPECT_TRUE(SM_RemoveView(copy, view));
    VI_Delete(view);
    releaseRef(copyB);
    SM_Delete(copy);
    releaseRef(a);
    releaseRef(b);
    SM_Delete(reference);
}

// ---- a view column loaded from its source ---------------------------------------------------------

// The view copy of the view's item over the object, with a reference.
LocalColumn *copy_in(View *view, void *object)
{
    ViewItem *item = VI_FindItem(view, object);
    if (!item)
        return nullptr;
    auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
    VI_DeleteItem(item);
    return copy;
}

// Byte strings packed: each a 32-bit length and its bytes.
std::string byte_strings(std::initializer_list<const char *> texts)
{
    std::string bytes;
    for (const char *text : texts) {
        const auto length = static_cast<uint32_t>(strlen(text));
        bytes.append(reinterpret_cast<const char *>(&length), sizeof length);
        bytes.append(text, length);
    }
    return bytes;
}

TEST_F(ViewWindowTest, ViewColumnTakesWholeValuesOfVaryingSizeAsFarAsTheSourceHoldsThem)
{
    struct Case {
        const char *what;
        DataType type;
        std::string source;    // packed
        int32_t claimedCount;  // the source's count, more than it holds when above
        int32_t first;
        int32_t points;        // 0: all from the first point on
        std::string expected;  // packed
        int32_t expectedCount;
        bool reported;
    };
    const Case cases[] = {
        {"texts, all from the first point", DT_STRING, packed({"a", "bb", "ccc", "dddd"}), 4, 1, 0,
         packed({"bb", "ccc", "dddd"}), 3, false},
        {"texts of a source that claims more than it holds", DT_STRING, packed({"a", "bb", "ccc", "dddd"}), 6, 2, 10,
         packed({"ccc", "dddd"}), 2, false},
        {"window past the texts the source holds", DT_STRING, packed({"a", "bb", "ccc", "dddd"}), 6, 5, 1, "", 0, true},
        {"byte strings", DT_BYTESTR, byte_strings({"a", "bb", "ccc"}), 3, 1, 5, byte_strings({"bb", "ccc"}), 2, false},
        {"external references", DT_EXTERNALREFERENCE, packed({"d1", "m1", "l1", "d2", "m2", "l2", "d3", "m3", "l3"}), 3,
         1, 1, packed({"d2", "m2", "l2"}), 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *source = LC_Create("source", c.type, 0, nullptr);
        LC_SetSequenceRepresentation(source, 0);
        void *buffer = malloc(c.source.size());
        memcpy(buffer, c.source.data(), c.source.size());
        ASSERT_TRUE(LC_SetValuePtr(source, static_cast<int32_t>(c.source.size()), buffer));
        View *view = VI_Create("window");
        ASSERT_TRUE(VI_AddObject(view, source, c.first, c.points));
        // The source's count as it claims it: its buffer holds fewer values
        // (a read past them is caught by the address sanitizer).
        source->rawValues->count = c.claimedCount;
        LocalColumn *copy = copy_in(view, source);
        ASSERT_NE(copy, nullptr);
        AccessWindow window{c.first, c.points};
        ASSERT_TRUE(SetAccess(copy, &window));
        Reports reports;
        EXPECT_TRUE(LC_Load(copy));
        EXPECT_EQ(SEQ_GetCount(copy->rawValues), c.expectedCount);
        const int32_t size = c.expectedCount > 0 ? SEQ_GetSize(copy->rawValues) : 0;
        const auto *bytes = static_cast<const char *>(c.expectedCount > 0 ? SEQ_GetValue(copy->rawValues) : nullptr);
        EXPECT_EQ(bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string(), c.expected);
        EXPECT_EQ(reports.has("AO_OUT_OF_RANGE", "First point " + std::to_string(c.first) +
                                                     " beyond the 4 values of the source of local column source"),
                  c.reported);
        releaseRef(copy);
        VI_Delete(view);
        releaseRef(source);
    }
}

TEST_F(ViewWindowTest, ViewColumnOfAWindowOfAllPointsTakesEveryPointFromItsFirstOn)
{
    LocalColumn *source = double_column("all", sequence_of(1, 10));
    View *view = VI_Create("all");
    ASSERT_TRUE(VI_AddObject(view, source, 3, 0));
    LocalColumn *copy = copy_in(view, source);
    ASSERT_TRUE(LC_Load(copy));
    EXPECT_EQ(double_values(copy), sequence_of(4, 10));
    EXPECT_EQ(LC_GetNumberOfPoints(copy), 7);
    releaseRef(copy);
    VI_Delete(view);
    releaseRef(source);
}

// A source whose representation nobody has asked for yet holds the code
// "undetermined": the view column's load has it determined and takes its
// window of the values it stands for (without a driver, a load that went on
// to ask one would fail).
TEST_F(ViewWindowTest, ViewColumnOfASourceOfUndeterminedRepresentationTakesItsWindow)
{
    struct Case {
        const char *what;
        std::vector<double> raw;
        int32_t implicit;
        int32_t points;  // the source's number of points, 0: its raw count
        std::vector<double> expected;
        int32_t representation;
    };
    const Case cases[] = {
        {"explicit", sequence_of(1, 6), 0, 0, {3, 4, 5}, 0},
        {"implicit linear: start 1, increment 2", {1, 2}, 1, 10, {5, 7, 9}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *source = LC_Create("source", DT_DOUBLE, static_cast<int32_t>(c.raw.size()), c.raw.data());
        LC_SetImplicit(source, c.implicit);
        ASSERT_EQ(source->sequenceRepresentation, -1);
        View *view = VI_Create("window");
        ASSERT_TRUE(VI_AddObject(view, source, 2, 3));
        if (c.points)
            source->numberOfPoints = c.points;  // the expansion count of a column in a view
        LocalColumn *copy = copy_in(view, source);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(LC_Load(copy));
        EXPECT_EQ(double_values(copy), c.expected);
        EXPECT_EQ(copy->implicit, 0);
        EXPECT_EQ(source->sequenceRepresentation, c.representation);
        releaseRef(copy);
        VI_Delete(view);
        releaseRef(source);
    }
}

// A source of a raw representation gives its raw values as they are, and
// the view column its own copy of the source's generation parameters in
// place of those it had.
TEST_F(ViewWindowTest, ViewColumnOfARawSourceTakesItsRawWindowAndItsParameters)
{
    const int32_t raw[] = {1, 2, 3, 4, 5, 6};
    const double parameters[] = {0.5, 2.0};
    for (int32_t representation : {4, 5, 8, 9, 10, 11}) {
        SCOPED_TRACE(testing::Message() << "representation " << representation);
        LocalColumn *source = LC_Create("raw", DT_LONG, 6, raw);
        ASSERT_TRUE(LC_SetSequenceRepresentation(source, representation));
        ASSERT_TRUE(LC_SetParaValue(source, 2, parameters));
        View *view = VI_Create("window");
        ASSERT_TRUE(VI_AddObject(view, source, 2, 3));
        LocalColumn *copy = copy_in(view, source);
        ASSERT_NE(copy, nullptr);
        const double other = 9.0;
        ASSERT_TRUE(LC_SetParaValue(copy, 1, &other));
        ASSERT_TRUE(LC_Load(copy));
        ASSERT_EQ(SEQ_GetCount(copy->rawValues), 3);
        EXPECT_EQ(SEQ_GetDataType(copy->rawValues), DT_LONG);
        const auto *values = static_cast<const int32_t *>(SEQ_GetValue(copy->rawValues));
        EXPECT_EQ(std::vector<int32_t>(values, values + 3), (std::vector<int32_t>{3, 4, 5}));
        ASSERT_NE(copy->parameters, nullptr);
        EXPECT_NE(copy->parameters, source->parameters);
        ASSERT_EQ(LC_GetParaCount(copy), 2);
        const auto *copied = static_cast<const double *>(LC_GetParaValue(copy));
        EXPECT_EQ(std::vector<double>(copied, copied + 2), std::vector<double>(parameters, parameters + 2));
        releaseRef(copy);
        VI_Delete(view);
        releaseRef(source);
    }
}

// ---- a view column applied to its column --------------------------------------------------------

TEST_F(ViewWindowTest, ApplyViewRemovesInsertsAndOverwritesTheWindow)
{
    struct Case {
        const char *what;
        std::vector<double> target;
        int32_t mode;
        int32_t first;
        int32_t points;
        std::vector<double> view;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"remove inside", sequence_of(1, 10), 1, 2, 3, {}, {1, 2, 6, 7, 8, 9, 10}},
        {"remove up to the end", sequence_of(1, 10), 1, 8, 5, {}, sequence_of(1, 8)},
        {"remove everything", sequence_of(1, 10), 1, 0, 10, {}, {}},
        {"remove past the end removes nothing", sequence_of(1, 10), 1, 12, 2, {}, sequence_of(1, 10)},
        {"insert", sequence_of(1, 5), 2, 1, 2, {7, 8}, {1, 7, 8, 2, 3, 4, 5}},
        {"insert at the end", sequence_of(1, 5), 2, 5, 2, {7, 8}, {1, 2, 3, 4, 5, 7, 8}},
        {"insert into an empty column", {}, 2, 0, 2, {7, 8}, {7, 8}},
        {"overwrite past the end", sequence_of(1, 5), 8, 4, 2, {7, 8}, {1, 2, 3, 4, 7, 8}},
        {"overwrite inside", sequence_of(1, 5), 8, 1, 2, {7, 8}, {1, 7, 8, 4, 5}},
        {"overwrite at the end", sequence_of(1, 5), 8, 5, 2, {7, 8}, {1, 2, 3, 4, 5, 7, 8}},
        // A window of more points than the view column holds: only those it
        // holds are written (a read past them is caught by the address
        // sanitizer).
        {"insert of a short view column", sequence_of(1, 5), 2, 2, 6, {7, 8}, {1, 2, 7, 8, 3, 4, 5}},
        {"overwrite of a short view column", sequence_of(1, 5), 8, 4, 9, {7, 8}, {1, 2, 3, 4, 7, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *target = double_column("target", c.target);
        if (c.target.empty())
            LC_SetLoaded(target, 1);
        LocalColumn *view = view_column(DT_DOUBLE, c.first, c.points, static_cast<int32_t>(c.view.size()),
                                        c.view.empty() ? nullptr : c.view.data());
        ERR_Reset();
        EXPECT_TRUE(LC_ApplyView(target, view, c.mode));
        EXPECT_FALSE(ERR_isOccured());
        EXPECT_EQ(double_values(target), c.expected);
        EXPECT_EQ(SEQ_GetCount(target->rawValues), static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(target->rawValues->values != nullptr, !c.expected.empty());
        releaseRef(view);
        releaseRef(target);
    }
}

// A column appended to a window at a time, between changes of other kinds:
// each append moves the bytes of its own points, and the column's buffer
// grows by a share of what it holds, so that the bytes moved over all
// appends stay a small multiple of the bytes appended (a copy of the whole
// column on every append makes them grow with the square of the appends).
// The column holds, counts and reports the values as merged one by one.
TEST_F(ViewWindowTest, AppendsThroughViewsMoveTheBytesOfTheirOwnPoints)
{
    LocalColumn *target = double_column("target", {});
    LC_SetLoaded(target, 1);
    std::vector<double> expected;
    const auto apply = [&](int32_t mode, int32_t first, int32_t points, const std::vector<double> &values) {
        LocalColumn *view = view_column(DT_DOUBLE, first, points, static_cast<int32_t>(values.size()),
                                        values.empty() ? nullptr : values.data());
        ERR_Reset();
        EXPECT_TRUE(LC_ApplyView(target, view, mode));
        EXPECT_FALSE(ERR_isOccured());
        releaseRef(view);
    };
    const uint64_t before = ivrel::seq::bytes_moved();
    constexpr int32_t kAppends = 400;
    constexpr int32_t kPoints = 10;
    for (int32_t round = 0; round < kAppends; ++round) {
        const std::vector<double> points = sequence_of(round * kPoints + 1, (round + 1) * kPoints);
        // An append is an overwrite or an insert at the end.
        apply(round % 2 ? 8 : 2, static_cast<int32_t>(expected.size()), kPoints, points);
        expected.insert(expected.end(), points.begin(), points.end());
    }
    const uint64_t moved = ivrel::seq::bytes_moved() - before;
    EXPECT_LE(moved, 4 * sizeof(double) * static_cast<uint64_t>(kAppends * kPoints));
    EXPECT_EQ(double_values(target), expected);
    EXPECT_EQ(LC_GetUsedMemory(target), static_cast<int64_t>(expected.size() * sizeof(double)));
    EXPECT_EQ(LC_IsLoaded(target), 1);

    // The last points removed, points overwritten inside and put in before
    // the end, then appends again: the room the buffer keeps holds no
    // stale value.
    apply(1, 3990, 20, {});
    expected.resize(3990);
    apply(8, 5, 2, {-1, -2});
    expected[5] = -1;
    expected[6] = -2;
    apply(2, 1, 1, {-3});
    expected.insert(expected.begin() + 1, -3);
    for (int32_t round = 0; round < 3; ++round) {
        const std::vector<double> points(25, 100.0 + round);
        apply(8, static_cast<int32_t>(expected.size()), 25, points);
        expected.insert(expected.end(), points.begin(), points.end());
    }
    EXPECT_EQ(double_values(target), expected);
    Sequence *copy = SEQ_Copy(target->rawValues);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(SEQ_GetCount(copy), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::memcmp(SEQ_GetValue(copy), expected.data(), expected.size() * sizeof(double)), 0);
    releaseRef(copy);
    // Values given anew replace the grown buffer.
    ASSERT_TRUE(LC_SetValue(target, 2, expected.data()));
    apply(8, 2, 1, {7});
    EXPECT_EQ(double_values(target), (std::vector<double>{expected[0], expected[1], 7}));
    releaseRef(target);
}

TEST_F(ViewWindowTest, ApplyViewMergesTextsTextByText)
{
    const char targetTexts[] = "a\0bb\0ccc\0dddd";
    const char viewTexts[] = "x\0yy";
    struct Case {
        DataType type;
        int32_t mode;
        int32_t first;
        int32_t points;
        std::string expected;  // packed
    };
    const Case cases[] = {
        {DT_STRING, 2, 1, 2, packed({"a", "x", "yy", "bb", "ccc", "dddd"})},
        {DT_STRING, 1, 1, 2, packed({"a", "dddd"})},
        {DT_STRING, 8, 3, 2, packed({"a", "bb", "ccc", "x", "yy"})},
        // The window asks for more texts than the view column holds.
        {DT_DATE, 8, 0, 5, packed({"x", "yy", "ccc", "dddd"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        LocalColumn *target = LC_Create("target", c.type, 4, targetTexts);
        LC_SetSequenceRepresentation(target, 0);
        LocalColumn *view = view_column(c.type, c.first, c.points, 2, viewTexts);
        EXPECT_TRUE(LC_ApplyView(target, view, c.mode));
        const int32_t size = SEQ_GetSize(target->rawValues);
        ASSERT_EQ(size, static_cast<int32_t>(c.expected.size()));
        EXPECT_EQ(std::string(static_cast<const char *>(SEQ_GetValue(target->rawValues)), static_cast<size_t>(size)),
                  c.expected);
        EXPECT_EQ(SEQ_GetCount(target->rawValues), StringSequenceSizeToCount(c.expected.data(), size));
        releaseRef(view);
        releaseRef(target);
    }
}

TEST_F(ViewWindowTest, ApplyViewCopiesElementsOfEveryBlockTypeWhole)
{
    // Three target elements whose bytes are 1, 2 and 3, one view element of
    // bytes 9, inserted at point 1.
    const DataType types[] = {DT_SHORT, DT_FLOAT, DT_BYTE, DT_LONG, DT_DOUBLE, DT_COMPLEX, DT_DCOMPLEX};
    for (DataType type : types) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        const int32_t size = GEN_TypeToSize(type, nullptr);
        ASSERT_GT(size, 0);
        std::vector<unsigned char> target;
        for (unsigned char b : {1, 2, 3})
            target.insert(target.end(), static_cast<size_t>(size), b);
        const std::vector<unsigned char> viewBytes(static_cast<size_t>(size), 9);
        LocalColumn *column = LC_Create("target", type, 3, target.data());
        LC_SetSequenceRepresentation(column, 0);
        LocalColumn *view = view_column(type, 1, 1, 1, viewBytes.data());
        ASSERT_TRUE(LC_ApplyView(column, view, 2));
        std::vector<unsigned char> expected;
        for (unsigned char b : {1, 9, 2, 3})
            expected.insert(expected.end(), static_cast<size_t>(size), b);
        ASSERT_EQ(SEQ_GetCount(column->rawValues), 4);
        const auto *bytes = static_cast<const unsigned char *>(SEQ_GetValue(column->rawValues));
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + expected.size()), expected);
        releaseRef(view);
        releaseRef(column);
    }
}

TEST_F(ViewWindowTest, ApplyViewThatCannotMergeLeavesTheTargetUnchanged)
{
    struct Case {
        const char *what;
        DataType targetType;
        DataType viewType;
        int32_t mode;
        int32_t first;
        std::vector<std::pair<std::string, std::string>> reports;
    };
    const Case cases[] = {
        {"mode 4", DT_LONG, DT_LONG, 4, 1, {{"AO_UNSUPPORTED_MODE", "mode = 4"}}},
        {"another type",
         DT_LONG,
         DT_SHORT,
         2,
         1,
         {{"AO_INVALID_DATATYPE", "different datatype, lcObj = 6 viLCObj = 2"}}},
        {"64-bit integers",
         DT_LONGLONG,
         DT_LONGLONG,
         8,
         1,
         {{"AO_NOT_IMPLEMENTED", "Datatype DT_LONGLONG for update values of localcolumn"}}},
        {"booleans",
         DT_BOOLEAN,
         DT_BOOLEAN,
         2,
         1,
         {{"AO_NOT_IMPLEMENTED", "Datatype DT_BOOLEAN for update values of localcolumn"}}},
        {"insert past the end",
         DT_LONG,
         DT_LONG,
         2,
         5,
         {{"AO_OUT_OF_RANGE", "First point 5 beyond the 4 values of local column target"}}},
        {"overwrite past the end",
         DT_LONG,
         DT_LONG,
         8,
         6,
         {{"AO_OUT_OF_RANGE", "First point 6 beyond the 4 values of local column target"}}},
        {"negative first point",
         DT_LONG,
         DT_LONG,
         1,
         -1,
         {{"AO_OUT_OF_RANGE", "First point -1 beyond the 4 values of local column target"}}},
    };
    const unsigned char bytes[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalColumn *target = LC_Create("target", c.targetType, 4, bytes);
        LC_SetSequenceRepresentation(target, 0);
        LocalColumn *view = view_column(c.viewType, c.first, 2, 2, bytes + 4);
        const int32_t size = SEQ_GetSize(target->rawValues);
        const void *before = target->rawValues->values;
        Reports reports;
        EXPECT_FALSE(LC_ApplyView(target, view, c.mode));
        EXPECT_EQ(reports.all(), c.reports);
        EXPECT_EQ(target->rawValues->values, before);
        EXPECT_EQ(SEQ_GetCount(target->rawValues), 4);
        EXPECT_EQ(std::memcmp(SEQ_GetValue(target->rawValues), bytes, static_cast<size_t>(size)), 0);
        releaseRef(view);
        releaseRef(target);
    }
}

TEST_F(ViewWindowTest, ApplyViewNeedsTheValuesOfBothColumns)
{
    const int32_t values[] = {1, 2, 3};
    LocalColumn *view = view_column(DT_LONG, 0, 2, 2, values);

    // An implicit target has nothing to merge.
    LocalColumn *implicit = LC_Create("implicit", DT_LONG, 3, values);
    LC_SetSequenceRepresentation(implicit, 2);
    ASSERT_NE(implicit->implicit, 0);
    ERR_Reset();
    EXPECT_TRUE(LC_ApplyView(implicit, view, 8));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(std::memcmp(SEQ_GetValue(implicit->rawValues), values, sizeof values), 0);
    releaseRef(implicit);

    // A target with a count but without values that cannot be loaded is not
    // merged around its missing values.
    LocalColumn *unloaded = LC_Create("unloaded", DT_LONG, 3, nullptr);
    LC_SetSequenceRepresentation(unloaded, 0);
    {
        Reports reports;
        EXPECT_FALSE(LC_ApplyView(unloaded, view, 1));
        ASSERT_FALSE(reports.all().empty());
        EXPECT_EQ(reports.all().back().first, "AO_EVENT");
        EXPECT_EQ(SEQ_GetCount(unloaded->rawValues), 3);
        EXPECT_EQ(unloaded->rawValues->values, nullptr);
    }
    releaseRef(unloaded);

    // An insert or an overwrite finds no view values: a view column of
    // points without values, and one without any point.
    LocalColumn *target = LC_Create("target", DT_LONG, 3, values);
    LC_SetSequenceRepresentation(target, 0);
    LocalColumn *empty = view_column(DT_LONG, 0, 2, 2, nullptr);
    LocalColumn *pointless = view_column(DT_LONG, 0, 0, 0, nullptr);
    for (LocalColumn *without : {empty, pointless}) {
        for (int32_t mode : {2, 8}) {
            SCOPED_TRACE(testing::Message() << without->numberOfPoints << " points, mode " << mode);
            Reports reports;
            EXPECT_FALSE(LC_ApplyView(target, without, mode));
            ASSERT_FALSE(reports.all().empty());
            EXPECT_EQ(reports.all().back().first, "AO_EVENT");
            EXPECT_EQ(SEQ_GetCount(target->rawValues), 3);
            EXPECT_EQ(std::memcmp(SEQ_GetValue(target->rawValues), values, sizeof values), 0);
        }
    }
    releaseRef(pointless);
    // ...which a removal does not need.
    EXPECT_TRUE(LC_ApplyView(target, empty, 1));
    EXPECT_EQ(SEQ_GetCount(target->rawValues), 1);
    EXPECT_EQ(*static_cast<const int32_t *>(SEQ_GetValue(target->rawValues)), 3);
    releaseRef(empty);

    {
        Reports reports;
        EXPECT_FALSE(LC_ApplyView(nullptr, view, 1));
        EXPECT_FALSE(LC_ApplyView(target, reinterpret_cast<LocalColumn *>(target->rawValues), 1));
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"AO_NO_OBJECT", "LocalColumn"}, {"AO_WRONG_OBJECT", "expected: lc, input: 1017"}};
        EXPECT_EQ(reports.all(), expected);
    }
    releaseRef(target);
    releaseRef(view);
}

TEST_F(ViewWindowTest, ViewColumnChangedThroughAViewIsAppliedToItsSource)
{
    LocalColumn *source = double_column("speed", sequence_of(1, 6));
    View *view = VI_Create("edit");
    ASSERT_TRUE(VI_AddObject(view, source, 2, 3));
    ViewItem *item = VI_FindItem(view, source);
    auto *copy = static_cast<LocalColumn *>(VI_GetValueObj(item));
    VI_DeleteItem(item);
    ASSERT_TRUE(LC_Load(copy));
    ASSERT_EQ(double_values(copy), (std::vector<double>{3, 4, 5}));
    const double changed = 40.0;
    ASSERT_TRUE(LC_SetElement(copy, 1, &changed));
    LocalColumn *reference = LC_GetViewReference(copy);
    ASSERT_EQ(reference, source);
    EXPECT_TRUE(LC_ApplyView(reference, copy, 8));
    EXPECT_EQ(double_values(source), (std::vector<double>{1, 2, 3, 40, 5, 6}));
    EXPECT_TRUE(LC_ApplyView(reference, copy, 1));
    EXPECT_EQ(double_values(source), (std::vector<double>{1, 2, 6}));
    releaseRef(reference);
    releaseRef(copy);
    VI_Delete(view);
    releaseRef(source);
}

}  // namespace

}  // namespace view_window_test
