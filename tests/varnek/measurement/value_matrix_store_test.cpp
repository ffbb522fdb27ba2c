// Value matrices and their columns end to end: a session over a store made
// by odsqlite-init reaches the matrices of its measurements and submatrices
// as a client does.
#include "measurement_fixture.h"

#include <cstdlib>

namespace value_matrix_store_test {

namespace {

using namespace measurementtest;

using ValueMatrixStore = MeasurementStore;

// Measurement 1 has one submatrix, so nothing has to be merged. The row map is then the identity,
// with entries that count local rows from 1 and not from 0: merged row 1 is local row 1, and so on
// up to 5.
TEST_F(ValueMatrixStore, OneSubmatrixGivesItsRowsWithTheIdentityMap)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 5);
    ASSERT_EQ(matrix->submatrixCount, 1);
    EXPECT_EQ(row_map(matrix, 0), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // A single submatrix counts its local columns.
    EXPECT_EQ(ValueMatrix_GetColumnCount(matrix), 3);
    EXPECT_TRUE(ValueMatrix_Delete(matrix));
}

// Two submatrices with three own rows each give four merged rows, because two of the rows
// coincide. A positive map entry is a local row number. A negative one stands at a merged row that
// the submatrix has no row for, and its magnitude is the local row next to the gap: -3 after the
// last row of the first submatrix, -1 before the first row of the second.
TEST_F(ValueMatrixStore, SubmatricesMergeOnTheirIndependentColumn)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(2));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 4);
    ASSERT_EQ(matrix->submatrixCount, 2);
    EXPECT_EQ(row_map(matrix, 0), (std::vector<int32_t>{1, 2, 3, -3}));
    EXPECT_EQ(row_map(matrix, 1), (std::vector<int32_t>{-1, 1, 2, 3}));
    // Several submatrices count the measurement quantities.
    EXPECT_EQ(ValueMatrix_GetColumnCount(matrix), 3);
    // The time column, on which the submatrices are merged, appears once in the listing and not
    // once for each submatrix.
    EXPECT_EQ(names(ValueMatrix_ListColumns(matrix, "*")), (std::vector<std::string>{"time", "speed", "temp"}));
    EXPECT_EQ(names(ValueMatrix_ListIndependentColumns(matrix, "*")), (std::vector<std::string>{"time"}));
    ValueMatrix_Delete(matrix);
}

// Each case sends an instance down a road that must refuse it. A refusal is a null matrix together
// with a report, and the report's code tells the reasons apart.
TEST_F(ValueMatrixStore, RoadsRefuseWhatIsNoMatrix)
{
    struct Case {
        const char *what;
        ValueMatrix *(*road)(InstanceElement *);
        const char *element;
        uint64_t id;
        uint32_t code;
        // Null leaves the report's parameter unchecked; the code is compared in either case.
        const char *parameter;
    };
    const Case cases[] = {
        {"independent columns of two quantities", Measurement_GetValueMatrix, "Measurement", 3, AO_MORE_INDEP_CHANNEL,
         "Instance of AoMeasurement with id 3 and name mixed"},
        {"no submatrices", Measurement_GetValueMatrix, "Measurement", 4, AO_NO_SUBMAT, nullptr},
        {"a submatrix's road on a measurement", SubMatrix_GetValueMatrix, "Measurement", 1, AO_NO_SUB_BASEELEM,
         nullptr},
        {"a measurement's road on a submatrix", Measurement_GetValueMatrix, "Submatrix", 1, AO_NO_MEA_BASEELEM,
         nullptr},
        {"a matrix of a test", ValueMatrix_Create, "Test", 1, AO_INVALID_BASETYPE,
         "Expected AoMeasurement or AoSubMatrix, input is AoTest"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstanceElement *source = instance(c.element, c.id);
        // Looking up the instance may leave a report of its own, so the error state is cleared
        // between the lookup and the call under test.
        ERR_Reset();
        EXPECT_EQ(c.road(source), nullptr);
        const auto report = last_report();
        EXPECT_EQ(report.code, c.code) << report.parameter;
        if (c.parameter) {
            EXPECT_EQ(report.parameter, c.parameter);
        }
    }
    // A null source is refused as well; here only the null result is fixed, not the code that goes
    // with it.
    ERR_Reset();
    EXPECT_EQ(ValueMatrix_Create(nullptr), nullptr);
}

// Started from a submatrix, the matrix has exactly one entry, and its rows and columns are those
// of that submatrix. The pattern t* matches both time and temp, so the two names also show the
// order of the listing.
TEST_F(ValueMatrixStore, SubmatrixRoadGivesOneEntry)
{
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(instance("Submatrix", 3));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 3);
    EXPECT_EQ(matrix->submatrixCount, 1);
    EXPECT_EQ(ValueMatrix_GetColumnCount(matrix), 2);
    EXPECT_EQ(names(ValueMatrix_ListColumns(matrix, "t*")), (std::vector<std::string>{"time", "temp"}));
    ValueMatrix_Delete(matrix);
}

