// The application structure as one value, on stores made by odsqlite-init
// and opened as a client opens them: what each kind of user sees (no group,
// a superuser, a user whose group may read only part of the model), the
// environment element by ODS version, the password never, ids as 64-bit,
// relation records only between the elements handed out.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_env_lookup.h"
#include "session_fixture.h"
#include "varnek_ods_records.h"

namespace structure_value_test {

namespace {

using namespace sessiontest;

// The users' model, with a test element that bob's group (10, staff) may
// read but for its "remark" attribute, and a secret element only the
// admins (11) may read; references between them and to the environment.
constexpr const char *kValueModel = R"(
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
element Test base AoTest id 5 table TEST security 5
  attribute id type long base id column ID
  attribute name type string base name length 50
  attribute remark type string length 20
  reference secret to Secret
  reference home to Environment
  acl 10 1
  acl 11 1 attribute remark
element Secret base AoAny id 6 table SECRET security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference test to Test
  acl 11 1
)";

constexpr const char *kPlainModel = R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type long base id column ID
  attribute name type string base name length 50
)";

// The value in plain terms.
struct Seen {
    std::map<std::string, std::vector<std::string>> attributes;  // element -> attribute names
    std::map<std::string, int32_t> types;                        // "element.attribute" -> data type
    std::set<std::string> relations;                             // "element.relation->target"
    std::map<int64_t, std::string> ids;                          // aid -> element
    bool relationsPresent = false;
    bool consistent = true;  // every relation between elements of the value
};

int64_t id_of(const T_LONGLONG &id) { return static_cast<int64_t>((uint64_t(id.high) << 32) | id.low); }

Seen seen(const ApplicationStructureValue *value)
{
    Seen out;
    const ApplElemSequence *elements = value->applElems;
    for (int32_t i = 0; elements && i < elements->count; ++i) {
        const ApplElemRecord &e = elements->sequence[i];
        const std::string name = e.aeName ? e.aeName : "(none)";
        out.ids[id_of(e.aid)] = name;
        std::vector<std::string> &names = out.attributes[name];
        for (int32_t k = 0; e.attributes && k < e.attributes->count; ++k) {
            const ApplAttrRecord &a = e.attributes->sequence[k];
            names.emplace_back(a.aaName ? a.aaName : "(none)");
            out.types[name + "." + names.back()] = a.dType;
        }
    }
    out.relationsPresent = value->applRels != nullptr;
    for (int32_t i = 0; value->applRels && i < value->applRels->count; ++i) {
        const ApplRelRecord &r = value->applRels->sequence[i];
        const auto from = out.ids.find(id_of(r.elem1));
        const auto to = out.ids.find(id_of(r.elem2));
        if (from == out.ids.end() || to == out.ids.end()) {
            out.consistent = false;
            continue;
        }
        out.relations.insert(from->second + "." + (r.arName ? r.arName : "(none)") + "->" + to->second);
    }
    return out;
}

bool has(const std::vector<std::string> &names, const char *name)
{
    for (const std::string &n : names) {
        if (n == name)
            return true;
    }
    return false;
}

class StructureValue : public testing::Test {
protected:
    void TearDown() override
    {
        for (AoSession *session : sessions_)
            end_session(session);
        for (AoFactory *factory : factories_)
            AoFactory_Delete(factory);
    }

    void make_store(const char *model, const char *instances = kInstances)
    {
        store_ = std::make_unique<StoreFixture>(model, instances);
    }

    // A session through a catalog of its own with the lines given.
    AoSession *open(const std::string &lines, const std::string &auth)
    {
        AoFactory *factory = store_->factory(store_->catalog(lines));
        if (!factory)
            return nullptr;
        factories_.push_back(factory);
        AoSession *session = AoFactory_NewSession(factory, auth.c_str());
        if (session)
            sessions_.push_back(session);
        return session;
    }

    std::unique_ptr<StoreFixture> store_;
    std::vector<AoFactory *> factories_;
    std::vector<AoSession *> sessions_;
};

