// Reading and writing measurement values through value matrices, and the
// submatrix links of a measurement, end to end: a session over a store made
// by odsqlite-init reads, writes, closes, opens again and compares.
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

#include "ivrel_inst_attr.h"
#include "ivrel_stream.h"
#include "measurement_fixture.h"
#include "store_columns.h"
#include "varnek_factory.h"
#include "varnek_name_iterator.h"
#include "varnek_smat_link.h"
#include "varnek_transaction.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"

namespace value_matrix_rw_test {

namespace {

using namespace measurementtest;

// ---- helpers ---------------------------------------------------------------------------

struct Values {
    std::vector<double> values;
    std::vector<int16_t> flags;
    bool operator==(const Values &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Values &v)
{
    out << "{";
    for (double d : v.values)
        out << d << " ";
    out << "| ";
    for (int16_t f : v.flags)
        out << f << " ";
    return out << "}";
}

// The doubles and flags of a value sequence, which is given back.
Values values_of(TS_ValueSeq *seq)
{
    Values out;
    if (!seq)
        return out;
    if (seq->u && seq->u->dataType == DT_DOUBLE && seq->u->values)
        out.values.assign(static_cast<double *>(seq->u->values), static_cast<double *>(seq->u->values) + seq->u->count);
    if (seq->flags)
        out.flags.assign(seq->flags->stream, seq->flags->stream + seq->flags->count);
    TS_ValueSeq_Delete(seq);
    return out;
}

// A record of DT_DOUBLE values (and flags when given).
NameValueSeqUnit *record(const char *name, std::vector<double> values, std::vector<int16_t> flags = {})
{
    NameValueSeqUnit *r = NameValueSeqUnit_Create();
    NameValueSeqUnit_SetName(r, name);
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_UnionSeq *u = TS_UnionSeq_Create();
    auto *array = static_cast<double *>(std::malloc((values.size() + 1) * sizeof(double)));
    std::copy(values.begin(), values.end(), array);
    // The union takes the array over (the typed setters only borrow it).
    TS_UnionSeq_SetDataType(u, DT_DOUBLE);
    TS_UnionSeq_SetArray(u, array, static_cast<int32_t>(values.size()));
    TS_ValueSeq_SetUnion(seq, u);
    TS_UnionSeq_Delete(u);
    if (!flags.empty()) {
        ShortStream *f = ShortStreamCreate(static_cast<int32_t>(flags.size()));
        std::copy(flags.begin(), flags.end(), f->stream);
        TS_ValueSeq_SetFlags(seq, f);
    }
    NameValueSeqUnit_SetValue(r, seq);
    TS_ValueSeq_Delete(seq);
    return r;
}

// A stream holding the records (each with the stream's reference).
struct Records {
    NameValueSeqUnitStream *stream;
    explicit Records(std::initializer_list<NameValueSeqUnit *> records)
        : stream(NameValueSeqUnitStreamCreate(static_cast<int32_t>(records.size())))
    {
        int32_t i = 0;
        for (NameValueSeqUnit *r : records)
            stream->stream[i++] = r;
    }
    ~Records() { NameValueSeqUnitStreamDelete(stream); }
};

// The session's matrices and their state, and a second session after a
// reopen.
class ValueMatrixRw : public MeasurementStore {
protected:
    ValueMatrixRw() { catalogLines_ = "OPENMODE = w\n"; }
    explicit ValueMatrixRw(std::string model, std::string instances = kInstances)
        : MeasurementStore(std::move(model), std::move(instances))
    {
        catalogLines_ = "OPENMODE = w\n";
    }

    InstanceElement *submatrix(uint64_t id) { return instance("Submatrix", id); }

    // The matrix's pooled column of the name (a reference for the caller).
    static Column *column(ValueMatrix *matrix, const char *name)
    {
        ObjectList *list = ValueMatrix_GetColumns(matrix, name);
        Column *c = ObjectListGetCount(list) > 0 ? static_cast<Column *>(list->objects[0]) : nullptr;
        if (c)
            Column_IncreaseRef(c);
        ObjectListDelete(list);
        return c;
    }

    static Values read(ValueMatrix *matrix, const char *name, int32_t start = 0, int32_t count = 0)
    {
        Column *c = column(matrix, name);
        EXPECT_NE(c, nullptr) << name;
        Values v = values_of(c ? ValueMatrix_GetValueVector(matrix, c, start, count) : nullptr);
        if (c)
            Column_Delete(c);
        return v;
    }

    // The doubles of every column of submatrix s1 through a new matrix.
    std::vector<Values> s1_contents()
    {
        ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
        EXPECT_NE(matrix, nullptr) << last_report().parameter;
        std::vector<Values> out;
        if (!matrix)
            return out;
        for (const char *name : {"time", "speed", "plain"})
            out.push_back(read(matrix, name));
        ValueMatrix_Delete(matrix);
        return out;
    }

