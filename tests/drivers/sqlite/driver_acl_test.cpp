// Access-control lists and keycodes in the store: an open gives elements and
// attributes their stored lists and registers the stored keycodes; the put
// of a changed list keeps it for the next session; a read-only store
// refuses the put; a store made before the lists were kept still opens.
#include <set>

#include "driver_test_support.h"
#include "ivrel_instance_pool.h"
#include "ivrel_access_control.h"
#include "ivrel_access_keys.h"
#include "ivrel_keycode.h"
#include "ivrel_rights_checks.h"
#include "ivrel_user_group.h"

namespace driver_acl_test {

namespace {

using namespace sqdrvtest;
using Rows = std::vector<std::string>;

// A model with lists on an element, a plain attribute and a reference; the
// inverse reference "children" that the open makes at Test gets a list
// through SQL in SetUp.
constexpr const char *kAclModel = R"(
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute code type string
  acl 3 1
  acl 4 3
  acl 3 1 attribute name
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
  acl 5 8 attribute parent_test
element Tag base AoAny id 12 table TAG
  attribute id type longlong base id column ID
)";

// Keycodes far above those the tests' sessions hand out.
constexpr int32_t kStoredRead = 900001;    // group 3, READ
constexpr int32_t kStoredUpdate = 900002;  // group 4, READ and UPDATE

constexpr int32_t kPutAcl = 16;

// The member of the element a stored list names: a reference by its
// relation name, another attribute by its name; with a reference.
Held<ApplAttr> member(ApplElem *element, const std::string &key)
{
    ObjectList *list = AE_ListAttributes(element);
    Held<ApplAttr> found;
    for (int32_t i = 0; list && i < list->count && !found; ++i) {
        auto *attribute = static_cast<ApplAttr *>(list->objects[i]);
        Held<ApplRef> ref{AA_GetReference(attribute)};
        const std::string name = ref ? text(AR_GetName(ref.get(), 1)) : text(AA_GetName(attribute, 1));
        if (name == key) {
            increaseRef(attribute);
            found = Held<ApplAttr>(attribute);
        }
    }
    ObjectListDelete(list);
    return found;
}

// The list of an element or attribute, with a reference; empty for none.
Held<AccessControlList> list_of(void *object)
{
    return Held<AccessControlList>(getObjType(object) == OBJ_APPLATTR
                                       ? AA_GetAccessControlList(static_cast<ApplAttr *>(object))
                                       : AE_GetAccessControlList(static_cast<ApplElem *>(object)));
}

// The grants a list's keycodes stand for, "group:rights" in order; "none"
// without a list, "?<keycode>" for a keycode the table does not know.
std::set<std::string> grants(void *object)
{
    Held<AccessControlList> list = list_of(object);
    if (!list)
        return {"none"};
    std::set<std::string> out;
    for (int32_t i = 0; i < ACL_GetCount(list.get()); ++i) {
        const int32_t keycode = ACL_GetEntry(list.get(), i)->keycode;
        const KeycodeRow *row = KeycodeSearch(keycode);
        out.insert(row ? std::to_string(row->groupId.low) + ":" + std::to_string(row->rights)
                       : "?" + std::to_string(keycode));
    }
    return out;
}

std::set<int32_t> keycodes(void *object)
{
    Held<AccessControlList> list = list_of(object);
    std::set<int32_t> out;
    for (int32_t i = 0; list && i < ACL_GetCount(list.get()); ++i)
        out.insert(ACL_GetEntry(list.get(), i)->keycode);
    return out;
}

// Gives the object a new list of the keycodes of the (group, rights) pairs;
// no pairs: no list.
void set_list(void *object, const std::vector<std::pair<uint32_t, int32_t>> &pairs)
{
    Held<AccessControlList> list{pairs.empty() ? nullptr : ACL_Create()};
    for (const auto &[group, rights] : pairs)
        ASSERT_TRUE(ACL_AppendEntry(list.get(), AccessControlListEntryCreate(0, 0, 0, KeycodeGet(group, 0, rights))));
    if (getObjType(object) == OBJ_APPLATTR)
        ASSERT_TRUE(AA_SetAccessControlList(static_cast<ApplAttr *>(object), list.get()));
    else
        ASSERT_TRUE(AE_SetAccessControlList(static_cast<ApplElem *>(object), list.get()));
}

class SqliteDriverAcl : public testing::Test {
protected:
    void SetUp() override
    {
        make_store(store, kAclModel);
        store_sql(store, "INSERT INTO SVCKEY VALUES (" + std::to_string(kStoredRead) + ", 3, 1), (" +
                             std::to_string(kStoredUpdate) +
                             ", 4, 3);"
                             "INSERT INTO SVCACL VALUES (5, 'children', 6, 2);");
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    }

