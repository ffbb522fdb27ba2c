// Related instances by relation name, end to end on a store made by
// odsqlite-init: listing them by a reference and by an inverse name, and
// changing them (single references, one-to-many lists, many-to-many link
// tables) through a transaction that is committed, found after a reopen, or
// aborted; under a user group; and bad input refused before anything
// changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../session/session_fixture.h"
#include "internal/appl_elem_access.h"
#include "internal/session.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_env_lookup.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "support/store_sessions.h"
#include "support/test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_session.h"
#include "varnek_transaction.h"

namespace rel_inst_test {

namespace {

using sessiontest::last_report;
using sessiontest::Report;

// Steps hang below tests (a single reference on the step, a virtual list on
// the test); tags and tests are related many to many (the tag names the
// relation and keeps the link table).  Tests keep a list per instance: the
// staff (group 10) may read tests 1 to 3 and update tests 1 and 3; root is a
// superuser.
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
element Test base AoTest id 5 table TEST security 2
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Step base AoSubTest id 6 table STEP
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent to Test base parent_test inverse children range 0 1
element Tag base AoAny id 7 table TAG
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference tests to Test inverse tags range 0 -1
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=relations
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 3 name=root password=c87a8ca60f0891b79d192fa86f019916
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 11 3
instances Test
  row 1 name=t1
  row 2 name=t2
  row 3 name=t3
  row 4 name=t4
  row 5 name=t5
instances Step
  row 1 name=s1 parent=1
  row 2 name=s2 parent=1
  row 3 name=s3 parent=2
  row 4 name=s4
instances Tag
  row 1 name=red
  row 2 name=blue
  link tests 1 1
  link tests 1 2
  link tests 2 3
)";

constexpr const char *kAcli =
    "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES "
    "(5, 1, 10, 3), (5, 2, 10, 1), (5, 3, 10, 3), (5, 4, 11, 3), (5, 5, 11, 3)";

constexpr uint64_t kTest = 5, kStep = 6, kTag = 7;

T_LONGLONG id_of(uint64_t n) { return T_LONGLONG{static_cast<uint32_t>(n), static_cast<uint32_t>(n >> 32)}; }

using Ids = std::vector<uint64_t>;

// A stream of the ids (the caller's).
LongLongStream *stream(const Ids &ids)
{
    LongLongStream *s = LongLongStreamCreate(ids.empty() ? 1 : static_cast<int32_t>(ids.size()));
    s->count = static_cast<int32_t>(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        s->stream[i] = id_of(ids[i]);
    return s;
}

class RelInst : public ivtest::StoreSessions<> {
protected:
    RelInst() : StoreSessions(kModel, kInstances) { sql(kAcli); }

    void sql(const std::string &text)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The rows of a query of one or two integer columns, as "a" or "a:b",
    // sorted.
    std::vector<std::string> rows(const std::string &query)
    {
        std::vector<std::string> out;
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                if (c)
                    row += ":";
                row +=
                    sqlite3_column_type(stmt, c) == SQLITE_NULL ? "-" : std::to_string(sqlite3_column_int64(stmt, c));
            }
            out.push_back(row);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        std::sort(out.begin(), out.end());
        return out;
    }

    // The link table of the tags' tests, as "tag:test".
    std::vector<std::string> tag_links()
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        std::string table;
        if (sqlite3_prepare_v2(db, "SELECT TABLENAME FROM SVCREF WHERE AID1 = 7", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            table = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        EXPECT_FALSE(table.empty());
        return rows("SELECT IID1, IID2 FROM \"" + table + "\"");
    }

    std::vector<std::string> step_parents() { return rows("SELECT ID, PARENT FROM STEP"); }

    // A session of alice (under the staff group) or of root (no group) that
    // may write; its element access.
    ApplElemAccess *open(bool alice = false, bool threads = false)
    {
        AoSession *session = open_session(
            "OPENMODE = w\n", alice ? "USER=alice,PASSWORD=wonderland" : "USER=root,PASSWORD=builder", threads);
        if (!session)
            return nullptr;
        ApplElemAccess *access = AoSession_GetApplElemAccess(session);
        EXPECT_NE(access, nullptr);
        if (access)
            accesses_.push_back(access);
        return access;
    }

    // The related ids, or {999999} when the call failed.
    static Ids get(ApplElemAccess *access, uint64_t aid, uint64_t iid, const char *relName)
    {
        T_LONGLONG a = id_of(aid), i = id_of(iid);
        ElemId elem{&a, &i};
        LongLongStream *result = ApplElemAccess_GetRelInst(access, &elem, relName);
        if (!result)
            return {999999};
        Ids ids;
        for (int32_t k = 0; k < result->count; ++k)
            ids.push_back((static_cast<uint64_t>(result->stream[k].high) << 32) | result->stream[k].low);
        LongLongStreamDelete(result);
        return ids;
    }

    static bool set(ApplElemAccess *access, uint64_t aid, uint64_t iid, const char *relName, const Ids &ids,
                    int32_t type)
    {
        T_LONGLONG a = id_of(aid), i = id_of(iid);
        ElemId elem{&a, &i};
        LongLongStream *s = stream(ids);
        const bool done = ApplElemAccess_SetRelInst(access, &elem, relName, s, type);
        LongLongStreamDelete(s);
        return done;
    }

    static int32_t logged(ApplElemAccess *access) { return varnek::log_mark(access->session); }
};

constexpr int32_t kInsert = 0, kAppend = 1, kUpdate = 2, kRemove = 3;

TEST_F(RelInst, RelatedIdsOfEachKindOfRelationByReferenceAndByInverseName)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    struct Case {
        uint64_t aid, iid;
        const char *relName;
        Ids expected;
    };
    const Case cases[] = {
        {kStep, 1, "parent", {1}},       // single reference
        {kStep, 4, "parent", {}},        // single reference without value
        {kTest, 1, "children", {1, 2}},  // the list side of one-to-many
        {kTest, 5, "children", {}},
        {kTag, 1, "tests", {1, 2}},  // the side that keeps the link table
        {kTest, 2, "tags", {1}},     // the other side of many-to-many
        {kTest, 3, "tags", {2}},
        {kTest, 1, "parent", {1, 2}},  // by the inverse name: the steps whose parent is test 1
        {kTest, 4, "parent", {}},
        {kTest, 1, "Step", {1, 2}},  // by the name of the element that holds the relation
    };
    // An answer leaves no failure behind: a name that is found only by a
    // later way of looking is no fault of the call.
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_EQ(get(root, c.aid, c.iid, c.relName), c.expected) << c.aid << "/" << c.iid << " " << c.relName;
        const Report report = last_report();
        EXPECT_TRUE(report.code == ERR_NO_LAST_CODE || ERR_isInformation(report.code))
            << c.aid << "/" << c.iid << " " << c.relName << ": " << std::hex << report.code << " " << report.parameter;
    }
}