    // The kept "number_of_rows" of the submatrix instance.
    static int64_t number_of_rows(InstanceElement *instance)
    {
        InstAttr *attribute = IE_GetAttrByBaseAttrName(instance->instance, "number_of_rows", 0);
        const void *value = attribute ? IA_GetValue(attribute) : nullptr;
        const int64_t rows = value ? *static_cast<const int32_t *>(value) : -1;
        if (attribute)
            releaseRef(attribute);
        return rows;
    }
};

// The store beside a measurement "counts" (4, empty in the fixture) of one
// submatrix "f" of two rows whose column "n" holds DT_SHORT values in ms.
std::string instances_with_counts()
{
    std::string text = instances_without_values();
    auto after = [&text](const std::string &key, const std::string &row) {
        text.insert(text.find(key) + key.size(), row);
    };
    after("instances Submatrix\n", "  row 7 name=f number_of_rows=2 measurement=4\n");
    after("instances MeasurementQuantity\n", "  row 12 name=n datatype=2 measurement=4 unit=2\n");
    text +=
        "  row 13 name=n independent=1 sequence_representation=0 raw_datatype=2 values=1,2 submatrix=7 "
        "measurement_quantity=12\n";
    return text;
}

class ValueMatrixUnits : public ValueMatrixRw {
protected:
    ValueMatrixUnits()
        : ValueMatrixRw(replaced(model(), "attribute values type ds_double", "attribute values type ds_short"),
                        instances_with_counts())
    {
    }
};

// A record given in another unit than its column's is written in the
// column's unit: doubles as they convert, integers only as whole numbers
// within their type's range (else refused before anything changes); a unit
// no unit instance has is refused.
TEST_F(ValueMatrixUnits, ValuesInAnotherUnitAreWrittenInTheColumnsUnit)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *counts = SubMatrix_GetValueMatrix(submatrix(7));
    ASSERT_NE(counts, nullptr) << last_report().parameter;
    auto shorts = [](const char *unit, std::vector<int16_t> values) {
        NameValueSeqUnit *r = NameValueSeqUnit_Create();
        NameValueSeqUnit_SetName(r, "n");
        NameValueSeqUnit_SetUnit(r, unit);
        TS_ValueSeq *seq = TS_ValueSeq_Create();
        TS_UnionSeq *u = TS_UnionSeq_Create();
        auto *array = static_cast<int16_t *>(std::malloc((values.size() + 1) * sizeof(int16_t)));
        std::copy(values.begin(), values.end(), array);
        TS_UnionSeq_SetDataType(u, DT_SHORT);
        TS_UnionSeq_SetArray(u, array, static_cast<int32_t>(values.size()));
        TS_ValueSeq_SetUnion(seq, u);
        TS_UnionSeq_Delete(u);
        NameValueSeqUnit_SetValue(r, seq);
        TS_ValueSeq_Delete(seq);
        return r;
    };
    auto stored = [&]() {
        Column *c = column(counts, "n");
        EXPECT_NE(c, nullptr);
        TS_ValueSeq *seq = c ? ValueMatrix_GetValueVector(counts, c, 0, 0) : nullptr;
        if (c)
            Column_Delete(c);
        std::vector<int16_t> out;
        TS_UnionSeq *u = seq ? TS_ValueSeq_GetUnion(seq) : nullptr;
        const auto *values = u ? static_cast<const int16_t *>(TS_UnionSeq_GetArray(u)) : nullptr;
        for (int32_t i = 0; values && i < TS_UnionSeq_GetLength(u); ++i)
            out.push_back(values[i]);
        if (u)
            TS_UnionSeq_Delete(u);
        if (seq)
            TS_ValueSeq_Delete(seq);
        return out;
    };
    ASSERT_EQ(stored(), (std::vector<int16_t>{1, 2}));
    {
        NameValueSeqUnit *r = shorts("furlong", {1});
        Records update{r};
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(counts, 2, 0, update.stream));
        EXPECT_EQ(last_report().code, AO_NOT_FOUND) << last_report().parameter;
    }
    {
        Records update{shorts("s", {3, 32})};
        EXPECT_TRUE(ValueMatrix_SetValue(counts, 2, 0, update.stream)) << last_report().parameter;
    }
    EXPECT_EQ(stored(), (std::vector<int16_t>{3000, 32000}));
    for (const std::vector<int16_t> &bad : {std::vector<int16_t>{1, 256}, std::vector<int16_t>{33, 1}}) {
        Records update{shorts("s", bad)};
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(counts, 2, 0, update.stream));
        EXPECT_EQ(last_report().code, AO_BAD_PARAMETER) << last_report().parameter;
        EXPECT_EQ(stored(), (std::vector<int16_t>{3000, 32000}));
    }
    {
        Records append{shorts("s", {40})};
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(counts, 1, 0, append.stream));
        EXPECT_EQ(last_report().parameter,
                  "Value 40 in unit s of column n is 40000 in unit ms, not a whole number within the range of "
                  "DT_SHORT");
        EXPECT_EQ(ValueMatrix_GetRowCount(counts), 2);
    }
    ValueMatrix_Delete(counts);
}

// Doubles given in another unit are written as they convert into the
// column's unit (time is kept in s).
TEST_F(ValueMatrixRw, DoublesInAnotherUnitAreWrittenInTheColumnsUnit)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    NameValueSeqUnit *r = record("time", {500, 1500});
    NameValueSeqUnit_SetUnit(r, "ms");
    Records update{r};
    ASSERT_TRUE(ValueMatrix_SetValue(matrix, 2, 0, update.stream)) << last_report().parameter;
    EXPECT_EQ(read(matrix, "time", 0, 2), (Values{{0.5, 1.5}, {15, 15}}));
    ValueMatrix_Delete(matrix);
}

// ---- links ----------------------------------------------------------------------------------

TEST_F(ValueMatrixRw, LinksAreListedAndKeepTheMeasurementFromItsMatrix)
{
    InstanceElement *m = measurement(1);
    ERR_Reset();
    ObjectList *none = Measurement_GetSMatLinks(m);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    EXPECT_EQ(last_report().code, AO_NO_SMATLINK);
    ObjectListDelete(none);

    const int32_t before = m->header.refCount;
    SMatLink *a = Measurement_CreateSMatLink(m);
    SMatLink *b = Measurement_CreateSMatLink(m);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ObjectList *links = Measurement_GetSMatLinks(m);
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->count, 2);
    EXPECT_EQ(links->objects[0], a);
    EXPECT_EQ(links->objects[1], b);
    ObjectListDelete(links);

    ERR_Reset();
    EXPECT_EQ(Measurement_GetValueMatrix(m), nullptr);
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
    EXPECT_EQ(last_report().parameter, "Submatrix links at GetValueMatrix");

    // A link of another measurement is not found; the call succeeds.
    SMatLink *other = Measurement_CreateSMatLink(measurement(2));
    ASSERT_NE(other, nullptr);
    ERR_Reset();
    EXPECT_TRUE(Measurement_DeleteSMatLink(m, other));
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "SubMatLink to delete.");

    // Removed and released, the links give their measurement back: the
    // count is the one before the links.
    EXPECT_TRUE(Measurement_DeleteSMatLink(m, a));
    EXPECT_TRUE(Measurement_DeleteSMatLink(m, b));
    EXPECT_TRUE(SMatLink_Delete(a));
    EXPECT_TRUE(SMatLink_Delete(b));
    EXPECT_EQ(m->header.refCount, before);
    EXPECT_TRUE(SMatLink_Delete(other));
}

TEST_F(ValueMatrixRw, CopiesAndLinksOutlivingTheirMeasurement)
{
    InstanceElement *pooled = measurement(1);
    // A measurement object outside any pool, held by the test and one link.
    InstElem *kernel = InstanceElement_GetAoInstElem(pooled);
    InstanceElement *m = InstanceElement_Create(kernel, 3);
    releaseRef(kernel);
    ASSERT_NE(m, nullptr);
    SMatLink *link = Measurement_CreateSMatLink(m);
    ASSERT_NE(link, nullptr);
    SMatLink *copy = SMatLink_Copy(link);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->measurement, m);
    EXPECT_TRUE(SMatLink_Delete(copy));  // gives its own reference back
    // The test's release leaves only the link's reference: the measurement
    // goes, and the link the test still holds forgets it.
    EXPECT_TRUE(InstanceElement_Delete(m));
    EXPECT_EQ(link->measurement, nullptr);
    EXPECT_TRUE(SMatLink_Delete(link));

    ERR_Reset();
    EXPECT_FALSE(SMatLink_Delete(nullptr));
    EXPECT_EQ(last_report().parameter, "SMatLink");
    EXPECT_FALSE(SMatLink_Print(reinterpret_cast<SMatLink *>(pooled)));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: SMatLink, input: 2008");
    ERR_Reset();
    EXPECT_EQ(Measurement_CreateSMatLink(submatrix(1)), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_MEA_BASEELEM);
}

// ---- reading ----------------------------------------------------------------------------------

