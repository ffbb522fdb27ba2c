// Services read from a catalog: their keys with the expansion of system
// variables, the client filter, the cached keys, copies, the environment and
// the count at which a service with an environment is destroyed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ivrel_asamc.h"
#include "ivrel_env.h"
#include "ivrel_error.h"
#include "ivrel_generic.h"
#include "ivrel_object.h"
#include "ivrel_service.h"
#include "ivrel_string_list.h"
#include "ivrel_trace.h"
#include "ivrel_variable.h"
#include "platform/env.h"
#include "support/test_support.h"

namespace service_test {

namespace {

using namespace ivtest;

const char kCatalog[] = R"([IVREL]
DEBUGLEVEL = 1
ROOT = C:\data
FACTOR = 2
LOADING = yes
DB_PASSWORD = hunter2
SINGLE = HIDE_ME

[LIST SECRETS]
DB_PASSWORD
PASSWORD
EXTRA

[SERVICE Main]
DRIVER = sqlite
DIRECTORY = $(ROOT)\drivers
UNKNOWN_REF = $(NOT_SET_ANYWHERE)\drivers
SERVICE_REF = $(DRIVER)/x
COUNT = 5 DT_LONG
USER = alice
PASSWORD = s3cret
CONNECT = u/$(DB_PASSWORD)
FILTER_VARIABLES = SECRETS

[SERVICE Own]
DEBUGLEVEL = 7
FILTER_VARIABLES = EXTRA_KEY

[SERVICE Single]
FILTER_VARIABLES = SINGLE

[SERVICE Plain]
USER = bob

[SERVICE Cache]
DRIVER_FACTOR = 5
LOAD_SUBMATRIX = Yes
CHECK_ID_ALWAYS = YES

[SERVICE Locked]
DRIVER_FACTOR = $(FACTOR) readonly
LOAD_SUBMATRIX = $(LOADING) readonly
)";

// Environment variables the catalog's references must not find.
constexpr const char *kUnsetNames[] = {"NOT_SET_ANYWHERE", "DRIVER", "LATE"};

// A root read from kCatalog, whose services the test takes by name; the
// debug level the catalog sets is restored afterwards.
class ServiceTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        for (const char *name : kUnsetNames)
            plat::env_set(name, nullptr);
        write_file(dir_ / "catalog.ini", kCatalog);
        root_ = AC_Create((dir_ / "catalog.ini").c_str());
        ASSERT_NE(root_, nullptr);
        ERR_Reset();
    }

    void TearDown() override
    {
        for (Service *service : services_)
            SRV_Delete(service);
        AC_Delete(root_);
    }

    Service *service(const char *name)
    {
        Service *found = AC_GetService(root_, name, TRUE);
        EXPECT_NE(found, nullptr) << name;
        services_.push_back(found);
        return found;
    }

    AsamC *root_ = nullptr;

private:
    DebugLevel level_{0};
    SavedEnv env_{"NOT_SET_ANYWHERE", "DRIVER", "LATE"};
    TempDir dir_;
    std::vector<Service *> services_;
};

std::optional<std::string> info(Service *service, const char *key) { return take(SRV_GetInfo(service, key)); }

// The trace line of a service's or an environment's destruction.
std::string deleting_line(const char *format, const void *object)
{
    char line[64];
    std::snprintf(line, sizeof line, format, object);
    return line;
}