TEST_F(RelInst, UnknownNamesInstancesAndMissingArgumentsFailWithTheirReports)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    ERR_Reset();
    EXPECT_EQ(get(root, kStep, 1, "nothing"), Ids{999999});
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);
    EXPECT_EQ(last_report().parameter, "The relation with relName <nothing> at element <Step> with aid <6>");

    EXPECT_EQ(get(root, kStep, 77, "parent"), Ids{999999});
    EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
    EXPECT_EQ(last_report().parameter, "No Instance with id 77 at application element Step");

    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    EXPECT_FALSE(set(root, kStep, 1, "nothing", {1}, kInsert));
    EXPECT_EQ(last_report().code, AO_BAD_PARAMETER);
    EXPECT_EQ(last_report().parameter, "relName nothing at element Step");

    // Missing arguments: the last one reported names the last one missing.
    EXPECT_EQ(ApplElemAccess_GetRelInst(root, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "No <relName> defined at ApplElemAccess_GetRelInst");
    T_LONGLONG step = id_of(kStep), one = id_of(1);
    ElemId elem{&step, &one};
    EXPECT_EQ(ApplElemAccess_GetRelInst(root, &elem, nullptr), nullptr);
    EXPECT_EQ(last_report().parameter, "No <relName> defined at ApplElemAccess_GetRelInst");
    EXPECT_EQ(ApplElemAccess_GetRelInst(root, nullptr, "parent"), nullptr);
    EXPECT_EQ(last_report().parameter, "No <elem> defined at ApplElemAccess_GetRelInst");
    EXPECT_FALSE(ApplElemAccess_SetRelInst(root, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(last_report().parameter, "No <instIds> defined at ApplElemAccess_SetRelInst");
    EXPECT_FALSE(ApplElemAccess_SetRelInst(root, &elem, "parent", nullptr, 0));
    EXPECT_EQ(last_report().parameter, "No <instIds> defined at ApplElemAccess_SetRelInst");
    EXPECT_EQ(ApplElemAccess_GetRelInst(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(logged(root), 0);
}

TEST_F(RelInst, ChangesOfEachKindAreCommittedAndFoundAfterAReopen)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    // A single reference set; a step added to a test's list (its parent
    // follows); link rows written from the side that keeps them and from the
    // other one.
    EXPECT_TRUE(set(root, kStep, 4, "parent", {3}, kInsert)) << last_report().parameter;
    EXPECT_TRUE(set(root, kTest, 2, "children", {2}, kAppend)) << last_report().parameter;
    EXPECT_TRUE(set(root, kTag, 2, "tests", {1, 3}, kUpdate)) << last_report().parameter;
    EXPECT_TRUE(set(root, kTest, 5, "tags", {1, 2}, kAppend)) << last_report().parameter;
    EXPECT_TRUE(set(root, kTag, 1, "tests", {2}, kRemove)) << last_report().parameter;
    EXPECT_EQ(get(root, kTag, 2, "tests"), (Ids{1, 3, 5}));
    EXPECT_EQ(get(root, kTag, 1, "tests"), (Ids{1, 5}));
    ASSERT_TRUE(AoSession_CommitTransaction(root->session))
        << std::hex << last_report().code << " " << last_report().parameter;

    EXPECT_EQ(step_parents(), (std::vector<std::string>{"1:1", "2:2", "3:2", "4:3"}));
    EXPECT_EQ(tag_links(), (std::vector<std::string>{"1:1", "1:5", "2:1", "2:3", "2:5"}));
    EXPECT_EQ(rows("SELECT ID FROM TEST WHERE NAME IS NOT NULL"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    ApplElemAccess *next = open();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(get(next, kStep, 4, "parent"), Ids{3});
    EXPECT_EQ(get(next, kTest, 2, "children"), (Ids{2, 3}));
    EXPECT_EQ(get(next, kTest, 1, "children"), Ids{1});
    Ids tags = get(next, kTest, 5, "tags");  // in the link table's order
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (Ids{1, 2}));
    EXPECT_EQ(get(next, kTest, 2, "tags"), Ids{});
}

// An UPDATE relates each id once, in the order given, passing over zeros and
// repeats whether the ids rise or not; the store keeps that order, also for
// lists longer than one insert statement takes.
TEST_F(RelInst, AnUpdateRelatesEachIdOnceInTheOrderGivenAndTheStoreKeepsIt)
{
    sql("WITH RECURSIVE c(x) AS (SELECT 6 UNION ALL SELECT x + 1 FROM c WHERE x < 700) "
        "INSERT INTO TEST (ID, NAME) SELECT x, 't' || x FROM c");
    Ids rising, falling;
    for (uint64_t id = 1; id <= 700; ++id) {
        rising.push_back(id);
        falling.insert(falling.begin(), id);
    }
    struct Case {
        Ids given;
        Ids related;
    };
    const Case cases[] = {
        {{0, 1, 3, 4}, {1, 3, 4}}, {{1, 3, 3, 4}, {1, 3, 4}}, {{4, 0, 1, 4, 3, 1}, {4, 1, 3}},
        {rising, rising},          {falling, falling},
    };
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.given.size()) + " ids from " + std::to_string(c.given.front());
        ApplElemAccess *root = open();
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(AoSession_StartTransaction(root->session));
        EXPECT_TRUE(set(root, kTag, 2, "tests", c.given, kUpdate)) << what << ": " << last_report().parameter;
        EXPECT_EQ(get(root, kTag, 2, "tests"), c.related) << what;
        ASSERT_TRUE(AoSession_CommitTransaction(root->session)) << what << ": " << last_report().parameter;
        ApplElemAccess *next = open();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(get(next, kTag, 2, "tests"), c.related) << what;
        const std::vector<std::string> links = tag_links();
        EXPECT_EQ(std::count_if(links.begin(), links.end(), [](const std::string &l) { return l.rfind("2:", 0) == 0; }),
                  static_cast<std::ptrdiff_t>(c.related.size()))
            << what;
    }
}

TEST_F(RelInst, AnAbortUndoesEveryChangeAndTheStoreKeepsItsRows)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    EXPECT_TRUE(set(root, kStep, 1, "parent", {}, kRemove));
    EXPECT_TRUE(set(root, kTag, 1, "tests", {4}, kUpdate));
    EXPECT_TRUE(set(root, kTest, 3, "tags", {1}, kAppend));
    EXPECT_EQ(get(root, kStep, 1, "parent"), Ids{});
    EXPECT_EQ(get(root, kTag, 1, "tests"), (Ids{4, 3}));
    ASSERT_TRUE(AoSession_AbortTransaction(root->session));

    EXPECT_EQ(get(root, kStep, 1, "parent"), Ids{1});
    EXPECT_EQ(get(root, kTag, 1, "tests"), (Ids{1, 2}));
    EXPECT_EQ(step_parents(), (std::vector<std::string>{"1:1", "2:1", "3:2", "4:-"}));
    EXPECT_EQ(tag_links(), (std::vector<std::string>{"1:1", "1:2", "2:3"}));
    // Nothing is left to write.
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    ASSERT_TRUE(AoSession_CommitTransaction(root->session));
    EXPECT_EQ(tag_links(), (std::vector<std::string>{"1:1", "1:2", "2:3"}));
}

// An abort gives every attribute a change handled (the instance's list and
// each back reference, single or list, defined or not before) its value,
// count, value flags and modified mark back, as a new attribute object in
// the instance, while the changed object leaves it.
TEST_F(RelInst, AnAbortGivesEveryChangedReferenceItsStateBack)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    struct State {
        InstAttr *object;
        uint16_t flag;
        int32_t length;
        bool modified;
        Ids ids;
        bool operator==(const State &o) const
        {
            return flag == o.flag && length == o.length && modified == o.modified && ids == o.ids;
        }
    };
    // The named attribute of the instance; its object is held.
    auto state_of = [&](uint64_t aid, uint64_t iid, const std::string &name) {
        State state{};
        ApplElem *element = ENV_GetApplElemById(root->environment, static_cast<int32_t>(aid));
        InstElem *instance = element ? AE_GetInstElemById(element, id_of(iid)) : nullptr;
        state.object = instance ? IE_GetInstAttrByName(instance, name.c_str(), 0) : nullptr;
        if (InstAttr *a = state.object) {
            state.flag = IA_GetFlag(a);
            state.length = IA_GetLength(a);
            state.modified = IA_IsModified(a) != FALSE;
            T_LONGLONG *values = state.length > 0 ? IA_GetIdValue(a) : nullptr;
            for (int32_t i = 0; values && i < state.length; ++i)
                state.ids.push_back((static_cast<uint64_t>(values[i].high) << 32) | values[i].low);
            std::free(values);
        }
        releaseRef(instance);
        releaseRef(element);
        return state;
    };
    // The names of the attributes of the relation relName of the element
    // (as SetRelInst finds it: by name, or as the inverse of another's) and
    // of its other side.
    auto names_of = [&](uint64_t aid, const char *relName) {
        ApplElem *element = ENV_GetApplElemById(root->environment, static_cast<int32_t>(aid));
        ApplRef *ref = AE_GetApplRefByName(element, relName, 0);
        if (!ref) {
            ApplRef *other = AE_GetApplRefByInvName(element, relName, 0);
            ref = other ? AR_GetInvReference(other) : nullptr;
            releaseRef(other);
        }
        ApplRef *inverse = ref ? AR_GetInvReference(ref) : nullptr;
        std::pair<std::string, std::string> names;
        for (auto [r, name] : {std::pair{ref, &names.first}, std::pair{inverse, &names.second}}) {
            ApplAttr *attribute = r ? AR_GetApplAttr(r) : nullptr;
            *name = attribute ? AA_GetName(attribute, TRUE) : "";
            releaseRef(attribute);
        }
        releaseRef(inverse);
        releaseRef(ref);
        releaseRef(element);
        return names;
    };
    struct Case {
        uint64_t aid, iid;
        const char *relName;
        Ids ids;
        int32_t type;
        uint64_t relatedAid;
        Ids touched;  // related instances whose back reference the change may handle
    };
    const Case cases[] = {
        // List back references: two lose the tag, one gains it.
        {kTag, 1, "tests", {4}, kUpdate, kTest, {1, 2, 4}},
        // Single ones: two cleared, an undefined one set.
        {kTest, 1, "children", {4}, kUpdate, kStep, {1, 2, 4}},
        // From the side that keeps no link table: one back reference
        // changes, one is logged as it is.
        {kTest, 3, "tags", {1, 2}, kUpdate, kTag, {1, 2}},
        // One there already and passed over.
        {kTag, 2, "tests", {3, 5}, kAppend, kTest, {3, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.relName) + " of " + std::to_string(c.iid));
        const std::pair<std::string, std::string> names = names_of(c.aid, c.relName);
        const std::string &own = names.first;
        const std::string &back = names.second;
        ASSERT_FALSE(own.empty() || back.empty());
        auto states = [&] {
            std::vector<State> out{state_of(c.aid, c.iid, own)};
            for (uint64_t id : c.touched)
                out.push_back(state_of(c.relatedAid, id, back));
            return out;
        };
        const std::vector<State> before = states();
        ASSERT_TRUE(AoSession_StartTransaction(root->session));
        EXPECT_TRUE(set(root, c.aid, c.iid, c.relName, c.ids, c.type)) << last_report().parameter;
        const std::vector<State> during = states();
        EXPECT_NE(during, before);
        ASSERT_TRUE(AoSession_AbortTransaction(root->session)) << last_report().parameter;
        const std::vector<State> after = states();
        EXPECT_EQ(after, before);
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NE(after[i].object, nullptr);
            if (!(during[i] == before[i])) {
                EXPECT_NE(after[i].object, during[i].object) << "attribute " << i << " is a new object";
            }
        }
        for (const auto *list : {&before, &during, &after})
            for (const State &state : *list)
                releaseRef(state.object);
    }
}

