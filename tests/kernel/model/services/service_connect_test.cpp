// Services and their storage driver: connecting (driver lookup and loading,
// the run mode), opening the environment (linking, kernel security, the keys
// read at the open), closing, copying a model into another service's
// environment, and disconnecting.  The drivers are test doubles given to the
// kernel with AC_SetDriver (support/driver_test_support.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ivrel_appl_elem.h"
#include "ivrel_appl_elem_lookup.h"
#include "ivrel_appl_ref.h"
#include "ivrel_asamc.h"
#include "ivrel_collection.h"
#include "ivrel_driver.h"
#include "ivrel_env.h"
#include "ivrel_env_lookup.h"
#include "ivrel_error.h"
#include "ivrel_lock.h"
#include "ivrel_object.h"
#include "ivrel_object_list.h"
#include "ivrel_service.h"
#include "ivrel_thread.h"
#include "ivrel_trace.h"
#include "ivrel_value_compare.h"
#include "support/driver_test_support.h"
#include "support/test_support.h"

namespace service_connect_test {

namespace {

using namespace ivtest;
namespace fake = ivtest::drivers;

// Every service connects through a driver given by the test, except
// Unloadable, whose driver no library file holds.  @DIR@ is the test's
// folder.
const char kCatalog[] = R"([SERVICE Main]
DRIVER = fake
NOSECURITYACTIVE = yes
RUN_SINGLETHREADED = yes

[SERVICE Target]
DRIVER = fake
NOSECURITYACTIVE = YES
RUN_SINGLETHREADED = 0
MODEL = root

[SERVICE Secure]
DRIVER = fake
RUN_SINGLETHREADED = yes

[SERVICE Login]
DRIVER = fake
NOSECURITYACTIVE = no
RUN_SINGLETHREADED = yes
USER = alice
PASSWORD = s3cret

[SERVICE Unlinked]
DRIVER = fake
NOSECURITYACTIVE = Yes
RUN_SINGLETHREADED = yes
MODEL = none

[SERVICE Logging]
DRIVER = fake
NOSECURITYACTIVE = YES
RUN_SINGLETHREADED = yes
LOG_EVENTS = 3 events
LOGFILE = @DIR@/second.log
CHECKDATEFORMAT = Yes

[SERVICE NoDriver]
RUN_SINGLETHREADED = yes

[SERVICE Unloadable]
DRIVER = absent
DIRECTORY = @DIR@
RUN_SINGLETHREADED = yes

[SERVICE Refusing]
DRIVER = refusing
RUN_SINGLETHREADED = yes

[SERVICE Multi]
DRIVER = fake
NOSECURITYACTIVE = YES
)";

// The reports made while it lives, echoed to a trace file: the code's name
// and the parameter of each, in order.
class ReportEcho {
public:
    ReportEcho() { ERR_SetLogErrors(3); }
    ~ReportEcho() { ERR_SetLogErrors(0); }

    std::vector<std::pair<std::string, std::string>> reports() const
    {
        static const std::regex echo(
            R"(Message: ., (\w+) \(\d+\), file: \S+ +rev: .*? line: \d+(?: parameter: ([^\n]*))?)");
        std::vector<std::pair<std::string, std::string>> found;
        for (const std::string &call : trace_.calls()) {
            std::smatch m;
            if (std::regex_search(call, m, echo))
                found.emplace_back(m[1], m[2]);
        }
        return found;
    }

