// Storage drivers: one record per name in the list of loaded drivers, tables
// given in the process (AC_SetDriver), libraries loaded from files, and the
// wrappers around the entries: missing entries, the open and close steps of
// the kernel, the driver's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "model/application/appl_elem.h"
#include "ivrel_appl_elem.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string.h"
#include "support/test_support.h"

namespace driver_test {

namespace {

using namespace ivtest;

int32_t count_of(const void *object) { return static_cast<const ObjectHeader *>(object)->refCount; }

// What the entries of the test doubles saw and answer.
struct Calls {
    int connects = 0;
    int opens = 0;
    int gets = 0;
    int puts = 0;
    int closes = 0;
    int disconnects = 0;
    std::string mode;
    void *object = nullptr;
    int32_t putMode = 0;
    bool answer = true;
};
Calls calls;

const DriverTable kFullTable = {
    "double",
    {nullptr, nullptr, nullptr, nullptr},
    [](Service *) -> ivbool { return ++calls.connects, calls.answer; },
    [](Environment *environment, const char *mode) -> ivbool {
        ++calls.opens;
        calls.mode = mode ? mode : "<none>";
        ApplElem *element = AE_Create("Opened", nullptr);
        ENV_AddApplElem(environment, element);
        releaseRef(element);
        return calls.answer;
    },
    [](Environment *, void *object) -> ivbool { return ++calls.gets, calls.object = object, calls.answer; },
    [](Environment *, void *object, int32_t mode) -> ivbool {
        ++calls.puts;
        calls.object = object;
        calls.putMode = mode;
        return calls.answer;
    },
    [](Environment *) -> ivbool { return ++calls.closes, calls.answer; },
    [](Service *) -> ivbool { return ++calls.disconnects, calls.answer; },
};

const DriverTable kEmptyTable = {"empty", {}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A root, so that the list of loaded drivers exists, and a service of it
// with an environment.
class DriverTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        calls = Calls{};
        root = AC_Create(nullptr);
        ASSERT_NE(root, nullptr);
        service = SRV_Create("svc", root);
        environment = ENV_Create("env", service);
        ASSERT_NE(environment, nullptr);
        ERR_Reset();
    }
    void TearDown() override
    {
        releaseRef(environment);
        releaseRef(service);
        releaseRef(root);
    }

    int32_t loaded_count()
    {
        Collection *list = AC_GetLoadedDrivers(0);
        const int32_t count = COL_GetCount(list);
        releaseRef(list);
        return count;
    }