TEST_F(RelInst, SetTypesOnAListSideKeepBothSidesInStep)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    // APPEND of an id already related changes nothing, but the list and the
    // back reference are logged.
    int32_t before = logged(root);
    EXPECT_TRUE(set(root, kTag, 1, "tests", {2, 2, 0}, kAppend));
    EXPECT_EQ(get(root, kTag, 1, "tests"), (Ids{1, 2}));
    EXPECT_EQ(logged(root), before + 1);
    // UPDATE {4, 2} over {1, 2}: 1 loses its back reference, 4 gets one.
    EXPECT_TRUE(set(root, kTag, 1, "tests", {4, 2}, kUpdate));
    EXPECT_EQ(get(root, kTag, 1, "tests"), (Ids{4, 2}));
    EXPECT_TRUE(set(root, kTest, 1, "tags", {}, kInsert));
    // UPDATE and REMOVE on an instance without related ids.
    EXPECT_TRUE(set(root, kTest, 4, "children", {}, kRemove));
    EXPECT_TRUE(set(root, kTest, 4, "children", {4}, kUpdate));
    // UPDATE of a test's steps: the steps it had (kept by their parent
    // references in the store) lose it, also one added to it just now.
    EXPECT_TRUE(set(root, kTest, 1, "children", {3}, kAppend));
    EXPECT_TRUE(set(root, kTest, 1, "children", {2}, kUpdate));
    ASSERT_TRUE(AoSession_CommitTransaction(root->session))
        << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_EQ(tag_links(), (std::vector<std::string>{"1:2", "1:4", "2:3"}));
    EXPECT_EQ(step_parents(), (std::vector<std::string>{"1:-", "2:1", "3:-", "4:4"}));
}