// SM_Load tells the state of the submatrix: it returns FALSE when the data is loaded already and
// TRUE when it had to load it. The test uses this to see at which release of the matrix the data
// goes away.
TEST_F(ValueMatrixStore, LastReferenceUnloadsTheSubmatrices)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(matrix, nullptr);
    SubMat *submatrix = matrix->entries[0].submatrix;
    // This reference of the test keeps the submatrix alive after the matrix is gone; without it
    // the last SM_Load would work on a released object.
    SM_IncreaseRef(submatrix);
    SM_Load(submatrix);  // loaded now, whether the fill loaded it or not
    // The matrix now has two references. The ValueMatrix_Delete that follows gives back one and
    // must leave the submatrix loaded; the ValueMatrix_Delete_E after it gives back the last.
    ASSERT_TRUE(ValueMatrix_IncreaseRef(matrix));
    EXPECT_TRUE(ValueMatrix_Delete(matrix));
    EXPECT_FALSE(SM_Load(submatrix)) << "one reference is left: still loaded";
    EXPECT_TRUE(ValueMatrix_Delete_E(matrix));
    EXPECT_TRUE(SM_Load(submatrix)) << "unloaded: it loads again";
    releaseRef(submatrix);
}

// Copying a filled matrix returns an object and a report at the same time, so a caller that looks
// only at the pointer misses that the rows were left out. The copy keeps the source pointer but
// has no entries, and it is deleted separately from the original.
TEST_F(ValueMatrixStore, CopyOfAFilledMatrixHasNoRows)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(2));
    ASSERT_NE(matrix, nullptr);
    ERR_Reset();
    ValueMatrix *copy = ValueMatrix_Copy(matrix);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(ValueMatrix_GetRowCount(copy), 0);
    EXPECT_EQ(copy->submatrixCount, 0);
    EXPECT_EQ(copy->entries, nullptr);
    EXPECT_EQ(copy->source, matrix->source);
    ValueMatrix_Delete(copy);
    ValueMatrix_Delete(matrix);
}

TEST_F(ValueMatrixStore, HeaderOperationsCheckTheirObject)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(matrix, nullptr);
    // Destroy returns TRUE here but does not end the matrix, which is printed and used further
    // down and given back by ValueMatrix_Delete at the end.
    EXPECT_TRUE(ValueMatrix_Destroy(matrix));
    EXPECT_TRUE(ValueMatrix_Print(matrix));
    ERR_Reset();
    // The counts answer -1 on an error, since 0 is a valid count, as the copy of a filled matrix
    // shows.
    EXPECT_EQ(ValueMatrix_GetRowCount(nullptr), -1);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    // The cast passes an object of another kind on purpose. The check goes by the kind recorded in
    // the object and not by the pointer's static type, and the report gives the number it found,
    // 2004.
    EXPECT_EQ(ValueMatrix_GetColumnCount(reinterpret_cast<ValueMatrix *>(structure_)), -1);
    EXPECT_EQ(last_report().parameter, "expected: ValueMatrix, input: 2004");
    EXPECT_FALSE(ValueMatrix_Delete(reinterpret_cast<ValueMatrix *>(structure_)));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // what follows the last word is left open.
    EXPECT_EQ(last_report().parameter.rfind("expected: ValueMatrix, input: 2004 adres ", 0), 0u);
    ERR_Reset();
    EXPECT_EQ(ValueMatrix_AddColumn(matrix, "new"), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    ValueMatrix_Delete(matrix);
}

