// Queries through ApplElemAccess_GetInstances on a store made by
// odsqlite-init: the rows a user group may read (whoever evaluates), how
// many come directly and how many through the rest iterators, conditions
// with operators and sub-queries, sort orders, related instances, and bad
// input with its messages.
#include <algorithm>
#include <functional>
#include <optional>

#include "access_fixture.h"
#include "internal/appl_elem_access.h"
#include "ivrel_asamc.h"
#include "ivrel_driver.h"
#include "ivrel_object.h"
#include "ivrel_selection.h"
#include "ivrel_sequence.h"
#include "ivrel_env_lookup.h"
#include "ivrel_selection_state.h"
#include "ivrel_user_group.h"

namespace get_instances_test {

namespace {

using namespace accesstest;

constexpr int32_t kUser = 2;
constexpr int32_t kTest = 5;
constexpr int32_t kStep = 6;
constexpr int32_t kVault = 7;

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

class GetInstances : public AccessStore {};

// The rows a group reads are the rows its listing admits, with the driver
// filling the columns in SQL (the default word, and 0x2894), with the
// kernel building them from the driver's listing (0x2814) and with the
// kernel evaluating (0x2810); a superuser reads every row, whoever
// evaluates.  Steps take their rights from their tests, the same way whoever
// fills the columns.
TEST_F(GetInstances, RowsAreThoseTheGroupMayRead)
{
    struct Case {
        const char *word;
        bool alice;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"", true, {"alpha", "beta", "gamma"}},
        {"DRIVER_SELECTION = 0x2894\n", true, {"alpha", "beta", "gamma"}},
        {"DRIVER_SELECTION = 0x2814\n", true, {"alpha", "beta", "gamma"}},
        {"DRIVER_SELECTION = 0x2810\n", true, {"alpha", "beta", "gamma"}},
        {"", false, {"alpha", "beta", "delta", "epsilon", "gamma"}},
        {"DRIVER_SELECTION = 0x2894\n", false, {"alpha", "beta", "delta", "epsilon", "gamma"}},
        {"DRIVER_SELECTION = 0x2814\n", false, {"alpha", "beta", "delta", "epsilon", "gamma"}},
        {"DRIVER_SELECTION = 0x2810\n", false, {"alpha", "beta", "delta", "epsilon", "gamma"}},
    };
    std::vector<std::vector<std::string>> steps;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.alice ? "alice " : "root ") + c.word);
        ApplElemAccess *access = open(c.alice, c.word);
        ASSERT_NE(access, nullptr);
        Query q;
        q.select(kTest, "name").select(kTest, "size");
        const auto columns = columns_of(ApplElemAccess_GetInstances(access, q.get(), 0));
        ASSERT_EQ(columns.size(), 2u) << last_report().parameter;
        EXPECT_EQ(sorted(column(columns, "name")->values), c.names);
        EXPECT_EQ(column(columns, "size")->values.size(), c.names.size());
        Query stepQuery;
        stepQuery.select(kStep, "name");
        const auto stepColumns = columns_of(ApplElemAccess_GetInstances(access, stepQuery.get(), 0));
        ASSERT_EQ(stepColumns.size(), 1u);
        if (c.alice)
            steps.push_back(sorted(stepColumns[0].values));
        else
            EXPECT_EQ(sorted(stepColumns[0].values), (std::vector<std::string>{"s1", "s2", "s3"}));
    }
    // s3's test is one the staff may not read.
    for (const auto &s : steps)
        EXPECT_EQ(s, (std::vector<std::string>{"s1", "s2"}));
}

// A superuser, and a session that ignores security, read every row of an
// element with lists per instance and of one that takes its rights from its
// fathers, whoever evaluates, also under a condition.
TEST_F(GetInstances, ASuperuserAndASessionWithoutSecurityReadEveryRow)
{
    const char *words[] = {"", "DRIVER_SELECTION = 0x2894\n", "DRIVER_SELECTION = 0x2814\n",
                           "DRIVER_SELECTION = 0x2810\n"};
    for (const char *word : words) {
        for (const bool alice : {false, true}) {
            SCOPED_TRACE(std::string(alice ? "alice ignoring security " : "root ") + word);
            ApplElemAccess *access = open(alice, std::string(word) + (alice ? "IGNORE_SECURITY = yes\n" : ""));
            ASSERT_NE(access, nullptr);
            Query q;
            q.select(kTest, "name");
            EXPECT_EQ(sorted(columns_of(ApplElemAccess_GetInstances(access, q.get(), 0)).at(0).values),
                      (std::vector<std::string>{"alpha", "beta", "delta", "epsilon", "gamma"}))
                << last_report().parameter;
            Query some;
            some.select(kTest, "name").where(kTest, "size", SEL_GT, 15);
            EXPECT_EQ(sorted(columns_of(ApplElemAccess_GetInstances(access, some.get(), 0)).at(0).values),
                      (std::vector<std::string>{"beta", "delta", "epsilon", "gamma"}))
                << last_report().parameter;
            Query steps;
            steps.select(kStep, "name");
            EXPECT_EQ(sorted(columns_of(ApplElemAccess_GetInstances(access, steps.get(), 0)).at(0).values),
                      (std::vector<std::string>{"s1", "s2", "s3"}))
                << last_report().parameter;
        }
    }
}

