// Commits of sessions opened as a client opens them (a store made by
// odsqlite-init, an INI catalog, AoService_NewFactory, AoFactory_NewSession):
// every kind of logged change is written and read back after a reopen; a
// commit whose put fails leaves store and pools as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/session.h"
#include "ivrel_access_control.h"
#include "ivrel_appl_attr.h"
#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_enum_def.h"
#include "ivrel_env_lookup.h"
#include "ivrel_environment.h"
#include "ivrel_initial_rights.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_keycode.h"
#include "session_fixture.h"
#include "support/test_support.h"
#include "varnek_service.h"
#include "varnek_transaction.h"

namespace commit_test {

namespace {

using sessiontest::last_report;

// Users to log in, an element with a relation and an enumeration, and one
// with instance security.
constexpr const char *kModel = R"(
enum kinds
  item 0 small
  item 1 large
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
  attribute kind type enum enum kinds
  reference owner to User range 0 1
element Part base AoSubTest id 6 table PART security 2
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)";

// The tests depend on these ids. Group 11 receives most of the grants, alice is a member of group
// 10, and Test ends at row 2, so a new instance is expected to get id 3.
constexpr const char *kUsers = R"(
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
instances Test
  row 1 name=first
  row 2 name=second
instances Part
  row 1 name=piece
)";

// The raw string ends with a line break, so the added section starts on a line of its own. The
// variant without it covers stores that have no environment instance.
const std::string kWithEnvironment = std::string(kUsers) + "instances Environment\n  row 1 name=commits\n";

// Reads through a connection of its own, apart from the session's, so it sees what has been
// committed to the file. A row becomes one string with its columns joined by a bar, and NULL reads
// as empty: an element's own grant comes out as 5||11|31, with nothing between the first two bars.
std::vector<std::string> rows(const std::filesystem::path &file, const std::string &sql)
{
    std::vector<std::string> result;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file;
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed too.
        sqlite3_close(db);
        return result;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char *value = sqlite3_column_text(stmt, i);
                // The text belongs to SQLite and is valid only until the next step, so it is
                // copied into the row here.
                row += (i ? "|" : "") + std::string(value ? reinterpret_cast<const char *>(value) : "");
            }
            result.push_back(row);
        }
    }
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is open. After a failed prepare the pointer is null, which sqlite3_finalize
    // accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// Every row the store keeps of the test's elements and of the model's
// rights, for comparisons of the whole store.
std::vector<std::string> store_state(const std::filesystem::path &file)
{
    // The letter at the front of each row tells the tables apart in the joined list. It is also
    // result column 1, so ORDER BY 2, 3, 4 sorts by the first three columns of the table itself.
    // The fixed order makes two states comparable with a plain equality.
    std::vector<std::string> all;
    for (const char *sql : {"SELECT 'T', * FROM TEST ORDER BY ID", "SELECT 'P', * FROM PART ORDER BY ID",
                            "SELECT 'E', * FROM SVCENT ORDER BY AID", "SELECT 'A', * FROM SVCACL ORDER BY 2, 3, 4",
                            "SELECT 'N', * FROM SVCENUM ORDER BY 2, 3"}) {
        for (std::string &row : rows(file, sql))
            all.push_back(std::move(row));
    }
    return all;
}

// A driver that answers as odsqlite answers, except that its Nth put
// (counted from 1 over every put, 0: none) is refused before it reaches the
// store, as a put that the kernel refuses.
struct FaultyDriver {
    // The driver table holds plain function pointers with no room for an object, so the counters
    // are static. They outlive a test, which is why SetUp clears them.
    static inline int failPutAt = 0;
    static inline int puts = 0;
    static inline std::vector<int32_t> modes;

    // Every entry passes its call on to the real driver, so apart from the refused put the store
    // behaves as under odsqlite.
    static const DriverTable &real() { return *odsqlite_driver_table(); }
    static ivbool connect(Service *service) noexcept { return real().connect(service); }
    static ivbool open(Environment *environment, const char *mode) noexcept
    {
        return real().openEnvironment(environment, mode);
    }
    static ivbool get(Environment *environment, void *object) noexcept { return real().getObject(environment, object); }
    static ivbool put(Environment *environment, void *object, int32_t mode) noexcept
    {
        // The marks that end a commit are no puts of objects.
        if ((mode & 0x1ff) != 0x100 && (mode & 0x1ff) != 0x101) {
            // The mode is recorded before the put can be refused, so the list also contains the
            // one that failed.
            modes.push_back(mode);
            // The count goes up before it is compared, so the first put is number 1 and a
            // failPutAt of 0 matches nothing. With failPutAt at 3, two puts reach the store and
            // the third returns FALSE.
            if (++puts == failPutAt) {
                // The test looks for exactly this code and text after the commit, to see that the
                // undo has not replaced them with a report of its own.
                ERR_Put(AO_ACCESS_DENIED, __FILE__, "test", __LINE__, "put refused by the test");
                return FALSE;
            }
        }
        // Marks that end a commit come straight here uncounted, so the injected failure hits a put
        // of an object and not the end of the commit or its rollback.
        return real().putObject(environment, object, mode);
    }
    static ivbool close(Environment *environment) noexcept { return real().closeEnvironment(environment); }
    static ivbool disconnect(Service *service) noexcept { return real().disconnect(service); }
    static const DriverTable table;
};
// The name must be the one that open() writes into the DRIVER line of the catalog.
const DriverTable FaultyDriver::table = {
    "odsqlite_faulty",     {nullptr, nullptr, nullptr, nullptr},
    FaultyDriver::connect, FaultyDriver::open,
    FaultyDriver::get,     FaultyDriver::put,
    FaultyDriver::close,   FaultyDriver::disconnect,
};

