// Security on stores a user made with odsqlite-init and then edited by hand
// with SQL: fathers that lead in a circle, a stored access-control list that
// cannot be loaded, a refused login, a password taken from a variable.
// Each case opens the store through a catalog with kernel security on, as a
// program does.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver_test_support.h"
#include "ivrel_access_control.h"
#include "ivrel_env.h"
#include "ivrel_env_instances.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_object_list.h"
#include "ivrel_rights_checks.h"
#include "ivrel_selection_state.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"

namespace driver_hand_edited_security_test {

namespace {

using namespace sqdrvtest;
using Rows = std::vector<std::string>;

// Tests keep a list per instance (security 2); a subtest takes its security
// from its test.  The staff (group 10) may only read.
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
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 0 1
)";

constexpr const char *kInstances = R"(
instances Environment
  row 1 name=store
instances User
  row 1 name=alice password=wonderland
  row 3 name=bob password=hunter2
  row 6 name=nobody password=nothing
instances Group
  row 10 name=staff superuser=0
  link users 10 1
  link users 10 3
instances Test
  row 1 name=readable
  row 2 name=unreadable
instances SubTest
  row 1 name=s1 parent_test=1
  row 2 name=s2 parent_test=1
  row 3 name=s3 parent_test=1
)";

// The trace written while it lives, at debug level 20, reports echoed.
class Trace {
public:
    explicit Trace(const fs::path &file) : file_(file), level_(GetDebugLevel())
    {
        IVREL_Debug_Open(file.c_str());
        SetDebugLevel(20);
        ERR_SetLogErrors(3);
    }
    ~Trace()
    {
        ERR_SetLogErrors(0);
        SetDebugLevel(level_);
        IVREL_Debug_Close();
    }
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    std::string text() const
    {
        IVREL_Debug_Flush();
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    fs::path file_;
    int32_t level_;
};

class SqliteHandEditedSecurity : public testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(dir / "model.txt") << kModel;
        std::ofstream(dir / "instances.txt") << kInstances;
        ASSERT_EQ(run_init(dir / "model.txt", store, dir / "instances.txt"), 0);
        // The staff read test 1; test 2's list holds a grant the store
        // cannot hold (rights -1) beside a plain one.
        store_sql(store,
                  "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES "
                  "(5, 1, 10, 1), (5, 2, 10, 1), (5, 2, 10, -1)");
    }

    // A session on a catalog with kernel security on: the user's lines (by
    // default the kernel evaluating selections and rights) and the [IVREL]
    // lines.
    std::unique_ptr<Session> session_for(const std::string &lines, const std::string &ivrel = {},
                                         const char *selection = "DRIVER_SELECTION = 0x11\n")
    {
        const fs::path file = dir / ("catalog" + std::to_string(catalogs++) + ".ini");
        std::ofstream out(file);
        out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n"
            << ivrel << "\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR
            << "\nDATABASE = " << store.string() << "\n"
            << selection << lines;
        out.close();
        return std::make_unique<Session>(file, "Store");
    }

    std::unique_ptr<Session> alice(const char *mode, const char *selection = "DRIVER_SELECTION = 0x11\n")
    {
        auto session = session_for("USER = alice\nPASSWORD = wonderland\n", {}, selection);
        EXPECT_TRUE(session->connect_and_open(mode))
            << std::hex << last_report().code << " " << last_report().parameter;
        return session;
    }

    TempDir dir;
    fs::path store = dir / "store.sqlite";
    int catalogs = 0;
};