// how_many 0 and above the rows: everything directly; 2 of 5: two values
// and flags, three through the iterator with the column's name; below 0:
// the columns with their data types and no values.
TEST_F(GetInstances, HowManySplitsTheRowsBetweenResultAndIterators)
{
    ApplElemAccess *access = open(false);
    ASSERT_NE(access, nullptr);
    for (int32_t howMany : {0, 9, 2, -1}) {
        SCOPED_TRACE(howMany);
        Query q;
        q.select(kTest, "name").select(kTest, "size").select(kTest, "ratio").order(kTest, "size", true);
        const auto columns = columns_of(ApplElemAccess_GetInstances(access, q.get(), howMany));
        ASSERT_EQ(columns.size(), 3u) << last_report().parameter;
        const ResultColumn *size = column(columns, "size");
        const ResultColumn *name = column(columns, "name");
        ASSERT_TRUE(size && name);
        EXPECT_EQ(size->type, DT_LONG);
        EXPECT_EQ(name->type, DT_STRING);
        if (howMany == 2) {
            EXPECT_EQ(size->values, (std::vector<std::string>{"10", "20"}));
            EXPECT_EQ(size->rest, (std::vector<std::string>{"30", "40", "50"}));
            EXPECT_EQ(name->rest, (std::vector<std::string>{"gamma", "delta", "epsilon"}));
        } else if (howMany < 0) {
            EXPECT_TRUE(size->values.empty());
            EXPECT_FALSE(size->hasRest);
        } else {
            EXPECT_EQ(size->values, (std::vector<std::string>{"10", "20", "30", "40", "50"}));
            EXPECT_FALSE(size->hasRest);
        }
    }
}

// Conditions with operators, each case the names it gives, or the message
// it fails with.
TEST_F(GetInstances, ConditionsAndOperatorsSelectTheRows)
{
    ApplElemAccess *access = open(false);
    ASSERT_NE(access, nullptr);
    struct Case {
        const char *what;
        std::function<void(Query &)> build;
        std::vector<std::string> names;  // empty with a message: fails
        const char *message = nullptr;
    };
    const Case cases[] = {
        {"one condition", [](Query &q) { q.where(kTest, "size", SEL_GT, 25); }, {"delta", "epsilon", "gamma"}},
        {"two conditions join with AND",
         [](Query &q) { q.where(kTest, "size", SEL_GT, 15).where(kTest, "size", SEL_LT, 45); },
         {"beta", "delta", "gamma"}},
        {"OPEN OR CLOSE",
         [](Query &q) {
             q.where(kTest, "size", SEL_EQ, 10).where(kTest, "size", SEL_EQ, 50).op(SEL_OPEN).op(SEL_OR).op(SEL_CLOSE);
         },
         {"alpha", "epsilon"}},
        {"NOT", [](Query &q) { q.where(kTest, "size", SEL_LT, 30).op(SEL_NOT); }, {"delta", "epsilon", "gamma"}},
        {"AND AND is too long",
         [](Query &q) { q.where(kTest, "size", SEL_GT, 1).where(kTest, "size", SEL_GT, 2).op(SEL_AND).op(SEL_AND); },
         {},
         "operSeq to long"},
        {"NOT after CLOSE",
         [](Query &q) {
             q.where(kTest, "size", SEL_GT, 1).where(kTest, "size", SEL_GT, 2).op(SEL_OPEN).op(SEL_CLOSE).op(SEL_NOT);
         },
         {},
         "Error in operSeq, after CLOSE only AND or OR allowed near index 2"},
        {"unknown attribute",
         [](Query &q) { q.where(kTest, "nothing", SEL_EQ, 1); },
         {},
         "nothing as attribute in condition sequence"},
        {"a condition on the steps joins through their parent",
         [](Query &q) { q.where(kStep, "weight", SEL_GTE, 2); },
         {"delta", "gamma"}},
        {"a condition on the test and one on its steps",
         [](Query &q) { q.where(kTest, "size", SEL_LT, 35).where(kStep, "weight", SEL_GTE, 2); },
         {"gamma"}},
    };
    // Each with the values in the conditions' own members, and as older
    // programs give them, in the attributes' members alone.
    for (const Query::ValueIn in : {Query::ValueIn::condition, Query::ValueIn::attribute}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (in == Query::ValueIn::condition ? " (value)" : " (attr values)"));
            Query q;
            q.select(kTest, "name").values_in(in);
            c.build(q);
            ERR_Reset();
            ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, q.get(), 0);
            if (c.message) {
                EXPECT_EQ(result, nullptr);
                columns_of(result);
                EXPECT_EQ(last_report().code, AO_INVALID_REQUEST);
                EXPECT_EQ(last_report().parameter, c.message);
                continue;
            }
            const auto columns = columns_of(result);
            ASSERT_EQ(columns.size(), 1u) << last_report().parameter;
            EXPECT_EQ(sorted(columns[0].values), c.names);
        }
    }
}

