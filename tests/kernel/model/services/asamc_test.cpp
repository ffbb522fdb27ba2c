// The root object: its creation from a catalog, the settings it applies, its
// services, its copy and destruction, and the list of loaded drivers that
// all roots share.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/services/asamc.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_environment.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"
#include "platform/env.h"
#include "support/test_support.h"

namespace asamc_test {

namespace {

using namespace ivtest;

// The environment variables a root reads, unset for every test (and the
// registry files kept out of the way), restored afterwards.
const char *const kReadFromEnvironment[] = {"IVREL_ROOT",      "MAX_LC_MEMORY", "MAX_NUMBER_LC",     "FREE_NUMBER_LC",
                                            "MULTITHREADABLE", "DEBUGLEVEL",    "IVREL_TEST_CATALOG"};

class RootTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        SysDestroyEnv();
        for (const char *name : kReadFromEnvironment)
            plat::env_set(name, nullptr);
        plat::env_set("IVREL_REGISTRY_USER", (dir_ / "user-registry").c_str());
        plat::env_set("IVREL_REGISTRY_MACHINE", (dir_ / "machine-registry").c_str());
    }
    void TearDown() override { SysDestroyEnv(); }

    // A catalog file of the test's folder with the given text; its path.
    std::string catalog(const std::string &text, const std::string &name = "catalog.ini")
    {
        const std::string path = (dir_ / name).string();
        write_file(path, text);
        return path;
    }
    AsamC *root_of(const std::string &text) { return AC_Create(catalog(text).c_str()); }

    TempDir dir_{"ivrel-root"};
    SavedEnv env_{
        "IVREL_ROOT", "MAX_LC_MEMORY",      "MAX_NUMBER_LC",       "FREE_NUMBER_LC",         "MULTITHREADABLE",
        "DEBUGLEVEL", "IVREL_TEST_CATALOG", "IVREL_REGISTRY_USER", "IVREL_REGISTRY_MACHINE", "OSTYPE"};
};

std::string value_of(AsamC *root, const char *name) { return take(AC_GetSysVarValue(root, name)).value_or("<none>"); }

std::string info_of(Service *service, const char *key) { return take(SRV_GetInfo(service, key)).value_or("<none>"); }

std::vector<std::string> texts_of(StringList *list)
{
    std::vector<std::string> texts;
    for (int32_t i = 0; list && i < list->count; ++i)
        texts.push_back(list->stream[i] ? list->stream[i] : "<null>");
    StringListDelete(list);
    return texts;
}

int32_t count_of(void *object) { return static_cast<ObjectHeader *>(object)->refCount; }

std::string name_of(Service *service) { return take(SRV_GetName(service, FALSE)).value_or("<none>"); }

const char kTwoServices[] =
    "[IVREL]\n"
    "A = 1\n"
    "[SERVICE MyService]\n"
    "DRIVER = first\n"
    "[SERVICE Other]\n"
    "DRIVER = second\n";

// ---- creation -----------------------------------------------------------------------------

