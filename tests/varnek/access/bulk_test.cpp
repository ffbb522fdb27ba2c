// Bulk insert, update and delete of instances through the element access,
// end to end on a store made by odsqlite-init: in a transaction of the
// call's own and in the caller's, under a user group, read back through a
// new session.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "access_fixture.h"
#include "support/store_sessions.h"
#include "foundation/containers/growable_array_work.h"
#include "instances/inst_elem.h"
#include "internal/session.h"
#include "ivrel_access_control.h"
#include "ivrel_error.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_keycode.h"
#include "store_instances.h"
#include "varnek_appl_elem_access.h"
#include "varnek_application_element.h"
#include "varnek_application_structure.h"
#include "varnek_instance_element.h"
#include "varnek_name_iterator.h"
#include "varnek_name_value.h"
#include "varnek_ods_records.h"
#include "varnek_session.h"
#include "varnek_transaction.h"
#include "varnek_ts_union_seq.h"
#include "varnek_ts_value.h"

namespace bulk_test {

namespace {

using accesstest::id_of;
using sessiontest::last_report;

// The staff (group 10) may read and insert items, read, insert and delete
// parts (no UPDATE), do all but GRANT on sheets, whose attribute "locked"
// it may only read, and only read the vault.  Root is a superuser without a
// group.
constexpr const char *kModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Item base AoAny id 5 table ITEM security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute size type long
  attribute ratio type double
  attribute note type string
  attribute samples type ds_long
  attribute tag type string unique
  acl 10 5
element Part base AoAny id 6 table PART security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute weight type long
  acl 10 13
element Sheet base AoAny id 7 table SHEET security 5
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute open type long
  attribute locked type long
  acl 10 15
  acl 10 3 attribute open
  acl 10 1 attribute locked
  acl 10 1 attribute name
  acl 10 1 attribute id
element Vault base AoAny id 8 table VAULT security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  acl 10 1
element Piece base AoAny id 10 table PIECE security 2
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Entry base AoAny id 9 table ENTRY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute topic type string
  attribute body type string
  attribute day type date
  attribute mark type string
  attribute code type string unique
)";

// Items and parts each hold rows 1 and 2, so the first row a test inserts into either gets id 3,
// and the expected ids below count from there. Sheets hold one row, while vault, pieces and
// entries start empty. The tags t1 and t2 are taken in a unique column, which the failing-row
// tests depend on. A row added here shifts expected ids and counts throughout the tests.
constexpr const char *kInstances = R"(
instances Environment
  row 1 name=bulk
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 11 3
instances Item
  row 1 name=first size=1 ratio=0.5 note=one tag=t1
  row 2 name=second size=2 ratio=1.5 note=two tag=t2
instances Part
  row 1 name=p1 weight=10
  row 2 name=p2 weight=20
instances Sheet
  row 1 name=s1 open=1 locked=1
)";

// These numbers repeat the ids given in kModel. Nothing ties the two together at compile time, so
// an id changed in the model has to be changed here as well, and also in the expectations that
// spell an element id as text, such as "No Id attribute for aid 5".
constexpr int32_t kItem = 5;
constexpr int32_t kPart = 6;
constexpr int32_t kSheet = 7;
constexpr int32_t kVault = 8;
constexpr int32_t kEntry = 9;
constexpr int32_t kPiece = 10;

// Columns of values built from plain data; everything is given back at the
// end.
class Columns {
public:
    Columns() = default;
    // A copy would delete the same value sequences twice, and its records would still point into
    // the ids, names and texts of the object it was copied from.
    Columns(const Columns &) = delete;
    Columns &operator=(const Columns &) = delete;
    ~Columns()
    {
        // The sequences are deleted through values_ and not through the records, so a column whose
        // record lost its values pointer in drop("values") is still given back.
        for (TS_ValueSeq *v : values_)
            TS_ValueSeq_Delete(v);
    }

    // `unsetEmpty`: an empty text is left unset, none in the list form.
    Columns &texts(int32_t element, const char *name, const std::vector<std::string> &values,
                   const std::vector<int16_t> &flags = {}, bool unsetEmpty = false)
    {
        // An empty list of values gives a union with a data type but no array, which is how the
        // "no rows" case is built.
        TS_UnionSeq *u = seq(DT_STRING, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            // Skipping the setter leaves the element in place but without a text, so the length
            // still equals the number of rows. For {"", "body 1"} the union has length 2 and only
            // index 1 is set.
            if (!unsetEmpty || !values[i].empty()) {
                EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), values[i].c_str()));
            }
        }
        return add(element, name, u, flags);
    }
    // Flags, when given, stand one per value: the tests use 15 for a defined value and 0 for an
    // undefined one. An index list changes what a row is: each entry is the position where that
    // row's run of values begins, so five values with the index {0, 2, 2} make three rows and not
    // five.
    Columns &longs(int32_t element, const char *name, const std::vector<int32_t> &values,
                   const std::vector<int16_t> &flags = {}, const std::vector<int32_t> &index = {})
    {
        TS_UnionSeq *u = seq(DT_LONG, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), &values[i]));
        if (!index.empty()) {
            // The list is deleted right after it is set, so the union is not left owning this
            // stream.
            LongStream *list = LongStreamCreate(static_cast<int32_t>(index.size()));
            std::copy(index.begin(), index.end(), list->stream);
            EXPECT_TRUE(TS_UnionSeq_SetIndexList(u, list));
            LongStreamDelete(list);
        }
        return add(element, name, u, flags);
    }
    Columns &dates(int32_t element, const char *name, const std::vector<std::string> &values)
    {
        TS_UnionSeq *u = seq(DT_DATE, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), values[i].c_str()));
        return add(element, name, u, {});
    }
    Columns &doubles(int32_t element, const char *name, const std::vector<double> &values)
    {
        TS_UnionSeq *u = seq(DT_DOUBLE, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), &values[i]));
        return add(element, name, u, {});
    }
    Columns &ids(int32_t element, const char *name, const std::vector<uint64_t> &values)
    {
        TS_UnionSeq *u = seq(DT_LONGLONG, static_cast<int32_t>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            // This id lives for one pass of the loop only, yet the column is read much later, so
            // the union has to hold the value itself and not the pointer it is given.
            const T_LONGLONG id = id_of(values[i]);
            EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, static_cast<int32_t>(i), &id));
        }
        return add(element, name, u, {});
    }
    // A column of `bytes` as values of a flat type, `size` bytes each.
    Columns &flat(int32_t element, const char *name, int32_t type, const std::vector<unsigned char> &bytes, size_t size)
    {
        // The number of rows comes from the byte count: six bytes at a size of 2 make three rows,
        // and row 2 starts at byte 4. The bytes should be a whole multiple of the size, since the
        // division discards a remainder.
        const auto count = static_cast<int32_t>(bytes.size() / size);
        TS_UnionSeq *u = seq(type, count);
        for (int32_t i = 0; i < count; ++i)
            EXPECT_TRUE(TS_UnionSeq_SetArrayElement(u, i, bytes.data() + static_cast<size_t>(i) * size));
        return add(element, name, u, {});
    }
    // The last column without its attribute, aid, values, union or unit.
    Columns &drop(const std::string &part)
    {
        // Only the column added last is changed, so the place of drop in a chain chooses the index
        // that goes wrong: texts, drop, texts spoils val[0], while texts, texts, drop spoils
        // val[1]. At least one column must exist. A part name that is not listed changes nothing,
        // and the test would then run with a complete column.
        AIDNameValueSeqUnitId &c = records_.back();
        if (part == "attr")
            c.attr = nullptr;
        else if (part == "aid")
            c.attr->aid = nullptr;
        else if (part == "values")
            c.values = nullptr;
        else if (part == "u")
            TS_ValueSeq_SetUnion(c.values, nullptr);
        else if (part == "unitId")
            c.unitId = nullptr;
        return *this;
    }

    // Packs the texts of every text column (the setter leaves them in their
    // list form; a first read packs them).
    Columns &packed()
    {
        // This walks the columns present at the time of the call, so it belongs after the last
        // text column has been added. Columns added later stay in their list form.
        for (TS_ValueSeq *v : values_) {
            TS_UnionSeq *u = TS_ValueSeq_GetUnion(v);
            const int32_t type = TS_UnionSeq_GetDataType(u);
            if ((type == DT_STRING || type == DT_DATE) && TS_UnionSeq_GetLength(u) > 0) {
                // Reading element 0 is what packs the texts, and it has to hold a text, even if an
                // empty one. That is why the entry test leaves empty bodies unset only in the
                // cases that do not pack: its body 0 is empty.
                EXPECT_NE(TS_UnionSeq_GetArrayElement(u, 0), nullptr);
                EXPECT_EQ(u->list, nullptr);
            }
            // GetUnion hands out a reference of its own, which is given back here; the union
            // itself stays with its value sequence.
            TS_UnionSeq_Delete(u);
        }
        return *this;
    }

    const AIDNameValueSeqUnitIdSequence *get()
    {
        // The records are kept in a deque so that they do not move, but the sequence needs one
        // contiguous array, so they are copied into a vector on each call. The result points into
        // this object: it is valid until the next get() or the end of the Columns, and a drop made
        // after get() does not show in it.
        flat_.assign(records_.begin(), records_.end());
        sequence_ = {static_cast<int32_t>(flat_.size()), flat_.empty() ? nullptr : flat_.data()};
        return &sequence_;
    }