    AsamC *root = nullptr;
    Service *service = nullptr;
    Environment *environment = nullptr;
};

// The list holds one reference on the record, the creator one; a second
// table of the same name is not used: the loaded driver is answered, with
// AO_EVENT.
TEST_F(DriverTest, OneRecordPerNameInTheListOfLoadedDrivers)
{
    Driver *driver = DRV_Create(&kFullTable);
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(count_of(driver), 2);
    EXPECT_EQ(loaded_count(), 1);

    DriverTable same = kEmptyTable;
    same.name = "double";
    Driver *again = DRV_Create(&same);
    EXPECT_EQ(again, driver);
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(count_of(driver), 3);
    EXPECT_EQ(loaded_count(), 1);
    EXPECT_TRUE(DRV_Connect(again, service));
    EXPECT_EQ(calls.connects, 1);

    Driver *other = DRV_Create(&kEmptyTable);
    EXPECT_NE(other, driver);
    EXPECT_EQ(loaded_count(), 2);
    for (Driver *d : {driver, again, other})
        EXPECT_TRUE(DRV_Delete(d));
    EXPECT_EQ(count_of(driver), 1);  // the list's

    ERR_Reset();
    EXPECT_EQ(DRV_Create(nullptr), nullptr);
    EXPECT_TRUE(ERR_isOccured());
}

// Without a root there is no list of loaded drivers to enter.
TEST(DriverWithoutRoot, CreateNeedsTheListOfLoadedDrivers)
{
    if (!RefCountLock)
        RefCountLock = CriticalSectionInitialize();
    ERR_Reset();
    EXPECT_EQ(DRV_Create(&kFullTable), nullptr);
    EXPECT_TRUE(ERR_isOccured());
}

// A table given in the process is found by name; the same table again is
// fine, another table of a loaded name is refused and not used.
TEST_F(DriverTest, SetDriverEntersATableAndRefusesOneItWouldIgnore)
{
    EXPECT_TRUE(AC_SetDriver(root, &kFullTable));
    EXPECT_EQ(loaded_count(), 1);
    EXPECT_TRUE(AC_SetDriver(root, &kFullTable));

    DriverTable changed = kFullTable;
    changed.connect = nullptr;
    ERR_Reset();
    EXPECT_FALSE(AC_SetDriver(root, &changed));
    EXPECT_EQ(last_report(),
              (Reported{AO_DUPLICATE_NAME, "Driver double is already loaded; its table is not replaced"}));
    EXPECT_EQ(loaded_count(), 1);

    Driver *driver = DRV_Create(&kEmptyTable);
    Driver *found = nullptr;
    {
        DriverTable byName = kEmptyTable;
        byName.name = "double";
        found = DRV_Create(&byName);
    }
    EXPECT_TRUE(DRV_Connect(found, service));  // the first table's entry
    EXPECT_EQ(calls.connects, 1);
    DRV_Delete(found);
    DRV_Delete(driver);

    ERR_Reset();
    EXPECT_FALSE(AC_SetDriver(root, nullptr));
    EXPECT_TRUE(ERR_isOccured());
    expect_failing_calls({
        failing_call(
            "no root", [&] { return AC_SetDriver(nullptr, &kFullTable); }, FALSE, AO_NO_OBJECT, "ASAM C"),
    });
}

// A missing entry is reported by its own code, except CloseEnvironment,
// which answers false silently.
TEST_F(DriverTest, MissingEntries)
{
    Driver *driver = DRV_Create(&kEmptyTable);
    int object = 0;
    expect_failing_calls({
        failing_call(
            "connect", [&] { return DRV_Connect(driver, service); }, FALSE, AO_CONNECT_FAILED, "empty"),
        failing_call(
            "open", [&] { return DRV_OpenEnvironment(driver, environment, "read"); }, FALSE, AO_NO_OPENENV, "empty"),
        failing_call(
            "get", [&] { return DRV_GetObject(driver, environment, &object); }, FALSE, AO_NO_GET_OBJECT, "empty"),
        failing_call(
            "put", [&] { return DRV_PutObject(driver, environment, &object, 2); }, FALSE, AO_NO_PUT_OBJECT, "empty"),
        failing_call(
            "disconnect", [&] { return DRV_Disconnect(driver, service); }, FALSE, AO_NO_DISCONNECT, "empty"),
    });
    ERR_Reset();
    EXPECT_FALSE(DRV_CloseEnvironment(driver, environment));
    EXPECT_FALSE(ERR_isOccured());
    DRV_Delete(driver);
}

// Each routine checks its driver; three of them write "Expected".
TEST_F(DriverTest, ArgumentChecks)
{
    void *wrong = root;
    auto *notDriver = static_cast<Driver *>(wrong);
    expect_failing_calls({
        failing_call(
            "connect", [&] { return DRV_Connect(nullptr, service); }, FALSE, AO_NO_OBJECT, "Driver"),
        failing_call(
            "connect", [&] { return DRV_Connect(notDriver, service); }, FALSE, AO_WRONG_OBJECT,
            "expected: DRV, input: 1003"),
        failing_call(
            "open", [&] { return DRV_OpenEnvironment(notDriver, environment, "r"); }, FALSE, AO_WRONG_OBJECT,
            "Expected: DRV, input: 1003"),
        failing_call(
            "get", [&] { return DRV_GetObject(notDriver, environment, nullptr); }, FALSE, AO_WRONG_OBJECT,
            "Expected: DRV, input: 1003"),
        failing_call(
            "compare", [&] { return DRV_CompareName(notDriver, "x"); }, STRCMP_NO_COMPARISON, AO_WRONG_OBJECT,
            "Expected: DRV, input: 1003"),
        failing_call(
            "put", [&] { return DRV_PutObject(notDriver, environment, nullptr, 0); }, FALSE, AO_WRONG_OBJECT,
            "expected: DRV, input: 1003"),
        failing_call(
            "close", [&] { return DRV_CloseEnvironment(nullptr, environment); }, FALSE, AO_NO_OBJECT, "Driver"),
        failing_call(
            "disconnect", [&] { return DRV_Disconnect(notDriver, service); }, FALSE, AO_WRONG_OBJECT,
            "expected: DRV, input: 1003"),
        failing_call(
            "delete", [&] { return DRV_Delete(nullptr); }, FALSE, AO_NO_OBJECT, "Driver"),
        failing_call(
            "increase", [&] { return DRV_IncreaseRef(notDriver); }, FALSE, AO_WRONG_OBJECT,
            "expected: DRV, input: 1003"),
    });

    Driver *driver = DRV_Create(&kFullTable);
    expect_failing_calls({
        failing_call(
            "open without environment", [&] { return DRV_OpenEnvironment(driver, nullptr, "r"); }, FALSE, AO_NO_OBJECT,
            "Environment"),
    });
    EXPECT_EQ(calls.opens, 0);
    DRV_Delete(driver);
}

// The print always answers true, and traces a wrong argument.
TEST_F(DriverTest, PrintTracesTheName)
{
    Driver *driver = DRV_Create(&kFullTable);
    TraceCapture trace;
    EXPECT_TRUE(DRV_Print(driver));
    EXPECT_TRUE(DRV_Print(nullptr));
    EXPECT_EQ(last_report(), (Reported{AO_NO_OBJECT, "Driver"}));
    EXPECT_TRUE(DRV_Print(reinterpret_cast<Driver *>(root)));
    EXPECT_EQ(trace.calls(), (std::vector<std::string>{"Driver double:\n", "DRV_Print: No DRV object.\n",
                                                       "DRV_Print: Wrong Object Type.\n"}));
    DRV_Delete(driver);
}

// Exact comparison by the first different byte; a driver without a name
// equals no name only.
TEST_F(DriverTest, CompareName)
{
    Driver *driver = DRV_Create(&kFullTable);
    EXPECT_EQ(DRV_CompareName(driver, "double"), 0);
    EXPECT_EQ(DRV_CompareName(driver, "Double"), 1);
    EXPECT_EQ(DRV_CompareName(driver, "doublet"), -1);
    EXPECT_EQ(DRV_CompareName(driver, nullptr), 1);

    DriverTable unnamed = kEmptyTable;
    unnamed.name = nullptr;
    Driver *nameless = DRV_Create(&unnamed);
    ASSERT_NE(nameless, nullptr);
    EXPECT_NE(nameless, driver);
    EXPECT_EQ(DRV_CompareName(nameless, nullptr), 0);
    ERR_Reset();
    EXPECT_EQ(DRV_CompareName(nameless, "double"), STRCMP_NO_COMPARISON);
    EXPECT_EQ(last_report(), (Reported{AO_NO_NAME, "Driver"}));
    // The nameless one is found again by no name.
    Driver *again = DRV_Create(&unnamed);
    EXPECT_EQ(again, nameless);
    for (Driver *d : {driver, nameless, again})
        DRV_Delete(d);
}

// After the entry's true the kernel records the mode, marks the
// environment open and binds it (and its elements) to the driver; an open
// environment is not opened again; the close clears the mode.
TEST_F(DriverTest, OpenAndCloseEnvironment)
{
    Driver *driver = DRV_Create(&kFullTable);
    EXPECT_TRUE(DRV_OpenEnvironment(driver, environment, "write"));
    EXPECT_EQ(calls.opens, 1);
    EXPECT_EQ(calls.mode, "write");
    EXPECT_TRUE(ENV_IsOpen(environment));
    EXPECT_TRUE(ENV_IsWriteable(environment));
    Driver *bound = ENV_GetDriver(environment);
    EXPECT_EQ(bound, driver);
    DRV_Delete(bound);
    ApplElem *opened = ENV_GetApplElemByName(environment, "Opened");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->driver, driver);
    releaseRef(opened);