// A condition compares with its own value; the value of its attribute's
// member counts only where the condition has none.  So also for a query
// that matches nothing, and whoever evaluates.
TEST_F(GetInstances, AConditionComparesWithItsOwnValue)
{
    const auto size = [](int32_t v) { return TS_Value_CreateComplete(DT_LONG, 1, &v, 15); };
    struct Case {
        const char *what;
        int32_t own, inAttribute;  // -1: none
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"its own value alone", 10, -1, {"alpha"}},
        {"its own value before the attribute's", 10, 50, {"alpha"}},
        {"the attribute's value where it has none", -1, 50, {"epsilon"}},
        {"no match with its own value", 1000, 50, {}},
    };
    for (const char *word : {"", "DRIVER_SELECTION = 0x2810\n"}) {
        ApplElemAccess *access = open(false, word);
        ASSERT_NE(access, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + word);
            Query q;
            q.select(kTest, "name")
                .where_values(kTest, "size", SEL_EQ, c.own < 0 ? nullptr : size(c.own),
                              c.inAttribute < 0 ? nullptr : size(c.inAttribute));
            ERR_Reset();
            const auto columns = columns_of(ApplElemAccess_GetInstances(access, q.get(), 0));
            ASSERT_EQ(columns.size(), 1u) << last_report().parameter;
            EXPECT_EQ(columns[0].values, c.names);
            if (c.names.empty()) {
                EXPECT_EQ(ERR_GetLast(), ERR_NO_LAST_CODE);  // no match: no report left
            }
        }
    }
}

// A query record that no selection can be built from is refused with the
// part it names before anything is selected: unknown operators and
// opcodes, operators without a condition to join, a related instance
// without its element or instance id.  The session answers the next query
// as before.
TEST_F(GetInstances, MalformedQueriesAreRefusedBeforeAnythingIsSelected)
{
    ApplElemAccess *access = open(false);
    ASSERT_NE(access, nullptr);
    struct Case {
        const char *what;
        std::function<void(Query &)> build;
        uint32_t code;
        const char *message;
    };
    const Case cases[] = {
        {"operators without a condition", [](Query &q) { q.op(SEL_OPEN).op(SEL_AND); }, AO_INVALID_REQUEST,
         "operSeq without a condition in condSeq"},
        {"an unknown operator without a condition", [](Query &q) { q.op(SEL_OPEN).op(99).op(SEL_AND); },
         AO_BAD_PARAMETER, "Unknown SelOperator 99 at operSeq[1]"},
        {"an unknown operator between conditions",
         [](Query &q) { q.where(kTest, "size", SEL_GT, 1).where(kTest, "size", SEL_GT, 2).op(-1); }, AO_BAD_PARAMETER,
         "Unknown SelOperator -1 at operSeq[0]"},
        {"an unknown operator after the last condition",
         [](Query &q) { q.where(kTest, "size", SEL_GT, 1).op(SEL_CLOSE).op(5); }, AO_BAD_PARAMETER,
         "Unknown SelOperator 5 at operSeq[1]"},
        {"an unknown opcode", [](Query &q) { q.where(kTest, "size", SEL_GT, 1).where(kTest, "size", 20, 2); },
         AO_BAD_PARAMETER, "Unsupported SelOpcode 20 at condSeq[1].oper"},
        {"a related instance without element id", [](Query &q) { q.related_ids(std::nullopt, 1); }, AO_BAD_PARAMETER,
         "No application element Id in relInst->aid"},
        {"a related instance without instance id", [](Query &q) { q.related_ids(kTest, std::nullopt); },
         AO_INVALID_REQUEST, "No reference instance element Id: 0 (aoq->relInst->iid->low)."},
        {"a related instance of no element without instance id", [](Query &q) { q.related_ids(0, std::nullopt); },
         AO_INVALID_REQUEST, "No reference instance element Id: 0 (aoq->relInst->iid->low)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Query q;
        q.select(kTest, "name");
        c.build(q);
        ERR_Reset();
        ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, q.get(), 0);
        EXPECT_EQ(result, nullptr);
        columns_of(result);
        EXPECT_EQ(last_report().code, c.code);
        EXPECT_EQ(last_report().parameter, c.message);
    }
    Query plain;
    plain.select(kTest, "name");
    const auto columns = columns_of(ApplElemAccess_GetInstances(access, plain.get(), 0));
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].values.size(), 5u);
}

