// Commits of measurement data, end to end on a store made by odsqlite-init:
// removed measurements with their submatrices and local columns, new
// submatrices and local columns, and external components of a column, each
// written, found again after a reopen, and no report left behind by a
// commit that worked; columns of texts and byte strings written through a
// value matrix and read back.
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_inst_elem_submats.h"
#include "ivrel_string_list.h"
#include "measurement_fixture.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_transaction.h"
#include "varnek_ts_union.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace measurement_commit_test {

namespace {

using namespace measurementtest;
using sessiontest::Report;

// The measurement model with external components of the local columns.
std::string model_with_components()
{
    return model() + R"(
element ExternalComponent base AoExternalComponent id 13 table EXT_COMPONENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute filename_url type string base filename_url length 200
  attribute value_type type enum base value_type enum typespec_enum
  attribute component_length type long base component_length
  attribute start_offset type long base start_offset
  attribute block_size type long base block_size
  attribute valuesperblock type long base valuesperblock
  attribute value_offset type long base value_offset
  reference local_column to LocalColumn base local_column inverse external_component range 1 1
)";
}

// The rows of a query on the store, each as its columns joined by "|".
std::vector<std::string> rows(const std::filesystem::path &file, const std::string &sql)
{
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file;
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char *text = sqlite3_column_text(stmt, i);
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char *>(text) : "");
            }
            out.push_back(row);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// A value record {name, value} (one reference, the caller's).
NameValueUnit *record(const char *name, int32_t type, const void *data, int32_t length = 1)
{
    NameValueUnit *r = NameValueUnit_Create();
    NameValueUnit_SetName(r, name);
    TS_Value *value = TS_Value_CreateComplete(type, length, data, 15);
    NameValueUnit_SetValue(r, value);
    NameValueUnit_SetUnit(r, "");
    TS_Value_Delete(value);
    return r;
}

class MeasurementCommit : public MeasurementStore {
protected:
    MeasurementCommit() : MeasurementCommit(model_with_components()) {}
    explicit MeasurementCommit(std::string modelText, std::string instancesText = kInstances)
        : MeasurementStore(std::move(modelText), std::move(instancesText))
    {
        catalogLines_ = "OPENMODE = w\n";
    }

    ApplicationElement *element(const char *name)
    {
        ApplicationElement *found = ApplicationStructure_GetElementByName(structure_, name);
        EXPECT_NE(found, nullptr) << name;
        if (found)
            elements_.push_back(found);
        return found;
    }

    // A new instance of the element, its values set (each a record).
    InstanceElement *create(const char *elementName, const char *name, std::initializer_list<NameValueUnit *> values)
    {
        ApplicationElement *e = element(elementName);
        InstanceElement *made = e ? ApplicationElement_CreateInstance(e, name) : nullptr;
        EXPECT_NE(made, nullptr) << name << ": " << last_report().parameter;
        for (NameValueUnit *v : values) {
            if (made) {
                EXPECT_TRUE(InstanceElement_SetValue(made, v)) << name << "." << v->name << ": " << std::hex
                                                               << last_report().code << " " << last_report().parameter;
            }
            NameValueUnit_Delete(v);
        }
        if (made)
            instances_.push_back(made);
        return made;
    }

    // The instance's reference to the base element now points at the
    // target, logged as a change of the attribute (as a relation set
    // through the interface is).
    bool relate(InstanceElement *instance, int32_t baseId, InstanceElement *target)
    {
        InstAttr *attribute = IE_GetAttrByRefToElemByBeId(instance->instance, baseId);
        InstAttr *copy = attribute ? IA_Copy(attribute) : nullptr;
        const bool done = copy && IA_SetTarget(attribute, target->instance) &&
                          AoSession_LogTransaction(session_, attribute, copy, TRANSACTION_MODIFIED);
        if (copy)
            releaseRef(copy);
        if (attribute)
            releaseRef(attribute);
        return done;
    }

    static int64_t id_of(InstanceElement *instance)
    {
        T_LONGLONG *id = InstanceElement_GetId(instance);
        const int64_t whole = id ? static_cast<int64_t>((static_cast<uint64_t>(id->high) << 32) | id->low) : 0;
        std::free(id);
        return whole;
    }

    std::vector<std::string> select(const std::string &sql) { return rows(store_.store, sql); }