TEST_F(ValueMatrixRw, ReadsOneColumnOverARangeOfRows)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    struct Case {
        int32_t start, count;
        Values expected;
    };
    const Case cases[] = {
        {0, 0, {{10, 11, 12, 13, 14}, {15, 15, 15, 15, 15}}},  // 0: to the end
        {1, 3, {{11, 12, 13}, {15, 15, 15}}},                  // a window
        {3, 9, {{13, 14}, {15, 15}}},                          // cut at the end
        {5, 0, {{}, {}}},                                      // at the end: nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(matrix, "speed", c.start, c.count), c.expected) << c.start << " " << c.count;

    Column *speed = column(matrix, "speed");
    ERR_Reset();
    EXPECT_EQ(ValueMatrix_GetValueVector(matrix, speed, 6, 0), nullptr);
    EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
    EXPECT_EQ(last_report().parameter, "startPoint 6, out of range 5");
    ERR_Reset();
    EXPECT_EQ(ValueMatrix_GetValueVector(matrix, speed, -1, 0), nullptr);
    EXPECT_EQ(last_report().parameter, "startPoint -1, out of range 5");

    // The unit of the matrix's column: "time" in ms.
    Column *time = column(matrix, "time");
    ASSERT_TRUE(Column_SetUnit(time, "ms")) << last_report().parameter;
    EXPECT_EQ(read(matrix, "time", 1, 2), (Values{{500, 1000}, {15, 15}}));
    ObjectList *both = ObjectListCreate(2);
    both->objects[0] = time;
    both->objects[1] = speed;
    NameValueSeqUnitStream *stream = ValueMatrix_GetValue(matrix, both, 3, 0);
    ASSERT_NE(stream, nullptr) << last_report().parameter;
    ASSERT_EQ(stream->count, 2);
    auto *first = static_cast<NameValueSeqUnit *>(stream->stream[0]);
    EXPECT_STREQ(first->name, "time");
    EXPECT_STREQ(first->unit, "ms");
    TS_ValueSeq_IncreaseRef(first->value);
    EXPECT_EQ(values_of(first->value), (Values{{1500, 2000}, {15, 15}}));
    NameValueSeqUnitStreamDelete(stream);
    ObjectListDelete(both);

    ERR_Reset();
    ObjectList *empty = ObjectListCreate(1);
    empty->count = 0;
    EXPECT_EQ(ValueMatrix_GetValue(matrix, empty, 0, 0), nullptr);
    EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
    EXPECT_EQ(last_report().parameter, "No columns of method getValue of interface ValueMatrix");
    ObjectListDelete(empty);
    ValueMatrix_Delete(matrix);
}

// Flags per row are the column's flags of the rows' points (set here in
// the session's column); points past the end of a shorter flag stream take
// its last flag.  All rows, and rows from the second on that the whole
// column is read for (values in another unit).
TEST_F(ValueMatrixRw, RowsReadTheFlagsOfTheirPoints)
{
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    for (const char *name : {"speed", "time"}) {
        LocalColumn *local = SM_GetColumnByName(matrix->entries[0].submatrix, name, 0, TRUE);
        ASSERT_NE(local, nullptr) << name;
        const int16_t own[] = {1, 2, 3};
        ShortStream flags{3, const_cast<int16_t *>(own)};
        ASSERT_TRUE(LC_SetFlags(local, &flags)) << last_report().parameter;
        releaseRef(local);
    }
    Column *time = column(matrix, "time");
    ASSERT_TRUE(Column_SetUnit(time, "ms")) << last_report().parameter;
    Column_Delete(time);
    struct Case {
        const char *name;
        int32_t start, count;
        Values expected;
    };
    const Case cases[] = {
        {"speed", 0, 0, {{10, 11, 12, 13, 14}, {1, 2, 3, 3, 3}}},
        {"time", 0, 0, {{0, 500, 1000, 1500, 2000}, {1, 2, 3, 3, 3}}},
        {"time", 1, 3, {{500, 1000, 1500}, {2, 3, 3}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(read(matrix, c.name, c.start, c.count), c.expected) << c.name << " " << c.start << " " << c.count;
    ValueMatrix_Delete(matrix);
}

TEST_F(ValueMatrixRw, MergedRowsWithoutAPointHaveFlagZero)
{
    ValueMatrix *matrix = Measurement_GetValueMatrix(measurement(2));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    EXPECT_EQ(read(matrix, "temp"), (Values{{0, 5, 6, 7}, {0, 15, 15, 15}}));
    EXPECT_EQ(read(matrix, "speed"), (Values{{10, 20, 30, 0}, {15, 15, 15, 0}}));
    EXPECT_EQ(read(matrix, "time"), (Values{{1, 2, 3, 4}, {15, 15, 15, 15}}));
    EXPECT_EQ(read(matrix, "temp", 1, 2), (Values{{5, 6}, {15, 15}}));

    // The last row: speed only A has, which ends earlier.
    NameValueUnitIterator *point = ValueMatrix_GetValueMeaPoint(matrix, 3);
    ASSERT_NE(point, nullptr) << last_report().parameter;
    std::vector<std::string> seen;
    for (NameValueUnit *nv; (nv = NameValueUnitIterator_NextOne(point));) {
        seen.emplace_back(nv->name);
        const double value = nv->value->u ? TS_Union_GetDouble(nv->value->u) : -1;
        if (std::strcmp(nv->name, "speed") == 0) {
            EXPECT_EQ(nv->value->flag, 0);
            EXPECT_EQ(value, 0);
        } else {
            EXPECT_EQ(nv->value->flag, 15) << nv->name;
            EXPECT_EQ(value, std::strcmp(nv->name, "time") == 0 ? 4 : 7) << nv->name;
        }
        NameValueUnit_Delete(nv);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"time", "speed", "temp"}));
    NameValueUnitIterator_Delete(point);

    struct Case {
        int32_t point;
        const char *text;
    };
    for (const Case &c : {Case{4, "meaPoint = 4 out of range, max 4"}, Case{-1, "meaPoint = -1 starts with 0"}}) {
        ERR_Reset();
        EXPECT_EQ(ValueMatrix_GetValueMeaPoint(matrix, c.point), nullptr);
        EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
        EXPECT_EQ(last_report().parameter, c.text);
    }
    ValueMatrix_Delete(matrix);
}

// ---- writing ----------------------------------------------------------------------------------

TEST_F(ValueMatrixRw, WritesReachTheStoreAndSurviveAReopen)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    InstanceElement *s1 = submatrix(1);
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(s1);
    ASSERT_NE(matrix, nullptr) << last_report().parameter;

    // APPEND builds its window at the row count, whatever the start.
    {
        Records r{record("time", {2.5, 3}), record("SPEED", {15, 16}, {1, 2}), record("plain", {6, 7})};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 1, 99, r.stream))
            << std::hex << last_report().code << " " << last_report().parameter;
    }
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 7);
    EXPECT_EQ(number_of_rows(s1), 7);
    EXPECT_EQ(read(matrix, "speed"), (Values{{10, 11, 12, 13, 14, 15, 16}, {15, 15, 15, 15, 15, 1, 2}}));

    // INSERT before row 1; the same matrix reads all rows after it.
    {
        Records r{record("time", {0.25}), record("speed", {10.5}), record("plain", {1.5})};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 0, 1, r.stream)) << last_report().parameter;
    }
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 8);
    EXPECT_EQ(read(matrix, "plain").values, (std::vector<double>{1, 1.5, 2, 3, 4, 5, 6, 7}));

    // UPDATE two points of one column.
    {
        Records r{record("plain", {20, 30})};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 2, 2, r.stream)) << last_report().parameter;
    }
    // REMOVE the first point.
    {
        Records r{record("time", {0})};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 3, 0, r.stream)) << last_report().parameter;
    }
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 7);
    EXPECT_EQ(number_of_rows(s1), 7);
    EXPECT_EQ(read(matrix, "plain").values, (std::vector<double>{1.5, 20, 30, 4, 5, 6, 7}));
    ValueMatrix_Delete(matrix);

    const std::vector<Values> expected{
        {{0.25, 0.5, 1, 1.5, 2, 2.5, 3}, {15, 15, 15, 15, 15, 15, 15}},
        {{10.5, 11, 12, 13, 14, 15, 16}, {15, 15, 15, 15, 15, 1, 2}},
        {{1.5, 20, 30, 4, 5, 6, 7}, {15, 15, 15, 15, 15, 15, 15}},
    };
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    reopen();
    EXPECT_EQ(number_of_rows(submatrix(1)), 7);
    EXPECT_EQ(s1_contents(), expected);
}