// The members are public because the change functions of the cases and the free helpers below work
// on the fixture from outside.
class Commits : public ::testing::Test {
public:
    void SetUp() override
    {
        ERR_Reset();
        // The two variables are saved before they are overwritten. They then point into the
        // store's own directory, so the registry settings of the machine that runs the tests do
        // not reach the session.
        saved_ = std::make_unique<ivtest::SavedEnv>(
            std::initializer_list<const char *>{"IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE"});
        plat::env_set("IVREL_REGISTRY_USER", (store_->dir / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (store_->dir / "machine-registry").c_str());
        FaultyDriver::failPutAt = 0;
        FaultyDriver::puts = 0;
        FaultyDriver::modes.clear();
    }
    void TearDown() override
    {
        // A test may leave its session open, even after a failed assertion. The session, factory
        // and service must be given back before the system environment is destroyed.
        close();
        SysDestroyEnv();
    }

    // A new store of the model (with the environment's instance or without).
    void remake(bool environment)
    {
        // The old store may still be in use by a session, so everything on it is closed before its
        // fixture is replaced.
        close();
        store_ = std::make_unique<sessiontest::StoreFixture>(kModel, environment ? kWithEnvironment.c_str() : kUsers);
    }

    // A session of alice on the store, through the faulty driver when asked.
    AoSession *open(bool faulty = false)
    {
        // The sessions write, so the catalog asks for the open mode w.
        std::string lines = "OPENMODE = w\n";
        if (faulty)
            lines += "DRIVER = odsqlite_faulty\n";
        const std::filesystem::path catalog = store_->catalog(lines);
        if (faulty) {
            // The faulty driver is attached to the catalog's root before the service is created
            // from the same catalog file. The root is kept in keepers_ so that it lasts as long as
            // the service, and close() gives it back last.
            AsamC *root = AC_Create(catalog.c_str());
            EXPECT_TRUE(root && AC_SetDriver(root, &FaultyDriver::table));
            keepers_.push_back(root);
        }
        service_ = AoService_Create(("INIFILE=" + catalog.string()).c_str());
        EXPECT_NE(service_, nullptr);
        // Each step runs only if the one before it gave an object. A failure therefore shows up as
        // failed expectations and a null session, which the tests check for before they go on.
        factory_ = service_ ? AoService_NewFactory(service_, "Store", nullptr) : nullptr;
        EXPECT_NE(factory_, nullptr) << last_report().parameter;
        session_ = factory_ ? AoFactory_NewSession(factory_, "USER=alice,PASSWORD=wonderland") : nullptr;
        EXPECT_NE(session_, nullptr) << last_report().parameter;
        // The fixture keeps the session and gives it back in close(); a test must not delete the
        // pointer it receives.
        return session_;
    }

    // Closes the session (an open transaction is committed) and gives the
    // factory and service back, which closes the store.
    bool close()
    {
        // Things are given back in the reverse order of open(): session, factory, service, then
        // the catalog roots. Each pointer is cleared, so a second call, such as the one in
        // TearDown after a test has closed by itself, does nothing and returns true.
        bool closed = true;
        if (session_) {
            // The result is kept because closing commits an open transaction and can fail. The
            // session is deleted either way.
            closed = AoSession_Close(session_) != FALSE;
            AoSession_Delete(session_);
            session_ = nullptr;
        }
        if (factory_)
            AoFactory_Delete(factory_);
        factory_ = nullptr;
        if (service_)
            AoService_Delete(service_);
        service_ = nullptr;
        for (AsamC *root : keepers_)
            AC_Delete(root);
        keepers_.clear();
        return closed;
    }

    // The caller owns the reference it gets and gives it back with releaseRef.
    ApplElem *element(const char *name) { return ENV_GetApplElemByName(session_->env, name); }
    InstElem *instance(const char *elementName, int64_t id)
    {
        ApplElem *e = element(elementName);
        // Only the low word of the id is passed on and the high word is zero, so this helper
        // serves ids below 2 to the power of 32.
        InstElem *found = e ? AE_GetInstElemById(e, T_LONGLONG{static_cast<uint32_t>(id), 0}) : nullptr;
        releaseRef(e);
        return found;
    }
    // Compares by object and not by id, so it tells whether this very instance is in the pool.
    static bool pooled(ApplElem *element, InstElem *instance)
    {
        Collection *pool = AE_GetPool(element);
        const bool in = pool && COL_ObjectIn(pool, instance);
        releaseRef(pool);
        return in;
    }
    std::vector<std::string> select(const std::string &sql) { return rows(store_->store, sql); }

    // Logs a change of the own list of the relation "owner" of Test: a new
    // list granting `rights` to group 11, the old one kept by the copy.
    bool grant_on_owner(AoSession *s, uint32_t rights)
    {
        ApplElem *test = element("Test");
        ApplRef *owner = test ? AE_GetApplRefByName(test, "owner", 0) : nullptr;
        // The copy is the old state that the log keeps for an undo, so it has to be taken before
        // the relation gets its new list.
        ApplRef *copy = owner ? AR_Copy(owner) : nullptr;
        AccessControlList *old = owner ? AR_GetAccessControlList(owner) : nullptr;
        // A new list is made so that the old one stays unchanged. If the old list were edited in
        // place, the copy that holds it would change along with it, and an abort would have
        // nothing to go back to.
        AccessControlList *list = ACL_Create();
        // The order matters: the copy first receives the old list, then the new list is filled and
        // set, and only then is the change logged. If a step fails, the later ones are not run and
        // the caller gets false.
        const bool done = copy && list && (!old || AR_SetAccessControlList(copy, old)) &&
                          ACL_UpdateAccessRight(list, 11, 0, rights, 0) && AR_SetAccessControlList(owner, list) &&
                          AoSession_LogTransaction(s, owner, copy, TRANSACTION_ACL);
        for (void *object : std::initializer_list<void *>{list, old, copy, owner, test})
            releaseRef(object);
        return done;
    }

    // The grants of the own list of the relation "owner" of Test, as
    // group:rights.
    std::vector<std::string> owner_grants()
    {
        // A relation without a list of its own gives an empty result. After grant_on_owner with
        // rights 5 the result is the single string 11:5.
        std::vector<std::string> grants;
        ApplElem *test = element("Test");
        ApplRef *owner = test ? AE_GetApplRefByName(test, "owner", 0) : nullptr;
        AccessControlList *list = owner ? AR_GetAccessControlList(owner) : nullptr;
        for (int32_t i = 0; list && i < ACL_GetCount(list); ++i) {
            const AccessControlListEntry *entry = ACL_GetEntry(list, i);
            // An entry holds only a keycode; the group and the rights come from the row that the
            // code leads to. A code without a row shows as a question mark, so it makes the
            // comparison fail instead of going unnoticed.
            const KeycodeRow *row = entry ? KeycodeSearch(entry->keycode) : nullptr;
            grants.push_back(row ? std::to_string(row->groupId.low) + ":" + std::to_string(row->rights) : "?");
        }
        for (void *object : std::initializer_list<void *>{list, owner, test})
            releaseRef(object);
        return grants;
    }

    // The pooled instances of the element as id|name, in pool order.
    std::vector<std::string> pool_of(const char *name)
    {
        std::vector<std::string> pooled;
        ApplElem *e = element(name);
        // Loaded first.
        releaseRef(e ? AE_GetInstElem(e, 0) : nullptr);
        Collection *pool = e ? AE_GetPool(e) : nullptr;
        // Start 0 with end -1 asks for the whole pool.
        ObjectList *list = pool ? COL_GetObjectList(pool, 0, -1) : nullptr;
        for (int32_t i = 0; list && i < list->count; ++i) {
            auto *instance = static_cast<InstElem *>(list->objects[i]);
            const char *id = IE_GetIdString(instance, TRUE);
            const char *text = IE_GetName(instance);
            pooled.push_back(std::string(id ? id : "?") + "|" + (text ? text : ""));
        }
        ObjectListDelete(list);
        releaseRef(pool);
        releaseRef(e);
        return pooled;
    }

    // Made together with the fixture object, because SetUp already needs the store's directory.
    // Tests that want the other variant replace it through remake().
    std::unique_ptr<sessiontest::StoreFixture> store_ =
        std::make_unique<sessiontest::StoreFixture>(kModel, kWithEnvironment.c_str());
    std::unique_ptr<ivtest::SavedEnv> saved_;
    AoService *service_ = nullptr;
    AoFactory *factory_ = nullptr;
    AoSession *session_ = nullptr;
    std::vector<AsamC *> keepers_;
};

// ---- the changes a log holds --------------------------------------------------

// Logs a change of an instance attribute's value.
bool set_value(AoSession *session, InstElem *instance, const char *name, const char *value)
{
    // The attributes are loaded first so that the lookup by name below finds the attribute with
    // its stored value, and the copy then holds that value for an undo.
    IE_LoadAllAttrs(instance);
    InstAttr *attribute = IE_GetInstAttrByName(instance, name, 0);
    InstAttr *copy = attribute ? IA_Copy(attribute) : nullptr;
    // The log takes the new state first and the old one second. What is logged here is the
    // attribute and not its instance, which is a different case from the change of a whole
    // instance further down.
    const bool done = copy && IA_SetValue(attribute, value) &&
                      AoSession_LogTransaction(session, attribute, copy, TRANSACTION_MODIFIED);
    releaseRef(copy);
    releaseRef(attribute);
    return done;
}

// Logs a rights change of an element (ops 16 to 128), made by `change` on
// the element after its copy was taken.
bool change_element(AoSession *session, ApplElem *element, int32_t op, const std::function<bool(ApplElem *)> &change)
{
    // The copy must come before the change, since it is the state an undo returns to. A copy made
    // afterwards would already contain the change. The same path also serves renames, logged as
    // TRANSACTION_MODIFIED.
    ApplElem *copy = AE_Copy(element);
    const bool done = copy && change(element) && AoSession_LogTransaction(session, element, copy, op);
    releaseRef(copy);
    return done;
}

// The element's list with a grant of 31 to group 11.
bool grant_admins(ApplElem *element)
{
    // An existing list is extended in place, so earlier grants stay. Only an element without a
    // list gets a new one, which is attached before the grant is added.
    AccessControlList *list = AE_GetAccessControlList(element);
    if (!list) {
        list = ACL_Create();
        if (!list || !AE_SetAccessControlList(element, list))
            return false;
    }
    const bool done = ACL_UpdateAccessRight(list, 11, 0, 31, 0);
    releaseRef(list);
    return done;
}

// ---- every log op commits and is read back after a reopen --------------------------

struct OpCase {
    // A case makes one change and logs it, and leaves the start and the commit of the transaction
    // to the test.
    const char *what;
    std::function<bool(Commits &, AoSession *)> change;
    const char *sql;                // what the store holds afterwards
    std::vector<std::string> want;  // its rows
};

TEST_F(Commits, EveryLoggedChangeIsWrittenAndSurvivesAReopen)
{
    // The log's two object arguments show the kind of change: a new object has no old state, a
    // removed one has no new state, and a changed one has both.
    const OpCase cases[] = {
        {"a new instance",
         [](Commits &t, AoSession *s) {
             // The instance gets no id here. The store has the rows 1 and 2, and the new one is
             // expected as 3.
             ApplElem *test = t.element("Test");
             InstElem *made = AE_NewInstElem(test, "made");
             const bool done = made && AoSession_LogTransaction(s, made, nullptr, TRANSACTION_CREATED);
             releaseRef(made);
             releaseRef(test);
             return done;
         },
         "SELECT ID, name FROM TEST ORDER BY ID",
         {"1|first", "2|second", "3|made"}},
        {"a value changed through its attribute",
         [](Commits &t, AoSession *s) {
             InstElem *first = t.instance("Test", 1);
             const bool done = first && set_value(s, first, "name", "renamed");
             releaseRef(first);
             return done;
         },
         "SELECT ID, name FROM TEST ORDER BY ID",
         {"1|renamed", "2|second"}},
        {"an instance changed as a whole",
         [](Commits &t, AoSession *s) {
             // Here the instance itself is logged, with a copy of the whole instance as the old
             // state, in contrast to the case before it, which logs a single attribute.
             InstElem *first = t.instance("Test", 1);
             IE_LoadAllAttrs(first);
             InstElem *copy = first ? IE_Copy(first) : nullptr;
             const bool done =
                 copy && IE_SetName(first, "whole") && AoSession_LogTransaction(s, first, copy, TRANSACTION_MODIFIED);
             releaseRef(copy);
             releaseRef(first);
             return done;
         },
         "SELECT ID, name FROM TEST ORDER BY ID",
         {"1|whole", "2|second"}},
        {"a removed instance",
         [](Commits &t, AoSession *s) {
             // The instance leaves the element before the removal is logged, and it goes into the
             // log as the old state. The reference held here keeps it valid until then.
             ApplElem *test = t.element("Test");
             InstElem *first = t.instance("Test", 1);
             const bool done = first && AE_RemoveInstElem(test, first) &&
                               AoSession_LogTransaction(s, nullptr, first, TRANSACTION_REMOVED);
             releaseRef(first);
             releaseRef(test);
             return done;
         },
         "SELECT ID, name FROM TEST ORDER BY ID",
         {"2|second"}},
        {"the rights of an element",
         [](Commits &t, AoSession *s) {
             // The grant belongs to the element as a whole, so the attribute name in the stored
             // row is empty: 5||11|31. The two cases after this one write to the same table with
             // the name filled in.
             ApplElem *test = t.element("Test");
             const bool done = change_element(s, test, TRANSACTION_ACL, grant_admins);
             releaseRef(test);
             return done;
         },
         "SELECT AID, AANAME, USERGROUPID, RIGHTS FROM SVCACL WHERE AID = 5",
         {"5||11|31"}},
        {"the rights of an application attribute, as the attribute's",
         [](Commits &t, AoSession *s) {
             // The attribute gets a list of its own with rights 3, and the row names the
             // attribute. Were it stored as the element's grant, the second column would be empty.
             ApplElem *test = t.element("Test");
             ApplAttr *name = AE_GetApplAttrByName(test, "name", 0);
             ApplAttr *copy = name ? AA_Copy(name) : nullptr;
             AccessControlList *list = ACL_Create();
             const bool done = copy && list && ACL_UpdateAccessRight(list, 11, 0, 3, 0) &&
                               AA_SetAccessControlList(name, list) &&
                               AoSession_LogTransaction(s, name, copy, TRANSACTION_ACL);
             releaseRef(list);
             releaseRef(copy);
             releaseRef(name);
             releaseRef(test);
             return done;
         },
         "SELECT AID, AANAME, USERGROUPID, RIGHTS FROM SVCACL WHERE AID = 5",
         {"5|name|11|3"}},
        {"the rights of a relation, as the relation's",
         [](Commits &t, AoSession *s) { return t.grant_on_owner(s, 5); },
         "SELECT AID, AANAME, USERGROUPID, RIGHTS FROM SVCACL WHERE AID = 5",
         {"5|owner|11|5"}},
        {"the security level of an element",
         [](Commits &t, AoSession *s) {
             // The level is kept in the element's own row of SVCENT, not in a table of rights.
             ApplElem *test = t.element("Test");
             const bool done = change_element(s, test, TRANSACTION_SECURITY_LEVEL,
                                              [](ApplElem *e) { return AE_SetSecurityLevel(e, 4) != FALSE; });
             releaseRef(test);
             return done;
         },
         "SELECT SECURITY FROM SVCENT WHERE AID = 5",
         {"4"}},
        {"the initial rights of an element",
         [](Commits &t, AoSession *s) {
             // The sequence is edited where it is, inside the element. In the stored row the
             // instance id 0 marks rights of the element, 5 are the rights and 6 is the element
             // they refer to.
             ApplElem *test = t.element("Test");
             const bool done = change_element(s, test, TRANSACTION_INITIAL_RIGHTS, [](ApplElem *e) {
                 return InitialRightSequenceUpdate(AE_GetInitialRights(e), 11, 0, 5, 6, INITIAL_RIGHTS_SET) != FALSE;
             });
             releaseRef(test);
             return done;
         },
         "SELECT AID, IID, USERGROUPID, RIGHTS, REFAID FROM SVCINI",
         {"5|0|11|5|6"}},
        {"the relations of an element used for initial rights",
         [](Commits &t, AoSession *s) {
             // The mark is set on the relation but logged as a change of the element, and the
             // store keeps it as the element's id and the relation's name.
             ApplElem *test = t.element("Test");
             const bool done = change_element(s, test, TRANSACTION_INITIAL_RIGHT_REF, [](ApplElem *e) {
                 ApplRef *ref = AE_GetApplRefByName(e, "owner", 0);
                 const bool set = ref && AR_SetUseForInitialRights(ref, TRUE);
                 releaseRef(ref);
                 return set;
             });
             releaseRef(test);
             return done;
         },
         "SELECT AID, REFNAME FROM SVCINIREF",
         {"5|owner"}},
        {"the rights of an instance",
         [](Commits &t, AoSession *s) {
             // This case uses Part because the model gives that element instance security. Its
             // grant goes to SVCACLI with the instance id 1, apart from the grants of elements in
             // SVCACL.
             InstElem *piece = t.instance("Part", 1);
             IE_LoadAllAttrs(piece);
             InstElem *copy = piece ? IE_Copy(piece) : nullptr;
             AccessControlList *list = ACL_Create();
             const bool done = copy && list && ACL_UpdateAccessRight(list, 11, 0, 9, 0) &&
                               IE_SetAccessControlList(piece, list) &&
                               AoSession_LogTransaction(s, piece, copy, TRANSACTION_ACL);
             releaseRef(list);
             releaseRef(copy);
             releaseRef(piece);
             return done;
         },
         "SELECT AID, IID, USERGROUPID, RIGHTS FROM SVCACLI",
         {"6|1|11|9"}},
        {"the initial rights of an instance",
         [](Commits &t, AoSession *s) {
             // The same table as for an element's initial rights, but the instance id is 1 here
             // instead of 0. The last column is 0 because the right refers to no element.
             InstElem *piece = t.instance("Part", 1);
             IE_LoadAllAttrs(piece);
             InstElem *copy = piece ? IE_Copy(piece) : nullptr;
             InitialRightSequence *rights = InitialRightSequenceCreate(4);
             const bool done = copy && rights && InitialRightSequenceUpdate(rights, 10, 0, 1, 0, INITIAL_RIGHTS_SET) &&
                               IE_SetInitialRights(piece, rights) &&
                               AoSession_LogTransaction(s, piece, copy, TRANSACTION_INITIAL_RIGHTS);
             releaseRef(copy);
             releaseRef(piece);
             return done;
         },
         "SELECT AID, IID, USERGROUPID, RIGHTS, REFAID FROM SVCINI",
         {"6|1|10|1|0"}},
        {"an enumeration",
         [](Commits &t, AoSession *s) {
             // The added item gets the next number after 0 and 1, so it is stored as 2.
             EnumDef *kinds = ENV_GetEnumDef(t.session_->env, "kinds");
             EnumDef *copy = kinds ? ED_Copy(kinds) : nullptr;
             const bool done =
                 copy && ED_AddItem(kinds, "huge") && AoSession_LogTransaction(s, kinds, copy, TRANSACTION_MODIFIED);
             releaseRef(copy);
             releaseRef(kinds);
             return done;
         },
         "SELECT ITEM, ITEMNAME FROM SVCENUM WHERE ENUMNAME = 'kinds' ORDER BY ITEM",
         {"0|small", "1|large", "2|huge"}},
    };
    for (const bool environment : {true, false}) {
        for (const OpCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (environment ? "" : ", store without environment instance"));
            // Every case starts from a new store, since the expected rows name the whole content
            // and a change left by an earlier case would show up in them.
            remake(environment);
            AoSession *session = open();
            ASSERT_NE(session, nullptr);
            ASSERT_TRUE(AoSession_StartTransaction(session));
            ASSERT_TRUE(c.change(*this, session)) << last_report().parameter;
            ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
            // A commit ends the log, so the next transaction of the session starts with none.
            EXPECT_EQ(session->log, nullptr);
            // The rows are read while the session is still open, which shows that the commit wrote
            // them and not the closing of the store. The same query after the reopen shows that
            // opening the store does not alter them.
            EXPECT_EQ(select(c.sql), c.want);
            ASSERT_TRUE(close());
            // A new service opens the store again and reads it.
            ASSERT_NE(open(), nullptr);
            EXPECT_EQ(select(c.sql), c.want);
            ASSERT_TRUE(close());
        }
    }
}

