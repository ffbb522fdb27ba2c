// Value matrices: their cell structure, index checks, values shared or
// copied, ranges, copies, read-only matrices, printing and references.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/growable_array_work.h"
#include "objects/kind_ops.h"
#include "foundation/threads/thread_internal.h"
#include "measurement/value_matrix.h"
#include "ivrel_collection.h"
#include "ivrel_datatypes.h"
#include "ivrel_error.h"
#include "ivrel_error_codes.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_sequence.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_value_matrix.h"
#include "ivrel_variable.h"
#include "reports.h"
#include "support/test_support.h"

namespace value_matrix_test {

namespace {

using namespace ivtest;

// A value object that counts the references given to it and taken back; it
// may have a copy operation or not.
struct Counted {
    // The header has to stay the first member, because the kernel gets this object as a plain
    // pointer and reads its kind, operations and count from the start.
    ObjectHeader header;
    int increases = 0;
    int releases = 0;
};

// Stands in for a destructor but frees nothing: the probe is a local variable of the test, so its
// counters can still be read after the matrix has given back its references.
ivbool counted_delete(void *object)
{
    auto *c = static_cast<Counted *>(object);
    ++c->releases;
    --c->header.refCount;
    return TRUE;
}
ivbool counted_increase(void *object)
{
    auto *c = static_cast<Counted *>(object);
    ++c->increases;
    ++c->header.refCount;
    return TRUE;
}

// The count starts at 1 for the test's own reference, so a probe that every cell has given back
// reads 1 again. With no copy operation set, the object can be shared but not copied.
Counted counted() { return Counted{{OBJ_BLOB, nullptr, counted_delete, nullptr, counted_increase, 1}}; }

// Looks at the count without taking a reference, so the number read is not changed by the reading.
// The pointer must not be null.
int32_t count_of(void *generic) { return static_cast<GenericObjectHeader *>(generic)->refCount; }

// The address passed is that of a parameter, so the generic must keep a number of its own. The
// result carries one reference, which the caller has to release.
Generic *long_value(int32_t value) { return GEN_Create(DT_LONG, &value, nullptr); }

// An index list starts with the number of indices, followed by zero-based positions: {2, 1, 2} is
// row 1, column 2. The result -1 means a refused index or a cell without a value, so tests do not
// store -1. The cell must hold a DT_LONG, since the bytes are read as such.
int32_t long_at(ValMat *matrix, std::vector<int32_t> index)
{
    const void *value = VM_GetValue(matrix, index.data());
    return value ? *static_cast<const int32_t *>(value) : -1;
}

// A matrix of the dimensions whose cell i (in row-major order) holds the
// DT_LONG value i.
ValMat *numbered(const char *name, std::vector<int32_t> dims)
{
    ValMat *matrix = VM_Create(name, dims.data());
    if (!matrix)
        return nullptr;
    const int32_t n = dims[0];
    // One entry more than there are dimensions, because entry 0 carries the count. All positions
    // start at 0, the first cell.
    std::vector<int32_t> index(static_cast<size_t>(n) + 1, 0);
    index[0] = n;
    for (int32_t cell = 0;; ++cell) {
        Generic *value = long_value(cell);
        // The cell takes its own reference because the value is shared. After the release below,
        // that reference is the only one left, and tests that check counts rely on this.
        VM_SetObject(matrix, index.data(), value, TRUE);
        releaseRef(value);
        int32_t k = n;
        // Counts up like an odometer, last position fastest. With dims {2, 2, 3}, {2, 0, 2}
        // becomes 3 in its last place, which equals the size, so it goes back to 0 and the row is
        // raised: {2, 1, 0}, cell 3. The test k >= 1 comes first so that the count in entry 0 is
        // not raised.
        while (k >= 1 && ++index[static_cast<size_t>(k)] == dims[static_cast<size_t>(k)])
            index[static_cast<size_t>(k--)] = 0;
        // k falls to 0 only when each position has wrapped, which happens after the last cell;
        // this is the loop's only way out. A size of 0 would never be matched by the raised
        // position, but VM_Create returns null for such a shape.
        if (k < 1)
            return matrix;
    }
}

// The names of the collection's elements, depth first: a collection's name
// before its own elements.
void names_below(Collection *level, std::vector<std::string> &names)
{
    // The recursion goes one level down per dimension, so its depth is the number of dimensions of
    // the matrix.
    const int32_t count = COL_GetCount(level);
    for (int32_t i = 0; i < count; ++i) {
        void *element = COL_MoveAbsolute(level, i);
        // What is not a collection is taken to be a variable without a check, which holds for a
        // matrix tree: collections on the upper levels and variables as the cells.
        if (getObjType(element) == OBJ_COLLECTION) {
            names.emplace_back(COL_GetName(static_cast<Collection *>(element), TRUE));
            names_below(static_cast<Collection *>(element), names);
        } else {
            names.emplace_back(VAR_GetName(static_cast<Variable *>(element), TRUE));
        }
        // COL_MoveAbsolute hands out a reference with the element. It is given back only after the
        // recursion, which still works on the element.
        releaseRef(element);
    }
}

// The root's own name is not in the list, as the walk starts with the root's elements. Tests check
// that name separately.
std::vector<std::string> cell_names(ValMat *matrix)
{
    std::vector<std::string> names;
    names_below(matrix->root, names);
    return names;
}

class ValueMatrixTest : public KernelTest {
protected:
    // gtest runs this after each test body, also when a failed ASSERT has ended the body early.
    void TearDown() override { DetachObjects(nullptr); }
};

// A name is the parent's name plus the element's own index. Upper levels end in a comma and a
// space, ready for the next index, while cells end in the bare number. For {2, 2, 3} the root
// holds "0, " and "1, ", each with three cells, so the list has 2 + 6 = 8 names.
TEST_F(ValueMatrixTest, CellsAreNamedByTheirIndexPath)
{
    struct Case {
        std::vector<int32_t> dims;
        std::vector<std::string> names;
    };
    // With one dimension the cells hang directly below the root and no inner collection appears.
    // The case with 12 columns shows that cells follow the numeric order, with 10 after 9 and not
    // after 1.
    const Case cases[] = {
        {{1, 3}, {"0", "1", "2"}},
        {{2, 2, 3}, {"0, ", "0, 0", "0, 1", "0, 2", "1, ", "1, 0", "1, 1", "1, 2"}},
        {{3, 2, 1, 2}, {"0, ", "0, 0, ", "0, 0, 0", "0, 0, 1", "1, ", "1, 0, ", "1, 0, 0", "1, 0, 1"}},
        {{2, 1, 12},
         {"0, ", "0, 0", "0, 1", "0, 2", "0, 3", "0, 4", "0, 5", "0, 6", "0, 7", "0, 8", "0, 9", "0, 10", "0, 11"}},
    };
    for (const Case &c : cases) {
        ValMat *matrix = VM_Create("M", c.dims.data());
        ASSERT_NE(matrix, nullptr);
        EXPECT_STREQ(COL_GetName(matrix->root, TRUE), "valueMatrix");
        // The number shown on a failure is the length of the dims list, which is one more than the
        // number of dimensions.
        EXPECT_EQ(cell_names(matrix), c.names) << c.dims.size();
        for (int32_t k = 1; k <= c.dims[0]; ++k)
            EXPECT_EQ(VM_GetDimension(matrix, k), c.dims[static_cast<size_t>(k)]);
        VM_Delete(matrix);
    }
}

TEST_F(ValueMatrixTest, BuildingTheCellsMovesNoSlot)
{
    // Each collection is given room for all its elements at once: the
    // build costs the same per cell at any size.
    const int32_t points = heavy_size(200000, 20000);
    const int32_t dims[] = {2, 3, points};
    // The counter is read before and after the build and only the two readings are compared, so
    // slots moved by earlier work do not matter.
    const uint64_t before = ivrel::arr_slots_moved();
    ValMat *matrix = VM_Create(nullptr, dims);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(ivrel::arr_slots_moved(), before);

    // The last cell of the last row: positions are zero-based, so the row is 3 - 1 and the column
    // points - 1. Reaching it shows that the room given at once was also filled to its end.
    const int32_t last[] = {2, 2, points - 1};
    Generic *value = long_value(7);
    EXPECT_TRUE(VM_SetObject(matrix, last, value, TRUE));
    releaseRef(value);
    EXPECT_EQ(long_at(matrix, {2, 2, points - 1}), 7);
    VM_Delete(matrix);
}

// Dimension numbers start at 1, unlike cell positions. The max in the report is the first number
// refused: two dimensions allow 1 and 2, so asking for 3 gives "index 3 max 3". A matrix without a
// shape gives 0 and no report, so 0 alone does not tell a caller that something failed.
TEST_F(ValueMatrixTest, DimensionsAreReadByOneBasedNumber)
{
    const int32_t dims[] = {2, 2, 3};
    ValMat *matrix = VM_Create("M", dims);
    ValMat *unshaped = VM_Create("U", nullptr);
    struct Case {
        ValMat *matrix;
        int32_t k;
        int32_t size;
        const char *report;  // AO_OUT_OF_RANGE's parameter, none for no report
    };
    const Case cases[] = {
        {matrix, 1, 2, nullptr},         {matrix, 2, 3, nullptr},           {matrix, 3, 0, "index 3 max 3"},
        {matrix, 0, 0, "index 0 max 3"}, {matrix, -1, 0, "index -1 max 3"}, {unshaped, 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        // Cleared for each case, or the report of an earlier case would make the check for no
        // error fail.
        ERR_Reset();
        EXPECT_EQ(VM_GetDimension(c.matrix, c.k), c.size) << c.k;
        if (c.report)
            EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, c.report})) << c.k;
        else
            EXPECT_FALSE(ERR_isOccured()) << c.k;
    }
    VM_Delete(matrix);
    VM_Delete(unshaped);
}

