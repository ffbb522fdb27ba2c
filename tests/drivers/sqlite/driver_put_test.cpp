// Changes of the application model written through the environment's put
// operations: refused on a store opened read-only, kept by the store across
// a new session when it was opened for writing.
#include "driver_model_test.h"
#include "driver_test_support.h"

namespace driver_put_test {

namespace {

using namespace sqdrvtest;

// Gives each test its own temporary directory holding a store built from kTestModel and a catalog
// entry "Store" that points to it. The tests open a session through open(), change the model with
// ENV_PutApplElem or ENV_PutEnumDef, and then read the store's tables directly with store_rows.
// Where a test checks what survives a session, the writing session sits in an inner block, so that
// it has ended before a new one is opened. The put modes used throughout are 1 for delete, 2 for
// insert and 8 for update.
class SqliteDriverPut : public testing::Test {
protected:
    void SetUp() override
    {
        make_store(store, kTestModel);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    }

    // Returns the session even when connecting failed, because a gtest ASSERT cannot leave a
    // function that returns a value. A failed open is therefore recorded here with its error code
    // and parameter, and the calling test still runs on.
    std::unique_ptr<Session> open(const char *mode)
    {
        auto session = std::make_unique<Session>(dir / "catalog.ini", "Store");
        EXPECT_TRUE(session->connect_and_open(mode))
            << std::hex << last_report().code << " " << last_report().parameter;
        return session;
    }

    // A new element "Device" of base AoAny: id and name from the base
    // attributes, a plain attribute with a unique flag, an enumeration
    // attribute, a reference to Test with one target and one to Tag with
    // many.  It is not yet in the environment.
    Held<ApplElem> device(Session &session)
    {
        Held<BaseElem> base{SRV_GetBaseElemById(session.service(), 0)};
        Held<ApplElem> element{AE_Create("Device", base.get())};
        // Adds one attribute without a reference to the element and returns it, so the caller can
        // set more on it. A null base_name makes an attribute without a base attribute, and a
        // length of 0 leaves the length unset.
        auto plain = [&](const char *name, const char *base_name, DataType type, int32_t length) {
            Held<BaseAttr> base_attribute{base_name ? BE_GetBaseAttrByName(base.get(), base_name, 1) : nullptr};
            Held<ApplAttr> attribute{AA_Create(name, base_attribute.get())};
            AA_SetDataType(attribute.get(), type);
            if (length)
                AA_SetLength(attribute.get(), length);
            AE_AddAttribute(element.get(), attribute.get(), 1);
            return attribute;
        };
        plain("id", "id", DT_LONGLONG, 0);
        plain("name", "name", DT_STRING, 40);
        // The Held returned by plain() lives until the end of the full statement, so the raw
        // pointer stays valid for the call. The flag is set after the attribute was added to the
        // element, and still has to reach the store.
        AA_SetUnique(plain("serial", nullptr, DT_STRING, 20).get(), 1);
        AA_SetEnumDefName(plain("rating", nullptr, DT_ENUM, 0).get(), "grade");
        // The attribute is created without a name; the relation name is given to the reference
        // instead. The reference is attached to the attribute before the attribute joins the
        // element.
        auto reference = [&](const char *relation, const char *target, const char *inverse, RelationRange range) {
            Held<ApplAttr> attribute{AA_Create(nullptr, nullptr)};
            Held<ApplRef> ref{AR_Create(relation, target)};
            AR_SetInvName(ref.get(), inverse);
            AA_SetReference(attribute.get(), ref.get());
            AE_AddAttribute(element.get(), attribute.get(), 1);
            AR_SetRelationRange(ref.get(), &range);
        };
        // The maximum of the range decides how the relation is stored: with 1 it becomes a column
        // device_test in the element's own table, with 0xFFFF (many) it becomes a link table
        // Device_device_tags.
        reference("device_test", "Test", "devices", {0, 1});
        reference("device_tags", "Tag", "devices", {0, 0xFFFF});
        return element;
    }

