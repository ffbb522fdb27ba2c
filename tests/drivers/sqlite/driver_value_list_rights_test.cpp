// Value lists and aggregates under a user group: whoever fills them (the
// driver in SQL with the default word, or the kernel from its listing with
// a word without 0x80), they hold the rows the element's listing admits for
// the group — no more — for an element that keeps rights per instance and
// for one that takes them from its father instances.
#include <algorithm>
#include <map>

#include "driver_test_support.h"
#include "ivrel_object.h"
#include "odsqlite_table.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_sql.h"
#include "ivrel_stream.h"
#include "ivrel_rights_checks.h"
#include "ivrel_user_group.h"

namespace driver_value_list_rights_test {

namespace {

using namespace sqdrvtest;

// Tests keep a list per instance (security 2); a subtest takes its rights
// from its test.  The staff (group 10) may read test 1 and test 3 only.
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
  attribute size type long
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 0 1
element Note base AoAny id 8 table NOTE
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to Test range 0 1
  reference tests to Test range 0 -1
  reference sub to SubTest range 0 1
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=store
instances User
  row 1 name=alice password=wonderland
instances Group
  row 10 name=staff superuser=0
  link users 10 1
instances Test
  row 1 name=readable size=10
  row 2 name=hidden size=20
  row 3 name=open size=30
  row 4 name=listless size=40
instances SubTest
  row 1 name=s1 parent_test=1
  row 2 name=s2 parent_test=2
  row 3 name=s3 parent_test=2
  row 4 name=s4 parent_test=3
instances Note
  row 1 name=n1 test=1 sub=1
  row 2 name=n2 test=2 sub=2
  row 3 name=n3 test=3 sub=4
  row 4 name=n4
  link tests 1 1
  link tests 1 2
  link tests 2 2
  link tests 2 4
  link tests 4 3
)";

class SqliteValueListRights : public testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(dir / "model.txt") << kModel;
        std::ofstream(dir / "instances.txt") << kInstances;
        ASSERT_EQ(run_init(dir / "model.txt", store, dir / "instances.txt"), 0);
        // Test 2 has a list without the staff, test 4 none at all.
        store_sql(store,
                  "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES "
                  "(5, 1, 10, 1), (5, 2, 99, 1), (5, 3, 10, 3)");
    }

    // A session with kernel security on as alice (group 10), under the word.
    std::unique_ptr<Session> open_as_alice(const std::string &word, const DriverTable *table = nullptr)
    {
        const fs::path file = dir / ("catalog" + std::to_string(catalogs++) + ".ini");
        std::ofstream out(file);
        out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n"
            << "\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR
            << "\nDATABASE = " << store.string() << "\n"
            << word << "USER = alice\nPASSWORD = wonderland\n";
        out.close();
        auto session = std::make_unique<Session>(file, "Store", table);
        EXPECT_TRUE(session->connect_and_open("r")) << std::hex << last_report().code << " " << last_report().parameter;
        return session;
    }

    TempDir dir;
    fs::path store = dir / "store.sqlite";
    int catalogs = 0;
};

// The values of the first result column as texts (sorted), and the count
// the aggregate column gives.
std::vector<std::string> first_column(Selection *selection)
{
    std::vector<std::string> values;
    if (SEL_GetSelectAttrValueCount(selection) < 1)
        return values;
    const SelectAttrValue *v = SEL_GetSelectAttrValue(selection, 0);
    for (int32_t r = 0; r < SEQ_GetCount(v->values); ++r) {
        const void *value = SEQ_GetElement(v->values, r);
        const int16_t flag = v->flags ? ShortStreamGetElement(v->flags, r) : 0;
        values.push_back(!value || !flag            ? "-"
                         : v->dataType == DT_STRING ? std::string(static_cast<const char *>(value))
                                                    : std::to_string(*static_cast<const int32_t *>(value)));
    }
    std::sort(values.begin(), values.end());
    return values;
}