TEST_F(ValueMatrixTest, AShapeIsGivenOnce)
{
    const int32_t dims[] = {2, 2, 3};
    ValMat *matrix = numbered("M", {2, 2, 3});
    const std::vector<std::string> before = cell_names(matrix);

    ERR_Reset();
    const int32_t other[] = {1, 4};
    EXPECT_FALSE(VM_SetDimension(matrix, other));
    EXPECT_EQ(last_report(), (Reported{AO_DIM_ALREADY_SET, "M"}));
    // Even the shape the matrix already has is refused: what counts is that a shape is set, not
    // whether the new one differs.
    EXPECT_FALSE(VM_SetDimension(matrix, dims));
    EXPECT_EQ(cell_names(matrix), before);
    // Row 1, column 2 is cell 1 * 3 + 2 = 5 of the numbering, so the values have survived both
    // refusals.
    EXPECT_EQ(long_at(matrix, {2, 1, 2}), 5);
    EXPECT_EQ(VM_GetDimension(matrix, 1), 2);
    VM_Delete(matrix);

    // A matrix without its root collection has nowhere to put cells: it is
    // refused before anything is stored, and it prints as having none.
    ValMat *rootless = VM_Create("R", nullptr);
    // The root is only set aside. It goes back into the matrix before VM_Delete, so that the
    // collection is released together with its owner.
    Collection *root = rootless->root;
    rootless->root = nullptr;
    ERR_Reset();
    EXPECT_FALSE(VM_SetDimension(rootless, dims));
    EXPECT_EQ(last_report(), (Reported{AO_NO_MATRIX, "R"}));
    // Still null, which shows that the root is checked before the dimensions are recorded;
    // otherwise the matrix would count as shaped without having cells.
    EXPECT_EQ(rootless->dimensions, nullptr);
    EXPECT_EQ(VM_GetDimension(rootless, 1), 0);
    {
        TraceCapture trace;
        EXPECT_TRUE(VM_Print(rootless));
        ASSERT_FALSE(trace.calls().empty());
        EXPECT_EQ(trace.calls()[0], "Value matrix: R\nNo dimension\nNo value matrix.\n\n");
    }
    rootless->root = root;
    VM_Delete(rootless);
}