// ---- a failed put undoes the whole commit -------------------------------------------

// One transaction of the kinds of change pass B writes: a new, a changed and
// a removed instance, an element's rights and security level, an
// enumeration.
bool change_everything(Commits &t, AoSession *s)
{
    // The new, changed and removed instances all belong to Test, so one look at its pool and its
    // table covers the three kinds of change.
    ApplElem *test = t.element("Test");
    InstElem *made = AE_NewInstElem(test, "made");
    InstElem *first = t.instance("Test", 1);
    InstElem *second = t.instance("Test", 2);
    EnumDef *kinds = ENV_GetEnumDef(s->env, "kinds");
    EnumDef *copy = kinds ? ED_Copy(kinds) : nullptr;
    // The conditions run from left to right and stop at the first failure, so the log holds the
    // changes in the order written here. The copy of the enumeration was taken above, before the
    // item is added at the end.
    bool done = made && first && second && copy && AoSession_LogTransaction(s, made, nullptr, TRANSACTION_CREATED) &&
                set_value(s, first, "name", "renamed") && AE_RemoveInstElem(test, second) &&
                AoSession_LogTransaction(s, nullptr, second, TRANSACTION_REMOVED) &&
                change_element(s, test, TRANSACTION_ACL, grant_admins) &&
                change_element(s, test, TRANSACTION_SECURITY_LEVEL,
                               [](ApplElem *e) { return AE_SetSecurityLevel(e, 4) != FALSE; }) &&
                ED_AddItem(kinds, "huge") && AoSession_LogTransaction(s, kinds, copy, TRANSACTION_MODIFIED);
    for (void *object : std::initializer_list<void *>{made, first, second, kinds, copy, test})
        releaseRef(object);
    return done;
}