// A query that matches nothing gives its columns without values and a clear
// error state.
TEST_F(GetInstances, NoMatchGivesTheColumnsWithoutValues)
{
    ApplElemAccess *access = open(false);
    ASSERT_NE(access, nullptr);
    Query q;
    q.select(kTest, "name").select(kTest, "size").where(kTest, "size", SEL_GT, 1000);
    const auto columns = columns_of(ApplElemAccess_GetInstances(access, q.get(), 0));
    ASSERT_EQ(columns.size(), 2u) << last_report().parameter;
    EXPECT_TRUE(columns[0].values.empty());
    EXPECT_EQ(column(columns, "size")->type, DT_LONG);
}

// Conditions whose own lists hold rows but whose combination holds none (an
// AND of disjoint lists, a NOT of every row, a join that finds nothing)
// match nothing, whoever evaluates: the columns come without values.  The
// queries run in one session after one that failed, as a group and as a
// superuser, so that what earlier calls reported decides nothing.
TEST_F(GetInstances, ACombinationThatHoldsNoRowIsNoMatch)
{
    const std::function<void(Query &)> builds[] = {
        [](Query &q) { q.where(kTest, "size", SEL_GT, 15).where(kTest, "size", SEL_LT, 12); },
        [](Query &q) { q.where(kTest, "size", SEL_LT, 1000).op(SEL_NOT); },
        [](Query &q) { q.where(kTest, "size", SEL_GT, 1).where(kStep, "weight", SEL_GT, 1000); },
    };
    for (const char *word : {"", "DRIVER_SELECTION = 0x2814\n", "DRIVER_SELECTION = 0x2810\n"}) {
        for (const bool alice : {true, false}) {
            SCOPED_TRACE(std::string(alice ? "alice " : "root ") + word);
            ApplElemAccess *access = open(alice, word);
            ASSERT_NE(access, nullptr);
            Query failing;
            failing.select(kTest, "name").related(kTest, 99);
            EXPECT_EQ(ApplElemAccess_GetInstances(access, failing.get(), 0), nullptr);
            for (size_t b = 0; b < std::size(builds); ++b) {
                Query q;
                q.select(kTest, "name").select(kTest, "size");
                builds[b](q);
                const auto columns = columns_of(ApplElemAccess_GetInstances(access, q.get(), 0));
                ASSERT_EQ(columns.size(), 2u) << b << ": " << last_report().parameter;
                EXPECT_TRUE(columns[0].values.empty()) << b;
            }
        }
    }
}

// Conditions and sort orders are asked of attributes like selected ones: an
// attribute the client may not read fails the query, so that the answer
// tells nothing of its values.
TEST_F(GetInstances, ConditionsAndOrdersOnUnreadableAttributesAreRefused)
{
    ApplElemAccess *root = open(false);
    ASSERT_NE(root, nullptr);
    // Without a group the password of a user stays out of conditions, sort
    // orders and columns.
    {
        Query q;
        q.select(kUser, "name").where(kUser, "password", SEL_EQ, "c87a8ca60f0891b79d192fa86f019916");
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstances(root, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    }
    {
        Query q;
        q.select(kUser, "name").order(kUser, "password", true);
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstances(root, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, AO_ACCESS_DENIED);
    }
    {
        Query q;
        q.select(kUser, "*");
        const auto columns = columns_of(ApplElemAccess_GetInstances(root, q.get(), 0));
        EXPECT_NE(column(columns, "name"), nullptr);
        EXPECT_EQ(column(columns, "password"), nullptr);
    }
}

// Under a group, an element the group may not read fails the query, and an
// instance restriction to a related instance the group may not read tells
// nothing either.
TEST_F(GetInstances, UnderAGroupHiddenElementsAndInstancesFail)
{
    ApplElemAccess *alice = open(true);
    ASSERT_NE(alice, nullptr);
    Query related;
    related.select(kStep, "name").related(kTest, 4);
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_GetInstances(alice, related.get(), 0), nullptr);
    // A query that fails leaves no group, selection or restriction on the
    // elements it named.
    ApplElem *steps = ENV_GetApplElemById(alice->environment, kStep);
    ASSERT_NE(steps, nullptr);
    UserGroup *left = AE_GetUserGroupObject(steps);
    void *selection = AE_GetSelection(steps);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(selection, nullptr);
    if (left)
        UG_Delete(left);
    if (selection)
        releaseRef(selection);
    releaseRef(steps);
    Query own;
    own.select(kStep, "name").related(kTest, 3);
    const auto columns = columns_of(ApplElemAccess_GetInstances(alice, own.get(), 0));
    ASSERT_EQ(columns.size(), 1u) << last_report().parameter;
    EXPECT_EQ(columns[0].values, (std::vector<std::string>{"s2"}));
}