// Bad input is refused with its report before anything changes: the log
// stays as it was and the commit writes nothing.
TEST_F(RelInst, BadInputIsRefusedBeforeAnythingChanges)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    struct Case {
        uint64_t aid, iid;
        const char *relName;
        Ids ids;
        int32_t type;
        const char *report;
    };
    const Case cases[] = {
        {kTag, 1, "tests", {3, 99}, kAppend, "No Instance with id 99 at application element Test"},
        {kTag, 1, "tests", {3, 4294967297u}, kUpdate, "No Instance with id 4294967297 at application element Test"},
        {kTest, 4, "tags", {2, 5}, kInsert, "No Instance with id 5 at application element Tag"},
        {kTest, 4, "children", {4, 8}, kAppend, "No Instance with id 8 at application element Step"},
        {kStep, 4, "parent", {99}, kInsert, "No Instance with id 99 at application element Test"},
        {kTag, 1, "tests", {3}, 4, "type 4 not a valid setType"},
        {kTag, 1, "tests", {3}, -1, "type -1 not a valid setType"},
        {kStep, 4, "parent", {3}, 7, "type 7 not a valid setType"},
        {kStep, 4, "parent", {}, kInsert, "length of instIds: 0 "},
        {kStep, 4, "parent", {1, 2}, kUpdate, "length of instIds: 2 "},
    };
    for (const Case &c : cases) {
        ERR_Reset();
        EXPECT_FALSE(set(root, c.aid, c.iid, c.relName, c.ids, c.type)) << c.report;
        EXPECT_EQ(last_report().code, AO_BAD_PARAMETER) << c.report;
        EXPECT_EQ(last_report().parameter, c.report);
        EXPECT_EQ(logged(root), 0) << c.report;
    }
    EXPECT_EQ(get(root, kTag, 1, "tests"), (Ids{1, 2}));
    EXPECT_EQ(get(root, kStep, 4, "parent"), Ids{});
    EXPECT_EQ(get(root, kTest, 4, "tags"), Ids{});
    ASSERT_TRUE(AoSession_CommitTransaction(root->session));
    EXPECT_EQ(tag_links(), (std::vector<std::string>{"1:1", "1:2", "2:3"}));
    EXPECT_EQ(step_parents(), (std::vector<std::string>{"1:1", "2:1", "3:2", "4:-"}));

    // Without a transaction nothing is done.
    EXPECT_FALSE(set(root, kTag, 1, "tests", {3}, kAppend));
    EXPECT_EQ(last_report().code, AO_TRANSACTION_NOT_ACTIVE);
}