    EXPECT_TRUE(DRV_OpenEnvironment(driver, environment, "read"));
    EXPECT_EQ(calls.opens, 1);
    EXPECT_TRUE(ENV_IsWriteable(environment));

    calls.answer = false;
    ERR_Reset();
    EXPECT_FALSE(DRV_CloseEnvironment(driver, environment));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_TRUE(ENV_IsOpen(environment));
    calls.answer = true;
    EXPECT_TRUE(DRV_CloseEnvironment(driver, environment));
    EXPECT_EQ(calls.closes, 2);
    EXPECT_FALSE(ENV_IsOpen(environment));
    EXPECT_FALSE(ENV_IsWriteable(environment));
    DRV_Delete(driver);
}

// A refused open leaves the environment closed and without driver.
TEST_F(DriverTest, RefusedOpenLeavesTheEnvironmentClosed)
{
    Driver *driver = DRV_Create(&kFullTable);
    calls.answer = false;
    EXPECT_FALSE(DRV_OpenEnvironment(driver, environment, "write"));
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(calls.opens, 1);
    EXPECT_FALSE(ENV_IsOpen(environment));
    EXPECT_EQ(ENV_GetDriver(environment), nullptr);
    DRV_Delete(driver);
}

// Get and put hand their arguments through; a false answer adds AO_EVENT.
TEST_F(DriverTest, GetAndPutPassThrough)
{
    Driver *driver = DRV_Create(&kFullTable);
    int object = 0;
    EXPECT_TRUE(DRV_GetObject(driver, environment, &object));
    EXPECT_EQ(calls.object, &object);
    EXPECT_TRUE(DRV_PutObject(driver, environment, &object, 0x208));
    EXPECT_EQ(calls.putMode, 0x208);
    EXPECT_FALSE(ERR_isOccured());

    calls.answer = false;
    EXPECT_FALSE(DRV_GetObject(driver, environment, &object));
    EXPECT_TRUE(ERR_isOccured());
    ERR_Reset();
    EXPECT_FALSE(DRV_PutObject(driver, environment, &object, 1));
    EXPECT_TRUE(ERR_isOccured());
    ERR_Reset();
    EXPECT_FALSE(DRV_Connect(driver, service));
    EXPECT_FALSE(DRV_Disconnect(driver, service));
    EXPECT_EQ(calls.gets, 2);
    EXPECT_EQ(calls.puts, 2);
    DRV_Delete(driver);
}