TEST_F(SqliteValueListRights, ValueListsHoldWhatTheListingAdmits)
{
    struct Word {
        const char *name;
        const char *line;
    };
    const Word words[] = {{"default (driver fills in SQL)", ""}, {"0x2894", "DRIVER_SELECTION = 0x2894\n"}};
    struct Case {
        const char *element;
        bool group;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"Test", false, {"hidden", "listless", "open", "readable"}},
        {"Test", true, {"open", "readable"}},
        // A subtest's rights are its test's, as the kernel's check of each
        // instance finds them.
        {"SubTest", false, {"s1", "s2", "s3", "s4"}},
        {"SubTest", true, {}},
    };
    std::map<std::string, std::vector<std::string>> by_word;
    for (const Word &word : words) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(word.name) + " " + c.element + (c.group ? " with group" : " without group"));
            auto session = open_as_alice(word.line);
            ApplElem *element = session->element(c.element);
            ASSERT_NE(element, nullptr);
            Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
            ASSERT_TRUE(group) << "alice's group is in force";
            ASSERT_TRUE(AE_SetUserGroupObject(element, c.group ? group.get() : nullptr));

            Held<ApplAttr> name{AE_GetApplAttrByName(element, "name", 0)};
            ASSERT_TRUE(name);
            // The plain column.
            {
                Held<Selection> selection{SEL_Create("names")};
                ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), name.get()));
                ASSERT_TRUE(AE_SetSelection(element, selection.get()));
                ASSERT_TRUE(AE_LoadAttrValueList(element)) << last_report().parameter;
                const std::vector<std::string> names = first_column(selection.get());
                by_word[std::string(word.line) + c.element + (c.group ? "+" : "-")] = names;
                std::vector<std::string> expected = c.names;
                if (expected.empty()) {
                    for (const char *n : {"s1", "s2", "s3", "s4"}) {
                        Held<InstElem> instance{
                            AE_GetInstElemById(element, T_LONGLONG{static_cast<uint32_t>(n[1] - '0'), 0})};
                        if (instance && UG_CheckInstElem(group.get(), instance.get(), 1))
                            expected.push_back(n);
                    }
                    ERR_Reset();
                }
                EXPECT_EQ(names, expected);
                AE_SetSelection(element, nullptr);
            }
            // The count of the same rows.
            {
                Held<Selection> selection{SEL_Create("count")};
                ASSERT_TRUE(SEL_AppendSelectedAttrAggr(selection.get(), static_cast<uint32_t>(AE_GetId(element)), 0,
                                                       name.get(), SQL_AGGR_COUNT, nullptr));
                ASSERT_TRUE(AE_SetSelection(element, selection.get()));
                // The kernel computes no aggregates; the driver counts the
                // rows it admits.
                if (AE_LoadAttrValueList(element) && SEL_GetSelectAttrValueCount(selection.get()) > 0 &&
                    SEL_GetSelectAttrValue(selection.get(), 0)->dataType == DT_LONG) {
                    const SelectAttrValue *v = SEL_GetSelectAttrValue(selection.get(), 0);
                    ASSERT_EQ(SEQ_GetCount(v->values), 1);
                    EXPECT_EQ(*static_cast<const int32_t *>(SEQ_GetElement(v->values, 0)),
                              static_cast<int32_t>(
                                  by_word[std::string(word.line) + c.element + (c.group ? "+" : "-")].size()));
                }
                AE_SetSelection(element, nullptr);
            }
            AE_SetUserGroupObject(element, nullptr);
        }
    }
}

