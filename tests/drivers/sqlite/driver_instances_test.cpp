// Instances through the SQLite driver: element loads for the selection
// state (with the driver filtering, and with the kernel filtering when the
// service's DRIVER_SELECTION declares less), single-instance loads by load
// mode, next ids, and puts, alone and gathered between commit marks.
#include <algorithm>

#include "driver_model_test.h"
#include "driver_test_support.h"
#include "ivrel_collection.h"
#include "ivrel_generic.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection.h"
#include "ivrel_selection_state.h"
#include "ivrel_sequence.h"
#include "ivrel_value_compare.h"
#include "store_instances.h"

namespace driver_instances_test {

namespace {

using namespace sqdrvtest;

// Rows of the test model's store: three tests, two subtests of test 2 and
// one of test 3, tags linked to tests.
constexpr const char *kRows = R"sql(
INSERT INTO TEST (ID, name, status, code, weight) VALUES
  (1, 'alpha', 0, 'A-1', 1.0), (2, 'beta', 1, NULL, 2.5), (3, 'alpine', 5, 'A-3', 7.25);
INSERT INTO SUBTEST (ID, name, parent_test) VALUES (10, 's10', 2), (11, 's11', 2), (12, 's12', 3);
INSERT INTO TAG (ID, name) VALUES (100, 'red'), (101, 'blue');
INSERT INTO TEST_tags (IID1, IID2) VALUES (1, 100), (3, 100), (3, 101);
)sql";

int64_t id_of(InstElem *instance)
{
    const T_LONGLONG id = IE_GetId(instance);
    return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low);
}

T_LONGLONG split(int64_t id)
{
    return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
}

// The ids of a listing, sorted (empty for none); the list is deleted.
std::vector<int64_t> ids_of(ObjectList *list)
{
    std::vector<int64_t> ids;
    for (int32_t i = 0; list && i < list->count; ++i)
        ids.push_back(id_of(static_cast<InstElem *>(list->objects[i])));
    ObjectListDelete(list);
    std::sort(ids.begin(), ids.end());
    return ids;
}

class SqliteDriverInstances : public testing::Test {
protected:
    void SetUp() override
    {
        make_store(store, kTestModel);
        store_sql(store, kRows);
    }

    std::unique_ptr<Session> open(const std::string &more = "", const char *mode = "w")
    {
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), more}});
        auto session = std::make_unique<Session>(dir / "catalog.ini", "Store", odsqlite_driver_table());
        EXPECT_TRUE(session->connect_and_open(mode));
        return session;
    }

    bool put(Session &session, void *object, int32_t mode)
    {
        Held<Driver> driver{ENV_GetDriver(session.environment())};
        return DRV_PutObject(driver.get(), session.environment(), object, mode) != 0;
    }

    TempDir dir;
    fs::path store = dir / "store.db";
};

// ---- element loads ----------------------------------------------------------------

// One selection state and the ids it admits.
struct Admits {
    const char *what;
    std::function<bool(Session &, ApplElem *)> select;
    const char *element;
    std::vector<int64_t> ids;
};

Generic *integer(int64_t value)
{
    const T_LONGLONG id = split(value);
    return GEN_Create(DT_LONGLONG, &id, nullptr);
}

bool select_value(ApplElem *element, const char *attribute, int32_t condition, void *value)
{
    const bool ok = AE_SelectInstElem(element, attribute, condition, value);
    releaseRef(value);
    return ok;
}