    TempDir dir;
    // Must stay declared after dir, since members are initialised in declaration order and this
    // initialiser uses dir.
    fs::path store = dir / "model.sqlite";
};

TEST_F(SqliteDriverPut, ReadOnlyStoreRefusesEveryPut)
{
    auto session = open("r");
    Environment *environment = session->environment();
    Held<ApplElem> element = device(*session);
    Held<EnumDef> colour{ED_Create("colour")};
    ED_AddItem(colour.get(), "red");

    // Elements and enumerations share one table of cases, so the object is held as an untyped
    // pointer and its kind is asked from the object itself before the put.
    struct Case {
        const char *what;
        void *object;
        int32_t mode;
    };
    const Case cases[] = {{"insert of an element", element.get(), 2},
                          {"delete of an element", session->element("Measurement"), 1},
                          {"update of an element", session->element("Test"), 8},
                          {"insert of an enumeration", colour.get(), 2}};
    for (const Case &c : cases) {
        // Clears the previous report, so that the code and parameter checked below can come only
        // from this case's put.
        ERR_Reset();
        // The cast must match the type the pointer had when it was stored in the case; the
        // enumeration is told apart by its object type and the other cases are elements.
        const ivbool put = getObjType(c.object) == OBJ_ENUMDEF
                               ? ENV_PutEnumDef(environment, static_cast<EnumDef *>(c.object), c.mode)
                               : ENV_PutApplElem(environment, static_cast<ApplElem *>(c.object), c.mode);
        EXPECT_FALSE(put) << c.what;
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED) << c.what;
        EXPECT_EQ(last_report().parameter, "Store " + store.string() + " is open read-only") << c.what;
    }
    // Neither the refused insert nor the refused delete left a trace: Device is absent and
    // Measurement is still listed.
    EXPECT_EQ(store_rows(store, "SELECT ANAME FROM SVCENT ORDER BY AID"),
              (std::vector<std::string>{"Env", "Test", "SubTest", "Measurement", "Tag"}));
    EXPECT_TRUE(store_rows(store, "SELECT 1 FROM SVCENUM WHERE ENUMNAME = 'colour'").empty());
}

TEST_F(SqliteDriverPut, InsertedElementAndEnumerationAreThereInTheNextSession)
{
    {
        auto session = open("w");
        Environment *environment = session->environment();
        Held<ApplElem> element = device(*session);
        ASSERT_TRUE(ENV_PutApplElem(environment, element.get(), 2))
            << std::hex << last_report().code << " " << last_report().parameter;
        Held<EnumDef> colour{ED_Create("colour")};
        // The values 3 and 7 are neither consecutive nor start at 0, so a store that renumbered
        // the items by position would fail the check in the next session.
        ED_AddItemValue(colour.get(), "red", 3);
        ED_AddItemValue(colour.get(), "green", 7);
        ASSERT_TRUE(ENV_PutEnumDef(environment, colour.get(), 2));
        // The environment holds what it put.
        Held<ApplElem> pooled{ENV_GetApplElemByName(environment, "Device")};
        // Compares pointers, not contents: the environment must return the very object that was
        // put, not a copy of it.
        EXPECT_EQ(pooled.get(), element.get());
    }
    // The store as its own tables show it.
    EXPECT_EQ(store_rows(store, "SELECT BID, DBTNAME FROM SVCENT WHERE ANAME = 'Device'"),
              std::vector<std::string>{"0|Device"});
    // Four attributes without a reference and the single-target reference make five columns. The
    // relation to Tag has no column here because it may have many targets.
    EXPECT_EQ(store_rows(store, "SELECT name FROM pragma_table_info('Device') ORDER BY cid"),
              (std::vector<std::string>{"ID", "name", "serial", "rating", "device_test"}));
    // The maximum 0xFFFF is written to the store as -1, and the session opened below must read it
    // back as 0xFFFF.
    EXPECT_EQ(store_rows(store, "SELECT TABLENAME, RELMIN, RELMAX FROM SVCREF WHERE REFNAME = 'device_tags'"),
              std::vector<std::string>{"Device_device_tags|0|-1"});
    EXPECT_EQ(store_rows(store, "SELECT count(*) FROM Device_device_tags"), std::vector<std::string>{"0"});
    // Its pairs are found from either side without reading them all.
    for (const char *column : {"IID1", "IID2"}) {
        // SQLite's plan says SCAN when it walks a whole table or index and SEARCH when it can
        // seek. An index on the pair (IID1, IID2) alone would not serve a lookup by IID2, so both
        // columns are tried.
        const std::vector<std::string> plan = store_rows(
            store, std::string("EXPLAIN QUERY PLAN SELECT rowid FROM Device_device_tags WHERE ") + column + " = 1");
        // Stops the test when the plan is empty, since the next line reads its first row.
        ASSERT_EQ(plan.size(), 1u) << column;
        EXPECT_EQ(plan[0].find("SCAN"), std::string::npos) << column << ": " << plan[0];
    }

    // From here on the model is what a new session reads back from the store, as the element and
    // enumeration made above were released with the inner block.
    auto session = open("r");
    ApplElem *element = session->element("Device");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(AE_GetBeId(element), 0);
    Held<ApplAttr> name{AE_GetApplAttrByName(element, "name", 0)};
    EXPECT_EQ(AA_GetLength(name.get()), 40);
    EXPECT_EQ(text(AA_GetBaseAttrName(name.get(), 1)), "name");
    Held<ApplAttr> serial{AE_GetApplAttrByName(element, "serial", 0)};
    EXPECT_TRUE(AA_IsUnique(serial.get()));
    Held<ApplAttr> rating{AE_GetApplAttrByName(element, "rating", 0)};
    EXPECT_EQ(text(AA_GetEnumDefName(rating.get(), 1)), "grade");

    Held<ApplRef> to_test{AE_GetApplRefByName(element, "device_test", 0)};
    ASSERT_TRUE(to_test);
    Held<ApplElem> test_target{AR_GetAvailableTargetApplElem(to_test.get())};
    // The target named in the store must resolve to the same Test object that the session hands
    // out, not to a second one of that name.
    EXPECT_EQ(test_target.get(), session->element("Test"));
    EXPECT_EQ(text(AR_GetInvName(to_test.get())), "devices");
    EXPECT_EQ(AR_GetRelationRange(to_test.get())->maximum, 1);
    Held<ApplRef> to_tags{AE_GetApplRefByName(element, "device_tags", 0)};
    ASSERT_TRUE(to_tags);
    Held<ApplElem> tag_target{AR_GetAvailableTargetApplElem(to_tags.get())};
    EXPECT_EQ(tag_target.get(), session->element("Tag"));
    EXPECT_EQ(AR_GetRelationRange(to_tags.get())->maximum, 0xFFFF);

    Held<EnumDef> colour{ENV_GetEnumDef(session->environment(), "colour")};
    ASSERT_TRUE(colour);
    EXPECT_EQ(ED_GetItem(colour.get(), "red"), 3);
    EXPECT_EQ(ED_GetItem(colour.get(), "green"), 7);
}

TEST_F(SqliteDriverPut, SecondInsertOfAStoredElementIsRefused)
{
    // The store must be open for writing here, otherwise the put would be refused with
    // AO_ACCESS_DENIED before the duplicate could show.
    auto session = open("w");
    ERR_Reset();
    EXPECT_FALSE(ENV_PutApplElem(session->environment(), session->element("Test"), 2));
    EXPECT_EQ(last_report().code, AO_DUPLICATE_NAME);
    EXPECT_EQ(last_report().parameter, "Application element Test (id 5) is already in the store");
}

TEST_F(SqliteDriverPut, DeleteTakesTheElementAndItsTablesOutUnlessOthersReferToIt)
{
    {
        auto session = open("w");
        Environment *environment = session->environment();
        ERR_Reset();
        // Tag is refused because the relation tags of Test still points to it. The same session
        // goes on to delete other objects, so a refused put must not block later ones.
        EXPECT_FALSE(ENV_PutApplElem(environment, session->element("Tag"), 1));
        EXPECT_EQ(last_report().code, AO_HAS_REFERENCES);
        EXPECT_TRUE(ENV_PutApplElem(environment, session->element("Measurement"), 1));
        Held<EnumDef> grade{ENV_GetEnumDef(environment, "grade")};
        EXPECT_TRUE(ENV_PutEnumDef(environment, grade.get(), 1));
    }
    EXPECT_EQ(store_rows(store, "SELECT ANAME FROM SVCENT ORDER BY AID"),
              (std::vector<std::string>{"Env", "Test", "SubTest", "Tag"}));
    // The rows describing the attributes have to go along with the element's own row, or they
    // would be left under an id that no longer has an element.
    EXPECT_TRUE(store_rows(store, "SELECT 1 FROM SVCATTR WHERE AID = 7").empty());
    EXPECT_TRUE(store_rows(store, "SELECT 1 FROM sqlite_master WHERE name = 'MEASUREMENT'").empty());
    EXPECT_TRUE(store_rows(store, "SELECT 1 FROM SVCENUM WHERE ENUMNAME = 'grade'").empty());
    // The refused delete of Tag must not have dropped its table on the way.
    EXPECT_FALSE(store_rows(store, "SELECT 1 FROM sqlite_master WHERE name = 'TAG'").empty());

    auto session = open("r");
    Held<ApplElem> gone{ENV_GetApplElemByName(session->environment(), "Measurement")};
    EXPECT_FALSE(gone);
}

// A store that keeps both sides of a relation: the kernel pairs the two and
// makes the side with many targets virtual.  An update of either element
// writes back what the store held, so the relation, its link table and the
// links are there in the next session.
TEST_F(SqliteDriverPut, UpdateKeepsBothStoredSidesOfARelation)
{
    // Builds a different model at the path SetUp already used; the exact row lists asserted below
    // hold only if nothing of the first model remains.
    make_store(store, R"(
element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory

element Left base AoAny id 2 table LEFTSIDE
  attribute id type longlong base id column ID
  reference partner to Right inverse partners range 0 1

element Right base AoAny id 3 table RIGHTSIDE
  attribute id type longlong base id column ID
  reference partners to Left inverse partner range 0 many
)");
    // One link is stored twice, once from each side: row 1 of LEFTSIDE names 2 in its partner
    // column, and the link table holds the pair (2, 1), with the id of Right first because Right
    // owns the table.
    store_sql(store,
              "INSERT INTO RIGHTSIDE (ID) VALUES (2); INSERT INTO LEFTSIDE (ID, partner) VALUES (1, 2); "
              "INSERT INTO RIGHTSIDE_partners VALUES (2, 1)");
    // Reads as: element 3 (Right) refers to element 2 (Left) by partners, with inverse partner,
    // through the table RIGHTSIDE_partners.
    const std::vector<std::string> relations{"3|2|partners|partner|RIGHTSIDE_partners"};
    const std::vector<std::string> references{"2|partner|3|partners"};
    // Fixes the starting state before anything is updated, so that a later difference can be put
    // down to the update.
    ASSERT_EQ(store_rows(store, "SELECT AID1, AID2, REFNAME, INVNAME, TABLENAME FROM SVCREF"), relations);
    ASSERT_EQ(store_rows(store, "SELECT AID, AANAME, FAID, INVNAME FROM SVCATTR WHERE FAID IS NOT NULL"), references);
    // The rounds build on each other: Left is updated in the store that the update of Right left
    // behind, and both must give the same rows.
    for (const char *name : {"Right", "Left"}) {
        SCOPED_TRACE(name);
        {
            // This session is confined to the inner block, so it has ended before the tables are
            // read and the read-only session is opened.
            auto session = open("w");
            ASSERT_TRUE(ENV_PutApplElem(session->environment(), session->element(name), 8))
                << std::hex << last_report().code << " " << last_report().parameter;
        }
        EXPECT_EQ(store_rows(store, "SELECT AID1, AID2, REFNAME, INVNAME, TABLENAME FROM SVCREF"), relations);
        EXPECT_EQ(store_rows(store, "SELECT AID, AANAME, FAID, INVNAME FROM SVCATTR WHERE FAID IS NOT NULL"),
                  references);
        // Shows that the link table was not emptied or recreated by the update, which the
        // catalogue rows alone would not reveal.
        EXPECT_EQ(store_rows(store, "SELECT * FROM RIGHTSIDE_partners"), std::vector<std::string>{"2|1"});
        EXPECT_EQ(store_rows(store, "SELECT ID, partner FROM LEFTSIDE"), std::vector<std::string>{"1|2"});
        auto session = open("r");
        Held<ApplRef> partners{AE_GetApplRefByName(session->element("Right"), "partners", 0)};
        Held<ApplRef> partner{AE_GetApplRefByName(session->element("Left"), "partner", 0)};
        EXPECT_TRUE(partners);
        EXPECT_TRUE(partner);
    }
}

// A delete drops only tables that the store's rows give to the element
// alone: rows changed under an open session that give the element a store
// table, or another element's table, make the delete refuse and keep them.
TEST_F(SqliteDriverPut, DeleteDropsOnlyTheElementsOwnTables)
{
    // SVCVAL is a table of the store itself and "tag" is the table TAG of another element. The
    // lower case matters: SQLite ignores case in table names, so a comparison that respected case
    // would miss that the two are the same table.
    for (const char *table : {"SVCVAL", "tag"}) {
        SCOPED_TRACE(table);
        // Starts each round from an unchanged model, as the round before left a wrong table name
        // in the row of Measurement.
        make_store(store, kTestModel);
        {
            auto session = open("w");
            ApplElem *measurement = session->element("Measurement");
            // The change comes after the session has read its model, so the delete has to consult
            // the store's current row; the table name the session already knows would still look
            // right.
            store_sql(store, std::string("UPDATE SVCENT SET DBTNAME = '") + table + "' WHERE ANAME = 'Measurement'");
            ERR_Reset();
            EXPECT_FALSE(ENV_PutApplElem(session->environment(), measurement, 1));
            EXPECT_EQ(last_report().code, AO_SVCTABLE_ERROR);
            EXPECT_EQ(last_report().parameter,
                      std::string("Table <") + table + "> of application element Measurement is not its own");
        }
        // Counts 3 when all of the tables survive: the two that were wrongly named and
        // Measurement's real one. Names are compared in upper case so that the spelling in the
        // store does not matter.
        EXPECT_EQ(store_rows(store, std::string("SELECT count(*) FROM sqlite_master WHERE upper(name) IN "
                                                "('SVCVAL', 'TAG', 'MEASUREMENT')")),
                  std::vector<std::string>{"3"});
        EXPECT_EQ(store_rows(store, "SELECT count(*) FROM SVCENT WHERE ANAME = 'Measurement'"),
                  std::vector<std::string>{"1"});
    }
}

TEST_F(SqliteDriverPut, UpdateKeepsTheTableAndAddsColumnsOfNewAttributes)
{
    // The row is there before the update, so it would be lost if the update dropped and rebuilt
    // the table.
    store_sql(store, "INSERT INTO TEST (ID, name) VALUES (1, 'kept')");
    {
        auto session = open("w");
        ApplElem *test = session->element("Test");
        // Has neither a base attribute nor a length, and its column is expected to take the
        // attribute's own name.
        Held<ApplAttr> remark{AA_Create("remark", nullptr)};
        AA_SetDataType(remark.get(), DT_STRING);
        AE_AddAttribute(test, remark.get(), 1);
        ASSERT_TRUE(ENV_PutApplElem(session->environment(), test, 8))
            << std::hex << last_report().code << " " << last_report().parameter;
    }
    // The old row keeps its values and has NULL in the added column; store_rows shows that as the
    // text NULL.
    EXPECT_EQ(store_rows(store, "SELECT ID, name, remark FROM TEST"), std::vector<std::string>{"1|kept|NULL"});
    EXPECT_EQ(store_rows(store, "SELECT ATTRNR, DBCNAME FROM SVCATTR WHERE AID = 5 AND AANAME = 'remark'"),
              std::vector<std::string>{"6|remark"});
    // The update must leave exactly one row for the relation tags, still bound to its link table
    // and neither lost nor doubled.
    EXPECT_EQ(store_rows(store, "SELECT TABLENAME FROM SVCREF WHERE AID1 = 5"), std::vector<std::string>{"TEST_tags"});

    auto session = open("r");
    ApplElem *test = session->element("Test");
    Held<ApplAttr> remark{AE_GetApplAttrByName(test, "remark", 0)};
    EXPECT_TRUE(remark);
    Held<ApplRef> tags{AE_GetApplRefByName(test, "tags", 0)};
    EXPECT_TRUE(tags);
}

}  // namespace