private:
    // The caller receives the union with a reference and passes it on to add, which releases it.
    // The array is skipped for a count of 0, so a column without rows has no array at all.
    static TS_UnionSeq *seq(int32_t type, int32_t count)
    {
        TS_UnionSeq *u = TS_UnionSeq_Create();
        EXPECT_TRUE(TS_UnionSeq_SetDataType(u, type));
        if (count > 0) {
            EXPECT_TRUE(TS_UnionSeq_CreateArray(u, count));
        }
        return u;
    }
    // Every column builder ends here. It wraps the union in a value sequence, adds the flags if
    // there are any, and then builds the record that points at the stored name, ids and values.
    // Returning the object itself is what lets the tests chain their columns.
    Columns &add(int32_t element, const char *name, TS_UnionSeq *u, const std::vector<int16_t> &flags)
    {
        TS_ValueSeq *v = TS_ValueSeq_Create();
        TS_ValueSeq_SetUnion(v, u);
        // The value sequence holds the union from here on, so the builder's own reference is
        // released at once; without this each column would leak its union.
        TS_UnionSeq_Delete(u);
        if (!flags.empty()) {
            ShortStream *stream = ShortStreamCreate(static_cast<int32_t>(flags.size()));
            std::copy(flags.begin(), flags.end(), stream->stream);
            // The stream is left with the value sequence and is not deleted here, unlike the index
            // list in longs.
            TS_ValueSeq_SetFlags(v, stream);
        }
        // The sequence is registered for deletion before the record is built, and values_ stays
        // its owner whatever is later cleared in the record.
        values_.push_back(v);
        AIDName &attr = names_.emplace_back();
        attr.aid = &ids_.emplace_back(id_of(static_cast<uint32_t>(element)));
        attr.aaName = texts_.emplace_back(name).data();
        AIDNameValueSeqUnitId &record = records_.emplace_back();
        record.attr = &attr;
        // A unit id of 0 is still given as a real id, because a column whose unitId pointer is
        // null is refused by both insert and update.
        record.unitId = &ids_.emplace_back(id_of(0));
        record.values = v;
        return *this;
    }

    // The records hold raw pointers to elements of these containers. A deque does not move its
    // elements when it grows at the end, so the pointers stay good as columns are added. In a
    // vector they would dangle after a reallocation, and a short std::string would also take its
    // characters along.
    std::deque<T_LONGLONG> ids_;
    std::deque<std::string> texts_;
    std::deque<AIDName> names_;
    std::deque<AIDNameValueSeqUnitId> records_;
    std::vector<AIDNameValueSeqUnitId> flat_;
    std::vector<TS_ValueSeq *> values_;
    AIDNameValueSeqUnitIdSequence sequence_{};
};

// The ids of a result as plain numbers, in the order the call returned them. The tests rely on
// that order to match entry i with input row i.
struct Ids {
    std::vector<std::pair<uint32_t, uint64_t>> entries;  // {aid, iid}
};

// Takes over the result: the ids are copied out and the sequence is deleted here, so the caller
// must not touch it again. A null result from a failed call gives an empty list, and the size
// check that follows in the tests then fails with the last report as its message.
Ids ids_of(ElemIdSequence *result)
{
    Ids out;
    for (int32_t i = 0; result && i < result->count; ++i) {
        const ElemId &e = result->sequence[i];
        EXPECT_TRUE(e.aid && e.iid);
        if (e.aid && e.iid) {
            EXPECT_EQ(e.aid->high, 0u);
            // The 64-bit id is put together from its two halves: high 1 and low 2 give 4294967298.
            // The element id is kept as its low half alone, which is why its high half is expected
            // to be 0 just above.
            out.entries.push_back({e.aid->low, (static_cast<uint64_t>(e.iid->high) << 32) | e.iid->low});
        }
    }
    ElemIdSequenceDelete(result);
    return out;
}

// The fixture looks at each change from two sides. stored() reads the database file through a
// connection of its own and so sees committed rows only, while names() and instance() ask a
// session and so also see what its open transaction has made. Comparing the two shows whether rows
// are merely pooled or really written. Each test opens its session first, since session() needs
// one.
class BulkStore : public ivtest::StoreSessions<> {
protected:
    BulkStore() : StoreSessions(kModel, kInstances) {}

    // A session of alice (staff) or root (no group), opened as a client
    // opens one; its element access.
    ApplElemAccess *open(bool alice = false)
    {
        // The session is opened for writing. Alice works under the staff group and meets the
        // access lists of the model, while root is a superuser, so tests that are not about rights
        // use root, the default.
        AoSession *session =
            open_session("OPENMODE = w\n", alice ? "USER=alice,PASSWORD=wonderland" : "USER=root,PASSWORD=builder");
        if (!session)
            return nullptr;
        ApplElemAccess *access = AoSession_GetApplElemAccess(session);
        EXPECT_NE(access, nullptr);
        accesses_.push_back(access);
        return access;
    }
    // This is the session opened last. After a second open() it means the new session, while an
    // element access kept from the first open() still belongs to the old one.
    AoSession *session() const { return sessions_.back(); }

    // The rows of the store file, one text a row: the query's columns
    // joined by '|' ("-" for NULL).
    std::vector<std::string> stored(const std::string &query)
    {
        std::vector<std::string> rows;
        sqlite3 *db = nullptr;
        // Being a separate read-only connection, this cannot see rows of a transaction the session
        // has not committed, which the tests use to prove that nothing was written too early.
        EXPECT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c)
                    row += '|';
                const auto *text = sqlite3_column_text(stmt, c);
                // Numbers are read as text too, so a row compares as one string such as
                // "4|b|-|0.5|-". A stored empty text gives an empty field and is thereby told
                // apart from NULL.
                row += text ? reinterpret_cast<const char *>(text) : "-";
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }

    // The names of the element's instances the session sees, sorted.
    std::vector<std::string> names(AoSession *in, const char *element)
    {
        std::vector<std::string> out;
        ApplicationStructure *structure = AoSession_GetApplicationStructure(in);
        ApplicationElement *e = structure ? ApplicationStructure_GetElementByName(structure, element) : nullptr;
        NameIterator *it = e ? ApplicationElement_ListInstances(e, "*") : nullptr;
        EXPECT_NE(it, nullptr) << last_report().parameter;
        // The count is taken once and run down, with one name fetched each time. An element that
        // cannot be found fails the expectation above and gives an empty list.
        for (int32_t n = it ? NameIterator_GetCount(it) : 0; n > 0; --n) {
            char *name = NameIterator_NextOne(it);
            out.push_back(name ? name : "");
            // Each name is handed out as allocated memory that belongs to the caller, so it is
            // freed once copied into the string.
            std::free(name);
        }
        if (it)
            NameIterator_Delete(it);
        if (e)
            ApplicationElement_Delete(e);
        if (structure)
            ApplicationStructure_Delete(structure);
        // Sorting makes the result independent of the order in which the session lists its
        // instances, so new rows compare by name: "first", "n1", "n2", "n3", "second".
        std::sort(out.begin(), out.end());
        return out;
    }

    // The kernel instance of the id in the session's memory, with a
    // reference (none when it has none).
    InstElem *instance(AoSession *in, const char *element, uint64_t id)
    {
        // The lookup goes from structure to element to instance, and each step is skipped if the
        // one before gave nothing. The handles are released again in reverse order. The kernel
        // instance carries a reference of its own, so it outlives them, and the caller has to
        // release it with releaseRef.
        ApplicationStructure *structure = AoSession_GetApplicationStructure(in);
        ApplicationElement *e = structure ? ApplicationStructure_GetElementByName(structure, element) : nullptr;
        const T_LONGLONG iid = id_of(id);
        InstanceElement *object = e ? ApplicationElement_GetInstanceById(e, &iid) : nullptr;
        InstElem *kernel = object ? InstanceElement_GetAoInstElem(object) : nullptr;
        if (object)
            InstanceElement_Delete(object);
        if (e)
            ApplicationElement_Delete(e);
        if (structure)
            ApplicationStructure_Delete(structure);
        return kernel;
    }
};