    std::unique_ptr<Session> open(const char *mode)
    {
        auto session = std::make_unique<Session>(dir / "catalog.ini", "Store");
        ERR_Reset();
        EXPECT_TRUE(session->connect_and_open(mode))
            << std::hex << last_report().code << " " << last_report().parameter;
        return session;
    }

    // The store's grants, "AID|AANAME|group|rights" in order.
    Rows stored_grants()
    {
        return store_rows(store,
                          "SELECT AID, AANAME, USERGROUPID, RIGHTS FROM SVCACL ORDER BY AID, AANAME, "
                          "USERGROUPID, RIGHTS");
    }

    TempDir dir;
    fs::path store = dir / "model.sqlite";
};

TEST_F(SqliteDriverAcl, OpenGivesTheStoredListsAndRegistersTheStoredKeycodes)
{
    auto session = open("r");
    ApplElem *test = session->element("Test");
    ApplElem *sub = session->element("SubTest");
    ASSERT_TRUE(test && sub);

    EXPECT_EQ(grants(test), (std::set<std::string>{"3:1", "4:3"}));
    EXPECT_EQ(keycodes(test), (std::set<int32_t>{kStoredRead, kStoredUpdate})) << "the store's own numbering";
    EXPECT_EQ(grants(member(test, "name").get()), std::set<std::string>{"3:1"});
    EXPECT_EQ(keycodes(member(test, "name").get()), std::set<int32_t>{kStoredRead});
    EXPECT_EQ(grants(member(test, "children").get()), std::set<std::string>{"6:2"})
        << "the inverse reference the open makes";
    EXPECT_EQ(grants(member(sub, "parent_test").get()), std::set<std::string>{"5:8"});
    EXPECT_EQ(grants(member(test, "code").get()), std::set<std::string>{"none"});
    EXPECT_EQ(grants(session->element("Tag")), std::set<std::string>{"none"});

    // The registered keycodes stand for their pairs, and new keycodes come
    // after them.
    const KeycodeRow *row = KeycodeSearch(kStoredUpdate);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->groupId.low, 4u);
    EXPECT_EQ(row->rights, 3);
    EXPECT_EQ(KeycodeGet(4, 0, 3), kStoredUpdate);
    EXPECT_GT(KeycodeGet(4, 0, 7), kStoredUpdate);
}

// Stored rows the keycode table cannot take as they are: keycodes out of
// range are not registered, and a keycode that the process already uses for
// another pair keeps its meaning; the lists load by their grants all the
// same.
TEST_F(SqliteDriverAcl, StoredKeycodesThatDoNotFitAreNotRegistered)
{
    auto session = std::make_unique<Session>(dir / "catalog.ini", "Store");
    const int32_t taken = KeycodeGet(77, 0, 1);
    store_sql(store, "DELETE FROM SVCKEY; INSERT INTO SVCKEY VALUES (" + std::to_string(taken) +
                         ", 3, 1), (0, 4, 3), (3000000000, 8, 1), (2000000000, -2, 1);");
    ERR_Reset();
    ASSERT_TRUE(session->connect_and_open("r")) << std::hex << last_report().code << " " << last_report().parameter;
    ApplElem *test = session->element("Test");
    EXPECT_EQ(grants(test), (std::set<std::string>{"3:1", "4:3"}));
    EXPECT_FALSE(keycodes(test).count(taken));
    const KeycodeRow *row = KeycodeSearch(taken);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->groupId.low, 77u) << "the process's keycode keeps its pair";
    EXPECT_EQ(KeycodeSearch(2000000000), nullptr) << "a stored keycode of no user group";
}