// An attribute that names its unit only by name has its unit id looked up
// among the unit element's instances while the put reads the attribute:
// that lookup loads the unit element through this same driver, inside the
// put.  The put goes on (the connection is not locked against its own
// thread) and stores the unit's id.
TEST(SqliteDriverPutUnits, UnitNamedByNameIsLoadedInsideThePut)
{
    TempDir dir;
    const fs::path store = dir / "model.sqlite";
    // Appends a unit element to the shared model, since the lookup by name needs an element of
    // base AoUnit whose instances can be searched.
    make_store(store, std::string(kTestModel) +
                          "element Unit base AoUnit id 20 table UNIT\n"
                          "  attribute id type longlong base id column ID\n"
                          "  attribute name type string base name length 50 obligatory\n");
    // The ids 3 and 4 differ from the row positions 1 and 2, so storing a position instead of the
    // id found for the name would be noticed.
    store_sql(store, "INSERT INTO UNIT (ID, name) VALUES (3, 'mm'), (4, 'm');");
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    Session session(dir / "catalog.ini", "Store");
    ASSERT_TRUE(session.connect_and_open("w")) << std::hex << last_report().code << " " << last_report().parameter;

    ApplElem *test = session.element("Test");
    Held<ApplAttr> length{AA_Create("length", nullptr)};
    AA_SetDataType(length.get(), DT_DOUBLE);
    // Gives the unit's name only; the id 3 that belongs to "mm" is not known to the attribute at
    // this point.
    AA_SetUnit(length.get(), "mm");
    ASSERT_TRUE(AE_AddAttribute(test, length.get(), 1));
    ASSERT_TRUE(ENV_PutApplElem(session.environment(), test, 8))
        << std::hex << last_report().code << " " << last_report().parameter;
    // FUNIT holds the id of the instance named "mm" in UNIT, not the name itself.
    EXPECT_EQ(store_rows(store, "SELECT FUNIT FROM SVCATTR WHERE AANAME = 'length'"), std::vector<std::string>{"3"});
}

}  // namespace driver_put_test