// Two subtests whose FATHER references point at each other, and one whose
// FATHER reference points at itself (a second FATHER reference added to the
// model by hand): the check of each refuses, directly and through an id
// list, and the stack holds.
TEST_F(SqliteHandEditedSecurity, FathersInACircleRefuse)
{
    store_sql(store,
              "INSERT INTO SVCATTR (AID, ATTRNR, AANAME, BANAME, FAID, ADTYPE, DBCNAME, RELMIN, RELMAX) "
              "VALUES (6, 4, 'parent_sub', 'parent_test', 6, 8, 'parent_sub', 0, 1);"
              "ALTER TABLE SUBTEST ADD COLUMN parent_sub INTEGER;"
              "UPDATE SUBTEST SET parent_test = NULL, parent_sub = 3 - ID WHERE ID IN (1, 2);"
              "INSERT INTO SUBTEST (ID, name, parent_sub) VALUES (4, 's4', 4);");
    auto session = alice("r");
    Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
    ASSERT_TRUE(group);
    ApplElem *subtests = session->element("SubTest");
    ASSERT_TRUE(subtests);
    Held<InstElem> first{AE_GetInstElemById(subtests, T_LONGLONG{1, 0})};
    Held<InstElem> second{AE_GetInstElemById(subtests, T_LONGLONG{2, 0})};
    Held<InstElem> third{AE_GetInstElemById(subtests, T_LONGLONG{3, 0})};
    Held<InstElem> fourth{AE_GetInstElemById(subtests, T_LONGLONG{4, 0})};
    ASSERT_TRUE(first && second && third && fourth);
    Held<InstElem> father{IE_GetFather(first.get())};
    ASSERT_EQ(father.get(), second.get()) << "the circle is there";
    Held<InstElem> own{IE_GetFather(fourth.get())};
    EXPECT_EQ(own.get(), nullptr) << "an instance is never handed out as its own father";

    for (InstElem *instance : {first.get(), second.get(), fourth.get()}) {
        SCOPED_TRACE(IE_GetName(instance));
        ERR_Reset();
        EXPECT_FALSE(UG_CheckInstElem(group.get(), instance, ACL_RIGHT_READ));
        EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
        EXPECT_EQ(last_report().parameter, "Instance element is its own father");
        ERR_Reset();
        EXPECT_FALSE(IE_CheckAccessRight(instance, group.get(), ACL_RIGHT_READ));
        EXPECT_EQ(last_report().parameter, "Instance element is its own father");
    }
    EXPECT_TRUE(UG_CheckInstElem(group.get(), third.get(), ACL_RIGHT_READ)) << "its test lets the staff read";
    EXPECT_FALSE(UG_CheckInstElem(group.get(), third.get(), ACL_RIGHT_UPDATE));

    T_LONGLONG ids[] = {{1, 0}, {4, 0}, {3, 0}, {2, 0}};
    int32_t count = 4;
    EXPECT_TRUE(UG_CheckIdList(group.get(), subtests, &count, ids, ACL_RIGHT_READ));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0].low, 3u);
}

// The user's first lookup of the test the staff may read finds it: the
// pool admits it by its list, whose load makes the keycodes of its grants,
// so the user's keys are taken after it.  Test 2, whose stored list holds a
// grant the store cannot give, is not shown.
TEST_F(SqliteHandEditedSecurity, TheFirstLookupOfAReadableTestFindsIt)
{
    auto session = alice("r");
    ApplElem *tests = session->element("Test");
    ASSERT_TRUE(tests);
    Held<InstElem> readable{AE_GetInstElemById(tests, T_LONGLONG{1, 0})};
    EXPECT_TRUE(readable) << last_report().parameter;
    Held<InstElem> unreadable{AE_GetInstElemById(tests, T_LONGLONG{2, 0})};
    EXPECT_FALSE(unreadable);
}

// Subtests whose test cannot be loaded (its table renamed by hand after the
// open): it is not known which list decides, so the checks refuse and a
// listing under the group fails, rather than take the missing father for
// none and grant.
TEST_F(SqliteHandEditedSecurity, AFatherThatCannotBeLoadedRefuses)
{
    auto session = alice("r");
    Held<UserGroup> group{ENV_GetUserGroupObject(session->environment())};
    ASSERT_TRUE(group);
    ApplElem *subtests = session->element("SubTest");
    ASSERT_TRUE(subtests);
    Held<InstElem> first{AE_GetInstElemById(subtests, T_LONGLONG{1, 0})};
    ASSERT_TRUE(first);
    store_sql(store, "ALTER TABLE TEST RENAME TO TEST_GONE");

    ERR_Reset();
    EXPECT_FALSE(IE_CheckAccessRight(first.get(), group.get(), ACL_RIGHT_READ));
    EXPECT_TRUE(ERR_isError(ERR_GetLast())) << last_report().parameter;
    ERR_Reset();
    EXPECT_FALSE(UG_CheckInstElem(group.get(), first.get(), ACL_RIGHT_READ));
    EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
    EXPECT_NE(last_report().parameter.find("its father cannot be looked up"), std::string::npos)
        << last_report().parameter;

    ASSERT_TRUE(AE_SetUserGroupObject(subtests, group.get()));
    ERR_Reset();
    ObjectList *listed = AE_ListInstElems(subtests);
    EXPECT_EQ(ObjectListGetCount(listed), 0) << "subtests listed although no list could decide";
    EXPECT_TRUE(ERR_isError(ERR_GetLast())) << last_report().parameter;
    ObjectListDelete(listed);
    AE_SetUserGroupObject(subtests, nullptr);
}

// A stored list that cannot be loaded decides nothing: the update and the
// delete it would have to allow are refused like those a loaded list
// refuses, and the store keeps the rows.  The user, who may read neither
// test whole, writes instances made with the stored ids.
TEST_F(SqliteHandEditedSecurity, AListThatCannotBeLoadedRefusesUpdateAndDelete)
{
    {
        auto session = alice("w");
        ApplElem *tests = session->element("Test");
        ASSERT_TRUE(tests);
        for (const uint32_t id : {1u, 2u}) {
            SCOPED_TRACE(id);
            Held<InstElem> instance{AE_CreateInstElem(tests)};
            ASSERT_TRUE(instance);
            ASSERT_TRUE(IE_SetId(instance.get(), T_LONGLONG{id, 0}));
            ASSERT_TRUE(IE_SetName(instance.get(), "renamed"));
            for (const int32_t mode : {8, 1}) {
                ERR_Reset();
                EXPECT_FALSE(ENV_PutInstElem(session->environment(), instance.get(), mode)) << mode;
                EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
            }
            Held<AccessControlList> list{IE_GetAccessControlList(instance.get())};
            EXPECT_EQ(static_cast<bool>(list), id == 1) << "the list of test 2 cannot be loaded";
        }
    }
    EXPECT_EQ(store_rows(store, "SELECT ID, name FROM TEST ORDER BY ID"), (Rows{"1|readable", "2|unreadable"}));
}