// The listings differ in what they give when nothing matches.
TEST_F(ValueMatrixStore, ListingsWhenNothingMatches)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(matrix, nullptr);
    ObjectList *all = ValueMatrix_GetColumns(matrix, "*");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->count, 3);
    ObjectListDelete(all);
    // The function pointer lets one loop run the three Get listings, which share a signature.
    struct Case {
        const char *what;
        ObjectList *(*list)(ValueMatrix *, const char *);
        const char *pattern;
        int32_t count;
    };
    // The Get listings answer with an empty list and not with null, even for a null pattern, so
    // the caller has a list to delete in each of these cases.
    for (const Case &c : {Case{"no pattern", ValueMatrix_GetColumns, nullptr, 0},
                          Case{"no match", ValueMatrix_GetColumns, "nothing*", 0},
                          Case{"independent", ValueMatrix_GetIndependentColumns, "*", 1},
                          Case{"no scaling column", ValueMatrix_GetScalingColumns, "*", 0}}) {
        SCOPED_TRACE(c.what);
        ObjectList *list = c.list(matrix, c.pattern);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count, c.count);
        ObjectListDelete(list);
    }
    // The name listing of scaling columns also gives an empty list, whereas the one of independent
    // columns below gives null and a report. Callers must not treat the two alike.
    StringList *scaling = ValueMatrix_ListScalingColumns(matrix, "*");
    ASSERT_NE(scaling, nullptr);
    EXPECT_EQ(scaling->count, 0);
    StringListDelete(scaling);
    ERR_Reset();
    // The column speed exists but is not independent, so the pattern matches a name and the
    // listing still finds nothing.
    EXPECT_EQ(ValueMatrix_ListIndependentColumns(matrix, "speed"), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "No independent column.");
    ValueMatrix_Delete(matrix);
}

TEST_F(ValueMatrixStore, ColumnsAnswerForTheirQuantity)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(matrix, nullptr);
    ObjectList *list = ValueMatrix_GetColumns(matrix, "*");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    // The positions are fixed: the checks below rely on the order time, speed and plain in the
    // list.
    auto *time = static_cast<Column *>(list->objects[0]);
    auto *speed = static_cast<Column *>(list->objects[1]);
    auto *plain = static_cast<Column *>(list->objects[2]);
    EXPECT_EQ(taken(Column_GetName(time)), "time");
    EXPECT_EQ(Column_GetDataType(time), DT_DOUBLE);
    // Own unit, the quantity's default unit, none.
    EXPECT_EQ(taken(Column_GetUnit(time)), "s");
    EXPECT_EQ(taken(Column_GetUnit(speed)), "s");
    EXPECT_EQ(taken(Column_GetUnit(plain)), "");
    // A unit set on the column takes the place of the one it had. The refused unit after it does
    // not leave ms standing: the column answers s again.
    EXPECT_TRUE(Column_SetUnit(time, "ms"));
    EXPECT_EQ(taken(Column_GetUnit(time)), "ms");
    EXPECT_FALSE(Column_SetUnit(time, "furlong"));
    EXPECT_EQ(taken(Column_GetUnit(time)), "s");
    EXPECT_TRUE(Column_SetUnit(time, ""));
    EXPECT_TRUE(Column_IsIndependent(time));
    EXPECT_FALSE(Column_IsScaling(time));
    // The scaling role can be set and taken back while the column stays dependent, and the listing
    // of scaling columns follows at once.
    EXPECT_TRUE(Column_SetScaling(speed, TRUE));
    EXPECT_TRUE(Column_IsScaling(speed));
    EXPECT_FALSE(Column_IsIndependent(speed));
    EXPECT_EQ(names(ValueMatrix_ListScalingColumns(matrix, "*")), (std::vector<std::string>{"speed"}));
    EXPECT_TRUE(Column_SetScaling(speed, FALSE));
    EXPECT_FALSE(Column_IsScaling(speed));
    // The source quantity comes with a reference of its own, which InstanceElement_Delete gives
    // back; the column is not affected.
    InstanceElement *source = Column_GetSourceMQ(time);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(taken(InstanceElement_GetName(source)), "time");
    InstanceElement_Delete(source);
    ERR_Reset();
    // Formulas are refused for reading and for writing, and only the parameter text tells which of
    // the two was tried.
    EXPECT_EQ(Column_GetFormula(time), nullptr);
    EXPECT_EQ(last_report().parameter, "Column formula get");
    EXPECT_FALSE(Column_SetFormula(time, "x"));
    EXPECT_EQ(last_report().parameter, "Column formula set");
    EXPECT_FALSE(Column_Destroy(reinterpret_cast<Column *>(matrix)));
    EXPECT_EQ(last_report().parameter, "expected: COLUMN, input: 2011");
    // Two lookups of one stored quantity give one Column.
    InstElem *quantity = Column_GetAoInstElem(time);
    ASSERT_NE(quantity, nullptr);
    // Both lookups return the pointer already in the list, and each adds a reference. That is why
    // first and second are deleted separately although they are the same object as time.
    Column *first = ValueMatrix_GetColumnByIvrelInstElem(matrix, quantity);
    Column *second = ValueMatrix_GetColumnByIvrelInstElem(matrix, quantity);
    EXPECT_EQ(first, time);
    EXPECT_EQ(second, time);
    Column_Delete(first);
    Column_Delete(second);
    releaseRef(quantity);
    ObjectListDelete(list);
    ValueMatrix_Delete(matrix);
}