// The Nth put of the commit is refused, for every N until the commit gets
// through: each failed commit leaves the store as it was (also what its
// earlier puts wrote) and the pools as before the transaction, and the
// session can commit again.
TEST_F(Commits, AFailedPutOfAnyPassLeavesStoreAndPoolsAsBefore)
{
    for (const bool environment : {true, false}) {
        SCOPED_TRACE(environment ? "with environment instance" : "without environment instance");
        remake(environment);
        // Taken once for each store variant, before any session. Every failed round must come back
        // to this state, so a leftover from one round would also be found in the later ones.
        const std::vector<std::string> before = store_state(store_->store);
        int n = 1;
        // The loop ends at the first commit that gets through, so the number of puts need not be
        // known here. If a commit needed 7 puts, rounds 1 to 7 would fail and round 8 would
        // succeed.
        for (;; ++n) {
            SCOPED_TRACE("put " + std::to_string(n) + " fails");
            // Keeps the loop from running on without end if the commit never succeeds.
            ASSERT_LT(n, 20);
            AoSession *session = open(true);
            ASSERT_NE(session, nullptr);
            // The pool is noted before the transaction starts, because the changes already alter
            // it before the commit.
            const std::vector<std::string> tests = pool_of("Test");
            ASSERT_TRUE(AoSession_StartTransaction(session));
            ASSERT_TRUE(change_everything(*this, session)) << last_report().parameter;
            // The failure is armed and the counter cleared only after the changes have been
            // logged, so puts made while opening or changing do not shift the numbering.
            FaultyDriver::failPutAt = n;
            FaultyDriver::puts = 0;
            FaultyDriver::modes.clear();
            ERR_Reset();
            const bool committed = AoSession_CommitTransaction(session) != FALSE;
            // Disarmed at once, so that a put made later, for instance while closing, is not
            // refused by the same setting.
            FaultyDriver::failPutAt = 0;
            EXPECT_EQ(session->log, nullptr);
            if (!committed) {
                // The undo of the log reports nothing over the cause.
                EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
                EXPECT_EQ(last_report().parameter, "put refused by the test");
            }
            for (int32_t mode : FaultyDriver::modes)
                EXPECT_EQ(mode & 0x200, 0x200) << "every put joins the commit";
            if (committed) {
                // The commit got through because its put number n never came. It therefore made n
                // - 1 puts, and a higher count would mean that something was put twice.
                EXPECT_EQ(FaultyDriver::puts, n - 1) << "every put was tried once";
                break;
            }
            // The refused put was also the last one tried: the commit does not go on with the
            // remaining changes after a failure.
            EXPECT_EQ(FaultyDriver::puts, n);
            EXPECT_EQ(store_state(store_->store), before);
            // Compares ids, names and order, so the new instance must be gone, the removed one
            // must be back in its old place and the renamed one must have its old name.
            EXPECT_EQ(pool_of("Test"), tests);
            ASSERT_TRUE(close());
        }
        // A lower number would mean that some of the logged changes never reached the driver, and
        // the rounds before would then have tested less than they seem to.
        EXPECT_GT(n, 5) << "each change was put";
        EXPECT_NE(store_state(store_->store), before);
        // The new instance has id 3 although the earlier rounds tried to write one as well, so the
        // failed commits used up no ids.
        EXPECT_EQ(select("SELECT ID, name FROM TEST ORDER BY ID"), (std::vector<std::string>{"1|renamed", "3|made"}));
        ASSERT_TRUE(close());
    }
}