// The put of a list replaces the stored grants of that object alone and
// keeps the keycodes; a removed list is removed from the store.
TEST_F(SqliteDriverAcl, PutListsAreThereInTheNextSession)
{
    struct Case {
        const char *element;
        int32_t aid;
        const char *member;  // nullptr: the element's own list
        int32_t mode;
    };
    const Case cases[] = {
        {"Test", 5, nullptr, kPutAcl},    {"Test", 5, "name", kPutAcl | 0x200}, {"SubTest", 6, "parent_test", kPutAcl},
        {"Test", 5, "children", kPutAcl}, {"Tag", 12, "id", kPutAcl},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + (c.member ? c.member : "(element)"));
        SetUp();
        const Rows before = stored_grants();
        // The stored grants of every other object.
        const std::string mine = std::to_string(c.aid) + "|" + (c.member ? c.member : "NULL") + "|";
        auto others = [&](const Rows &rows) {
            Rows out;
            for (const std::string &row : rows)
                if (row.rfind(mine, 0) != 0)
                    out.push_back(row);
            return out;
        };
        int32_t keycode = 0;
        for (const std::vector<std::pair<uint32_t, int32_t>> &pairs :
             std::vector<std::vector<std::pair<uint32_t, int32_t>>>{{{21, 5}, {22, 1}, {21, 5}}, {{23, 16}}, {}}) {
            {
                auto session = open("w");
                ApplElem *element = session->element(c.element);
                Held<ApplAttr> attribute = c.member ? member(element, c.member) : Held<ApplAttr>();
                void *object = c.member ? static_cast<void *>(attribute.get()) : element;
                ASSERT_NE(object, nullptr);
                set_list(object, pairs);
                if (!pairs.empty())
                    keycode = KeycodeGet(pairs[0].first, 0, pairs[0].second);
                ASSERT_TRUE(ENV_PutAccessControlList(session->environment(), object, c.mode))
                    << std::hex << last_report().code << " " << last_report().parameter;
                // A put of a commit (0x200) is kept when the commit's closing
                // mark, the environment instance put with 0x100, comes.
                if (c.mode & 0x200) {
                    Held<InstElem> mark{AE_CreateInstElem(element)};
                    Held<Driver> driver{ENV_GetDriver(session->environment())};
                    ASSERT_TRUE(DRV_PutObject(driver.get(), session->environment(), mark.get(), 0x100));
                }
            }
            EXPECT_EQ(others(stored_grants()), others(before)) << "other lists are kept";
            auto session = open("r");
            ApplElem *element = session->element(c.element);
            Held<ApplAttr> attribute = c.member ? member(element, c.member) : Held<ApplAttr>();
            void *object = c.member ? static_cast<void *>(attribute.get()) : element;
            std::set<std::string> expected;
            for (const auto &[group, rights] : pairs)
                expected.insert(std::to_string(group) + ":" + std::to_string(rights));
            if (pairs.empty()) {
                expected.insert("none");
            } else {
                EXPECT_EQ(store_rows(store, "SELECT USERGROUPID, RIGHTS FROM SVCKEY WHERE KEYCODE = " +
                                                std::to_string(keycode)),
                          Rows{std::to_string(pairs[0].first) + "|" + std::to_string(pairs[0].second)})
                    << "the store keeps the keycodes of the list";
            }
            EXPECT_EQ(grants(object), expected);
        }
    }
}

// A stored keycode at the end of the numbers leaves numbers for every other
// pair: the store opens, its grants of pairs the process had not numbered
// get keycodes, new pairs keep getting them, and the next store opens too.
TEST_F(SqliteDriverAcl, AStoredLastKeycodeLeavesNumbersForEveryOtherPair)
{
    store_sql(store,
              "INSERT INTO SVCKEY VALUES (2147483647, 91001, 1);"
              "INSERT INTO SVCACL VALUES (12, NULL, 91001, 1), (12, NULL, 91002, 3);");
    {
        auto session = open("r");
        ApplElem *tag = session->element("Tag");
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(grants(tag), (std::set<std::string>{"91001:1", "91002:3"}));
        EXPECT_TRUE(keycodes(tag).count(INT32_MAX)) << "the store's own keycode";
        std::set<int32_t> fresh;
        for (uint32_t group = 91100; group < 92100; ++group) {
            const int32_t keycode = KeycodeGet(group, 0, 1);
            ASSERT_GT(keycode, 0) << group;
            EXPECT_TRUE(fresh.insert(keycode).second) << keycode;
        }
    }
    auto again = open("r");
    EXPECT_EQ(grants(again->element("Test")), (std::set<std::string>{"3:1", "4:3"}));
}