// The rows of the first two result columns, each "first|second" ("-" for
// a missing value), sorted.
std::vector<std::string> joined_rows(Selection *selection)
{
    std::vector<std::string> rows;
    if (SEL_GetSelectAttrValueCount(selection) < 2)
        return rows;
    const SelectAttrValue *columns[] = {SEL_GetSelectAttrValue(selection, 0), SEL_GetSelectAttrValue(selection, 1)};
    for (int32_t r = 0; r < SEQ_GetCount(columns[0]->values); ++r) {
        std::string row;
        for (const SelectAttrValue *v : columns) {
            const void *value = r < SEQ_GetCount(v->values) ? SEQ_GetElement(v->values, r) : nullptr;
            const int16_t flag = v->flags ? ShortStreamGetElement(v->flags, r) : 0;
            row += (row.empty() ? "" : "|") + std::string(value && flag ? static_cast<const char *>(value) : "-");
        }
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Both instance checks give the subtest's expected verdict; a refusal names
// its unreadable father.
void expect_father_verdict(UserGroup *group, InstElem *instance, uint32_t id, bool readable)
{
    ERR_Reset();
    EXPECT_EQ(UG_CheckInstElem(group, instance, 1) != FALSE, readable);
    if (!readable) {
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
        EXPECT_NE(last_report().parameter.find("refused: its father is not readable"), std::string::npos)
            << last_report().parameter;
    }
    ERR_Reset();
    EXPECT_EQ(IE_CheckAccessRight(instance, group, 1) != FALSE, readable);
    if (!readable) {
        EXPECT_EQ(last_report().parameter, "Access to s" + std::to_string(id) + " refused: its father is not readable");
    }
    ERR_Reset();
}

// A subtest whose test the environment's user may not read: the test is
// left out of the user's pool, so the father its reference names is not
// found.  Its rights are its test's, which give the user nothing: the
// checks refuse it rather than take it for a subtest without a father.
TEST_F(SqliteValueListRights, ASubtestOfATestTheUserCannotSeeIsRefused)
{
    auto session = open_as_alice("");
    ApplElem *element = session->element("SubTest");
    ASSERT_NE(element, nullptr);
    Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
    ASSERT_TRUE(group) << "alice's group is in force";
    const struct {
        uint32_t id;
        bool readable;
    } cases[] = {{1, true}, {2, false}, {3, false}, {4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE("s" + std::to_string(c.id));
        Held<InstElem> instance{AE_GetInstElemById(element, T_LONGLONG{c.id, 0})};
        ASSERT_TRUE(instance) << "a subtest has no rights of its own and is pooled";
        expect_father_verdict(group.get(), instance.get(), c.id, c.readable);
    }
}

// The other way to a subtest's father: a test whose column names the
// subtest, through a CHILD reference of the subtest's element that stands
// for that column (wired by hand; subtests 5 to 9 name no test of their
// own; test n owns subtest n + 4).  A test the user may not read is left out of the user's pool, so
// that lookup finds nothing, as it does for a subtest no test owns: the
// checks tell the two apart, under the word that has the store select the
// owning test and under the one that has the kernel select it.
TEST_F(SqliteValueListRights, ASubtestOwnedByATestTheUserCannotSeeIsRefused)
{
    store_sql(store,
              "INSERT INTO SVCATTR (AID, ATTRNR, AANAME, ADTYPE, DBCNAME) VALUES (5, 4, 'owns', 8, 'owns');"
              "ALTER TABLE TEST ADD COLUMN owns INTEGER;"
              "UPDATE TEST SET owns = ID + 4;"
              "INSERT INTO SVCATTR (AID, ATTRNR, AANAME, FAID, ADTYPE, DBCNAME, RELMIN, RELMAX) "
              "VALUES (6, 4, 'owner', 5, 8, 'owner', 0, 1);"
              "ALTER TABLE SUBTEST ADD COLUMN owner INTEGER;"
              "INSERT INTO SUBTEST (ID, NAME) VALUES (5, 's5'), (6, 's6'), (7, 's7'), (8, 's8'), (9, 's9');");
    const struct {
        uint32_t id;
        bool readable;
    } cases[] = {{5, true}, {6, false}, {7, true}, {8, false}, {9, true}};  // s9: owned by none
    for (const char *word : {"", "DRIVER_SELECTION = 0x2814\n"}) {
        SCOPED_TRACE(*word ? word : "default word");
        auto session = open_as_alice(word);
        ApplElem *subtests = session->element("SubTest");
        ApplElem *tests = session->element("Test");
        ASSERT_TRUE(subtests && tests);
        Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
        ASSERT_TRUE(group) << "alice's group is in force";
        Held<ApplRef> owner{AE_GetApplRefByName(subtests, "owner", 0)};
        ASSERT_TRUE(owner);
        Held<ApplAttr> ownerColumn{AR_GetApplAttr(owner.get())};
        Held<ApplAttr> owns{AE_GetApplAttrByName(tests, "owns", 0)};
        ASSERT_TRUE(ownerColumn && owns);
        ASSERT_TRUE(AR_SetRelationship(owner.get(), 1));
        ASSERT_TRUE(AR_SetApplAttr(owner.get(), owns.get()));
        for (const auto &c : cases) {
            SCOPED_TRACE("s" + std::to_string(c.id));
            Held<InstElem> instance{AE_GetInstElemById(subtests, T_LONGLONG{c.id, 0})};
            ASSERT_TRUE(instance) << "a subtest has no rights of its own and is pooled";
            expect_father_verdict(group.get(), instance.get(), c.id, c.readable);
        }
        // The hidden test stays out of the user's pool.
        Held<InstElem> hidden{AE_GetInstElemById(tests, T_LONGLONG{2, 0})};
        EXPECT_FALSE(hidden);
        ERR_Reset();
        AR_SetApplAttr(owner.get(), ownerColumn.get());
    }
}

// The rows a join adds of an element read by rights per instance (its own
// list, or its father's) are, under a user group, those the group may read:
// an inner join leaves the others' combined rows out, an outer join keeps
// the row without a partner.  The staff may read tests 1 and 3 (and so
// subtests 1 and 4); "none" and "all" change its grants.  Without a group
// every row is there.
TEST_F(SqliteValueListRights, AJoinAddsOnlyRowsTheGroupMayRead)
{
    const std::string none = "DELETE FROM SVCACLI WHERE USERGROUPID = 10";
    const std::string all = none +
                            "; INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES "
                            "(5, 1, 10, 1), (5, 2, 10, 1), (5, 3, 10, 1), (5, 4, 10, 1)";
    struct Case {
        const char *what;
        const char *element;    // queried, its name the first column
        const char *reference;  // of the queried element, to the joined one
        int32_t type;
        std::string grants;  // SQL run on the store first
        std::vector<std::string> with_group, without_group;
    };
    const std::vector<std::string> by_column{"n1|readable", "n2|hidden", "n3|open"};
    const std::vector<std::string> by_column_outer{"n1|readable", "n2|hidden", "n3|open", "n4|-"};
    const std::vector<std::string> by_link_outer{"n1|hidden",   "n1|readable", "n2|hidden",
                                                 "n2|listless", "n3|-",        "n4|open"};
    const std::vector<std::string> no_partners{"n1|-", "n2|-", "n3|-", "n4|-"};
    const Case cases[] = {
        {"some, by a column", "Note", "test", SEL_JOIN_DEFAULT, "", {"n1|readable", "n3|open"}, by_column},
        {"some, by a column, outer",
         "Note",
         "test",
         SEL_JOIN_OUTER,
         "",
         {"n1|readable", "n2|-", "n3|open", "n4|-"},
         by_column_outer},
        {"some, by a link table",
         "Note",
         "tests",
         SEL_JOIN_DEFAULT,
         "",
         {"n1|readable", "n4|open"},
         {"n1|hidden", "n1|readable", "n2|hidden", "n2|listless", "n4|open"}},
        // A row whose partners are all left out keeps one row without one.
        {"some, by a link table, outer",
         "Note",
         "tests",
         SEL_JOIN_OUTER,
         "",
         {"n1|readable", "n2|-", "n3|-", "n4|open"},
         by_link_outer},
        {"a father's list", "Note", "sub", SEL_JOIN_DEFAULT, "", {"n1|s1", "n3|s4"}, {"n1|s1", "n2|s2", "n3|s4"}},
        {"a father's list, outer",
         "Note",
         "sub",
         SEL_JOIN_OUTER,
         "",
         {"n1|s1", "n2|-", "n3|s4", "n4|-"},
         {"n1|s1", "n2|s2", "n3|s4", "n4|-"}},
        // Both sides checked: the subtests by their tests' lists, the tests
        // by their own.
        {"the queried element too",
         "SubTest",
         "parent_test",
         SEL_JOIN_DEFAULT,
         "",
         {"s1|readable", "s4|open"},
         {"s1|readable", "s2|hidden", "s3|hidden", "s4|open"}},
        // Grants changed from here on.
        {"none", "Note", "test", SEL_JOIN_DEFAULT, none, {}, by_column},
        {"none, outer", "Note", "test", SEL_JOIN_OUTER, none, no_partners, by_column_outer},
        {"none, by a link table, outer", "Note", "tests", SEL_JOIN_OUTER, none, no_partners, by_link_outer},
        {"all", "Note", "test", SEL_JOIN_DEFAULT, all, by_column, by_column},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.grants.empty())
            store_sql(store, c.grants);
        auto session = open_as_alice("");
        ApplElem *element = session->element(c.element);
        ASSERT_NE(element, nullptr);
        Held<ApplRef> reference{AE_GetApplRefByName(element, c.reference, 0)};
        ASSERT_TRUE(reference);
        Held<ApplElem> joined{AR_GetTargetApplElem(reference.get())};
        ASSERT_TRUE(joined);
        Held<ApplAttr> name{AE_GetApplAttrByName(element, "name", 0)};
        Held<ApplAttr> joined_name{AE_GetApplAttrByName(joined.get(), "name", 0)};
        ASSERT_TRUE(name && joined_name);
        Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
        ASSERT_TRUE(group);
        for (const bool with_group : {true, false}) {
            SCOPED_TRACE(with_group ? "with group" : "without group");
            ASSERT_TRUE(AE_SetUserGroupObject(element, with_group ? group.get() : nullptr));
            Held<Selection> selection{SEL_Create("joined")};
            ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), name.get()));
            ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), joined_name.get()));
            ASSERT_TRUE(SEL_AppendJoinDef(selection.get(), reference.get(), c.type, 0));
            ASSERT_TRUE(AE_SetSelection(element, selection.get()));
            ERR_Reset();
            EXPECT_TRUE(AE_LoadAttrValueList(element)) << last_report().parameter;
            EXPECT_EQ(joined_rows(selection.get()), with_group ? c.with_group : c.without_group);
            AE_SetSelection(element, nullptr);
            AE_SetUserGroupObject(element, nullptr);
        }
    }
    ERR_Reset();
}

