// Relations of single instances through the SQLite driver: successors and
// predecessors loaded from reference columns and link tables, one instance
// linked both ways, and the loads of one instance's contents by load mode.
#include <algorithm>

#include "driver_model_test.h"
#include "driver_test_support.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_inst_attr.h"
#include "ivrel_inst_attr_target.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection_state.h"

namespace driver_relations_test {

namespace {

using namespace sqdrvtest;

// Three tests, two subtests of test 2 and one of test 3, tags linked to
// tests.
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

std::string reported()
{
    const Report r = last_report();
    return std::to_string(r.code) + " " + r.parameter;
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

class SqliteDriverRelations : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        make_store(store, kTestModel);
        store_sql(store, kRows);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), GetParam()}});
        session = std::make_unique<Session>(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session->connect_and_open("w"));
    }

    Held<InstElem> instance(const char *element, int64_t id)
    {
        return Held<InstElem>{AE_GetInstElemById(session->element(element), split(id))};
    }

    TempDir dir;
    fs::path store = dir / "store.db";
    std::unique_ptr<Session> session;
};

// The children of a test are the subtests whose reference column names it;
// the father of a subtest is the test its own column names.  The tags that a
// link table pairs with a test are related by an information relation of
// many to many (INFO_REL), which neither listing records.  Whether the
// driver or the kernel filters the loads, the same instances are related.
TEST_P(SqliteDriverRelations, SuccessorsAndPredecessorsFromColumnsAndLinkTables)
{
    struct Case {
        const char *element;
        int64_t id;
        std::vector<int64_t> successors, predecessors;
    };
    const Case cases[] = {
        {"Test", 2, {10, 11}, {}}, {"Test", 3, {12}, {}}, {"Test", 1, {}, {}},
        {"SubTest", 12, {}, {3}},  {"Tag", 100, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.id));
        Held<InstElem> held = instance(c.element, c.id);
        ASSERT_TRUE(held) << reported();
        EXPECT_EQ(ids_of(IE_ListSuccessors(held.get())), c.successors) << reported();
        std::vector<int64_t> predecessors = ids_of(IE_ListPredecessors(held.get()));
        EXPECT_EQ(predecessors, c.predecessors) << reported();
        EXPECT_TRUE(IE_IsLinked(held.get()));
        EXPECT_EQ(AE_GetSelectRef(session->element("SubTest")), nullptr);
    }
}

// Linking a subtest resolves its father reference outward; linking a test
// relates the subtests that name it inward.
TEST_P(SqliteDriverRelations, LinkingOneInstance)
{
    Held<InstElem> subtest = instance("SubTest", 10);
    ASSERT_TRUE(subtest);
    EXPECT_TRUE(IE_LinkInstElem(subtest.get())) << reported();
    Held<InstElem> father{IE_GetPredecessor(subtest.get(), 0)};
    ASSERT_TRUE(father);
    EXPECT_EQ(id_of(father.get()), 2);

    Held<InstElem> test = instance("Test", 3);
    EXPECT_TRUE(IE_LinkInstElem(test.get())) << reported();
    Held<InstElem> child{IE_GetSuccessor(test.get(), 0)};
    ASSERT_TRUE(child);
    EXPECT_EQ(id_of(child.get()), 12);

    // The tags its link table pairs it with (its first sequence of ids) are
    // its attribute's targets, and the attribute keeps the ids the store
    // gave it.
    Held<InstAttr> tags;
    ObjectList *attributes = IE_ListAttributes(test.get());
    for (int32_t i = 0; attributes && i < attributes->count; ++i) {
        auto *attribute = static_cast<InstAttr *>(attributes->objects[i]);
        if (!tags && IA_GetDataType(attribute) == DS_LONGLONG) {
            increaseRef(attribute);
            tags = Held<InstAttr>{attribute};
        }
    }
    ObjectListDelete(attributes);
    ASSERT_TRUE(tags);
    ASSERT_EQ(IA_GetLength(tags.get()), 2);
    const auto *ids = static_cast<const T_LONGLONG *>(IA_GetValue(tags.get()));
    EXPECT_EQ(ids[0].low, 100u);
    EXPECT_EQ(ids[1].low, 101u);
    Held<InstElem> tag{IA_GetAvailableTargetInstElem(tags.get())};
    ASSERT_TRUE(tag) << reported();
    EXPECT_EQ(id_of(tag.get()), 100);
}

// The whole object is read again from its row; the next id of a new
// instance comes from the store; the values of a stored instance count as
// all loaded.
TEST_P(SqliteDriverRelations, LoadsOfOneInstance)
{
    Held<InstElem> test = instance("Test", 3);
    ASSERT_TRUE(test);
    Held<InstAttr> weight{IE_GetInstAttrByName(test.get(), "weight", 0)};
    const double changed = 9.5;
    ASSERT_TRUE(IA_SetValue(weight.get(), &changed));
    EXPECT_TRUE(IE_LoadObject(test.get())) << reported();
    EXPECT_EQ(*static_cast<const double *>(IA_GetValue(weight.get())), 7.25);
    EXPECT_TRUE(IE_LoadAllAttrs(test.get())) << reported();

    Held<InstElem> fresh{AE_CreateInstElem(session->element("Test"))};
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(IE_LoadNextId(fresh.get())) << reported();
    EXPECT_GT(id_of(fresh.get()), 3);
    EXPECT_EQ(IE_GetLoadMode(fresh.get()), IE_LOAD_ALL);
}

