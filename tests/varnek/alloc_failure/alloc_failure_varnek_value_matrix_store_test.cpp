// Running out of memory while a session reads and writes measurement values
// through value matrices over a store made by odsqlite-init, as a client
// opens it: each read either gives every value or fails with a report; each
// write (insert, append, update, remove, the removal of named points) and
// the commit after it either does its whole work or fails with a report,
// and then the matrix, the submatrix instance's "number_of_rows", what a
// new matrix reads and the store's rows are as they were (a failed commit
// ends the transaction as an abort does).
#include "kernel/alloc_failure/allocation_walk.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ivrel_inst_attr.h"
#include "ivrel_local_column.h"
#include "ivrel_string_list.h"
#include "ivrel_submatrix.h"
#include "varnek/measurement/measurement_fixture.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_transaction.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace alloc_failure_varnek_value_matrix_store_test {

namespace {

using namespace ivtest::alloc_walk;
using measurementtest::last_report;

// The doubles and flags of a value sequence (which stays the caller's).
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
    out << "|";
    for (int16_t f : v.flags)
        out << " " << f;
    return out << "}";
}

Values values_of(const TS_ValueSeq *seq)
{
    Values out;
    if (seq && seq->u && seq->u->dataType == DT_DOUBLE && seq->u->values)
        out.values.assign(static_cast<double *>(seq->u->values), static_cast<double *>(seq->u->values) + seq->u->count);
    if (seq && seq->flags)
        out.flags.assign(seq->flags->stream, seq->flags->stream + seq->flags->count);
    return out;
}

// A record of doubles for a write (the caller's).
NameValueSeqUnit *record(const char *name, const std::vector<double> &values)
{
    NameValueSeqUnit *r = NameValueSeqUnit_Create();
    NameValueSeqUnit_SetName(r, name);
    TS_ValueSeq *seq = TS_ValueSeq_Create();
    TS_UnionSeq *u = TS_UnionSeq_Create();
    auto *array = static_cast<double *>(std::malloc((values.size() + 1) * sizeof(double)));
    std::copy(values.begin(), values.end(), array);
    TS_UnionSeq_SetDataType(u, DT_DOUBLE);
    TS_UnionSeq_SetArray(u, array, static_cast<int32_t>(values.size()));
    TS_ValueSeq_SetUnion(seq, u);
    TS_UnionSeq_Delete(u);
    NameValueSeqUnit_SetValue(r, seq);
    TS_ValueSeq_Delete(seq);
    return r;
}

// The rows of submatrix s1's three columns, one vector each.
using Rows = std::vector<std::vector<double>>;
const char *const kNames[] = {"time", "speed", "plain"};

NameValueSeqUnitStream *records(const Rows &rows)
{
    NameValueSeqUnitStream *stream = NameValueSeqUnitStreamCreate(3);
    for (int32_t i = 0; i < 3; ++i)
        stream->stream[i] = record(kNames[i], rows[static_cast<size_t>(i)]);
    return stream;
}

// Every row of the query on the store, each as its columns (blobs in hex)
// joined by "|".
std::vector<std::string> stored_rows(const std::filesystem::path &file, const char *sql)
{
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                row += i ? "|" : "";
                if (sqlite3_column_type(stmt, i) == SQLITE_BLOB) {
                    const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, i));
                    for (int b = 0; b < sqlite3_column_bytes(stmt, i); ++b) {
                        char hex[3];
                        std::snprintf(hex, sizeof hex, "%02x", bytes[b]);
                        row += hex;
                    }
                } else if (const unsigned char *text = sqlite3_column_text(stmt, i)) {
                    row += reinterpret_cast<const char *>(text);
                }
            }
            out.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// What the session and the store hold of a submatrix: the matrix's and
// the instance's row counts, what a new matrix reads of each column (as
// printed), and the store's rows of the columns and submatrices.
struct State {
    int32_t matrixRows = 0;
    int64_t attributeRows = 0;
    std::vector<std::string> read;
    std::vector<std::string> stored;
    bool operator==(const State &) const = default;
};

std::ostream &operator<<(std::ostream &out, const State &s)
{
    out << "rows " << s.matrixRows << ", number_of_rows " << s.attributeRows << "\n";
    for (const std::string &v : s.read)
        out << "  " << v << "\n";
    for (const std::string &row : s.stored)
        out << "  " << row << "\n";
    return out;
}

std::string printed(TS_ValueSeq *seq)
{
    std::ostringstream out;
    if (!seq || !seq->u)
        out << "none";
    else if (seq->u->dataType == DT_DOUBLE)
        out << values_of(seq);
    else
        out << measurementtest::texts_of(seq);
    return out.str();
}

