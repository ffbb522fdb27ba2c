// Store files from anyone: a store whose model objects are not plain tables
// is refused before a row is read, with a report that names the object.
#include <iterator>

#include "driver_model_test.h"
#include "driver_test_support.h"

namespace driver_hostile_test {

namespace {

using namespace sqdrvtest;

// The bytes of a file.
std::string file_bytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SqliteDriverHostileStore : public testing::Test {
protected:
    void SetUp() override { write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}}); }

    bool open(const char *mode = "r")
    {
        session = std::make_unique<Session>(dir / "catalog.ini", "Store");
        ERR_Reset();
        return session->connect_and_open(mode);
    }

    std::string refused(const std::string &why) const { return "Store " + store.string() + " refused: " + why; }

    TempDir dir;
    fs::path store = dir / "model.sqlite";
    std::unique_ptr<Session> session;
};

// The model tables of a store, all empty, with SVCENT a view that counts
// without end: reading it would run until memory or disk runs out.
TEST_F(SqliteDriverHostileStore, ARecursiveViewAsTheElementTableIsRefusedAtOnce)
{
    std::ofstream{store};  // an empty file is an empty database
    store_sql(store, std::string(odsqlite::schema_sql()));
    store_sql(store,
              "DROP TABLE SVCACL; DROP TABLE SVCENT; "
              "CREATE VIEW SVCENT (AID, ANAME, BID, DBTNAME, SECURITY) AS "
              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
              "SELECT i, 'e' || i, 1, 'T' || i, 0 FROM n ORDER BY i DESC");
    for (const char *mode : {"r", "w"}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(open(mode));
        EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR);
        EXPECT_EQ(last_report().parameter, refused("SVCENT is a view, not a table"));
        EXPECT_FALSE(ENV_IsOpen(session->environment()));
        EXPECT_EQ(pool_size(session->environment()), 0);
        session.reset();
    }
}

TEST_F(SqliteDriverHostileStore, ModelObjectsThatAreNoPlainTablesAreRefused)
{
    struct Case {
        const char *change;
        const char *why;
    };
    const Case cases[] = {
        // Names are the same object in any case.
        {"ALTER TABLE SVCATTR RENAME TO OLDATTR; CREATE VIEW svcattr AS SELECT * FROM OLDATTR",
         "svcattr is a view, not a table"},
        {"DROP TABLE SVCREF; CREATE VIEW SVCREF AS SELECT 1 AS AID1", "SVCREF is a view, not a table"},
        {"DROP TABLE SVCACL; CREATE VIEW SVCACL AS SELECT 1 AS AID", "SVCACL is a view, not a table"},
        {"DROP TABLE SVCKEY; CREATE INDEX SVCKEY ON SVCENT (ANAME)", "SVCKEY is an index, not a table"},
        {"CREATE TRIGGER spy AFTER INSERT ON SVCENT BEGIN DELETE FROM SVCATTR; END",
         "table SVCENT has the trigger spy"},
        {"CREATE TRIGGER spy AFTER UPDATE ON svcval BEGIN DELETE FROM SVCATTR; END",
         "table SVCVAL has the trigger spy"},
        // A computed column is computed on every read of a row.
        {"DROP TABLE SVCENUM; CREATE TABLE SVCENUM (ENUMID INTEGER, ENUMNAME TEXT, ITEM INTEGER, "
         "ITEMNAME TEXT AS (printf('%.*c', 100000000, 'x')))",
         "column ITEMNAME of table SVCENUM is computed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        make_store(store, kTestModel);
        store_sql(store, c.change);
        EXPECT_FALSE(open("w"));
        EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR);
        EXPECT_EQ(last_report().parameter, refused(c.why));
        EXPECT_EQ(pool_size(session->environment()), 0);
        session.reset();
    }
}

