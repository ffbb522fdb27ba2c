// The local-column shortcut and the value matrix through ApplElemAccess on a
// store with measurements made by odsqlite-init: a query of the local
// columns' per-row attributes answered as flat blocks with index lists, the
// query with how_many below the rows taking the general way (no row lost),
// and the value matrix of a measurement.
#include "../measurement/measurement_fixture.h"
#include "ivrel_stream.h"
#include "varnek_appl_elem_access.h"
#include "varnek_name_iterator.h"
#include "varnek_query_records.h"
#include "varnek_value_matrix.h"

namespace local_columns_test {

namespace {

constexpr uint32_t kLocalColumn = 10;
constexpr uint32_t kMeasurement = 7;

class LocalColumnQueries : public measurementtest::MeasurementStore {
protected:
    ApplElemAccess *access()
    {
        ApplElemAccess *a = AoSession_GetApplElemAccess(session_);
        EXPECT_NE(a, nullptr);
        if (a)
            held_.push_back(a);
        return a;
    }
    void TearDown() override
    {
        for (ApplElemAccess *a : held_)
            ApplElemAccess_Delete(a);
        MeasurementStore::TearDown();
    }
    std::vector<ApplElemAccess *> held_;
};

// The query {id, values} of every local column.
struct Query {
    T_LONGLONG aid{kLocalColumn, 0};
    char id[3] = "id", values[7] = "values", submatrix[10] = "submatrix";
    AIDName names[3] = {{&aid, id}, {&aid, values}, {&aid, submatrix}};
    AIDNameUnitId items[2] = {{&names[0], nullptr}, {&names[1], nullptr}};
    AIDNameUnitIdSequence anu{2, items};
    TS_Value *value = nullptr;
    AIDNameValueUnitId conditionAttr{&names[2], nullptr, nullptr};
    SelValue condition{&conditionAttr, SEL_EQ, nullptr};
    SelValueSequence conditions{1, &condition};
    QueryStructure q{&anu, nullptr, nullptr, nullptr, nullptr, nullptr};
    Query()
    {
        const T_LONGLONG one{1, 0};
        value = TS_Value_CreateComplete(DT_LONGLONG, 1, &one, 15);
        conditionAttr.values = value;
        condition.value = value;
    }
    ~Query() { TS_Value_Delete(value); }
};

TEST_F(LocalColumnQueries, AllRowsComeAsBlocksAndFewerTakeTheGeneralWay)
{
    ApplElemAccess *a = access();
    ASSERT_NE(a, nullptr);
    Query query;
    // how_many 0: the shortcut, the values of the twelve columns (5, 5, 5,
    // 3, 3, 3, 3, 2, 2, 4, 4 and 4 values) in one block with an index entry
    // per row.
    ElemResultSetSequence *all = ApplElemAccess_GetInstances(a, &query.q, 0);
    ASSERT_NE(all, nullptr) << std::hex << measurementtest::last_report().code << " "
                            << measurementtest::last_report().parameter;
    AttrResultSetSequence &columns = all->sequence[0].attrValues;
    ASSERT_EQ(columns.count, 2);
    TS_ValueSeq *values = NameValueSeqUnitId_GetValue(columns.sequence[1].attrValues);
    ASSERT_NE(values, nullptr);
    TS_UnionSeq *u = TS_ValueSeq_GetUnion(values);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(TS_UnionSeq_GetDataType(u), DT_DOUBLE);
    EXPECT_EQ(TS_UnionSeq_GetLength(u), 43);
    LongStream *index = TS_UnionSeq_GetIndexList(u);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->count, 12);
    EXPECT_EQ(index->stream[0], 0);
    EXPECT_EQ(index->stream[1], 5);
    TS_UnionSeq_Delete(u);
    TS_ValueSeq_Delete(values);
    for (int32_t k = 0; k < columns.count; ++k)
        EXPECT_EQ(columns.sequence[k].rest, nullptr);
    ElemResultSetSequenceDelete(all);

    // how_many 2 of 12 rows: the other ten are not lost; they come through
    // the rest iterator of the general way.
    ElemResultSetSequence *two = ApplElemAccess_GetInstances(a, &query.q, 2);
    ASSERT_NE(two, nullptr) << measurementtest::last_report().parameter;
    AttrResultSetSequence &general = two->sequence[0].attrValues;
    ASSERT_GE(general.count, 1);
    int32_t rest = 0;
    for (int32_t k = 0; k < general.count; ++k) {
        if (general.sequence[k].rest) {
            rest = NameValueUnitIdIterator_GetCount(general.sequence[k].rest);
            NameValueUnitIdIterator_Delete(general.sequence[k].rest);
            general.sequence[k].rest = nullptr;
        }
    }
    EXPECT_EQ(rest, 10);
    ElemResultSetSequenceDelete(two);
}

TEST_F(LocalColumnQueries, TheValueMatrixOfAMeasurement)
{
    ApplElemAccess *a = access();
    ASSERT_NE(a, nullptr);
    T_LONGLONG aid{kMeasurement, 0}, iid{1, 0};
    ElemId elem{&aid, &iid};
    ValueMatrix *matrix = ApplElemAccess_GetValueMatrix(a, &elem);
    ASSERT_NE(matrix, nullptr) << measurementtest::last_report().parameter;
    ValueMatrix_Delete(matrix);
}

}  // namespace

}  // namespace local_columns_test