// A put the store itself refuses (an id it holds already) rolls the
// commit back in the driver; the commit undoes the log, and the next commit
// of the session is whole.
TEST_F(Commits, APutTheStoreRefusesUndoesTheCommit)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    const std::vector<std::string> before = store_state(store_->store);
    const std::vector<std::string> tests = pool_of("Test");
    ApplElem *test = element("Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    InstElem *first = instance("Test", 1);
    // A valid change is logged ahead of the one that will fail, so the test can see that it is
    // undone together with it.
    ASSERT_TRUE(set_value(session, first, "name", "renamed"));
    InstElem *clash = AE_NewInstElem(test, "clash");
    // Row 2 of the model holds this id already. The session accepts it, and only the table's key
    // refuses it when the commit writes the row.
    ASSERT_TRUE(clash && IE_SetId(clash, T_LONGLONG{2, 0}));
    ASSERT_TRUE(AoSession_LogTransaction(session, clash, nullptr, TRANSACTION_CREATED));
    ERR_Reset();
    EXPECT_FALSE(AoSession_CommitTransaction(session));
    // The cause, not what the undo reported after it.
    EXPECT_EQ(last_report().parameter, "UNIQUE constraint failed: TEST.ID");
    EXPECT_EQ(session->log, nullptr);
    EXPECT_EQ(store_state(store_->store), before);
    EXPECT_EQ(pool_of("Test"), tests);
    // The refused instance must leave the pool. The test still holds its own reference, so the
    // pointer remains valid for this check.
    EXPECT_FALSE(pooled(test, clash));

    // The same session and the same instance are used again. If the undo had left a log or a
    // half-changed attribute behind, this second transaction would fail or write more than the one
    // name.
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ASSERT_TRUE(set_value(session, first, "name", "again"));
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    EXPECT_EQ(select("SELECT ID, name FROM TEST ORDER BY ID"), (std::vector<std::string>{"1|again", "2|second"}));
    releaseRef(clash);
    releaseRef(first);
    releaseRef(test);
}