// The store made by odsqlite-init and a session of alice on it, with the
// matrix of one submatrix and an open transaction.
class MatrixWalk : public measurementtest::MeasurementStore {
protected:
    using MeasurementStore::MeasurementStore;

    void TearDown() override
    {
        if (matrix_)
            ValueMatrix_Delete(matrix_);
        MeasurementStore::TearDown();
    }

    // The matrix of the submatrix, in an open transaction.
    void open(uint64_t id, std::vector<const char *> names)
    {
        names_ = std::move(names);
        ASSERT_NE(submatrix_ = instance("Submatrix", id), nullptr);
        matrix_ = SubMatrix_GetValueMatrix(submatrix_);
        ASSERT_NE(matrix_, nullptr) << last_report().parameter;
        ASSERT_TRUE(AoSession_StartTransaction(session_));
    }

    static Column *column(ValueMatrix *matrix, const char *name)
    {
        return measurementtest::matrix_column(matrix, name);
    }

    int64_t number_of_rows()
    {
        InstAttr *attribute = IE_GetAttrByBaseAttrName(submatrix_->instance, "number_of_rows", 0);
        const void *value = attribute ? IA_GetValue(attribute) : nullptr;
        const int64_t rows = value ? *static_cast<const int32_t *>(value) : -1;
        if (attribute)
            releaseRef(attribute);
        return rows;
    }

    State state()
    {
        State s;
        s.matrixRows = ValueMatrix_GetRowCount(matrix_);
        s.attributeRows = number_of_rows();
        ValueMatrix *fresh = SubMatrix_GetValueMatrix(submatrix_);
        EXPECT_NE(fresh, nullptr) << last_report().parameter;
        for (const char *name : names_) {
            Column *c = fresh ? column(fresh, name) : nullptr;
            TS_ValueSeq *seq = c ? ValueMatrix_GetValueVector(fresh, c, 0, 0) : nullptr;
            EXPECT_NE(seq, nullptr) << name << ": " << last_report().parameter;
            s.read.push_back(printed(seq));
            if (seq)
                TS_ValueSeq_Delete(seq);
            if (c)
                Column_Delete(c);
        }
        if (fresh)
            ValueMatrix_Delete(fresh);
        for (const char *sql : {"SELECT * FROM SVCLC ORDER BY 1", "SELECT * FROM SVCVAL ORDER BY 1, 2",
                                "SELECT ID, number_of_rows FROM SUBMATRIX ORDER BY 1"})
            for (std::string &row : stored_rows(store_.store, sql))
                s.stored.push_back(std::move(row));
        return s;
    }

    InstanceElement *submatrix_ = nullptr;
    ValueMatrix *matrix_ = nullptr;
    std::vector<const char *> names_;
};

// Submatrix s1 with its three columns of doubles.
class VarnekValueMatrixStoreAllocation : public MatrixWalk {
protected:
    VarnekValueMatrixStoreAllocation() { catalogLines_ = "OPENMODE = w\n"; }

    void SetUp() override
    {
        MatrixWalk::SetUp();
        if (HasFatalFailure())
            return;
        open(1, {"time", "speed", "plain"});
        // The store keeps the values in its value tables from the first
        // write on (before, in the local columns' rows): one write, of the
        // same values, puts them there.
        ASSERT_TRUE(set_value(2, 0, {{0, 0.5, 1, 1.5, 2}, {10, 11, 12, 13, 14}, {1, 2, 3, 4, 5}}))
            << last_report().parameter;
    }

    bool set_value(int32_t setType, int32_t start, const Rows &rows)
    {
        NameValueSeqUnitStream *stream = records(rows);
        const bool done = ValueMatrix_SetValue(matrix_, setType, start, stream);
        NameValueSeqUnitStreamDelete(stream);
        return done;
    }
};