    const TraceCapture &trace() const { return trace_; }

private:
    TraceCapture trace_;
};

using Reports = std::vector<std::pair<std::string, std::string>>;

// The number of loaded drivers, and the reference count of the one of that
// name (0 when none is loaded).
std::pair<int32_t, int32_t> loaded_driver(const char *name)
{
    Collection *drivers = AC_GetLoadedDrivers(0);
    const int32_t loaded = COL_GetCount(drivers);
    int32_t count = 0;
    for (int32_t i = 0; i < loaded; ++i) {
        ObjectList *one = COL_GetObjectList(drivers, i, i);
        auto *driver = static_cast<Driver *>(one->objects[0]);
        if (DRV_CompareName(driver, name) == 0)
            count = reinterpret_cast<ObjectHeader *>(driver)->refCount;
        ObjectListDelete(one);
    }
    releaseRef(drivers);
    return {loaded, count};
}

// The last n reports (linking the test's small model reports much before).
Reports last(const Reports &reports, size_t n)
{
    return Reports(reports.end() - static_cast<std::ptrdiff_t>(std::min(n, reports.size())), reports.end());
}

// A root read from kCatalog with base elements 1 and 2 and the test drivers
// "fake" and "refusing"; services taken by name are given back at the end.
class ServiceConnect : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        fake::calls() = {};
        std::string catalog = kCatalog;
        for (size_t at = catalog.find("@DIR@"); at != std::string::npos; at = catalog.find("@DIR@"))
            catalog.replace(at, 5, dir_.string());
        write_file(dir_ / "catalog.ini", catalog);
        root_ = AC_Create((dir_ / "catalog.ini").c_str());
        ASSERT_NE(root_, nullptr);
        ASSERT_TRUE(fake::add_base_elements(root_));
        ASSERT_TRUE(AC_SetDriver(root_, &fake::kFake));
        ASSERT_TRUE(AC_SetDriver(root_, &fake::kRefusing));
        ERR_Reset();
    }

    void TearDown() override
    {
        for (Service *service : services_)
            SRV_Delete(service);
        AC_Delete(root_);
        activateCheckDateFormat(FALSE);
    }

    Service *service(const char *name)
    {
        Service *found = AC_GetService(root_, name, TRUE);
        EXPECT_NE(found, nullptr) << name;
        services_.push_back(found);
        return found;
    }

    // The service, connected and its environment opened for reading.
    Service *opened(const char *name)
    {
        Service *s = service(name);
        EXPECT_TRUE(SRV_Connect(s)) << name;
        EXPECT_TRUE(SRV_OpenEnvironment(s, nullptr, "r")) << name;
        return s;
    }

    // The service's environment, without keeping a reference.
    static Environment *environment_of(Service *service)
    {
        Environment *environment = SRV_GetEnvironment(service);
        releaseRef(environment);
        return environment;
    }

    TempDir dir_;
    AsamC *root_ = nullptr;

private:
    std::vector<Service *> services_;
};

// The driver's connect gives the service its environment; a second connect
// calls nothing.  RUN_SINGLETHREADED (any value) keeps the kernel
// single-threaded; two services of one driver share it, each with a
// reference of its own until it disconnects.
TEST_F(ServiceConnect, ConnectGivesTheEnvironmentOnceAndStaysSingleThreaded)
{
    const auto [loaded, references] = loaded_driver("fake");
    Service *main = service("Main");
    ASSERT_EQ(SRV_GetEnvironment(main), nullptr);
    EXPECT_TRUE(SRV_Connect(main));
    EXPECT_NE(environment_of(main), nullptr);
    EXPECT_TRUE(SRV_Connect(main));
    EXPECT_EQ(fake::calls().connects, 1);

    Service *target = service("Target");
    EXPECT_TRUE(SRV_Connect(target));
    EXPECT_EQ(fake::calls().connects, 2);
    EXPECT_NE(environment_of(target), environment_of(main));
    EXPECT_EQ(loaded_driver("fake"), std::make_pair(loaded, references + 2));
    EXPECT_FALSE(isMultithreaded());
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_TRUE(SRV_Disconnect(main));
    EXPECT_EQ(loaded_driver("fake"), std::make_pair(loaded, references + 1));
}

// A connect that fails leaves the service unconnected: opening it then
// finds no driver, and its disconnect calls nothing.
TEST_F(ServiceConnect, FailedConnectsLeaveTheServiceUnconnected)
{
    Service *noDriver = service("NoDriver");
    Service *unloadable = service("Unloadable");
    Service *refusing = service("Refusing");
    const auto before = loaded_driver("refusing");
    ERR_Reset();
    EXPECT_FALSE(SRV_Connect(refusing));  // AO_EVENT after the driver's refusal
    EXPECT_TRUE(ERR_isOccured());
    EXPECT_EQ(fake::calls().connects, 1);
    EXPECT_EQ(loaded_driver("refusing"), before);
    const FailingCall calls[] = {
        failing_call(
            "no DRIVER key", [&] { return SRV_Connect(noDriver); }, FALSE, AO_NO_DRIVER, "NoDriver"),
        failing_call(
            "no library", [&] { return SRV_Connect(unloadable); }, FALSE, AO_UNABLE_LOAD_DRIVER, "absent"),
        failing_call(
            "open after refusal", [&] { return SRV_OpenEnvironment(refusing, nullptr, "r"); }, FALSE, AO_NO_DRIVER,
            "Refusing"),
        failing_call(
            "close after refusal", [&] { return SRV_CloseEnvironment(refusing); }, FALSE, AO_NO_DRIVER, "Refusing"),
        failing_call(
            "missing service", [] { return SRV_Connect(nullptr); }, FALSE, AO_NO_OBJECT, "Service"),
        failing_call(
            "wrong object", [&] { return SRV_Connect(reinterpret_cast<Service *>(root_)); }, FALSE, AO_WRONG_OBJECT,
            "expected: SRV, input: 1003"),
    };
    expect_failing_calls(calls);
    EXPECT_EQ(fake::calls().connects, 1);
    EXPECT_EQ(loaded_driver("absent").second, 0);
    for (Service *s : {noDriver, unloadable, refusing}) {
        ERR_Reset();
        EXPECT_TRUE(SRV_Disconnect(s));
        EXPECT_FALSE(ERR_isOccured());
    }
    EXPECT_EQ(fake::calls().disconnects, 0);
}