// Tag and samples are left out of this query, so a change to them does not show here. The order by
// id lets tests compare whole lists.
const char *kItems = "SELECT ID, NAME, SIZE, RATIO, NOTE FROM ITEM ORDER BY ID";

// ---- insert -------------------------------------------------------------------------------

TEST_F(BulkStore, InsertWithoutATransactionCommitsAtOnceAndAReopenedSessionReadsTheRows)
{
    ApplElemAccess *access = open();
    Columns columns;
    // The note column is missing altogether and row 1 of size has flag 0. Both end up as NULL in
    // the store, the second although a value of 8 was supplied: the flag decides, not the value.
    columns.texts(kItem, "name", {"a", "b", "c"})
        .longs(kItem, "size", {7, 8, 9}, {15, 0, 15})  // row 1 undefined
        .doubles(kItem, "ratio", {0.25, 0.5, 0.75})
        .texts(kItem, "tag", {"x", "y", "z"});
    const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
    ASSERT_EQ(ids.entries.size(), 3u) << last_report().parameter;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ids.entries[i].first, static_cast<uint32_t>(kItem));
        EXPECT_EQ(ids.entries[i].second, 3 + i);
    }
    EXPECT_FALSE(AoSession_CheckTransaction(session())) << "the call's own transaction is closed";
    EXPECT_EQ(stored(kItems), (std::vector<std::string>{"1|first|1|0.5|one", "2|second|2|1.5|two", "3|a|7|0.25|-",
                                                        "4|b|-|0.5|-", "5|c|9|0.75|-"}));
    // The second session did not make the rows, so what it returns has to come from the store and
    // not from the memory of the session that inserted them.
    ApplElemAccess *again = open();
    accesstest::Query query;
    query.select(kItem, "name").select(kItem, "size").order(kItem, "id", true);
    const auto read = accesstest::columns_of(ApplElemAccess_GetInstances(again, query.get(), 0));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].values, (std::vector<std::string>{"first", "second", "a", "b", "c"}));
    EXPECT_EQ(read[1].values, (std::vector<std::string>{"1", "2", "7", "-", "9"}));
}

TEST_F(BulkStore, InsertInTheCallersTransactionPoolsTheInstancesUntilItsCommitOrAbort)
{
    ApplElemAccess *access = open();
    // The abort has to come first. It leaves the tags u1 to u3 free, so the second round can
    // insert the same columns; after a commit they would be taken in the unique column and the
    // insert would fail.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        ASSERT_TRUE(AoSession_StartTransaction(session()));
        Columns columns;
        columns.texts(kItem, "name", {"n1", "n2", "n3"}).texts(kItem, "tag", {"u1", "u2", "u3"});
        const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
        ASSERT_EQ(ids.entries.size(), 3u) << last_report().parameter;
        EXPECT_TRUE(AoSession_CheckTransaction(session()));
        // The middle row is looked up through the session while the transaction is still open. The
        // session finds it and calls it new, whereas the store file still counts two rows.
        InstElem *made = instance(session(), "Item", ids.entries[1].second);
        ASSERT_NE(made, nullptr) << "pooled before the commit";
        EXPECT_TRUE(IE_IsNew(made));
        releaseRef(made);
        EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM"), std::vector<std::string>{"2"});
        ASSERT_TRUE(commit ? AoSession_CommitTransaction(session()) : AoSession_AbortTransaction(session()));
        // Of the three pooled rows, a commit brings the stored count from 2 to 5, and an abort
        // leaves it at 2. The session's own list of names has to agree in both cases.
        EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM"), std::vector<std::string>{commit ? "5" : "2"});
        EXPECT_EQ(names(session(), "Item"), commit ? (std::vector<std::string>{"first", "n1", "n2", "n3", "second"})
                                                   : (std::vector<std::string>{"first", "second"}));
    }
}

TEST_F(BulkStore, ManyRowsGrowTheTransactionLogOnceWithoutCopyingItsEntries)
{
    ApplElemAccess *access = open();
    // The number has to be large enough for growth to show against the limit below. With 4000 rows
    // the limit is 500 moved slots; an array that grew by doubling would pass it with its last
    // step alone, moving 2048 slots to reach 4096.
    constexpr int32_t kRows = 4000;
    std::vector<std::string> names;
    std::vector<int32_t> weights;
    for (int32_t i = 0; i < kRows; ++i) {
        names.push_back("r" + std::to_string(i));
        weights.push_back(i);
    }
    // The first round leaves the pool room for every row: what the second
    // round moves is the log's alone.
    for (const bool measured : {false, true}) {
        SCOPED_TRACE(measured ? "measured" : "first");
        ASSERT_TRUE(AoSession_StartTransaction(session()));
        Columns columns;
        columns.texts(kPart, "name", names).longs(kPart, "weight", weights);
        // The counter is running on all the time, so only its difference across the insert counts.
        // Building the columns is kept outside the measured span.
        const uint64_t before = ivrel::arr_slots_moved();
        const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
        const uint64_t moved = ivrel::arr_slots_moved() - before;
        ASSERT_EQ(ids.entries.size(), static_cast<size_t>(kRows)) << last_report().parameter;
        if (measured) {
            EXPECT_LT(moved, static_cast<uint64_t>(kRows / 8)) << "the log copied its entries as it grew";
        }
        // The abort takes the rows away again, so the second round starts from the same two stored
        // parts and repeats the same work.
        ASSERT_TRUE(AoSession_AbortTransaction(session()));
    }
    EXPECT_EQ(stored("SELECT COUNT(*) FROM PART"), std::vector<std::string>{"2"});
}

TEST_F(BulkStore, TheCallsOwnCommitWritesTheNewRowsFromTheLogWithoutAPutList)
{
    ApplElemAccess *access = open();
    // The call's own commit lists no put for its rows; the session's commit
    // of the same rows lists one each (the count is the put list's).
    struct Case {
        const char *name;
        bool callersTransaction;
        uint64_t listed;
    };
    // The three rows are the same in both cases and only the owner of the transaction differs: 0
    // listed puts for the call's own commit, 3 for the session's.
    const Case cases[] = {{"the call's own transaction", false, 0}, {"the caller's transaction", true, 3}};
    // The first id expected in the current case. Both cases commit their rows, so the second one
    // starts at 6, and the final query finds all eight parts.
    int64_t next = 3;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.callersTransaction) {
            ASSERT_TRUE(AoSession_StartTransaction(session()));
        }
        Columns columns;
        columns.texts(kPart, "name", {"a", "b", "c"}).longs(kPart, "weight", {1, 2, 3});
        // The count is read before the insert and compared after the session's commit, so that
        // both the call's own commit and the caller's fall within the difference.
        const uint64_t before = varnek::put_entries_listed();
        const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
        ASSERT_EQ(ids.entries.size(), 3u) << last_report().parameter;
        if (c.callersTransaction) {
            ASSERT_TRUE(AoSession_CommitTransaction(session())) << last_report().parameter;
        }
        EXPECT_EQ(varnek::put_entries_listed() - before, c.listed);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(ids.entries[i].second, static_cast<uint64_t>(next + static_cast<int64_t>(i)));
        next += 3;
    }
    EXPECT_EQ(stored("SELECT ID, NAME, WEIGHT FROM PART ORDER BY ID"),
              (std::vector<std::string>{"1|p1|10", "2|p2|20", "3|a|1", "4|b|2", "5|c|3", "6|a|1", "7|b|2", "8|c|3"}));
}

