// The merge of independent columns: the row maps for columns of each type
// the merge compares, ties, NaN and empty columns; and the fill of a matrix
// from kernel submatrices whose columns do not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "internal/measurement.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_base_model.h"
#include "ivrel_datatypes.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_thread.h"
#include "support/test_support.h"
#include "varnek_column.h"
#include "varnek_value_matrix.h"

namespace merge_test {

namespace {

using Map = std::vector<int32_t>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What one merge gave: a map for each column in input order, each with an entry per result row. A
// positive entry is the 1-based row of the column that supplies the value. A negative one means
// that the column has no value there: it is minus the next row not yet used, or minus the last row
// once the column is used up. A column without points has 0 throughout.
struct Merged {
    bool ok;
    int32_t rows;
    std::vector<Map> maps;
};

// Runs varnek::merge_rows on plain vectors and copies the maps out, so that a test can compare
// them whole. The inputs only point into the caller's vectors, which outlive the call.
template <typename T>
Merged merge(int32_t type, const std::vector<std::vector<T>> &columns)
{
    std::vector<varnek::MergeInput> inputs;
    for (const auto &c : columns) {
        // Texts go into the second pointer of the input and numbers into the first; the other one
        // stays null.
        if constexpr (std::is_same_v<T, const char *>)
            inputs.push_back({nullptr, c.data(), static_cast<int32_t>(c.size())});
        else
            inputs.push_back({c.data(), nullptr, static_cast<int32_t>(c.size())});
    }
    // All pointers start as null, so a map that a refused merge does not set becomes an empty Map
    // below.
    std::vector<int32_t *> maps(columns.size());
    Merged out{};
    out.ok = varnek::merge_rows(type, inputs.data(), static_cast<int32_t>(inputs.size()), maps.data(), out.rows);
    for (int32_t *m : maps) {
        // The copy has to come before the free, since each map is a malloc block that the caller
        // owns.
        out.maps.push_back(m ? Map(m, m + out.rows) : Map{});
        std::free(m);
    }
    return out;
}

struct DoubleCase {
    const char *what;
    std::vector<std::vector<double>> columns;
    std::vector<Map> maps;
};

TEST(Merge, DoubleColumns)
{
    // In "overlap" the result rows are 1, 2, 3, 4. The second column starts at 2, so its first
    // entry is -1; the first column is used up at 4, so its last entry is -3. In "ties within a
    // column" the first 1s of both columns share a row, and the second 1 gets a row of its own,
    // where the other column shows -2, its next row. NaNs never share a row: the earlier column's
    // comes first.
    const DoubleCase cases[] = {
        {"overlap", {{1, 2, 3}, {2, 3, 4}}, {{1, 2, 3, -3}, {-1, 1, 2, 3}}},
        {"same values", {{1, 2, 3}, {1, 2, 3}}, {{1, 2, 3}, {1, 2, 3}}},
        {"one without points", {{1, 2}, {}}, {{1, 2}, {0, 0}}},
        {"ties within a column", {{1, 1, 2}, {1, 2}}, {{1, 2, 3}, {1, -2, 2}}},
        {"disjoint", {{3, 4}, {1, 2}}, {{-1, -1, 1, 2}, {1, 2, -2, -2}}},
        {"NaN after every number, each its own row", {{1, kNaN}, {2, kNaN}}, {{1, -2, 2, -2}, {-1, 1, -2, 2}}},
        {"a NaN holds back the numbers after it", {{1, kNaN}, {kNaN, 2}}, {{1, 2, -2, -2}, {-1, -1, 1, 2}}},
        {"three columns", {{1, 5}, {2}, {1, 2, 5}}, {{1, -2, 2}, {-1, 1, -1}, {1, 2, 3}}},
    };
    for (const DoubleCase &c : cases) {
        SCOPED_TRACE(c.what);
        Merged m = merge<double>(DT_DOUBLE, c.columns);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.maps, c.maps);
    }
}

TEST(Merge, EachComparedTypeOrdersAsItsValues)
{
    // The negative value checks signed order: compared as unsigned, -1 would come after 1 and the
    // maps would differ.
    Merged shorts = merge<int16_t>(DT_SHORT, {{-1, 1}, {1}});
    ASSERT_TRUE(shorts.ok);
    EXPECT_EQ(shorts.maps, (std::vector<Map>{{1, 2}, {-1, 1}}));
    Merged longs = merge<int32_t>(DT_LONG, {{-100000, 7}, {7}});
    ASSERT_TRUE(longs.ok);
    EXPECT_EQ(longs.maps, (std::vector<Map>{{1, 2}, {-1, 1}}));
    // The result rows are 0.25, 0.5, NaN: the second column gives the first row and is then used
    // up, hence its two entries of -1.
    Merged floats = merge<float>(DT_FLOAT, {{0.5f, std::nanf("")}, {0.25f}});
    ASSERT_TRUE(floats.ok);
    EXPECT_EQ(floats.maps, (std::vector<Map>{{-1, 1, 2}, {1, -1, -1}}));
    // Dates as texts, byte by byte.
    Merged dates = merge<const char *>(DT_DATE, {{"20240101", "20240301"}, {"20240201"}});
    ASSERT_TRUE(dates.ok);
    EXPECT_EQ(dates.maps, (std::vector<Map>{{1, -2, 2}, {-1, 1, -1}}));
}

TEST(Merge, OtherTypesAreNotMerged)
{
    for (int32_t type : {DT_STRING, DT_LONGLONG, DT_BOOLEAN}) {
        // Cleared in each turn, so that the code checked below comes from this type and not from
        // the one before.
        ERR_Reset();
        Merged m = merge<int64_t>(type, {{1}, {2}});
        EXPECT_FALSE(m.ok);
        EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    }
}

// Kernel submatrices in memory, with an element of measurement quantities
// for the quantity instance the merge names its columns after.
class FillFromList : public ivtest::KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        names_ = BA_Create("name");
        element_ = AE_Create("Quantities", nullptr);
        ApplAttr *a = AA_Create("Name", names_);
        AA_SetDataType(a, DT_STRING);
        AE_AddAttribute(element_, a, TRUE);
        releaseRef(a);
        quantity_ = AE_CreateInstElem(element_);
        ASSERT_NE(quantity_, nullptr);
        // The fill finds the independent column of each submatrix by this name; a column "v" is
        // never taken for it.
        IE_SetName(quantity_, "time");
        matrix_ = varnek::ValueMatrices::create();
        ASSERT_NE(matrix_, nullptr);
    }
    void TearDown() override
    {
        // The list holds references of its own to the submatrices, so the fixture still has to
        // release the one it got from each SM_Create.
        ValueMatrix_Delete(matrix_);
        ObjectListDelete(list_);
        for (SubMat *m : submatrices_)
            releaseRef(m);
        releaseRef(quantity_);
        releaseRef(element_);
        releaseRef(names_);
    }

    // A submatrix of the explicit columns given ({name, values}).
    void add(const char *name, const std::vector<std::pair<const char *, std::vector<double>>> &columns,
             int32_t shortenTo = -1)
    {
        // Ids count from 1 in the order of the calls. A failed ASSERT in here ends only this
        // helper; the test that called it runs on.
        SubMat *submatrix = SM_Create(static_cast<uint32_t>(submatrices_.size() + 1), 0, name);
        ASSERT_NE(submatrix, nullptr);
        for (const auto &[columnName, values] : columns) {
            LocalColumn *column = LC_Create(columnName, DT_DOUBLE, static_cast<int32_t>(values.size()), values.data());
            ASSERT_NE(column, nullptr);
            ASSERT_TRUE(SM_AddLocalColumn(submatrix, column, TRUE));
            // Done after the column was added at full length: "time" is cut to its first shortenTo
            // values while the other columns keep all theirs.
            if (shortenTo >= 0 && std::string(columnName) == "time") {
                ASSERT_TRUE(LC_SetValue(column, shortenTo, values.data()));
            }
            releaseRef(column);
        }
        submatrices_.push_back(submatrix);
    }

    // The list of the submatrices made, each with a reference of the list.
    ObjectList *list()
    {
        // Each call builds the list anew from all submatrices so far, so a list returned earlier
        // is no longer valid. The fixture keeps ownership; tests must not delete it.
        ObjectListDelete(list_);
        list_ = ObjectListCreate(static_cast<int32_t>(submatrices_.size()));
        for (size_t i = 0; list_ && i < submatrices_.size(); ++i) {
            SM_IncreaseRef(submatrices_[i]);
            list_->objects[i] = submatrices_[i];
        }
        return list_;
    }

    std::vector<SubMat *> submatrices_;
    BaseAttr *names_ = nullptr;
    ApplElem *element_ = nullptr;
    InstElem *quantity_ = nullptr;
    ValueMatrix *matrix_ = nullptr;
    ObjectList *list_ = nullptr;
};