TEST_F(GetInstances, BadInputGetsItsMessage)
{
    ApplElemAccess *access = open(false);
    ASSERT_NE(access, nullptr);
    ERR_Reset();
    EXPECT_EQ(ApplElemAccess_GetInstances(access, nullptr, 0), nullptr);
    EXPECT_EQ(last_report().code, AO_WRONG_ARGUMENTS);
    {
        Query q;
        q.select(kTest, "name").order(kTest, "nothing", true);
        EXPECT_EQ(ApplElemAccess_GetInstances(access, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().parameter, "Attribute nothing not available at element Test with Id 5\n");
    }
    {
        Query q;
        q.select(kTest, "name").related(kTest, 99);
        EXPECT_EQ(ApplElemAccess_GetInstances(access, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().parameter, "Wrong reference instance element Id: 99 (aoq->relInst->iid).");
    }
    {
        Query q;
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstances(access, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().parameter, "No application element in condSeq or anuSeq");
    }
    {
        // Only attributes the element lacks: the report names them and the
        // element.
        Query q;
        q.select(kTest, "nosuch").select(kTest, "other");
        EXPECT_EQ(ApplElemAccess_GetInstances(access, q.get(), 0), nullptr);
        EXPECT_EQ(last_report().code, AO_NO_VALUE);
        EXPECT_EQ(last_report().parameter, "No result column: element Test has no attribute nosuch, other");
    }
    // A bad query leaves no selection, restriction or group on the element:
    // a plain query next gives every row.
    Query plain;
    plain.select(kTest, "name");
    const auto columns = columns_of(ApplElemAccess_GetInstances(access, plain.get(), 0));
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].values.size(), 5u);
    (void)kVault;
}

// A store whose driver answers as odsqlite answers, except that the value
// lists it fills have their last column one value short.
struct ShortColumnDriver {
    static const DriverTable &real() { return *odsqlite_driver_table(); }
    static ivbool connect(Service *service) noexcept { return real().connect(service); }
    static ivbool open(Environment *environment, const char *mode) noexcept
    {
        return real().openEnvironment(environment, mode);
    }
    static ivbool get(Environment *environment, void *object) noexcept
    {
        if (!real().getObject(environment, object))
            return FALSE;
        if (getObjType(object) != OBJ_APPLELEM)
            return TRUE;
        auto *selection = static_cast<Selection *>(AE_GetSelection(static_cast<ApplElem *>(object)));
        const int32_t columns = selection ? SEL_GetSelectAttrValueCount(selection) : 0;
        if (columns > 1) {
            Sequence *last = SEL_GetSelectAttrValue(selection, columns - 1)->values;
            if (SEQ_GetCount(last) > 0)
                SEQ_UpdateCount(last, SEQ_GetCount(last) - 1);
            ++shortened;
        }
        releaseRef(selection);
        return TRUE;
    }
    static ivbool put(Environment *environment, void *object, int32_t mode) noexcept
    {
        return real().putObject(environment, object, mode);
    }
    static ivbool close(Environment *environment) noexcept { return real().closeEnvironment(environment); }
    static ivbool disconnect(Service *service) noexcept { return real().disconnect(service); }
    static inline int shortened = 0;
    static const DriverTable table;
};
const DriverTable ShortColumnDriver::table = {
    "odsqlite_short",           {nullptr, nullptr, nullptr, nullptr},
    ShortColumnDriver::connect, ShortColumnDriver::open,
    ShortColumnDriver::get,     ShortColumnDriver::put,
    ShortColumnDriver::close,   ShortColumnDriver::disconnect,
};

class GetInstancesFaults : public AccessStore {
protected:
    ApplElemAccess *open_short(bool alice)
    {
        const std::string lines = "DRIVER = odsqlite_short\n";
        AsamC *root = AC_Create(store_.catalog(lines).c_str());
        EXPECT_TRUE(root && AC_SetDriver(root, &ShortColumnDriver::table));
        roots_.push_back(root);
        return open(alice, lines);
    }
    void TearDown() override
    {
        // The sessions go before the root that lent them their driver.
        give_back();
        for (AsamC *root : roots_)
            AC_Delete(root);
        AccessStore::TearDown();
    }
    std::vector<AsamC *> roots_;
};