// Without kernel security the open gives a linked model bound to the
// driver, opened in the caller's mode.
TEST_F(ServiceConnect, OpenWithoutSecurityGivesALinkedModel)
{
    Service *main = opened("Main");
    Environment *environment = environment_of(main);
    EXPECT_TRUE(ENV_IsOpen(environment));
    EXPECT_EQ(fake::calls().openMode, "r");
    EXPECT_EQ(take(ENV_GetName(environment, FALSE)), "Plant");

    ApplElem *plant = ENV_GetApplElemByName(environment, "Plant");
    ApplElem *test = ENV_GetApplElemByName(environment, "Test");
    ApplRef *reference = AE_GetApplRefByName(test, "plant", 0);
    ASSERT_NE(reference, nullptr);
    ApplElem *target = AR_GetTargetApplElem(reference);
    EXPECT_EQ(target, plant);
    Driver *driver = ENV_GetDriver(environment);
    EXPECT_NE(driver, nullptr);
    for (void *object : {static_cast<void *>(plant), static_cast<void *>(test), static_cast<void *>(reference),
                         static_cast<void *>(target), static_cast<void *>(driver)})
        releaseRef(object);

    // Opening an open environment calls nothing.
    EXPECT_TRUE(SRV_OpenEnvironment(main, nullptr, "w"));
    EXPECT_EQ(fake::calls().opens, 1);
}

// Kernel security without USER: the open fails after the driver opened the
// environment, which stays open.  The report names the missing USER as the
// cause, and the way to open without a login; the password, which does not
// matter without a user, is not reported.
TEST_F(ServiceConnect, SecurityWithoutUserFailsAfterTheDriverOpened)
{
    Service *secure = service("Secure");
    ASSERT_TRUE(SRV_Connect(secure));
    ReportEcho echo;
    ERR_Reset();
    EXPECT_FALSE(SRV_OpenEnvironment(secure, nullptr, "r"));
    EXPECT_EQ(fake::calls().opens, 1);
    EXPECT_TRUE(ENV_IsOpen(environment_of(secure)));
    const char *noUser =
        "Ivrel kernel security is activated, but no username is specified (USER=...); "
        "NOSECURITYACTIVE = YES opens the service without login.";
    EXPECT_EQ(last(echo.reports(), 2), (Reports{{"AO_NO_DRIVER_INFO", noUser}, {"AO_EVENT", ""}}));
    EXPECT_EQ(last_report(), (Reported{AO_NO_DRIVER_INFO, noUser}));
    EXPECT_EQ(echo.trace().count(std::string("Info:\t") + noUser + "\n"), 1);
    EXPECT_EQ(echo.trace().count("no password"), 0);
}

// With USER the user logs in against the model, which has no user element
// here: the login is refused; the password appears nowhere, even at the
// highest debug level.
TEST_F(ServiceConnect, SecurityWithUserRefusesTheLoginAndHidesThePassword)
{
    Service *login = service("Login");
    ASSERT_TRUE(SRV_Connect(login));
    DebugLevel level(20);
    ReportEcho echo;
    EXPECT_FALSE(SRV_OpenEnvironment(login, nullptr, "r"));
    EXPECT_TRUE(ENV_IsOpen(environment_of(login)));
    EXPECT_EQ(
        last(echo.reports(), 2),
        (Reports{{"AO_ACCESS_DENIED", "No application element of type AoUser found in service."}, {"AO_EVENT", ""}}));
    EXPECT_EQ(echo.trace().count("Info:\tIvrel kernel security is activated.\n"), 1);
    EXPECT_EQ(echo.trace().count("Info:\tUsername used by Ivrel kernel security: \"USER=alice\".\n"), 1);
    EXPECT_EQ(echo.trace().count("s3cret"), 0);
}