// While the Connect entry runs, another thread's disconnect of the same
// driver waits for the driver's lock.
Driver *g_lockedDriver = nullptr;
std::atomic<bool> g_disconnected{false};
bool g_waitedWhileConnecting = false;
std::thread g_disconnecter;

const DriverTable kLockingTable = {
    "locking",
    {},
    [](Service *) -> ivbool {
        g_disconnecter = std::thread([] { DRV_Disconnect(g_lockedDriver, nullptr); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_waitedWhileConnecting = !g_disconnected.load();
        return TRUE;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](Service *) -> ivbool {
        g_disconnected = true;
        return TRUE;
    },
};

TEST_F(DriverTest, ConnectRunsUnderTheDriversLock)
{
    // The marks of an earlier run of this test go.
    g_disconnected = false;
    g_waitedWhileConnecting = false;
    g_lockedDriver = DRV_Create(&kLockingTable);
    ASSERT_NE(g_lockedDriver, nullptr);
    EXPECT_TRUE(DRV_Connect(g_lockedDriver, service));
    g_disconnecter.join();
    EXPECT_TRUE(g_waitedWhileConnecting);
    EXPECT_TRUE(g_disconnected);
    DRV_Delete(g_lockedDriver);
}

// ---- libraries ------------------------------------------------------------------

const std::string kDriverDir = TESTDRIVER_DIR;

// A driver library is "<DIRECTORY>/<DRIVER>.so" with the entry routine
// <DRIVER>; its load is reported, and a second load answers the same
// record.
TEST_F(DriverTest, LoadFromLibrary)
{
    const std::string file = kDriverDir + "/testdriver.so";
    Driver *driver = DRV_Load("testdriver", kDriverDir.c_str());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_DRIVER_LOAD_SUCCESSFUL, "testdriver from file " + file}));
    EXPECT_EQ(DRV_CompareName(driver, "testdriver"), 0);
    EXPECT_TRUE(DRV_Connect(driver, service));  // the library's entry
    ERR_Reset();
    EXPECT_FALSE(DRV_Disconnect(driver, service));
    EXPECT_EQ(last_report(), (Reported{AO_NO_DISCONNECT, "testdriver"}));

    Driver *again = DRV_Load("testdriver", (kDriverDir + "/").c_str());
    EXPECT_EQ(again, driver);
    EXPECT_EQ(loaded_count(), 1);
    DRV_Delete(again);
    DRV_Delete(driver);
}

