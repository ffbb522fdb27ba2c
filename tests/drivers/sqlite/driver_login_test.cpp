// Logging in to a store as a new user would: an INI catalog whose service
// names USER and PASSWORD, opened through the kernel with the SQLite
// driver.  Users, groups and the group-user relation are the store's
// instances; the store's lists decide what a user sees.  Every case runs
// with the driver evaluating the login's queries and with the kernel
// evaluating them.
#include <set>

#include "driver_test_support.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "ivrel_rights_checks.h"
#include "ivrel_stream.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"

namespace driver_login_test {

namespace {

using namespace sqdrvtest;
using Rows = std::vector<std::string>;

// Group 10 (staff) may read Test; nobody but a superuser sees Secret.
// Doc keeps a list per instance.
constexpr const char *kModel = R"(
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  acl 10 1
  acl 12 3
element Secret base AoAny id 6 table SECRET security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Doc base AoAny id 7 table DOC security 2
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

// alice's password is stored as the MD5 digest of "wonderland".
constexpr const char *kAliceDigest = "4cecaff2b30bbe75ce7322109164cfb5";

constexpr const char *kInstances = R"(
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 2 name=root password=toor
  row 3 name=bob password=hunter2
  row 4 name=mallory password=letmein
  row 5 name=carol password=""
  row 6 name=nobody password=nothing
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  row 12 name=auditors superuser=0
  link users 10 1
  link users 10 3
  link users 12 3
  link users 10 4
  link users 10 5
  link users 11 2
instances Doc
  row 1 name=public
  row 2 name=private
)";

constexpr int32_t kPutAcl = 16;

// The ids of a user group (UG_GetUserGroups), in order; none: empty.
std::vector<int32_t> group_ids(UserGroup *group)
{
    LongStream *ids = group ? UG_GetUserGroups(group) : nullptr;
    std::vector<int32_t> out;
    for (int32_t i = 0; ids && i < ids->count; ++i)
        out.push_back(ids->stream[i]);
    LongStreamDelete(ids);
    return out;
}

std::vector<int32_t> environment_groups(Environment *environment)
{
    Held<UserGroup> group{ENV_GetUserGroupObject(environment)};
    return group_ids(group.get());
}

// The trace written while it lives, reports echoed into it, at debug
// level 20.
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
    bool has(const std::string &needle) const { return text().find(needle) != std::string::npos; }

private:
    fs::path file_;
    int32_t level_;
};

// The evaluating side: the driver (its default word has 0x4) or the
// kernel (the kernel filters and evaluates).
struct Path {
    const char *name;
    const char *setting;
    bool driver;
};

class SqliteDriverLogin : public testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        odsqlite::write_store(odsqlite::parse_description(kModel, "login model"), store.string(), true,
                              odsqlite::parse_instances(kInstances, "login instances"));
        // Doc 1 is for staff to read; doc 2 for the admins.
        store_sql(store, "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) VALUES (7, 1, 10, 1), (7, 2, 11, 31)");
    }

    // A catalog with the one service "Store": the driver, the store, the
    // path's setting and the lines given.
    fs::path catalog(const std::string &lines, const std::string &ivrel = {})
    {
        const fs::path file = dir / "catalog.ini";
        std::ofstream out(file);
        out << "[IVREL]\nBASE_MODEL_URL = " << IVREL_DATA << "/asam_ods_base_model.htm\n"
            << ivrel << "\n[SERVICE Store]\nDRIVER = odsqlite\nDIRECTORY = " << ODSQLITE_DRIVER_DIR
            << "\nDATABASE = " << store.string() << "\n"
            << GetParam().setting << lines;
        return file;
    }

    std::unique_ptr<Session> session_for(const std::string &lines, const std::string &ivrel = {})
    {
        return std::make_unique<Session>(catalog(lines, ivrel), "Store");
    }

    static std::set<std::string> element_names(Environment *environment)
    {
        std::set<std::string> names;
        ObjectList *list = ENV_ListApplElems(environment);
        for (int32_t i = 0; list && i < list->count; ++i)
            names.insert(text(AE_GetName(static_cast<ApplElem *>(list->objects[i]), 1)));
        ObjectListDelete(list);
        return names;
    }

    Rows stored_lists()
    {
        return store_rows(store, "SELECT AID, AANAME, USERGROUPID, RIGHTS FROM SVCACL ORDER BY 1, 3");
    }

    TempDir dir;
    fs::path store = dir / "login.sqlite";
};