TEST_F(ValueMatrixTest, RefusedShapesLeaveTheMatrixWithoutOne)
{
    struct Case {
        const char *what;
        std::vector<int32_t> dims;
        const char *report;
    };
    // One entry for the count and 257 sizes. Each size is 1, so the number of cells stays at 1 and
    // only the number of dimensions can be the reason for the refusal.
    std::vector<int32_t> deep(258, 1);
    deep[0] = 257;
    // The cell limit applies to the product. 65536 * 65536 is 2^32, which would wrap to 0 in 32
    // bits, and 2 * 1024 * 1024 * 1024 is 2^31 = 2147483648, just one above the limit, although
    // each size alone is small.
    const Case cases[] = {
        {"no count", {0}, "dimensions 0 max 256"},
        {"negative count", {-2, 1, 1}, "dimensions -2 max 256"},
        {"too many dimensions", deep, "dimensions 257 max 256"},
        {"more cells than 32 bits count", {2, 65536, 65536}, "cells max 2147483647"},
        {"more cells over many dimensions", {4, 2, 1024, 1024, 1024}, "cells max 2147483647"},
    };
    for (const Case &c : cases) {
        Reports reports;
        ValMat *matrix = VM_Create("M", nullptr);
        EXPECT_FALSE(VM_SetDimension(matrix, const_cast<int32_t *>(c.dims.data()))) << c.what;
        EXPECT_TRUE(reports.has("AO_OUT_OF_RANGE", c.report)) << c.what;
        // The refusal comes before any cell is built, so the root is still empty and the matrix
        // can take another shape afterwards.
        EXPECT_EQ(COL_GetCount(matrix->root), 0) << c.what;
        // Still free for a shape of its own.
        const int32_t dims[] = {1, 2};
        EXPECT_TRUE(VM_SetDimension(matrix, dims)) << c.what;
        EXPECT_EQ(VM_GetDimension(matrix, 1), 2) << c.what;
        VM_Delete(matrix);
        // VM_Create gives nothing for such a shape.
        EXPECT_EQ(VM_Create("M", c.dims.data()), nullptr) << c.what;
    }
    ERR_Reset();
    ValMat *matrix = VM_Create("M", nullptr);
    EXPECT_FALSE(VM_SetDimension(matrix, nullptr));
    EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, "no index or dimension"}));
    VM_Delete(matrix);
}

// A size of 0 is treated differently from the refused shapes above: the dimensions are recorded
// first and the build then fails at the empty one. The matrix therefore counts as shaped, reports
// its sizes and takes no second shape.
TEST_F(ValueMatrixTest, AnEmptyDimensionFailsTheBuildButStaysRecorded)
{
    ValMat *matrix = VM_Create("M", nullptr);
    const int32_t dims[] = {3, 2, 0, 3};
    ERR_Reset();
    EXPECT_FALSE(VM_SetDimension(matrix, dims));
    EXPECT_EQ(last_report(), (Reported{AO_OUT_OF_RANGE, "Dimension 2: 0"}));
    EXPECT_EQ(VM_GetDimension(matrix, 1), 2);
    EXPECT_EQ(VM_GetDimension(matrix, 2), 0);
    EXPECT_EQ(VM_GetDimension(matrix, 3), 3);
    const int32_t again[] = {1, 2};
    EXPECT_FALSE(VM_SetDimension(matrix, again));
    EXPECT_EQ(last_report(), (Reported{AO_DIM_ALREADY_SET, "M"}));
    Reports reports;
    // With a size of 0 no position is below the limit, so even index 0 is refused and no cell of
    // this matrix can be reached.
    const int32_t index[] = {3, 0, 0, 0};
    EXPECT_FALSE(VM_SetObject(matrix, index, nullptr, TRUE));
    EXPECT_TRUE(reports.has("AO_OUT_OF_RANGE", "index 0 max 0"));
    VM_Delete(matrix);

    // A matrix whose creation cannot build its cells is not made.
    {
        Reports creation;
        EXPECT_EQ(VM_Create("M", dims), nullptr);
        EXPECT_TRUE(creation.has("AO_OUT_OF_RANGE", "Dimension 2: 0"));
        // The report with the cause comes first; the closing AO_EVENT is added by the caller
        // further out as the failure passes through it.
        EXPECT_EQ(creation.all().back().first, "AO_EVENT");
    }
}

TEST_F(ValueMatrixTest, IndexCheckReportsEveryOffender)
{
    ValMat *matrix = numbered("M", {2, 2, 3});
    ValMat *unshaped = VM_Create("U", nullptr);
    ValMat *rootless = VM_Create("R", nullptr);
    const int32_t dims[] = {2, 2, 3};
    // The dimensions are put in by hand so that the index passes the dimension checks and the
    // absent root is what gets reported. The test does not free this block itself; it leaves it to
    // VM_Delete at the end.
    rootless->dimensions = static_cast<int32_t *>(std::malloc(sizeof dims));
    std::memcpy(rootless->dimensions, dims, sizeof dims);
    Collection *root = rootless->root;
    rootless->root = nullptr;

    struct Case {
        const char *what;
        ValMat *matrix;
        std::vector<int32_t> index;
        std::vector<std::pair<std::string, std::string>> reports;
    };
    const std::pair<std::string, std::string> event{"AO_EVENT", ""};
    // Each position outside its dimension gives a report of its own, so {2, 2, -1} yields two
    // before the closing event. A wrong count gives just one, and there max is the number of
    // indices needed: {3, 0, 0, 0} against two dimensions is "index 3 max 2", and the positions
    // are not looked at.
    const Case cases[] = {
        {"last index too large", matrix, {2, 1, 3}, {{"AO_OUT_OF_RANGE", "index 3 max 3"}, event}},
        {"both indices outside",
         matrix,
         {2, 2, -1},
         {{"AO_OUT_OF_RANGE", "index 2 max 2"}, {"AO_OUT_OF_RANGE", "index -1 max 3"}, event}},
        {"count above n", matrix, {3, 0, 0, 0}, {{"AO_OUT_OF_RANGE", "index 3 max 2"}, event}},
        {"count below n", matrix, {1, 0}, {{"AO_OUT_OF_RANGE", "index 1 max 2"}, event}},
        {"no index", matrix, {}, {{"AO_OUT_OF_RANGE", "no index or dimension"}, event}},
        {"no dimensions", unshaped, {1, 0}, {{"AO_OUT_OF_RANGE", "no index or dimension"}, event}},
        {"no root", rootless, {2, 0, 0}, {{"AO_NO_MATRIX", "R"}, event}},
    };
    Generic *value = long_value(99);
    for (const Case &c : cases) {
        // An empty list stands for a null index. data() of an empty vector need not be null, so
        // the null is passed explicitly.
        const int32_t *index = c.index.empty() ? nullptr : c.index.data();
        {
            Reports reports;
            EXPECT_FALSE(VM_SetObject(c.matrix, index, value, TRUE)) << c.what;
            // The whole list is compared, so an additional, absent or reordered report fails the
            // test as well.
            EXPECT_EQ(reports.all(), c.reports) << c.what;
        }
        {
            Reports reports;
            EXPECT_EQ(VM_GetObject(c.matrix, index, TRUE), nullptr) << c.what;
            EXPECT_EQ(reports.all(), c.reports) << c.what;
        }
        {
            Reports reports;
            EXPECT_EQ(VM_GetValue(c.matrix, index), nullptr) << c.what;
            EXPECT_EQ(VM_GetValueString(c.matrix, index), nullptr) << c.what;
            // Both calls above write to the same collector and may add reports of their own, so
            // only the presence of the first expected report is checked.
            EXPECT_TRUE(reports.has(c.reports[0].first, c.reports[0].second)) << c.what;
        }
    }
    // A refused store must not take a reference: only the test's own is left.
    EXPECT_EQ(count_of(value), 1);
    releaseRef(value);
    // Nothing was stored anywhere.
    for (int32_t cell = 0; cell < 6; ++cell)
        EXPECT_EQ(long_at(matrix, {2, cell / 3, cell % 3}), cell);
    // The root has to be back in place before the matrix is deleted, since the test holds the only
    // other pointer to it.
    rootless->root = root;
    VM_Delete(matrix);
    VM_Delete(unshaped);
    VM_Delete(rootless);
}