// A result column that holds fewer values than the first fails the query
// with a report that names it, as a group and as a superuser: no row is
// read past a column's end, none handed out without its other values.
TEST_F(GetInstancesFaults, AColumnWhoseCountDiffersFailsTheQuery)
{
    for (const bool alice : {true, false}) {
        SCOPED_TRACE(alice ? "alice" : "root");
        ApplElemAccess *access = open_short(alice);
        ASSERT_NE(access, nullptr);
        Query q;
        q.select(kTest, "name").select(kTest, "size");
        ShortColumnDriver::shortened = 0;
        ERR_Reset();
        EXPECT_EQ(ApplElemAccess_GetInstances(access, q.get(), 0), nullptr);
        EXPECT_GT(ShortColumnDriver::shortened, 0) << "the driver filled the columns";
        const auto report = last_report();
        EXPECT_EQ(report.code, AO_IMPLEMENTATION_PROBLEM);
        EXPECT_NE(report.parameter.find("Result column size holds"), std::string::npos) << report.parameter;
        // One column alone is its own count: the query works.
        Query one;
        one.select(kTest, "name");
        EXPECT_EQ(columns_of(ApplElemAccess_GetInstances(access, one.get(), 0)).size(), 1u) << last_report().parameter;
    }
}

// A store whose driver answers as odsqlite answers, except that, once
// armed, it fails the load of element Test's instances (with its report).
struct SilentLoadDriver {
    static const DriverTable &real() { return *odsqlite_driver_table(); }
    static ivbool connect(Service *service) noexcept { return real().connect(service); }
    static ivbool open(Environment *environment, const char *mode) noexcept
    {
        return real().openEnvironment(environment, mode);
    }
    static ivbool get(Environment *environment, void *object) noexcept
    {
        if (armed && getObjType(object) == OBJ_APPLELEM) {
            const char *name = AE_GetName(static_cast<ApplElem *>(object), TRUE);
            if (name && std::string(name) == "Test") {
                ++refused;
                ERR_Put(AO_SVCTABLE_ERROR, __FILE__, "test", __LINE__, "Rows of Test unreadable");
                return FALSE;
            }
        }
        return real().getObject(environment, object);
    }
    static ivbool put(Environment *environment, void *object, int32_t mode) noexcept
    {
        return real().putObject(environment, object, mode);
    }
    static ivbool close(Environment *environment) noexcept { return real().closeEnvironment(environment); }
    static ivbool disconnect(Service *service) noexcept { return real().disconnect(service); }
    static inline bool armed = false;
    static inline int refused = 0;
    static const DriverTable table;
};
const DriverTable SilentLoadDriver::table = {
    "odsqlite_silent",         {nullptr, nullptr, nullptr, nullptr},
    SilentLoadDriver::connect, SilentLoadDriver::open,
    SilentLoadDriver::get,     SilentLoadDriver::put,
    SilentLoadDriver::close,   SilentLoadDriver::disconnect,
};

// An evaluation whose load fails fails the query with the load's report,
// whoever evaluates and whatever an earlier call reported last ("no
// instance"): no empty result that would hide every row.
TEST_F(GetInstancesFaults, AFailedLoadFailsTheQuery)
{
    for (const char *word : {"DRIVER_SELECTION = 0x2810\n", "DRIVER_SELECTION = 0x2814\n"}) {
        SCOPED_TRACE(word);
        const std::string lines = std::string("DRIVER = odsqlite_silent\n") + word;
        AsamC *root = AC_Create(store_.catalog(lines).c_str());
        EXPECT_TRUE(root && AC_SetDriver(root, &SilentLoadDriver::table));
        roots_.push_back(root);
        ApplElemAccess *access = open(true, lines);
        ASSERT_NE(access, nullptr);
        Query q;
        q.select(kTest, "name").where(kTest, "size", SEL_GT, 15);
        SilentLoadDriver::armed = true;
        SilentLoadDriver::refused = 0;
        ERR_Put(AO_NO_INSTELEM, __FILE__, "test", __LINE__, "an earlier listing");
        ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, q.get(), 0);
        SilentLoadDriver::armed = false;
        EXPECT_GT(SilentLoadDriver::refused, 0);
        EXPECT_EQ(result, nullptr);
        columns_of(result);
        const auto report = last_report();
        EXPECT_EQ(report.code, AO_SVCTABLE_ERROR) << report.parameter;
        EXPECT_EQ(report.parameter, "Rows of Test unreadable");
    }
}