// Appends to a stored column add blocks after its stored values, without
// writing those again: each append's points are one more block; the column
// reads the same after a reopen.
TEST_F(ValueMatrixRw, AppendsAddBlocksAfterTheStoredValues)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    for (double v : {6.0, 7.0, 8.0}) {
        Records r{record("time", {v}), record("speed", {v}), record("plain", {v})};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 1, 0, r.stream)) << last_report().parameter;
    }
    ValueMatrix_Delete(matrix);
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    // The first write stores the column whole (its values were kept in its
    // row until then), the two appends after it a block each.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "SELECT count(*), sum(length(DATA)) FROM SVCVAL WHERE LCID = 3", -1, &stmt, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 3);
    EXPECT_EQ(sqlite3_column_int(stmt, 1), 8 * 8);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    reopen();
    EXPECT_EQ(s1_contents()[2].values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// After appends, committed, a new session reads windows of the appended
// columns as their rows: a window inside the first stored block, in a
// later one, across blocks, to the end, the appended rows alone; one
// column, several columns from a start row, one point.
TEST_F(ValueMatrixRw, WindowsOfAppendedColumnsReadTheirOwnRows)
{
    struct BlockSize {
        BlockSize() { odsqlite::driver::set_value_block_bytes(16); }
        ~BlockSize() { odsqlite::driver::set_value_block_bytes(0); }
    } small_blocks;
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    const std::vector<std::vector<double>> appends = {{6}, {7}, {8, 9, 10}};
    for (const std::vector<double> &rows : appends) {
        std::vector<double> times, speeds;
        for (double v : rows) {
            times.push_back(v / 2 - 0.5);
            speeds.push_back(v + 9);
        }
        Records r{record("time", times), record("speed", speeds), record("plain", rows)};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 1, 0, r.stream)) << last_report().parameter;
    }
    ValueMatrix_Delete(matrix);
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    const std::vector<double> plain{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const auto rows = [](const std::vector<double> &all, int32_t start, int32_t count, double factor = 1,
                         double offset = 0) {
        Values v;
        for (int32_t i = start; i < start + count; ++i) {
            v.values.push_back(all[static_cast<size_t>(i)] * factor + offset);
            v.flags.push_back(15);
        }
        return v;
    };
    struct Window {
        const char *what;
        int32_t start, count;
    };
    const Window windows[] = {
        {"inside the first block", 1, 1}, {"in a later block", 6, 1}, {"across blocks", 3, 5}, {"to the end", 7, 0},
        {"the appended rows", 5, 5},
    };
    for (const Window &w : windows) {
        SCOPED_TRACE(w.what);
        reopen();
        matrix = SubMatrix_GetValueMatrix(submatrix(1));
        ASSERT_NE(matrix, nullptr) << last_report().parameter;
        const int32_t count = w.count ? w.count : 10 - w.start;
        EXPECT_EQ(read(matrix, "plain", w.start, w.count), rows(plain, w.start, count));
        // Every column from the start row on, in one call.
        ObjectList *columns = ValueMatrix_GetColumns(matrix, "*");
        NameValueSeqUnitStream *stream = ValueMatrix_GetValue(matrix, columns, w.start, w.count);
        ASSERT_NE(stream, nullptr) << last_report().parameter;
        for (int32_t i = 0; i < stream->count; ++i) {
            auto *record = static_cast<NameValueSeqUnit *>(stream->stream[i]);
            const std::string name = record->name;
            TS_ValueSeq_IncreaseRef(record->value);
            const Values got = values_of(record->value);
            const double factor = name == "time" ? 0.5 : 1;
            const double offset = name == "time" ? -0.5 : name == "speed" ? 9 : 0;
            EXPECT_EQ(got, rows(plain, w.start, count, factor, offset)) << name;
        }
        NameValueSeqUnitStreamDelete(stream);
        ObjectListDelete(columns);  // the pool's columns, lent
        // The point of the start row.
        NameValueUnitIterator *point = ValueMatrix_GetValueMeaPoint(matrix, w.start);
        ASSERT_NE(point, nullptr) << last_report().parameter;
        for (NameValueUnit *nv; (nv = NameValueUnitIterator_NextOne(point));) {
            if (std::strcmp(nv->name, "plain") == 0) {
                EXPECT_EQ(TS_Union_GetDouble(nv->value->u), plain[static_cast<size_t>(w.start)]);
            }
            NameValueUnit_Delete(nv);
        }
        NameValueUnitIterator_Delete(point);
        ValueMatrix_Delete(matrix);
    }
    reopen();
    EXPECT_EQ(s1_contents()[2].values, plain);
}

// An append's work in the store is that of its own points: the flags the
// put goes through for a one-point append are as many when the columns
// hold a hundred points more (the columns' own flags, all 15, are not gone
// through point by point).
TEST_F(ValueMatrixRw, AnAppendGoesThroughItsOwnPointsAlone)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    const auto append = [&](int32_t points) {
        const std::vector<double> v(static_cast<size_t>(points), 9.0);
        Records r{record("time", v), record("speed", v), record("plain", v)};
        const uint64_t before = odsqlite::driver::put_flag_points();
        EXPECT_TRUE(ValueMatrix_SetValue(matrix, 1, 0, r.stream)) << last_report().parameter;
        return odsqlite::driver::put_flag_points() - before;
    };
    append(1);  // the first write stores the columns whole
    const uint64_t shortColumns = append(1);
    append(100);
    const uint64_t longColumns = append(1);
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 108);
    EXPECT_EQ(longColumns, shortColumns);
    ValueMatrix_Delete(matrix);
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    reopen();
    const std::vector<Values> after = s1_contents();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].values.size(), 108u);
    EXPECT_EQ(after[2].values.back(), 9.0);
}