// The catalog name is an environment variable holding the path, or else the
// path itself; without a readable catalog the root is still made, with
// OSTYPE only.
TEST_F(RootTest, CatalogIsNamedByAnEnvironmentVariableOrByItsPath)
{
    const std::string path = catalog(kTwoServices);
    plat::env_set("IVREL_TEST_CATALOG", path.c_str());
    const std::string missing = (dir_ / "missing.ini").string();
    struct Case {
        const char *what;
        const char *name;
        bool read;
        std::string reported;  // parameter of AO_NO_INIT_FILE
    } const cases[] = {
        {"environment variable", "IVREL_TEST_CATALOG", true, ""},
        {"plain path", path.c_str(), true, ""},
        {"no name", nullptr, false, ""},
        {"empty name", "", false, ""},
        {"missing file", missing.c_str(), false, missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_Reset();
        AsamC *root = AC_Create(c.name);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(value_of(root, "OSTYPE"), "WIN32");
        if (c.read) {
            EXPECT_EQ(value_of(root, "A"), "1");
            EXPECT_EQ(texts_of(AC_ListServices(root, "*")), (std::vector<std::string>{"MyService", "Other"}));
            ASSERT_NE(root->catalogFile, nullptr);
            EXPECT_STREQ(root->catalogFile, path.c_str());
        } else {
            EXPECT_EQ(last_report(), (Reported{AO_NO_INIT_FILE, c.reported}));
            EXPECT_EQ(root->catalogFile, nullptr);
            EXPECT_EQ(COL_GetCount(root->systemVariables), 1);
            EXPECT_EQ(COL_GetCount(root->services), 0);
        }
        EXPECT_TRUE(AC_Delete(root));
    }
}

// OSTYPE comes from the environment and cannot be overwritten, neither by
// the catalog nor later.
TEST_F(RootTest, OstypeIsTheEnvironmentsAndReadOnly)
{
    plat::env_set("OSTYPE", "linux-gnu");
    AsamC *root = root_of("[IVREL]\nOSTYPE = other\n");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(value_of(root, "OSTYPE"), "linux-gnu");
    EXPECT_FALSE(AC_SetSysVarValue(root, "OSTYPE", "x"));
    EXPECT_EQ(value_of(root, "OSTYPE"), "linux-gnu");
    AC_Delete(root);
}

// The limits are leading decimal integers held to 32 bits, applied in a
// fixed order whatever the order of the lines; the budget is counted in 64
// bits, so 4096 megabytes do not overflow.
TEST_F(RootTest, LimitsOfTheCatalogAreApplied)
{
    struct Case {
        const char *lines;
        int64_t budget;
        int32_t maxColumns;
        int32_t toFree;
    } const cases[] = {
        {"MAX_LC_MEMORY = 64\n", 67108864, 0, 0},
        {"MAX_LC_MEMORY = 4096\n", INT64_C(4294967296), 0, 0},
        {"MAX_LC_MEMORY = 12MB\n", 12582912, 0, 0},
        {"MAX_LC_MEMORY = none\n", 0, 0, 0},
        {"MAX_LC_MEMORY = -5\n", 0, 0, 0},
        {"MAX_LC_MEMORY = 99999999999\n", int64_t{INT32_MAX} * 1048576, 0, 0},
        {"MAX_NUMBER_LC = 9\n", 0, 9, 4},
        {"MAX_NUMBER_LC = 9\nFREE_NUMBER_LC = 7\n", 0, 9, 7},
        {"FREE_NUMBER_LC = 7\nMAX_NUMBER_LC = 9\n", 0, 9, 7},
        {"FREE_NUMBER_LC = 3\n", 0, 0, 3},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        AsamC *root = root_of(std::string("[IVREL]\n") + c.lines);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->memoryBudget, c.budget);
        EXPECT_EQ(root->maxLoadedColumns, c.maxColumns);
        EXPECT_EQ(root->columnsToFree, c.toFree);
        AC_Delete(root);
    }
}

// A limit set only in the environment counts as well.
TEST_F(RootTest, LimitsMayComeFromTheEnvironment)
{
    plat::env_set("MAX_NUMBER_LC", "6");
    AsamC *root = root_of("[IVREL]\n");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->maxLoadedColumns, 6);
    EXPECT_EQ(root->columnsToFree, 3);
    AC_Delete(root);
}

// A catalog that sets none of the settings leaves no report behind.
TEST_F(RootTest, AbsentSettingsAreNotReported)
{
    ERR_Reset();
    AsamC *root = root_of("[IVREL]\nA = 1\n");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(ERR_GetLast(), AO_NOT_FOUND);
    EXPECT_NE(ERR_GetLast(), AO_NO_INIT_FILE);
    AC_Delete(root);
}