// A write the store refuses after its report (an element renamed to the
// name of another, past the checks of the interface): the commit fails and
// its last report names that cause, also in the driver's report of the
// rollback.
TEST_F(Commits, AFailedCommitNamesItsCause)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    const std::vector<std::string> before = store_state(store_->store);
    ApplElem *test = element("Test");
    ASSERT_NE(test, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ApplElem *copy = AE_Copy(test);
    // Part is the name of another element in the model. The rename itself succeeds in memory, and
    // the clash comes up only when the commit writes it.
    ASSERT_TRUE(copy && AE_SetName(test, "Part") &&
                AoSession_LogTransaction(session, test, copy, TRANSACTION_MODIFIED));
    releaseRef(copy);
    ERR_Reset();
    EXPECT_FALSE(AoSession_CommitTransaction(session));
    const std::string cause = "Application element Part is already in the store";
    // Searched for as a part of the text, because the driver's report of the rollback may put
    // words of its own around the cause.
    EXPECT_NE(last_report().parameter.find(cause), std::string::npos) << last_report().parameter;
    // The code is the cause's too, not the rollback's "no transaction".
    EXPECT_EQ(last_report().code, AO_DUPLICATE_NAME);
    EXPECT_EQ(store_state(store_->store), before);
    // The undo gives the name back to the same object that the test still holds, not only to the
    // store.
    EXPECT_STREQ(AE_GetName(test, TRUE), "Test");
    releaseRef(test);
}