    // Closes the session and opens a new one on the store, as a new client.
    void reopen()
    {
        for (ApplicationElement *e : elements_)
            ApplicationElement_Delete(e);
        elements_.clear();
        MeasurementStore::reopen();
    }

    void TearDown() override
    {
        for (ApplicationElement *e : elements_)
            ApplicationElement_Delete(e);
        elements_.clear();
        MeasurementStore::TearDown();
    }

    std::vector<ApplicationElement *> elements_;
};

// A commit that worked reports nothing: neither a warning nor an error is
// left for the caller to read.
void expect_no_report(const char *what)
{
    const Report report = last_report();
    EXPECT_EQ(report.code, ERR_NO_LAST_CODE) << what << ": " << std::hex << report.code << " " << report.parameter;
}

// A measurement removed with the submatrices and local columns below it:
// the rows, the stored values and the instances go, and the commit leaves
// no report (its submatrix is written before the measurement goes, which it
// cannot be looked up from any more).
TEST_F(MeasurementCommit, RemovedMeasurementTakesItsDataAlong)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *measurements = element("Measurement");
    const T_LONGLONG first{1, 0};
    ASSERT_TRUE(ApplicationElement_RemoveInstance(measurements, &first, TRUE)) << last_report().parameter;
    ERR_Reset();
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    expect_no_report("commit");

    EXPECT_EQ(select("SELECT ID FROM MEASUREMENT WHERE ID = 1"), std::vector<std::string>{});
    EXPECT_EQ(select("SELECT ID FROM SUBMATRIX WHERE ID = 1"), std::vector<std::string>{});
    EXPECT_EQ(select("SELECT ID FROM LOCAL_COLUMN WHERE ID IN (1, 2, 3)"), std::vector<std::string>{});
    EXPECT_EQ(select("SELECT LCID FROM SVCLC WHERE SMID = 1 OR LCID IN (1, 2, 3)"), std::vector<std::string>{});
    // The others stay.
    EXPECT_EQ(select("SELECT ID FROM SUBMATRIX ORDER BY ID"), (std::vector<std::string>{"2", "3", "4", "5", "6"}));
    reopen();
    ApplicationElement *again = element("Measurement");
    EXPECT_EQ(ApplicationElement_GetInstanceById(again, &first), nullptr);
}