// Rights that cannot be decided refuse the join under a group, with the
// cause: subtests with a second FATHER reference (added to the model by
// hand) could have another father than the one read.  Without a group the
// join answers.
TEST_F(SqliteValueListRights, AJoinWhoseRightsCannotBeDecidedIsRefused)
{
    store_sql(store,
              "INSERT INTO SVCATTR (AID, ATTRNR, AANAME, BANAME, FAID, ADTYPE, DBCNAME, RELMIN, RELMAX) "
              "VALUES (6, 4, 'parent_sub', 'parent_test', 6, 8, 'parent_sub', 0, 1);"
              "ALTER TABLE SUBTEST ADD COLUMN parent_sub INTEGER;");
    auto session = open_as_alice("");
    ApplElem *note = session->element("Note");
    ASSERT_NE(note, nullptr);
    Held<ApplRef> sub{AE_GetApplRefByName(note, "sub", 0)};
    Held<ApplElem> subtests{sub ? AR_GetTargetApplElem(sub.get()) : nullptr};
    ASSERT_TRUE(sub && subtests);
    Held<ApplAttr> name{AE_GetApplAttrByName(note, "name", 0)};
    Held<ApplAttr> sub_name{AE_GetApplAttrByName(subtests.get(), "name", 0)};
    ASSERT_TRUE(name && sub_name);
    Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
    ASSERT_TRUE(group);
    for (const bool with_group : {true, false}) {
        SCOPED_TRACE(with_group ? "with group" : "without group");
        ASSERT_TRUE(AE_SetUserGroupObject(note, with_group ? group.get() : nullptr));
        Held<Selection> selection{SEL_Create("joined")};
        ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), name.get()));
        ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), sub_name.get()));
        ASSERT_TRUE(SEL_AppendJoinDef(selection.get(), sub.get(), SEL_JOIN_DEFAULT, 0));
        ASSERT_TRUE(AE_SetSelection(note, selection.get()));
        ERR_Reset();
        const bool loaded = AE_LoadAttrValueList(note) != 0;
        EXPECT_EQ(loaded, !with_group);
        if (with_group) {
            EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
            EXPECT_EQ(last_report().parameter, "The rights of the instances of SubTest could not be decided");
        } else {
            EXPECT_EQ(joined_rows(selection.get()), (std::vector<std::string>{"n1|s1", "n2|s2", "n3|s4"}));
        }
        AE_SetSelection(note, nullptr);
        AE_SetUserGroupObject(note, nullptr);
    }
    ERR_Reset();
}