TEST_F(FillFromList, AShortIndependentColumnEndsWhereItsValuesEnd)
{
    add("a", {{"time", {1, 2, 3}}, {"v", {10, 20, 30}}});
    // Here "time" keeps only 2 and 3 of its four values, while "v" still has four. Merged with 1,
    // 2, 3 this gives three rows; the uncut column would add 4 and 5 and make five. "time" also
    // stands second here, so its position cannot be what finds it.
    add("b", {{"v", {5, 6, 7, 8}}, {"time", {2, 3, 4, 5}}}, 2);
    ASSERT_TRUE(ValueMatrix_FillFromAoSubMatList(matrix_, list(), quantity_)) << ERR_GetLast();
    ASSERT_EQ(matrix_->submatrixCount, 2);
    EXPECT_EQ(matrix_->rowCount, 3);
    EXPECT_EQ(Map(matrix_->entries[0].rowMap, matrix_->entries[0].rowMap + 3), (Map{1, 2, 3}));
    EXPECT_EQ(Map(matrix_->entries[1].rowMap, matrix_->entries[1].rowMap + 3), (Map{-1, 1, 2}));
}

TEST_F(FillFromList, ColumnsThatDoNotFitFailTheMerge)
{
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_FillFromAoSubMatList(matrix_, nullptr, quantity_));
    EXPECT_EQ(ERR_GetLast(), AO_NO_SUBMAT);
    add("a", {{"time", {1, 2}}});
    add("b", {{"other", {1, 2}}});
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_FillFromAoSubMatList(matrix_, list(), quantity_));
    // The caller owns the returned text and frees it, here after the comparison.
    char *parameter = ERR_GetLastParameter();
    EXPECT_EQ(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_STREQ(parameter, "Independent column time of submatrix b");
    std::free(parameter);
    // Submatrix a does have the column, yet nothing of it stays in the matrix: a failed fill
    // leaves no entries and no rows.
    EXPECT_EQ(matrix_->submatrixCount, 0);
    EXPECT_EQ(matrix_->rowCount, 0);
}