const std::vector<Admits> &admits()
{
    static const std::vector<Admits> cases = {
        {"nothing set", [](Session &, ApplElem *) { return true; }, "Test", {1, 2, 3}},
        {"by id", [](Session &, ApplElem *e) { return AE_SelectInstElemById(e, split(2)) != 0; }, "Test", {2}},
        {"by name pattern",
         [](Session &, ApplElem *e) { return AE_SelectInstElemByName(e, "alp*") != 0; },
         "Test",
         {1, 3}},
        {"id greater than",
         [](Session &, ApplElem *e) { return select_value(e, "id", SELCOND_GT, integer(1)); },
         "Test",
         {2, 3}},
        {"id in set",
         [](Session &, ApplElem *e) {
             const T_LONGLONG ids[] = {split(1), split(3)};
             Sequence *set = SEQ_Create(DT_LONGLONG, 2, ids, nullptr, 0);
             return select_value(e, "id", SELCOND_INSET, set);
         },
         "Test",
         {1, 3}},
        {"double greater than",
         [](Session &, ApplElem *e) {
             const double weight = 2.0;
             return select_value(e, "weight", SELCOND_GT, GEN_Create(DT_DOUBLE, &weight, nullptr));
         },
         "Test",
         {2, 3}},
        {"null text",
         [](Session &, ApplElem *e) { return select_value(e, "code", SELCOND_IS_NULL, nullptr); },
         "Test",
         {2}},
        {"unknown attribute leaves all",
         [](Session &, ApplElem *e) { return select_value(e, "nosuch", SELCOND_EQ, integer(1)); },
         "Test",
         {1, 2, 3}},
    };
    return cases;
}

// Selections by a reference instance, which the driver filters.
const std::vector<Admits> &by_reference()
{
    static const std::vector<Admits> cases = {
        {"by reference to the parent",
         [](Session &session, ApplElem *e) {
             Held<InstElem> parent{AE_GetInstElemById(session.element("Test"), split(2))};
             return parent && AE_SelectInstElemByRef(e, parent.get());
         },
         "SubTest",
         {10, 11}},
        {"by reference to a child",
         [](Session &session, ApplElem *e) {
             Held<InstElem> child{AE_GetInstElemById(session.element("SubTest"), split(12))};
             return child && AE_SelectInstElemByRef(e, child.get());
         },
         "Test",
         {3}},
        {"by reference through a link table",
         [](Session &session, ApplElem *e) {
             Held<InstElem> tag{AE_GetInstElemById(session.element("Tag"), split(100))};
             return tag && AE_SelectInstElemByRef(e, tag.get());
         },
         "Test",
         {1, 3}},
    };
    return cases;
}

// Every selection state lists the same instances whether the driver
// filters (the default word) or leaves the filters to the kernel
// (DRIVER_SELECTION 1): the driver admits what the kernel's filters admit.
class SqliteDriverLoads : public SqliteDriverInstances, public testing::WithParamInterface<const char *> {};

TEST_P(SqliteDriverLoads, EverySelectionStateListsWhatItAdmits)
{
    for (const Admits &c : admits()) {
        SCOPED_TRACE(c.what);
        auto session = open(GetParam());
        ApplElem *element = session->element(c.element);
        ASSERT_NE(element, nullptr);
        ASSERT_TRUE(c.select(*session, element));
        EXPECT_EQ(ids_of(AE_ListInstElems(element)), c.ids);
    }
}

// The listing by a reference instance gives the related instances also
// when the kernel filters what the driver loads.  The kernel filters by the
// ids the reference attributes hold; the driver loads none for a relation
// kept in a link table, so such a relation is left to the driver.
TEST_P(SqliteDriverLoads, ReferenceInstancesListWhatIsRelated)
{
    for (const Admits &c : by_reference()) {
        SCOPED_TRACE(c.what);
        if (*GetParam() && std::string(c.what).find("link table") != std::string::npos)
            continue;
        auto session = open(GetParam());
        ApplElem *element = session->element(c.element);
        ASSERT_TRUE(c.select(*session, element));
        EXPECT_EQ(ids_of(AE_ListInstElems(element)), c.ids);
    }
}