// An append leaves the columns it wrote without values in the session (the
// store holds them), and appends to such columns write their own points
// and read none of the stored ones: appending a point reads as many stored
// bytes (none) when the columns hold a hundred points more, in one
// transaction or each committed; the columns read all points afterwards,
// in the session and after a reopen.
TEST_F(ValueMatrixRw, AnAppendReadsNoStoredValuesAndKeepsNone)
{
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    const auto held = [&] {
        int loaded = 0;
        for (const char *name : {"time", "speed", "plain"}) {
            LocalColumn *local = SM_GetColumnByName(matrix->entries[0].submatrix, name, 0, TRUE);
            EXPECT_NE(local, nullptr) << name;
            loaded += local && LC_IsLoaded(local) ? 1 : 0;
            if (local)
                releaseRef(local);
        }
        return loaded;
    };
    bool open = false;
    const auto append = [&](int32_t points, bool commit) {
        const std::vector<double> v(static_cast<size_t>(points), 9.0);
        Records r{record("time", v), record("speed", v), record("plain", v)};
        const uint64_t before = odsqlite::driver::read_value_bytes();
        if (!open) {
            EXPECT_TRUE(AoSession_StartTransaction(session_));
            open = true;
        }
        EXPECT_TRUE(ValueMatrix_SetValue(matrix, 1, 0, r.stream)) << last_report().parameter;
        if (commit) {
            EXPECT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
            open = false;
        }
        return odsqlite::driver::read_value_bytes() - before;
    };
    append(1, true);  // the first write stores the columns whole
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(append(1, true), 0u);
    append(100, false);
    EXPECT_EQ(held(), 0);
    EXPECT_EQ(append(1, false), 0u);
    EXPECT_EQ(held(), 0);
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 108);
    // A window of the columns the appends left without values.
    EXPECT_EQ(read(matrix, "time", 2, 4).values, (std::vector<double>{1, 1.5, 2, 9}));
    const auto values = read(matrix, "plain").values;
    ASSERT_EQ(values.size(), 108u);
    EXPECT_EQ(values[4], 5.0);
    EXPECT_EQ(values.back(), 9.0);
    ValueMatrix_Delete(matrix);
    reopen();
    const std::vector<Values> after = s1_contents();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].values, values);
    EXPECT_EQ(after[0].values.size(), 108u);
}

// Appending in portions repeats no set-up per portion and holds nothing
// that grows with the rows: after the first append the store prepares no
// statement for the next ones, each committed or in one transaction, and
// the matrix keeps no map of its rows (they are the submatrix's points).
TEST_F(ValueMatrixRw, AppendsInPortionsPrepareNoStatementsAndKeepNoRowMap)
{
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    const auto append = [&](int32_t points, bool commit) {
        const std::vector<double> v(static_cast<size_t>(points), 9.0);
        Records r{record("time", v), record("speed", v), record("plain", v)};
        const uint64_t before = odsqlite::driver::column_statements_prepared();
        if (commit) {
            EXPECT_TRUE(AoSession_StartTransaction(session_));
        }
        EXPECT_TRUE(ValueMatrix_SetValue(matrix, 1, 0, r.stream)) << last_report().parameter;
        if (commit) {
            EXPECT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
        }
        return odsqlite::driver::column_statements_prepared() - before;
    };
    append(1, true);  // the first write stores the columns whole
    append(1, true);  // the first append to stored columns
    EXPECT_EQ(append(1, true), 0u);
    EXPECT_EQ(append(100, true), 0u);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    EXPECT_EQ(append(1, false), 0u);
    EXPECT_EQ(append(1, false), 0u);
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 110);
    EXPECT_EQ(matrix->entries[0].rowMap, nullptr);
    EXPECT_EQ(matrix->entries[0].rowRoom, 0);
    const auto values = read(matrix, "plain").values;
    ASSERT_EQ(values.size(), 110u);
    EXPECT_EQ(values[4], 5.0);
    EXPECT_EQ(values.back(), 9.0);
    EXPECT_EQ(read(matrix, "time", 2, 4).values, (std::vector<double>{1, 1.5, 2, 9}));
    ValueMatrix_Delete(matrix);
    reopen();
    const std::vector<Values> after = s1_contents();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].values, values);
}

// Appending in portions fills the same memory each time: the values of a
// record reach the store from a buffer the matrix keeps for its next write
// rather than from fresh memory per portion; a larger portion grows it, and
// every portion is stored as given.
TEST_F(ValueMatrixRw, AppendsInPortionsFillTheSameBuffers)
{
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    const auto append = [&](const std::vector<double> &v) {
        Records r{record("time", v), record("speed", v), record("plain", v)};
        EXPECT_TRUE(AoSession_StartTransaction(session_));
        EXPECT_TRUE(ValueMatrix_SetValue(matrix, 1, 0, r.stream)) << last_report().parameter;
        EXPECT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
        std::vector<void *> held;
        for (int32_t b = 0; b < matrix->bufferCount; ++b)
            held.push_back(matrix->buffers[b].bytes);
        return held;
    };
    const std::vector<void *> first = append({1, 2, 3});
    ASSERT_EQ(first.size(), 3u);
    EXPECT_NE(first[2], nullptr);  // "plain"
    EXPECT_EQ(append({4, 5, 6}), first);
    EXPECT_EQ(append({7}), first);
    append({8, 9, 10, 11, 12, 13, 14, 15});
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 20);
    const std::vector<double> appended{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (const char *name : {"speed", "plain"}) {
        const auto values = read(matrix, name).values;
        ASSERT_EQ(values.size(), 20u) << name;
        EXPECT_EQ(std::vector<double>(values.begin() + 5, values.end()), appended) << name;
    }
    ValueMatrix_Delete(matrix);
    reopen();
    const std::vector<Values> after = s1_contents();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(std::vector<double>(after[2].values.begin() + 5, after[2].values.end()), appended);
}