// Putting the access-control list of an instance whose stored list cannot
// be loaded is refused: the stored rows are not replaced by none.  A list
// that loads is written as it is.
TEST_F(SqliteHandEditedSecurity, AListThatCannotBeLoadedIsNotReplacedByNone)
{
    {
        auto session = alice("w");
        ApplElem *tests = session->element("Test");
        ASSERT_TRUE(tests);
        for (const uint32_t id : {2u, 1u}) {
            SCOPED_TRACE(id);
            Held<InstElem> instance{AE_CreateInstElem(tests)};
            ASSERT_TRUE(instance && IE_SetId(instance.get(), T_LONGLONG{id, 0}));
            ERR_Reset();
            EXPECT_EQ(ENV_PutAccessControlList(session->environment(), instance.get(), 16) != FALSE, id == 1)
                << last_report().parameter;
        }
    }
    EXPECT_EQ(store_rows(store, "SELECT IID, USERGROUPID, RIGHTS FROM SVCACLI ORDER BY IID, RIGHTS"),
              (Rows{"1|10|1", "2|10|-1", "2|10|1"}));
}

// A refused login leaves nothing the check loaded in the pools, and no pool
// of the refused environment can be read until it is closed.
TEST_F(SqliteHandEditedSecurity, RefusedLoginLeavesNoUserToRead)
{
    struct Case {
        const char *what;
        const char *lines;
        const char *name;
        uint32_t user;  // the id of the user the check loaded
    };
    const Case cases[] = {
        {"a wrong password", "USER = bob\nPASSWORD = guess\n", "bob", 3},
        {"a user in no group", "USER = nobody\nPASSWORD = nothing\n", "nobody", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto session = session_for(c.lines);
        ASSERT_TRUE(session->connect());
        EXPECT_FALSE(session->open("r"));
        ApplElem *users = session->element("User");
        ApplElem *groups = session->element("Group");
        ASSERT_TRUE(users && groups);
        const T_LONGLONG id{c.user, 0};
        const std::string refused = "Reading the instances of User through environment ";
        for (ApplElem *element : {users, groups}) {
            ERR_Reset();
            EXPECT_EQ(AE_GetInstElem(element, 0), nullptr);
            EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
            EXPECT_EQ(AE_ListInstElems(element), nullptr);
            EXPECT_EQ(AE_ListAllInstElems(element), nullptr);
            EXPECT_EQ(AE_GetPool(element), nullptr);
            EXPECT_EQ(AE_GetInstElemById(element, id), nullptr);
            EXPECT_EQ(AE_GetAvailableInstElemById(element, id), nullptr);
            EXPECT_FALSE(AE_CheckInstElemById(element, id));
            EXPECT_EQ(AE_GetInstElemByName(element, "*", 2), nullptr);
            EXPECT_EQ(ERR_GetLast(), AO_ACCESS_DENIED);
        }
        ERR_Reset();
        EXPECT_EQ(AE_GetInstElemByName(users, c.name, 0), nullptr);
        EXPECT_EQ(last_report().parameter.rfind(refused, 0), 0u) << last_report().parameter;

        // Closed, the pools hold nothing of the check.
        ASSERT_TRUE(session->close());
        for (ApplElem *element : {users, groups}) {
            Held<Collection> pool{AE_GetPool(element)};
            EXPECT_EQ(pool ? COL_GetCount(pool.get()) : 0, 0);
        }
    }
}

// A password taken from a variable of the catalog or of the process
// environment never reaches the trace of the login; the variable's name may.
TEST_F(SqliteHandEditedSecurity, PasswordFromAVariableStaysOutOfTheTrace)
{
    setenv("PWENVX", "hunter2", 1);
    struct Case {
        const char *what;
        const char *lines;
        const char *ivrel;
    };
    const Case cases[] = {
        {"a catalog variable", "USER = bob\nPASSWORD = $(SECRETX)\n", "SECRETX = hunter2\n"},
        {"an environment variable", "USER = bob\nPASSWORD = $(PWENVX)\n", ""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto session = session_for(c.lines, c.ivrel);
        ASSERT_TRUE(session->connect());
        Trace trace(dir / ("trace" + std::to_string(n++) + ".txt"));
        EXPECT_TRUE(session->open("r")) << last_report().parameter;
        const std::string text = trace.text();
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    }
    unsetenv("PWENVX");
}

}  // namespace

}  // namespace driver_hand_edited_security_test