// MULTITHREADABLE "yes" in any case switches multi-threaded mode on; any
// other value leaves the flag as it was.  DEBUGLEVEL sets the trace level.
TEST_F(RootTest, MultithreadableAndDebugLevelTakeEffectAtOnce)
{
    DebugLevel level(0);
    struct Case {
        const char *value;
        ivbool before;
        ivbool after;
    } const cases[] = {
        {"YES", FALSE, TRUE}, {"yes", FALSE, TRUE}, {"no", TRUE, TRUE}, {"no", FALSE, FALSE}, {"yess", FALSE, FALSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        SetMultithreaded(c.before);
        AsamC *root = root_of(std::string("[IVREL]\nMULTITHREADABLE = ") + c.value + "\n");
        const ivbool after = isMultithreaded();
        SetMultithreaded(FALSE);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(after, c.after);
        AC_Delete(root);
    }
    AsamC *root = root_of("[IVREL]\nDEBUGLEVEL = 3 levels\n");
    EXPECT_EQ(GetDebugLevel(), 3);
    AC_Delete(root);
}

// IVREL_ROOT: the environment's value wins and becomes the system variable;
// a catalog value alone is exported to the environment; a read-only catalog
// value that the environment's would replace fails the creation.
TEST_F(RootTest, RootDirectoryIsSettledBetweenEnvironmentAndCatalog)
{
    struct Case {
        const char *what;
        const char *environment;  // nullptr: unset
        const char *catalogLine;
        const char *variable;  // nullptr: no root is made
        const char *exported;
    } const cases[] = {
        {"both", "/env/root", "IVREL_ROOT = /cat/root\n", "/env/root", "/env/root"},
        {"environment only", "/env/root", "", "/env/root", "/env/root"},
        {"catalog only", nullptr, "IVREL_ROOT = /cat/root\n", "/cat/root", "/cat/root"},
        {"catalog only, with a reference", nullptr, "BASE = /cat\nIVREL_ROOT = $(BASE)/root\n", "/cat/root",
         "/cat/root"},
        {"read-only catalog value", "/env/root", "IVREL_ROOT = /cat/root readonly\n", nullptr, "/env/root"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SysDestroyEnv();
        plat::env_set("IVREL_ROOT", c.environment);
        ERR_Reset();
        AsamC *root = root_of(std::string("[IVREL]\n") + c.catalogLine);
        if (!c.variable) {
            EXPECT_EQ(root, nullptr);
            EXPECT_EQ(ERR_GetLast(), AO_IS_READONLY);
        } else {
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(value_of(root, "IVREL_ROOT"), c.variable);
        }
        EXPECT_EQ(env_value("IVREL_ROOT"), std::optional<std::string>(c.exported));
        EXPECT_EQ(take(SysGetEnv("IVREL_ROOT", nullptr)), std::optional<std::string>(c.exported));
        if (root)
            AC_Delete(root);
    }
}

// ---- argument checks -------------------------------------------------------------------------

TEST_F(RootTest, RoutinesCheckTheirRoot)
{
    Collection *col = COL_Create("c");
    AsamC *wrong = reinterpret_cast<AsamC *>(col);
    AsamC *root = AC_Create(nullptr);
    const FailingCall calls[] = {
        failing_call(
            "delete missing", [] { return AC_Delete(nullptr); }, FALSE, AO_NO_OBJECT, "ASAM C"),
        failing_call(
            "increase with COL", [&] { return AC_IncreaseRef(wrong); }, FALSE, AO_WRONG_OBJECT,
            "expected: AC, input: 1008"),
        failing_call(
            "copy missing", [] { return AC_Copy(nullptr); }, static_cast<AsamC *>(nullptr), AO_NO_OBJECT, "ASAM C"),
        failing_call(
            "version with COL", [&] { return AC_GetBaseModelVersion(wrong); }, static_cast<char *>(nullptr),
            AO_WRONG_OBJECT, "expected: AC, input: 1008"),
        failing_call(
            "service with COL", [&] { return AC_GetService(wrong, "x", 1); }, static_cast<Service *>(nullptr),
            AO_WRONG_OBJECT, "expected: AC, input: 1008"),
        failing_call(
            "service without name", [&] { return AC_GetService(root, nullptr, 1); }, static_cast<Service *>(nullptr),
            AO_NO_SERVICE, "AC_GetService"),
        failing_call(
            "list missing", [] { return AC_ListServices(nullptr, "*"); }, static_cast<StringList *>(nullptr),
            AO_NO_OBJECT, "ASAM C"),
    };
    expect_failing_calls(calls);
    TraceCapture trace;
    EXPECT_FALSE(AC_Print(nullptr));
    EXPECT_FALSE(AC_Print(wrong));
    EXPECT_EQ(trace.calls(), (std::vector<std::string>{"AC_Print: No Object.\n", "AC_Print: Wrong Object Type.\n"}));
    AC_Delete(root);
    COL_Delete(col);
}

// ---- files the catalog names ------------------------------------------------------------------

// A file name of the catalog becomes a native path; a relative one is taken
// from the catalog's folder, or from the current folder when the root read
// no catalog.
TEST_F(RootTest, FileNamesOfTheCatalogAreTakenFromItsFolder)
{
    std::filesystem::create_directory(dir_ / "conf");
    const std::string folder = (dir_ / "conf").string() + "/";
    AsamC *root = AC_Create(catalog("[IVREL]\n", "conf/catalog.ini").c_str());
    AsamC *without = AC_Create(nullptr);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(without, nullptr);
    struct Case {
        const char *name;
        std::string fromCatalog;  // empty: refused
        std::string withoutCatalog;
    } const cases[] = {
        {"x.sqlite", folder + "x.sqlite", "x.sqlite"},
        {"stores/x.sqlite", folder + "stores/x.sqlite", "stores/x.sqlite"},
        {"stores\\x.sqlite", folder + "stores/x.sqlite", "stores/x.sqlite"},
        {"file:stores/x.sqlite", folder + "stores/x.sqlite", "stores/x.sqlite"},
        {"../x.sqlite", folder + "../x.sqlite", "../x.sqlite"},
        {"/data/x.sqlite", "/data/x.sqlite", "/data/x.sqlite"},
        {"file:///data/x.sqlite", "/data/x.sqlite", "/data/x.sqlite"},
        {"C:\\data\\x.sqlite", "/data/x.sqlite", "/data/x.sqlite"},
        {"\\\\host\\share\\x.sqlite", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [r, expected] : {std::pair{root, c.fromCatalog}, std::pair{without, c.withoutCatalog}}) {
            ERR_Reset();
            const std::optional<std::string> path = take(AC_ResolvePath(r, c.name));
            if (expected.empty()) {
                EXPECT_EQ(path, std::nullopt);
                EXPECT_EQ(ERR_GetLast(), AO_UNABLE_OPEN_FILE);
            } else {
                EXPECT_EQ(path, expected);
            }
        }
    }
    ERR_Reset();
    EXPECT_EQ(AC_ResolvePath(nullptr, "x"), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "ASAM C"}));
    AC_Delete(without);
    AC_Delete(root);
}

