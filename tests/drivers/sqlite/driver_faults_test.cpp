// Stores and services the driver refuses, with the report that says why:
// names in the store that are not plain identifiers are never written into
// SQL, a service without a store, a store without a usable model.
#include "driver_model_test.h"
#include "driver_test_support.h"

namespace driver_faults_test {

namespace {

using namespace sqdrvtest;

// Fixture for refusals: each test starts with a store built from the test model and a catalog
// whose service Store points at it. A test then damages the store or the catalog, opens a session
// and compares the last report's code and parameter with the exact expected ones. Tests that loop
// over cases rebuild what they damage and drop the session at the end of each pass, so no case
// sees the damage or the connection of the one before.
class SqliteDriverFaults : public testing::Test {
protected:
    void SetUp() override
    {
        make_store(store, kTestModel);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    }

    // Opens the store through a new session; the session stays for checks.
    bool open(const char *mode = "r")
    {
        // The new session is constructed before the assignment destroys the old one, so a test
        // that replaces the store file resets the session itself first.
        session = std::make_unique<Session>(dir / "catalog.ini", "Store");
        // Clears what went before, so that last_report() afterwards speaks of this attempt only.
        ERR_Reset();
        return session->connect_and_open(mode);
    }

    // The order of these members matters: store is initialised from dir, and since destruction
    // runs backwards, the session goes before the folder object its store lies in.
    TempDir dir;
    fs::path store = dir / "model.sqlite";
    std::unique_ptr<Session> session;
};

TEST_F(SqliteDriverFaults, TableAndColumnNamesThatAreNotPlainIdentifiersAreRefusedNotRun)
{
    // The double quote would end a quoted identifier, the DROP would then run as a statement of
    // its own, and the dashes would comment out the rest.
    const std::string evil = "x\"; DROP TABLE SVCENT; --";
    struct Case {
        const char *change;
        const char *parameter;
    };
    const Case cases[] = {
        {"UPDATE SVCENT SET DBTNAME = '@' WHERE ANAME = 'Tag'",
         "Table name <x\"; DROP TABLE SVCENT; --> of application element Tag refused"},
        {"UPDATE SVCATTR SET DBCNAME = '@' WHERE AID = 5 AND AANAME = 'code'",
         "Column name <x\"; DROP TABLE SVCENT; --> of attribute code at application element Test refused"},
        {"UPDATE SVCREF SET TABLENAME = '@' WHERE REFNAME = 'tags'",
         "Link table name <x\"; DROP TABLE SVCENT; --> of relation tags at application element Test refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        make_store(store, kTestModel);
        std::string change = c.change;
        // Only the first @ is replaced. The inserted text has no single quote, so it stays inside
        // the SQL literal: DBTNAME = '@' becomes DBTNAME = 'x"; DROP TABLE SVCENT; --', and the
        // update stores the name as plain text.
        change.replace(change.find('@'), 1, evil);
        store_sql(store, change);
        EXPECT_FALSE(open("w"));
        EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR);
        EXPECT_EQ(last_report().parameter, c.parameter);
        // Nothing of the model stays in the environment, and the store is
        // whole.
        EXPECT_EQ(pool_size(session->environment()), 0);
        // The count fails if the table was dropped, and five rows show that no element was lost.
        EXPECT_EQ(store_rows(store, "SELECT count(*) FROM SVCENT"), std::vector<std::string>{"5"});
        session.reset();
    }
}

TEST_F(SqliteDriverFaults, AnElementNameIsDataAndNeverSql)
{
    const std::string name = "x\"; DROP TABLE SVCENT; --";
    // Only ANAME changes, so the element keeps its valid table name and its id 12. The literal
    // must match the C++ string above, which is used for the lookup.
    store_sql(store, "UPDATE SVCENT SET ANAME = 'x\"; DROP TABLE SVCENT; --' WHERE ANAME = 'Tag'");
    ASSERT_TRUE(open("w"));
    ApplElem *element = session->element(name.c_str());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(AE_GetId(element), 12);

    // A new element of such a name gets a table name of its own making.
    Held<BaseElem> base{SRV_GetBaseElemById(session->service(), 0)};
    Held<ApplElem> other{AE_Create("it's \"odd\"", base.get())};
    ASSERT_TRUE(ENV_PutApplElem(session->environment(), other.get(), 2));
    // The doubled apostrophe is SQL's escape for one, so this looks up it's "odd". The table name
    // expected is built from the element's id, with nothing of its name in it.
    EXPECT_EQ(store_rows(store, "SELECT DBTNAME FROM SVCENT WHERE ANAME = 'it''s \"odd\"'"),
              std::vector<std::string>{"AE_" + std::to_string(AE_GetId(other.get()))});
    EXPECT_EQ(store_rows(store, "SELECT count(*) FROM SVCENT"), std::vector<std::string>{"6"});
}

TEST_F(SqliteDriverFaults, ServiceWithoutAUsableStoreDoesNotConnect)
{
    struct Case {
        const char *what;
        std::string database;
        uint32_t code;
        std::string parameter;
    };
    // The refusal is expected from connect() already, before any open. The folder case uses a path
    // that exists but is no file, and gets the same code as a missing one.
    const Case cases[] = {
        {"no DATABASE key", "", AO_CONNECT_FAILED, "Service Store has no DATABASE for odsqlite"},
        {"no such file", (dir / "missing.sqlite").string(), AO_UNABLE_OPEN_FILE, (dir / "missing.sqlite").string()},
        {"a folder", dir.path().string(), AO_UNABLE_OPEN_FILE, dir.path().string()},
    };
    for (const Case &c : cases) {
        write_catalog(dir / "catalog.ini", {{"Store", c.database, ""}});
        session = std::make_unique<Session>(dir / "catalog.ini", "Store");
        ERR_Reset();
        EXPECT_FALSE(session->connect()) << c.what;
        EXPECT_EQ(last_report().code, c.code) << c.what;
        EXPECT_EQ(last_report().parameter, c.parameter) << c.what;
        session.reset();
    }
}

TEST_F(SqliteDriverFaults, StoreWithoutAUsableModelDoesNotOpen)
{
    struct Case {
        const char *what;
        const char *change;
        uint32_t code;
        std::string parameter;
    };
    // Each change breaks one link of the model. Id 77 belongs to no element, so the attribute's
    // report can give only the number, while the reference's report can still name its own
    // element, Measurement. Dropping a single one of the four tables is enough for the last case.
    const Case cases[] = {
        {"unknown base element", "UPDATE SVCENT SET BID = 999 WHERE ANAME = 'Tag'", AO_NO_BASEELEM,
         "Base element id 999 of application element Tag"},
        {"attribute of no element", "UPDATE SVCATTR SET AID = 77 WHERE AID = 12 AND ATTRNR = 2", AO_SVCTABLE_ERROR,
         "Attribute name of unknown application element id 77"},
        {"reference to no element", "UPDATE SVCATTR SET FAID = 77 WHERE AANAME = 'test'", AO_SVCTABLE_ERROR,
         "Reference test of application element Measurement to unknown application element id 77"},
        {"not a store", "DROP TABLE SVCENUM", AO_SVCTABLE_ERROR,
         store.string() + " is not a store of this system (an SQLite file without the tables SVCENT, SVCATTR, "
                          "SVCENUM and SVCREF; user_version 2)"},
    };
    for (const Case &c : cases) {
        make_store(store, kTestModel);
        // With foreign keys enforced, SQLite could reject a change such as AID = 77 before the
        // driver ever saw it. The setting belongs to the connection, so it is sent in the same
        // string as the change.
        store_sql(store, std::string("PRAGMA foreign_keys = OFF; ") + c.change);
        EXPECT_FALSE(open()) << c.what;
        EXPECT_EQ(last_report().code, c.code) << c.what;
        EXPECT_EQ(last_report().parameter, c.parameter) << c.what;
        EXPECT_FALSE(ENV_IsOpen(session->environment())) << c.what;
        session.reset();
    }
}

TEST_F(SqliteDriverFaults, EntriesOfAnEnvironmentThatIsNotOpenAnswerFalse)
{
    // The in-process table, whose connections these are (odsqlite.so keeps
    // its own).
    const DriverTable *table = odsqlite_driver_table();
    // This local session hides the fixture's member, which stays empty in this test. It is
    // connected but not yet opened, the state in which both calls below must answer
    // AO_ENV_NOT_OPEN.
    Session session(dir / "catalog.ini", "Store", table);
    ASSERT_TRUE(session.connect());
    Environment *environment = session.environment();
    Held<EnumDef> colour{ED_Create("colour")};
    ERR_Reset();
    EXPECT_FALSE(table->putObject(environment, colour.get(), 2));
    EXPECT_EQ(last_report().code, AO_ENV_NOT_OPEN);
    ERR_Reset();
    EXPECT_FALSE(table->closeEnvironment(environment));
    EXPECT_EQ(last_report().code, AO_ENV_NOT_OPEN);
    ASSERT_TRUE(session.open("r"));
    // Get of an element loads nothing (there are no instances yet); other
    // objects are not read by this driver.
    EXPECT_TRUE(table->getObject(environment, session.element("Test")));
    ERR_Reset();
    EXPECT_FALSE(table->getObject(environment, colour.get()));
    EXPECT_EQ(last_report().code, AO_NOT_IMPLEMENTED);
}

}  // namespace

}  // namespace driver_faults_test