TEST_F(ValueMatrixTest, ValuesAreSharedOrCopied)
{
    const int32_t dims[] = {2, 2, 2};
    ValMat *matrix = VM_Create("M", dims);
    const int32_t shared[] = {2, 0, 1};
    const int32_t copied[] = {2, 1, 0};
    const int32_t empty[] = {2, 1, 1};
    Generic *value = long_value(41);

    EXPECT_TRUE(VM_SetObject(matrix, shared, value, TRUE));
    // One reference belongs to the test and one to the shared cell.
    EXPECT_EQ(count_of(value), 2);
    EXPECT_TRUE(VM_SetObject(matrix, copied, value, FALSE));
    // Storing with FALSE leaves the count alone, because the cell holds a new object made from the
    // value.
    EXPECT_EQ(count_of(value), 2);

    void *same = VM_GetObject(matrix, shared, TRUE);
    EXPECT_EQ(same, value);
    // VM_GetObject with TRUE adds a reference for the caller, who must release it: test, cell and
    // caller make 3.
    EXPECT_EQ(count_of(value), 3);
    releaseRef(same);
    // TRUE here gives the cell's own object. It differs from the test's value because that object
    // was already a copy when it was stored.
    void *own = VM_GetObject(matrix, copied, TRUE);
    EXPECT_NE(own, value);
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(static_cast<Generic *>(own))), 41);
    void *copy = VM_GetObject(matrix, shared, FALSE);
    EXPECT_NE(copy, value);
    // A copy asked for on reading belongs to the caller alone; the matrix keeps no reference to
    // it.
    EXPECT_EQ(count_of(copy), 1);
    EXPECT_EQ(*static_cast<int32_t *>(GEN_GetValue(static_cast<Generic *>(copy))), 41);
    releaseRef(copy);
    releaseRef(own);

    // The caller's object changes what the shared cell shows only.
    const int32_t changed = 42;
    GEN_SetValue(value, &changed);
    EXPECT_EQ(long_at(matrix, {2, 0, 1}), 42);
    EXPECT_EQ(long_at(matrix, {2, 1, 0}), 41);

    ERR_Reset();
    // An empty cell is a valid answer for VM_GetObject: it returns null and reports nothing,
    // whether the value is asked for shared or copied.
    EXPECT_EQ(VM_GetObject(matrix, empty, TRUE), nullptr);
    EXPECT_EQ(VM_GetObject(matrix, empty, FALSE), nullptr);
    EXPECT_FALSE(ERR_isOccured());

    // A new value replaces the old one and gives back its reference; NULL
    // empties the cell.
    Generic *next = long_value(7);
    EXPECT_TRUE(VM_SetObject(matrix, shared, next, TRUE));
    // Back to the test's own reference. The other cell does not count here, as it holds a separate
    // object.
    EXPECT_EQ(count_of(value), 1);
    EXPECT_TRUE(VM_SetObject(matrix, shared, nullptr, TRUE));
    EXPECT_EQ(count_of(next), 1);
    EXPECT_EQ(VM_GetObject(matrix, shared, TRUE), nullptr);
    releaseRef(next);
    releaseRef(value);
    VM_Delete(matrix);
}

TEST_F(ValueMatrixTest, ValuesAreReadFromGenericsOnly)
{
    const int32_t dims[] = {1, 4};
    ValMat *matrix = VM_Create("M", dims);
    Generic *number = long_value(12);
    Generic *text = GEN_Create(DT_STRING, "twelve", nullptr);
    const double values[] = {1.5, 2.5};
    Sequence *sequence = SEQ_Create(DT_DOUBLE, 2, values, nullptr, 0);
    // Each row is a complete index list, the count 1 and then the position. The cell at position 3
    // is left empty on purpose.
    const int32_t at[4][2] = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    VM_SetObject(matrix, at[0], number, TRUE);
    VM_SetObject(matrix, at[1], text, TRUE);
    VM_SetObject(matrix, at[2], sequence, TRUE);

    EXPECT_EQ(*static_cast<int32_t *>(VM_GetValue(matrix, at[0])), 12);
    EXPECT_STREQ(VM_GetValueString(matrix, at[0]), "12");
    EXPECT_STREQ(static_cast<const char *>(VM_GetValue(matrix, at[1])), "twelve");
    EXPECT_STREQ(VM_GetValueString(matrix, at[1]), "twelve");
    // Reading a value or its text leaves no reference behind: the count is still one for the test
    // and one for the cell. The result is not released by the caller.
    EXPECT_EQ(count_of(number), 2);

    // Unlike VM_GetObject, the value readers treat an empty cell as an error, because there is no
    // generic to read from. An object of another kind is refused as well, even when it holds
    // numbers as the sequence does.
    const FailingCall calls[] = {
        failing_call(
            "a Sequence", [&] { return VM_GetValue(matrix, at[2]); }, nullptr, AO_WRONG_OBJECT,
            "expected: GEN (return object), input: 1017"),
        failing_call(
            "a Sequence as text", [&] { return static_cast<void *>(VM_GetValueString(matrix, at[2])); }, nullptr,
            AO_WRONG_OBJECT, "expected: GEN (return object), input: 1017"),
        failing_call(
            "no value", [&] { return VM_GetValue(matrix, at[3]); }, nullptr, AO_NO_OBJECT, "Generic"),
        failing_call(
            "no value as text", [&] { return static_cast<void *>(VM_GetValueString(matrix, at[3])); }, nullptr,
            AO_NO_OBJECT, "Generic"),
    };
    expect_failing_calls(calls);
    VM_Delete(matrix);
    // The deleted matrix has given back its cell's reference, so the number is still valid for the
    // test to release.
    EXPECT_EQ(count_of(number), 1);
    releaseRef(number);
    releaseRef(text);
    releaseRef(sequence);
}

