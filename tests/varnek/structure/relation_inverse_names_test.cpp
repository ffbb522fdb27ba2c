// The inverse name of a relation as a client sets it: read back at once in
// the session, committed to a store made by odsqlite-init, and read back
// after a reopen, unchanged.  Relations with and without base relation,
// with and without a reverse side the store keeps, and a pair the model
// links by itself, whose inverse names the store must keep as relation
// names (the store names its reference attributes "<target>@<relation>").
#include "relation_fixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace relation_inverse_names_test {

namespace {

using namespace relationtest;

// Test and SubTest name no inverse: the model pairs their two references by
// their base relations.  Note's references have no base relation: `about`
// has no reverse side, `readers` and `owner` name one that the store makes
// when it reads the model.  Quantity's default_unit has a base relation and
// an inverse.
inline constexpr const char *kInverseModel = R"(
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
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference children to SubTest base children range 0 -1
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test range 1 1
element Unit base AoUnit id 7 table UNIT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute factor type double base factor
  attribute offset type double base offset
element Quantity base AoQuantity id 8 table QUANTITY
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference default_unit to Unit base default_unit inverse quantities range 0 1
element Note base AoAny id 9 table NOTE
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference about to Test range 0 1
  reference readers to User inverse read_notes range 0 -1
  reference owner to User inverse owned range 0 1
)";

inline constexpr const char *kInverseRows = R"(
instances Environment
  row 1 name=store
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  link users 10 1
)";

class InverseNames : public RelationStore {
protected:
    InverseNames() : RelationStore(kInverseModel, kInverseRows) {}

    // The names of the element's attributes, in order.
    std::vector<std::string> attribute_names(const char *elementName)
    {
        ApplicationElement *owner = element(elementName);
        std::vector<std::string> out;
        ObjectList *all = owner ? AE_ListAttributes(owner->element) : nullptr;
        for (int32_t i = 0; all && i < all->count; ++i) {
            const char *name = AA_GetName(static_cast<ApplAttr *>(all->objects[i]), TRUE);
            out.push_back(name ? name : "");
        }
        ObjectListDelete(all);
        return out;
    }

    // The inverse names the store keeps for the element's references and
    // relations (by relation name).
    std::map<std::string, std::string> stored_inverses(const char *elementName)
    {
        std::map<std::string, std::string> out;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(store_.store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "store not opened";
            sqlite3_close(db);
            return out;
        }
        const char *sql =
            "SELECT AANAME, INVNAME FROM SVCATTR JOIN SVCENT USING (AID) "
            "WHERE ANAME = ?1 AND FAID IS NOT NULL "
            "UNION ALL SELECT REFNAME, INVNAME FROM SVCREF JOIN SVCENT ON AID = AID1 WHERE ANAME = ?1";
        sqlite3_stmt *rows = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &rows, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(rows, 1, elementName, -1, SQLITE_STATIC);
            while (sqlite3_step(rows) == SQLITE_ROW) {
                auto text = [&](int column) {
                    const unsigned char *value = sqlite3_column_text(rows, column);
                    return value ? std::string(reinterpret_cast<const char *>(value)) : std::string("-");
                };
                out[text(0)] = text(1);
            }
        } else {
            ADD_FAILURE() << sqlite3_errmsg(db);
        }
        sqlite3_finalize(rows);
        sqlite3_close(db);
        return out;
    }
    // Runs one statement on the store (before a session opens it).
    void store_sql(const char *sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(store_.store.c_str(), &db), SQLITE_OK);
        char *error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The number of the element's references whose attribute name begins
    // with the text.
    size_t attributes_starting(const char *elementName, const std::string &start)
    {
        size_t count = 0;
        for (const std::string &name : attribute_names(elementName))
            count += name.rfind(start, 0) == 0 ? 1 : 0;
        return count;
    }
};

struct NameCase {
    const char *label;
    const char *element, *relation, *name;
};

const NameCase kNameCases[] = {
    {"WithoutReverseSide", "Note", "about", "notes"},
    {"ReverseSideMadeByTheStore", "Note", "readers", "member_of"},
    {"ReverseSideOfOneId", "Note", "owner", "owner_of"},
    {"WithBaseRelation", "Quantity", "default_unit", "units_of"},
};

void PrintTo(const NameCase &c, std::ostream *out) { *out << c.element << "." << c.relation << " -> " << c.name; }

class InverseNameRoundTrip : public InverseNames, public testing::WithParamInterface<NameCase> {};