// The values of s1 and the read of every kind of read: one column over a
// window, several columns in a unit, one point, and a column of a merge
// with a row its submatrix lacks.
TEST_F(VarnekValueMatrixStoreAllocation, ReadsGiveEveryValueOrFailWithAReport)
{
    InstanceElement *merged = measurement(2);
    ASSERT_NE(merged, nullptr);
    walk([&](int64_t n) {
        ValueMatrix *single = nullptr, *both = nullptr;
        Column *speed = nullptr, *time = nullptr, *temp = nullptr;
        // The caller's list (made without a report when memory runs out).
        ObjectList *columns = ObjectListCreate(2);
        ASSERT_NE(columns, nullptr);
        TS_ValueSeq *window = nullptr, *mergedRead = nullptr;
        NameValueSeqUnitStream *stream = nullptr;
        NameValueUnitIterator *point = nullptr;
        const bool done = with_failure_at(n, [&] {
            if (!(single = SubMatrix_GetValueMatrix(submatrix_)) || !(speed = column(single, "speed")) ||
                !(time = column(single, "time")) || !Column_SetUnit(time, "ms") ||
                !(window = ValueMatrix_GetValueVector(single, speed, 1, 3)))
                return false;
            // The list gives back a reference of each of its entries.
            columns->objects[0] = time;
            Column_IncreaseRef(time);
            columns->objects[1] = speed;
            Column_IncreaseRef(speed);
            return (stream = ValueMatrix_GetValue(single, columns, 3, 0)) &&
                   (point = ValueMatrix_GetValueMeaPoint(single, 2)) && (both = Measurement_GetValueMatrix(merged)) &&
                   (temp = column(both, "temp")) && (mergedRead = ValueMatrix_GetValueVector(both, temp, 0, 0));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_EQ(values_of(window), (Values{{11, 12, 13}, {15, 15, 15}}));
            ASSERT_EQ(stream->count, 2);
            const auto *first = static_cast<NameValueSeqUnit *>(stream->stream[0]);
            const auto *second = static_cast<NameValueSeqUnit *>(stream->stream[1]);
            EXPECT_STREQ(first->unit, "ms");
            EXPECT_EQ(values_of(first->value), (Values{{1500, 2000}, {15, 15}}));
            EXPECT_EQ(values_of(second->value), (Values{{13, 14}, {15, 15}}));
            std::vector<std::pair<std::string, double>> seen;
            for (NameValueUnit *nv; (nv = NameValueUnitIterator_NextOne(point));) {
                EXPECT_EQ(nv->value->flag, 15) << nv->name;
                seen.emplace_back(nv->name, nv->value->u ? TS_Union_GetDouble(nv->value->u) : -1);
                NameValueUnit_Delete(nv);
            }
            EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>>{{"time", 1000}, {"speed", 12}, {"plain", 3}}));
            EXPECT_EQ(values_of(mergedRead), (Values{{0, 5, 6, 7}, {0, 15, 15, 15}}));
        }
        if (point)
            NameValueUnitIterator_Delete(point);
        if (stream)
            NameValueSeqUnitStreamDelete(stream);
        for (TS_ValueSeq *seq : {window, mergedRead})
            if (seq)
                TS_ValueSeq_Delete(seq);
        ObjectListDelete(columns);
        for (Column *c : {speed, time, temp})
            if (c)
                Column_Delete(c);
        for (ValueMatrix *m : {single, both})
            if (m)
                ValueMatrix_Delete(m);
    });
}

// A whole column that holds no values hands them over to the read, which
// gives every value without copying one (and the column holds none
// after it), or fails with a report.
TEST_F(VarnekValueMatrixStoreAllocation, AWholeColumnHandedOverGivesEveryValueOrFailsWithAReport)
{
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    LocalColumn *local = SM_GetColumnByName(matrix_->entries[0].submatrix, "plain", 0, TRUE);
    ASSERT_NE(local, nullptr);
    Column *plain = column(matrix_, "plain");
    ASSERT_NE(plain, nullptr);
    walk([&](int64_t n) {
        // Without values, as in a session that has not read it yet.
        ASSERT_TRUE(LC_SetChanged(local));
        ASSERT_FALSE(LC_IsLoaded(local));
        const uint64_t copied = varnek::matrix_values_copied();
        TS_ValueSeq *read = nullptr;
        const bool done =
            with_failure_at(n, [&] { return (read = ValueMatrix_GetValueVector(matrix_, plain, 0, 0)) != nullptr; });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_EQ(values_of(read), (Values{{1, 2, 3, 4, 5}, {15, 15, 15, 15, 15}}));
            EXPECT_EQ(varnek::matrix_values_copied(), copied);
            EXPECT_FALSE(LC_IsLoaded(local));
        }
        if (read)
            TS_ValueSeq_Delete(read);
    });
    Column_Delete(plain);
    releaseRef(local);
}