// A removed submatrix alone: its values and its columns' rows go in the
// first pass, its measurement stays with the other submatrices.
TEST_F(MeasurementCommit, RemovedSubmatrixLeavesItsMeasurement)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ApplicationElement *submatrices = element("Submatrix");
    const T_LONGLONG second{2, 0};
    ASSERT_TRUE(ApplicationElement_RemoveInstance(submatrices, &second, TRUE)) << last_report().parameter;
    ERR_Reset();
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    expect_no_report("commit");
    EXPECT_EQ(select("SELECT ID FROM SUBMATRIX WHERE measurement = 2"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(select("SELECT ID FROM LOCAL_COLUMN WHERE submatrix = 2"), std::vector<std::string>{});
    EXPECT_EQ(select("SELECT ID FROM LOCAL_COLUMN WHERE submatrix = 3 ORDER BY ID"),
              (std::vector<std::string>{"6", "7"}));
}

// Removals whose data the store has in part already or would find twice:
// each commit works, leaves no report and no row of what it removed.
TEST_F(MeasurementCommit, RemovalsLeaveNoReport)
{
    struct Case {
        const char *what;
        std::function<bool()> remove;
        std::vector<std::string> gone;  // queries that find nothing afterwards
    };
    const auto remove = [this](const char *name, uint32_t id, bool recursive) {
        const T_LONGLONG key{id, 0};
        return ApplicationElement_RemoveInstance(element(name), &key, recursive ? TRUE : FALSE) != FALSE;
    };
    const Case cases[] = {
        {"submatrix of a measurement removed before",
         [&] {
             return remove("Measurement", 5, false) && AoSession_CommitTransaction(session_) &&
                    AoSession_StartTransaction(session_) && remove("Submatrix", 6, false);
         },
         {"SELECT ID FROM SUBMATRIX WHERE ID = 6", "SELECT ID FROM MEASUREMENT WHERE ID = 5"}},
        {"measurement and its submatrix, the measurement first",
         [&] { return remove("Measurement", 2, false) && remove("Submatrix", 2, false); },
         {"SELECT ID FROM SUBMATRIX WHERE ID = 2", "SELECT ID FROM MEASUREMENT WHERE ID = 2"}},
        {"a local column, then its measurement with all below it",
         [&] { return remove("LocalColumn", 8, false) && remove("Measurement", 3, true); },
         {"SELECT ID FROM LOCAL_COLUMN WHERE ID IN (8, 9)", "SELECT ID FROM SUBMATRIX WHERE ID IN (4, 5)",
          "SELECT ID FROM MEASUREMENT WHERE ID = 3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        reopen();
        ASSERT_TRUE(AoSession_StartTransaction(session_));
        ASSERT_TRUE(c.remove()) << last_report().parameter;
        ERR_Reset();
        EXPECT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
        expect_no_report("commit");
        for (const std::string &query : c.gone)
            EXPECT_EQ(select(query), std::vector<std::string>{}) << query;
    }
}

// A submatrix made in the session with a local column of values and its
// global flag, and an external component of that column: each is written
// as a row of its element, the column's values and global flag with it,
// and all are found after a reopen.
TEST_F(MeasurementCommit, NewSubmatrixColumnAndComponentAreWritten)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    const int32_t rowsOf = 3;
    InstanceElement *submatrix = create("Submatrix", "fresh", {record("number_of_rows", DT_LONG, &rowsOf)});
    ASSERT_NE(submatrix, nullptr);
    ASSERT_TRUE(relate(submatrix, 3, measurement(4))) << last_report().parameter;  // one without submatrices
    const int64_t submatrixId = id_of(submatrix);
    ASSERT_NE(submatrixId, 0);
    const int16_t independent = 1, allValid = 15;
    const int32_t explicitValues = 0, doubles = 7;
    const double values[] = {1.5, 2.5, 3.5};
    InstanceElement *column =
        create("LocalColumn", "fresh_time",
               {record("independent", DT_SHORT, &independent),
                record("sequence_representation", DT_ENUM, &explicitValues), record("raw_datatype", DT_ENUM, &doubles),
                record("values", DS_DOUBLE, values, 3), record("global_flag", DT_SHORT, &allValid)});
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(relate(column, 38, submatrix)) << last_report().parameter;
    const int32_t doubleType = 7;
    InstanceElement *quantity = create("MeasurementQuantity", "fresh_time", {record("datatype", DT_ENUM, &doubleType)});
    ASSERT_NE(quantity, nullptr);
    ASSERT_TRUE(relate(quantity, 3, measurement(4))) << last_report().parameter;
    ASSERT_TRUE(relate(column, 4, quantity)) << last_report().parameter;
    const int64_t columnId = id_of(column);
    const char *url = "data.bin";
    const int32_t zero = 0, three = 3, eight = 8, one = 1;
    InstanceElement *component =
        create("ExternalComponent", "part1",
               {record("filename_url", DT_STRING, url), record("value_type", DT_ENUM, &doubles),
                record("component_length", DT_LONG, &three), record("start_offset", DT_LONG, &zero),
                record("block_size", DT_LONG, &eight), record("valuesperblock", DT_LONG, &one),
                record("value_offset", DT_LONG, &zero)});
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(relate(component, 39, column)) << last_report().parameter;
    ERR_Reset();
    ASSERT_TRUE(AoSession_CommitTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    expect_no_report("commit");

    const std::string sid = std::to_string(submatrixId), cid = std::to_string(columnId);
    EXPECT_EQ(select("SELECT name, number_of_rows, measurement FROM SUBMATRIX WHERE ID = " + sid),
              (std::vector<std::string>{"fresh|3|4"}));
    EXPECT_EQ(select("SELECT name, submatrix, measurement_quantity, global_flag FROM LOCAL_COLUMN WHERE ID = " + cid),
              (std::vector<std::string>{"fresh_time|" + sid + "|" + std::to_string(id_of(quantity)) + "|15"}));
    EXPECT_EQ(select("SELECT SMID FROM SVCLC WHERE LCID = " + cid), (std::vector<std::string>{sid}));
    EXPECT_EQ(select("SELECT name, local_column FROM EXT_COMPONENT"), (std::vector<std::string>{"part1|" + cid}));

    reopen();
    InstanceElement *found = instance("Submatrix", static_cast<uint64_t>(submatrixId));
    ASSERT_NE(found, nullptr);
    ValueMatrix *matrix = SubMatrix_GetValueMatrix(found);
    ASSERT_NE(matrix, nullptr) << last_report().parameter;
    EXPECT_EQ(ValueMatrix_GetRowCount(matrix), 3);
    ValueMatrix_Delete(matrix);
    EXPECT_NE(instance("LocalColumn", static_cast<uint64_t>(columnId)), nullptr);
}

// A new local column of a stored submatrix whose instance is changed in the
// same transaction: the submatrix writes the column's values first, which
// marks the column's instance stored before its own row is written.  That
// row is still written from the session's values, and the commit leaves no
// report (the store is not asked for the values of a row it does not have
// yet).
TEST_F(MeasurementCommit, NewColumnOfAChangedStoredSubmatrixLeavesNoReport)
{
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    InstanceElement *submatrix = instance("Submatrix", 4);  // "c", 2 rows, of measurement 3
    ASSERT_NE(submatrix, nullptr);
    const int32_t rowsOf = 2;
    NameValueUnit *rows = record("number_of_rows", DT_LONG, &rowsOf);
    ASSERT_TRUE(InstanceElement_SetValue(submatrix, rows)) << last_report().parameter;
    NameValueUnit_Delete(rows);
    const int16_t dependent = 0, allValid = 15;
    const int32_t explicitValues = 0, doubles = 7;
    const double values[] = {4.5, 5.5};
    InstanceElement *column =
        create("LocalColumn", "extra",
               {record("independent", DT_SHORT, &dependent),
                record("sequence_representation", DT_ENUM, &explicitValues), record("raw_datatype", DT_ENUM, &doubles),
                record("values", DS_DOUBLE, values, 2), record("global_flag", DT_SHORT, &allValid)});
    ASSERT_NE(column, nullptr);
    InstanceElement *quantity = create("MeasurementQuantity", "extra", {record("datatype", DT_ENUM, &doubles)});
    ASSERT_NE(quantity, nullptr);
    ASSERT_TRUE(relate(quantity, 3, measurement(3))) << last_report().parameter;
    ASSERT_TRUE(relate(column, 38, submatrix)) << last_report().parameter;
    ASSERT_TRUE(relate(column, 4, quantity)) << last_report().parameter;
    ERR_Reset();
    ASSERT_TRUE(AoSession_CommitTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    expect_no_report("commit");

    const std::string cid = std::to_string(id_of(column));
    EXPECT_EQ(select("SELECT name, submatrix, global_flag FROM LOCAL_COLUMN WHERE ID = " + cid),
              (std::vector<std::string>{"extra|4|15"}));
    EXPECT_EQ(select("SELECT SMID FROM SVCLC WHERE LCID = " + cid), (std::vector<std::string>{"4"}));
}

// The instance attributes of a submatrix and of a local column instance are
// written with the instance's row and found again after a reopen.
TEST_F(MeasurementCommit, InstanceAttributesOfSubmatricesAndLocalColumnsAreKept)
{
    const std::pair<const char *, uint64_t> owners[] = {{"Submatrix", 1}, {"LocalColumn", 3}};
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    for (const auto &[elementName, id] : owners) {
        InstanceElement *owner = instance(elementName, id);
        ASSERT_NE(owner, nullptr);
        NameValueUnit *r = record("rig", DT_STRING, "bench 4");
        EXPECT_TRUE(InstanceElement_AddInstanceAttribute(owner, r)) << elementName << ": " << last_report().parameter;
        NameValueUnit_Delete(r);
    }
    ASSERT_TRUE(AoSession_CommitTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_EQ(select("SELECT AID, IID, AANAME FROM SVCINSTATTR ORDER BY AID"),
              (std::vector<std::string>{"9|1|rig", "10|3|rig"}));

    reopen();
    for (const auto &[elementName, id] : owners) {
        InstanceElement *owner = instance(elementName, id);
        ASSERT_NE(owner, nullptr);
        StringList *names = InstanceElement_ListAttributes(owner, "*", 1);
        ASSERT_NE(names, nullptr) << elementName;
        ASSERT_EQ(names->count, 1) << elementName;
        EXPECT_STREQ(names->stream[0], "rig");
        StringListDelete(names);
        NameValueUnit *value = InstanceElement_GetValue(owner, "rig");
        ASSERT_NE(value, nullptr) << elementName << ": " << last_report().parameter;
        ASSERT_TRUE(value->value && value->value->u) << elementName;
        EXPECT_STREQ(value->value->u->value.stringVal, "bench 4") << elementName;
        NameValueUnit_Delete(value);
    }
}

// A store whose local columns keep their values in the store's value tables
// only (no attribute "values"), which takes columns of any data type.
class TextColumnCommit : public MeasurementCommit {
protected:
    TextColumnCommit() : MeasurementCommit(model_without_values(), instances_without_values()) {}
};

// A new submatrix with a column of texts and one of byte strings, filled
// through its value matrix by an append, an insert between the appended
// rows and an update: empty texts, empty byte strings and byte strings
// holding zero bytes among others.  Each of the three reads gives every
// value exactly, in the session and again after a commit and a reopen, over
// all rows and over a window.
TEST_F(TextColumnCommit, TextAndByteStringColumnsReadBackExactly)
{
    using Strings = std::vector<std::string>;
    const Strings labels{"alpha", "", "two words", "", "z"};
    const Strings payloads{std::string("\0\1\0", 3), "", std::string(1, '\0'), "\xff\x7f", std::string("ab\0", 3)};

    InstanceElement *submatrix = add_text_submatrix(session_, structure_, measurement(4));
    ASSERT_NE(submatrix, nullptr);
    instances_.push_back(submatrix);
    const int64_t submatrixId = id_of(submatrix);

    // The columns are written by a later session.
    reopen();
    submatrix = instance("Submatrix", static_cast<uint64_t>(submatrixId));
    ASSERT_NE(submatrix, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ValueMatrix *writer = SubMatrix_GetValueMatrix(submatrix);
    ASSERT_NE(writer, nullptr) << last_report().parameter;
    struct Write {
        int32_t setType, start;
        Strings labels, payloads;
    };
    const Write writes[] = {
        {1, 0, {"old", "", "", "z"}, {payloads[0], payloads[1], payloads[3], payloads[4]}},  // append
        {0, 2, {labels[2]}, {payloads[2]}},                                                  // insert
        {2, 0, {labels[0]}, {payloads[0]}},                                                  // update
    };
    for (const Write &w : writes) {
        NameValueSeqUnitStream *stream = text_records(w.labels, w.payloads);
        EXPECT_TRUE(ValueMatrix_SetValue(writer, w.setType, w.start, stream))
            << w.setType << ": " << std::hex << last_report().code << " " << last_report().parameter;
        NameValueSeqUnitStreamDelete(stream);
    }
    EXPECT_EQ(ValueMatrix_GetRowCount(writer), 5);
    ValueMatrix_Delete(writer);
    ASSERT_TRUE(AoSession_CommitTransaction(session_))
        << std::hex << last_report().code << " " << last_report().parameter;

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "in the session" : "after a reopen");
        ValueMatrix *matrix = SubMatrix_GetValueMatrix(instance("Submatrix", static_cast<uint64_t>(submatrixId)));
        ASSERT_NE(matrix, nullptr) << last_report().parameter;
        ASSERT_EQ(ValueMatrix_GetRowCount(matrix), 5);
        Column *label = matrix_column(matrix, "label");
        Column *payload = matrix_column(matrix, "payload");
        ASSERT_TRUE(label && payload);
        struct Case {
            int32_t start, count;
        };
        for (const Case &c : {Case{0, 0}, Case{1, 3}, Case{4, 1}}) {
            const auto from = static_cast<long>(c.start);
            const long to = c.count ? from + c.count : 5;
            for (const auto &[column, expected] : {std::pair{label, &labels}, std::pair{payload, &payloads}}) {
                TS_ValueSeq *read = ValueMatrix_GetValueVector(matrix, column, c.start, c.count);
                ASSERT_NE(read, nullptr) << last_report().parameter;
                EXPECT_EQ(texts_of(read), (Texts{Strings(expected->begin() + from, expected->begin() + to),
                                                 std::vector<int16_t>(static_cast<size_t>(to - from), 15)}))
                    << c.start << " " << c.count;
                TS_ValueSeq_Delete(read);
            }
        }
        // The list gives back a reference of each of its entries.
        ObjectList *both = ObjectListCreate(2);
        both->objects[0] = payload;
        Column_IncreaseRef(payload);
        both->objects[1] = label;
        Column_IncreaseRef(label);
        NameValueSeqUnitStream *stream = ValueMatrix_GetValue(matrix, both, 3, 0);
        ObjectListDelete(both);
        ASSERT_NE(stream, nullptr) << last_report().parameter;
        ASSERT_EQ(stream->count, 2);
        for (int32_t i = 0; i < 2; ++i) {
            auto *got = static_cast<NameValueSeqUnit *>(stream->stream[i]);
            const Strings &expected = i == 0 ? payloads : labels;
            EXPECT_STREQ(got->name, i == 0 ? "payload" : "label");
            EXPECT_EQ(texts_of(got->value), (Texts{Strings(expected.begin() + 3, expected.end()), {15, 15}}));
        }
        NameValueSeqUnitStreamDelete(stream);
        for (int32_t p = 0; p < 5; ++p) {
            NameValueUnitIterator *point = ValueMatrix_GetValueMeaPoint(matrix, p);
            ASSERT_NE(point, nullptr) << p << ": " << last_report().parameter;
            std::vector<std::string> seen;
            for (NameValueUnit *nv; (nv = NameValueUnitIterator_NextOne(point));) {
                const bool text = std::strcmp(nv->name, "label") == 0;
                seen.emplace_back(nv->name);
                ASSERT_TRUE(nv->value && nv->value->u) << nv->name;
                const TS_UnionValue &v = nv->value->u->value;
                const std::string got = text ? std::string(v.stringVal ? v.stringVal : "<none>")
                                             : std::string(reinterpret_cast<const char *>(v.bytestrVal.stream),
                                                           static_cast<size_t>(v.bytestrVal.length));
                EXPECT_EQ(got, (text ? labels : payloads)[static_cast<size_t>(p)]) << nv->name << " " << p;
                EXPECT_EQ(nv->value->flag, 15);
                NameValueUnit_Delete(nv);
            }
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, (std::vector<std::string>{"label", "payload"})) << p;
            NameValueUnitIterator_Delete(point);
        }
        Column_Delete(label);
        Column_Delete(payload);
        ValueMatrix_Delete(matrix);
        if (pass == 0)
            reopen();
    }
}

// The columns of a submatrix made in the session are the submatrix's at
// once: its listing and a value matrix of it name them before the commit,
// after it and after a reopen.  The first lookup of the new submatrix loads
// the measurement's submatrices through the store to number it, and that
// load asks for the same instance's submatrix: one submatrix must come of
// it, the one the instance stands for and the columns join.
TEST_F(TextColumnCommit, ANewSubmatrixShowsItsColumnsInTheSessionThatMadeIt)
{
    InstanceElement *made = add_text_submatrix(session_, structure_, measurement(4), false);
    ASSERT_NE(made, nullptr);
    instances_.push_back(made);
    const int64_t submatrixId = id_of(made);
    const std::vector<std::string> both{"label", "payload"};
    auto matrix_columns = [](ValueMatrix *matrix) {
        std::vector<std::string> out;
        ObjectList *list = matrix ? ValueMatrix_GetColumns(matrix, "*") : nullptr;
        for (int32_t i = 0; i < ObjectListGetCount(list); ++i) {
            char *name = Column_GetName(static_cast<Column *>(list->objects[i]));
            out.emplace_back(name ? name : "");
            std::free(name);
        }
        ObjectListDelete(list);
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const char *when : {"before the commit", "after the commit", "after a reopen"}) {
        SCOPED_TRACE(when);
        if (std::strcmp(when, "after the commit") == 0) {
            ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
        } else if (std::strcmp(when, "after a reopen") == 0) {
            reopen();
        }
        InstanceElement *submatrix = std::strcmp(when, "before the commit") == 0
                                         ? made
                                         : instance("Submatrix", static_cast<uint64_t>(submatrixId));
        ASSERT_NE(submatrix, nullptr);
        std::vector<std::string> listed = names(SubMatrix_ListColumns(submatrix, "*"));
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, both) << last_report().parameter;
        ValueMatrix *matrix = SubMatrix_GetValueMatrix(submatrix);
        ASSERT_NE(matrix, nullptr) << last_report().parameter;
        EXPECT_EQ(matrix_columns(matrix), both);
        ValueMatrix_Delete(matrix);
        // The measurement holds that one submatrix, no second for the instance.
        EXPECT_EQ(IE_GetSubMatCount(measurement(4)->instance), 1);
    }
}

}  // namespace

}  // namespace measurement_commit_test