// Kernel security is off by the catalog's own word (any case) or by
// library code, and copies keep both; a key set or removed later, as a
// client's text is, changes nothing.
TEST_F(ServiceConnect, OnlyTheCatalogAndLibraryCodeSwitchSecurityOff)
{
    struct Case {
        const char *name;
        bool off;
    };
    for (const Case &c : {Case{"Main", true}, Case{"Target", true}, Case{"Unlinked", true}, Case{"Secure", false},
                          Case{"Login", false}}) {
        SCOPED_TRACE(c.name);
        Service *s = service(c.name);
        EXPECT_EQ(SRV_GetNoSecurityActive(s) != FALSE, c.off);
        ASSERT_TRUE(SRV_SetInfo(s, "NOSECURITYACTIVE", c.off ? "NO" : "YES"));
        EXPECT_EQ(SRV_GetNoSecurityActive(s) != FALSE, c.off) << "a key set later";
        ASSERT_TRUE(SRV_RemoveInfo(s, "NOSECURITYACTIVE"));
        EXPECT_EQ(SRV_GetNoSecurityActive(s) != FALSE, c.off) << "a key removed later";
        Service *copy = SRV_Copy(s);
        EXPECT_EQ(SRV_GetNoSecurityActive(copy) != FALSE, c.off) << "a copy";
        EXPECT_EQ(SRV_GetCatalogNoSecurityActive(copy) != FALSE, c.off) << "a copy";
        SRV_Delete(copy);
        // The catalog's own word, apart from the library's switch.
        EXPECT_EQ(SRV_GetCatalogNoSecurityActive(s) != FALSE, c.off);
        ASSERT_TRUE(SRV_SetNoSecurityActive(s, TRUE));
        EXPECT_TRUE(SRV_GetNoSecurityActive(s));
        EXPECT_EQ(SRV_GetCatalogNoSecurityActive(s) != FALSE, c.off) << "the library's switch";
        ASSERT_TRUE(SRV_SetNoSecurityActive(s, FALSE));
    }

    Service *secure = service("Secure");
    ASSERT_TRUE(SRV_SetInfo(secure, "NOSECURITYACTIVE", "YES"));
    ASSERT_TRUE(SRV_Connect(secure));
    EXPECT_FALSE(SRV_OpenEnvironment(secure, nullptr, "r")) << "security stays on";
    ASSERT_TRUE(SRV_CloseEnvironment(secure));
    ASSERT_TRUE(SRV_SetNoSecurityActive(secure, TRUE));
    Service *copy = SRV_Copy(secure);
    EXPECT_TRUE(SRV_GetNoSecurityActive(copy));
    SRV_Delete(copy);
    EXPECT_TRUE(SRV_OpenEnvironment(secure, nullptr, "r")) << last_report();
    ASSERT_TRUE(SRV_SetNoSecurityActive(secure, FALSE));
    EXPECT_FALSE(SRV_GetNoSecurityActive(secure));
}

// A model without elements (the driver built none: an empty store) has
// nothing to link: it opens, and its first structure makes its environment
// element.
TEST_F(ServiceConnect, ModelWithoutElementsOpensWithNothingToLink)
{
    Service *unlinked = service("Unlinked");
    ASSERT_TRUE(SRV_Connect(unlinked));
    ERR_Reset();
    EXPECT_TRUE(SRV_OpenEnvironment(unlinked, nullptr, "r")) << last_report();
    EXPECT_TRUE(ENV_IsOpen(environment_of(unlinked)));
    Collection *pool = ENV_GetPool(environment_of(unlinked));
    EXPECT_EQ(pool, nullptr);
    if (pool)
        releaseRef(pool);
}

// LOG_EVENTS sets the echo of reports to the trace, LOGFILE opens the second
// log (closed again with the environment), CHECKDATEFORMAT "yes" switches
// the date check on and any other value, or none, off.
TEST_F(ServiceConnect, OpenAppliesTheLoggingAndDateCheckKeys)
{
    TraceCapture trace;
    Service *logging = opened("Logging");
    EXPECT_FALSE(CheckDateFormat("x"));
    ERR_Put(AO_EVENT, "probe", IVREL_REVISION, 1, "echoed");
    EXPECT_EQ(trace.count("echoed"), 1);
    IVREL_Log("while open\n", 0);
    EXPECT_TRUE(SRV_CloseEnvironment(logging));
    IVREL_Log("after close\n", 0);
    const std::string second = read_file(dir_ / "second.log");
    EXPECT_NE(second.find("while open"), std::string::npos);
    EXPECT_EQ(second.find("after close"), std::string::npos);

    opened("Main");
    EXPECT_TRUE(CheckDateFormat("x"));
    ERR_SetLogErrors(0);
}