// An element renamed after a change of its rights in one transaction:
// both are written.
TEST_F(Commits, ARenameAfterARightsChangeIsWrittenToo)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplElem *test = element("Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // Three changes of one element in one transaction: rights, name, rights again. If the commit
    // wrote the element only for its first change, the rename and the second grant would be lost.
    ASSERT_TRUE(change_element(session, test, TRANSACTION_ACL, grant_admins));
    ASSERT_TRUE(change_element(session, test, TRANSACTION_MODIFIED,
                               [](ApplElem *e) { return AE_SetName(e, "Trial") != FALSE; }));
    ASSERT_TRUE(change_element(session, test, TRANSACTION_ACL, [](ApplElem *e) {
        // The list exists by now, because the change before made it, and it is extended in place.
        // It ends up with two entries, for the groups 11 and 10.
        AccessControlList *list = AE_GetAccessControlList(e);
        const bool done = list && ACL_UpdateAccessRight(list, 10, 0, 1, 0);
        releaseRef(list);
        return done;
    }));
    ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    releaseRef(test);
    ASSERT_TRUE(close());
    ASSERT_NE(open(), nullptr);
    // The lookup by the new name in a new service succeeds only if the rename reached the store.
    ApplElem *trial = element("Trial");
    ASSERT_NE(trial, nullptr) << "the rename was written";
    AccessControlList *list = AE_GetAccessControlList(trial);
    EXPECT_EQ(ACL_GetCount(list), 2) << "both rights changes were written";
    releaseRef(list);
    releaseRef(trial);
    // Both rows still carry the id 5: the rights hang on the element's id, so the rename does not
    // detach them.
    EXPECT_EQ(select("SELECT AID, AANAME, USERGROUPID, RIGHTS FROM SVCACL ORDER BY USERGROUPID"),
              (std::vector<std::string>{"5||10|1", "5||11|31"}));
}

// A relation's own list, committed, is the relation's again for a new
// service; the element's list stays as it was.  An abort gives the
// relation its old list back.
TEST_F(Commits, ARelationsRightsAreReadBackAsTheRelations)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ASSERT_TRUE(grant_on_owner(session, 5));
    ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    // Checked once before the close and once after the reopen, so a wrong result can be put down
    // either to the commit or to the reading.
    EXPECT_EQ(owner_grants(), (std::vector<std::string>{"11:5"}));
    ASSERT_TRUE(close());

    session = open();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(owner_grants(), (std::vector<std::string>{"11:5"}));
    ApplElem *test = element("Test");
    AccessControlList *own = AE_GetAccessControlList(test);
    // An element with no list and one with an empty list both count as 0 here. A grant of the
    // relation that was read back as the element's own would give 1.
    EXPECT_EQ(own ? ACL_GetCount(own) : 0, 0) << "the element's list is not the relation's";
    releaseRef(own);
    releaseRef(test);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    ASSERT_TRUE(grant_on_owner(session, 7));
    // The new grant is visible inside the transaction. That makes the return to 11:5 after the
    // abort a real change and not a grant that never took effect.
    EXPECT_EQ(owner_grants(), (std::vector<std::string>{"11:7"}));
    ASSERT_TRUE(AoSession_AbortTransaction(session));
    EXPECT_EQ(owner_grants(), (std::vector<std::string>{"11:5"}));
}