// Group ids beyond 32 bits: grants to the groups 2^32+5 and 3,000,000,000
// load as keycodes of those very groups, a user in them has exactly their
// rights (not those of group 5), and the put of the list stores the whole
// ids.
TEST_F(SqliteDriverAcl, GroupIdsBeyond32BitsLoadCheckAndStoreWhole)
{
    constexpr int64_t kHigh = (int64_t{1} << 32) + 5, kLarge = 3000000000;
    store_sql(store, "INSERT INTO SVCACL VALUES (12, NULL, " + std::to_string(kHigh) + ", 2), (12, NULL, " +
                         std::to_string(kLarge) + ", 8), (12, NULL, 5, 1);");
    const Rows stored{"12|NULL|5|1", "12|NULL|" + std::to_string(kLarge) + "|8",
                      "12|NULL|" + std::to_string(kHigh) + "|2"};
    auto session = open("w");
    ApplElem *tag = session->element("Tag");
    ASSERT_NE(tag, nullptr);
    std::set<std::pair<int64_t, int32_t>> loaded;
    std::set<int32_t> keys;
    {
        Held<AccessControlList> list = list_of(tag);
        ASSERT_TRUE(list);
        for (int32_t i = 0; i < ACL_GetCount(list.get()); ++i) {
            const KeycodeRow *row = KeycodeSearch(ACL_GetEntry(list.get(), i)->keycode);
            ASSERT_NE(row, nullptr);
            loaded.emplace(static_cast<int64_t>((uint64_t{row->groupId.high} << 32) | row->groupId.low), row->rights);
            if (row->groupId.high != 0 || row->groupId.low != 5)
                keys.insert(row->keycode);
        }
    }
    EXPECT_EQ(loaded, (std::set<std::pair<int64_t, int32_t>>{{5, 1}, {kHigh, 2}, {kLarge, 8}}));

    UserGroup *user = UG_Create(2);
    UG_Add(user, static_cast<uint32_t>(kHigh), 1);
    UG_Add(user, static_cast<uint32_t>(kLarge), 0);
    AE_SetSecurityLevel(tag, 1);
    EXPECT_TRUE(UG_CheckApplElem(user, tag, ACL_RIGHT_UPDATE));
    EXPECT_TRUE(UG_CheckApplElem(user, tag, ACL_RIGHT_DELETE));
    EXPECT_FALSE(UG_CheckApplElem(user, tag, ACL_RIGHT_READ)) << "group 5's right is not the user's";
    ENV_SetUserGroupObject(session->environment(), user);
    std::set<int32_t> envKeys;
    AccessKeyList *envList = ENV_GetAccessKeyList(session->environment(), nullptr);
    for (int32_t i = 0; envList && i < envList->count; ++i)
        if (envList->keys[i].keycode != 0)
            envKeys.insert(envList->keys[i].keycode);
    AccessKeyListDelete(envList);
    for (int32_t keycode : keys)
        EXPECT_TRUE(envKeys.count(keycode)) << keycode << ": the environment's keys of its user group";
    EXPECT_FALSE(envKeys.count(KeycodeGet(5, 0, 1))) << "no key of group 5";
    ENV_SetUserGroupObject(session->environment(), nullptr);
    UG_Delete(user);

    ASSERT_TRUE(ENV_PutAccessControlList(session->environment(), tag, kPutAcl))
        << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_EQ(store_rows(store,
                         "SELECT AID, IFNULL(AANAME, 'NULL'), USERGROUPID, RIGHTS FROM SVCACL WHERE AID = 12 "
                         "ORDER BY USERGROUPID"),
              stored);
}

TEST_F(SqliteDriverAcl, ReadOnlyStoreRefusesThePutOfAList)
{
    const Rows before = stored_grants();
    auto session = open("r");
    ApplElem *test = session->element("Test");
    Held<ApplAttr> name = member(test, "name");
    for (void *object : {static_cast<void *>(test), static_cast<void *>(name.get())}) {
        set_list(object, {{30, 1}});
        ERR_Reset();
        EXPECT_FALSE(ENV_PutAccessControlList(session->environment(), object, kPutAcl));
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
        EXPECT_EQ(last_report().parameter, "Store " + store.string() + " is open read-only");
    }
    EXPECT_EQ(stored_grants(), before);
}