TEST_F(RelInst, TheWorkersRefuseAnIdWithoutInstanceBeforeAnythingChanges)
{
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    ApplElem *tag = ENV_GetApplElemById(root->environment, kTag);
    ApplElem *test = ENV_GetApplElemById(root->environment, kTest);
    ASSERT_TRUE(tag && test);
    InstElem *red = AE_GetInstElemById(tag, id_of(1));
    ASSERT_NE(red, nullptr);
    // The attributes of the two sides, by the names the kernel gave them.
    ApplRef *ref = AE_GetApplRefByName(tag, "tests", 0);
    ApplRef *inverse = ref ? AR_GetInvReference(ref) : nullptr;
    ApplAttr *listAttr = ref ? AR_GetApplAttr(ref) : nullptr;
    ApplAttr *backAttr = inverse ? AR_GetApplAttr(inverse) : nullptr;
    ASSERT_TRUE(listAttr && backAttr);
    const std::string tags = AA_GetName(backAttr, TRUE);
    InstAttr *tests = IE_GetInstAttrByName(red, AA_GetName(listAttr, TRUE), 0);
    ASSERT_NE(tests, nullptr);
    const T_LONGLONG iid = id_of(1);
    LongLongStream *ids = stream({3, 42});
    ERR_Reset();
    EXPECT_FALSE(ApplElemAccess_AddRelInst(tag, &iid, test, tags.c_str(), tests, ids, nullptr, root->session));
    EXPECT_EQ(last_report().parameter, "No Instance with id 42 at application element Test");
    EXPECT_EQ(logged(root), 0);
    EXPECT_EQ(IA_GetLength(tests), 2);
    ids->count = 1;
    EXPECT_TRUE(ApplElemAccess_AddRelInst(tag, &iid, test, tags.c_str(), tests, ids, nullptr, root->session));
    EXPECT_EQ(IA_GetLength(tests), 3);
    EXPECT_EQ(logged(root), 1);  // the back reference of test 3
    EXPECT_TRUE(ApplElemAccess_RemoveRelInst(tag, &iid, test, tags.c_str(), tests, ids, nullptr, TRUE, root->session));
    EXPECT_EQ(IA_GetLength(tests), 2);
    EXPECT_EQ(logged(root), 2);
    LongLongStreamDelete(ids);
    releaseRef(backAttr);
    releaseRef(listAttr);
    releaseRef(inverse);
    releaseRef(ref);
    releaseRef(tests);
    releaseRef(red);
    releaseRef(test);
    releaseRef(tag);
    ASSERT_TRUE(AoSession_AbortTransaction(root->session));
}