// A read of a whole column that holds no values in the session takes the
// store's values once: the stored bytes are read once, no value is copied
// from the column into the result, and neither the column nor the matrix
// (a row map) holds anything for the values afterwards (each such read reads the store again); a window of the
// column is copied from the store's window as before.
TEST_F(ValueMatrixRw, AWholeColumnReadCopiesNoValueAndKeepsNone)
{
    {
        ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
        ASSERT_NE(matrix, nullptr) << last_report().parameter;
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        Records r{record("time", {2.5}), record("speed", {15}), record("plain", {9})};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 1, 0, r.stream)) << last_report().parameter;
        ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
        ValueMatrix_Delete(matrix);
    }
    reopen();
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    // Its rows are the submatrix's points: no row map is held for them.
    EXPECT_EQ(matrix->entries[0].rowMap, nullptr);
    EXPECT_EQ(measurementtest::row_map(matrix, 0), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    LocalColumn *local = SM_GetColumnByName(matrix->entries[0].submatrix, "plain", 0, TRUE);
    ASSERT_NE(local, nullptr);
    const std::vector<double> plain{1, 2, 3, 4, 5, 9};
    struct Case {
        const char *what;
        int32_t start, count;
        uint64_t copied, bytesRead;
    };
    const Case cases[] = {
        {"the whole column", 0, 0, 0, 6 * sizeof(double)},
        {"the whole column again", 0, 6, 0, 6 * sizeof(double)},
        {"a window", 1, 3, 3, 3 * sizeof(double)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t copied = varnek::matrix_values_copied();
        const uint64_t bytesRead = odsqlite::driver::read_value_bytes();
        const int32_t count = c.count ? c.count : 6 - c.start;
        const Values got = read(matrix, "plain", c.start, c.count);
        EXPECT_EQ(got.values, std::vector<double>(plain.begin() + c.start, plain.begin() + c.start + count));
        EXPECT_EQ(got.flags, std::vector<int16_t>(static_cast<size_t>(count), 15));
        EXPECT_EQ(varnek::matrix_values_copied() - copied, c.copied);
        EXPECT_EQ(odsqlite::driver::read_value_bytes() - bytesRead, c.bytesRead);
        EXPECT_FALSE(LC_IsLoaded(local));
    }
    releaseRef(local);
    ValueMatrix_Delete(matrix);
}

// Writes after whole-column reads that took the store's values: a read of
// every column after a reopen, then an append or none, a read of every
// column, maybe a commit or a window read, another write (with flags of
// its own or all 15) and a read of every row; each read in the session,
// through a new matrix and after a reopen holds every row and flag as
// written.
TEST_F(ValueMatrixRw, WritesAfterAWholeColumnReadKeepEveryRow)
{
    enum class Between { nothing, commit, window };
    struct Case {
        const char *what;
        bool appendFirst;
        Between between;
        int32_t setType, start;      // the second write (insert, append, update, remove)
        std::vector<int16_t> flags;  // of the second write; none: all 15
    };
    const Case cases[] = {
        {"append, append", true, Between::nothing, 1, 0, {}},
        {"append, commit, append", true, Between::commit, 1, 0, {}},
        {"append, window, append", true, Between::window, 1, 0, {}},
        {"append, insert", true, Between::nothing, 0, 2, {}},
        {"append, update", true, Between::nothing, 2, 4, {}},
        {"append, remove", true, Between::nothing, 3, 1, {}},
        {"append, commit, update", true, Between::commit, 2, 5, {}},
        {"append, append with flags", true, Between::nothing, 1, 0, {3, 15}},
        {"append", false, Between::nothing, 1, 0, {}},
        {"insert", false, Between::nothing, 0, 1, {}},
        {"update", false, Between::nothing, 2, 3, {}},
        {"update with flags", false, Between::nothing, 2, 3, {15, 0}},
        {"remove", false, Between::nothing, 3, 0, {}},
    };
    const char *const names[] = {"time", "speed", "plain"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reopen();
        std::vector<Values> model = s1_contents();
        ASSERT_EQ(model.size(), 3u);
        const auto write = [&](ValueMatrix *matrix, int32_t setType, int32_t start, const std::vector<double> &v,
                               const std::vector<int16_t> &flags) {
            Records r{record("time", v, flags), record("speed", v, flags), record("plain", v, flags)};
            ASSERT_TRUE(ValueMatrix_SetValue(matrix, setType, start, r.stream)) << last_report().parameter;
            const std::vector<int16_t> given = flags.empty() ? std::vector<int16_t>(v.size(), 15) : flags;
            for (Values &column : model) {
                const auto at = setType == 1 ? column.values.size() : static_cast<size_t>(start);
                const auto n = static_cast<std::ptrdiff_t>(v.size());
                auto value = column.values.begin() + static_cast<std::ptrdiff_t>(at);
                auto flag = column.flags.begin() + static_cast<std::ptrdiff_t>(at);
                if (setType == 0 || setType == 1) {
                    column.values.insert(value, v.begin(), v.end());
                    column.flags.insert(flag, given.begin(), given.end());
                } else if (setType == 2) {
                    std::copy(v.begin(), v.end(), value);
                    std::copy(given.begin(), given.end(), flag);
                } else {
                    column.values.erase(value, value + n);
                    column.flags.erase(flag, flag + n);
                }
            }
        };
        const auto check = [&](ValueMatrix *matrix, const char *when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(ValueMatrix_GetRowCount(matrix), static_cast<int32_t>(model[0].values.size()));
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(read(matrix, names[i]), model[i]) << names[i];
        };
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
        ASSERT_NE(matrix, nullptr) << last_report().parameter;
        if (c.appendFirst) {
            write(matrix, 1, 0, {6.5, 7.5}, {});
            check(matrix, "after the first append");
        }
        if (c.between == Between::commit) {
            ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
            ASSERT_TRUE(AoSession_StartTransaction(session_));
        } else if (c.between == Between::window) {
            EXPECT_EQ(read(matrix, "plain", 1, 3).values,
                      std::vector<double>(model[2].values.begin() + 1, model[2].values.begin() + 4));
        }
        write(matrix, c.setType, c.start, {8.5, 9.5}, c.flags);
        check(matrix, "after the second write");
        ValueMatrix *fresh = SubMatrix_GetValueMatrix(submatrix(1));
        ASSERT_NE(fresh, nullptr) << last_report().parameter;
        check(fresh, "a new matrix");
        ValueMatrix_Delete(fresh);
        ValueMatrix_Delete(matrix);
        ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
        reopen();
        EXPECT_EQ(s1_contents(), model) << "after a reopen";
    }
}

// Raw linear columns of double raw values, read in the session and again
// after a reopen: the one whose measurement quantity names a data type as
// offset plus factor times the raw value, the one whose quantity names none
// as its raw values (values, not none, after the reopen too).  Column "q"
// is found through its quantity: its local column is named "q_raw".
TEST_F(ValueMatrixRw, RawLinearColumnsReadTheSameAfterAReopen)
{
    for (int pass = 0; pass < 2; ++pass) {
        ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(6));
        ASSERT_NE(matrix, nullptr) << last_report().parameter;
        EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 4) << pass;
        EXPECT_EQ(read(matrix, "q").values, (std::vector<double>{2, 3, 5, 9})) << pass;
        EXPECT_EQ(read(matrix, "r").values, (std::vector<double>{0.5, 1, 2, 4})) << pass;
        EXPECT_EQ(read(matrix, "q", 1, 2).values, (std::vector<double>{3, 5})) << pass;
        EXPECT_EQ(read(matrix, "r", 1, 2).values, (std::vector<double>{1, 2})) << pass;
        EXPECT_EQ(read(matrix, "t").values, (std::vector<double>{0, 1, 2, 3})) << pass;
        StringList *listed = ValueMatrix_ListColumns(matrix, "*");
        ASSERT_NE(listed, nullptr) << last_report().parameter;
        std::vector<std::string> names(listed->stream, listed->stream + listed->count);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"q", "r", "t"})) << pass;
        StringListDelete(listed);
        ValueMatrix_Delete(matrix);
        if (pass == 0)
            reopen();
    }
}