TEST_F(ValueMatrixTest, RangeCopiesTheSelectedCells)
{
    ValMat *matrix = numbered("M", {2, 2, 3});  // cell (r, c) holds 3r + c
    ValMat *nameless = numbered(nullptr, {2, 2, 3});
    struct Case {
        const char *what;
        ValMat *source;
        // The list starts with the number of dimensions; then comes, for each one, how many
        // indices are selected and the indices themselves. {2, 2, 0, 1, 1, 2} reads as 2
        // dimensions, 2 rows (0 and 1) and 1 column (2), which picks cells 0 * 3 + 2 = 2 and 1 * 3
        // + 2 = 5.
        std::vector<int32_t> range;
        std::vector<int32_t> dims;
        std::vector<int32_t> values;  // row-major
        const char *name;
    };
    // The order of the lists is kept and an index may be repeated. Rows 1, 0 with columns 2, 2, 0
    // give 5, 5, 3 from row 1 and then 2, 2, 0 from row 0, so a range can be wider than its
    // source.
    const Case cases[] = {
        {"last column", matrix, {2, 2, 0, 1, 1, 2}, {2, 2, 1}, {2, 5}, "copy of range of M"},
        {"rows turned, columns repeated",
         matrix,
         {2, 2, 1, 0, 3, 2, 2, 0},
         {2, 2, 3},
         {5, 5, 3, 2, 2, 0},
         "copy of range of M"},
        {"one cell", matrix, {2, 1, 1, 1, 1}, {2, 1, 1}, {4}, "copy of range of M"},
        {"whole", nameless, {2, 2, 0, 1, 3, 0, 1, 2}, {2, 2, 3}, {0, 1, 2, 3, 4, 5}, "copy of range of unknown"},
    };
    for (const Case &c : cases) {
        for (ivbool share : {TRUE, FALSE}) {
            ValMat *range = VM_GetValMatRange(c.source, c.range.data(), share);
            ASSERT_NE(range, nullptr) << c.what;
            EXPECT_STREQ(VM_GetName(range, TRUE), c.name) << c.what;
            ASSERT_EQ(VM_GetDimension(range, 1), c.dims[1]) << c.what;
            ASSERT_EQ(VM_GetDimension(range, 2), c.dims[2]) << c.what;
            std::vector<int32_t> found;
            for (int32_t r = 0; r < c.dims[1]; ++r) {
                for (int32_t col = 0; col < c.dims[2]; ++col) {
                    found.push_back(long_at(range, {2, r, col}));
                    // The same object with share 1, a copy of its own with 0.
                    const int32_t target[] = {2, r, col};
                    const int32_t value = found.back();
                    // In a numbered matrix the value tells where it came from: 5 is row 5 / 3 = 1,
                    // column 5 % 3 = 2. This finds the source cell without working through the
                    // range list again.
                    const int32_t from[] = {2, value / 3, value % 3};
                    void *mine = VM_GetObject(range, target, TRUE);
                    void *theirs = VM_GetObject(c.source, from, TRUE);
                    // Comparing the pointers tells sharing from copying, which equal values could
                    // not show.
                    EXPECT_EQ(mine == theirs, share != 0) << c.what;
                    releaseRef(mine);
                    releaseRef(theirs);
                }
            }
            EXPECT_EQ(found, c.values) << c.what;
            VM_Delete(range);
        }
    }
    // Every value is back to the source's one reference.
    for (int32_t cell = 0; cell < 6; ++cell) {
        const int32_t index[] = {2, cell / 3, cell % 3};
        void *value = VM_GetObject(matrix, index, TRUE);
        // One reference for the cell and one for the call just made. A higher number would mean
        // that a deleted range had kept some.
        EXPECT_EQ(count_of(value), 2);
        releaseRef(value);
    }
    VM_Delete(matrix);
    VM_Delete(nameless);
}

TEST_F(ValueMatrixTest, RangeFailuresGiveNoMatrix)
{
    ValMat *matrix = numbered("M", {2, 2, 3});
    // Empties cell 4, in row 1 and column 1, for the last case below.
    const int32_t hole[] = {2, 1, 1};
    VM_SetObject(matrix, hole, nullptr, TRUE);
    ValMat *unshaped = VM_Create("U", nullptr);
    struct Case {
        const char *what;
        ValMat *matrix;
        std::vector<int32_t> range;
        std::pair<std::string, std::string> report;
    };
    // An empty list for one dimension counts as no range at all. In the last case column 0 of row
    // 1 is taken before the empty cell is met, so the work fails halfway: an empty source cell
    // ends the range and is not carried over as an empty cell.
    const Case cases[] = {
        {"no range", matrix, {}, {"AO_OUT_OF_RANGE", "No range"}},
        {"fewer dimensions", matrix, {1, 1, 0}, {"AO_OUT_OF_RANGE", "index 1 max 2"}},
        {"unshaped source", unshaped, {1, 1, 0}, {"AO_OUT_OF_RANGE", "no index or dimension"}},
        {"last index outside", matrix, {2, 1, 0, 2, 0, 3}, {"AO_OUT_OF_RANGE", "index 3 max 3"}},
        {"earlier index outside", matrix, {2, 2, 5, 0, 1, 0}, {"AO_OUT_OF_RANGE", "index 5 max 2"}},
        {"empty list", matrix, {2, 0, 1, 0}, {"AO_OUT_OF_RANGE", "No range"}},
        {"empty source cell", matrix, {2, 1, 1, 2, 0, 1}, {"AO_EVENT", ""}},
    };
    for (const Case &c : cases) {
        Reports reports;
        EXPECT_EQ(VM_GetValMatRange(c.matrix, c.range.empty() ? nullptr : c.range.data(), TRUE), nullptr) << c.what;
        EXPECT_TRUE(reports.has(c.report.first, c.report.second)) << c.what;
    }
    // The values taken before a failure went back with the result.
    for (int32_t cell = 0; cell < 6; ++cell) {
        const int32_t index[] = {2, cell / 3, cell % 3};
        void *value = VM_GetObject(matrix, index, TRUE);
        // The emptied cell gives null and has no count to look at.
        if (value) {
            EXPECT_EQ(count_of(value), 2) << cell;
        }
        releaseRef(value);
    }
    VM_Delete(matrix);
    VM_Delete(unshaped);
}