// A transaction's log holds the changed attributes and their saved copies,
// which hold their instances: once it is committed or aborted, every
// reference it took is given back, once.
TEST_F(RelInst, TheEndOfATransactionGivesBackEveryReferenceItTook)
{
    for (const bool commit : {true, false}) {
        ApplElemAccess *root = open();
        ASSERT_NE(root, nullptr);
        ApplElem *tag = ENV_GetApplElemById(root->environment, kTag);
        ApplElem *test = ENV_GetApplElemById(root->environment, kTest);
        ASSERT_TRUE(tag && test);
        InstElem *owner = AE_GetInstElemById(tag, id_of(2));
        InstElem *related[] = {AE_GetInstElemById(test, id_of(1)), AE_GetInstElemById(test, id_of(4))};
        ASSERT_TRUE(owner && related[0] && related[1]);
        const int32_t before[] = {IE_GetRefCount(owner), IE_GetRefCount(related[0]), IE_GetRefCount(related[1])};
        ASSERT_TRUE(AoSession_StartTransaction(root->session));
        EXPECT_TRUE(set(root, kTag, 2, "tests", {4, 1}, kUpdate)) << last_report().parameter;
        EXPECT_GT(logged(root), 2);
        EXPECT_GT(IE_GetRefCount(related[1]), before[2]) << "the log holds the instance through its copy";
        if (commit) {
            EXPECT_TRUE(AoSession_CommitTransaction(root->session)) << last_report().parameter;
        } else {
            EXPECT_TRUE(AoSession_AbortTransaction(root->session)) << last_report().parameter;
        }
        const int32_t after[] = {IE_GetRefCount(owner), IE_GetRefCount(related[0]), IE_GetRefCount(related[1])};
        EXPECT_EQ(std::vector<int32_t>(std::begin(after), std::end(after)),
                  std::vector<int32_t>(std::begin(before), std::end(before)))
            << (commit ? "commit" : "abort");
        for (InstElem *instance : related)
            releaseRef(instance);
        releaseRef(owner);
        releaseRef(test);
        releaseRef(tag);
    }
}