TEST_F(ServiceTest, KeysIgnoreCaseAndExpandOnlySystemVariables)
{
    struct Case {
        const char *service;
        const char *key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Main", "driver", "sqlite"},
        {"Main", "DIRECTORY", "C:\\data\\drivers"},
        {"Main", "unknown_ref", "\\drivers"},  // an unknown name is replaced by nothing
        {"Main", "SERVICE_REF", "/x"},         // another key of the service does not count
        {"Main", "CONNECT", "u/hunter2"},
        {"Main", "ABSENT", std::nullopt},
        {"Main", "DEBUGLEVEL", "1"},  // the system variable stands in for an absent key
        {"Own", "DEBUGLEVEL", "7"},
        {"Main", "debuglevel", std::nullopt},  // only under its exact name
        {"Main", "IVREL_NUMBER_OF_OBJECTS_TO_DELETE", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(info(service(c.service), c.key), c.expected) << c.service << " " << c.key;
}

// A key that does not hold a text has no text answer but keeps its typed
// value; SRV_GetInfoStruct neither expands nor answers for a system variable.
TEST_F(ServiceTest, StructsGiveTypedValuesUnexpanded)
{
    Service *main = service("Main");
    ERR_Reset();
    EXPECT_EQ(info(main, "COUNT"), std::nullopt);
    EXPECT_EQ(last_report(), (Reported{AO_WRONG_DATATYPE, "Expected: DT_STRING, input: DT_LONG"}));

    const double ratio = 2.5;
    const ValueStruct in{DT_DOUBLE, 7, const_cast<double *>(&ratio)};  // the count is not read
    ASSERT_TRUE(SRV_SetInfoStruct(main, "RATIO", &in));

    struct Case {
        const char *key;
        DataType type;
        std::string value;
    };
    const Case cases[] = {
        {"count", DT_LONG, "5"},
        {"RATIO", DT_DOUBLE, "2.5"},
        {"DIRECTORY", DT_STRING, "$(ROOT)\\drivers"},
        {"IVREL_NUMBER_OF_OBJECTS_TO_DELETE", DT_STRING, "0"},
    };
    for (const Case &c : cases) {
        ValueStruct *out = SRV_GetInfoStruct(main, c.key);
        ASSERT_NE(out, nullptr) << c.key;
        EXPECT_EQ(out->dataType, c.type) << c.key;
        EXPECT_EQ(out->count, 1) << c.key;
        std::string value;
        if (c.type == DT_LONG)
            value = std::to_string(*static_cast<int32_t *>(out->values));
        else if (c.type == DT_DOUBLE)
            value = *static_cast<double *>(out->values) == 2.5 ? "2.5" : "?";
        else
            value = static_cast<const char *>(out->values);
        EXPECT_EQ(value, c.value) << c.key;
        std::free(out);  // the struct alone: the value stays the key's
    }
    EXPECT_EQ(SRV_GetInfoStruct(main, "DEBUGLEVEL"), nullptr);
}

// Neither a PASSWORD key's value nor a value a PASSWORD system variable went
// into reaches the trace, whatever the level.
TEST_F(ServiceTest, SecretsAreAnsweredButNeverTraced)
{
    Service *main = service("Main");
    TraceCapture trace;
    DebugLevel level(16);
    EXPECT_EQ(info(main, "password"), "s3cret");
    EXPECT_EQ(info(main, "CONNECT"), "u/hunter2");
    EXPECT_EQ(info(main, "USER"), "alice");
    SRV_Print(main);
    SRV_FilterInfo(main, "PASSWORD");
    EXPECT_EQ(trace.count("SRV_GetInfo: USER=<alice>"), 1);
    EXPECT_EQ(trace.count("s3cret"), 0);
    EXPECT_EQ(trace.count("hunter2"), 0);
}

// A password key whose text takes its value from a variable (of the catalog
// or of the process environment) traces that variable's name at most,
// never its value, whatever the variable is called.
TEST_F(ServiceTest, ValuesExpandedIntoAPasswordAreNeverTraced)
{
    SavedEnv saved{"PWENVX"};
    plat::env_set("PWENVX", "env-hunter2");
    TempDir dir;
    write_file(dir / "catalog.ini",
               "[IVREL]\nSECRETX = cat-hunter2\nHALF = $(SECRETX)-half\n\n"
               "[SERVICE Catalog]\nPASSWORD = $(SECRETX)\n\n"
               "[SERVICE Nested]\nPASSWORD = <$(HALF)>\n\n"
               "[SERVICE Environment]\nPASSWORD = $(PWENVX)\nUSER = $(PWENVX)\n");
    AsamC *root = AC_Create((dir / "catalog.ini").c_str());
    ASSERT_NE(root, nullptr);
    struct Case {
        const char *service;
        const char *password;
        const char *name;  // of the variable the value came from
    } const cases[] = {
        {"Catalog", "cat-hunter2", "SECRETX"},
        {"Nested", "<cat-hunter2-half>", "HALF"},
        {"Environment", "env-hunter2", "PWENVX"},
    };
    {
        TraceCapture trace;
        DebugLevel level(16);
        for (const Case &c : cases) {
            Service *service = AC_GetService(root, c.service, TRUE);
            ASSERT_NE(service, nullptr);
            EXPECT_EQ(info(service, "PASSWORD"), c.password) << c.service;
            SRV_Delete(service);
        }
        EXPECT_EQ(trace.count("hunter2"), 0) << trace.text();
        EXPECT_EQ(trace.count("AC_GetSysVarValue: SECRETX=<********>"), 2) << trace.text();
        // Read for a key that is no secret, the same variable is traced.
        Service *service = AC_GetService(root, "Environment", TRUE);
        EXPECT_EQ(info(service, "USER"), "env-hunter2");
        SRV_Delete(service);
        EXPECT_EQ(trace.count("AC_GetSysVarValue: PWENVX=<env-hunter2>"), 1) << trace.text();
    }
    AC_Delete(root);
}

TEST_F(ServiceTest, FilterHidesListedKeysAndEveryPassword)
{
    struct Case {
        const char *service;
        const char *key;
        bool shown;
    };
    const Case cases[] = {
        // FILTER_VARIABLES names a list.
        {"Main", "USER", true},
        {"Main", "db_password", false},
        {"Main", "Extra", false},
        // FILTER_VARIABLES names no system variable: it hides itself.
        {"Own", "extra_key", false},
        {"Own", "USER", true},
        {"Own", "DB_PASSWORD", false},
        // FILTER_VARIABLES names a single value.
        {"Single", "hide_me", false},
        {"Single", "SINGLE", true},
        // No FILTER_VARIABLES.
        {"Plain", "DB_PASSWORD", false},
        {"Plain", "USER", true},
        {"Plain", "MY_PASSWORD_HINT", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SRV_FilterInfo(service(c.service), c.key), c.shown ? TRUE : FALSE) << c.service << " " << c.key;
}

TEST_F(ServiceTest, CachedKeysFollowChangesExceptCheckIdAlways)
{
    Service *plain = service("Plain");
    EXPECT_EQ(SRV_GetDrvFactor(plain), 1);
    EXPECT_EQ(SRV_GetLoadSubmatrix(plain), 1);
    EXPECT_FALSE(SRV_GetCheckIdAlways(plain));

    Service *cache = service("Cache");
    EXPECT_EQ(SRV_GetDrvFactor(cache), 5);
    EXPECT_EQ(SRV_GetLoadSubmatrix(cache), 2);
    EXPECT_TRUE(SRV_GetCheckIdAlways(cache));

    ASSERT_TRUE(SRV_SetInfo(cache, "driver_factor", "12 times"));
    ASSERT_TRUE(SRV_SetInfo(cache, "LOAD_SUBMATRIX", "no"));
    ASSERT_TRUE(SRV_SetInfo(cache, "CHECK_ID_ALWAYS", "no"));
    EXPECT_EQ(SRV_GetDrvFactor(cache), 12);
    EXPECT_EQ(SRV_GetLoadSubmatrix(cache), 1);
    EXPECT_TRUE(SRV_GetCheckIdAlways(cache));  // as first read

    // A factor of 0 is not kept: the key is read again.
    ASSERT_TRUE(SRV_SetInfo(cache, "DRIVER_FACTOR", "$(LATE)"));
    EXPECT_EQ(SRV_GetDrvFactor(cache), 0);
    ASSERT_TRUE(AC_SetSysVarValue(root_, "LATE", "6"));
    EXPECT_EQ(SRV_GetDrvFactor(cache), 6);

    ASSERT_TRUE(SRV_RemoveInfo(cache, "Driver_Factor"));
    EXPECT_EQ(info(cache, "DRIVER_FACTOR"), std::nullopt);
    EXPECT_EQ(SRV_GetDrvFactor(cache), 1);
    EXPECT_TRUE(SRV_RemoveInfo(cache, "DRIVER_FACTOR"));  // absent: nothing to do
}

// The keys of "Locked" refer to system variables that change under them: a
// refused change of a read-only key must not make the cached keys be read
// again, while any accepted change does.
TEST_F(ServiceTest, ReadOnlyKeysRefuseChangesWithoutSideEffects)
{
    Service *locked = service("Locked");
    EXPECT_EQ(SRV_GetDrvFactor(locked), 2);
    EXPECT_EQ(SRV_GetLoadSubmatrix(locked), 2);
    ASSERT_TRUE(AC_SetSysVarValue(root_, "FACTOR", "9"));
    ASSERT_TRUE(AC_SetSysVarValue(root_, "LOADING", "no"));

    const FailingCall calls[] = {
        failing_call(
            "set", [&] { return SRV_SetInfo(locked, "driver_factor", "1"); }, FALSE, AO_IS_READONLY, "DRIVER_FACTOR"),
        failing_call(
            "remove", [&] { return SRV_RemoveInfo(locked, "LOAD_SUBMATRIX"); }, FALSE, AO_IS_READONLY,
            "LOAD_SUBMATRIX"),
    };
    expect_failing_calls(calls);
    EXPECT_EQ(SRV_GetDrvFactor(locked), 2);
    EXPECT_EQ(SRV_GetLoadSubmatrix(locked), 2);
    EXPECT_EQ(info(locked, "DRIVER_FACTOR"), "9");

    ASSERT_TRUE(SRV_SetInfo(locked, "OTHER", "x"));
    EXPECT_EQ(SRV_GetDrvFactor(locked), 9);
    EXPECT_EQ(SRV_GetLoadSubmatrix(locked), 1);
}

TEST_F(ServiceTest, CopiesAreIndependent)
{
    Service *original = service("Cache");
    EXPECT_TRUE(SRV_GetCheckIdAlways(original));
    ASSERT_TRUE(SRV_SetInfo(original, "CHECK_ID_ALWAYS", "no"));

    Service *copy = SRV_Copy(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(SRV_GetName(copy, TRUE), "Cache");
    AsamC *root = SRV_GetAsamC(copy);
    EXPECT_EQ(root, root_);
    AC_Delete(root);
    EXPECT_FALSE(SRV_GetCheckIdAlways(copy));  // the cached answer stays the original's
    EXPECT_TRUE(SRV_GetCheckIdAlways(original));

    ASSERT_TRUE(SRV_SetInfo(copy, "DRIVER_FACTOR", "8"));
    ASSERT_TRUE(SRV_RemoveInfo(original, "LOAD_SUBMATRIX"));
    ASSERT_TRUE(SRV_SetInfo(original, "NEW", "n"));
    EXPECT_EQ(info(original, "DRIVER_FACTOR"), "5");
    EXPECT_EQ(info(copy, "DRIVER_FACTOR"), "8");
    EXPECT_EQ(info(original, "LOAD_SUBMATRIX"), std::nullopt);
    EXPECT_EQ(info(copy, "LOAD_SUBMATRIX"), "Yes");
    EXPECT_EQ(info(copy, "NEW"), std::nullopt);
    SRV_Delete(copy);

    // The read-only marks go with the keys.
    Service *locked = SRV_Copy(service("Locked"));
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(SRV_SetInfo(locked, "DRIVER_FACTOR", "1"));
    EXPECT_EQ(info(locked, "DRIVER_FACTOR"), "2");
    SRV_Delete(locked);
}

TEST_F(ServiceTest, OneEnvironmentPerService)
{
    Service *svc = SRV_Create("Svc", root_);
    Environment *env = ENV_Create("MyEnv", svc);
    Environment *other = ENV_Create("Other", svc);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(SRV_GetEnvironment(svc), nullptr);
    ERR_Reset();
    EXPECT_EQ(SRV_ListEnvironments(svc, nullptr), nullptr);
    EXPECT_EQ(last_report(), (Reported{AO_NO_ENVIRONMENT, "Svc"}));

    ERR_Reset();
    EXPECT_FALSE(SRV_AddEnvironment(svc, env, FALSE));  // a copy cannot be made yet
    EXPECT_EQ(ERR_GetLast(), AO_NOT_IMPLEMENTED);
    EXPECT_EQ(SRV_GetEnvironment(svc), nullptr);

    ASSERT_TRUE(SRV_AddEnvironment(svc, env, TRUE));
    EXPECT_TRUE(SRV_AddEnvironment(svc, env, TRUE));
    const FailingCall calls[] = {
        failing_call(
            "second", [&] { return SRV_AddEnvironment(svc, other, TRUE); }, FALSE, AO_ONLY_ONE_ENV,
            "No second environment at the service."),
        failing_call(
            "missing", [&] { return SRV_AddEnvironment(svc, nullptr, TRUE); }, FALSE, AO_NO_OBJECT, "Environment"),
        failing_call(
            "wrong", [&] { return SRV_SetEnvironment(svc, reinterpret_cast<Environment *>(svc)); }, FALSE,
            AO_WRONG_OBJECT, "expected: ENV, input: 1018"),
    };
    expect_failing_calls(calls);

    Environment *held = SRV_GetEnvironment(svc);
    EXPECT_EQ(held, env);
    ENV_Delete(held);
    Service *owner = ENV_GetService(env);
    EXPECT_EQ(owner, svc);
    SRV_Delete(owner);
    EXPECT_EQ(take(ENV_GetName(env, FALSE)), "MyEnv");

    struct Case {
        const char *pattern;
        bool listed;
    };
    const Case cases[] = {{nullptr, true}, {"*", true}, {"My*", true}, {"?yEnv", true}, {"Other", false}};
    for (const Case &c : cases) {
        StringList *list = SRV_ListEnvironments(svc, c.pattern);
        EXPECT_EQ(list != nullptr, c.listed) << (c.pattern ? c.pattern : "NULL");
        if (list) {
            ASSERT_EQ(list->count, 1);
            EXPECT_STREQ(list->stream[0], "MyEnv");
        }
        StringListDelete(list);
    }

    ASSERT_TRUE(SRV_SetEnvironment(svc, other));
    StringList *list = SRV_ListEnvironments(svc, "*");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->stream[0], "Other");
    StringListDelete(list);

    ENV_Delete(env);
    ENV_Delete(other);
    SRV_Delete(svc);
}

// The environment holds a reference back to its service: the service goes
// when that is the only one left, and not while another holder remains.
TEST_F(ServiceTest, ServiceWithEnvironmentGoesWhenOnlyTheEnvironmentHoldsIt)
{
    auto make = [&](const char *name, Environment **env) {
        Service *svc = SRV_Create(name, root_);
        *env = ENV_Create("env", svc);
        EXPECT_TRUE(SRV_AddEnvironment(svc, *env, TRUE));
        ENV_Delete(*env);  // the service's reference keeps it
        return svc;
    };
    TraceCapture trace;
    DebugLevel level(13);

    Environment *env = nullptr;
    Service *svc = make("Kept", &env);
    const std::string serviceGone = deleting_line("SRV_Delete %p deleting\n", svc);
    const std::string environmentGone = deleting_line("ENV_Delete deleting (%p) \n", env);
    SRV_IncreaseRef(svc);
    SRV_Delete(svc);
    EXPECT_EQ(trace.count(serviceGone), 0);
    SRV_Delete(svc);
    EXPECT_EQ(trace.count(serviceGone), 1);
    EXPECT_EQ(trace.count(environmentGone), 1);

    // An environment that gave its service up holds no reference back.
    Service *held = make("Held", &env);
    const std::string heldGone = deleting_line("SRV_Delete %p deleting\n", held);
    const int before = trace.count(heldGone);  // the address may be the first service's
    ENV_SetService(env, nullptr);
    EXPECT_EQ(trace.count(heldGone), before);
    EXPECT_STREQ(SRV_GetName(held, TRUE), "Held");
    SRV_Delete(held);
    EXPECT_EQ(trace.count(heldGone), before + 1);
}

// Routines check their objects; the key, filter and compare routines word
// the wrong kind with a capital letter.
TEST_F(ServiceTest, RoutinesCheckTheirObjects)
{
    auto *notService = reinterpret_cast<Service *>(root_);
    Service *svc = service("Plain");
    auto *notEnvironment = reinterpret_cast<Environment *>(svc);
    const FailingCall calls[] = {
        failing_call(
            "info missing", [] { return SRV_GetInfo(nullptr, "USER"); }, static_cast<char *>(nullptr), AO_NO_OBJECT,
            "Service"),
        failing_call(
            "info wrong", [&] { return SRV_GetInfo(notService, "USER"); }, static_cast<char *>(nullptr),
            AO_WRONG_OBJECT, "Expected: SRV, input: 1003"),
        failing_call(
            "filter wrong", [&] { return SRV_FilterInfo(notService, "USER"); }, FALSE, AO_WRONG_OBJECT,
            "Expected: SRV, input: 1003"),
        failing_call(
            "compare wrong", [&] { return SRV_CompareName(notService, "x", 0); }, -999, AO_WRONG_OBJECT,
            "Expected: SRV, input: 1003"),
        failing_call(
            "name wrong", [&] { return SRV_GetName(notService, TRUE); }, static_cast<char *>(nullptr), AO_WRONG_OBJECT,
            "expected: SRV, input: 1003"),
        failing_call(
            "create with wrong root", [&] { return SRV_Create("x", reinterpret_cast<AsamC *>(svc)); },
            static_cast<Service *>(nullptr), AO_WRONG_OBJECT, "expected: AC, input: 1018"),
        failing_call(
            "environment name wrong", [&] { return ENV_GetName(notEnvironment, TRUE); }, static_cast<char *>(nullptr),
            AO_WRONG_OBJECT, "expected: ENV, input: 1018"),
        failing_call(
            "environment service wrong", [&] { return ENV_SetService(notEnvironment, nullptr); }, FALSE,
            AO_WRONG_OBJECT, "Expected: ENV, input: 1018"),
        failing_call(
            "environment of wrong service", [&] { return ENV_Create("e", reinterpret_cast<Service *>(root_)); },
            static_cast<Environment *>(nullptr), AO_WRONG_OBJECT, "expected: SRV, input: 1003"),
    };
    expect_failing_calls(calls);
}

}  // namespace

}  // namespace service_test