TEST_F(ValueMatrixTest, CopyIsDeep)
{
    ValMat *matrix = numbered("M", {2, 2, 3});
    VM_SetTemporary(matrix, TRUE);
    VM_SetReadOnly(matrix, TRUE);
    ValMat *copy = VM_Copy(matrix);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(VM_GetName(copy, TRUE), "M");
    EXPECT_STREQ(GEN_GetFormat(copy->name), "%s = ");
    EXPECT_NE(copy->name, matrix->name);
    // Both flags are copied: 0x1 is read-only and 0x2 is temporary.
    EXPECT_EQ(copy->flags, 0x3u);
    EXPECT_EQ(cell_names(copy), cell_names(matrix));
    EXPECT_STREQ(COL_GetName(copy->root, TRUE), "valueMatrix");
    for (int32_t cell = 0; cell < 6; ++cell) {
        const int32_t index[] = {2, cell / 3, cell % 3};
        EXPECT_EQ(long_at(copy, {2, cell / 3, cell % 3}), cell);
        void *mine = VM_GetObject(copy, index, TRUE);
        void *theirs = VM_GetObject(matrix, index, TRUE);
        // Different objects with equal values: the copy shares no cell value with its source.
        EXPECT_NE(mine, theirs);
        releaseRef(mine);
        releaseRef(theirs);
    }
    // The shape is the copy's own: it is fixed, and the source's goes with it.
    const int32_t dims[] = {1, 1};
    EXPECT_FALSE(VM_SetDimension(copy, dims));
    // The source is deleted first, so what is read from the copy afterwards cannot depend on the
    // source's memory.
    VM_Delete(matrix);
    EXPECT_EQ(VM_GetDimension(copy, 2), 3);
    // The copy has taken over the read-only flag and would refuse the new value without this call.
    VM_SetReadOnly(copy, FALSE);
    Generic *value = long_value(-5);
    const int32_t index[] = {2, 1, 2};
    EXPECT_TRUE(VM_SetObject(copy, index, value, TRUE));
    EXPECT_EQ(long_at(copy, {2, 1, 2}), -5);
    releaseRef(value);
    VM_Delete(copy);

    // A matrix with neither name nor shape can be copied too; the absent parts stay null and are
    // not replaced by empty ones.
    ValMat *plain = VM_Create(nullptr, nullptr);
    ValMat *plainCopy = VM_Copy(plain);
    ASSERT_NE(plainCopy, nullptr);
    EXPECT_EQ(plainCopy->name, nullptr);
    EXPECT_EQ(plainCopy->dimensions, nullptr);
    EXPECT_EQ(VM_GetDimension(plainCopy, 1), 0);
    VM_Delete(plain);
    VM_Delete(plainCopy);
}

TEST_F(ValueMatrixTest, CopyFailsWhenAValueCannotBeCopied)
{
    const int32_t dims[] = {2, 2, 2};
    ValMat *matrix = VM_Create("M", dims);
    // The probe must outlive the matrix, which calls the probe's release operation when it is
    // deleted.
    Counted probe = counted();
    const int32_t index[] = {2, 1, 0};
    Generic *before = long_value(1);
    const int32_t first[] = {2, 0, 0};
    // Cell (0, 0) comes before the probe's cell (1, 0), so the copy has already handled a value
    // that can be copied when it fails.
    VM_SetObject(matrix, first, before, TRUE);
    // The probe has to be shared here: with no copy operation, storing it as a copy is not
    // possible.
    ASSERT_TRUE(VM_SetObject(matrix, index, &probe, TRUE));
    ERR_Reset();
    EXPECT_EQ(VM_Copy(matrix), nullptr);
    // The name in the report is that of the variable holding the value, so the failure comes from
    // copying the cell and not from the matrix itself.
    EXPECT_EQ(last_report(), (Reported{AO_NO_COPY_FUNCTION, "Variable"}));
    // The copies made before the failure are gone again.
    EXPECT_EQ(count_of(before), 2);
    // The failed copy has left no reference on the probe: one for the test and one for the cell of
    // the source.
    EXPECT_EQ(probe.header.refCount, 2);
    VM_Delete(matrix);
    EXPECT_EQ(count_of(before), 1);
    releaseRef(before);
    EXPECT_EQ(probe.header.refCount, 1);
}

TEST_F(ValueMatrixTest, LastReleaseGivesBackEveryValueOnce)
{
    const int32_t dims[] = {3, 2, 3, 4};
    ValMat *matrix = VM_Create("M", dims);
    Counted probe = counted();
    std::vector<int32_t> index = {3, 0, 0, 0};
    // Splits the cell number into three positions for sizes 2, 3 and 4. Cell 17 becomes 17 / 12 =
    // 1, 17 / 4 % 3 = 1 and 17 % 4 = 1, and back again 12 + 4 + 1 = 17.
    for (int32_t cell = 0; cell < 24; ++cell) {
        index[1] = cell / 12;
        index[2] = cell / 4 % 3;
        index[3] = cell % 4;
        ASSERT_TRUE(VM_SetObject(matrix, index.data(), &probe, TRUE));
    }
    // One object may sit in many cells; each of them takes a reference of its own.
    EXPECT_EQ(probe.increases, 24);
    // With a second reference on the matrix the first VM_Delete only lowers the count and must not
    // touch the values. The second one gives up the last reference and releases the 24 cells.
    EXPECT_TRUE(VM_IncreaseRef(matrix));
    EXPECT_TRUE(VM_Delete(matrix));
    EXPECT_EQ(probe.releases, 0);
    EXPECT_TRUE(VM_Delete(matrix));
    EXPECT_EQ(probe.releases, 24);
    EXPECT_EQ(probe.header.refCount, 1);
}