// A list that cannot be stored: a keycode the table does not know, an
// element the store does not hold.  Nothing is written.
TEST_F(SqliteDriverAcl, PutOfAListThatCannotBeStoredIsRefused)
{
    const Rows before = stored_grants();
    auto session = open("w");
    ApplElem *test = session->element("Test");
    {
        Held<AccessControlList> list{ACL_Create()};
        ACL_AppendEntry(list.get(), AccessControlListEntryCreate(0, 0, 0, 2100000000));
        AE_SetAccessControlList(test, list.get());
        ERR_Reset();
        EXPECT_FALSE(ENV_PutAccessControlList(session->environment(), test, kPutAcl));
        EXPECT_EQ(last_report().code, AO_NOT_FOUND);
        EXPECT_EQ(last_report().parameter,
                  "User group of keycode 2100000000 in the access-control list of application element Test");
    }
    {
        Held<BaseElem> base{SRV_GetBaseElemById(session->service(), 0)};
        Held<ApplElem> loose{AE_Create("Loose", base.get())};
        AE_SetId(loose.get(), 40);
        set_list(loose.get(), {{3, 1}});
        ERR_Reset();
        EXPECT_FALSE(ENV_PutAccessControlList(session->environment(), loose.get(), kPutAcl));
        EXPECT_EQ(last_report().code, AO_NOT_FOUND);
        EXPECT_EQ(last_report().parameter, "Application element Loose (id 40) in the store");
    }
    EXPECT_EQ(stored_grants(), before);
}

// Stored grants that are no grant refuse the open (nothing of the model
// stays); a list of a member the element no longer has is not given.
TEST_F(SqliteDriverAcl, StoredGrantsAreChecked)
{
    struct Case {
        const char *row;
        bool opens;
    };
    const Case cases[] = {
        {"(5, NULL, 0, 1)", false},          {"(5, 'name', -4, 1)", false}, {"(5, NULL, 3, -1)", false},
        {"(5, NULL, 3, 4294967296)", false}, {"(5, 'gone', 3, 1)", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        SetUp();
        store_sql(store, std::string("INSERT INTO SVCACL VALUES ") + c.row);
        Session session(dir / "catalog.ini", "Store");
        ERR_Reset();
        EXPECT_EQ(session.connect_and_open("r"), c.opens);
        if (c.opens) {
            EXPECT_EQ(grants(session.element("Test")), (std::set<std::string>{"3:1", "4:3"}));
        } else {
            EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR) << last_report().parameter;
            EXPECT_EQ(pool_size(session.environment()), 0);
        }
    }
}

// A store of the first layout has neither SVCACL nor SVCKEY: it opens
// without lists, and the first put of a list adds the tables.
TEST_F(SqliteDriverAcl, StoreWithoutTheTablesOpensAndTakesAList)
{
    store_sql(store, "DROP TABLE SVCACL; DROP TABLE SVCKEY; PRAGMA user_version = 1;");
    {
        auto session = open("r");
        EXPECT_EQ(grants(session->element("Test")), std::set<std::string>{"none"});
        EXPECT_EQ(grants(member(session->element("Test"), "name").get()), std::set<std::string>{"none"});
    }
    {
        auto session = open("w");
        ApplElem *test = session->element("Test");
        set_list(test, {{9, 1}});
        ASSERT_TRUE(ENV_PutAccessControlList(session->environment(), test, kPutAcl))
            << std::hex << last_report().code << " " << last_report().parameter;
    }
    EXPECT_EQ(store_rows(store, "PRAGMA user_version"), Rows{"2"});
    EXPECT_EQ(stored_grants(), Rows{"5|NULL|9|1"});
    auto session = open("r");
    EXPECT_EQ(grants(session->element("Test")), std::set<std::string>{"9:1"});
}

// The lists of a deleted element, and of the members an update removes, go
// with them.
TEST_F(SqliteDriverAcl, DeletedElementsAndMembersTakeTheirListsAlong)
{
    {
        auto session = open("w");
        Environment *environment = session->environment();
        ApplElem *test = session->element("Test");
        Held<ApplAttr> name = member(test, "name");
        ASSERT_TRUE(AE_RemoveAttribute(test, name.get()));
        ASSERT_TRUE(ENV_PutApplElem(environment, test, 8))
            << std::hex << last_report().code << " " << last_report().parameter;
        EXPECT_EQ(stored_grants(), (Rows{"5|NULL|3|1", "5|NULL|4|3", "5|children|6|2", "6|parent_test|5|8"}));

        ApplElem *tag = session->element("Tag");
        set_list(tag, {{3, 1}});
        ASSERT_TRUE(ENV_PutAccessControlList(environment, tag, kPutAcl));
        ASSERT_TRUE(ENV_PutApplElem(environment, tag, 1))
            << std::hex << last_report().code << " " << last_report().parameter;
    }
    EXPECT_EQ(stored_grants(), (Rows{"5|NULL|3|1", "5|NULL|4|3", "5|children|6|2", "6|parent_test|5|8"}));
}

}  // namespace

}  // namespace driver_acl_test