TEST_F(BulkStore, ColumnsOfTwoElementsMakeTheRowsOfEachTheFirstNamedElementFirst)
{
    ApplElemAccess *access = open();
    Columns columns;
    // The columns of the two elements alternate on purpose: they are gathered by element and not
    // taken as adjacent groups. Part is named first and so comes first in the result. Each element
    // draws its own ids, which is why both get 3 and 4.
    columns.texts(kPart, "name", {"p3", "p4"})
        .texts(kItem, "name", {"i1", "i2"})
        .longs(kPart, "weight", {30, 40})
        .texts(kItem, "tag", {"v1", "v2"});
    const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
    const std::vector<std::pair<uint32_t, uint64_t>> expected{{kPart, 3}, {kPart, 4}, {kItem, 3}, {kItem, 4}};
    EXPECT_EQ(ids.entries, expected) << last_report().parameter;
    EXPECT_EQ(stored("SELECT ID, NAME, WEIGHT FROM PART ORDER BY ID"),
              (std::vector<std::string>{"1|p1|10", "2|p2|20", "3|p3|30", "4|p4|40"}));
    EXPECT_EQ(stored("SELECT NAME, TAG FROM ITEM WHERE ID > 2 ORDER BY ID"),
              (std::vector<std::string>{"i1|v1", "i2|v2"}));
}

TEST_F(BulkStore, AnIndexListGivesEachRowItsRunOfValues)
{
    ApplElemAccess *access = open();
    Columns columns;
    // Row 0 takes the values from 0 up to 2, row 1 runs from 2 to 2 and is empty, and row 2 takes
    // the rest from 2 on. Read back as text these are "1, 2", "0" and "3, 4, 5", so the empty run
    // shows as "0".
    columns.texts(kItem, "name", {"s1", "s2", "s3"})
        .texts(kItem, "tag", {"w1", "w2", "w3"})
        .longs(kItem, "samples", {1, 2, 3, 4, 5}, {}, {0, 2, 2});
    ASSERT_EQ(ids_of(ApplElemAccess_InsertInstances(access, columns.get())).entries.size(), 3u)
        << last_report().parameter;
    // The new session becomes session(), so the instances examined below are read from the store.
    open();
    std::vector<std::string> runs;
    for (uint64_t id : {3, 4, 5}) {
        InstElem *made = instance(session(), "Item", id);
        ASSERT_NE(made, nullptr);
        InstAttr *samples = IE_GetInstAttrByName(made, "samples", 0);
        ASSERT_NE(samples, nullptr);
        EXPECT_EQ(IA_GetDataType(samples), DS_LONG);
        char *text = IA_GetValueString(samples);
        runs.push_back(text ? text : "?");
        std::free(text);
        releaseRef(samples);
        releaseRef(made);
    }
    EXPECT_EQ(runs, (std::vector<std::string>{"1, 2", "0", "3, 4, 5"}));
}

TEST_F(BulkStore, AColumnTheModelLacksBecomesAnInstanceAttributeOfEachNewInstance)
{
    ApplElemAccess *access = open();
    ASSERT_TRUE(AoSession_StartTransaction(session()));
    Columns columns;
    // The element Item has no attribute "extra" in the model. The column is not refused for that:
    // each new instance carries its value as an attribute of its own, with the data type of the
    // column.
    columns.texts(kItem, "name", {"e1", "e2"}).texts(kItem, "tag", {"f1", "f2"}).doubles(kItem, "extra", {1.5, 2.5});
    const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
    ASSERT_EQ(ids.entries.size(), 2u) << last_report().parameter;
    for (size_t i = 0; i < 2; ++i) {
        InstElem *made = instance(session(), "Item", ids.entries[i].second);
        ASSERT_NE(made, nullptr);
        InstAttr *extra = IE_GetInstAttrByName(made, "extra", 0);
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(IA_GetDataType(extra), DT_DOUBLE);
        EXPECT_EQ(*static_cast<const double *>(IA_GetValue(extra)), i == 0 ? 1.5 : 2.5);
        releaseRef(extra);
        releaseRef(made);
    }
    EXPECT_TRUE(AoSession_AbortTransaction(session()));
}

// The bytes of values of one type, row after row.
template <typename T>
std::vector<unsigned char> bytes_of(std::initializer_list<T> values)
{
    // The values are laid out without gaps between rows, as Columns::flat expects: the three
    // 16-bit values -3, 300 and 7 give six bytes. Copying bytes like this is only right for plain
    // types without pointers.
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Every type kept as one flat array gives each row its own value, whatever
// the width of a value.
TEST_F(BulkStore, EachRowOfAFlatColumnGetsItsOwnValueInEveryType)
{
    struct Case {
        int32_t type;
        size_t size;
        std::vector<unsigned char> rows;  // three rows
    };
    // Neighbouring rows differ in every case, so an offset computed with the wrong width, or the
    // value of row 0 given to all rows, fails the byte comparison below. Both parts of the
    // two-part types are filled, so a value copied only halfway is noticed too.
    const Case cases[] = {
        {DT_SHORT, sizeof(int16_t), bytes_of<int16_t>({-3, 300, 7})},
        {DT_FLOAT, sizeof(float), bytes_of<float>({0.25f, -8.5f, 1e6f})},
        {DT_BOOLEAN, 1, bytes_of<unsigned char>({1, 0, 1})},
        {DT_BYTE, 1, bytes_of<unsigned char>({5, 200, 17})},
        {DT_LONGLONG, sizeof(T_LONGLONG), bytes_of<T_LONGLONG>({{1, 2}, {3, 4}, {5, 6}})},
        {DT_COMPLEX, sizeof(T_COMPLEX), bytes_of<T_COMPLEX>({{1.5f, -1}, {2, 2.5f}, {-3, 4}})},
        {DT_DCOMPLEX, sizeof(T_DCOMPLEX), bytes_of<T_DCOMPLEX>({{1.5, -1}, {2, 2.5}, {-3, 4}})},
    };
    ApplElemAccess *access = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(AoSession_StartTransaction(session()));
        Columns columns;
        columns.texts(kItem, "name", {"r0", "r1", "r2"}).flat(kItem, "extra", c.type, c.rows, c.size);
        const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
        ASSERT_EQ(ids.entries.size(), 3u) << last_report().parameter;
        for (size_t r = 0; r < 3; ++r) {
            InstElem *made = instance(session(), "Item", ids.entries[r].second);
            ASSERT_NE(made, nullptr);
            InstAttr *extra = IE_GetInstAttrByName(made, "extra", 0);
            ASSERT_NE(extra, nullptr);
            EXPECT_EQ(IA_GetDataType(extra), c.type);
            const void *value = IA_GetValue(extra);
            // Row r is compared as raw bytes at r times the size, which avoids a separate
            // comparison for each type. For the 16-bit case row 2 is checked against bytes 4 and
            // 5.
            EXPECT_TRUE(value && std::memcmp(value, c.rows.data() + r * c.size, c.size) == 0) << "row " << r;
            releaseRef(extra);
            releaseRef(made);
        }
        EXPECT_TRUE(AoSession_AbortTransaction(session()));
    }
}