// ---- services ----------------------------------------------------------------------------------

// A service is found ignoring case; shared it is the root's own, copied it
// is a new, separate service each time.  Both hold the root.
TEST_F(RootTest, ServicesAreFoundIgnoringCaseSharedOrCopied)
{
    AsamC *root = root_of(kTwoServices);
    ASSERT_NE(root, nullptr);
    Service *shared = AC_GetService(root, "myservice", TRUE);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(name_of(shared), "MyService");
    Service *again = AC_GetService(root, "MYSERVICE", TRUE);
    EXPECT_EQ(again, shared);

    Service *copy1 = AC_GetService(root, "myService", FALSE);
    Service *copy2 = AC_GetService(root, "myService", FALSE);
    ASSERT_NE(copy1, nullptr);
    ASSERT_NE(copy2, nullptr);
    EXPECT_NE(copy1, shared);
    EXPECT_NE(copy1, copy2);
    EXPECT_TRUE(SRV_SetInfo(copy1, "DRIVER", "changed"));
    EXPECT_EQ(info_of(copy1, "DRIVER"), "changed");
    EXPECT_EQ(info_of(copy2, "DRIVER"), "first");
    EXPECT_EQ(info_of(shared, "DRIVER"), "first");
    for (Service *service : {shared, copy1}) {
        AsamC *owner = SRV_GetAsamC(service);
        EXPECT_EQ(owner, root);
        AC_Delete(owner);
    }
    for (Service *service : {shared, again, copy1, copy2})
        SRV_Delete(service);
    AC_Delete(root);
}

// A service that is not there is reported, and traced with its name from
// debug level 1: at level 0 the trace (standard error without a trace file)
// stays quiet, as a program that handles the report expects.
TEST_F(RootTest, MissingServiceIsReportedAndTraced)
{
    AsamC *root = root_of(kTwoServices);
    for (const int32_t level : {0, 1}) {
        ivtest::DebugLevel debug(level);
        TraceCapture trace;
        ERR_Reset();
        EXPECT_EQ(AC_GetService(root, "Third", TRUE), nullptr);
        EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, "Service not found in inifile: <Third>"}));
        EXPECT_EQ(trace.calls(), level == 0
                                     ? std::vector<std::string>{}
                                     : std::vector<std::string>{"Error:\tService not found in inifile: <Third>\n"})
            << "level " << level;
    }
    AC_Delete(root);
}