// A relation set in the kernel (a new subtest's father reference given its
// target) is stored with the instance and listed from the store by the next
// session.
TEST_P(SqliteDriverRelations, AStoredRelationIsListedAgain)
{
    {
        ApplElem *subtests = session->element("SubTest");
        Held<InstElem> made{AE_CreateInstElem(subtests)};
        ASSERT_TRUE(made);
        ASSERT_TRUE(IE_LoadNextId(made.get())) << reported();
        ASSERT_TRUE(IE_SetName(made.get(), "s13"));
        Held<InstElem> father = instance("Test", 1);
        Held<InstAttr> toFather{IE_GetAttrByRefToElemByBeId(made.get(), AE_GetBeId(session->element("Test")))};
        ASSERT_TRUE(toFather) << reported();
        ASSERT_TRUE(IA_SetTarget(toFather.get(), father.get())) << reported();
        Held<Driver> driver{ENV_GetDriver(session->environment())};
        ASSERT_TRUE(DRV_PutObject(driver.get(), session->environment(), made.get(), 2)) << reported();
        IA_SetTarget(toFather.get(), nullptr);
    }
    session.reset();
    session = std::make_unique<Session>(dir / "catalog.ini", "Store", odsqlite_driver_table());
    ASSERT_TRUE(session->connect_and_open("w"));
    Held<InstElem> father = instance("Test", 1);
    ASSERT_TRUE(father);
    EXPECT_EQ(ids_of(IE_ListSuccessors(father.get())), std::vector<int64_t>{13}) << reported();
}

INSTANTIATE_TEST_SUITE_P(Words, SqliteDriverRelations, testing::Values("", "DRIVER_SELECTION = 1\n"));

// An instance's reference attribute carries the name the model gives the
// reference: "<target>@<relation>", or with USE_UNIQUE_REFNAME = NO the
// relation name alone, whether or not the model's names were asked for
// first.  A lookup by the relation name that misses the joined name says
// which name the instance's attribute has.
TEST(SqliteDriverReferenceNames, InstanceAttributesAreNamedAsTheModelNamesItsReferences)
{
    struct Case {
        const char *setting;
        const char *father;   // the stored reference of SubTest
        const char *inverse;  // the inverse made when the model is read
    } const cases[] = {
        {"", "Test@parent_test", "Measurement@measurements"},
        {"USE_UNIQUE_REFNAME = NO\n", "parent_test", "measurements"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        TempDir dir;
        const fs::path store = dir / "store.db";
        make_store(store, kTestModel);
        store_sql(store, kRows);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), c.setting}});
        Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session.connect_and_open("r"));
        ApplElem *subtests = session.element("SubTest");
        // The instance first, the model's names afterwards.
        Held<InstElem> subtest{AE_GetInstElemById(subtests, split(10))};
        ASSERT_TRUE(subtest) << reported();
        std::vector<std::string> names;
        ObjectList *attributes = IE_ListAttributes(subtest.get());
        for (int32_t i = 0; attributes && i < attributes->count; ++i)
            names.push_back(text(IA_GetName(static_cast<InstAttr *>(attributes->objects[i]), 1)));
        ObjectListDelete(attributes);
        EXPECT_EQ(names, (std::vector<std::string>{"id", "name", c.father, c.inverse}));
        for (const char *name : {c.father, c.inverse}) {
            Held<ApplAttr> model{AE_GetApplAttrByName(subtests, name, 0)};
            EXPECT_TRUE(model) << name << ": " << reported();
            Held<InstAttr> attribute{IE_GetInstAttrByName(subtest.get(), name, 0)};
            EXPECT_TRUE(attribute) << name << ": " << reported();
        }
    }

    TempDir dir;
    const fs::path store = dir / "store.db";
    make_store(store, kTestModel);
    store_sql(store, kRows);
    write_catalog(dir / "catalog.ini", {{"Store", store.string(), ""}});
    Session session(dir / "catalog.ini", "Store", odsqlite_driver_table());
    ASSERT_TRUE(session.connect_and_open("r"));
    Held<InstElem> subtest{AE_GetInstElemById(session.element("SubTest"), split(10))};
    ASSERT_TRUE(subtest) << reported();
    struct Miss {
        const char *key;
        int32_t mode;
        std::string parameter;
    } const misses[] = {
        {"parent_test", 0, "; the attribute of its reference parent_test is named Test@parent_test"},
        {"PARENT_TEST", 1, "; the attribute of its reference PARENT_TEST is named Test@parent_test"},
        {"PARENT_TEST", 0, ""},
        {"no_such", 0, ""},
    };
    for (const Miss &m : misses) {
        SCOPED_TRACE(m.key);
        ERR_Reset();
        EXPECT_EQ(IE_GetInstAttrByName(subtest.get(), m.key, m.mode), nullptr);
        const Report report = last_report();
        EXPECT_EQ(report.code, AO_NOT_FOUND);
        EXPECT_EQ(report.parameter, std::string("Attribute with name ") + m.key +
                                        " at instance element with Id 10 of application element SubTest" + m.parameter);
    }
}

}  // namespace

}  // namespace driver_relations_test