// A store whose driver answers as odsqlite answers and counts, for element
// Test, the loads of its result columns and the rows they hold.
struct CountingDriver {
    static const DriverTable &real() { return *odsqlite_driver_table(); }
    static ivbool connect(Service *service) noexcept { return real().connect(service); }
    static ivbool open(Environment *environment, const char *mode) noexcept
    {
        return real().openEnvironment(environment, mode);
    }
    static ivbool get(Environment *environment, void *object) noexcept
    {
        auto *element = getObjType(object) == OBJ_APPLELEM ? static_cast<ApplElem *>(object) : nullptr;
        const char *name = element ? AE_GetName(element, TRUE) : nullptr;
        auto *selection =
            name && std::string(name) == "Test" ? static_cast<Selection *>(AE_GetSelection(element)) : nullptr;
        const int32_t before = selection ? SEL_GetSelectAttrValueCount(selection) : 0;
        const ivbool got = real().getObject(environment, object);
        const int32_t after = selection ? SEL_GetSelectAttrValueCount(selection) : 0;
        if (after > before) {
            ++loads;
            rows += SEQ_GetCount(SEL_GetSelectAttrValue(selection, after - 1)->values);
        }
        releaseRef(selection);
        return got;
    }
    static ivbool put(Environment *environment, void *object, int32_t mode) noexcept
    {
        return real().putObject(environment, object, mode);
    }
    static ivbool close(Environment *environment) noexcept { return real().closeEnvironment(environment); }
    static ivbool disconnect(Service *service) noexcept { return real().disconnect(service); }
    static inline int loads = 0;
    static inline int64_t rows = 0;
    static const DriverTable table;
};
const DriverTable CountingDriver::table = {
    "odsqlite_counting",     {nullptr, nullptr, nullptr, nullptr},
    CountingDriver::connect, CountingDriver::open,
    CountingDriver::get,     CountingDriver::put,
    CountingDriver::close,   CountingDriver::disconnect,
};

class GetInstancesPages : public GetInstancesFaults {
protected:
    // 200 more tests (6 to 205), readable by the staff from 101 on, and 20
    // more steps of test 3.
    GetInstancesPages()
    {
        sql("WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 23) "
            "INSERT INTO STEP (ID, NAME, WEIGHT, PARENT) SELECT i, 'step' || i, i % 7, 3 FROM n");
        sql("WITH RECURSIVE n(i) AS (SELECT 6 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
            "INSERT INTO TEST (ID, NAME, SIZE, RATIO) SELECT i, 'test' || i, (i * 37) % 101, i / 4.0 FROM n");
        sql("WITH RECURSIVE n(i) AS (SELECT 101 UNION ALL SELECT i + 1 FROM n WHERE i < 205) "
            "INSERT INTO SVCACLI (AID, IID, USERGROUPID, RIGHTS) SELECT 5, i, 10, 1 FROM n");
    }
    ApplElemAccess *open_counting(bool alice, const std::string &word = {})
    {
        const std::string lines = "DRIVER = odsqlite_counting\n" + word;
        AsamC *root = AC_Create(store_.catalog(lines).c_str());
        EXPECT_TRUE(root && AC_SetDriver(root, &CountingDriver::table));
        roots_.push_back(root);
        return open(alice, lines);
    }
};

// A first page of 10 asks the store for 11 rows (the one more tells that a
// rest exists); the rest is fetched when a rest iterator is first read,
// once for every column, and the page with its rest are the rows and order
// of the whole answer.
TEST_F(GetInstancesPages, AFirstPageFetchesAPageAndTheRestWhenRead)
{
    ApplElemAccess *access = open_counting(false);
    ASSERT_NE(access, nullptr);
    Query q;
    q.select(kTest, "name").select(kTest, "size").order(kTest, "size", false);
    const auto all = columns_of(ApplElemAccess_GetInstances(access, q.get(), 0));
    ASSERT_EQ(all.size(), 2u) << last_report().parameter;
    ASSERT_EQ(all[0].values.size(), 205u);

    CountingDriver::loads = 0;
    CountingDriver::rows = 0;
    ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, q.get(), 10);
    ASSERT_NE(result, nullptr) << last_report().parameter;
    EXPECT_EQ(CountingDriver::loads, 1);
    EXPECT_EQ(CountingDriver::rows, 11);
    AttrResultSetSequence &columns = result->sequence[0].attrValues;
    ASSERT_EQ(columns.count, 2);
    ASSERT_TRUE(columns.sequence[0].rest && columns.sequence[1].rest);
    EXPECT_EQ(CountingDriver::loads, 1) << "nothing more read before a rest is";
    EXPECT_EQ(NameValueUnitIdIterator_GetCount(columns.sequence[1].rest), 195);
    EXPECT_EQ(CountingDriver::loads, 2);
    EXPECT_EQ(CountingDriver::rows, 11 + 205);
    const auto page = columns_of(result);  // reads the name column's rest too
    EXPECT_EQ(CountingDriver::loads, 2) << "one fetch for every column";
    ASSERT_EQ(page.size(), 2u);
    for (size_t c = 0; c < 2; ++c) {
        std::vector<std::string> whole = page[c].values;
        whole.insert(whole.end(), page[c].rest.begin(), page[c].rest.end());
        EXPECT_EQ(page[c].values.size(), 10u);
        EXPECT_EQ(whole, all[c].values) << all[c].name;
    }
    // A page that holds every row asks for one more and has no rest.
    CountingDriver::loads = 0;
    const auto whole = columns_of(ApplElemAccess_GetInstances(access, q.get(), 205));
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_FALSE(whole[0].hasRest);
    EXPECT_EQ(whole[1].values, all[1].values);
    EXPECT_EQ(CountingDriver::loads, 1);
}

