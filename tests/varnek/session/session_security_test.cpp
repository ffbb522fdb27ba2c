// A session's security as a client meets it, on a store made by
// odsqlite-init with users and groups: the user group of each kind of user,
// a session that cannot log in, the password change with its checks and the
// stored form of the new password, the getters of the session's structures
// and instance access, used objects, initial rights and blobs.
#include <cstring>
#include <string>
#include <vector>

#include "internal/appl_elem_access.h"
#include "internal/base_structure.h"
#include "ivrel_env_lookup.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_pool.h"
#include "ivrel_md5.h"
#include "ivrel_stream.h"
#include "ivrel_user_group.h"
#include "session_fixture.h"
#include "support/test_support.h"
#include "varnek_appl_elem_access.h"
#include "varnek_base_structure.h"
#include "varnek_blob.h"
#include "varnek_service.h"
#include "varnek_transaction.h"

namespace session_security_test {

namespace {

using namespace sessiontest;

// The ids of a user group, in order; none: empty.
std::vector<int32_t> group_ids(UserGroup *group)
{
    // No group, a group without a list and a group with an empty list all end as an empty vector.
    // A test that cares about the difference must check the group pointer as well.
    LongStream *ids = group ? UG_GetUserGroups(group) : nullptr;
    std::vector<int32_t> out;
    for (int32_t i = 0; ids && i < ids->count; ++i)
        out.push_back(ids->stream[i]);
    LongStreamDelete(ids);
    return out;
}

// The kernel returns text that the caller must free, which taken does after copying it.
std::string digest_of(const char *text) { return taken(MD5_Password(text)); }

// The service and the factory are made by the first open and shared by the later ones. Sessions
// are collected and ended in TearDown, so a test must not delete a session it got from open.
class SessionSecurity : public testing::Test {
protected:
    void TearDown() override
    {
        for (AoSession *session : sessions_) {
            // The element access holds a reference back on the session as
            // the structure does: cut as the session's close cuts it.
            if (session->access)
                ApplElemAccess_SetSession(session->access, nullptr);
            end_session(session);
        }
        // The order runs against that of creation: sessions first, then the factory, then the
        // service.
        if (factory_)
            AoFactory_Delete(factory_);
        if (service_)
            AoService_Delete(service_);
    }

    // A session of the catalog's service, opened as a client opens one, on
    // the store opened for writing (password changes are changes).
    AoSession *open(const std::string &auth, const std::string &lines = "")
    {
        // The lines count in the first call of a test only, because later calls reuse the service
        // made from that catalog. A test that needs several catalogs must build its own store and
        // service, as the one for the stored form of a password does.
        if (!service_) {
            const std::string options = "INIFILE=" + store_.catalog("OPENMODE = w\n" + lines).string();
            service_ = AoService_Create(options.c_str());
            factory_ = service_ ? AoService_NewFactory(service_, "Store", nullptr) : nullptr;
        }
        AoSession *session = factory_ ? AoFactory_NewSession(factory_, auth.c_str()) : nullptr;
        if (session)
            sessions_.push_back(session);
        return session;
    }

    // The password value the user's instance holds in memory now.
    static std::string stored_password(AoSession *session, const char *user)
    {
        ObjectList *users = ENV_ListApplElemsByBeId(session->env, 34);
        // The model has one user element, and any other number fails the test. A name without an
        // instance does not fail: it gives "(no user)", so a mistyped user could compare equal
        // before and after a change.
        EXPECT_TRUE(users && users->count == 1);
        std::string value = "(no user)";
        if (users && users->count == 1) {
            auto *element = static_cast<ApplElem *>(users->objects[0]);
            if (InstElem *instance = AE_GetInstElemByName(element, user, 0)) {
                const char *text = static_cast<const char *>(IE_GetAttrValueByBaseAttrName(instance, "password", 1));
                // The text is copied while the instance is still held, since it may belong to the
                // instance. It is not freed here.
                value = text ? text : "(none)";
                releaseRef(instance);
            }
        }
        ObjectListDelete(users);
        return value;
    }