// The in-process driver, counting the loads of instances' access-control
// lists the kernel asks of it.
int list_loads = 0;
ivbool counting_get_object(Environment *environment, void *object)
{
    if (object && getObjType(object) == OBJ_INSTELEM && IE_GetLoadMode(static_cast<InstElem *>(object)) == IE_LOAD_ACL)
        ++list_loads;
    return odsqlite_driver_table()->getObject(environment, object);
}
const DriverTable *counting_table()
{
    static const DriverTable table = [] {
        DriverTable copy = *odsqlite_driver_table();
        copy.getObject = counting_get_object;
        return copy;
    }();
    return &table;
}

// The stored lists of an element's instances are read once for a value
// list, not loaded instance by instance; an instance with a stored grant
// out of range is still left out.
TEST_F(SqliteValueListRights, InstanceListsAreReadOncePerLoad)
{
    // Many more tests, every other one readable by the staff.
    std::string rows = "INSERT INTO TEST (ID, NAME, SIZE) VALUES ";
    std::string grants = "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES ";
    for (int id = 10; id < 60; ++id) {
        rows += (id > 10 ? ", (" : "(") + std::to_string(id) + ", 't" + std::to_string(id) + "', " +
                std::to_string(id) + ")";
        grants += (id > 10 ? ", (5, " : "(5, ") + std::to_string(id) + ", " + (id % 2 ? "99" : "10") + ", 1)";
    }
    store_sql(store, rows);
    store_sql(store, grants);
    struct Case {
        const char *what;
        const char *change;  // SQL run on the store first
        size_t rows;
        bool open;  // whether test 3 is among them
    };
    const Case cases[] = {
        {"stored lists", "", 2 + 25, true},
        // As the listing, an instance whose list cannot be loaded is not
        // shown.
        {"a grant out of range", "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (5, 3, 10, -1)", 1 + 25,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.change)
            store_sql(store, c.change);
        auto session = open_as_alice("", counting_table());
        ApplElem *element = session->element("Test");
        ASSERT_NE(element, nullptr);
        Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
        ASSERT_TRUE(group);
        ASSERT_TRUE(AE_SetUserGroupObject(element, group.get()));
        Held<ApplAttr> name{AE_GetApplAttrByName(element, "name", 0)};
        ASSERT_TRUE(name);
        Held<Selection> selection{SEL_Create("names")};
        ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), name.get()));
        ASSERT_TRUE(AE_SetSelection(element, selection.get()));
        list_loads = 0;
        EXPECT_TRUE(AE_LoadAttrValueList(element)) << last_report().parameter;
        EXPECT_EQ(list_loads, 0) << "no instance's list is loaded on its own";
        const std::vector<std::string> names = first_column(selection.get());
        EXPECT_EQ(names.size(), c.rows);
        EXPECT_EQ(std::count(names.begin(), names.end(), "open"), c.open ? 1 : 0);
        AE_SetSelection(element, nullptr);
        AE_SetUserGroupObject(element, nullptr);
    }
}

}  // namespace

}  // namespace driver_value_list_rights_test