// Listing everything pooled loads with the selection state cleared and
// gives the state back.
TEST_P(SqliteDriverLoads, ListingEverythingKeepsTheState)
{
    auto session = open(GetParam());
    ApplElem *test = session->element("Test");
    ASSERT_TRUE(AE_SelectInstElemById(test, split(2)));
    EXPECT_EQ(ids_of(AE_ListInstElems(test)), (std::vector<int64_t>{2}));
    EXPECT_EQ(ids_of(AE_ListAllInstElems(test)), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(ids_of(AE_ListInstElems(test)), (std::vector<int64_t>{2})) << "the select item is the caller's again";
}

TEST_F(SqliteDriverInstances, LoadsByReferenceInstancePoolWhatIsRelated)
{
    for (const Admits &c : by_reference()) {
        SCOPED_TRACE(c.what);
        auto session = open();
        ApplElem *element = session->element(c.element);
        ASSERT_TRUE(c.select(*session, element));
        ASSERT_TRUE(AE_LoadInstances(element, 0));
        Held<Collection> pool{AE_GetPool(element)};
        EXPECT_EQ(ids_of(COL_GetObjectList(pool.get(), 0, 0)), c.ids);
    }
}

INSTANTIATE_TEST_SUITE_P(Words, SqliteDriverLoads, testing::Values("", "DRIVER_SELECTION = 1\n"));

TEST_F(SqliteDriverInstances, DeclaresItsWordAndLoadsValuesOnce)
{
    auto session = open();
    EXPECT_EQ(ENV_GetDriverSelection(session->environment()), 0x28D4u);
    ApplElem *test = session->element("Test");
    Held<InstElem> beta{AE_GetInstElemById(test, split(2))};
    ASSERT_TRUE(beta);
    EXPECT_EQ(text(IE_GetName(beta.get())), "beta");
    EXPECT_TRUE(IE_IsStored(beta.get()));
    Held<InstAttr> weight{IE_GetInstAttrByPos(beta.get(), 4)};
    ASSERT_TRUE(weight);
    EXPECT_EQ(*static_cast<const double *>(IA_GetValue(weight.get())), 2.5);
    Held<InstAttr> code{IE_GetInstAttrByPos(beta.get(), 3)};
    EXPECT_EQ(IA_GetFlag(code.get()), 0) << "a NULL column leaves the value undefined";

    // The loaded pool answers the next listing; rows added behind the
    // driver's back show only after a reload.
    EXPECT_EQ(ids_of(AE_ListInstElems(test)), (std::vector<int64_t>{1, 2, 3}));
    store_sql(store, "INSERT INTO TEST (ID, name) VALUES (4, 'delta')");
    EXPECT_EQ(ids_of(AE_ListInstElems(test)), (std::vector<int64_t>{1, 2, 3}));
    ASSERT_TRUE(AE_ReLoadInstances(test, 0));
    EXPECT_EQ(ids_of(AE_ListInstElems(test)), (std::vector<int64_t>{1, 2, 3, 4}));
}

// A loaded column that reads as 0 or as an empty text is a value; only
// NULL leaves the attribute undefined.
TEST_F(SqliteDriverInstances, LoadTellsZerosAndEmptyTextsFromNull)
{
    auto session = open();
    ApplElem *test = session->element("Test");
    store_sql(store,
              "INSERT INTO TEST (ID, name, status, code, weight) VALUES (5, '', 0, '', 0.0), "
              "(6, NULL, NULL, NULL, NULL), (7, 'x', 3, 'C', 0.5)");
    ASSERT_TRUE(AE_ReLoadInstances(test, 0));
    struct Case {
        int64_t id;
        int32_t position;  // name 1, status 2, code 3, weight 4
        bool defined;
        std::string shown;  // the value as text, when defined
    };
    const Case cases[] = {
        {5, 1, true, ""},  {5, 2, true, "0"}, {5, 3, true, ""},  {5, 4, true, "0.000000"}, {6, 1, false, ""},
        {6, 2, false, ""}, {6, 3, false, ""}, {6, 4, false, ""}, {7, 2, true, "3"},        {7, 4, true, "0.500000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.position));
        Held<InstElem> instance{AE_GetInstElemById(test, split(c.id))};
        ASSERT_TRUE(instance);
        Held<InstAttr> attribute{IE_GetInstAttrByPos(instance.get(), c.position)};
        ASSERT_TRUE(attribute);
        EXPECT_EQ(IA_GetFlag(attribute.get()) != 0, c.defined);
        if (!c.defined)
            continue;
        const void *value = IA_GetValue(attribute.get());
        ASSERT_NE(value, nullptr);
        std::string shown;
        if (c.position == 2)
            shown = std::to_string(*static_cast<const int32_t *>(value));
        else if (c.position == 4)
            shown = std::to_string(*static_cast<const double *>(value));
        else
            shown = static_cast<const char *>(value);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(SqliteDriverInstances, SettingThatNamesOtherBitsIsRefused)
{
    for (const char *setting : {"DRIVER_SELECTION = 32\n", "DRIVER_SELECTION = many\n", "DRIVER_SELECTION = -1\n"}) {
        SCOPED_TRACE(setting);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), setting}});
        Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
        EXPECT_FALSE(session.connect_and_open("w"));
    }
    auto session = open("DRIVER_SELECTION = 0x801\n");
    EXPECT_EQ(ENV_GetDriverSelection(session->environment()), 0x801u);
    auto lists = open("DRIVER_SELECTION = 0x85\n");
    EXPECT_EQ(ENV_GetDriverSelection(lists->environment()), 0x85u);
}

