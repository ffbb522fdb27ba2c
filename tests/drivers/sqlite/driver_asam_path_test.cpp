// ASAM paths of instances through the SQLite driver: the path built for an
// instance finds it again from the environment and from its father, with
// names full of the characters a path escapes; the lookups' refusals; and
// the selection state of the elements they visit, left as it was.  Every
// case runs with the driver evaluating selections (the kernel's query
// select) and with words that declare less (the kernel's simple select,
// the filters left to the driver or to the kernel).
#include <fstream>
#include <iterator>

#include "driver_test_support.h"
#include "ivrel_asam_path.h"
#include "ivrel_env_instances.h"
#include "ivrel_error_codes.h"
#include "ivrel_generic.h"
#include "ivrel_inst_elem.h"
#include "ivrel_instance_loading.h"
#include "ivrel_instance_pool.h"
#include "ivrel_selection_state.h"
#include "ivrel_trace.h"
#include "ivrel_user_group.h"
#include "ivrel_value_compare.h"

namespace driver_asam_path_test {

namespace {

using namespace sqdrvtest;

// Element names with brackets, a semicolon, a slash and a backslash; the
// environment and the subtests carry versions, tests and measurements not.
constexpr const char *kModel = R"(
element Env base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  attribute version type string base version length 20

element Test[1] base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory

element Sub;Run/x\y base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  attribute version type string base version length 20
  reference parent_test to Test[1] base parent_test inverse children range 1 1 obligatory

element Meas base AoMeasurement id 7 table MEAS
  attribute id type longlong base id column ID
  attribute name type string base name length 50 obligatory
  reference test to Sub;Run/x\y base test inverse measurements range 1 1 obligatory
)";

// Test 4's name matches test 3's as a pattern; tests 5 and 6 share a name;
// subtests 10 and 11 share a name and differ in version, subtest 12 has
// that name under another test and no version, subtests 13 and 14 share
// name and version; measurements 100 and 101 share a name under two
// fathers, 103 is under subtest 14 alone, 104 and 105 share a name under
// subtests 13 and 14.
constexpr const char *kRows = R"sql(
INSERT INTO ENVIRONMENT (ID, name, version) VALUES (1, 'env/[x]', '2;0');
INSERT INTO TEST (ID, name) VALUES
  (1, 'plain'), (2, 'a/b[c]d;e\f''g'), (3, 'star*?'), (4, 'starXY'), (5, 'twin'), (6, 'twin'),
  (7, 'back\'), (8, '/[');
INSERT INTO SUBTEST (ID, name, version, parent_test) VALUES
  (10, 's[1]/x;y', 'v;1\]', 2), (11, 's[1]/x;y', 'v2', 2), (12, 's[1]/x;y', NULL, 3),
  (13, 'dup', 'v', 1), (14, 'dup', 'v', 1), (15, '\\', '', 7);
INSERT INTO MEAS (ID, name, test) VALUES
  (100, 'm\]', 10), (101, 'm\]', 11), (102, ';', 15), (103, 'only', 14), (104, 'both', 13), (105, 'both', 14);
)sql";

constexpr const char *kTest = "Test[1]";
constexpr const char *kSub = "Sub;Run/x\\y";

int64_t id_of(InstElem *instance)
{
    const T_LONGLONG id = IE_GetId(instance);
    return static_cast<int64_t>((static_cast<uint64_t>(id.high) << 32) | id.low);
}

T_LONGLONG split(int64_t id)
{
    return T_LONGLONG{static_cast<uint32_t>(id), static_cast<uint32_t>(static_cast<uint64_t>(id) >> 32)};
}

std::string path_of(InstElem *instance) { return taken(IE_GetAsamPath(instance)); }

// The events reported while it lives, echoed into a trace file of its own.
class Events {
public:
    explicit Events(const fs::path &file) : file_(file), level_(GetDebugLevel())
    {
        IVREL_Debug_Open(file.c_str());
        SetDebugLevel(10);
        ERR_SetLogErrors(3);
    }
    ~Events()
    {
        ERR_SetLogErrors(0);
        SetDebugLevel(level_);
        IVREL_Debug_Close();
    }
    Events(const Events &) = delete;
    Events &operator=(const Events &) = delete;

    bool has(const std::string &needle) const
    {
        IVREL_Debug_Flush();
        std::ifstream in(file_);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(needle) != std::string::npos;
    }

private:
    fs::path file_;
    int32_t level_;
};

struct Word {
    const char *setting;
    bool query;  // the driver evaluates selections: the kernel's query select
};

class SqliteAsamPaths : public testing::TestWithParam<Word> {
protected:
    void SetUp() override
    {
        make_store(store, kModel);
        store_sql(store, kRows);
        write_catalog(dir / "catalog.ini", {{"Store", store.string(), GetParam().setting}});
        session = std::make_unique<Session>(dir / "catalog.ini", "Store", odsqlite_driver_table());
        ASSERT_TRUE(session->connect_and_open("r"));
        environment = session->environment();
        ASSERT_NE(environment, nullptr);
    }

    Held<InstElem> instance(const char *element, int64_t id)
    {
        Held<InstElem> held{AE_GetInstElemById(session->element(element), split(id))};
        EXPECT_TRUE(held) << element << " " << id;
        return held;
    }

    TempDir dir;
    fs::path store = dir / "store.db";
    std::unique_ptr<Session> session;
    Environment *environment = nullptr;
};

// Every instance's path carries a backslash before each character the
// format uses, and only there; the path finds the instance again from the
// environment, and its last segment finds it from its father.
TEST_P(SqliteAsamPaths, BuiltPathsFindTheirInstancesAgain)
{
    const std::string env = "/[Env]env\\/\\[x\\];2\\;0";
    const std::string test2 = env + "/[Test\\[1\\]]a\\/b\\[c\\]d\\;e\\\\f'g";
    const std::string sub10 = test2 + "/[Sub\\;Run\\/x\\\\y]s\\[1\\]\\/x\\;y;v\\;1\\\\\\]";
    const struct {
        const char *element;
        int64_t id;
        std::string path;  // empty: not written out
    } cases[] = {
        {"Env", 1, env},
        {kTest, 1, env + "/[Test\\[1\\]]plain"},
        {kTest, 2, test2},
        {kTest, 3, env + "/[Test\\[1\\]]star*?"},
        {kTest, 4, ""},
        {kTest, 7, env + "/[Test\\[1\\]]back\\\\"},
        {kTest, 8, env + "/[Test\\[1\\]]\\/\\["},
        {kSub, 10, sub10},
        {kSub, 11, test2 + "/[Sub\\;Run\\/x\\\\y]s\\[1\\]\\/x\\;y;v2"},
        {kSub, 12, env + "/[Test\\[1\\]]star*?/[Sub\\;Run\\/x\\\\y]s\\[1\\]\\/x\\;y;"},
        {kSub, 15, env + "/[Test\\[1\\]]back\\\\/[Sub\\;Run\\/x\\\\y]\\\\\\\\;"},
        {"Meas", 100, sub10 + "/[Meas]m\\\\\\]"},
        {"Meas", 101, ""},
        {"Meas", 102, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.element) + " " + std::to_string(c.id));
        Held<InstElem> held = instance(c.element, c.id);
        ASSERT_TRUE(held);
        const std::string path = path_of(held.get());
        if (!c.path.empty()) {
            EXPECT_EQ(path, c.path);
        }

        Held<InstElem> found{ENV_GetInstElemByAsamPath(environment, path.c_str())};
        EXPECT_EQ(found.get(), held.get()) << path << ": " << last_report().parameter;

        Held<InstElem> father{IE_GetFather(held.get())};
        if (father) {
            const std::string own = path.substr(path_of(father.get()).size());
            Held<InstElem> relative{IE_GetInstElemByAsamPath(father.get(), own.c_str())};
            EXPECT_EQ(relative.get(), held.get()) << own << ": " << last_report().parameter;
        }
    }
}

// A path of more segments than the environment lookup takes itself is
// resolved from the instance of its third segment down, and a relative path
// of several segments from its start (traced above level 9); several
// candidates for a segment are resolved on from each.
TEST_P(SqliteAsamPaths, LongerPathsResolveSegmentBySegment)
{
    Held<InstElem> measurement = instance("Meas", 101);
    Held<InstElem> test = instance(kTest, 2);
    ASSERT_TRUE(measurement && test);
    const std::string path = path_of(measurement.get());
    Held<InstElem> found{ENV_GetInstElemByAsamPath(environment, path.c_str())};
    EXPECT_EQ(found.get(), measurement.get()) << last_report().parameter;

    const std::string below = path.substr(path_of(test.get()).size());
    {
        Events events(dir / "trace.txt");
        Held<InstElem> relative{IE_GetInstElemByAsamPath(test.get(), below.c_str())};
        EXPECT_EQ(relative.get(), measurement.get()) << below << ": " << last_report().parameter;
        EXPECT_TRUE(events.has("IE_GetInstanceByAsamPath for a/b[c]d;e\\f'g of Test[1] with asamPath " + below + "\n"));
        EXPECT_TRUE(events.has(GetParam().query ? "IE_GetInstanceByAsamPath use query select\n"
                                                : "IE_GetInstanceByAsamPath use simple select\n"));
    }

    // Two subtests of one name and version under test 1: the query select
    // takes both and goes on from each (the simple select wants one
    // instance of that version and finds none).
    Held<InstElem> test1 = instance(kTest, 1);
    Held<InstElem> only = instance("Meas", 103);
    ASSERT_TRUE(test1 && only);
    const std::string twins = "/[Sub\\;Run\\/x\\\\y]dup;v";
    ERR_Reset();
    Held<InstElem> one{IE_GetInstElemByAsamPath(test1.get(), (twins + "/[Meas]only").c_str())};
    EXPECT_EQ(one.get(), GetParam().query ? only.get() : nullptr) << last_report().parameter;
    {
        Events events(dir / "twins.txt");
        ERR_Reset();
        Held<InstElem> both{IE_GetInstElemByAsamPath(test1.get(), (twins + "/[Meas]both").c_str())};
        EXPECT_FALSE(both);
        const Report r = last_report();
        if (GetParam().query) {
            EXPECT_EQ(r.code, AO_NO_UNIQUE_ASAMPATH);
            EXPECT_EQ(r.parameter, twins + "/[Meas]both");
        } else {
            EXPECT_EQ(r.code, AO_NOT_FOUND);
            EXPECT_TRUE(events.has("more then one instance found."));
        }
        Held<InstElem> unsure{IE_GetInstElemByAsamPath(test1.get(), twins.c_str())};
        EXPECT_FALSE(unsure);
        if (GetParam().query) {
            EXPECT_TRUE(events.has("IE_GetInstanceByAsamPath found not unique with object "));
        }
    }
}

// The lookups that find no single instance, each with its report.
TEST_P(SqliteAsamPaths, LookupsThatFindNoSingleInstance)
{
    const bool query = GetParam().query;
    Held<InstElem> test1 = instance(kTest, 1);
    Held<InstElem> test2 = instance(kTest, 2);
    Held<InstElem> sub10 = instance(kSub, 10);
    ASSERT_TRUE(test1 && test2 && sub10);
    const std::string env = "/[Env]env\\/\\[x\\];2\\;0";
    const std::string sub = "/[Sub\\;Run\\/x\\\\y]";
    struct Case {
        const char *what;
        InstElem *start;  // nullptr: from the environment
        std::string path;
        uint32_t code;
        std::string parameter;
        std::string earlier;  // a report before the last one; empty: none looked for
    };
    const Case cases[] = {
        {"two tests of one name", nullptr, env + "/[Test\\[1\\]]twin", AO_NO_UNIQUE_ASAMPATH, "2 instance found.", ""},
        {"two subtests of one name and version", nullptr, env + "/[Test\\[1\\]]plain" + sub + "dup;v",
         AO_INVALID_ASAM_PATH, env + "/[Test\\[1\\]]plain" + sub + "dup;v", "more then one instance found."},
        {"a version on an element without version attribute", nullptr, env + "/[Test\\[1\\]]plain;1",
         AO_BASE_ATTRIBUTE_REQUIRED, "version at element Test[1]", ""},
        // A lookup that finds nothing is told so, not left at the empty
        // listing's note or the information on the environment.
        {"no such test, last", nullptr, env + "/[Test\\[1\\]]none", AO_INVALID_ASAM_PATH, env + "/[Test\\[1\\]]none",
         ""},
        {"no such test in another environment", nullptr, "/[Test\\[1\\]]none", AO_INVALID_ASAM_PATH,
         "/[Test\\[1\\]]none", "Differ environment names <Test[1]\\none>"},
        {"no such test", nullptr, env + "/[Test\\[1\\]]none" + sub + "x;", AO_INVALID_ASAM_PATH,
         env + "/[Test\\[1\\]]none" + sub + "x;", ""},
        {"a subtest under another test", nullptr, env + "/[Test\\[1\\]]plain" + sub + "s\\[1\\]\\/x\\;y;v2",
         AO_INVALID_ASAM_PATH, env + "/[Test\\[1\\]]plain" + sub + "s\\[1\\]\\/x\\;y;v2", ""},
        {"no element name", nullptr, "/Env]x", AO_INVALID_ASAM_PATH, "/Env]x", ""},
        // Both candidates under the query select; none under the simple
        // select, which wants one instance of that version.
        {"relative: two subtests of one name and version", test1.get(), sub + "dup;v",
         query ? AO_NO_UNIQUE_ASAMPATH : AO_NOT_FOUND,
         query ? sub + "dup;v" : "Application element: Sub;Run/x\\y Instance dup",
         query ? "" : "more then one instance found."},
        {"relative: no such element", test1.get(), "/[Nothing]x", AO_NOT_FOUND, "Application element: Nothing", ""},
        {"relative: the pattern of a name", test2.get(), sub + "s*;v2", AO_NOT_FOUND,
         "Application element: Sub;Run/x\\y Instance s*", ""},
        {"relative: not related to the start", test1.get(), sub + "s\\[1\\]\\/x\\;y;v2", AO_NOT_FOUND,
         "Application element: Sub;Run/x\\y Instance s[1]/x;y", ""},
        {"relative: a version on an element without version attribute", sub10.get(), "/[Meas]m\\\\\\];1", AO_NOT_FOUND,
         "Application element: Meas Instance m\\]",
         query ? "No version in storage available but in the asam path at application element Meas and instance "
                 "m\\]"
               : "version at element Meas"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Events events(dir / (std::string("events") + std::to_string(&c - cases) + ".txt"));
        ERR_Reset();
        Held<InstElem> found{c.start ? IE_GetInstElemByAsamPath(c.start, c.path.c_str())
                                     : ENV_GetInstElemByAsamPath(environment, c.path.c_str())};
        EXPECT_FALSE(found) << id_of(found.get());
        const Report r = last_report();
        EXPECT_EQ(r.code, c.code) << std::hex << r.code << " " << r.parameter;
        EXPECT_EQ(r.parameter, c.parameter);
        if (!c.earlier.empty()) {
            EXPECT_TRUE(events.has(c.earlier));
        }
    }
}

// A segment's instances are looked for among those related to the start
// instance alone, whether the element's pool holds none of its instances
// yet (the driver loads them) or all of them (the kernel lists the pool):
// the two subtests "dup" of test 1 are no candidates from test 2.
TEST_P(SqliteAsamPaths, OnlyInstancesRelatedToTheStartAreCandidates)
{
    const bool query = GetParam().query;
    Held<InstElem> test1 = instance(kTest, 1);
    Held<InstElem> test2 = instance(kTest, 2);
    Held<InstElem> only = instance("Meas", 103);
    ASSERT_TRUE(test1 && test2 && only);
    ApplElem *subtests = session->element(kSub);
    const std::string twins = "/[Sub\\;Run\\/x\\\\y]dup;v";
    const struct {
        const char *what;
        InstElem *start;
        std::string path;
        InstElem *expected;
        uint32_t code;  // the last report when nothing is found
    } cases[] = {
        {"two candidates, resolved on from each", test1.get(), twins + "/[Meas]only", query ? only.get() : nullptr,
         AO_NOT_FOUND},
        {"two candidates", test1.get(), twins, nullptr, query ? AO_NO_UNIQUE_ASAMPATH : AO_NOT_FOUND},
        {"under another test", test2.get(), twins, nullptr, AO_NOT_FOUND},
        {"under another test, resolved on", test2.get(), twins + "/[Meas]only", nullptr, AO_NOT_FOUND},
    };
    for (const bool pooled : {false, true}) {
        ASSERT_TRUE(AE_ReLoadInstances(subtests, FALSE));
        if (pooled) {
            ObjectList *all = AE_ListAllInstElems(subtests);
            ASSERT_EQ(ObjectListGetCount(all), 6);
            ObjectListDelete(all);
        }
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (pooled ? ", every subtest pooled" : ", no subtest pooled"));
            ERR_Reset();
            Held<InstElem> found{IE_GetInstElemByAsamPath(c.start, c.path.c_str())};
            EXPECT_EQ(found.get(), c.expected) << id_of(found.get()) << " " << last_report().parameter;
            if (!c.expected) {
                EXPECT_EQ(last_report().code, c.code)
                    << std::hex << last_report().code << " " << last_report().parameter;
            }
        }
    }
}