// A library that is missing, has no entry routine or whose routine answers
// no table: no driver, AO_LOAD_DRIVER and then AO_ERROR_MSG with the
// loader's message, both traced.
TEST_F(DriverTest, LoadFailures)
{
    struct Case {
        const char *name;
        std::string message;
    };
    const std::string dir = kDriverDir;
    const Case cases[] = {
        {"nodriver", "Cannot load library <" + dir + "/nodriver.so>."},
        {"noentry", "Cannot find address for routine <noentry> in library <" + dir + "/noentry.so>."},
        {"notable", "Cannot find address for routine <notable> in library <" + dir + "/notable.so>."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name + ".so";
        // Reported at every level, traced from level 1.
        for (const int32_t level : {0, 1}) {
            DebugLevel debug(level);
            TraceCapture trace;
            ERR_Reset();
            EXPECT_EQ(DRV_Load(c.name, dir.c_str()), nullptr);
            EXPECT_EQ(last_report(), (Reported{AO_ERROR_MSG, c.message}));
            EXPECT_EQ(trace.calls(), level == 0
                                         ? std::vector<std::string>{}
                                         : (std::vector<std::string>{"\nDRV_Load: Error loading driver " +
                                                                         std::string(c.name) + ": " + file + ".\n",
                                                                     "errmsg: " + c.message + "\n"}))
                << "level " << level;
        }
    }
    EXPECT_EQ(loaded_count(), 0);

    // Without a directory the loader's search path is used.
    TraceCapture trace;
    ERR_Reset();
    EXPECT_EQ(DRV_Load("nodriver", nullptr), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_ERROR_MSG, "Cannot load library <nodriver.so>."}));

    expect_failing_calls({
        failing_call(
            "no name", [&] { return DRV_Load(nullptr, dir.c_str()); }, static_cast<Driver *>(nullptr),
            AO_NO_SHAREOBJECT, ""),
        failing_call(
            "network directory", [&] { return DRV_Load("testdriver", "\\\\host\\share"); },
            static_cast<Driver *>(nullptr), AO_NO_DRIVERNAME, "\\\\host\\share"),
    });
}

}  // namespace

}  // namespace driver_test
