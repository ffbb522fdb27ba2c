// Plain values a store holds that its attribute's type cannot hold: a store
// made by odsqlite-init and edited with SQL as a user edits one by hand.
// A load of the element and of the single instance refuses each such value
// (AO_SVCTABLE_ERROR naming element, instance and column) instead of
// reading it as some other value; the values the types can hold load as
// stored.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver_test_support.h"
#include "ivrel_env_instances.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"

namespace driver_stored_cells_test {

namespace {

using namespace sqdrvtest;

constexpr const char *kModel = R"(
element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory

element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  attribute small type short column SMALL
  attribute count type long column COUNT
  attribute big type longlong column BIG
  attribute ratio type float column RATIO
  attribute level type double column LEVEL
  attribute raw type byte column RAW
  attribute flag type boolean column FLAG
  attribute note type string length 20 column NOTE
  attribute made type date column MADE

element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  reference parent_test to Test base parent_test inverse children range 0 1 column PARENT
)";

// Values every type holds: the row the cases edit one cell of.
constexpr const char *kGoodRows = R"sql(
INSERT INTO TEST (ID, name, SMALL, COUNT, BIG, RATIO, LEVEL, RAW, FLAG, NOTE, MADE) VALUES
  (1, 'one', -32768, 2147483647, 4611686018427387904, 1.5, 1e300, 255, 1, 'text', '20240102030405');
INSERT INTO SUBTEST (ID, name, PARENT) VALUES (10, 'sub', 1);
)sql";

class SqliteStoredCells : public testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(dir / "model.txt") << kModel;
        ASSERT_EQ(run_init(dir / "model.txt", store), 0);
        store_sql(store, kGoodRows);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    }

    std::unique_ptr<Session> open()
    {
        auto session = std::make_unique<Session>(dir / "catalog.ini", "Store", odsqlite_driver_table());
        EXPECT_TRUE(session->connect_and_open("r"));
        return session;
    }

    // Loads the element through the driver, then the instance of that id
    // alone (load mode 0): both answers.
    std::pair<bool, bool> loads(const char *element_name, uint32_t id)
    {
        auto session = open();
        ApplElem *element = session->element(element_name);
        EXPECT_NE(element, nullptr);
        Held<Driver> driver{ENV_GetDriver(session->environment())};
        ERR_Reset();
        const bool element_loaded = DRV_GetObject(driver.get(), session->environment(), element) != 0;
        element_report = last_report();
        Held<InstElem> instance{AE_CreateInstElem(element)};
        IE_SetId(instance.get(), T_LONGLONG{id, 0});
        IE_SetLoadMode(instance.get(), IE_LOAD_ALL);
        ERR_Reset();
        const bool instance_loaded = DRV_GetObject(driver.get(), session->environment(), instance.get()) != 0;
        instance_report = last_report();
        return {element_loaded, instance_loaded};
    }

    TempDir dir;
    fs::path store = dir / "store.sqlite";
    Report element_report{}, instance_report{};
};

TEST_F(SqliteStoredCells, ValuesEachTypeHoldsLoadAsStored)
{
    auto session = open();
    ApplElem *test = session->element("Test");
    Held<InstElem> one{AE_GetInstElemById(test, T_LONGLONG{1, 0})};
    ASSERT_TRUE(one) << last_report().parameter;
    const auto value = [&](const char *name) {
        Held<InstAttr> attribute{IE_GetInstAttrByName(one.get(), name, 0)};
        return attribute ? IA_GetValue(attribute.get()) : nullptr;
    };
    ASSERT_NE(value("small"), nullptr);
    EXPECT_EQ(*static_cast<const int16_t *>(value("small")), -32768);
    EXPECT_EQ(*static_cast<const int32_t *>(value("count")), 2147483647);
    const T_LONGLONG big = *static_cast<const T_LONGLONG *>(value("big"));
    EXPECT_EQ(big.high, 0x40000000u);
    EXPECT_EQ(*static_cast<const float *>(value("ratio")), 1.5f);
    EXPECT_EQ(*static_cast<const double *>(value("level")), 1e300);
    EXPECT_EQ(*static_cast<const uint8_t *>(value("raw")), 255);
    EXPECT_EQ(*static_cast<const uint8_t *>(value("flag")), 1);
    EXPECT_STREQ(static_cast<const char *>(value("note")), "text");
    EXPECT_STREQ(static_cast<const char *>(value("made")), "20240102030405");
    EXPECT_EQ(loads("SubTest", 10), std::make_pair(true, true)) << instance_report.parameter;
}

// One cell of a hand-edited row: the table, row id, column and SQL value.
struct BadCell {
    const char *element;
    const char *table;
    uint32_t id;
    const char *attribute;
    const char *column;
    const char *value;
};