// Each write of each set type, and the removal of named points: done whole
// (and then undone, unarmed, for the next round) or failed with a report and
// nothing changed: a put the store rolls back gives the session's columns
// their values back, and the values and the new "number_of_rows" are kept
// together or not at all.
TEST_F(VarnekValueMatrixStoreAllocation, WritesAreWholeOrLeaveMatrixAndStoreAsTheyWere)
{
    struct Write {
        const char *what;
        int32_t setType, start;
        Rows rows;
        int32_t undoType, undoStart;
        Rows undo;
    };
    const Write writes[] = {
        {"append", 1, 0, {{2.5, 3}, {15, 16}, {6, 7}}, 3, 5, {{0, 0}, {0, 0}, {0, 0}}},
        {"insert", 0, 1, {{0.25}, {10.5}, {1.5}}, 3, 1, {{0}, {0}, {0}}},
        {"update", 2, 2, {{1.25, 1.75}, {22, 23}, {30, 40}}, 2, 2, {{1, 1.5}, {12, 13}, {3, 4}}},
        {"remove", 3, 1, {{0, 0}, {0, 0}, {0, 0}}, 0, 1, {{0.5, 1}, {11, 12}, {2, 3}}},
        {"removal of named points", -1, 1, {}, 0, 1, {{0.5, 1}, {11, 12}, {2, 3}}},
    };
    const State before = state();
    ASSERT_EQ(before.matrixRows, 5);
    for (const Write &w : writes) {
        SCOPED_TRACE(w.what);
        walk([&](int64_t n) {
            NameValueSeqUnitStream *stream = w.setType >= 0 ? records(w.rows) : nullptr;
            StringList *names = StringListCreate(3);
            for (int32_t i = 0; i < 3; ++i)
                names->stream[i] = strdup(kNames[i]);
            const bool done = with_failure_at(n, [&] {
                return w.setType >= 0 ? ValueMatrix_SetValue(matrix_, w.setType, w.start, stream)
                                      : ValueMatrix_RemoveValueMeaPoint(matrix_, names, w.start, 2);
            });
            StringListDelete(names);
            if (stream)
                NameValueSeqUnitStreamDelete(stream);
            if (!done) {
                expect_reported();
                EXPECT_EQ(state(), before);
                return;
            }
            EXPECT_NE(state(), before);
            ASSERT_TRUE(set_value(w.undoType, w.undoStart, w.undo)) << last_report().parameter;
            ASSERT_EQ(state(), before) << "the undo gave the rows back";
        });
    }
}

// A commit after a write either ends the transaction or fails with a report
// and ends it as an abort does (the session's log undone): either way the
// store keeps the write, which went to the store at once, and the next
// transaction starts cleanly.
TEST_F(VarnekValueMatrixStoreAllocation, ACommitAfterAWriteEndsTheTransactionWhetherOrNotItFails)
{
    const State before = state();
    walk([&](int64_t n) {
        ASSERT_TRUE(set_value(2, 0, {{0.125}, {9}, {0.5}})) << last_report().parameter;
        const State written = state();
        const bool done = with_failure_at(n, [&] { return AoSession_CommitTransaction(session_); });
        if (!done) {
            expect_reported();
            EXPECT_EQ(state(), written);
            // The failed commit ended the transaction.
            ERR_Reset();
            EXPECT_FALSE(AoSession_CommitTransaction(session_));
            EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE);
        }
        EXPECT_EQ(state(), written);
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ASSERT_TRUE(set_value(2, 0, {{0}, {10}, {1}})) << last_report().parameter;
        ASSERT_EQ(state(), before);
    });
}

// A store whose local columns keep their values in the value tables only,
// with a submatrix of a column of texts and one of byte strings, made and
// filled (three rows) by earlier sessions.
class VarnekTextMatrixStoreAllocation : public MatrixWalk {
protected:
    VarnekTextMatrixStoreAllocation()
        : MatrixWalk(measurementtest::model_without_values(), measurementtest::instances_without_values())
    {
        catalogLines_ = "OPENMODE = w\n";
    }

    void SetUp() override
    {
        MatrixWalk::SetUp();
        if (HasFatalFailure())
            return;
        InstanceElement *made = measurementtest::add_text_submatrix(session_, structure_, measurement(4));
        ASSERT_NE(made, nullptr);
        T_LONGLONG *id = InstanceElement_GetId(made);
        ASSERT_NE(id, nullptr);
        const uint64_t whole = (static_cast<uint64_t>(id->high) << 32) | id->low;
        std::free(id);
        InstanceElement_Delete(made);
        reopen();
        ASSERT_NO_FATAL_FAILURE(open(whole, {"label", "payload"}));
        ASSERT_TRUE(write(1, 0, kLabels, kPayloads)) << last_report().parameter;
        ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
        ASSERT_TRUE(AoSession_StartTransaction(session_));
    }

    bool write(int32_t setType, int32_t start, const std::vector<std::string> &labels,
               const std::vector<std::string> &payloads)
    {
        NameValueSeqUnitStream *stream = measurementtest::text_records(labels, payloads);
        const bool done = ValueMatrix_SetValue(matrix_, setType, start, stream);
        NameValueSeqUnitStreamDelete(stream);
        return done;
    }