// Closing commits an open transaction, unless SESSION_CLOSE_COMMIT says no.
TEST_F(Commits, CloseCommitsTheOpenTransaction)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    InstElem *first = instance("Test", 1);
    // There is no explicit commit after this; the change reaches the store only through the close
    // below.
    ASSERT_TRUE(set_value(session, first, "name", "closed"));
    releaseRef(first);
    EXPECT_TRUE(close());
    // By now the session, the factory and the service are all gone, so the row can come only from
    // the file.
    EXPECT_EQ(select("SELECT name FROM TEST WHERE ID = 1"), (std::vector<std::string>{"closed"}));
}

TEST_F(Commits, CommitWithoutTransaction)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ERR_Reset();
    // Without a started transaction the commit is an error, whereas a started one with nothing
    // logged commits successfully and ends its log.
    EXPECT_FALSE(AoSession_CommitTransaction(session));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    EXPECT_TRUE(AoSession_CommitTransaction(session)) << "an empty log";
    EXPECT_EQ(session->log, nullptr);
}

// A store made before the tables of initial rights opens as it is (no
// initial rights, no marks); the first commit of such rights makes the
// tables, and a new service reads them back: an element's at the open, an
// instance's when the kernel asks for them.
TEST_F(Commits, AnOlderStoreGetsTheInitialRightsTablesAtTheirFirstWrite)
{
    // The tables are dropped through a connection of the test's own, which is closed again before
    // any session opens the store.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(store_->store.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE SVCINI; DROP TABLE SVCINIREF", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplElem *test = element("Test");
    // The missing table shows as an empty sequence and not as a failed open or a null pointer.
    EXPECT_EQ(AE_GetInitialRights(test)->count, 0);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // One transaction carries all three kinds of initial rights: the element's, the mark on the
    // relation and the instance's. Both dropped tables are therefore needed in the same commit.
    ASSERT_TRUE(change_element(session, test, TRANSACTION_INITIAL_RIGHTS, [](ApplElem *e) {
        return InitialRightSequenceUpdate(AE_GetInitialRights(e), 11, 0, 5, 6, INITIAL_RIGHTS_SET) != FALSE;
    }));
    ASSERT_TRUE(change_element(session, test, TRANSACTION_INITIAL_RIGHT_REF, [](ApplElem *e) {
        ApplRef *ref = AE_GetApplRefByName(e, "owner", 0);
        const bool set = ref && AR_SetUseForInitialRights(ref, TRUE);
        releaseRef(ref);
        return set;
    }));
    InstElem *piece = instance("Part", 1);
    IE_LoadAllAttrs(piece);
    // As with the other changes, the copy is taken before the rights are set and serves as the old
    // state in the log.
    InstElem *copy = IE_Copy(piece);
    InitialRightSequence *rights = InitialRightSequenceCreate(4);
    ASSERT_TRUE(InitialRightSequenceUpdate(rights, 10, 0, 3, 0, INITIAL_RIGHTS_SET));
    ASSERT_TRUE(IE_SetInitialRights(piece, rights));
    ASSERT_TRUE(AoSession_LogTransaction(session, piece, copy, TRANSACTION_INITIAL_RIGHTS));
    releaseRef(copy);
    releaseRef(piece);
    releaseRef(test);
    ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    ASSERT_TRUE(close());

    ASSERT_NE(open(), nullptr);
    test = element("Test");
    // The values are those set before the close: group 11, rights 5, referring to element 6. They
    // went to the store and back, since the service that wrote them is gone.
    const InitialRightSequence *read = AE_GetInitialRights(test);
    ASSERT_EQ(read->count, 1);
    EXPECT_EQ(read->entries[0].groupIdLow, 11u);
    EXPECT_EQ(read->entries[0].rights, 5u);
    EXPECT_EQ(read->entries[0].refElemId, 6u);
    ApplRef *owner = AE_GetApplRefByName(test, "owner", 0);
    EXPECT_TRUE(owner && AR_UseForInitialRights(owner));
    releaseRef(owner);
    releaseRef(test);
    piece = instance("Part", 1);
    // An instance without initial rights may have no sequence at all, so the pointer is checked
    // before its entries are read.
    const InitialRightSequence *own = IE_GetInitialRights(piece);
    ASSERT_NE(own, nullptr) << "read in load mode 1";
    ASSERT_EQ(own->count, 1);
    EXPECT_EQ(own->entries[0].groupIdLow, 10u);
    EXPECT_EQ(own->entries[0].rights, 3u);
    releaseRef(piece);
}

// The security level written by its own put is read back by a new service.
TEST_F(Commits, ASecurityLevelIsReadBack)
{
    AoSession *session = open();
    ASSERT_NE(session, nullptr);
    ApplElem *test = element("Test");
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // The level is the only change in the transaction, so no other put of the element can carry it
    // into the store by the way.
    ASSERT_TRUE(change_element(session, test, TRANSACTION_SECURITY_LEVEL,
                               [](ApplElem *e) { return AE_SetSecurityLevel(e, 4) != FALSE; }));
    releaseRef(test);
    ASSERT_TRUE(AoSession_CommitTransaction(session)) << last_report().parameter;
    ASSERT_TRUE(close());
    ASSERT_NE(open(), nullptr);
    test = element("Test");
    // The level is read through the element of a new service. The case in the table of changes
    // looks only at the stored row and would not notice if the opening ignored it.
    EXPECT_EQ(AE_GetSecurityLevel(test), 4);
    releaseRef(test);
}

}  // namespace

}  // namespace commit_test