TEST_F(SqliteStoredCells, ACellItsTypeCannotHoldIsRefusedNamingElementInstanceAndColumn)
{
    const BadCell cases[] = {
        {"Test", "TEST", 1, "small", "SMALL", "'zz'"},
        {"Test", "TEST", 1, "small", "SMALL", "70000"},
        {"Test", "TEST", 1, "small", "SMALL", "-32769"},
        {"Test", "TEST", 1, "small", "SMALL", "2.5"},
        {"Test", "TEST", 1, "small", "SMALL", "x'0102'"},
        {"Test", "TEST", 1, "count", "COUNT", "1e30"},
        {"Test", "TEST", 1, "count", "COUNT", "2147483648"},
        {"Test", "TEST", 1, "count", "COUNT", "'12abc'"},
        {"Test", "TEST", 1, "big", "BIG", "'zz'"},
        {"Test", "TEST", 1, "big", "BIG", "1.5"},
        {"Test", "TEST", 1, "big", "BIG", "1e30"},
        {"Test", "TEST", 1, "ratio", "RATIO", "1e300"},
        {"Test", "TEST", 1, "ratio", "RATIO", "'zz'"},
        {"Test", "TEST", 1, "level", "LEVEL", "'zz'"},
        {"Test", "TEST", 1, "level", "LEVEL", "x'01'"},
        {"Test", "TEST", 1, "raw", "RAW", "256"},
        {"Test", "TEST", 1, "raw", "RAW", "-1"},
        {"Test", "TEST", 1, "flag", "FLAG", "'yes'"},
        {"Test", "TEST", 1, "note", "NOTE", "x'41'"},
        {"Test", "TEST", 1, "made", "MADE", "x'3230'"},
        {"SubTest", "SUBTEST", 10, "parent_test", "PARENT", "'zz'"},
        {"SubTest", "SUBTEST", 10, "parent_test", "PARENT", "2.5"},
    };
    for (const BadCell &c : cases) {
        const std::string what = std::string(c.table) + "." + c.column + " = " + c.value;
        SCOPED_TRACE(what);
        const std::string where = " WHERE ID = " + std::to_string(c.id);
        const std::vector<std::string> kept =
            store_rows(store, std::string("SELECT quote(") + c.column + ") FROM " + c.table + where);
        ASSERT_EQ(kept.size(), 1u);
        store_sql(store, std::string("UPDATE ") + c.table + " SET " + c.column + " = " + c.value + where);

        EXPECT_EQ(loads(c.element, c.id), std::make_pair(false, false));
        for (const Report &r : {element_report, instance_report}) {
            EXPECT_EQ(r.code, AO_SVCTABLE_ERROR) << r.parameter;
            for (const std::string &named : {"element " + std::string(c.element), std::string(c.attribute),
                                             "column " + std::string(c.column), "instance " + std::to_string(c.id)})
                EXPECT_NE(r.parameter.find(named), std::string::npos) << named << " in: " << r.parameter;
        }
        store_sql(store, std::string("UPDATE ") + c.table + " SET " + c.column + " = " + kept.front() + where);
    }
}

// A number in a text column is stored as its text (the column's affinity
// turns it into one) and loads as that text; a NULL in any column is no
// value.
TEST_F(SqliteStoredCells, NumbersInTextColumnsAndNullsAreNoFault)
{
    store_sql(store,
              "UPDATE TEST SET NOTE = 42, SMALL = NULL, LEVEL = NULL, BIG = NULL WHERE ID = 1;"
              "UPDATE SUBTEST SET PARENT = NULL WHERE ID = 10");
    EXPECT_EQ(loads("Test", 1), std::make_pair(true, true)) << instance_report.parameter;
    EXPECT_EQ(loads("SubTest", 10), std::make_pair(true, true)) << instance_report.parameter;
}

// A loaded instance put back unchanged is written from the row it was
// loaded from (its values read in place): every column stays as stored, a
// NULL stays NULL, and the instance is read the same afterwards.
TEST_F(SqliteStoredCells, ALoadedInstancePutBackKeepsEveryStoredValue)
{
    store_sql(store, "INSERT INTO TEST (ID, name, SMALL, NOTE) VALUES (2, 'two', 7, NULL)");
    const std::string columns =
        "SELECT ID, name, SMALL, COUNT, BIG, RATIO, LEVEL, RAW, FLAG, NOTE, MADE FROM TEST "
        "ORDER BY ID";
    const std::vector<std::string> stored = store_rows(store, columns);
    ASSERT_EQ(stored.size(), 2u);
    {
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
        Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session.connect_and_open("w")) << last_report().parameter;
        ApplElem *test = session.element("Test");
        ASSERT_TRUE(AE_LoadInstances(test, FALSE)) << last_report().parameter;
        for (uint32_t id : {1u, 2u}) {
            Held<InstElem> instance{AE_GetInstElemById(test, T_LONGLONG{id, 0})};
            ASSERT_TRUE(instance) << last_report().parameter;
            EXPECT_STREQ(IE_GetName(instance.get()), id == 1 ? "one" : "two");
            EXPECT_TRUE(ENV_PutInstElem(session.environment(), instance.get(), 0x8)) << last_report().parameter;
        }
    }
    EXPECT_EQ(store_rows(store, columns), stored);
}

}  // namespace

}  // namespace driver_stored_cells_test
