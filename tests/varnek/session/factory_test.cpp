// Factories and sessions opened on a store made by odsqlite-init, as a
// client opens them: the authentication string, the factory's own user, the
// switches of the catalog, co-sessions and the tear-down of the factories of
// one service.
#include <sqlite3.h>

#include "ivrel_trace.h"
#include "ivrel_value_compare.h"
#include "session_fixture.h"

namespace factory_test {

namespace {

using namespace sessiontest;

// Gives every test a store of its own. The tests make catalogs with different lines on it and
// delete the factories they get.
class FactoryTest : public testing::Test {
protected:
    // A factory of a new catalog with the lines.
    AoFactory *factory(const std::string &lines)
    {
        // Checked with EXPECT, because the fatal ASSERT of GoogleTest cannot be used in a function
        // that returns a value.
        AoFactory *made = store.factory(store.catalog(lines));
        EXPECT_NE(made, nullptr);
        return made;
    }

    StoreFixture store;
};

TEST_F(FactoryTest, GettersReadTheCatalogsService)
{
    AoFactory *plain = factory("");
    // An earlier failure of the caller does not make an absent variable a
    // failed read.
    EXPECT_FALSE(AoFactory_Delete(nullptr));
    // The catalog gives neither type nor description here. Both then read as empty text, not as a
    // failure.
    EXPECT_EQ(taken(AoFactory_GetName(plain)), "Store");
    EXPECT_EQ(taken(AoFactory_GetType(plain)), "");
    EXPECT_EQ(taken(AoFactory_GetDescription(plain)), "");
    EXPECT_EQ(taken(AoFactory_GetInterfaceVersion(plain)), "4.0");
    EXPECT_TRUE(AoFactory_SetIsServer(plain));
    EXPECT_TRUE(AoFactory_Print(plain));
    AoFactory_Delete(plain);

    AoFactory *described = factory("TYPE = sqlite\nDESCRIPTION = the test store\nVERSION = 3.5\n");
    EXPECT_EQ(taken(AoFactory_GetType(described)), "sqlite");
    EXPECT_EQ(taken(AoFactory_GetDescription(described)), "the test store");
    EXPECT_EQ(taken(AoFactory_GetInterfaceVersion(described)), "3.5");
    AoFactory_Delete(described);

    // With both lines present ODSVERSION wins, so 5.0 is reported and not 3.5. VERSION counts when
    // it stands alone, as above, and a catalog with neither gives 4.0.
    AoFactory *versioned = factory("VERSION = 3.5\nODSVERSION = 5.0\n");
    EXPECT_EQ(taken(AoFactory_GetInterfaceVersion(versioned)), "5.0");
    AoFactory_Delete(versioned);
}

TEST_F(FactoryTest, ArgumentChecksReportTheExpectedType)
{
    // For a null object the report names the type that was expected.
    EXPECT_EQ(AoFactory_NewSession(nullptr, "USER=alice"), nullptr);
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_EQ(last_report().parameter, "AoFactory");
    AoFactory *made = factory("");
    // The cast gets a factory past the compiler, so that the check at run time has to catch it.
    // The report gives the type number found in the object, 2013. The refused call leaves the
    // factory intact, and it is deleted normally below.
    EXPECT_FALSE(AoSession_Delete(reinterpret_cast<AoSession *>(made)));
    EXPECT_EQ(last_report().code, AO_WRONG_OBJECT);
    EXPECT_EQ(last_report().parameter, "expected: AoSession, input: 2013");
    EXPECT_EQ(AoFactory_Create(nullptr), nullptr);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, ASessionIsOpenedForTheUserOfTheString)
{
    AoFactory *made = factory("TYPE = sqlite\n");
    AoSession *session = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    // Error codes are printed in hexadecimal, here and in the other messages of these tests.
    ASSERT_NE(session, nullptr) << std::hex << last_report().code << " " << last_report().parameter;
    EXPECT_STREQ(session->user, "alice");
    EXPECT_EQ(session->factory, made);
    EXPECT_NE(session->structure, nullptr);
    // The structure points back to its session, so the two have to be joined in both directions
    // once the session is open.
    EXPECT_EQ(session->structure->session, session);
    EXPECT_EQ(taken(AoSession_GetName(session)), "Store");
    EXPECT_EQ(taken(AoSession_GetType(session)), "sqlite");
    EXPECT_EQ(taken(AoSession_GetDescription(session)), "");
    // The catalog has a TYPE line but no version line, so the default applies.
    EXPECT_FLOAT_EQ(AoSession_GetOdsVersion(session), 4.0f);
    EXPECT_TRUE(AoSession_Print(session));
    // Sessions of one factory share its environment.
    AoSession *second = AoFactory_NewSession(made, "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->user, "bob");
    // Different users still get the same environment; the user belongs to the session, not to the
    // environment.
    EXPECT_EQ(second->env, session->env);
    end_session(second);
    end_session(session);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, SessionIdsCountUpAndAFailedCreationTakesOne)
{
    AoFactory *made = factory("");
    AoSession *first = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    AoSession *second = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    ASSERT_TRUE(first && second);
    // Just a lower bound, because other tests in the same process may have opened sessions before
    // this one.
    EXPECT_GE(AoSession_GetSessionId(first), 1);
    EXPECT_EQ(AoSession_GetSessionId(second), AoSession_GetSessionId(first) + 1);
    // The id is drawn before the login is decided, so this failure uses one up. If the second
    // session has id 6, the refused one takes 7 and the third gets 8, which is the second plus 2.
    EXPECT_EQ(AoFactory_NewSession(made, "USER=alice,PASSWORD=wrong"), nullptr);
    AoSession *third = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(AoSession_GetSessionId(third), AoSession_GetSessionId(second) + 2);
    // 0 is free to mean no session, since the ids of opened sessions begin at 1.
    EXPECT_EQ(AoSession_GetSessionId(nullptr), 0);
    for (AoSession *s : {first, second, third})
        end_session(s);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, ARefusedLoginLeavesNoSessionAndWritesNothing)
{
    AoFactory *made = factory("");
    // A session stays open during the refusals, so the environment is loaded and its reference
    // count has a steady value to compare with.
    AoSession *opened = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(opened, nullptr);
    const int32_t references = environment_references(made->service);
    const std::string before = file_bytes(store.store);

    struct Refusal {
        const char *auth;
        uint32_t cause;
    };
    // A wrong password, an unknown user and a missing password give the same code, so the answer
    // does not tell whether the user exists.
    for (const Refusal &r :
         {Refusal{"USER=alice,PASSWORD=wrong", AO_CONNECT_REFUSED},
          Refusal{"USER=nobody,PASSWORD=x", AO_CONNECT_REFUSED}, Refusal{"USER=bob", AO_CONNECT_REFUSED}}) {
        EXPECT_EQ(AoFactory_NewSession(made, r.auth), nullptr) << r.auth;
        EXPECT_EQ(last_report().code, r.cause) << r.auth;
        // A failed login has to give back each reference it took. One left behind would raise the
        // count and keep the environment from closing later.
        EXPECT_EQ(environment_references(made->service), references) << r.auth;
    }
    // The whole file is compared, so even a small write during a refused login shows.
    EXPECT_EQ(file_bytes(store.store), before);
    end_session(opened);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, KeysOutsideTheLoginAreNotStored)
{
    AoFactory *made = factory("");
    // IGNORE_SECURITY from a client would switch off the user check.
    EXPECT_EQ(AoFactory_NewSession(made, "USER=alice,PASSWORD=wrong,IGNORE_SECURITY=yes"), nullptr);
    EXPECT_EQ(SRV_GetInfo(made->service, "IGNORE_SECURITY"), nullptr);
    // IGNORE_AUTH from a client would make later requests ignore their strings.
    AoSession *session = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland,IGNORE_AUTH=1,DATABASE=x");
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(SRV_GetInfo(made->service, "IGNORE_AUTH"), nullptr);
    EXPECT_NE(taken(SRV_GetInfo(made->service, "DATABASE")), "x");
    // If IGNORE_AUTH had been kept, this string would be ignored and the session would not be
    // bob's.
    AoSession *bob = AoFactory_NewSession(made, "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(bob, nullptr);
    EXPECT_STREQ(bob->user, "bob");
    end_session(bob);
    end_session(session);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, TheFactorysUserIsWrittenBeforeEveryRequest)
{
    AoFactory *withUser = factory("USER = alice\nPASSWORD = wonderland\n");
    // The string of a request goes before the user in the catalog, but for that request alone.
    AoSession *bob = AoFactory_NewSession(withUser, "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(bob, nullptr);
    EXPECT_STREQ(bob->user, "bob");
    // This session is alice's again. What bob's request wrote to the shared service must not carry
    // over, so the factory writes its own user back before it looks at a request.
    AoSession *alice = AoFactory_NewSession(withUser, "");
    ASSERT_NE(alice, nullptr);
    EXPECT_STREQ(alice->user, "alice");
    end_session(alice);
    end_session(bob);
    AoFactory_Delete(withUser);

    // Without a user of its own the factory removes what a request left.
    AoFactory *withoutUser = factory("");
    AoSession *first = AoFactory_NewSession(withoutUser, "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(first, nullptr);
    // This request has no string and the factory has no user. It would succeed as bob if his name
    // and password were still in the service after the first login.
    EXPECT_EQ(AoFactory_NewSession(withoutUser, nullptr), nullptr);
    end_session(first);
    AoFactory_Delete(withoutUser);
}

TEST_F(FactoryTest, IgnoreAuthKeepsTheFactorysUser)
{
    AoFactory *made = factory("USER = alice\nPASSWORD = wonderland\nIGNORE_AUTH = 1\n");
    // The string is valid for bob, so the session being alice's shows that it was not looked at,
    // rather than tried and refused.
    AoSession *session = AoFactory_NewSession(made, "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->user, "alice");
    end_session(session);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, CoSessionsNeedTheRequestsConsent)
{
    AoFactory *made = factory("");
    AoSession *allowed = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland,CREATE_COSESSION_ALLOWED=True");
    ASSERT_NE(allowed, nullptr);
    // No authentication string is passed: the co-session takes user and factory from the session
    // it comes from, but gets an id of its own.
    AoSession *co = AoSession_CreateCoSession(allowed);
    ASSERT_NE(co, nullptr);
    EXPECT_STREQ(co->user, "alice");
    EXPECT_NE(AoSession_GetSessionId(co), AoSession_GetSessionId(allowed));
    EXPECT_EQ(co->factory, made);

    // Leaving the key out and giving it as yes both count as no consent. The word has to be true,
    // and True is accepted as well. The session itself opens in both cases; just the co-session is
    // denied.
    for (const char *auth :
         {"USER=alice,PASSWORD=wonderland", "USER=alice,PASSWORD=wonderland,CREATE_COSESSION_ALLOWED=yes"}) {
        AoSession *denied = AoFactory_NewSession(made, auth);
        ASSERT_NE(denied, nullptr);
        EXPECT_EQ(AoSession_CreateCoSession(denied), nullptr);
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
        EXPECT_EQ(last_report().parameter, "create of co session");
        end_session(denied);
    }
    end_session(co);
    end_session(allowed);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, ReopenVariableWorksOnACopyOfTheService)
{
    // REOPEN_VARIABLE holds the name of another variable, here FRESH, which a request may then
    // set.
    AoFactory *made = factory("REOPEN_VARIABLE = FRESH\n");
    AoSession *first = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland,FRESH=1");
    AoSession *second = AoFactory_NewSession(made, "USER=bob,PASSWORD=hunter2");
    ASSERT_TRUE(first && second) << std::hex << last_report().code << " " << last_report().parameter;
    // The second request does not carry FRESH and still gets an environment other than the
    // first's.
    EXPECT_NE(first->env, second->env);
    EXPECT_NE(first->service, made->service);
    // The factory's own service took none of the request's keys.
    EXPECT_EQ(SRV_GetInfo(made->service, "USER"), nullptr);
    EXPECT_EQ(SRV_GetInfo(made->service, "FRESH"), nullptr);
    // The key is found in the session's service, which is the copy. That is the place to look for
    // what a request set under such a catalog.
    EXPECT_EQ(taken(SRV_GetInfo(first->service, "FRESH")), "1");
    end_session(second);
    end_session(first);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, NoInstanceCacheMakesTheLoginReadTheUserAfresh)
{
    // The instance cache is a switch of the whole process. It is saved here and put back at the
    // end, so the tests that follow are not changed by this one.
    const ivbool before = GetInstanceCache();
    AoFactory *cached = factory("");
    EXPECT_TRUE(GetInstanceCache());
    // Creating the factory already turns the cache off, before any session is opened; the factory
    // made above left it on.
    AoFactory *made = factory("NO_INSTANCE_CACHE = yes\n");
    EXPECT_FALSE(GetInstanceCache());
    AoSession *first = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(first, nullptr);

    sqlite3 *db = nullptr;
    // The password is changed over a separate SQLite connection, so the open environment is not
    // told about it.
    ASSERT_EQ(sqlite3_open(store.store.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "UPDATE USERS SET PASSWORD = 'rabbit' WHERE NAME = 'alice'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // The old password has to fail now and the new one has to work. A login that went by the user
    // read for the first session would get both wrong.
    EXPECT_EQ(AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland"), nullptr);
    AoSession *second = AoFactory_NewSession(made, "USER=alice,PASSWORD=rabbit");
    EXPECT_NE(second, nullptr);
    end_session(second);
    end_session(first);
    AoFactory_Delete(made);
    AoFactory_Delete(cached);
    SetInstanceCache(before);
}

TEST_F(FactoryTest, OnlyTheLastFactoryOfAServiceClosesIt)
{
    // Two factories of one kernel service, as two requests for one name
    // give them, and a copy.
    AoService *entry = StoreFixture::service(store.catalog(""));
    ASSERT_NE(entry, nullptr);
    AoFactory *one = AoService_NewFactory(entry, "Store", nullptr);
    AoFactory *other = AoService_NewFactory(entry, "Store", nullptr);
    // The factories do not depend on the entry they came from, so it can go at once.
    AoService_Delete(entry);
    AoFactory *copy = AoFactory_Copy(one);
    ASSERT_TRUE(one && other && copy);
    // The rest relies on this: both factories use one kernel service, so neither may close it
    // while the other lives.
    ASSERT_EQ(one->service, other->service);
    AoSession *session = AoFactory_NewSession(one, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(session, nullptr);

    // Two of three factories go. The environment must stay open and the one left must still open
    // sessions on it.
    AoFactory_Delete(other);
    AoFactory_Delete(copy);
    EXPECT_TRUE(ENV_IsOpen(session->env));
    AoSession *more = AoFactory_NewSession(one, "USER=bob,PASSWORD=hunter2");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->env, session->env);
    end_session(more);

    // The session holds its factory: the last factory goes with it.
    Environment *environment = session->env;
    // A reference of the test's own keeps the object alive, so that ENV_IsOpen can still be asked
    // after the last factory has closed it. It is given back at the end.
    ENV_IncreaseRef(environment);
    AoFactory_Delete(one);
    EXPECT_TRUE(ENV_IsOpen(environment));
    // The caller has already deleted its last factory, so the session's hold was the one left.
    // Ending the session drops it, and that closes the environment.
    end_session(session);
    EXPECT_FALSE(ENV_IsOpen(environment));
    ENV_Delete(environment);
}

TEST_F(FactoryTest, ServerFlagKeepsTheEnvironmentLoaded)
{
    AoFactory *made = factory("");
    // Opened before the flag is set, so this session behaves in the ordinary way and gives the
    // count to compare with.
    AoSession *plain = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(plain, nullptr);
    const int32_t references = environment_references(made->service);
    AoFactory_SetIsServer(made);
    AoSession *served = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
    ASSERT_NE(served, nullptr);
    // For a factory marked as server the session ends but one reference to the environment stays,
    // hence the count plus 1. The environment then remains loaded between clients.
    end_session(served);
    EXPECT_EQ(environment_references(made->service), references + 1);
    ENV_Delete(plain->env);  // the test gives back what nothing else does
    end_session(plain);
    AoFactory_Delete(made);
}

TEST_F(FactoryTest, OdsVersionOfTheService)
{
    struct Case {
        const char *lines;
        float version;
    };
    // 4.1 is taken over the 3.0 of VERSION, and 3.5 is used when it stands alone. The text none is
    // not a number and counts like a missing line, so the result is 4.0. The comparison is for
    // floats, because 4.1 has no exact binary form.
    for (const Case &c : {Case{"", 4.0f}, Case{"ODSVERSION = 4.1\nVERSION = 3.0\n", 4.1f},
                          Case{"VERSION = 3.5\n", 3.5f}, Case{"ODSVERSION = none\n", 4.0f}}) {
        AoFactory *made = factory(c.lines);
        AoSession *session = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland");
        ASSERT_NE(session, nullptr) << c.lines;
        EXPECT_FLOAT_EQ(AoSession_GetOdsVersion(session), c.version) << c.lines;
        end_session(session);
        AoFactory_Delete(made);
    }
}

TEST_F(FactoryTest, NoPasswordReachesTheTraceOrTheSecondLog)
{
    const fs::path trace = store.dir / "trace.txt";
    const fs::path log = store.dir / "second.log";
    AoFactory *made = factory("LOGFILE = " + log.string() + "\n");
    const int32_t level = GetDebugLevel();
    // The trace is opened after the factory is made and covers three paths: a login that succeeds,
    // one that is refused, and a co-session.
    IVREL_Debug_Open(trace.c_str());
    SetDebugLevel(30);
    AoSession *session = AoFactory_NewSession(made, "USER=alice,PASSWORD=wonderland,CREATE_COSESSION_ALLOWED=TRUE");
    // One character off bob's password. A wrong password must stay out of the trace too, since it
    // may be a mistyped real one.
    AoSession *refused = AoFactory_NewSession(made, "USER=bob,PASSWORD=hunter3");
    AoSession *co = session ? AoSession_CreateCoSession(session) : nullptr;
    // Level and trace file are put back before the first ASSERT, so a failure does not leave the
    // process tracing at level 30.
    SetDebugLevel(level);
    IVREL_Debug_Close();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(refused, nullptr);
    end_session(co);
    const std::string traced = file_bytes(trace);
    EXPECT_NE(traced.find("AoFactory_NewSession()"), std::string::npos);
    // The trace shows which keys the string had, without their values.
    EXPECT_NE(traced.find("auth: USER, PASSWORD, CREATE_COSESSION_ALLOWED"), std::string::npos);
    EXPECT_EQ(traced.find("wonderland"), std::string::npos);
    EXPECT_EQ(traced.find("hunter3"), std::string::npos);
    const std::string logged = file_bytes(log);
    // The second log, named by LOGFILE, gets a line with environment, user and session id. Finding
    // it also shows that the password search below does not run on an empty file.
    EXPECT_NE(logged.find("AoSession_Create: " + std::string(session->envName) + " with user alice " +
                          std::to_string(session->id)),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("wonderland"), std::string::npos);
    end_session(session);
    AoFactory_Delete(made);
}

// A store without users: the catalog's own NOSECURITYACTIVE = YES opens
// sessions on it without a login (no user checked, no group loaded, every
// right); a service whose catalog keeps security on never opens one, also
// when the client names a user.
TEST(FactoryWithoutUsers, TheCatalogsSecuritySwitchDecides)
{
    // The model has an environment and one test element but none for users, so no login can be
    // checked against this store.
    StoreFixture store(R"(
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
)",
                       "instances Environment\n  row 1 name=plain\ninstances Test\n  row 1 name=first\n");
    struct Case {
        const char *lines;
        const char *auth;
        bool opens;
    };
    // The switch is accepted in either case, and with it the string does not matter: alice does
    // not exist here and the session still opens. Without the line, or with NO, the request is
    // refused whether it names a user or not.
    for (const Case &c :
         {Case{"NOSECURITYACTIVE = YES\n", nullptr, true},
          Case{"NOSECURITYACTIVE = yes\n", "USER=alice,PASSWORD=x", true}, Case{"", nullptr, false},
          Case{"", "USER=alice,PASSWORD=x", false}, Case{"NOSECURITYACTIVE = NO\n", "USER=alice", false}}) {
        AoFactory *made = store.factory(store.catalog(c.lines));
        ASSERT_NE(made, nullptr) << c.lines;
        AoSession *session = AoFactory_NewSession(made, c.auth);
        if (c.opens) {
            ASSERT_NE(session, nullptr) << c.lines << std::hex << last_report().code << " " << last_report().parameter;
            ApplicationStructure *structure = AoSession_GetApplicationStructure(session);
            EXPECT_NE(structure, nullptr) << c.lines << last_report().parameter;
            // The group comes from the login. No login took place, so there is none, although the
            // session is open and gives out its structure.
            EXPECT_EQ(AoSession_GetUserGroup(session), nullptr) << c.lines;
            if (structure)
                ApplicationStructure_Delete(structure);
            end_session(session);
        } else {
            EXPECT_EQ(session, nullptr) << c.lines;
            EXPECT_EQ(last_report().code, AO_CONNECT_REFUSED) << c.lines;
            // The refusal names the missing element and not a wrong password, which tells an
            // operator that the store is the cause.
            EXPECT_EQ(last_report().parameter, "No application element of type AoUser found in service.") << c.lines;
            end_session(session);
        }
        AoFactory_Delete(made);
    }
}

}  // namespace

}  // namespace factory_test