// With no match SubMatrix_GetColumns gives an empty list and SubMatrix_ListColumns gives null, so
// only the first result can be used without a null check.
TEST_F(ValueMatrixStore, SubmatrixColumns)
{
    InstanceElement *submatrix = instance("Submatrix", 1);
    ObjectList *columns = SubMatrix_GetColumns(submatrix, "*");
    ASSERT_NE(columns, nullptr) << last_report().parameter;
    EXPECT_EQ(columns->count, 3);
    ObjectListDelete(columns);
    EXPECT_EQ(names(SubMatrix_ListColumns(submatrix, "sp*")), (std::vector<std::string>{"speed"}));
    columns = SubMatrix_GetColumns(submatrix, "nothing");
    ASSERT_NE(columns, nullptr);
    EXPECT_EQ(columns->count, 0);
    ObjectListDelete(columns);
    EXPECT_EQ(SubMatrix_ListColumns(submatrix, "nothing"), nullptr);
}

// The role setters change a local column: under a user group only with
// UPDATE on its instance.
class RoleRights : public MeasurementStore, public testing::WithParamInterface<std::pair<int, bool>> {
protected:
    // The first half of the parameter goes to the fixture and selects the rights the session runs
    // under; the second half is the outcome the test expects.
    RoleRights() : MeasurementStore(GetParam().first) {}
};

TEST_P(RoleRights, SettersNeedUpdateOnTheLocalColumn)
{
    const bool granted = GetParam().second;
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    ObjectList *list = ValueMatrix_GetColumns(matrix, "speed");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 1);
    auto *speed = static_cast<Column *>(list->objects[0]);
    ERR_Reset();
    // The role is read back after the setter, so a refused call must also leave the column
    // unchanged and not merely return FALSE.
    EXPECT_EQ(Column_SetIndependent(speed, TRUE), granted ? TRUE : FALSE);
    EXPECT_EQ(Column_IsIndependent(speed), granted ? TRUE : FALSE);
    if (!granted) {
        ERR_Reset();
        EXPECT_FALSE(Column_SetScaling(speed, TRUE));
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
        EXPECT_FALSE(Column_IsScaling(speed));
    }
    ObjectListDelete(list);
    ValueMatrix_Delete(matrix);
}

// A negative number stands for a store without security, where the setters work without any grant.
// Of the two numbered cases, 3 may change the column and 1 may not.
INSTANTIATE_TEST_SUITE_P(Rights, RoleRights,
                         testing::Values(std::pair{-1, true}, std::pair{3, true}, std::pair{1, false}),
                         [](const auto &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so -1 cannot be used as it is.
                             return info.param.first < 0 ? std::string("NoSecurity")
                                                         : "Rights" + std::to_string(info.param.first);
                         });

}  // namespace

}  // namespace value_matrix_store_test