TEST_F(ValueMatrixTest, ReadOnlyBlocksValuesAndName)
{
    ValMat *matrix = numbered("M", {1, 2});
    // The value 3 also has the bit 0x2 set, which is the temporary flag. It must not get into the
    // flags, so only 3 & 1 = 1 counts.
    EXPECT_TRUE(VM_SetReadOnly(matrix, 3));  // the lowest bit only
    Generic *value = long_value(9);
    const int32_t index[] = {1, 1};
    // Position 2 in a dimension of size 2, the first one outside.
    const int32_t outside[] = {1, 2};
    const FailingCall calls[] = {
        failing_call(
            "a value", [&] { return VM_SetObject(matrix, index, value, TRUE); }, FALSE, AO_IS_READONLY, "M"),
        failing_call(
            "a name", [&] { return VM_SetName(matrix, "N"); }, FALSE, AO_IS_READONLY, "M"),
        // The index is checked first.
        failing_call(
            "a value outside", [&] { return VM_SetObject(matrix, outside, value, TRUE); }, FALSE, AO_OUT_OF_RANGE,
            "index 2 max 2"),
    };
    expect_failing_calls(calls);
    // The refused store has left the old value of cell 1 in place.
    EXPECT_EQ(long_at(matrix, {1, 1}), 1);
    EXPECT_STREQ(VM_GetName(matrix, TRUE), "M");
    // Reading and the other flags stay possible; clearing the bit ends it.
    void *held = VM_GetObject(matrix, index, TRUE);
    EXPECT_NE(held, nullptr);
    releaseRef(held);
    EXPECT_TRUE(VM_SetTemporary(matrix, TRUE));
    EXPECT_EQ(matrix->flags, 0x3u);
    // The lowest bit of 2 is 0, so this clears read-only although the argument is not zero. The
    // temporary flag stays, and the flags go from 0x3 to 0x2.
    EXPECT_TRUE(VM_SetReadOnly(matrix, 2));
    EXPECT_EQ(matrix->flags, 0x2u);
    EXPECT_TRUE(VM_SetObject(matrix, index, value, TRUE));
    EXPECT_EQ(long_at(matrix, {1, 1}), 9);
    VM_Delete(matrix);

    // A read-only matrix still takes its shape.
    ValMat *unshaped = VM_Create(nullptr, nullptr);
    VM_SetReadOnly(unshaped, TRUE);
    const int32_t dims[] = {1, 3};
    EXPECT_TRUE(VM_SetDimension(unshaped, dims));
    VM_Delete(unshaped);
    releaseRef(value);
}

TEST_F(ValueMatrixTest, NameIsSharedCopiedOrMadeLater)
{
    ValMat *matrix = VM_Create("Matrix", nullptr);
    EXPECT_STREQ(GEN_GetFormat(matrix->name), "%s = ");
    char *own = VM_GetName(matrix, TRUE);
    EXPECT_STREQ(own, "Matrix");
    // The same pointer twice: with TRUE the caller sees the matrix's own text and must not free
    // it.
    EXPECT_EQ(own, VM_GetName(matrix, TRUE));
    EXPECT_EQ(take(VM_GetName(matrix, FALSE)), "Matrix");
    EXPECT_TRUE(VM_SetName(matrix, "Other"));
    EXPECT_STREQ(VM_GetName(matrix, TRUE), "Other");
    // Renaming changes the text inside the existing name object, so the print format given at
    // creation is kept.
    EXPECT_STREQ(GEN_GetFormat(matrix->name), "%s = ");
    VM_Delete(matrix);

    ValMat *nameless = VM_Create(nullptr, nullptr);
    ERR_Reset();
    // Asking for a name that was not set is an error with a report, not an empty text.
    EXPECT_EQ(VM_GetName(nameless, TRUE), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "ValueMatrix"}));
    EXPECT_EQ(VM_GetName(nameless, FALSE), nullptr);
    EXPECT_TRUE(VM_SetName(nameless, "Later"));
    EXPECT_STREQ(VM_GetName(nameless, TRUE), "Later");
    // A name added after creation has no print format, unlike one given to VM_Create. Code that
    // reads the format has to expect null.
    EXPECT_EQ(GEN_GetFormat(nameless->name), nullptr);
    VM_Delete(nameless);

    // No text is the empty name, whether the matrix had a name or not.
    ValMat *named = VM_Create("N", nullptr);
    ValMat *unnamed = VM_Create(nullptr, nullptr);
    for (ValMat *each : {named, unnamed}) {
        EXPECT_TRUE(VM_SetName(each, nullptr));
        EXPECT_STREQ(VM_GetName(each, TRUE), "");
        VM_Delete(each);
    }
}