// The rest of a page holds the rows of its own query, with its conditions,
// order, related instance and group, whatever other queries set on the
// element before it is read, whoever fills the columns; a rest read after
// the session's close is refused as every other call on the closed session.
TEST_F(GetInstancesPages, TheRestIsTheRowsOfItsQuery)
{
    struct Case {
        const char *word;
        bool alice;
        int32_t element;
        std::function<void(Query &)> make;
    };
    const Case cases[] = {
        {"", false, kTest,
         [](Query &q) { q.select(kTest, "name").select(kTest, "ratio").where(kTest, "size", SEL_GT, 40); }},
        {"", true, kTest, [](Query &q) { q.select(kTest, "name").select(kTest, "size").order(kTest, "name", false); }},
        {"DRIVER_SELECTION = 0x2894\n", true, kTest,
         [](Query &q) { q.select(kTest, "name").where(kTest, "size", SEL_LT, 60).order(kTest, "size", true); }},
        {"DRIVER_SELECTION = 0x2814\n", true, kTest,
         [](Query &q) { q.select(kTest, "name").select(kTest, "size").order(kTest, "size", true); }},
        {"", false, kStep, [](Query &q) { q.select(kStep, "name").related(kTest, 3); }},
    };
    for (const Case &c : cases) {
        for (const bool close : {false, true}) {
            SCOPED_TRACE(std::string(c.word) + (c.alice ? "alice" : "root") + std::to_string(c.element) +
                         (close ? " closed" : ""));
            ApplElemAccess *access = open_counting(c.alice, c.word);
            ASSERT_NE(access, nullptr);
            Query q;
            c.make(q);
            const auto all = columns_of(ApplElemAccess_GetInstances(access, q.get(), 0));
            ASSERT_FALSE(all.empty()) << last_report().parameter;
            const int32_t page = all[0].values.size() > 1 ? 2 : 0;
            ElemResultSetSequence *result = ApplElemAccess_GetInstances(access, q.get(), page);
            ASSERT_NE(result, nullptr) << last_report().parameter;
            // Another query on the element before the rest is read.
            Query other;
            other.select(c.element, "name").where(c.element, "name", SEL_EQ, "nothing");
            columns_of(ApplElemAccess_GetInstances(access, other.get(), 1));
            if (close) {
                const int32_t id = AoSession_GetSessionId(sessions_.back());
                ASSERT_TRUE(AoSession_Close(sessions_.back()));
                AttrResultSetSequence &columns = result->sequence[0].attrValues;
                for (int32_t k = 0; page > 0 && k < columns.count; ++k) {
                    ASSERT_NE(columns.sequence[k].rest, nullptr);
                    ERR_Reset();
                    EXPECT_EQ(NameValueUnitIdIterator_NextN(columns.sequence[k].rest, 1000), nullptr);
                    EXPECT_EQ(last_report().code, AO_SESSION_NOT_ACTIVE);
                    EXPECT_EQ(last_report().parameter, "Session " + std::to_string(id) + " is closed");
                    EXPECT_TRUE(NameValueUnitIdIterator_Delete(columns.sequence[k].rest));
                    columns.sequence[k].rest = nullptr;
                }
                columns_of(result);
                continue;
            }
            const auto paged = columns_of(result);
            ASSERT_EQ(paged.size(), all.size()) << last_report().parameter;
            for (size_t k = 0; k < all.size(); ++k) {
                std::vector<std::string> whole = paged[k].values;
                whole.insert(whole.end(), paged[k].rest.begin(), paged[k].rest.end());
                EXPECT_EQ(whole, all[k].values) << all[k].name << " " << last_report().parameter;
            }
        }
    }
}

}  // namespace

}  // namespace get_instances_test