    const std::vector<std::string> kLabels{"first", "", "third"};
    const std::vector<std::string> kPayloads{std::string("\0\1", 2), "", "xyz"};
};

// Each read of texts and byte strings gives every value or fails with a
// report.
TEST_F(VarnekTextMatrixStoreAllocation, ReadsGiveEveryTextAndByteStringOrFailWithAReport)
{
    using measurementtest::Texts;
    walk([&](int64_t n) {
        ValueMatrix *matrix = nullptr;
        Column *label = nullptr, *payload = nullptr;
        TS_ValueSeq *labels = nullptr, *window = nullptr;
        ObjectList *columns = ObjectListCreate(2);  // the caller's
        ASSERT_NE(columns, nullptr);
        NameValueSeqUnitStream *stream = nullptr;
        NameValueUnitIterator *point = nullptr;
        const bool done = with_failure_at(n, [&] {
            if (!(matrix = SubMatrix_GetValueMatrix(submatrix_)) || !(label = column(matrix, "label")) ||
                !(payload = column(matrix, "payload")) || !(labels = ValueMatrix_GetValueVector(matrix, label, 0, 0)) ||
                !(window = ValueMatrix_GetValueVector(matrix, payload, 1, 2)))
                return false;
            columns->objects[0] = payload;
            Column_IncreaseRef(payload);
            columns->objects[1] = label;
            Column_IncreaseRef(label);
            return (stream = ValueMatrix_GetValue(matrix, columns, 0, 0)) &&
                   (point = ValueMatrix_GetValueMeaPoint(matrix, 0));
        });
        if (!done) {
            expect_reported();
        } else {
            EXPECT_EQ(measurementtest::texts_of(labels), (Texts{kLabels, {15, 15, 15}}));
            EXPECT_EQ(measurementtest::texts_of(window), (Texts{{"", "xyz"}, {15, 15}}));
            ASSERT_EQ(stream->count, 2);
            EXPECT_EQ(measurementtest::texts_of(static_cast<NameValueSeqUnit *>(stream->stream[0])->value),
                      (Texts{kPayloads, {15, 15, 15}}));
            EXPECT_EQ(measurementtest::texts_of(static_cast<NameValueSeqUnit *>(stream->stream[1])->value),
                      (Texts{kLabels, {15, 15, 15}}));
            std::vector<std::string> seen;
            for (NameValueUnit *nv; (nv = NameValueUnitIterator_NextOne(point));) {
                const TS_UnionValue &v = nv->value->u->value;
                seen.push_back(std::string(nv->name) + "=" +
                               (std::strcmp(nv->name, "label") == 0
                                    ? std::string(v.stringVal ? v.stringVal : "<none>")
                                    : std::string(reinterpret_cast<const char *>(v.bytestrVal.stream),
                                                  static_cast<size_t>(v.bytestrVal.length))));
                NameValueUnit_Delete(nv);
            }
            EXPECT_EQ(seen, (std::vector<std::string>{"label=first", "payload=" + kPayloads[0]}));
        }
        if (point)
            NameValueUnitIterator_Delete(point);
        if (stream)
            NameValueSeqUnitStreamDelete(stream);
        for (TS_ValueSeq *seq : {labels, window})
            if (seq)
                TS_ValueSeq_Delete(seq);
        ObjectListDelete(columns);
        for (Column *c : {label, payload})
            if (c)
                Column_Delete(c);
        if (matrix)
            ValueMatrix_Delete(matrix);
    });
}

// An insert of a text and a byte string between the rows: done whole (and
// removed again, unarmed) or failed with a report and nothing changed; the
// store's put of the view column fails when the column the view shows
// cannot be looked up, instead of writing the view's copy as the column.
TEST_F(VarnekTextMatrixStoreAllocation, AnInsertIsWholeOrLeavesMatrixAndStoreAsTheyWere)
{
    const State before = state();
    walk([&](int64_t n) {
        NameValueSeqUnitStream *stream = measurementtest::text_records({"new"}, {std::string("\0", 1)});
        const bool done = with_failure_at(n, [&] { return ValueMatrix_SetValue(matrix_, 0, 1, stream); });
        NameValueSeqUnitStreamDelete(stream);
        if (!done) {
            expect_reported();
            EXPECT_EQ(state(), before);
            return;
        }
        EXPECT_NE(state(), before);
        ASSERT_TRUE(write(3, 1, {""}, {""})) << last_report().parameter;
        ASSERT_EQ(state(), before) << "the removal gave the rows back";
    });
}

}  // namespace

}  // namespace alloc_failure_varnek_value_matrix_store_test