TEST_F(ValueMatrixTest, PrintShowsNameShapeAndCells)
{
    ValMat *matrix = numbered("M", {2, 1, 2});
    ValMat *unshaped = VM_Create(nullptr, nullptr);
    {
        TraceCapture trace;
        EXPECT_TRUE(VM_Print(matrix));
        const std::vector<std::string> calls = trace.calls();
        ASSERT_FALSE(calls.empty());
        // The first trace call holds the whole head, with name, number of dimensions and sizes.
        // The cells follow in the remaining output, which is why they are looked up in the full
        // text below.
        EXPECT_EQ(calls[0], "Value matrix: M\n\nNumber of dimensions: 2\nDimension 1: 1\nDimension 2: 2\n\n");
        const std::string all = trace.text();
        EXPECT_NE(all.find("COL: valueMatrix"), std::string::npos);
        // A cell prints as its index path and its value, so "0, 0 = 0" is the value 0 at row 0,
        // column 0.
        EXPECT_NE(all.find("VAR 0, 0 = 0"), std::string::npos);
        EXPECT_NE(all.find("VAR 0, 1 = 1"), std::string::npos);
    }
    {
        TraceCapture trace;
        EXPECT_TRUE(VM_Print(unshaped));
        ASSERT_FALSE(trace.calls().empty());
        // Without a name the title is just left blank and the print still succeeds, although
        // VM_GetName would report an error for this matrix.
        EXPECT_EQ(trace.calls()[0], "Value matrix: \nNo dimension\n\n");
    }
    Generic *wrong = long_value(1);
    {
        TraceCapture trace;
        ERR_Reset();
        // The cast is possible because kernel objects begin with a common header. The kind in it
        // is checked before any field belonging to a matrix is used.
        EXPECT_FALSE(VM_Print(reinterpret_cast<ValMat *>(wrong)));
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: VM, input: 1012"}));
        EXPECT_FALSE(VM_Print(nullptr));
        EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "ValMat"}));
        EXPECT_EQ(trace.count("vm_Print: Wrong Object Type.\n"), 1);
        EXPECT_EQ(trace.count("vm_Print: No Object.\n"), 1);
    }
    // The print operation of the header is VM_Print.
    {
        TraceCapture trace;
        EXPECT_TRUE(matrix->header.print(matrix));
        EXPECT_EQ(trace.count("Value matrix: M"), 1);
    }
    releaseRef(wrong);
    VM_Delete(matrix);
    VM_Delete(unshaped);
}

TEST_F(ValueMatrixTest, HeaderOperationsAreTheKindsOwn)
{
    ValMat *matrix = numbered("M", {1, 2});
    EXPECT_EQ(getObjType(matrix), static_cast<uint32_t>(OBJ_VALMAT));
    EXPECT_STREQ(getObjTypeName(matrix), "ValMat");
    // The operations table knows the kind: its name, and no owner.
    const ivrel::KindOps *ops = ivrel::kind_ops(OBJ_VALMAT);
    ASSERT_NE(ops, nullptr);
    EXPECT_STREQ(ops->name(matrix), "M");
    EXPECT_EQ(ops->owner, nullptr);
    EXPECT_FALSE(ivrel::is_ownable(OBJ_VALMAT));
    EXPECT_EQ(matrix->header.refCount, 1);
    increaseRef(matrix);
    EXPECT_EQ(matrix->header.refCount, 2);
    // Copies through the header, as generic code does that knows no matrix type; the result is a
    // full matrix with a reference of its own.
    auto *copy = static_cast<ValMat *>(matrix->header.copy(matrix));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(long_at(copy, {1, 1}), 1);
    // A collection holding a matrix copies it with the matrix's copy.
    Collection *holder = COL_Create("holder");
    // FALSE asks the collection to store a copy, which is why the element read back is a different
    // object with the same cell values.
    EXPECT_TRUE(COL_AppendObject(holder, matrix, FALSE));
    auto *held = static_cast<ValMat *>(COL_MoveAbsolute(holder, 0));
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, matrix);
    EXPECT_EQ(long_at(held, {1, 0}), 0);
    releaseRef(held);
    COL_Delete(holder);
    EXPECT_TRUE(releaseRef(copy));
    EXPECT_TRUE(releaseRef(matrix));
    // The count may still be read here, as the reference from creation remains. The next release
    // gives up that last one, and the matrix must not be used after it.
    EXPECT_EQ(matrix->header.refCount, 1);
    releaseRef(matrix);
}

TEST_F(ValueMatrixTest, EveryRoutineChecksItsMatrix)
{
    Generic *wrong = long_value(1);
    // A generic passed as a matrix: a valid object of the wrong kind, so the header can be read
    // and only the kind check can refuse it.
    auto *other = reinterpret_cast<ValMat *>(wrong);
    const int32_t index[] = {1, 0};
    const int32_t dims[] = {1, 1};
    struct Case {
        const char *what;
        // True when the routine returns its own failure value, which is null, FALSE or 0 depending
        // on the routine. This lets one loop check them all.
        std::function<bool(ValMat *)> fails;
    };
    const Case cases[] = {
        {"VM_Copy", [](ValMat *m) { return VM_Copy(m) == nullptr; }},
        {"VM_Delete", [](ValMat *m) { return !VM_Delete(m); }},
        {"VM_IncreaseRef", [](ValMat *m) { return !VM_IncreaseRef(m); }},
        {"VM_GetName", [](ValMat *m) { return VM_GetName(m, TRUE) == nullptr; }},
        {"VM_SetName", [](ValMat *m) { return !VM_SetName(m, "x"); }},
        {"VM_SetDimension", [&](ValMat *m) { return !VM_SetDimension(m, dims); }},
        {"VM_GetDimension", [](ValMat *m) { return VM_GetDimension(m, 1) == 0; }},
        {"VM_SetObject", [&](ValMat *m) { return !VM_SetObject(m, index, nullptr, TRUE); }},
        {"VM_GetObject", [&](ValMat *m) { return VM_GetObject(m, index, TRUE) == nullptr; }},
        {"VM_GetValue", [&](ValMat *m) { return VM_GetValue(m, index) == nullptr; }},
        {"VM_GetValueString", [&](ValMat *m) { return VM_GetValueString(m, index) == nullptr; }},
        {"VM_GetValMatRange", [&](ValMat *m) { return VM_GetValMatRange(m, dims, TRUE) == nullptr; }},
        {"VM_SetReadOnly", [](ValMat *m) { return !VM_SetReadOnly(m, TRUE); }},
        {"VM_SetTemporary", [](ValMat *m) { return !VM_SetTemporary(m, TRUE); }},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_TRUE(c.fails(nullptr)) << c.what;
        EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "ValMat"})) << c.what;
        // Cleared again between the two calls, so that the second report cannot be the one left by
        // the null matrix.
        ERR_Reset();
        EXPECT_TRUE(c.fails(other)) << c.what;
        EXPECT_EQ(last_report(), (Reported{AO_WRONG_OBJECT, "expected: VM, input: 1012"})) << c.what;
    }
    // Neither VM_Delete nor VM_IncreaseRef has changed the count of an object of another kind, so
    // the test still holds its one reference.
    EXPECT_EQ(count_of(wrong), 1);
    releaseRef(wrong);
}

}  // namespace

}  // namespace value_matrix_test