TEST_F(StructureValue, EachUserSeesWhatHeMayRead)
{
    make_store(kValueModel);
    struct Case {
        const char *name;
        const char *lines;
        const char *auth;
        bool restricted;  // bob's group: the secret element and the remark are not his
        bool environment;
    };
    const std::vector<Case> cases{
        {"security ignored", "IGNORE_SECURITY = yes\n", "USER=alice", false, false},
        {"security ignored, 4.09", "IGNORE_SECURITY = yes\nODSVERSION = 4.09\n", "USER=alice", false, true},
        {"a superuser", "", "USER=root,PASSWORD=toor", false, false},
        {"a staff member", "", "USER=bob,PASSWORD=hunter2", true, false},
        {"a staff member, 4.09", "ODSVERSION = 4.09\n", "USER=bob,PASSWORD=hunter2", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AoSession *session = open(c.lines, c.auth);
        ASSERT_NE(session, nullptr);
        ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
        ASSERT_NE(value, nullptr);
        const Seen s = seen(value);
        ApplicationStructureValueDelete(value);

        EXPECT_TRUE(s.consistent) << "a relation names an element the value does not hold";
        EXPECT_EQ(s.attributes.count("Environment"), c.environment ? 1u : 0u);
        EXPECT_EQ(s.attributes.count("Secret"), c.restricted ? 0u : 1u);
        ASSERT_EQ(s.attributes.count("Test"), 1u);
        ASSERT_EQ(s.attributes.count("User"), 1u);

        // The password is nobody's; the reference attributes are relations.
        EXPECT_EQ(s.attributes.at("User"), (std::vector<std::string>{"id", "name"}));
        const std::vector<std::string> &test = s.attributes.at("Test");
        EXPECT_TRUE(has(test, "id") && has(test, "name"));
        EXPECT_EQ(has(test, "remark"), !c.restricted);
        EXPECT_FALSE(has(test, "secret") || has(test, "home"));
        // A 32-bit id is handed out as 64-bit.
        EXPECT_EQ(s.types.at("Test.id"), DT_LONGLONG);
        EXPECT_EQ(s.types.at("Test.name"), DT_STRING);

        EXPECT_TRUE(s.relations.count("Group.users->User"));
        EXPECT_EQ(s.relations.count("Test.secret->Secret"), c.restricted ? 0u : 1u);
        EXPECT_EQ(s.relations.count("Secret.test->Test"), c.restricted ? 0u : 1u);
        EXPECT_EQ(s.relations.count("Test.home->Environment"), c.environment ? 1u : 0u);
    }
}

// The element records carry the kernel's ids and names; the relation
// records the names of the relation, its inverse and their base relations.
TEST_F(StructureValue, RecordsCarryIdsNamesAndInverses)
{
    make_store(kValueModel);
    AoSession *session = open("IGNORE_SECURITY = yes\n", "USER=alice");
    ASSERT_NE(session, nullptr);
    ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->applElems, nullptr);
    bool foundGroup = false;
    for (int32_t i = 0; i < value->applElems->count; ++i) {
        const ApplElemRecord &e = value->applElems->sequence[i];
        ApplElem *kernel = ENV_GetApplElemByName(session->env, e.aeName);
        ASSERT_NE(kernel, nullptr) << e.aeName;
        EXPECT_EQ(id_of(e.aid), AE_GetId(kernel));
        EXPECT_STREQ(e.beName, AE_GetBaseElemName(kernel, TRUE));
        releaseRef(kernel);
        if (std::string(e.aeName) == "Group") {
            foundGroup = true;
            ASSERT_NE(e.attributes, nullptr);
            ASSERT_EQ(e.attributes->count, 3);
            EXPECT_STREQ(e.attributes->sequence[2].aaName, "superuser");
            EXPECT_STREQ(e.attributes->sequence[2].baName, "superuser_flag");
            EXPECT_EQ(e.attributes->sequence[2].dType, DT_SHORT);
            EXPECT_EQ(e.attributes->sequence[1].length, 50);
        }
    }
    EXPECT_TRUE(foundGroup);
    ASSERT_NE(value->applRels, nullptr);
    bool foundUsers = false;
    for (int32_t i = 0; i < value->applRels->count; ++i) {
        const ApplRelRecord &r = value->applRels->sequence[i];
        ASSERT_TRUE(r.arName && r.invName && r.brName && r.invBrName);
        if (std::string(r.arName) == "users") {
            foundUsers = true;
            EXPECT_STREQ(r.invName, "groups");
            EXPECT_STREQ(r.brName, "users");
            EXPECT_STREQ(r.invBrName, "groups");
            EXPECT_EQ(r.arRelationType, ODS_INFO);
            EXPECT_EQ(r.arRelationRange.min, 0);
            EXPECT_EQ(r.arRelationRange.max, -1);
        }
    }
    EXPECT_TRUE(foundUsers);
    ApplicationStructureValueDelete(value);
}

TEST_F(StructureValue, ModelWithoutReferencesHasNoRelationSequence)
{
    make_store(kPlainModel, "instances Environment\n  row 1 name=plain\n");
    AoSession *session = open("IGNORE_SECURITY = yes\nODSVERSION = 4.09\n", "USER=alice");
    ASSERT_NE(session, nullptr);
    ApplicationStructureValue *value = AoSession_GetApplicationStructureValue(session);
    ASSERT_NE(value, nullptr);
    const Seen s = seen(value);
    EXPECT_FALSE(s.relationsPresent);
    EXPECT_EQ(s.attributes.size(), 2u);
    EXPECT_EQ(s.types.at("Test.id"), DT_LONGLONG);
    ApplicationStructureValueDelete(value);
}

TEST_F(StructureValue, ArgumentCheckAndFailedLogin)
{
    make_store(kValueModel);
    ERR_Reset();
    EXPECT_EQ(AoSession_GetApplicationStructureValue(nullptr), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "AoSession");

    // A session whose user cannot log in gets nothing, rather than a model
    // read without his group.
    AoSession *session = open("", "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    free(session->password);
    session->password = strdup("wrong");
    ERR_Reset();
    EXPECT_EQ(AoSession_GetApplicationStructureValue(session), nullptr);
    EXPECT_TRUE(ERR_isOccured());
}

}  // namespace

}  // namespace structure_value_test