// Table and column names that the store's own rows give are checked as the
// init program checks them: none of the store's own tables, no table for two
// users (in any case), no column twice in a table, the ID column only for an
// integer attribute.  A store that breaks one is refused with a report naming
// the element and the name, and the file stays as it was (a later delete
// would otherwise drop a table that is not the element's own).
TEST_F(SqliteDriverHostileStore, StoredNamesThatClashAreRefusedAndTheFileStays)
{
    struct Case {
        const char *change;
        const char *element;
        const char *name;
    };
    const Case cases[] = {
        {"UPDATE SVCENT SET DBTNAME = 'SVCVAL' WHERE ANAME = 'Tag'", "Tag", "SVCVAL"},
        {"UPDATE SVCENT SET DBTNAME = 'svcent' WHERE ANAME = 'Tag'", "Tag", "svcent"},
        {"UPDATE SVCENT SET DBTNAME = 'sqlite_sequence' WHERE ANAME = 'Tag'", "Tag", "sqlite_sequence"},
        {"UPDATE SVCENT SET DBTNAME = 'test' WHERE ANAME = 'Tag'", "Tag", "test"},
        {"UPDATE SVCREF SET TABLENAME = 'TAG' WHERE REFNAME = 'tags'", "Test", "TAG"},
        {"UPDATE SVCREF SET TABLENAME = 'SVCKEY' WHERE REFNAME = 'tags'", "Test", "SVCKEY"},
        {"UPDATE SVCATTR SET DBCNAME = 'NAME' WHERE AID = 5 AND AANAME = 'code'", "Test", "NAME"},
        {"UPDATE SVCATTR SET DBCNAME = 'id' WHERE AID = 5 AND AANAME = 'weight'", "Test", "id"},
        // An element of many columns, one of them twice (in any case).
        {"INSERT INTO SVCATTR (AID, ATTRNR, AANAME, ADTYPE, DBCNAME) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
         "SELECT i + 1 FROM n WHERE i < 40) SELECT 5, 100 + i, 'extra' || i, 3, 'EXTRA' || i FROM n; "
         "INSERT INTO SVCATTR (AID, ATTRNR, AANAME, ADTYPE, DBCNAME) VALUES (5, 200, 'again', 3, 'extra37')",
         "Test", "extra37"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        make_store(store, kTestModel);
        store_sql(store, c.change);
        const std::string before = file_bytes(store);
        EXPECT_FALSE(open("w"));
        EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR);
        const std::string report = last_report().parameter;
        EXPECT_NE(report.find(std::string("application element ") + c.element), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("<") + c.name + ">"), std::string::npos) << report;
        EXPECT_FALSE(ENV_IsOpen(session->environment()));
        EXPECT_EQ(pool_size(session->environment()), 0);
        session.reset();
        EXPECT_EQ(file_bytes(store), before);
    }
}

TEST_F(SqliteDriverHostileStore, AVirtualTableIsRefused)
{
    make_store(store, kTestModel);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const int made = sqlite3_exec(db,
                                  "DROP TABLE SVCENUM; CREATE VIRTUAL TABLE SVCENUM USING "
                                  "fts5(ENUMID, ENUMNAME, ITEM, ITEMNAME)",
                                  nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (made != SQLITE_OK)
        GTEST_SKIP() << "this SQLite has no full-text module";
    EXPECT_FALSE(open());
    EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR);
    EXPECT_EQ(last_report().parameter, refused("SVCENUM is a virtual table, not a plain table"));
}

// What the store may hold elsewhere does not run: a view or a trigger of
// the store's own beside the model tables stays unused, and the store opens.
TEST_F(SqliteDriverHostileStore, ObjectsBesideTheModelTablesAreNotRun)
{
    make_store(store, kTestModel);
    store_sql(store,
              "CREATE VIEW forever AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
              "SELECT i FROM n; "
              "CREATE TABLE log (what TEXT); "
              "CREATE TRIGGER spy AFTER INSERT ON TEST BEGIN INSERT INTO log VALUES ('seen'); END");
    ASSERT_TRUE(open("w"));
    EXPECT_EQ(pool_size(session->environment()), 5);
}

}  // namespace

}  // namespace driver_hostile_test