// Closing: only an open environment is closed at the driver; a closed one
// answers false without a report.
TEST_F(ServiceConnect, CloseOnlyAnOpenEnvironment)
{
    Service *main = service("Main");
    ASSERT_TRUE(SRV_Connect(main));
    EXPECT_FALSE(SRV_CloseEnvironment(main));
    EXPECT_FALSE(ERR_isOccured());
    ASSERT_TRUE(SRV_OpenEnvironment(main, nullptr, "r"));
    EXPECT_TRUE(SRV_CloseEnvironment(main));
    EXPECT_FALSE(ENV_IsOpen(environment_of(main)));
    ERR_Reset();
    EXPECT_FALSE(SRV_CloseEnvironment(main));
    EXPECT_FALSE(ERR_isOccured());
    EXPECT_EQ(fake::calls().closes, 1);
}

// Disconnecting closes the open environment, ends the connection once and
// forgets the driver.
TEST_F(ServiceConnect, DisconnectClosesAndForgetsTheDriver)
{
    Service *main = opened("Main");
    EXPECT_TRUE(SRV_Disconnect(main));
    EXPECT_EQ(fake::calls().closes, 1);
    EXPECT_EQ(fake::calls().disconnects, 1);
    EXPECT_FALSE(ENV_IsOpen(environment_of(main)));
    EXPECT_TRUE(SRV_Disconnect(main));
    EXPECT_EQ(fake::calls().disconnects, 1);
    EXPECT_FALSE(SRV_OpenEnvironment(main, nullptr, "r"));
    EXPECT_EQ(ERR_GetLast(), AO_NO_DRIVER);
}

// The copy puts every element of the source into the target's environment
// in the caller's mode; one refused put fails the copy, whichever it is.
TEST_F(ServiceConnect, CopyPutsEveryElementAndFailsOnAnyRefusedPut)
{
    Service *main = opened("Main");
    Service *target = opened("Target");
    using Puts = std::vector<std::pair<std::string, int32_t>>;
    EXPECT_TRUE(SRV_CopyEnvironment(target, "ignored", main, "ignored", 8));
    EXPECT_EQ(fake::calls().puts, (Puts{{"Plant", 8}, {"Test", 8}}));

    fake::calls().puts.clear();
    fake::calls().refusedPut = "Plant";
    ERR_Reset();
    EXPECT_FALSE(SRV_CopyEnvironment(target, nullptr, main, nullptr, 8));
    EXPECT_EQ(fake::calls().puts, (Puts{{"Plant", 8}, {"Test", 8}}));

    Service *unconnected = service("Secure");
    const FailingCall calls[] = {
        failing_call(
            "no target", [&] { return SRV_CopyEnvironment(nullptr, nullptr, main, nullptr, 8); }, FALSE, AO_NO_OBJECT,
            "Service"),
        failing_call(
            "wrong source",
            [&] { return SRV_CopyEnvironment(target, nullptr, reinterpret_cast<Service *>(root_), nullptr, 8); }, FALSE,
            AO_WRONG_OBJECT, "Expected: SRV, input: 1003"),
        failing_call(
            "source without environment", [&] { return SRV_CopyEnvironment(target, nullptr, unconnected, nullptr, 8); },
            FALSE, AO_NO_ENVIRONMENT, "Service"),
    };
    expect_failing_calls(calls);
}

// Without RUN_SINGLETHREADED the kernel is multi-threaded before the
// driver's connect is called, even when the switch takes long: here the
// switch's trace line waits for the trace lock, which another thread holds
// for a while.
TEST_F(ServiceConnect, ConnectWaitsForTheSwitchToMultiThreadedMode)
{
    ASSERT_FALSE(isMultithreaded());
    Service *multi = service("Multi");
    DebugLevel level(1);
    std::promise<void> held;
    std::thread holder([&] {
        CriticalSectionEnter(TraceLock);
        held.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CriticalSectionLeave(TraceLock);
    });
    held.get_future().wait();
    const ivbool connected = SRV_Connect(multi);
    holder.join();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(fake::calls().multiThreadedAtConnect);
    EXPECT_TRUE(isMultithreaded());
    SRV_Disconnect(multi);
    SetMultithreaded(FALSE);
}

}  // namespace

}  // namespace service_connect_test