// Bad columns are refused before anything is made, in the call's own
// transaction and in the caller's.
TEST_F(BulkStore, BadColumnsAreRefusedWithTheirIndexBeforeAnythingChanges)
{
    // Each case supplies its columns through a function instead of ready data, because it is run
    // twice, once in each kind of transaction, and needs fresh columns both times.
    struct Case {
        const char *what;
        void (*build)(Columns &);
        uint32_t code;
        const char *text;
    };
    // The index in a message is the position in the whole list of columns, not within one element:
    // in the case with a second element the part's only column is reported as val[2].
    const Case cases[] = {
        {"no attr", [](Columns &c) { c.texts(kItem, "name", {"a"}).texts(kItem, "tag", {"b"}).drop("attr"); },
         AO_BAD_PARAMETER, "No val[1].attr defined at ApplElemAccess_InsertInstances"},
        {"no aid", [](Columns &c) { c.texts(kItem, "name", {"a"}).drop("aid").texts(kItem, "tag", {"b"}); },
         AO_BAD_PARAMETER, "No val[0].attr.aid defined at ApplElemAccess_InsertInstances"},
        {"no values", [](Columns &c) { c.texts(kItem, "name", {"a"}).texts(kItem, "tag", {"b"}).drop("values"); },
         AO_BAD_PARAMETER, "No val[1].values defined at ApplElemAccess_InsertInstances"},
        {"no union", [](Columns &c) { c.texts(kItem, "name", {"a"}).drop("u").texts(kItem, "tag", {"b"}); },
         AO_BAD_PARAMETER, "No val[0].values.u defined at ApplElemAccess_InsertInstances"},
        {"no unit", [](Columns &c) { c.texts(kItem, "name", {"a"}).texts(kItem, "tag", {"b"}).drop("unitId"); },
         AO_BAD_PARAMETER, "No val[1].unitId defined at ApplElemAccess_InsertInstances"},
        {"unknown element", [](Columns &c) { c.texts(kItem, "name", {"a"}).texts(99, "name", {"b"}); },
         AO_INVALID_ELEMENT, "Application element with the Id 99 at index 1"},
        {"short column",
         [](Columns &c) {
             // The first column has three rows and sets the number needed, so it is the shorter
             // tag column that is reported.
             c.texts(kItem, "name", {"a", "b", "c"}).texts(kItem, "tag", {"x", "y"});
         },
         AO_BAD_PARAMETER, "val[1] has 2 rows, 3 needed at ApplElemAccess_InsertInstances"},
        {"short column of another element",
         [](Columns &c) {
             // One row count holds for the whole call, across elements. The single weight is short
             // of the two rows of the items, even though it is the only column of its element.
             c.texts(kItem, "name", {"a", "b"}).texts(kItem, "tag", {"x", "y"}).longs(kPart, "weight", {1});
         },
         AO_BAD_PARAMETER, "val[2] has 1 rows, 2 needed at ApplElemAccess_InsertInstances"},
        {"wrong type", [](Columns &c) { c.texts(kItem, "name", {"a"}).texts(kItem, "size", {"big"}); }, AOP_DT_MISMATCH,
         "Datatype of value for attribute size, attribute datatype = DT_LONG value datatype = DT_STRING"},
        {"no rows", [](Columns &c) { c.texts(kItem, "name", {}); }, AO_BAD_PARAMETER,
         "No rows in val at ApplElemAccess_InsertInstances"},
        {"short flags",
         [](Columns &c) {
             // The values themselves are complete here; it is the flags that run out after two of
             // three. Flags have to cover each value once they are given at all.
             c.texts(kItem, "name", {"a", "b", "c"}).longs(kItem, "size", {7, 8, 9}, {15, 0});
         },
         AO_BAD_PARAMETER, "val[1] has 2 flags for 3 values at ApplElemAccess_InsertInstances"},
    };
    ApplElemAccess *access = open();
    for (const bool own : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (own ? ", own transaction" : ", caller's transaction"));
            if (!own) {
                ASSERT_TRUE(AoSession_StartTransaction(session()));
            }
            Columns columns;
            c.build(columns);
            // The last report is cleared first, so the code and text read afterwards can only come
            // from this call and not from the case before.
            ERR_Reset();
            EXPECT_EQ(ApplElemAccess_InsertInstances(access, columns.get()), nullptr);
            EXPECT_EQ(last_report().code, c.code);
            EXPECT_EQ(last_report().parameter, c.text);
            // A refused call closes the transaction it opened itself but leaves the caller's open,
            // for the caller to decide on.
            EXPECT_EQ(AoSession_CheckTransaction(session()), own ? FALSE : TRUE);
            if (!own) {
                // The caller's transaction is committed, not aborted, on purpose: anything the
                // refused call had left in it would be written now and show in the counts below.
                EXPECT_TRUE(AoSession_CommitTransaction(session()));
            }
            EXPECT_EQ(names(session(), "Item"), (std::vector<std::string>{"first", "second"}));
            EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM UNION ALL SELECT COUNT(*) FROM PART"),
                      (std::vector<std::string>{"2", "2"}));
        }
    }
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_InsertInstances(access, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "No val defined at ApplElemAccess_InsertInstances");
}

// A row that fails after earlier rows were made (a unique value taken)
// leaves nothing of the call and hands out no ids: in its own transaction
// and in the caller's, where the caller's earlier change stays.
TEST_F(BulkStore, AFailingRowLeavesNothingOfTheCallAndGivesNoIds)
{
    ApplElemAccess *access = open();
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own transaction" : "caller's transaction");
        Columns before;
        before.texts(kPart, "name", {"kept"});
        if (!own) {
            ASSERT_TRUE(AoSession_StartTransaction(session()));
            ASSERT_EQ(ids_of(ApplElemAccess_InsertInstances(access, before.get())).entries.size(), 1u);
        }
        Columns columns;
        // The third tag, t1, already belongs to the stored row 1. The first two rows are valid, so
        // the call has made them by the time it fails and has to take them back.
        columns.texts(kItem, "name", {"d1", "d2", "d3"}).texts(kItem, "tag", {"q1", "q2", "t1"});
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_InsertInstances(access, columns.get()), nullptr);
        EXPECT_EQ(last_report().code, AO_DUPLICATE_VALUE);
        EXPECT_EQ(names(session(), "Item"), (std::vector<std::string>{"first", "second"}));
        if (!own) {
            // The commit has to succeed after the failed call and write just the part inserted
            // before it. This shows that the call undid its own work and not the whole
            // transaction.
            ASSERT_TRUE(AoSession_CommitTransaction(session()));
            EXPECT_EQ(stored("SELECT NAME FROM PART ORDER BY ID"), (std::vector<std::string>{"p1", "p2", "kept"}));
        }
        EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM"), std::vector<std::string>{"2"});
    }
}

// Rows of plain values, all defined, become instances that keep their
// values in their own records (their attribute objects made only when
// asked for); any other row is set value by value.  Either way they are
// the instances the setters make: new until the commit, with the values,
// flags and names given and the ids drawn in row order; a text too long
// for its attribute is refused as its setter refuses it.  The greatest
// stored id is read once for many rows, not once per row.
TEST_F(BulkStore, RowsOfPlainValuesAreTheInstancesTheSettersMake)
{
    constexpr int32_t kPlainRows = 120;
    std::vector<std::string> rowNames;
    std::vector<int32_t> weights;
    std::vector<int16_t> flags;
    std::vector<std::string> expected{"1|p1|10", "2|p2|20"};
    for (int32_t i = 0; i < kPlainRows; ++i) {
        rowNames.push_back("w" + std::to_string(i));
        weights.push_back(i * 10);
        // Rows 7, 47 and 87 are undefined and the other 117 are plain, so both ways of making an
        // instance are mixed within one call. Row 7, for example, is expected as "10|w7|-": its id
        // is 3 + 7 and its weight is NULL.
        flags.push_back(i % 40 == 7 ? 0 : 15);  // undefined: set value by value
        expected.push_back(std::to_string(3 + i) + "|" + rowNames.back() + "|" +
                           (flags.back() ? std::to_string(weights.back()) : "-"));
    }
    ApplElemAccess *access = open();
    ASSERT_TRUE(AoSession_StartTransaction(session()));
    Columns columns;
    columns.texts(kPart, "name", rowNames).longs(kPart, "weight", weights, flags);
    const uint64_t reads = odsqlite::driver::greatest_id_reads();
    const uint64_t attributesMade = ivrel::deferred_attributes_made();
    const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
    ASSERT_EQ(ids.entries.size(), static_cast<size_t>(kPlainRows)) << last_report().parameter;
    // For 120 rows fewer than 30 reads of the greatest id are allowed. The limit leaves room for
    // some reads, but not for one per row.
    EXPECT_LT(odsqlite::driver::greatest_id_reads() - reads, static_cast<uint64_t>(kPlainRows / 4));
    // This has to be checked before the loop below, which asks for the weight of each instance and
    // so may itself cause attribute objects to be made.
    EXPECT_EQ(ivrel::deferred_attributes_made(), attributesMade) << "attribute objects made before they were asked for";

    for (int32_t i = 0; i < kPlainRows; ++i) {
        SCOPED_TRACE(i);
        const uint64_t id = 3 + static_cast<uint64_t>(i);
        EXPECT_EQ(ids.entries[static_cast<size_t>(i)], (std::pair<uint32_t, uint64_t>{kPart, id}));
        InstElem *made = instance(session(), "Part", id);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(IE_IsNew(made));
        const char *name = IE_GetName(made);
        EXPECT_EQ(std::string(name ? name : "?"), rowNames[static_cast<size_t>(i)]);
        InstAttr *weight = IE_GetInstAttrByName(made, "weight", 0);
        ASSERT_NE(weight, nullptr);
        EXPECT_EQ(IA_GetFlag(weight), static_cast<uint16_t>(flags[static_cast<size_t>(i)]));
        // The value is only compared where the row is defined; for the three undefined rows the
        // flag alone is checked.
        if (flags[static_cast<size_t>(i)]) {
            EXPECT_EQ(*static_cast<const int32_t *>(IA_GetValue(weight)), weights[static_cast<size_t>(i)]);
        }
        releaseRef(weight);
        releaseRef(made);
    }
    ASSERT_TRUE(AoSession_CommitTransaction(session())) << last_report().parameter;
    EXPECT_EQ(stored("SELECT ID, NAME, WEIGHT FROM PART ORDER BY ID"), expected);

    Columns tooLong;
    // The name has a length of 50 in the model, so 51 characters are one too many. The row that
    // fits comes first, so that an instance already exists when the second one fails.
    tooLong.texts(kPart, "name", {"fits", std::string(51, 'x')}).longs(kPart, "weight", {1, 2});
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_InsertInstances(access, tooLong.get()), nullptr);
    EXPECT_EQ(last_report().code, AO_INVALID_LENGTH);
    // Searching backwards from position 0 only matches at the start, so this compares the
    // beginning of the message and leaves the rest of it open.
    EXPECT_EQ(last_report().parameter.rfind("Length of attribute value <" + std::string(51, 'x') + "> (length=51)", 0),
              0u)
        << last_report().parameter;
    EXPECT_EQ(stored("SELECT COUNT(*) FROM PART"), std::vector<std::string>{std::to_string(2 + kPlainRows)});
    const std::vector<std::string> left = names(session(), "Part");
    EXPECT_EQ(std::count(left.begin(), left.end(), "fits"), 0) << "the row made before the failure left the pool";
}