// Who logs in and what each user gets: the groups, the model the user
// sees, or the refusal's cause.  Passwords never reach the trace or a
// report.
TEST_P(SqliteDriverLogin, UsersLogInOrAreRefused)
{
    const bool driver = GetParam().driver;
    const std::set<std::string> all{"Doc", "Group", "Secret", "Test", "User"};
    const std::set<std::string> staff{"Doc", "Group", "Test", "User"};
    struct Case {
        const char *what;
        std::string lines;
        bool opens;
        std::vector<int32_t> groups;  // empty: no user group
        std::set<std::string> elements;
        const char *cause;  // the refusal's code, traced by name
    };
    const std::vector<Case> cases = {
        {"a password stored as its digest", "USER = alice\nPASSWORD = wonderland\n", true, {10}, staff, nullptr},
        {"the stored digest handed back",
         std::string("USER = alice\nPASSWORD = ") + kAliceDigest + "\n",
         false,
         {},
         {},
         "AO_WRONG_PASSWORD"},
        {"a plain password, two groups", "USER = bob\nPASSWORD = hunter2\n", true, {10, 12}, staff, nullptr},
        {"a superuser", "USER = root\nPASSWORD = toor\n", true, {}, all, nullptr},
        {"an empty stored password, none given", "USER = carol\n", true, {10}, staff, nullptr},
        {"a wrong password", "USER = mallory\nPASSWORD = guess\n", false, {}, {}, "AO_WRONG_PASSWORD"},
        {"no password for a stored one", "USER = mallory\n", false, {}, {}, "AO_NO_PASSWORD"},
        {"an unknown user", "USER = eve\nPASSWORD = letmein\n", false, {}, {}, "AO_WRONG_USERNAME"},
        // In no group: the driver's queries give the placeholder alone, the
        // kernel's listing refuses.
        {"a user in no group", "USER = nobody\nPASSWORD = nothing\n", driver,
         driver ? std::vector<int32_t>{-1} : std::vector<int32_t>{},
         driver ? std::set<std::string>{"Doc", "Group", "User"} : std::set<std::string>{},
         driver ? nullptr : "AO_NOT_IN_USERGROUP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto session = session_for(c.lines);
        ASSERT_TRUE(session->connect());
        {
            Trace trace(dir / ("trace" + std::to_string(&c - cases.data()) + ".txt"));
            EXPECT_EQ(session->open("r"), c.opens);
            for (const char *secret : {"wonderland", kAliceDigest, "toor", "hunter2", "letmein", "guess", "nothing"})
                EXPECT_FALSE(trace.has(secret)) << secret;
            if (c.cause) {
                EXPECT_TRUE(trace.has(c.cause));
                EXPECT_TRUE(trace.has("AO_CONNECT_REFUSED") || std::string(c.cause) == "AO_NOT_IN_USERGROUP");
            }
            EXPECT_EQ(trace.has("AO_SUPERUSER_LOGIN"), c.elements == all && c.opens);
        }
        Environment *environment = session->environment();
        EXPECT_TRUE(ENV_IsOpen(environment)) << "the environment stays open at the driver";
        EXPECT_EQ(environment_groups(environment), c.groups);
        if (c.opens) {
            EXPECT_EQ(element_names(environment), c.elements);
        }
    }
}

// A refused login leaves the environment open, linked and writeable at the
// driver, but nothing gets or puts through it until it is closed; the
// store's lists stay as they were.
TEST_P(SqliteDriverLogin, RefusedLoginLeavesNothingToUse)
{
    auto session = session_for("USER = mallory\nPASSWORD = guess\n");
    ASSERT_TRUE(session->connect());
    EXPECT_FALSE(session->open("w"));
    Environment *environment = session->environment();
    EXPECT_TRUE(ENV_IsOpen(environment));
    EXPECT_TRUE(ENV_IsWriteable(environment));
    EXPECT_EQ(ENV_GetUserGroupObject(environment), nullptr);
    const Rows lists = stored_lists();
    ApplElem *test = session->element("Test");
    ApplElem *secret = session->element("Secret");
    ASSERT_TRUE(test && secret) << "the model is all there";

    ERR_Reset();
    EXPECT_FALSE(AE_LoadInstances(test, 0));
    EXPECT_TRUE(ERR_isOccured());
    Held<AccessControlList> open_list{ACL_Create()};
    ASSERT_TRUE(ACL_AppendEntry(open_list.get(), AccessControlListEntryCreate(0, 0, 0, KeycodeGet(4, 0, 31))));
    ASSERT_TRUE(AE_SetAccessControlList(secret, open_list.get()));
    for (void *object : {static_cast<void *>(secret), static_cast<void *>(test)}) {
        ERR_Reset();
        EXPECT_FALSE(ENV_PutAccessControlList(environment, object, kPutAcl));
        EXPECT_TRUE(ERR_isOccured());
    }
    EXPECT_EQ(stored_lists(), lists);
    EXPECT_FALSE(ENV_AddApplElem(environment, test));
    // A copy is refused as well.
    Held<Environment> copy{ENV_Copy(environment)};
    ASSERT_TRUE(copy);
    EXPECT_FALSE(ENV_PutAccessControlList(copy.get(), secret, kPutAcl));

    // Closed, the environment opens again for a user the store knows.
    ASSERT_TRUE(session->close());
    ASSERT_TRUE(SRV_SetInfo(session->service(), "USER", "root"));
    ASSERT_TRUE(SRV_SetInfo(session->service(), "PASSWORD", "toor"));
    ASSERT_TRUE(session->open("r"));
    EXPECT_TRUE(AE_LoadInstances(session->element("Test"), 0)) << last_report().parameter;
}

// Text never switches security off: NOSECURITYACTIVE set as a key (as
// authentication pairs are) or taken from a variable leaves the login in
// force; the catalog's own word and library code switch it off.
TEST_P(SqliteDriverLogin, OnlyTheCatalogAndLibraryCodeSwitchSecurityOff)
{
    {
        auto session = session_for("USER = mallory\nPASSWORD = guess\n");
        ASSERT_TRUE(SRV_SetInfo(session->service(), "NOSECURITYACTIVE", "YES"));
        ASSERT_TRUE(session->connect());
        EXPECT_FALSE(session->open("r")) << "a key set as text";
    }
    {
        auto session = session_for("USER = mallory\nNOSECURITYACTIVE = $(OFF)\n", "OFF = YES\n");
        ASSERT_TRUE(session->connect());
        EXPECT_FALSE(session->open("r")) << "a value from a variable";
    }
    {
        auto session = session_for("USER = mallory\nNOSECURITYACTIVE = yes\n");
        ASSERT_TRUE(session->connect());
        EXPECT_TRUE(session->open("r")) << "the catalog's word";
        EXPECT_EQ(element_names(session->environment()).count("Secret"), 1u);
    }
    {
        auto session = session_for("USER = mallory\n");
        ASSERT_TRUE(SRV_SetNoSecurityActive(session->service(), TRUE));
        ASSERT_TRUE(session->connect());
        EXPECT_TRUE(session->open("r")) << "library code";
        Environment *environment = session->environment();
        EXPECT_EQ(ENV_GetUserGroupObject(environment), nullptr);
        // The library then checks each session's user itself; a refused
        // one leaves the shared environment usable for the others.
        EXPECT_TRUE(ENV_CheckUser(environment, "alice", "wonderland"));
        EXPECT_FALSE(ENV_CheckUser(environment, "alice", kAliceDigest));
        EXPECT_FALSE(ENV_LoadSecurityInfo(environment, "mallory", "guess"));
        EXPECT_EQ(ENV_GetUserGroupObject(environment), nullptr);
        EXPECT_TRUE(AE_LoadInstances(session->element("Test"), 0)) << last_report().parameter;
        ASSERT_TRUE(ENV_LoadSecurityInfo(environment, "bob", "hunter2"));
        EXPECT_EQ(environment_groups(environment), (std::vector<int32_t>{10, 12}));
    }
}

// The stored lists of instances decide per instance; a changed list is
// put into the store and read again by the next session.
TEST_P(SqliteDriverLogin, InstanceListsAreStoredAndChecked)
{
    {
        auto session = session_for("USER = alice\nPASSWORD = wonderland\n");
        ASSERT_TRUE(session->connect_and_open("w")) << last_report().parameter;
        Held<UserGroup> alice{ENV_GetUserGroupObject(session->environment())};
        ASSERT_TRUE(alice);
        ApplElem *doc = session->element("Doc");
        ASSERT_TRUE(doc);
        T_LONGLONG ids[] = {{1, 0}, {2, 0}};
        int32_t count = 2;
        EXPECT_TRUE(UG_CheckIdList(alice.get(), doc, &count, ids, ACL_RIGHT_READ));
        ASSERT_EQ(count, 1);
        EXPECT_EQ(ids[0].low, 1u);
    }
    {
        // The superuser lets staff read doc 2 from now on.
        auto session = session_for("USER = root\nPASSWORD = toor\n");
        ASSERT_TRUE(session->connect_and_open("w")) << last_report().parameter;
        Held<InstElem> second{AE_GetInstElemById(session->element("Doc"), T_LONGLONG{2, 0})};
        ASSERT_TRUE(second);
        Held<AccessControlList> list{IE_GetAccessControlList(second.get())};
        ASSERT_TRUE(list) << "the stored list is loaded";
        ASSERT_TRUE(ACL_UpdateAccessRight(list.get(), 10, 0, ACL_RIGHT_READ, 1));
        ASSERT_TRUE(ENV_PutAccessControlList(session->environment(), second.get(), kPutAcl)) << last_report().parameter;
    }
    EXPECT_EQ(store_rows(store, "SELECT IID, USERGROUPID, RIGHTS FROM SVCACLI ORDER BY 1, 2"),
              (Rows{"1|10|1", "2|10|1", "2|11|31"}));
    auto session = session_for("USER = carol\n");
    ASSERT_TRUE(session->connect_and_open("r"));
    Held<UserGroup> carol{ENV_GetUserGroupObject(session->environment())};
    T_LONGLONG ids[] = {{2, 0}, {1, 0}};
    int32_t count = 2;
    EXPECT_TRUE(UG_CheckIdList(carol.get(), session->element("Doc"), &count, ids, ACL_RIGHT_READ));
    EXPECT_EQ(count, 2);
    count = 2;
    EXPECT_TRUE(UG_CheckIdList(carol.get(), session->element("Doc"), &count, ids, ACL_RIGHT_UPDATE));
    EXPECT_EQ(count, 0);
}

// Copies of environments (a session's separate environment) log the store's
// users in through the store of the environment each was copied from, also
// while two environments of the service are open; a copy whose source was
// closed finds no store, never another environment's.
TEST_P(SqliteDriverLogin, CopiesWorkOnTheStoreOfTheirSource)
{
    auto session = session_for("USER = root\nPASSWORD = toor\n");
    ASSERT_TRUE(session->connect_and_open("r")) << last_report().parameter;
    Environment *first = session->environment();
    Held<Driver> driver{ENV_GetDriver(first)};
    Held<Environment> second{ENV_Create("Second", session->service())};
    ASSERT_TRUE(driver && second);
    ASSERT_TRUE(DRV_OpenEnvironment(driver.get(), second.get(), "r")) << last_report().parameter;
    Held<Environment> copyOfCopy;
    {
        Held<Environment> copy{ENV_Copy(second.get())};
        copyOfCopy = Held<Environment>(ENV_Copy(copy.get()));
    }
    Held<Environment> copies[] = {Held<Environment>(ENV_Copy(first)), Held<Environment>(ENV_Copy(second.get())),
                                  std::move(copyOfCopy)};
    const struct {
        const char *user;
        const char *password;
        std::vector<int32_t> groups;
    } logins[] = {{"bob", "hunter2", {10, 12}}, {"alice", "wonderland", {10}}, {"bob", "hunter2", {10, 12}}};
    for (size_t i = 0; i < std::size(copies); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(copies[i]);
        EXPECT_TRUE(ENV_LoadSecurityInfo(copies[i].get(), logins[i].user, logins[i].password))
            << last_report().parameter;
        EXPECT_EQ(environment_groups(copies[i].get()), logins[i].groups);
    }

    Held<Environment> late{ENV_Copy(second.get())};
    ASSERT_TRUE(DRV_CloseEnvironment(driver.get(), second.get()));
    ERR_Reset();
    EXPECT_FALSE(ENV_LoadSecurityInfo(late.get(), "bob", "hunter2")) << "the first environment's store is not its own";
    EXPECT_TRUE(ERR_isOccured());
    Held<Environment> fresh{ENV_Copy(first)};
    EXPECT_TRUE(ENV_LoadSecurityInfo(fresh.get(), "bob", "hunter2")) << last_report().parameter;
}

INSTANTIATE_TEST_SUITE_P(Paths, SqliteDriverLogin,
                         testing::Values(Path{"Driver", "", true}, Path{"Kernel", "DRIVER_SELECTION = 0x11\n", false}),
                         [](const testing::TestParamInfo<Path> &info) { return std::string(info.param.name); });

}  // namespace

}  // namespace driver_login_test