TEST_F(RelInst, AUserGroupReadsAndChangesOnlyWhatItMay)
{
    ApplElemAccess *alice = open(true);
    ASSERT_NE(alice, nullptr);
    // Tests 1 and 2 are related to tag 1; both readable.  Tag 2's test 3
    // too; test 4 and 5 are not readable.
    EXPECT_EQ(get(alice, kTag, 1, "tests"), (Ids{1, 2}));
    ApplElemAccess *root = open();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    ASSERT_TRUE(set(root, kTag, 2, "tests", {4, 3, 5}, kUpdate));
    ASSERT_TRUE(AoSession_CommitTransaction(root->session));
    ApplElemAccess *later = open(true);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(get(later, kTag, 2, "tests"), Ids{3});
    EXPECT_EQ(get(root, kTag, 2, "tests"), (Ids{4, 3, 5}));

    // Test 1 may be updated, test 2 only read: adding test 2 is refused and
    // changes nothing, adding test 1 and 3 goes through.
    ASSERT_TRUE(AoSession_StartTransaction(later->session));
    ERR_Reset();
    EXPECT_FALSE(set(later, kTag, 2, "tests", {1, 2}, kAppend));
    EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    EXPECT_EQ(logged(later), 0);
    EXPECT_TRUE(set(later, kTag, 2, "tests", {1}, kAppend)) << last_report().parameter;
    ASSERT_TRUE(AoSession_CommitTransaction(later->session))
        << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_EQ(tag_links(), (std::vector<std::string>{"1:1", "1:2", "2:1", "2:3", "2:4", "2:5"}));
}