// Text columns are read row after row, each text from the one before it:
// every row gets its own text in every column, with many text columns
// (more than the reader remembers at once), a date column, rows taken
// whole, rows set value by value (an undefined value, a unique column) and
// the same columns read again by an update.
TEST_F(BulkStore, EveryRowGetsItsOwnTextInEveryTextColumn)
{
    constexpr int32_t kRows = 40;
    std::vector<std::string> names, topics, bodies, days, marks, codes;
    std::vector<int16_t> flags;
    for (int32_t i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(i);
        names.push_back("e" + n);
        // The length changes from row to row: row 6 is "tttttt6" and row 7 just "7". A reader that
        // starts from a wrong place in the texts before it would return a neighbour's characters.
        // The number at the end makes each topic unique.
        topics.push_back(std::string(static_cast<size_t>(i % 7), 't') + n);  // empty-ish and growing texts
        bodies.push_back(i % 5 == 0 ? "" : "body " + n);
        char day[16];
        // The remainders keep the date valid for any row count: the day stays between 1 and 28 and
        // the seconds below 60. Row 5 gives "20200106120005", which with its end mark fits into
        // the 16 characters.
        std::snprintf(day, sizeof day, "202001%02d1200%02d", i % 28 + 1, i % 60);
        days.push_back(day);
        marks.push_back("m" + n);
        codes.push_back("c" + n);
        // Rows 4, 13, 22 and 31 have an undefined body. None of them is a multiple of 5, so empty
        // bodies and undefined bodies never fall on the same row and can be told apart in the
        // store: an empty field against "-".
        flags.push_back(i % 9 == 4 ? 0 : 15);
    }
    // Builds the rows the store should hold, taking the topics as an argument so that it serves
    // both after the insert and after the update. Ids come from the result of the insert, as they
    // may differ from case to case.
    const auto expected = [&](const Ids &ids, const std::vector<std::string> &changedTopics) {
        std::vector<std::string> rows;
        for (size_t i = 0; i < names.size(); ++i)
            rows.push_back(std::to_string(ids.entries[i].second) + "|" + names[i] + "|" + changedTopics[i] + "|" +
                           (flags[i] ? bodies[i] : "-") + "|" + days[i] + "|" + marks[i]);
        return rows;
    };
    const char *query = "SELECT ID, NAME, TOPIC, BODY, DAY, MARK FROM ENTRY ORDER BY ID";
    ApplElemAccess *access = open();
    struct Case {
        const char *what;
        bool unique;  // a unique column: every row set value by value
        bool packed;  // the texts packed before the call, else in the setter's list form (empty bodies unset)
    };
    for (const Case &c :
         {Case{"rows taken whole, texts as set", false, false}, Case{"rows taken whole, texts packed", false, true},
          Case{"rows set value by value, texts as set", true, false},
          Case{"rows set value by value, texts packed", true, true}}) {
        SCOPED_TRACE(c.what);
        Columns columns;
        columns.texts(kEntry, "name", names)
            .texts(kEntry, "topic", topics)
            .texts(kEntry, "body", bodies, flags, !c.packed)
            .dates(kEntry, "day", days)
            .texts(kEntry, "mark", marks);
        if (c.unique) {
            columns.texts(kEntry, "code", codes);
        }
        // Packing comes after the optional code column has been added, so that this column is
        // packed as well.
        if (c.packed) {
            columns.packed();
        }
        ASSERT_TRUE(AoSession_StartTransaction(session()));
        const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
        ASSERT_EQ(ids.entries.size(), static_cast<size_t>(kRows)) << last_report().parameter;
        ASSERT_TRUE(AoSession_CommitTransaction(session())) << last_report().parameter;
        EXPECT_EQ(stored(query), expected(ids, topics));

        std::vector<uint64_t> all;
        std::vector<std::string> changed;
        for (size_t i = 0; i < static_cast<size_t>(kRows); ++i) {
            all.push_back(ids.entries[i].second);
            changed.push_back("new " + topics[i]);
        }
        Columns update;
        // Only the id and the topic are given. The check that follows compares the remaining
        // columns too, so it also shows that an update leaves alone what it is not given.
        update.ids(kEntry, "id", all).texts(kEntry, "topic", changed);
        ASSERT_TRUE(ApplElemAccess_UpdateInstances(access, update.get())) << last_report().parameter;
        EXPECT_EQ(stored(query), expected(ids, changed));

        // The rows are deleted at the end of each case. The query has no filter, so left-over rows
        // would appear in the next case, and the codes would still be taken in their unique
        // column.
        LongLongStream *removed = LongLongStreamCreate(kRows);
        for (int32_t i = 0; i < kRows; ++i)
            removed->stream[i] = id_of(ids.entries[static_cast<size_t>(i)].second);
        const T_LONGLONG entry = id_of(kEntry);
        EXPECT_TRUE(ApplElemAccess_DeleteInstances(access, &entry, removed)) << last_report().parameter;
        LongLongStreamDelete(removed);
    }
}