// A submatrix whose rows were all removed takes rows again, by insert and
// by append, and keeps them through a reopen.
TEST_F(ValueMatrixRw, AnEmptiedSubmatrixTakesRowsAgain)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    {
        Records r{record("time", {0, 0, 0, 0, 0})};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, 3, 0, r.stream)) << last_report().parameter;
    }
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 0);
    for (int32_t setType : {0, 1}) {
        Records r{record("time", {1, 2}), record("speed", {3, 4}), record("plain", {5, 6})};
        EXPECT_TRUE(ValueMatrix_SetValue(matrix, setType, 0, r.stream))
            << setType << " " << std::hex << last_report().code << " " << last_report().parameter;
    }
    ValueMatrix_Delete(matrix);
    const std::vector<double> time{1, 2, 1, 2}, speed{3, 4, 3, 4}, plain{5, 6, 5, 6};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<Values> now = s1_contents();
        ASSERT_EQ(now.size(), 3u) << pass;
        EXPECT_EQ(now[0].values, time) << pass;
        EXPECT_EQ(now[1].values, speed) << pass;
        EXPECT_EQ(now[2].values, plain) << pass;
        if (pass == 0) {
            ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
            reopen();
        }
    }
}

// A matrix made after a write in the same session reads what the store
// holds: the rows of every insert, append and removal, whichever write came
// last.
TEST_F(ValueMatrixRw, ANewMatrixInTheSameSessionSeesTheWrittenRows)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    InstanceElement *s1 = submatrix(1);
    struct Step {
        int32_t setType;
        int32_t start;
        std::vector<double> time, speed, plain;
    };
    const Step steps[] = {
        {0, 1, {0.25}, {10.5}, {1.5}},
        {1, 0, {2.5, 3}, {15, 16}, {6, 7}},
        {3, 0, {0, 0}, {0, 0}, {0, 0}},
        {0, 5, {9}, {19}, {29}},
    };
    std::vector<double> time{0, 0.5, 1, 1.5, 2}, speed{10, 11, 12, 13, 14}, plain{1, 2, 3, 4, 5};
    for (const Step &s : steps) {
        ValueMatrix *matrix = SubMatrix_GetValueMatrix(s1);
        ASSERT_NE(matrix, nullptr) << last_report().parameter;
        Records r{record("time", s.time), record("speed", s.speed), record("plain", s.plain)};
        ASSERT_TRUE(ValueMatrix_SetValue(matrix, s.setType, s.start, r.stream)) << last_report().parameter;
        ValueMatrix_Delete(matrix);
        for (auto [model, add] : {std::pair{&time, &s.time}, {&speed, &s.speed}, {&plain, &s.plain}}) {
            const auto at = model->begin() + (s.setType == 1 ? static_cast<long>(model->size()) : s.start);
            if (s.setType == 3)
                model->erase(at, at + static_cast<long>(add->size()));
            else
                model->insert(at, add->begin(), add->end());
        }
        std::vector<Values> now = s1_contents();
        ASSERT_EQ(now.size(), 3u) << s.setType;
        EXPECT_EQ(now[0].values, time) << s.setType;
        EXPECT_EQ(now[1].values, speed) << s.setType;
        EXPECT_EQ(now[2].values, plain) << s.setType;
        EXPECT_EQ(number_of_rows(s1), static_cast<int64_t>(time.size()));
    }
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    std::vector<Values> before = s1_contents();
    reopen();
    EXPECT_EQ(s1_contents(), before);
}

// Refused writes change nothing: not the matrix, not "number_of_rows", not
// the store.
TEST_F(ValueMatrixRw, RefusedWritesChangeNothing)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    InstanceElement *s1 = submatrix(1);
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(s1);
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    const std::vector<Values> before = s1_contents();
    struct Case {
        const char *what;
        int32_t setType, start;
        std::vector<std::pair<const char *, std::vector<double>>> records;
        uint32_t code;
    };
    const Case cases[] = {
        {"insert past the rows", 0, 6, {{"time", {1}}, {"speed", {1}}, {"plain", {1}}}, AO_BAD_PARAMETER},
        {"insert before row -1", 0, -1, {{"time", {1}}, {"speed", {1}}, {"plain", {1}}}, AO_BAD_PARAMETER},
        {"update past the rows", 2, 4, {{"plain", {1, 2}}}, AO_BAD_PARAMETER},
        {"remove past the rows", 3, 4, {{"plain", {1, 2}}}, AO_BAD_PARAMETER},
        {"remove from row -1", 3, -1, {{"plain", {1}}}, AO_BAD_PARAMETER},
        {"a short record", 0, 0, {{"time", {1, 2}}, {"speed", {1}}, {"plain", {1, 2}}}, AO_BAD_PARAMETER},
        {"append of uneven records", 1, 0, {{"time", {1}}, {"speed", {1, 2}}, {"plain", {1}}}, AO_BAD_PARAMETER},
        {"append without a column", 1, 0, {{"time", {1}}, {"speed", {1}}}, AO_BAD_PARAMETER},
        {"another set type", 4, 0, {{"plain", {1}}}, AO_WRONG_ARGUMENTS},
    };
    for (const Case &c : cases) {
        NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(static_cast<int32_t>(c.records.size()));
        for (size_t i = 0; i < c.records.size(); ++i)
            stream->stream[i] = record(c.records[i].first, c.records[i].second);
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(matrix, c.setType, c.start, stream)) << c.what;
        EXPECT_EQ(last_report().code, c.code) << c.what << ": " << last_report().parameter;
        EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 5) << c.what;
        EXPECT_EQ(number_of_rows(s1), 5) << c.what;
        NameValueSeqUnitStreamDelete(stream);
    }
    // A record of another data type.
    {
        NameValueSeqUnit *longs = NameValueSeqUnit_Create();
        NameValueSeqUnit_SetName(longs, "plain");
        TS_ValueSeq *seq = TS_ValueSeq_Create();
        TS_UnionSeq *u = TS_UnionSeq_Create();
        auto *array = static_cast<int32_t *>(std::malloc(sizeof(int32_t)));
        array[0] = 7;
        TS_UnionSeq_SetDataType(u, DT_LONG);
        TS_UnionSeq_SetArray(u, array, 1);
        TS_ValueSeq_SetUnion(seq, u);
        TS_UnionSeq_Delete(u);
        NameValueSeqUnit_SetValue(longs, seq);
        TS_ValueSeq_Delete(seq);
        Records r{longs};
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(matrix, 2, 0, r.stream));
        EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
    }
    // A flag stream shorter than the values it goes with (an empty one
    // means every value valid), for every set type that writes values.
    for (const int32_t setType : {1, 0, 2}) {
        Records r{record("time", {1, 2, 3}), record("speed", {1, 2, 3}, {15}), record("plain", {1, 2, 3})};
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(matrix, setType, 0, r.stream)) << setType;
        EXPECT_EQ(last_report().code, AO_BAD_PARAMETER) << setType;
        EXPECT_EQ(last_report().parameter, "Column speed has 1 flags for 3 values") << setType;
        EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 5) << setType;
        EXPECT_EQ(number_of_rows(s1), 5) << setType;
    }
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_SetValue(matrix, 1, 0, nullptr));
    EXPECT_EQ(last_report().parameter, "No values to handle");

    // Names that do not cover every column remove nothing.
    StringList *names = StringListCreate(2);
    names->stream[0] = strdup("time");
    names->stream[1] = strdup("speed");
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_RemoveValueMeaPoint(matrix, names, 1, 2));
    EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
    EXPECT_EQ(last_report().parameter, "column plain not covered by the names");
    std::free(names->stream[1]);
    names->stream[1] = strdup("nothing");
    StringList *three = StringListCreate(3);
    three->stream[0] = strdup("time");
    three->stream[1] = strdup("plain");
    three->stream[2] = strdup("other");
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_RemoveValueMeaPoint(matrix, three, 1, 2));
    EXPECT_EQ(last_report().parameter, "column speed not covered by the names");
    StringListDelete(three);
    for (auto [point, count, text] :
         {std::tuple{5, 1, "meaPoint = 5 out of range, max 5"}, std::tuple{-1, 1, "meaPoint = -1 starts with 0"},
          std::tuple{3, 3, "meaPoint + count = 6 out of range, max 5"}}) {
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_RemoveValueMeaPoint(matrix, names, point, count));
        EXPECT_EQ(last_report().parameter, text);
    }
    StringListDelete(names);
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 5);
    EXPECT_EQ(number_of_rows(s1), 5);
    EXPECT_EQ(s1_contents(), before);

    // Without a transaction nothing is written.
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    {
        Records r{record("plain", {1})};
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(matrix, 2, 0, r.stream));
        EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE);
    }
    EXPECT_EQ(s1_contents(), before);
    ValueMatrix_Delete(matrix);

    // A matrix over a measurement is not written.
    ValueMatrix *overMeasurement = Measurement_GetValueMatrix(measurement(1));
    ASSERT_NE(overMeasurement, nullptr);
    Records r{record("plain", {1})};
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_SetValue(overMeasurement, 2, 0, r.stream));
    EXPECT_EQ(last_report().code, AO_INVALID_BASETYPE);
    ValueMatrix_Delete(overMeasurement);
}