// The elements a call attaches are given up when it returns: two threads
// take turns on one session, and after each call the calling thread holds
// none of them (else the other thread would wait for them for good).
class RelInstThreads : public RelInst {};

TEST_F(RelInstThreads, ElementsAreGivenUpWhenTheCallReturns)
{
    ApplElemAccess *root = open(false, true);
    ASSERT_NE(root, nullptr);
    ObjectList *elements = ENV_ListApplElems(root->environment);
    ASSERT_NE(elements, nullptr);
    auto held = [&]() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < elements->count; ++i) {
            auto *element = static_cast<ApplElem *>(elements->objects[i]);
            if (element && AE_GetUsedByThread(element) != 0)
                names.emplace_back(AE_GetName(element, TRUE));
        }
        return names;
    };
    ASSERT_TRUE(AoSession_StartTransaction(root->session));
    std::mutex mutex;
    std::condition_variable turn;
    int next = 0;
    bool stuck = false;
    std::vector<std::string> heldAfter[2];
    Ids seen[2];
    constexpr int kTurns = 3;
    auto run = [&](int self) {
        for (int round = 0; round < kTurns; ++round) {
            std::unique_lock<std::mutex> lock(mutex);
            turn.wait(lock, [&] { return next == self; });
            if (!stuck) {
                const Ids related = get(root, kTest, 1, self ? "children" : "parent");
                seen[self].insert(seen[self].end(), related.begin(), related.end());
                set(root, kTag, 1, "tests", {static_cast<uint64_t>(3 + self)}, self ? kRemove : kAppend);
                const std::vector<std::string> names = held();
                heldAfter[self].insert(heldAfter[self].end(), names.begin(), names.end());
                stuck = !names.empty();
            }
            next = 1 - self;
            turn.notify_all();
        }
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(heldAfter[0], std::vector<std::string>{});
    EXPECT_EQ(heldAfter[1], std::vector<std::string>{});
    EXPECT_EQ(seen[0], (Ids{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(seen[1], (Ids{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(get(root, kTag, 1, "tests"), (Ids{1, 2, 3}));
    ASSERT_TRUE(AoSession_AbortTransaction(root->session));
    ObjectListDelete(elements);
}

}  // namespace

}  // namespace rel_inst_test