// The commit of the call's own transaction gives the new instances the
// lists the session's commit of the same rows gives them: an instance of an
// element with instance security gets the session's initial rights, or no
// list without any; an instance of an element without it gets none.  The
// rows are stored either way.
TEST_F(BulkStore, TheCallsOwnCommitGivesTheNewInstancesTheListsTheSessionsCommitGives)
{
    struct Case {
        const char *what;
        bool rights;  // the session's initial rights: group 10 gets 9
        bool pieces;  // rows of the element with instance security too
    };
    const Case cases[] = {
        {"rights, both elements", true, true},
        {"rights, the element without instance security", true, false},
        {"no rights, both elements", false, true},
        {"no rights, the element without instance security", false, false},
    };
    ApplElemAccess *access = open();
    InitialRightSequence *rights = InitialRightSequenceCreate(1);
    // One entry grants the rights 9 to group 10, which is what appears as "10:9" in the expected
    // lists below.
    ASSERT_TRUE(InitialRightSequenceUpdate(rights, 10, 0, 9, 0, INITIAL_RIGHTS_SET));
    // The grants of the new instance's list, as group:rights.
    auto grants = [&](uint32_t element, uint64_t id) {
        // The text separates three outcomes that must not be confused: "missing" for no instance,
        // "none" for an instance without a list, and "list" followed by its grants. Each entry of
        // a list holds only a keycode, which has to be looked up to find its group and rights.
        InstElem *made = instance(session(), element == kItem ? "Item" : "Piece", id);
        AccessControlList *list = made ? IE_GetAccessControlList(made) : nullptr;
        std::string text = made ? (list ? "list" : "none") : "missing";
        for (int32_t i = 0; list && i < ACL_GetCount(list); ++i) {
            const AccessControlListEntry *entry = ACL_GetEntry(list, i);
            const KeycodeRow *row = entry ? KeycodeSearch(entry->keycode) : nullptr;
            text += row ? " " + std::to_string(row->groupId.low) + ":" + std::to_string(row->rights) : " ?";
        }
        releaseRef(list);
        releaseRef(made);
        return text;
    };
    // The expected rows of both tables, carried through all eight rounds, since each round commits
    // and nothing is removed. Pieces start from an empty table, items from the two stored ones.
    std::vector<std::string> items{"1|first", "2|second"}, pieces;
    for (const Case &c : cases) {
        for (const bool own : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (own ? ", own transaction" : ", the session's commit"));
            // The rights are set or switched off on the session before each round, because the
            // session is shared and would otherwise keep the setting of the round before.
            ASSERT_TRUE(AoSession_SetCurrentInitialRights(session(), rights, c.rights ? TRUE : FALSE));
            if (!own) {
                ASSERT_TRUE(AoSession_StartTransaction(session()));
            }
            Columns columns;
            columns.texts(kItem, "name", {"k1", "k2"});
            if (c.pieces) {
                columns.texts(kPiece, "name", {"c1", "c2"});
            }
            ElemIdSequence *result = ApplElemAccess_InsertInstances(access, columns.get());
            ASSERT_NE(result, nullptr) << last_report().parameter;
            if (!own) {
                ASSERT_TRUE(AoSession_CommitTransaction(session())) << last_report().parameter;
            }
            // The result is read only after the caller's commit, so the ids handed out by the
            // insert are checked against the stored rows.
            const Ids ids = ids_of(result);
            ASSERT_EQ(ids.entries.size(), c.pieces ? 4u : 2u);
            std::vector<std::string> lists, want;
            for (size_t k = 0; k < ids.entries.size(); ++k) {
                const auto [element, id] = ids.entries[k];
                const bool item = element == static_cast<uint32_t>(kItem);
                (item ? items : pieces)
                    .push_back(std::to_string(id) + "|" + (item ? "k" : "c") + std::to_string(k % 2 + 1));
                lists.push_back(grants(element, id));
                // Only a piece can have a list, since its element is the one with instance
                // security, and only when the session has initial rights. An item is expected to
                // have none in every round.
                want.push_back(item || !c.rights ? "none" : "list 10:9");
            }
            EXPECT_EQ(lists, want);
            EXPECT_EQ(stored("SELECT ID, NAME FROM ITEM ORDER BY ID"), items);
            EXPECT_EQ(stored("SELECT ID, NAME FROM PIECE ORDER BY ID"), pieces);
        }
    }
    InitialRightSequenceDelete(rights);
}

TEST_F(BulkStore, UnderAUserGroupInsertNeedsTheInsertRightOfEveryElement)
{
    ApplElemAccess *access = open(true);
    Columns allowed;
    // One column set covers both elements staff may insert into, and the result holds one id for
    // each.
    allowed.texts(kItem, "name", {"g1"}).texts(kItem, "tag", {"h1"}).texts(kPart, "name", {"g2"});
    EXPECT_EQ(ids_of(ApplElemAccess_InsertInstances(access, allowed.get())).entries.size(), 2u)
        << last_report().parameter;
    Columns refused;
    // The element without the insert right is named last. The item before it would be permitted on
    // its own, yet the count of 3 below, the two stored items and g1, shows that the call is
    // refused as a whole.
    refused.texts(kItem, "name", {"g3"}).texts(kItem, "tag", {"h3"}).texts(kVault, "name", {"g4"});
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_InsertInstances(access, refused.get()), nullptr);
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM UNION ALL SELECT COUNT(*) FROM VAULT"),
              (std::vector<std::string>{"3", "0"}));
}

// The rows an insert made are put from their stored rows, without
// attribute objects; a put after them of an instance that holds an
// instance attribute of its own writes that attribute too.
TEST_F(BulkStore, InstanceAttributeOfAPutAfterInsertedRowsIsStored)
{
    ApplElemAccess *access = open();
    Columns columns;
    columns.texts(kEntry, "name", {"a", "b"}).texts(kEntry, "topic", {"x", "y"});
    const Ids ids = ids_of(ApplElemAccess_InsertInstances(access, columns.get()));
    ASSERT_EQ(ids.entries.size(), 2u) << last_report().parameter;
    ApplicationStructure *structure = AoSession_GetApplicationStructure(session());
    ApplicationElement *entry = structure ? ApplicationStructure_GetElementByName(structure, "Entry") : nullptr;
    const T_LONGLONG first_id = id_of(ids.entries[0].second);
    // The instance is fetched after the call has committed and before the next transaction starts,
    // so it is one of the rows put from their stored form. The handle has to stay alive until the
    // attribute has been added.
    InstanceElement *first = entry ? ApplicationElement_GetInstanceById(entry, &first_id) : nullptr;
    ASSERT_NE(first, nullptr) << last_report().parameter;
    ASSERT_TRUE(AoSession_StartTransaction(session()));
    NameValueUnit *origin = NameValueUnit_Create();
    NameValueUnit_SetName(origin, "origin");
    TS_Value *lab = TS_Value_CreateComplete(DT_STRING, 1, "lab", 15);
    NameValueUnit_SetValue(origin, lab);
    // The name-value record no longer needs this handle once the value is set, and the same holds
    // for the record itself after the attribute has been added, so both are deleted straight away.
    TS_Value_Delete(lab);
    NameValueUnit_SetUnit(origin, "");
    EXPECT_TRUE(InstanceElement_AddInstanceAttribute(first, origin)) << last_report().parameter;
    NameValueUnit_Delete(origin);
    EXPECT_TRUE(AoSession_CommitTransaction(session())) << last_report().parameter;
    InstanceElement_Delete(first);
    ApplicationElement_Delete(entry);
    ApplicationStructure_Delete(structure);
    // The instance attribute goes to a table of its own and not to a column of ENTRY. The 9 is the
    // id of the element Entry, and only the first of the two inserted rows is listed.
    EXPECT_EQ(stored("SELECT AID, IID, AANAME, AVALUE FROM SVCINSTATTR"),
              std::vector<std::string>{"9|" + std::to_string(ids.entries[0].second) + "|origin|lab"});
}

// ---- update -------------------------------------------------------------------------------

TEST_F(BulkStore, UpdateSetsAndClearsByTheIdColumnAndPassesOverUnknownIds)
{
    ApplElemAccess *access = open();
    Columns columns;
    // The id column stands second here, so it is found by its attribute and not by its position.
    // Row 0 sets a size, row 1 clears one with flag 0, and row 2 names the id 77, which does not
    // exist and makes neither an error nor a new row.
    columns.longs(kItem, "size", {21, 0, 99}, {15, 0, 15})
        .ids(kItem, "id", {1, 2, 77})
        .texts(kItem, "note", {"uno", "dos", "nope"});
    ASSERT_TRUE(ApplElemAccess_UpdateInstances(access, columns.get())) << last_report().parameter;
    EXPECT_FALSE(AoSession_CheckTransaction(session()));
    EXPECT_EQ(stored(kItems), (std::vector<std::string>{"1|first|21|0.5|uno", "2|second|-|1.5|dos"}));
    open();
    InstElem *cleared = instance(session(), "Item", 2);
    ASSERT_NE(cleared, nullptr);
    InstAttr *size = IE_GetInstAttrByName(cleared, "size", 0);
    ASSERT_NE(size, nullptr);
    // The flag 15 used for defined values includes the bit 8, so a cleared value read back from
    // the store must lack it.
    EXPECT_EQ(IA_GetFlag(size) & 8, 0);
    releaseRef(size);
    releaseRef(cleared);
}