// A first segment that names another environment is reported as
// information; the path is resolved on.  A first segment that names an
// instance of another element gives that instance.
TEST_P(SqliteAsamPaths, AnotherEnvironmentNameIsInformationOnly)
{
    Held<InstElem> test = instance(kTest, 1);
    Held<InstElem> sub = instance(kSub, 11);
    ASSERT_TRUE(test && sub);
    const struct {
        std::string path;
        InstElem *expected;
        std::string information;
    } cases[] = {
        {"/[Other]e/[Test\\[1\\]]plain", test.get(), "Differ environment names <Other\\e> and <Env\\env/[x]>"},
        {"/[Env]other;2\\;0/[Sub\\;Run\\/x\\\\y]s\\[1\\]\\/x\\;y;v2", sub.get(),
         "Differ environment names <Env\\other> and <Env\\env/[x]>"},
        {"/[Test\\[1\\]]plain", test.get(), "Differ environment names <Test[1]\\plain> and <Env\\env/[x]>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Events events(dir / "events.txt");
        Held<InstElem> found{ENV_GetInstElemByAsamPath(environment, c.path.c_str())};
        EXPECT_EQ(found.get(), c.expected) << last_report().parameter;
        EXPECT_TRUE(events.has(c.information));
    }
    // Another version of the environment instance is another environment;
    // a missing version on either side is not.
    Held<InstElem> top{ENV_GetInstElem(environment)};
    ASSERT_TRUE(top);
    EXPECT_EQ(id_of(top.get()), 1);
    for (const char *path : {"/[Env]env\\/\\[x\\]", "/[Env]env\\/\\[x\\];2\\;0"}) {
        Held<InstElem> found{ENV_GetInstElemByAsamPath(environment, path)};
        EXPECT_EQ(found.get(), top.get()) << path;
    }
    ERR_Reset();
    Held<InstElem> other{ENV_GetInstElemByAsamPath(environment, "/[Env]env\\/\\[x\\];3")};
    EXPECT_EQ(other.get(), top.get());
    EXPECT_EQ(ERR_GetLast(), AO_DIFFERENT_ENV_NAMES);
}

// A store without environment instance: AO_NO_ENVIRONMENT, and the first
// segment is looked up as element and instance name, the father of the
// second (none when it is not there).
TEST_P(SqliteAsamPaths, WithoutEnvironmentInstanceTheFirstSegmentIsLookedUp)
{
    session.reset();
    store_sql(store, "DELETE FROM ENVIRONMENT;");
    session = std::make_unique<Session>(dir / "catalog.ini", "Store", odsqlite_driver_table());
    ASSERT_TRUE(session->connect_and_open("r"));
    environment = session->environment();
    ERR_Reset();
    EXPECT_EQ(ENV_GetInstElem(environment), nullptr);
    EXPECT_TRUE(ERR_isOccured());

    Held<InstElem> test = instance(kTest, 2);
    Held<InstElem> sub = instance(kSub, 11);
    ASSERT_TRUE(test && sub);
    const std::string testSegment = "/[Test\\[1\\]]a\\/b\\[c\\]d\\;e\\\\f'g";
    const std::string subSegment = "/[Sub\\;Run\\/x\\\\y]s\\[1\\]\\/x\\;y;v2";
    const struct {
        std::string path;
        InstElem *expected;
    } cases[] = {
        {testSegment, test.get()},
        {testSegment + subSegment, sub.get()},
        // No such instance: no father, the next segment among all.
        {"/[Env]gone" + testSegment, test.get()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        Events events(dir / "events.txt");
        Held<InstElem> found{ENV_GetInstElemByAsamPath(environment, c.path.c_str())};
        EXPECT_EQ(found.get(), c.expected) << last_report().parameter;
        EXPECT_TRUE(events.has("AO_NO_ENVIRONMENT"));
    }
}

// The lookups leave every element's select item, selection, reference
// instance and user group as they found them, also after a failed lookup.
TEST_P(SqliteAsamPaths, SelectionStateAndUserGroupComeBack)
{
    Held<InstElem> test2 = instance(kTest, 2);
    Held<InstElem> test3 = instance(kTest, 3);
    Held<InstElem> measurement = instance("Meas", 100);
    ASSERT_TRUE(test2 && test3 && measurement);
    const std::string path = path_of(measurement.get());
    ApplElem *subtests = session->element(kSub);
    ApplElem *tests = session->element(kTest);
    ApplElem *measurements = session->element("Meas");
    Held<UserGroup> group{UG_Create(1)};
    ASSERT_TRUE(UG_Add(group.get(), 7, 0));
    Held<Generic> value{GEN_Create(DT_STRING, "keep*", nullptr)};
    for (ApplElem *element : {subtests, tests, measurements}) {
        ASSERT_TRUE(AE_SelectInstElem(element, "name", SELCOND_LIKE, value.get()));
        ASSERT_TRUE(AE_SetUserGroupObject(element, group.get()));
    }
    ASSERT_TRUE(AE_SelectInstElemByRef(subtests, test3.get()));

    const std::string relative = path.substr(path_of(test2.get()).size());
    // The element's state does not narrow the lookups.
    const struct {
        InstElem *start;
        std::string text;
        InstElem *expected;
    } lookups[] = {
        {nullptr, path, measurement.get()},
        {test2.get(), relative, measurement.get()},
        {test2.get(), "/[Sub\\;Run\\/x\\\\y]none;v2/[Meas]m\\\\\\]", nullptr},
        {nullptr, "/[Env]env\\/\\[x\\];2\\;0/[Test\\[1\\]]twin", nullptr},
    };
    for (const auto &[start, text, expected] : lookups) {
        SCOPED_TRACE(text);
        Held<InstElem> found{start ? IE_GetInstElemByAsamPath(start, text.c_str())
                                   : ENV_GetInstElemByAsamPath(environment, text.c_str())};
        EXPECT_EQ(found.get(), expected) << last_report().parameter;
        for (ApplElem *element : {subtests, tests, measurements}) {
            EXPECT_EQ(taken(AE_GetSelectAttrName(element, FALSE)), "name");
            EXPECT_EQ(AE_GetSelectCondition(element), SELCOND_LIKE);
            Held<Generic> kept{static_cast<Generic *>(AE_GetSelectValueObj(element))};
            EXPECT_EQ(kept.get(), value.get());
            Held<UserGroup> keptGroup{AE_GetUserGroupObject(element)};
            EXPECT_EQ(keptGroup.get(), group.get());
            Held<void> selection{AE_GetSelection(element)};
            EXPECT_FALSE(selection);
        }
        Held<InstElem> reference{AE_GetSelectRef(subtests)};
        EXPECT_EQ(reference.get(), test3.get());
    }
    for (ApplElem *element : {subtests, tests, measurements}) {
        AE_SetUserGroupObject(element, nullptr);
        AE_ResetSelectInstElem(element);
    }
    AE_SelectInstElemByRef(subtests, nullptr);
}

std::string word_name(const testing::TestParamInfo<Word> &info)
{
    static const char *const names[] = {"DriverEvaluates", "KernelFiltersQuery", "KernelFilters", "DriverFilters"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Words, SqliteAsamPaths,
                         testing::Values(Word{"", true}, Word{"DRIVER_SELECTION = 5\n", true},
                                         Word{"DRIVER_SELECTION = 1\n", false},
                                         Word{"DRIVER_SELECTION = 0x800\n", false}),
                         word_name);

}  // namespace

}  // namespace driver_asam_path_test