// A root that read no catalog misses every service for that reason: the
// lookup's report names the catalog and why it was not read.
TEST_F(RootTest, MissingServiceOfAnUnreadCatalogNamesTheCatalog)
{
    const std::string missing = (dir_ / "missing.ini").string();
    std::filesystem::create_directory(dir_ / "folder.ini");
    const std::string folder = (dir_ / "folder.ini").string();
    struct Case {
        const char *what;
        const char *name;
        std::string cause;
    } const cases[] = {
        {"missing file", missing.c_str(),
         "the catalog \"" + missing + "\" could not be read (No such file or directory)"},
        {"a folder", folder.c_str(), "the catalog \"" + folder + "\" could not be read (Is a directory)"},
        {"no name", nullptr, "no catalog file is named"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AsamC *root = AC_Create(c.name);
        ASSERT_NE(root, nullptr);
        TraceCapture trace;
        DebugLevel level(1);  // the trace line is written from level 1
        ERR_Reset();
        EXPECT_EQ(AC_GetService(root, "Bench", TRUE), nullptr);
        const std::string text = "Service not found in inifile: <Bench>: " + c.cause;
        EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, text}));
        EXPECT_EQ(trace.calls(), std::vector<std::string>{"Error:\t" + text + "\n"});
        // A copy of the root misses its services for the same reason.
        AsamC *copy = AC_Copy(root);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(AC_GetService(copy, "Bench", TRUE), nullptr);
        EXPECT_EQ(last_report(), (Reported{AO_NOT_FOUND, text}));
        AC_Delete(copy);
        AC_Delete(root);
    }
}

// Service names are listed in catalog order by a case-sensitive wildcard
// pattern; a root without services and a pattern without match fail with
// their own codes.
TEST_F(RootTest, ServicesAreListedByPattern)
{
    AsamC *root = root_of("[SERVICE Alpha]\n[SERVICE Beta]\n[SERVICE AlphaTwo]\n");
    using Names = std::vector<std::string>;
    struct Case {
        const char *pattern;
        Names names;
    } const cases[] = {
        {"Alpha*", {"Alpha", "AlphaTwo"}},
        {"*", {"Alpha", "Beta", "AlphaTwo"}},
        {nullptr, {"Alpha", "Beta", "AlphaTwo"}},
        {"?eta", {"Beta"}},
        {"Beta", {"Beta"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern ? c.pattern : "(none)");
        EXPECT_EQ(texts_of(AC_ListServices(root, c.pattern)), c.names);
    }
    AsamC *empty = root_of("[IVREL]\n");
    const FailingCall calls[] = {
        failing_call(
            "no match", [&] { return AC_ListServices(root, "alpha*"); }, static_cast<StringList *>(nullptr),
            AO_NO_SRV_FOUND, "alpha*"),
        failing_call(
            "no services", [&] { return AC_ListServices(empty, "*"); }, static_cast<StringList *>(nullptr),
            AO_NO_SERVICE, "*"),
    };
    expect_failing_calls(calls);
    AC_Delete(empty);
    AC_Delete(root);
}

// ---- life of the root ---------------------------------------------------------------------------

// The base-model version is "23" until one is set; setting the version kept
// keeps it.
TEST_F(RootTest, BaseModelVersionDefaultsTo23)
{
    AsamC *root = AC_Create(nullptr);
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "23");
    EXPECT_TRUE(AC_SetBaseModelVersion(root, "31"));
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "31");
    EXPECT_TRUE(AC_SetBaseModelVersion(root, root->baseModelVersion));
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "31");
    EXPECT_TRUE(AC_SetBaseModelVersion(root, nullptr));
    EXPECT_EQ(take(AC_GetBaseModelVersion(root)), "23");
    AC_Delete(root);
}