TEST_F(BulkStore, UpdateRefusesColumnsItCannotApplyBeforeAnythingChanges)
{
    struct Case {
        const char *what;
        void (*build)(Columns &);
        uint32_t code;
        const char *text;
    };
    // Besides the checks shared with insert, each element in the call needs an id column of its
    // own: ids for items do not serve the weight of a part. The ids must also be numbers; a text
    // "1" is not converted.
    const Case cases[] = {
        {"no id column", [](Columns &c) { c.longs(kItem, "size", {5}); }, AO_BAD_PARAMETER,
         "No Id attribute for aid 5"},
        {"no id column of the second element",
         [](Columns &c) { c.ids(kItem, "id", {1}).longs(kItem, "size", {5}).longs(kPart, "weight", {5}); },
         AO_BAD_PARAMETER, "No Id attribute for aid 6"},
        {"short column",
         [](Columns &c) {
             // The id column has two rows and sets the number needed, so the single size is
             // refused instead of being applied to the first id.
             c.ids(kItem, "id", {1, 2}).longs(kItem, "size", {5});
         },
         AO_BAD_PARAMETER, "val[1] has 1 rows, 2 needed at ApplElemAccess_UpdateInstances"},
        {"text ids", [](Columns &c) { c.texts(kItem, "id", {"1"}).longs(kItem, "size", {5}); }, AO_BAD_PARAMETER,
         "Datatype DT_STRING of the Id column val[0] at ApplElemAccess_UpdateInstances"},
        {"wrong type", [](Columns &c) { c.ids(kItem, "id", {1}).texts(kItem, "size", {"5"}); }, AOP_DT_MISMATCH,
         "Datatype of value for attribute size, attribute datatype = DT_LONG value datatype = DT_STRING"},
        {"no unit", [](Columns &c) { c.ids(kItem, "id", {1}).longs(kItem, "size", {5}).drop("unitId"); },
         AO_BAD_PARAMETER, "No val[1].unitId defined at ApplElemAccess_UpdateInstances"},
        {"short flags",
         [](Columns &c) {
             // Both columns have two rows, and only the flags of the second one fall short, so
             // this is caught separately from the row count.
             c.ids(kItem, "id", {1, 2}).longs(kItem, "size", {5, 6}, {15});
         },
         AO_BAD_PARAMETER, "val[1] has 1 flags for 2 values at ApplElemAccess_UpdateInstances"},
    };
    ApplElemAccess *access = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Columns columns;
        c.build(columns);
        ERR_Reset();
        EXPECT_FALSE(ApplElemAccess_UpdateInstances(access, columns.get()));
        EXPECT_EQ(last_report().code, c.code);
        EXPECT_EQ(last_report().parameter, c.text);
        EXPECT_FALSE(AoSession_CheckTransaction(session()));
        EXPECT_EQ(stored(kItems), (std::vector<std::string>{"1|first|1|0.5|one", "2|second|2|1.5|two"}));
    }
}

// A failing row in the caller's transaction takes back the rows before it
// and keeps the caller's own change.
TEST_F(BulkStore, AFailingUpdateInTheCallersTransactionTakesBackItsOwnRows)
{
    ApplElemAccess *access = open();
    ASSERT_TRUE(AoSession_StartTransaction(session()));
    Columns mine;
    mine.ids(kPart, "id", {1}).longs(kPart, "weight", {11});
    ASSERT_TRUE(ApplElemAccess_UpdateInstances(access, mine.get()));
    Columns failing;
    // The tag t9 is free in the store, so row 0 succeeds. Row 1 then collides with the value row 0
    // has just set, which shows that uniqueness is also checked against changes not yet committed.
    // Afterwards item 1 has to be back at t1 and "one".
    failing.ids(kItem, "id", {1, 2}).texts(kItem, "tag", {"t9", "t9"}).texts(kItem, "note", {"a", "b"});
    ERR_Reset();
    EXPECT_FALSE(ApplElemAccess_UpdateInstances(access, failing.get()));
    EXPECT_EQ(last_report().code, AO_DUPLICATE_VALUE);
    ASSERT_TRUE(AoSession_CommitTransaction(session()));
    // The weight of 11 was set by an earlier call in the same transaction and has to survive the
    // failed one.
    EXPECT_EQ(stored("SELECT ID, WEIGHT FROM PART ORDER BY ID"), (std::vector<std::string>{"1|11", "2|20"}));
    EXPECT_EQ(stored("SELECT ID, TAG, NOTE FROM ITEM ORDER BY ID"), (std::vector<std::string>{"1|t1|one", "2|t2|two"}));
}

// Under a user group the element and the instance need UPDATE, and an
// attribute needs it as much to be cleared as to be set.
TEST_F(BulkStore, UnderAUserGroupClearingAValueNeedsTheUpdateRightOfItsAttribute)
{
    ApplElemAccess *access = open(true);
    struct Case {
        const char *what;
        int32_t element;
        const char *attribute;
        int16_t flag;
        bool granted;
    };
    // The order matters for the final check: "open" is first set to 5 and then cleared, so it ends
    // as NULL, while both attempts on "locked" are refused and leave its 1. This gives the stored
    // row "-|1".
    const Case cases[] = {
        {"set open", kSheet, "open", 15, true},
        {"clear open", kSheet, "open", 0, true},
        {"set locked", kSheet, "locked", 15, false},
        {"clear locked", kSheet, "locked", 0, false},
        {"element without UPDATE", kItem, "size", 15, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Columns columns;
        columns.ids(c.element, "id", {1}).longs(c.element, c.attribute, {5}, {c.flag});
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_UpdateInstances(access, columns.get()), c.granted ? TRUE : FALSE);
        if (!c.granted) {
            EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
        }
    }
    EXPECT_EQ(stored("SELECT OPEN, LOCKED FROM SHEET"), std::vector<std::string>{"-|1"});
}

// ---- delete -------------------------------------------------------------------------------

TEST_F(BulkStore, DeleteRemovesTheNamedInstancesAndPassesOverUnknownAndRepeatedIds)
{
    ApplElemAccess *access = open();
    const T_LONGLONG item = id_of(kItem);
    // The list has an id that does not exist, 42, and names 2 twice, the second time when that
    // instance is already gone. The id 1 stands last, so it is only deleted if neither of those
    // stopped the call.
    LongLongStream *ids = LongLongStreamCreate(4);
    ids->stream[0] = id_of(2);
    ids->stream[1] = id_of(42);
    ids->stream[2] = id_of(2);
    ids->stream[3] = id_of(1);
    // The aborted round runs first, since the second one really removes the rows and would leave
    // nothing to abort.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "own transaction" : "caller's transaction, aborted");
        if (!commit) {
            ASSERT_TRUE(AoSession_StartTransaction(session()));
        }
        ASSERT_TRUE(ApplElemAccess_DeleteInstances(access, &item, ids)) << last_report().parameter;
        if (!commit) {
            EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM"), std::vector<std::string>{"2"}) << "not before the commit";
            ASSERT_TRUE(AoSession_AbortTransaction(session()));
            // After the abort the deleted instances have to be back in the session's own view as
            // well, not only untouched in the store.
            EXPECT_EQ(names(session(), "Item"), (std::vector<std::string>{"first", "second"}));
            EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM"), std::vector<std::string>{"2"});
        }
    }
    LongLongStreamDelete(ids);
    EXPECT_EQ(stored("SELECT COUNT(*) FROM ITEM"), std::vector<std::string>{"0"});
    EXPECT_TRUE(names(session(), "Item").empty());
    // The session that did the deleting is checked first; a new one then confirms that the items
    // do not come back when read from the store.
    open();
    EXPECT_TRUE(names(session(), "Item").empty());
}

TEST_F(BulkStore, DeleteReportsItsMissingArgumentsAndRefusesWithoutTheRights)
{
    ApplElemAccess *access = open();
    ERR_Reset();
    // Both arguments are missing here, and the report names the instance ids.
    EXPECT_FALSE(ApplElemAccess_DeleteInstances(access, nullptr, nullptr));
    EXPECT_EQ(last_report().parameter, "No instIds defined at ApplElemAccess_DeleteInstances");
    const T_LONGLONG unknown = id_of(99);
    LongLongStream *ids = LongLongStreamCreate(1);
    ids->stream[0] = id_of(1);
    // The element 99 is not in the model. The call fails and leaves no transaction of its own
    // open.
    EXPECT_FALSE(ApplElemAccess_DeleteInstances(access, &unknown, ids));
    EXPECT_FALSE(AoSession_CheckTransaction(session()));
    // The staff may delete parts but not update them: nothing goes.
    access = open(true);
    const T_LONGLONG part = id_of(kPart);
    ERR_Reset();
    // The list names part 1, which exists, and the element is valid, so the refusal can only come
    // from the rights of the group.
    EXPECT_FALSE(ApplElemAccess_DeleteInstances(access, &part, ids));
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    LongLongStreamDelete(ids);
    // session() now means alice's session, so this is the view of the session whose delete was
    // refused. Both parts have to be there still, as in the store.
    EXPECT_EQ(names(session(), "Part"), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(stored("SELECT COUNT(*) FROM PART"), std::vector<std::string>{"2"});
}

}  // namespace

}  // namespace bulk_test