TEST_F(SqliteDriverInstances, MissingObjectIsRefusedByGetAndPut)
{
    auto session = open();
    Held<Driver> driver{ENV_GetDriver(session->environment())};
    EXPECT_FALSE(DRV_GetObject(driver.get(), session->environment(), nullptr));
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
    EXPECT_FALSE(DRV_PutObject(driver.get(), session->environment(), nullptr, 2));
    EXPECT_EQ(last_report().code, AO_NO_OBJECT);
}

// Value lists: the driver fills the columns of the element's selection
// (0x80), or, declaring neither 0x80 nor 0x100, the kernel builds them from
// what the driver loads; the same names either way.
TEST_F(SqliteDriverInstances, ValueListsComeFromTheDriversLoad)
{
    for (const char *setting : {"", "DRIVER_SELECTION = 0x2804\n"}) {
        SCOPED_TRACE(setting);
        auto session = open(setting);
        ApplElem *test = session->element("Test");
        Held<Selection> selection{SEL_Create("names")};
        Held<ApplAttr> name = attribute_at(test, 1);
        ASSERT_TRUE(SEL_AppendSelectedAttr(selection.get(), name.get()));
        ASSERT_TRUE(AE_SetSelection(test, selection.get()));
        ASSERT_TRUE(AE_LoadAttrValueList(test)) << std::hex << last_report().code << " " << last_report().parameter;
        ASSERT_EQ(SEL_GetSelectAttrValueCount(selection.get()), 1);
        SelectAttrValue *column = SEL_GetSelectAttrValue(selection.get(), 0);
        ASSERT_NE(column, nullptr);
        std::vector<std::string> names;
        for (int32_t k = 0; k < SEQ_GetCount(column->values); ++k)
            names.push_back(text(static_cast<const char *>(SEQ_GetElement(column->values, k))));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"alpha", "alpine", "beta"}));
        AE_SetSelection(test, nullptr);
    }
}

// ---- single instances and next ids -------------------------------------------------

TEST_F(SqliteDriverInstances, SingleInstanceLoadsByMode)
{
    auto session = open();
    ApplElem *test = session->element("Test");
    Held<InstElem> instance{AE_CreateInstElem(test)};
    ASSERT_TRUE(IE_SetId(instance.get(), split(3)));
    ASSERT_TRUE(IE_SetLoadMode(instance.get(), IE_LOAD_ALL));
    ASSERT_TRUE(AE_LoadObject(test, instance.get()));
    EXPECT_EQ(text(IE_GetName(instance.get())), "alpine");

    for (InstElemLoadMode mode : {IE_LOAD_INITIAL_RIGHTS, IE_LOAD_INST_ATTRS}) {
        IE_SetLoadMode(instance.get(), mode);
        EXPECT_TRUE(AE_LoadObject(test, instance.get())) << mode;
    }
    IE_SetLoadMode(instance.get(), IE_LOAD_NM_TARGETS);
    EXPECT_FALSE(AE_LoadObject(test, instance.get()));

    Held<InstElem> missing{AE_CreateInstElem(test)};
    IE_SetId(missing.get(), split(99));
    IE_SetLoadMode(missing.get(), IE_LOAD_ALL);
    EXPECT_FALSE(AE_LoadObject(test, missing.get()));
    IE_SetLoadMode(instance.get(), IE_LOAD_ALL);
}