// The root dies when only its services' references remain: a reference of
// a client or a service copy keeps it; the services of its list lose their
// root and live on while a client holds them.
TEST_F(RootTest, RootDiesWhenOnlyItsServicesHoldIt)
{
    ASSERT_EQ(AC_GetLoadedDrivers(2), nullptr) << "a root of another test is alive";
    AsamC *root = root_of(kTwoServices);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->header.refCount, 3);
    Service *shared = AC_GetService(root, "Other", TRUE);
    Service *copy = AC_GetService(root, "Other", FALSE);

    AC_IncreaseRef(root);
    EXPECT_TRUE(AC_Delete(root));
    EXPECT_TRUE(AC_Delete(root));  // the copy still holds it
    EXPECT_NE(AC_GetLoadedDrivers(2), nullptr);
    EXPECT_EQ(texts_of(AC_ListServices(root, "*")), (std::vector<std::string>{"MyService", "Other"}));

    SRV_Delete(copy);  // the last reference apart from the services'
    EXPECT_EQ(AC_GetLoadedDrivers(2), nullptr);
    ERR_Reset();
    EXPECT_EQ(SRV_GetAsamC(shared), nullptr);
    EXPECT_EQ(ERR_GetLast(), AO_NO_ENVIRONMENT);
    EXPECT_EQ(name_of(shared), "Other");
    SRV_Delete(shared);
}

// Two roots share the list of loaded drivers; it lives until the last root
// is gone, and gives back what it holds then.  The next root makes a new
// one.
TEST_F(RootTest, RootsShareTheDriverList)
{
    ASSERT_EQ(AC_GetLoadedDrivers(2), nullptr) << "a root of another test is alive";
    AsamC *first = AC_Create(nullptr);
    Collection *list = AC_GetLoadedDrivers(2);
    ASSERT_NE(list, nullptr);
    char *name = COL_GetName(list, TRUE);
    EXPECT_STREQ(name, "Loaded Drivers");
    AsamC *second = AC_Create(nullptr);
    EXPECT_EQ(AC_GetLoadedDrivers(2), list);
    Collection *held = COL_Create("driver");
    COL_AppendObject(list, held, TRUE);
    EXPECT_EQ(count_of(held), 2);

    Collection *borrowed = AC_GetLoadedDrivers(0);
    EXPECT_EQ(borrowed, list);
    COL_Delete(borrowed);

    AC_Delete(first);
    EXPECT_EQ(AC_GetLoadedDrivers(2), list);
    EXPECT_EQ(count_of(held), 2);
    AC_Delete(second);
    ERR_Reset();
    EXPECT_EQ(AC_GetLoadedDrivers(2), nullptr);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(count_of(held), 1);
    COL_Delete(held);

    AsamC *third = AC_Create(nullptr);
    Collection *next = AC_GetLoadedDrivers(0);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(COL_GetCount(next), 0);
    COL_Delete(next);
    AC_Delete(third);

    ERR_Reset();
    EXPECT_EQ(AC_GetLoadedDrivers(-1), nullptr);  // no creation to give back
    EXPECT_TRUE(ERR_isOccured());
}