TEST_F(FillFromList, ColumnsOfAnotherTypeMismatch)
{
    add("a", {{"time", {1, 2}}});
    // Made by hand because add() creates DT_DOUBLE columns only. The values equal those of a, so
    // the type alone makes the fill fail.
    SubMat *b = SM_Create(2, 0, "b");
    const int32_t longs[] = {1, 2};
    LocalColumn *column = LC_Create("time", DT_LONG, 2, longs);
    ASSERT_TRUE(SM_AddLocalColumn(b, column, TRUE));
    releaseRef(column);
    // Hands the reference to the fixture: list() then includes b, and TearDown releases it.
    submatrices_.push_back(b);
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_FillFromAoSubMatList(matrix_, list(), quantity_));
    char *parameter = ERR_GetLastParameter();
    EXPECT_EQ(ERR_GetLast(), AOP_DT_MISMATCH);
    EXPECT_STREQ(parameter, "independent columns");
    std::free(parameter);
}

TEST(ColumnKey, IdsThatDifferInTheHighWordAreTwoColumns)
{
    ApplElem *element = AE_Create("Quantities", nullptr);
    Column *column = varnek::Columns::create();
    ASSERT_NE(column, nullptr);
    // The column's element is set directly, so the reference for it is taken here; the test's own
    // is released at the end.
    increaseRef(element);
    column->element = element;
    column->quantityId = T_LONGLONG{1, 0};
    const ColumnKey same{element, T_LONGLONG{1, 0}};
    const ColumnKey high{element, T_LONGLONG{1, 1}};
    const ColumnKey low{element, T_LONGLONG{0, 0}};
    // The sign tells where the key lies relative to the column: positive for a key above it,
    // negative for one below. {1, 1} has the same low word as the column's {1, 0}, so a comparison
    // of low words alone would give 0 for it.
    EXPECT_EQ(Column_CompareKey(column, &same), 0);
    EXPECT_GT(Column_CompareKey(column, &high), 0) << "a key above the column";
    EXPECT_LT(Column_CompareKey(column, &low), 0);
    EXPECT_NE(Column_CompareKey(column, &high), 0);
    Column_Delete(column);
    releaseRef(element);
}

}  // namespace

}  // namespace merge_test