    // Declared first and therefore destroyed last. TearDown has given back the sessions, the
    // factory and the service by the time the store's directory goes.
    StoreFixture store_;
    AoService *service_ = nullptr;
    AoFactory *factory_ = nullptr;
    std::vector<AoSession *> sessions_;
};

TEST_F(SessionSecurity, EachUserGetsTheGroupsOfItsLogin)
{
    struct Case {
        const char *auth;
        std::vector<int32_t> ids;  // empty: no restriction
    };
    // alice and bob are linked to the ordinary group 10. root is in group 11, which has the
    // superuser flag, so its list is empty and not {11}. alice logs in with the plain word
    // although the store holds its digest.
    const Case cases[] = {
        {"USER=alice,PASSWORD=wonderland", {10}},
        {"USER=bob,PASSWORD=hunter2", {10}},
        {"USER=root,PASSWORD=toor", {}},
    };
    for (const Case &c : cases) {
        AoSession *session = open(c.auth);
        ASSERT_NE(session, nullptr) << c.auth;
        UserGroup *group = AoSession_GetUserGroup(session);
        EXPECT_EQ(group_ids(group), c.ids) << c.auth;
        EXPECT_TRUE(session->flags & kSessionLoggedIn) << c.auth;
        // Loaded once: the next request gives the same group, and the
        // environment keeps none of it.
        UserGroup *again = AoSession_GetUserGroup(session);
        EXPECT_EQ(again, group) << c.auth;
        // The function returns a reference, so a group that is unexpectedly there must be given
        // back too.
        UserGroup *left = ENV_GetUserGroupObject(session->env);
        EXPECT_EQ(left, nullptr) << c.auth;
        if (left)
            UG_Delete(left);
        // Both pointers name the same object, but each request handed out a reference of its own,
        // so both are given back.
        if (group)
            UG_Delete(group);
        if (again)
            UG_Delete(again);
        // The structure is available to a session that has logged in; the test of the placeholder
        // group shows the opposite case.
        ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
        EXPECT_NE(structure, nullptr) << c.auth;
        if (structure)
            ApplicationStructure_Delete(structure);
    }
}

TEST_F(SessionSecurity, IgnoredSecurityLoadsNothing)
{
    AoSession *session = open("USER=bob,PASSWORD=hunter2", "IGNORE_SECURITY = yes\n");
    ASSERT_NE(session, nullptr);
    // The login data is right, so null does not mean a failed login. The user was not checked at
    // all, which is why the logged-in flag stays clear.
    EXPECT_EQ(AoSession_GetUserGroup(session), nullptr);
    EXPECT_FALSE(session->flags & kSessionLoggedIn);
}

// Security on and no user: the session's user was never checked (the
// session was made while security was ignored; the record's flag is cleared
// to reach that state).
TEST_F(SessionSecurity, ASessionWithoutUserGetsThePlaceholderGroup)
{
    AoSession *session = open("", "IGNORE_SECURITY = yes\n");
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->user, nullptr);
    // Changes this session's record alone; the catalog and the service still say that security is
    // ignored.
    session->flags &= ~kSessionIgnoreSecurity;
    // The second round shows that the placeholder is not kept. The session's group stays null, so
    // the next request tries the login again, reports again after the reset and returns another
    // placeholder that the caller must delete.
    for (int round = 0; round < 2; ++round) {
        ERR_Reset();
        UserGroup *group = AoSession_GetUserGroup(session);
        ASSERT_NE(group, nullptr);
        // The placeholder carries the single id -1. An empty list would be wrong here, because it
        // stands for a user without restriction, as with root.
        EXPECT_EQ(group_ids(group), std::vector<int32_t>{-1});
        const Report report = last_report();
        EXPECT_EQ(report.code, AO_ACCESS_DENIED);
        EXPECT_EQ(report.parameter, "No login");
        EXPECT_EQ(session->group, nullptr);
        EXPECT_FALSE(session->flags & kSessionLoggedIn);
        UG_Delete(group);
    }
    // Without a login the structure is refused altogether, not handed out with fewer rights.
    EXPECT_EQ(AoSession_GetApplicationStructure(session), nullptr);
    // A wrong object is refused, and still gets a group that grants nothing.
    UserGroup *group = AoSession_GetUserGroup(nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_OBJECT);
    EXPECT_EQ(group_ids(group), std::vector<int32_t>{-1});
    if (group)
        UG_Delete(group);
}

TEST_F(SessionSecurity, PasswordChangesNeedATransaction)
{
    AoSession *session = open("USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    ERR_Reset();
    // The old password is right and the user is the session's own, so the missing transaction is
    // the one reason left for a refusal.
    EXPECT_FALSE(AoSession_SetPassword(session, nullptr, "hunter2", "other"));
    EXPECT_EQ(ERR_GetLast(), AO_TRANSACTION_NOT_ACTIVE);
    EXPECT_EQ(stored_password(session, "bob"), "hunter2");
}

// A normal user changes its own password only, and only with the stored
// password as the login compares it.
TEST_F(SessionSecurity, PasswordChangeChecksUserAndOldPassword)
{
    struct Case {
        const char *what;
        const char *auth;
        const char *user;  // whose password
        const char *oldPassword;
        uint32_t code;     // 0: changed
        const char *text;  // the report's parameter
    };
    // Kept in a variable because the table below stores just a pointer to its text. It equals the
    // value stored for alice, and handing it in as the old password must fail: knowing the stored
    // value is not the same as knowing the password.
    const std::string aliceDigest = digest_of("wonderland");
    const Case cases[] = {
        {"wrong old password", "USER=bob,PASSWORD=hunter2", nullptr, "nope", AO_ACCESS_DENIED,
         "Wrong password for user bob"},
        {"no old password", "USER=bob,PASSWORD=hunter2", "bob", nullptr, AO_ACCESS_DENIED,
         "Wrong password for user bob"},
        {"the stored digest handed back", "USER=alice,PASSWORD=wonderland", nullptr, aliceDigest.c_str(),
         AO_ACCESS_DENIED, "Wrong password for user alice"},
        {"another user's password", "USER=bob,PASSWORD=hunter2", "alice", "wonderland", AO_ACCESS_DENIED,
         "Not allowed to set the passowrd of user alice"},
        {"a user that does not exist", "USER=bob,PASSWORD=hunter2", "nobody", "x", AO_BAD_PARAMETER,
         "username: nobody "},
        {"the own password", "USER=bob,PASSWORD=hunter2", nullptr, "hunter2", 0, ""},
        {"the own password by name", "USER=bob,PASSWORD=hunter2", "bob", "hunter2", 0, ""},
        {"the own password behind a digest", "USER=alice,PASSWORD=wonderland", "", "wonderland", 0, ""},
    };
    for (const Case &c : cases) {
        AoSession *session = open(c.auth);
        ASSERT_NE(session, nullptr) << c.what;
        // A null and an empty user both mean the session's own user. The last row passes "" in a
        // session of alice and so changes alice's password.
        const char *whose = c.user && c.user[0] ? c.user : session->user;
        // strcmp is non-zero when the names differ. "nobody" has no instance to read, so bob's
        // value is read in its place; it is not compared later, as the checks below leave "nobody"
        // out.
        const std::string before = stored_password(session, std::strcmp(whose, "nobody") ? whose : "bob");
        ASSERT_TRUE(AoSession_StartTransaction(session)) << c.what;
        // Opening the session and starting the transaction may leave reports behind; the one read
        // below must come from the password change.
        ERR_Reset();
        const bool changed = AoSession_SetPassword(session, c.user, c.oldPassword, "newpass");
        EXPECT_EQ(changed, c.code == 0) << c.what;
        if (c.code) {
            const Report report = last_report();
            EXPECT_EQ(report.code, c.code) << c.what;
            EXPECT_EQ(report.parameter, c.text) << c.what;
            if (std::strcmp(whose, "nobody")) {
                EXPECT_EQ(stored_password(session, whose), before) << c.what;
            }
        } else {
            EXPECT_EQ(stored_password(session, whose), "newpass") << c.what;
        }
        // An abort puts the saved value back.
        EXPECT_TRUE(AoSession_AbortTransaction(session)) << c.what;
        // The abort also prepares the next row. Two rows in turn change bob's password to
        // "newpass", and the second can log in with "hunter2" because the first was undone.
        if (std::strcmp(whose, "nobody")) {
            EXPECT_EQ(stored_password(session, whose), before) << c.what;
        }
    }
}

// The stored form of a new password: the password itself, its digest when
// the service asks for digests, and its digest as well when the password
// has the form of one (the login would read it as a digest otherwise).
TEST_F(SessionSecurity, NewPasswordIsStoredAsTheLoginReadsIt)
{
    // An MD5 digest in text form, 32 hex digits, used here as an ordinary password that happens to
    // look like a stored one.
    const std::string digestLooking = digest_of("something");
    struct Case {
        const char *lines;
        std::string newPassword;
        std::string stored;
    };
    // The setting is accepted in capitals as well. A password that looks like a digest is stored
    // as the digest of that text, with or without the setting. The last row also has 32 hex digits
    // but mixes capitals and small letters, and it is stored as it is, so length and digits alone
    // do not make the form of a digest.
    const Case cases[] = {
        {"", "plain", "plain"},
        {"USE_CRYPTED_PASSWORD = yes\n", "plain", digest_of("plain")},
        {"USE_CRYPTED_PASSWORD = YES\n", digestLooking, digest_of(digestLooking.c_str())},
        {"", digestLooking, digest_of(digestLooking.c_str())},
        {"USE_CRYPTED_PASSWORD = no\n", "0123456789ABCDEF0123456789abcdef", "0123456789ABCDEF0123456789abcdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines + c.newPassword);
        // Each row needs a catalog with lines of its own, and the fixture's open fixes the lines
        // with its first call. A new store also gives each row the original password to start
        // from.
        StoreFixture store;
        const std::string options = "INIFILE=" + store.catalog(std::string("OPENMODE = w\n") + c.lines).string();
        AoService *service = AoService_Create(options.c_str());
        AoFactory *factory = service ? AoService_NewFactory(service, "Store", nullptr) : nullptr;
        AoSession *session = factory ? AoFactory_NewSession(factory, "USER=bob,PASSWORD=hunter2") : nullptr;
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(AoSession_StartTransaction(session));
        EXPECT_TRUE(AoSession_SetPassword(session, "bob", "hunter2", c.newPassword.c_str()));
        EXPECT_EQ(stored_password(session, "bob"), c.stored);
        // The stored value logs bob in with the new password, as the login
        // compares it.
        EXPECT_TRUE(ENV_CheckUser(session->env, "bob", c.newPassword.c_str()));
        EXPECT_FALSE(ENV_CheckUser(session->env, "bob", "hunter2"));
        EXPECT_TRUE(AoSession_AbortTransaction(session));
        // These objects are not known to the fixture's TearDown, so they are given back here, the
        // session first and the service last, before the store leaves its scope.
        end_session(session);
        AoFactory_Delete(factory);
        AoService_Delete(service);
    }
}

TEST_F(SessionSecurity, IgnoredSecuritySkipsTheUserAndPasswordChecks)
{
    AoSession *session = open("USER=bob,PASSWORD=hunter2", "IGNORE_SECURITY = yes\n");
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // With security on, this call would be refused on two grounds: bob is not alice, and no old
    // password is given. The transaction is still started first.
    EXPECT_TRUE(AoSession_SetPassword(session, "alice", nullptr, "changed"));
    EXPECT_EQ(stored_password(session, "alice"), "changed");
    EXPECT_TRUE(AoSession_AbortTransaction(session));
    // alice's original value is the digest of her password, not the plain word, and the abort must
    // bring back exactly that.
    EXPECT_EQ(stored_password(session, "alice"), digest_of("wonderland"));
}

TEST_F(SessionSecurity, PasswordsNeverReachTheTrace)
{
    const fs::path trace = store_.dir / "trace.txt";
    AoSession *session = open("USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(AoSession_StartTransaction(session));
    // The level belongs to the process, so the former one is kept and set again after the two
    // calls.
    const int32_t level = GetDebugLevel();
    // Opened after the login, so the file covers the two password changes and not the opening of
    // the session.
    IVREL_Debug_Open(trace.c_str());
    SetDebugLevel(20);
    EXPECT_TRUE(AoSession_SetPassword(session, "bob", "hunter2", "s3cr3t-new"));
    // A refused change takes another path and writes an error report, which must not carry either
    // password. By now the stored password is "s3cr3t-new", and "wrong-old" does not match it.
    EXPECT_FALSE(AoSession_SetPassword(session, "bob", "wrong-old", "s3cr3t-other"));
    SetDebugLevel(level);
    // Closed before it is read, so the lines still buffered are in the file.
    IVREL_Debug_Close();
    const std::string text = file_bytes(trace);
    // These two checks come first for a reason: an empty trace would pass the search for the
    // passwords without proving anything.
    EXPECT_NE(text.find("AoSession_SetPassword()"), std::string::npos);
    EXPECT_NE(text.find("username: bob"), std::string::npos);
    for (const char *secret : {"hunter2", "s3cr3t-new", "wrong-old", "s3cr3t-other"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_TRUE(AoSession_AbortTransaction(session));
}

TEST_F(SessionSecurity, AccessAndBaseStructureAreMadeOnceAndBound)
{
    AoSession *session = open("USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    // Opening the session may already have added references, so the checks below compare with this
    // count and not with 1.
    const int32_t before = session->header.refCount;
    ApplElemAccess *access = AoSession_GetApplElemAccess(session);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->session, session);
    EXPECT_EQ(access->environment, session->env);
    EXPECT_EQ(session->header.refCount, before + 1);  // the access's back reference
    ApplElemAccess *again = AoSession_GetApplElemAccess(session);
    EXPECT_EQ(again, access);
    // Binding the session it has changes nothing; none gives it back.
    EXPECT_TRUE(ApplElemAccess_SetSession(access, session));
    EXPECT_EQ(session->header.refCount, before + 1);
    // Two requests gave two references to one object, hence two deletes. The session keeps the
    // object, and its back reference is cut in TearDown.
    ApplElemAccess_Delete(again);
    ApplElemAccess_Delete(access);

    BaseStructure *base = AoSession_GetBaseStructure(session);
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(base->reportEnv);  // ODS version 4.0
    // This call hands out a second reference although its result is just compared, which is why
    // the structure is deleted twice below.
    EXPECT_EQ(AoSession_GetBaseStructure(session), base);
    BaseStructure_Delete(base);
    BaseStructure_Delete(base);

    Blob *blob = AoSession_CreateBlob(session);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(Blob_GetLength(blob), 0);
    Blob_Delete(blob);
}

TEST_F(SessionSecurity, BaseStructureReportsTheEnvironmentFromVersion409)
{
    AoSession *session = open("USER=bob,PASSWORD=hunter2", "ODSVERSION = 4.09\n");
    ASSERT_NE(session, nullptr);
    BaseStructure *base = AoSession_GetBaseStructure(session);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->reportEnv);
    // The call returns the setting and not a success flag, so FALSE is the right answer to a call
    // that took effect. The field is read afterwards to confirm it.
    EXPECT_FALSE(BaseStructure_ReportEnv(base, FALSE));
    EXPECT_FALSE(base->reportEnv);
    BaseStructure_Delete(base);
}

TEST_F(SessionSecurity, UsedObjectsAreKeptUntilGivenBack)
{
    AoSession *session = open("USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    ERR_Reset();
    // The code that stands for no error is taken from the kernel after the reset. An empty list
    // gives null and must leave this code unchanged, unlike the listing of services, where finding
    // nothing is an error.
    const uint32_t none = ERR_GetLast();
    EXPECT_EQ(AoSession_ListObjects(session), nullptr);
    EXPECT_EQ(ERR_GetLast(), none);
    Blob *blob = AoSession_CreateBlob(session);
    ASSERT_TRUE(AoSession_AddObject(session, blob));
    // One reference belongs to this test and one to the session. Giving the used objects back
    // takes the count from 2 to 1, so the blob is still valid until the test deletes it.
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(blob)->refCount, 2);
    EXPECT_FALSE(AoSession_AddObject(session, nullptr));
    EXPECT_EQ(ERR_GetLast(), AO_BAD_PARAMETER);
    ObjectList *listed = AoSession_ListObjects(session);
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->count, 1);
    EXPECT_EQ(listed->objects[0], blob);
    ObjectListDelete(listed);
    EXPECT_TRUE(AoSession_DeleteUsedObjs(session));
    EXPECT_EQ(AoSession_ListObjects(session), nullptr);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(blob)->refCount, 1);
    Blob_Delete(blob);
}

TEST_F(SessionSecurity, InitialRightsAreACopyOfTheirOwn)
{
    AoSession *session = open("USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    InitialRightSequence *rights = InitialRightSequenceCreate(4);
    ASSERT_NE(rights, nullptr);
    ASSERT_TRUE(InitialRightSequenceUpdate(rights, 10, 0, 3, 0, INITIAL_RIGHTS_SET));
    // The session must keep a copy, because the caller deletes its own sequence while the rights
    // are still set. The different pointer proves the copy, and the count of 1 shows that the one
    // entry filled in came along.
    EXPECT_TRUE(AoSession_SetCurrentInitialRights(session, rights, TRUE));
    ASSERT_NE(session->initialRights, nullptr);
    EXPECT_NE(session->initialRights, rights);
    EXPECT_EQ(session->initialRights->count, 1);
    InitialRightSequenceDelete(rights);
    // A null sequence removes the rights that were set, and the call still reports success.
    EXPECT_TRUE(AoSession_SetCurrentInitialRights(session, nullptr, FALSE));
    EXPECT_EQ(session->initialRights, nullptr);
}

// The two objects' print lines and argument checks.
TEST(SessionSecurityObjects, PrintAndArgumentChecks)
{
    // No catalog and no environment are needed: the base structure needs just a root, and the
    // access object may be made without an environment.
    AsamC *root = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    BaseStructure *base = BaseStructure_Create(root);
    ApplElemAccess *access = ApplElemAccess_Create(nullptr);
    ASSERT_TRUE(base && access);
    ivtest::DebugLevel level(5);
    const std::string lines = ivtest::trace_text([&] {
        BaseStructure_Print(base);
        ApplElemAccess_Print(access);
        BaseStructure_Print(nullptr);
        // The functions accept any pointer and judge it by its header. The number 2000 in the
        // messages is the kind found there, that of the base structure.
        ApplElemAccess_Print(reinterpret_cast<ApplElemAccess *>(base));
    });
    EXPECT_NE(lines.find("Base Structure (0x"), std::string::npos) << lines;
    EXPECT_NE(lines.find("ApplElemAccess (0x"), std::string::npos) << lines;
    EXPECT_NE(lines.find("No object expect BaseStructure."), std::string::npos) << lines;
    EXPECT_NE(lines.find("Wrong object type expected: ApplElemAccess, input: 2000."), std::string::npos) << lines;

    // The refused delete must leave the base structure alone, as it is used again below.
    EXPECT_FALSE(ApplElemAccess_Delete(reinterpret_cast<ApplElemAccess *>(base)));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    // Reading the report does not clear it, so the code and the parameter can be fetched by
    // separate calls.
    EXPECT_EQ(last_report().parameter, "expected: ApplElemAccess, input: 2000");
    EXPECT_FALSE(BaseStructure_IncreaseRef(nullptr));
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "BaseStructure");
    EXPECT_EQ(BaseStructure_Create(nullptr), nullptr);
    EXPECT_FALSE(ApplElemAccess_SetSession(access, reinterpret_cast<AoSession *>(base)));
    EXPECT_EQ(last_report().parameter, "expected: AoSession, input: 2000");
    // The root and the environment are held while the objects live.
    const int32_t rootCount = reinterpret_cast<ObjectHeader *>(root)->refCount;
    BaseStructure *copy = BaseStructure_Copy(base);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(root)->refCount, rootCount + 1);
    BaseStructure_Delete(copy);
    EXPECT_EQ(reinterpret_cast<ObjectHeader *>(root)->refCount, rootCount);
    // The objects go before the root, whose last reference is the one this test got from
    // AC_Create.
    BaseStructure_Delete(base);
    ApplElemAccess_Delete(access);
    AC_Delete(root);
}

}  // namespace

}  // namespace session_security_test