// A copy holds its own copies of the variables and services, and its
// services belong to it: the source can go first.
TEST_F(RootTest, CopyOwnsCopiesOfVariablesAndServices)
{
    AsamC *source = root_of(std::string(kTwoServices) + "[IVREL]\nMAX_LC_MEMORY = 8\nMAX_NUMBER_LC = 5\n");
    ASSERT_NE(source, nullptr);
    ERR_Reset();
    AsamC *copy = AC_Copy(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_STREQ(copy->catalogFile, source->catalogFile);
    EXPECT_EQ(copy->memoryBudget, 8 * 1048576);
    EXPECT_EQ(copy->maxLoadedColumns, 5);
    EXPECT_EQ(copy->columnsToFree, 2);
    EXPECT_EQ(copy->header.refCount, 3);
    EXPECT_NE(copy->systemVariables, source->systemVariables);

    EXPECT_TRUE(AC_SetSysVarValue(copy, "A", "changed"));
    EXPECT_EQ(value_of(source, "A"), "1");
    EXPECT_FALSE(AC_SetSysVarValue(copy, "OSTYPE", "x"));
    AC_Delete(source);

    EXPECT_EQ(value_of(copy, "A"), "changed");
    Service *service = AC_GetService(copy, "MyService", TRUE);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(info_of(service, "DRIVER"), "first");
    AsamC *owner = SRV_GetAsamC(service);
    EXPECT_EQ(owner, copy);
    AC_Delete(owner);
    SRV_Delete(service);
    AC_Delete(copy);
    EXPECT_EQ(AC_GetLoadedDrivers(2), nullptr);
}

// The print shows the variables, then the services, through their
// collections; a password's value stays hidden.
TEST_F(RootTest, PrintShowsVariablesThenServices)
{
    AsamC *root = root_of("[IVREL]\nDB_PASSWORD = secret\nUSER_NAME = ods\n[SERVICE Main]\nDRIVER = drv\n");
    TraceCapture trace;
    EXPECT_TRUE(AC_Print(root));
    const std::string text = trace.text();
    const size_t variables = text.find("Ivrel System Variables");
    const size_t services = text.find("Asam C Service List");
    ASSERT_NE(variables, std::string::npos);
    ASSERT_NE(services, std::string::npos);
    EXPECT_LT(variables, services);
    EXPECT_LT(text.find("USER_NAME"), services);
    EXPECT_NE(text.find("ods"), std::string::npos);
    EXPECT_GT(text.find("Main"), services);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    AC_Delete(root);
}

// ---- the whole way ----------------------------------------------------------------------------

// A catalog as an installation writes it: system variables referring to
// each other, a list of hidden keys, two services whose keys refer to
// system variables.
TEST_F(RootTest, RealisticCatalogIsReadThroughTheRoot)
{
    plat::env_set("IVREL_TEST_CATALOG", catalog(R"(; catalog of the test installation
[IVREL]
DATA_ROOT   = /srv/ivrel        ; where everything lives
DB_USER     = ods
MAX_LC_MEMORY = 16
MAX_NUMBER_LC = 40
LIMIT       = 25 DT_LONG readonly

[LIST SECRETS]
DB_PASSWORD
PASSWORD

[SERVICE Production]
DRIVER      = sqlitedrv
DIRECTORY   = $(DATA_ROOT)/drivers
USER        = $(DB_USER)
PASSWORD    = hidden
FILTER_VARIABLES = SECRETS

[service "Archive Store"]
DRIVER      = sqlitedrv
DIRECTORY   = "$(DATA_ROOT)/archive;old"
)",
                                                "ivrel.ini")
                                            .c_str());
    AsamC *root = AC_Create("IVREL_TEST_CATALOG");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->memoryBudget, 16 * 1048576);
    EXPECT_EQ(root->maxLoadedColumns, 40);
    EXPECT_EQ(root->columnsToFree, 20);
    EXPECT_EQ(value_of(root, "DATA_ROOT"), "/srv/ivrel");
    EXPECT_EQ(texts_of(AC_GetSysVarValueList(root, "SECRETS")), (std::vector<std::string>{"DB_PASSWORD", "PASSWORD"}));
    EXPECT_FALSE(AC_SetSysVarValue(root, "LIMIT", "30"));
    EXPECT_EQ(texts_of(AC_ListServices(root, "*")), (std::vector<std::string>{"Production", "Archive Store"}));

    Service *production = AC_GetService(root, "production", FALSE);
    ASSERT_NE(production, nullptr);
    EXPECT_EQ(info_of(production, "directory"), "/srv/ivrel/drivers");
    EXPECT_EQ(info_of(production, "USER"), "ods");
    EXPECT_FALSE(SRV_FilterInfo(production, "PASSWORD"));
    EXPECT_FALSE(SRV_FilterInfo(production, "db_password"));
    EXPECT_TRUE(SRV_FilterInfo(production, "USER"));
    Service *archive = AC_GetService(root, "ARCHIVE STORE", TRUE);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(info_of(archive, "DIRECTORY"), "/srv/ivrel/archive;old");
    EXPECT_EQ(info_of(archive, "USER"), "<none>");

    SRV_Delete(archive);
    AC_Delete(root);  // the copy of Production still holds the root
    EXPECT_EQ(info_of(production, "DIRECTORY"), "/srv/ivrel/drivers");
    SRV_Delete(production);
    EXPECT_EQ(AC_GetLoadedDrivers(2), nullptr);
}

}  // namespace

}  // namespace asamc_test