// A write the columns cannot keep as given is refused before anything
// changes: values of raw linear columns (read as offset plus factor times
// the raw value, or as the raw values) would be stored as raw values and
// read back otherwise; a name of no column would be passed over while the
// call answered true.  Column "q" is named by its quantity (its local
// column is "q_raw").
TEST_F(ValueMatrixRw, WritesColumnsCannotKeepAreRefused)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(6));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    struct Case {
        const char *name;
        const char *text;
    };
    const Case cases[] = {
        {"q", "Column q holds no explicit values (sequence representation 4)"},
        {"q_raw", "Column q_raw holds no explicit values (sequence representation 4)"},
        {"r", "Column r holds no explicit values (sequence representation 4)"},
        {"nothing", "No column nothing in the submatrix"},
    };
    for (const Case &c : cases) {
        for (const int32_t setType : {1, 2}) {
            Records r{record(c.name, {9})};
            ERR_Reset();
            EXPECT_FALSE(ValueMatrix_SetValue(matrix, setType, 0, r.stream)) << c.name << " " << setType;
            EXPECT_EQ(last_report().code, AO_BAD_PARAMETER) << c.name;
            EXPECT_EQ(last_report().parameter, c.text);
        }
    }
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 4);
    ValueMatrix_Delete(matrix);
    ValueMatrix *again = SubMatrix_GetValueMatrix(submatrix(6));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(read(again, "q").values, (std::vector<double>{2, 3, 5, 9}));
    EXPECT_EQ(read(again, "r").values, (std::vector<double>{0.5, 1, 2, 4}));
    ValueMatrix_Delete(again);
}

TEST_F(ValueMatrixRw, RemovalOfNamedColumns)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    StringList *names = StringListCreate(3);
    names->stream[0] = strdup("plain");
    names->stream[1] = strdup("time");
    names->stream[2] = strdup("speed");
    ASSERT_TRUE(ValueMatrix_RemoveValueMeaPoint(matrix, names, 1, 3)) << last_report().parameter;
    StringListDelete(names);
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 2);
    EXPECT_EQ(read(matrix, "speed").values, (std::vector<double>{10, 14}));
    ValueMatrix_Delete(matrix);
    ASSERT_TRUE(AoSession_CommitTransaction(session_));
    reopen();
    EXPECT_EQ(s1_contents(), (std::vector<Values>{{{0, 2}, {15, 15}}, {{10, 14}, {15, 15}}, {{1, 5}, {15, 15}}}));
}

// Under a user group the values of a submatrix change only with UPDATE on
// its instance.
class SubmatrixRights : public ValueMatrixRw {
protected:
    SubmatrixRights() : ValueMatrixRw(secured_submatrices()) {}

    // The model with the submatrices under security: READ for group staff.
    static std::string secured_submatrices()
    {
        std::string m = replaced(model(), "table SUBMATRIX\n", "table SUBMATRIX security 1\n");
        m.insert(m.find("element LocalColumn"), "  acl 10 1\n");
        return m;
    }
};

TEST_F(SubmatrixRights, WritesNeedUpdateOnTheSubmatrix)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix(1));
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    const std::vector<Values> before = s1_contents();
    Records r{record("plain", {9})};
    ERR_Reset();
    EXPECT_FALSE(ValueMatrix_SetValue(matrix, 2, 0, r.stream));
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    EXPECT_EQ(s1_contents(), before);
    ValueMatrix_Delete(matrix);
}

}  // namespace

namespace {

// A store opened for reading refuses the put: the matrix and
// "number_of_rows" keep their row count.
class ReadOnlyStore : public ValueMatrixRw {
protected:
    ReadOnlyStore() { catalogLines_ = ""; }
};

TEST_F(ReadOnlyStore, AFailedPutKeepsTheRowCount)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    InstanceElement *s1 = submatrix(1);
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(s1);
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    for (int32_t setType : {0, 1, 3}) {
        Records r{record("time", {1}), record("speed", {1}), record("plain", {1})};
        ERR_Reset();
        EXPECT_FALSE(ValueMatrix_SetValue(matrix, setType, 0, r.stream)) << setType;
        EXPECT_NE(last_report().parameter.find("read-only"), std::string::npos) << last_report().parameter;
        EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 5) << setType;
        EXPECT_EQ(number_of_rows(s1), 5) << setType;
    }
    ValueMatrix_Delete(matrix);
}

}  // namespace

}  // namespace value_matrix_rw_test