TEST_F(SqliteDriverInstances, NextIdsPassTheStoredOnesOnBothPaths)
{
    for (const char *setting : {"", "DRIVER_SELECTION = 1\n"}) {
        SCOPED_TRACE(setting);
        auto session = open(setting);
        ApplElem *test = session->element("Test");
        // A select item that hides the greatest id does not hide it from
        // the next id.
        ASSERT_TRUE(AE_SelectInstElemById(test, split(1)));
        Held<InstElem> first{AE_CreateInstElem(test)};
        Held<InstElem> second{AE_CreateInstElem(test)};
        ASSERT_TRUE(IE_LoadNextId(first.get()));
        ASSERT_TRUE(IE_LoadNextId(second.get()));
        EXPECT_EQ(id_of(first.get()), 4);
        EXPECT_EQ(id_of(second.get()), 5);
    }
}

// ---- puts -----------------------------------------------------------------------

// A new instance of Test with its id and name, not yet stored.
Held<InstElem> new_test(ApplElem *test, int64_t id, const char *name)
{
    Held<InstElem> instance{AE_CreateInstElem(test)};
    IE_SetId(instance.get(), split(id));
    IE_SetName(instance.get(), name);
    return instance;
}

TEST_F(SqliteDriverInstances, InsertUpdateAndDeleteReachTheStore)
{
    auto session = open();
    ApplElem *test = session->element("Test");
    Held<InstElem> gamma = new_test(test, 7, "gam'ma\"; DROP TABLE TEST; --");
    Held<InstAttr> weight{IE_GetInstAttrByPos(gamma.get(), 4)};
    const double w = 3.5;
    IA_SetValue(weight.get(), &w);
    ASSERT_TRUE(put(*session, gamma.get(), 2));
    EXPECT_EQ(store_rows(store, "SELECT ID, name, weight, code FROM TEST WHERE ID = 7"),
              (std::vector<std::string>{"7|gam'ma\"; DROP TABLE TEST; --|3.5|NULL"}));

    EXPECT_FALSE(put(*session, gamma.get(), 2)) << "a second insert of one id";
    IE_SetName(gamma.get(), "gamma");
    ASSERT_TRUE(put(*session, gamma.get(), 8));
    EXPECT_EQ(store_rows(store, "SELECT name FROM TEST WHERE ID = 7"), (std::vector<std::string>{"gamma"}));

    Held<InstElem> ghost = new_test(test, 70, "ghost");
    EXPECT_FALSE(put(*session, ghost.get(), 8)) << "an update of an instance that is not stored";
    EXPECT_EQ(last_report().code, AO_NOT_FOUND);

    Held<InstElem> third{AE_GetInstElemById(test, split(3))};
    ASSERT_TRUE(put(*session, third.get(), 1));
    EXPECT_EQ(store_rows(store, "SELECT count(*) FROM TEST WHERE ID = 3"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(store_rows(store, "SELECT IID2 FROM TEST_tags WHERE IID1 = 3"), (std::vector<std::string>{}));
}

// The driver keeps one insert and one update statement per element: each
// put stores its own instance's values, none left over from the row before
// (also after a put that failed), an undefined value as NULL.
TEST_F(SqliteDriverInstances, EachPutStoresItsOwnRow)
{
    struct Step {
        const char *what;
        int32_t mode;
        int64_t id;
        const char *name;
        const char *code;  // nullptr: undefined
        double weight;     // below 0: undefined
        bool stored;
        std::vector<std::string> rows;  // ID >= 20 afterwards
    };
    const Step steps[] = {
        {"full insert", 2, 20, "full", "C-20", 1.5, true, {"20|full|C-20|1.5"}},
        {"bare insert", 2, 21, "bare", nullptr, -1, true, {"20|full|C-20|1.5", "21|bare|NULL|NULL"}},
        {"failed insert", 2, 20, "dup", "X", 9, false, {"20|full|C-20|1.5", "21|bare|NULL|NULL"}},
        {"insert after the failure",
         2,
         22,
         "after",
         nullptr,
         2.25,
         true,
         {"20|full|C-20|1.5", "21|bare|NULL|NULL", "22|after|NULL|2.25"}},
        {"update to undefined",
         8,
         20,
         "renamed",
         nullptr,
         -1,
         true,
         {"20|renamed|NULL|NULL", "21|bare|NULL|NULL", "22|after|NULL|2.25"}},
        {"failed update",
         8,
         99,
         "ghost",
         "G",
         4,
         false,
         {"20|renamed|NULL|NULL", "21|bare|NULL|NULL", "22|after|NULL|2.25"}},
        {"update to values",
         8,
         21,
         "bare2",
         "C-21",
         0.25,
         true,
         {"20|renamed|NULL|NULL", "21|bare2|C-21|0.25", "22|after|NULL|2.25"}},
    };
    auto session = open();
    ApplElem *test = session->element("Test");
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        Held<InstElem> instance = new_test(test, step.id, step.name);
        if (step.code) {
            Held<InstAttr> code{IE_GetInstAttrByPos(instance.get(), 3)};
            ASSERT_TRUE(IA_SetValue(code.get(), step.code));
        }
        if (step.weight >= 0) {
            Held<InstAttr> weight{IE_GetInstAttrByPos(instance.get(), 4)};
            ASSERT_TRUE(IA_SetValue(weight.get(), &step.weight));
        }
        EXPECT_EQ(put(*session, instance.get(), step.mode), step.stored);
        EXPECT_EQ(store_rows(store, "SELECT ID, name, code, weight FROM TEST WHERE ID >= 20 ORDER BY ID"), step.rows);
    }
}

TEST_F(SqliteDriverInstances, PutsBetweenCommitMarksAreOneTransaction)
{
    auto session = open();
    ApplElem *test = session->element("Test");
    const auto stored = [&] { return store_rows(store, "SELECT ID, name FROM TEST ORDER BY ID"); };
    const std::vector<std::string> before = stored();
    Held<InstElem> env{AE_CreateInstElem(session->element("Env"))};

    // A failing put in the middle: nothing of the commit stays, and the
    // closing mark that never came leaves nothing open.
    Held<InstElem> a = new_test(test, 20, "a");
    Held<InstElem> ghost = new_test(test, 21, "ghost");
    Held<InstElem> first{AE_GetInstElemById(test, split(1))};
    ASSERT_TRUE(put(*session, a.get(), 0x202));
    ASSERT_TRUE(put(*session, first.get(), 0x201));
    EXPECT_FALSE(put(*session, ghost.get(), 0x208));
    EXPECT_EQ(stored(), before);
    // The failed commit refuses its later puts; its mark answers false and
    // ends it.
    EXPECT_FALSE(put(*session, a.get(), 0x202));
    EXPECT_FALSE(put(*session, env.get(), 0x100));
    EXPECT_EQ(stored(), before);

    // A whole commit: visible to others only after its closing mark.
    ASSERT_TRUE(put(*session, a.get(), 0x202));
    ASSERT_TRUE(put(*session, first.get(), 0x201));
    EXPECT_EQ(stored(), before) << "not yet committed";
    ASSERT_TRUE(put(*session, env.get(), 0x100));
    EXPECT_EQ(stored(), (std::vector<std::string>{"2|beta", "3|alpine", "20|a"}));

    // A commit left open when the environment closes is not kept.
    Held<InstElem> b = new_test(test, 22, "b");
    ASSERT_TRUE(put(*session, b.get(), 0x202));
    EXPECT_TRUE(session->close());
    EXPECT_EQ(stored(), (std::vector<std::string>{"2|beta", "3|alpine", "20|a"})) << "closed without its mark";
}

// New instances read the store's greatest id once for many, not once each:
// in a commit once for the commit (the store is held for it), outside one
// once for a run of new instances.  After a write of the connection ended
// it is read again, so that ids another writer stored meanwhile are
// passed; ids the connection inserts itself are passed without a read.
TEST_F(SqliteDriverInstances, NewInstancesReadTheGreatestStoredIdOncePerRun)
{
    using odsqlite::driver::greatest_id_reads;
    auto session = open();
    ApplElem *test = session->element("Test");
    Held<InstElem> env{AE_CreateInstElem(session->element("Env"))};
    std::vector<Held<InstElem>> made;
    const auto fresh = [&] {
        made.emplace_back(AE_NewInstElem(test, "new"));
        return made.back() ? id_of(made.back().get()) : 0;
    };
    constexpr int64_t kMany = 100;

    // A commit of new instances, each made and then put; an id the program
    // chose is put among them.
    const uint64_t before = greatest_id_reads();
    for (int64_t i = 0; i < kMany; ++i) {
        ASSERT_EQ(fresh(), 4 + i);
        ASSERT_TRUE(put(*session, made.back().get(), 0x202));
    }
    Held<InstElem> chosen = new_test(test, 500, "chosen");
    ASSERT_TRUE(put(*session, chosen.get(), 0x202));
    EXPECT_EQ(fresh(), 501);
    ASSERT_TRUE(put(*session, made.back().get(), 0x202));
    ASSERT_TRUE(put(*session, env.get(), 0x100));
    EXPECT_LE(greatest_id_reads() - before, 2u) << "one before the commit began, one in it";

    // Another writer's row after the commit: passed.  Then a run of new
    // instances without a put between them.
    store_sql(store, "INSERT INTO TEST (ID, name) VALUES (1000, 'other')");
    const uint64_t run = greatest_id_reads();
    for (int64_t i = 0; i < kMany; ++i)
        ASSERT_EQ(fresh(), 1001 + i);
    EXPECT_GE(greatest_id_reads() - run, 1u);
    EXPECT_LT(greatest_id_reads() - run, static_cast<uint64_t>(kMany / 4));

    // A put of its own ends a write: another writer's row stored after it
    // is passed.
    ASSERT_TRUE(put(*session, made.back().get(), 0x2));
    store_sql(store, "INSERT INTO TEST (ID, name) VALUES (2000, 'other')");
    EXPECT_EQ(fresh(), 2001);
}

// A thread's calls for one environment find its connection without the
// registry while no store opens or closes.  A close is seen at once, also
// while a call still holds the closed store (its connection is not found
// again), and so is the store opened again; calls for two environments in
// turn each find their own.
TEST_F(SqliteDriverInstances, CallsFindTheirConnectionWithoutTheRegistryUntilAStoreOpensOrCloses)
{
    using odsqlite::driver::find_connection;
    using odsqlite::driver::registry_lookups_made;
    auto session = open();
    Environment *environment = session->environment();
    const DriverTable *table = odsqlite_driver_table();
    Held<InstElem> beta{AE_CreateInstElem(session->element("Test"))};
    ASSERT_TRUE(IE_SetId(beta.get(), split(2)));
    ASSERT_TRUE(table->getObject(environment, beta.get())) << last_report().parameter;
    constexpr int kCalls = 50;
    const uint64_t before = registry_lookups_made();
    for (int i = 0; i < kCalls; ++i)
        ASSERT_TRUE(table->getObject(environment, beta.get())) << last_report().parameter;
    EXPECT_EQ(registry_lookups_made() - before, 0u);

    const std::shared_ptr<odsqlite::driver::Connection> running = find_connection(environment);
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(session->close());
    EXPECT_EQ(find_connection(environment), nullptr) << "the closed store is found through the last lookup";
    EXPECT_FALSE(table->getObject(environment, beta.get()));
    EXPECT_EQ(last_report().code, AO_ENV_NOT_OPEN);
    ASSERT_TRUE(session->open("w"));
    const std::shared_ptr<odsqlite::driver::Connection> reopened = find_connection(environment);
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, running);
    EXPECT_TRUE(table->getObject(environment, beta.get())) << last_report().parameter;

    const fs::path other_store = dir / "other.db";
    make_store(other_store, kTestModel);
    write_catalog(dir / "other.ini", {{"Other", other_store.string(), ""}});
    Session other(dir / "other.ini", "Other", table);
    ASSERT_TRUE(other.connect_and_open("w"));
    for (int i = 0; i < 3; ++i) {
        const std::shared_ptr<odsqlite::driver::Connection> mine = find_connection(environment);
        const std::shared_ptr<odsqlite::driver::Connection> theirs = find_connection(other.environment());
        ASSERT_TRUE(mine && theirs);
        EXPECT_EQ(mine->path, store.string());
        EXPECT_EQ(theirs->path, other_store.string());
    }
}

}  // namespace

}  // namespace driver_instances_test