TEST_P(InverseNameRoundTrip, IsReadBackInTheSessionAndAfterACommitAndAReopen)
{
    const NameCase &c = GetParam();
    open();
    ApplicationRelation *r = relation(c.element, c.relation);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationRelation_SetInverseRelationName(r, c.name)) << last_report().parameter;
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(r)), c.name) << "in the session";
    EXPECT_EQ(taken(ApplicationRelation_GetRelationName(r)), c.relation);
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    EXPECT_EQ(stored_inverses(c.element)[c.relation], c.name);

    open();
    ApplicationRelation *found = relation(c.element, c.relation);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(found)), c.name) << "after a reopen";
    // The reverse side carries the name once, its attribute named as the
    // store names it.
    ApplElem *target = AR_GetTargetApplElem(found->reference);
    ASSERT_NE(target, nullptr);
    const std::string targetName = AE_GetName(target, TRUE);
    releaseRef(target);
    const std::vector<std::string> names = attribute_names(targetName.c_str());
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string(c.element) + "@" + c.name), 1)
        << testing::PrintToString(names);
}

INSTANTIATE_TEST_SUITE_P(Relations, InverseNameRoundTrip, testing::ValuesIn(kNameCases),
                         [](const auto &info) { return std::string(info.param.label); });

// The inverse object of a relation without reverse side answers the name set
// for it, and renaming it names the relation's inverse.
TEST_F(InverseNames, InverseObjectOfARelationWithoutReverseSideAnswersItsName)
{
    open();
    ApplicationRelation *about = relation("Note", "about");
    ASSERT_NE(about, nullptr);
    ApplicationRelation *back = hold(ApplicationRelation_GetInverse(about));
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(ApplicationRelation_IsInverse(back));
    EXPECT_EQ(taken(ApplicationRelation_GetRelationName(back)), "Note");  // none set: the holder's name
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationRelation_SetRelationName(back, "notes")) << last_report().parameter;
    EXPECT_EQ(taken(ApplicationRelation_GetRelationName(back)), "notes");
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(about)), "notes");
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(back)), "about");
    ASSERT_TRUE(AoSession_AbortTransaction(session_));
    EXPECT_EQ(taken(ApplicationRelation_GetRelationName(back)), "Note");
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(about)), "Note");
}

// SubTest and Test name no inverse; the model pairs their references and
// names each by the other's attribute ("SubTest@children").  Written back by
// a commit, the store keeps relation names, and a reopen finds one reverse
// side each, not a second one under the joined name.
TEST_F(InverseNames, PairLinkedByTheModelIsWrittenWithRelationNames)
{
    open();
    ApplicationRelation *parent = relation("SubTest", "parent_test");
    ASSERT_NE(parent, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session_));
    ASSERT_TRUE(ApplicationRelation_SetInverseRelationName(parent, "children")) << last_report().parameter;
    ASSERT_TRUE(ApplicationRelation_SetRelationName(parent, "parent_test")) << last_report().parameter;
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(parent)), "children");
    ASSERT_TRUE(AoSession_CommitTransaction(session_)) << last_report().parameter;
    EXPECT_EQ(stored_inverses("SubTest")["parent_test"], "children");
    EXPECT_EQ(stored_inverses("Test")["children"], "parent_test");

    open();
    EXPECT_EQ(attribute_names("Test"), (std::vector<std::string>{"id", "name", "SubTest@children"}));
    EXPECT_EQ(attribute_names("SubTest"), (std::vector<std::string>{"id", "name", "Test@parent_test"}));
    ApplicationRelation *found = relation("SubTest", "parent_test");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(found)), "children");
    ApplicationRelation *children = relation("Test", "children");
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(children)), "parent_test");
}

// A store written before kept the joined name as the inverse name: it is
// read as the relation name it stands for.
TEST_F(InverseNames, JoinedInverseNamesOfAnEarlierStoreAreReadAsRelationNames)
{
    store_sql(
        "UPDATE SVCATTR SET INVNAME = 'SubTest@children' WHERE AANAME = 'parent_test';"
        "UPDATE SVCREF SET INVNAME = 'Test@parent_test' WHERE REFNAME = 'children';"
        "UPDATE SVCATTR SET INVNAME = 'Quantity@Quantity@quantities' WHERE AANAME = 'default_unit'");
    open();
    EXPECT_EQ(attribute_names("Test"), (std::vector<std::string>{"id", "name", "SubTest@children"}));
    EXPECT_EQ(attribute_names("SubTest"), (std::vector<std::string>{"id", "name", "Test@parent_test"}));
    EXPECT_EQ(attributes_starting("Unit", "Quantity@"), 1u) << testing::PrintToString(attribute_names("Unit"));
    ApplicationRelation *units = relation("Quantity", "default_unit");
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(units)), "quantities");
    ApplicationRelation *parent = relation("SubTest", "parent_test");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(taken(ApplicationRelation_GetInverseRelationName(parent)), "children");
}

}  // namespace

}  // namespace relation_inverse_names_test
